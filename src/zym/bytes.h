// Little-endian words of movie images and constant files.
#pragma once

#include <cstdint>
#include <cstring>

namespace zym {

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: 34 12 00
// 00 gives 0x1234.
inline std::uint32_t rd32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void wr32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::int32_t rdS32(const std::uint8_t* p) { return static_cast<std::int32_t>(rd32(p)); }
inline float rdF32(const std::uint8_t* p) {
  const std::uint32_t w = rd32(p);
  float f;
  // Copies the bit pattern instead of converting the number: the word 0x3F800000 gives 1.0.
  std::memcpy(&f, &w, 4);
  return f;
}

}  // namespace zym
