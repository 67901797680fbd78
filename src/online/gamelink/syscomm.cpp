// The LAN and direct-IP set-up of a game link: its eight connection slots,
// hosting with a LAN advertisement, listing and joining advertised games,
// and the LAN lobby's machine list.
#include <cstdio>
#include <cstring>

#include "online/gamelink/gamelink.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/socket.h"
#include "platform/print.h"
#include "platform/wstr.h"

namespace Comm {

namespace {

constexpr const char* kService = "KOVA";
// The same lifetime goes with the first advertisement and with each replacement that pollLan
// makes.
constexpr int kAdvertLifetime = 250;
// The largest list sent or accepted, one entry per slot; takeMachineList refuses a longer block.
constexpr int kMachineListBytes = COMM_SLOTS * COMM_MACHINE_ENTRY;

// Cuts to capacity - 1 bytes and terminates the result. The input needs no terminator, but length
// bytes must be readable, and capacity must be at least 1 because capacity - 1 would wrap at 0.
void copyField(char* out, std::size_t capacity, const char* in, std::size_t length) {
  std::size_t n = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(out, in, n);
  out[n] = '\0';
}

// Copies from `from` up to the first of `stops` (or the end) into out.
const char* copyUntil(const char* from, const char* stops, char* out, std::size_t capacity) {
  // The returned pointer moves by the full length found, even when the copy was cut, and rests on
  // the stop character rather than past it.
  std::size_t n = std::strcspn(from, stops);
  copyField(out, capacity, from, n);
  return from + n;
}

// Wire form of one machine: the name in bytes 0 to 31 and the address in bytes 32 to 35, lowest
// byte first, so 0x0A000001 is stored as 01 00 00 0A. A name of 32 bytes or more leaves no
// terminator, which is why readers bound it with strnlen.
void putEntry(std::uint8_t* entry, const char* name, std::uint32_t address) {
  std::memset(entry, 0, COMM_MACHINE_ENTRY);
  std::strncpy(reinterpret_cast<char*>(entry), name, 32);
  for (int i = 0; i < 4; ++i) entry[32 + i] = static_cast<std::uint8_t>(address >> (8 * i));
}

}  // namespace

// Gives 1 for a slot already in use without opening it again, so connectPeer can run over every
// slot repeatedly. 0 means a slot out of range or an open that the environment refused.
int GameLink::connectIP(int slot, int creator, const char* address) {
  if (slot < 0 || slot >= COMM_SLOTS) return 0;
  LinkSlot& s = slots_[slot];
  if (s.factory || s.device || s.link) return 1;
  s.lastActivity = now();
  PRINT_print(PRINT_CONNECTION, "SysComm::ConnectIP: Opening Connection \n");
  char text[64];
  std::snprintf(text, sizeof text, "%s:%d:%d", address ? address : "0.0.0.0", COMM_PORT, COMM_PORT);
  int mode = creator ? COMM_MODE_LISTEN : COMM_MODE_CONNECT;
  if (!env_->open(env_->user, this, slot, mode, text)) return 0;
  PRINT_print(PRINT_CONNECTION, "%s\nSysComm::ConnectIP: returned from NetGameUtilConnect\n", text);
  return 1;
}

// The list is read on the first valid call and kept. The pointer returned refers to the link's own
// storage, and an index with no modem gives null.
const char* GameLink::modemName(int index) {
  if (index < 0 || index >= COMM_SLOTS) return nullptr;
  if (!modemsListed_) {
    // Set before the device is made, so a failed creation is not tried again on later calls.
    modemsListed_ = true;
    PacketDevice* device = MODEMDEVICE_ops()->create(300, 32, 32);
    if (device) {
      char list[1024] = {};
      device->ops->resolve(device, "localhost", list, sizeof list, ':');
      for (int i = 0; i < COMM_SLOTS; ++i) {
        TAGFIELD_getListItem(list, modemNames_[i], sizeof modemNames_[i], "", i, ':');
        if (!modemNames_[i][0]) continue;
        char address[64] = {};
        if (device->ops->resolve(device, modemNames_[i], address, sizeof address, ':') == 1)
          copyField(modemAddresses_[i], sizeof modemAddresses_[i], address, strnlen(address, sizeof address));
      }
      device->ops->destroy(device);
    }
  }
  return modemNames_[index][0] ? modemNames_[index] : nullptr;
}

int GameLink::modemConnect(const char* number, int index) {
  if (index < 0 || index >= COMM_SLOTS) return 0;
  // Called for its side effect: it fills modemAddresses_, which the text below reads.
  modemName(index);
  LinkSlot& s = slots_[0];
  if (s.factory || s.device || s.link) return 0;
  s.lastActivity = now();
  char text[64 + 2 + sizeof modemNumber_];
  std::snprintf(text, sizeof text, "%s:%s", modemAddresses_[index], number ? number : "");
  // A number means dial; a null number means wait for a call.
  int mode = NETUTIL_MODEM | (number ? NETUTIL_CONNECT : NETUTIL_LISTEN);
  PRINT_print(PRINT_CONNECTION, "SysComm::ModemConnect: %s\n", number ? "dialling" : "answering");
  env_->open(env_->user, this, 0, mode, text);
  return 0;
}

// A creator that hosts listens on all slots, so each client can meet a free one. Otherwise slot 0
// alone is opened, and a hosting link called with creator 0 connects instead of listening.
void GameLink::connectPeer(int creator, std::uint32_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%s", NETLIB_intToDotted(address));
  if (hosting_ && creator) {
    for (int s = 0; s < COMM_SLOTS; ++s) connectIP(s, 1, text);
  } else {
    connectIP(0, hosting_ ? 0 : creator, text);
  }
}

int GameLink::countMachines() {
  // Starts at 1 to count this machine, which has no slot of its own.
  int n = 1;
  for (const LinkSlot& s : slots_)
    if (s.link) ++n;
  return n;
}

void GameLink::setLocalMachineName(const char* name) { copyField(machineName_, sizeof machineName_, name, std::strlen(name)); }

int GameLink::hostLanGame(const char* name) {
  copyField(gameName_, sizeof gameName_, name ? name : "", name ? std::strlen(name) : 0);
  players_ = 1;
  // For a game "Foo" the text starts ";G:Foo;N:1;P:". listLanGames looks for these tags in this
  // order, and pollLan rebuilds the same form, so the three must change together.
  std::snprintf(advert_, sizeof advert_, ";%s%s;%s%d;%s%d;", "G:", gameName_, "N:", players_, "P:", COMM_PORT);
  if (!discovery_) discovery_ = env_->takeDiscovery(env_->user);
  if (discovery_) LANDISC_advertise(discovery_, kService, advert_, "", "UDP:~1:0", kAdvertLifetime);
  // Must be set before connectPeer, which reads it to choose between all slots and slot 0.
  hosting_ = true;
  lanLink_ = true;
  control(4, 0, 1);
  control(44, 0, 0);
  connectPeer(1, peerAddress_);
  PRINT_print(PRINT_CONNECTION, "Set up new game\n");
  return 0;
}

// Returns the number of entries filled, 0 without a discovery table or an output array, or the
// table's own result when that is not positive.
int GameLink::listLanGames(LanGameEntry* entries, int maximum) {
  if (!discovery_) discovery_ = env_->takeDiscovery(env_->user);
  if (!discovery_ || !entries) return 0;
  char text[1024];
  int lines = LANDISC_list(discovery_, kService, "TCP\tUDP\tSER", text, sizeof text, 1);
  if (lines <= 0) return lines;
  int filled = 0;
  const char* at = text;
  for (int i = 0; i < lines && filled < maximum && *at; ++i) {
    const char* end = std::strchr(at, '\n');
    char line[1024];
    copyField(line, sizeof line, at, end ? static_cast<std::size_t>(end - at) : std::strlen(at));
    at = end ? end + 1 : at + std::strlen(at);
    LanGameEntry& e = entries[filled];
    std::memset(&e, 0, sizeof e);
    const char* p = std::strstr(line, "G:");
    // Skipping here leaves filled as it was, so a line without a game name takes no entry and
    // leaves no gap.
    if (!p) continue;
    p = copyUntil(p + 2, ";:", e.name, sizeof e.name);
    // Each search goes on from the last field found, so the order counts: "P:" also occurs inside
    // "UDP:", and the port is found first only because it stands earlier in the line.
    const char* q = std::strstr(p, "N:");
    if (q) {
      // One digit is enough: the host and eight linked slots make at most 9. Anything else at this
      // place reads as 0.
      e.players = (q[2] >= '0' && q[2] <= '9') ? q[2] - '0' : 0;
      p = q + 2;
    }
    q = std::strstr(p, "P:");
    if (q) p = copyUntil(q + 2, ";\t", e.port, sizeof e.port);
    q = std::strstr(p, "UDP:");
    if (q) copyUntil(q + 4, ":", e.address, sizeof e.address);
    ++filled;
  }
  return filled;
}

int GameLink::joinLanGame(const LanGameEntry& entry) {
  lanLink_ = true;
  // Cleared first so that connectPeer opens slot 0 as the connecting side.
  hosting_ = false;
  control(4, 0, 0);
  char address[sizeof entry.address];
  copyField(address, sizeof address, entry.address, strnlen(entry.address, sizeof entry.address));
  control(44, reinterpret_cast<std::intptr_t>(address), 0);
  connectPeer(0, peerAddress_);
  PRINT_print(PRINT_CONNECTION, "Joining game\n");
  return 1;
}

// Lists the games afresh and joins the first whose name and address both match exactly. Gives 0
// when none of the 16 entries at most does.
int GameLink::joinLanGameByName(const char* name, const char* address) {
  LanGameEntry games[16];
  int n = listLanGames(games, 16);
  for (int i = 0; i < n; ++i)
    if (std::strcmp(games[i].name, name) == 0 && std::strcmp(games[i].address, address) == 0)
      return joinLanGame(games[i]);
  return 0;
}

// Rebuilds the displayed machines from a received list. A host learns the sender's name and
// address from it and shows itself plus its linked slots; a client shows the list as it came. The
// length must be a whole number of entries, from 1 to COMM_SLOTS, or the block is counted as bad
// and the display stays as it was.
void GameLink::takeMachineList(int slot, const std::uint8_t* bytes, int length) {
  if (length < COMM_MACHINE_ENTRY || length > kMachineListBytes || length % COMM_MACHINE_ENTRY != 0) {
    ++drops_.badBlock;
    return;
  }
  int entries = length / COMM_MACHINE_ENTRY;
  std::memset(displayNames_, 0, sizeof displayNames_);
  std::memset(displayAddresses_, 0, sizeof displayAddresses_);
  int shown = 0;
  auto show = [&](const char* name, const char* address) {
    if (shown >= COMM_SLOTS) return;
    copyField(displayNames_[shown], 33, name, strnlen(name, 32));
    copyField(displayAddresses_[shown], 33, address, strnlen(address, 32));
    ++shown;
  };
  if (slot >= 0 && slot < COMM_SLOTS) {
    // The first entry describes the sender itself, because pollLan puts its own machine there.
    copyField(slots_[slot].name, sizeof slots_[slot].name, reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), 32));
    copyField(slots_[slot].address, sizeof slots_[slot].address, NETLIB_intToDotted(BYTES_readLE(bytes + 32, 4)), 16);
  }
  if (hosting_) {
    localAddress(nullptr);
    show(machineName_, localAddressText_);
    for (const LinkSlot& s : slots_)
      if (s.link) show(s.name, s.address);
    return;
  }
  for (int i = 0; i < entries; ++i) {
    const std::uint8_t* e = bytes + i * COMM_MACHINE_ENTRY;
    // An entry with an empty name takes no row in the display.
    if (e[0] == 0) continue;
    char name[33];
    copyField(name, sizeof name, reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 32));
    show(name, NETLIB_intToDotted(BYTES_readLE(e + 32, 4)));
  }
}

void GameLink::pollLan() {
  if (hosting_ && discovery_ && countMachines() != players_) {
    // Withdrawn by its old text, so this must come before advert_ is rewritten with the new count.
    LANDISC_withdraw(discovery_, kService, advert_);
    players_ = countMachines();
    std::snprintf(advert_, sizeof advert_, ";%s%s;%s%d;%s%d;", "G:", gameName_, "N:", players_, "P:", COMM_PORT);
    LANDISC_advertise(discovery_, kService, advert_, "", "UDP:~1:0", kAdvertLifetime);
  }
  std::uint32_t t = ticks();
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ticks.
  if (t - lastListSent_ >= static_cast<std::uint32_t>(env_->frequency(env_->user)) && connected()) {
    lastListSent_ = t;
    std::uint8_t list[kMachineListBytes] = {};
    int n = 0;
    putEntry(list, machineName_, static_cast<std::uint32_t>(localAddress(nullptr)));
    ++n;
    if (hosting_) {
      // Only a host adds the other machines; a client's list holds just its own entry.
      for (const LinkSlot& s : slots_)
        if (s.link && n < COMM_SLOTS) putEntry(list + COMM_MACHINE_ENTRY * n++, s.name, NETLIB_dottedToInt(s.address));
    }
    control(34, reinterpret_cast<std::intptr_t>(list), COMM_MACHINE_ENTRY * n);
  }
  std::uint8_t list[kMachineListBytes];
  // The result is 0 when no list is waiting, otherwise the slot number plus one.
  std::intptr_t from = control(35, reinterpret_cast<std::intptr_t>(list), sizeof list);
  if (from) takeMachineList(static_cast<int>(from) - 1, list, lastBlockLength_);
}

// Gives back what hostLanGame or listLanGames took. Clearing the pointer makes a second call
// harmless and lets a later listing take the table again.
void GameLink::shutdownLan() {
  if (discovery_) env_->releaseDiscovery(env_->user, discovery_);
  discovery_ = nullptr;
}

}  // namespace Comm
