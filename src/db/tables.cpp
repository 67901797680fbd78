/*
 * Turns table definitions and record blocks, both addressed by handles, into column positions,
 * values, text and key ranges. A column name resolves to an index and then to a ColumnDescriptor,
 * which the readers and the writer use to reach the value in a record. A record block holds a
 * count, the handle of its definition and then the records back to back. Records removed through a
 * loaded table keep their place in an image block and are skipped by asking the current database
 * for that table.
 */
#include "db/tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "db/image.h"
#include "db/loaded.h"
#include "platform/wstr.h"

namespace DB::PELUX {

// Bits needed for the distance between the two bounds: 0 to 10 takes 4, 0 to 100 takes 7. A single
// possible value still takes one bit. A reversed range, or one that needs more than 31 bits, gives
// 0, which columnDescriptor turns into no column.
int packedWidth(std::int32_t minimum, std::int32_t maximum) {
  if (maximum < minimum) return 0;
  // The subtraction is done in 64 bits because the distance between two 32-bit bounds can overflow
  // 32.
  std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maximum) - minimum);
  if (span == 0) return 1;
  int bits = 0;
  while (span) {
    ++bits;
    span >>= 1;
  }
  return bits > 31 ? 0 : bits;
}

// ---- table definitions ----

std::int32_t TableDef::word(std::uint32_t offset) const { return isValid() ? readInt(handle_ + offset) : 0; }

Handle TableDef::nameHandle() const { return static_cast<Handle>(word(0)); }
String TableDef::name() const { return String::fromImage(nameHandle()); }
std::int32_t TableDef::recordSize() const { return word(4); }
int TableDef::intCount() const { return word(8); }
int TableDef::floatCount() const { return word(12); }
int TableDef::textCount() const { return word(16); }
int TableDef::packedCount() const { return word(20); }

// Sums the four counts from one read of the definition instead of four separate ones.
int TableDef::columnCount() const {
  if (!isValid()) return 0;
  std::uint8_t b[16];
  readBytes(handle_ + 8, b, 16);
  std::uint32_t n = 0;
  for (int k = 0; k < 4; ++k) n += BYTES_readLE(b + 4 * k, 4);
  return static_cast<int>(n);
}

// The bounds lie in pairs from offset 24, eight bytes per packed column, minimum first. k counts
// packed columns only and is not checked here.
std::int32_t TableDef::packedMinimum(int k) const { return word(24 + 8 * static_cast<std::uint32_t>(k)); }
std::int32_t TableDef::packedMaximum(int k) const { return word(28 + 8 * static_cast<std::uint32_t>(k)); }

int TableDef::findColumn(const char* name) const {
  return name ? findColumn(name, static_cast<int>(std::strlen(name))) : -1;
}

// Returns the index over all kinds in stored order, or -1. The name need not end in a zero, since
// only length bytes are compared.
int TableDef::findColumn(const char* name, int length) const {
  if (!isValid() || !name || length < 0) return -1;
  std::uint8_t head[24];
  readBytes(handle_, head, 24);
  const std::uint32_t nPacked = BYTES_readLE(head + 20, 4);
  std::uint32_t total = 0;
  for (int k = 0; k < 4; ++k) total += BYTES_readLE(head + 8 + 4 * k, 4);
  // The name handles follow the packed bounds, so their start depends on the number of packed
  // columns.
  const Handle names = handle_ + 24 + 8 * nPacked;
  char chunk[64];
  for (std::uint32_t i = 0; i < total; ++i) {
    const Handle text = readWord(names + 4 * i);
    // A stored text is a length word followed by its bytes; comparing lengths first avoids reading
    // the bytes of most mismatches.
    if (readWord(text) != static_cast<std::uint32_t>(length)) continue;
    bool same = true;
    for (int done = 0; done < length && same;) {
      const int n = length - done < 64 ? length - done : 64;
      readBytes(text + 4 + static_cast<Handle>(done), chunk, static_cast<std::uint32_t>(n));
      same = std::memcmp(chunk, name + done, static_cast<std::size_t>(n)) == 0;
      done += n;
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// The loop counter is itself returned as the kind, so the KIND_ constants must keep the order in
// which the counts are stored.
int TableDef::kindOfIndex(int index) const {
  if (index < 0 || !isValid()) return KIND_NONE;
  std::uint8_t b[16];
  readBytes(handle_ + 8, b, 16);
  std::int64_t limit = 0;
  for (int k = 0; k < 4; ++k) {
    limit += BYTES_readLE(b + 4 * k, 4);
    if (index < limit) return k;
  }
  return KIND_NONE;
}

// Integer, float and text columns take one word each at the front of the record; packed columns
// follow as one continuous run of bits.
ColumnDescriptor TableDef::columnDescriptor(int index) const {
  if (!isValid() || index < 0) return ColumnDescriptor::none();
  std::uint8_t b[16];
  readBytes(handle_ + 8, b, 16);
  const std::int64_t nInt = BYTES_readLE(b, 4), nFloat = BYTES_readLE(b + 4, 4), nText = BYTES_readLE(b + 8, 4),
                     nPacked = BYTES_readLE(b + 12, 4);
  const std::int64_t full = nInt + nFloat + nText;
  if (index < full) {
    ColumnDescriptor d;
    d.byteOffset = 4 * index;
    d.bitOffset = 0;
    d.width = 32;
    d.minimum = 0;
    d.kind = index < nInt ? KIND_INT : (index < nInt + nFloat ? KIND_FLOAT : KIND_TEXT);
    return d;
  }
  const std::int64_t k = index - full;
  if (k >= nPacked) return ColumnDescriptor::none();
  // The start of a packed column is the summed width of those before it. With two full columns and
  // packed widths of 4 and 7, the third packed column starts at bit 11 of the run: byte 8 + 1 = 9,
  // bit 3.
  std::int64_t bits = 0;
  for (std::int64_t j = 0; j < k; ++j)
    bits += packedWidth(packedMinimum(static_cast<int>(j)), packedMaximum(static_cast<int>(j)));
  ColumnDescriptor d;
  d.byteOffset = static_cast<std::int32_t>(4 * full + bits / 8);
  d.bitOffset = static_cast<std::int32_t>(bits % 8);
  d.minimum = packedMinimum(static_cast<int>(k));
  d.width = packedWidth(d.minimum, packedMaximum(static_cast<int>(k)));
  d.kind = KIND_PACKED;
  if (d.width == 0) return ColumnDescriptor::none();
  return d;
}

ColumnDescriptor TableDef::columnByName(const char* name) const {
  const int index = findColumn(name);
  return index < 0 ? ColumnDescriptor::none() : columnDescriptor(index);
}

int TableDef::columnKind(const char* name) const { return kindOfIndex(findColumn(name)); }

String TableDef::columnName(int index) const {
  if (!isValid() || index < 0 || index >= columnCount()) return String();
  const Handle names = handle_ + 24 + 8 * static_cast<std::uint32_t>(packedCount());
  return String::fromImage(readWord(names + 4 * static_cast<std::uint32_t>(index)));
}

// ---- directory and record blocks ----

Handle Directory::find(const char* name) {
  return name ? find(name, static_cast<int>(std::strlen(name))) : NO_RECORD;
}

// Looks in the database that is current at the time of the call; without one the answer is
// NO_RECORD.
Handle Directory::find(const char* name, int length) {
  Database* db = currentDatabase();
  return db ? db->findBlock(name, length) : NO_RECORD;
}

std::int32_t RecordBlock::count() const { return block_ == NO_RECORD ? 0 : readInt(block_); }

Handle RecordBlock::definition() const { return block_ == NO_RECORD ? NO_RECORD : readWord(block_ + 4); }

// Only negative positions are refused; the caller keeps the position below count(). For a record
// size of 12, position 3 lies at block + 8 + 36.
Handle RecordBlock::recordAt(std::int32_t position, bool includeRemoved) const {
  if (block_ == NO_RECORD || position < 0) return NO_RECORD;
  const Handle definition = readWord(block_ + 4);
  // Removal marks belong to the loaded table and apply only to blocks inside the image, so other
  // blocks skip the lookup.
  if (!includeRemoved && isImageHandle(block_)) {
    Database* db = currentDatabase();
    const Table* hider = db ? db->loadedTableFor(definition) : nullptr;
    if (hider && hider->isRemoved(position)) return NO_RECORD;
  }
  return block_ + 8 + static_cast<Handle>(position) * static_cast<Handle>(TableDef(definition).recordSize());
}

// ---- column values ----

std::int32_t readBitField(const std::uint8_t* first, int bitOffset, int width, std::int32_t minimum) {
  // Bits are numbered from the high end of the first byte. With offset 3 and width 7 the value
  // spans two bytes: the low five bits of the first and the top two of the second.
  const int n = (bitOffset + width + 7) / 8;
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  std::uint64_t r;
  if (n == 1) {
    r = (static_cast<std::uint64_t>(first[0]) >> (8 - bitOffset - width)) & mask;
  } else {
    std::uint64_t e = first[0];
    for (int i = 1; i <= n - 2; ++i) e = e << 8 | first[i];
    // t is the number of bits used in the last byte; a remainder of 0 means the whole byte belongs
    // to the value.
    int t = (bitOffset + width) % 8;
    if (t == 0) t = 8;
    r = ((e << t) | (static_cast<std::uint64_t>(first[n - 1]) >> (8 - t))) & mask;
  }
  // The minimum is added back in unsigned arithmetic, where wrapping is defined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(minimum));
}

std::int32_t readColumnValue(Handle record, const ColumnDescriptor& column) {
  if (!column.exists() || record == NO_RECORD) return 0;
  if (column.isFullWidth()) return readInt(record + static_cast<Handle>(column.byteOffset));
  if (column.width < 1 || column.width > 31 || column.bitOffset < 0 || column.bitOffset > 7) return 0;
  // Five bytes cover the worst case, 31 bits starting at bit 7.
  std::uint8_t b[5];
  const int n = (column.bitOffset + column.width + 7) / 8;
  readBytes(record + static_cast<Handle>(column.byteOffset), b, static_cast<std::uint32_t>(n));
  return readBitField(b, column.bitOffset, column.width, column.minimum);
}

float readColumnFloat(Handle record, const ColumnDescriptor& column) {
  if (!column.exists() || record == NO_RECORD) return 0.0f;
  const std::uint32_t bits = readWord(record + static_cast<Handle>(column.byteOffset));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Writes into a record in plain memory. A value that would reach past length is dropped without a
// report.
void writeColumnValue(std::uint8_t* record, std::int32_t length, const ColumnDescriptor& column, std::int32_t value) {
  if (!record || !column.exists() || column.byteOffset < 0) return;
  // An integer column takes the whole word whatever its width and minimum say.
  if (column.kind == KIND_INT || column.isFullWidth()) {
    if (column.byteOffset <= length - 4) BYTES_writeLE(record + column.byteOffset, static_cast<std::uint32_t>(value), 4);
    return;
  }
  const int w = column.width;
  if (w < 1 || w > 31 || column.bitOffset < 0 || column.bitOffset > 7) return;
  if (column.byteOffset + (column.bitOffset + w + 7) / 8 > length) return;
  // The stored number is the distance from the minimum, clamped to what the width can hold. With
  // minimum 10 and width 4, 30 becomes 15 and reads back as 25, while 5 reads back as 10.
  std::int64_t r = static_cast<std::int64_t>(value) - column.minimum;
  const std::int64_t top = (std::int64_t{1} << w) - 1;
  if (r < 0) r = 0;
  if (r > top) r = top;
  // Goes from the highest bit down, matching readBitField, and changes one bit at a time so that
  // neighbouring columns in the same bytes keep their values.
  for (int i = 0; i < w; ++i) {
    const int bit = column.bitOffset + i;
    std::uint8_t& byte = record[column.byteOffset + bit / 8];
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if ((r >> (w - 1 - i)) & 1)
      byte = static_cast<std::uint8_t>(byte | mask);
    else
      byte = static_cast<std::uint8_t>(byte & ~mask);
  }
}

// out needs 12 bytes: a sign, ten digits and the closing zero. Returns the length without that
// zero.
int formatInt(std::int32_t value, char* out) {
  char digits[12];
  int n = 0;
  // Widened so that the lowest 32-bit value can be negated.
  std::int64_t v = value;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  int k = 0;
  if (negative) out[k++] = '-';
  while (n) out[k++] = digits[--n];
  out[k] = 0;
  return k;
}

// Writes at least one and at most seven decimals into a buffer of 48 bytes: 2 gives "2.0" and
// -0.25 gives "-0.25".
int formatFloat(float value, char* out) {
  if (std::isnan(value)) return std::snprintf(out, 48, "nan");
  if (std::isinf(value)) return std::snprintf(out, 48, value < 0 ? "-inf" : "inf");
  const float whole = std::trunc(value);
  // The integer part (exact for every float), "-" included for -1 < x < 0.
  int k = std::snprintf(out, 48, "%.0f", static_cast<double>(whole));
  if (value < 0 && whole == 0.0f && out[0] != '-') {
    std::memmove(out + 1, out, static_cast<std::size_t>(k) + 1);
    out[0] = '-';
    ++k;
  }
  const float fraction = std::fabs(value - whole);
  std::int64_t digits = std::llround(static_cast<double>(fraction) * 1e7);
  if (digits > 9999999) digits = 9999999;
  out[k++] = '.';
  if (digits == 0) {
    out[k++] = '0';
  } else {
    // Filled from the right so that leading zeros of the fraction survive; trailing zeros are then
    // cut, down to one digit.
    char seven[8];
    for (int i = 6; i >= 0; --i) {
      seven[i] = static_cast<char>('0' + digits % 10);
      digits /= 10;
    }
    int len = 7;
    while (len > 1 && seven[len - 1] == '0') --len;
    std::memcpy(out + k, seven, static_cast<std::size_t>(len));
    k += len;
  }
  out[k] = 0;
  return k;
}

String columnToDbString(Handle record, const ColumnDescriptor& column) {
  if (record == NO_RECORD) return String();
  // A text column stores the handle of its text, not the characters.
  if (column.kind == KIND_TEXT) return String::fromImage(readWord(record + static_cast<Handle>(column.byteOffset)));
  char text[48];
  int n = column.kind == KIND_FLOAT ? formatFloat(readColumnFloat(record, column), text)
                                    : formatInt(readColumnValue(record, column), text);
  return String(text, n);
}

System::KovaString columnToString(Handle record, const ColumnDescriptor& column) {
  return columnToDbString(record, column).toKovaString();
}

// ---- key ranges ----

IndexRange::IndexRange(Handle b) : block(b) {
  if (b == NO_RECORD) return;
  const std::int32_t count = readInt(b);
  definition_ = readWord(b + 4);
  recordSize_ = TableDef(definition_).recordSize();
  if (count > 0) {
    first = 0;
    last = count;
  }
  // The table is looked up once here and kept, so each later presence test needs no database
  // lookup.
  if (isImageHandle(b)) {
    Database* db = currentDatabase();
    hider_ = db ? db->loadedTableFor(definition_) : nullptr;
  }
}

bool IndexRange::present(std::int32_t position, bool includeRemoved) const {
  return includeRemoved || !hider_ || !hider_->isRemoved(position);
}

// Takes the key as a whole word at 4 * keyColumn, so the key must be one of the full-width
// columns.
std::int32_t IndexRange::keyAt(std::int32_t position, int keyColumn) const {
  return readInt(block + 8 + static_cast<Handle>(position) * static_cast<Handle>(recordSize_) +
                 4 * static_cast<Handle>(keyColumn));
}

// i counts from the start of the range and includes removed records, for which NO_RECORD comes
// back; that does not mean the range has ended.
Handle IndexRange::recordAt(std::int32_t i, bool includeRemoved) const {
  const std::int32_t position = first + i;
  if (block == NO_RECORD || i < 0 || position >= last) return NO_RECORD;
  if (!present(position, includeRemoved)) return NO_RECORD;
  return block + 8 + static_cast<Handle>(position) * static_cast<Handle>(recordSize_);
}

// After a find that failed, first is where a record with that key would keep the order.
Handle IndexRange::insertionHandle() const {
  return block + 8 + static_cast<Handle>(first) * static_cast<Handle>(recordSize_);
}

// Narrows the range to the records with the key, which must be in ascending order within the
// current range. For keys 3, 5, 5, 8, finding 5 leaves positions 1 up to but not including 3;
// finding 6 leaves an empty range at 3. A further find searches only what is left.
bool IndexRange::find(int keyColumn, std::int32_t key, bool includeRemoved) {
  column = keyColumn;
  std::int32_t lo = first, hi = last;
  std::int32_t found = -1;
  while (lo != hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    std::int32_t p = -1;
    // A removed record cannot steer the search, so the nearest present one at or after the middle
    // is used, then one before it. If there is none, nothing is left to find.
    for (std::int32_t q = mid; q < hi && p < 0; ++q)
      if (present(q, includeRemoved)) p = q;
    for (std::int32_t q = mid - 1; q >= lo && p < 0; --q)
      if (present(q, includeRemoved)) p = q;
    if (p < 0) break;
    const std::int32_t v = keyAt(p, keyColumn);
    if (v > key) {
      hi = p;
    } else if (v < key) {
      lo = p + 1;
    } else {
      found = p;
      // The search may land on any of several equal keys; this steps back to the first.
      for (std::int32_t q = p - 1; q >= first; --q) {
        if (!present(q, includeRemoved)) continue;
        if (keyAt(q, keyColumn) != key) break;
        found = q;
      }
      break;
    }
  }
  if (found < 0) {
    first = last = lo;
    return false;
  }
  bool metEqual = false;
  std::int32_t end = last;
  for (std::int32_t q = found + 1; q < last; ++q) {
    if (!present(q, includeRemoved)) continue;
    if (keyAt(q, keyColumn) != key) {
      end = q;
      break;
    }
    metEqual = true;
  }
  first = found;
  // With several equal keys the range runs to the next present record of another key, so it can
  // include removed records.
  last = metEqual ? end : found + 1;
  return true;
}

}  // namespace DB::PELUX
