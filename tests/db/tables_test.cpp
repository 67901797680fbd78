// Tables, columns, bit-packed records, key ranges and decimal texts.
#include <climits>
#include <cstring>

#include "db_fixture.h"

namespace {

using namespace dbtest;

// Checks the table layer from the bottom up, starting with the bit widths, bit fields and number
// texts that stored values depend on. The fixture tests then build a database image from in-memory
// tables, open it, and read it back through definitions, column descriptors and record handles.
// One small table serves both the definition test and the key-range test, so a change to its
// columns or rows shifts the expected offsets and positions in both. The last test hides records
// with delete passes and checks how range searches and record lookups treat them until the table
// is reset.
TEST(PackedColumns, WidthIsTheBitLengthOfTheRange) {
  struct Case {
    std::int32_t min, max;
    int width;
  };
  // The width has to hold max - min: 0..4 needs 3 bits because 4 is binary 100, and -5..10 spans
  // 15, so 4 bits. A single-value range still takes 1 bit. Width 0 marks a range that cannot be
  // packed, either reversed (10..5) or needing 32 bits, as -1..INT_MAX does with its span of 2^31.
  const Case cases[] = {{5, 5, 1},     {0, 1, 1},   {0, 2, 2},          {0, 3, 2},       {0, 4, 3},
                        {-5, 10, 4},   {0, 99, 7},  {0, INT_MAX, 31},   {10, 5, 0},      {INT_MIN, INT_MAX, 0},
                        {-1, INT_MAX, 0}, {INT_MIN, -1, 31}};
  for (const Case& c : cases) EXPECT_EQ(db::packedWidth(c.min, c.max), c.width) << c.min << ".." << c.max;
}

TEST(PackedColumns, BitFieldsAreReadAndWrittenMostSignificantBitFirst) {
  // A 3-bit field at bit offset 6 takes the last 2 bits of one byte and the first of the next.
  const std::uint8_t bytes[] = {0x02, 0x80};
  // Bits 6 and 7 of 0x02 are 1 and 0, and the top bit of 0x80 is 1, giving binary 101 = 5. The
  // last argument is the column minimum, added to the raw value, so -5 turns the same bits into 0.
  EXPECT_EQ(db::readBitField(bytes, 6, 3, 0), 5);
  EXPECT_EQ(db::readBitField(bytes, 6, 3, -5), 0);
  const std::uint8_t wide[] = {0x7F, 0xFF, 0xFF, 0xFF, 0x80};
  EXPECT_EQ(db::readBitField(wide, 1, 31, 0), 0x7FFFFFFF);
  EXPECT_EQ(db::readBitField(wide, 1, 31, 1), INT_MIN);  // 32-bit wrap, no overflow

  struct Case {
    std::int32_t min, max, write, stored;
  };
  // The raw value written is the value less the minimum, limited by the field's width and not by
  // the declared maximum. Both 0..15 and 0..10 take 4 bits, so 20 is cut to 15 while 13 survives
  // in the second.
  const Case cases[] = {
      {0, 15, 20, 15},  // above the range: the largest raw value
      {0, 15, -3, 0},   // below: the minimum
      {0, 10, 13, 13},  // above the maximum but within the width: kept
      {-5, 10, -5, -5}, {-5, 10, 10, 10}, {7, 7, 7, 7},
  };
  for (const Case& c : cases) {
    db::ColumnDescriptor d;
    // At bit offset 5 a 4-bit field covers the low three bits of record[1] and the top bit of
    // record[2], so the write must merge into two bytes. The 0xFF filling shows whether zero bits
    // are really cleared, and the outer bytes act as guards.
    d.byteOffset = 1;
    d.bitOffset = 5;
    d.width = db::packedWidth(c.min, c.max);
    d.minimum = c.min;
    d.kind = db::KIND_PACKED;
    std::uint8_t record[4] = {0xAA, 0xFF, 0xFF, 0x55};
    db::writeColumnValue(record, 4, d, c.write);
    EXPECT_EQ(db::readBitField(record + 1, 5, d.width, c.min), c.stored) << c.write;
    EXPECT_EQ(record[0], 0xAA);
    EXPECT_EQ(record[1] & 0xF8, 0xF8);  // bits before the field kept
    EXPECT_EQ(record[3], 0x55);
  }
  // Nothing is written past the record.
  db::ColumnDescriptor d;
  // These 8 bits would run from the low half of byte 3 into byte 4, past the 4-byte record size
  // passed in. The write is dropped whole: byte 3 stays 0 too, rather than taking half of the
  // value.
  d.byteOffset = 3;
  d.bitOffset = 4;
  d.width = 8;
  d.minimum = 0;
  d.kind = db::KIND_PACKED;
  std::uint8_t record[5] = {0, 0, 0, 0, 0x11};
  db::writeColumnValue(record, 4, d, 255);
  EXPECT_EQ(record[3], 0);
  EXPECT_EQ(record[4], 0x11);
}

TEST(DecimalText, IntegersAndFloats) {
  char text[48];
  // INT_MIN is the edge case, since its magnitude does not fit in a 32-bit signed integer and
  // plain negation would overflow.
  const std::pair<std::int32_t, const char*> ints[] = {{0, "0"}, {-17, "-17"}, {2003, "2003"},
                                                       {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
  for (const auto& [v, s] : ints) {
    db::formatInt(v, text);
    EXPECT_STREQ(text, s);
  }
  // Whole numbers keep one decimal, tiny values become 0.0 instead of using an exponent, and
  // 1.9999999 must not round up to 2.0.
  const std::pair<float, const char*> floats[] = {{2.0f, "2.0"},   {1.25f, "1.25"},  {1.05f, "1.05"},
                                                  {0.0f, "0.0"},   {-0.5f, "-0.5"},  {-2.75f, "-2.75"},
                                                  {0.1f, "0.1"},   {1.0e-9f, "0.0"}, {123456.5f, "123456.5"},
                                                  {1.9999999f, "1.9999999"}};
  for (const auto& [v, s] : floats) {
    db::formatFloat(v, text);
    EXPECT_STREQ(text, s) << v;
  }
}

// Rows ascend by a and then by b, so equal keys lie together and a row's index is its record
// position. The packed columns need 1, 4 and 3 bits.
std::vector<DbTable> rangeTables() {
  DbTable pairs{"pairs",
                {intCol("a"), intCol("b"), floatCol("weight"), textCol("label"), packedCol("flag", 3, 3),
                 packedCol("level", -5, 10), packedCol("code", 0, 6)},
                {}};
  pairs.rows = {{1, 1, 0.5, "one-one", 3, -5, 6},  {1, 2, 1.25, "one-two", 3, 10, 0}, {2, 1, 2.0, "two-one", 3, 0, 3},
                {2, 5, -0.5, "two-five", 3, 7, 1}, {3, 0, 1.05, "three", 3, -1, 5}};
  return {pairs};
}

TEST_F(DbTest, DefinitionsDescribeColumnsByIndexAndName) {
  db::Database* d = openImage(image(rangeTables()));
  const db::Handle definition = d->tableDefinition("pairs");
  ASSERT_NE(definition, db::NO_RECORD);
  EXPECT_EQ(d->tableDefinition("Pairs"), db::NO_RECORD);
  const db::TableDef def(definition);
  EXPECT_TRUE(def.name() == "pairs");
  EXPECT_EQ(def.columnCount(), 7);
  // The eight packed bits would fit in one byte, but they take a whole 4-byte word.
  EXPECT_EQ(def.recordSize(), 16 + 4);  // four full-width words and 1 + 4 + 3 bits
  EXPECT_EQ(def.findColumn("label"), 3);
  EXPECT_EQ(def.findColumn("Label"), -1);
  // A prefix of a column name is not a match.
  EXPECT_EQ(def.findColumn("lab"), -1);
  EXPECT_EQ(def.columnKind("level"), db::KIND_PACKED);
  EXPECT_EQ(def.columnKind("label"), db::KIND_TEXT);
  EXPECT_EQ(def.columnKind("weight"), db::KIND_FLOAT);
  EXPECT_EQ(def.columnKind("b"), db::KIND_INT);
  EXPECT_EQ(def.columnKind("nothing"), db::KIND_NONE);
  EXPECT_TRUE(d->columnName("pairs", 6) == "code");
  EXPECT_TRUE(d->columnName("pairs", 7).empty());
  EXPECT_TRUE(d->columnName("none", 0).empty());

  const db::ColumnDescriptor level = def.columnByName("level");
  EXPECT_EQ(level.byteOffset, 16);
  // Packed columns follow one another without gaps: flag takes bit 0, level bits 1 to 4, and code
  // starts at bit 5.
  EXPECT_EQ(level.bitOffset, 1);
  EXPECT_EQ(level.width, 4);
  EXPECT_EQ(level.minimum, -5);
  const db::ColumnDescriptor code = def.columnDescriptor(6);
  EXPECT_EQ(code.bitOffset, 5);
  EXPECT_EQ(code.width, 3);
  const db::ColumnDescriptor none = def.columnByName("missing");
  EXPECT_EQ(none.byteOffset, -1);
  EXPECT_EQ(none.bitOffset, -1);
  EXPECT_EQ(none.width, -1);
  EXPECT_EQ(none.minimum, -1);
  EXPECT_EQ(none.kind, db::KIND_NONE);

  // Values and their texts by kind.
  const db::RecordBlock block(db::Directory::find("pairs"));
  const db::Handle first = block.recordAt(0, false);
  EXPECT_EQ(db::readColumnValue(first, def.columnByName("flag")), 3);
  EXPECT_EQ(db::readColumnValue(first, def.columnByName("level")), -5);
  EXPECT_EQ(db::readColumnValue(block.recordAt(1, false), def.columnByName("level")), 10);
  EXPECT_EQ(db::readColumnValue(first, def.columnByName("code")), 6);
  EXPECT_FLOAT_EQ(db::readColumnFloat(first, def.columnByName("weight")), 0.5f);
  EXPECT_STREQ(db::columnToString(first, def.columnByName("label")).c_str(), "one-one");
  EXPECT_STREQ(db::columnToString(block.recordAt(4, false), def.columnByName("weight")).c_str(), "1.05");
  EXPECT_STREQ(db::columnToString(block.recordAt(3, false), def.columnByName("b")).c_str(), "5");
  // The descriptor of a missing column can still be turned into text, and gives "0".
  EXPECT_STREQ(db::columnToString(first, none).c_str(), "0");
}

TEST_F(DbTest, KeyRangesNarrowByEachKeyColumn) {
  openImage(image(rangeTables()));
  const db::Handle block = db::Directory::find("pairs");
  struct Step {
    int column;
    std::int32_t key;
    bool found;
    std::int32_t first, last;
  };
  // Ranges are half-open and each step searches only inside the previous one, since b is sorted
  // only among rows with the same a. With a = 2 the range is 2..4, whose b values are 1 and 5; b =
  // 3 is missing, so the range collapses to 3..3, where it would be inserted.
  const std::vector<std::vector<Step>> cases = {
      {{0, 2, true, 2, 4}, {1, 5, true, 3, 4}},
      {{0, 2, true, 2, 4}, {1, 3, false, 3, 3}},
      {{0, 1, true, 0, 2}, {1, 1, true, 0, 1}},
      {{0, 0, false, 0, 0}},
      {{0, 4, false, 5, 5}},
      {{0, 3, true, 4, 5}, {1, 0, true, 4, 5}},
  };
  for (const auto& steps : cases) {
    db::IndexRange range(block);
    EXPECT_EQ(range.size(), 5);
    EXPECT_EQ(range.column, -1);
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << s.column << "=" << s.key);
      EXPECT_EQ(range.find(s.column, s.key, false), s.found);
      // The searched column is recorded even when the key is not found.
      EXPECT_EQ(range.column, s.column);
      EXPECT_EQ(range.first, s.first);
      EXPECT_EQ(range.last, s.last);
    }
  }
  db::IndexRange empty(db::NO_RECORD);
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.first, -1);
}

TEST_F(DbTest, NarrowingSkipsHiddenRecords) {
  DbTable runs{"runs", {intCol("k"), intCol("n"), packedCol("v", 0, 9)}, {}};
  // Key 1 fills positions 0 to 2, key 2 positions 3 to 6 and key 3 positions 7 and 8. As n equals
  // the position, a condition on k and n picks exactly one record.
  for (int i = 0; i < 9; ++i) runs.rows.push_back({i < 3 ? 1 : (i < 7 ? 2 : 3), i, i});
  db::Database* d = openImage(image({runs}));
  db::Table* t = db::Table::create("runs", d, 4, 0);
  ASSERT_NE(t, nullptr);
  // Hide the middle records of the run of k = 2 (positions 4 and 5) and the first of it (3).
  for (int n : {3, 4, 5}) {
    db::TableEraser eraser = d->deletePass(t, db::Condition::andAlso(db::Condition("k", 0, 2), db::Condition("n", 1, n)), 1);
    EXPECT_EQ(eraser.close(), 1);
  }
  db::IndexRange range(t->imageBlock());
  EXPECT_TRUE(range.find(0, 2, false));
  // With 3, 4 and 5 hidden, the visible run of key 2 shrinks to position 6 alone.
  EXPECT_EQ(range.first, 6);
  EXPECT_EQ(range.last, 7);
  // Positions given to the range count from its first record, so 0 here is block position 6.
  EXPECT_EQ(range.recordAt(0, false), db::RecordBlock(t->imageBlock()).recordAt(6, true));
  db::IndexRange all(t->imageBlock());
  // Passing true counts hidden records as well, so the full run 3..7 comes back, yet reading its
  // second record (position 4) with false still gives no record.
  EXPECT_TRUE(all.find(0, 2, true));
  EXPECT_EQ(all.first, 3);
  EXPECT_EQ(all.last, 7);
  EXPECT_EQ(all.recordAt(1, false), db::NO_RECORD);
  EXPECT_EQ(db::RecordBlock(t->imageBlock()).recordAt(4, false), db::NO_RECORD);
  // A pass cannot show a hidden record again (no pass visits it); a reset does.
  db::TableEraser back = d->deletePass(t, db::Condition::andAlso(db::Condition("k", 0, 2), db::Condition("n", 1, 5)), 0);
  EXPECT_EQ(back.close(), 0);
  t->reset();
  // Only the middle of the run hidden: the run around it is found.
  db::TableEraser middle = d->deletePass(t, db::Condition::andAlso(db::Condition("k", 0, 2), db::Condition("n", 1, 5)), 1);
  EXPECT_EQ(middle.close(), 1);
  db::IndexRange again(t->imageBlock());
  EXPECT_TRUE(again.find(0, 2, false));
  EXPECT_EQ(again.first, 3);
  EXPECT_EQ(again.last, 7);
  // A found range can hold hidden records between visible ends: offset 2 is position 5, so callers
  // must check each handle for NO_RECORD.
  EXPECT_EQ(again.recordAt(2, false), db::NO_RECORD);
}

}  // namespace
