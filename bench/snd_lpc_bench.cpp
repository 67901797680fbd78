// The linear-prediction speech decoder: samples decoded per second over a
// chunk of 200 built frames (simple and entropy-coded pulses, full or half
// rate), read in mixer-sized pieces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/dsp_lpc.h"
#include "tools/lpc_frames.h"

namespace {

using namespace tools::lpc;

// Writes a synthetic bit stream of speech frames and times the decoder over it. frames() builds
// the header and the frames from a fixed seed before timing starts; BM_lpcDecode then starts a new
// decoder on them in each iteration and drains it. The argument picks full or half rate and goes
// into both the header and the pulse layout.
std::vector<std::uint8_t> frames(int count, int halfRate) {
  std::uint32_t seed = 99;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  Bits b;
  header(b, halfRate, 8, 3, 21);
  for (int f = 0; f < count; ++f) {
    const bool entropy = f % 2 == 0;
    // Even frames draw this first six-bit field from 0 to 23 and odd ones from 24 to 47, in step
    // with the pulse coding used below.
    b.put(entropy ? next(24) : 24 + next(24), 6);
    for (int k = 1; k < 4; ++k) b.put(20 + next(24), 6);
    for (int k = 0; k < 8; ++k) b.put(8 + next(16), 5);
    for (int s = 0; s < 4; ++s) {
      subframe(b, static_cast<int>(108 + next(108)), static_cast<int>(next(12)), static_cast<int>(next(40)));
      if (halfRate) {
        b.put(next(2), 1);
        b.put(0, 1);
      }
      int table = 0;
      // Half rate writes every second position, starting at 0 or 1 by the seed's low bit.
      for (int q = halfRate ? static_cast<int>(seed & 1) : 0; q < SND_LPC_SUBFRAME; q += halfRate ? 2 : 1) {
        const int v = static_cast<int>(next(7)) - 3;
        // The table returned for one value codes the next, starting from 0 in each subframe.
        if (entropy) table = entropyValue(b, table, v);
        else simple(b, v < 0 ? -2 : v > 0 ? 2 : 0);
      }
    }
  }
  return b.bytes;
}

void BM_lpcDecode(benchmark::State& state) {
  constexpr int kFrames = 200;
  const std::vector<std::uint8_t> chunk = frames(kFrames, static_cast<int>(state.range(0)));
  std::vector<float> out(256);
  std::int64_t samples = 0;
  for (auto _ : state) {
    SndLpcDecoder d;
    SND_lpcDecoderInit(&d);
    SND_lpcDecoderSetMode(&d, 0);
    d.headerFlag = 1;
    SND_lpcDecoderStart(&d, chunk.data(), static_cast<std::int32_t>(chunk.size()), kFrames * SND_LPC_FRAME_SAMPLES);
    int got;
    float* p;
    while ((got = SND_lpcDecoderRead(&d, &(p = out.data()), 250)) > 0) samples += got;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_lpcDecode)->Arg(0)->Arg(1)->ArgNames({"half_rate"});

}  // namespace
BENCHMARK_MAIN();
