// Several game links in one process on one manual clock, joined by in-memory
// packet devices: what the tests, benchmarks and fuzzing run machines on.
// Each step moves the clock one timer tick (10 ms) and runs every link's
// service; a link that waits (checkpoints, direct blocks, the handshake)
// steps the whole set, so blocking commands of different machines run on
// threads of their own and meet through the steps.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "online/gamelink/gamelink.h"

namespace Comm {

class LocalNet {
 public:
  // Starts the manual clock; machines are made with add().
  LocalNet();
  ~LocalNet();
  LocalNet(const LocalNet&) = delete;
  LocalNet& operator=(const LocalNet&) = delete;

  // A new link, initialised, of the given connection type and creator flag,
  // with a connect started (commands 0, 3, 4, 8).
  GameLink& add(int type, int creator);
  // Joins two links' slots with a device pair (the handshake follows with command 2).
  void join(GameLink& a, int slotA, GameLink& b, int slotB);
  // A LAN host and n-1 clients (or two peers for direct IP), joined and handshaken.
  void star(int machines, int type = COMM_TYPE_LAN);
  GameLink& at(int i) { return *links_[static_cast<std::size_t>(i)]; }
  int size() const { return static_cast<int>(links_.size()); }

  // One tick for every serviced link.
  void step();
  void steps(int n) {
    for (int i = 0; i < n; ++i) step();
  }
  // Stops (or resumes) servicing a link, as a machine that went silent.
  void setSilent(GameLink& link, bool silent);
  std::uint32_t ticks() const { return ticks_; }
  // Moves the millisecond clock without ticking (a long silence).
  void jumpMs(std::uint32_t ms);

  // Every slot opening the links asked for: "slot mode address".
  const std::vector<std::string>& opened() const { return opened_; }
  // The discovery table every link of the set hosts and lists through (no socket).
  LanDiscovery* discovery() { return discovery_; }

 private:
  static std::uint32_t envTicks(void* user);
  static std::uint32_t envMs(void* user);
  static std::int32_t envFrequency(void* user);
  static void envWait(void* user, std::int32_t ticks);
  static int envOpen(void* user, GameLink* link, int slot, int mode, const char* address);
  static LanDiscovery* envTake(void* user);
  static void envRelease(void* user, LanDiscovery* discovery);

  LinkEnv env_{};
  std::recursive_mutex stepLock_;
  std::vector<std::unique_ptr<GameLink>> links_;
  std::vector<bool> silent_;
  std::vector<PacketDevice*> devices_;
  std::vector<std::string> opened_;
  std::uint32_t ticks_ = 0;
  LanDiscovery* discovery_ = nullptr;
  bool wasManual_ = false;
};

}  // namespace Comm
