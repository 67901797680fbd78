// Single-pixel colour rules shared by the conversions, the half-size filters
// and the DXT codec. Colours are A8R8G8B8 words (alpha in the top byte).
#pragma once

#include <cstdint>

namespace pixel {

inline std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}
// A 5- or 6-bit channel widened to 8 bits by repeating its top bits.
inline std::uint32_t widen5(std::uint32_t v) { return (v << 3) + (v >> 2); }
inline std::uint32_t widen6(std::uint32_t v) { return (v << 2) + (v >> 4); }

inline std::uint32_t from565(std::uint32_t v) {
  return argb(255, widen5(v >> 11), widen6((v >> 5) & 63), widen5(v & 31));
}
inline std::uint32_t from1555(std::uint32_t v) {
  return argb((v & 0x8000) ? 255 : 0, widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31));
}
// Top 5, 6, 5 bits; a pixel whose alpha is 0 becomes 0.
inline std::uint32_t to565(std::uint32_t c) {
  if ((c >> 24) == 0) return 0;
  return ((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31);
}
// Top 5 bits of each colour, the alpha bit the top bit of alpha.
inline std::uint32_t to1555(std::uint32_t c) {
  return (c >> 31) << 15 | ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31);
}
inline std::uint32_t to4444(std::uint32_t c) {
  return (c >> 28) << 12 | ((c >> 20) & 15) << 8 | ((c >> 12) & 15) << 4 | ((c >> 4) & 15);
}

// YUV pairs (Y0 U Y1 V) from and to colours.
std::uint32_t argbFromYuv(std::uint32_t y, std::uint32_t u, std::uint32_t v);
void yuvFromPair(std::uint32_t c0, std::uint32_t c1, std::uint8_t out[4]);

}  // namespace pixel
