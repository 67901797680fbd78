/*
 * Checks the table image writer by building small tables in memory, writing them to a byte vector
 * and reading the result back at fixed offsets. The two helpers decode the image independently of
 * the writer, one for 32-bit words and one for the strings that those words point to. The tests
 * cover the bit widths of packed columns, the full layout of one table, and the tables the writer
 * must refuse.
 */
#include "tools/db_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using tools::DbCell;
using tools::DbColumn;
using tools::DbKind;
using tools::DbTable;

// Little-endian. An offset past the end throws from at() and fails the test; the cast keeps a top
// byte of 0x80 or more out of the sign bit.
std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// A string is a 32-bit byte count followed by its bytes, so no terminator is looked for.
std::string text(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t n = word(b, at);
  return std::string(b.begin() + at + 4, b.begin() + at + 4 + n);
}

// The width is the number of bits that max - min needs: -5..10 spans 15, hence 4. A single value
// still takes one bit, and 0 marks a range that is reversed or would need all 32 bits.
TEST(DbWriter, PackedWidths) {
  struct Case {
    std::int32_t min, max;
    int width;
  } cases[] = {{3, 3, 1}, {0, 1, 1}, {0, 2, 2}, {0, 3, 2}, {0, 4, 3}, {-5, 10, 4}, {0, 99, 7}, {5, 4, 0},
               {INT32_MIN, INT32_MAX, 0}, {0, INT32_MAX, 31}};
  for (const Case& c : cases) EXPECT_EQ(tools::dbPackedWidth(c.min, c.max), c.width) << c.min << ".." << c.max;
}

// One table whose columns are listed out of kind order: the image numbers them
// integers first, then floats, texts and packed columns, sorts the rows by key
// and packs the bits most significant first.
TEST(DbWriter, LaysOutDirectoryDefinitionAndRecords) {
  DbTable t;
  t.name = "players";
  t.columns = {{"skill", DbKind::Packed, -5, 10},
               {"surname", DbKind::Text},
               {"playerid", DbKind::Int},
               {"height", DbKind::Float},
               {"foot", DbKind::Packed, 0, 1}};
  // Cells follow the column order listed above, not the image's order.
  t.rows = {{DbCell(10), "Brannok", 7, 1.5, 1}, {DbCell(-5), "Osk", 3, 2.0, 0}};
  std::vector<std::uint8_t> img;
  std::string error;
  ASSERT_TRUE(tools::writeDbImage({t}, &img, &error)) << error;

  EXPECT_EQ(word(img, 8), 1u);
  std::uint32_t block = word(img, 12);
  EXPECT_EQ(word(img, block), 2u);
  std::uint32_t def = word(img, block + 4);
  EXPECT_EQ(text(img, word(img, def)), "players");
  EXPECT_EQ(word(img, def + 4), 16u);  // 3 words + 5 bits, rounded to 4 bytes
  EXPECT_EQ(word(img, def + 8), 1u);
  EXPECT_EQ(word(img, def + 12), 1u);
  EXPECT_EQ(word(img, def + 16), 1u);
  EXPECT_EQ(word(img, def + 20), 2u);
  EXPECT_EQ(static_cast<std::int32_t>(word(img, def + 24)), -5);
  EXPECT_EQ(word(img, def + 28), 10u);
  EXPECT_EQ(word(img, def + 32), 0u);
  EXPECT_EQ(word(img, def + 36), 1u);
  const char* names[] = {"playerid", "height", "surname", "skill", "foot"};
  // Name offsets follow the min/max pairs, 8 bytes per packed column: 24 + 2 * 8 = 40.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(text(img, word(img, def + 40 + 4 * i)), names[i]);

  // Row with key 3 first.
  std::size_t r0 = block + 8, r1 = r0 + 16;
  EXPECT_EQ(word(img, r0), 3u);
  EXPECT_EQ(word(img, r1), 7u);
  float f;
  std::uint32_t u = word(img, r0 + 4);
  std::memcpy(&f, &u, 4);
  EXPECT_EQ(f, 2.0f);
  EXPECT_EQ(text(img, word(img, r0 + 8)), "Osk");
  EXPECT_EQ(text(img, word(img, r1 + 8)), "Brannok");
  // skill -5 -> raw 0000, foot 0 -> 0; skill 10 -> raw 1111, foot 1 -> 1.
  EXPECT_EQ(img[r0 + 12], 0x00);
  // 1111, then 1, then three zero padding bits: 11111000.
  EXPECT_EQ(img[r1 + 12], 0xF8);
}

TEST(DbWriter, RefusesBadTables) {
  auto table = [] {
    DbTable t;
    t.name = "teams";
    t.columns = {{"teamid", DbKind::Int}, {"rating", DbKind::Packed, 0, 99}};
    t.rows = {{1, 50}, {2, 60}};
    return t;
  };
  std::vector<std::uint8_t> img;
  std::string error;
  ASSERT_TRUE(tools::writeDbImage({table()}, &img, &error)) << error;

  // Each case breaks one thing in a table just accepted. The rating 100 would still fit the 7 bits
  // of 0..99, so the range itself must be checked.
  struct Case {
    const char* what;
    void (*spoil)(DbTable&);
  } cases[] = {
      {"duplicate key", [](DbTable& t) { t.rows[1][0] = 1; }},
      {"value outside range", [](DbTable& t) { t.rows[0][1] = 100; }},
      {"short row", [](DbTable& t) { t.rows[0].pop_back(); }},
      {"impossible range", [](DbTable& t) { t.columns[1].max = -1; }},
      {"repeated column", [](DbTable& t) { t.columns[1].name = "teamid"; }},
      {"empty name", [](DbTable& t) { t.name.clear(); }},
      {"integer past 32 bits", [](DbTable& t) { t.rows[0][0] = std::int64_t{1} << 40; }},
  };
  for (const Case& c : cases) {
    DbTable t = table();
    c.spoil(t);
    // Cleared so that an earlier case's message cannot pass for this one's.
    error.clear();
    EXPECT_FALSE(tools::writeDbImage({t}, &img, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // Two valid tables sharing a name are refused together.
  EXPECT_FALSE(tools::writeDbImage({table(), table()}, &img, &error));
}

}  // namespace
