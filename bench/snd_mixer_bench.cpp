// The sound library's software mixer: 32 looping software voices at mixed
// pitches on four output channels at 22050 Hz, with linear and with cubic
// resampling. The "realtime" counter is seconds of sound mixed per second
// (the goal is at least 50 on one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/snd_mixer.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"

namespace {

void BM_mixer32Voices(benchmark::State& state) {
  if (!HEAP_get(0)) MEM_initDefault();
  const bool cubic = state.range(0) != 0;
  SndSettings s;
  s.outputRate = 22050;
  s.mainChannels = 4;
  s.softwareVoices = 32;
  s.resamplerQuality = cubic ? 60 : 25;
  void* block = MEM_alloc("SND::heap", 0x40000, 0);
  if (!block || SND_coreStart(block, 0x40000, s) != 0) {
    state.SkipWithError("the library core did not start");
    return;
  }
  std::vector<std::int16_t> wave(8000);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>((i * 131 % 4001) - 2000);
  for (int k = 0; k < 32; ++k) {
    SndLayerStart p;
    p.sampleRate = static_cast<std::uint16_t>(k % 2 ? 22050 : 44100);
    p.codec = 8;
    p.count = static_cast<std::int32_t>(wave.size());
    p.loopStart = 50;
    p.loopEnd = 7900;
    p.data[0] = wave.data();
    p.pitchFactor = static_cast<std::uint16_t>(2600 + 181 * k);  // 0.63 to 2.0
    p.azimuth = static_cast<std::int16_t>(k * 2048);
    p.volume = 40;
    SND_voiceStartLayer(p);
  }
  // 10 ms of output per control tick, on multiples of 16 frames.
  const int blockFrames = 224;
  std::vector<std::int16_t> out(static_cast<std::size_t>(blockFrames) * g_snd.outputs);
  std::int64_t frames = 0;
  for (auto _ : state) {
    SND_controlTick();
    SND_mixFrames(out.data(), blockFrames);
    benchmark::DoNotOptimize(out.data());
    frames += blockFrames;
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / 22050.0, benchmark::Counter::kIsRate);
  SND_coreStop();
  MEM_free(block);
}

BENCHMARK(BM_mixer32Voices)->Arg(0)->Arg(1)->ArgName("cubic");

}  // namespace

BENCHMARK_MAIN();
