/*
 * Serialises tables into one byte image in which every reference is a byte offset from the image's
 * start. writeDbImage first validates all tables, then lays down a header and a directory, and for
 * each table its texts, its definition and a block of fixed-size records sorted by key. imageOrder
 * fixes the column order that the definition, the sort key and the record packing share, so these
 * must change together. A single TextPool serves the whole image, so a text repeated in another
 * table is stored once.
 */
#include "tools/db_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace tools {

namespace {

constexpr std::uint64_t MAX_IMAGE = (1u << 27) - 1;

// Stores v low byte first whatever the host's byte order. The four bytes at the offset must
// already exist, as nothing here grows the vector.
void put32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::size_t append32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  std::size_t at = out->size();
  out->resize(at + 4);
  put32(out, at, v);
  return at;
}

// The enumerator values shape the image: writeDbImage indexes its four counts with them, takes
// slot 0 as the integer columns and slots 0 to 2 as the four-byte ones. Int must therefore be 0
// and Packed 3.
int kindOrder(DbKind k) { return static_cast<int>(k); }

// A table's columns in image order, with the index of each in the caller's row.
std::vector<int> imageOrder(const DbTable& table) {
  std::vector<int> order(table.columns.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Stability keeps the caller's order within a kind: columns Packed a, Int b, Text c, Int d put
  // b, d first and a last.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return kindOrder(table.columns[a].kind) < kindOrder(table.columns[b].kind);
  });
  return order;
}

// Appends each distinct text once and returns the offset of its length word. Offsets stay valid
// when the vector reallocates, where pointers would not. A text has no terminator but is
// zero-padded to a multiple of four: "abc" takes 4 + 3 + 1 = 8 bytes.
class TextPool {
 public:
  explicit TextPool(std::vector<std::uint8_t>* out) : out_(out) {}
  std::uint32_t place(const std::string& text) {
    auto it = placed_.find(text);
    if (it != placed_.end()) return it->second;
    std::uint32_t at = static_cast<std::uint32_t>(append32(out_, static_cast<std::uint32_t>(text.size())));
    out_->insert(out_->end(), text.begin(), text.end());
    while (out_->size() % 4) out_->push_back(0);
    placed_.emplace(text, at);
    return at;
  }

 private:
  std::vector<std::uint8_t>* out_;
  std::map<std::string, std::uint32_t> placed_;
};

}  // namespace

// Bits needed to store value - min for any value in the range; 0 means the range cannot be packed,
// being reversed or needing more than 31 bits. The range 10..15 has span 5 and takes 3 bits.
int dbPackedWidth(std::int32_t min, std::int32_t max) {
  if (max < min) return 0;
  // Widened to 64 bits because max - min can overflow 32, as with a negative min and a large max.
  std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
  // A column with a single possible value still takes one bit, since 0 is the error result.
  if (span == 0) return 1;
  int bits = 0;
  while (span) {
    ++bits;
    span >>= 1;
  }
  return bits > 31 ? 0 : bits;
}

std::vector<DbColumn> dbImageColumns(const DbTable& table) {
  std::vector<DbColumn> cols;
  for (int i : imageOrder(table)) cols.push_back(table.columns[i]);
  return cols;
}

// Four bytes for each unpacked column plus the packed bits, rounded up to whole bytes and then to
// a multiple of four. Two Int columns and 10 packed bits give 8 + 2 = 10, so 12.
std::uint32_t dbRecordSize(const DbTable& table) {
  std::uint32_t full = 0, bits = 0;
  for (const DbColumn& c : table.columns) {
    if (c.kind == DbKind::Packed)
      bits += static_cast<std::uint32_t>(dbPackedWidth(c.min, c.max));
    else
      full += 4;
  }
  std::uint32_t size = full + (bits + 7) / 8;
  return (size + 3) & ~3u;
}

bool writeDbImage(const std::vector<DbTable>& tables, std::vector<std::uint8_t>* out, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  // Failures in this checking pass leave the output untouched. Later ones, a duplicate key or an
  // oversized image, leave a partial image behind, so the contents count only when the result is
  // true.
  std::set<std::string> tableNames;
  for (const DbTable& t : tables) {
    if (t.name.empty()) return fail("a table has no name");
    if (!tableNames.insert(t.name).second) return fail("table \"" + t.name + "\" appears twice");
    std::set<std::string> columnNames;
    for (const DbColumn& c : t.columns) {
      if (c.name.empty()) return fail("table \"" + t.name + "\" has a column without a name");
      if (!columnNames.insert(c.name).second)
        return fail("table \"" + t.name + "\": column \"" + c.name + "\" appears twice");
      if (c.kind == DbKind::Packed && dbPackedWidth(c.min, c.max) == 0)
        return fail("table \"" + t.name + "\": column \"" + c.name + "\" has an impossible range");
    }
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const auto& row = t.rows[r];
      if (row.size() != t.columns.size())
        return fail("table \"" + t.name + "\": row " + std::to_string(r) + " has " + std::to_string(row.size()) +
                    " cells for " + std::to_string(t.columns.size()) + " columns");
      for (std::size_t c = 0; c < row.size(); ++c) {
        const DbColumn& col = t.columns[c];
        std::int64_t v = row[c].i;
        if (col.kind == DbKind::Int && (v < INT32_MIN || v > INT32_MAX))
          return fail("table \"" + t.name + "\": column \"" + col.name + "\" row " + std::to_string(r) +
                      ": value does not fit 32 bits");
        if (col.kind == DbKind::Packed && (v < col.min || v > col.max))
          return fail("table \"" + t.name + "\": column \"" + col.name + "\" row " + std::to_string(r) + ": value " +
                      std::to_string(v) + " outside " + std::to_string(col.min) + ".." + std::to_string(col.max));
      }
    }
  }

  out->clear();
  append32(out, 0);  // two words nobody reads
  append32(out, 0);
  append32(out, static_cast<std::uint32_t>(tables.size()));
  std::size_t directory = out->size();
  // Reserved now and filled at the end of each table's turn, when the offset of its block is
  // known.
  out->resize(directory + 4 * tables.size());
  TextPool texts(out);

  for (std::size_t ti = 0; ti < tables.size(); ++ti) {
    const DbTable& t = tables[ti];
    std::vector<int> order = imageOrder(t);
    int counts[4] = {0, 0, 0, 0};
    for (const DbColumn& c : t.columns) ++counts[kindOrder(c.kind)];
    const int nInt = counts[0];
    const std::uint32_t recordSize = dbRecordSize(t);

    // Definition.
    std::uint32_t nameHandle = texts.place(t.name);
    std::vector<std::uint32_t> columnNames;
    for (int i : order) columnNames.push_back(texts.place(t.columns[i].name));
    // Taken only after the names are placed, because placing a text appends to the same vector and
    // would otherwise split the definition.
    std::size_t definition = out->size();
    append32(out, nameHandle);
    append32(out, recordSize);
    for (int k = 0; k < 4; ++k) append32(out, static_cast<std::uint32_t>(counts[k]));
    for (int i : order)
      if (t.columns[i].kind == DbKind::Packed) {
        append32(out, static_cast<std::uint32_t>(t.columns[i].min));
        append32(out, static_cast<std::uint32_t>(t.columns[i].max));
      }
    for (std::uint32_t h : columnNames) append32(out, h);

    // Rows in key order (the integer columns, signed, column 0 first).
    std::vector<std::size_t> rows(t.rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = r;
    // Indexing order by k reaches the integer columns because they sort to the front. The
    // narrowing is lossless after the range check above.
    auto key = [&](std::size_t r, int k) { return static_cast<std::int32_t>(t.rows[r][order[k]].i); };
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
      for (int k = 0; k < nInt; ++k)
        if (key(a, k) != key(b, k)) return key(a, k) < key(b, k);
      return false;
    });
    // Equal keys are neighbours after the sort, so comparing adjacent rows finds every duplicate.
    // Without integer columns nothing can differ, so such a table may hold at most one row.
    for (std::size_t r = 1; r < rows.size(); ++r) {
      bool same = true;
      for (int k = 0; k < nInt && same; ++k) same = key(rows[r - 1], k) == key(rows[r], k);
      if (same) return fail("table \"" + t.name + "\": two rows share the key of row " + std::to_string(rows[r]));
    }
    // Texts of the records first, so the block is contiguous.
    std::vector<std::vector<std::uint32_t>> textHandles(rows.size());
    // Handles are filed by sorted position, not by the caller's row number, and in image column
    // order, which is how the record loop takes them back.
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (int i : order)
        if (t.columns[i].kind == DbKind::Text) textHandles[r].push_back(texts.place(t.rows[rows[r]][i].s));

    // The directory points at this block, and its second word leads back to the definition.
    std::size_t block = out->size();
    append32(out, static_cast<std::uint32_t>(rows.size()));
    append32(out, static_cast<std::uint32_t>(definition));
    std::size_t base = out->size();
    out->resize(base + recordSize * rows.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::size_t rec = base + r * recordSize;
      std::size_t word = 0, textIndex = 0;
      // Packed bits start right after the four-byte columns: with two of those, at bit 64.
      std::uint32_t bit = static_cast<std::uint32_t>(4 * (counts[0] + counts[1] + counts[2])) * 8;
      for (int i : order) {
        const DbColumn& c = t.columns[i];
        const DbCell& cell = t.rows[rows[r]][i];
        switch (c.kind) {
          case DbKind::Int:
            put32(out, rec + 4 * word++, static_cast<std::uint32_t>(static_cast<std::int32_t>(cell.i)));
            break;
          case DbKind::Float: {
            std::uint32_t u;
            std::memcpy(&u, &cell.f, 4);
            put32(out, rec + 4 * word++, u);
            break;
          }
          case DbKind::Text:
            put32(out, rec + 4 * word++, textHandles[r][textIndex++]);
            break;
          case DbKind::Packed: {
            int w = dbPackedWidth(c.min, c.max);
            std::uint32_t raw = static_cast<std::uint32_t>(cell.i - c.min);
            // Highest bit first, filling each byte from its top, with columns running on across
            // byte boundaries. Value 13 in the range 10..15 is raw 3, bits 011; starting at bit 32
            // it sets 0x60 in byte 4. Only ones are written, which relies on the zero-filled
            // records.
            for (int b = w - 1; b >= 0; --b, ++bit)
              if ((raw >> b) & 1u) (*out)[rec + bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
            break;
          }
        }
      }
    }
    put32(out, directory + 4 * ti, static_cast<std::uint32_t>(block));
    if (out->size() > MAX_IMAGE) return fail("the image passes 2^27 bytes");
  }
  if (out->size() > MAX_IMAGE) return fail("the image passes 2^27 bytes");
  return true;
}

}  // namespace tools
