/*
 * Turns a shot order into a struck ball. CPUAI_decideShot runs the chain: it takes a heading from
 * the stick or from CPUAI_aimShot, works out speed and elevation, strikes the ball as a collision
 * or with a set velocity, then bends the path and logs the shot. The steps share g_shot, whose
 * turn and stage CPUAI_setPendingAction has to fill beforehand, since they cut the speed here and
 * feed the keeper's skill in cpuai_saveroll.cpp. The classification at the end joins the shot's
 * class with the save class of the last keeper roll.
 */
#include "teamai/cpuai_shot.h"

#include <cmath>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/body.h"
#include "match/difficulty.h"
#include "match/kicks.h"
#include "match/pitch.h"
#include "match/useraction_kicks.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/stats.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_util.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_options.h"
#include "teamai/cpuai_saveroll.h"
#include "teamai/team.h"
#include "teamai/teammanager.h"
#include "teamai/voronoi.h"

namespace {

using namespace cpuai;

// Twice kHalfGoal, so the 0.46 and 0.47 used in CPUAI_pickShotTarget land at about 185 and 189,
// just inside kHalfGoal.
constexpr float kPost = 402.816f;
constexpr float kHalfGoal = 201.408f;
constexpr std::int32_t kJostleTask = 46;

// Outlives the shot, because the keeper's roll reads it later. The shooter pointer is borrowed,
// not owned.
CpuShotState g_shot{};

std::int32_t attr(const PlayerRecord* p, int k) { return p && p->attributes ? p->attributes[k] : 0; }
float octagonal(const float a[3], const float b[3]) { return AI_approxDistance(b[0] - a[0], b[2] - a[2]); }
std::int32_t roll() { return MATH_simRandomRange(0, 100); }
std::int32_t goalsOf(int side) { return side == 0 || side == 1 ? static_cast<std::int32_t>(g_statistics.scores[side]) : 0; }

// The match played so far, 0 while the half length is 0.
float matchFraction() {
  const float half = static_cast<float>(g_periods[0].playLength);
  return half > 0.0f ? static_cast<float>(g_clock.totalSeconds) / (2.0f * half) : 0.0f;
}

}  // namespace

const CpuShotState* CPUAI_shotState() { return &g_shot; }
void CPUAI_clearShotState() { g_shot = CpuShotState{}; }

// A null shooter clears just the pointer; the order, turn and stage of the last shot stay.
void CPUAI_setPendingAction(PlayerRecord* shooter, float orderValue, float heading, std::int32_t stage) {
  g_shot.shooter = shooter;
  if (!shooter) return;
  g_shot.orderValue = orderValue;
  // Angles are in turns, so a shot square to his facing stores 0.25.
  g_shot.turn = std::fabs(wrap(heading - facing(shooter)));
  g_shot.stage = stage;
}

// The keeper's skill counts ticks from this stamp and drops as they grow, up to 240.
void CPUAI_markDecisionTick() { g_shot.lastSharpTurnTick = g_clock.frameCounter; }
std::int32_t CPUAI_lastSharpTurnTick() { return g_shot.lastSharpTurnTick; }
// While set, it makes CPUAI_isActionLocked true for whoever asks, until it is reset or the state
// cleared.
void CPUAI_setForcedFlag(bool flag) { g_shot.modifier = flag; }

bool CPUAI_rollShotPressure(PlayerRecord* shooter) {
  if (!shooter || shooter->controller) return false;
  const std::int32_t r = roll();
  // Measured by entry 0 of the opponents table: below 300 the chance is about 60 percent, from
  // there to 800 about 30, beyond that none. Humans never get this roll.
  const float d = CPUAI_decisionTables()->opponents[0].distance;
  if (d > 800.0f) return false;
  if (d < 300.0f && r < 60) return true;
  return r < 30;
}

// For a computer shooter the answer may come from a fresh roll, so two calls need not agree;
// CPUAI_decideShot holds its own in placed.
bool CPUAI_isActionLocked(PlayerRecord* shooter) {
  if (g_shot.modifier) return true;
  const int side = shooter && shooter->team ? shooter->team->side : -1;
  if (shooter && shooter->controller && side >= 0 && USERACTION_isTeamSlot13Held(side)) return true;
  return CPUAI_rollShotPressure(shooter);
}

float CPUAI_shotPowerByDistance(const float target[3]) {
  const float d = octagonal(g_ball.position, target);
  // 0.91 at 600 units, then 0.05 more per 1000, reaching the limit of 1 at 2400.
  return clampf(0.91f + (d - 600.0f) * 0.00005f, 0.0f, 1.0f);
}

// Writes x and power only in some branches, so the caller has to give both a starting value, as
// CPUAI_getShotTarget does.
void CPUAI_pickShotTarget(PlayerRecord* p, float target[3], float* power) {
  const CpuDecisionTables& t = *CPUAI_decisionTables();
  const float goalZ = CPUAI_attackedGoalZ(p);
  target[1] = 0.0f;
  target[2] = goalZ;
  const PlayerRecord* near = VORONOI_findNearestOpponent(p);
  const bool pressed = near && dist(pos(near), pos(p)) < 400.0f;
  const bool header = g_ball.position[1] > 112.0f;
  if (header) *power = pressed ? 0.58f : 0.9f;
  const std::int32_t accuracy = header && pressed ? attr(p, 6) : attr(p, 13);
  const PlayerRecord* keeper = t.guardingKeeper;
  if (keeper) {
    const float left[3] = {-kPost, 0.0f, goalZ}, right[3] = {kPost, 0.0f, goalZ};
    const float hk = headingFrom(g_ball.position, pos(keeper));
    const float dl = std::fabs(wrap(hk - headingFrom(g_ball.position, left)));
    const float dr = std::fabs(wrap(hk - headingFrom(g_ball.position, right)));
    float side;
    // Aims at the side the keeper stands farther from, seen from the ball. A difference within
    // 1/72 turn (5 degrees) counts as level and goes to the dice.
    if (dl > dr + 1.0f / 72.0f) {
      side = -1.0f;
    } else if (dl < dr - 1.0f / 72.0f) {
      side = 1.0f;
    } else {
      const std::uint32_t r = MATH_simRandom();
      // An accurate player picks the keeper's side one time in four, others one time in two.
      const bool keeperSide = accuracy >= 90 ? (r & 3u) == 1u : (r & 1u) != 0u;
      const float kx = pos(keeper)[0];
      // A keeper exactly in the middle gives 0, which sends the shot down the centre.
      const float ks = kx > 0.0f ? 1.0f : kx < 0.0f ? -1.0f : 0.0f;
      side = keeperSide ? ks : -ks;
    }
    const int own = p->team ? p->team->side : 0;
    const bool behind = goalsOf(own) < goalsOf(1 - own);
    // A side that is behind aims slightly farther from the post.
    target[0] = kPost * (behind ? 0.46f : 0.47f) * side;
  }
  const PlayerRecord* first = p->team && p->team->opponent && p->team->opponent->playerCount > 0
                                  ? p->team->opponent->players[0] : nullptr;
  // Needs the x chosen above, since the power grows with the distance to the target. At 600 units
  // it is 0.91 - 0.05 = 0.86.
  if (!header && first && dist(pos(first), g_ball.position) > 100.0f) {
    target[1] = 68.48f;
    *power = clampf(CPUAI_shotPowerByDistance(target) - 0.05f, 0.8f, 1.0f);
  }
  // Last, so that the cut also applies to a power recomputed just above.
  if (!keeper) {
    target[0] = 0.0f;
    *power -= 0.1f;
  }
}

bool CPUAI_pickBadShotTarget(PlayerRecord* p, std::int32_t chance, float target[3], float* power) {
  const CpuDecisionTables& t = *CPUAI_decisionTables();
  // Alone with no keeper in the way he does not miss on purpose.
  if (t.breakaway && !t.guardingKeeper) return false;
  const int own = p->team ? p->team->side : 0;
  const std::int32_t lead = goalsOf(own) - goalsOf(1 - own);
  float c = static_cast<float>(chance);
  const float f = matchFraction();
  // A side level or ahead misses more until 90 percent of the match is played. Chance 20 and a
  // lead of two give 20 + 80 * 0.3 = 44, which a strength ratio of 1.1 brings to 40.
  if (lead >= 0 && f < 0.9f) {
    static const float kShare[5] = {0.1f, 0.2f, 0.3f, 0.45f, 0.65f};
    const int l = lead > 4 ? 4 : lead;
    c = c + (100.0f - c) * kShare[l];
    c /= clampf(TEAM_getStrengthRatio(own, 1 - own), 0.5f, 2.0f);
    c = clampf(c, 10.0f, 80.0f);
    // Applied after the clamp, so it can pass 80: a level side without a shot in the first third
    // goes from 40 to 70.
    if (l == 0 && g_statistics.sides[own].shots == 0 && f < 0.33f) c += (100.0f - c) / 2.0f;
  }
  if (!(static_cast<float>(roll()) < c)) return false;
  // A second, separate roll picks the kind of miss, so the kind does not depend on how narrowly
  // the first one passed.
  const std::int32_t o = roll();
  target[2] = CPUAI_attackedGoalZ(p);
  const PlayerRecord* keeper = p->team && p->team->opponent ? p->team->opponent->goalkeeper : nullptr;
  const float fo = static_cast<float>(o);
  if (keeper && dist(pos(keeper), pos(p)) < 600.0f) {
    target[1] = 0.0f;
    if (o < 40) {
      // Rolls 0 to 39 land 211 to 289 from the centre, outside the 201 of kHalfGoal; 40 to 79
      // mirror this on the other side.
      target[0] = 2.0f * fo + kHalfGoal + 10.0f;
      *power = 0.6f;
    } else if (o < 80) {
      target[0] = -(2.0f * fo - 80.0f) - kHalfGoal - 10.0f;
      *power = 0.6f;
    } else {
      target[0] = pos(keeper)[0];
      *power = 0.3f;
    }
  } else {
    target[1] = 136.96f;
    if (o < 45) {
      target[0] = kHalfGoal + 2.0f * fo + 10.0f;
      *power = 0.9f;
    } else if (o < 90) {
      target[0] = -kHalfGoal - (2.0f * fo - 80.0f) - 10.0f;
      *power = 0.9f;
    } else {
      // With o at 90 the span is 201 + 90 = 291, so this shot may end up inside or outside the
      // goal's width.
      const std::int32_t span = static_cast<std::int32_t>(kPost / 2.0f) + o;
      target[0] = static_cast<float>(MATH_simRandomRange(-span, span));
      *power = 1.2f;
    }
  }
  return true;
}

void CPUAI_getShotTarget(PlayerRecord* p, float target[3], float* power) {
  *power = 0.7f;
  target[0] = target[1] = 0.0f;
  CPUAI_pickShotTarget(p, target, power);
  target[2] = CPUAI_attackedGoalZ(p);
}

float CPUAI_aimShot(PlayerRecord* p, float hint) {
  const float* at = pos(p);
  // From beyond the goal line no heading to the goal makes sense, so the hint stands.
  if (std::fabs(at[2]) > g_pitch.halfLength) return hint;
  float target[3] = {0.0f, 0.0f, CPUAI_attackedGoalZ(p)};
  float power = 0.7f;
  const int side = p->team ? p->team->side : 0;
  // The bad target gets the first say; when its roll fails, the regular target fills both values.
  // Only the x goes into the heading.
  if (!CPUAI_pickBadShotTarget(p, DIFFICULTY_getValue(2, side), target, &power)) CPUAI_getShotTarget(p, target, &power);
  const float a[3] = {target[0], 0.0f, CPUAI_attackedGoalZ(p)};
  const float b[3] = {-target[0], 0.0f, a[2]};
  const float ha = headingFrom(g_ball.position, a), hb = headingFrom(g_ball.position, b);
  // Of the target and its mirror image the one nearer the hint wins, so he does not swing across
  // his body for the side the dice chose.
  return std::fabs(wrap(hb - hint)) < std::fabs(wrap(ha - hint)) ? hb : ha;
}

float CPUAI_shotSpeed(PlayerRecord* p, float b, float d, std::uint32_t flags) {
  const float acc = static_cast<float>(attr(p, 13)), pow = static_cast<float>(attr(p, 14));
  const float balance = static_cast<float>(attr(p, 3)), strength = static_cast<float>(attr(p, 16));
  // Accuracy 50 with power 0.5 gives 1.0 * 30 = 30.
  float e = (0.95f + 0.001f * acc) * (16.0f * std::fmin(b, 1.0f) + 22.0f);
  // Beyond 1200 both distance steps apply, one on top of the other. At 1152 with b 1 and pow 50,
  // 38 becomes 38 * 1.1 = 41.8, under the cap of 44.
  if (d > 576.0f) e = std::fmin((0.95f + 0.001f * pow) * e * (0.9f + b * d / 5760.0f), 4.0f * b + 40.0f);
  if (d > 1200.0f) e = std::fmin((0.95f + 0.001f * pow) * e * (0.9f + b * d / 12000.0f), 8.0f * b + 42.0f);
  const float t = g_shot.turn;
  // Balance wins back the loss from turning: turn 0.25 and balance 60 give 1 - 0.125 + 0.075 =
  // 0.95. The cap of 35 holds even at balance 100.
  if (t > 0.125f) e = std::fmin(e * (1.0f - t / 2.0f + balance * t / 2.0f / 100.0f), 35.0f);
  if (g_shot.stage <= 1) {
    // The earlier the stage, the larger the second loss: a quarter of the turn at stage 0, a tenth
    // at stage 1.
    const float t2 = t * (0.25f - 0.15f * static_cast<float>(g_shot.stage));
    e = std::fmin(e * (1.0f - 2.0f * t2 + balance * 2.0f * t2 / 100.0f), 38.0f);
  }
  const PlayerRecord* ch = p && p->team ? ai::challenger(*p->team) : nullptr;
  if (ch && ch->taskId == kJostleTask)
    e = std::fmin(e * (0.95f + 0.0005f * balance) * (0.95f + 0.0005f * strength), 35.0f);
  e *= (flags & SHOT_HARD) ? 1.05f : 0.95f;
  const bool placed = CPUAI_isActionLocked(p);
  // A placed shot uses the near band at any distance. The band is applied before the configured
  // factor, which can therefore carry the speed outside it.
  if (placed || d < 576.0f)
    e = clampf(e, 28.0f, 40.0f) * CONFIG_getFloat("NEAR_SHOT_SPEED_FACTOR");
  else if (d < 1200.0f)
    e = clampf(e, 33.0f, 45.0f) * CONFIG_getFloat("MID_SHOT_SPEED_FACTOR");
  else if (d < 1920.0f)
    e = clampf(e, 38.0f, 50.0f) * CONFIG_getFloat("LONG_SHOT_SPEED_FACTOR");
  else
    e = clampf(e, 42.0f, 52.0f);
  // These come after the bands, otherwise the lower limits would lift a weak shot again.
  if (flags & SHOT_WEAK) e = std::fmin(e * 0.8f, 35.0f);
  if (flags & SHOT_CAP_30) e = std::fmin(e, 30.0f);
  return e;
}

bool CPUAI_rollFullPowerShot(PlayerRecord* p) {
  const std::int32_t q = attr(p, 3);
  // The thresholds have to fall in this order, as the first one exceeded decides.
  std::int32_t chance = q > CONFIG_getInt("ATTRIBUTE_EX")     ? 10
                        : q > CONFIG_getInt("ATTRIBUTE_GOOD") ? 20
                        : q > CONFIG_getInt("ATTRIBUTE_AVG")  ? 40
                                                              : 60;
  const float goal[3] = {0.0f, 0.0f, CPUAI_attackedGoalZ(p)};
  if (dist(pos(p), goal) < 1200.0f) chance += 20;
  return chance >= roll();
}

bool CPUAI_strikeAsCollision(PlayerRecord* p, const float n[3], float k, float e, float f) {
  const float* w = g_ball.velocity;
  const float r[3] = {w[0] - k * n[0], w[1] - k * n[1], w[2] - k * n[2]};
  // Speed of the ball relative to the foot along n, which must have length 1. A positive value
  // means they part, and nothing has been changed yet, so the caller can still strike directly.
  const float i = r[0] * n[0] + r[1] * n[1] + r[2] * n[2];
  if (i > 0.0f) return false;
  MATCH_extendBusyFrame(3);
  float out[3];
  // Reverses the normal part scaled by e and keeps the share f of the sideways part. A resting
  // ball hit at 30 with e 0.1 leaves at 33.
  for (int j = 0; j < 3; ++j) out[j] = w[j] - n[j] * i * (1.0f + e) - (1.0f - f) * (r[j] - n[j] * i);
  BALL_kickWithVelocity(p, out, 0.0f, 4, KICK_SHOT);
  return true;
}

float CPUAI_headerSpeed(PlayerRecord* p, float b, std::uint32_t flags) {
  // Power 1 and heading attribute 50 without the full-header flag give 21 * 0.9 * 1.0 = 18.9.
  float e = 6.0f * std::fmin(b, 1.0f) + 15.0f;
  if (!(flags & SHOT_FULL_HEADER)) e *= 0.9f;
  e *= 0.9f + 0.002f * static_cast<float>(attr(p, 6));
  return std::fmin(e, 30.0f);
}

// Reads the prediction of the ball just struck, so it has to run after the kick.
bool CPUAI_applyShotCurve(PlayerRecord* p, float curve) {
  float q[3];
  std::uint32_t flags = 0;
  for (int i = 1; i < 480; ++i) {
    if (!BALL_predictState(i, true, q, &flags)) return false;
    if (flags & (0x40u | 0x4000000u)) return false;
    if (std::fabs(q[2]) > g_pitch.halfLength - 16.0f) {
      // A ball crossing within half of kHalfGoal from the centre is left straight.
      if (std::fabs(q[0]) < 100.704f) return false;
      // Passes on the straight shot's own arrival point and tick, so the bend changes the path and
      // not the destination.
      BALL_passToPoint(p, q, i, curve, KICK_SHOT, false, false);
      return true;
    }
  }
  return false;
}

std::uint32_t CPUAI_decideShot(PlayerRecord* p, float aim, float b, std::uint32_t flags, float hint) {
  if (!p) return 0;
  g_shot.shooter = p;
  const float goal[3] = {0.0f, 0.0f, CPUAI_attackedGoalZ(p)};
  const float d = octagonal(pos(p), goal);
  // A human aims with the stick (his order's heading, the hint as fallback);
  // the computer aims itself.
  float m;
  if (p->controller) {
    // Rolled before the aim, because the aim takes the power too.
    if ((flags & SHOT_FULL_POWER) && CPUAI_rollFullPowerShot(p)) b = 1.0f;
    m = USERACTION_aimShotFromStick(p, aim, hint, b);
  } else {
    m = CPUAI_aimShot(p, hint);
  }
  const bool header = (flags & SHOT_HEADER) != 0;
  const float s = header ? CPUAI_headerSpeed(p, b, flags) : CPUAI_shotSpeed(p, b, d, flags);
  const bool placed = CPUAI_isActionLocked(p);
  float v = USERACTION_getShotElevationAtSpeed(p, s, d, placed);
  float u[3];
  // Captures m and v by reference and yields a unit vector; it has to run again whenever v
  // changes.
  auto direction = [&]() {
    u[0] = std::sin(m * kTwoPi) * std::cos(v * kTwoPi);
    u[1] = std::sin(v * kTwoPi);
    u[2] = std::cos(m * kTwoPi) * std::cos(v * kTwoPi);
  };
  direction();
  float c0 = (flags & SHOT_CURVE_RIGHT) ? 0.1373291f : (flags & SHOT_CURVE_LEFT) ? -0.1373291f : 0.0f;
  if (flags & SHOT_CURVE_SOFT) c0 *= 0.67f;
  float c = (PLAYER_getAttributeFactor(p, 13) * 0.67f + PLAYER_getAttributeFactor(p, 14) * 0.33f) * c0;
  // Full curve needs a power inside a window that widens with accuracy, 0.7 to 0.9 at 100; outside
  // it a third remains.
  if (!(b > 0.7f && b < 0.75f + 0.0015f * static_cast<float>(attr(p, 13)))) c *= 0.33f;
  // A side with a human strikes a first-time ball like a collision of the foot with it.
  bool struck = false;
  const bool humanSide = p->team && p->team->humanCount > 0;
  if (humanSide && (g_shot.stage <= 1 || (flags & SHOT_FIRST_TIME))) {
    const float y = g_ball.position[1];
    float k = s, e = 0.1f, f = 0.15f;
    if (y > 16.0f && !header) {
      k = 0.8f * s;
      e = 0.25f;
      f = 0.4f;
      // In turns: power 1 lifts by 0.0278, about 10 degrees, and power 0 by 2. Accurate players
      // halve it more often.
      float lift = 0.02222f * b + 0.00556f;
      if (roll() < attr(p, 13) / 3) lift /= 2.0f;
      v += lift;
    } else {
      if (y > 16.0f) v = std::fmax(v + (b - 0.75f) * 0.00556f, 0.0f);
      if (header && y > 80.0f && placed) v -= (1.5f - b) * 0.00556f;
    }
    direction();
    struck = CPUAI_strikeAsCollision(p, u, k, e, f);
  }
  // Also catches a collision refused because the ball was already outrunning the foot.
  if (!struck) {
    const float velocity[3] = {s * u[0], s * u[1], s * u[2]};
    BALL_kickWithVelocity(p, velocity, 0.0f, 4, KICK_SHOT);
  }
  if (placed) c = 0.0f;
  // Zeroed on failure, so the call below is given the curve actually applied.
  if (std::fabs(c) > 0.001f && !CPUAI_applyShotCurve(p, c)) c = 0.0f;
  BALL_shootAtGoal(p, c, 0, b, 1.0f);
  if (g_ball.validFrames < 200) BALL_extendPrediction(200 - g_ball.validFrames);
  const int side = p->team ? p->team->side : 0;
  // On target: the extended prediction carries the ball into the goal the shooter attacks.
  STATS_logShot(side, p->playerId, (g_ball.flags & BALL_GOAL_FOR_KICKER) != 0);
  return 0;
}

std::int32_t CPUAI_classifyShot(PlayerRecord* p) {
  if (!p) return 0;
  const float goalZ = CPUAI_attackedGoalZ(p);
  const float goal[3] = {0.0f, 0.0f, goalZ};
  const float* at = pos(p);
  const float r = dist(at, goal);
  const float z = std::fabs(at[2] - goalZ), x = std::fabs(at[0]);
  // Tested first, so a tight angle beats closeness: x 900 and z 200 is about 922 away and counts
  // as 2.
  if (r > 2000.0f || (r > 800.0f && x > 3.0f * z)) return 2;
  if (r < 1000.0f && x < z) return 1;
  if (USERACTION_laneOpenness(p, headingFrom(at, goal)) > 0.5f) return 3;
  return 0;
}

void CPUAI_setDecisionFlags(std::uint32_t* flags, PlayerRecord* shooter) {
  static const std::uint32_t kClassBit[4] = {0u, SHOT_EVENT_CENTRAL, SHOT_EVENT_FAR, SHOT_EVENT_OPEN};
  // The table is indexed by the class, so its order has to match the values CPUAI_classifyShot
  // returns.
  const std::uint32_t bit = kClassBit[CPUAI_classifyShot(shooter)];
  // Taken before the null check, so the class is used up even when there are no flags to write.
  const std::int32_t save = CPUAI_takeSaveClass();
  if (!flags) return;
  *flags |= bit;
  if (save == 2) *flags |= SHOT_EVENT_INTO_GOAL;
  if (save == 3) *flags |= SHOT_EVENT_WIDE;
}
