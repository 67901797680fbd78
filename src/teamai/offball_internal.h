// The off-ball positioning's module state and the small measures its files
// share. Only the offball*.cpp files include this.
#pragma once

#include <cmath>
#include <cstdint>

#include "match/ball.h"
#include "match/pitch.h"
#include "match/records.h"
#include "teamai/aigeometry.h"
#include "teamai/offball.h"

namespace offball {

struct Entry {
  float moveTarget[3];
  float carrierOffset[3];
  float lookPoint[3];
  float desiredSpeed;
  float speedFactor;
  std::uint8_t targetMode;
  std::int32_t engage;
  std::uint8_t closeDown;
  float zonePoint[3];
  std::int32_t zoneRefreshTick;
  bool written;
};

struct State {
  Entry table[2][TEAM_PLAYERS];
  IDCPOS_MarkRecord current[TEAM_PLAYERS];
  IDCPOS_MarkRecord candidates[IDCPOS_JOBS];
  IDCPOS_DefenderEntry defenders[IDCPOS_JOBS];
  std::int32_t defenderCount;
  std::int32_t cost[IDCPOS_JOBS * IDCPOS_JOBS];
  std::int32_t assigned[IDCPOS_JOBS];
  float supportPoint[3][3];
  std::uint8_t supportTaken[3];
  std::int32_t attackCycle;
  std::int32_t defendCycle;
  float offsideLine;
  float defensiveLine;
  std::int32_t attackersAhead;
  std::int32_t defendersAhead;
  std::int32_t switchTick;
  float switchHeading;
  float autoSwitchScale;
  std::int32_t challengeStamp;
  std::int32_t runClaim[TEAM_PLAYERS];
  std::int32_t runClaimSide[TEAM_PLAYERS];
  float storedA[3];
  float storedB[3];
  std::int32_t storedValue;
};

extern State g;

inline std::int32_t now() { return g_clock.frameCounter; }
inline int sideOf(const PlayerRecord* p) { return p && p->team ? p->team->side : -1; }
inline bool validEntry(int side, int slot) { return side >= 0 && side < 2 && slot >= 0 && slot < TEAM_PLAYERS; }
inline Entry& entry(const PlayerRecord* p) { return g.table[p->team->side][p->teamSlot]; }
inline const float* pos(const PlayerRecord* p) { return PLAYER_getPosition(p); }
inline void copy3(float* out, const float* in) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}
// max(|dx|, |dz|) + min(|dx|, |dz|) / 2.
inline float octagonal(const float* a, const float* b) {
  const float dx = std::fabs(b[0] - a[0]), dz = std::fabs(b[2] - a[2]);
  return dx > dz ? dx + dz * 0.5f : dz + dx * 0.5f;
}
float heading(const float* from, const float* to);
void along(const float* from, float distance, float h, float* out);
inline float signOf(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline bool isHuman(const PlayerRecord* p) { return p && p->controller != nullptr; }
inline bool sideHasHumans(const TeamRecord* t) { return t && t->humanCount > 0; }
inline int playerCount(const TeamRecord* t) { return t->playerCount < TEAM_PLAYERS ? t->playerCount : TEAM_PLAYERS; }
inline float goalZ(const TeamRecord* t) { return t->direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength; }
inline float attackedGoalZ(const TeamRecord* t) { return -goalZ(t); }
// The line (1 defender, 2 midfield, 3 forward) and the lane (0-4) of a player.
int lineOf(const PlayerRecord* p);
int laneOf(const PlayerRecord* p);
inline bool isCentralDefender(const PlayerRecord* p) {
  const int lane = laneOf(p);
  return lineOf(p) == 1 && lane >= 1 && lane <= 3;
}
inline bool isWideDefender(const PlayerRecord* p) {
  const int lane = laneOf(p);
  return lineOf(p) == 1 && (lane == 0 || lane == 4);
}
// Nearer the goal line at z g than z (|a - g| < |b - g|).
inline bool nearerGoal(float a, float b, float g) { return std::fabs(a - g) < std::fabs(b - g); }
inline bool inOwnHalf(const PlayerRecord* p) { return signOf(pos(p)[2]) == signOf(goalZ(p->team)); }
inline bool inOwnThird(const PlayerRecord* p) {
  const float z = pos(p)[2], l = g_pitch.halfLength / 3.0f;
  return p->team->direction == 0 ? z < -l : z > l;
}
inline bool inAttackingThird(const PlayerRecord* p) {
  const float z = pos(p)[2], l = g_pitch.halfLength / 3.0f;
  return p->team->direction == 0 ? z > l : z < -l;
}
PlayerRecord* carrier();  // the player in controlled possession
PlayerRecord* playerAt(int side, int slot);
bool pendingPass(std::int32_t* frame, float point[3]);
float ballSpeed();
std::int32_t possessionTicks();
// The player words the separation and marking keep: the nearest other
// player's distance and the tick it was measured, the players within the
// push radius, the yield byte the task switch sets, the countdown the restart
// reset starts, and a defender's tight-marking draw.
inline float& nearestNeighbour(PlayerRecord* p) { return p->teamAiRestartFloat; }
inline float nearestNeighbour(const PlayerRecord* p) { return p->teamAiRestartFloat; }
inline std::int32_t& separationStamp(PlayerRecord* p) { return p->teamAiRestartWord; }
inline std::uint8_t& neighbourCount(PlayerRecord* p) { return p->positioningBytes[0]; }
inline bool yields(const PlayerRecord* p) { return p->positioningBytes[1] != 0; }
inline std::uint8_t& separationCountdown(PlayerRecord* p) { return p->tenTickByte; }
inline std::uint8_t& tightMarking(PlayerRecord* p) { return p->restartByte; }
// The CPU defenders' challenge draws (steps 2-4 of the challenge decision).
bool challengeDecision(PlayerRecord* defender, PlayerRecord* opponent);

}  // namespace offball
