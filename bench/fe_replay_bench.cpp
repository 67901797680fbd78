// What the replay screen's step costs: FEREPLAY::Update over a recorder of a
// full ring, with the match loop's replay view standing in (the position
// moves by the speed and turns at either end), at each of the six speeds
// (updates per second).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "frontend/fe_replay.h"
#include "frontend/fe_shell.h"
#include "match/ball.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "present/camera_core.h"
#include "present/replay_recorder.h"

namespace {

double g_percent = 50.0;
std::int32_t g_speed = 0;

bool setUp() {
  static const bool ok = [] {
    if (MEM_initDefault() == 0 || !CONFIG_create()) return false;
    static FeShellServices shell{};
    shell.setReplaySpeed = [](std::int32_t speed) { g_speed = speed; };
    shell.advanceReplay = [](std::int32_t length) {
      g_percent += static_cast<double>(g_speed) / 65536.0 * length / 65536.0 * 0.01;
      if (g_percent > 100 || g_percent < 0) g_percent = 50;
    };
    shell.replayPercent = [] { return g_percent; };
    FE_setShellServices(&shell);
    REP_init(Pres::REP_GAME_BUFFER);
    for (int t = 0; t < 2000; ++t) {
      g_clock.frameCounter = t;
      g_ball.position[0] = static_cast<float>(t % 500);
      REP_recordTick();
    }
    CAM_init();
    return true;
  }();
  return ok;
}

void BM_ReplayUpdate(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("no heap");
    return;
  }
  FEREPLAY* screen = FEREPLAY::Instance();
  screen->EnterReplayScreen();
  for (auto _ : state) {
    // The ends stop the replay: each round starts the speed again.
    screen->setSpeedMode(static_cast<std::int32_t>(state.range(0)));
    screen->Update(1.0f);
    benchmark::DoNotOptimize(screen->statusText().length());
  }
  screen->ExitReplayScreen();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplayUpdate)->DenseRange(0, 5)->ArgName("speed_mode");

}  // namespace
BENCHMARK_MAIN();
