// Pass assistance: which team-mates lie in a pass cone, where a pass to each
// should be led (into the wider of the gaps between the opponents beside the
// pass line), how safe and how reachable each target is, who is best placed
// to collect a ball arriving at a point, the receiver a lead pass addressed
// and the on-screen controls hint.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct CpuTableEntry;

struct PassCandidate {
  std::int32_t clear;  // clearance above 1/12 turn
  float markerDistance;
  float touchlineDistance;
  PlayerRecord* player;  // set by the caller
  PlayerRecord* marker;
  float targetX, targetZ;
  float reachTime;
  float targetDistance;
  float clearance;  // turns, at most 1/6
};

// The candidate lies in the cone of the stick heading, measured from the ball.
bool PASSASSIST_isInPassCone(const PlayerRecord* passer, const PlayerRecord* candidate, float maxDistance,
                             float minDistance, float stickHeading, float maxAngle);
inline bool PASSASSIST_headingToBallDelta(const PlayerRecord* passer, const PlayerRecord* candidate,
                                          float maxDistance, float minDistance, float stickHeading, float maxAngle) {
  return PASSASSIST_isInPassCone(passer, candidate, maxDistance, minDistance, stickHeading, maxAngle);
}
// Completes every entry from the distance and heading tables (indexed by the
// player's index in his team: team-mates and opponents of the passer).
void PASSASSIST_evaluateCandidates(const PlayerRecord* passer, PassCandidate* candidates, int count,
                                   const CpuTableEntry* mates, const CpuTableEntry* opponents);
// The same with the carrier's decision tables; returns the count.
int PASSASSIST_pickTarget(const PlayerRecord* passer, PassCandidate* candidates, int count);
// Ticks the player needs to turn and run to the point (distance < 0: measured).
float PASSASSIST_scoreReceiver(const PlayerRecord* player, const float point[3], float topSpeed, float distance);
PlayerRecord* PASSASSIST_findReceiverNear(const PlayerRecord* passer, const float point[3]);
inline PlayerRecord* PASSASSIST_findReceiverNear(const PlayerRecord* passer, const float point[3], std::int32_t) {
  return PASSASSIST_findReceiverNear(passer, point);
}
PlayerRecord* PASSASSIST_findNearestOpponentOutfielder(const PlayerRecord* player, const float point[3], float ticks);
PlayerRecord* PASSASSIST_getAddressedReceiver();
void PASSASSIST_setAddressedReceiver(PlayerRecord* player);

// The controls hint the HUD shows for a while: text, value and the tick set.
void IDCPOS_showHint(const char* text, std::int32_t value);
const char* IDCPOS_hintText();
std::int32_t IDCPOS_hintValue();
std::int32_t IDCPOS_hintTick();
