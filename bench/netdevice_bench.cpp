// The UDP device on loopback: packets per second and the median one-way
// latency of a device pair at 0% and 5% loss (the fault layer), and the
// receive routine's cost per datagram with 8 devices on one socket.
#include <benchmark/benchmark.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "online/netlib/packetdevice.h"
#include "platform/memory.h"
#include "port/net.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both benchmarks drive the devices through the UDPDEVICE_ops table and finish the handshake
// before timing starts, by calling UDPDEVICE_service until the status reads connected. The pair
// run carries a send timestamp in each packet and works out the latency on arrival. The
// eight-device run writes raw datagrams from plain sockets instead, so no sending device takes
// part. start() does its work once per process, since the benchmark library may call a benchmark
// function several times.
void start() {
  static bool started = false;
  if (started) return;
  if (!HEAP_get(0)) MEM_initDefault();
  NETLIB_start();
  started = true;
}

// Listening on ":0" leaves the choice of port to the system, so the number is read back from the
// bound address. It is held in network byte order, hence ntohs.
int portOf(Comm::Socket* s) {
  sockaddr_in a{};
  NETLIB_socketInfo(s, netlibCode("bind"), &a, sizeof a);
  return ntohs(a.sin_port);
}

void BM_UdpPair(benchmark::State& state) {
  start();
  port::net::Faults faults;
  faults.lossPercent = static_cast<int>(state.range(0));
  faults.seed = 5;
  // Set before the devices are created, so the handshake runs under the same loss as the data.
  port::net::setFaults(faults);
  const Comm::PacketDeviceOps* ops = UDPDEVICE_ops();
  Comm::PacketDevice* a = ops->create(254, 32, 32);
  Comm::PacketDevice* b = ops->create(254, 32, 32);
  ops->listen(a, ":0");
  ops->connect(b, ("127.0.0.1:" + std::to_string(portOf(a->socket))).c_str());
  while (ops->status(a) != Comm::DEVICE_STATUS_CONNECTED || ops->status(b) != Comm::DEVICE_STATUS_CONNECTED)
    UDPDEVICE_service();
  std::vector<double> latencies;
  std::uint8_t packet[64] = {};
  std::int64_t received = 0;
  // Empties a's receive queue. Both ends read one steady clock, so arrival time minus the stamp in
  // the first 8 bytes is the one-way time; dividing by 1000 gives microseconds where the clock
  // counts nanoseconds.
  auto take = [&] {
    std::uint8_t in[300];
    while (ops->recv(a, in, sizeof in, nullptr) > 0) {
      std::int64_t sentAt;
      std::memcpy(&sentAt, in, sizeof sentAt);
      latencies.push_back(static_cast<double>(Clock::now().time_since_epoch().count() - sentAt) / 1000.0);
      ++received;
    }
  };
  for (auto _ : state) {
    std::int64_t now = Clock::now().time_since_epoch().count();
    std::memcpy(packet, &now, sizeof now);
    while (ops->send(b, packet, sizeof packet, 0) == 0) take();
    take();
  }
  // What is still on its way arrives before the figures are taken.
  auto until = Clock::now() + std::chrono::seconds(5);
  while (received < static_cast<std::int64_t>(state.iterations()) && Clock::now() < until) take();
  // Only the middle element has to be in place: of 4 samples, index 2, the third smallest, is
  // taken. With no samples this does nothing and the median is reported as 0.
  std::nth_element(latencies.begin(), latencies.begin() + static_cast<long>(latencies.size() / 2), latencies.end());
  state.counters["median_us"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  // Packets that arrived during the wait above are counted, but the rate divides by the timed loop
  // alone.
  state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
  ops->destroy(a);
  ops->destroy(b);
  // The settings belong to no single device, so they are put back for the benchmarks that run next
  // in this process.
  port::net::setFaults(port::net::Faults{});
}
BENCHMARK(BM_UdpPair)->Arg(0)->Arg(5)->UseRealTime();

// Eight listeners share one socket, each connected to its own sender; every
// iteration the senders give one data packet each and the routine runs.
void BM_ReceiveRoutineEightDevices(benchmark::State& state) {
  start();
  constexpr int kDevices = 8;
  const Comm::PacketDeviceOps* ops = UDPDEVICE_ops();
  Comm::PacketDevice* devices[kDevices];
  Comm::Socket* senders[kDevices];
  int port = 0;
  for (int i = 0; i < kDevices; ++i) {
    devices[i] = ops->create(254, 32, 32);
    // The first device gets a port from the system; the other seven then name that port.
    ops->listen(devices[i], port ? (":" + std::to_string(port)).c_str() : ":0");
    if (!port) port = portOf(devices[i]->socket);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Writes two 32-bit words in host byte order and then filler, and returns the length: 8 for an
  // empty payload, 72 for 64 bytes.
  auto datagram = [](std::uint32_t field, std::uint32_t ack, int payload, std::uint8_t* out) {
    std::memcpy(out, &field, 4);
    std::memcpy(out + 4, &ack, 4);
    std::memset(out + 8, 0x5A, static_cast<std::size_t>(payload));
    return 8 + payload;
  };
  for (int i = 0; i < kDevices; ++i) {
    senders[i] = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 gives each sender a port of its own, so the eight sources can be told apart at the
    // shared destination.
    NETLIB_socketBind(senders[i], &any, sizeof any);
    std::uint8_t d[8];
    NETLIB_socketSend(senders[i], d, datagram(Comm::UDP_CONNECT, 100 + i, 0, d), 0, &to, sizeof to);
  }
  while (std::count_if(devices, devices + kDevices,
                       [&](Comm::PacketDevice* d) { return ops->status(d) == Comm::DEVICE_STATUS_CONNECTED; }) <
         kDevices)
    UDPDEVICE_service();
  std::uint32_t sequence = Comm::UDP_FIRST_SEQUENCE;
  std::uint8_t d[80], in[300];
  for (auto _ : state) {
    // The arguments are evaluated before the call, so d is filled by the time it is sent.
    for (Comm::Socket* s : senders) NETLIB_socketSend(s, d, datagram(sequence, 100, 64, d), 0, &to, sizeof to);
    ++sequence;
    UDPDEVICE_service();
    // Emptying both sides is not timed; without it, packets would pile up from one iteration to
    // the next.
    state.PauseTiming();
    for (Comm::PacketDevice* dev : devices)
      while (ops->recv(dev, in, sizeof in, nullptr) > 0) {
      }
    for (Comm::Socket* s : senders)
      while (NETLIB_socketRecv(s, in, sizeof in, 0, nullptr, nullptr) > 0) {
      }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDevices);
  for (Comm::PacketDevice* dev : devices) ops->destroy(dev);
  for (Comm::Socket* s : senders) NETLIB_socketClose(s);
}
BENCHMARK(BM_ReceiveRoutineEightDevices);

}  // namespace

BENCHMARK_MAIN();
