// What the menus ask for every frame: data_team for a league of 20 teams on
// the shipped database, the side select's remember_sides with two pads
// placed, the team pages' general query (a club's squad joined with the
// players, sorted by overall rating) and their starting eleven; requests per
// second.
#include <benchmark/benchmark.h>

#include <string>

#include "competitions/tm_teamselect.h"
#include "db/loaders.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/inputcmd.h"
#include "platform/memory.h"

namespace {

bool openShipped() {
  static const bool ok = [] {
    if (MEM_initDefault() == 0 || !CONFIG_create()) return false;
    FILESYS_init(0, 0);
    CONFIG_setString("DB_NAME", KOVA_GAME_DIR "/data/cmn/kova.db");
    if (!DB::PELUX::setLanguage(KOVA_GAME_DIR "/data/cmn/fe/eng.db")) return false;
    TM::TeamSelect::instance()->buildTeamLeagues();
    return true;
  }();
  return ok;
}


void BM_RememberSides(benchmark::State& state) {
  if (!openShipped()) {
    state.SkipWithError("no shipped database");
    return;
  }
  INPUTSEL_removeAllPad();
  INPUTSEL_addPad(0, 0, 0);
  INPUTSEL_addPad(0, 1, 1);
  System::KovaString reply;
  for (auto _ : state) {
    reply.assign("");
    GUI::dataRequest("remember_sides", reply);
    benchmark::DoNotOptimize(reply.c_str());
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RememberSides);

// A data request answered on the shipped database, timed; skipped when the
// reply lacks the expected part.
void timeRequest(benchmark::State& state, const char* request, const char* expected) {
  if (!openShipped()) {
    state.SkipWithError("no shipped database");
    return;
  }
  System::KovaString reply;
  GUI::dataRequest(request, reply);
  if (std::string(reply.c_str()).find(expected) == std::string::npos) {
    state.SkipWithError("unexpected reply");
    return;
  }
  for (auto _ : state) {
    reply.assign("");
    GUI::dataRequest(request, reply);
    benchmark::DoNotOptimize(reply.c_str());
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DatabaseQuerySquadSorted(benchmark::State& state) {
  timeRequest(state,
              "database_query?q=select playerid surname position _overall from teamplayerlinks join players "
              "where teamid eq 229 reversedsortby _overall",
              "num_results=22");
}
BENCHMARK(BM_DatabaseQuerySquadSorted);

void BM_StartingEleven(benchmark::State& state) {
  timeRequest(state, "data_japan_starting11?teamid=229", "num_players=11");
}
BENCHMARK(BM_StartingEleven);

void BM_DataTeam(benchmark::State& state) { timeRequest(state, "data_team?league=13", "teamTotal=20"); }
BENCHMARK(BM_DataTeam);

}  // namespace

BENCHMARK_MAIN();
