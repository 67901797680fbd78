// Byte access to the effect modules' in-memory images (interface banks,
// module banks, instance images, hook-up files): little-endian words read and
// written through explicit helpers, and 32-bit addresses turned into pointers
// and back only through the port's helpers.
#pragma once

#include <cstdint>

#include "port/addr32.h"

namespace sfx {

inline std::uint8_t rd8(const std::uint8_t* p) { return p[0]; }
inline std::uint16_t rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t rd32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t rds32(const std::uint8_t* p) { return static_cast<std::int32_t>(rd32(p)); }
inline void wr8(std::uint8_t* p, std::uint32_t v) { p[0] = static_cast<std::uint8_t>(v); }
inline void wr16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void wr32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline float rdf(const std::uint8_t* p) {
  const std::uint32_t u = rd32(p);
  float f;
  __builtin_memcpy(&f, &u, 4);
  return f;
}
inline void wrf(std::uint8_t* p, float f) {
  std::uint32_t u;
  __builtin_memcpy(&u, &f, 4);
  wr32(p, u);
}

inline std::uint8_t* at(std::uint32_t address) { return port::fromAddr32<std::uint8_t>(address); }
inline std::uint32_t addr(const void* p) { return p ? port::toAddr32(p) : 0u; }

// Lists of 32-bit addresses: a head word; nodes begin {next, previous}; the
// first node's previous is 0.
inline void listPush(std::uint8_t* head, std::uint8_t* node) {
  const std::uint32_t first = rd32(head);
  wr32(node, first);
  wr32(node + 4, 0);
  if (first) wr32(at(first) + 4, addr(node));
  wr32(head, addr(node));
}
// Unlinks node when it is on the list (a node elsewhere changes nothing).
inline bool listUnlink(std::uint8_t* head, std::uint8_t* node) {
  const std::uint32_t a = addr(node);
  std::uint32_t n = rd32(head);
  while (n && n != a) n = rd32(at(n));
  if (!n) return false;
  const std::uint32_t next = rd32(node), prev = rd32(node + 4);
  if (prev) wr32(at(prev), next);
  else wr32(head, next);
  if (next) wr32(at(next) + 4, prev);
  wr32(node, 0);
  wr32(node + 4, 0);
  return true;
}

}  // namespace sfx
