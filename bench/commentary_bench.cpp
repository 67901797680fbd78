// The commentary's per-tick step (the possession tracker, the kick watch, the
// timers and the open-play analyser) in a headless match on the shipped data
// set: the match advances between measured steps, and each measured step runs
// COMMENTARY_tick once on the current state.
#include <benchmark/benchmark.h>

#include "match_setup.h"
#include "present/commentary.h"

namespace {

void BM_CommentaryTick(benchmark::State& state) {
  benchmatch::Match& match = benchmatch::theMatch();
  if (!match.ok) {
    state.SkipWithError("no shipped data set");
    return;
  }
  COMMENTARY_createTimers();
  COMMENTARY_registerListeners();
  COMMENTARY_registerCueListeners();
  AiAUDIO_init();
  int n = 0;
  for (auto _ : state) {
    if ((++n & 7) == 0) {
      state.PauseTiming();
      benchmatch::stepMatch();
      state.ResumeTiming();
    }
    COMMENTARY_tick();
  }
}
BENCHMARK(BM_CommentaryTick);

}  // namespace

BENCHMARK_MAIN();
