/*
 * Turns planar YUV frames into packed texture rows. convertFrame checks its arguments once, then
 * walks the picture pixel by pixel. YUY2 output only interleaves the source bytes, while the RGB
 * types go through yuvToRgb, which sums entries of a shared lookup table. The two 16-bit types are
 * dithered before their low bits are dropped.
 */
#include "scene/video/yuv_convert.h"

#include <cstddef>

namespace AV {

namespace {

// n / d rounded to the nearest integer, halves away from zero (d > 0).
int roundDiv(int n, int d) { return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d)); }

struct Tables {
  int blueU[256], greenU[256], greenV[256], redV[256];
  Tables() {
    for (int i = 0; i < 256; ++i) {
      const int c = i - 128;
      blueU[i] = roundDiv(1772 * c, 1000);
      greenU[i] = roundDiv(3441 * c, 10000);
      greenV[i] = roundDiv(7141 * c, 10000);
      redV[i] = roundDiv(1402 * c, 1000);
    }
  }
};

// The table is built on the first call and is read-only afterwards.
const Tables& tables() {
  static const Tables t;
  return t;
}

std::uint8_t clamp255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

constexpr int kDither5[4] = {0, 4, 6, 2};
constexpr int kDither6[4] = {0, 2, 3, 1};

}  // namespace

// Masking keeps chroma indexes inside the tables; sums may leave 0..255 until clamped. For y 100,
// u 128, v 255 the raw red is 100 + 178 = 278, stored as 255, green is 100 - 91 = 9 and blue stays
// 100.
Rgb yuvToRgb(int y, int u, int v) {
  const Tables& t = tables();
  return {clamp255(y + t.redV[v & 255]), clamp255(y - t.greenU[u & 255] - t.greenV[v & 255]),
          clamp255(y + t.blueU[u & 255])};
}

int bytesPerPixel(int type) { return type == YUV_TO_ARGB8888 ? 4 : 2; }

bool convertFrame(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int width, int height,
                  int type, std::uint8_t* dest, int pitch) {
  if (type < 0 || type > 3 || width <= 0 || height <= 0 || (width & 1)) return false;
  const int bpp = bytesPerPixel(type);
  if (pitch < width * bpp || pitch % bpp) return false;
  const int half = width / 2;
  for (int row = 0; row < height; ++row) {
    // Row and column halves pick the chroma sample, so an odd height still reads a chroma row for
    // its last line.
    const std::uint8_t* ys = y + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    const std::uint8_t* us = u + static_cast<std::size_t>(row / 2) * static_cast<std::size_t>(half);
    const std::uint8_t* vs = v + static_cast<std::size_t>(row / 2) * static_cast<std::size_t>(half);
    std::uint8_t* out = dest + static_cast<std::size_t>(row) * static_cast<std::size_t>(pitch);
    for (int x = 0; x < width; ++x) {
      const int cu = us[x / 2], cv = vs[x / 2];
      if (type == YUV_TO_YUY2) {
        out[2 * x] = ys[x];
        out[2 * x + 1] = static_cast<std::uint8_t>(x & 1 ? cv : cu);
        continue;
      }
      const Rgb c = yuvToRgb(ys[x], cu, cv);
      if (type == YUV_TO_ARGB8888) {
        out[4 * x] = c.b;
        out[4 * x + 1] = c.g;
        out[4 * x + 2] = c.r;
        out[4 * x + 3] = 255;
        continue;
      }
      const int cell = (row & 1) * 2 + (x & 1);
      const int d5 = kDither5[cell];
      // Offsets stay below the 8 levels that the shift drops: 100 gives 12, 13, 13, 12 over a
      // block, averaging 12.5. Clamping first stops 255 + 6 from spilling into the next field.
      const int r5 = clamp255(c.r + d5) >> 3, b5 = clamp255(c.b + d5) >> 3;
      std::uint16_t word;
      if (type == YUV_TO_XRGB1555)
        word = static_cast<std::uint16_t>(0x8000 | r5 << 10 | (clamp255(c.g + d5) >> 3) << 5 | b5);
      else
        word = static_cast<std::uint16_t>(r5 << 11 | (clamp255(c.g + kDither6[cell]) >> 2) << 5 | b5);
      out[2 * x] = static_cast<std::uint8_t>(word);
      out[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
    }
  }
  return true;
}

}  // namespace AV
