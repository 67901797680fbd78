// The computer carrier's decision cycle on a headless match of the shipped
// data: the heaviest evaluator families per call (phase 1 ground passes, phase
// 2 dribbles) and one whole tick of the cycle (its execution left out, so the
// carrier keeps the ball).
#include <benchmark/benchmark.h>

#include "bench/match_setup.h"
#include "match/ball.h"
#include "match/records.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_options.h"

namespace {

// The match played on until a player of either side has the ball in play.
PlayerRecord* carrier() {
  benchmatch::Match& m = benchmatch::theMatch();
  if (!m.ok) return nullptr;
  for (int i = 0; i < 20000 && !(g_matchState.phase == 9 && g_ball.owner && g_ball.owner->role != 0); ++i)
    benchmatch::stepMatch();
  PlayerRecord* p = g_ball.owner;
  if (!p || !p->team) return nullptr;
  CPUAI_selectDecisionTables(p, p->team->side);
  CPUAI_buildDecisionTables(p);
  return p;
}

void BM_GroundPasses(benchmark::State& state) {
  PlayerRecord* p = carrier();
  const CpuOptionTable* t = CPUAI_currentOptionTable();
  if (!p || !t) {
    state.SkipWithError("no carrier");
    return;
  }
  CpuOption slot[CPUAI_MAX_OPTIONS];
  for (auto _ : state) benchmark::DoNotOptimize(CPUAI_evaluateGroundPasses(p, slot, t->minPassDist, t->maxPassDist, 0, nullptr));
}
BENCHMARK(BM_GroundPasses);

void BM_Dribbles(benchmark::State& state) {
  PlayerRecord* p = carrier();
  if (!p) {
    state.SkipWithError("no carrier");
    return;
  }
  CpuOption slot[3];
  for (auto _ : state) {
    benchmark::DoNotOptimize(CPUAI_evaluateDribble(p, &slot[0], 0));
    benchmark::DoNotOptimize(CPUAI_evaluateSprintDribble(p, &slot[1], 0));
    benchmark::DoNotOptimize(CPUAI_evaluateKnockOn(p, &slot[2]));
  }
}
BENCHMARK(BM_Dribbles);

int keep(PlayerRecord*, const CpuOption*) { return 1; }

// One tick of the cycle (the three phases and the idle fourth in turn).
void BM_DecisionTick(benchmark::State& state) {
  PlayerRecord* p = carrier();
  if (!p) {
    state.SkipWithError("no carrier");
    return;
  }
  CpuEvaluators e = {CPUAI_evaluateLongBall,   CPUAI_evaluateThroughBalls,  CPUAI_evaluateClearance,
                     CPUAI_evaluateClearanceFirstTime, CPUAI_evaluateShot, CPUAI_evaluateCrosses,
                     CPUAI_evaluateHoldUp,     CPUAI_evaluateGroundPasses,  CPUAI_evaluateDribble,
                     CPUAI_evaluateSprintDribble, CPUAI_evaluateKnockOn,    keep,
                     keep};
  CPUAI_setEvaluators(&e);
  for (auto _ : state) benchmark::DoNotOptimize(CPUAI_updateBallCarrier(p, 1, 2, nullptr));
  CPUAI_setEvaluators(nullptr);
}
BENCHMARK(BM_DecisionTick);

}  // namespace

BENCHMARK_MAIN();
