/*
 * Sends ICMP echo requests over one non-blocking socket and turns the answers into queued records
 * that a caller polls for. A request goes from send through build to the socket; an answer comes
 * back through the drain, which parses it and queues it under the probe's lock until a take
 * removes it. Outstanding requests are not recorded: the send tick travels in the message, and the
 * round trip is worked out from the echoed copy.
 */
#include "online/lobby/icmpprobe.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cstring>
#include <deque>

#include "online/lobby/lobby_constants.h"
#include "online/netlib/netlib.h"
#include "online/netlib/socket.h"
#include "port/clock.h"

// The lock guards answers and freePlaces, whose sum stays at ICMPPROBE_QUEUE: each push uses up a
// place and each take gives one back.
struct IcmpProbe {
  Comm::Socket* socket;
  bool raw;  // received datagrams begin with the IPv4 header
  std::uint16_t counter;
  Comm::OwnerLock lock;
  std::deque<IcmpAnswer> answers;
  int freePlaces;
  int ttl;
};

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t get32le(const std::uint8_t* p) {
  return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

// The ones' complement of the sum of big-endian 16-bit words, an odd last byte counting as a high
// half. One fold can carry again, hence two: 0x1FFFF gives 0x10000, then 1.
std::uint16_t ICMPPROBE_checksum(const std::uint8_t* bytes, int length) {
  std::uint32_t sum = 0;
  for (int i = 0; i + 1 < length; i += 2) sum += get16(bytes + i);
  if (length & 1) sum += std::uint32_t(bytes[length - 1]) << 8;
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<std::uint16_t>(~sum);
}

int ICMPPROBE_build(std::uint8_t* out, int capacity, std::uint16_t counter, std::uint32_t sendTick, const void* payload,
                    int length) {
  // A text is sent with its NUL, so abc counts as 4 bytes. Rounding up then makes a payload of 5
  // bytes 8 and the whole message 24.
  if (length < 0) length = payload ? static_cast<int>(std::strlen(static_cast<const char*>(payload))) + 1 : 0;
  if (length > ICMPPROBE_MAX_PAYLOAD) length = ICMPPROBE_MAX_PAYLOAD;
  int padded = (length + 3) & ~3;
  int total = 16 + padded;
  if (!out || capacity < total) return -1;
  std::memset(out, 0, static_cast<std::size_t>(total));
  out[0] = 8;
  out[1] = 0;
  put16(out + 4, counter);
  put16(out + 6, counter);
  out[8] = static_cast<std::uint8_t>(LOBBY_ICMP_MARKER >> 24);
  out[9] = static_cast<std::uint8_t>(LOBBY_ICMP_MARKER >> 16);
  out[10] = static_cast<std::uint8_t>(LOBBY_ICMP_MARKER >> 8);
  out[11] = static_cast<std::uint8_t>(LOBBY_ICMP_MARKER);
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(sendTick >> (8 * i));
  if (length > 0 && payload) std::memcpy(out + 16, payload, static_cast<std::size_t>(length));
  // Summed last, over the finished message, while the checksum field itself is still zero from the
  // memset.
  put16(out + 2, ICMPPROBE_checksum(out, total));
  return total;
}

bool ICMPPROBE_parse(const std::uint8_t* packet, int length, bool withIpHeader, std::uint32_t fromAddress,
                     std::uint32_t receiveTick, IcmpAnswer* out) {
  if (!packet || !out || length <= 0 || length > 1060) return false;
  int at = 0;
  std::uint32_t source = fromAddress;
  if (withIpHeader) {
    if (length < 20 || (packet[0] >> 4) != 4) return false;
    // The low nibble counts 4-byte words: 0x45 means version 4 and a 20-byte header.
    at = (packet[0] & 0x0F) * 4;
    if (at < 20 || at > length) return false;
    source = get32(packet + 12);
  }
  const std::uint8_t* m = packet + at;
  int n = length - at;
  if (n < 8) return false;
  std::memset(&out->info, 0, sizeof out->info);
  out->info.source = source;
  out->payloadLength = 0;
  if (m[0] == 11) {
    out->info.kind = 11;
    out->info.roundTrip = 0;
    out->info.sequence = 1;
    return true;
  }
  if (m[0] != 0 || n < 16 || get32(m + 8) != LOBBY_ICMP_MARKER) return false;
  // Unsigned subtraction survives the tick counter wrapping: sent at 0xFFFFFFFB and received at 5
  // gives 10 ms. An echo reply reports at least 1, because a take returns 0 for an empty queue.
  std::int32_t rtt = static_cast<std::int32_t>(receiveTick - get32le(m + 12));
  out->info.roundTrip = rtt < 1 ? 1 : rtt;
  out->info.sequence = get16(m + 6) ? get16(m + 6) : 1;
  out->info.kind = 0;
  out->payloadLength = n - 16;
  if (out->payloadLength > ICMPPROBE_MAX_PAYLOAD) out->payloadLength = ICMPPROBE_MAX_PAYLOAD;
  std::memcpy(out->payload, m + 16, static_cast<std::size_t>(out->payloadLength));
  return true;
}

IcmpProbe* ICMPPROBE_create() {
  bool raw = true;
  Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_RAW, IPPROTO_ICMP);
  if (!s) {
    raw = false;
    s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, IPPROTO_ICMP);
  }
  if (!s) return nullptr;
  // The drain reads until nothing is waiting: the socket must never block.
  unsigned long on = 1;
  if (WINSOCK_ioctlsocket(s->handle, FIONBIO, &on) != 0) {
    NETLIB_socketClose(s);
    return nullptr;
  }
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (NETLIB_socketBind(s, &any, sizeof any) < 0) {
    NETLIB_socketClose(s);
    return nullptr;
  }
  auto* probe = new IcmpProbe{s, raw, 1, {}, {}, ICMPPROBE_QUEUE, 64};
  // The lock must be ready before the callback is registered, since the drain may run on another
  // thread from then on.
  NETLIB_lockInit(&probe->lock);
  NETLIB_socketSetCallback(s, 1, 5000, probe, ICMPPROBE_drain);
  return probe;
}

int ICMPPROBE_send(IcmpProbe* probe, std::uint32_t address, const void* payload, int length) {
  if (!probe) return -1;
  ++probe->counter;
  // Zero is skipped when the counter wraps from 65535, as the parse reports sequence 0 as 1.
  if (probe->counter == 0) probe->counter = 1;
  std::uint8_t packet[20 + 16 + ICMPPROBE_MAX_PAYLOAD + 4] = {};
  // Our own IPv4 header: the socket layer turns its time-to-live into the
  // socket option and sends the message alone.
  packet[0] = 0x45;
  packet[8] = static_cast<std::uint8_t>(probe->ttl);
  packet[9] = 1;
  for (int i = 0; i < 4; ++i) packet[16 + i] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
  int n = ICMPPROBE_build(packet + 20, sizeof packet - 20, probe->counter, port::tickCount(), payload, length);
  if (n < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  int r;
  if (probe->raw) {
    r = NETLIB_socketSend(probe->socket, packet, 20 + n, 0, &to, sizeof to);
  } else {
    WINSOCK_setsockopt(probe->socket->handle, IPPROTO_IP, IP_TTL, &probe->ttl, sizeof probe->ttl);
    r = NETLIB_socketSend(probe->socket, packet + 20, n, 0, &to, sizeof to);
  }
  return r > 0 ? probe->counter : -1;
}

int ICMPPROBE_drain(Comm::Socket* socket, int, void* user) {
  auto* probe = static_cast<IcmpProbe*>(user);
  if (!probe || !socket || socket->handle < 0) return 0;
  // One drain at a time (the service thread's and a take's): the other skips
  // its turn rather than wait on a read the first has emptied.
  if (!NETLIB_lockTry(&probe->lock)) return 0;
  std::uint8_t packet[1060 + 4];
  for (;;) {
    pollfd ready{socket->handle, POLLIN, 0};
    if (WINSOCK_select(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) break;
    sockaddr_in from{};
    int fromLength = sizeof from;
    int n = NETLIB_socketRecv(socket, packet, 1060, 0, &from, &fromLength);
    if (n <= 0) break;
    const auto* sa = reinterpret_cast<const std::uint8_t*>(&from);
    // Bytes 8 to 11 of the address, padding in a sockaddr_in, are read as the receive tick in
    // big-endian order.
    std::uint32_t tick = get32(sa + 8);
    IcmpAnswer answer;
    if (!ICMPPROBE_parse(packet, n, probe->raw, ntohl(from.sin_addr.s_addr), tick, &answer)) continue;
    // With the queue full the datagram is still read and then dropped, so the oldest answers are
    // the ones kept.
    if (probe->freePlaces <= 0) continue;
    probe->answers.push_back(answer);
    --probe->freePlaces;
  }
  NETLIB_unlock(&probe->lock);
  return 0;
}

int ICMPPROBE_take(IcmpProbe* probe, void* dst, int* capacity, IcmpAnswerInfo* info) {
  if (!probe) return 0;
  // The drain tries for the same lock, so it has to run before the guard takes it.
  ICMPPROBE_drain(probe->socket, 0, probe);
  NetLibLockGuard guard(&probe->lock);
  if (probe->answers.empty()) return 0;
  IcmpAnswer a = probe->answers.front();
  probe->answers.pop_front();
  ++probe->freePlaces;
  if (info) *info = a.info;
  if (capacity) {
    // A payload of 24 with room for 16 copies 16, leaves *capacity at 16 and loses the rest, since
    // the answer is already off the queue.
    int n = a.payloadLength < *capacity ? a.payloadLength : *capacity;
    if (dst && n > 0) std::memcpy(dst, a.payload, static_cast<std::size_t>(n));
    if (a.payloadLength < *capacity) *capacity = a.payloadLength;
  }
  return a.info.roundTrip;
}

void ICMPPROBE_destroy(IcmpProbe* probe) {
  if (!probe) return;
  // The socket holds the probe as callback data, so it is closed while the lock and the probe
  // still exist.
  NETLIB_socketClose(probe->socket);
  NETLIB_lockDestroy(&probe->lock);
  delete probe;
}
