/*
 * Moves packets between a caller's buffers and one packet device, adding and removing timing data
 * on the way. Outgoing packets go from NETGAMELINK_send through sendOne to the device. Incoming
 * ones are pulled by readDevice, in a service pass or when NETGAMELINK_read finds the buffer
 * empty, and wait in link->buffer. The link lock guards this state and must admit the thread that
 * already holds it, since notify and NETGAMELINK_send call NETGAMELINK_service with it held.
 */
#include "online/netlib/packetlink.h"

#include <cstdlib>
#include <cstring>

namespace {

using Comm::NetGameLink;

constexpr std::uint32_t kTimingEveryMs = 250;
constexpr std::uint32_t kIdleTrailerMs = 500;
constexpr std::uint32_t kBucketMs = 250;
constexpr std::int32_t kAverageWindowMs = 1024;
constexpr std::int32_t kLongestRoundTripMs = 2500;
constexpr int kReceiveMax = 256;
constexpr int kMinimumBuffer = 4096;

std::uint32_t getBig32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
void putBig32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}
int getSlot(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
void putSlot(std::uint8_t* p, int v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

std::uint32_t tickOf(NetGameLink* link) { return link->device->ops->tick(link->device); }

// Runs inside the device's event delivery, so it only tries the link lock: waiting could deadlock
// with a thread that holds the link lock and is calling into the device. A missed call is counted,
// and NETGAMELINK_send makes up for it with a service pass.
void notify(Comm::PacketDevice* device, int) {
  auto* link = static_cast<NetGameLink*>(device->link);
  if (!link) return;
  if (!NETLIB_lockTry(&link->lock)) {
    ++link->missedNotifies;
    return;
  }
  NETGAMELINK_service(link);
  NETLIB_unlock(&link->lock);
}

// Sends one caller packet (kind, size, payload at p); the device's result.
int sendOne(NetGameLink* link, const std::uint8_t* p) {
  std::uint32_t now = tickOf(link);
  // Until the link is ready a packet is dropped but reported as sent.
  if (!link->ready) return 1;
  int kind = p[2];
  int size = p[3];
  if (size > Comm::LINK_MAX_SIZE) return -1;
  std::uint8_t wire[Comm::LINK_MAX_SIZE + Comm::LINK_TRAILER_BYTES + 1];
  std::memcpy(wire, p + 4, static_cast<std::size_t>(size));
  int length = size;
  bool timing = (kind & Comm::LINK_KIND_TIMING) || now - link->lastTimingSent > kTimingEveryMs;
  if (timing) {
    // The echo is the peer's last tick moved on by the time it was held here, so the peer measures
    // travel time only. Peer tick 1000 taken at 5000 and answered at 5040 goes out as 1040; if it
    // arrives at peer tick 1090, the round trip is 50.
    putBig32(wire + length, link->peerClock + now - link->lastTimingReceived);
    putBig32(wire + length + 4, now);
    std::uint32_t half = static_cast<std::uint32_t>(link->average + link->deviation + 1) / 2;
    wire[length + 8] = std::uint8_t(half >> 8);
    wire[length + 9] = std::uint8_t(half);
    wire[length + 10] = wire[length + 11] = 0;
    length += Comm::LINK_TRAILER_BYTES;
    kind |= Comm::LINK_KIND_TIMING;
  }
  wire[length++] = static_cast<std::uint8_t>(kind);
  int flags = (kind & 0x3F) == Comm::LINK_KIND_UNRELIABLE ? 1 : 0;
  int r = link->device->ops->send(link->device, wire, length, flags);
  // A refused packet leaves the send times alone, so a trailer that was due is still due on the
  // next try.
  if (r <= 0) return r;
  link->lastSend = now;
  if (timing) link->lastTimingSent = now;
  ++link->ratePackets;
  link->rateBytes += static_cast<std::uint32_t>(length);
  link->stats.bytesSent += static_cast<std::uint32_t>(length);
  link->stats.lastSend = now;
  return r;
}

void takeTiming(NetGameLink* link, const std::uint8_t* trailer, std::uint32_t received) {
  std::int32_t m = static_cast<std::int32_t>(received - link->lastTimingReceived);
  // The time since the last trailer is the new sample's weight; the floor of 10 lets trailers that
  // arrive together still count a little.
  if (m < 10) m = 10;
  link->lastTimingReceived = received;
  link->peerClock = getBig32(trailer + 4);
  link->stats.peerLatency = static_cast<std::uint32_t>((trailer[8] << 8) | trailer[9]);
  // Only the low 16 bits of the difference are kept, as a signed value. Negative or overlong
  // results are thrown away, but the peer's clock and latency above are already updated.
  std::int32_t r = static_cast<std::int16_t>(static_cast<std::uint16_t>(received - getBig32(trailer)));
  if (r < 0 || r > kLongestRoundTripMs) return;
  if (m >= kAverageWindowMs) {
    link->average = r;
    link->deviation = 0;
  } else {
    // The deviation comes first because it needs the old average. With m 256, average 100,
    // deviation 0 and r 140, the deviation becomes 256 * 40 / 1024 = 10 and the average (100 * 768
    // + 256 * 140) / 1024 = 110, giving a latency of 120.
    link->deviation = (m * std::abs(r - link->average) + link->deviation * (kAverageWindowMs - m)) / kAverageWindowMs;
    link->average = (link->average * (kAverageWindowMs - m) + m * r) / kAverageWindowMs;
  }
  link->stats.latency = static_cast<std::uint32_t>(link->average + link->deviation);
  Comm::LinkBucket* b = &link->history[link->historyIndex];
  if (received - link->bucketStart < kBucketMs) {
    if (r < b->minimum) b->minimum = static_cast<std::uint16_t>(r);
    if (r > b->maximum) b->maximum = static_cast<std::uint16_t>(r);
    b->average = static_cast<std::uint16_t>((b->average * b->count + r) / (b->count + 1));
    ++b->count;
  } else {
    // The index moves one bucket however long the gap was, so quiet periods leave no empty buckets
    // and the oldest bucket is overwritten.
    link->historyIndex = (link->historyIndex + 1) % Comm::LINK_HISTORY;
    link->bucketStart = received;
    b = &link->history[link->historyIndex];
    b->minimum = b->maximum = b->average = static_cast<std::uint16_t>(r);
    b->count = 1;
  }
}

// Reads every waiting packet from the device into the buffer; packets read.
int readDevice(NetGameLink* link) {
  int count = 0;
  // The largest slot is 244 bytes (240 of payload, 4 of head), so any packet taken from the device
  // is sure to fit. When room runs out, the rest stay in the device.
  while (link->bufferSize - link->fill > 262) {
    std::uint8_t packet[kReceiveMax];
    std::uint32_t received = 0;
    int n = link->device->ops->recv(link->device, packet, sizeof packet, &received);
    if (n <= 0) break;
    ++count;
    if (n > kReceiveMax) {
      ++link->dropped;  // longer than any link packet: its tail was never read
      continue;
    }
    link->stats.bytesReceived += static_cast<std::uint32_t>(n);
    link->stats.lastReceive = received;
    ++link->stats.packetsReceived;
    int kind = packet[n - 1];
    int size = n - 1;
    if (kind & Comm::LINK_KIND_TIMING) {
      if (n < 1 + Comm::LINK_TRAILER_BYTES) {
        ++link->dropped;
        continue;
      }
      size -= Comm::LINK_TRAILER_BYTES;
      takeTiming(link, packet + size, received);
    }
    if (size > Comm::LINK_MAX_SIZE) {
      ++link->dropped;
      continue;
    }
    kind &= 0x3F;
    // The first two payload bytes count the echoes left. A ping with 2 is answered with 1, that
    // one with 0, and a 0 gets no answer. Pings are not put in the reader's buffer.
    if (kind == Comm::LINK_KIND_PING && size >= 2 && ((packet[0] | (packet[1] << 8)) > 0)) {
      std::uint8_t echo[4 + Comm::LINK_MAX_SIZE];
      int word = (packet[0] | (packet[1] << 8)) - 1;
      packet[0] = std::uint8_t(word);
      packet[1] = std::uint8_t(word >> 8);
      putSlot(echo, (size + 23) & ~3);
      echo[2] = Comm::LINK_KIND_PING;
      echo[3] = static_cast<std::uint8_t>(size);
      std::memcpy(echo + 4, packet, static_cast<std::size_t>(size));
      sendOne(link, echo);
    } else if (kind == Comm::LINK_KIND_CLOSE) {
      link->device->ops->unconnect(link->device);
    } else if (kind != Comm::LINK_KIND_NOTHING && kind != Comm::LINK_KIND_PING) {
      std::uint8_t* slot = link->buffer + link->fill;
      // Head and payload rounded up to a multiple of 4: a size of 5 takes 12 bytes.
      int step = (size + 7) & ~3;
      putSlot(slot, step);
      slot[2] = static_cast<std::uint8_t>(kind);
      slot[3] = static_cast<std::uint8_t>(size);
      std::memcpy(slot + 4, packet, static_cast<std::size_t>(size));
      link->fill += step;
    }
  }
  return count;
}

// Keeps the on and off ticks of a blinking indicator, lit while on is later than off. Under steady
// traffic it flips at most every 100 ms, for example on at 1000, off at 1100, on at 1200; once the
// last packet is over 50 ms old it goes dark at once.
void activity(std::uint32_t now, std::uint32_t last, std::uint32_t* on, std::uint32_t* off) {
  bool active = now - last <= 50;
  bool lit = *on > *off;
  if (active && now - (lit ? *on : *off) >= 100) {
    (lit ? *off : *on) = now;
  } else if (!active && lit) {
    *off = now;
  }
}

}  // namespace

Comm::NetGameLink* NetGameLinkCreate(Comm::PacketDevice* device, int ownsDevice, int bufferSize) {
  if (!device) return nullptr;
  if (bufferSize < kMinimumBuffer) bufferSize = kMinimumBuffer;
  auto* link = static_cast<NetGameLink*>(NETLIB_alloc(sizeof(NetGameLink)));
  if (!link) return nullptr;
  link->buffer = static_cast<std::uint8_t*>(NETLIB_alloc(static_cast<std::size_t>(bufferSize)));
  if (!link->buffer) {
    NETLIB_free(link);
    return nullptr;
  }
  link->bufferSize = bufferSize;
  link->device = device;
  link->ownsDevice = ownsDevice;
  std::uint32_t now = tickOf(link);
  link->lastSend = link->lastTimingSent = link->lastTimingReceived = now;
  link->stats.created = link->stats.lastRate = now;
  // Starts from the device's present counters, so the first rate leaves out traffic from before
  // the link existed.
  link->rateDatagrams = device->datagramsSent;
  link->rateDeviceBytes = device->bytesSent;
  for (Comm::LinkBucket& b : link->history) b = {200, 200, 200, 1};
  link->bucketStart = now;
  NETLIB_lockInit(&link->lock);
  device->link = link;
  link->ready = 1;
  // Comes last because the callback may run as soon as it is set, and it needs the lock, the
  // buffer and device->link in place.
  device->ops->setNotify(device, notify);
  return link;
}

void NETGAMELINK_destroy(Comm::NetGameLink* link) {
  if (!link) return;
  Comm::PacketDevice* device = link->device;
  device->ops->setNotify(device, nullptr);
  {
    // Events are delivered with the device lock held, so taking it waits out a callback still
    // using the link; later ones find null and return. Only then can the link be freed.
    NetLibLockGuard deviceGuard(&device->lock);
    device->link = nullptr;
  }
  if (link->ownsDevice) device->ops->destroy(device);
  NETLIB_lockDestroy(&link->lock);
  NETLIB_free(link->buffer);
  NETLIB_free(link);
}

int NETGAMELINK_send(Comm::NetGameLink* link, void* packets, int length) {
  NETLIB_lock(&link->lock);
  auto* p = static_cast<std::uint8_t*>(packets);
  bool one = length == 1;
  int consumed = 0;
  while (one || consumed + 4 <= length) {
    std::uint8_t* packet = p + consumed;
    // Packets in the caller's buffer must lie at this spacing, which is 16 bytes more than the
    // received slots use: a size of 5 takes 28. The step is written into the caller's packet.
    int step = (packet[3] + 23) & ~3;
    if (!one && consumed + 4 + packet[3] > length) break;
    putSlot(packet, step);
    // A close packet is not sent on; it disconnects the device and counts as consumed.
    if ((packet[2] & 0x3F) == Comm::LINK_KIND_CLOSE) {
      link->device->ops->unconnect(link->device);
    } else if (sendOne(link, packet) <= 0) {
      // The refused packet is not counted as consumed, so the caller can offer it again from
      // there.
      break;
    }
    consumed += step;
    if (one) break;
  }
  if (link->missedNotifies) {
    link->missedNotifies = 0;
    NETGAMELINK_service(link);
  }
  NETLIB_unlock(&link->lock);
  return one && consumed ? 1 : consumed;
}

int NETGAMELINK_read(Comm::NetGameLink* link, void* buffer, int length) {
  NetLibLockGuard guard(&link->lock);
  if (link->fill == 0 && !link->reading) {
    // Device calls made while reading can lead back to NETGAMELINK_service on the same thread,
    // which the lock lets in; the flag stops a second read loop from starting inside the first.
    link->reading = 1;
    readDevice(link);
    link->reading = 0;
  }
  bool one = length == 1;
  int copied = 0;
  while (copied < link->fill) {
    int step = getSlot(link->buffer + copied);
    // Only whole slots are handed out; if the first does not fit, the result is 0 and it stays
    // buffered. With a length of 1 there is no such check, so the caller's buffer must hold a full
    // slot.
    if (!one && copied + step > length) break;
    copied += step;
    if (one) break;
  }
  if (copied) std::memcpy(buffer, link->buffer, static_cast<std::size_t>(copied));
  std::memmove(link->buffer, link->buffer + copied, static_cast<std::size_t>(link->fill - copied));
  link->fill -= copied;
  return copied;
}

Comm::NetGameLinkStats NETGAMELINK_stats(Comm::NetGameLink* link) {
  NetLibLockGuard guard(&link->lock);
  Comm::NetGameLinkStats s;
  do {
    s = link->stats;
    s.now = tickOf(link);
  } while (s.packetsReceived != link->stats.packetsReceived);
  int status = link->device->ops->status(link->device);
  s.connecting = status == Comm::DEVICE_STATUS_OPENING;
  // A device that is still opening counts as up too.
  s.up = status == Comm::DEVICE_STATUS_OPENING || status == Comm::DEVICE_STATUS_CONNECTED;
  return s;
}

void NETGAMELINK_service(Comm::NetGameLink* link) {
  NetLibLockGuard guard(&link->lock);
  if (!link->reading) {
    link->reading = 1;
    readDevice(link);
    link->reading = 0;
  }
  std::uint32_t now = tickOf(link);
  std::uint32_t elapsed = now - link->stats.lastRate;
  if (elapsed >= 1000) {
    // Scaled by the real time passed, since passes do not fall exactly on the second: 1500 bytes
    // in 1250 ms give 1200. The 64-bit product cannot overflow.
    link->stats.bytesPerSecond = static_cast<std::uint32_t>(std::uint64_t(link->rateBytes) * 1000 / elapsed);
    link->stats.packetsPerSecond = static_cast<std::uint32_t>(std::uint64_t(link->ratePackets) * 1000 / elapsed);
    link->rateBytes = link->ratePackets = 0;
    // What the device put on the wire, with 41 bytes of overhead per datagram.
    Comm::PacketDevice* device = link->device;
    std::uint64_t wire = std::uint64_t(device->datagramsSent - link->rateDatagrams) * 41 +
                         (device->bytesSent - link->rateDeviceBytes);
    link->stats.deviceRate = static_cast<std::uint32_t>(wire * 1000 / elapsed);
    link->rateDatagrams = device->datagramsSent;
    link->rateDeviceBytes = device->bytesSent;
    link->stats.lastRate = now;
  }
  activity(now, link->stats.lastSend, &link->stats.sendOn, &link->stats.sendOff);
  activity(now, link->stats.lastReceive, &link->stats.receiveOn, &link->stats.receiveOff);
  if (now - link->lastSend > kIdleTrailerMs) {
    // An empty send carries no packet; its result decides whether a trailer goes out now.
    // Otherwise lastSend stays old and the next pass asks again.
    int queued = link->device->ops->send(link->device, nullptr, 0, 0);
    if (queued >= 1 && queued <= 7) {
      // Kind 0 with the timing bit: the peer takes the trailer and delivers nothing to its reader.
      std::uint8_t timing[4] = {0, 0, Comm::LINK_KIND_TIMING, 0};
      sendOne(link, timing);
    }
  }
}
