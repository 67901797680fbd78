/*
 * Keeps one state record for the keeper of each side and gives the rest of the game access to it
 * through small getters and setters. Each accessor finds the record by the player's side, and a
 * player without a side gets a cleared scratch record instead. The save-reach total stands outside
 * the records and is shared by both sides. Also here are the keeper's tick update, a few helpers
 * for goal line and restarts, and a hash over all this state, which has to be extended by hand
 * when a field is added.
 */
#include "actions/keeper_state.h"

#include <cstring>

#include "actions/penalty.h"
#include "actions/playeranim.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/services.h"
#include "match/statehash.h"

namespace {

// Indexed by side and not by player, so a keeper who replaces another on the same side takes over
// whatever the record holds.
KeeperState g_keeperStates[MATCH_SIDES];
std::int32_t g_saveReach = 0;
KeeperState g_scratch;  // what a player without a side writes into

// Lets the accessors work without a null check. The scratch record is cleared on each such call,
// so a value written for a player without a side is not read back: the next getter returns 0 or
// null.
KeeperState& rec(const PlayerRecord* k) {
  KeeperState* s = KEEPER_state(k);
  if (s) return *s;
  std::memset(static_cast<void*>(&g_scratch), 0, sizeof g_scratch);
  return g_scratch;
}

}  // namespace

KeeperState* KEEPER_state(const PlayerRecord* keeper) {
  const int side = MATCH_playerSide(keeper);
  return side == 0 || side == 1 ? &g_keeperStates[side] : nullptr;
}

// Takes any number: 0 gives the first record and everything else the second, so the index stays in
// range.
KeeperState& KEEPER_sideState(int side) { return g_keeperStates[side != 0 ? 1 : 0]; }

void KEEPER_setSavePlanned(PlayerRecord* k, std::int32_t v) { rec(k).savePlanned = v; }
std::int32_t KEEPER_getSavePlanned(const PlayerRecord* k) { return rec(k).savePlanned; }
void KEEPER_setSaveActive(PlayerRecord* k, std::int32_t v) { rec(k).saveActive = v; }
std::int32_t KEEPER_getSaveActive(const PlayerRecord* k) { return rec(k).saveActive; }
void KEEPER_setPreMoveActive(PlayerRecord* k, std::int32_t v) { rec(k).preMoveActive = v; }
std::int32_t KEEPER_getPreMoveActive(const PlayerRecord* k) { return rec(k).preMoveActive; }
void KEEPER_setApproachActive(PlayerRecord* k, std::int32_t v) { rec(k).approachActive = v; }
std::int32_t KEEPER_getApproachActive(const PlayerRecord* k) { return rec(k).approachActive; }
// Keeps the pointer and not the text, so the string must live as long as the plan. The pre-move
// clip and the end pose are kept the same way.
void KEEPER_setSaveClip(PlayerRecord* k, const char* v) { rec(k).saveClip = v; }
const char* KEEPER_getSaveClip(const PlayerRecord* k) { return rec(k).saveClip; }
void KEEPER_setPreMoveClip(PlayerRecord* k, const char* v) { rec(k).preMoveClip = v; }
const char* KEEPER_getPreMoveClip(const PlayerRecord* k) { return rec(k).preMoveClip; }
void KEEPER_setInterceptFrames(PlayerRecord* k, std::int32_t v) { rec(k).interceptFrames = v; }
std::int32_t KEEPER_getInterceptFrames(const PlayerRecord* k) { return rec(k).interceptFrames; }
void KEEPER_setContactTick(PlayerRecord* k, std::int32_t v) { rec(k).contactTick = v; }
std::int32_t KEEPER_getContactTick(const PlayerRecord* k) { return rec(k).contactTick; }

// Counts how often the same code is reported in a row. A change of code sets the count back to 0,
// which KEEPER_getStance uses to ignore short flickers.
void KEEPER_setStance(PlayerRecord* k, std::int32_t code) {
  KeeperState& s = rec(k);
  if (s.stance == code) {
    ++s.stanceRepeat;
  } else {
    s.stance = code;
    s.stanceRepeat = 0;
  }
}

std::int32_t KEEPER_getStance(const PlayerRecord* k) {
  if (g_matchState.phase == 4 || g_matchState.phase == 6) return 1;
  const KeeperState& s = rec(k);
  // A new code starts at 0 repeats, so it takes effect on its ninth report in a row; until then
  // the answer is 1. Phases 4 and 6 give 1 whatever was reported.
  return s.stanceRepeat >= 8 ? s.stance : 1;
}

void KEEPER_setContactPoint(PlayerRecord* k, const float p[3]) { std::memcpy(rec(k).contactPoint, p, 3 * sizeof(float)); }
// Points into the record itself, so the values change when a new plan is written. Copy them if
// they are needed beyond that.
const float* KEEPER_getContactPoint(const PlayerRecord* k) { return rec(k).contactPoint; }
void KEEPER_setApproachPoint(PlayerRecord* k, float x, float y, float z) {
  float* p = rec(k).approachPoint;
  p[0] = x;
  p[1] = y;
  p[2] = z;
}
void KEEPER_getApproachPoint(const PlayerRecord* k, float out[3]) { std::memcpy(out, rec(k).approachPoint, 3 * sizeof(float)); }
void KEEPER_setSaveKind(PlayerRecord* k, std::int32_t v) { rec(k).saveKind = v; }
std::int32_t KEEPER_getSaveKind(const PlayerRecord* k) { return rec(k).saveKind; }
void KEEPER_setDistributionKind(PlayerRecord* k, std::int32_t v) { rec(k).distributionKind = v; }
std::int32_t KEEPER_getDistributionKind(const PlayerRecord* k) { return rec(k).distributionKind; }
void KEEPER_setPlanLaunch(PlayerRecord* k, std::int32_t v) { rec(k).planLaunch = v; }
std::int32_t KEEPER_getPlanLaunch(const PlayerRecord* k) { return rec(k).planLaunch; }
void KEEPER_setFacing(PlayerRecord* k, float v) { rec(k).facing = v; }
float KEEPER_getFacing(const PlayerRecord* k) { return rec(k).facing; }
void KEEPER_setHolding(PlayerRecord* k, std::int32_t v) { rec(k).holding = v; }
std::int32_t KEEPER_getHolding(const PlayerRecord* k) { return rec(k).holding; }
bool KEEPER_isHolding(const PlayerRecord* k) { return rec(k).holding != 0; }
void KEEPER_setSaveMask(PlayerRecord* k, std::int32_t v) { rec(k).saveMask = v; }
std::int32_t KEEPER_getSaveMask(const PlayerRecord* k) { return rec(k).saveMask; }
void KEEPER_setEndKind(PlayerRecord* k, std::int32_t v) { rec(k).endKind = v; }
std::int32_t KEEPER_getEndKind(const PlayerRecord* k) { return rec(k).endKind; }
void KEEPER_setDistributionPlan(PlayerRecord* k, const KeeperDistributionPlan& plan) { rec(k).distributionPlan = plan; }
// Copies the plan out, so the caller's copy does not follow later changes; a null target is
// ignored.
void KEEPER_getDistributionPlan(const PlayerRecord* k, KeeperDistributionPlan* out) {
  if (out) *out = rec(k).distributionPlan;
}
void KEEPER_setEndPose(PlayerRecord* k, const char* v) { rec(k).endPose = v; }
const char* KEEPER_getEndPose(const PlayerRecord* k) { return rec(k).endPose; }
void KEEPER_setGetUpFrame(PlayerRecord* k, std::int32_t v) { rec(k).getUpFrame = v; }
std::int32_t KEEPER_getGetUpFrame(const PlayerRecord* k) { return rec(k).getUpFrame; }
void KEEPER_setWallFreeKick(PlayerRecord* k, std::uint8_t v) { rec(k).wallFreeKick = v; }
std::uint8_t KEEPER_getWallFreeKick(const PlayerRecord* k) { return rec(k).wallFreeKick; }
void KEEPER_setDirectFreeKick(PlayerRecord* k, std::uint8_t v) { rec(k).directFreeKick = v; }
std::uint8_t KEEPER_getDirectFreeKick(const PlayerRecord* k) { return rec(k).directFreeKick; }

// Clearing the flag also sets its tick to -1. Setting it leaves the tick alone, so the caller has
// to supply one through KEEPER_setNoChanceTick.
void KEEPER_setNoChance(PlayerRecord* k, std::int32_t v) {
  KeeperState& s = rec(k);
  s.noChancePending = v;
  if (v == 0) s.noChanceTick = -1;
}
void KEEPER_setNoChanceTick(PlayerRecord* k, std::int32_t v) { rec(k).noChanceTick = v; }
std::int32_t KEEPER_getNoChance(const PlayerRecord* k) { return rec(k).noChancePending; }
std::int32_t KEEPER_getNoChanceTick(const PlayerRecord* k) { return rec(k).noChanceTick; }
void KEEPER_setPenaltyDive(PlayerRecord* k, std::int32_t v) { rec(k).penaltyDive = v; }
std::int32_t KEEPER_getPenaltyDive(const PlayerRecord* k) { return rec(k).penaltyDive; }
void KEEPER_setAlertFlag(PlayerRecord* k, std::int32_t v) { rec(k).alert = static_cast<std::uint8_t>(v); }
// Holds a launch count and not a frame: KEEPER_react returns at once while it equals the ball's
// present launch count.
void KEEPER_setReactionFrame(PlayerRecord* k, std::int32_t launch) { rec(k).ignoredLaunch = launch; }
std::int32_t KEEPER_getReactionFrame(const PlayerRecord* k) { return rec(k).ignoredLaunch; }
void KEEPER_setFreeKickLaunch(PlayerRecord* k, std::int32_t v) { rec(k).freeKickLaunch = v; }
void KEEPER_setFreeKickShot(PlayerRecord* k, bool on) { KEEPER_setDirectFreeKick(k, on ? 1 : 0); }
void KEEPER_setAimedInside(PlayerRecord* k, bool on) { KEEPER_setWallFreeKick(k, on ? 1 : 0); }
// The value passed in is not used. What is stored is the ball's launch count at the time of the
// call, in the same field as KEEPER_setFreeKickLaunch.
void KEEPER_setBeatenTick(PlayerRecord* k, std::int32_t) { KEEPER_setFreeKickLaunch(k, g_ball.launchCount); }
std::int32_t KEEPER_getFreeKickLaunch(const PlayerRecord* k) { return rec(k).freeKickLaunch; }
void KEEPER_setChargeRequest(PlayerRecord* k, ControllerRecord* c) { rec(k).chargeRequest = c; }
void KEEPER_requestCharge(PlayerRecord* k, ControllerRecord* c) { KEEPER_setChargeRequest(k, c); }
ControllerRecord* KEEPER_getChargeRequest(const PlayerRecord* k) { return rec(k).chargeRequest; }
ControllerRecord* KEEPER_getStateValue(const PlayerRecord* k) { return KEEPER_getChargeRequest(k); }
void KEEPER_setClipHeading(PlayerRecord* k, float v) { rec(k).clipHeading = v; }
float KEEPER_getClipHeading(const PlayerRecord* k) { return rec(k).clipHeading; }
void KEEPER_setNoChanceLaunch(PlayerRecord* k, std::int32_t v) { rec(k).noChanceLaunch = v; }
std::int32_t KEEPER_getNoChanceLaunch(const PlayerRecord* k) { return rec(k).noChanceLaunch; }
// Stored as one byte, so a value above 255 loses its upper bits: 256 would read back as 0.
void KEEPER_setStepAcross(PlayerRecord* k, std::int32_t v) { rec(k).stepAcross = static_cast<std::uint8_t>(v); }
std::int32_t KEEPER_getStepAcross(const PlayerRecord* k) { return rec(k).stepAcross; }
void KEEPER_setRunSpeed(PlayerRecord* k, float v) { rec(k).runSpeed = v; }
float KEEPER_getRunSpeed(const PlayerRecord* k) { return rec(k).runSpeed; }
void KEEPER_setSaveStartTick(PlayerRecord* k, std::int32_t v) { rec(k).saveStartTick = v; }
std::int32_t KEEPER_getSaveStartTick(const PlayerRecord* k) { return rec(k).saveStartTick; }
void KEEPER_setHoldPosition(PlayerRecord* k, float x, float y, float z) {
  float* p = rec(k).holdPosition;
  p[0] = x;
  p[1] = y;
  p[2] = z;
}
void KEEPER_getHoldPosition(const PlayerRecord* k, float out[3]) { std::memcpy(out, rec(k).holdPosition, 3 * sizeof(float)); }
// Stores the whole way from the old point to the new one: x from 100 to 112 gives 12.
// KEEPER_taskSave divides it by the frames plus 1, so with 3 frames he moves 3 units a tick.
void KEEPER_setSlide(PlayerRecord* k, const float newPoint[3], const float oldPoint[3], std::int32_t frames) {
  KeeperState& s = rec(k);
  for (int i = 0; i < 3; ++i) s.slide[i] = newPoint[i] - oldPoint[i];
  s.slideFrames = frames;
}
void KEEPER_getSlide(const PlayerRecord* k, float out[3]) { std::memcpy(out, rec(k).slide, 3 * sizeof(float)); }
std::int32_t KEEPER_getSlideFrames(const PlayerRecord* k) { return rec(k).slideFrames; }
void KEEPER_setThrowToReceiver(PlayerRecord* k, std::uint8_t v) { rec(k).throwToReceiver = v; }
std::uint8_t KEEPER_getThrowToReceiver(const PlayerRecord* k) { return rec(k).throwToReceiver; }

void KEEPER_clearSaveReach() { g_saveReach = 0; }
void KEEPER_setSaveReach(std::int32_t v) { g_saveReach = v; }
// Adds to the running total that grades the next complete save event, so it needs clearing or
// setting between saves to keep the grades apart.
void KEEPER_addSaveReach(std::int32_t v) { g_saveReach += v; }
std::int32_t KEEPER_getSaveReach() { return g_saveReach; }

// Zeroes both sides at once, which also makes the stored clip names, end poses and receivers null.
void KEEPER_resetState() {
  std::memset(static_cast<void*>(g_keeperStates), 0, sizeof g_keeperStates);
  g_saveReach = 0;
}

void KEEPER_update(PlayerRecord* keeper) {
  if (!keeper) return;
  keeper->flags &= ~PLAYER_WALKING_TO_RESTART;
  const std::int32_t task = keeper->taskId;
  // These four tasks put the stance at 0 and the rest at 1, except the default task and task 23,
  // which keep the stance he came with.
  if (task == 0 || task == 14 || task == 33 || task == 51)
    keeper->keeperStance = 0;
  else if (task != TASK_KEEPER_DEFAULT && task != 23)
    keeper->keeperStance = 1;
  // Done before the task runs, so that flags the task sets in this tick are not wiped by it.
  PLAYER_clearTaskFlags(keeper);
  PLAYERANIM_runTask(keeper);
  PLAYERANIM_updateStamina(keeper);
}

// A team with a direction other than 0 defends the positive end. Without a keeper or a team the
// answer is the negative end.
float KEEPER_ownGoalZ(const PlayerRecord* keeper) {
  const bool positive = keeper && keeper->team && keeper->team->direction != 0;
  return positive ? g_pitch.halfLength : -g_pitch.halfLength;
}

void KEEPER_placeOnGoalLine(PlayerRecord* keeper) {
  if (!keeper || !keeper->actor) return;
  const float at[3] = {0.0f, 0.0f, KEEPER_ownGoalZ(keeper)};
  keeper->actor->SetPosition(at);
  // The move target is the same spot as the position; an older target would draw him off the line
  // again.
  keeper->actor->SetMoveTarget(at, true);
  keeper->actor->SetDesiredSpeed(0.5f);
  PLAYERANIM_playMoveGroup(keeper->actor, "KEEPER_ALERT_MMG", 0.5f, 25.0f);
}

void KEEPER_giveBallAtRestart(PlayerRecord* keeper) {
  if (!keeper) return;
  BALL_setOwner(keeper, 1);
}

void KEEPER_handControlToNearest(PlayerRecord* keeper) {
  if (!keeper || !keeper->controller || !keeper->team) return;
  // The search starts from the restart spot and not from the keeper. If it finds nobody, or the
  // keeper himself, the controller stays with him.
  PlayerRecord* to = MATCH_teamQueries().findNearestPlayer(g_ball.restartSpot, keeper->team, 0, nullptr);
  if (to && to != keeper) PLAYER_handOverControl(keeper, to, true, 0);
}

bool KEEPER_isInOwnPenaltyArea(const PlayerRecord* keeper, const float point[3]) {
  const int direction = keeper && keeper->team ? keeper->team->direction : 0;
  // Uses the same sign as KEEPER_ownGoalZ: a direction other than 0 asks for area 1, and a missing
  // team falls back to area 0.
  return FIELD_isInSidePenaltyArea(direction != 0 ? 1 : 0, point);
}

using Fnv = MatchStateHasher;

// Feeds both records, the reach total and the penalty record into one hash. The order of the
// fields is part of the result, so moving a line changes the value even when the state is the
// same. The scratch record is left out.
std::uint64_t KEEPER_stateHash() {
  Fnv f;
  for (const KeeperState& s : g_keeperStates) {
    // The values in a braced list must share one type, so the bytes, floats and pointers go in
    // through calls of their own below.
    for (std::int32_t v : {s.savePlanned, s.saveActive, s.preMoveActive, s.approachActive, s.interceptFrames,
                           s.contactTick, s.stance, s.stanceRepeat, s.saveKind, s.distributionKind, s.planLaunch,
                           s.holding, s.saveMask, s.endKind, s.getUpFrame, s.noChancePending, s.noChanceTick,
                           s.penaltyDive, s.ignoredLaunch, s.freeKickLaunch, s.noChanceLaunch, s.saveStartTick,
                           s.slideFrames})
      f.i32(v);
    for (std::uint8_t b : {s.wallFreeKick, s.directFreeKick, s.alert, s.stepAcross, s.throwToReceiver}) f.byte(b);
    // The clip names and the pose go in as text, because the addresses of equal strings may differ
    // from one run to the next.
    f.text(s.saveClip);
    f.text(s.preMoveClip);
    f.text(s.endPose);
    f.f32s(s.contactPoint, 3);
    f.f32s(s.approachPoint, 3);
    f.f32s(s.holdPosition, 3);
    f.f32s(s.slide, 3);
    f.f32(s.facing);
    f.f32(s.clipHeading);
    f.f32(s.runSpeed);
    // A pointer's address says nothing that can be compared between runs, so the request counts as
    // present or absent, and the receiver below goes in by his player index.
    f.i32(s.chargeRequest ? 1 : 0);
    f.i32(s.distributionPlan.planFlag);
    f.i32(MATCH_playerIndex(s.distributionPlan.receiver));
    f.f32(s.distributionPlan.targetX);
    f.f32(s.distributionPlan.targetZ);
  }
  // Added once, after the loop, because the total belongs to neither side.
  f.i32(g_saveReach);
  // The penalty state is kept elsewhere but goes into the same hash, so a difference in a penalty
  // alone also changes the value.
  const PenaltyRecord& p = g_penalty;
  for (std::int32_t v : {p.outcome, p.aimZone, p.keeperZone, p.shotResult, p.keeperStartFrame, p.arrivalFrame,
                         p.saveFrame, p.contactCode, p.kickFrame, p.autoDeadline, p.restartPending, p.stepFrame})
    f.i32(v);
  f.byte(p.takerFoot);
  f.f32s(p.target, 3);
  f.f32(p.keeperHeading);
  return f.value();
}
