// LZ pack and unpack throughput on a few MB of mixed data: text-like words,
// repeats at every distance of the window, runs of one byte and random bytes,
// drawn from a fixed seed. Throughput is reported in MB/s of unpacked data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "platform/pack.h"

namespace {

// Builds 4,194,304 bytes of test data and times PACK_pack and PACK_unpack on it. Both benchmarks
// first call PACK_pack without an output buffer to learn the packed size, then allocate exactly
// that. Data and buffers are prepared before the timed loop, and each benchmark call holds its own
// Heap for its whole length.
constexpr std::size_t kDataSize = 4 << 20;

std::vector<std::uint8_t> makeData() {
  std::uint32_t s = 0x9E3779B9u;
  // A xorshift generator: its state must not be zero, or it would return zero for ever.
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  static const char* const kWords[] = {"pass ", "shot ",    "keeper ", "tackle ",       "corner ",
                                       "goal ", "offside ", "header ", "through ball ", "\n"};
  std::vector<std::uint8_t> d;
  d.reserve(kDataSize + 4096);
  while (d.size() < kDataSize) {
    // Of 20 kinds, 0 to 9 give a word, 10 to 14 a repeat, 15 a run and 16 to 19 random bytes.
    // Until 20,000 bytes exist, 10 to 14 give runs too, so a distance of up to 16,384 never
    // reaches before the start.
    std::uint32_t kind = next() % 20;
    if (kind < 10) {
      const char* w = kWords[next() % 10];
      d.insert(d.end(), w, w + std::strlen(w));
    } else if (kind < 15 && d.size() > 20000) {
      std::size_t distance = 1 + next() % 16384, length = 3 + next() % 300;
      // Copying byte by byte lets the source overlap the output: distance 1 repeats the last byte.
      for (std::size_t i = 0; i < length; ++i) d.push_back(d[d.size() - distance]);
    } else if (kind < 16) {
      d.insert(d.end(), 1 + next() % 600, static_cast<std::uint8_t>(next()));
    } else {
      for (std::uint32_t n = 1 + next() % 100; n; --n) d.push_back(static_cast<std::uint8_t>(next()));
    }
  }
  // The last piece can overshoot by up to 599 bytes, which the reserve covers; the excess is cut
  // here.
  d.resize(kDataSize);
  return d;
}

struct Heap {
  Heap() { MEM_initDefault(); }
  ~Heap() { MEM_teardown(); }
};

void BM_Pack(benchmark::State& state) {
  Heap heap;
  const std::vector<std::uint8_t> data = makeData();
  std::vector<std::uint8_t> out(PACK_pack(data.data(), data.size(), nullptr, 0, false));
  for (auto _ : state) {
    std::uint32_t n = PACK_pack(data.data(), data.size(), out.data(), out.size(), true);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  // Packed over unpacked size, so a smaller figure means better packing.
  state.counters["ratio"] = static_cast<double>(out.size()) / data.size();
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);

void BM_Unpack(benchmark::State& state) {
  Heap heap;
  const std::vector<std::uint8_t> data = makeData();
  std::vector<std::uint8_t> block(PACK_pack(data.data(), data.size(), nullptr, 0, false));
  PACK_pack(data.data(), data.size(), block.data(), block.size(), true);
  std::vector<std::uint8_t> out(data.size());
  for (auto _ : state) {
    std::uint32_t n = PACK_unpack(block.data(), block.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  // Checked once after the loop, outside the timing, against the last iteration's output.
  if (out != data) state.SkipWithError("unpacked data differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
