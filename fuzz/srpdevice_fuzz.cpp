// Datagrams from two senders into an SRP device listening on loopback. The
// input is cut into datagrams: a length byte (its top bit picks the second
// sender), then that many bytes. The first sender says hello first, so most
// inputs reach the connected state; whatever arrives, every delivered packet
// must fit a slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net_fuzz_setup.h"
#include "online/netlib/packetdevice.h"

namespace {

Comm::Socket* g_senders[2];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  if (!g_senders[0]) {
    netfuzz::start();
    g_senders[0] = netfuzz::openSender();
    g_senders[1] = netfuzz::openSender();
  }
  const Comm::PacketDeviceOps* ops = SRPDEVICE_ops();
  Comm::PacketDevice* device = ops->create(254, 16, 4);
  int port = netfuzz::freePort();
  if (ops->listen(device, (":" + std::to_string(port)).c_str()) != 0) {
    ops->destroy(device);
    return 0;
  }
  std::uint8_t hello = Comm::SRP_HELLO;
  netfuzz::sendTo(g_senders[0], &hello, 1, port);
  std::size_t at = 0;
  while (at < size) {
    int which = data[at] >> 7;
    std::size_t length = data[at] & 0x7F;
    ++at;
    if (length > size - at) length = size - at;
    if (length) netfuzz::sendTo(g_senders[which], data + at, static_cast<int>(length), port);
    at += length;
    SRPDEVICE_service(device);
    std::uint8_t out[300];
    int n;
    while ((n = ops->recv(device, out, sizeof out, nullptr)) != Comm::DEVICE_NONE)
      if (n < 0 || n > 257) std::abort();
    std::uint8_t packet[4] = {1, 2, 3, 4};
    if (ops->status(device) == Comm::DEVICE_STATUS_CONNECTED) ops->send(device, packet, sizeof packet, at & 1);
  }
  ops->destroy(device);
  // Drain what the device said back, so the next input starts clean.
  for (Comm::Socket* s : g_senders) netfuzz::drain(s);
  return 0;
}
