/*
 * Steers supporting runs for the side in attack. A single manager, made at match start if the
 * configuration allows it, owns the runs; callers ask whether a player should run, create the run,
 * then read its target and speed. Each update counts possession and steps the runs from start
 * through running, and for flank runs sprinting, to stopping and stopped. Without a manager the
 * public calls do nothing or report no run, though the one-two flag can still be read.
 */
#include "teamai/support.h"

#include <cmath>
#include <cstring>
#include <new>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/statehash.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/formation.h"
#include "teamai/team.h"
#include "teamai/cpuai_util.h"
#include "teamai/teamqueries.h"

namespace AI {
namespace {

constexpr std::int32_t kTaskRun = 50;
constexpr std::int32_t kBallTouchEvent = 71;
constexpr int kBallTouchPayload = 68;
constexpr float kStallDistance = 960.0f;
constexpr std::int32_t kStallUpdates = 150;
constexpr float kStartLimit = 960.0f;
constexpr float kSprintDistance = 960.0f;
constexpr float kSprintHeading = 0.25f;
constexpr std::int32_t kSprintUpdates = 30;
constexpr float kArrival = 240.0f;
constexpr float kBallClear = 480.0f;
// Both possession limits count manager updates with a holder of the same side, not clock ticks.
constexpr std::int32_t kFlankPossession = 300;
constexpr std::int32_t kCentrePossession = 100;
constexpr std::int32_t kAggressionAttribute = 1;

SupportAttackManager* g_manager = nullptr;
bool g_oneTwoFlag = false;

const float* at(const PlayerRecord* p) { return cpuai::pos(p); }
float distance(const float a[3], const float b[3]) { return cpuai::dist(a, b); }
float minf(float a, float b) { return a < b ? a : b; }
int sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }
// A player without a team is treated as playing in direction 0.
std::int32_t directionOf(const PlayerRecord* p) { return p && p->team ? p->team->direction : 0; }

// Beyond his own third line.
bool deepInOwnHalf(const PlayerRecord* p) {
  // A sixth of the length from the halfway line is the inner edge of a side's own third: for a
  // length of 6000 the edge is at 1000 and the goal line at 3000.
  const float z = at(p)[2], third = g_pitch.length / 6.0f;
  return directionOf(p) == 0 ? z < -third : z > third;
}

bool inOwnHalf(const PlayerRecord* p) { return directionOf(p) == 0 ? at(p)[2] < 0.0f : at(p)[2] > 0.0f; }

bool isTeamKeeper(const PlayerRecord* p) { return p && p->team && p->team->goalkeeper == p; }

// Falls back to the halfway line when no line is available.
float defensiveLine(int side) {
  float z = 0.0f;
  return TEAM_getDefensiveLine(side, &z) ? z : 0.0f;
}

std::int32_t elapsedPossession() { return g_clock.frameCounter - g_ball.possessionStartTick; }

}  // namespace

// --- Runs ------------------------------------------------------------------------------------

SupportAttack::SupportAttack(PlayerRecord* r, std::int32_t k)
    : runner(r), point{0.0f, 0.0f, 0.0f}, flank(SUPPORTATTACK_flank(r ? r->role : -1)), kind(k) {
  // The target starts at the runner's feet, so it can be read before the first update.
  if (r) std::memcpy(point, at(r), sizeof point);
}

// Goes by the sideways gap between runner and ball, not by his own movement. It turns true on the
// 151st update in a row with the gap over 960, and one update inside that range starts the count
// again. The call changes the counter, so make it once per update.
bool SupportAttack::Stalled() {
  if (std::fabs(at(runner)[0] - g_ball.position[0]) > kStallDistance) {
    if (++stallCount > kStallUpdates) {
      stallCount = 0;
      return true;
    }
    return false;
  }
  stallCount = 0;
  return false;
}

// A stopped run is not finished while the runner still has the run task.
bool SupportAttack::Finished() const { return state == kStopped && runner->taskId != kTaskRun; }

// A weight from 0 to 1 that grows with the time in possession. Attribute 80 after 500 ticks with k
// = 0.002 gives 0.8 * 500 * 0.002 = 0.8. The elapsed value is the one stored by the previous
// update.
float SupportAttack::Aggression(float k) const {
  const float aggression = runner->attributes ? runner->attributes[kAggressionAttribute] : 0.0f;
  const float w = aggression * 0.01f * static_cast<float>(elapsed) * k;
  return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
}

// A loose ball does not end a run. A holder from the other side does, and so does a keeper of
// either side.
bool SupportAttack::ShouldStop() const {
  if (g_matchState.phase != PHASE_IN_PLAY || !runner->team || ai::attackingFlag(*runner->team) == 0) return true;
  const PlayerRecord* holder = g_ball.owner;
  return holder && (isTeamKeeper(holder) || sideOf(holder) != sideOf(runner));
}

void SupportAttack::Hold() { std::memcpy(point, at(runner), sizeof point); }

// The current task is ended before the new one is set.
void SupportAttack::Enter(std::int32_t task) {
  PLAYER_endTask(runner);
  PLAYER_setTask(runner, task, false, false, 0, 0);
}

void SupportAttackSide::Update() {
  // The switch below handles the stop in this same update. A run already stopped is left out, or
  // it would enter the base task again each time.
  if (state != kStopped && ShouldStop()) state = kStopping;
  const float P = g_pitch.halfPenaltyAreaWidth, half = g_pitch.halfWidth;
  const float x = at(runner)[0];
  const float s = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
  const float L1 = defensiveLine(sideOf(runner)), L2 = defensiveLine(1 - sideOf(runner));
  switch (state) {
    case kStart:
      Hold();
      stallCount = nearCount = 0;
      Enter(kTaskRun);
      state = kRunning;
      break;
    case kRunning: {
      // Three quarters of the way from the penalty area's edge to the touch line on the runner's
      // side: with P = 20 and half = 40 that is 35. At x = 0 exactly, s is 0 and the target stays
      // in the middle.
      point[0] = s * (P + 0.75f * (half - P));
      point[1] = 0.0f;
      // At weight 0 the target is midway between the two lines; at weight 1 it is 0.8 of the way
      // from L2 to L1. With L2 = -1000 and L1 = 1000 that is z = 0 and z = 600.
      point[2] = L2 + (L1 - L2) * (0.5f + 0.3f * Aggression(0.002f));
      const PlayerRecord* holder = g_ball.owner;
      const bool sprintCondition =
          distance(at(runner), g_ball.position) <= kSprintDistance && holder &&
          AI_headingDelta(PLAYER_getHeadingToBall(runner) - (holder->actor ? holder->actor->GetFacing() : 0.0f)) >=
              kSprintHeading;
      // The condition must hold for 30 updates in a row; one miss returns the count to 0.
      nearCount = sprintCondition ? nearCount + 1 : 0;
      if (nearCount >= kSprintUpdates) {
        stallCount = nearCount = 0;
        state = kSprinting;
      } else if (Stalled()) {
        stallCount = nearCount = 0;
        state = kStopping;
      }
      break;
    }
    case kSprinting:
      point[0] = s * (P + 0.75f * (half - P));
      point[1] = 0.0f;
      // Goes a fifth of the gap past L1, which can lie off the pitch, hence the clamp.
      point[2] = L2 + 1.2f * (L1 - L2);
      CPUAI_clampToPitch(&point[0], &point[2], 96.0f);
      if (distance(at(runner), point) <= kArrival && distance(at(runner), g_ball.position) > kBallClear) {
        stallCount = nearCount = 0;
        state = kStopping;
      } else if (Stalled()) {
        // A stalled sprint drops back to running, whereas a stalled run stops.
        stallCount = nearCount = 0;
        state = kRunning;
      }
      break;
    case kStopping:
      Hold();
      stallCount = nearCount = 0;
      Enter(TASK_BASE);
      state = kStopped;
      break;
    default:
      Hold();
      stallCount = nearCount = 0;
      state = kStopped;
      break;
  }
  if (state == kRunning)
    desiredSpeed = minf(distance(at(runner), point) / 480.0f, 1.0f) * 4.5f;
  else
    desiredSpeed = state == kSprinting ? 9.0f : 3.0f;
  elapsed = elapsedPossession();
}

void SupportAttackCenter::Update() {
  if (state != kStopped && (ShouldStop() || inOwnHalf(runner))) state = kStopping;
  switch (state) {
    case kStart:
      Hold();
      stallCount = 0;
      Enter(kTaskRun);
      state = kRunning;
      break;
    case kRunning: {
      const bool plusZ = directionOf(runner) == 0;
      const float a = plusZ ? 1.0f : -1.0f;
      const float bx = g_ball.position[0], bz = g_ball.position[2];
      // Flank 1 is the positive x side when attacking towards positive z and the negative side
      // otherwise, so b tells which flank the ball is on in the runner's own terms.
      const std::int32_t b = (plusZ ? bx >= 0.0f : bx <= 0.0f) ? 1 : 0;
      const float w = Aggression(0.01f);
      // With the ball on his flank, z goes from 80 behind it to 80 ahead as the weight rises; on
      // the other flank, from level to 160 behind. At w = 0.75 that is 40 ahead or 120 behind.
      const float z = flank == b ? bz + a * (w - 0.5f) * 160.0f : bz - a * w * 160.0f;
      const float f = plusZ ? (flank == 0 ? -1.0f : 1.0f) : (flank == 0 ? 1.0f : -1.0f);
      const float aim[3] = {f * g_pitch.halfWidth / 2.0f, 0.0f, z};
      const Vec3 from{bx, 0.0f, bz};
      Vec3 q{};
      // Only the direction of the aim counts: the target is 480 from the ball along that heading,
      // however far the aim is.
      MATH_pointAlongHeading(&from, 480.0f, MATH_atan2Rev(aim[0] - bx, aim[2] - bz), &q);
      // A target across the middle from his flank is pulled back to x = 0.
      point[0] = (q.x > 0.0f && f < 0.0f) || (q.x < 0.0f && f > 0.0f) ? 0.0f : q.x;
      point[1] = 0.0f;
      point[2] = q.z;
      if (Stalled()) {
        stallCount = 0;
        state = kStopping;
      }
      break;
    }
    case kStopping:
      Hold();
      stallCount = 0;
      Enter(TASK_BASE);
      state = kStopped;
      break;
    default:
      Hold();
      stallCount = 0;
      state = kStopped;
      break;
  }
  desiredSpeed = state == kRunning ? minf(distance(at(runner), point) / 240.0f, 1.0f) * 7.5f : 3.0f;
  elapsed = elapsedPossession();
}

// --- The manager -----------------------------------------------------------------------------

SupportAttackManager* SupportAttackManager::Instance() {
  // The allocation can fail and leave null. The public calls test Exists first, because calling
  // this with runs switched off would create the manager and switch them on.
  if (!g_manager) g_manager = new (std::nothrow) SupportAttackManager();
  return g_manager;
}

bool SupportAttackManager::Exists() { return g_manager != nullptr; }

void SupportAttackManager::Destroy() {
  if (!g_manager) return;
  for (SupportAttack*& run : g_manager->runs) {
    delete run;
    run = nullptr;
  }
  delete g_manager;
  g_manager = nullptr;
}

void SupportAttackManager::Update() {
  // A loose ball leaves side and count as they are, so a pass between teammates does not break the
  // count; a holder from the other side restarts it.
  if (const PlayerRecord* holder = g_ball.owner) {
    if (sideOf(holder) != possessionSide) {
      possessionSide = sideOf(holder);
      possessionCount = 0;
    } else {
      ++possessionCount;
    }
  }
  if (g_matchState.phase != PHASE_IN_PLAY) possessionCount = 0;
  if (isTeamKeeper(g_ball.owner)) possessionCount = 0;
  for (SupportAttack*& run : runs) {
    if (!run) continue;
    // Done runs are removed before they are stepped, so a run that finishes during its update is
    // freed on a later one.
    if (run->IsDone()) {
      delete run;
      run = nullptr;
    } else {
      run->Update();
    }
  }
}

bool SupportAttackManager::ShouldStartRun(const PlayerRecord* player) const {
  if (!player || !player->team || g_matchState.phase != PHASE_IN_PLAY || ai::attackingFlag(*player->team) == 0)
    return false;
  const PlayerRecord* holder = g_ball.owner;
  if (!holder || holder == player || sideOf(holder) != sideOf(player)) return false;
  const std::int32_t kind = SUPPORTATTACK_runKind(player->role);
  const std::int32_t flank = SUPPORTATTACK_flank(player->role);
  // One run per flank and kind at a time, whichever side it belongs to.
  if (flank != -1)
    for (const SupportAttack* run : runs)
      if (run && run->flank == flank && run->kind == kind) return false;
  if (player->taskId == kTaskRun || kind == 0) return false;
  const float* p = at(player);
  const float* ball = g_ball.position;
  if (kind == SupportAttack::kFlank)
    return std::fabs(p[0] - ball[0]) <= kStartLimit && !deepInOwnHalf(holder) && possessionCount >= kFlankPossession;
  // A centre run: the ball on his flank.
  if (flank == -1) return false;
  const bool plusZ = directionOf(player) == 0;
  const bool onFlank = plusZ ? (flank == 1 ? ball[0] >= 0.0f : ball[0] < 0.0f)
                             : (flank == 1 ? ball[0] <= 0.0f : ball[0] > 0.0f);
  if (!onFlank || std::fabs(p[2] - ball[2]) > kStartLimit || deepInOwnHalf(holder)) return false;
  // A holder of position class 1 allows a centre run only from the outermost zones, 0 and 4.
  if (FORMATION_positionClass(holder->role) == 1) {
    const std::int32_t zone = AI_lateralZone(holder->role);
    if (zone != 0 && zone != 4) return false;
  }
  return possessionCount >= kCentrePossession;
}

// Takes the first free slot and does nothing when all are in use. It does not repeat the checks of
// ShouldStartRun, so the caller must ask that first. The manager owns the run and deletes it.
void SupportAttackManager::CreateRun(PlayerRecord* player) {
  if (!player) return;
  const std::int32_t kind = SUPPORTATTACK_runKind(player->role);
  if (kind == 0) return;
  for (SupportAttack*& run : runs) {
    if (run) continue;
    if (kind == SupportAttack::kFlank)
      run = new (std::nothrow) SupportAttackSide(player);
    else
      run = new (std::nothrow) SupportAttackCenter(player);
    return;
  }
}

SupportAttack* SupportAttackManager::FindRun(const PlayerRecord* player) const {
  if (!player) return nullptr;
  for (SupportAttack* run : runs)
    if (run && run->runner == player) return run;
  return nullptr;
}

const float* SupportAttackManager::GetRunTarget(const PlayerRecord* player) const {
  const SupportAttack* run = FindRun(player);
  return run ? run->point : nullptr;
}

float SupportAttackManager::GetRunValue(const PlayerRecord* player) const {
  const SupportAttack* run = FindRun(player);
  return run ? run->desiredSpeed : 0.0f;
}

bool SupportAttackManager::IsRunSprinting(const PlayerRecord* player) const {
  const SupportAttack* run = FindRun(player);
  return run && run->IsSprinting();
}

}  // namespace AI

// Codes not listed give 0, which means no run; the 4-4-2's keeper (0) and forwards (29 and 31) are
// among them.
std::int32_t SUPPORTATTACK_runKind(std::int32_t code) {
  switch (code) {
    case 2: case 3: case 7: case 8: case 14: case 20:
      return AI::SupportAttack::kFlank;
    case 9: case 10: case 12: case 13: case 16: case 18: case 22: case 24:
      return AI::SupportAttack::kCentre;
    default:
      return 0;
  }
}

std::int32_t SUPPORTATTACK_flank(std::int32_t code) {
  const std::int32_t zone = AI_lateralZone(code);
  // The middle zone belongs to neither flank and gives -1, which rules out a centre run.
  if (zone == 0 || zone == 1) return 0;
  if (zone == 3 || zone == 4) return 1;
  return -1;
}

void SUPPORTATTACK_registerListener() {
  MATCHEVENT_register(AI::kBallTouchEvent, AI::kBallTouchPayload, [](int, const void*) { AI::g_oneTwoFlag = true; });
}

// Reading clears the flag, so one touch is reported to one caller only.
bool SUPPORTATTACK_takeOneTwoFlag() {
  const bool raised = AI::g_oneTwoFlag;
  AI::g_oneTwoFlag = false;
  return raised;
}

void SUPPORTATTACK_startMatch() {
  // Old runs hold pointers to players of the last match, so they go before anything else, even
  // when runs are switched off for this one.
  AI::SupportAttackManager::Destroy();
  AI::g_oneTwoFlag = false;
  if (CONFIG_getInt("SUPPORT_ATTACK_RUNS") == 0) return;
  AI::SupportAttackManager::Instance();
  SUPPORTATTACK_registerListener();
}

void SUPPORTATTACK_update() {
  if (AI::SupportAttackManager::Exists()) AI::SupportAttackManager::Instance()->Update();
}

void SUPPORTATTACK_endMatch() { AI::SupportAttackManager::Destroy(); }

bool SUPPORTATTACK_shouldStartRun(PlayerRecord* player) {
  return AI::SupportAttackManager::Exists() && AI::SupportAttackManager::Instance()->ShouldStartRun(player);
}

void SUPPORTATTACK_createRun(PlayerRecord* player) {
  if (AI::SupportAttackManager::Exists()) AI::SupportAttackManager::Instance()->CreateRun(player);
}

// Each output may be null. On false none of them is written.
bool SUPPORTATTACK_getRun(const PlayerRecord* player, float target[3], float* speed, bool* sprinting) {
  if (!AI::SupportAttackManager::Exists()) return false;
  const AI::SupportAttackManager* m = AI::SupportAttackManager::Instance();
  const float* point = m->GetRunTarget(player);
  if (!point) return false;
  if (target) std::memcpy(target, point, 3 * sizeof(float));
  if (speed) *speed = m->GetRunValue(player);
  if (sprinting) *sprinting = m->IsRunSprinting(player);
  return true;
}

std::uint64_t SUPPORTATTACK_stateHash() {
  MatchStateHasher h;
  const AI::SupportAttackManager* m = AI::g_manager;
  // Presence goes into the hash for the manager and each slot, so an empty slot and a filled one
  // differ.
  h.flag(m);
  if (!m) return h.value();
  h.i32(m->possessionSide);
  h.i32(m->possessionCount);
  for (const AI::SupportAttack* run : m->runs) {
    h.flag(run);
    if (!run) continue;
    h.i32(run->kind);
    h.i32(run->state);
    h.player(run->runner);
    h.f32s(run->point);
    h.f32(run->desiredSpeed);
    h.i32(run->flank);
    h.i32(run->elapsed);
    h.i32(run->stallCount);
    // The cast relies on CreateRun, which makes a SupportAttackSide for the flank kind and no
    // other.
    if (run->kind == AI::SupportAttack::kFlank) h.i32(static_cast<const AI::SupportAttackSide*>(run)->nearCount);
  }
  return h.value();
}
