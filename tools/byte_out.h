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

}  // namespace tools
