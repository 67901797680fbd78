// Shot readings per second: KEEPER_readShot on the shipped tables (the full
// measured save-move table) against a shot struck from 1200 units at the
// home keeper, in a headless match on the data set the build writes.
#include <benchmark/benchmark.h>

#include "actions/keeper_read.h"
#include "actions/keeper_state.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/kicks.h"
#include "match/records.h"
#include "match_setup.h"

namespace {

void BM_readShot(benchmark::State& state) {
  static const bool ok = benchmatch::theMatch().ok && KEEPER_tables() != nullptr;
  if (!ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  g_matchState.phase = 9;
  PlayerRecord* keeper = g_teams[0].goalkeeper;
  const float own = KEEPER_ownGoalZ(keeper);
  const float out = own > 0.0f ? -1.0f : 1.0f;
  const float at[3] = {0.0f, 0.0f, own + out * 20.0f};
  keeper->actor->SetPosition(at);
  const float from[3] = {80.0f, 0.0f, own + out * 1200.0f};
  BALL_place(from, false);
  const float to[3] = {-40.0f, 60.0f, own - out * 40.0f};
  BALL_passToPoint(g_teams[1].players[9], to, 45, 0.0f, KICK_SHOT, false, true);
  std::int64_t readings = 0;
  for (auto _ : state) {
    KEEPER_resetState();
    KEEPER_setFacing(keeper, out > 0.0f ? 0.0f : 0.5f);
    float point[3];
    int ticks = 0;
    benchmark::DoNotOptimize(KEEPER_readShot(keeper, point, &ticks, 0, 2, false));
    ++readings;
  }
  state.SetItemsProcessed(readings);
}
BENCHMARK(BM_readShot);

}  // namespace

BENCHMARK_MAIN();
