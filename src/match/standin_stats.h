// Stand-in for the match statistics until they are built: the scores, the
// per-player entries the team set-up points at (with their stamina mirror,
// injury bytes and card flags), the possession counters, the injury and
// substitution logs, the final clock, the man of the match and, per side, the
// touches, passes and kicks the ball reports. Replaced by the
// statistics' issue.
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr int STATS_SLOTS = 16;

struct PlayerStatistics {
  std::int32_t playerId;
  float staminaMirror;  // 0-1; the player's stamina starts from it
  std::uint8_t injuryType;      // 0 lower body, 1 upper body
  std::uint8_t injurySeverity;  // 0 none, 1-3
  std::uint8_t cardFlags;       // bit 0 booked, bit 1 sent off
};

constexpr int STATS_LOG_ENTRIES = 10;

struct InjuryLogEntry {
  std::int32_t side;
  std::int32_t slot;  // roster slot
  std::int32_t severity;
  std::int32_t seconds;
};

struct SubstitutionLogEntry {
  std::uint32_t sideAndSeconds;  // side in bit 31, clock seconds in bits 0-30
  std::int32_t inId;
  std::int32_t outId;
};

struct MatchStatistics {
  std::uint32_t goals[2];
  PlayerStatistics players[2][STATS_SLOTS];
  std::int32_t possessionTicks[3];  // side 0, side 1, nobody
  std::int32_t finalSeconds;
  std::int32_t finalStoppage;
  std::int32_t manOfTheMatchSide;
  std::int32_t manOfTheMatchSlot;
  InjuryLogEntry injuries[STATS_LOG_ENTRIES];
  std::int32_t injuryCount;
  SubstitutionLogEntry substitutions[STATS_LOG_ENTRIES];
  std::int32_t substitutionCount;
  // Per side: touches, passes tried and passes that reached a team-mate, kicks.
  std::int32_t touches[2];
  std::int32_t passesAttempted[2];
  std::int32_t passesCompleted[2];
  std::int32_t kicks[2];
};

extern MatchStatistics g_statistics;

void STATS_reset();
// The entry of a side's roster slot; null outside the table.
PlayerStatistics* STATS_getEntry(int side, int slot);
// Possession of this step: side 2 and id -1 when nobody has the ball.
void STATS_addPossession(std::int32_t ticks, std::int32_t side, std::int32_t playerId, std::int32_t ballZ);
void STATS_setManOfTheMatch(std::int32_t side, std::int32_t slot);
void STATS_storeFinalClock(std::int32_t seconds, std::int32_t stoppage);
// An injury of the player: {side, roster slot, severity, clock seconds}, while
// the log has room.
void STATS_logInjury(const PlayerRecord* player, std::int32_t severity);
// A substitution: {side in bit 31 with the clock seconds, in id, out id},
// while the log has room.
void STATS_logSubstitution(std::int32_t side, std::int32_t inId, std::int32_t outId);
// The ball's calls: a touch, a pass lost or completed (by the passer), a kick.
void STATS_countTouch(std::int32_t side, std::int32_t playerId);
void STATS_countPassLost(std::int32_t side, std::int32_t playerId);
void STATS_countPassCompleted(std::int32_t side, std::int32_t playerId);
void STATS_recordKick(PlayerRecord* player, std::uint32_t kickFlags);
