// Datagrams from two senders into an SRP device listening on loopback. The
// input is cut into datagrams: a length byte (its top bit picks the second
// sender), then that many bytes. The first sender says hello first, so most
// inputs reach the connected state; whatever arrives, every delivered packet
// must fit a slot.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/netlib/packetdevice.h"
#include "platform/memory.h"

namespace {

Comm::Socket* g_senders[2];

Comm::Socket* openSender() {
  Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!s || NETLIB_socketBind(s, &a, sizeof a) != 0) std::abort();
  return s;
}

// A port free a moment ago.
int freePort() {
  Comm::Socket* s = openSender();
  sockaddr_in a{};
  NETLIB_socketInfo(s, netlibCode("bind"), &a, sizeof a);
  NETLIB_socketClose(s);
  return ntohs(a.sin_port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  if (!g_senders[0]) {
    if (!HEAP_get(0) && MEM_initDefault() <= 0) std::abort();
    NETLIB_start();
    g_senders[0] = openSender();
    g_senders[1] = openSender();
  }
  const Comm::PacketDeviceOps* ops = SRPDEVICE_ops();
  Comm::PacketDevice* device = ops->create(254, 16, 4);
  int port = freePort();
  if (ops->listen(device, (":" + std::to_string(port)).c_str()) != 0) {
    ops->destroy(device);
    return 0;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::uint8_t hello = Comm::SRP_HELLO;
  NETLIB_socketSend(g_senders[0], &hello, 1, 0, &to, sizeof to);
  std::size_t at = 0;
  while (at < size) {
    int which = data[at] >> 7;
    std::size_t length = data[at] & 0x7F;
    ++at;
    if (length > size - at) length = size - at;
    if (length) NETLIB_socketSend(g_senders[which], data + at, static_cast<int>(length), 0, &to, sizeof to);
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
  std::uint8_t sink[512];
  for (Comm::Socket* s : g_senders)
    while (NETLIB_socketRecv(s, sink, sizeof sink, 0, nullptr, nullptr) > 0) {
    }
  return 0;
}
