// Draws per second of the two seeded generators.
#include <benchmark/benchmark.h>

#include "platform/mathutil.h"

// Times one draw per iteration from MATH_simRandom, MATH_simRandomRange and MATH_random; each
// benchmark seeds its generator with 12345 before the loop, so that its runs start alike.
static void BM_simRandom(benchmark::State& state) {
  MATH_seedSimRandom(12345);
  for (auto _ : state) benchmark::DoNotOptimize(MATH_simRandom());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_simRandom);

static void BM_simRandomRange(benchmark::State& state) {
  MATH_seedSimRandom(12345);
  for (auto _ : state) benchmark::DoNotOptimize(MATH_simRandomRange(0, 99));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_simRandomRange);

static void BM_random(benchmark::State& state) {
  MATH_seedRandom(12345);
  // DoNotOptimize keeps the draw although nothing uses its result.
  for (auto _ : state) benchmark::DoNotOptimize(MATH_random());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_random);

BENCHMARK_MAIN();
