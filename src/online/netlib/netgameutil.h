// The connection factory: turns an address text and a mode into one connected
// packet device. It opens up to four devices side by side (UDP, SRP, TCP,
// modem), lets them race and hands back the first that is connected, holding
// TCP back for 5 s while a datagram device is also trying. In its LAN-match
// mode it advertises "GmUtil" through LAN discovery, waits for the peer's
// advertisement of the same address text, and of the two machines the one
// with the lower address connects to the other, which listens.
//
// Mode: bit 0 listen, bit 1 connect, both LAN match; 0x100 UDP, 0x200 TCP,
// 0x400 SRP, 0x800 modem (none given: UDP). -1, 0 and 1 stand for 3, 257
// and 258.
#pragma once

#include <cstdint>

#include "online/netlib/landiscovery.h"
#include "online/netlib/packetdevice.h"

namespace Comm {

constexpr int NETUTIL_LISTEN = 1;
constexpr int NETUTIL_CONNECT = 2;
constexpr int NETUTIL_LAN_MATCH = 3;
constexpr int NETUTIL_UDP = 0x100;
constexpr int NETUTIL_TCP = 0x200;
constexpr int NETUTIL_SRP = 0x400;
constexpr int NETUTIL_MODEM = 0x800;
constexpr int NETUTIL_SLOTS = 4;

struct NetGameUtilSlot {
  PacketDevice* device;
  std::uint32_t connectedSince;  // 0 until seen connected
  std::uint32_t holdBack;        // ms
};

struct NetGameUtil {
  const char* nameTable;  // lines "hardware address:machine name"; null: the built-in (empty) table
  char ownName[32];
  char addressText[64];
  LanDiscovery* advertiseHandle;
  LanDiscovery* matchHandle;
  std::int32_t connectFlag;
  std::uint32_t higherAddress, lowerAddress;
  std::int32_t deviceFlags;
  NetGameUtilSlot slots[NETUTIL_SLOTS];  // UDP, SRP, TCP, modem
};

}  // namespace Comm

Comm::NetGameUtil* NetGameUtilCreate();
int NetGameUtilConnect(Comm::NetGameUtil* util, int mode, const char* address);
// The connected device that won the race, or null while none has.
Comm::PacketDevice* NetGameUtilComplete(Comm::NetGameUtil* util);
int NetGameUtilAdvertise(Comm::NetGameUtil* util, const char* service, const char* data);
// IPv4 address (host order) of the first matching advertisement, 0 when none;
// a null service is the util's own name.
std::uint32_t NetGameUtilLocate(Comm::NetGameUtil* util, const char* service, const char* data);
void NetGameUtilReset(Comm::NetGameUtil* util);
void NetGameUtilDestroy(Comm::NetGameUtil* util);
