// Frames per second of the empty match loop on virtual time: each frame
// advances the timer by a 60th of a second and runs its steps into the
// placeholder match tick; nothing renders and nothing sleeps.
#include <benchmark/benchmark.h>

#include "match/placeholder.h"
#include "platform/config.h"
#include "platform/timer.h"
#include "shell/loops.h"
#include "shell/matchinput.h"

namespace {

// An input system that delivers a record on every fetch.
std::intptr_t alwaysFetched(std::int32_t command, void*, std::intptr_t) { return command == 5 ? 1 : 0; }

void BM_emptyMatchFrame(benchmark::State& state) {
  CONFIG_create();
  CONFIG_setInt("GAME_SPEED", 50);
  MATCH_init();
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
  state.counters["match_ticks"] = static_cast<double>(MATCH_tickCount());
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
