// Writer of the table database image ("kova.db" and the language databases).
//
// Layout (every word 32-bit little-endian):
//   root directory at 0: two unread words, the table count, one handle per
//   table pointing at its record block;
//   record block: record count, definition handle, the records in key order;
//   definition: name text, record size, counts of integer, float, text and
//   packed columns, a {minimum, maximum} pair per packed column, then one
//   name text per column in column order;
//   text: u32 length and the bytes, no terminator.
// Columns are numbered integers first, then floats, texts and packed columns.
// Integer columns are the key: records are sorted by them (signed, column 0
// first) and no two records share a whole key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

enum class DbKind : int { Int = 0, Float = 1, Text = 2, Packed = 3 };

struct DbColumn {
  std::string name;
  DbKind kind = DbKind::Int;
  std::int32_t min = 0;  // packed columns: the range of values
  std::int32_t max = 0;
};

// One cell: the integer of Int and Packed columns, the float of Float
// columns, the text of Text columns.
struct DbCell {
  std::int64_t i = 0;
  float f = 0.0f;
  std::string s;
  DbCell() = default;
  DbCell(std::int64_t v) : i(v) {}  // NOLINT: cells are written as literals
  DbCell(int v) : i(v) {}           // NOLINT
  DbCell(double v) : f(static_cast<float>(v)) {}  // NOLINT
  DbCell(float v) : f(v) {}         // NOLINT
  DbCell(const char* v) : s(v) {}   // NOLINT
  DbCell(std::string v) : s(std::move(v)) {}  // NOLINT
};

struct DbTable {
  std::string name;
  // Columns in any order of kinds; the image numbers them by kind (stable
  // within a kind), so rows are given in the order of this list.
  std::vector<DbColumn> columns;
  std::vector<std::vector<DbCell>> rows;
};

// The width in bits of a packed column of that range: 1 when max == min,
// else the bit length of max - min. 0 when max < min or the width passes 31.
int dbPackedWidth(std::int32_t min, std::int32_t max);

// The columns of a table in image order (integers, floats, texts, packed).
std::vector<DbColumn> dbImageColumns(const DbTable& table);

// The record size of a table in the image: four bytes per full-width column
// and the packed bits, rounded up to a multiple of four bytes.
std::uint32_t dbRecordSize(const DbTable& table);

// Writes the image of the tables, in the order given. Equal texts are stored
// once. False with a message in error when a table or column name is empty or
// repeated, a row has the wrong number of cells, a packed range is impossible
// or a value lies outside it, an integer does not fit 32 bits, two rows share
// a key, or the image would pass 2^27 bytes (the handles' reach).
bool writeDbImage(const std::vector<DbTable>& tables, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
