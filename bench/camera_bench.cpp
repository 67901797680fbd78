// Camera updates per second in open play on the shipped presets: the ball
// runs a loop over the pitch with the owner changing now and then, for the
// broadcast (1), end-to-end (2) and action (5) types.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/big.h"
#include "platform/config.h"
#include "present/camera_core.h"
#include "present/camera_presets.h"

namespace {

// Loads the shipped camera presets and times CAM_update while the ball is moved along a computed
// path. The loader first releases presets left by an earlier run, then takes two files out of one
// archive, and fails if either is missing or no preset results. The benchmark sets up the
// configuration, events, pitch and teams anew for each camera type, because they are globals
// shared between runs.
bool loadShippedPresets() {
  std::ifstream in(std::string(KOVA_GAME_DIR) + "/data/cmn/be/camera.big", std::ios::binary);
  const std::vector<std::uint8_t> big((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CAM_releasePresets();
  for (const char* name : {"camera.dat", "replay.dat"}) {
    std::uint32_t offset = 0, size = 0;
    if (big.empty() || !BIG_findEntry(big.data(), big.size(), name, 0, &offset, &size)) return false;
    CAM_onPresetFileLoaded(big.data() + offset, static_cast<std::int32_t>(size), name);
  }
  return CAM_presetCount() > 0;
}

void BM_CameraOpenPlay(benchmark::State& state) {
  CONFIG_destroy();
  CONFIG_create();
  MATCHEVENT_clearAll();
  g_pitch.halfWidth = 1800.0f;
  g_pitch.halfLength = 2760.0f;
  if (!loadShippedPresets()) {
    state.SkipWithError("the shipped camera presets are missing");
    return;
  }
  g_teams[0].direction = 1;
  g_teams[1].direction = 0;
  g_players[0].team = &g_teams[0];
  g_players[11].team = &g_teams[1];
  CAM_init();
  CAM_setType(static_cast<std::int32_t>(state.range(0)));
  CAM_setSituation(0, 0);
  int tick = 0;
  for (auto _ : state) {
    const float t = static_cast<float>(tick) * 0.01f;
    g_ball.position[0] = 1500.0f * std::sin(t);
    // Peaks of 1500 and 2500 stay inside the half sizes 1800 and 2760, and the factor 0.37 keeps
    // the two axes out of step.
    g_ball.position[2] = 2500.0f * std::sin(t * 0.37f);
    // Ownership changes every 300 ticks: player 0, player 11, nobody, player 11, player 0, nobody,
    // then again from tick 1800.
    g_ball.owner = (tick / 300) % 3 == 2 ? nullptr : &g_players[(tick / 300) % 2 == 0 ? 0 : 11];
    benchmark::DoNotOptimize(CAM_update(0.02f));
    ++tick;
  }
  state.SetItemsProcessed(state.iterations());
  CAM_shutdown();
  MATCHEVENT_clearAll();
  CONFIG_destroy();
}
BENCHMARK(BM_CameraOpenPlay)->Arg(1)->Arg(2)->Arg(5);

}  // namespace

BENCHMARK_MAIN();
