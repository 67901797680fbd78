// Heap allocation against the C library's malloc/free on one mixed workload:
// varied sizes, frees interleaved with allocations, the same deterministic
// sequence for both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/memory.h"
#include "port/addr32.h"

namespace {

constexpr int kLiveSlots = 1024;
constexpr int kSteps = 50000;
constexpr std::int32_t kHeapSize = 64 << 20;

struct Step {
  std::uint16_t slot;
  std::int32_t size;
};

// xorshift32 from a fixed seed: every run replays the same sequence.
std::vector<Step> makeWorkload() {
  std::uint32_t s = 0x2545F491u;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  std::vector<Step> steps;
  steps.reserve(kSteps);
  for (int i = 0; i < kSteps; ++i) {
    auto slot = static_cast<std::uint16_t>(next() % kLiveSlots);
    std::uint32_t kind = next() % 100;
    std::int32_t size;
    if (kind < 70)
      size = static_cast<std::int32_t>(8 + next() % 256);  // small records
    else if (kind < 97)
      size = static_cast<std::int32_t>(256 + next() % 4096);  // buffers
    else
      size = static_cast<std::int32_t>(16384 + next() % 65536);  // large blocks
    steps.push_back({slot, size});
  }
  return steps;
}

const std::vector<Step>& workload() {
  static const std::vector<Step> steps = makeWorkload();
  return steps;
}

// A slot that holds a block is freed; an empty one gets a new block.
template <class Alloc, class Free>
void run(const std::vector<Step>& steps, Alloc alloc, Free release) {
  void* live[kLiveSlots] = {};
  for (const Step& st : steps) {
    void*& p = live[st.slot];
    if (p) {
      release(p);
      p = nullptr;
    } else {
      p = alloc(st.size);
      if (p) static_cast<unsigned char*>(p)[0] = 1;
      benchmark::DoNotOptimize(p);
    }
  }
  for (void* p : live)
    if (p) release(p);
}

struct BenchHeap {
  BenchHeap() {
    memory = port::lowAlloc(kHeapSize);
    slot = HEAP_findFreeSlot();
    ok = memory && slot < MEM_HEAP_SLOTS && HEAP_create(slot, "bench", memory, kHeapSize, 16, 128, 0, false, false, true) > 0;
  }
  ~BenchHeap() {
    if (ok) HEAP_destroy(slot);
    if (memory) port::lowFree(memory, kHeapSize);
  }
  void runOnce() const {
    std::uint32_t flags = static_cast<std::uint32_t>(slot);
    run(workload(), [flags](std::int32_t n) { return MEM_alloc("bench::block", n, flags); }, [](void* p) { MEM_free(p); });
  }
  void* memory = nullptr;
  int slot = MEM_HEAP_SLOTS;
  bool ok = false;
};

void runMalloc() {
  run(workload(), [](std::int32_t n) { return std::malloc(static_cast<std::size_t>(n)); }, [](void* p) { std::free(p); });
}

void BM_HeapMixed(benchmark::State& state) {
  BenchHeap heap;
  if (!heap.ok) {
    state.SkipWithError("no low memory for the heap");
    return;
  }
  for (auto _ : state) heap.runOnce();
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_HeapMixed)->Unit(benchmark::kMicrosecond);

void BM_MallocMixed(benchmark::State& state) {
  for (auto _ : state) runMalloc();
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_MallocMixed)->Unit(benchmark::kMicrosecond);

// Both in turn within each iteration; the counter heap/malloc is the ratio of
// their times (below 1: the heap is faster).
void BM_HeapVsMalloc(benchmark::State& state) {
  BenchHeap heap;
  if (!heap.ok) {
    state.SkipWithError("no low memory for the heap");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double heapNs = 0, mallocNs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    heap.runOnce();
    auto t1 = Clock::now();
    runMalloc();
    auto t2 = Clock::now();
    heapNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    mallocNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  double steps = static_cast<double>(state.iterations()) * kSteps;
  state.counters["heap_ns_per_op"] = heapNs / steps;
  state.counters["malloc_ns_per_op"] = mallocNs / steps;
  state.counters["heap/malloc"] = mallocNs > 0 ? heapNs / mallocNs : 0;
}
BENCHMARK(BM_HeapVsMalloc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
