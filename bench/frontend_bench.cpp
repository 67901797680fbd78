// The menu integration: front-end frames per second (update and render) of
// the shipped main menu offscreen on OpenGL at 1280 x 720, and data requests
// per second through a data table of 224 sorted names.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "platform/asyncfile.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/memory.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "tools/fileutil.h"
#include "uihost/integration.h"
#include "zym/player.h"

namespace {

struct MainMenu {
  void* font = nullptr;
  bool ok = false;

  MainMenu() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (MEM_initDefault() == 0 || !port::videoInit() || !CONFIG_create()) return;
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    SGR_setHeadless(false);
    SGR_setWindow(nullptr);
    SGR_setWindowed(1);
    SGR_setDisplayMode(1280, 720, 32, 32, 24, 1);
    SGR_init();
    if (!SGR_isDeviceUp()) return;
    CONFIG_setString("FE_DIR", KOVA_GAME_DIR "/data/gui/");
    std::vector<std::uint8_t> face;
    std::string error;
    if (!tools::readFile(KOVA_GAME_DIR "/data/gui/fe_main.ttf", &face, &error)) {
      std::fprintf(stderr, "front-end bench: %s\n", error.c_str());
      return;
    }
    font = MEM_alloc("bench font", static_cast<std::int32_t>(face.size()), 0);
    std::memcpy(font, face.data(), face.size());
    GUI_registerFontFile(font, static_cast<std::uint32_t>(face.size()));
    GUI_setFrontEndRunning(true);
    ZYMINTEGRATION_Init(0);
    GUI_rebuildFonts();
    ZYM_loadMovie("global", "_level0");
    // The root loads the main menu's page into level 1.
    for (int i = 0; i < 1000 && !zymLevel(1, false); ++i) {
      ZYMINTEGRATION_Update(33);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ok = zymLevel(1, false) != nullptr;
  }
  ~MainMenu() {
    ZYMINTEGRATION_Shutdown();
    GUI_shutdownFonts();
  }
};

MainMenu& mainMenu() {
  static MainMenu m;
  return m;
}

void BM_FrontEndFrame(benchmark::State& state) {
  if (!mainMenu().ok) return state.SkipWithError("no main menu");
  for (auto _ : state) {
    ZYMINTEGRATION_Update(33);
    ZYMINTEGRATION_Render(0);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrontEndFrame)->Unit(benchmark::kMillisecond);

void answer(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedInt(reply, "n", params.getInt("n"));
}

// The data table filled to the game's 224 names (the benchmark's own among
// them), then one request a run of a name in the middle of the order.
void BM_DataRequest(benchmark::State& state) {
  static std::vector<std::string> names;
  if (names.empty()) {
    for (int i = GUI::dataCount(); i < 224; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "data_bench_%03d", i);
      names.push_back(name);
    }
    for (const std::string& n : names) GUI::registerData(n.c_str(), answer);
  }
  const std::string request = names[names.size() / 2] + "?n=5&x=1";
  System::KovaString reply;
  for (auto _ : state) {
    GUI::dataRequest(request.c_str(), reply);
    benchmark::DoNotOptimize(reply.c_str());
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DataRequest);

}  // namespace

BENCHMARK_MAIN();
