/*
 * Checks a seeded 16-bit CRC against fixed values, both for whole strings and for input fed in two
 * pieces.
 */
#include "platform/checksum.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc16, ReferenceValues) {
  struct Case {
    const char* text;
    std::uint16_t seed;
    std::uint16_t crc;
  };
  const Case cases[] = {
      {"123456789", 0, 0xBB3D},       // CRC-16/ARC check value
      {"123456789", CRC_SEED, 0x28C4},
      {"abc", CRC_SEED, 0x535A},
      {"", CRC_SEED, CRC_SEED},       // nothing hashed: the seed itself
  };
  for (const auto& c : cases) EXPECT_EQ(CRC_crc16(c.text, std::strlen(c.text), c.seed), c.crc) << c.text;
}

TEST(Crc16, ChainsAcrossPieces) {
  const char* text = "123456789";
  // The CRC of "1234" seeds the second call, so continuing with "56789" must equal hashing all
  // nine characters.
  std::uint16_t first = CRC_crc16(text, 4, CRC_SEED);
  EXPECT_EQ(CRC_crc16(text + 4, 5, first), 0x28C4);
}
