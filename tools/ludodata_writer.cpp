/*
 * Converts tables of numbers between line-based text and a little-endian binary, in both
 * directions. The writer first gathers the text into a list of tables, checking shapes as it goes,
 * and only then emits the header, the tables' row and column counts, and last their values in one
 * run. The binary holds no names, so a table is known by its position, and both directions share
 * one ordered name list. The writer runs the game's parser over its finished bytes, the dumper
 * before it reads any.
 */
#include "tools/ludodata_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "competitions/ludo_data.h"
#include "tools/fileutil.h"

namespace tools {

namespace {

const char* const kTableNames[LUDO::LUDO_TABLE_COUNT] = {
    "agecurve",        "pairrows",       "movebonus",        "positionweights", "fitfactors",
    "valuebands",      "agebands",       "contractyears",    "ratingbonus",     "offsideweights",
    "penaltyweights",  "minutes-injury", "minutes-playerout", "minutes-card",   "minutes-offside",
    "minutes-penalty", "minutes-foul",   "minutes-corner",   "minutes-cross",   "minutes-through"};

// Low byte first whatever the host's byte order: 20 goes out as 14 00 00 00.
void putWord(std::vector<std::uint8_t>* out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

// There is no bounds check here: the caller must make sure that at + 3 lies inside b.
std::uint32_t wordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

}  // namespace

bool writeLudoData(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
  struct Table {
    std::uint32_t rows = 0, columns = 0;
    std::vector<float> values;
  };
  std::vector<Table> tables;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Captures number by reference, so a message names the line being read or, after the loop, the
  // last line.
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  std::size_t rowsRead = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    if (first == "table") {
      // Too few rows show only once the next table line arrives; the last table has no successor
      // and is checked after the loop.
      if (!tables.empty() && rowsRead != tables.back().rows)
        return fail("table " + std::string(kTableNames[tables.size() - 1]) + " has " + std::to_string(rowsRead) +
                    " rows, " + std::to_string(tables.back().rows) + " declared");
      std::string name;
      long long rows = 0, columns = 0;
      if (!(words >> name >> rows >> columns) || rows < 1 || rows > 1000 || columns < 1 || columns > 1000)
        return fail("expected: table <name> <rows> <columns>");
      // Must come before the name check, which would otherwise index past the end of kTableNames.
      if (tables.size() >= static_cast<std::size_t>(LUDO::LUDO_TABLE_COUNT)) return fail("more than 20 tables");
      if (name != kTableNames[tables.size()])
        return fail("table " + name + " where " + kTableNames[tables.size()] + " comes");
      Table t;
      t.rows = static_cast<std::uint32_t>(rows);
      t.columns = static_cast<std::uint32_t>(columns);
      tables.push_back(t);
      rowsRead = 0;
      continue;
    }
    if (tables.empty()) return fail("values before the first table");
    Table& t = tables.back();
    if (rowsRead == t.rows) return fail("more rows than declared");
    std::vector<float> row;
    // Reads the line afresh because words has already taken its first value.
    std::istringstream values(line);
    std::string v;
    while (values >> v) {
      char* end = nullptr;
      const double d = std::strtod(v.c_str(), &end);
      // The whole word must be used up, so 1.5x is refused, as are inf and nan.
      if (!end || *end || end == v.c_str() || !std::isfinite(d)) return fail("not a number: " + v);
      row.push_back(static_cast<float>(d));
    }
    if (row.size() != t.columns)
      return fail(std::to_string(row.size()) + " values, " + std::to_string(t.columns) + " columns declared");
    t.values.insert(t.values.end(), row.begin(), row.end());
    ++rowsRead;
  }
  if (tables.size() != static_cast<std::size_t>(LUDO::LUDO_TABLE_COUNT))
    return fail(std::to_string(tables.size()) + " tables, 20 needed (the last: " +
                kTableNames[LUDO::LUDO_TABLE_COUNT - 1] + ")");
  // back() is valid here because the count check above has ruled out an empty list.
  if (rowsRead != tables.back().rows) return fail("the last table is short of rows");
  out->clear();
  out->insert(out->end(), {'L', 'U', 'D', 'O'});
  putWord(out, 1);
  putWord(out, LUDO::LUDO_TABLE_COUNT);
  for (const Table& t : tables) {
    putWord(out, t.rows);
    putWord(out, t.columns);
  }
  for (const Table& t : tables)
    for (float f : t.values) {
      std::uint32_t w;
      // Copies the bit pattern, not the number: 1.0 becomes 0x3F800000, stored as 00 00 80 3F.
      std::memcpy(&w, &f, 4);
      putWord(out, w);
    }
  LUDO::LudoTables check;
  std::string why;
  // On refusal out still holds the bytes, so callers must go by the result.
  if (!LUDO::parseLudoData(out->data(), out->size(), &check, &why)) {
    *error = "the tables are refused: " + why;
    return false;
  }
  return true;
}

bool dumpLudoData(const std::vector<std::uint8_t>& bytes, std::string* text, std::string* error) {
  LUDO::LudoTables check;
  if (!LUDO::parseLudoData(bytes.data(), bytes.size(), &check, error)) return false;
  // Values start after 12 header bytes and 8 per table: with 20 tables, 12 + 160 = 172.
  std::size_t at = 12 + 8 * static_cast<std::size_t>(LUDO::LUDO_TABLE_COUNT);
  text->clear();
  char buffer[64];
  for (int k = 0; k < LUDO::LUDO_TABLE_COUNT; ++k) {
    const std::uint32_t rows = wordAt(bytes, 12 + 8 * static_cast<std::size_t>(k));
    const std::uint32_t columns = wordAt(bytes, 16 + 8 * static_cast<std::size_t>(k));
    *text += "table " + std::string(kTableNames[k]) + " " + std::to_string(rows) + " " + std::to_string(columns) + "\n";
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < columns; ++c, at += 4) {
        const std::uint32_t w = wordAt(bytes, at);
        float f;
        std::memcpy(&f, &w, 4);
        // Nine significant digits are enough to bring a finite float back to the same bits.
        std::snprintf(buffer, sizeof buffer, "%s%.9g", c ? " " : "", static_cast<double>(f));
        *text += buffer;
      }
      *text += "\n";
    }
  }
  return true;
}

int ludoDataCommand(const std::vector<std::string>& a) {
  std::string error;
  std::vector<std::uint8_t> bytes, out;
  if (a.size() == 3 && a[0] == "make") {
    // The chain stops at the first failure, so the output file is written only from bytes the
    // parser accepted.
    if (!readFile(a[1], &bytes, &error) || !writeLudoData(std::string(bytes.begin(), bytes.end()), &out, &error) ||
        !writeFile(a[2], out, &error)) {
      std::fprintf(stderr, "kova-data: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (a.size() == 2 && a[0] == "dump") {
    std::string text;
    if (!readFile(a[1], &bytes, &error) || !dumpLudoData(bytes, &text, &error)) {
      std::fprintf(stderr, "kova-data: %s: %s\n", a[1].c_str(), error.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::fprintf(stderr, "kova-data: expected: ludodata make IN OUT | ludodata dump IN\n");
  return 2;
}

}  // namespace tools
