// 10,000 live particles stepped (expiry and a simple motion) and drawn (quads
// built and drawn in batches through the draw array) per second, on the
// recording device (log off).
#include <benchmark/benchmark.h>

#include "bench/gfx_stage.h"
#include "gfx/particle.h"
#include "gfx/viewport.h"

namespace {

void move(Particle* in, Particle*, std::int32_t count, ParticleSystemExtension* system) {
  const float dt = system->StepLength();
  for (std::int32_t i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) in[i].position[k] += in[i].velocity[k] * dt;
}
// Every particle lives on, so the count stays at 10,000.
float again(Particle*, ParticleSystemExtension*) { return 2.0f; }

void BM_TenThousandParticlesSteppedAndDrawn(benchmark::State& state) {
  benchgfx::GfxStage stage;
  if (!stage.ready()) {
    state.SkipWithError("no recording display");
    return;
  }
  VEXL::ViewPort* viewport = stage.display()->CreateViewPort();
  viewport->SetRect(0, 0, 64, 64, 0, 1);
  viewport->SetPerspective(60, 1, 1, 1000);
  {
    ParticleSystemExtension system(0);
    system.Init(10000);
    system.SetUpdateFunction(move);
    system.SetExpiryFunction(again);
    for (int i = 0; i < 10000; ++i) {
      Particle& p = system.Particles()[system.Emit(0.5f + static_cast<float>(i % 97) / 97.0f)];
      p.position[0] = static_cast<float>(i % 100);
      p.position[2] = -10.0f - static_cast<float>(i / 100);
      p.velocity[1] = 1.0f;
      p.angle = static_cast<float>(i % 256);
      p.startSize = 1.0f;
      p.endSize = 2.0f;
      p.startColour = 0xFFFFFFFFu;
      p.endColour = 0x00FF8000u;
    }
    for (auto _ : state) {
      viewport->Begin();
      system.Step(1.0f / 60.0f);
      system.Draw();
      viewport->End();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
  }
  stage.display()->DestroyViewPort(viewport);
}

BENCHMARK(BM_TenThousandParticlesSteppedAndDrawn);

}  // namespace

BENCHMARK_MAIN();
