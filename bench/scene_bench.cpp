// The scene renderer: frames per second at 1280 x 720 offscreen on OpenGL of
// the frame bracket with a clear, a textured quad of the shipped test page and
// 40 texts queued for slot 0 and drawn by the text buffer's pass; the same
// with 25 render objects of 2,000 lit triangles each in perspective; and page
// lookups per second by id in a set of 64 pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/shape.h"
#include "gfx/viewport.h"
#include "platform/big.h"
#include "platform/memory.h"
#include "port/window.h"
#include "scene/core/scenefont.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"
#include "tools/fileutil.h"
#include "tools/fsh_writer.h"
#include "tools/gfx_source.h"
#include "tools/gfx_viewer.h"

namespace {

// Two benchmarks draw whole frames and a third times page lookups without starting the renderer.
// The frame runs share one bracket: FONTBUFFER_beginFrame, SGR_beginFrame, the drawing, the queued
// texts, SGR_endFrame. Their objects, pages and fonts are built before the timed loop. Memory
// blocks that back pages or models are freed last, after whatever was made from them is gone. The
// quad's corners all go through vertex(), which puts them at depth 0.5.
void vertex(float x, float y) {
  const float p[3] = {x, y, 0.5f};
  SGR_vertex(p);
}

// A graphics object of `models` models that all draw one lit grid of 40 x 25
// quads (2,000 triangles) with white-to-green vertex colours.
std::string gridObject(int models) {
  // The grid has 41 x 26 = 1066 vertices and 40 x 25 x 6 = 6000 indices. The method and geoprim
  // text below repeats these counts as literals, so a change of size must be made there too.
  constexpr int kAcross = 40, kAlong = 25;
  std::string s = "data grid_state\n  u32 4 1 0 1 4 0 1 16 5 1 0 3 1 5 6 f:1 0xffffffff\nend\n";
  s += "data grid_lights\n  f32 0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0\nend\n";
  s += "data grid_vertices\n";
  char line[160];
  for (int z = 0; z <= kAlong; ++z)
    for (int x = 0; x <= kAcross; ++x) {
      // The heights run from 0 to 1.2 in steps of 0.3, which makes the surface uneven: x = 2, z =
      // 1 gives 17 % 5 = 2 and so 0.6.
      const float height = 0.3f * static_cast<float>((x * 7 + z * 3) % 5);
      // Seven 32-bit values make one vertex of 28 bytes, the figure in the static-stream line. x
      // runs from -20 to 20 and z from -12 to 13. The colour goes from 0xffffffff at the first
      // corner to 0xff82ff0f at the last, so both varying parts stay within two hex digits.
      std::snprintf(line, sizeof line, "  u32 f:%d f:%g f:%d f:0 f:1 f:0 0xff%02xff%02x\n", x - kAcross / 2, height,
                    z - kAlong / 2, 255 - 5 * z, 255 - 6 * x);
      s += line;
    }
  s += "end\ndata grid_indices\n";
  for (int z = 0; z < kAlong; ++z)
    for (int x = 0; x < kAcross; ++x) {
      // a and b are neighbours in one row, c and d the vertices below them, 41 further on. The
      // first quad gives 0 41 1 and 1 41 42; the last one ends at vertex 1065, well within 16
      // bits.
      const int a = z * (kAcross + 1) + x, b = a + 1, c = a + kAcross + 1, d = c + 1;
      std::snprintf(line, sizeof line, "  u16 %d %d %d %d %d %d\n", a, c, b, b, c, d);
      s += line;
    }
  s += "end\n";
  s += R"(method GridLit
  parameters Parameters State Vertices Indices ModelMatrix ViewMatrix ProjectionMatrix Lights
  streams
  effect 1
    technique 0
      pass
        vertex-format 0x52
        pixel-shader none
        stage-block
          set 0 colorop 3
          set 0 colorarg2 0
        end
      end
    end
  end
  program
    header 1 0
    slot
    geometry-state-b
    static-stream 0 28 0x52 0 0 @grid_vertices 1066 1 0 0
    static-indices 2 0 0 @grid_indices 6000
    slot
    slot
    slot
    slot
    nested 67
      lights 7 1
      world 4
      view 5
      projection 6
      segment-end
    end
  end
end
geoprim grid GridLit
  header 6000 1066 2000 0
  slot 0 @grid_state
  slot 0 0
  slot 0 0
  slot 0 @VEXL::ViewPort::gpModelMatrix
  slot 0 @VEXL::ViewPort::gpViewMatrix
  slot 0 @VEXL::ViewPort::gpProjectionMatrix
  slot 0 @grid_lights
  slot 0 0
end
)";
  // The models differ only in name: they share one geoprim and one light block, so the geometry is
  // stored once.
  for (int m = 0; m < models; ++m)
    s += "model grid" + std::to_string(m) + "\n  sphere 0 0 0 24\n  geoprim grid\n  symbol Light 1 @grid_lights\nend\n";
  return s;
}

// The renderer at 1280 x 720 on OpenGL with the scene font slots ready.
bool startRenderer(benchmark::State& state) {
  // The final 0 keeps a driver already set in the environment. This has to come before the video
  // start, which reads it.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  MEM_initDefault();  // 0 when an earlier run started it already
  // SkipWithError returns nothing, so the comma expression supplies the false.
  if (!port::videoInit()) return state.SkipWithError("no video"), false;
  SGR_setWindowed(1);
  SGR_setDisplayMode(1280, 720, 32, 32, 24, 1);
  SGR_init();
  if (!SGR_isDeviceUp()) return state.SkipWithError("no display"), false;
  SGR_setTextLogFlags(0);
  SCENEFONT_startup();
  SCENEFONT_load(nullptr, 0);
  return true;
}

// Takes down the fonts before the renderer, the reverse of the start. The heap stays up, which is
// why a later start may find it running.
void stopRenderer() {
  SCENEFONT_shutdown();
  SGR_shutdown();
}

// 40 texts queued for slot 0, drawn by the text buffer's pass.
void queuedTexts(const benchmark::State& state) {
  char text[64];
  // Two columns at x = 700 and 950 with 20 rows 16 apart: text 0 lands at (700, 20), text 39 at
  // (950, 324).
  for (int i = 0; i < 40; ++i) {
    std::snprintf(text, sizeof text, "Player %02d  %d", i, static_cast<int>(state.iterations() % 1000));
    SCENEFONT_drawText(static_cast<float>(700 + (i % 2) * 250), static_cast<float>(20 + 16 * (i / 2)), 0xFFFFFFFFu, text);
  }
  // Draws what the loop queued, so it has to follow the last text and come before the caller ends
  // the frame.
  RMFONTBUFFER_render();
}

void BM_FramesWithQueuedTexts(benchmark::State& state) {
  if (!startRenderer(state)) return;
  std::vector<std::uint8_t> big;
  std::string error;
  std::uint32_t offset = 0, size = 0;
  if (!tools::readFile(std::string(KOVA_GAME_DIR) + "/data/cmn/scene/scene.big", &big, &error) ||
      !BIG_findEntry(big.data(), big.size(), "testpages.fsh", 0, &offset, &size))
    return state.SkipWithError("no test pages (build the data set)");
  // The entry is copied into a block of its own, which the page set is built on; it is freed only
  // after the renderer has stopped.
  void* block = MEM_alloc("bench pages", static_cast<std::int32_t>(size), 0);
  std::memcpy(block, big.data() + offset, size);
  SGRTEX_createPool(1);
  const SgrShapeFile file{block, size};
  SgrPage* page = SGRTEX_getTexture(SGRTEX_createPages("Bench", 1, &file), SGRTEX_packId("test"));
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto _ : state) {
    FONTBUFFER_beginFrame();
    SGR_beginFrame(1);
    SGR_setOrtho(1);
    SGR_setImmediateMatrix(kIdentity);
    // If the page is not found, the quad is drawn with no texture and the run goes on.
    SGR_setTexture(page ? page->shape : nullptr);
    // Four corners in zigzag order, top left, top right, bottom left, bottom right, cover 512 x
    // 256 units. Each SGR_setUV precedes the vertex it belongs to.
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
    queuedTexts(state);
    SGR_endFrame();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  stopRenderer();
  MEM_free(block);
}
BENCHMARK(BM_FramesWithQueuedTexts)->Unit(benchmark::kMillisecond)->UseRealTime();

// 25 render objects of 2,000 triangles (lit by the light-block kind) in a
// 5 x 5 field seen in perspective, and 40 queued texts.
void BM_FramesWithRenderObjects(benchmark::State& state) {
  if (!startRenderer(state)) return;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!tools::assembleGfxObject(gridObject(25), "bench", ".", &bytes, &error)) return state.SkipWithError(error.c_str());
  void* image = MEM_alloc("bench object", static_cast<std::int32_t>(bytes.size()), 0);
  std::memcpy(image, bytes.data(), bytes.size());
  // One matrix per object in static storage, so the pointers handed to the renderer stay valid
  // through the whole run.
  static float matrices[25][16];
  std::vector<SgrRenderObject*> objects;
  for (int i = 0; i < 25; ++i) {
    SgrRenderObject* o = SGR_newObject("grd");
    objects.push_back(o);
    SgrModelSlot* slot = SGR_addModel(o, 0, 0, image, static_cast<std::uint32_t>(bytes.size()), "grid");
    if (!slot) return state.SkipWithError("the grid object does not load");
    float* m = matrices[i];
    std::memset(m, 0, sizeof matrices[i]);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    // Column i % 5 and row i / 5, centred on the origin: object 7 is column 2, row 1, at x = 0, z
    // = -30. A grid spans 40 by 25, so steps of 44 and 30 leave gaps of 4 and 5 between
    // neighbours.
    m[12] = 44.0f * static_cast<float>(i % 5 - 2);
    m[14] = 30.0f * static_cast<float>(i / 5 - 2);
    SGR_setModelMatrix(slot, m);
    SGR_setObjectTransform(o, m);
    SGR_sortObjectModels(o);
  }
  VEXL::Matrix4 view;
  // The eye is 90 up and 150 back, looking down at the middle of the field.
  const float eye[3] = {0.0f, 90.0f, -150.0f}, at[3] = {0.0f, 0.0f, 0.0f};
  tools::lookAtRH(&view, eye, at);
  for (auto _ : state) {
    FONTBUFFER_beginFrame();
    SGR_beginFrame(1);
    SGR_setOrtho(0);
    SGR_setPerspective(60.0f, 1.0f, 1000.0f);
    SGR_setViewMatrix(&view.m[0][0]);
    // An object that SGR_prepareObject turns down is left out of the frame.
    for (SgrRenderObject* o : objects)
      if (SGR_prepareObject(o)) SGR_drawObjectGroup(o, 0);
    // The texts are placed in screen coordinates, so the projection goes back to orthographic
    // first.
    SGR_setOrtho(1);
    queuedTexts(state);
    SGR_endFrame();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The objects were made from image, so they go first, then the renderer, and the memory last.
  SGR_deleteObjects();
  stopRenderer();
  MEM_free(image);
}
BENCHMARK(BM_FramesWithRenderObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageLookups(benchmark::State& state) {
  MEM_initDefault();  // 0 when the frame benchmark started it already
  // 64 pages of mode 2 (each shape its own page) in one set.
  std::string list;
  std::vector<tools::RgbaImage> images;
  // Entry i and images[i] are built in step, so each entry in the list has its 4 x 4 picture at
  // the same index.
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
    // 37 shares no factor with 64, so each page comes up exactly once, in a scattered order: 0,
    // 37, 10, 47 and so on. The ids are packed here to keep that work out of the timing.
    std::snprintf(id, sizeof id, "p%03d", (i * 37) % 64);
    ids[i] = SGRTEX_packId(id);
  }
  int n = 0;
  // The mask wraps the index after 63, so the lookups cycle through the whole set.
  for (auto _ : state) benchmark::DoNotOptimize(SGRTEX_getTexture(set, ids[n++ & 63]));
  state.SetItemsProcessed(state.iterations());
  // The pages were built on block, so they are released before it.
  SGRTEX_freeAll();
  MEM_free(block);
}
BENCHMARK(BM_PageLookups);

}  // namespace

BENCHMARK_MAIN();
