// The UDP device: a reliable, ordered packet stream over datagrams. 32-bit
// sequence numbers from 101, cumulative acknowledgements in every datagram,
// a go-back request on a gap, several packets bundled in one datagram, small
// recent packets repeated, 2048 bytes in flight, a handshake with a random
// connection id and a close message. Several devices may share one socket
// (one port, several peers); one receive routine, under the list lock, serves
// them all.
//
// Packet slot (both rings): 32-bit payload length, 32-bit tick (send: when
// queued; receive: the datagram's receive stamp), 32-bit sequence number,
// 32-bit acknowledgement, payload. Datagram fields are little-endian.
#include <sys/random.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "online/netlib/packetdevice.h"
#include "port/clock.h"

namespace {

using Comm::PacketDevice;
using Comm::UdpDevice;

constexpr std::uint32_t kServiceIntervalMs = 100;
constexpr std::uint32_t kHandshakeMs = 1000;
constexpr std::uint32_t kResetAgeMs = 5000;
constexpr std::uint32_t kEventMs = 250;
constexpr std::uint32_t kAckDelayMs = 100;
constexpr std::uint32_t kIdleAckMs = 2500;
constexpr std::uint32_t kSilenceMs = 120000;
constexpr std::uint32_t kStillSendingMs = 2000;
constexpr std::uint32_t kMinimumBudgetAfterMs = 250;
// Counts payload bytes sent but not yet acknowledged. The receiving side uses the same figure to
// decide when an acknowledgement can no longer wait.
constexpr int kBudget = 2048;
constexpr int kMinimumBudget = 256;
constexpr int kDatagramAllowance = 512;
// A packet in a bundle that is not the newest has its length stored in one byte. A packet longer
// than this ends the run being picked, which makes it the newest, and the newest carries no length
// byte.
constexpr int kLongPacket = 250;
constexpr int kMaxPicked = 8;
constexpr int kRepeatBytes = 64;
constexpr int kWaitingBeforeHold = 16;
// Compared with a whole datagram field, whose top four bits count the extra packets. With newest
// sequence 150, this value allows one extra: 0x10000096 passes, 0x20000096 does not. Doubled to
// 0x40000000 it allows three.
constexpr std::uint32_t kRepeatLimitStart = 0x20000000;
constexpr std::uint32_t kRepeatLimitTop = 0xF0000000;

// Slot fields.
constexpr int kLength = 0;
constexpr int kTick = 4;
constexpr int kSequence = 8;
constexpr int kAck = 12;
constexpr int kPayload = 16;

// The list of every UDP device and its lock (made with the first device,
// deleted with the last); the repeat limit shared by all of them.
std::mutex g_listMembers;
// Guarded by g_listMembers rather than the list lock, because the count decides when the list lock
// itself is made and destroyed.
int g_deviceCount = 0;
Comm::OwnerLock g_listLock;
UdpDevice* g_list = nullptr;
std::uint32_t g_repeatLimit = kRepeatLimitStart;
// Passes the poller had to skip (counted without the list lock).
std::atomic<std::uint32_t> g_skips{0};
std::atomic<std::uint32_t> g_stray{0};

UdpDevice* udp(PacketDevice* d) { return reinterpret_cast<UdpDevice*>(d); }
std::uint32_t now() { return port::tickCount(); }

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// What a slot holds beyond its 16-byte head; the limit for packets sent and received alike.
int capacity(const UdpDevice* u) { return u->head.send.slotSize - kPayload; }

// Socket addresses: family (native), port and address (network order).
void makeAddress(std::uint8_t* sa, std::uint32_t address, std::uint16_t port) {
  std::memset(sa, 0, 16);
  std::uint16_t family = Comm::SOCKET_FAMILY_INET;
  std::memcpy(sa, &family, 2);
  sa[2] = std::uint8_t(port >> 8);
  sa[3] = std::uint8_t(port);
  sa[4] = std::uint8_t(address >> 24);
  sa[5] = std::uint8_t(address >> 16);
  sa[6] = std::uint8_t(address >> 8);
  sa[7] = std::uint8_t(address);
}
bool familySet(const std::uint8_t* sa) {
  std::uint16_t family;
  std::memcpy(&family, sa, 2);
  return family == Comm::SOCKET_FAMILY_INET;
}
bool peerKnown(const PacketDevice* d) {
  return familySet(d->peer) && (d->peer[2] | d->peer[3]) && (d->peer[4] | d->peer[5] | d->peer[6] | d->peer[7]);
}
// Compares port and address, bytes 2 to 7. Bytes 8 to 11 of a received sender address hold the
// receive stamp, so comparing all 16 would fail for the same peer.
bool samePeer(const std::uint8_t* peer, const std::uint8_t* sender) {
  return familySet(peer) && std::memcmp(peer + 2, sender + 2, 6) == 0;
}
// Rebuilds the address from port and host instead of copying it, which leaves the receive stamp in
// the sender's later bytes out of the peer.
void setPeer(PacketDevice* d, const std::uint8_t* sender) {
  std::uint32_t address = std::uint32_t(sender[4]) << 24 | std::uint32_t(sender[5]) << 16 |
                          std::uint32_t(sender[6]) << 8 | sender[7];
  makeAddress(d->peer, address, static_cast<std::uint16_t>(sender[2] << 8 | sender[3]));
}

// Another device on the same socket.
bool socketShared(const UdpDevice* u) {
  for (UdpDevice* v = g_list; v; v = v->next)
    if (v != u && v->head.socket == u->head.socket) return true;
  return false;
}

// Sends one datagram to the peer; false when the socket refused it.
bool emit(UdpDevice* u, std::uint32_t field, std::uint32_t ack, const std::uint8_t* payload, int length) {
  PacketDevice* d = &u->head;
  if (!d->socket) return false;
  std::uint8_t datagram[Comm::UDP_MAX_DATAGRAM];
  put32(datagram, field);
  put32(datagram + 4, ack);
  if (length > 0) std::memcpy(datagram + Comm::UDP_HEADER, payload, static_cast<std::size_t>(length));
  int n = NETLIB_socketSend(d->socket, datagram, Comm::UDP_HEADER + length, 0, d->peer, sizeof d->peer);
  if (n <= 0) return false;
  // Updated only when the socket took the datagram. The handshake, acknowledgement and budget
  // timers all measure from here, so a refused send stays due.
  u->lastSend = now();
  ++d->datagramsSent;
  d->bytesSent += static_cast<std::uint32_t>(n);
  return true;
}

// A datagram that carries the acknowledgement of everything accepted so far.
bool emitAcknowledging(UdpDevice* u, std::uint32_t field, const std::uint8_t* payload, int length) {
  if (!emit(u, field, u->expected - 1, payload, length)) return false;
  u->lastAcknowledged = u->expected;
  u->unacknowledgedBytes = 0;
  return true;
}

// Clears the peer and the given address too, so listen and connect fill those in after calling it.
// The list lock must be held.
void reset(UdpDevice* u) {
  PacketDevice* d = &u->head;
  DEVICE_ringReset(&d->receive);
  DEVICE_ringReset(&d->send);
  u->sendNext = u->sentHigh = 0;
  u->expected = u->nextSequence = u->lastAcknowledged = Comm::UDP_FIRST_SEQUENCE;
  u->unacknowledgedBytes = 0;
  // Ages both stamps by 5 s, more than the 1 s handshake interval, so the first timer pass after
  // connect sends the request without waiting.
  u->lastSend = u->lastReceive = now() - kResetAgeMs;
  u->lastEvent = now();
  std::memset(d->peer, 0, sizeof d->peer);
  std::memset(u->given, 0, sizeof u->given);
}

// Sends as much as the budget allows: runs of queued packets, each datagram
// topped up with small packets already on the wire.
void transmit(UdpDevice* u) {
  PacketDevice* d = &u->head;
  Comm::PacketRing* ring = &d->send;
  if (d->state != Comm::UDP_CONNECTED || !d->socket) return;
  int inFlight = 0;
  for (std::uint32_t i = ring->read; i != u->sendNext; ++i) inFlight += static_cast<int>(get32(DEVICE_ringSlot(ring, i)));
  int budget = kBudget - inFlight;
  // With the window full and nothing sent for over 250 ms, 256 bytes are allowed anyway, so lost
  // acknowledgements cannot stall new packets for good.
  if (budget < kMinimumBudget && now() - u->lastSend > kMinimumBudgetAfterMs) budget = kMinimumBudget;
  while (budget > 0 && u->sendNext != ring->write) {
    int allowance = budget < kDatagramAllowance ? budget : kDatagramAllowance;
    int picked = 0;
    std::uint32_t end = u->sendNext;
    while (end != ring->write) {
      int length = static_cast<int>(get32(DEVICE_ringSlot(ring, end)));
      // The first packet is taken whatever its size; later ones must leave some allowance. With
      // 100-byte packets, 512 falls to 411, 310, 209, 108 and 7, so five go and the sixth waits.
      if (picked > 0 && allowance - (length + 1) <= 0) break;
      allowance -= length + 1;
      ++picked;
      ++end;
      if (length > kLongPacket || picked == kMaxPicked) break;
    }
    std::uint8_t payload[Comm::UDP_MAX_DATAGRAM];
    // The newest packet goes to the front and gives the field its sequence. Older ones follow in
    // falling order, each with its length byte behind it, so the receiver can unpack from the end.
    // New packets 201 to 203 with 200 repeated are laid out as 203, 202, 201, 200, and the field
    // is 203 plus three steps.
    const std::uint8_t* newest = DEVICE_ringSlot(ring, end - 1);
    int bytes = static_cast<int>(get32(newest + kLength));
    std::memcpy(payload, newest + kPayload, static_cast<std::size_t>(bytes));
    std::uint32_t field = get32(newest + kSequence);
    auto append = [&](const std::uint8_t* slot) {
      int length = static_cast<int>(get32(slot + kLength));
      std::memcpy(payload + bytes, slot + kPayload, static_cast<std::size_t>(length));
      payload[bytes + length] = static_cast<std::uint8_t>(length);
      bytes += length + 1;
      field += Comm::UDP_BUNDLE_STEP;
    };
    for (std::uint32_t i = end - 1; i != u->sendNext; --i) append(DEVICE_ringSlot(ring, i - 1));
    // Small packets already on the wire ride along, the more the later the
    // acknowledgements come.
    std::uint32_t back = u->sendNext;
    while (back != ring->read) {
      const std::uint8_t* slot = DEVICE_ringSlot(ring, back - 1);
      int length = static_cast<int>(get32(slot + kLength));
      // Four bits hold the count of extra packets, so 15 is the ceiling whatever the repeat limit
      // says.
      if ((field >> 28) == 15 || field + Comm::UDP_BUNDLE_STEP > g_repeatLimit) break;
      if (bytes + length + 1 > kRepeatBytes) break;
      append(slot);
      --back;
    }
    // Reaching the read end means every unacknowledged packet is aboard, and the limit falls back
    // to its start. Otherwise it doubles, and from 0x40000000 it jumps straight to the top value.
    if (back == ring->read) {
      g_repeatLimit = kRepeatLimitStart;
    } else {
      std::uint64_t doubled = std::uint64_t(g_repeatLimit) * 2;
      g_repeatLimit = doubled >= 0x80000000u ? kRepeatLimitTop : static_cast<std::uint32_t>(doubled);
    }
    // On refusal sendNext stays where it is, so the same packets are picked again next time.
    if (!emitAcknowledging(u, field, payload, bytes)) return;
    u->sendNext = end;
    // Compares distances from read, which stays right when the counters wrap. After a go-back
    // sendNext is lower, while sentHigh keeps the furthest position sent.
    if (end - ring->read > u->sentHigh - ring->read) u->sentHigh = end;
    budget -= bytes;
  }
}

// Frees the sent packets the peer acknowledged (up to and including ack, or
// below it for a go-back request, which also sends everything again).
void acknowledge(UdpDevice* u, std::uint32_t ack, bool goBack) {
  DEVICE_freeAcknowledged(&u->head.send, kSequence, &u->sendNext, &u->sentHigh, ack, goBack);
  if (goBack) transmit(u);
}

// Takes packet `sequence` when it is the next one; true when it revealed a
// gap (a go-back request went out).
bool accept(UdpDevice* u, std::uint32_t sequence, const std::uint8_t* payload, int length, std::uint32_t tick) {
  PacketDevice* d = &u->head;
  // Checked before the sequence, so a full ring drops the packet without asking for it again.
  // expected does not move and the packet stays unacknowledged, so the peer still holds it.
  if (DEVICE_ringFull(&d->receive)) return false;
  if (sequence < u->expected) return false;
  // With 105 expected and 107 arriving, the request names 105. The result true lets a bundle stop
  // there, so one datagram causes at most one request.
  if (sequence > u->expected) {
    emit(u, Comm::UDP_GO_BACK, u->expected, nullptr, 0);
    return true;
  }
  // An empty packet only carries an acknowledgement. It uses up no sequence number, so expected
  // must not advance.
  if (length == 0) return false;
  std::uint8_t* slot = DEVICE_ringWriteSlot(&d->receive);
  put32(slot + kLength, static_cast<std::uint32_t>(length));
  put32(slot + kTick, tick);
  put32(slot + kSequence, sequence);
  put32(slot + kAck, 0);
  std::memcpy(slot + kPayload, payload, static_cast<std::size_t>(length));
  ++d->receive.write;
  ++u->expected;
  u->unacknowledgedBytes += static_cast<std::uint32_t>(length);
  DEVICE_markEvents(d, Comm::DEVICE_EVENT_RECEIVED);
  return false;
}

// Handles handshake and close messages, matched by connection id. Apart from a new connection
// request, a message with a different id changes nothing.
void control(UdpDevice* u, std::uint32_t field, std::uint32_t id) {
  PacketDevice* d = &u->head;
  if (id == u->connectionId) {
    u->lastReceive = now() - kHandshakeMs;
    if (field == Comm::UDP_CONNECT) {
      // Repeated requests are answered too, since the earlier answer may have been lost.
      emit(u, Comm::UDP_ACCEPT, id, nullptr, 0);
    } else if (field == Comm::UDP_ACCEPT && d->state == Comm::UDP_CONNECTING) {
      d->state = Comm::UDP_CONNECTED;
    } else if (field == Comm::UDP_CLOSE && d->state == Comm::UDP_CONNECTED) {
      d->state = Comm::UDP_CLOSED;
    }
  } else if (field == Comm::UDP_CONNECT) {
    d->state = Comm::UDP_CLOSED;  // the peer started over
  }
}

struct Datagram {
  // One byte more than the largest datagram, so an overlong one shows a length above the maximum
  // instead of passing for a full one.
  std::uint8_t bytes[Comm::UDP_MAX_DATAGRAM + 1];
  int length;
  std::uint8_t sender[16];
  Comm::Socket* socket;
  std::uint32_t tick;
};

// A datagram for the device that claimed it.
void handle(UdpDevice* u, const Datagram& g) {
  PacketDevice* d = &u->head;
  ++u->datagramsReceived;
  u->bytesReceived += static_cast<std::uint32_t>(g.length);
  if (g.length < Comm::UDP_HEADER) {
    ++u->dropped;
    return;
  }
  std::uint32_t field = get32(g.bytes);
  std::uint32_t ack = get32(g.bytes + 4);
  const std::uint8_t* payload = g.bytes + Comm::UDP_HEADER;
  int length = g.length - Comm::UDP_HEADER;
  if (field >= Comm::UDP_CONNECT && field <= Comm::UDP_CLOSE) {
    if (length) {
      ++u->dropped;
    } else {
      control(u, field, ack);
    }
    return;
  }
  // Only traffic on a standing connection gets past here and refreshes lastReceive with the
  // datagram's own stamp.
  if (d->state != Comm::UDP_CONNECTED) return;
  u->lastReceive = g.tick;
  if (field == Comm::UDP_GO_BACK) {
    acknowledge(u, ack, true);
    return;
  }
  if (field <= Comm::UDP_BUNDLE_STEP) {
    if (length > capacity(u)) {
      ++u->dropped;
      return;
    }
    acknowledge(u, ack, false);
    accept(u, field, payload, length, g.tick);
    return;
  }
  // A bundle: packets from the end, oldest first, each followed by its
  // length byte; whatever is left at the front is the newest. Every length
  // must fit what is left and a slot, or none of the datagram is taken.
  int k = static_cast<int>(field >> 28);
  std::uint32_t newest = field & (Comm::UDP_BUNDLE_STEP - 1);
  // The count is at most 15, and the newest packet makes the sixteenth entry.
  int start[16], size[16];
  int end = length;
  for (int i = 0; i < k; ++i) {
    if (end < 1) {
      ++u->dropped;
      return;
    }
    // Example with two extras and 24 bytes: byte 23 says 7, so the oldest packet is bytes 16 to
    // 22; byte 15 says 5, so the next is 10 to 14; the first 10 bytes are the newest.
    int n = payload[end - 1];
    end -= 1;
    if (n > end || n > capacity(u)) {
      ++u->dropped;
      return;
    }
    start[i] = end - n;
    size[i] = n;
    end -= n;
  }
  if (end > capacity(u)) {
    ++u->dropped;
    return;
  }
  start[k] = 0;
  size[k] = end;
  // Reached only when every length has fitted, so a malformed bundle changes neither ring.
  acknowledge(u, ack, false);
  // Sequences count up to the newest: with 203 newest and two extras they are 201, 202, 203.
  // Repeats already taken are passed over, and a gap ends the loop.
  for (int i = 0; i <= k; ++i)
    if (accept(u, newest - static_cast<std::uint32_t>(k - i), payload + start[i], size[i], g.tick)) break;
}

// Polls each socket once per call, by passing over a device whose socket an earlier one in the
// list already has. It stops at the first datagram, so the caller repeats it until it returns
// false.
bool takeDatagram(Datagram* g) {
  for (UdpDevice* u = g_list; u; u = u->next) {
    Comm::Socket* s = u->head.socket;
    if (!s) continue;
    bool tried = false;
    for (UdpDevice* v = g_list; v != u; v = v->next) tried = tried || v->head.socket == s;
    if (tried) continue;
    int senderLength = sizeof g->sender;
    std::memset(g->sender, 0, sizeof g->sender);
    int n = NETLIB_socketRecv(s, g->bytes, sizeof g->bytes, 0, g->sender, &senderLength);
    if (n == 0 || n < NETLIB_CLOSED) continue;
    // -1 is a datagram without bytes.
    g->length = n < 0 ? 0 : n;
    g->socket = s;
    // The socket layer's receive stamp sits in bytes 8 to 11 of the sender address, highest byte
    // first.
    g->tick = std::uint32_t(g->sender[8]) << 24 | std::uint32_t(g->sender[9]) << 16 |
              std::uint32_t(g->sender[10]) << 8 | g->sender[11];
    return true;
  }
  return false;
}

// Runs for every listed device on each turn of the routine, with or without a datagram. The order
// counts: connection upkeep and unsent packets first, then events, and last a lone acknowledgement
// if nothing else has carried it.
void timers(UdpDevice* u) {
  PacketDevice* d = &u->head;
  std::uint32_t t = now();
  if (d->state == Comm::UDP_CONNECTING && t - u->lastSend > kHandshakeMs) {
    emit(u, Comm::UDP_CONNECT, u->connectionId, nullptr, 0);
  } else if (d->state == Comm::UDP_CONNECTED) {
    if (u->sendNext != d->send.write) transmit(u);
    // Two minutes of silence close the connection only if this side has sent something within the
    // last 2 s. Otherwise the decision is left to a later pass.
    if (t - u->lastReceive > kSilenceMs && now() - u->lastSend < kStillSendingMs) {
      emit(u, Comm::UDP_CLOSE, u->connectionId, nullptr, 0);
      d->state = Comm::UDP_CLOSED;
    }
  } else if (d->state == Comm::UDP_LISTENING && peerKnown(d) && t - u->lastSend > kHandshakeMs) {
    emit(u, Comm::UDP_PRESENCE, 0, nullptr, 0);
  }
  if (t - u->lastEvent >= kEventMs) {
    u->lastEvent = t;
    // The tick event is added only when no other event is pending.
    if (!d->pendingEvents) DEVICE_markEvents(d, Comm::DEVICE_EVENT_TICK);
  }
  // If the device lock is busy the events stay pending and a later pass delivers them.
  if (d->pendingEvents && NETLIB_lockTry(&d->lock)) {
    DEVICE_flushEvents(d);
    NETLIB_unlock(&d->lock);
  }
  if (d->state != Comm::UDP_CONNECTED || u->sendNext != d->send.write) return;
  // The clock is read again because a notify callback may have sent something in the meantime and
  // moved lastSend.
  t = now();
  std::uint32_t since = t - u->lastSend;
  bool waiting = d->send.read != d->send.write;
  bool owed = u->expected != u->lastAcknowledged;
  // Sends after 100 ms if an acknowledgement is owed or expected, after 2.5 s regardless, and at
  // once when 2048 unacknowledged bytes have come in, since a peer with the same budget is then at
  // its limit.
  if (!((since > kAckDelayMs && (owed || waiting)) || since > kIdleAckMs ||
        u->unacknowledgedBytes >= static_cast<std::uint32_t>(kBudget)))
    return;
  if (waiting) {
    // The newest packet again: it carries the acknowledgement, and a peer
    // that missed packets answers it with a go-back request.
    const std::uint8_t* slot = DEVICE_ringSlot(&d->send, d->send.write - 1);
    emitAcknowledging(u, get32(slot + kSequence), slot + kPayload, static_cast<int>(get32(slot + kLength)));
  } else {
    emitAcknowledging(u, u->nextSequence, nullptr, 0);
  }
}

// One turn of the receive routine; false when no datagram was waiting.
bool routineOnce() {
  Datagram g;
  bool got = takeDatagram(&g);
  UdpDevice* candidate = nullptr;
  if (got) {
    UdpDevice* claimer = nullptr;
    for (UdpDevice* u = g_list; u && !claimer; u = u->next) {
      int state = u->head.state;
      if (u->head.socket == g.socket && state != Comm::UDP_LISTENING && state != Comm::UDP_CLOSED &&
          samePeer(u->head.peer, g.sender))
        claimer = u;
    }
    bool plain = g.length == Comm::UDP_HEADER;
    std::uint32_t field = plain ? get32(g.bytes) : 0;
    std::uint32_t ack = plain ? get32(g.bytes + 4) : 0;
    if (claimer) {
      handle(claimer, g);
    } else if (plain && field == Comm::UDP_CONNECT && ack != 0) {
      for (UdpDevice* u = g_list; u && !candidate; u = u->next)
        if (u->head.socket == g.socket && u->head.state == Comm::UDP_LISTENING &&
            (!peerKnown(&u->head) || samePeer(u->head.peer, g.sender)))
          candidate = u;
      if (!candidate) ++g_stray;
    } else if (plain && field == Comm::UDP_PRESENCE) {
      // The listener as this machine sees it; taken only from the address
      // the connecting device was given.
      UdpDevice* taker = nullptr;
      for (UdpDevice* u = g_list; u && !taker; u = u->next)
        if (u->head.socket == g.socket && u->head.state == Comm::UDP_CONNECTING && familySet(u->head.peer) &&
            std::memcmp(u->given + 4, g.sender + 4, 4) == 0)
          taker = u;
      if (taker) {
        setPeer(&taker->head, g.sender);
      } else {
        ++g_stray;
      }
    } else {
      ++g_stray;
    }
  }
  for (UdpDevice* u = g_list; u; u = u->next) timers(u);
  // Acceptance comes after the timers, so the device still counts as listening during that pass.
  // The id must be stored before control runs, because control answers the request only when the
  // ids match.
  if (candidate) {
    setPeer(&candidate->head, g.sender);
    candidate->connectionId = get32(g.bytes + 4);
    candidate->head.state = Comm::UDP_CONNECTED;
    control(candidate, Comm::UDP_CONNECT, candidate->connectionId);
  }
  return got;
}

// Set while the routine runs: a notify callback that reads or sends from
// inside it does not start it again.
bool g_inRoutine = false;

// Takes every waiting datagram and ends with a turn that finds none, so the timers run at least
// once. The caller holds the list lock, which also guards the flag.
void runRoutine() {
  if (g_inRoutine) return;
  g_inRoutine = true;
  while (routineOnce()) {
  }
  g_inRoutine = false;
}

int pollCallback(Comm::Socket*, int, void*) {
  // Skipped passes are counted so that a later send can make up for them. No device is passed to
  // this callback, since one pass serves the whole list.
  if (!NETLIB_lockTry(&g_listLock)) {
    ++g_skips;
    return 0;
  }
  runRoutine();
  NETLIB_unlock(&g_listLock);
  return 0;
}

std::uint32_t newConnectionId() {
  std::uint32_t id = 0;
  // Repeats until the id is not 0. Without random bytes the clock supplies the value.
  while (id == 0) {
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = now() ^ 0x5A17C3E1u;
  }
  return id;
}

const int kStatus[] = {Comm::DEVICE_STATUS_OTHER,   Comm::DEVICE_STATUS_IDLE,      Comm::DEVICE_STATUS_OPENING,
                       Comm::DEVICE_STATUS_OPENING, Comm::DEVICE_STATUS_CONNECTED, Comm::DEVICE_STATUS_IDLE};

PacketDevice* create(int maxPacket, int receiveSlots, int sendSlots) {
  // A packet and its head must fit a datagram.
  if (maxPacket <= 0 || maxPacket > Comm::UDP_MAX_DATAGRAM - Comm::UDP_HEADER || receiveSlots <= 0 || sendSlots <= 0)
    return nullptr;
  auto* u = static_cast<UdpDevice*>(NETLIB_alloc(sizeof(UdpDevice)));
  if (!u) return nullptr;
  PacketDevice* d = &u->head;
  d->ops = UDPDEVICE_ops();
  std::memcpy(d->id, "UDP ", 5);
  d->state = Comm::UDP_IDLE;
  int slotSize = (maxPacket + 19) & ~3;
  if (!DEVICE_initRings(d, slotSize, receiveSlots, sendSlots)) {
    NETLIB_free(u);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> members(g_listMembers);
    // The first device makes the list lock, which must exist before the guard below takes it. A
    // device whose rings could not be made has already returned and is not counted.
    if (g_deviceCount++ == 0) {
      NETLIB_lockInit(&g_listLock);
      g_repeatLimit = kRepeatLimitStart;
      g_skips = 0;
    }
  }
  NetLibLockGuard guard(&g_listLock);
  reset(u);
  // New devices join at the end, so among listeners that fit a request, the one created first gets
  // it.
  UdpDevice** tail = &g_list;
  while (*tail) tail = &(*tail)->next;
  *tail = u;
  return d;
}

// Leaves the device's socket, closing it when no other device uses it.
void dropSocket(UdpDevice* u) {
  PacketDevice* d = &u->head;
  if (!d->socket) return;
  if (!socketShared(u)) NETLIB_socketClose(d->socket);
  d->socket = nullptr;
}

// Unlinks the device under the list lock before releasing it, so the routine cannot reach it
// afterwards. A connected peer gets a single close message, which must go out while the socket is
// still held.
void destroy(PacketDevice* d) {
  if (!d) return;
  UdpDevice* u = udp(d);
  {
    NetLibLockGuard guard(&g_listLock);
    for (UdpDevice** p = &g_list; *p; p = &(*p)->next)
      if (*p == u) {
        *p = u->next;
        break;
      }
    if (d->state == Comm::UDP_CONNECTED) {
      emit(u, Comm::UDP_CLOSE, u->connectionId, nullptr, 0);
      d->state = Comm::UDP_CLOSED;
    }
    u->next = nullptr;
    dropSocket(u);
  }
  DEVICE_release(d);
  std::lock_guard<std::mutex> members(g_listMembers);
  if (--g_deviceCount == 0) {
    // A callback may still be trying the list lock, so running pollers are waited for before it is
    // destroyed. pollCallback does not take g_listMembers, so holding that here cannot block it.
    NETLIB_waitPollers();
    NETLIB_lockDestroy(&g_listLock);
  }
}

int resolve(PacketDevice*, const char* name, char* out, int outLength, int) {
  return DEVICE_resolveName(name, out, outLength);
}
void control(PacketDevice*) {}

// A datagram socket bound to the port on any address (or, when allowed, to
// any port); local receives the address it got.
Comm::Socket* openBound(std::uint16_t port, bool anyPortToo, std::uint8_t* local) {
  Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  if (!s) return nullptr;
  makeAddress(local, 0, port);
  bool bound = NETLIB_socketBind(s, local, 16) == 0;
  makeAddress(local, 0, 0);
  // The second try binds port 0, which leaves the choice of port to the system.
  if (!bound && !(anyPortToo && NETLIB_socketBind(s, local, 16) == 0)) {
    NETLIB_socketClose(s);
    return nullptr;
  }
  std::uint8_t name[16] = {};
  NETLIB_socketInfo(s, netlibCode("bind"), name, sizeof name);
  // Reads back the port really bound and keeps the address zero, the form in which listen compares
  // local addresses.
  makeAddress(local, 0, static_cast<std::uint16_t>(name[2] << 8 | name[3]));
  return s;
}

// Devices listening on one port share a socket: the first opens it and sets its callback, later
// ones only borrow it. Port 0 is left out of the sharing, as each such request is for a port of
// its own.
int listen(PacketDevice* d, const char* text) {
  UdpDevice* u = udp(d);
  std::uint32_t address = 0;
  std::uint16_t port = 0, second = 0;
  int flags = NETLIB_parseAddressText(text, &address, &port, &second);
  if (!(flags & NETLIB_ADDR_PORT)) return Comm::DEVICE_BAD_TEXT;
  NetLibLockGuard guard(&g_listLock);
  if (d->state != Comm::UDP_IDLE || d->socket) return Comm::DEVICE_WRONG_STATE;
  reset(u);
  std::uint8_t local[16];
  makeAddress(local, 0, port);
  Comm::Socket* shared = nullptr;
  for (UdpDevice* v = g_list; v && !shared; v = v->next)
    if (port && v != u && v->head.socket && std::memcmp(v->local + 2, local + 2, 6) == 0) shared = v->head.socket;
  if (shared) {
    d->socket = shared;
  } else {
    d->socket = openBound(port, false, local);
    if (!d->socket) return Comm::DEVICE_BIND_FAILED;
    NETLIB_socketSetCallback(d->socket, 0, kServiceIntervalMs, nullptr, pollCallback);
  }
  std::memcpy(u->local, local, sizeof local);
  if (flags & NETLIB_ADDR_ADDRESS)
    makeAddress(d->peer, address,
                (flags & NETLIB_ADDR_SECOND_PORT) ? second : static_cast<std::uint16_t>(port + 1));
  d->state = Comm::UDP_LISTENING;
  return 0;
}

int connect(PacketDevice* d, const char* text) {
  UdpDevice* u = udp(d);
  std::uint32_t address = 0;
  std::uint16_t port = 0, second = 0;
  int flags = NETLIB_parseAddressText(text, &address, &port, &second);
  if ((flags & (NETLIB_ADDR_ADDRESS | NETLIB_ADDR_PORT)) != (NETLIB_ADDR_ADDRESS | NETLIB_ADDR_PORT))
    return Comm::DEVICE_BAD_TEXT;
  bool two = flags & NETLIB_ADDR_SECOND_PORT;
  // With two ports in the text the first is local and the second the peer's.
  std::uint16_t localPort = two ? port : static_cast<std::uint16_t>(port + 1);
  std::uint16_t peerPort = two ? second : port;
  NetLibLockGuard guard(&g_listLock);
  if (d->state != Comm::UDP_IDLE || d->socket) return Comm::DEVICE_WRONG_STATE;
  std::uint8_t local[16];
  Comm::Socket* s = openBound(localPort, true, local);
  if (!s) return Comm::DEVICE_BIND_FAILED;
  // Must come before the peer is written, since it clears it.
  reset(u);
  d->socket = s;
  std::memcpy(u->local, local, sizeof local);
  makeAddress(d->peer, address, peerPort);
  // Keeps the address as the caller gave it, because an announcement may later change the peer.
  std::memcpy(u->given, d->peer, sizeof u->given);
  u->connectionId = newConnectionId();
  NETLIB_socketSetCallback(s, 0, kServiceIntervalMs, nullptr, pollCallback);
  d->state = Comm::UDP_CONNECTING;
  return 0;
}

// Leaves the device idle, which listen and connect require, so a closed device has to pass through
// here before reuse. The close message needs the socket and therefore goes first.
int unconnect(PacketDevice* d) {
  UdpDevice* u = udp(d);
  NetLibLockGuard guard(&g_listLock);
  // A listener leaves its socket to the devices that share it; the last one
  // to leave closes it.
  if (d->state == Comm::UDP_CONNECTED) emit(u, Comm::UDP_CLOSE, u->connectionId, nullptr, 0);
  dropSocket(u);
  d->state = Comm::UDP_IDLE;
  return 0;
}

int status(PacketDevice* d) { return DEVICE_statusOf(d->state, kStatus, sizeof kStatus / sizeof *kStatus); }

// Returns the number of packets waiting, at least 1, or 0 when the ring is full. Acknowledged
// packets free their slots, so the count includes those sent but not yet confirmed.
int send(PacketDevice* d, const void* data, int length, int) {
  UdpDevice* u = udp(d);
  NetLibLockGuard guard(&g_listLock);
  Comm::PacketRing* ring = &d->send;
  if (d->state != Comm::UDP_CONNECTED) return Comm::DEVICE_WRONG_STATE;
  if (DEVICE_ringFull(ring)) return 0;
  if (length < 0 || length > capacity(u)) return Comm::DEVICE_TOO_LONG;
  if (length == 0) return DEVICE_ringCount(ring) + 1;
  std::uint8_t* slot = DEVICE_ringWriteSlot(ring);
  put32(slot + kLength, static_cast<std::uint32_t>(length));
  put32(slot + kTick, now());
  // Taken only after every check has passed. A number used for a refused packet would leave a gap
  // that no resend could fill.
  put32(slot + kSequence, u->nextSequence++);
  put32(slot + kAck, u->expected - 1);
  std::memcpy(slot + kPayload, data, static_cast<std::size_t>(length));
  ++ring->write;
  // With 16 or more waiting, the packet is only queued and goes out with a later timer pass or
  // go-back, by then often bundled with others.
  if (DEVICE_ringCount(ring) < kWaitingBeforeHold) {
    transmit(u);
    if (g_skips.exchange(0)) runRoutine();
  }
  int waiting = DEVICE_ringCount(ring);
  return waiting > 0 ? waiting : 1;
}

int take(PacketDevice* d, void* out, int maximum, std::uint32_t* tick, bool remove) {
  NetLibLockGuard guard(&g_listLock);
  // Polls only when nothing is waiting, so packets already received are handed out without
  // touching the sockets.
  if (DEVICE_ringCount(&d->receive) == 0) runRoutine();
  if (DEVICE_ringCount(&d->receive) == 0) return Comm::DEVICE_NONE;
  std::uint8_t* slot = DEVICE_ringReadSlot(&d->receive);
  return DEVICE_deliver(d, slot + kPayload, static_cast<int>(get32(slot + kLength)), get32(slot + kTick), out, maximum,
                        tick, remove);
}

int peek(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, false); }
int recv(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, true); }

const Comm::PacketDeviceOps kOps = {create,    destroy,          resolve, control,     listen, unconnect, connect,
                                    unconnect, DEVICE_setNotify, status,  DEVICE_tick, send,   peek,      recv};

}  // namespace

const Comm::PacketDeviceOps* UDPDEVICE_ops() { return &kOps; }

void UDPDEVICE_service() {
  {
    std::lock_guard<std::mutex> members(g_listMembers);
    // Without a device the list lock does not exist, so the count is checked before taking it.
    if (g_deviceCount == 0) return;
  }
  NetLibLockGuard guard(&g_listLock);
  runRoutine();
}

std::uint32_t UDPDEVICE_strayDatagrams() { return g_stray; }
