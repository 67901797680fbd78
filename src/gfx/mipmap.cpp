/*
 * Makes smaller versions of an image, either one half-size shape or a whole mip chain, by
 * repeatedly reducing 2 x 2 pixels to one. SHAPE_halfSize drops the first level when the source
 * already has a chain and otherwise filters once; SHAPE_buildMips copies level 0 and then filters
 * each new level from the one just written. Both hand a swizzled source that needs filtering to
 * throughLinear, which calls the operation again on a linear copy. The per-type pixel rules are
 * all in halveLevel, and setSize records the new sides and level count in the result's header.
 */
#include "gfx/mipmap.h"

#include <bit>
#include <cstring>

#include "gfx/shape.h"
#include "gfx/shape_internal.h"

using namespace shapeimpl;

namespace {

// Lists the types halveLevel has a rule for. A type added here needs one there too, because its
// default branch takes whatever is left as 16-bit pixels.
bool halvable(std::uint8_t type) {
  switch (type) {
    case SHAPE_P4: case SHAPE_P8: case SHAPE_ARGB1555: case SHAPE_RGB888: case SHAPE_ARGB6666:
    case SHAPE_ARGB8888: case SHAPE_ARGB4444: case SHAPE_RGB565: case SHAPE_V8U8:
      return true;
    default:
      return false;
  }
}

// The average of four packed pixels, channel by channel, for channels laid
// out under the mask in alternating lanes: two lanes per addition.
std::uint32_t average4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t lanes) {
  // Four values need two more bits than one, so the mask must leave at least two clear bits above
  // a lane; 64 bits leave that room above bit 31 as well.
  const std::uint64_t l = lanes;
  const std::uint64_t sum = (a & l) + (b & l) + (c & l) + (d & l);
  // One shift divides all lanes by 4, and the mask removes the remainders that slid into the gaps.
  // The result rounds down: 10, 11, 12 and 14 add up to 47 and give 11.
  return static_cast<std::uint32_t>((sum >> 2) & l);
}

// One level of w × h pixels halved into dst.
void halveLevel(std::uint8_t type, const std::uint8_t* src, int w, int h, std::uint8_t* dst) {
  const int dw = levelSide(w, 1), dh = levelSide(h, 1);
  const int bits = SHAPE_bitsOfKind(type);
  const std::uint64_t srcRow = rowBytes(w, bits), dstRow = rowBytes(dw, bits);
  for (int y = 0; y < dh; ++y) {
    // The clamp matters when a side is 1: both rows, or both columns below, are then the same one
    // and count twice. On an odd side the last line is left out: a width of 5 gives 2 pixels, from
    // columns 0 to 3.
    const std::uint8_t* r0 = src + static_cast<std::uint64_t>(2 * y < h ? 2 * y : h - 1) * srcRow;
    const std::uint8_t* r1 = src + static_cast<std::uint64_t>(2 * y + 1 < h ? 2 * y + 1 : h - 1) * srcRow;
    std::uint8_t* out = dst + static_cast<std::uint64_t>(y) * dstRow;
    // The nibbles are ORed in below, so the row has to start at 0.
    if (type == SHAPE_P4) std::memset(out, 0, dstRow);
    for (int x = 0; x < dw; ++x) {
      const int x0 = 2 * x < w ? 2 * x : w - 1, x1 = 2 * x + 1 < w ? 2 * x + 1 : w - 1;
      switch (type) {
        case SHAPE_P4: {
          // An even pixel is the low nibble of its byte: pixel 5 is the high nibble of byte 2.
          const std::uint32_t v = (x0 & 1) ? r0[x0 / 2] >> 4 : r0[x0 / 2] & 0xF;
          out[x / 2] = static_cast<std::uint8_t>(out[x / 2] | (v << ((x & 1) * 4)));
          break;
        }
        case SHAPE_P8:
          out[x] = r0[x0];
          break;
        case SHAPE_RGB888:
        case SHAPE_ARGB6666:
          std::memcpy(out + 3 * x, r0 + 3 * x0, 3);
          break;
        case SHAPE_ARGB8888: {
          const std::uint32_t a = rd32(r0 + 4 * x0), b = rd32(r0 + 4 * x1), c = rd32(r1 + 4 * x0),
                              d = rd32(r1 + 4 * x1);
          // The first call averages bytes 0 and 2, the second bytes 1 and 3 after moving them down
          // into the same lanes.
          wr32(out + 4 * x, average4(a, b, c, d, 0x00FF00FFu) | average4(a >> 8, b >> 8, c >> 8, d >> 8, 0x00FF00FFu) << 8);
          break;
        }
        default: {
          const std::uint32_t a = rd16(r0 + 2 * x0), b = rd16(r0 + 2 * x1), c = rd16(r1 + 2 * x0),
                              d = rd16(r1 + 2 * x1);
          std::uint32_t v = 0;
          // The alpha bit stays set only when all four pixels have it, which is also what an
          // average rounded down would give.
          if (type == SHAPE_ARGB1555)
            v = average4(a, b, c, d, 0x7C1Fu) | average4(a, b, c, d, 0x03E0u) | (a & b & c & d & 0x8000u);
          else if (type == SHAPE_RGB565)
            v = average4(a, b, c, d, 0xF81Fu) | average4(a, b, c, d, 0x07E0u);
          else if (type == SHAPE_ARGB4444)
            v = average4(a, b, c, d, 0x0F0Fu) | average4(a >> 4, b >> 4, c >> 4, d >> 4, 0x0F0Fu) << 4;
          else
            v = average4(a, b, c, d, 0x00FFu) | average4(a >> 8, b >> 8, c >> 8, d >> 8, 0x00FFu) << 8;
          wr16(out + 2 * x, v);
          break;
        }
      }
    }
  }
}

void setSize(std::uint8_t* shape, int w, int h, int mips) {
  wr16(shape + 4, static_cast<std::uint32_t>(w));
  wr16(shape + 6, static_cast<std::uint32_t>(h));
  // The level count occupies the top 4 bits of the flags, so it must stay below 16; the other 28
  // bits are kept.
  setFlags(shape, (flagsOf(shape) & 0x0FFFFFFFu) | static_cast<std::uint32_t>(mips) << 28);
}

// Runs make on the linear form of a swizzled source and swizzles its result.
void* throughLinear(const std::uint8_t* s, void* (*make)(const void*, int), int n) {
  void* linear = SHAPE_unswizzledCopy(s);
  if (!linear) return nullptr;
  // The copy is linear, so make takes its unswizzled path and does not come back here.
  void* result = make(linear, n);
  release(linear);
  if (!result) return nullptr;
  void* swizzled = SHAPE_swizzledCopy(result);
  release(result);
  return swizzled;
}

// Gives SHAPE_halfSize the signature throughLinear expects; the number is ignored.
void* halfSizeOf(const void* shape, int) { return SHAPE_halfSize(shape); }

}  // namespace

void* SHAPE_halfSize(const void* shape) {
  const std::uint8_t* s = bytes(shape);
  if (!s || isPacked(s)) return nullptr;
  const std::uint8_t type = typeOf(s);
  const int w = widthOf(s), h = heightOf(s), mips = mipsOf(s);
  // Nothing is filtered here, so this also works for types that are not halvable. A shape of 8 x 8
  // with 3 further levels becomes one of 4 x 4 with 2.
  if (mips > 0) {
    const std::uint64_t first = levelBytes(type, w, h);
    const std::uint64_t all = SHAPE_computeImageBytes(type, w, h, mips, false) - SHAPE_HEADER_SIZE;
    std::uint8_t* r = makeShape(s, s[0], all - first, "halfsized", true);
    if (!r) return nullptr;
    setSize(r, levelSide(w, 1), levelSide(h, 1), mips - 1);
    std::memcpy(SHAPE_pixelData(r), SHAPE_pixelData(s) + first, all - first);
    return r;
  }
  if (!halvable(type)) return nullptr;
  if (isSwizzled(s)) return throughLinear(s, halfSizeOf, 0);
  const int dw = levelSide(w, 1), dh = levelSide(h, 1);
  std::uint8_t* r = makeShape(s, s[0], levelBytes(type, dw, dh), "halfsized", true);
  if (!r) return nullptr;
  setSize(r, dw, dh, 0);
  halveLevel(type, SHAPE_pixelData(s), w, h, SHAPE_pixelData(r));
  return r;
}

void* SHAPE_buildMips(const void* shape, int n) {
  const std::uint8_t* s = bytes(shape);
  if (!s || isPacked(s)) return nullptr;
  const std::uint8_t type = typeOf(s);
  const int w = widthOf(s), h = heightOf(s);
  const int shorter = w < h ? w : h;
  // bit_width minus 1 is the logarithm rounded down: a shorter side of 20 has 5 bits and allows 4
  // levels, of 10, 5, 2 and 1. A side of 0 allows none.
  const int limit = shorter < 1 ? 0 : std::bit_width(static_cast<unsigned>(shorter)) - 1;
  if (n > limit) n = limit;
  if (n > SHAPE_MAX_MIPS) n = SHAPE_MAX_MIPS;
  if (n < 0) n = 0;
  // With n at 0 the result is a plain copy of level 0, so the type does not matter.
  if (n > 0 && !halvable(type)) return nullptr;
  if (isSwizzled(s)) return throughLinear(s, SHAPE_buildMips, n);
  const std::uint64_t total = SHAPE_computeImageBytes(type, w, h, n, false) - SHAPE_HEADER_SIZE;
  std::uint8_t* r = makeShape(s, s[0], total, "mipped", true);
  if (!r) return nullptr;
  setSize(r, w, h, n);
  std::uint8_t* level = SHAPE_pixelData(r);
  std::memcpy(level, SHAPE_pixelData(s), levelBytes(type, w, h));
  for (int i = 1; i <= n; ++i) {
    // On entry level points at level i - 1, whose size gives both the filter's input and the
    // distance to the next one.
    const int pw = levelSide(w, i - 1), ph = levelSide(h, i - 1);
    std::uint8_t* next = level + levelBytes(type, pw, ph);
    halveLevel(type, level, pw, ph, next);
    level = next;
  }
  return r;
}

void* SHAPE_buildAllMips(const void* shape) { return SHAPE_buildMips(shape, SHAPE_MAX_MIPS); }
