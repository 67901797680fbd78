// Executes per second of the demo model's skinned geoprim (the palette
// blended, the vertices skinned into a region of the skinned stream) on the
// recording device (log off), once per frame and many times in one frame;
// and the demo model's load and construction (checks, render methods with
// their effects and device buffers, texture records, the model).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/gfx_stage.h"
#include "gfx/rendermethod.h"
#include "tools/gfx_source.h"

namespace {

// The library on the recording device with a display set up, and the demo
// model assembled from its source.
class Stage {
 public:
  Stage() {
    std::string error;
    ready_ = gfx_.ready() && tools::buildGfxObject(KOVA_DATA_SRC "/gfx/demo.txt", &file_, &error);
  }
  bool ready() const { return ready_; }
  VEXL::Display* display() const { return gfx_.display(); }
  const std::vector<std::uint8_t>& file() const { return file_; }

 private:
  benchgfx::GfxStage gfx_;
  bool ready_ = false;
  std::vector<std::uint8_t> file_;
};

// The object in low memory, loaded and constructed.
class Demo {
 public:
  explicit Demo(const std::vector<std::uint8_t>& file) : size_(static_cast<std::uint32_t>(file.size())) {
    image_ = static_cast<std::uint8_t*>(MEM_alloc("demo", static_cast<std::int32_t>(size_), 0));
    std::memcpy(image_, file.data(), size_);
    loaded_ = loader_.Load(image_, size_);
  }
  ~Demo() {
    loader_.Unload();
    MEM_free(image_);
  }
  std::uint32_t* geoprim(const char* name) {
    void* a = nullptr;
    return loaded_ && loader_.GetAddr(name, "", &a) ? static_cast<std::uint32_t*>(a) : nullptr;
  }

 private:
  std::uint32_t size_;
  std::uint8_t* image_;
  DynamicLoader loader_;
  bool loaded_;
};

void skinnedExecutes(benchmark::State& state, bool newFrameEach) {
  Stage stage;
  if (!stage.ready()) {
    state.SkipWithError("no recording display");
    return;
  }
  Demo demo(stage.file());
  std::uint32_t* figure = demo.geoprim("figure");
  if (!figure) {
    state.SkipWithError("the demo model did not load");
    return;
  }
  int drawn = 0;
  for (auto _ : state) {
    VEXL::RenderMethod::ExecuteGeoprim(figure);
    // A frame of 64 draws grows the skinned stream to 64 regions once.
    if (newFrameEach || ++drawn % 64 == 0) stage.display()->Present();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SkinnedGeoprimOnePerFrame(benchmark::State& state) { skinnedExecutes(state, true); }
void BM_SkinnedGeoprimManyPerFrame(benchmark::State& state) { skinnedExecutes(state, false); }

void BM_DemoModelLoadAndConstruct(benchmark::State& state) {
  Stage stage;
  if (!stage.ready()) {
    state.SkipWithError("no recording display");
    return;
  }
  for (auto _ : state) {
    Demo demo(stage.file());
    benchmark::DoNotOptimize(demo.geoprim("figure"));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SkinnedGeoprimOnePerFrame);
BENCHMARK(BM_SkinnedGeoprimManyPerFrame);
BENCHMARK(BM_DemoModelLoadAndConstruct);

}  // namespace

BENCHMARK_MAIN();
