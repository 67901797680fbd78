#include "actions/basetasks.h"

#include <cmath>
#include <cstring>

#include "actions/playeranim.h"
#include "actions/defence.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_state.h"
#include "actions/shield.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/match.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/services.h"
#include "match/controller.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

constexpr std::int32_t kPhaseKickOff = 0;
constexpr std::int32_t kPhaseThrowIn = 1;
constexpr std::int32_t kPhaseCorner = 2;
constexpr std::int32_t kPhaseGoalKick = 3;
constexpr std::int32_t kPhasePenalty = 4;
constexpr std::int32_t kPhaseFreeKick = 5;
constexpr std::int32_t kPhaseShootOutKick = 6;
constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kPhaseFoul = 10;
constexpr std::uint32_t kBallInHands = 0x20;
constexpr std::int32_t kRestartHoldFrames = 750;

// The move groups task 4 lets play on (bank entries, resolved at match initialisation).
constexpr const char* kAllowedNames[] = {"PHASE_MOVEGROUP", "PLAYER_ARM_UP_MG", "PLAYER_WALK_MG",
                                         "PLAYER_INJURY_LOWER_MG", "PLAYER_INJURY_UPPER_MG"};
constexpr int kAllowedCount = static_cast<int>(sizeof kAllowedNames / sizeof kAllowedNames[0]);
const Animation::SequenceBankEntry* g_allowed[kAllowedCount] = {};

int sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }
std::int32_t directionOf(const PlayerRecord* p) { return p->team ? p->team->direction : 0; }
bool isKeeper(const PlayerRecord* p) { return p->role == 0; }
bool deadBall() { return (g_matchState.flags & MATCH_DEAD_BALL) != 0; }

void copy3(float out[3], const float* in) { std::memcpy(out, in, 3 * sizeof(float)); }

void pointAlong(const float* from, float d, float h, float out[3]) {
  float sine = 0.0f, cosine = 0.0f;
  MATH_sinCosRev(h, &sine, &cosine);
  out[0] = from[0] + d * sine;
  out[1] = from[1];
  out[2] = from[2] + d * cosine;
}

void setTarget(PlayerRecord* p, const float target[3], bool arrive = true) {
  if (p->actor) p->actor->SetMoveTarget(target, arrive);
}

// He stays where he is.
void holdPosition(PlayerRecord* p) { setTarget(p, PLAYER_getPosition(p)); }

void stand(PlayerRecord* p) {
  holdPosition(p);
  if (p->actor) p->actor->SetDesiredSpeed(0.0f);
}

// His formation restart table entry (his position when the table has none).
void restartEntry(const PlayerRecord* p, float out[3]) {
  if (!MATCH_teamQueries().restartTarget(p, out)) copy3(out, PLAYER_getPosition(p));
  out[1] = 0.0f;
}

void heldRestartTarget(const PlayerRecord* p, float out[3]) {
  float entry[3];
  restartEntry(p, entry);
  PLAYER_adjustSupportPoint(p, entry, out);
  out[1] = 0.0f;
}

bool rootAllowed(const Animation::KOVAActor* a) {
  const Animation::SequenceBankEntry* e = a->root->GetSequence();
  for (const Animation::SequenceBankEntry* allowed : g_allowed)
    if (allowed && e == allowed) return true;
  return false;
}

bool inPitchMargin(float target[3], float margin) {
  const float x = g_pitch.halfWidth - margin, z = g_pitch.halfLength - margin;
  const bool inside = std::fabs(target[0]) <= x && std::fabs(target[2]) <= z;
  target[0] = target[0] < -x ? -x : (target[0] > x ? x : target[0]);
  target[2] = target[2] < -z ? -z : (target[2] > z ? z : target[2]);
  return inside;
}

// A run of a manager: to the target at the speed, watching the owner or the ball.
// The run's flag: for a tactics-icon run, face the ball owner; for a support
// run (facesTarget), it is sprinting and faces his target.
void runFor(PlayerRecord* p, bool (*run)(const PlayerRecord*, float*, float*, bool*), bool facesTarget = false) {
  float target[3] = {0.0f, 0.0f, 0.0f};
  float speed = 0.0f;
  bool flag = false;
  if (!run(p, target, &speed, &flag)) {
    PLAYER_endTask(p);
    return;
  }
  setTarget(p, target);
  if (!p->actor) return;
  const PlayerRecord* owner = g_ball.owner;
  const float* look = g_ball.position;
  if (flag) look = facesTarget ? target : (owner ? PLAYER_getPosition(owner) : g_ball.position);
  p->actor->FaceTowards(look);
  p->actor->SetDesiredSpeed(speed);
}

}  // namespace

void BASETASK_init() {
  PLAYERANIM_init();
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  for (int i = 0; i < kAllowedCount; ++i) g_allowed[i] = bank ? bank->FindByName(kAllowedNames[i]) : nullptr;
}

// --- Task 0 ---------------------------------------------------------------------------------

void BASETASK_default(PlayerRecord* p) {
  const int side = sideOf(p);
  if (side >= 0 && (g_matchTuning.stupidTeam & (side + 1)) != 0) {
    // A switched-off side: he stands, facing forward, and nothing else happens.
    stand(p);
    if (p->actor && !PLAYERANIM_isPlaying(p->actor, "PHASE_FORWARD"))
      PLAYERANIM_playMoveGroup(p->actor, "PHASE_FORWARD", p->actor->speed, 8.0f);
    return;
  }
  if (g_clock.taskCountdown > 0) {
    holdPosition(p);
    return;
  }
  const std::int32_t phase = g_matchState.phase;
  float target[3];
  bool targetSet = false;
  if (p->controller && phase != kPhaseGoalKick) {
    if (phase == kPhasePenalty || phase == kPhaseShootOutKick || phase == kPhaseFoul) return;
    PLAYER_runWithStick(p, target);
    targetSet = true;
  }
  if (phase == kPhaseGoalKick) {
    if (!MATCH_teamQueries().phase3Target(p, target)) restartEntry(p, target);
    targetSet = true;
  }
  if (targetSet) setTarget(p, target);
  if (phase == kPhaseInPlay) {
    PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
    return;
  }
  if ((g_matchState.flags & MATCH_RESTART_SET_UP) != 0 || (phase == kPhaseCorner && p->controller)) {
    PLAYER_setTask(p, TASK_BASE, true, false, 0, 0);
    return;
  }
  if (p->controller) return;
  float entry[3];
  if (phase == kPhaseGoalKick)
    copy3(entry, target);
  else
    restartEntry(p, entry);
  PLAYER_adjustSupportPoint(p, entry, target);
  target[1] = 0.0f;
  setTarget(p, target);
}

// --- Task 1 ---------------------------------------------------------------------------------

void BASETASK_faceBall(PlayerRecord* p) {
  if (p->actor) p->actor->FaceTowards(g_ball.position);
  const std::int32_t phase = g_matchState.phase;
  if (p->controller && phase != kPhasePenalty && phase != kPhaseShootOutKick && phase != kPhaseFoul) {
    float target[3];
    PLAYER_runWithStick(p, target);
    setTarget(p, target);
  }
  if (p->taskFrame >= 50) PLAYER_setTask(p, TASK_DEFAULT, true, false, 0, 0);
}

// --- Task 2 ---------------------------------------------------------------------------------

bool BASETASK_shouldEndRun(const PlayerRecord* p, float x) {
  if (g_matchState.phase != kPhaseInPlay || isKeeper(p) || p->controller) return true;
  const PlayerRecord* owner = g_ball.owner;
  if (owner && isKeeper(owner)) return true;
  const PlayerRecord* ballSide = MATCH_teamQueries().ballOrRestartPlayer();
  if (ballSide && ballSide->team != p->team) return true;
  const bool lastTouching = p->team && p->team->ballTouchPlayer == p;
  if (!owner && (lastTouching || g_matchState.lastTouchPlayer == p)) return true;
  const float* at = PLAYER_getPosition(p);
  if (Animation::DistanceXZ(at, p->runTarget) < 32.0f) return true;
  float lead = 24.0f + 0.96f * static_cast<float>(p->attributes ? p->attributes[2] : 0);
  lead = lead < 24.0f ? 24.0f : (lead > 120.0f ? 120.0f : lead);
  if (p->runState == 3) lead *= 0.5f;
  const float forward = directionOf(p) == 0 ? at[2] : -at[2];  // toward the goal he attacks
  if (owner && !lastTouching && forward > 0.0f && std::fabs(at[2]) > lead + std::fabs(x)) return true;
  return !MATCH_teamQueries().isInsidePitch(at, 100.0f);
}

void BASETASK_limitRunAlongLine(PlayerRecord* p, float lineZ, float* speed, float target[3]) {
  const float* at = PLAYER_getPosition(p);
  if (std::fabs(at[2] - lineZ) >= 48.0f || p->runBudget <= 0) return;
  if (p->actor) p->actor->FaceTowards(g_ball.position);
  target[2] = lineZ;
  if (Animation::DistanceXZ(at, target) < 64.0f) target[0] -= 64.0f;
  if (speed) *speed = 1.5f;
  p->runBudget -= 1;
}

void BASETASK_supportRun(PlayerRecord* p) {
  Animation::KOVAActor* a = p->actor;
  const float line = MATCH_teamQueries().offsideLine(sideOf(p));
  if (BASETASK_shouldEndRun(p, line)) {
    std::memset(p->runTarget, 0, sizeof p->runTarget);
    p->runState = 3;
    PLAYER_setTask(p, TASK_BASE, true, false, 0, 0);
    return;
  }
  if (!a) return;
  const float* at = PLAYER_getPosition(p);
  const float top = a->GetMaxSpeed();
  float speed = top;
  float* target = p->runTarget;
  float held[3];
  const std::int32_t frame = g_clock.frameCounter;
  if (p->runState == 1) {
    const PlayerRecord* owner = g_ball.owner;
    const float heading = PLAYER_getHeadingToPoint(p, target);
    if (owner && USERACTION_isRunButtonHeld(owner)) {
      pointAlong(at, 480.0f, heading, target);
      float stick = 0.0f;
      if (CONTROLLER_readRightStick(owner->controller, &stick) && frame - p->runStamp > 7) {
        p->runStamp = frame;
        pointAlong(at, 480.0f, stick, target);
        float m = CONTROLLER_getStickMagnitude(owner->controller);
        if (m > 0.8f) m = 1.0f;
        speed = 3.0f + (top - 3.0f) * m;
      }
    } else {
      if (frame - p->runStamp < 20) pointAlong(at, 1920.0f, heading, target);
      p->runState = 2;
    }
    if (Animation::DistanceXZ(at, target) <= 144.0f || a->speed < 6.0f)
      a->FaceTowards(g_ball.position);
    else
      a->FaceTowards(target);
  } else if (p->runState == 2) {
    a->FaceTowards(Animation::DistanceXZ(at, target) <= 144.0f ? g_ball.position : target);
    speed = top;
  } else {
    const float limit = g_pitch.halfLength - 288.0f;
    target[2] = target[2] < -limit ? -limit : (target[2] > limit ? limit : target[2]);
    a->FaceTowards(Animation::DistanceXZ(at, target) <= 384.0f ? g_ball.position : target);
    // The hold at the offside line moves only the point placed this tick: the
    // run keeps its own target, so once the budget is spent the runner goes on
    // to it (beyond the line when it lies there) instead of ending on the line.
    std::memcpy(held, target, sizeof held);
    target = held;
    BASETASK_limitRunAlongLine(p, line, &speed, target);
    const float d = Animation::DistanceXZ(at, target);
    a->SetSpeedFactor(d > 1920.0f ? 0.05f : (d > 960.0f ? 0.1f : 0.4f));
  }
  target[1] = 0.0f;
  setTarget(p, target);
  a->SetDesiredSpeed(speed);
}

// --- Task 4 ---------------------------------------------------------------------------------

bool BASETASK_keepRestartPosition(PlayerRecord* p, float target[3]) {
  p->flags |= PLAYER_WALKING_TO_RESTART;
  const std::int32_t phase = g_matchState.phase;
  const float* at = PLAYER_getPosition(p);
  const bool phaseSide = sideOf(p) == g_matchState.phaseSide;
  const bool clear = PLAYER_isClearOfRestart(at);
  bool held = false;
  if (phase == kPhaseKickOff) {
    const bool attackedHalf = directionOf(p) == 0 ? at[2] > 0.0f : at[2] < 0.0f;
    held = attackedHalf || (deadBall() && !clear);
  } else if (phase == kPhaseThrowIn || phase == kPhaseCorner) {
    held = !(phaseSide || !deadBall()) && !clear;
  } else if (phase == kPhaseGoalKick || phase == kPhasePenalty || phase == kPhaseShootOutKick) {
    const float* spot = g_ball.restartSpot;
    held = (at[2] >= 0.0f) == (spot[2] >= 0.0f) && FIELD_isInPenaltyArea(at);
  } else if (phase == kPhaseFreeKick) {
    held = deadBall() && !clear && !phaseSide;
  }
  if (held && p->taskFrame > kRestartHoldFrames) held = false;
  if (!held) {
    p->flags &= ~PLAYER_WALKING_TO_RESTART;
    p->taskFrame = 0;
    return true;
  }
  heldRestartTarget(p, target);
  return false;
}

void BASETASK_constrainRestartTarget(PlayerRecord* p, float target[3]) {
  if (p->stickRunVelocity[0] != 0.0f || p->stickRunVelocity[2] != 0.0f) return;
  const std::int32_t phase = g_matchState.phase;
  if (phase == kPhaseKickOff && (g_matchState.flags & MATCH_RESTART_SET_UP) != 0) {
    heldRestartTarget(p, target);
  } else if ((phase == kPhaseGoalKick || phase == kPhaseFreeKick) &&
             !(p->controller && p->controller == g_matchState.storedController)) {
    float q[3];
    PLAYER_adjustSupportPoint(p, target, q);
    copy3(target, q);
  }
  if (phase == kPhaseKickOff) {
    if (directionOf(p) == 1 && target[2] < 32.0f) target[2] = 32.0f;
    if (directionOf(p) == 0 && target[2] > -32.0f) target[2] = -32.0f;
    if (p->actor) p->actor->FaceTowards(g_ball.position);
  }
}

void BASETASK_play(PlayerRecord* p) {
  Animation::KOVAActor* a = p->actor;
  if (!a) return;
  const MatchTeamQueries& team = MATCH_teamQueries();
  // 1. Only the allowed move groups play on.
  if (a->root && ((a->root->GetType() == Animation::kInstanceMoveGroup && !rootAllowed(a)) ||
                  a->root->GetType() == Animation::kInstanceChildBlend))
    PLAYERANIM_playMoveGroup(a, "PHASE_MOVEGROUP", a->speed, 8.0f);
  // 2.
  if (SHIELD_canStartJostleTest(p)) {
    SHIELD_startJostleTest(p);
    return;
  }
  // 3.
  const std::int32_t phase = g_matchState.phase;
  const float* at = PLAYER_getPosition(p);
  if (phase == kPhaseFreeKick) {
    const float* spot = g_ball.restartSpot;
    if (sideOf(p) != g_matchState.phaseSide && PLAYER_octagonalDistance(at, spot) <= 480.0f) {
      float to[3];
      pointAlong(spot, 528.0f, Animation::WrapAngle(MATH_atan2Rev(at[0] - spot[0], at[2] - spot[2]) + 0.5f), to);
      to[1] = 0.0f;
      a->SetPosition(to);
      setTarget(p, to);
    }
  } else if (phase == kPhaseShootOutKick) {
    if (std::fabs(at[2]) > 1440.0f) {
      const float to[3] = {at[0], 0.0f, 0.0f};
      a->SetPosition(to);
      setTarget(p, to);
    }
  } else if (phase == kPhaseThrowIn) {
    float entry[3];
    restartEntry(p, entry);
    setTarget(p, entry);
  }
  // 4.
  if (p->taskParameter[0] == 0 && g_clock.taskCountdown > 0) {
    holdPosition(p);
    return;
  }
  PositioningAdvice advice{};
  const bool advised = team.positioning(p, &advice);
  // 5.
  if (phase == kPhaseInPlay && !isKeeper(p)) {
    if (advised && advice.defend) {
      DEFENCE_startOrganicDefence(p);
      return;
    }
    if (team.supportRunWanted(p)) {
      team.createSupportRun(p);
      return;
    }
  }
  // 6.
  float target[3];
  float speed = 0.0f;
  // The runner of the assisted through-ball and lob mode once his run has been ordered.
  if (team.lobAssistRun(p, target, &speed)) {
    setTarget(p, target);
    a->SetDesiredSpeed(speed);
    a->SetSpeedFactor(0.6f);
    a->FaceTowards(Animation::DistanceXZ(at, target) >= 96.0f && speed >= 6.0f ? target : g_ball.position);
    return;
  }
  // 7. The team AI drives a player in play.
  if (phase == kPhaseInPlay && !isKeeper(p) && (!p->controller || team.isRecentSwitch(p))) {
    if (team.evaluateOptions(p) || !advised) return;
    copy3(target, advice.target);
    inPitchMargin(target, 48.0f);
    speed = advice.urgency < 0.5f ? 0.0f : advice.speed;
    if (!advice.assigned && Animation::DistanceXZ(at, g_ball.position) > 240.0f &&
        std::fabs(Animation::WrapAngle(PLAYER_getHeadingToPoint(p, target) - a->GetMoveDirection())) >= 0.25f && a->speed >= 1.5f &&
        Animation::DistanceXZ(at, target) < 384.0f)
      speed = 0.0f;
    setTarget(p, target, advice.arrive);
    a->FaceTowards(advice.facing);
    a->SetDesiredSpeed(speed);
    a->SetSpeedFactor(advice.speedFactor);
    return;
  }
  // 8. A keeper, a controlled player, or outside play.
  if ((g_matchState.flags & MATCH_RESTART_SET_UP) != 0 && !BASETASK_keepRestartPosition(p, target)) {
    setTarget(p, target);
    a->SetDesiredSpeed(PLAYERANIM_runSpeed(p));
    return;
  }
  // 9.
  a->SetDesiredSpeed(PLAYERANIM_runSpeed(p));
  if (p->controller) {
    const PlayerRecord* owner = g_ball.owner;
    if ((g_ball.flags & kBallInHands) != 0 && owner && owner->taskId == 22) {
      restartEntry(p, target);
      setTarget(p, target);
    } else if (phase != kPhaseKickOff && phase != kPhaseGoalKick && phase != kPhasePenalty &&
               phase != kPhaseShootOutKick && phase != kPhaseFoul) {
      a->SetSpeedFactor(0.4f);
      PLAYER_runWithStick(p, target);
      if (phase != kPhaseInPlay && CONFIG_getInt("DEBUG_TEST") == 0) BASETASK_constrainRestartTarget(p, target);
      const float x = g_pitch.halfWidth - 16.0f, z = g_pitch.halfLength - 16.0f;
      target[0] = target[0] < -x ? -x : (target[0] > x ? x : target[0]);
      target[2] = target[2] < -z ? -z : (target[2] > z ? z : target[2]);
      if (USERACTION_isSprintHeld(p)) a->SetDesiredSpeed(9.0f);
      if (target[0] == at[0] && target[2] == at[2]) {
        a->FaceTowards(g_ball.position);
        pointAlong(at, 160.0f, a->GetFacing(), target);
        target[1] = 0.0f;
        a->SetDesiredSpeed(0.0f);
      } else {
        a->FaceTowards(target);
      }
      setTarget(p, target);
    }
  }
  if (phase == kPhaseFoul) setTarget(p, a->GetMoveTarget(), a->arriveMode);
  // 10.
  if (g_clock.periodKind == PERIOD_SHOOT_OUT) {
    heldRestartTarget(p, target);
    FIELD_clampToPitch(target);
    setTarget(p, target);
  }
}

// --- Tasks 49 and 50 --------------------------------------------------------------------------

// Task 49 faces the ball owner once the run has arrived, its target while running.
void BASETASK_tacticsIconRun(PlayerRecord* p) {
  float target[3] = {0.0f, 0.0f, 0.0f};
  float speed = 0.0f;
  bool arrived = false;
  if (!MATCH_teamQueries().tacticsIconRun(p, target, &speed, &arrived)) {
    PLAYER_endTask(p);
    return;
  }
  setTarget(p, target);
  if (!p->actor) return;
  const PlayerRecord* owner = g_ball.owner;
  p->actor->FaceTowards(arrived && owner ? PLAYER_getPosition(owner) : target);
  p->actor->SetDesiredSpeed(speed);
}
// The support run faces its target while sprinting, else the ball.
void BASETASK_supportAttackRun(PlayerRecord* p) { runFor(p, MATCH_teamQueries().supportRun, true); }

// --- The timed holds (6-9, 29) ------------------------------------------------------------------

void INJURY_taskOnGround(PlayerRecord* p) {
  stand(p);
  switch (p->taskState) {
    case 0:
      if (p->controller) PLAYERANIM_findSwitchTarget(p, true);
      p->taskState = 1;
      break;
    case 1:
      if (p->taskFrame > 200) p->taskState = 2;
      break;
    case 2:
      PLAYER_endTask(p);
      break;
    case 5:
      p->flags &= ~PLAYER_INJURED;
      PLAYER_endTask(p);
      break;
    default:
      break;
  }
}

void HOLD_taskKnockDown(PlayerRecord* p) {
  const int side = sideOf(p);
  if (side >= 0) USERACTION_setPowerLevel(side, 0.0f);
  Animation::KOVAActor* a = p->actor;
  if (p->taskState == 0) {
    const Animation::Sequence* clip =
        Animation::GetGlobalSequence(static_cast<std::uint32_t>(p->taskParameter[0]) & 0xFFFFu);
    BALL_releaseOwner(p, false);
    PLAYER_clearBallTouch(p);
    if (clip && a) {
      const Animation::SequenceProperty* key = clip->FindProperty(25);
      const float keyTime = key ? static_cast<float>(key->time) : clip->GetEndTime();
      float distance = 0.0f, direction = 0.0f;
      clip->GetDisplacement(0.0f, keyTime, 0.0f, false, &distance, &direction);
      a->PlayClip(clip, Animation::WrapAngle(direction), 1.0f, 0.0f, 8.0f, false, nullptr, 0, 0);
    }
    p->taskState = 1;
    return;
  }
  if (a && a->IsStateFlagSet()) return;
  holdPosition(p);
  if (p->injuryTimer <= 0) PLAYER_endTask(p);
}

void HOLD_taskTimed(PlayerRecord* p) {
  const int side = sideOf(p);
  if (side >= 0) USERACTION_setPowerLevel(side, 0.0f);
  if (p->taskState == 0) {
    p->injuryTimer = p->taskParameter[0];
    BALL_releaseOwner(p, false);
    if (g_ball.carrier == p) g_ball.carrier = nullptr;
    p->taskState = 1;
  }
  if (p->injuryTimer > 0) {
    stand(p);
    return;
  }
  PLAYER_endTask(p);
}

void HOLD_taskThenReceive(PlayerRecord* p) {
  if (g_ball.owner != p || g_matchState.phase != kPhaseInPlay) {
    PLAYER_endTask(p);
    return;
  }
  if (p->actor && p->actor->IsStateFlagSet()) return;
  PLAYER_endTask(p);
  g_ball.lastKickFlags = 0;
  BALL_setOwner(p, 0);
  PLAYER_setTask(p, TASK_RECEIVE, true, false, 0, 0);
}
