// The menu host layer: menu frames per second at 1280 x 720 offscreen on
// OpenGL of a movie with 40 shapes, 4 masks and 30 edit texts, and text
// textures made (and released) per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "platform/asyncfile.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "tools/fileutil.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/draw.h"
#include "zym/host.h"
#include "zym/player.h"

namespace {

// Stands in for the print hook of the host, so whatever is sent there during a run is dropped and
// adds no console output to the timings.
void quiet(const char*, ...) {}

// Builds the movie's source text in order: header and font, shapes, the mask, edit texts, then one
// frame that places them. The frame refers to shapes and texts by the names given before it, so a
// changed count in a definition loop needs the same change in the placing loops.
std::string benchMovie() {
  std::string s = "movie 1280 720 33 background 0xFF101010\nfont sans \"DejaVu Sans\"\nend\n";
  char line[200];
  for (int i = 0; i < 40; ++i) {
    // With i up to 39 the two colour parts run from 00 and FF to EA and 15 (234 and 21), so each
    // stays within its two hex digits; from i = 43 on, 255 - 6 * i would be negative.
    std::snprintf(line, sizeof line, "shape s%d rect 0 0 %d %d 0xFF%02X%02X80\n", i, 40 + i, 30 + i, 6 * i, 255 - 6 * i);
    s += line;
  }
  s += "shape hole ellipse 50 50 50 50 0xFFFFFFFF\n";
  for (int i = 0; i < 30; ++i) {
    std::snprintf(line, sizeof line, "edittext t%d 0 0 300 24 sans 18 0xFFFFFF text \"Menu entry %d\"\n", i, i);
    s += line;
  }
  s += "frame\n";
  int depth = 1;
  for (int m = 0; m < 4; ++m) {
    // Each mask takes one depth and clips up to the depth of its fifth shape: the first sits at 1
    // with clip 6 over shapes at 2 to 6, the last at 19 with clip 24.
    std::snprintf(line, sizeof line, "  place %d hole at %d 40 clip %d\n", depth, 40 + 300 * m, depth + 5);
    s += line;
    ++depth;
    for (int k = 0; k < 5; ++k, ++depth) {
      std::snprintf(line, sizeof line, "  place %d s%d at %d %d\n", depth, m * 10 + k, 20 + 300 * m + 10 * k, 30 + 8 * k);
      s += line;
    }
  }
  // The depth runs on from the masked groups, so these 20 unmasked shapes take 25 to 44, beyond
  // every clip range, and the texts after them 45 to 74.
  for (int i = 20; i < 40; ++i, ++depth) {
    std::snprintf(line, sizeof line, "  place %d s%d at %d %d\n", depth, i, 30 * (i - 20), 200);
    s += line;
  }
  for (int i = 0; i < 30; ++i, ++depth) {
    std::snprintf(line, sizeof line, "  place %d t%d at %d %d\n", depth, i, 40 + 400 * (i % 3), 300 + 30 * (i / 3));
    s += line;
  }
  return s + "end\n";
}

// Sets up the window, fonts and player once. Any failing step returns early with ok still false,
// and the benchmarks then skip themselves.
struct Menu {
  std::string folder;
  void* font = nullptr;
  bool ok = false;

  Menu() {
    // The last argument 0 keeps a driver already set in the environment; this has to come before
    // the video start to take effect.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (MEM_initDefault() == 0 || !port::videoInit()) return;
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    SGR_setHeadless(false);
    SGR_setWindow(nullptr);
    SGR_setWindowed(1);
    SGR_setDisplayMode(1280, 720, 32, 32, 24, 1);
    SGR_init();
    if (!SGR_isDeviceUp()) return;
    SGR_setOrtho(1);
    // The process id in the name keeps benchmarks running side by side out of each other's folder.
    folder = (std::filesystem::temp_directory_path() / ("kova_menuhost_bench_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    tools::MovieSource source;
    tools::MovieFiles files;
    std::vector<std::uint8_t> archive, face;
    std::string error;
    // Each step feeds the next, and the chain stops at the first failure, whose message is left in
    // error.
    if (!tools::parseMovieSource(benchMovie(), "bench", &source, &error) || !tools::writeMovie(source, &files, &error) ||
        !tools::writeMovieArchive("menu", files, &archive, &error) ||
        !tools::writeFile(folder + "/menu.big", archive, &error) ||
        !tools::readFile(std::string(KOVA_GAME_DIR) + "/data/gui/fe_main.ttf", &face, &error)) {
      std::fprintf(stderr, "menu bench: %s\n", error.c_str());
      return;
    }
    ZYMAUX_installDefaults();
    g_zymHost.print = quiet;
    ZYMAUX_setContext(SGR_viewport(SGR_currentViewport()), nullptr, (folder + "/").c_str());
    font = MEM_alloc("bench font", static_cast<std::int32_t>(face.size()), 0);
    std::memcpy(font, face.data(), face.size());
    GUI_registerFontFile(font, static_cast<std::uint32_t>(face.size()));
    GUI_setFrontEndRunning(true);
    GUI_rebuildFonts();
    if (!ZYM_init()) return;
    ZymMovie* movie = nullptr;
    ZYM_registerMovie(&movie, "menu");
    // Loading needs repeated updates and pumps; the limit of 100000 rounds keeps a movie that
    // never loads from hanging the process.
    for (int i = 0; movie && !ZYM_isLoaded(movie) && i < 100000; ++i) {
      ZYM_update(0);
      ZYMAUX_pumpLoads();
    }
    if (!movie || !ZYM_isLoaded(movie)) return;
    ZYM_loadMovie("menu", "_level0");
    ZYM_releaseMovie(movie);
    ok = true;
  }
  ~Menu() {
    if (g_zymInitialised) ZYM_shutdown();
    GUI_shutdownFonts();
    std::error_code ec;
    // An empty folder means the set-up stopped before making one. The error code overload keeps a
    // failed removal from throwing out of the destructor.
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

Menu& menu() {
  // Built on the first call and kept until the process exits, so its cost falls outside the timed
  // loops and a failed set-up is not tried again.
  static Menu m;
  return m;
}

void BM_MenuFrame(benchmark::State& state) {
  if (!menu().ok) return state.SkipWithError("no menu");
  for (auto _ : state) {
    ZYM_update(33);
    SGR_beginFrame(1);
    ZYM_render();
    SGR_endFrame();
    ZYMAUX_deferredFreeStep();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond);

void BM_TextTexturesMade(benchmark::State& state) {
  if (!menu().ok) return state.SkipWithError("no menu");
  char text[32];
  int n = 0;
  for (auto _ : state) {
    // The rising number gives each iteration of a run a new string, so no texture can be reused
    // for a repeated text.
    std::snprintf(text, sizeof text, "Player %d", n++);
    ZymTextRequest r{};
    r.fontName = "DejaVu Sans";
    r.rect[2] = 300;
    r.rect[3] = 24;
    r.colour = 0xFFFFFF;
    r.fontSize = 18;
    r.text = text;
    std::int32_t lines = 0;
    ZYMAUX_releaseTextTexture(ZYMAUX_makeTextTexture(&r, &lines));
    ZYMAUX_deferredFreeStep();
  }
  state.counters["textures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextTexturesMade);

}  // namespace

BENCHMARK_MAIN();
