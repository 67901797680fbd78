// The competition pages: front-end frames per second (update and render) of
// the league table and the fixture calendar of a running first-division
// season, shipped pages offscreen on OpenGL at 1280 x 720.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "db/loaders.h"
#include "platform/asyncfile.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "tools/fileutil.h"
#include "uihost/integration.h"
#include "zym/player.h"

namespace {

// Brings up everything a page needs, in dependency order, and leaves at the first step that fails.
// ok turns true only at the very end, so callers must test it before show().
struct Pages {
  bool ok = false;

  Pages() {
    // The last argument 0 keeps a video driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (MEM_initDefault() == 0 || !port::videoInit() || !CONFIG_create()) return;
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    CONFIG_setString("DB_NAME", KOVA_GAME_DIR "/data/cmn/kova.db");
    if (!DB::PELUX::setLanguage(KOVA_GAME_DIR "/data/cmn/fe/eng.db")) return;
    TM::TeamSelect::instance()->buildTeamLeagues();
    TM::setDataFolderLoader(KOVA_GAME_DIR "/data");
    TM::CompetitionControl* c = TM::CompetitionControl::instance();
    c->setModeByName("season");
    const std::int32_t team = 1;
    c->start(13, &team, 1);
    // Without a running season there would be no table or calendar to show, so the setup ends
    // here.
    if (!c->season()) return;
    SGR_setHeadless(false);
    SGR_setWindow(nullptr);
    SGR_setWindowed(1);
    SGR_setDisplayMode(1280, 720, 32, 32, 24, 1);
    SGR_init();
    if (!SGR_isDeviceUp()) return;
    CONFIG_setString("FE_DIR", KOVA_GAME_DIR "/data/gui/");
    std::vector<std::uint8_t> face;
    std::string error;
    if (!tools::readFile(KOVA_GAME_DIR "/data/gui/fe_main.ttf", &face, &error)) return;
    // The file bytes are copied to a heap block because face is destroyed when the constructor
    // returns, while the registered font is used for as long as pages are drawn.
    void* font = MEM_alloc("bench font", static_cast<std::int32_t>(face.size()), 0);
    std::memcpy(font, face.data(), face.size());
    GUI_registerFontFile(font, static_cast<std::uint32_t>(face.size()));
    GUI_setFrontEndRunning(true);
    ZYMINTEGRATION_Init(0);
    GUI_rebuildFonts();
    // The shared movie takes level 0, which leaves level 1 free for the page under test.
    ZYM_loadMovie("global", "_level0");
    ok = true;
  }
  // Runs at process exit, since the only instance is a static. After a partial setup it does
  // nothing.
  ~Pages() {
    if (!ok) return;
    ZYMINTEGRATION_Shutdown();
    GUI_shutdownFonts();
    TM::CompetitionControl::instance()->shutdown();
  }
  // The page in level 1, once loaded.
  bool show(const char* page) {
    // Both benchmarks load into the same level, so the second page takes the place of the first.
    ZYM_loadMovie(page, "_level1");
    // Always runs all 1000 updates, without stopping when the page appears. The sleeps add up to
    // at least two seconds of real time, which lets loading progress between updates.
    for (int i = 0; i < 1000; ++i) {
      ZYMINTEGRATION_Update(33);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return zymLevel(1, false) != nullptr;
  }
};

// Built on first use and shared by both benchmarks, so the costly setup happens once.
Pages& pages() {
  static Pages p;
  return p;
}

void framesOf(benchmark::State& state, const char* page) {
  // ok is tested first, so show() never runs on a failed setup. The loading wait falls outside the
  // timed loop.
  if (!pages().ok || !pages().show(page)) return state.SkipWithError("no page");
  for (auto _ : state) {
    // The same fixed step as in show(), so a frame advances the page equally however fast the
    // machine is.
    ZYMINTEGRATION_Update(33);
    ZYMINTEGRATION_Render(0);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TablePageFrame(benchmark::State& state) { framesOf(state, "comp/05_table"); }
BENCHMARK(BM_TablePageFrame)->Unit(benchmark::kMillisecond);

void BM_CalendarPageFrame(benchmark::State& state) { framesOf(state, "comp/06_calendar"); }
BENCHMARK(BM_CalendarPageFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
