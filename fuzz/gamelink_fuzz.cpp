// Packets of every kind from peers into game links: a LAN host and client
// and two direct-IP peers, handshaken once over in-memory devices. The input
// is a run of packets, each a selector byte (bits 0-1: which link, bit 2: a
// tick after it), a length byte, then that many bytes. Every link must stay
// sound (no read or write outside, pool intact) whatever arrives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "online/gamelink/localnet.h"
#include "platform/memory.h"

namespace {

Comm::LocalNet& machines() {
  static Comm::LocalNet* net = [] {
    if (!HEAP_get(0) && MEM_initDefault() <= 0) std::abort();
    auto* n = new Comm::LocalNet();
    n->star(2);
    Comm::GameLink& a = n->add(COMM_TYPE_IP, 1);
    Comm::GameLink& b = n->add(COMM_TYPE_IP, 0);
    n->join(a, 0, b, 0);
    a.control(2, 0, 0);
    b.control(2, 0, 0);
    return n;
  }();
  return *net;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Comm::LocalNet& net = machines();
  std::size_t at = 0;
  while (at + 2 <= size) {
    int select = data[at];
    std::size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    Comm::GameLink& link = net.at(select & 3);
    link.receive(0, data + at, static_cast<int>(length));
    at += length;
    if (select & 4) net.step();
  }
  net.steps(2);
  // Take what arrived, as the game would.
  for (int i = 0; i < net.size(); ++i) {
    Comm::GameLink& link = net.at(i);
    std::uint8_t frame[COMM_PACKET_BYTES];
    while (link.control(28, reinterpret_cast<std::intptr_t>(frame), 0) != 0) {
    }
    std::uint8_t block[512];
    while (link.control(33, reinterpret_cast<std::intptr_t>(block), sizeof block) ||
           link.control(35, reinterpret_cast<std::intptr_t>(block), sizeof block)) {
    }
    while (std::intptr_t m = link.control(31, 0, 0)) link.control(30, 0, m);
  }
  return 0;
}
