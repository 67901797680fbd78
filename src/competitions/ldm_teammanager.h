// The line-up of one side of a simulated manager-mode match: starters, bench
// and reserves from the game's line-up table, suspended starters replaced,
// and the set-piece takers.
#pragma once

#include <cstdint>

namespace LDM {

class Team;

struct LineupEntry {
  std::int32_t playerId = 0;
  std::int32_t position = 0;  // below 32 on the pitch, 32 the bench, 33-35 reserves
  std::int32_t preferred1 = 0, preferred2 = 0, preferred3 = 0;
};

class TeamManager {
 public:
  static constexpr int MAX_ENTRIES = 40;
  static constexpr int TAKER_SLOTS = 10;
  static constexpr std::int32_t BENCH = 32;

  // Null when the heap refuses.
  static TeamManager* create(std::int32_t teamId);
  static void destroy(TeamManager* manager);
  explicit TeamManager(std::int32_t teamId);
  ~TeamManager();
  TeamManager(const TeamManager&) = delete;
  TeamManager& operator=(const TeamManager&) = delete;

  std::int32_t teamId() const { return teamId_; }
  // The plain team object of the side (null when it could not be made).
  Team* team() const { return team_; }
  std::int32_t entryCount() const { return count_; }
  const LineupEntry& entry(int i) const { return entries_[i < 0 || i >= count_ ? 0 : i]; }

  // The ids (or whole entries) of the starters, in entry order; out has room
  // for MAX_ENTRIES.
  int starters(std::int32_t* out) const;
  int copyStarters(LineupEntry* out) const;
  int copyBench(LineupEntry* out) const;
  // 0 corner (first), 1 corner (second), 2 free kick, 3 penalty; 0 when the
  // slot's entry lies past a short line-up.
  std::int32_t taker(int slot) const;

 private:
  void build();
  bool replace(int i);
  std::int32_t teamId_;
  Team* team_ = nullptr;
  LineupEntry entries_[MAX_ENTRIES];
  std::int32_t count_ = 0;
  std::int32_t takers_[TAKER_SLOTS] = {};
};

}  // namespace LDM
