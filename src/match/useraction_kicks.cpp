/*
 * Turns a human player's stick heading and gauge power into the numbers a kick needs: shot
 * heading, spread and elevation, lob target and flight time, and whether a cross suits a header.
 * Headings are fractions of a turn and are wrapped after arithmetic so that differences take the
 * short way round. The shot and lob code reads its tuning values from the configuration on each
 * call, and the two crossing zones decide when lob headings are bent and when a header is
 * considered. Some results draw random numbers, so repeating a call may give a different answer.
 */
#include "match/useraction_kicks.h"

#include <algorithm>
#include <cmath>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/kicks.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/services.h"
#include "match/useraction.h"
#include "match/controller.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

constexpr float kDeg22 = 0.0611f;  // 22 degrees in turns

float wrap(float h) {
  // Brings a heading into -0.5 up to but not including 0.5: 0.75 becomes -0.25 and 0.5 becomes
  // -0.5. The line below catches a result that rounding leaves at 0.5.
  h -= std::floor(h + 0.5f);
  return h >= 0.5f ? h - 1.0f : h;
}

float sign(float v) { return v < 0.0f ? -1.0f : (v > 0.0f ? 1.0f : 0.0f); }

const float* pos(const PlayerRecord* p) { return PLAYER_getPosition(p); }

// The x difference goes first, so heading 0 points along positive z, matching the sine for x and
// cosine for z used for shot elevation.
float bearing(const float a[3], const float b[3]) { return MATH_atan2Rev(b[0] - a[0], b[2] - a[2]); }

float groundDistance(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

// The z of the goal line the team attacks.
float attackedGoalZ(const TeamRecord* team) {
  return team && team->direction == 1 ? -g_pitch.halfLength : g_pitch.halfLength;
}

float facingOf(const PlayerRecord* p) { return p->actor ? p->actor->GetFacing() : 0.0f; }

bool actionLocked(const PlayerRecord* p) {
  const auto f = MATCH_teamQueries().actionLocked;
  return f && f(p);
}

bool forcedAction(const PlayerRecord* p) {
  const auto f = MATCH_teamQueries().forcedAction;
  return f && f(p);
}

bool insideShrunkPitch(const float p[3], float margin) {
  return std::fabs(p[0]) <= g_pitch.halfWidth - margin && std::fabs(p[2]) <= g_pitch.halfLength - margin;
}

bool inAngleBand(float a, float b) {
  const float d = std::fabs(wrap(a - b));
  // The two directions must differ by 30 to 135 degrees, which rejects both nearly parallel and
  // nearly opposite lines.
  return d >= 1.0f / 12.0f && d <= 3.0f / 8.0f;
}

bool crossingZone(const TeamRecord* team, const float p[3], float zMin) {
  if (g_matchState.phase != 9 || !team) return false;
  if (!(std::fabs(p[0]) > g_pitch.halfPenaltyAreaWidth - 160.0f) || !(std::fabs(p[2]) > zMin)) return false;
  // Keeps only the end the team attacks: with direction 1 that is negative z, so a position at z
  // of 0 or more is refused.
  return p[2] >= 0.0f ? team->direction != 1 : team->direction != 0;
}

}  // namespace

std::int32_t USERACTION_framesForKick(const PlayerRecord* player, const float point[3], float speed) {
  const float* p = pos(player);
  const float d = groundDistance(p, point);
  // The allowed speed range rises with distance. At 1200 units a requested speed of 18 is raised
  // to 20; at exactly 1000 the lowest range still applies.
  float lo = 15.0f, hi = 25.0f;
  if (d > 1800.0f) {
    lo = 25.0f;
    hi = 40.0f;
  } else if (d > 1000.0f) {
    lo = 20.0f;
    hi = 30.0f;
  }
  return BALL_framesToCover(p, point, std::clamp(speed, lo, hi));
}

float USERACTION_getShotError(const PlayerRecord* player, float power, float distance) {
  // The first tenth of the gauge adds no error.
  const float over = std::max(0.0f, power - 0.1f);
  const bool forced = actionLocked(player);
  if (!forced && power >= 1.0f)
    return distance < 1000.0f ? 0.0347f : 0.0347f + std::min(distance, 4000.0f) * 4.1667e-6f;
  if (forced) {
    // A locked action starts at 2 degrees and adds one degree per unit of excess power. The
    // distance form below also gives 2 degrees at 1000 units, so there is no jump, and it stops
    // growing at 2000.
    if (distance < 1000.0f) return over / 360.0f + 1.0f / 180.0f;
    return std::min(distance, 2000.0f) * 5.5556e-6f + over / 360.0f;
  }
  const float ownGoal = player->team && player->team->direction != 0 ? g_pitch.halfLength : -g_pitch.halfLength;
  // The product is positive when the player stands on his own goal's side of halfway, where the
  // error is a flat 20 degrees.
  if (pos(player)[2] * ownGoal > 0.0f) return 1.0f / 18.0f;
  // Up to 1000 units the base is 5 degrees plus 6 per unit of excess power, so power 0.6 gives 5 +
  // 0.5 * 6 = 8 degrees.
  float m = 1.0f / 72.0f, o = 1.0f / 60.0f;
  if (distance > 1000.0f) {
    const float d = std::min(distance, 4000.0f);
    m = d * 2.7778e-6f + 1.0f / 72.0f;
    o = d * 1.3889e-6f + 1.0f / 60.0f;
  }
  return m + over * o;
}

float USERACTION_laneOpenness(const PlayerRecord* player, float heading) {
  const TeamRecord* other = player->team ? player->team->opponent : nullptr;
  if (!other || other->playerCount <= 0) return 1.0f;
  const float* p = pos(player);
  float open = 1.0f;
  for (int i = 0; i < other->playerCount && i < TEAM_PLAYERS; ++i) {
    const PlayerRecord* o = other->players[i];
    if (!o || PLAYER_octagonalDistance(p, pos(o)) >= 400.0f) continue;
    // An opponent straight along the heading takes away 1 and one 60 degrees off takes 0.5. One
    // behind has a negative cosine and adds, and the sum is clamped only after the loop.
    open -= MATH_cosRev(std::fabs(wrap(bearing(p, pos(o)) - heading)));
  }
  return std::clamp(open, 0.0f, 1.0f);
}

float USERACTION_aimShot(const PlayerRecord* player, float heading, float power, bool* keepShot) {
  const float* p = pos(player);
  const float g = attackedGoalZ(player->team);
  // Aiming points lie 24 units inside the posts, so an offset of S from the centre is still
  // between them.
  const float post = g_pitch.halfGoalWidth - 24.0f;
  const float a[3] = {post, 0.0f, g}, b[3] = {-post, 0.0f, g};
  const float hA = bearing(p, a), hB = bearing(p, b);
  const float t = wrap(hA - hB) / 2.0f;
  // c is the bearing midway between the two aiming points and S is half the angle they span; the
  // offsets below are scaled by S.
  const float c = wrap(hB + t);
  const float S = std::fabs(t);
  const float H = wrap(heading);
  const float dev = wrap(H - c);
  const float angle = static_cast<float>(CONFIG_getInt("SHOT_ASSISTED_ANGLE"));
  const float A = angle / 360.0f;
  const float N = static_cast<float>(CONFIG_getInt("SHOT_NEARMISS_ANGLE")) / 360.0f;
  if (keepShot) *keepShot = true;
  // A non-positive assisted angle leaves the stick heading as it is.
  if (!(angle > 0.0f)) return H;
  const float ad = std::fabs(dev);
  // Beyond both angles, a stick within 45 degrees of the way he faces is taken as not aiming at
  // goal. If he faces elsewhere, the code goes on and still finds a heading.
  if (ad > A && ad > N && std::fabs(wrap(facingOf(player) - H)) <= 0.125f) {
    if (keepShot) *keepShot = false;
    return USERACTION_NO_SHOT;
  }
  // The near-miss band lands outside the aiming points: the offset is more than 1.5 S and reaches
  // 2.5 S when the deviation equals N.
  if (ad > A && ad <= N) return wrap(c + S * (dev / N + 1.5f * sign(dev)));
  float h;
  if (ad > S)
    h = wrap(c + S * (dev / A / 3.0f + 2.0f / 3.0f * sign(dev)));
  else if (ad > S / 6.0f)
    h = wrap(c + sign(dev) * (S / 3.0f + 0.4f * (ad - S / 6.0f)));
  else
    h = wrap(c + 2.0f * dev);
  const float centre[3] = {0.0f, 0.0f, g};
  const float toCentre = groundDistance(p, centre);
  // A full gauge pushes the heading wide, to at least F times S from the centre. Close to goal S
  // is large, so the push can reach 22 degrees and is then dropped in favour of h.
  if (power >= 1.0f && toCentre > 320.0f) {
    float F = 1.5f;
    if (toCentre > 1200.0f) F = 1.5f + static_cast<float>(MATH_simRandomRange(0, 100)) * 0.02f;
    float w = wrap(h - c);
    if (w >= 0.0f && w < S * F)
      w = S * F;
    else if (w < 0.0f && w > -S * F)
      w = -S * F;
    const float r = wrap(c + w);
    return std::fabs(wrap(r - h)) < kDeg22 ? r : h;
  }
  return h;
}

float USERACTION_aimShotFromStick(const PlayerRecord* player, float cpuHeading, float fallback, float power) {
  float stick = 0.0f;
  if (!player || !player->controller || !CONTROLLER_getRunHeading(player->controller, &stick)) return fallback;
  float h = USERACTION_aimShot(player, stick, power, nullptr);
  // The stick may only adjust the given heading: a refused shot, or one more than 22 degrees away
  // from it, yields the fallback.
  if (h == USERACTION_NO_SHOT || std::fabs(wrap(cpuHeading - h)) > kDeg22) h = fallback;
  return wrap(h);
}

std::int32_t USERACTION_computeLobTarget(const PlayerRecord* player, float heading, float power, float out[3],
                                         std::int32_t* done) {
  const float* p = pos(player);
  const float dMax = static_cast<float>(CONFIG_getInt("MAX_USER_LOB_DIST")) * 16.0f;
  const float dMin = static_cast<float>(CONFIG_getInt("MIN_USER_LOB_DIST")) * 16.0f;
  float hMax = static_cast<float>(CONFIG_getInt("MAX_USER_LOB_HEIGHT")) * 16.0f;
  float hMin = static_cast<float>(CONFIG_getInt("MIN_USER_LOB_HEIGHT")) * 16.0f;
  if (USERACTION_isInDeepCrossingZone(player->team, p) && CONFIG_getInt("OPTIONS/CROSSINGMODEL") == 1) {
    const float across[3] = {0.0f, 0.0f, p[2]};
    const float a0 = bearing(p, across);
    // Scales the deviation from the line straight across the pitch: with a scale of 0.5, a stick
    // 20 degrees off that line gives a cross 10 degrees off it.
    heading = wrap(a0 + CONFIG_getFloat("CROSS_ANGLE_SCALE") * wrap(heading - a0));
  }
  const int side = player->team ? player->team->side : -1;
  if ((side >= 0 && USERACTION_isTeamSlot13Held(side)) || forcedAction(player)) {
    hMax /= 2.0f;
    hMin /= 2.0f;
  }
  const Vec3 from{p[0], 0.0f, p[2]};
  Vec3 to{};
  // Power 0 reaches the minimum distance, 1 the maximum and 0.5 halfway between; the height below
  // is interpolated in the same way.
  MATH_pointAlongHeading(&from, (dMax - dMin) * power + dMin, heading, &to);
  out[0] = to.x;
  out[1] = 0.0f;
  out[2] = to.z;
  float height = (hMax - hMin) * power + hMin;
  // Applied after the halving above, so a weak lob keeps a height of at least 240 even when a low
  // one was asked for.
  if (power < 0.33f && height < 240.0f) height = 240.0f;
  if (done) *done = 1;
  return BALL_computeLobFlightTicks(g_ball.position[1], out[1], height);
}

bool USERACTION_isHeaderChance(const PlayerRecord* player, const PlayerRecord* mate, const float target[3],
                               std::int32_t ticks) {
  if (!player || !mate || !player->team) return false;
  const float* p = pos(player);
  if (!USERACTION_isInCrossingZone(player->team, p) || !insideShrunkPitch(target, 32.0f)) return false;
  const float g = attackedGoalZ(mate->team);
  const float goal[3] = {0.0f, 0.0f, g};
  const float* m = pos(mate);
  const float mateToGoal = groundDistance(m, goal);
  if (mateToGoal < 384.0f || mateToGoal > 1200.0f) return false;
  const float own[3] = {0.0f, 0.0f, -g};
  float P[3];
  {
    const Vec3 from{m[0], m[1], m[2]};
    Vec3 to{};
    // P lies 240 units behind the mate as seen from the goal he attacks, on the line towards the
    // opposite goal.
    MATH_pointAlongHeading(&from, 240.0f, bearing(m, own), &to);
    P[0] = to.x;
    P[1] = to.y;
    P[2] = to.z;
  }
  const int a7 = player->attributes ? player->attributes[7] : 0;
  const int a6 = mate->attributes ? mate->attributes[6] : 0;
  const int average = (a7 + a6) / 2;
  if (inAngleBand(bearing(p, P), bearing(m, P))) {
    // With an average of 80 the chance is 9 in the deep zone and 21 outside it. When this angle
    // test passes, the draw is final and the target tests below are not reached.
    const int chance = USERACTION_isInDeepCrossingZone(player->team, p) ? average / 20 + 5 : average / 5 + 5;
    return MATH_simRandomRange(0, 100) < chance;
  }
  if (groundDistance(target, goal) > 864.0f || !inAngleBand(bearing(p, target), bearing(m, target))) return false;
  const auto score = MATCH_teamQueries().scoreReceiver;
  // Without the scoring service the mate is assumed to cover 7 units a tick, so 350 units need 50
  // ticks of flight.
  const float need = score ? score(mate, target, 7.0f, -1.0f) : groundDistance(m, target) / 7.0f;
  if (static_cast<float>(ticks) < need) return false;
  // The target must bring the mate at least 144 units closer to goal.
  if (groundDistance(target, goal) + 144.0f > mateToGoal) return false;
  // Better attributes lower the bar: an average of 80 needs a draw of 45 or more.
  return MATH_simRandomRange(0, 100) >= 125 - average;
}

float USERACTION_getShotElevation(const PlayerRecord* shooter, float power, float distance, bool placed) {
  return USERACTION_getShotElevationAtSpeed(shooter, 16.0f * power + 22.0f, distance, placed);
}

float USERACTION_getShotElevationAtSpeed(const PlayerRecord* shooter, float speed, float distance, bool placed) {
  const float* from = g_ball.position;
  const float h = shooter && shooter->actor ? shooter->actor->GetFacing() : 0.0f;
  // The aim follows the way the shooter faces, not the stick, at height 20 for a placed shot and
  // 60 otherwise.
  const float to[3] = {from[0] + distance * MATH_sinRev(h), placed ? 20.0f : 60.0f,
                       from[2] + distance * MATH_cosRev(h)};
  const int ticks = BALL_framesToCover(from, to, speed);
  float v[3] = {0.0f, 0.0f, 0.0f};
  // With no solution the elevation is 0, a flat shot.
  if (!BALL_solveVelocity(to, 0.0f, ticks, v)) return 0.0f;
  return MATH_atan2Rev(v[1], std::sqrt(v[0] * v[0] + v[2] * v[2]));
}

void USERACTION_applyHeadingAssist(const PlayerRecord*, float*, float*) {}

bool USERACTION_isInCrossingZone(const TeamRecord* team, const float position[3]) {
  // Starts 576 units farther from the goal line than the deep zone and shares its width test, so a
  // position in the deep zone is in this one too.
  return crossingZone(team, position, g_pitch.penaltyLineZ - 576.0f);
}

bool USERACTION_isInDeepCrossingZone(const TeamRecord* team, const float position[3]) {
  return crossingZone(team, position, g_pitch.penaltyLineZ);
}

bool USERACTION_isCrossIntoBox(const PlayerRecord* player, const float target[3]) {
  if (!player || !player->team || !USERACTION_isInCrossingZone(player->team, pos(player))) return false;
  // The end the opponents defend: a team of direction 1 attacks the goal at negative z.
  return FIELD_isInSidePenaltyArea(player->team->direction == 1 ? 0 : 1, target);
}
