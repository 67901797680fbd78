// The goalkeeper's state block: one record per side, shared by whichever
// player of the side stands in goal. It carries what the keeper has planned
// (a save against a shot, an interception, a dive that cannot succeed, a
// throw or a kick) between ticks, and the words a few outside callers pass
// him (the ball, user actions, set plays, the penalty keeper). One word, the
// save-reach measure, is shared by both sides.
//
// Every accessor takes a keeper and uses the side of his team; a player
// without a team reads zeros and writes nothing.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct ControllerRecord;

// The target and receiver of the coming throw or kick, laid out as the
// pass-assist request: plan flag, receiver, target x and z, distance to the
// receiver, then words copied with it and not read.
struct KeeperDistributionPlan {
  std::int32_t planFlag;
  PlayerRecord* receiver;
  float targetX;
  float targetZ;
  float distance;
  std::int32_t rest[8];
};

struct KeeperState {
  std::int32_t savePlanned;
  std::int32_t saveActive;
  std::int32_t preMoveActive;
  std::int32_t approachActive;
  const char* saveClip;
  const char* preMoveClip;
  std::int32_t interceptFrames;
  std::int32_t contactTick;
  std::int32_t stance;
  std::int32_t stanceRepeat;
  float contactPoint[3];
  float approachPoint[3];
  std::int32_t saveKind;
  std::int32_t distributionKind;
  std::int32_t planLaunch;
  float facing;
  std::int32_t holding;
  std::int32_t saveMask;
  std::int32_t endKind;
  KeeperDistributionPlan distributionPlan;
  const char* endPose;
  std::int32_t getUpFrame;
  std::uint8_t wallFreeKick;
  std::uint8_t directFreeKick;
  std::int32_t noChancePending;
  std::int32_t noChanceTick;
  std::int32_t penaltyDive;
  std::uint8_t alert;
  std::int32_t ignoredLaunch;
  std::int32_t freeKickLaunch;
  ControllerRecord* chargeRequest;
  float clipHeading;
  std::int32_t noChanceLaunch;
  std::uint8_t stepAcross;
  float runSpeed;
  std::int32_t saveStartTick;
  float holdPosition[3];
  float slide[3];
  std::int32_t slideFrames;
  std::uint8_t throwToReceiver;
};

// Save kinds.
constexpr std::int32_t KEEPER_SAVE_CATCH = 0;
constexpr std::int32_t KEEPER_SAVE_DEFLECT = 1;
constexpr std::int32_t KEEPER_SAVE_MISS = 2;
constexpr std::int32_t KEEPER_SAVE_FEET = 4;
constexpr std::int32_t KEEPER_SAVE_HIGH_DEFLECT = 5;

// The side's record (null for a player without a team).
KeeperState* KEEPER_state(const PlayerRecord* keeper);
// The record of a side (0 or 1).
KeeperState& KEEPER_sideState(int side);

void KEEPER_setSavePlanned(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getSavePlanned(const PlayerRecord* k);
void KEEPER_setSaveActive(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getSaveActive(const PlayerRecord* k);
void KEEPER_setPreMoveActive(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getPreMoveActive(const PlayerRecord* k);
void KEEPER_setApproachActive(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getApproachActive(const PlayerRecord* k);
void KEEPER_setSaveClip(PlayerRecord* k, const char* v);
const char* KEEPER_getSaveClip(const PlayerRecord* k);
void KEEPER_setPreMoveClip(PlayerRecord* k, const char* v);
const char* KEEPER_getPreMoveClip(const PlayerRecord* k);
void KEEPER_setInterceptFrames(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getInterceptFrames(const PlayerRecord* k);
void KEEPER_setContactTick(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getContactTick(const PlayerRecord* k);
// The same code again counts a repeat; a new one restarts the count.
void KEEPER_setStance(PlayerRecord* k, std::int32_t code);
// 1 in the penalty and shoot-out kick phases; else the stored code once it
// was set nine times running, otherwise 1.
std::int32_t KEEPER_getStance(const PlayerRecord* k);
void KEEPER_setContactPoint(PlayerRecord* k, const float p[3]);
// The stored vector itself.
const float* KEEPER_getContactPoint(const PlayerRecord* k);
void KEEPER_setApproachPoint(PlayerRecord* k, float x, float y, float z);
void KEEPER_getApproachPoint(const PlayerRecord* k, float out[3]);
void KEEPER_setSaveKind(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getSaveKind(const PlayerRecord* k);
void KEEPER_setDistributionKind(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getDistributionKind(const PlayerRecord* k);
void KEEPER_setPlanLaunch(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getPlanLaunch(const PlayerRecord* k);
void KEEPER_setFacing(PlayerRecord* k, float v);
float KEEPER_getFacing(const PlayerRecord* k);
void KEEPER_setHolding(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getHolding(const PlayerRecord* k);
bool KEEPER_isHolding(const PlayerRecord* k);
void KEEPER_setSaveMask(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getSaveMask(const PlayerRecord* k);
void KEEPER_setEndKind(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getEndKind(const PlayerRecord* k);
void KEEPER_setDistributionPlan(PlayerRecord* k, const KeeperDistributionPlan& plan);
void KEEPER_getDistributionPlan(const PlayerRecord* k, KeeperDistributionPlan* out);
void KEEPER_setEndPose(PlayerRecord* k, const char* v);
const char* KEEPER_getEndPose(const PlayerRecord* k);
void KEEPER_setGetUpFrame(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getGetUpFrame(const PlayerRecord* k);
void KEEPER_setWallFreeKick(PlayerRecord* k, std::uint8_t v);
std::uint8_t KEEPER_getWallFreeKick(const PlayerRecord* k);
void KEEPER_setDirectFreeKick(PlayerRecord* k, std::uint8_t v);
std::uint8_t KEEPER_getDirectFreeKick(const PlayerRecord* k);
// 0 also sets the no-chance tick to -1.
void KEEPER_setNoChance(PlayerRecord* k, std::int32_t v);
void KEEPER_setNoChanceTick(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getNoChance(const PlayerRecord* k);
std::int32_t KEEPER_getNoChanceTick(const PlayerRecord* k);
void KEEPER_setPenaltyDive(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getPenaltyDive(const PlayerRecord* k);
void KEEPER_setAlertFlag(PlayerRecord* k, std::int32_t v);
void KEEPER_setReactionFrame(PlayerRecord* k, std::int32_t launch);
std::int32_t KEEPER_getReactionFrame(const PlayerRecord* k);
void KEEPER_setFreeKickLaunch(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getFreeKickLaunch(const PlayerRecord* k);
// The set plays' words for the same bytes: the keeper faces a direct free-kick
// shot; the shot goes inside three quarters of the half goal (a wall kick he
// may catch); he is beaten by the kick just taken (its launch is stamped, so
// his guard task does not react to it).
void KEEPER_setFreeKickShot(PlayerRecord* k, bool on);
void KEEPER_setAimedInside(PlayerRecord* k, bool on);
void KEEPER_setBeatenTick(PlayerRecord* k, std::int32_t tick);
void KEEPER_setChargeRequest(PlayerRecord* k, ControllerRecord* c);
void KEEPER_requestCharge(PlayerRecord* k, ControllerRecord* c);
ControllerRecord* KEEPER_getChargeRequest(const PlayerRecord* k);
ControllerRecord* KEEPER_getStateValue(const PlayerRecord* k);
void KEEPER_setClipHeading(PlayerRecord* k, float v);
float KEEPER_getClipHeading(const PlayerRecord* k);
void KEEPER_setNoChanceLaunch(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getNoChanceLaunch(const PlayerRecord* k);
void KEEPER_setStepAcross(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getStepAcross(const PlayerRecord* k);
void KEEPER_setRunSpeed(PlayerRecord* k, float v);
float KEEPER_getRunSpeed(const PlayerRecord* k);
void KEEPER_setSaveStartTick(PlayerRecord* k, std::int32_t v);
std::int32_t KEEPER_getSaveStartTick(const PlayerRecord* k);
void KEEPER_setHoldPosition(PlayerRecord* k, float x, float y, float z);
void KEEPER_getHoldPosition(const PlayerRecord* k, float out[3]);
// Stores newPoint - oldPoint and the frame count.
void KEEPER_setSlide(PlayerRecord* k, const float newPoint[3], const float oldPoint[3], std::int32_t frames);
void KEEPER_getSlide(const PlayerRecord* k, float out[3]);
std::int32_t KEEPER_getSlideFrames(const PlayerRecord* k);
void KEEPER_setThrowToReceiver(PlayerRecord* k, std::uint8_t v);
std::uint8_t KEEPER_getThrowToReceiver(const PlayerRecord* k);

// The save-reach measure, shared by both sides.
void KEEPER_clearSaveReach();
void KEEPER_setSaveReach(std::int32_t v);
void KEEPER_addSaveReach(std::int32_t v);
std::int32_t KEEPER_getSaveReach();

// Zero-fills both records and the shared word (match init, start, period start).
void KEEPER_resetState();
// The keeper's per-player update: stance byte by task, the task step and his movement.
void KEEPER_update(PlayerRecord* keeper);
// At a restart: the centre of his goal line, standing alert.
void KEEPER_placeOnGoalLine(PlayerRecord* keeper);
// At a restart: he gets the ball in his hands, then the team AI's restart role.
void KEEPER_giveBallAtRestart(PlayerRecord* keeper);
// A controller on the keeper moves to the outfield team-mate nearest the restart point.
void KEEPER_handControlToNearest(PlayerRecord* keeper);
// The point lies in the penalty area his team defends.
bool KEEPER_isInOwnPenaltyArea(const PlayerRecord* keeper, const float point[3]);
// A hash of both state blocks, the shared word and the penalty record
// (names by their text, players by their index).
std::uint64_t KEEPER_stateHash();
// The z of the goal line the keeper's team defends.
float KEEPER_ownGoalZ(const PlayerRecord* keeper);
