// Executes per second of the demo model's skinned geoprim (the palette
// blended, the vertices skinned into a region of the skinned stream) on the
// recording device (log off), once per frame and many times in one frame;
// and the demo model's load and construction (checks, render methods with
// their effects and device buffers, texture records, the model).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gfx/library.h"
#include "gfx/rendermethod.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/recdevice.h"
#include "port/window.h"
#include "tools/gfx_source.h"

namespace {

namespace gfx = port::gfx;

// The library on the recording device with a display set up, and the demo
// model assembled from its source.
class Stage {
 public:
  Stage() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    recorder_.config.log = false;
    gfx::Recorder::install(&recorder_);
    heap_ = MEM_initDefault() != 0;
    video_ = port::videoRunning() || port::videoInit();
    if (!heap_ || !video_) return;
    VEXL::SetReportFunction([](const char*) {});
    VEXL::SetDriverFactory(gfx::createRecordingDriver);
    library_ = new VEXL::Library;
    if (!VEXL::Initialize()) return;
    port::WindowDesc desc;
    desc.visible = false;
    window_ = port::windowCreate(desc);
    display_ = library_->CreateDisplay();
    display_->SetTargetSize(64, 64);
    display_->SetWindowMode(3);
    display_->SetExternalWindow(&window_);
    std::string error;
    ready_ = window_ && display_->InitDevice() == 1 && tools::buildGfxObject(KOVA_DATA_SRC "/gfx/demo.txt", &file_, &error);
  }
  ~Stage() {
    VEXL::Shutdown();
    delete library_;
    if (window_) port::windowDestroy(window_);
    VEXL::SetDriverFactory(nullptr);
    VEXL::SetReportFunction(nullptr);
    gfx::Recorder::install(nullptr);
    if (heap_) MEM_teardown();
  }
  bool ready() const { return ready_; }
  VEXL::Display* display() const { return display_; }
  const std::vector<std::uint8_t>& file() const { return file_; }

 private:
  gfx::Recorder recorder_;
  bool heap_ = false, video_ = false, ready_ = false;
  VEXL::Library* library_ = nullptr;
  port::Window* window_ = nullptr;
  VEXL::Display* display_ = nullptr;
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
