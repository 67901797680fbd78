// The front end's door to the game link for everything around a match: the
// connect with a wait, the start-of-game exchange (one seed for all machines,
// the machine names, a version check against the host, the match settings),
// symmetric exchanges of settings, the per-frame sync value the out-of-sync
// check compares, and the names of the machines taking part.
//
// Version block (sent by clients): tag 0x56455253 ("SREV" in memory order),
// the sender's machine id, the text length (at most 1023), the text; all
// 32-bit little-endian. A block whose length or id does not fit is refused.
#pragma once

#include <cstdint>

#include "online/gamelink/gamelink.h"

constexpr std::uint32_t FECOMM_VERSION_TAG = 0x56455253;
constexpr int FECOMM_VERSION_MAX = 1023;
constexpr int FECOMM_NAME_RECORD = 70;
constexpr int FECOMM_MESSAGES = 16;

namespace Comm {

class FrontEndExchange;

// What the exchange needs of the layers above and around it; the defaults
// use the platform's generators and file-less values, the game installs the
// rest at start-up.
struct FecommServices {
  // The simulation's rates for a linked match (step weight 1, 50 steps and
  // 30 input samples a second).
  void (*setLinkedRates)() = nullptr;
  std::int32_t (*inputRate)() = nullptr;
  void (*setInputRate)(std::int32_t samplesPerSecond) = nullptr;
  // The match settings' exchange of the menus, run at the end of the start-of-game exchange.
  void (*exchangeOptions)(FrontEndExchange& exchange) = nullptr;
  // The text of "version.txt" in the game's system folder; its length (0 none).
  std::int32_t (*readVersion)(char* out, std::int32_t capacity) = nullptr;
  // The seed every machine draws and the generators it seeds.
  std::uint32_t (*drawSeed)() = nullptr;
  void (*applySeed)(std::uint32_t seed) = nullptr;
  // Database tables back to their image, so every machine starts from the same data.
  void (*resetTables)() = nullptr;
  // The input selection: every pad removed; machine chosen as the current player.
  void (*removeAllPads)() = nullptr;
  void (*selectMachine)(std::int32_t machine) = nullptr;
  // The input system's local machine.
  std::int32_t (*inputLocalMachine)() = nullptr;
};

class FrontEndExchange {
 public:
  explicit FrontEndExchange(GameLink& link) : link_(link) {}
  // The process's exchange, on the process's link.
  static FrontEndExchange& defaultExchange();
  // Services of the process's exchange (null fields keep the defaults).
  static void setServices(const FecommServices& services);

  std::int32_t control(std::int32_t command, const void* data, std::int32_t size);
  GameLink& link() { return link_; }
  void setServicesOf(const FecommServices& services) { services_ = services; }
  const FecommServices& services() const { return services_; }

  // Exchange steps of the match settings: the host's value reaches the
  // others (hostToAll), or the others' reach the host (allToHost); nothing
  // changes while the link is not connected.
  void hostToAll(void* data, std::int32_t size) { exchange(21, data, size); }
  void allToHost(void* data, std::int32_t size) { exchange(22, data, size); }

  const std::uint8_t* nameRecord(int machine) const { return names_[machine & 3]; }
  std::int32_t versionMatch() const { return versionMatch_; }
  std::int32_t syncValue() const { return sync_; }
  // Refused version blocks (tests).
  std::uint32_t badVersionBlocks() const { return badVersions_; }
  // Checks a version block against the host's text: 1 equal, 0 differs, -1 refused.
  int checkVersionBlock(const std::uint8_t* block, std::int32_t length, const char* own, std::int32_t ownLength,
                        std::int32_t* sender);

 private:
  std::int32_t exchange(std::int32_t command, void* data, std::int32_t size);
  std::int32_t connectAndWait();
  void startOfGame();
  void exchangeNames();
  void exchangeVersion();
  void post(std::uint32_t code, std::uint32_t parameter);
  std::int32_t readVersion(char* out);

  GameLink& link_;
  FecommServices services_{};
  std::uint8_t localName_[FECOMM_NAME_RECORD] = {};
  bool localNameSet_ = false;
  std::uint8_t names_[COMM_MACHINES][FECOMM_NAME_RECORD] = {};
  std::uint8_t current_[FECOMM_NAME_RECORD] = {};
  std::int32_t sync_ = 0;
  std::int32_t versionMatch_ = 1;
  std::uint32_t posted_[FECOMM_MESSAGES] = {};
  std::int32_t postedCount_ = 0;
  std::uint32_t badVersions_ = 0;
};

}  // namespace Comm

// The process's exchange: command, data, size -> result.
std::int32_t FECOMM_control(std::int32_t command, const void* data, std::int32_t size);
// The developer start-up paths (game link command 50): COMM_LAN_TEST hosts
// (COMM_IS_HOST) or joins a LAN game and waits until connected (the host for
// COMM_LAN_MACHINES machines); COMM_IP_CONNECT connects to COMM_REMOTEIP, or
// waits for the peer when none is given, and runs the start-of-game exchange.
std::intptr_t COMM_developerStart();
