// The match scene: frames per second of SGSM_renderFrame drawing the shipped
// default scene (pitch with its detail, stadium and crowd, grass shells,
// goals with the spring net moving in them, ball, 25 figures) at 1280 x 720
// offscreen on OpenGL from a broadcast camera at each PC quality level (4
// low, 5 medium, 6 high); the same scene at each level with every pass on
// (corner and small flags, the HUD with its radar too) over a scripted minute
// of play (the figures and the ball running their paths, the clock and score
// changing); that minute at the high level with one pass at a time switched
// off, which gives each pass's cost; loads per second of the scene (its
// request, both load phases with its model files, and its release); and steps
// per second of the goal net's spring net after a contact.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "bench/scene_stage.h"
#include "match/ball.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgsm_driver.h"
#include "scene/effects/particles.h"
#include "scene/modules/rmconfig.h"
#include "scene/modules/rmnet.h"
#include "scene/modules/springnet.h"

namespace {

using benchscene::loadScene;
using benchscene::placeMatch;
using benchscene::shutDown;
using benchscene::startUp;

// The argument is the quality level. Once the scene is up a ball strikes the
// home net, so the spring net is drawn (and the static nets are not).
void BM_RenderFrameOfTheDefaultScene(benchmark::State& state) {
  if (!startUp(state)) return;
  RMCONFIG_setLevel(static_cast<std::int32_t>(state.range(0)));
  placeMatch();
  RMNET_matchStart();
  if (!loadScene()) return state.SkipWithError("the default scene does not load (build the data set)");
  g_ball.velocity[0] = 2.0f;
  g_ball.velocity[1] = 1.0f;
  g_ball.velocity[2] = -12.0f;
  const NetStopEvent stop{{30.0f, 60.0f, -2700.0f}, 0};
  RMNET_onBallHitsNet(63, &stop);
  for (auto _ : state) SGSM_renderFrame();
  SGR_endFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SGSM_shutdownScene();
  RMNET_matchEnd();
  shutDown();
}
BENCHMARK(BM_RenderFrameOfTheDefaultScene)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Live steps of 1/60 s of the goal net, struck again whenever it settles.
void BM_NetSteps(benchmark::State& state) {
  const NetModel& model = NET_model();
  const float stiffness[2] = {200.0f, 100.0f}, restFactor[2] = {-2.0f, 0.8f};
  Springnet net;
  if (!net.create(model.positions.data(), model.inverseMass.data(), static_cast<int>(model.positions.size()),
                  model.springs.data(), static_cast<int>(model.springs.size()), stiffness, restFactor, 2, 3.0f, 1.0f))
    return state.SkipWithError("no net");
  const float at[3] = {0.0f, 60.0f, -120.0f}, velocity[3] = {5.0f, 2.0f, -40.0f};
  int step = 0;
  for (auto _ : state) {
    if (step++ % 300 == 0) net.applyContact(at, velocity);
    net.step(1.0f / 60.0f);
  }
  state.counters["steps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NetSteps);

// One frame of the scripted minute (3,000 frames at 50 a second): the
// figures run circles about their places, the ball crosses the pitch and
// back, the clock counts and a goal changes the score halfway.
void scriptFrame(int frame) {
  const float t = static_cast<float>(frame % 3000) / 50.0f;
  for (int i = 0; i < WV_FIGURES; ++i) {
    float* m = g_sceneVars.player[i].transform.m;
    m[12] = -1500.0f + 125.0f * static_cast<float>(i % 11) + 300.0f * std::cos(t * 0.7f + static_cast<float>(i));
    m[14] = (i < 22 ? (i < 11 ? -600.0f : 600.0f) : 1800.0f) + 300.0f * std::sin(t * 0.7f + static_cast<float>(i));
    std::memcpy(g_sceneVars.player[i].position, &m[12], 3 * sizeof(float));
  }
  g_sceneVars.ball.transform.m[12] = 2500.0f * std::sin(t * 0.2f);
  g_sceneVars.overlay[WV_OVERLAY_CLOCK_ON] = 1;
  g_sceneVars.overlay[WV_OVERLAY_SCORE_BAR_ON] = 1;
  g_sceneVars.overlay[WV_OVERLAY_CLOCK_SECONDS] = static_cast<std::int32_t>(t);
  g_sceneVars.overlay[WV_OVERLAY_HOME_SCORE] = frame % 3000 >= 1500 ? 1 : 0;
  g_sceneVars.overlay[WV_OVERLAY_RADAR_ON] = 1;
}

// The particles alive when the run ends (whether the particle passes had
// anything to draw).
double liveParticles() {
  const RmParticlesStats stats = RMPARTICLES_stats();
  int live = 0;
  for (const std::int32_t n : stats.live) live += n;
  return live;
}

// Draws the minute's frames at every `stride`-th frame (with the HUD's
// overlays off when asked), reports the frames a second and the particles
// alive, and takes the scene down.
void playMinute(benchmark::State& state, int stride, bool hudOff) {
  int frame = 0;
  for (auto _ : state) {
    scriptFrame(stride * frame++);
    if (hudOff) {
      g_sceneVars.overlay[WV_OVERLAY_CLOCK_ON] = 0;
      g_sceneVars.overlay[WV_OVERLAY_SCORE_BAR_ON] = 0;
      g_sceneVars.overlay[WV_OVERLAY_RADAR_ON] = 0;
    }
    SGSM_renderFrame();
  }
  SGR_endFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["particles"] = liveParticles();
  SGSM_shutdownScene();
  shutDown();
}

// The minute is sampled at every fifth frame (600 frames).
void BM_BroadcastMinuteAtQuality(benchmark::State& state) {
  if (!startUp(state)) return;
  placeMatch();
  RMCONFIG_setLevel(static_cast<std::int32_t>(state.range(0)));
  if (!loadScene()) return state.SkipWithError("the default scene does not load (build the data set)");
  playMinute(state, 5, false);
}
// Levels 4, 5 and 6: the PC's low, medium and high quality.
BENCHMARK(BM_BroadcastMinuteAtQuality)->DenseRange(4, 6)->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene keeps no timings of its own passes, so a pass's cost is read as
// the difference between the minute at high quality with every pass on (the
// first row) and the same minute with that one pass switched off through the
// render configuration. The HUD has no switch: the script stops turning its
// overlays on.
struct PassSwitch {
  const char* name;
  const char* key;  // null: nothing switched in the configuration
  std::int32_t offValue;
  bool hudOff;
};
constexpr PassSwitch kPasses[] = {
    {"every pass on", nullptr, 0, false},
    {"grass shells", "RMGRASS_ENABLED", 0, false},
    {"crowd", "RMCONFIG_DATA/CROWD_RENDER", 0, false},
    {"crowd animation", "RMCONFIG_DATA/CROWD_ANIMATION", 0, false},
    {"crowd nets", "RMCONFIG_DATA/CROWD_NETS_RENDER", 0, false},
    {"sky", "RMCONFIG_DATA/SKY_RENDER", 0, false},
    {"pitch detail", "RMCONFIG_DATA/PITCH_DETAIL_RENDER", 0, false},
    {"pitch shadow", "RMCONFIG_DATA/PITCH_SHADOW_RENDER", 0, false},
    {"track", "RMCONFIG_DATA/TRACK_RENDER", 0, false},
    {"sideline elements", "RMCONFIG_DATA/SIDELINE_ELEMENT_RENDER", 0, false},
    {"figure shadows", "RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 0, false},
    {"corner flags", "RMCONFIG_DATA/CORNERFLAGS_DISABLED", 1, false},
    {"small flags", "RMCONFIG_DATA/SMALLFLAG_ENABLED", 0, false},
    {"net physics", "RMCONFIG_DATA/DISABLE_NET_PHYSICS", 1, false},
    {"particles", "RMPARTICLES_DISABLED", 1, false},
    {"HUD", nullptr, 0, true},
};

// The argument is the place of the pass in the table, always at level 6. The
// minute is sampled at every twentieth frame (150 frames) to keep the table
// short.
void BM_BroadcastMinuteWithoutPass(benchmark::State& state) {
  const PassSwitch& pass = kPasses[state.range(0)];
  state.SetLabel(pass.name);
  if (!startUp(state)) return;
  placeMatch();
  RMCONFIG_setLevel(6);
  if (pass.key) CONFIG_setInt(pass.key, pass.offValue);
  if (!loadScene()) return state.SkipWithError("the default scene does not load (build the data set)");
  playMinute(state, 20, pass.hudOff);
}
BENCHMARK(BM_BroadcastMinuteWithoutPass)
    ->DenseRange(0, static_cast<int>(std::size(kPasses)) - 1)
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// At the high level, so the level's keys (the small flags' share among them)
// are there as in a match.
void BM_LoadTheDefaultScene(benchmark::State& state) {
  if (!startUp(state)) return;
  RMCONFIG_setLevel(6);
  for (auto _ : state) {
    if (!loadScene()) return state.SkipWithError("the default scene does not load (build the data set)");
    SGSM_shutdownScene();
  }
  state.counters["loads"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  shutDown();
}
BENCHMARK(BM_LoadTheDefaultScene)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
