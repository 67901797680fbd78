// Byte streams from a peer into a TCP device made for 254-byte packets. The
// first input byte seeds where the stream is cut; the rest is written to the
// device's peer piece by piece, the device serviced and drained between
// pieces. The packets delivered must be exactly those a plain reading of the
// stream gives up to the first length above 256, after which the device is
// closed.
#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "online/netlib/packetdevice.h"
#include "platform/memory.h"

namespace {

using Packet = std::vector<std::uint8_t>;

// What the stream holds: the packets, and whether it breaks the format.
std::vector<Packet> expected(const std::uint8_t* data, std::size_t size, bool* bad) {
  std::vector<Packet> out;
  *bad = false;
  std::size_t at = 0;
  while (at + 2 <= size) {
    std::size_t length = data[at] | (data[at + 1] << 8);
    if (length > 256) {
      *bad = true;
      break;
    }
    if (at + 2 + length > size) break;
    if (length) out.emplace_back(data + at + 2, data + at + 2 + length);
    at += 2 + length;
  }
  return out;
}

Comm::Socket* g_listener;
std::string g_at;

void setUp() {
  if (g_listener) return;
  if (!HEAP_get(0) && MEM_initDefault() <= 0) std::abort();
  NETLIB_start();
  g_listener = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!g_listener || NETLIB_socketBind(g_listener, &any, sizeof any) != 0 || NETLIB_socketListen(g_listener, 4) != 0)
    std::abort();
  sockaddr_in bound{};
  NETLIB_socketInfo(g_listener, netlibCode("bind"), &bound, sizeof bound);
  g_at = "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  setUp();
  std::uint32_t seed = data[0] | 1u;
  ++data;
  --size;
  const Comm::PacketDeviceOps* ops = TCPDEVICE_ops();
  Comm::PacketDevice* device = ops->create(254, 4, 4);
  if (ops->connect(device, g_at.c_str()) != 0) std::abort();
  Comm::Socket* raw = nullptr;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!raw && std::chrono::steady_clock::now() < until) raw = NETLIB_socketAccept(g_listener, nullptr, nullptr);
  while (ops->status(device) != Comm::DEVICE_STATUS_CONNECTED && std::chrono::steady_clock::now() < until)
    TCPDEVICE_service(device);
  if (!raw || ops->status(device) != Comm::DEVICE_STATUS_CONNECTED) std::abort();

  std::vector<Packet> got;
  auto drain = [&] {
    for (int pass = 0; pass < 50; ++pass) {
      TCPDEVICE_service(device);
      std::uint8_t buffer[300];
      int n;
      while ((n = ops->recv(device, buffer, sizeof buffer, nullptr)) != Comm::DEVICE_NONE) {
        if (n < 1 || n > 256) std::abort();
        got.emplace_back(buffer, buffer + n);
      }
    }
  };
  std::size_t at = 0;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    std::size_t piece = 1 + (seed >> 16) % 97;
    if (piece > size - at) piece = size - at;
    if (NETLIB_socketSend(raw, data + at, static_cast<int>(piece), 0, nullptr, 0) != static_cast<int>(piece)) break;
    at += piece;
    drain();
  }
  bool bad = false;
  std::vector<Packet> want = expected(data, at, &bad);
  // Loopback may still hold the last piece: give it time, only when needed.
  until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto settled = [&] { return got == want && (!bad || ops->status(device) == Comm::DEVICE_STATUS_IDLE); };
  while (!settled() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
  }
  if (got != want) std::abort();
  if (bad && ops->status(device) != Comm::DEVICE_STATUS_IDLE) std::abort();
  if (!bad && ops->status(device) != Comm::DEVICE_STATUS_CONNECTED) std::abort();
  ops->destroy(device);
  NETLIB_socketClose(raw);
  return 0;
}
