/*
 * Computes a CRC-16 one byte at a time from a 256-entry table built at compile time.
 */
#include "platform/checksum.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

constexpr auto kTable = makeTable();
static_assert(kTable[1] == 0xC0C1);

}  // namespace

// Passing one call's result as the next seed continues the sum; a zero length returns the seed.
std::uint16_t CRC_crc16(const void* data, std::size_t length, std::uint16_t seed) {
  auto p = static_cast<const unsigned char*>(data);
  unsigned crc = seed;
  for (std::size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFF];
  return static_cast<std::uint16_t>(crc);
}
