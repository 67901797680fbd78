// Datagrams from two senders into UDP devices on loopback: the first sender
// is connected to a device that listened, the second answers a device that
// connected to it. The input is cut into datagrams: two bytes (the top bit
// of the first picks the second sender, its low bit and the second byte give
// the length, up to 511), then that many bytes. Whatever
// arrives, every delivered packet must fit a slot and both devices must stay
// usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net_fuzz_setup.h"
#include "online/netlib/packetdevice.h"

namespace {

using netfuzz::portOf;
using netfuzz::sendTo;

Comm::Socket* g_senders[2];

void control(Comm::Socket* s, std::uint32_t field, std::uint32_t id, int port) {
  std::uint8_t d[8];
  for (int i = 0; i < 4; ++i) {
    d[i] = static_cast<std::uint8_t>(field >> (8 * i));
    d[4 + i] = static_cast<std::uint8_t>(id >> (8 * i));
  }
  sendTo(s, d, 8, port);
}

void drainDevice(const Comm::PacketDeviceOps* ops, Comm::PacketDevice* d) {
  std::uint8_t out[600];
  int n;
  while ((n = ops->recv(d, out, sizeof out, nullptr)) != Comm::DEVICE_NONE)
    if (n <= 0 || n > d->receive.slotSize - 16) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  if (!g_senders[0]) {
    netfuzz::start();
    g_senders[0] = netfuzz::openSender();
    g_senders[1] = netfuzz::openSender();
  }
  const Comm::PacketDeviceOps* ops = UDPDEVICE_ops();
  Comm::PacketDevice* listener = ops->create(254, 16, 16);
  Comm::PacketDevice* joiner = ops->create(254, 16, 16);
  if (ops->listen(listener, ":0") != 0) std::abort();
  int listenPort = portOf(listener->socket);
  std::string text = "127.0.0.1:" + std::to_string(portOf(g_senders[1]));
  if (ops->connect(joiner, text.c_str()) != 0) std::abort();
  int joinPort = portOf(joiner->socket);
  control(g_senders[0], Comm::UDP_CONNECT, 0x1234, listenPort);
  control(g_senders[1], Comm::UDP_ACCEPT, reinterpret_cast<Comm::UdpDevice*>(joiner)->connectionId, joinPort);
  UDPDEVICE_service();
  std::size_t at = 0;
  while (at < size) {
    int which = data[at] >> 7;
    std::size_t length = static_cast<std::size_t>(data[at] & 1) << 8;
    ++at;
    if (at < size) length |= data[at++];
    if (length > size - at) length = size - at;
    if (length) sendTo(g_senders[which], data + at, static_cast<int>(length), which ? joinPort : listenPort);
    at += length;
    UDPDEVICE_service();
    drainDevice(ops, listener);
    drainDevice(ops, joiner);
    std::uint8_t packet[4] = {1, 2, 3, 4};
    for (Comm::PacketDevice* d : {listener, joiner})
      if (ops->status(d) == Comm::DEVICE_STATUS_CONNECTED) ops->send(d, packet, sizeof packet, 0);
  }
  ops->destroy(listener);
  ops->destroy(joiner);
  for (Comm::Socket* s : g_senders) netfuzz::drain(s);
  return 0;
}
