// Frames per second of the match loop on virtual time around a match core
// without players: each frame advances the timer by a 60th of a second and
// runs its steps into the match tick; nothing renders and nothing sleeps.
#include <benchmark/benchmark.h>

#include "match/match.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/timer.h"
#include "shell/loops.h"
#include "shell/matchinput.h"

namespace {

// An input system that delivers a record on every fetch.
std::intptr_t alwaysFetched(std::int32_t command, void*, std::intptr_t) { return command == 5 ? 1 : 0; }

void BM_emptyMatchFrame(benchmark::State& state) {
  CONFIG_create();
  g_matchState = MatchState{};
  g_clock = ClockBlock{};
  g_matchTuning.gameSpeed = 50;
  CONFIG_setInt("OPTIONS/GAME_SPEED", 1);
  TIMER_stop();
  TIMER_setManual(true);
  TIMER_init(100);
  BE_setInputControl(alwaysFetched);
  BE_setVirtualTime(true);
  BE_setSimRate(50);
  BE_setInputRate(30);
  BE_setStepWeight(1);
  BE_setRateWord(MATCH_getTicksPerSecond() << 16);
  BE_installTimerHook();
  BE_beginFrames();
  for (auto _ : state) benchmark::DoNotOptimize(BE_runFrame());
  state.SetItemsProcessed(state.iterations());
  state.counters["match_ticks"] = static_cast<double>(g_clock.frameCounter);
  BE_removeTimerHook();
  BE_setVirtualTime(false);
  BE_setInputControl(nullptr);
  TIMER_stop();
  TIMER_setManual(false);
  CONFIG_destroy();
}
BENCHMARK(BM_emptyMatchFrame);

}  // namespace

BENCHMARK_MAIN();
