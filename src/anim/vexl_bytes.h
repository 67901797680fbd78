// Little-endian field readers for the animation library's data objects. Data
// is never read through struct casts; these assemble each value from its bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "port/addr32.h"

namespace VexlAnim::bytes {

inline std::uint8_t u8(const std::uint8_t* p) { return p[0]; }
inline std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int16_t s16(const std::uint8_t* p) { return static_cast<std::int16_t>(u16(p)); }
inline std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }
inline float f32(const std::uint8_t* p) {
  std::uint32_t b = u32(p);
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
// A relocated 32-bit pointer field; null stays null.
inline const std::uint8_t* ptr(const std::uint8_t* p) { return port::fromAddr32<const std::uint8_t>(u32(p)); }

inline void putU8(std::uint8_t* p, std::uint32_t v) { p[0] = static_cast<std::uint8_t>(v); }
inline void putU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace VexlAnim::bytes
