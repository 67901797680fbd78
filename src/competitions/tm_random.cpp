/*
 * Produces 16-bit random numbers from three word-based streams and turns match results into career
 * points. Both the generator and the scoring table are singletons held in file-level pointers. The
 * table starts from built-in defaults, and load replaces them with a file's values, so a loader
 * has to be installed through setFileLoader or setDataFolderLoader before load can succeed.
 * scoreMatch reads whatever the table holds at that moment, defaults included.
 */
#include "competitions/tm_random.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "competitions/tm_alloc.h"
#include "competitions/tm_season.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace TM {

namespace {
Random* g_random = nullptr;
xTable* g_table = nullptr;
FileLoader g_loader = nullptr;

// Widening each of the first three bytes before its shift keeps the arithmetic unsigned; bytes 00
// 00 03 E8 give 1000.
std::uint32_t readBig32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

// Each pair is followed by its mirror, so neither side is favoured, and no pair is level. Repeats
// weight an even pick: 3-5 stands here four times and 4-5 three times, against once for 0-3.
const std::uint8_t kPenaltyPairs[PENALTY_PAIRS][2] = {
    {0, 3}, {3, 0}, {1, 4}, {4, 1}, {1, 4}, {4, 1}, {3, 5}, {5, 3}, {4, 5}, {5, 4}, {5, 6}, {6, 5}, {6, 7}, {7, 6},
    {7, 8}, {8, 7}, {8, 9}, {9, 8}, {3, 5}, {5, 3}, {4, 5}, {5, 4}, {3, 5}, {5, 3}, {4, 5}, {5, 4}, {3, 5}, {5, 3}};

Random* Random::instance() { return createTagged(g_random, "TM::Random"); }
void Random::destroy() { destroyTagged(g_random); }

void Random::seed(int stream, const std::uint32_t values[SEED_WORDS]) {
  if (stream < 0 || stream >= STREAMS) return;
  for (int i = 0; i < SEED_WORDS; ++i) words_[stream][i] = values[i] & 0xFFFF;
  counter_[stream] = 0;
}

// Stream 0 is only read, so its own sequence goes on undisturbed. Stream 2 ends with a draw count
// of 100, because seed clears the counter before the steps.
void Random::reseedCareer(std::uint32_t value) {
  std::uint32_t v[SEED_WORDS] = {value, words_[0][1], words_[0][2], words_[0][3], words_[0][4], words_[0][5]};
  seed(2, v);
  for (int i = 0; i < 100; ++i) next(2);
}

// With words 0,0,0,0,1,2 the additions turn w4 into 3 and pass that 3 down to w0, then w5 becomes
// 3 and the call returns 3. An unknown stream returns 0 and changes nothing.
std::uint16_t Random::next(int stream) {
  if (stream < 0 || stream >= STREAMS) return 0;
  std::uint32_t* w = words_[stream];
  // w4 += w5, then each word up to w0 adds the carry and the word after it.
  std::uint32_t t = w[4] + w[5];
  w[4] = t & 0xFFFF;
  for (int i = 3; i >= 0; --i) {
    // w[i + 1] already holds its new value here, so the loop has to run downwards from w3. The
    // high half of t is the carry of the previous addition.
    t = w[i] + (t >> 16) + w[i + 1];
    w[i] = t & 0xFFFF;
  }
  // The counter word w5 counts the steps; its wrap carries on to w4 .. w0.
  for (int i = 5; i >= 0; --i) {
    w[i] = (w[i] + 1) & 0xFFFF;
    if (w[i] != 0) break;
  }
  ++counter_[stream];
  return static_cast<std::uint16_t>(w[0]);
}

xTable* xTable::instance() { return createTagged(g_table, "TM::xTable"); }
void xTable::destroy() { destroyTagged(g_table); }

void xTable::setDefaults() {
  static constexpr std::int32_t kMoney[8] = {0, 1000, 2500, 5000, 10000, 25000, 50000, 100000};
  static constexpr std::int32_t kRows3[6][3] = {{1000, 2000, 3000}, {1500, 3000, 4500}, {2000, 4000, 6000},
                                                {2500, 4500, 7000}, {3000, 6000, 8000}, {5000, 10000, 20000}};
  static constexpr std::int8_t kEntries[ENTRIES] = {5,  10, 15, 25, 40, 2, -5, -10, -15, -25,
                                                    -40, -2, 2,  5,  7,  2, -2, 3,   -3,  0};
  for (int i = 0; i < 8; ++i) money_[i] = kMoney[i];
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 3; ++c) rows3_[r][c] = kRows3[r][c];
    // The values grow with the distance from the diagonal: row 2, column 5 gives 30, and row 5,
    // column 2 gives -30.
    for (int c = 0; c < 6; ++c) rows6_[r][c] = 10 * (c - r);
  }
  for (int i = 0; i < ENTRIES; ++i) entries_[i] = kEntries[i];
  words_[0] = 954;
  for (int i = 1; i < 8; ++i) words_[i] = 800;
}

bool xTable::read(const std::uint8_t* bytes, std::size_t size, std::string* error) {
  // Parsing fills a copy, so a failure in a late block leaves the live table untouched. Cells that
  // the file's counts don't reach keep their present values.
  xTable t = *this;
  std::size_t at = 0;
  auto fail = [&](const char* what) {
    if (error) *error = std::string("career table: ") + what + " at byte " + std::to_string(at);
    return false;
  };
  // Testing at against size first keeps the unsigned subtraction from wrapping.
  auto need = [&](std::size_t n) { return at <= size && size - at >= n; };
  // Blocks 1, 4 and 5: count, one ignored byte, count values of width w.
  auto counted = [&](int width, int room, auto store) {
    if (!need(2)) return fail("a count beyond the end");
    const int n = bytes[at];
    at += 2;
    if (n > room) return fail("more values than the table holds");
    if (!need(static_cast<std::size_t>(n) * width)) return fail("values beyond the end");
    for (int i = 0; i < n; ++i, at += width) store(i, bytes + at);
    return true;
  };
  // Blocks 2 and 3: rows, columns, rows × columns 32-bit values.
  auto rows = [&](int maxRows, int maxCols, std::int32_t* out, int stride) {
    if (!need(2)) return fail("a row count beyond the end");
    const int r = bytes[at], c = bytes[at + 1];
    at += 2;
    if (r > maxRows || c > maxCols) return fail("more rows or columns than the table holds");
    if (!need(static_cast<std::size_t>(r) * c * 4)) return fail("values beyond the end");
    // The stride is the table's own column count, so a narrower block still lands in the right
    // cells: with two columns in the file and a stride of 3, row 1 starts at out[3].
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j, at += 4) out[i * stride + j] = static_cast<std::int32_t>(readBig32(bytes + at));
    return true;
  };
  if (!counted(4, 8, [&](int i, const std::uint8_t* p) { t.money_[i] = static_cast<std::int32_t>(readBig32(p)); }))
    return false;
  if (!rows(6, 3, &t.rows3_[0][0], 3) || !rows(6, 6, &t.rows6_[0][0], 6)) return false;
  if (!counted(1, ENTRIES, [&](int i, const std::uint8_t* p) { t.entries_[i] = static_cast<std::int8_t>(p[0]); }))
    return false;
  if (!counted(2, 8, [&](int i, const std::uint8_t* p) { t.words_[i] = static_cast<std::uint16_t>(p[0] << 8 | p[1]); }))
    return false;
  *this = t;
  return true;
}

bool xTable::load() {
  std::int32_t size = 0;
  void* block = g_loader ? g_loader(FILE_NAME, &size) : nullptr;
  if (!block) {
    PRINT_alert("TM: %s cannot be loaded; the career table keeps its defaults\n", FILE_NAME);
    return false;
  }
  std::string error;
  // The size test comes first, so an oversized file is refused without being parsed and error
  // stays empty; the message below supplies its own reason for that case.
  const bool ok = size <= FILE_ROOM && read(static_cast<const std::uint8_t*>(block), static_cast<std::size_t>(size), &error);
  if (!ok) PRINT_alert("TM: %s refused: %s\n", FILE_NAME, size > FILE_ROOM ? "larger than 1024 bytes" : error.c_str());
  MEM_free(block);
  return ok;
}

// With the default entries a 3-0 home win in competition 0 gives home 10 + 3*2 + 3 = 19 and away
// -10 - 3*2 - 3 = -19. A win on penalties has margin 0, so the goal margin adds nothing.
int scoreMatch(MatchResult* r) {
  const xTable* t = xTable::instance();
  const int c = r->competition == 0 ? 0 : 1;
  const int h = static_cast<std::int8_t>(r->homeGoals + r->homePenalties);
  const int a = static_cast<std::int8_t>(r->awayGoals + r->awayPenalties);
  auto e = [&](int i) { return static_cast<int>(t ? t->entry(i) : 0); };
  int home = 0, away = 0, code = 255;
  const int margin = static_cast<std::int8_t>(r->homeGoals - r->awayGoals);
  if (h > a) {
    code = 0;
    home = e(1 + c) + margin * e(15);
    away = e(7 + c) + margin * e(16);
    if (r->awayGoals == 0) {
      home += e(17);
      away += e(18);
    }
  } else if (a > h) {
    code = 1;
    // The margin is negative for an away win, so subtracting its product gives the winner the same
    // bonus a home winner would get.
    away = e(1 + c) - margin * e(15);
    home = e(7 + c) - margin * e(16);
    if (r->homeGoals == 0) {
      away += e(17);
      home += e(18);
    }
  } else {
    home = away = e(13 + c);
  }
  r->pointsHome = static_cast<std::int8_t>(home);
  r->pointsAway = static_cast<std::int8_t>(away);
  return code;
}

void setFileLoader(FileLoader loader) { g_loader = loader; }
FileLoader fileLoader() { return g_loader; }

namespace {
std::string g_dataFolder;

void* dataFolderFile(const char* path, std::int32_t* size) {
  std::string p = path ? path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  // The prefix is replaced by the folder: data\cmn\fe\career.trm is opened as cmn/fe/career.trm
  // below g_dataFolder. Paths outside data/ are refused.
  if (p.rfind("data/", 0) != 0) return nullptr;
  std::FILE* in = std::fopen((g_dataFolder + "/" + p.substr(5)).c_str(), "rb");
  if (!in) return nullptr;
  std::string bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0 && bytes.size() < (64u << 20);)
    bytes.append(chunk, n);
  std::fclose(in);
  // The extra byte keeps the request above zero for an empty file; the reported size leaves it
  // out.
  void* block = MEM_alloc("TM", static_cast<std::int32_t>(bytes.size() + 1), 0);
  if (!block) return nullptr;
  std::memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<std::int32_t>(bytes.size());
  return block;
}
}  // namespace

void setDataFolderLoader(const char* folder) {
  g_dataFolder = folder ? folder : "";
  setFileLoader(dataFolderFile);
}

}  // namespace TM
