// Shape work on one 256 × 256 texture page of photo-like pixels: the
// conversion to R5G6B5, DXT1 packing, a full mip chain; and the vertex
// transform's rotate, translate, save and project kernel per vertex.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gfx/dxt.h"
#include "gfx/mipmap.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "platform/memory.h"
#include "platform/xform.h"

namespace {

struct Heap {
  Heap() { MEM_initDefault(); }
  ~Heap() { MEM_teardown(); }
};

// Smooth shading with fine grain, from a fixed seed.
void* makePage() {
  void* s = SHAPE_create(256, 256, 32, 0, 0, 0, 0, 64);
  std::uint32_t seed = 0x9E3779B9u;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint32_t grain = seed >> 29;
      SHAPE_setPixel(s, x, y, 0, 0xFF000000u | (x + grain) << 16 | ((y + grain) & 255) << 8 | ((x + y) / 2));
    }
  return s;
}

constexpr std::int64_t kPagePixels = 256 * 256;

// Runs make on the page each iteration and releases its result.
void pageBench(benchmark::State& state, void* (*make)(const void* page)) {
  Heap heap;
  void* page = makePage();
  for (auto _ : state) {
    void* r = make(page);
    benchmark::DoNotOptimize(r);
    SHAPE_release(r);
  }
  SHAPE_release(page);
  state.SetItemsProcessed(state.iterations() * kPagePixels);
}

void BM_ConvertPageTo565(benchmark::State& state) {
  pageBench(state, [](const void* p) { return SHAPE_converttype(p, SHAPE_RGB565, 1, 0, -1); });
}
BENCHMARK(BM_ConvertPageTo565)->Unit(benchmark::kMicrosecond);

void BM_Dxt1PackPage(benchmark::State& state) {
  pageBench(state, [](const void* p) { return SHAPE_dxtPack(p, 1, 100); });
}
BENCHMARK(BM_Dxt1PackPage)->Unit(benchmark::kMillisecond);

void BM_BuildAllMipsOfPage(benchmark::State& state) { pageBench(state, SHAPE_buildAllMips); }
BENCHMARK(BM_BuildAllMipsOfPage)->Unit(benchmark::kMicrosecond);

// Kernel 30: rotate, translate, save and project, 4096 vertices a call.
void BM_TransformKernel30(benchmark::State& state) {
  constexpr int kCount = 4096;
  std::vector<float> in(kCount * 3), out(kCount * 8), save(kCount * 3);
  for (int i = 0; i < kCount; ++i) {
    in[3 * i] = static_cast<float>(i % 64) - 32.0f;
    in[3 * i + 1] = static_cast<float>(i / 64) - 32.0f;
    in[3 * i + 2] = 50.0f + static_cast<float>(i % 7);
  }
  const Mat3 m{{{0.8f, 0.1f, -0.3f}, {0.2f, 0.9f, 0.4f}, {0.3f, -0.2f, 0.85f}}};
  const Vec3 t{1.0f, 2.0f, 30.0f};
  XFORM_setProjection(0, 0, 640, 480, 1.0f, 1000.0f, 0.125f, 0.1f);
  XFORM_setMatrix(&m);
  XFORM_setOffset(&t);
  XFORM_setSourceCopy(save.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(XFORM_transformArray(0x1E, kCount, in.data(), out.data()));
    benchmark::ClobberMemory();
  }
  XFORM_setMatrix(nullptr);
  XFORM_setOffset(nullptr);
  XFORM_setSourceCopy(nullptr);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_TransformKernel30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
