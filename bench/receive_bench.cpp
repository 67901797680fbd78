// First-time clip choices per second: a receiver with a first-time plan asks
// for the clip that meets the ball (library searches over the full generated
// bank, each candidate tested against the ball's prediction), for a pass to a
// point, a kick by kick type and a shot, in a match on the shipped data set.
#include <benchmark/benchmark.h>

#include "actions/receive.h"
#include "match_setup.h"

namespace {

void BM_firstTimeClipChoice(benchmark::State& state) {
  if (!benchmatch::theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  for (int i = 0; i < 300; ++i) benchmatch::stepMatch();
  PlayerRecord* p = g_teams[0].players[6];
  PlayerRecord* mate = g_teams[0].players[9];
  RECEIVE_enterTask(p);
  ReceiveState& s = *RECEIVE_state(p);
  const float* to = PLAYER_getPosition(mate);
  const float target[3] = {to[0], 0.0f, to[2]};
  const std::int32_t kinds[3] = {PLAN_PASS_TO_POINT, PLAN_KICK_BY_TYPE, PLAN_SHOT};
  std::int64_t choices = 0;
  int k = 0;
  for (auto _ : state) {
    s.planSet = 0;
    s.planLocked = 0;
    s.touches = 0;
    switch (kinds[k]) {
      case PLAN_PASS_TO_POINT:
        RECEIVE_expectPass(p, target, 30, 0, mate, 0);
        break;
      case PLAN_KICK_BY_TYPE:
        RECEIVE_notifyPass(p, target, 30, mate, 2);
        break;
      default:
        s.startTick = g_clock.frameCounter - 100;
        RECEIVE_expectThroughBall(p, 0.0f, 0.8f);
        break;
    }
    k = (k + 1) % 3;
    FirstTimeRequest r{};
    benchmark::DoNotOptimize(RECEIVE_chooseFirstTimeClip(p, &r));
    ++choices;
  }
  PLAYER_endTask(p);
  state.SetItemsProcessed(choices);
}
BENCHMARK(BM_firstTimeClipChoice);

}  // namespace
BENCHMARK_MAIN();
