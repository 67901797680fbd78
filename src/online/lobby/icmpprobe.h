// The latency probe: ICMP echo requests carrying a marker, a send time and a
// short payload, and a queue of the answers, filled by a drain that the net
// library's service thread calls (and every take). It needs a raw ICMP
// socket, or else the kernel's unprivileged ICMP datagram socket; where
// neither can be opened there is no probe.
#pragma once

#include <cstdint>

namespace Comm {
struct Socket;
}
struct IcmpProbe;

constexpr int ICMPPROBE_MAX_PAYLOAD = 1024;
constexpr int ICMPPROBE_QUEUE = 8;

struct IcmpAnswerInfo {
  std::int32_t roundTrip;  // ms; 0 for time exceeded
  std::uint32_t source;    // host order
  std::int32_t sequence;
  std::int32_t kind;  // 0 echo reply, 11 time exceeded
};

struct IcmpAnswer {
  IcmpAnswerInfo info;
  int payloadLength;
  std::uint8_t payload[ICMPPROBE_MAX_PAYLOAD + 4];
};

IcmpProbe* ICMPPROBE_create();
// The counter value used, or -1 when sending fails. length -1: the text
// length plus its NUL; longer than 1,024 is cut.
int ICMPPROBE_send(IcmpProbe* probe, std::uint32_t address, const void* payload, int length);
int ICMPPROBE_drain(Comm::Socket* socket, int event, void* probe);
// Drains, then takes the oldest answer: the round trip (0 when none); the
// payload goes into dst up to *capacity, which becomes the payload length
// when that is smaller.
int ICMPPROBE_take(IcmpProbe* probe, void* dst, int* capacity, IcmpAnswerInfo* info);
void ICMPPROBE_destroy(IcmpProbe* probe);

// The echo request: the message length written into out (capacity at least
// 16 + 1,028), payload padded with zeros to a multiple of 4.
int ICMPPROBE_build(std::uint8_t* out, int capacity, std::uint16_t counter, std::uint32_t sendTick, const void* payload,
                    int length);
// The Internet checksum over length bytes (length even).
std::uint16_t ICMPPROBE_checksum(const std::uint8_t* bytes, int length);
// Reads one received datagram (withIpHeader: it begins with the IPv4 header,
// whose own length field says where the message starts); true when it is one
// of the probe's echo replies or a time-exceeded answer.
bool ICMPPROBE_parse(const std::uint8_t* packet, int length, bool withIpHeader, std::uint32_t fromAddress,
                     std::uint32_t receiveTick, IcmpAnswer* out);
