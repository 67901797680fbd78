// The replay recorder on a running match: one REP_recordTick (capture of the
// 25 figures, the ball and the nets, the delta encode and the append) per
// simulated tick, the tick itself outside the measured time; then saving a
// highlight of 180 records and packing it.
#include <benchmark/benchmark.h>

#include "match_setup.h"
#include "present/replay_highlights.h"
#include "present/replay_recorder.h"

namespace {

using benchmatch::stepMatch;
using benchmatch::theMatch;

bool recorderUp() {
  static const bool ok = [] {
    if (!theMatch().ok) return false;
    REP_init(Pres::REP_GAME_BUFFER);
    return REP_ringSize() > 0;
  }();
  return ok;
}

void BM_RecordTick(benchmark::State& state) {
  if (!recorderUp()) {
    state.SkipWithError("no match or recorder");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    stepMatch();
    state.ResumeTiming();
    REP_recordTick();
  }
  state.counters["records"] = REP_recordCount();
}
BENCHMARK(BM_RecordTick)->Iterations(3000);

void BM_SaveAndPackHighlight(benchmark::State& state) {
  if (!recorderUp()) {
    state.SkipWithError("no match or recorder");
    return;
  }
  while (REP_recordCount() < 200) {
    stepMatch();
    REP_recordTick();
  }
  for (auto _ : state) {
    if (REP_saveHighlight(180, 60, 0, 0, 0) != 1) state.SkipWithError("the save failed");
    REP_packHighlights();
    state.PauseTiming();
    REP_clearHighlights();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveAndPackHighlight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
