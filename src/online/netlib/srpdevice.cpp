// The SRP device: a handshake, reliable packets with 6-bit sequence numbers
// acknowledged one at a time (a window of one, resent every 250 ms),
// unreliable packets, keep-alives and a close message over one datagram socket.
//
// Receive slot: tick, 32-bit datagram length, datagram (type byte, payload).
// Send slot: tick of the last transmission (0 never), 32-bit payload length,
// type byte, payload.
#include <cstring>

#include "online/netlib/packetdevice.h"
#include "port/clock.h"

namespace {

using Comm::PacketDevice;
using Comm::SrpDevice;

// With only the poller driving the device, the timers below are checked in steps of about 100 ms,
// so a 250 ms resend goes out after roughly 300 ms.
constexpr std::uint32_t kServiceIntervalMs = 100;
constexpr std::uint32_t kHandshakeMs = 1000;
constexpr std::uint32_t kKeepAliveMs = 5000;
constexpr std::uint32_t kResendMs = 250;
constexpr int kLength = 4;
// Offset of the type byte, where the datagram proper starts; the payload follows at offset 9.
constexpr int kData = 8;

// The cast holds only while head is the first member of SrpDevice.
SrpDevice* srp(PacketDevice* d) { return reinterpret_cast<SrpDevice*>(d); }
std::uint32_t now() { return port::tickCount(); }

// Host byte order is enough here, since these words stay in the ring slots and are not sent.
std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Port (bytes 2 and 3) and IPv4 address (bytes 4 to 7) must both be nonzero. A listener opened
// with a port alone therefore has no known peer until a hello arrives.
bool peerKnown(const PacketDevice* d) {
  return (d->peer[2] | d->peer[3]) && (d->peer[4] | d->peer[5] | d->peer[6] | d->peer[7]);
}
bool fromPeer(const PacketDevice* d, const std::uint8_t* sender) { return std::memcmp(d->peer + 2, sender + 2, 6) == 0; }
// Only the first 8 bytes are taken, because receive finds a tick in bytes 8 to 11 of the sender.
// That tick must not end up in the address used for sending.
void setPeer(PacketDevice* d, const std::uint8_t* sender) {
  std::memset(d->peer, 0, sizeof d->peer);
  std::memcpy(d->peer, sender, 8);
  std::uint16_t family = Comm::SOCKET_FAMILY_INET;
  std::memcpy(d->peer, &family, 2);
}

// A failed or blocked send is not reported. Reliable packets recover through the resend, handshake
// messages through their repeat. lastSend moves even on failure, so attempts keep their spacing,
// while the counters move only on success.
void sendDatagram(SrpDevice* t, const std::uint8_t* datagram, int length) {
  PacketDevice* d = &t->head;
  if (!d->socket) return;
  if (NETLIB_socketSend(d->socket, datagram, length, 0, d->peer, sizeof d->peer) > 0) {
    ++d->datagramsSent;
    d->bytesSent += static_cast<std::uint32_t>(length);
  }
  t->lastSend = now();
}

void sendControl(SrpDevice* t, int type) {
  std::uint8_t b = static_cast<std::uint8_t>(type);
  sendDatagram(t, &b, 1);
}

// Setting lastReliable to -1 makes 0 the first expected sequence, matching nextReliable on the
// other side. Backdating lastSend by 1001 ms lets the first service pass send its handshake
// message without waiting. The peer is cleared too, so open must fill it in afterwards.
void reset(SrpDevice* t) {
  DEVICE_ringReset(&t->head.receive);
  DEVICE_ringReset(&t->head.send);
  t->lastReliable = -1;
  t->lastUnreliable = -1;
  t->nextReliable = t->nextUnreliable = 0;
  t->lastSend = now() - kHandshakeMs - 1;
  std::memset(t->head.peer, 0, sizeof t->head.peer);
}

int serviceCallback(Comm::Socket*, int, void* user) {
  auto* d = static_cast<PacketDevice*>(user);
  // If another thread holds the device, this pass is skipped rather than stalling the thread that
  // polls the sockets.
  if (!NETLIB_lockTry(&d->lock)) return 0;
  SRPDEVICE_service(d);
  NETLIB_unlock(&d->lock);
  return 0;
}

int freeSlots(const Comm::PacketRing* ring) {
  return ring->ringSize / ring->slotSize - DEVICE_ringCount(ring);
}

// Reads datagrams until the socket has nothing more or the state leaves the open range. The range
// test relies on the numeric order connecting, listening, connected. Caller holds the lock.
void receive(SrpDevice* t) {
  PacketDevice* d = &t->head;
  while (d->state >= Comm::SRP_CONNECTING && d->state <= Comm::SRP_CONNECTED) {
    // Reliable packets need a slot: without one, leave them to the resend.
    std::uint8_t spare[1024];
    bool slotFree = !DEVICE_ringFull(&d->receive);
    std::uint8_t* slot = slotFree ? DEVICE_ringWriteSlot(&d->receive) : spare;
    // The datagram is read straight into the next write slot, so accepting it only takes advancing
    // write, and a rejected one is overwritten by the next read. With the ring full, one byte of
    // room still lets acknowledgements and control messages through.
    int room = slotFree ? d->receive.slotSize - kData : 1;
    std::uint8_t sender[16] = {};
    int senderLength = sizeof sender;
    int n = NETLIB_socketRecv(d->socket, slot + kData, room, 0, sender, &senderLength);
    if (n == 0) return;
    if (n < 0) {
      d->state = Comm::SRP_CLOSED;
      return;
    }
    int type = slot[kData];
    // A listener hears every sender, since the hello is what sets its peer. In the other states,
    // datagrams from elsewhere are counted and dropped.
    if (d->state != Comm::SRP_LISTENING && peerKnown(d) && !fromPeer(d, sender)) {
      ++t->foreign;
      continue;
    }
    if (type < Comm::SRP_UNRELIABLE) {
      if (type == Comm::SRP_HELLO) {
        if (d->state == Comm::SRP_LISTENING) {
          setPeer(d, sender);
          d->state = Comm::SRP_CONNECTED;
        }
        // A hello is answered even when already connected: if the accept was lost, the other side
        // is still repeating its hello and needs another one.
        sendControl(t, Comm::SRP_ACCEPT);
      } else if (type == Comm::SRP_ACCEPT && d->state == Comm::SRP_CONNECTING) {
        d->state = Comm::SRP_CONNECTED;
      } else if (type == Comm::SRP_CLOSE && d->state == Comm::SRP_CONNECTED) {
        d->state = Comm::SRP_CLOSED;
      }
      continue;
    }
    if (d->state != Comm::SRP_CONNECTED || !slotFree) {
      // The packet has been consumed but not acknowledged, so the peer sends it again and it can
      // be stored once the reader has freed a slot.
      if (!slotFree && type >= Comm::SRP_RELIABLE && type < Comm::SRP_ACK) return;
      if (type < Comm::SRP_ACK) continue;
    }
    // This works because the type bases are multiples of 64, leaving the low six bits for the
    // sequence.
    int sequence = type & 63;
    std::uint32_t tick = (std::uint32_t(sender[8]) << 24) | (std::uint32_t(sender[9]) << 16) |
                         (std::uint32_t(sender[10]) << 8) | sender[11];
    if (type >= Comm::SRP_ACK) {
      if (DEVICE_ringCount(&d->send) > 0) {
        std::uint8_t* oldest = DEVICE_ringReadSlot(&d->send);
        // A reliable type plus 64 is its acknowledgement. A late or repeated one doesn't match the
        // oldest packet and is ignored. Advancing read frees the slot, and the next queued packet
        // goes out later in the same service pass.
        if (oldest[kData] + 64 == type) ++d->send.read;
      }
    } else if (type >= Comm::SRP_RELIABLE) {
      // Only the next sequence in order is stored; after 63 comes 0. The packet is in the ring
      // before the acknowledgement leaves, so an acknowledged packet is never one that lacked
      // room.
      if (sequence == ((t->lastReliable + 1) & 63)) {
        t->lastReliable = sequence;
        DEVICE_slotSetTick(slot, tick);
        // The stored length includes the type byte, unlike in send slots; take subtracts it.
        put32(slot + kLength, static_cast<std::uint32_t>(n));
        ++d->receive.write;
        DEVICE_markEvents(d, Comm::DEVICE_EVENT_RECEIVED);
        sendControl(t, Comm::SRP_ACK + sequence);
      } else if (sequence == t->lastReliable) {
        sendControl(t, Comm::SRP_ACK + sequence);
      }
    } else if (freeSlots(&d->receive) > t->unreliableReserve) {
      t->lastUnreliable = sequence;
      DEVICE_slotSetTick(slot, tick);
      put32(slot + kLength, static_cast<std::uint32_t>(n));
      ++d->receive.write;
      DEVICE_markEvents(d, Comm::DEVICE_EVENT_RECEIVED);
    }
  }
}

// Status by state: idle, connecting, listening, connected, closed.
const int kStatus[] = {Comm::DEVICE_STATUS_IDLE, Comm::DEVICE_STATUS_OPENING, Comm::DEVICE_STATUS_OPENING,
                       Comm::DEVICE_STATUS_CONNECTED, Comm::DEVICE_STATUS_IDLE};

PacketDevice* create(int maxPacket, int receiveSlots, int sendSlots) {
  if (maxPacket <= 0 || maxPacket > 1000 || receiveSlots <= 0 || sendSlots <= 0) return nullptr;
  auto* t = static_cast<SrpDevice*>(NETLIB_alloc(sizeof(SrpDevice)));
  if (!t) return nullptr;
  PacketDevice* d = &t->head;
  d->ops = SRPDEVICE_ops();
  std::memcpy(d->id, "SRP", 4);
  // Rounds down to a multiple of 4 yet leaves at least maxPacket + 11 bytes. For 100 this gives
  // 112, and send then allows 112 - 11 = 101 bytes.
  int slotSize = (maxPacket + 14) & ~3;
  if (!DEVICE_initRings(d, slotSize, receiveSlots, sendSlots)) {
    NETLIB_free(t);
    return nullptr;
  }
  t->unreliableReserve = receiveSlots / 8;
  reset(t);
  return d;
}

// The close message is sent once, before the socket goes, and is not acknowledged. The lock lives
// in the device, so it is released before the device is.
void destroy(PacketDevice* d) {
  if (!d) return;
  NETLIB_lock(&d->lock);
  if (d->state == Comm::SRP_CONNECTED) {
    sendControl(srp(d), Comm::SRP_CLOSE);
    d->state = Comm::SRP_CLOSED;
  }
  DEVICE_closeSocket(d);
  NETLIB_unlock(&d->lock);
  DEVICE_release(d);
}

int resolve(PacketDevice*, const char* name, char* out, int outLength, int) {
  return DEVICE_resolveName(name, out, outLength);
}
void control(PacketDevice*) {}

// Opens only from idle with no socket, so a closed device must go through unconnect first. The
// callback is set while the lock is held, so it can't service a half-opened device.
int open(PacketDevice* d, const char* text, bool listening) {
  NetLibLockGuard guard(&d->lock);
  SrpDevice* t = srp(d);
  if (d->state != Comm::SRP_IDLE || d->socket) return Comm::DEVICE_WRONG_STATE;
  std::uint32_t address = 0;
  std::uint16_t port = 0, second = 0;
  int flags = NETLIB_parseAddressText(text, &address, &port, &second);
  if (!(flags & NETLIB_ADDR_PORT) || (!listening && !(flags & NETLIB_ADDR_ADDRESS))) return Comm::DEVICE_BAD_TEXT;
  // With one port, the two sides use neighbours: listening on 3000 binds 3000 and expects the peer
  // on 3001, while connecting to 3000 binds 3001. With 3000:4000, both cases bind 3000 and use
  // 4000 for the peer.
  std::uint16_t peerPort = (flags & NETLIB_ADDR_SECOND_PORT) ? second : static_cast<std::uint16_t>(port + 1);
  std::uint16_t localPort = port;
  if (!listening && !(flags & NETLIB_ADDR_SECOND_PORT)) {
    peerPort = port;
    localPort = static_cast<std::uint16_t>(port + 1);
  }
  reset(t);
  d->socket = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  if (!d->socket) return Comm::DEVICE_NO_SOCKET;
  std::uint8_t local[16] = {};
  std::uint16_t family = Comm::SOCKET_FAMILY_INET;
  std::memcpy(local, &family, 2);
  local[2] = std::uint8_t(localPort >> 8);
  local[3] = std::uint8_t(localPort);
  if (NETLIB_socketBind(d->socket, local, sizeof local) != 0) {
    DEVICE_closeSocket(d);
    return Comm::DEVICE_BIND_FAILED;
  }
  if (flags & NETLIB_ADDR_ADDRESS) {
    std::memcpy(d->peer, &family, 2);
    d->peer[2] = std::uint8_t(peerPort >> 8);
    d->peer[3] = std::uint8_t(peerPort);
    d->peer[4] = std::uint8_t(address >> 24);
    d->peer[5] = std::uint8_t(address >> 16);
    d->peer[6] = std::uint8_t(address >> 8);
    d->peer[7] = std::uint8_t(address);
  }
  NETLIB_socketSetCallback(d->socket, 0, kServiceIntervalMs, d, serviceCallback);
  d->state = listening ? Comm::SRP_LISTENING : Comm::SRP_CONNECTING;
  return 0;
}

int listen(PacketDevice* d, const char* text) { return open(d, text, true); }
int connect(PacketDevice* d, const char* text) { return open(d, text, false); }

int unconnect(PacketDevice* d) {
  NetLibLockGuard guard(&d->lock);
  DEVICE_closeSocket(d);
  d->state = Comm::SRP_IDLE;
  return 0;
}

int status(PacketDevice* d) { return DEVICE_statusOf(d->state, kStatus, sizeof kStatus / sizeof *kStatus); }

// Returns 0 when the send ring is full, so the caller can retry, and a negative code on error. A
// zero length sends nothing and returns the queued count plus one.
int send(PacketDevice* d, const void* data, int length, int flags) {
  NetLibLockGuard guard(&d->lock);
  SrpDevice* t = srp(d);
  if (d->state != Comm::SRP_CONNECTED) return Comm::DEVICE_WRONG_STATE;
  if (DEVICE_ringFull(&d->send)) return 0;
  if (length < 0 || length > d->send.slotSize - 11) return Comm::DEVICE_TOO_LONG;
  if (length == 0) return DEVICE_ringCount(&d->send) + 1;
  std::uint8_t* slot = DEVICE_ringWriteSlot(&d->send);
  // Tick 0 marks the packet as never sent, so service transmits it as soon as it is the oldest.
  put32(slot, 0);
  put32(slot + kLength, static_cast<std::uint32_t>(length));
  std::memcpy(slot + kData + 1, data, static_cast<std::size_t>(length));
  if (flags & 1) {
    slot[kData] = static_cast<std::uint8_t>(Comm::SRP_UNRELIABLE + t->nextUnreliable);
    t->nextUnreliable = (t->nextUnreliable + 1) & 63;
    // The slot serves only as scratch space here: write is not advanced, so the packet is neither
    // queued nor resent.
    sendDatagram(t, slot + kData, length + 1);
    return 1;
  }
  slot[kData] = static_cast<std::uint8_t>(Comm::SRP_RELIABLE + t->nextReliable);
  t->nextReliable = (t->nextReliable + 1) & 63;
  ++d->send.write;
  SRPDEVICE_service(d);
  int queued = DEVICE_ringCount(&d->send);
  // The acknowledgement may already have emptied the queue, and 0 would read as a full ring.
  return queued > 0 ? queued : 1;
}

int take(PacketDevice* d, void* out, int maximum, std::uint32_t* tick, bool remove) {
  NetLibLockGuard guard(&d->lock);
  // An empty ring triggers a service pass, so a reader need not wait for the next callback.
  if (DEVICE_ringCount(&d->receive) == 0) SRPDEVICE_service(d);
  if (DEVICE_ringCount(&d->receive) == 0) return Comm::DEVICE_NONE;
  std::uint8_t* slot = DEVICE_ringReadSlot(&d->receive);
  return DEVICE_deliver(d, slot + kData + 1, static_cast<int>(get32(slot + kLength)) - 1, DEVICE_slotTick(slot), out,
                        maximum, tick, remove);
}

int peek(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, false); }
int recv(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, true); }

// The entries are positional and must follow the member order of PacketDeviceOps; unconnect fills
// two of them.
const Comm::PacketDeviceOps kOps = {create,    destroy,   resolve, control, listen, unconnect, connect,
                                    unconnect, DEVICE_setNotify, status,  DEVICE_tick,  send,   peek,      recv};

}  // namespace

const Comm::PacketDeviceOps* SRPDEVICE_ops() { return &kOps; }

// Callers such as send and take already hold the lock, so it must allow re-entry by its holder.
// Receiving comes before sending so that acknowledgements just read free the queue first.
void SRPDEVICE_service(PacketDevice* d) {
  NetLibLockGuard guard(&d->lock);
  SrpDevice* t = srp(d);
  if ((d->state == Comm::SRP_CONNECTING || d->state == Comm::SRP_LISTENING) && peerKnown(d) &&
      now() - t->lastSend >= kHandshakeMs)
    sendControl(t, d->state == Comm::SRP_CONNECTING ? Comm::SRP_HELLO : Comm::SRP_PRESENCE);
  receive(t);
  if (d->state == Comm::SRP_CONNECTED) {
    if (DEVICE_ringCount(&d->send) == 0) {
      // Any datagram sent restarts this timer, so keep-alives go out only on an otherwise quiet
      // link.
      if (now() - t->lastSend > kKeepAliveMs) sendControl(t, Comm::SRP_KEEPALIVE);
    } else {
      std::uint8_t* oldest = DEVICE_ringReadSlot(&d->send);
      std::uint32_t last = get32(oldest);
      if (last == 0 || now() - last >= kResendMs) {
        sendDatagram(t, oldest + kData, static_cast<int>(get32(oldest + kLength)) + 1);
        std::uint32_t sent = now();
        // A real tick of 0 is stored as 1, since 0 means never sent.
        put32(oldest, sent ? sent : 1);
      }
    }
  }
  // Events marked while receiving go out here, once the pass has finished with the rings and the
  // state.
  DEVICE_flushEvents(d);
}
