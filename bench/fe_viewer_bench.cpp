// What the menus' 3D views cost: "3D_player" draws per second of the viewer
// holding four figures, at 1280 x 720 on the OpenGL back-end offscreen (one
// frame each: open, the view drawn into a 400 x 600 rectangle, present), and
// "tactics_icon_double" requests per second on the shipped database, formation
// index and icon archive (ten slots, the connection list of a formation).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/asyncfile.h"
#include "platform/asynchloader.h"
#include "platform/big.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/memory.h"
#include "port/window.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/viewer/feplayer.h"
#include "teamai/formation.h"
#include "teamai/formation_format.h"
#include "teamai/tacicon_data.h"
#include "teamai/tacicon_format.h"

namespace {

// Times the 3D player view and the tactics icon request on the game's own data. underGame turns a
// relative path into one under the game folder; it fails if the path and its terminator do not
// fit, or if the file does not exist. platform installs it as the loader's resolver during a setup
// that runs once and serves both benchmarks. The draw benchmark opens video and renderer for
// itself and closes them afterwards, while the icon benchmark works from an archive it keeps in
// memory.
bool underGame(char* out, const char* path, std::size_t capacity) {
  const std::string p = (std::filesystem::path(KOVA_GAME_DIR) / path).string();
  if (p.size() >= capacity) return false;
  std::memcpy(out, p.c_str(), p.size() + 1);
  return std::filesystem::exists(p);
}

bool platform() {
  static const bool ok = [] {
    if (MEM_initDefault() == 0 || !CONFIG_create()) return false;
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    System::AsynchLoader::setResolver(underGame);
    if (!System::AsynchLoader::create(nullptr, 500) || !System::AsynchLoader::loadIndex("no-index.fat", 300))
      return false;
    CONFIG_setString("DB_NAME", KOVA_GAME_DIR "/data/cmn/kova.db");
    return true;
  }();
  return ok;
}

void BM_ViewerDraw(benchmark::State& state) {
  // The last argument 0 keeps a driver that the environment already names. The variable has to be
  // set before videoInit for it to take effect.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!platform() || !port::videoInit()) {
    state.SkipWithError("no platform or video");
    return;
  }
  SGR_setHeadless(false);
  SGR_setWindow(nullptr);
  SGR_setWindowed(1);
  SGR_setDisplayMode(1280, 720, 32, 32, 16, 1);
  SGR_init();
  if (!SGR_isInitialised()) {
    state.SkipWithError("no renderer");
    return;
  }
  GUI::gameCommand("game_3Dplayer_init",
                   "player_id1=1&team_id1=1&player_id2=2&team_id2=1&player_id3=3&team_id3=1&player_id4=4&team_id4=1");
  // The result of the init command is not looked at, so this check is what tells whether there is
  // anything to draw.
  if (!FEPLAYER_sceneLoaded()) {
    state.SkipWithError("the viewer's scene did not load");
    return;
  }
  for (int i = 0; i < FEPLAYER_MAX_HELD; ++i) g_sceneVars.player[i].bOnField = 1;  // all four drawn
  for (auto _ : state) {
    SGR_beginFrame(1);
    // The four numbers are edges, not a position and a size: 840 - 440 is 400 wide and 660 - 60 is
    // 600 high.
    GUI::customControl("3D_player", 440.0f, 60.0f, 840.0f, 660.0f);
    SGR_endFrame();
  }
  state.SetItemsProcessed(state.iterations());
  // Closed in the reverse order of opening: the viewer's scene, then the renderer, then the video.
  GUI::gameCommand("game_3Dplayer_shutdown", "1");
  SGR_shutdown();
  port::videoQuit();
}
BENCHMARK(BM_ViewerDraw)->Unit(benchmark::kMillisecond);

void BM_TacticsIconDouble(benchmark::State& state) {
  if (!platform()) {
    state.SkipWithError("no platform");
    return;
  }
  // The icon archive is handed over as a pointer into these bytes, so they must stay in place
  // while requests run. Being static, the file is also read only once when the benchmark function
  // is called again.
  static const std::vector<std::uint8_t> ai = [] {
    std::ifstream in(KOVA_GAME_DIR "/data/cmn/be/ai.big", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  std::uint32_t offset = 0, size = 0;
  // Both searches write to the same offset and size, so the formation index must be loaded before
  // the second search replaces them. The short-circuit order of the conditions ensures that.
  if (!BIG_findEntry(ai.data(), ai.size(), FORMATION_ARCHIVE_NAME, 0, &offset, &size) ||
      !FORMATION_loadIndex(ai.data() + offset, size) ||
      !BIG_findEntry(ai.data(), ai.size(), TACICON_ARCHIVE_NAME, 0, &offset, &size)) {
    state.SkipWithError("no AI archive");
    return;
  }
  TACTICSICON_setArchive(ai.data() + offset, size);
  System::KovaString reply;
  GUI::dataRequest("tactics_icon_data_load_start", reply);
  GUI::dataRequest("tactics_icon_data_load_end", reply);
  GUI::gameCommand("tactics_icon_formation_change", "formationname=4_4_2N");
  std::string request = "tactics_icon_double?team=1";
  // Adds player0=1 up to player9=10.
  for (int i = 0; i < 10; ++i) request += "&player" + std::to_string(i) + "=" + std::to_string(i + 1);
  for (auto _ : state) {
    // Each round starts from an empty reply, and the assignment is part of the timed work.
    reply = System::KovaString();
    GUI::dataRequest(request.c_str(), reply);
    benchmark::DoNotOptimize(reply.length());
  }
  state.SetItemsProcessed(state.iterations());
  GUI::gameCommand("tactics_icon_data_purge", "1");
  TACTICSICON_setArchive(nullptr, 0);
}
BENCHMARK(BM_TacticsIconDouble);

}  // namespace

BENCHMARK_MAIN();
