// Applies per second of a geometry state and of a texture-stage block, on
// the recording device (log off), when nothing changed and when every state
// changes from one apply to the next.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "gfx/device.h"
#include "gfx/geoprimstate.h"
#include "gfx/stageblock.h"
#include "port/recdevice.h"
#include "port/window.h"

namespace {

namespace gfx = port::gfx;

// A recording device on a hidden window, installed as the library's device.
class Device {
 public:
  // Each step needs the one before it, and a failure just leaves the later pointers null. The
  // caller learns of it through ok(), and the destructor tests each pointer before releasing it.
  Device() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    recorder_.config.log = false;
    gfx::Recorder::install(&recorder_);
    video_ = port::videoInit();
    if (!video_) return;
    port::WindowDesc desc;
    desc.visible = false;
    window_ = port::windowCreate(desc);
    driver_ = gfx::createRecordingDriver(gfx::INTERFACE_VERSION);
    gfx::PresentParameters p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = gfx::FMT_X8R8G8B8;
    p.Windowed = 1;
    p.DeviceWindow = window_;
    // The new device goes straight into the library's global pointer, which ok() then tests, so no
    // separate success flag is kept.
    if (window_ && driver_) driver_->CreateDevice(0, gfx::DEVTYPE_HAL, window_, 0, &p, &VEXL::gpDevice);
  }
  // The device goes before the driver that made it, and both go before the window they were given.
  // The recorder is uninstalled in the body because recorder_ itself dies right after it.
  ~Device() {
    VEXL::ReleaseDeviceObject();
    if (driver_) driver_->Release();
    if (window_) port::windowDestroy(window_);
    if (video_) port::videoQuit();
    gfx::Recorder::install(nullptr);
  }
  bool ok() const { return VEXL::gpDevice != nullptr; }

 private:
  gfx::Recorder recorder_;
  bool video_ = false;
  port::Window* window_ = nullptr;
  gfx::Driver* driver_ = nullptr;
};

// The second state of the alternating pair. A field that equals the default here would drop out of
// the changing run and make it look cheaper.
VEXL::GeoPrimState otherState() {
  VEXL::GeoPrimState s;
  s.SetAlphaBlendMode(5);
  s.SetCullEnable(1);
  s.SetShading(2);
  s.SetDepthTestMethod(8);
  s.SetAlphaTestEnable(0);
  s.SetAlphaCompareValue(99);
  s.SetAlphaTestMethod(7);
  s.SetTransparencyMethod(1);
  s.SetZWriteEnable(0);
  s.fillMode = 2;
  s.patchSegments = 3.0f;
  return s;
}

void applyStates(benchmark::State& state, bool changing) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no recording device");
    return;
  }
  // Clears what an earlier run left in the cache, since this run has a new device.
  VEXL::GeoPrimState_resetCache();
  const VEXL::GeoPrimState a, b = otherState();
  bool flip = false;
  for (auto _ : state) {
    // With changing set, the applies go a, b, a, b; without it they are all a. The flag flips in
    // both cases, so the loop itself costs the same.
    VEXL::GeoPrimState::Apply(changing && flip ? &b : &a);
    flip = !flip;
  }
  state.SetItemsProcessed(state.iterations());
}

void applyBlocks(benchmark::State& state, bool changing) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no recording device");
    return;
  }
  VEXL::TextureStageBlock a, b;
  // The loop below fills stages 0 to 3 inclusive, so its bound must follow lastStage.
  b.lastStage = 3;
  for (std::uint32_t s = 0; s <= 3; ++s) {
    b.values[VEXL::COL_COLOROP][s] = gfx::TOP_MODULATE2X;
    b.values[VEXL::COL_ALPHAOP][s] = gfx::TOP_MODULATE;
    b.values[VEXL::COL_COLORARG2][s] = gfx::TA_TFACTOR;
  }
  // Seeds the cache with a, so even the first apply of the unchanged run finds nothing different.
  VEXL::TextureStageBlock::gCache = a;
  bool flip = false;
  for (auto _ : state) {
    VEXL::TextureStageBlock::Apply(changing && flip ? &b : &a);
    flip = !flip;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

static void BM_GeoPrimStateApplyUnchanged(benchmark::State& state) { applyStates(state, false); }
BENCHMARK(BM_GeoPrimStateApplyUnchanged);

static void BM_GeoPrimStateApplyChanged(benchmark::State& state) { applyStates(state, true); }
BENCHMARK(BM_GeoPrimStateApplyChanged);

static void BM_StageBlockApplyUnchanged(benchmark::State& state) { applyBlocks(state, false); }
BENCHMARK(BM_StageBlockApplyUnchanged);

static void BM_StageBlockApplyChanged(benchmark::State& state) { applyBlocks(state, true); }
BENCHMARK(BM_StageBlockApplyChanged);

BENCHMARK_MAIN();
