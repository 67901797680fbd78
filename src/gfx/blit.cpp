/*
 * Both drawing functions end in SHAPE_blitScaled, which brings the source to the target's pixel
 * type, clips the rectangle and works out once which source column feeds each visible pixel. Each
 * row then goes whole through copyRow or pixel by pixel through copyPixel, depending on the pixel
 * size and on whether the target is swizzled. The target is shared state read through
 * FONT_getDrawTarget, so it must be set up before a call.
 */
#include "gfx/blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/drawtarget.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "gfx/shape_internal.h"

using namespace shapeimpl;

namespace {

// Copies one pixel of bits between two bit offsets.
void copyPixel(const std::uint8_t* src, std::uint64_t srcBit, std::uint8_t* dst, std::uint64_t dstBit, int bits) {
  // Bit 2 of the offset picks the half of the byte, low half first: pixel 3 starts at bit 12, the
  // high half of byte 1. The other half of the target byte is kept.
  if (bits <= 4) {
    const std::uint32_t v = (src[srcBit / 8] >> (srcBit & 4)) & 0xF;
    std::uint8_t& d = dst[dstBit / 8];
    d = static_cast<std::uint8_t>((d & ~(0xF << (dstBit & 4))) | v << (dstBit & 4));
    return;
  }
  std::memcpy(dst + dstBit / 8, src + srcBit / 8, static_cast<std::size_t>(bits / 8));
}

// A row through the column table: pixel i of the row is source column cols[i].
void copyRow(const std::uint8_t* src, std::uint8_t* dst, const std::int32_t* cols, int n, int bits) {
  if (bits > 24) {
    for (int i = 0; i < n; ++i) std::memcpy(dst + 4 * i, src + 4 * cols[i], 4);
  } else if (bits > 16) {
    for (int i = 0; i < n; ++i) std::memcpy(dst + 3 * i, src + 3 * cols[i], 3);
  } else if (bits > 8) {
    for (int i = 0; i < n; ++i) std::memcpy(dst + 2 * i, src + 2 * cols[i], 2);
  } else {
    for (int i = 0; i < n; ++i) dst[i] = src[cols[i]];
  }
}

// A mirrored blit starts at the source's far edge, where a step too small to halve leaves the
// index equal to size; the clamp turns that into the last pixel.
std::int64_t clampIndex(std::int64_t fixed, int size) { return std::clamp<std::int64_t>(fixed >> 16, 0, size - 1); }

}  // namespace

std::uint64_t SHAPE_targetPixelAddress(int x, int y) {
  const FONT_DrawTarget* t = FONT_getDrawTarget();
  if (t->shape) return SHAPE_getPixelBitOffset(t->shape, x, y, 0);
  // With rows of 256 bytes and 16 bits a pixel, (3, 2) gives 2 * 256 * 8 + 3 * 16 = 4144, which is
  // byte 518.
  return static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(t->rowBytes) * 8 +
         static_cast<std::uint64_t>(x) * t->bits;
}

void SHAPE_blitScaled(const void* shape, int x, int y, int w, int h) {
  const FONT_DrawTarget& t = *FONT_getDrawTarget();
  // Zero sizes must leave here because the steps below divide by w and h.
  if (!shape || w == 0 || h == 0 || !t.pixels) return;
  if (t.addressBits != 4 && t.addressBits != 8 && t.addressBits != 16 && t.addressBits != 24 && t.addressBits != 32)
    return;
  if ((t.type & SHAPE_KIND_PACKED) || isDxt(t.type & 0x7F)) return;
  const std::uint8_t* src = bytes(shape);
  void* converted = nullptr;
  if (src[0] != t.type || isSwizzled(src)) {
    converted = SHAPE_converttype(shape, t.type, 1, 0, 0);
    if (!converted) return;
    src = bytes(converted);
  }
  // Never outside the target, whatever the clip rectangle says.
  const std::int64_t cl = std::max(t.clipLeft, 0), ct = std::max(t.clipTop, 0);
  const std::int64_t cr = std::min(t.clipRight, t.width), cb = std::min(t.clipBottom, t.height);
  const std::int64_t aw = w < 0 ? -static_cast<std::int64_t>(w) : w, ah = h < 0 ? -static_cast<std::int64_t>(h) : h;
  if (x < cr && y < cb && cl < x + aw && ct < y + ah) {
    const int sw = widthOf(src), sh = heightOf(src);
    // The steps take the sign of w and h, and sampling starts half a step in. Four columns drawn 8
    // wide step by 0.5 from 0.25 and read 0, 0, 1, 1 and so on; drawn -4 wide they start at 3.5
    // and read 3, 2, 1, 0.
    const std::int64_t hstep = static_cast<std::int64_t>(sw) * 65536 / w;
    const std::int64_t vstep = static_cast<std::int64_t>(sh) * 65536 / h;
    std::int64_t u = hstep / 2 + (w < 0 ? static_cast<std::int64_t>(sw) * 65536 : 0);
    std::int64_t v = vstep / 2 + (h < 0 ? static_cast<std::int64_t>(sh) * 65536 : 0);
    // Clipped pixels still use up their steps, so the visible part shows the same samples as an
    // unclipped blit.
    if (x < cl) u += (cl - x) * hstep;
    if (y < ct) v += (ct - y) * vstep;
    const std::int64_t x0 = std::max<std::int64_t>(x, cl), y0 = std::max<std::int64_t>(y, ct);
    const int cols = static_cast<int>(std::min<std::int64_t>(x + aw, cr) - x0);
    const int rows = static_cast<int>(std::min<std::int64_t>(y + ah, cb) - y0);
    std::vector<std::int32_t> columns(static_cast<std::size_t>(cols));
    for (int i = 0; i < cols; ++i) columns[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(clampIndex(u + i * hstep, sw));
    const std::uint8_t* pixels = SHAPE_pixelData(src);
    const std::uint64_t srcRowBytes = rowBytes(sw, t.bits);
    const bool swizzledTarget = t.shape && isSwizzled(bytes(t.shape));
    for (int j = 0; j < rows; ++j, v += vstep) {
      const std::uint8_t* row = pixels + static_cast<std::uint64_t>(clampIndex(v, sh)) * srcRowBytes;
      const int ty = static_cast<int>(y0) + j;
      const std::uint64_t at = SHAPE_targetPixelAddress(static_cast<int>(x0), ty);
      if (!swizzledTarget && t.addressBits > 4) {
        copyRow(row, t.pixels + at / 8, columns.data(), cols, t.addressBits);
        continue;
      }
      // Pixel by pixel: nibbles, and targets whose rows are not contiguous.
      for (int i = 0; i < cols; ++i) {
        const std::uint64_t to = swizzledTarget ? SHAPE_targetPixelAddress(static_cast<int>(x0) + i, ty)
                                                : at + static_cast<std::uint64_t>(i) * t.addressBits;
        copyPixel(row, static_cast<std::uint64_t>(columns[static_cast<std::size_t>(i)]) * t.addressBits, t.pixels, to,
                  t.addressBits);
      }
    }
  }
  // No return lies between the conversion and this line, so the copy is also released when the
  // rectangle is wholly clipped.
  release(converted);
}

void SHAPE_blitAtPosition(const void* shape, int w, int h) {
  const std::uint32_t flags = flagsOf(bytes(shape));
  // The position is two signed 12-bit fields, x in bits 0 to 11 and y in bits 16 to 27; shifting
  // up and back extends the sign. Flags of 0x0005FFFE give x = -2 and y = 5.
  const int x = static_cast<std::int32_t>(flags << 20) >> 20;
  const int y = static_cast<std::int32_t>(flags << 4) >> 20;
  SHAPE_blitScaled(shape, x, y, w, h);
}
