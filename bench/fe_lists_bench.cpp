// What the menus ask for every frame: data_team for a league of 20 teams on
// the shipped database, and the side select's remember_sides with two pads
// placed; requests per second.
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

void BM_DataTeam(benchmark::State& state) {
  if (!openShipped()) {
    state.SkipWithError("no shipped database");
    return;
  }
  System::KovaString reply;
  GUI::dataRequest("data_team?league=13", reply);
  if (std::string(reply.c_str()).find("teamTotal=20") == std::string::npos) {
    state.SkipWithError("league 13 does not hold 20 teams");
    return;
  }
  for (auto _ : state) {
    GUI::dataRequest("data_team?league=13", reply);
    benchmark::DoNotOptimize(reply.c_str());
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DataTeam);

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

}  // namespace

BENCHMARK_MAIN();
