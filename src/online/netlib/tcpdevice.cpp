// The TCP device: packets framed on a stream socket.
#include <cstring>

#include "online/netlib/packetdevice.h"
#include "port/clock.h"

namespace {

using Comm::PacketDevice;
using Comm::TcpDevice;

constexpr std::uint32_t kServiceIntervalMs = 100;
// A connected service queues a zero-length packet once more than 50 ms have passed since the last
// packet started out. With a 100 ms callback interval, an idle link sends about one keep-alive per
// callback.
constexpr std::uint32_t kKeepAliveMs = 50;
constexpr std::uint32_t kResetSendAgeMs = 5000;

TcpDevice* tcp(PacketDevice* d) { return reinterpret_cast<TcpDevice*>(d); }

std::uint32_t now() { return port::tickCount(); }

// The longest packet the device sends or takes from the stream.
int packetLimit(const TcpDevice* t) { return t->head.send.slotSize - 8; }

void resetRings(TcpDevice* t) {
  DEVICE_ringReset(&t->head.receive);
  DEVICE_ringReset(&t->head.send);
  t->receivedBytes = 0;
  // -1 means no packet is partly sent. From 0 up it counts the bytes of the read slot, length
  // prefix included, that the socket has already taken.
  t->sendOffset = -1;
  // Dating the last send 5 s back makes a keep-alive due at the first connected service, unless a
  // packet is queued by then.
  t->lastSend = now() - kResetSendAgeMs;
}

int serviceCallback(Comm::Socket*, int, void* user) {
  auto* d = static_cast<PacketDevice*>(user);
  // When another thread holds the device, the callback gives up instead of blocking. The service
  // below takes this lock a second time, so the lock must let its owner re-enter.
  if (!NETLIB_lockTry(&d->lock)) return 0;
  TCPDEVICE_service(d);
  NETLIB_unlock(&d->lock);
  return 0;
}

// Builds each packet directly in the ring's write slot. receivedBytes survives between calls, so a
// packet that arrives in pieces is resumed where it stopped, and the write index moves only when
// it is whole. While the ring is full nothing is read and the bytes wait in the socket.
void receive(TcpDevice* t) {
  PacketDevice* d = &t->head;
  while (d->state == Comm::TCP_CONNECTED && !DEVICE_ringFull(&d->receive)) {
    std::uint8_t* slot = DEVICE_ringWriteSlot(&d->receive);
    // Asks for the 2-byte length first, then for exactly the rest, so a read cannot run into the
    // following packet. With a length of 10 and 6 bytes in, it wants 10 + 2 - 6 = 6.
    int want = t->receivedBytes < 2 ? 2 - t->receivedBytes : DEVICE_slotLength(slot) + 2 - t->receivedBytes;
    int got = NETLIB_socketRecv(d->socket, slot + Comm::SLOT_LENGTH + t->receivedBytes, want, 0, nullptr, nullptr);
    if (got == 0) return;
    if (got < 0) {
      d->state = Comm::TCP_CLOSED;
      return;
    }
    std::uint32_t tick = now();
    // The tick marks the arrival of a packet's first bytes, not its completion.
    if (t->receivedBytes == 0) DEVICE_slotSetTick(slot, tick);
    t->lastReceive = tick;
    t->receivedBytes += got;
    if (t->receivedBytes < 2) continue;
    int length = DEVICE_slotLength(slot);
    // This has to come before the next pass, which sizes its read into the slot by this length.
    if (length > packetLimit(t)) {
      // A peer that claims more than a slot holds is not speaking our format.
      ++t->badLengths;
      d->state = Comm::TCP_CLOSED;
      return;
    }
    if (t->receivedBytes < length + 2) continue;
    t->receivedBytes = 0;
    if (length == 0) continue;  // keep-alive
    ++d->receive.write;
    DEVICE_markEvents(d, Comm::DEVICE_EVENT_RECEIVED);
  }
}

// Writes queued packets to the stream in order. A packet keeps its slot until its last byte is
// taken, because a short send continues from sendOffset in a later call: of 102 bytes with 60
// sent, the next call offers the remaining 42.
void transmit(TcpDevice* t) {
  PacketDevice* d = &t->head;
  while (d->state == Comm::TCP_CONNECTED) {
    if (t->sendOffset < 0) {
      if (DEVICE_ringCount(&d->send) == 0) return;
      t->sendOffset = 0;
      t->lastSend = now();
    }
    std::uint8_t* slot = DEVICE_ringReadSlot(&d->send);
    int total = DEVICE_slotLength(slot) + 2;
    int sent = NETLIB_socketSend(d->socket, slot + Comm::SLOT_LENGTH + t->sendOffset, total - t->sendOffset, 0,
                                 nullptr, 0);
    if (sent < 0) {
      d->state = Comm::TCP_CLOSED;
      return;
    }
    if (sent == 0) return;
    t->sendOffset += sent;
    if (t->sendOffset >= total) {
      t->sendOffset = -1;
      ++d->send.read;
    }
  }
}

// Status by state: idle, connecting, listening, connected, closed.
const int kStatus[] = {Comm::DEVICE_STATUS_OTHER,     Comm::DEVICE_STATUS_IDLE,      Comm::DEVICE_STATUS_OPENING,
                       Comm::DEVICE_STATUS_OPENING,   Comm::DEVICE_STATUS_CONNECTED, Comm::DEVICE_STATUS_IDLE};

PacketDevice* create(int maxPacket, int receiveSlots, int sendSlots) {
  // The upper bound keeps the rounded-up slot size, and with it every length, within the 16-bit
  // prefix.
  if (maxPacket <= 0 || maxPacket > 0xFFFF - 11 || receiveSlots <= 0 || sendSlots <= 0) return nullptr;
  auto* t = static_cast<TcpDevice*>(NETLIB_alloc(sizeof(TcpDevice)));
  if (!t) return nullptr;
  PacketDevice* d = &t->head;
  d->ops = TCPDEVICE_ops();
  std::memcpy(d->id, "TCP", 4);
  d->state = Comm::TCP_IDLE;
  t->maxPacket = maxPacket;
  // Adds the 8 bytes of slot head and rounds up to a multiple of 4. A maxPacket of 101 gives a
  // slot of 112 and a packetLimit of 104, so the device may take slightly more than was asked for.
  int slotSize = (maxPacket + 11) & ~3;
  if (!DEVICE_initRings(d, slotSize, receiveSlots, sendSlots)) {
    NETLIB_free(t);
    return nullptr;
  }
  resetRings(t);
  return d;
}

void destroy(PacketDevice* d) {
  if (!d) return;
  NETLIB_lock(&d->lock);
  if (d->state == Comm::TCP_CONNECTED) d->state = Comm::TCP_CLOSED;
  DEVICE_closeSocket(d);
  // The lock lives inside the device, so it is let go before the device is released.
  NETLIB_unlock(&d->lock);
  DEVICE_release(d);
}

int resolve(PacketDevice*, const char* name, char* out, int outLength, int) {
  if (name && std::strcmp(name, "internet") == 0) {
    if (out && outLength > 1) std::memcpy(out, "*", 2);
    return 0;
  }
  return DEVICE_resolveName(name, out, outLength);
}

void control(PacketDevice*) {}

// Shared by listen and connect. It needs an idle device without a socket, so a closed device must
// go through unconnect first. The text is checked before the rings are reset, so a bad address
// leaves the device as it was.
int open(PacketDevice* d, const char* text, bool listening) {
  NetLibLockGuard guard(&d->lock);
  if (d->state != Comm::TCP_IDLE || d->socket) return Comm::DEVICE_WRONG_STATE;
  std::uint8_t address[16];
  int flags = NETLIB_fillAddress(address, text);
  // A listener needs at least a port. A connection needs an address and a port and no other flag,
  // so a text with a second port is turned down.
  if (listening ? !(flags & NETLIB_ADDR_PORT) : flags != (NETLIB_ADDR_ADDRESS | NETLIB_ADDR_PORT))
    return Comm::DEVICE_BAD_TEXT;
  resetRings(tcp(d));
  d->socket = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
  if (!d->socket) return Comm::DEVICE_NO_SOCKET;
  std::memcpy(d->peer, address, sizeof address);
  if (listening) {
    if (NETLIB_socketBind(d->socket, address, sizeof address) != 0 || NETLIB_socketListen(d->socket, 5) != 0) {
      DEVICE_closeSocket(d);
      return Comm::DEVICE_BIND_FAILED;
    }
    d->state = Comm::TCP_LISTENING;
  } else {
    // A refusal shows at the service, which then sees no connection.
    if (NETLIB_socketConnect(d->socket, address, sizeof address) < 0) {
      d->state = Comm::TCP_CLOSED;
    } else {
      d->state = Comm::TCP_CONNECTING;
    }
  }
  NETLIB_socketSetCallback(d->socket, 0, kServiceIntervalMs, d, serviceCallback);
  return 0;
}

int listen(PacketDevice* d, const char* text) { return open(d, text, true); }
int connect(PacketDevice* d, const char* text) { return open(d, text, false); }

// Returns the device to idle from whatever state it is in. The rings keep their contents until the
// next open resets them.
int unconnect(PacketDevice* d) {
  NetLibLockGuard guard(&d->lock);
  DEVICE_closeSocket(d);
  d->state = Comm::TCP_IDLE;
  return 0;
}

int status(PacketDevice* d) { return DEVICE_statusOf(d->state, kStatus, sizeof kStatus / sizeof *kStatus); }

int send(PacketDevice* d, const void* data, int length, int) {
  NetLibLockGuard guard(&d->lock);
  TcpDevice* t = tcp(d);
  if (d->state != Comm::TCP_CONNECTED) return Comm::DEVICE_WRONG_STATE;
  if (DEVICE_ringFull(&d->send)) return 0;
  if (length > packetLimit(t) || length < 0) return Comm::DEVICE_TOO_LONG;
  // An empty packet is reported as if queued but is not, since length 0 on the stream means
  // keep-alive.
  if (length == 0) return DEVICE_ringCount(&d->send) + 1;
  std::uint8_t* slot = DEVICE_ringWriteSlot(&d->send);
  DEVICE_slotSetTick(slot, now());
  DEVICE_slotSetLength(slot, length);
  std::memcpy(slot + Comm::SLOT_PAYLOAD, data, static_cast<std::size_t>(length));
  ++d->send.write;
  TCPDEVICE_service(d);
  int queued = DEVICE_ringCount(&d->send);
  // 0 is the answer for a full ring, so a packet that has already left completely is reported as
  // 1.
  return queued > 0 ? queued : 1;
}

int take(PacketDevice* d, void* out, int maximum, std::uint32_t* tick, bool remove) {
  NetLibLockGuard guard(&d->lock);
  if (DEVICE_ringCount(&d->receive) == 0) TCPDEVICE_service(d);
  return DEVICE_takeReceived(d, out, maximum, tick, remove);
}

int peek(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, false); }
int recv(PacketDevice* d, void* out, int maximum, std::uint32_t* tick) { return take(d, out, maximum, tick, true); }

const Comm::PacketDeviceOps kOps = {create, destroy, resolve, control,   listen, unconnect, connect,
                                    unconnect, DEVICE_setNotify, status, DEVICE_tick, send,   peek,      recv};

}  // namespace

const Comm::PacketDeviceOps* TCPDEVICE_ops() { return &kOps; }

// Moves the connection forward first, then receives, then sends. If receiving closes the
// connection, the keep-alive and transmit steps see the new state and do nothing.
void TCPDEVICE_service(PacketDevice* d) {
  NetLibLockGuard guard(&d->lock);
  TcpDevice* t = tcp(d);
  if (d->state == Comm::TCP_CONNECTING && d->socket &&
      NETLIB_socketInfo(d->socket, netlibCode("stat"), nullptr, 0) == 1)
    d->state = Comm::TCP_CONNECTED;
  if (d->state == Comm::TCP_LISTENING && d->socket) {
    std::uint8_t from[16];
    int fromLength = sizeof from;
    Comm::Socket* accepted = NETLIB_socketAccept(d->socket, from, &fromLength);
    if (accepted) {
      // The accepted socket takes the listener's place, so one listen yields one connection.
      DEVICE_closeSocket(d);
      d->socket = accepted;
      std::memcpy(d->peer, from, sizeof from);
      NETLIB_socketSetCallback(accepted, 0, kServiceIntervalMs, d, serviceCallback);
      d->state = Comm::TCP_CONNECTED;
    }
  }
  receive(t);
  // A keep-alive goes through the ring like any packet, and only when the ring is empty and no
  // packet is half sent, so it cannot cut into another packet's bytes.
  if (d->state == Comm::TCP_CONNECTED && t->sendOffset < 0 && DEVICE_ringCount(&d->send) == 0 &&
      now() - t->lastSend > kKeepAliveMs && !DEVICE_ringFull(&d->send)) {
    std::uint8_t* slot = DEVICE_ringWriteSlot(&d->send);
    DEVICE_slotSetTick(slot, now());
    DEVICE_slotSetLength(slot, 0);
    ++d->send.write;
  }
  transmit(t);
  DEVICE_flushEvents(d);
}
