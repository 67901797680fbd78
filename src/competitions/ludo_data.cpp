// The manager mode's tuning tables (see ludo_data.h).
#include "competitions/ludo_data.h"

#include <cmath>
#include <cstring>

#include "competitions/tm_random.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace LUDO {

namespace {

// The refusal messages in parseLudoData spell out the expected version 1 and table count 20 as
// text, so they have to change along with the constants.
constexpr std::uint32_t VERSION = 1;

// Shape of each table in file order: rows (0: 1 to MOVE_ROWS_MAX), columns
// and which columns hold whole numbers (bit c set).
struct Shape {
  std::int32_t rows, columns;
  std::uint32_t wholeColumns;
};
// The index is the table number used by cellOf and in the refusal messages, so the order here and
// the cases there must move together. The shapes also bound the loops that index the LudoTables
// arrays; a shape larger than its array would run past it.
constexpr Shape kShapes[LUDO_TABLE_COUNT] = {
    {35, 31, 0u},      // age curve
    {16, 16, 0xFFFFu}, // position pair rows
    {0, 28, 0u},       // move bonus
    {29, 16, 0u},      // position weights
    {3, 1, 0u},        // fit factors
    {9, 4, 0x3u},      // value bands
    {6, 4, 0x7u},      // age bands
    {5, 1, 0u},        // contract year factors
    {7, 2, 0x2u},      // rating bonus
    {5, 1, 0x1u},      // offside weights
    {3, 1, 0x1u},      // penalty weights
    {7, 4, 0xFu}, {7, 4, 0xFu}, {7, 4, 0xFu}, {7, 4, 0xFu}, {7, 4, 0xFu},
    {7, 4, 0xFu}, {7, 4, 0xFu}, {7, 4, 0xFu}, {7, 4, 0xFu},  // the nine minute tables
};

// Built byte by byte, lowest first, so the result depends neither on the machine's byte order nor
// on the alignment of p.
std::uint32_t word(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

float floatAt(const std::uint8_t* p) {
  const std::uint32_t w = word(p);
  float f;
  // Copying the bits reinterprets the word as a float without breaking the aliasing rules.
  std::memcpy(&f, &w, 4);
  return f;
}

// The inverse of word(): 20 is written as the bytes 20, 0, 0, 0.
void putWord(std::string* out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
}

void putFloat(std::string* out, float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  putWord(out, w);
}

// The value cell (table, row, column) of the tables, as float or whole number.
struct Cell {
  // cellOf sets one of the two pointers and leaves the other null; that choice is what tells
  // callers whether the value is fractional or whole.
  float* f = nullptr;
  std::int32_t* i = nullptr;
};

// Shared by the reader and the writer, so both follow one layout. It checks no bounds: the caller
// keeps r and c within the table's shape. The pointers lead into *t and last no longer than it
// does.
Cell cellOf(LudoTables* t, int table, int r, int c) {
  Cell cell;
  switch (table) {
    case 0: cell.f = &t->ageCurve[r][c]; break;
    case 1: cell.i = &t->pairRows[r][c]; break;
    case 2: cell.f = &t->moveBonus[r][c]; break;
    case 3: cell.f = &t->positionWeights[r][c]; break;
    case 4: cell.f = &t->fitFactors[r]; break;
    case 5: {
      LudoTables::ValueBand& b = t->valueBands[r];
      if (c == 0) cell.i = &b.lowest;
      else if (c == 1) cell.i = &b.highest;
      else cell.f = c == 2 ? &b.salaryFactor : &b.contractValueFactor;
      break;
    }
    case 6: {
      LudoTables::AgeBand& b = t->ageBands[r];
      if (c == 0) cell.i = &b.lowest;
      else if (c == 1) cell.i = &b.highest;
      else if (c == 2) cell.i = &b.contractChance;
      else cell.f = &b.contractAgeFactor;
      break;
    }
    case 7: cell.f = &t->contractYearFactors[r]; break;
    case 8:
      if (c == 0) cell.f = &t->ratingBonus[r].value;
      else cell.i = &t->ratingBonus[r].weight;
      break;
    case 9: cell.i = &t->offsideWeights[r]; break;
    case 10: cell.i = &t->penaltyWeights[r]; break;
    default: {
      // Tables 11 to 19 map to minute tables 0 to 8, the order of the MinuteTable enum.
      LudoTables::MinuteRow& m = t->minutes[table - 11][r];
      std::int32_t* v[4] = {&m.minute, &m.second, &m.lowest, &m.highest};
      cell.i = v[c];
      break;
    }
  }
  return cell;
}

// For the move bonus the answer comes from the tables themselves, so moveRows must be set before
// this is called.
std::int32_t rowsOf(const LudoTables& t, int table) { return kShapes[table].rows ? kShapes[table].rows : t.moveRows; }

// Whole numbers are kept within what a float holds exactly.
constexpr float WHOLE_LIMIT = 16777216.0f;

}  // namespace

// Works in stages, each relying on the one before: header, shapes, total size, single values, then
// rules between tables. A refusal in a late stage leaves out partly filled, which is why loadBytes
// parses into a local.
bool parseLudoData(const std::uint8_t* bytes, std::size_t size, LudoTables* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // 12 + 8 * 20 = 172 bytes: magic, version and count, then two words per table.
  const std::size_t header = 12 + 8 * static_cast<std::size_t>(LUDO_TABLE_COUNT);
  if (!bytes || size < header) return fail("shorter than its header");
  if (std::memcmp(bytes, "LUDO", 4) != 0) return fail("not a tuning table file (no \"LUDO\")");
  if (word(bytes + 4) != VERSION) return fail("version " + std::to_string(word(bytes + 4)) + ", expected 1");
  if (word(bytes + 8) != LUDO_TABLE_COUNT) return fail("table count " + std::to_string(word(bytes + 8)) + ", expected 20");
  *out = LudoTables();
  std::size_t values = 0;
  for (int k = 0; k < LUDO_TABLE_COUNT; ++k) {
    const std::uint32_t rows = word(bytes + 12 + 8 * k), columns = word(bytes + 16 + 8 * k);
    const Shape& s = kShapes[k];
    // For the move bonus this limit also keeps every later row index inside the 64 rows of its
    // array.
    const bool rowsOk = s.rows ? rows == static_cast<std::uint32_t>(s.rows)
                               : rows >= 1 && rows <= static_cast<std::uint32_t>(LudoTables::MOVE_ROWS_MAX);
    if (!rowsOk || columns != static_cast<std::uint32_t>(s.columns))
      return fail("table " + std::to_string(k) + ": shape " + std::to_string(rows) + " x " + std::to_string(columns));
    if (!s.rows) out->moveRows = static_cast<std::int32_t>(rows);
    values += static_cast<std::size_t>(rows) * columns;
  }
  // The size must match exactly, so surplus bytes are refused too, and the value loop below needs
  // no bounds check. With one move bonus row there are 2175 values: 172 + 4 * 2175 = 8872 bytes.
  if (size != header + 4 * values) return fail("size " + std::to_string(size) + ", the shapes need " +
                                               std::to_string(header + 4 * values));
  const std::uint8_t* p = bytes + header;
  for (int k = 0; k < LUDO_TABLE_COUNT; ++k) {
    const std::int32_t rows = rowsOf(*out, k);
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < kShapes[k].columns; ++c, p += 4) {
        const float v = floatAt(p);
        const std::string where = "table " + std::to_string(k) + " row " + std::to_string(r) + " column " +
                                  std::to_string(c);
        if (!std::isfinite(v)) return fail(where + ": not a number");
        Cell cell = cellOf(out, k, r, c);
        if (cell.f) {
          *cell.f = v;
        } else {
          // The limit also keeps the cast to int32 defined. 7.5 is refused, while -3 passes here
          // and is left to the later range checks.
          if (v != std::floor(v) || v < -WHOLE_LIMIT || v > WHOLE_LIMIT) return fail(where + ": not a whole number");
          *cell.i = static_cast<std::int32_t>(v);
        }
      }
  }
  // These values are used as row numbers of the move bonus, so they are checked against the rows
  // this file really has: with 12 rows, 0 to 11 pass.
  for (int a = 0; a < LudoTables::CATEGORIES; ++a)
    for (int b = 0; b < LudoTables::CATEGORIES; ++b)
      if (out->pairRows[a][b] < 0 || out->pairRows[a][b] >= out->moveRows)
        return fail("position pair (" + std::to_string(a) + ", " + std::to_string(b) + ") names move bonus row " +
                    std::to_string(out->pairRows[a][b]) + " of " + std::to_string(out->moveRows));
  // The last weight slot serves as a divisor for its category, so 0 and negative values are
  // refused.
  for (int c = 0; c < LudoTables::CATEGORIES; ++c)
    if (!(out->positionWeights[LudoTables::WEIGHT_SLOTS - 1][c] > 0.0f))
      return fail("position weights: the divisor of category " + std::to_string(c) + " is not above 0");
  // Weights of 0 or more keep the running sum in weightedCount from falling, so a larger draw
  // can't give a smaller count.
  for (std::int32_t w : out->offsideWeights)
    if (w < 0) return fail("an offside weight below 0");
  for (std::int32_t w : out->penaltyWeights)
    if (w < 0) return fail("a penalty weight below 0");
  return true;
}

// Writes the layout that parseLudoData reads but validates nothing. moveRows must lie within 1 to
// 64, because it sets both the header's row count and the number of rows read from the array.
std::string ludoDataBytes(const LudoTables& tables) {
  // cellOf hands out writable pointers, so it is given a copy instead of the caller's const
  // tables.
  LudoTables t = tables;
  std::string out("LUDO");
  putWord(&out, VERSION);
  putWord(&out, LUDO_TABLE_COUNT);
  for (int k = 0; k < LUDO_TABLE_COUNT; ++k) {
    putWord(&out, static_cast<std::uint32_t>(rowsOf(t, k)));
    putWord(&out, static_cast<std::uint32_t>(kShapes[k].columns));
  }
  for (int k = 0; k < LUDO_TABLE_COUNT; ++k)
    for (std::int32_t r = 0; r < rowsOf(t, k); ++r)
      for (std::int32_t c = 0; c < kShapes[k].columns; ++c) {
        Cell cell = cellOf(&t, k, r, c);
        // Whole numbers up to 16777216 in size survive the conversion to float exactly; larger
        // ones may be rounded.
        putFloat(&out, cell.f ? *cell.f : static_cast<float>(*cell.i));
      }
  return out;
}

namespace {
LudoData* g_data = nullptr;
}

// Creates the object but loads nothing; the file is read through ready(). Returns null when the
// allocation fails, and the next call then tries again.
LudoData* LudoData::instance() {
  if (!g_data) {
    void* p = MEM_alloc("LUDO::LudoData instance", sizeof(LudoData), 0);
    if (p) g_data = new (p) LudoData();
  }
  return g_data;
}

bool LudoData::ready() {
  LudoData* d = instance();
  if (!d) return false;
  // A failed load leaves tried_ set, so the file isn't read again on each call; reset() is what
  // allows another attempt.
  if (!d->present_ && !d->tried_) d->loadFile();
  return d->present_;
}

void LudoData::reset() {
  if (!g_data) return;
  // The object was built by placement new in MEM_alloc memory, so it is destroyed by hand and the
  // block given back to MEM_free. References obtained from tables() or eventMinute() dangle
  // afterwards.
  g_data->~LudoData();
  MEM_free(g_data);
  g_data = nullptr;
}

// Setting tried_ as well as present_ keeps ready() from loading the file over these tables. The
// values aren't checked as a file's would be.
void LudoData::setTables(const LudoTables& tables) {
  t_ = tables;
  present_ = true;
  tried_ = true;
}

bool LudoData::loadBytes(const std::uint8_t* bytes, std::size_t size) {
  tried_ = true;
  // Parsed into a local so that a refused file can't leave t_ half overwritten.
  LudoTables t;
  std::string why;
  if (!parseLudoData(bytes, size, &t, &why)) {
    present_ = false;
    error_ = why;
    PRINT_alert("LUDO: %s refused: %s; the manager mode's tables stay absent\n", LUDO_FILE_NAME, why.c_str());
    return false;
  }
  t_ = t;
  present_ = true;
  error_.clear();
  return true;
}

bool LudoData::loadFile() {
  tried_ = true;
  TM::FileLoader loader = TM::fileLoader();
  std::int32_t size = 0;
  void* block = loader ? loader(LUDO_FILE_NAME, &size) : nullptr;
  if (!block) {
    error_ = "cannot be loaded";
    PRINT_alert("LUDO: %s cannot be loaded; the manager mode's tables stay absent\n", LUDO_FILE_NAME);
    return false;
  }
  // A negative size is stopped before the cast would turn it into a huge one. The block belongs to
  // this method and can be freed right after, as the parsed tables hold copies of the values.
  const bool ok = size >= 0 && loadBytes(static_cast<const std::uint8_t*>(block), static_cast<std::size_t>(size));
  MEM_free(block);
  return ok;
}

// Both arguments are clamped instead of refused: group 40 reads group 34, and index -2 reads index
// 0.
float LudoData::ageFactor(std::int32_t group, std::int32_t index) const {
  if (group < 0) group = 0;
  if (group >= LudoTables::AGE_GROUPS) group = LudoTables::AGE_GROUPS - 1;
  if (index < 0) index = 0;
  if (index >= LudoTables::AGE_INDICES) index = LudoTables::AGE_INDICES - 1;
  return t_.ageCurve[group][index];
}

// The 0 for a category out of range is itself a valid move bonus row, so callers can't tell it
// from a real answer.
std::int32_t LudoData::pairRow(std::int32_t c1, std::int32_t c2) const {
  if (c1 < 0 || c1 >= LudoTables::CATEGORIES || c2 < 0 || c2 >= LudoTables::CATEGORIES) return 0;
  return t_.pairRows[c1][c2];
}

float LudoData::moveBonus(std::int32_t row, std::int32_t attribute) const {
  // Bounded by the rows loaded, not by the array's 64.
  if (row < 0 || row >= t_.moveRows || attribute < 0 || attribute >= LudoTables::MOVE_COLUMNS) return 0.0f;
  return t_.moveBonus[row][attribute];
}

float LudoData::positionWeight(std::int32_t slot, std::int32_t category) const {
  if (slot < 0 || slot >= LudoTables::WEIGHT_SLOTS || category < 0 || category >= LudoTables::CATEGORIES) return 0.0f;
  return t_.positionWeights[slot][category];
}

float LudoData::fitFactor(std::int32_t fit) const {
  if (fit < 0 || fit > 2) return 0.5f;
  return t_.fitFactors[fit];
}

// Both ends of a band are inclusive and the first match among bands 0 to 7 wins. Band 8 takes
// everything else, and its own limits aren't consulted.
float LudoData::salaryFactor(std::int32_t actual) const {
  for (int i = 0; i < 8; ++i)
    if (t_.valueBands[i].lowest <= actual && actual <= t_.valueBands[i].highest) return t_.valueBands[i].salaryFactor;
  return t_.valueBands[8].salaryFactor;
}

float LudoData::contractValueFactor(std::int32_t actual) const {
  for (int i = 0; i < 8; ++i)
    if (t_.valueBands[i].lowest <= actual && actual <= t_.valueBands[i].highest)
      return t_.valueBands[i].contractValueFactor;
  return t_.valueBands[8].contractValueFactor;
}

// Unlike the value bands, the upper end is exclusive: a band from 20 to 24 holds 23 but not 24.
// Band 5 takes the remaining ages, whatever its limits say.
std::int32_t LudoData::contractChance(std::int32_t age) const {
  for (int i = 0; i < 5; ++i)
    if (t_.ageBands[i].lowest <= age && age < t_.ageBands[i].highest) return t_.ageBands[i].contractChance;
  return t_.ageBands[5].contractChance;
}

float LudoData::contractAgeFactor(std::int32_t age) const {
  for (int i = 0; i < 5; ++i)
    if (t_.ageBands[i].lowest <= age && age < t_.ageBands[i].highest) return t_.ageBands[i].contractAgeFactor;
  return t_.ageBands[5].contractAgeFactor;
}

// Year 3 reads entry 2, and year 9 is held at the last entry, 4.
float LudoData::contractYearFactor(std::int32_t year) const {
  std::int32_t i = year - 1;
  if (i < 0) i = 0;
  if (i > 4) i = 4;
  return t_.contractYearFactors[i];
}

// Walks the cumulative weights: with weights 10 and 20 first, draws 0 to 9 give the first value
// and 10 to 29 the second. A draw at or beyond the total earns no bonus.
float LudoData::ratingBonus(std::int32_t draw) const {
  std::int64_t sum = 0;
  for (const LudoTables::BonusPair& p : t_.ratingBonus) {
    sum += p.weight;
    if (sum > draw) return p.value;
  }
  return 0.0f;
}

std::int32_t LudoData::offsideWeight(std::int32_t i) const { return i >= 0 && i < 5 ? t_.offsideWeights[i] : 0; }
std::int32_t LudoData::penaltyWeight(std::int32_t i) const { return i >= 0 && i < 3 ? t_.penaltyWeights[i] : 0; }

namespace {
// Returns the index at which the cumulative weight first exceeds the draw, or n if the total
// doesn't. With 70, 20, 5, a draw of 69 gives 0, 70 gives 1, 90 gives 2 and 95 gives 3. n must be
// the array's length.
std::int32_t weightedCount(const std::int32_t* weights, int n, std::int32_t draw) {
  int i = 0;
  std::int64_t sum = weights[0];
  while (sum <= draw && i + 1 < n) {
    ++i;
    sum += weights[i];
  }
  return sum > draw ? i : n;
}
}  // namespace

std::int32_t LudoData::penaltyCount(std::int32_t draw) const { return weightedCount(t_.penaltyWeights, 3, draw); }
std::int32_t LudoData::offsideCount(std::int32_t draw) const { return weightedCount(t_.offsideWeights, 5, draw); }

// An unknown table number reads table 0. Ranges include both ends, and the returned reference
// points into t_, so it doesn't outlive the tables.
const LudoTables::MinuteRow& LudoData::eventMinute(int table, std::int32_t key) const {
  if (table < 0 || table >= LudoTables::MINUTE_TABLES) table = 0;
  const LudoTables::MinuteRow* rows = t_.minutes[table];
  for (int i = 0; i < 6; ++i)
    if (rows[i].lowest <= key && key <= rows[i].highest) return rows[i];
  return rows[6];
}

}  // namespace LUDO
