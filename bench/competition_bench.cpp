// The competition control over the shipped data set: whole 20-team
// first-division seasons per second started, played and ended through
// TM::CompetitionControl (the season rebuilt around every match of the
// user's, as the game does), and the season block saved and restored per
// second, the statistics of simulated fixtures per second, career weeks and
// season rollovers per second, and whole seasons through kova-comp's runner.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_data.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "competitions/tm_runner.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaders.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

// The shipped database loaded as the game loads it; the competition manager.
TM::CompetitionControl* setUp() {
  static TM::CompetitionControl* control = []() -> TM::CompetitionControl* {
    PRINT_setChannel(PRINT_ALERT, false);
    if (!MEM_initDefault()) return nullptr;
    CONFIG_create();
    FILESYS_init(0, 0);
    CONFIG_setString("DB_NAME", KOVA_GAME_DIR "/data/cmn/kova.db");
    if (!DB::PELUX::setLanguage(KOVA_GAME_DIR "/data/cmn/fe/eng.db")) return nullptr;
    TM::setFileLoader(benchdata::loadData);
    return TM::CompetitionControl::instance();
  }();
  return control;
}

// A first-division season of team 1 from a seed, played to its end.
bool playSeason(TM::CompetitionControl* c, std::uint32_t seed) {
  MATH_seedRandom(seed);
  c->setModeByName("season");
  const std::int32_t team = 1;
  c->start(13, &team, 1);
  for (;;) {
    TM::Season* s = c->season();
    if (!s) return false;
    if (s->currentMatch() < 0) return true;
    const bool user = s->match(s->currentMatch()).userMatch != 0;
    TM::Fixture f;
    c->simulateNext(&f, INT32_MAX);
    if (user) c->rebuildSeason();
  }
}

void BM_SeasonThroughTheControl(benchmark::State& state) {
  TM::CompetitionControl* c = setUp();
  if (!c) return state.SkipWithError("no data set");
  std::uint32_t seed = 1;
  for (auto _ : state) {
    if (!playSeason(c, seed++)) return state.SkipWithError("no season");
    benchmark::DoNotOptimize(c->season()->leader());
    c->end();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("20-team seasons of 380 matches");
}
BENCHMARK(BM_SeasonThroughTheControl)->Unit(benchmark::kMillisecond);

void BM_SaveAndRestoreTheBlock(benchmark::State& state) {
  TM::CompetitionControl* c = setUp();
  if (!c) return state.SkipWithError("no data set");
  MATH_seedRandom(9);
  c->setModeByName("season");
  const std::int32_t team = 1;
  c->start(13, &team, 1);
  for (int i = 0; i < 190 && c->season() && c->season()->currentMatch() >= 0; ++i) {
    TM::Fixture f;
    c->simulateNext(&f, INT32_MAX);
  }
  std::vector<std::uint8_t> block(TM::SeasonBlock::SIZE);
  for (auto _ : state) {
    std::memset(block.data(), 0, block.size());
    if (!TM::SeasonBlock::write(block.data(), TM::SeasonBlock::SIZE) ||
        !TM::SeasonBlock::read(block.data(), TM::SeasonBlock::SIZE))
      return state.SkipWithError("the block was refused");
  }
  c->end();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("half a season: 190 results replayed per restore");
}
BENCHMARK(BM_SaveAndRestoreTheBlock)->Unit(benchmark::kMillisecond);

// Statistics of one simulated fixture invented and written per iteration.
void BM_SimulatedFixtureStatistics(benchmark::State& state) {
  if (!setUp()) return state.SkipWithError("no data set");
  TM::FixtureResult r;
  r.homeTeamId = 1;
  r.awayTeamId = 11;
  r.homeScore = 2;
  r.awayScore = 1;
  for (auto _ : state) TM::DebugDB::instance()->simulateFixtureStats(r);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulatedFixtureStatistics)->Unit(benchmark::kMicrosecond);

// A whole 20-team season through kova-comp's runner: the data set opened,

// A career of a second-division club (league 14) started from a seed.
TM::CompetitionControl* startCareer(std::uint32_t seed) {
  TM::CompetitionControl* c = setUp();
  if (!c) return nullptr;
  MATH_seedRandom(seed);
  c->setModeByName("career");
  const std::int32_t team = 15;
  c->start(14, &team, 1);
  return c->season() ? c : nullptr;
}

// Career weeks advanced as the training centre advances them: the calendar
// step, then the weekly step with its training, budget and club interest.
void BM_CareerWeeks(benchmark::State& state) {
  TM::CompetitionControl* c = startCareer(3);
  if (!c) return state.SkipWithError("no career");
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->advanceWeek(true));
    c->weeklyStep(false);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("career weeks");
  c->end();
}
BENCHMARK(BM_CareerWeeks)->Unit(benchmark::kMicrosecond);

// Career season rollovers: the season end (objectives judged, prestige and
// training squad) and the next season built; the matches between are not timed.
void BM_CareerRollovers(benchmark::State& state) {
  TM::CompetitionControl* c = startCareer(4);
  if (!c) return state.SkipWithError("no career");
  for (auto _ : state) {
    state.PauseTiming();
    for (TM::Season* s = c->season(); s && s->currentMatch() >= 0; s = c->season()) {
      TM::Fixture f;
      c->simulateNext(&f, INT32_MAX);
    }
    state.ResumeTiming();
    c->seasonEnd();
    c->rollover();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("season rollovers");
  c->end();
}
BENCHMARK(BM_CareerRollovers)->Unit(benchmark::kMillisecond)->Iterations(5);

// every fixture simulated with its statistics written, the report and the
// block's hash. It shuts the manager and the database down at its end, so it
// runs after the benchmarks above.
void BM_SeasonThroughKovaComp(benchmark::State& state) {
  TM::RunOptions options;
  options.dataDir = KOVA_GAME_DIR "/data";
  std::uint32_t seed = 1;
  for (auto _ : state) {
    options.seed = seed++;
    std::string report, error;
    if (!TM::runSeason(options, &report, &error)) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(report.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("20-team seasons of 380 matches (goal: under a second each)");
}
BENCHMARK(BM_SeasonThroughKovaComp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
