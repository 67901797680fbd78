// Packets from a peer, with and without timing trailers, into a packet link.
// A small in-memory device hands the link the packets cut from the input:
// each is a 16-bit little-endian length (taken up to 600 bytes) and a 16-bit
// tick step, then its bytes. What the link buffers must read back as whole,
// well-formed link packets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "online/netlib/packetlink.h"
#include "platform/memory.h"

namespace {

struct FeedDevice {
  Comm::PacketDevice head;
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t tick;
  Comm::DeviceNotify notify;
};

FeedDevice* feed(Comm::PacketDevice* d) { return reinterpret_cast<FeedDevice*>(d); }

int recvOne(Comm::PacketDevice* d, void* out, int maximum, std::uint32_t* tick) {
  FeedDevice* f = feed(d);
  if (f->size < 4) return Comm::DEVICE_NONE;
  std::size_t length = (f->data[0] | (f->data[1] << 8)) % 601;
  f->tick += static_cast<std::uint32_t>(f->data[2] | (f->data[3] << 8));
  f->data += 4;
  f->size -= 4;
  if (length > f->size) length = f->size;
  std::size_t n = length < static_cast<std::size_t>(maximum) ? length : static_cast<std::size_t>(maximum);
  std::memcpy(out, f->data, n);
  f->data += length;
  f->size -= length;
  if (tick) *tick = f->tick;
  return static_cast<int>(length);
}

int peekNone(Comm::PacketDevice*, void*, int, std::uint32_t*) { return Comm::DEVICE_NONE; }
int sendAll(Comm::PacketDevice*, const void*, int length, int) {
  if (length < 0 || length > 256) std::abort();
  return 1;
}
int zero(Comm::PacketDevice*) { return 0; }
int connected(Comm::PacketDevice*) { return Comm::DEVICE_STATUS_CONNECTED; }
std::uint32_t tickOf(Comm::PacketDevice* d) { return feed(d)->tick; }
void setNotify(Comm::PacketDevice* d, Comm::DeviceNotify n) { feed(d)->notify = n; }

const Comm::PacketDeviceOps kOps = {nullptr, nullptr, nullptr,   nullptr,   nullptr, zero,     nullptr,
                                    zero,    setNotify, connected, tickOf,  sendAll, peekNone, recvOne};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  if (!HEAP_get(0) && MEM_initDefault() <= 0) std::abort();
  FeedDevice device{};
  device.head.ops = &kOps;
  device.data = data;
  device.size = size;
  device.tick = 1000;
  NETLIB_lockInit(&device.head.lock);
  Comm::NetGameLink* link = NetGameLinkCreate(&device.head, 0, 4096);
  std::uint8_t out[4096];
  while (device.size >= 4) {
    NETGAMELINK_service(link);
    int n = NETGAMELINK_read(link, out, sizeof out);
    for (int at = 0; at < n;) {
      int step = out[at] | (out[at + 1] << 8);
      if (step < 4 || step % 4 || at + step > n || out[at + 3] + 4 > step || out[at + 3] > Comm::LINK_MAX_SIZE)
        std::abort();
      at += step;
    }
  }
  NETGAMELINK_service(link);
  NETGAMELINK_stats(link);
  NETGAMELINK_destroy(link);
  NETLIB_lockDestroy(&device.head.lock);
  return 0;
}
