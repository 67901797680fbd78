// The shipped default scene on OpenGL, 1280 x 720 offscreen, for the scene
// benchmarks: the platform and the renderer brought up, the scene loaded
// through the loader from the data set the build writes, and a broadcast
// view of a match placed in the scene's variables.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

namespace benchscene {

// Whole files for the quality levels' loader, read from the game folder (the
// game's start-up gives the configuration its own loader; without one no
// quality file loads and every render switch reads as missing).
inline void* loadConfigFile(const char* name, std::uint32_t* size) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::string bytes;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  std::fclose(file);
  auto* data = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!data) return nullptr;
  std::memcpy(data, bytes.data(), bytes.size());
  data[bytes.size()] = 0;
  *size = static_cast<std::uint32_t>(bytes.size());
  return data;
}
inline const ConfigFileAccess kConfigFiles = {loadConfigFile, std::free, nullptr};

inline bool startUp(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  MEM_initDefault();
  if (chdir(KOVA_GAME_DIR) != 0) return state.SkipWithError("no game folder"), false;
  if (!FILESYS_initialised()) FILESYS_init(0, 0);
  ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
  CONFIG_destroy();
  CONFIG_create();
  CONFIG_setFileAccess(&kConfigFiles);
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

inline void shutDown() {
  System::AsynchLoader::destroy();
  SCENEFONT_shutdown();
  SGSM_shutdown();
  ASYNCFILE_shutdown();
}

inline bool loadScene() {
  if (!System::AsynchLoader::open(200)) return false;
  SGSM_initScene();
  System::AsynchLoader::loadAll(nullptr);
  System::AsynchLoader::close();
  SGSM_finishSceneLoad();
  return SGSM_scene() != nullptr;
}

// The broadcast camera over the touch line; the figures in two lines of
// eleven across the pitch, the officials beside them, the ball in the centre.
inline void placeMatch() {
  // The first stadium of the table by day (model 1, sky kind 0).
  g_sceneVars.stadium.nWhichStadium = 1;
  g_sceneVars.general.nSkyKind = 0;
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

}  // namespace benchscene
