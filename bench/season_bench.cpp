// The season engine over the shipped data set: simulated matches per second
// (the strength lookups in the database included; the statistics of
// simulated matches are not written) and whole 20-team first-division
// seasons per second, each built from its script and played out from a seed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "competitions/tm_control.h"
#include "competitions/tm_random.h"
#include "competitions/tm_season.h"
#include "competitions/tm_teamselect.h"
#include "db/image.h"
#include "db/loaders.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

namespace db = DB::PELUX;

// A missing file and an empty one both come back as an empty vector, and that is the only failure
// signal the callers test.
std::vector<std::uint8_t> readData(const char* name) {
  std::vector<std::uint8_t> bytes;
  const std::string path = std::string(KOVA_GAME_DIR) + "/data/" + name;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[65536];
    // The count read, not the buffer size, decides how much is appended, so a short last piece
    // adds no stale bytes; a count of zero ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// "data\cmn\fe\x.trm" from the data set the build wrote.
void* loadScript(const char* path, std::int32_t* size) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  // The first five characters go because readData adds "/data/" itself: "data\cmn\fe\x.trm" is
  // opened as "cmn/fe/x.trm" under it.
  const std::vector<std::uint8_t> bytes = readData(p.substr(5).c_str());
  // On this path the caller's size is left unwritten, so only the null result may be relied on.
  if (bytes.empty()) return nullptr;
  // The vector dies on return, so the caller gets a copy in a block of its own.
  void* block = MEM_alloc("bench script", static_cast<std::int32_t>(bytes.size()), 0);
  if (block) std::memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<std::int32_t>(bytes.size());
  return block;
}

// The shipped database and a control state for the first division (key 13).
TM::TmControlImpl* setUp() {
  // The initialiser runs once per process, so both benchmarks share one control. A failure is kept
  // as well: later calls return the same null without trying again.
  static TM::TmControlImpl* control = []() -> TM::TmControlImpl* {
    PRINT_setChannel(PRINT_ALERT, false);
    if (!MEM_initDefault()) return nullptr;
    // Static, because the stream is created over these bytes and the database outlives this
    // lambda.
    static std::vector<std::uint8_t> image = readData("cmn/kova.db");
    if (image.empty()) return nullptr;
    const auto size = static_cast<std::int32_t>(image.size());
    db::DiskStream* stream = db::MemoryStream::create(image.data(), size);
    void* buffer = MEM_alloc("bench image", size, 0);
    db::Database* made = db::Database::create(stream, db::defaultAllocator(), buffer, size, 0x8000);
    if (!made || !made->checkImage()) return nullptr;
    db::setMainDatabase(made);
    TM::setFileLoader(loadScript);
    TM::TeamSelect::instance()->buildTeamLeagues();
    TM::TeamSelect* select = TM::TeamSelect::instance();
    const std::int32_t id = select->select(13, 1);
    const std::int32_t user = 1;
    TM::TmControlImpl* c = TM::TmControlImpl::create();
    // Seeded just before begin, so anything it draws from this generator repeats from run to run.
    MATH_seedRandom(7);
    c->begin(id, &user, 1);
    return c;
  }();
  return control;
}

// One season serves the whole run, so creating and destroying it stays outside the timing.
void BM_SimulatedMatch(benchmark::State& state) {
  TM::TmControlImpl* control = setUp();
  if (!control) return state.SkipWithError("no data set");
  TM::Season* season = TM::Season::create(control);
  if (!season) return state.SkipWithError("no season");
  int i = 0;
  for (auto _ : state) {
    TM::SeasonMatch m = season->match(i);
    season->simulateMatch(&m);
    benchmark::DoNotOptimize(m.r.homeGoals);
    // Wraps to the first match after the last: with 380 matches, index 379 is followed by 0.
    i = (i + 1) % season->matchCount();
  }
  TM::Season::destroy(season);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulatedMatch);

// Creating and destroying the season are inside the timed loop, so an item here is a season's
// whole life, not one match.
void BM_WholeSeason(benchmark::State& state) {
  TM::TmControlImpl* control = setUp();
  if (!control) return state.SkipWithError("no data set");
  std::uint32_t seed = 1;
  for (auto _ : state) {
    // Seeds run 1, 2, 3 and so on, and are set before drawSeeds, so iterations differ while the
    // sequence repeats for each call of the benchmark.
    MATH_seedRandom(seed++);
    control->drawSeeds();
    TM::Season* season = TM::Season::create(control);
    if (!season) return state.SkipWithError("no season");
    // Nothing here advances the match: the loop relies on applyResult to move currentMatch on,
    // until it turns negative at the season's end.
    while (season->currentMatch() >= 0) {
      TM::Fixture f;
      std::memset(&f, 0, sizeof f);
      season->applyResult(&f, season->currentMatch(), false);
    }
    benchmark::DoNotOptimize(season->leader());
    TM::Season::destroy(season);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("20-team seasons of 380 matches");
}
BENCHMARK(BM_WholeSeason)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
