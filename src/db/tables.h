// Tables, columns and bit-packed records of the database image.
//
// Image layout (handles are image offsets; words are 32-bit little-endian):
//   root directory at 0: two words nobody reads, the table count, one handle
//   per table pointing at its record block;
//   record block: record count, definition handle, the records in key order
//   (a loaded table's record buffer has the same layout);
//   definition: name text handle, record size, the counts of integer, float,
//   text and packed columns, one {minimum, maximum} pair per packed column,
//   then one name text handle per column in column order;
//   text: u32 length, then the bytes.
// Columns are numbered integers first, then floats, texts and packed columns.
// Integer and float and text columns take 4 bytes at 4 x index; packed columns
// follow each other bit by bit (most significant bit of each byte first) from
// byte 4 x (nInt + nFloat + nText). The integer columns are the key: records
// are sorted by them, signed, column 0 first.
#pragma once

#include <cstdint>

#include "db/dbstring.h"
#include "db/dbtypes.h"
#include "platform/kstring.h"

namespace DB::PELUX {

class Table;

struct ColumnDescriptor {
  std::int32_t byteOffset = -1;
  std::int32_t bitOffset = -1;
  std::int32_t width = -1;
  std::int32_t minimum = -1;
  std::int32_t kind = KIND_NONE;

  // The descriptor of a column that does not exist: {-1, -1, -1, -1, 4}.
  static ColumnDescriptor none() { return ColumnDescriptor{}; }
  bool exists() const { return kind != KIND_NONE; }
  bool isFullWidth() const { return bitOffset == 0 && width == 32; }
};

// The width of a packed column with that range: 1 when max equals min, else
// the bit length of max - min; 0 when max < min or the width passes 31.
int packedWidth(std::int32_t minimum, std::int32_t maximum);

// Accessors of a table definition in the current database's image.
class TableDef {
 public:
  explicit TableDef(Handle definition) : handle_(definition) {}

  Handle handle() const { return handle_; }
  bool isValid() const { return handle_ != NO_RECORD; }
  Handle nameHandle() const;
  String name() const;
  std::int32_t recordSize() const;
  int intCount() const;
  int floatCount() const;
  int textCount() const;
  int packedCount() const;
  int columnCount() const;
  std::int32_t packedMinimum(int k) const;
  std::int32_t packedMaximum(int k) const;

  // The index of the first column whose name has exactly these bytes, or -1.
  int findColumn(const char* name) const;
  int findColumn(const char* name, int length) const;
  ColumnDescriptor columnDescriptor(int index) const;
  ColumnDescriptor columnByName(const char* name) const;
  // 0 to 3 by the index ranges, 4 when no column has the name.
  int columnKind(const char* name) const;
  int kindOfIndex(int index) const;
  String columnName(int index) const;

 private:
  std::int32_t word(std::uint32_t offset) const;
  Handle handle_;
};

// The root directory of the current database.
class Directory {
 public:
  // The record block of the table of that name (exact bytes), NO_RECORD when
  // no sound table has it.
  static Handle find(const char* name);
  static Handle find(const char* name, int length);
};

class RecordBlock {
 public:
  explicit RecordBlock(Handle block) : block_(block) {}
  Handle handle() const { return block_; }
  std::int32_t count() const;
  Handle definition() const;
  // block + 8 + position x record size; NO_RECORD for an image record that a
  // loaded table hides, unless includeRemoved.
  Handle recordAt(std::int32_t position, bool includeRemoved) const;

 private:
  Handle block_;
};

// Column values of a record.
std::int32_t readColumnValue(Handle record, const ColumnDescriptor& column);
float readColumnFloat(Handle record, const ColumnDescriptor& column);
// Reads a bit field out of record bytes held in memory (n bytes from the
// field's first byte are read).
std::int32_t readBitField(const std::uint8_t* first, int bitOffset, int width, std::int32_t minimum);
// Writes an integer into record bytes held in memory: a key column as a word,
// a packed column as value - minimum clamped to [0, 2^width - 1], most
// significant bit first, other bits kept. Nothing is written past length.
void writeColumnValue(std::uint8_t* record, std::int32_t length, const ColumnDescriptor& column,
                      std::int32_t value);

// Decimal texts: "-" and the digits; a float as its integer part, ".", and
// its fraction in up to seven digits without trailing zeros ("0" when none).
int formatInt(std::int32_t value, char* out);  // out holds 12 bytes
int formatFloat(float value, char* out);       // out holds 24 bytes
// The value as text by kind: the text, the float text, else the integer text.
System::KovaString columnToString(Handle record, const ColumnDescriptor& column);
String columnToDbString(Handle record, const ColumnDescriptor& column);

// A key range: the positions [first, last) of a record block, and the key
// column last used to narrow them (-1 before any).
class IndexRange {
 public:
  explicit IndexRange(Handle block);

  std::int32_t size() const { return last - first; }
  Handle definition() const { return definition_; }
  Handle recordAt(std::int32_t i, bool includeRemoved) const;
  // Narrows the range to the records whose key column equals key; true when
  // any was found (else the range becomes empty at the insertion position).
  bool find(int keyColumn, std::int32_t key, bool includeRemoved);
  // block + 8 + first x record size.
  Handle insertionHandle() const;
  bool isImageBlock() const { return isImageHandle(block); }

  int column = -1;
  Handle block = NO_RECORD;
  std::int32_t first = -1;
  std::int32_t last = -1;

 private:
  bool present(std::int32_t position, bool includeRemoved) const;
  std::int32_t keyAt(std::int32_t position, int keyColumn) const;
  Handle definition_ = NO_RECORD;
  std::int32_t recordSize_ = 0;
  const Table* hider_ = nullptr;
};

}  // namespace DB::PELUX
