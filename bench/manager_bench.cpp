// Simulated manager-mode matches per second on the shipped data set: each
// made (line-ups, zone strengths, preparation), stepped and deleted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_data.h"
#include "competitions/ldm_database.h"
#include "competitions/ludo_data.h"
#include "competitions/ludo_simgame.h"
#include "competitions/tm_random.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaders.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

// Opens the data set once, picks the league of the user's team and plays its teams against each
// other in a ring. Each timed pass creates a match, reads its score straight away and destroys it,
// with no separate step call in between. The result of the first set-up is kept, even a failure,
// so later calls only look up the teams again. At least two teams are needed, or the benchmark is
// skipped.
bool setUp(std::vector<std::int32_t>* teams) {
  static bool ready = [] {
    PRINT_setChannel(PRINT_ALERT, false);
    if (!MEM_initDefault()) return false;
    CONFIG_create();
    FILESYS_init(0, 0);
    // The database path and language are set before selectMainDatabase, which opens the data set.
    CONFIG_setString("DB_NAME", (std::string(KOVA_GAME_DIR) + "/data/cmn/kova.db").c_str());
    DB::PELUX::setLanguage((std::string(KOVA_GAME_DIR) + "/data/cmn/fe/eng.db").c_str());
    TM::setFileLoader(benchdata::loadData);
    return DB::PELUX::selectMainDatabase() != nullptr && LUDO::LudoData::ready();
  }();
  if (!ready) return false;
  const std::int32_t user = LDM::LdmDatabase::instance()->firstInt("juserteam", "teamid");
  const std::int32_t league = LDM::LdmDatabase::instance()->getInt2("leagueteamlinks", "leagueid", -1, user);
  std::int32_t ids[24];
  const int n = TM::DebugDB::instance()->leagueTeams(league, ids, 24);
  teams->assign(ids, ids + n);
  return n >= 2;
}

void BM_SimulatedManagerMatch(benchmark::State& state) {
  std::vector<std::int32_t> teams;
  if (!setUp(&teams)) {
    state.SkipWithError("no data set");
    return;
  }
  std::size_t k = 0;
  std::int64_t goals = 0;
  for (auto _ : state) {
    // Each team hosts the next one, and the last hosts the first: with 20 teams, pass 19 pairs 19
    // with 0. Two or more teams ensure that none meets itself.
    const std::size_t h = k % teams.size(), a = (h + 1) % teams.size();
    LUDO::SimGameMatch* m = LUDO::SimGameMatch::create(teams[h], teams[a]);
    if (!m) {
      state.SkipWithError("no memory for a match");
      break;
    }
    const LUDO::ResultRecord* score = m->resultRecord(LUDO::RESULT_SCORE);
    // Adds both sides' goals; a match without a score record adds none but still counts as played.
    if (score) goals += static_cast<std::int64_t>(score->at(0, 0) + score->at(0, 1));
    LUDO::SimGameMatch::destroy(m);
    ++k;
  }
  benchmark::DoNotOptimize(goals);
  // k counts finished matches only, so one that could not be created is left out.
  state.SetItemsProcessed(static_cast<std::int64_t>(k));
}
BENCHMARK(BM_SimulatedManagerMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
