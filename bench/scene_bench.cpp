// The scene renderer: frames per second at 1280 x 720 offscreen on OpenGL of
// the frame bracket with a clear, a textured quad of the shipped test page and
// 40 texts queued for slot 0 and drawn by the text buffer's pass; and page
// lookups per second by id in a set of 64 pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/shape.h"
#include "platform/big.h"
#include "platform/memory.h"
#include "port/window.h"
#include "scene/core/scenefont.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"
#include "tools/fileutil.h"
#include "tools/fsh_writer.h"

namespace {

void vertex(float x, float y) {
  const float p[3] = {x, y, 0.5f};
  SGR_vertex(p);
}

void BM_FramesWithQueuedTexts(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!port::videoInit() || MEM_initDefault() == 0) return state.SkipWithError("no video or heap");
  SGR_setWindowed(1);
  SGR_setDisplayMode(1280, 720, 32, 32, 24, 1);
  SGR_init();
  if (!SGR_isDeviceUp()) return state.SkipWithError("no display");
  SGR_setTextLogFlags(0);
  std::vector<std::uint8_t> big;
  std::string error;
  std::uint32_t offset = 0, size = 0;
  if (!tools::readFile(std::string(KOVA_GAME_DIR) + "/data/cmn/scene/scene.big", &big, &error) ||
      !BIG_findEntry(big.data(), big.size(), "testpages.fsh", 0, &offset, &size))
    return state.SkipWithError("no test pages (build the data set)");
  void* block = MEM_alloc("bench pages", static_cast<std::int32_t>(size), 0);
  std::memcpy(block, big.data() + offset, size);
  SGRTEX_createPool(1);
  const SgrShapeFile file{block, size};
  SgrPage* page = SGRTEX_getTexture(SGRTEX_createPages("Bench", 1, &file), SGRTEX_packId("test"));
  SCENEFONT_startup();
  SCENEFONT_load(nullptr, 0);
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  char text[64];
  for (auto _ : state) {
    FONTBUFFER_beginFrame();
    SGR_beginFrame(1);
    SGR_setOrtho(1);
    SGR_setImmediateMatrix(kIdentity);
    SGR_setTexture(page ? page->shape : nullptr);
    SGR_beginPrims(2);
    SGR_setUV(0, 0, 0, 1);
    vertex(100, 100);
    SGR_setUV(1, 0, 0, 1);
    vertex(612, 100);
    SGR_setUV(0, 1, 0, 1);
    vertex(100, 356);
    SGR_setUV(1, 1, 0, 1);
    vertex(612, 356);
    SGR_endPrims();
    for (int i = 0; i < 40; ++i) {
      std::snprintf(text, sizeof text, "Player %02d  %d", i, static_cast<int>(state.iterations() % 1000));
      SCENEFONT_drawText(static_cast<float>(700 + (i % 2) * 250), static_cast<float>(20 + 16 * (i / 2)), 0xFFFFFFFFu, text);
    }
    RMFONTBUFFER_render();
    SGR_endFrame();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SCENEFONT_shutdown();
  SGR_shutdown();
  MEM_free(block);
}
BENCHMARK(BM_FramesWithQueuedTexts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageLookups(benchmark::State& state) {
  MEM_initDefault();  // 0 when the frame benchmark started it already
  // 64 pages of mode 2 (each shape its own page) in one set.
  std::string list;
  std::vector<tools::RgbaImage> images;
  for (int i = 0; i < 64; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "entry s%03d\n  image x.png\n  layout TXLY,p%03d,2,0,4,4,1,0\n  metal 64\n", i, i);
    list += line;
    tools::RgbaImage image;
    image.resize(4, 4);
    images.push_back(image);
  }
  tools::FshSpec spec;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!tools::parseFshList(list, "bench", &spec, &error) || !tools::writeFsh(spec, images, &bytes, &error))
    return state.SkipWithError(error.c_str());
  void* block = MEM_alloc("bench archive", static_cast<std::int32_t>(bytes.size()), 0);
  std::memcpy(block, bytes.data(), bytes.size());
  const SgrShapeFile file{block, bytes.size()};
  SgrPageSet* set = SGRTEX_createPages("Look", 1, &file);
  std::uint32_t ids[64];
  for (int i = 0; i < 64; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "p%03d", (i * 37) % 64);
    ids[i] = SGRTEX_packId(id);
  }
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SGRTEX_getTexture(set, ids[n++ & 63]));
  state.SetItemsProcessed(state.iterations());
  SGRTEX_freeAll();
  MEM_free(block);
}
BENCHMARK(BM_PageLookups);

}  // namespace

BENCHMARK_MAIN();
