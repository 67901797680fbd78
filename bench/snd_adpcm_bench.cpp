// The four-bit adaptive PCM decoder: samples decoded per second by each
// kernel over a chunk of random frames, read in mixer-sized pieces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/dsp_adpcm.h"
#include "audio/dsp_resample.h"

namespace {

// Times one decoder kernel per argument: 0 passes the base processor flag alone, 1 adds the SSE
// flag. The chunk is filled before the timed loop, and each iteration sets up a fresh decoder on
// it and reads until a call returns zero or less. The rate counts samples handed back, with
// decoder start-up inside the timing.
void BM_adpcmDecode(benchmark::State& state) {
  const std::uint32_t cpu = state.range(0) ? SND_CPU_BASE | SND_CPU_SSE : SND_CPU_BASE;
  constexpr int kFrames = 2000;
  std::vector<std::uint8_t> chunk(kFrames * SND_ADPCM_FRAME_BYTES);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    chunk[i] = static_cast<std::uint8_t>(seed >> 24);
    // Each frame's first byte keeps two random bits and gets a low nibble of 8 to 12: 0xB7 becomes
    // 0x3B.
    if (i % SND_ADPCM_FRAME_BYTES == 0) chunk[i] = static_cast<std::uint8_t>((chunk[i] & 0x30) | (8 + chunk[i] % 5));
  }
  std::vector<float> out(256);
  std::int64_t samples = 0;
  for (auto _ : state) {
    SndAdpcmDecoder d;
    SND_adpcmDecoderInit(&d, cpu);
    SND_adpcmDecoderStart(&d, chunk.data(), static_cast<std::int32_t>(chunk.size()), kFrames * 28);
    int got;
    while ((got = SND_adpcmDecoderRead(&d, out.data(), 250)) > 0) samples += got;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_adpcmDecode)->Arg(0)->Arg(1)->ArgNames({"sse"});

}  // namespace
BENCHMARK_MAIN();
