// The off-ball positioning on a headless match of the data set the build
// writes: the driver's heaviest tick (defending cycle 1, the 10 x 10 costs and
// the solve) and a tick's 22 separation steps with players bunched together.
#include <benchmark/benchmark.h>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/records.h"
#include "match_setup.h"
#include "teamai/offball.h"

namespace {

void spreadAround(float spacing) {
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    PlayerRecord& p = g_players[i];
    if (!p.actor) continue;
    const float at[3] = {spacing * static_cast<float>(i % 5) - 2.0f * spacing, 0.0f,
                         spacing * static_cast<float>(i / 5) - 2.0f * spacing};
    p.actor->SetPosition(at);
    p.actor->SetMoveTarget(at, true);
  }
}

void BM_updateDefendingCycle1(benchmark::State& state) {
  if (!benchmatch::theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  g_matchState.phase = 9;
  spreadAround(300.0f);
  PlayerRecord* k = g_teams[0].players[9];
  g_ball.owner = g_ball.controllingPlayer = k;
  for (auto _ : state) {
    state.PauseTiming();
    IDCPOS_init();
    IDCPOS_update();  // cycle 0: the lists
    state.ResumeTiming();
    IDCPOS_update();  // cycle 1: the costs and the solve
  }
  g_ball.owner = g_ball.controllingPlayer = nullptr;
}
BENCHMARK(BM_updateDefendingCycle1);

void BM_separationTick(benchmark::State& state) {
  if (!benchmatch::theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  for (auto& p : g_players) p.positioningBytes[1] = 1;
  for (auto _ : state) {
    state.PauseTiming();
    spreadAround(30.0f);
    state.ResumeTiming();
    for (auto& p : g_players) IDCPOS_separatePlayer(&p);
    ++g_clock.frameCounter;
  }
  state.SetItemsProcessed(state.iterations() * MATCH_PLAYERS);
}
BENCHMARK(BM_separationTick);

}  // namespace

BENCHMARK_MAIN();
