// The game link between machines in one process (in-memory devices, one
// manual clock): combined frames built and fetched per second with 2 and 4
// machines on a LAN, and the cost of one service tick of a LAN host with
// three clients whose records keep coming.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "online/gamelink/localnet.h"
#include "platform/memory.h"

namespace {

void start() {
  if (!HEAP_get(0)) MEM_initDefault();
}

std::intptr_t ptr(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

// Every machine sends one record, then ticks pass until every machine has fetched the frame.
void BM_FramesPerSecond(benchmark::State& state) {
  start();
  const int machines = static_cast<int>(state.range(0));
  Comm::LocalNet net;
  net.star(machines);
  std::uint8_t record[58] = {1, 2, 3};
  std::uint8_t frame[COMM_PACKET_BYTES];
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < machines; ++i) net.at(i).control(27, ptr(record), sizeof record);
    int fetched = 0;
    while (fetched < machines) {
      net.step();
      for (int i = 0; i < machines; ++i)
        if (net.at(i).control(28, ptr(frame), 0) == COMM_KIND_FRAME) ++fetched;
    }
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesPerSecond)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// One COMM_service tick of the host of four machines, with every machine's
// record of the tick already queued.
void BM_HostServiceTick(benchmark::State& state) {
  start();
  Comm::LocalNet net;
  net.star(4);
  std::uint8_t record[58] = {4, 5, 6};
  std::uint8_t frame[COMM_PACKET_BYTES];
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 4; ++i) net.at(i).control(27, ptr(record), sizeof record);
    for (int i = 1; i < 4; ++i) net.at(i).service();
    state.ResumeTiming();
    net.at(0).service();
    state.PauseTiming();
    for (int i = 0; i < 4; ++i) net.at(i).service();
    for (int i = 0; i < 4; ++i)
      while (net.at(i).control(28, ptr(frame), 0)) {
      }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HostServiceTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
