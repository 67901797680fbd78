/*
 * Carries out the option that the decision cycle chose. CPUAI_executeOption turns its kind into a
 * stick push, a ground pass, a lob, a shot or a clearance, mostly by handing a target and a flight
 * time to the RECEIVE functions. CPUAI_executeFirstTime does so for a ball played first time and
 * returns 0 when it declines. Two things are shared: one virtual stick for all carriers, and each
 * side's intended receiver, which a stick push clears. Headings are in turns, 0 toward +z and 0.25
 * toward +x.
 */
#include "teamai/cpuai_execute.h"

#include <cmath>

#include "actions/receive.h"
#include "anim/actor.h"
#include "match/census.h"
#include "match/ball.h"
#include "match/difficulty.h"
#include "match/kicks.h"
#include "match/useraction_kicks.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_util.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_options.h"
#include "teamai/cpuai_shot.h"
#include "teamai/cpuai_throughball.h"
#include "teamai/offball_runs.h"
#include "teamai/passassist.h"
#include "teamai/passassist_lob.h"
#include "teamai/team.h"
#include "teamai/voronoi.h"

namespace {

using namespace cpuai;

constexpr std::int32_t kKeeperOffLineTask = 23;

struct VirtualStick {
  float x, z, heading, magnitude;
  std::int32_t changes;
};
VirtualStick g_stick{};

float oct(const float a[3], const float b[3]) { return AI_approxDistance(b[0] - a[0], b[2] - a[2]); }
void moveAlong(const float from[3], float heading, float length, float out[3]) {
  out[0] = from[0] + length * std::sin(heading * kTwoPi);
  out[1] = 0.0f;
  out[2] = from[2] + length * std::cos(heading * kTwoPi);
}

float lobMin() { return 16.0f * static_cast<float>(CONFIG_getInt("MIN_USER_LOB_DIST")); }
float lobMax() { return 16.0f * static_cast<float>(CONFIG_getInt("MAX_USER_LOB_DIST")); }
// (d - min) / max, 0 while the maximum is 0.
float lobPower(float d) {
  // With a minimum of 480 and a maximum of 1600, a distance of 1600 gives 0.7, not 1. One under
  // 480 gives a negative power unless the caller clamps first.
  const float max = lobMax();
  return max > 0.0f ? (d - lobMin()) / max : 0.0f;
}

void setIntendedReceiver(PlayerRecord* carrier, PlayerRecord* receiver) {
  if (carrier && carrier->team) ai::passTarget(*carrier->team) = receiver;
}

// The run flag goes with the pass; the run decision does not read it.
void tellReceiver(PlayerRecord* carrier, PlayerRecord* receiver, const float target[3], std::int32_t /*run*/) {
  setIntendedReceiver(carrier, receiver);
  if (receiver) IDCPOS_decideOffsideRun(receiver, target);
}

// The speed cap of a pass along h: 24 with an owner, else by the turn.
float speedCap(PlayerRecord* p, float h, float d) {
  // A loose ball goes slower the further the pass turns from his facing. A turn of 0.2 (72
  // degrees) over a distance of 1300 gives 15 * 0.75 = 11.25.
  float e;
  if (g_ball.owner) {
    e = 24.0f;
  } else {
    const float turn = std::fabs(wrap(h - facing(p)));
    e = turn < 1.0f / 6.0f ? 20.0f : turn < 1.0f / 3.0f ? 15.0f : 12.0f;
  }
  return d > 1200.0f ? e * 0.75f : e;
}

std::int32_t whole(float v) { return static_cast<std::int32_t>(v); }

}  // namespace

void CPUAI_resetStick() { g_stick = VirtualStick{}; }
float CPUAI_stickHeading() { return g_stick.heading; }
std::int32_t CPUAI_stickChanges() { return g_stick.changes; }
float CPUAI_dribbleHeading(PlayerRecord*) { return g_stick.heading; }

void CPUAI_pushStick(PlayerRecord* carrier, float heading) {
  g_stick.x = 320.0f * std::sin(heading * kTwoPi);
  g_stick.z = 320.0f * std::cos(heading * kTwoPi);
  g_stick.heading = heading;
  g_stick.magnitude = 320.0f;
  ++g_stick.changes;
  // A dribble has no receiver, so the side's is dropped here. A caller that also passes must set
  // it after the push.
  setIntendedReceiver(carrier, nullptr);
}

float CPUAI_distanceTo(const PlayerRecord* p, const float point[3]) { return dist(pos(p), point); }

float CPUAI_holdUpHeading(PlayerRecord* p) {
  const PlayerRecord* keeper = p->team && p->team->opponent ? p->team->opponent->goalkeeper : nullptr;
  // Heads for the opposing keeper, or along 0 without one. If the nearest opponent is within 400
  // and the ball is well inside the pitch, it points straight away from him instead, 0.3 becoming
  // 0.8. The result is not wrapped, which sine and cosine allow.
  float h = keeper ? headingFrom(pos(p), pos(keeper)) : 0.0f;
  const PlayerRecord* n = VORONOI_findNearestOpponent(p);
  float ball[3];
  CPUAI_getBallPosition(ball);
  if (n && n->team) {
    for (int i = 0; i < n->team->playerCount && i < TEAM_PLAYERS; ++i) {
      if (n->team->players[i] != n) continue;
      const CpuTableEntry& e = CPUAI_decisionTables()->opponents[i];
      if (e.distance < 400.0f && CPUAI_isInsidePitch200(ball)) h = e.heading + 0.5f;
    }
  }
  return h;
}

bool CPUAI_keeperRushVeto(PlayerRecord* p) {
  // True withholds the shot altogether. The roll is drawn only when the keeper is in task 23 and
  // 300 to 500 away, and a roll of 30 or less counts only with the ball 600 or more from goal.
  const PlayerRecord* keeper = p->team && p->team->opponent ? p->team->opponent->goalkeeper : nullptr;
  if (!keeper || keeper->taskId != kKeeperOffLineTask) return false;
  const float d = CPUAI_decisionTables()->opponents[0].distance;
  if (d < 300.0f || d > 500.0f) return false;
  if (MATH_simRandomRange(0, 100) > 30) return false;
  const float goal[3] = {0.0f, 0.0f, CPUAI_attackedGoalZ(p)};
  return dist(g_ball.position, goal) >= 600.0f;
}

void CPUAI_executeShot(PlayerRecord* p, const float target[3], float power) {
  // Once the ball is past the goal line, the aim starts from the player instead.
  const float* origin = std::fabs(g_ball.position[2]) > g_pitch.halfLength ? pos(p) : g_ball.position;
  const float h = headingFrom(origin, target);
  if (!CPUAI_keeperRushVeto(p)) RECEIVE_expectThroughBall(p, h, power);
}

std::int32_t CPUAI_lobTicks(PlayerRecord* carrier, float heading, float power, float target[3], std::int32_t* crossing) {
  std::int32_t model = 0;
  // The target goes in as writable. CPUAI_lobTo and CPUAI_executeCross pass a scratch copy to keep
  // their own aim, while CPUAI_executeLongBall passes the target itself.
  const std::int32_t ticks = USERACTION_computeLobTarget(carrier, heading, power, target, &model);
  if (crossing) *crossing = model;
  return ticks > 0 ? ticks : 1;
}

void CPUAI_lobTo(PlayerRecord* p, PlayerRecord* q, float x, float z, int through) {
  float target[3] = {x, 0.0f, z};
  const float* at = pos(p);
  const float h = headingFrom(at, target);
  const float d = clampf(dist(at, target), lobMin(), std::fmax(lobMin(), lobMax()));
  float landing[3] = {target[0], 0.0f, target[2]};
  const std::int32_t m = CPUAI_lobTicks(p, h, lobPower(d), landing);
  if (q) {
    const float* qa = pos(q);
    // The receiver is taken to cover 6.5 a tick. In a flight of 40 ticks that is 260, so a target
    // 520 from him is pulled back to halfway between them.
    const float reach = 6.5f * static_cast<float>(m);
    const float dq = dist(qa, target);
    if (dq > reach && dq > 0.0f) {
      target[0] = qa[0] + (target[0] - qa[0]) * reach / dq;
      target[2] = qa[2] + (target[2] - qa[2]) * reach / dq;
    }
  }
  RECEIVE_expectPass(p, target, m, 0, through ? nullptr : q, 0);
}

void CPUAI_executeLongBall(PlayerRecord* p, PlayerRecord* q, std::int32_t variant) {
  if (!q) return;
  float target[3] = {0.0f, 0.0f, 0.0f};
  float reach;
  const float goalZ = CPUAI_attackedGoalZ(p);
  const float* qa = pos(q);
  if (variant == 2) {
    target[0] = 0.8f * g_pitch.width;
    target[2] = 0.8f * goalZ;
    reach = 40.0f;
  } else {
    if (CPUAI_isInShootingZone(q, qa)) {
      VORONOI_cellPointNearestOwnGoal(q, target);
    } else if (std::fabs(qa[2] - goalZ) < g_pitch.length / 6.0f) {
      VORONOI_cellPointFurthestForward(q, target);
    } else {
      const float l = std::fabs(qa[2] - goalZ);
      const float L = g_pitch.length;
      // With a length of 3000, a receiver at x = 600 and 1500 from the goal line gives x = 600 * 2
      // / 6 = 200, and z lies 500 from halfway toward that goal.
      target[0] = l > 0.0f ? std::fabs(qa[0]) * (L / l) / 6.0f : 0.0f;
      target[2] = (goalZ > 0.0f ? 1.0f : -1.0f) * L / 6.0f;
    }
    target[1] = 0.0f;
    reach = AI_timeToReach(q, target) + 20.0f;
  }
  const float* at = pos(p);
  const float h = headingFrom(at, target);
  const std::int32_t m = CPUAI_lobTicks(p, h, lobPower(dist(at, target)), target);
  // A flight shorter than his run plus 20 ticks may beat him to the spot, so the ball goes to
  // where he stands, provided he is beyond the shortest lob.
  if (static_cast<float>(m) < reach && dist(at, qa) > lobMin()) {
    target[0] = qa[0];
    target[2] = qa[2];
  }
  CPUAI_clampToPitch(&target[0], &target[2], 200.0f);
  CPUAI_lobTo(p, q, target[0], target[2], 0);
}

void CPUAI_executeCross(PlayerRecord* p, PlayerRecord* q) {
  if (!q) return;
  float target[3] = {pos(q)[0], 0.0f, pos(q)[2]};
  const float* at = pos(p);
  // The inner fmax keeps the range valid when the configured maximum is below the minimum.
  const float d = clampf(dist(at, target), lobMin(), std::fmax(lobMin(), lobMax()));
  const float power = std::fmax(lobPower(d), 0.33f);
  const float h = headingFrom(at, target);
  std::int32_t crossing = 0;
  float landing[3] = {target[0], 0.0f, target[2]};
  const std::int32_t m = CPUAI_lobTicks(p, h, power, landing, &crossing);
  // The curl away from the way he faces, doubled for a cross from the wing into the box.
  float c = 0.0f;
  const float turn = wrap(facing(p) - headingFrom(g_ball.position, target));
  // Turns between about 22 and 160 degrees bend the ball: a turn of -0.1 gives 0.045, or 0.09 into
  // the box.
  if (crossing && std::fabs(turn) > 0.06111111f && std::fabs(turn) < 0.44444445f) c = turn < 0.0f ? 0.045f : -0.045f;
  if (USERACTION_isCrossIntoBox(p, target)) c *= 2.0f;
  std::uint8_t flag = CPUAI_chooseCrossStyle(p, q, target, m);
  const int side = p->team ? p->team->side : 0;
  // The roll can cancel the header style: with a difficulty value of 50, any roll under 40 does.
  if (MATH_simRandomRange(0, 100) < 30 + DIFFICULTY_getValue(2, side) / 5) flag = 0;
  RECEIVE_expectPass(p, target, m, c, q, flag);
  IDCPOS_decideOffsideRun(q, target);
}

std::uint8_t CPUAI_chooseCrossStyle(PlayerRecord* p, PlayerRecord* q, const float target[3], std::int32_t ticks) {
  return USERACTION_isHeaderChance(p, q, target, ticks) ? 1 : 0;
}

void CPUAI_firstTimeClearanceTarget(PlayerRecord* p, float out[3]) {
  const PlayerRecord* n = VORONOI_findNearestOpponent(p);
  const float* at = pos(p);
  float o = n ? oct(at, pos(n)) : 1.0f;
  // o divides below, so an opponent on the same spot counts as 1 away, as does having none.
  if (o == 0.0f) o = 1.0f;
  const float hn = n ? headingFrom(at, pos(n)) : 0.0f;
  float l = clampf(6.0f * o, 1920.0f, 2880.0f);
  // a is the least angle to keep from the nearest opponent and b the limit on the turn from his
  // facing, both in turns. A keeper with an opponent 240 away gets a = 0.104, b = 0.4 and a length
  // raised from 1920 to 2400.
  float a, b;
  bool inside;
  if (p->role == 0) {
    a = clampf(0.125f / o * 200.0f, 0.0f, 0.125f);
    b = clampf(o / 600.0f, 0.33333334f, 0.44444445f);
    l = clampf(l, 2400.0f, 2880.0f);
    inside = false;
  } else if (FIELD_isInPenaltyArea(at)) {
    a = clampf(0.125f / o * 300.0f, 0.0f, 0.125f);
    b = clampf(o / 800.0f, 0.33333334f, 0.44444445f);
    l = clampf(o - 800.0f + l, 1440.0f, 2400.0f);
    inside = o > 400.0f;
  } else {
    a = clampf(0.125f / o * 200.0f, 0.0f, 0.0625f);
    b = clampf(o / 600.0f, 0.41666666f, 0.44444445f);
    inside = o > 200.0f;
  }
  const float g = p->team && p->team->direction == 1 ? 0.5f : 0.0f;
  // The search fans out from straight upfield in steps of 1/24 turn (15 degrees), trying both
  // sides at each step, and takes the first heading within both limits. If none fits, the last one
  // tried, 11/24 off, is kept.
  float chosen = g - 11.0f / 24.0f;
  for (int k = 0; k < 12; ++k) {
    const float c1 = g + static_cast<float>(k) / 24.0f, c2 = g - static_cast<float>(k) / 24.0f;
    if (std::fabs(wrap(c1 - hn)) > a && std::fabs(wrap(c1 - facing(p))) < b) {
      chosen = c1;
      break;
    }
    if (std::fabs(wrap(c2 - hn)) > a && std::fabs(wrap(c2 - facing(p))) < b) {
      chosen = c2;
      break;
    }
  }
  moveAlong(at, chosen, l, out);
  out[0] += static_cast<float>(MATH_simRandomRange(0, 0));
  out[2] += static_cast<float>(MATH_simRandomRange(0, 0));
  if (inside) CPUAI_clampToPitch(&out[0], &out[2], 400.0f);
  // A target in his own penalty area is replaced by one further out on his side and nearer
  // halfway: from (300, -1400) it becomes (1800, -900).
  if (FIELD_isInPenaltyArea(out) && out[2] * CPUAI_attackedGoalZ(p) < 0.0f) {
    const float sx = at[0] >= 0.0f ? 1.0f : -1.0f, sz = at[2] >= 0.0f ? 1.0f : -1.0f;
    out[0] = at[0] + 1500.0f * sx;
    out[2] = at[2] - 500.0f * sz;
  }
}

PlayerRecord* CPUAI_repickPassReceiver(PlayerRecord* p, PlayerRecord* q, float h, float target[3], float* ticks) {
  float spread, speed;
  if (g_ball.owner) {
    spread = 2.0f;
    speed = 20.0f;
  } else {
    const float turn = std::fabs(wrap(h - facing(p)));
    spread = turn < 1.0f / 6.0f ? 2.0f : 1.0f;
    speed = turn < 1.0f / 6.0f ? 16.0f : turn < 1.0f / 3.0f ? 13.0f : 11.0f;
  }
  float found[3] = {target[0], target[1], target[2]};
  float time = *ticks;
  PlayerRecord* r = CPUAI_findThroughBall(p, nullptr, 0.06111111f, h, spread, speed, found, &time);
  // Without a find the target and time stay untouched. Otherwise both are overwritten to suit the
  // new receiver, so callers must use the returned player.
  if (!r) return q;
  for (int i = 0; i < 3; ++i) target[i] = found[i];
  *ticks = time;
  if (g_ball.owner && *ticks > 0.0f) {
    // Brings the speed back between 21 and 25: 600 in 20 ticks is 30, so the time is recomputed
    // for 25.
    const float v = dist(g_ball.position, target) / *ticks;
    if (v > 25.0f) *ticks = static_cast<float>(BALL_framesToCover(g_ball.position, target, 25.0f));
    if (v < 21.0f) *ticks = static_cast<float>(BALL_framesToCover(g_ball.position, target, 21.0f));
  }
  return r;
}

int CPUAI_executeOption(PlayerRecord* p, const CpuOption* o) {
  if (!p || !o) return 1;
  // Cleared for every kind so that an earlier sprint does not carry over; only dribble variant 1
  // sets it again.
  RECEIVE_setSprint(p, 0);
  const CpuOptionTable* table = CPUAI_currentOptionTable();
  const float maxPass = table ? static_cast<float>(table->maxPassDist) : 0.0f;
  const float minLob = table ? static_cast<float>(table->minLobPassDist) : 0.0f;
  float target[3] = {o->targetX, 0.0f, o->targetZ};
  switch (o->kind) {
    case CPUOPT_DRIBBLE: {
      float h = o->targetX;
      if (!CPUAI_decisionState()->badDribble) {
        if (o->variant == 1) RECEIVE_setSprint(p, 1);
        if (o->variant == 2) RECEIVE_playFeint(p, h);
        if (o->variant == 3) h = CPUAI_holdUpHeading(p);
      }
      CPUAI_pushStick(p, h);
      break;
    }
    case CPUOPT_PASS: {
      PlayerRecord* q = o->receiver;
      if (!q) break;
      if (o->distance != 0.0f && oct(pos(p), pos(q)) > minLob) {
        CPUAI_lobTo(p, q, target[0], target[2], 0);
        tellReceiver(p, q, target, 0);
        break;
      }
      // The option's own target is dropped for the receiver's present position, and the repick
      // below can still change both the aim and the receiver.
      target[0] = pos(q)[0];
      target[2] = pos(q)[2];
      const float h = headingFrom(pos(p), target);
      float ticks = static_cast<float>(o->travelTicks > 0 ? o->travelTicks : 1);
      q = CPUAI_repickPassReceiver(p, q, h, target, &ticks);
      float d = dist(g_ball.position, target);
      const float e = speedCap(p, h, d);
      if (maxPass > 0.0f && d > maxPass) {
        moveAlong(g_ball.position, h, maxPass, target);
        d = maxPass;
      }
      // The time divides next, so it must be at least 1. It is then stretched until the speed fits
      // the cap: 600 at a cap of 20 needs 30 ticks.
      if (ticks < 1.0f) ticks = 1.0f;
      if (d / ticks > e) ticks = d / e;
      if (g_ball.owner) {
        const float v = d / ticks;
        if (v > 40.0f) ticks = static_cast<float>(BALL_framesToCover(g_ball.position, target, 40.0f));
        if (v < 25.0f) ticks = static_cast<float>(BALL_framesToCover(g_ball.position, target, 20.0f));
      }
      RECEIVE_notifyPass(p, target, whole(ticks), q, 3);
      tellReceiver(p, q, target, 0);
      break;
    }
    case CPUOPT_LONG_BALL:
      setIntendedReceiver(p, o->receiver);
      CPUAI_executeLongBall(p, o->receiver, o->variant);
      break;
    case CPUOPT_THROUGH_BALL: {
      CENSUS_countFor(p, CENSUS_THROUGH_BALL);
      if (o->distance > minLob && o->lofted) {
        // The last argument keeps the receiver out of the pass call itself; tellReceiver below
        // still records him.
        CPUAI_lobTo(p, o->receiver, target[0], target[2], 1);
      } else {
        const float d = dist(g_ball.position, target);
        const float e = speedCap(p, headingFrom(pos(p), target), d);
        std::int32_t ticks = o->travelTicks > 0 ? o->travelTicks : 1;
        if (d / static_cast<float>(ticks) > e) ticks = whole(d / e);
        RECEIVE_notifyPass(p, target, ticks, o->receiver, 0);
      }
      tellReceiver(p, o->receiver, target, o->runFlag);
      break;
    }
    case CPUOPT_SHOT: {
      float power = 0.7f;
      CPUAI_getShotTarget(p, target, &power);
      CPUAI_executeShot(p, target, power);
      break;
    }
    case CPUOPT_CROSS:
      CENSUS_countFor(p, CENSUS_CROSS);
      setIntendedReceiver(p, o->receiver);
      CPUAI_executeCross(p, o->receiver);
      break;
    case CPUOPT_CLEARANCE:
      PASSASSIST_aimLob(p);
      break;
    default:
      break;
  }
  return 1;
}

int CPUAI_executeFirstTime(PlayerRecord* p, const CpuOption* o) {
  if (!p || !o) return 0;
  if (o->kind == CPUOPT_DRIBBLE || o->kind == CPUOPT_LONG_BALL || o->kind == CPUOPT_CROSS) return 0;
  // Declined before the census count below, because the ordinary executor that then takes over
  // counts the through ball itself.
  if (o->kind == CPUOPT_THROUGH_BALL && o->distance > 1500.0f) return 0;
  float target[3] = {o->targetX, 0.0f, o->targetZ};
  PlayerRecord* receiver = nullptr;
  if (o->kind == CPUOPT_PASS || o->kind == CPUOPT_THROUGH_BALL) {
    if (o->kind == CPUOPT_THROUGH_BALL) CENSUS_countFor(p, CENSUS_THROUGH_BALL);
    tellReceiver(p, o->receiver, target, 0);
    receiver = o->receiver;
  } else if (o->kind == CPUOPT_SHOT) {
    float power = 0.7f;
    CPUAI_getShotTarget(p, target, &power);
    // A shot from over 1000 is left to the ordinary executor, which also applies the keeper veto
    // that this path does not.
    if (dist(pos(p), target) > 1000.0f) return 0;
    RECEIVE_expectThroughBall(p, headingFrom(pos(p), target), power);
    return 1;
  } else if (o->kind == CPUOPT_CLEARANCE) {
    CPUAI_firstTimeClearanceTarget(p, target);
  }
  CPUAI_pushStick(p, headingFrom(pos(p), target));
  // The stick push forgets the side's intended receiver; a first-time pass
  // keeps its own, as every executed pass does (the offside snapshot at the
  // kick reads it).
  if (receiver) setIntendedReceiver(p, receiver);
  // The factor 0.05 amounts to a speed of 20 a tick: 600 takes 30 ticks.
  RECEIVE_notifyPass(p, target, whole(0.05f * dist(pos(p), target)), nullptr, 0);
  return 1;
}
