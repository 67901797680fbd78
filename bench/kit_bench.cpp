// The generic-kit recolouring of one 256 x 256 kit texture with its mip
// chain, in 1:5:5:5 pixels and in compressed blocks, microseconds per texture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "scene/modules/rmplayer.h"

namespace {

const KitColours kKit{{0xFFF0F0F0u, 0xFF2040C0u, 0xFFC02020u}};

// A template of grey, red, blue and green areas with a fine grain, fixed seed.
std::vector<std::uint8_t> makeTexture(bool compressed) {
  std::size_t bytes = 0;
  for (int side = 256; side >= 4; side /= 2) bytes += compressed ? (side / 4) * (side / 4) * 8u : side * side * 2u;
  std::vector<std::uint8_t> out(bytes);
  std::uint32_t seed = 0x9E3779B9u;
  const std::uint16_t areas[4] = {0x5294, 0x7C00, 0x001F, 0x03E0};
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint16_t v = static_cast<std::uint16_t>(areas[(i / 512) % 4] ^ (seed >> 30));
    out[i] = static_cast<std::uint8_t>(v);
    out[i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

void recolour(benchmark::State& state, bool compressed) {
  const std::vector<std::uint8_t> source = makeTexture(compressed);
  std::vector<std::uint8_t> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(RMPLAYER_recolourKitTexture(work.data(), work.size(), 256, 256, 9, compressed, kKit));
  }
}

void BM_KitRecolour1555(benchmark::State& state) { recolour(state, false); }
void BM_KitRecolourCompressed(benchmark::State& state) { recolour(state, true); }
BENCHMARK(BM_KitRecolour1555)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitRecolourCompressed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
