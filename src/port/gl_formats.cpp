/*
 * Converts pixels between the packed layouts of the device interface and 8-bit RGBA bytes, in both
 * directions. Expansion walks a whole image, reads each pixel from little-endian bytes and widens
 * its bit fields to 0..255; packing handles a single row and cuts the low bits off again. The two
 * format tests let a caller choose between expansion and block upload before touching pixel data.
 * Nothing here keeps state or allocates, so the caller must supply output buffers that are large
 * enough.
 */
#include "port/gl_formats.h"

#include <algorithm>
#include <cstring>

namespace port::gfx::gl {

namespace {

// Assembled from bytes, low byte first, so the source needs no alignment and the host's byte order
// does not matter.
std::uint32_t read16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A field of `bits` bits at `shift`, scaled to 0..255.
std::uint8_t field(std::uint32_t v, int shift, int bits) {
  // max is the largest value the field can hold, and adding half of it before dividing rounds to
  // nearest. A 5-bit 16 gives (16 * 255 + 15) / 31 = 132, and the ends map exactly, 0 to 0 and 31
  // to 255.
  const std::uint32_t max = (1u << bits) - 1;
  const std::uint32_t f = v >> shift & max;
  return static_cast<std::uint8_t>((f * 255 + max / 2) / max);
}

// A signed field of `bits` bits at `shift`, biased so that 0 is 128.
std::uint8_t signedField(std::uint32_t v, int shift, int bits) {
  const std::uint32_t mask = (1u << bits) - 1;
  std::int32_t f = static_cast<std::int32_t>(v >> shift & mask);
  // Sign extension by hand: a set top bit means the value reads 2^bits too high, so an 8-bit 0xFF
  // becomes 255 - 256 = -1.
  if (f & (1 << (bits - 1))) f -= 1 << bits;
  const std::int32_t half = (1 << (bits - 1)) - 1;
  // Scaling uses the positive maximum, so the most negative value can overshoot: a 5-bit -16 gives
  // 128 - 135 = -7, which the clamp turns into 0, while 15 gives 255.
  const std::int32_t scaled = 128 + f * 127 / std::max(half, 1);
  return static_cast<std::uint8_t>(std::clamp(scaled, 0, 255));
}

// Clamping comes before the rounding half, so the largest sum is 255.5, which truncates to 255 and
// cannot wrap.
std::uint8_t clampByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

void yuv(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t* out) {
  // Chroma is centred on 128, so u = v = 128 leaves all three channels at the scaled luma: y = 128
  // gives a grey of 136. Strong chroma can leave 0..255, which clampByte absorbs.
  const float yy = y * 1.0625f, uu = u - 128.0f, vv = v - 128.0f;
  out[0] = clampByte(yy + 1.14f * vv);
  out[1] = clampByte(yy - 0.581f * vv - 0.394f * uu);
  out[2] = clampByte(yy + 2.028f * uu);
  out[3] = 255;
}

void set(std::uint8_t* o, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  o[0] = r;
  o[1] = g;
  o[2] = b;
  o[3] = a;
}

}  // namespace

// A plain range test: it depends on the numeric order of the enumerators and accepts every value
// between the two bounds.
bool blockCompressed(Format f) { return f >= FMT_DXT1 && f <= FMT_DXT5; }

// This list and the switch in expandToRgba must agree: a format listed here without a case there
// would pass the first check and then fail at its first pixel.
bool expandable(Format f) {
  switch (f) {
    case FMT_R8G8B8: case FMT_A8R8G8B8: case FMT_X8R8G8B8: case FMT_R5G6B5: case FMT_X1R5G5B5:
    case FMT_A1R5G5B5: case FMT_A4R4G4B4: case FMT_R3G3B2: case FMT_A8: case FMT_A8R3G3B2: case FMT_X4R4G4B4:
    case FMT_P8: case FMT_A8P8: case FMT_L8: case FMT_A8L8: case FMT_A4L4: case FMT_V8U8: case FMT_L6V5U5:
    case FMT_X8L8V8U8: case FMT_Q8W8V8U8: case FMT_V16U16: case FMT_W11V11U10: case FMT_UYVY: case FMT_YUY2:
      return true;
    default: return false;
  }
}

bool expandToRgba(Format format, const std::uint8_t* pixels, std::uint32_t pitch, std::uint32_t width,
                  std::uint32_t height, const PaletteEntry* palette, std::uint8_t* out) {
  if (!expandable(format)) return false;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Widened to size_t before multiplying, so offsets into large images do not overflow 32 bits.
    // The source steps by pitch, which may include padding, while output rows are packed.
    const std::uint8_t* row = pixels + std::size_t{y} * pitch;
    std::uint8_t* o = out + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, o += 4) {
      switch (format) {
        case FMT_R8G8B8: { const std::uint8_t* p = row + x * 3; set(o, p[2], p[1], p[0], 255); break; }
        case FMT_A8R8G8B8: { const std::uint8_t* p = row + x * 4; set(o, p[2], p[1], p[0], p[3]); break; }
        case FMT_X8R8G8B8: { const std::uint8_t* p = row + x * 4; set(o, p[2], p[1], p[0], 255); break; }
        case FMT_R5G6B5: { const auto v = read16(row + x * 2); set(o, field(v, 11, 5), field(v, 5, 6), field(v, 0, 5), 255); break; }
        case FMT_X1R5G5B5: { const auto v = read16(row + x * 2); set(o, field(v, 10, 5), field(v, 5, 5), field(v, 0, 5), 255); break; }
        case FMT_A1R5G5B5: { const auto v = read16(row + x * 2); set(o, field(v, 10, 5), field(v, 5, 5), field(v, 0, 5), field(v, 15, 1)); break; }
        case FMT_A4R4G4B4: { const auto v = read16(row + x * 2); set(o, field(v, 8, 4), field(v, 4, 4), field(v, 0, 4), field(v, 12, 4)); break; }
        case FMT_X4R4G4B4: { const auto v = read16(row + x * 2); set(o, field(v, 8, 4), field(v, 4, 4), field(v, 0, 4), 255); break; }
        case FMT_R3G3B2: { const auto v = std::uint32_t{row[x]}; set(o, field(v, 5, 3), field(v, 2, 3), field(v, 0, 2), 255); break; }
        case FMT_A8R3G3B2: { const auto v = read16(row + x * 2); set(o, field(v, 5, 3), field(v, 2, 3), field(v, 0, 2), field(v, 8, 8)); break; }
        case FMT_A8: set(o, 255, 255, 255, row[x]); break;
        case FMT_P8:
        case FMT_A8P8: {
          // The index is the whole pixel in P8 but the low byte in A8P8, whose high byte is the
          // alpha. P8 takes its alpha from the entry's flags member.
          const std::uint8_t index = format == FMT_P8 ? row[x] : row[x * 2];
          if (palette) {
            const PaletteEntry& e = palette[index];
            set(o, e.red, e.green, e.blue, format == FMT_P8 ? e.flags : row[x * 2 + 1]);
          } else {
            set(o, 255, 255, 255, 255);
          }
          break;
        }
        case FMT_L8: set(o, row[x], row[x], row[x], 255); break;
        case FMT_A8L8: { const std::uint8_t* p = row + x * 2; set(o, p[0], p[0], p[0], p[1]); break; }
        case FMT_A4L4: { const auto v = std::uint32_t{row[x]}; const auto l = field(v, 0, 4); set(o, l, l, l, field(v, 4, 4)); break; }
        // In the signed formats U lands in red and V in green. Blue holds W or the unsigned
        // luminance where the format has one, otherwise 255.
        case FMT_V8U8: { const auto v = read16(row + x * 2); set(o, signedField(v, 0, 8), signedField(v, 8, 8), 255, 255); break; }
        case FMT_L6V5U5: { const auto v = read16(row + x * 2); set(o, signedField(v, 0, 5), signedField(v, 5, 5), field(v, 10, 6), 255); break; }
        case FMT_X8L8V8U8: { const auto v = read32(row + x * 4); set(o, signedField(v, 0, 8), signedField(v, 8, 8), field(v, 16, 8), 255); break; }
        case FMT_Q8W8V8U8: { const auto v = read32(row + x * 4); set(o, signedField(v, 0, 8), signedField(v, 8, 8), signedField(v, 16, 8), signedField(v, 24, 8)); break; }
        case FMT_V16U16: { const auto v = read32(row + x * 4); set(o, signedField(v, 0, 16), signedField(v, 16, 16), 255, 255); break; }
        case FMT_W11V11U10: { const auto v = read32(row + x * 4); set(o, signedField(v, 0, 10), signedField(v, 10, 11), signedField(v, 21, 11), 255); break; }
        case FMT_YUY2:
        case FMT_UYVY: {
          // Two pixels share one 4-byte group: Y0 U Y1 V (YUY2) or U Y0 V Y1 (UYVY).
          const std::uint8_t* p = row + (x & ~1u) * 2;
          const bool yuy2 = format == FMT_YUY2;
          // x & 1 selects the luma inside the group. In YUY2, pixel 3 uses the group at byte 4 and
          // its luma p[2], which is byte 6. With an odd width the last pixel still reads chroma
          // for a full pair, so the row must contain that group.
          const std::uint8_t luma = yuy2 ? p[(x & 1) * 2] : p[(x & 1) * 2 + 1];
          yuv(luma, yuy2 ? p[1] : p[0], yuy2 ? p[3] : p[2], o);
          break;
        }
        default: return false;
      }
    }
  }
  return true;
}

bool packFromRgba(Format format, const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* p = rgba + x * 4;
    const auto r = std::uint32_t{p[0]}, g = std::uint32_t{p[1]}, b = std::uint32_t{p[2]}, a = std::uint32_t{p[3]};
    switch (format) {
      case FMT_X8R8G8B8:
      case FMT_A8R8G8B8:
        out[x * 4] = p[2];
        out[x * 4 + 1] = p[1];
        out[x * 4 + 2] = p[0];
        out[x * 4 + 3] = format == FMT_A8R8G8B8 ? p[3] : 255;
        break;
      case FMT_R8G8B8:
        out[x * 3] = p[2];
        out[x * 3 + 1] = p[1];
        out[x * 3 + 2] = p[0];
        break;
      case FMT_R5G6B5:
      case FMT_X1R5G5B5:
      case FMT_A1R5G5B5: {
        // Low bits are cut, not rounded, which exactly undoes field(): a 5-bit 16 expands to 132,
        // and 132 >> 3 is 16 again. One-bit alpha is set from 128 upwards. In R5G6B5, (255, 128,
        // 0) becomes 0xFC00.
        const std::uint32_t v = format == FMT_R5G6B5 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                                     : (format == FMT_A1R5G5B5 ? (a >> 7) << 15 : 0x8000u) |
                                                           (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        // Low byte first, the order read16 expects.
        out[x * 2] = static_cast<std::uint8_t>(v);
        out[x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        break;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace port::gfx::gl
