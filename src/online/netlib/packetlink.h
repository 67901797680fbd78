// The packet link: runs over one connected packet device, gives packets a
// kind byte, buffers received packets for a reader that polls, echoes pings,
// closes on a close packet and measures the connection from timing trailers
// that ride on packets (round trip, smoothed latency and deviation, the
// peer's figure, 32 quarter-second buckets, send rates).
//
// A link packet in the caller's buffers: 16-bit slot length (little-endian),
// kind byte, size byte, payload. On the device: payload, an optional 12-byte
// big-endian timing trailer (echo, own tick, latency figure halved, zero),
// then the kind byte, whose bit 0x40 marks the trailer.
#pragma once

#include <cstdint>

#include "online/netlib/packetdevice.h"

namespace Comm {

constexpr int LINK_KIND_NOTHING = 0;
constexpr int LINK_KIND_PING = 1;
constexpr int LINK_KIND_CLOSE = 3;
constexpr int LINK_KIND_DATA = 5;
constexpr int LINK_KIND_UNRELIABLE = 6;
constexpr int LINK_KIND_TIMING = 0x40;
constexpr int LINK_TRAILER_BYTES = 12;
constexpr int LINK_MAX_SIZE = 240;
constexpr int LINK_HISTORY = 32;

struct NetGameLinkStats {
  std::uint32_t now;
  std::uint32_t packetsReceived;
  std::uint32_t latency;
  std::uint32_t peerLatency;
  std::uint32_t created;
  std::uint32_t bytesSent;
  std::uint32_t bytesReceived;
  std::uint32_t lastSend;
  std::uint32_t lastReceive;
  std::uint32_t sendOn, receiveOn, sendOff, receiveOff;
  std::uint32_t bytesPerSecond;
  std::uint32_t packetsPerSecond;
  std::uint32_t deviceRate;
  std::uint32_t lastRate;
  std::uint8_t connecting;
  std::uint8_t up;
};

struct LinkBucket {
  std::uint16_t minimum, maximum, average, count;
};

struct NetGameLink {
  PacketDevice* device;
  std::int32_t ownsDevice;
  std::uint32_t lastSend, lastTimingSent;
  std::uint32_t lastTimingReceived, peerClock;
  std::int32_t average, deviation;
  NetGameLinkStats stats;
  LinkBucket history[LINK_HISTORY];
  std::int32_t historyIndex;
  std::uint32_t bucketStart;
  std::uint32_t rateBytes, ratePackets;
  std::uint32_t rateDatagrams, rateDeviceBytes;  // the device's counters at the last rate
  std::uint8_t* buffer;
  std::int32_t bufferSize, fill;
  OwnerLock lock;
  std::int32_t missedNotifies;
  std::int32_t reading;
  std::int32_t ready;
  // Bad input dropped: packets too long for a link packet or too short for their trailer.
  std::int32_t dropped;
};

}  // namespace Comm

Comm::NetGameLink* NetGameLinkCreate(Comm::PacketDevice* device, int ownsDevice, int bufferSize);
void NETGAMELINK_destroy(Comm::NetGameLink* link);
// Bytes of the caller's packets consumed; a length of 1 sends exactly one.
int NETGAMELINK_send(Comm::NetGameLink* link, void* packets, int length);
// Bytes of whole packets copied; a length of 1 copies the first packet only.
int NETGAMELINK_read(Comm::NetGameLink* link, void* buffer, int length);
Comm::NetGameLinkStats NETGAMELINK_stats(Comm::NetGameLink* link);
// One service pass (the device's notify callback runs it).
void NETGAMELINK_service(Comm::NetGameLink* link);
