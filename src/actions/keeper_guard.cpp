/*
 * Runs the keeper's guarding tick: where he stands, how fast he gets there and which way he faces
 * while he has neither the ball nor a save under way. KEEPER_taskGuard works through the cases in
 * order of priority, and most of them end the tick: ball in hand, active save, penalty, planned
 * save, then positioning by match phase. In open play KEEPER_getAttention picks the point to
 * watch, and KEEPER_choosePosition turns it into a target and a mode that sets the speed or hands
 * him to task 23. Positions are worked out in the keeper frame and mirrored back before they reach
 * the actor. Plans and flags live in the keeper state, so a save started in one tick is handed
 * over in the next.
 */
#include "actions/keeper_guard.h"

#include <cmath>
#include <cstring>

#include "actions/keeper_geometry.h"
#include "actions/keeper_read.h"
#include "actions/keeper_save.h"
#include "actions/keeper_state.h"
#include "actions/playeranim.h"
#include "actions/keeper_charge.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/match.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/mathutil.h"

namespace {

// Keys read every tick, looked up once.
ConfigKey g_farThirdLine{"FARTHIRD_LINEDISTANCE"};
ConfigKey g_middleThirdLine{"MIDDLETHIRD_LINEDISTANCE"};
ConfigKey g_nearThirdLine{"NEARTHIRD_LINEDISTANCE"};
ConfigKey g_userAutoCharge{"USER_GOALIE_AUTO_CHARGE"};
// A percentage: 100 gives a user's keeper the same charge scale, 1.0, as a team without human
// players.
ConfigKey g_userChargeScale{"USER_GOALIE_CHARGE_SCALE"};

constexpr float kHalfGoal = 201.408f;
constexpr float kTwoPi = 6.28318530718f;

float vectorHeading(float x, float z) { return (x == 0.0f && z == 0.0f) ? 0.0f : std::atan2(x, z) / kTwoPi; }

bool ownsBall(const PlayerRecord* keeper) { return g_ball.owner && g_ball.owner == keeper; }
bool teamMateOwns(const PlayerRecord* keeper) {
  return g_ball.owner && keeper && g_ball.owner->team == keeper->team;
}

void setTarget(PlayerRecord* keeper, const float p[3]) {
  if (keeper->actor) keeper->actor->SetMoveTarget(p, true);
}

void faceHeading(PlayerRecord* keeper, float h) {
  if (keeper->actor) keeper->actor->SetFacingTarget(KEEPER_wrap(h));
}

int wallMembers(const PlayerRecord* keeper) {
  const TeamRecord* team = keeper->team;
  int n = 0;
  for (int i = 0; team && i < team->playerCount && i < TEAM_PLAYERS; ++i)
    if (team->players[i] && team->players[i]->taskId == 55) ++n;
  return n;
}

// The product is positive only when ball and own goal lie on the same side of the halfway line; a
// ball exactly on the line does not count.
bool inKeepersHalf(const PlayerRecord* keeper) { return g_ball.position[2] * KEEPER_ownGoalZ(keeper) > 0.0f; }

// Step 5: the penalty phases.
void standForPenalty(PlayerRecord* keeper) {
  Animation::KOVAActor* a = keeper->actor;
  keeper->keeperStance = 1;
  // His own side is taking the penalty, so he has nothing to save and only needs a place to wait.
  if (g_matchState.penaltyTaker && g_matchState.penaltyTaker->team == keeper->team) {
    if (!a) return;
    if (g_clock.periodKind != PERIOD_SHOOT_OUT) {
      setTarget(keeper, PLAYER_getPosition(keeper));
      return;
    }
    // In a shoot-out both sides shoot at one goal, which he may have just
    // defended: he waits beside the penalty area, out of his taker's way.
    const float* p = PLAYER_getPosition(keeper);
    const float side = p[0] < 0.0f ? -1.0f : 1.0f;
    const float wait[3] = {side * (g_pitch.halfPenaltyAreaWidth + 64.0f), 0.0f, g_ball.restartSpot[2]};
    setTarget(keeper, wait);
    return;
  }
  const float at[3] = {0.0f, 0.0f, KEEPER_ownGoalZ(keeper)};
  if (a) {
    // He is put on the middle of the goal line at once instead of walking there; the move target
    // set below is the same point, so he stays.
    a->SetPosition(at);
    a->FaceTowards(g_ball.position);
  }
  keeper->keeperIdleGroup = 3;
  KEEPER_setHolding(keeper, 0);
  KEEPER_setFacing(keeper, KEEPER_headingBetween(at, g_ball.position));
  setTarget(keeper, at);
  KEEPER_setStance(keeper, 1);
  // Draws 0 to 4, only for teams without a human player. The guard task comes here on every tick
  // of phases 4 and 6, so a later draw replaces the earlier one.
  if (keeper->team && keeper->team->humanCount == 0)
    KEEPER_setPenaltyDive(keeper, static_cast<std::int32_t>(MATH_simRandom() % 5u));
}

// Step 9: a planned save. True when the step ends the tick.
bool runPlannedSave(PlayerRecord* keeper) {
  const std::int32_t now = g_clock.frameCounter;
  // A no-chance save belongs to one launch of the ball. If the ball has been launched again the
  // mark is dropped; otherwise the clip starts at its tick, and until then false lets him go on
  // guarding.
  if (KEEPER_getNoChance(keeper)) {
    if (KEEPER_getNoChanceLaunch(keeper) != g_ball.launchCount) {
      KEEPER_setNoChance(keeper, 0);
      return true;
    }
    if (KEEPER_getNoChanceTick(keeper) <= now) {
      KEEPER_setPreMoveActive(keeper, 0);
      KEEPER_setSaveActive(keeper, 1);
      KEEPER_setNoChance(keeper, 0);
      const float facing = keeper->actor ? keeper->actor->GetFacing() : KEEPER_getFacing(keeper);
      KEEPER_playClip(keeper, KEEPER_getSaveClip(keeper), facing, 1.0f, 0.0f, 10.0f, false, KEEPER_onSaveClipEnd);
      return true;
    }
    return false;
  }
  // Until the start tick he is pinned to the planned spot. The move target is set to it as well,
  // so that he does not walk off the place the save was planned from.
  if (now < KEEPER_getSaveStartTick(keeper)) {
    float hold[3];
    KEEPER_getHoldPosition(keeper, hold);
    hold[1] = 0.0f;
    if (keeper->actor) {
      keeper->actor->SetPosition(hold);
      setTarget(keeper, hold);
    }
    return true;
  }
  keeper->touchLaunchCount = g_ball.launchCount;
  const float facing = KEEPER_getFacing(keeper);
  // With a pre-move both flags are set, and the next guard tick hands him to task 16; without one
  // only the save flag is set and he goes to task 18.
  if (KEEPER_getPreMoveClip(keeper)) {
    KEEPER_setPreMoveActive(keeper, 1);
    KEEPER_setSaveActive(keeper, 1);
    KEEPER_playClip(keeper, KEEPER_getPreMoveClip(keeper), facing, 1.0f, 0.0f, 10.0f, false, KEEPER_onPreMoveEnd);
  } else {
    KEEPER_setPreMoveActive(keeper, 0);
    KEEPER_setSaveActive(keeper, 1);
    // The blend is no longer than the time left to contact: 25 ticks left give 10, 4 give 4, and a
    // contact tick already past gives 0.
    const std::int32_t left = KEEPER_getContactTick(keeper) - now;
    const float blend = static_cast<float>(left < 10 ? (left > 0 ? left : 0) : 10);
    KEEPER_playClip(keeper, KEEPER_getSaveClip(keeper), facing, 1.0f, 0.0f, blend, false, KEEPER_onSaveClipEnd);
  }
  return true;
}

float configX16(const char* key) { return static_cast<float>(CONFIG_getInt(key)) * 16.0f; }

}  // namespace

// Chooses the x to cover, given the span lo to hi on the goal line. A span over both posts, or one
// that misses the goal, gives the middle; otherwise he takes the centre of an uncovered part. With
// lo -250 and hi -100 only the left post is inside, so x is (-100 + 201.408) / 2 = 50.704.
float KEEPER_freeKickX(float lo, float hi, float ballX, int members) {
  if (members > 4) return 0.0f;
  const float p = kHalfGoal;
  const bool leftIn = lo <= -p && -p <= hi, rightIn = lo <= p && p <= hi;
  float x = 0.0f;
  if (leftIn && rightIn) {
    x = 0.0f;
  } else if (leftIn) {
    x = (hi + p) / 2.0f;
  } else if (rightIn || ((-p <= lo || -p <= hi) && (lo <= p || hi <= p))) {
    // The span lies inside the goal or over the right post, and the ball's side decides which gap
    // he takes. With lo -50, hi 50 and ballX 10 this gives -125.704, which the limit below cuts to
    // -67.136.
    x = ballX < 0.0f ? (hi + p) / 2.0f : (lo - p) / 2.0f;
  }
  const float limit = p / 3.0f;
  if (x > limit) x = limit;
  if (x < -limit) x = -limit;
  return x;
}

// Gives 1 when he is as good as there, otherwise one value for each quarter around his facing: 8
// ahead, 4 toward growing headings, 16 behind, 2 on the other side. Facing 0.4 with the target at
// -0.4 gives -0.8, then 0.2, so 4.
std::int32_t KEEPER_stanceFor(const float at[3], float facing, const float target[3]) {
  if (KEEPER_groundDistance(at, target) < 32.0f) return 1;
  float r = std::fmod(KEEPER_headingBetween(at, target) - facing, 1.0f);
  if (r < 0.0f) r += 1.0f;
  if (r > 0.125f && r <= 0.375f) return 4;
  if (r > 0.375f && r <= 0.625f) return 16;
  if (r > 0.625f && r <= 0.875f) return 2;
  return 8;
}

// Fills in whom and what he watches. The defaults, the ball's position and 0 ticks, stand whenever
// no better point is found, even if a pending receiver has been named.
void KEEPER_getAttention(const PlayerRecord* keeper, KeeperAttention* out) {
  out->player = nullptr;
  std::memcpy(out->point, g_ball.position, sizeof out->point);
  out->ticks = 0;
  if (g_ball.owner) {
    out->player = g_ball.owner;
    return;
  }
  if (!KEEPER_hasPendingReceiver()) return;
  out->player = KEEPER_getPendingReceiver();
  float arrival[3];
  KEEPER_getPendingPoint(arrival);
  const float* k = PLAYER_getPosition(keeper);
  const float* ball = g_ball.position;
  // A high ball is judged by where it will land, when a landing is predicted, instead of where it
  // is now.
  if (g_ball.apexHeight >= 112.0f || g_ball.position[1] >= 112.0f) {
    if (BALL_getEventFrame(BALL_EVENT_LANDING) != -1) {
      const float* landing = BALL_getLandingPoint(BALL_EVENT_LANDING);
      if (landing) ball = landing;
    }
  }
  // The arrival point is used only when it lies within a quarter turn of the ball as he sees it,
  // so a pass going round behind him does not turn him away from the ball.
  if (std::fabs(KEEPER_wrap(KEEPER_headingBetween(k, arrival) - KEEPER_headingBetween(k, ball))) <= 0.25f) {
    std::memcpy(out->point, arrival, sizeof out->point);
    out->ticks = KEEPER_getPendingFrame() - g_clock.frameCounter;
  }
}

// Shifts the watched point along the ball's velocity by a percent of the lead time. The ticks
// until a pass arrives are taken off first, because the arrival point already accounts for them.
// With lead 30, ticks 10, a 50 and a velocity of 4, the shift is 50 * 20 * 4 / 100 = 40.
void KEEPER_anticipate(float out[3], const KeeperAttention& attention, const PlayerRecord* keeper, float a) {
  std::memcpy(out, attention.point, 3 * sizeof(float));
  if (a < 1.0f) return;
  float lead = g_matchTuning.maxBallPredictTime;
  const float range = static_cast<float>(g_matchTuning.ballPredictRange) * 16.0f;
  const float d = KEEPER_groundDistance(PLAYER_getPosition(keeper), g_ball.position);
  // The lead shrinks in proportion as the ball comes near: at half the range a lead of 60 becomes
  // 30.
  if (range > 0.0f && d < range) lead *= d / range;
  const float ticks = static_cast<float>(attention.ticks);
  if (lead <= ticks) return;
  const float vx = g_ball.velocity[0] > 8.0f ? 8.0f : g_ball.velocity[0];
  const float vz = g_ball.velocity[2] > 8.0f ? 8.0f : g_ball.velocity[2];
  out[0] += a * (lead - ticks) * vx / 100.0f;
  out[2] += a * (lead - ticks) * vz / 100.0f;
}

// Takes a point in the keeper frame. It is in the zone when it is far enough out to the side and
// lies in the wedge between the goal line and the line from the goal's centre to a point
// DEADZONE_Z times 16 up the touchline.
bool KEEPER_isInDeadZone(const float p[3]) {
  const float half = g_pitch.halfLength;
  if (!(std::fabs(p[0]) > configX16("DEADZONE_X") && p[2] < half)) return false;
  return vectorHeading(std::fabs(p[0]), half - p[2]) > 0.25f - vectorHeading(configX16("DEADZONE_Z"), g_pitch.halfWidth);
}

// Puts him d out from an anchor on the goal line, on the way to the anticipated ball. Anchor and
// aim use separate anticipation settings, so each can lead the ball by a different amount. The
// result is in world coordinates.
void KEEPER_computeGuardPoint(const KeeperAttention& attention, const PlayerRecord* keeper, float d, float out[3]) {
  float l1[3], l2[3], w1[3], w2[3];
  KEEPER_anticipate(w1, attention, keeper, static_cast<float>(g_matchTuning.targetAnticipation));
  KEEPER_anticipate(w2, attention, keeper, static_cast<float>(g_matchTuning.anchorAnticipation));
  KEEPER_toKeeperFrame(keeper, w1, l1);
  KEEPER_toKeeperFrame(keeper, w2, l2);
  const float half = g_pitch.halfLength;
  const float e = vectorHeading(half - l2[2], std::fabs(l2[0]));
  float w = static_cast<float>(g_matchTuning.anchorWidth) * 8.0f;
  const float maxAngle = g_matchTuning.anchorMaxBallAngle;
  // e is 0.25 for a ball straight in front of goal and 0 for one on the goal line. Past maxAngle
  // the anchor slides linearly to the centre: with maxAngle 0.15 and e 0.2 half the width is left.
  // The test against 0.25 also keeps the divisor above zero.
  if (e > maxAngle && maxAngle < 0.25f) w = (0.25f - e) * w / (0.25f - maxAngle);
  if (l2[0] < 0.0f) w = -w;
  const float anchor[3] = {w, 0.0f, half};
  float kf[3];
  KEEPER_pointToward(anchor, l1, d, 0, kf);
  kf[1] = 0.0f;
  KEEPER_toKeeperFrame(keeper, kf, out);
}

// Returns the movement mode and writes target in world coordinates. Inside, a is the watched
// point, k the keeper and t the target, all in the keeper frame, where a larger z is nearer his
// own goal. Modes 1 to 4 are ways of moving, 5 is a requested charge and 6 a charge he decides on
// himself.
std::int32_t KEEPER_choosePosition(PlayerRecord* keeper, const KeeperAttention& attention, float target[3]) {
  if (KEEPER_getChargeRequest(keeper)) {
    KEEPER_anticipate(target, attention, keeper, static_cast<float>(g_matchTuning.targetAnticipation));
    FIELD_clampToPitch(target);
    target[1] = 0.0f;
    return 5;
  }
  const float L = g_pitch.length, half = g_pitch.halfLength;
  float a[3], k[3], t[3];
  KEEPER_toKeeperFrame(keeper, attention.point, a);
  KEEPER_toKeeperFrame(keeper, PLAYER_getPosition(keeper), k);
  const bool mate = attention.player && attention.player->team == keeper->team;
  float distance = 0.0f;
  bool haveTarget = false;
  if (a[2] < -L / 6.0f) {
    distance = static_cast<float>(CONFIG_getInt(g_farThirdLine));
  } else if (a[2] < L / 6.0f) {
    distance = static_cast<float>(CONFIG_getInt(g_middleThirdLine));
  } else if (KEEPER_isInDeadZone(a)) {
    // From the dead zone he does not come out along the ball line: he takes a fixed spot 16
    // outside the post on the ball's side and 32 in front of the goal line.
    t[0] = a[0] < 0.0f ? -(kHalfGoal + 16.0f) : kHalfGoal + 16.0f;
    t[1] = 0.0f;
    t[2] = half - 32.0f;
    haveTarget = true;
  } else {
    distance = static_cast<float>(CONFIG_getInt(g_nearThirdLine));
    // A charge is considered only against an opponent who has the ball or is due to receive it,
    // and only while the ball stays at 112 or lower.
    if (attention.player && !mate && BALL_getMaxHeight() <= 112.0f) {
      bool charge = false;
      if (!keeper->team || keeper->team->humanCount == 0)
        charge = KEEPER_shouldCharge(keeper, k, a, 1.0f, attention);
      else if (CONFIG_getInt(g_userAutoCharge) != 0)
        charge = KEEPER_shouldCharge(keeper, k, a, static_cast<float>(CONFIG_getInt(g_userChargeScale)) / 100.0f,
                                     attention);
      if (charge) {
        float w[3], c[3];
        KEEPER_anticipate(w, attention, keeper, static_cast<float>(g_matchTuning.targetAnticipation));
        KEEPER_toKeeperFrame(keeper, w, c);
        // If the ball's anticipated path leads within 10 degrees of him, it is coming at him
        // anyway, so he goes for the watched point itself.
        if (std::fabs(KEEPER_wrap(KEEPER_headingBetween(a, c) - KEEPER_headingBetween(a, k))) < 1.0f / 36.0f)
          std::memcpy(c, a, sizeof c);
        c[1] = 0.0f;
        KEEPER_toKeeperFrame(keeper, c, target);
        return 6;
      }
    }
  }
  if (!haveTarget) {
    float w[3];
    KEEPER_computeGuardPoint(attention, keeper, distance * 16.0f, w);
    KEEPER_toKeeperFrame(keeper, w, t);
  }
  // In the near third, when he is more than 5 degrees off the line from the ball to his target, he
  // first takes the shortest way onto that line. It changes t in place, so it has to run before t
  // is mirrored into target.
  auto footOnLine = [&]() {
    if (!(a[2] > L / 6.0f)) return;
    if (!(std::fabs(KEEPER_wrap(KEEPER_headingBetween(a, t) - KEEPER_headingBetween(a, k))) > 1.0f / 72.0f)) return;
    float foot[3];
    const float f = KEEPER_projectOnSegment(a, t, k, foot);
    if (f > 0.0f && f < 1.0f) std::memcpy(t, foot, sizeof t);
  };
  std::int32_t mode;
  const bool teamMateHasBall = teamMateOwns(keeper);
  // True unless he is more than 480 further upfield than his target; from further out he runs back
  // at the full speed of modes 3 and 4.
  if (k[2] >= t[2] - 480.0f) {
    if (teamMateHasBall || a[2] < -L / 6.0f) {
      mode = KEEPER_groundDistance(k, t) <= 48.0f ? 1 : 2;
    } else {
      footOnLine();
      KEEPER_toKeeperFrame(keeper, t, target);
      const Animation::KOVAActor* act = keeper->actor;
      // The actor's move direction is in world coordinates, so target is mirrored back before the
      // comparison. A turn of a quarter or more while he is moving gives the slow mode 1, so he
      // loses speed before he changes direction.
      const float turn = std::fabs(KEEPER_wrap(KEEPER_headingBetween(PLAYER_getPosition(keeper), target) -
                                               (act ? act->GetMoveDirection() : 0.0f)));
      target[1] = 0.0f;
      return turn >= 0.25f && act && act->speed > 0.75f ? 1 : 3;
    }
  } else if (teamMateHasBall) {
    mode = 4;
  } else {
    footOnLine();
    mode = 3;
  }
  t[1] = 0.0f;
  KEEPER_toKeeperFrame(keeper, t, target);
  return mode;
}

// Grades the ball by its depth in his half. With a length of 1800 and a half length of 900, depth
// 300 up to 500 gives 1 and 500 up to 900 gives 3; anything shallower, or on or past the goal
// line, gives 0.
std::int32_t KEEPER_getThreatLevel(const PlayerRecord* keeper) {
  const float sixth = g_pitch.length / 6.0f;
  const float z = std::fabs(g_ball.position[2]);
  if (!inKeepersHalf(keeper) || z < sixth) return 0;
  const float span = g_pitch.halfLength - sixth;
  if (z < sixth + span / 3.0f) return 1;
  if (z < sixth + span) return 3;
  return 0;
}

bool KEEPER_isNearerGoal(const PlayerRecord* keeper, const PlayerRecord* player) {
  const float goal[3] = {0.0f, 0.0f, KEEPER_ownGoalZ(keeper)};
  return KEEPER_distanceSquared(PLAYER_getPosition(player), goal) < KEEPER_distanceSquared(PLAYER_getPosition(keeper), goal);
}

// Seen from the player, the goal's centre and the keeper must lie within 5 degrees of each other.
// A player nearer the goal is ruled out first, since the keeper cannot stand in his way.
bool KEEPER_isOnShootingLine(const PlayerRecord* keeper, const PlayerRecord* player) {
  if (KEEPER_isNearerGoal(keeper, player)) return false;
  const float goal[3] = {0.0f, 0.0f, KEEPER_ownGoalZ(keeper)};
  const float* p = PLAYER_getPosition(player);
  return std::fabs(KEEPER_wrap(KEEPER_headingBetween(p, goal) - KEEPER_headingBetween(p, PLAYER_getPosition(keeper)))) <=
         1.0f / 72.0f;
}

void KEEPER_onThroughBall(PlayerRecord* keeper, const PlayerRecord* receiver, float passHeading) {
  if (!keeper || !receiver || !keeper->actor) return;
  const float goal[3] = {0.0f, 0.0f, KEEPER_ownGoalZ(keeper)};
  const float* r = PLAYER_getPosition(receiver);
  const float* k = PLAYER_getPosition(keeper);
  if (std::fabs(KEEPER_wrap(KEEPER_headingBetween(r, goal) - KEEPER_headingBetween(k, r))) > 1.0f / 18.0f) return;
  if (KEEPER_isNearerGoal(keeper, receiver) || keeper->taskId == 23) return;
  const float facing = keeper->actor->GetFacing();
  float left[3], right[3];
  KEEPER_pointAlong(k, 16.0f, facing + 0.25f, left);
  KEEPER_pointAlong(k, 16.0f, facing - 0.25f, right);
  const float dl = std::fabs(KEEPER_wrap(KEEPER_headingBetween(r, left) - passHeading));
  const float dr = std::fabs(KEEPER_wrap(KEEPER_headingBetween(r, right) - passHeading));
  setTarget(keeper, dl > dr ? left : right);
  // While the step-across flag is set, the guard task does not choose the idle group by threat, so
  // this group is kept until the target falls behind him or phase 5 sets its own.
  keeper->keeperIdleGroup = 2;
  KEEPER_setStepAcross(keeper, 1);
}

bool KEEPER_isInIdleMoveGroup(const PlayerRecord* keeper) {
  const Animation::KOVAActor* a = keeper ? keeper->actor : nullptr;
  for (const char* name : {"KEEPER_NO_BALL_MG", "KEEPER_NO_BALL_AGGRESSIVE_MG", "KEEPER_NO_BALL_SET_MG",
                           "KEEPER_ALERT_MMG"})
    if (PLAYERANIM_isPlaying(a, name)) return true;
  return false;
}

// With the holding flag set, the ball must really be in his hands; without it he must be in one of
// the idle move groups.
bool KEEPER_isSettled(const PlayerRecord* keeper) {
  return KEEPER_isHolding(keeper) ? BALL_isHeldByKeeper(keeper) : KEEPER_isInIdleMoveGroup(keeper);
}

// One tick of guarding. The order matters: possession and an active save come before the phase
// rules, and the stale save flags are cleared before a planned save is looked at.
void KEEPER_taskGuard(PlayerRecord* keeper) {
  if (!keeper || !keeper->team) return;
  Animation::KOVAActor* a = keeper->actor;
  const std::int32_t phase = g_matchState.phase;
  // Cleared before anything else, because KEEPER_isSettled further down relies on this flag.
  if (!ownsBall(keeper)) KEEPER_setHolding(keeper, 0);
  if (a) a->SetMaxSpeed(9.0f);
  if (keeper->taskSubState == 0) {
    keeper->keeperStance = 1;
    keeper->taskFrame = 0;
    keeper->taskSubState = 1;
  }
  if (ownsBall(keeper)) {
    keeper->keeperStance = 1;
    PLAYER_setTask(keeper, 22, true, false, 0, 0);
    return;
  }
  // A save clip started by an earlier tick is handed to its task here: 16 while the pre-move
  // plays, 18 for the save itself.
  if (KEEPER_getSaveActive(keeper)) {
    keeper->keeperStance = 1;
    PLAYER_setTask(keeper, KEEPER_getPreMoveActive(keeper) ? 16 : 18, true, false, 0, 0);
    KEEPER_setSaveStartTick(keeper, 0);
    return;
  }
  if (phase == 4 || phase == 6) {
    if (phase == 6 && a) {
      const Animation::Sequence* stand = a->GetStandSequence();
      if (stand && stand->FindProperty(21)) PLAYERANIM_playMoveGroup(a, "KEEPER_ALERT_MMG", 0.5f, 4.0f);
    }
    standForPenalty(keeper);
    return;
  }
  // Phases 4 and 6 have returned above, so a dive drawn there survives through phases 7 and 9 and
  // goes back to 2 in the others.
  if (phase != 7 && phase != 9) KEEPER_setPenaltyDive(keeper, 2);
  const int side = MATCH_playerSide(keeper);
  // The tuning value holds one bit per side, side 0 in bit 0 and side 1 in bit 1; a negative side
  // must not reach the shift.
  if (side >= 0 && (g_matchTuning.stupidGoalie & (1 << side)) != 0) {
    setTarget(keeper, PLAYER_getPosition(keeper));
    if (a) a->SetDesiredSpeed(0.0f);
    PLAYERANIM_playMoveGroup(a, "G_STAND", 1.0f, 8.0f);
    return;
  }
  // Plans are kept only in phases 5, 7 and 9. A flag left over from earlier play would otherwise
  // send him into a save task.
  if (phase != 9 && phase != 7 && phase != 5) {
    KEEPER_setSavePlanned(keeper, 0);
    KEEPER_setSaveActive(keeper, 0);
    KEEPER_setApproachActive(keeper, 0);
    KEEPER_setPreMoveActive(keeper, 0);
  }
  if (KEEPER_getSavePlanned(keeper) && !KEEPER_getSaveActive(keeper) && !teamMateOwns(keeper)) {
    if (runPlannedSave(keeper)) return;
  }
  // He reacts to a loose ball, but not to the launch recorded as the free kick's until touchBase
  // rises above 0.
  if (!g_ball.owner && a && !a->IsStateFlagSet() &&
      (KEEPER_getFreeKickLaunch(keeper) != g_ball.launchCount || g_ball.touchBase > 0))
    KEEPER_react(keeper, 1);
  // The reaction may have started a save or changed his task; steering him any further would work
  // against it.
  if (KEEPER_getSaveActive(keeper) || keeper->taskId != TASK_KEEPER_DEFAULT) return;
  float target[3];
  float speed = 4.5f;
  float attentionPoint[3];
  std::memcpy(attentionPoint, g_ball.position, sizeof attentionPoint);
  std::int32_t mode = 0;
  const float own = KEEPER_ownGoalZ(keeper);
  if (phase == 5 && (g_matchState.flags & MATCH_SET_PIECE_ARRANGED) != 0 && inKeepersHalf(keeper)) {
    if (a) a->SetMaxSpeed(7.5f);
    // The wall's ends are the set plays' to give; without them he covers the
    // middle, as he does behind a wall of five or more.
    const int members = wallMembers(keeper);
    const float x = members > 4 ? KEEPER_freeKickX(0.0f, 0.0f, g_ball.position[0], members) : 0.0f;
    const float spot[3] = {x, 0.0f, own};
    // Kind 1 measures from the goal-line spot back toward the ball, so he stands 48 in front of
    // the line and between ball and goal.
    KEEPER_pointToward(g_ball.position, spot, 48.0f, 1, target);
    target[1] = 0.0f;
    speed = 4.5f;
  } else if (phase == 2 && inKeepersHalf(keeper)) {
    // He stands 96 off the centre, on the side away from the ball, and 64 in front of his goal
    // line.
    target[0] = g_ball.position[0] > 0.0f ? -96.0f : 96.0f;
    target[1] = 0.0f;
    target[2] = own > 0.0f ? g_pitch.halfLength - 64.0f : -(g_pitch.halfLength - 64.0f);
    if (a) a->FaceTowards(g_ball.position);
    speed = 4.5f;
  } else if (phase != 9) {
    if (a) a->SetMoveTargetMode(true);
    if (phase == 8 || phase == 11 || phase == 13) PLAYER_setTask(keeper, 33, true, false, 0, 0);
    return;
  } else {
    KeeperAttention attention;
    KEEPER_getAttention(keeper, &attention);
    // A point beyond a goal line is replaced by a depth of 160 in front of his own, so the
    // positioning below works with a point on the pitch.
    if (std::fabs(attention.point[2]) > g_pitch.halfLength)
      attention.point[2] = own > 0.0f ? g_pitch.halfLength - 160.0f : -(g_pitch.halfLength - 160.0f);
    std::memcpy(attentionPoint, attention.point, sizeof attentionPoint);
    mode = KEEPER_choosePosition(keeper, attention, target);
    switch (mode) {
      case 1: speed = 1.5f; break;
      case 2: speed = 6.0f; break;
      case 3:
      case 4: speed = 9.0f; break;
      case 5:
      case 6:
        // Both charge modes go to task 23, which is given the mode so that it can tell a requested
        // charge from his own. target is not used.
        PLAYER_setTask(keeper, 23, false, false, mode, 0);
        return;
      default: speed = 4.5f; break;
    }
  }
  const float* k = PLAYER_getPosition(keeper);
  if (a) a->SetDesiredSpeed(speed);
  const float facing = KEEPER_getFacing(keeper);
  // This compares with the facing stored by the previous tick, so it has to come before
  // KEEPER_setFacing.
  if (KEEPER_getStepAcross(keeper) &&
      std::fabs(KEEPER_wrap(KEEPER_headingBetween(k, target) - facing)) > 0.25f)
    keeper->keeperIdleGroup = 3;
  setTarget(keeper, target);
  // In mode 4 he turns toward his target to run back; otherwise he faces the watched point. The
  // stored facing follows the watched point in both cases.
  const float* faceAt = mode == 4 ? target : attentionPoint;
  faceHeading(keeper, KEEPER_headingBetween(k, faceAt));
  KEEPER_setFacing(keeper, KEEPER_headingBetween(k, attentionPoint));
  if (a && a->speed < 3.0f) {
    const float d2 = KEEPER_distanceSquared(k, g_ball.position);
    const bool mine = teamMateOwns(keeper);
    if (KEEPER_isSettled(keeper)) {
      // Distances are squared. With a team-mate on the ball he relaxes beyond 1440 and gets ready
      // again within 1200; otherwise the limits are 2880 and 2640. The gap between them stops the
      // stance from flickering at the boundary.
      if ((mine && d2 > 2073600.0f) || (!mine && d2 > 8294400.0f)) keeper->keeperStance = 0;
    } else if ((mine && d2 < 1440000.0f) || (!mine && d2 < 6969600.0f)) {
      keeper->keeperStance = 1;
    }
    if (!KEEPER_getStepAcross(keeper)) {
      // The threat level counts only when an opponent has the ball and is not already nearer the
      // goal than he is.
      if (!g_ball.owner || mine || KEEPER_isNearerGoal(keeper, g_ball.owner)) {
        keeper->keeperIdleGroup = 0;
      } else {
        const std::int32_t level = KEEPER_getThreatLevel(keeper);
        keeper->keeperIdleGroup = level > 3 ? 3 : level;
      }
    }
  }
  if (phase == 5) keeper->keeperIdleGroup = 3;
  // Uses the facing stored just above, so the stance matches where he looks in this tick.
  KEEPER_setStance(keeper, KEEPER_stanceFor(k, KEEPER_getFacing(keeper), target));
}
