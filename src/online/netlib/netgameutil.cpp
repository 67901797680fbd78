/*
 * Opens the packet devices a mode asks for, starts them all on one address text and hands the
 * caller the first that counts as connected. NetGameUtilConnect fills the slots, or in LAN match
 * mode just places an advertisement; the caller then calls NetGameUtilComplete repeatedly, which
 * finishes the match, starts the devices and settles the race. The state lives in the NetGameUtil:
 * the slots, the address text and two separate discovery handles, one for matching and one for the
 * caller's own advertising and locating.
 */
#include "online/netlib/netgameutil.h"

#include <cstdio>
#include <cstring>

namespace {

using Comm::NetGameUtil;

constexpr int kMaxPacket = 254;
constexpr int kSlots = 32;
constexpr std::uint32_t kTcpHoldBackMs = 5000;
constexpr int kAdvertiseTable = 16;
constexpr int kMatchTable = 8;
constexpr const char* kMatchService = "GmUtil";
constexpr const char* kAddressList = "TCP:~1:1024\tUDP:~1:1024";

// The modem kind makes no device where no modem line is set.
const Comm::PacketDeviceOps* opsOf(int slot) {
  switch (slot) {
    case 0: return UDPDEVICE_ops();
    case 1: return SRPDEVICE_ops();
    case 2: return TCPDEVICE_ops();
    default: return MODEMDEVICE_ops();
  }
}
// Runs parallel to opsOf: entry i is the mode bit that asks for the device of slot i.
// NetGameUtilConnect also counts on the order, taking slots below 2 as the datagram devices and
// slot 2 as TCP.
constexpr int kSlotFlag[Comm::NETUTIL_SLOTS] = {Comm::NETUTIL_UDP, Comm::NETUTIL_SRP, Comm::NETUTIL_TCP,
                                                Comm::NETUTIL_MODEM};

void copyText(char* out, std::size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

void destroyDevices(NetGameUtil* u, const Comm::PacketDevice* keep) {
  for (Comm::NetGameUtilSlot& s : u->slots) {
    if (!s.device || s.device == keep) continue;
    s.device->ops->destroy(s.device);
    s.device = nullptr;
    s.connectedSince = 0;
  }
}

void releaseHandles(NetGameUtil* u) {
  LANDISC_release(u->advertiseHandle);
  LANDISC_release(u->matchHandle);
  u->advertiseHandle = u->matchHandle = nullptr;
}

// The hardware-address query answers nothing on this platform: six zero bytes.
void hardwareName(const NetGameUtil* u, char* out, std::size_t size) {
  std::uint8_t mac[6] = {};
  char text[24];
  std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  copyText(out, size, text);
  const char* table = u->nameTable ? u->nameTable : "";
  const char* at = std::strstr(table, text);
  if (!at) return;
  const char* colon = std::strchr(at + std::strlen(text), ':');
  if (!colon) return;
  // The name runs up to the first byte below 0x20, so a line end or the terminator stops it, and
  // is cut to size - 1 characters.
  std::size_t n = 0;
  while (colon[1 + n] && static_cast<unsigned char>(colon[1 + n]) >= 0x20 && n + 1 < size) ++n;
  std::memcpy(out, colon + 1, n);
  out[n] = '\0';
}

}  // namespace

// The cleared block matters: null slots and handles are what the other functions read as not yet
// opened.
NetGameUtil* NetGameUtilCreate() { return static_cast<NetGameUtil*>(NETLIB_alloc(sizeof(NetGameUtil))); }

int NetGameUtilConnect(NetGameUtil* u, int mode, const char* address) {
  if (mode == -1) mode = Comm::NETUTIL_LAN_MATCH;
  if (mode == 0) mode = Comm::NETUTIL_UDP | Comm::NETUTIL_LISTEN;
  if (mode == 1) mode = Comm::NETUTIL_UDP | Comm::NETUTIL_CONNECT;
  // NetGameUtilComplete can pass addressText itself, and formatting a buffer onto itself is
  // undefined.
  if (address != u->addressText) copyText(u->addressText, sizeof u->addressText, address);
  u->connectFlag = mode & Comm::NETUTIL_CONNECT;
  // Just the device bits are kept, so NetGameUtilComplete can add connect or listen to them later.
  // Mode 2 alone leaves 0 here and becomes 0x100, UDP.
  u->deviceFlags = mode & ~Comm::NETUTIL_LAN_MATCH;
  if (!u->deviceFlags) u->deviceFlags = Comm::NETUTIL_UDP;
  destroyDevices(u, nullptr);
  if ((mode & Comm::NETUTIL_LAN_MATCH) == Comm::NETUTIL_LAN_MATCH) {
    if (!u->matchHandle) u->matchHandle = LANDISC_take(kMatchTable);
    if (u->matchHandle) LANDISC_advertise(u->matchHandle, kMatchService, u->addressText, "", kAddressList, 0);
    return 0;
  }
  bool datagramDevice = false;
  for (int i = 0; i < Comm::NETUTIL_SLOTS; ++i) {
    Comm::NetGameUtilSlot& s = u->slots[i];
    s.holdBack = 0;
    const Comm::PacketDeviceOps* ops = opsOf(i);
    if (!(u->deviceFlags & kSlotFlag[i]) || !ops) continue;
    s.device = ops->create(kMaxPacket, kSlots, kSlots);
    if (s.device && i < 2) datagramDevice = true;
  }
  // With TCP alone there is no delay, as no datagram device is there to wait for.
  if (u->slots[2].device && datagramDevice) u->slots[2].holdBack = kTcpHoldBackMs;
  for (Comm::NetGameUtilSlot& s : u->slots) {
    if (!s.device) continue;
    if (mode & Comm::NETUTIL_CONNECT) {
      s.device->ops->connect(s.device, u->addressText);
    } else if (mode & Comm::NETUTIL_LISTEN) {
      s.device->ops->listen(s.device, u->addressText);
    }
  }
  return 0;
}

Comm::PacketDevice* NetGameUtilComplete(NetGameUtil* u) {
  bool empty = true;
  for (const Comm::NetGameUtilSlot& s : u->slots) empty = empty && !s.device;
  // Empty slots mean the match is still open; once devices exist, this step is skipped.
  if (u->matchHandle && empty) {
    std::uint32_t own = 0;
    std::uint32_t peer = LANDISC_locate(u->matchHandle, kMatchService, u->addressText, &own, 0);
    if (peer) {
      char text[sizeof u->addressText + 16];
      if (peer > own) {
        u->higherAddress = peer;
        u->lowerAddress = own;
        std::snprintf(text, sizeof text, "%u.%u.%u.%u%s", peer >> 24, (peer >> 16) & 0xFF, (peer >> 8) & 0xFF,
                      peer & 0xFF, u->addressText);
        NetGameUtilConnect(u, u->deviceFlags | Comm::NETUTIL_CONNECT, text);
      } else {
        u->higherAddress = own;
        u->lowerAddress = peer;
        NetGameUtilConnect(u, u->deviceFlags | Comm::NETUTIL_LISTEN, u->addressText);
      }
    }
  }
  std::uint32_t now = 0;
  bool haveTick = false;
  for (int i = 0; i < Comm::NETUTIL_SLOTS; ++i) {
    Comm::NetGameUtilSlot& s = u->slots[i];
    if (!s.device) continue;
    if (!haveTick) {
      now = s.device->ops->tick(s.device);
      haveTick = true;
    }
    if (s.device->ops->status(s.device) != Comm::DEVICE_STATUS_CONNECTED) continue;
    // Since 0 means not yet seen connected, a tick of 0 is stored as 1.
    if (s.connectedSince == 0) s.connectedSince = now ? now : 1;
    // TCP first seen connected at tick 10000 with a hold-back of 5000 can win from tick 15000 on.
    // When two devices are ready in the same call the lower slot wins, as the loop returns there.
    if (now - s.connectedSince >= s.holdBack) {
      Comm::PacketDevice* winner = s.device;
      destroyDevices(u, winner);
      releaseHandles(u);
      // The winner also stays in its slot, so the next NetGameUtilConnect, NetGameUtilReset or
      // NetGameUtilDestroy destroys it; the caller must stop using it before that.
      return winner;
    }
  }
  return nullptr;
}

int NetGameUtilAdvertise(NetGameUtil* u, const char* service, const char* data) {
  if (!u->advertiseHandle) u->advertiseHandle = LANDISC_take(kAdvertiseTable);
  char name[32];
  if (!data || !*data) {
    hardwareName(u, name, sizeof name);
    data = name;
  }
  // Kept even when no handle could be taken, since NetGameUtilLocate falls back on it for a null
  // service.
  copyText(u->ownName, sizeof u->ownName, service);
  if (!u->advertiseHandle) return 0;
  return LANDISC_advertise(u->advertiseHandle, service, data, "", kAddressList, 0);
}

std::uint32_t NetGameUtilLocate(NetGameUtil* u, const char* service, const char* data) {
  if (!u->advertiseHandle) u->advertiseHandle = LANDISC_take(kAdvertiseTable);
  if (!u->advertiseHandle) return 0;
  return LANDISC_locate(u->advertiseHandle, service ? service : u->ownName, data, nullptr, 0);
}

void NetGameUtilReset(NetGameUtil* u) {
  destroyDevices(u, nullptr);
  releaseHandles(u);
}

void NetGameUtilDestroy(NetGameUtil* u) {
  if (!u) return;
  NetGameUtilReset(u);
  NETLIB_free(u);
}
