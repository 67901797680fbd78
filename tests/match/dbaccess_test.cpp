// The record services the database, competition and presentation code call:
// an integer update's write into a record's working copy (packed and integer
// columns) and the newest record of the highlight log.
#include <gtest/gtest.h>

#include <vector>

#include "db/tables.h"
#include "match/dbaccess.h"

namespace {

namespace db = DB::PELUX;

db::ColumnDescriptor column(std::int32_t byte, std::int32_t bit, std::int32_t width, std::int32_t minimum,
                            std::int32_t kind) {
  db::ColumnDescriptor d;
  d.byteOffset = byte;
  d.bitOffset = bit;
  d.width = width;
  d.minimum = minimum;
  d.kind = kind;
  return d;
}

TEST(IntUpdateWrite, PackedValuesAreClampedToTheirWidthAboveTheMinimum) {
  const std::pair<std::int32_t, std::uint8_t> cases[] = {{9, 0}, {10, 0}, {25, 15}, {30, 15}, {17, 7}};
  for (const auto& [value, stored] : cases) {
    std::uint8_t record[2] = {0x00, 0xFF};
    db::writeColumnValue(record, 2, column(0, 0, 4, 10, db::KIND_PACKED), value);
    EXPECT_EQ(record[0] >> 4, stored) << value;  // the four bits from the byte's top
    EXPECT_EQ(record[0] & 0x0F, 0) << value;
    EXPECT_EQ(record[1], 0xFF) << value;
  }
}

TEST(IntUpdateWrite, PackedBitsRunAcrossABytePastBitSeven) {
  // 22 = 10110 at bit offset 6, width 5: bits 1, 0 of the first byte become 1, 0
  // and bits 7, 6, 5 of the next 1, 1, 0; every other bit keeps its value.
  for (std::uint8_t background : {0x00, 0xFF}) {
    std::uint8_t record[3] = {background, background, background};
    db::writeColumnValue(record, 3, column(0, 6, 5, 0, db::KIND_PACKED), 22);
    EXPECT_EQ(record[0], (background & 0xFC) | 0x02) << int{background};
    EXPECT_EQ(record[1], (background & 0x1F) | 0xC0) << int{background};
    EXPECT_EQ(record[2], background);
  }
}

TEST(IntUpdateWrite, AnIntegerColumnTakesFourLittleEndianBytesWhateverItsWidth) {
  for (const db::ColumnDescriptor& d :
       {column(1, 0, 32, 0, db::KIND_INT), column(1, 3, 5, 7, db::KIND_INT), column(1, -1, -1, -1, db::KIND_INT)}) {
    std::vector<std::uint8_t> record = {0x55, 0, 0, 0, 0, 0x55};
    db::writeColumnValue(record.data(), 6, d, -2);
    EXPECT_EQ(record, (std::vector<std::uint8_t>{0x55, 0xFE, 0xFF, 0xFF, 0xFF, 0x55}));
  }
  // Never past the working copy.
  std::vector<std::uint8_t> record = {0, 0, 0, 0x55};
  db::writeColumnValue(record.data(), 3, column(0, 0, 32, 0, db::KIND_INT), -2);
  EXPECT_EQ(record, (std::vector<std::uint8_t>{0, 0, 0, 0x55}));
}

TEST(HighlightLog, TheNewestRecordIsTheOneAtTheNewestIndexOnceAnyIsHeld) {
  g_highlightLog = HighlightLog{};
  EXPECT_EQ(HIGHLIGHTLOG_newest(), nullptr);
  g_highlightLog.count = 1;
  g_highlightLog.oldest = g_highlightLog.newest = 7;
  g_highlightLog.ring[7].frame = 1234;
  ASSERT_EQ(HIGHLIGHTLOG_newest(), &g_highlightLog.ring[7]);
  EXPECT_EQ(HIGHLIGHTLOG_newest()->frame, 1234);
  g_highlightLog.count = -1;
  EXPECT_EQ(HIGHLIGHTLOG_newest(), nullptr);
  g_highlightLog.count = 3;
  g_highlightLog.newest = 20;  // an index outside the ring is no record
  EXPECT_EQ(HIGHLIGHTLOG_newest(), nullptr);
  g_highlightLog = HighlightLog{};
}

}  // namespace
