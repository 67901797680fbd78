// The serial device over a pseudo-terminal pair (one device on the slave,
// the other on the master): 64-byte packets per second one way, with the
// line set to 115,200 baud (a pseudo-terminal does not throttle) and left
// at its own settings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "online/netlib/packetdevice.h"
#include "platform/memory.h"
#include "port/serial.h"

namespace {

void start() {
  static bool started = false;
  if (started) return;
  if (!HEAP_get(0)) MEM_initDefault();
  NETLIB_start();
  started = true;
}

void BM_SerialPtyPair(benchmark::State& state) {
  start();
  port::serial::Pty pty;
  if (!port::serial::openPty(&pty)) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const Comm::PacketDeviceOps* ops = SERIALDEVICE_ops();
  Comm::PacketDevice* a = ops->create(254, 64, 64);
  Comm::PacketDevice* b = ops->create(254, 64, 64);
  std::string line = pty.slavePath;
  if (state.range(0)) line += ":115200";
  ops->listen(a, line.c_str());
  ops->connect(b, ("TAPI" + std::to_string(pty.master)).c_str());
  while (ops->status(a) != Comm::DEVICE_STATUS_CONNECTED || ops->status(b) != Comm::DEVICE_STATUS_CONNECTED)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::uint8_t packet[64] = {};
  std::int64_t received = 0;
  for (auto _ : state) {
    while (ops->send(b, packet, sizeof packet, 0) <= 0) {
      std::uint8_t in[300];
      while (ops->recv(a, in, sizeof in, nullptr) > 0) ++received;
      std::this_thread::yield();
    }
    std::uint8_t in[300];
    while (ops->recv(a, in, sizeof in, nullptr) > 0) ++received;
  }
  state.counters["received"] = static_cast<double>(received);
  state.SetItemsProcessed(state.iterations());
  ops->destroy(a);
  ops->destroy(b);
  port::serial::close(pty.master);
}
BENCHMARK(BM_SerialPtyPair)->Arg(0)->Arg(1)->ArgNames({"baud115200"})->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
