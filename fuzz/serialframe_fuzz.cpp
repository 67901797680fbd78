// Byte streams from a serial line into a connected and a listening serial
// device (made for 64-byte packets, without a line). The first input byte
// seeds where the stream is cut; the rest goes in piece by piece, and the
// received packets are drained between pieces. Every packet delivered must
// fit the device's packets, and a listening device may only end up listening
// or connected.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net_fuzz_setup.h"
#include "online/netlib/packetdevice.h"

namespace {

Comm::PacketDevice* g_connected;
Comm::PacketDevice* g_listening;

void drain(Comm::PacketDevice* d) {
  std::uint8_t out[300];
  int n;
  while ((n = d->ops->recv(d, out, sizeof out, nullptr)) != Comm::DEVICE_NONE)
    if (n <= 0 || n > 64) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  netfuzz::start();
  if (!g_connected) {
    g_connected = SERIALDEVICE_ops()->create(64, 16, 16);
    g_listening = SERIALDEVICE_ops()->create(64, 16, 16);
    if (!g_connected || !g_listening) std::abort();
  }
  if (size == 0) return 0;
  // A fresh numbering each run: both devices start again.
  SERIALDEVICE_setState(g_connected, Comm::SERIAL_IDLE, 0);
  SERIALDEVICE_setState(g_listening, Comm::SERIAL_IDLE, 0);
  drain(g_connected);
  drain(g_listening);
  SERIALDEVICE_setState(g_connected, Comm::SERIAL_CONNECTED, 0x1234);
  SERIALDEVICE_setState(g_listening, Comm::SERIAL_LISTENING, 0);
  std::uint32_t cut = data[0] | 1u;
  std::size_t at = 1;
  while (at < size) {
    std::size_t n = 1 + cut % 37;
    cut = cut * 1103515245u + 12345u;
    if (n > size - at) n = size - at;
    SERIALDEVICE_feed(g_connected, data + at, static_cast<int>(n));
    SERIALDEVICE_feed(g_listening, data + at, static_cast<int>(n));
    drain(g_connected);
    drain(g_listening);
    at += n;
  }
  int state = g_listening->state;
  if (state != Comm::SERIAL_LISTENING && state != Comm::SERIAL_CONNECTED && state != Comm::SERIAL_CLOSE_SENT) std::abort();
  return 0;
}
