// Appending little-endian fields to a byte vector: the writers' shared form.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tools {

inline void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}

inline void putF(std::vector<std::uint8_t>& b, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  put32(b, v);
}

// Overwrites a field already in the vector.
inline void patch32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void patchF(std::vector<std::uint8_t>& b, std::size_t at, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  patch32(b, at, v);
}

}  // namespace tools
