// The match effects on OpenGL, 1280 x 720 offscreen:
// - the stadium particle module with 1,000 live particles (floodlight glows
//   on both sides, 300 each, 100 depth-tested sparks and 300 blended puffs,
//   every group full) from an effect file made by the writer: frames of a
//   step and both draw passes (the first pass draws the blended puffs), and
//   frames of the second pass alone (every other group drawn, nothing
//   stepped); the rate counters give particles per second;
// - the shipped default scene from the broadcast camera while the replay wipe
//   runs (started again whenever it ends) and two sketch marks, a ring and a
//   curled arrow, are drawn on the pad (cleared and asked again every two
//   seconds of frames, so a stroke is always being drawn). A whole replay
//   needs a played match and the presentation; this draws the frame such a
//   replay draws, without them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/scene_stage.h"
#include "platform/crtrand.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "port/addr32.h"
#include "port/window.h"
#include "scene/core/scene_services.h"
#include "scene/core/sgr.h"
#include "scene/effects/particles.h"
#include "scene/effects/sketchpad.h"
#include "scene/effects/transitions.h"
#include "tools/fme_writer.h"

namespace {

// Lifetimes of half a second, so the 50 warm-up steps fill every group.
const char* kThousand = R"(
layer glow
  type 0
  lifetime 0.5
  population 300
  speed 200 0.5
  spread 180 180
  size 120 60
  colour 0xFFF0C0FF 0xFFA04000
end
layer spark
  type 1
  lifetime 0.5
  population 100
  speed 600 0.3
  spread 180 180
  size 80 20
  colour 0xFFA030FF 0xFF300000
end
layer puff
  type 2
  lifetime 0.5
  population 300
  speed 150 0.3
  spread 90 90
  size 100 150
  colour 0xC0C0C0A0 0x80808000
end
place glow at lamps
place spark at origin
place puff at origin
)";

class ParticleStage {
 public:
  ParticleStage() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    heap_ = MEM_initDefault() != 0;
    if (!port::videoRunning() && !port::videoInit()) return;
    SGR_setWindowed(1);
    SGR_setDisplayMode(1280, 720, 32, 32, 24, 1);
    SGR_init();
    if (!SGR_isDeviceUp()) return;
    services_ = SCENE_services();
    services_.cameraView = [](SceneCamera* out) {
      *out = SceneCamera{{0.0f, 0.0f, 3000.0f}, 0.0f, 0.0f, 0.0f, 1.0f, 20.0f, 20000.0f};
      return true;
    };
    SCENE_setServices(&services_);
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3000, 1};
    SGR_setViewMatrix(view);
    SGR_setPerspective(60.0f, 20.0f, 20000.0f);
    tools::EffectSource source;
    tools::StadiumPlaces places;
    places.lamps = {{800.0f, 400.0f, 0.0f}, {-800.0f, 400.0f, 0.0f}};  // one glow group each
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!tools::parseEffectSource(kThousand, "bench", &source, &error) ||
        !tools::writeEffectFile(source, places, 2, &bytes, &error))
      return;
    size_ = bytes.size();
    block_ = port::lowAlloc(size_);
    std::memcpy(block_, bytes.data(), size_);
    FX_generator().seed(1);
    RMPARTICLES_setFile(block_, static_cast<std::int32_t>(size_));
    RMPARTICLES_init();
    RMPARTICLES_renderPass(1);  // the warm-up
    ready_ = true;
  }
  ~ParticleStage() {
    RMPARTICLES_shutdown();
    if (block_) port::lowFree(block_, size_);
    SCENE_setServices(nullptr);
    SGR_shutdown();
    if (heap_) MEM_teardown();
  }
  ParticleStage(const ParticleStage&) = delete;
  ParticleStage& operator=(const ParticleStage&) = delete;

  bool ready() const { return ready_; }
  static std::int32_t live() {
    const RmParticlesStats s = RMPARTICLES_stats();
    std::int32_t n = 0;
    for (std::int32_t v : s.live) n += v;
    return n;
  }

 private:
  bool heap_ = false, ready_ = false;
  SceneServices services_{};
  void* block_ = nullptr;
  std::size_t size_ = 0;
};

// The argument: 1 steps and draws both passes, 0 only draws (pass 2).
void BM_ThousandParticles(benchmark::State& state) {
  ParticleStage stage;
  if (!stage.ready()) return state.SkipWithError("no display or no effect file");
  const bool step = state.range(0) != 0;
  std::int64_t particles = 0;
  for (auto _ : state) {
    SGR_beginFrame(1);
    if (step) RMPARTICLES_renderPass(1);
    RMPARTICLES_renderPass(2);
    SGR_endFrame();
    particles += ParticleStage::live();
  }
  state.counters["live"] = static_cast<double>(ParticleStage::live());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["particles"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThousandParticles)->ArgName("step")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The replay wipe (numbers 8 to 10 of the transition table show it).
constexpr std::int32_t kReplayWipe = 8;

void askMarks() {
  SKETCHPAD_clear();
  SGSM::SketchRequest ring;
  ring.kind = 1;
  ring.duration = 40;
  ring.x1 = 1500.0f, ring.z1 = 300.0f;
  SKETCHPAD_addSketch(ring);
  SGSM::SketchRequest arrow;
  arrow.kind = 0;
  arrow.duration = 60;
  arrow.x1 = 2400.0f, arrow.z1 = -900.0f, arrow.x2 = 900.0f, arrow.z2 = 700.0f;
  SKETCHPAD_addSketch(arrow);
}

void BM_DefaultSceneWithWipeAndSketch(benchmark::State& state) {
  if (!benchscene::startUp(state)) return;
  benchscene::placeMatch();
  if (!benchscene::loadScene()) return state.SkipWithError("the default scene does not load (build the data set)");
  TIMER_init(100);  // the transitions advance by the platform timer
  // The camera's view, which the marks are projected through; the first
  // frames also upload the scene's textures, so they are not timed.
  for (int i = 0; i < 10; ++i) SGSM_renderFrame();
  SKETCHPAD_create();
  std::int64_t frame = 0, wipes = 0;
  for (auto _ : state) {
    if (frame % 120 == 0) askMarks();
    if (!TRANSITION_isRunning()) {
      TRANSITION_playDefault(kReplayWipe, 0.0f);
      ++wipes;
    }
    SKETCHPAD_update(1);
    SGSM_renderFrame();
    ++frame;
  }
  SGR_endFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["wipes"] = static_cast<double>(wipes);
  state.counters["strokes"] = SKETCHPAD_get() ? SKETCHPAD_get()->used : 0;
  SKETCHPAD_destroy();
  SGSM_shutdownScene();
  benchscene::shutDown();
  TIMER_stop();
}
BENCHMARK(BM_DefaultSceneWithWipeAndSketch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
