/*
 * Sweeps the ball through one tick against bone capsules and applies the response to the first
 * player it meets. BALL_collideWithPlayers picks the candidates, BALL_collideWithPlayer drops
 * those out of range, and BODY_findTouchedPart supplies the part, contact point and normal that
 * the deflection needs. All of them work on g_ball, which a touch changes, so ownership, goal
 * prediction and the old velocity have to be read beforehand. Poses come through g_poseSource,
 * also for the tackle test BODY_legsTouchFeet.
 */
#include "match/body.h"

#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/census.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/services.h"
#include "match/stats.h"
#include "platform/calllog.h"
#include "platform/mathutil.h"

// Each row gives bounciness, reaction speed, the bone's two joints and the radius. The row number
// is the part number used by kPartNames, kFeet and kLegs, so rows can't be reordered alone. The
// head's radius is 96 * 0.066 = 6.336 units.
const BodyPart kBodyParts[BODY_PART_COUNT] = {
    {0.6f, 18.0f, 5, 4, BODY_PLAYER_HEIGHT * 0.066f},     // Head
    {0.15f, 20.0f, 4, 2, BODY_PLAYER_HEIGHT * 0.108f},    // Upper Torso
    {0.15f, 20.0f, 2, 1, BODY_PLAYER_HEIGHT * 0.108f},    // Lower Torso
    {0.15f, 25.0f, 7, 9, BODY_PLAYER_HEIGHT * 0.042f},    // Left Upper Arm
    {0.15f, 30.0f, 9, 11, BODY_PLAYER_HEIGHT * 0.036f},   // Left Fore Arm
    {0.15f, 25.0f, 13, 15, BODY_PLAYER_HEIGHT * 0.042f},  // Right Upper Arm
    {0.15f, 30.0f, 15, 17, BODY_PLAYER_HEIGHT * 0.036f},  // Right Fore Arm
    {0.3f, 30.0f, 1, 18, BODY_PLAYER_HEIGHT * 0.066f},    // Left Thigh
    {0.5f, 99.0f, 18, 19, BODY_PLAYER_HEIGHT * 0.054f},   // Left Shin
    {0.4f, 99.0f, 19, 20, BODY_PLAYER_HEIGHT * 0.054f},   // Left Foot
    {0.3f, 30.0f, 1, 22, BODY_PLAYER_HEIGHT * 0.066f},    // Right Thigh
    {0.6f, 99.0f, 22, 23, BODY_PLAYER_HEIGHT * 0.054f},   // Right Shin
    {0.4f, 99.0f, 23, 24, BODY_PLAYER_HEIGHT * 0.054f},   // Right Foot
    {0.4f, 99.0f, 25, 24, BODY_PLAYER_HEIGHT * 0.042f},   // Right Toe
    {0.4f, 99.0f, 21, 20, BODY_PLAYER_HEIGHT * 0.042f},   // Left Toe
};

namespace {

constexpr const char* kPartNames[BODY_PART_COUNT] = {
    "Head",      "Upper Torso", "Lower Torso", "Left Upper Arm", "Left Fore Arm", "Right Upper Arm",
    "Right Fore Arm", "Left Thigh", "Left Shin", "Left Foot", "Right Thigh", "Right Shin",
    "Right Foot", "Right Toe", "Left Toe"};

constexpr std::int32_t kPhaseDeadBall = 8;
constexpr std::int32_t kTaskOrganicDefence = 42;
constexpr std::int32_t kTaskKnockDown = 7;
constexpr std::int32_t kTaskTimedHold = 8;
constexpr float kOverEveryone = 144.0f;
constexpr float kOutOfReachHeight = 192.0f;
constexpr float kNearBall = 160.0f;
constexpr float kMargin = 2.0f;
constexpr int kReactionTicks = 20;
constexpr int kRelaunchFrames = 10;
constexpr int kJoint3 = 3;

bool actorPose(const PlayerRecord* player, BodyJoints current, BodyJoints previous) {
  if (!player || !player->actor) return false;
  Animation::KOVAActor* actor = player->actor;
  const Mat4* now = actor->GetPoseBuffer();
  if (!now) return false;
  const Mat4* before = actor->GetPreviousPose();
  if (!before) before = now;
  for (int j = 0; j < BODY_JOINTS; ++j)
    for (int i = 0; i < 3; ++i) {
      current[j][i] = now[j].m[3][i];
      previous[j][i] = before[j].m[3][i];
    }
  return true;
}

BodyPoseSource g_poseSource = actorPose;

bool isKeeper(const PlayerRecord* p) { return p && p->team && p->team->goalkeeper == p; }

int sideOf(const PlayerRecord* p) { return p && p->team ? p->team->side : -1; }

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The closest points of segments p0-p1 and q0-q1: fractions s along p, t along q.
void closestPoints(const float p0[3], const float p1[3], const float q0[3], const float q1[3], float* s, float* t) {
  float d1[3], d2[3], r[3];
  for (int i = 0; i < 3; ++i) {
    d1[i] = p1[i] - p0[i];
    d2[i] = q1[i] - q0[i];
    r[i] = p0[i] - q0[i];
  }
  // a and e are squared lengths; at or below kTiny the segment is a point and must not be a
  // divisor. Example: p from (0,0,0) to (10,0,0), q from (4,3,0) to (4,8,0). With b = 0, c = -40
  // and f = -15, s = 1000 / 2500 = 0.4 and t = -0.6, clamped to 0. Solved again, s = 40 / 100 =
  // 0.4, and the distance is 3.
  const float a = dot3(d1, d1), e = dot3(d2, d2), f = dot3(d2, r);
  constexpr float kTiny = 1e-8f;
  float ss = 0.0f, tt = 0.0f;
  if (a <= kTiny && e <= kTiny) {
    *s = *t = 0.0f;
    return;
  }
  if (a <= kTiny) {
    tt = f / e;
  } else {
    const float c = dot3(d1, r);
    if (e <= kTiny) {
      ss = -c / a;
    } else {
      const float b = dot3(d1, d2);
      const float denom = a * e - b * b;
      ss = denom > kTiny ? (b * f - c * e) / denom : 0.0f;
      ss = ss < 0.0f ? 0.0f : (ss > 1.0f ? 1.0f : ss);
      tt = (b * ss + f) / e;
      // When t leaves its range, the nearest point is that end of q, so s is solved again for it;
      // the old s could give too large a distance.
      if (tt < 0.0f) {
        tt = 0.0f;
        ss = -c / a;
      } else if (tt > 1.0f) {
        tt = 1.0f;
        ss = (b - c) / a;
      }
    }
  }
  *s = ss < 0.0f ? 0.0f : (ss > 1.0f ? 1.0f : ss);
  *t = tt < 0.0f ? 0.0f : (tt > 1.0f ? 1.0f : tt);
}

void lerp3(const float a[3], const float b[3], float t, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

float distance3(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(dot3(d, d));
}

// The boxes around two segments, each grown by the reach, overlap (2 units of margin).
bool boxesOverlap(const float p0[3], const float p1[3], const float q0[3], const float q1[3], float reach) {
  // A cheap rejection before the closest-point work. Both boxes grow, so with a reach of 10 a pair
  // is dropped only when the gap along some axis exceeds 10 + 10 + 2 = 22.
  for (int i = 0; i < 3; ++i) {
    const float pLo = (p0[i] < p1[i] ? p0[i] : p1[i]) - reach, pHi = (p0[i] < p1[i] ? p1[i] : p0[i]) + reach;
    const float qLo = (q0[i] < q1[i] ? q0[i] : q1[i]) - reach, qHi = (q0[i] < q1[i] ? q1[i] : q0[i]) + reach;
    if (pHi + kMargin < qLo || qHi + kMargin < pLo) return false;
  }
  return true;
}

float segmentDistance(const float p0[3], const float p1[3], const float q0[3], const float q1[3]) {
  float s = 0.0f, t = 0.0f;
  closestPoints(p0, p1, q0, q1, &s, &t);
  float a[3], b[3];
  lerp3(p0, p1, s, a);
  lerp3(q0, q1, t, b);
  return distance3(a, b);
}

// The distance from a point to the segment a-c; *t the fraction along it.
float segmentDistanceTo(const float p[3], const float a[3], const float c[3], float* t) {
  const float d[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const float r[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const float length = dot3(d, d);
  float f = length > 1e-8f ? dot3(r, d) / length : 0.0f;
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  *t = f;
  float q[3];
  lerp3(a, c, f, q);
  return distance3(p, q);
}

// The side whose goal a ball touched by the player was heading into: the
// owner's, else the last owner's, else the last kicker's side.
int attackingSide() {
  const BallState& b = g_ball;
  if (b.owner) return sideOf(b.owner);
  if (b.lastOwner) return sideOf(b.lastOwner);
  if (b.lastKicker) return sideOf(b.lastKicker);
  return -1;
}

void hitReaction(PlayerRecord* player, int part) {
  const BallState& b = g_ball;
  if (b.ticksSinceLaunch >= kReactionTicks || isKeeper(player)) return;
  if (!(b.groundSpeed > kBodyParts[part].reactionSpeed)) return;
  // Headings are in turns. fmod keeps the sign, so the difference lies between -1 and 1 and the
  // two corrections bring it into -0.5 to 0.5. Example: travel 0.9 and facing 0.1 give 0.8, then
  // -0.2, passed on as -204 in 1/1024 turns.
  float angle = std::fmod(b.travelHeading - (player->actor ? player->actor->GetFacing() : 0.0f), 1.0f);
  if (angle >= 0.5f) angle -= 1.0f;
  if (angle < -0.5f) angle += 1.0f;
  const Animation::SequenceBankEntry* clip =
      player->actor && player->actor->bank ? player->actor->bank->FindByName("HIT_W_BALL_FRONT_JOG") : nullptr;
  if (clip) {
    MATCH_tasks().setTask(player, kTaskKnockDown, false, false, static_cast<std::int32_t>(clip->handle),
                          static_cast<std::int32_t>(angle * 1024.0f));
    return;
  }
  // Without an actor, a bank or the clip, the player gets a timed task instead, and only this path
  // broadcasts the event.
  MATCH_tasks().setTask(player, kTaskTimedHold, false, false, 30, 0);
  const BallPlayerEvent e{player};
  MATCHEVENT_broadcast(EVENT_HIT_REACTION, &e, sizeof e);
}

}  // namespace

BodyPoseSource BODY_setPoseSource(BodyPoseSource source) {
  const BodyPoseSource old = g_poseSource;
  // A null source restores the actor pose, so g_poseSource can be called without a test.
  g_poseSource = source ? source : actorPose;
  return old;
}

const char* BODY_partName(int index) {
  if (index == BODY_NO_PART) return "no part";
  if (index < 0 || index >= BODY_PART_COUNT) return "Body Part";
  return kPartNames[index];
}

void MATCH_extendBusyFrame(std::int32_t ticks) {
  const std::int32_t until = g_clock.frameCounter + ticks;
  if (until > g_clock.busyUntilFrame) g_clock.busyUntilFrame = until;
}

bool BODY_findTouchedPart(PlayerRecord* player, float outPoint[3], float outNormal[3], int* outPart) {
  BodyJoints now, before;
  if (!g_poseSource(player, now, before)) return false;
  BallState& b = g_ball;
  const float r = b.radius;
  // The ball's position is its lowest point, so the swept centre lies one radius higher.
  const float from[3] = {b.previousPosition[0], b.previousPosition[1] + r, b.previousPosition[2]};
  const float to[3] = {b.position[0], b.position[1] + r, b.position[2]};
  int best = -1;
  float bestApproach = 0.0f, bestCentre[3] = {0, 0, 0}, bestNormal[3] = {0, 1, 0};
  for (int part = 0; part < BODY_PART_COUNT; ++part) {
    const BodyPart& bp = kBodyParts[part];
    const float* a = now[bp.jointFrom];
    const float* c = now[bp.jointTo];
    const float reach = r + bp.radius;
    if (!boxesOverlap(from, to, a, c, reach)) continue;
    float s = 0.0f, t = 0.0f;
    closestPoints(from, to, a, c, &s, &t);
    float centre[3], axis[3];
    lerp3(from, to, s, centre);
    lerp3(a, c, t, axis);
    if (!(distance3(centre, axis) < reach)) continue;
    // The ball's first contact along its path: the distance to the bone falls
    // toward the closest approach, so the entry lies between the path's start
    // and there.
    float lo = 0.0f, hi = s;
    // A ball already within reach at the start of the tick touches at fraction 0, and the search
    // below is skipped.
    if (segmentDistanceTo(from, a, c, &t) < reach) hi = 0.0f;
    // Halving keeps lo outside the reach and hi inside it, so hi is a touching position; 16 steps
    // narrow the gap to s / 65536.
    for (int i = 0; i < 16 && hi > lo; ++i) {
      const float mid = (lo + hi) * 0.5f;
      float p[3];
      lerp3(from, to, mid, p);
      (segmentDistanceTo(p, a, c, &t) < reach ? hi : lo) = mid;
    }
    lerp3(from, to, hi, centre);
    segmentDistanceTo(centre, a, c, &t);
    lerp3(a, c, t, axis);
    float normal[3] = {centre[0] - axis[0], centre[1] - axis[1], centre[2] - axis[2]};
    const float length = std::sqrt(dot3(normal, normal));
    // A centre on the bone has no direction away from it, so the normal points straight up instead
    // of being divided by zero.
    if (length > 1e-6f) {
      for (float& x : normal) x /= length;
    } else {
      normal[0] = normal[2] = 0.0f;
      normal[1] = 1.0f;
    }
    // The bone's motion over the tick at the contact.
    float moveFrom[3], moveTo[3], surface[3];
    for (int i = 0; i < 3; ++i) {
      moveFrom[i] = a[i] - before[bp.jointFrom][i];
      moveTo[i] = c[i] - before[bp.jointTo][i];
    }
    lerp3(moveFrom, moveTo, t, surface);
    const float rel[3] = {b.velocity[0] - surface[0], b.velocity[1] - surface[1], b.velocity[2] - surface[2]};
    // Positive when ball and surface close in along the normal, negative when they part; the
    // bone's own motion counts too.
    const float approach = -dot3(rel, normal);
    // A player touching the ball again meets it only when it moves into the surface.
    if (player->lastTouchedBodyPart != -1 && !(approach > 0.0f)) continue;
    // Among several touched parts the fastest approach wins, not the earliest contact. The first
    // candidate is taken whatever its approach, as best is still negative.
    if (best < 0 || approach > bestApproach) {
      best = part;
      bestApproach = approach;
      std::memcpy(bestCentre, centre, sizeof bestCentre);
      std::memcpy(bestNormal, normal, sizeof bestNormal);
    }
  }
  if (best < 0) return false;
  outPoint[0] = bestCentre[0];
  // Back from the centre to the lowest point, kept from sinking below height 0.
  outPoint[1] = bestCentre[1] - r < 0.0f ? 0.0f : bestCentre[1] - r;
  outPoint[2] = bestCentre[2];
  std::memcpy(outNormal, bestNormal, 3 * sizeof(float));
  *outPart = best;
  std::memcpy(b.position, outPoint, sizeof b.position);
  player->lastTouchedBodyPart = best;
  return true;
}

bool BALL_collideWithPlayer(PlayerRecord* player) {
  BallState& b = g_ball;
  if (!player || !player->actor) return false;
  const float* at = player->actor->BodyPosition();
  const float dx = b.position[0] - at[0], dz = b.position[2] - at[2];
  const float flat = std::sqrt(dx * dx + dz * dz);
  if (flat > kNearBall || b.position[1] > kOutOfReachHeight || (player->flags & PLAYER_NO_BODY_COLLISIONS) != 0)
    return false;
  float reach = kOverEveryone;
  if (!isKeeper(player)) {
    BodyJoints now, before;
    if (!g_poseSource(player, now, before)) return false;
    // An outfield player's reach follows the height of joint 3: at 60 units it is 144 * 60 / 72 =
    // 120, at 20 it would be 40 and is raised to 48, and from 72 up it stays 144. A goalkeeper
    // keeps 144.
    reach = kOverEveryone * now[kJoint3][1] / 72.0f;
    reach = reach > kOverEveryone ? kOverEveryone : (reach < 48.0f ? 48.0f : reach);
    reach = std::trunc(reach);
  }
  if (flat > reach) return false;
  float point[3], normal[3];
  int part = 0;
  const float velocityBefore[3] = {b.velocity[0], b.velocity[1], b.velocity[2]};
  if (!BODY_findTouchedPart(player, point, normal, &part)) return false;
  // The player becomes the toucher.
  for (TeamRecord& t : g_teams) t.ballTouchPlayer = nullptr;
  g_matchState.lastTouchPlayer = nullptr;
  BALL_setOwner(player, 0);
  BALL_releaseOwner(player, !isKeeper(player));
  // Has to run before the deflection, since it reads the speed, heading and age of the flight that
  // ends here.
  hitReaction(player, part);
  // The deflection; a ball already leaving the part goes on along its path.
  const float speed = b.groundSpeed;
  if (!BALL_deflectOffBody(player, point, kBodyParts[part].bounciness, 1, normal)) {
    float v[3] = {velocityBefore[0], velocityBefore[1], velocityBefore[2]};
    const float flatSpeed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    if (flatSpeed > speed && flatSpeed > 0.0f) {
      // All three components shrink alike, so the direction is kept. Example: an old velocity of
      // (30, 10, 40) has flat speed 50; at a current ground speed of 25 the ball is launched with
      // (15, 5, 20).
      const float scale = speed / flatSpeed;
      for (float& x : v) x *= scale;
    }
    BALL_launch(v[0], v[1], v[2], b.sideSpin, b.backSpin, kRelaunchFrames, BALL_NO_HEADING);
  }
  const float* launched = BALL_getLaunchVelocity();
  // A launch climbing faster than 10 is replaced: its horizontal part stays, and the vertical part
  // becomes the one before the touch, at most 15. A climb of 12 turns into 4 if the ball came with
  // 4, into 15 if it came with 20.
  if (launched[1] > 10.0f) {
    const float vy = velocityBefore[1] > 15.0f ? 15.0f : velocityBefore[1];
    BALL_launch(launched[0], vy, launched[2], b.sideSpin, b.backSpin, kRelaunchFrames, BALL_NO_HEADING);
  }
  if (!isKeeper(player)) BALL_setLastTouchKind(TOUCH_DEFLECTION);
  // Must follow the last launch: BALL_collideWithPlayers skips a player whose stored count equals
  // the ball's, so this player can't touch the ball again there until it is launched anew.
  player->touchLaunchCount = b.launchCount;
  for (PlayerRecord& p : g_players) p.lastTouchedBodyPart = -1;
  return true;
}

bool BALL_collideWithPlayers() {
  calllog::record("BALL_collideWithPlayers");
  BallState& b = g_ball;
  if (MATCH_presentation().isBallLocked()) return false;
  if (b.owner && isKeeper(b.owner)) return false;
  if (b.position[1] > kOverEveryone) return false;
  if (g_clock.frameCounter < g_clock.busyUntilFrame) return false;
  const bool deadBall = g_matchState.phase == kPhaseDeadBall;
  for (TeamRecord& team : g_teams) {
    for (int i = 0; i < team.playerCount && i < TEAM_PLAYERS; ++i) {
      PlayerRecord* p = team.players[i];
      if (!p) continue;
      // An owned ball in live play meets only players on task 42, and not its owner. In phase 8,
      // or with no owner, both teams are tested.
      if (!deadBall && b.owner) {
        if (p->taskId != kTaskOrganicDefence) continue;
        if (p == b.owner && !isKeeper(p)) continue;
      }
      if (p->touchLaunchCount == b.launchCount || p->noTouchFrame > g_clock.frameCounter) continue;
      // Both are read before the collision, because the touch changes the ball's owner and its
      // path.
      const bool goalBound = BALL_isGoalPredicted();
      const int attackers = attackingSide();
      if (!BALL_collideWithPlayer(p)) continue;
      const BallPlayerEvent e{p};
      if (!isKeeper(p)) {
        const bool intoOther = goalBound && attackers >= 0 && attackers != sideOf(p);
        MATCHEVENT_broadcast(intoOther ? EVENT_GOAL_BOUND_BLOCK : EVENT_BODY_TOUCH, &e, sizeof e);
      } else {
        MATCHEVENT_broadcast(EVENT_KEEPER_BODY_TOUCH, &e, sizeof e);
        // A touch that stops a goal-bound ball is a save, and a shot for the other side.
        const int keeperSide = sideOf(p);
        // A save needs a goal predicted before the touch and none after it, outside a shoot-out.
        // The side tests also guard the array indices: attackers is -1 when no toucher is known.
        if (goalBound && !BALL_isGoalPredicted() && g_clock.periodKind != PERIOD_SHOOT_OUT && attackers >= 0 &&
            (keeperSide == 0 || keeperSide == 1)) {
          g_statistics.sides[attackers].shots += 1;
          g_statistics.sides[keeperSide].saves += 1;
          CENSUS_count(keeperSide, CENSUS_SAVE_BODY);
        }
      }
      // One touch ends the step, so of two players in range the earlier in team and list order
      // gets the ball.
      return true;
    }
  }
  return false;
}

bool BODY_legsTouchFeet(const PlayerRecord* tackler, const PlayerRecord* opponent) {
  BodyJoints legs, legsBefore, feet, feetBefore;
  if (!g_poseSource(tackler, legs, legsBefore) || !g_poseSource(opponent, feet, feetBefore)) return false;
  // Part numbers in kBodyParts: 12 and 9 are the feet, 13 and 14 the toes. kLegs also holds the
  // torso, 1 and 2.
  static constexpr int kFeet[] = {12, 9, 13, 14};
  static constexpr int kLegs[] = {1, 2, 7, 8, 9, 10, 11, 12, 13, 14};
  for (int f : kFeet) {
    const BodyPart& foot = kBodyParts[f];
    for (int l : kLegs) {
      const BodyPart& leg = kBodyParts[l];
      // Capsules meet when their bones are nearer than the summed radii, for a shin and a foot
      // 5.184 + 5.184 = 10.368 units. Only the current pose is tested.
      const float d = segmentDistance(legs[leg.jointFrom], legs[leg.jointTo], feet[foot.jointFrom], feet[foot.jointTo]);
      if (d < leg.radius + foot.radius) return true;
    }
  }
  return false;
}
