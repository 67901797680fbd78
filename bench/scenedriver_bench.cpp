// The match scene: frames per second of SGSM_renderFrame drawing the shipped
// default scene (pitch, goals, ball, 25 figures) at 1280 x 720 offscreen on
// OpenGL from a broadcast camera; the same scene at each of the PC's three
// quality levels with every pass on (stadium and crowd, corner and small
// flags, pitch and grass, figures, ball, nets, the HUD with its radar) over a
// scripted minute of play (the figures and the ball running their paths, the
// clock and score changing); and loads per second of the scene (its request,
// both load phases with its model files, and its release).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "platform/asyncfile.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/window.h"
#include "scene/core/scenefont.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgsm_driver.h"
#include "scene/modules/rmconfig.h"

namespace {

bool startUp(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  MEM_initDefault();
  if (chdir(KOVA_GAME_DIR) != 0) return state.SkipWithError("no game folder"), false;
  if (!FILESYS_initialised()) FILESYS_init(0, 0);
  ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
  CONFIG_destroy();
  CONFIG_create();
  if (!port::videoInit()) return state.SkipWithError("no video"), false;
  SGR_setWindowed(1);
  SGR_setDisplayMode(1280, 720, 32, 32, 24, 1);
  SGSM_startup();
  if (!SGR_isDeviceUp()) return state.SkipWithError("no display"), false;
  SGR_setTextLogFlags(0);
  SCENEFONT_startup();
  SCENEFONT_load(nullptr, 0);
  if (!System::AsynchLoader::created() && !System::AsynchLoader::create(nullptr, 500))
    return state.SkipWithError("no loader"), false;
  System::AsynchLoader::loadIndex("data/kova.fat", 300);
  return true;
}

void shutDown() {
  System::AsynchLoader::destroy();
  SCENEFONT_shutdown();
  SGSM_shutdown();
  ASYNCFILE_shutdown();
}

bool loadScene() {
  if (!System::AsynchLoader::open(200)) return false;
  SGSM_initScene();
  System::AsynchLoader::loadAll(nullptr);
  System::AsynchLoader::close();
  SGSM_finishSceneLoad();
  return SGSM_scene() != nullptr;
}

// The broadcast camera over the touch line; the figures in two lines of
// eleven across the pitch, the officials beside them, the ball in the centre.
void placeMatch() {
  WvGeneral& g = g_sceneVars.general;
  g.eye[0] = 3300.0f;
  g.eye[1] = 1100.0f;
  g.eye[2] = 0.0f;
  g.heading = 1.5708f;
  g.pitch = -0.45f;
  g.roll = 0.0f;
  g.fov = 0.9f;
  g.nearPlane = 25.0f;
  g.farPlane = 25000.0f;
  for (int i = 0; i < WV_FIGURES; ++i) {
    WvFigure& f = g_sceneVars.player[i];
    f.bOnField = 1;
    float* m = f.transform.m;
    for (float& v : f.transform.m) v = 0.0f;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[12] = -1500.0f + 125.0f * static_cast<float>(i % 11);
    m[14] = i < 22 ? (i < 11 ? -600.0f : 600.0f) : 1800.0f;
  }
  float* b = g_sceneVars.ball.transform.m;
  for (float& v : g_sceneVars.ball.transform.m) v = 0.0f;
  b[0] = b[5] = b[10] = b[15] = 1.0f;
  b[13] = 6.4f;
}

void BM_RenderFrameOfTheDefaultScene(benchmark::State& state) {
  if (!startUp(state)) return;
  placeMatch();
  if (!loadScene()) return state.SkipWithError("the default scene does not load (build the data set)");
  for (auto _ : state) SGSM_renderFrame();
  SGR_endFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SGSM_shutdownScene();
  shutDown();
}
BENCHMARK(BM_RenderFrameOfTheDefaultScene)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_BroadcastMinuteAtQuality(benchmark::State& state) {
  if (!startUp(state)) return;
  placeMatch();
  RMCONFIG_setLevel(static_cast<std::int32_t>(state.range(0)));
  if (!loadScene()) return state.SkipWithError("the default scene does not load (build the data set)");
  int frame = 0;
  for (auto _ : state) {
    scriptFrame(frame++);
    SGSM_renderFrame();
  }
  SGR_endFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SGSM_shutdownScene();
  shutDown();
}
// Levels 4, 5 and 6: the PC's low, medium and high quality.
BENCHMARK(BM_BroadcastMinuteAtQuality)->DenseRange(4, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTheDefaultScene(benchmark::State& state) {
  if (!startUp(state)) return;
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
