// Organic defence (task 42).
#include "actions/defence.h"

#include <cmath>

#include "actions/jostle.h"
#include "actions/playeranim.h"
#include "actions/receive.h"
#include "match/controller.h"
#include "actions/tackle.h"
#include "actions/tackle_geometry.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_instance.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/services.h"
#include "match/useraction.h"

using namespace tackle;

namespace {

// Working state of the task, held in the player's scratch and handled as a copy: a change counts
// only once storeScratch has written it back, and a helper that stores its own copy makes the
// caller's copy stale.
struct DefenceScratch {
  std::uint8_t tackleRequest, controllerReceiving, anticipation, clipLock, hurry, sprintSteering, pad[2];
  // Like clipEnd, an absolute frame number compared with now(), not a duration.
  std::int32_t anticipationEnd;
  float anticipationPoint[3];
  std::int32_t clipEnd;
  // A reference made by playerRef and turned back into a pointer by playerOf.
  std::int32_t opponent;
};

std::int32_t now() { return g_clock.frameCounter; }
bool isHuman(const PlayerRecord* p) { return p && p->controller; }
bool sprintHeld(const PlayerRecord* p) { return isHuman(p) && USERACTION_isSprintHeld(p); }
float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }
float speedOf(const PlayerRecord* p) { return p && p->actor ? p->actor->speed : 0.0f; }
float moveOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetMoveDirection() : 0.0f; }

// False for a player without a controller, in which case h is not written, so callers must test
// the result before using the heading.
bool stickHeading(const PlayerRecord* p, float* h) {
  return p && p->controller && CONTROLLER_getStickHeading(p->controller, h);
}

// Yields a zeroed scratch under another task, so the steering helpers can run for such a player
// without reading that task's data as their own.
DefenceScratch scratchOf(const PlayerRecord* p) {
  return p && p->taskId == TASK_ORGANIC_DEFENCE ? loadScratch<DefenceScratch>(p) : DefenceScratch{};
}

// The point min(distance, step) along the heading from the player to k.
void pullIn(const float* at, float k[3], float step) {
  const float d = groundDistance(at, k);
  if (d <= step) return;
  // Here k is both input and output: the heading is worked out from the old point before the new
  // one replaces it. With a step of 32, a point 100 away moves in to 32 away.
  pointAlong(at, step, headingTo(at, k), k);
}

}  // namespace

// The point lies at x = 0 on the goal line picked by the team's direction. Without a team, z stays
// 0 too.
void DEFENCE_goalCentre(const PlayerRecord* player, float out[3]) {
  out[0] = out[1] = 0.0f;
  out[2] = player && player->team ? g_pitch.goalLineZ[player->team->direction != 0 ? 1 : 0] : 0.0f;
}

// Does nothing unless an opponent controls the ball and the player may challenge. The task is run
// once straight away instead of waiting for the next tick.
void DEFENCE_startOrganicDefence(PlayerRecord* player) {
  PlayerRecord* c = g_ball.controllingPlayer;
  if (!player || !c || MATCH_playerSide(c) == MATCH_playerSide(player) || !TACKLE_canChallenge(player)) return;
  PLAYER_endTask(player);
  PLAYER_setTask(player, TASK_ORGANIC_DEFENCE, false, false, 0, 0);
  DEFENCE_organicDefenceTask(player);
}

void DEFENCE_endOrganicDefence(PlayerRecord* player) {
  if (!player) return;
  if (player->taskId == TASK_ORGANIC_DEFENCE) {
    // Fetched before PLAYER_endTask, while the scratch still belongs to this task. The link is
    // cleared only if it still names this player, so a defender who has taken over since keeps
    // his.
    PlayerRecord* opponent = playerOf(loadScratch<DefenceScratch>(player).opponent);
    if (opponent && opponent->closingDefender == player) RECEIVE_setClosingDefender(opponent, nullptr);
  }
  PLAYER_endTask(player);
  PLAYER_setTask(player, TASK_BASE, true, false, 0, 0);
  Animation::KOVAActor* a = player->actor;
  // A single clip at the root is left to play on; any other root goes back to the normal move
  // group.
  if (a && !(a->root && a->root->GetType() == Animation::kInstanceClip))
    PLAYERANIM_playMoveGroup(a, "PHASE_MOVEGROUP", a->speed, 10.0f);
}

// Besides playing the clip, this locks the task until its end: a clip with end time 30 started at
// frame 1000 unlocks at 1030. Meanwhile the task starts neither the jostle tackle nor a requested
// challenge.
void DEFENCE_playClip(PlayerRecord* player, const Animation::Sequence* sequence) {
  if (!player || !player->actor || !sequence || player->taskId != TASK_ORGANIC_DEFENCE) return;
  player->actor->PlayClip(sequence, player->actor->GetFacing(), 1.0f, 0.0f, 8.0f, false, nullptr, 0, 0);
  DefenceScratch s = loadScratch<DefenceScratch>(player);
  s.clipLock = 1;
  s.clipEnd = now() + static_cast<std::int32_t>(sequence->GetEndTime());
  storeScratch(player, s);
}

// A later call replaces the earlier point and end. The end is a frame number, and the task drops
// the anticipation on its first run at or after that frame.
void DEFENCE_setAnticipation(PlayerRecord* player, const float point[3], std::int32_t endTick) {
  if (!player || player->taskId != TASK_ORGANIC_DEFENCE || !point) return;
  DefenceScratch s = loadScratch<DefenceScratch>(player);
  s.anticipation = 1;
  s.anticipationEnd = endTick;
  for (int i = 0; i < 3; ++i) s.anticipationPoint[i] = point[i];
  storeScratch(player, s);
}

void DEFENCE_clearAnticipation(PlayerRecord* player) {
  if (!player || player->taskId != TASK_ORGANIC_DEFENCE) return;
  DefenceScratch s = loadScratch<DefenceScratch>(player);
  // Clearing the flag is enough, since the stored point is read only while the flag is set.
  s.anticipation = 0;
  storeScratch(player, s);
}

// The point may be null when only the yes or no is wanted, and it is left untouched when the
// result is false. Expiry is handled by the task, not here.
bool DEFENCE_getAnticipation(const PlayerRecord* player, float point[3]) {
  if (!player || player->taskId != TASK_ORGANIC_DEFENCE) return false;
  const DefenceScratch s = loadScratch<DefenceScratch>(player);
  if (!s.anticipation) return false;
  if (point)
    for (int i = 0; i < 3; ++i) point[i] = s.anticipationPoint[i];
  return true;
}

bool DEFENCE_isInBallLine(const PlayerRecord* player, const PlayerRecord* other) {
  if (!player || !other) return false;
  const float* a = PLAYER_getPosition(player);
  const float* b = PLAYER_getPosition(other);
  if (std::fabs(wrap(headingTo(a, b) - PLAYER_getHeadingToBall(player))) >= 0.0611111f) return false;
  if (approxDistance(a, b) >= 80.0f) return false;
  return distance3(b, g_ball.position) < distance3(a, g_ball.position);
}

// --- Geometry ---------------------------------------------------------------------------

void DEFENCE_getShoulderPoint(const PlayerRecord* player, const PlayerRecord* opponent, float angle, float out[3]) {
  const float* o = PLAYER_getPosition(opponent);
  const float toBall = headingTo(o, g_ball.position);
  // The sign picks the side of the opponent's line to the ball on which the player already is, so
  // he is not sent across it. With the ball at heading 0, the player at 0.3 and an angle of 0.278,
  // the point lies at heading 0.278; with the player at -0.3, at -0.278.
  const float s = static_cast<float>(signOf(wrap(headingTo(o, PLAYER_getPosition(player)) - toBall)));
  pointAlong(o, 32.0f, toBall + s * angle, out);
}

// Aims 24 short of the opponent, but at most one step ahead. From 100 away the aim is 76 away, so
// the result is 32 ahead, or 64 when sprinting. Closer than 24, the aim falls behind the player
// and he backs off.
void DEFENCE_getApproachPoint(const PlayerRecord* player, const PlayerRecord* opponent, float out[3]) {
  const float* at = PLAYER_getPosition(player);
  const float* o = PLAYER_getPosition(opponent);
  float q[3];
  pointAlong(o, -24.0f, headingTo(at, o), q);
  const float d = groundDistance(at, q);
  const float cap = sprintHeld(player) ? 64.0f : 32.0f;
  pointAlong(at, d < cap ? d : cap, headingTo(at, q), out);
}

void DEFENCE_adviseCpuCloseDown(const PlayerRecord* player, CloseDownAdvice* out) {
  *out = CloseDownAdvice{};
  float anchor[3] = {0.0f, 0.0f, 0.0f};
  // The queried point is an offset from the controlling player, not a place on the pitch. It is
  // set aside and zeroed in the result, so without a controlling player the point is zero while
  // the other advice fields remain.
  if (MATCH_teamQueries().closeDownAdvice(player, out))
    for (int i = 0; i < 3; ++i) anchor[i] = out->point[i];
  out->point[0] = out->point[1] = out->point[2] = 0.0f;
  const PlayerRecord* c = g_ball.controllingPlayer;
  if (!c) return;
  const float* at = PLAYER_getPosition(c);
  if (out->mark) {
    float goal[3];
    DEFENCE_goalCentre(player, goal);
    // Marking ignores the offset and stands on the line from the controlling player to the
    // defended goal.
    pointAlong(at, DEFENCE_MARK_DISTANCE, headingTo(at, goal), out->point);
  } else {
    out->point[0] = at[0] + anchor[0];
    out->point[2] = at[2] + anchor[2];
  }
  out->point[1] = 0.0f;
}

// A CPU player takes the advised point, a human one a default goal-side point that his stick can
// replace. The reference still matters for the CPU, because the distance to the ring centre
// decides whether the step is shortened.
void DEFENCE_getCloseDownPoint(const PlayerRecord* player, const float goal[3], const float reference[3],
                               float out[3]) {
  const float toGoal = headingTo(reference, goal);
  float ring[3];
  // Centre of a circle of radius 320 used below. As it lies 374 goal-side, the circle comes no
  // closer to the reference than 54, the marking distance.
  pointAlong(reference, DEFENCE_APPROACH_RING, toGoal, ring);
  const float* at = PLAYER_getPosition(player);
  const float dR = groundDistance(at, ring);
  bool hurry = false;
  if (!isHuman(player)) {
    CloseDownAdvice advice;
    DEFENCE_adviseCpuCloseDown(player, &advice);
    for (int i = 0; i < 3; ++i) out[i] = advice.point[i];
    hurry = advice.hurry;
  } else {
    pointAlong(reference, DEFENCE_GOAL_SIDE, toGoal, out);
    out[1] = 0.0f;
    float stick = 0.0f;
    if (stickHeading(player, &stick)) {
      const float h = headingTo(ring, at);
      const float d = wrap(stick - h);
      if (dR > 304.0f && std::fabs(d) < 0.25f) {
        // Outside or near the edge, with the stick pointing roughly outwards, the target slides
        // round the circle by a fifth of the stick's deviation: 0.2 of a turn off moves it by
        // 0.04.
        pointAlong(ring, 320.0f, wrap(h + 0.2f * d), out);
      } else if (dR <= 304.0f) {
        float far[3], first[3], second[3];
        // From inside the circle the target is where the stick's line leaves it. The far end must
        // lie outside for a crossing to exist; 1600 is ample, as the way out is at most 304 + 320
        // = 624.
        pointAlong(at, 1600.0f, stick, far);
        if (DEFENCE_intersectSegmentCircle(at, far, ring, 320.0f, first, second) > 0)
          for (int i = 0; i < 3; ++i) out[i] = first[i];
      }
    }
  }
  // Near the ring the target is kept one step ahead; from 328 outwards the full distance stands.
  if (dR < 328.0f) pullIn(at, out, sprintHeld(player) || hurry ? 64.0f : 32.0f);
}

// Further goal-side than the 150 used for normal human steering; computeApproach takes it for a
// human player who was only recently switched to.
void DEFENCE_getSwitchPoint(const float goal[3], const float reference[3], float out[3]) {
  pointAlong(reference, DEFENCE_SWITCH_DISTANCE, headingTo(reference, goal), out);
}

// Needs a moving ball and an opponent within 78; a ball at speed 1 or less is left to
// DEFENCE_canApproachStillCarrier. Angles are in turns, so the limit is 90 degrees, or 95 when
// wide, plus extra.
bool DEFENCE_isEngaging(const PlayerRecord* player, const PlayerRecord* opponent, bool wide, float extra) {
  if (!player || !opponent) return false;
  const float t = wrap((wide ? 0.2638889f : 0.25f) + extra);
  if (g_ball.groundSpeed <= 1.0f) return false;
  const float* at = PLAYER_getPosition(player);
  const float* o = PLAYER_getPosition(opponent);
  if (groundDistance(at, o) > DEFENCE_ENGAGE_RANGE) return false;
  const float toOpponent = headingTo(at, o);
  if (isHuman(player)) {
    // For a human the stick alone decides: it must point towards the opponent, and a stick at rest
    // means not engaging.
    float stick = 0.0f;
    return stickHeading(player, &stick) && std::fabs(wrap(stick - toOpponent)) < t;
  }
  // A CPU player engages when he is in front of the opponent, or failing that when his close-down
  // point lies in the opponent's direction.
  if (std::fabs(wrap(headingTo(o, at) - facingOf(opponent))) < t) return true;
  float goal[3], k[3];
  DEFENCE_goalCentre(player, goal);
  DEFENCE_getCloseDownPoint(player, goal, o, k);
  return std::fabs(wrap(headingTo(at, k) - toOpponent)) <= t;
}

bool DEFENCE_canApproachStillCarrier(const PlayerRecord* player, const PlayerRecord* opponent) {
  if (!player || !opponent || g_ball.groundSpeed > 1.0f) return false;
  const float* at = PLAYER_getPosition(player);
  const float* o = PLAYER_getPosition(opponent);
  if (groundDistance(at, o) > DEFENCE_ENGAGE_RANGE) return false;
  // A player within a quarter turn of the opponent's facing is already in front of him and gets no
  // approach.
  if (std::fabs(wrap(headingTo(o, at) - facingOf(opponent))) < 0.25f) return false;
  float stick = 0.0f;
  // A human who pushes the stick must push it towards the opponent; with the stick at rest the
  // approach is allowed.
  if (isHuman(player) && stickHeading(player, &stick)) return std::fabs(wrap(stick - headingTo(at, o))) < 0.25f;
  return true;
}

// Solves the quadratic for the share t of the way from m to e at which the distance to o equals r,
// in x and z only. The return value tells how many outputs were written; the rest keep their old
// contents.
int DEFENCE_intersectSegmentCircle(const float m[3], const float e[3], const float o[3], float r, float first[3],
                                   float second[3]) {
  const float dx = e[0] - m[0], dz = e[2] - m[2];
  const float fx = m[0] - o[0], fz = m[2] - o[2];
  const float a = dx * dx + dz * dz;
  const float b = 2.0f * (fx * dx + fz * dz);
  const float c = fx * fx + fz * fz - r * r;
  // A segment of no length would make the divisions by 2a below fail.
  if (a == 0.0f) return 0;
  const float disc = b * b - 4.0f * a * c;
  auto at = [&](float t, float out[3]) {
    out[0] = m[0] + t * dx;
    out[1] = 0.0f;
    out[2] = m[2] + t * dz;
  };
  if (disc < 0.0f) return 0;
  if (disc == 0.0f) {
    at(-b / (2.0f * a), first);
    return 1;
  }
  const float root = std::sqrt(disc);
  const float t1 = (-b + root) / (2.0f * a), t2 = (-b - root) / (2.0f * a);  // t1 > t2
  int n = 0;
  // The larger t is tried first, so with two crossings first is the one further from m. From x =
  // -2 to 2 through a unit circle at 0, t is 0.75 and 0.25, giving first x = 1 and second x = -1.
  // A single crossing goes to first whichever root it is.
  for (float t : {t1, t2}) {
    if (t < 0.0f || t > 1.0f) continue;
    at(t, n == 0 ? first : second);
    ++n;
  }
  return n;
}

// --- Decisions and steering -----------------------------------------------------------------

std::int32_t DEFENCE_chooseAction(const PlayerRecord* player, const PlayerRecord* opponent) {
  if (!player || !opponent || !player->actor) return 0;
  float b[3];
  BALL_predictPosition(6, true, b);
  const float* at = PLAYER_getPosition(player);
  const float* o = PLAYER_getPosition(opponent);
  const float dB = groundDistance(at, b), dO = groundDistance(at, o);
  const float facing = facingOf(player);
  // The angle at the opponent between the player and the ball: small means the player is on the
  // ball's side of him. The challenge allows 60 degrees here and 45 between the player's facing
  // and the opponent.
  const float r1 = wrap(headingTo(o, at) - headingTo(o, g_ball.position));
  const float r2 = wrap(headingTo(at, o) - facing);
  if ((dB <= 40.0f || dO < 78.0f) && std::fabs(r1) < 1.0f / 6.0f && std::fabs(r2) < 0.125f &&
      groundDistance(o, g_ball.position) < 80.0f && dB < 16.0f && TACKLE_judgeJostle(player, opponent, 0) == 0)
    return 1;
  if (((dO <= 40.0f && wrap(headingTo(at, b) - facing) < 0.125f) ||
       (groundDistance(at, g_ball.position) <= 40.0f && wrap(headingTo(at, g_ball.position) - facing) < 0.125f)) &&
      TACKLE_canReachWithSweep(player))
    return 2;
  const PlayerRecord* controller = g_ball.controllingPlayer;
  // Tested last, so a challenge or a reachable tackle takes precedence over the shoulder position.
  if (controller && DEFENCE_isEngaging(player, controller, false, 0.0f)) {
    float shoulder[3];
    DEFENCE_getShoulderPoint(player, controller, DEFENCE_SHOULDER_ANGLE, shoulder);
    if (groundDistance(at, shoulder) < 16.0f) return 3;
  }
  return 0;
}

void DEFENCE_steerHuman(PlayerRecord* player, const float goal[3], const float reference[3], float target[3],
                        float* speed) {
  DefenceScratch s = scratchOf(player);
  const float* at = PLAYER_getPosition(player);
  float gs[3];
  pointAlong(reference, DEFENCE_GOAL_SIDE, headingTo(reference, goal), gs);
  gs[1] = 0.0f;
  // With the stick at rest these values stand: the player's own place at speed 0.
  for (int i = 0; i < 3; ++i) target[i] = at[i];
  *speed = 0.0f;
  s.sprintSteering = 0;
  float stick = 0.0f;
  if (stickHeading(player, &stick)) {
    const PlayerRecord* c = g_ball.controllingPlayer;
    const bool sprint = sprintHeld(player);
    // When sprinting after a running opponent, with the stick within 45 degrees of both his
    // movement and the line to him, the exact stick heading is kept. Otherwise it snaps to eighths
    // of a turn: 0.30 becomes 0.25.
    const bool free = sprint && c && speedOf(c) > 5.0f && std::fabs(wrap(stick - moveOf(c))) < 0.125f &&
                      std::fabs(wrap(stick - headingTo(at, PLAYER_getPosition(c)))) < 0.125f;
    if (!free) stick = std::round(stick * 8.0f) / 8.0f;
    Animation::KOVAActor* a = player->actor;
    const float move = moveOf(player);
    if (sprint) {
      // Limits a sprinting player's turn to 0.08 of a turn from his current movement, so a stick
      // at 0.25 against movement at 0 gives 0.08.
      stick = wrap(move + clampf(wrap(stick - move), -0.08f, 0.08f));
      pointAlong(at, 160.0f, stick, target);
      FIELD_clampToPitch(target);
      *speed = 9.0f;
      if (a) a->SetSpeedFactor(0.2f);
      s.sprintSteering = 1;
    } else {
      if (a) a->SetSpeedFactor(0.8f);
      const float d = wrap(stick - move);
      // A moving player asked to turn by 90 degrees or more is first brought to a stop.
      if (std::fabs(d) >= 0.25f && speedOf(player) > 0.0f) {
        *speed = 0.0f;
      } else {
        pointAlong(at, 160.0f, stick, target);
        FIELD_clampToPitch(target);
        *speed = 5.0f * (1.0f - 2.0f * std::fabs(d));
        // Speed falls with the turn, 3.75 at an eighth, and steering towards the goal-side point
        // adds up to 2. Heading straight at it from 80 away adds 1, half the bonus, so the boost
        // fades as he gets there.
        const float e = wrap(stick - headingTo(at, gs));
        if (std::fabs(e) < 0.25f) {
          const float share = groundDistance(at, gs) / 160.0f;
          *speed += 2.0f * (1.0f - 4.0f * std::fabs(e)) * (share < 1.0f ? share : 1.0f);
        }
      }
    }
  }
  // Under another task the scratch has a different layout and must not be overwritten.
  if (player->taskId == TASK_ORGANIC_DEFENCE) storeScratch(player, s);
}

void DEFENCE_computeApproach(PlayerRecord* player, float target[3], float* speed) {
  DefenceScratch s = scratchOf(player);
  const PlayerRecord* c = g_ball.controllingPlayer;
  float p[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  float arrival[3];
  // The reference to defend against is the controlling player while the ball is owned, else the
  // arrival point of a pending pass, else the ball itself.
  if (g_ball.owner && c) {
    const float* at = PLAYER_getPosition(c);
    for (int i = 0; i < 3; ++i) p[i] = at[i];
  } else if (RECEIVE_getPendingReceiver(nullptr, nullptr, arrival)) {
    p[0] = arrival[0];
    p[1] = 0.0f;
    p[2] = arrival[2];
  }
  float goal[3], a[3];
  DEFENCE_goalCentre(player, goal);
  // The first case that fits gives the point to reach. The last one, free stick steering, sets
  // target and speed itself and so skips the velocity blending below.
  if (c && DEFENCE_isEngaging(player, c, false, 0.0f)) {
    DEFENCE_getShoulderPoint(player, c, DEFENCE_SHOULDER_ANGLE, a);
  } else if (c && !s.anticipation && DEFENCE_canApproachStillCarrier(player, c)) {
    DEFENCE_getApproachPoint(player, c, a);
  } else if (!isHuman(player)) {
    DEFENCE_getCloseDownPoint(player, goal, p, a);
  } else if (MATCH_teamQueries().isRecentSwitch(player)) {
    DEFENCE_getSwitchPoint(goal, p, a);
  } else {
    DEFENCE_steerHuman(player, goal, p, target, speed);
    return;
  }
  // The speed to match. It stays 0 for a loose ball that still has a controlling player.
  float s0 = 0.0f;
  if (g_ball.owner && c)
    s0 = speedOf(c);
  else if (!c)
    s0 = g_ball.groundSpeed;
  const float h = s.anticipation ? headingTo(g_ball.position, s.anticipationPoint) : g_ball.travelHeading;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  float v[3], q[3];
  pointAlong(origin, s0, h, v);
  const float* at = PLAYER_getPosition(player);
  const float d = groundDistance(at, a);
  // Closing velocity, up to 9 and fading within 96 of the point. It points away from the goal
  // point and is subtracted, so the result is the matched velocity plus a pull towards the point.
  // At 48 away the pull is 4.5; with a carrier running the same way at 5 that makes 9.5, capped to
  // 6, or to 9 in a sprint or hurry. At the point itself the player just keeps pace.
  pointAlong(origin, 9.0f * clampf(d / 96.0f, 0.0f, 1.0f), headingTo(a, at), q);
  const float w[3] = {v[0] - q[0], v[1] - q[1], v[2] - q[2]};
  const bool deep = !isHuman(player) && player->team && MATCH_teamQueries().lineDepth(player->team->side);
  // Only the direction of the blended velocity goes into the target; its length becomes the speed.
  pointAlong(at, deep ? 320.0f : 160.0f, MATH_atan2Rev(w[0], w[2]), target);
  const float cap = sprintHeld(player) || s.hurry ? 9.0f : 6.0f;
  const float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  *speed = len < cap ? len : cap;
}

// True means the task has been ended here, and the caller must not go on steering the player.
bool DEFENCE_checkControl(PlayerRecord* player) {
  DefenceScratch s = loadScratch<DefenceScratch>(player);
  if (isHuman(player)) {
    if (!USERACTION_wantsChallenge(player)) {
      DEFENCE_endOrganicDefence(player);
      return true;
    }
    // A human's request is only ever raised here and stays until a challenge uses it up, while a
    // CPU player's is set afresh from the advice on each call.
    if (USERACTION_isSlot7Active(player) && !(g_matchState.flags & MATCH_SET_PIECE_UNDER_WAY)) s.tackleRequest = 1;
  } else {
    CloseDownAdvice advice;
    DEFENCE_adviseCpuCloseDown(player, &advice);
    s.tackleRequest = advice.mark ? 1 : 0;
    s.hurry = advice.hurry ? 1 : 0;
    if (advice.moveClass == 0) {
      storeScratch(player, s);
      DEFENCE_endOrganicDefence(player);
      return true;
    }
  }
  // Like the request, this flag is read earlier in the task than it is set, so it takes effect on
  // the next run.
  s.controllerReceiving = RECEIVE_isContactPending(g_ball.controllingPlayer, nullptr, nullptr, nullptr) ? 1 : 0;
  storeScratch(player, s);
  return false;
}

// Each run first looks for a challenge and returns if one starts, then checks whether to carry on,
// and only then steers. Losing the opposing controlling player ends the task.
void DEFENCE_organicDefenceTask(PlayerRecord* player) {
  if (!player || !player->actor) return;
  Animation::KOVAActor* a = player->actor;
  a->SetSpeedFactor(0.4f);
  PlayerRecord* c = g_ball.controllingPlayer;
  if (!c || MATCH_playerSide(c) == MATCH_playerSide(player)) {
    DEFENCE_endOrganicDefence(player);
    return;
  }
  // Renewed on each run because control can pass to another opponent; DEFENCE_endOrganicDefence
  // removes the link stored in the scratch.
  RECEIVE_setClosingDefender(c, player);
  DefenceScratch s = loadScratch<DefenceScratch>(player);
  s.opponent = playerRef(c);
  if (s.anticipation && s.anticipationEnd <= now()) s.anticipation = 0;
  if (s.clipLock && s.clipEnd <= now()) s.clipLock = 0;
  // Only a move group or a blend is replaced, so a single clip, such as one from DEFENCE_playClip,
  // is not cut off.
  if (a->root && (a->root->GetType() == Animation::kInstanceMoveGroup ||
                  a->root->GetType() == Animation::kInstanceChildBlend) &&
      !PLAYERANIM_isPlaying(a, "ORGANIC_DEFENSE_MMG"))
    PLAYERANIM_playMoveGroup(a, "ORGANIC_DEFENSE_MMG", a->speed, 8.0f);
  // The first run only resets the flags and records the opponent; decisions start on the next one.
  if (player->taskState == 0) {
    s.tackleRequest = s.anticipation = s.controllerReceiving = 0;
    player->taskSubState = 0;
    player->taskState = 1;
    storeScratch(player, s);
    return;
  }
  if (player->taskState != 1) return;
  // Stored now because the helpers below load the scratch for themselves.
  storeScratch(player, s);
  const std::int32_t action = DEFENCE_chooseAction(player, c);
  if (!s.clipLock && action == 3) {
    JOSTLE_startJostleTackle(player, c);
    return;
  }
  if (!s.clipLock && (action == 1 || s.tackleRequest)) {
    // A pass arriving within 6 ticks is waited for; the request stays.
    std::int32_t arrival = 0;
    if (!(action == 1 && RECEIVE_getPendingReceiver(nullptr, &arrival, nullptr) && arrival <= now() + 6)) {
      // The request is used up before the reach test. If the sweep cannot reach, the player goes
      // on closing down, and DEFENCE_checkControl may raise it again.
      s.tackleRequest = 0;
      storeScratch(player, s);
      if (TACKLE_canReachWithSweep(player)) {
        TACKLE_startStandingTackle(player);
        return;
      }
    }
  } else if (s.controllerReceiving) {
    if (TACKLE_tryBlock(player)) return;
  } else if (action == 2) {
    TACKLE_startStandingTackle(player);
    return;
  }
  if (DEFENCE_checkControl(player)) return;
  float target[3], speed = 0.0f;
  DEFENCE_computeApproach(player, target, &speed);
  // DEFENCE_checkControl and DEFENCE_steerHuman have stored their own copies, so hurry and
  // sprintSteering must be read anew for the facing choice below.
  s = loadScratch<DefenceScratch>(player);
  a->SetMoveTarget(target, false);
  a->SetDesiredSpeed(speed);
  float pendingPoint[3];
  PlayerRecord* receiver = nullptr;
  // The chosen receiver of a pass still on its way runs to its arrival point instead of closing
  // down. The point is copied to target so that the facing below follows it.
  if (!g_ball.owner && MATCH_teamQueries().chosenPassReceiver() == player &&
      RECEIVE_getPendingReceiver(&receiver, nullptr, pendingPoint)) {
    a->SetMoveTarget(pendingPoint, false);
    a->SetDesiredSpeed(7.5f);
    for (int i = 0; i < 3; ++i) target[i] = pendingPoint[i];
  }
  const bool humanSide = player->team && player->team->humanCount > 0;
  // On a side with human players, a locked, sprinting or hurrying defender faces where he runs;
  // otherwise he keeps facing the ball.
  if (humanSide && (s.clipLock || s.sprintSteering || s.hurry))
    a->FaceTowards(target);
  else
    a->FaceTowards(g_ball.position);
}
