/*
 * Looks for a pass into space near a teammate and rates how safe a pass is. CPUAI_findThroughBall
 * picks the mate nearest the caller's target, builds run points round him and takes the first that
 * passes the time and lane tests, or failing that the one with the widest lane. A single roll at
 * the start can make the pass bad, which flips those tests so that a point opponents can reach is
 * sought. The lane tests read the opponents table of CPUAI_decisionTables, so it has to be current
 * for the same carrier. CPUAI_passSafety is a separate rating from 0 to 1 on the same table.
 */
#include "teamai/cpuai_throughball.h"

#include <algorithm>
#include <cmath>

#include "anim/actor.h"
#include "match/difficulty.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_util.h"
#include "teamai/teamqueries.h"

namespace {

// A sixth of a turn, 60 degrees: the widest gap a lane is credited with on either side.
constexpr float kSixth = 1.0f / 6.0f;
constexpr float kTwoPi = 6.28318530718f;
constexpr float kSafetyMargin = 15.0f;

float octagonal(const float a[3], const float b[3]) {
  const float dx = std::fabs(a[0] - b[0]), dz = std::fabs(a[2] - b[2]);
  // Longer side plus half the shorter: 300 by 400 gives 550 where the true length is 500. It
  // serves for ranking only.
  return std::max(dx, dz) + std::min(dx, dz) * 0.5f;
}

float attackedGoalZ(const PlayerRecord* p) {
  // Direction 1 attacks towards negative z; any other value, or no team, towards positive.
  return p->team && p->team->direction == 1 ? -g_pitch.halfLength : g_pitch.halfLength;
}

// Beyond the boundary of his defending third.
bool outsideOwnThird(const PlayerRecord* p) {
  const float z = PLAYER_getPosition(p)[2], line = g_pitch.halfLength / 3.0f;
  return p->team && p->team->direction == 1 ? z < line : z >= -line;
}

bool inAttackingThird(const PlayerRecord* p) {
  // The line lies a third of the half length past the centre, which leaves exactly a third of the
  // whole pitch beyond it.
  const float z = PLAYER_getPosition(p)[2], line = g_pitch.halfLength / 3.0f;
  return p->team && p->team->direction == 1 ? z < -line : z >= line;
}

bool inAttackingHalf(const PlayerRecord* p) {
  const float z = PLAYER_getPosition(p)[2];
  return p->team && p->team->direction == 1 ? z < 0.0f : z > 0.0f;
}

TeamRecord* opponentsOf(const PlayerRecord* p) { return p && p->team ? p->team->opponent : nullptr; }

}  // namespace

bool CPUAI_rollBadPass(const PlayerRecord* carrier) {
  // Human players and role 0 never get a deliberate bad pass.
  if (!carrier || !carrier->team || carrier->controller || carrier->role == 0) return false;
  return MATH_simRandomRange(0, 100) < DIFFICULTY_getValue(1, carrier->team->side);
}

// Offers points to both sides of the line between the two players, ranked by preference. The ball
// speed is a divisor and must be above 0.
void CPUAI_getRunCandidates(const PlayerRecord* carrier, const PlayerRecord* mate, float ballSpeed,
                            float out[CPUAI_RUN_CANDIDATES][3]) {
  const float goalZ = attackedGoalZ(carrier);
  const float* t = PLAYER_getPosition(mate);
  const float* k = PLAYER_getPosition(carrier);
  const Vec3 from{t[0], t[1], t[2]}, to{k[0], k[1], k[2]};
  float m[4];
  // Taken from the mate to the carrier, so the heading h points back at the carrier.
  MATH_vec2DiffOctDistAngle(&from, &to, m);
  const float h = m[3];
  // Ticks of running before the ball arrives, at least 1: 750 units at speed 30 give 25 - 5 = 20.
  const float s = std::max(m[0] / ballSpeed - 5.0f, 1.0f);
  const float speed = cpuai::bodySpeed(mate);
  const float base = mate->actor ? mate->actor->GetBaseSpeed() : 0.0f;
  // Mean of his present and base speed over those ticks: 4 and 8 for 20 ticks give 120, held
  // between 50 and 300.
  const float v = std::clamp((speed + base) * s * 0.5f, 50.0f, 300.0f);
  // Square to the line, then an eighth of a turn further away from the carrier, each at full and
  // half length, and last a short step towards him.
  const float pairs[CPUAI_RUN_CANDIDATES][2] = {{h + 0.25f, v},  {h + 0.25f, v / 2},  {h - 0.25f, v},
                                                {h - 0.25f, v / 2}, {h + 0.375f, v}, {h + 0.375f, v / 2},
                                                {h - 0.375f, v}, {h - 0.375f, v / 2}, {h, v / 4}};
  const bool attackingHalf = inAttackingHalf(mate);
  for (int i = 0; i < CPUAI_RUN_CANDIDATES; ++i) {
    const float heading = AI_wrapTurns(pairs[i][0]);
    float x = t[0] + pairs[i][1] * std::sin(heading * kTwoPi);
    float z = t[2] + pairs[i][1] * std::cos(heading * kTwoPi);
    const float hw = g_pitch.halfWidth - 800.0f, hl = g_pitch.halfLength - 800.0f;
    // Keeps the points 800 inside the boundary. Both halves of the pitch have to exceed 800,
    // because std::clamp needs its low bound not above the high one.
    x = std::clamp(x, -hw, hw);
    z = std::clamp(z, -hl, hl);
    // A point farther from the goal than the mate loses its backward part in the attacking half
    // and half of it elsewhere: from -600, a step to -800 becomes -700.
    if (std::fabs(goalZ - z) > std::fabs(goalZ - t[2])) z = attackingHalf ? t[2] : t[2] + (z - t[2]) * 0.5f;
    out[i][0] = x;
    out[i][1] = 0.0f;
    out[i][2] = z;
  }
  const float goal[3] = {0.0f, 0.0f, goalZ};
  // Near the goal the points closest to it come first, elsewhere those closest to the mate.
  const float* centre = inAttackingThird(mate) ? goal : t;
  float key[CPUAI_RUN_CANDIDATES];
  int order[CPUAI_RUN_CANDIDATES];
  for (int i = 0; i < CPUAI_RUN_CANDIDATES; ++i) {
    key[i] = octagonal(out[i], centre);
    order[i] = i;
  }
  // Stable, so equal keys keep the order of the table above.
  std::stable_sort(order, order + CPUAI_RUN_CANDIDATES, [&](int a, int b) { return key[a] < key[b]; });
  // Goes through a copy, since reordering in place would overwrite points still to be read.
  float sorted[CPUAI_RUN_CANDIDATES][3];
  for (int i = 0; i < CPUAI_RUN_CANDIDATES; ++i)
    for (int c = 0; c < 3; ++c) sorted[i][c] = out[order[i]][c];
  for (int i = 0; i < CPUAI_RUN_CANDIDATES; ++i)
    for (int c = 0; c < 3; ++c) out[i][c] = sorted[i][c];
}

bool CPUAI_isTargetSafe(const PlayerRecord* mate, const float point[3], float time, float margin, bool bad) {
  // A point off the pitch fails for bad passes as well.
  if (!mate || !CPUAI_isInsidePitch200(point)) return false;
  PlayerRecord* o = TEAM_findNearestPlayer(point, opponentsOf(mate), -1, nullptr);
  // With nobody to intercept, a good pass is safe and a bad one has no taker.
  if (!o) return !bad;
  // The opponent's arrival after the pass. With margin 15, a pass of 40 ticks and an opponent
  // needing 60 leave 20, which suits the good pass and not the bad.
  const float delta = AI_timeToReach(o, point) - time;
  return bad ? delta <= margin : delta >= margin;
}

bool CPUAI_isLaneClear(const PlayerRecord* carrier, const PlayerRecord*, const float point[3], float distance,
                       float time, const CpuTableEntry* opponents, bool bad) {
  // Half the lane's angle: what an opponent covers at 8 per tick, plus 5 degrees. For 40 ticks
  // over 800 units that is about 21.8 + 5 degrees.
  const float phi = AI_wrapTurns(std::atan2(8.0f * time, distance) / kTwoPi + 1.0f / 72.0f);
  const float h = PLAYER_getHeadingToPoint(carrier, point);
  const TeamRecord* opp = opponentsOf(carrier);
  bool blocked = false;
  for (int i = 0; opp && opponents && i < opp->playerCount && i < TEAM_PLAYERS; ++i)
    if (opponents[i].distance < distance && std::fabs(AI_wrapTurns(opponents[i].heading - h)) < std::fabs(phi))
      blocked = true;
  return bad ? blocked : !blocked;
}

float CPUAI_laneClearanceScore(const PlayerRecord* carrier, const PlayerRecord* mate, const float point[3]) {
  const float h = PLAYER_getHeadingToPoint(carrier, point);
  const CpuDecisionTables* t = CPUAI_decisionTables();
  const TeamRecord* opp = opponentsOf(carrier);
  float left = -kSixth, right = kSixth;
  for (int i = 0; opp && i < opp->playerCount && i < TEAM_PLAYERS; ++i) {
    const float a = AI_wrapTurns(t->opponents[i].heading - h);
    // Keeps the nearest opponent on each side of the lane, starting from the sixth of a turn.
    if (a < 0.0f && a > left) left = a;
    if (a >= 0.0f && a < right) right = a;
  }
  const float apart = CPUAI_playerDistance(carrier, mate);
  if (apart <= 0.0f) return 0.0f;
  // The narrower side counts, scaled down by the distance: an open lane scores 0.167 at 600 apart
  // and half that at 1200.
  return std::min(std::fabs(right), std::fabs(left)) / apart * 600.0f;
}

bool CPUAI_checkRunTarget(const PlayerRecord* carrier, const PlayerRecord* mate, const float point[3],
                          float upperSpeed, float* time, bool bad) {
  const float d = AI_planarDistance(PLAYER_getPosition(carrier), point);
  // The later of ball and runner sets the time, since the pass is complete only when both are
  // there.
  const float t = std::max(d / upperSpeed, CPUAI_timeAtBaseSpeed(mate, point));
  // Written before the tests, so the caller gets a time even when the point is refused.
  if (time) *time = t;
  if (!CPUAI_isTargetSafe(mate, point, t, kSafetyMargin, bad)) return false;
  // Half the time narrows the lane angle, which admits riskier passes in the attacking third.
  const float tau = inAttackingThird(mate) ? t / 2.0f : t;
  return CPUAI_isLaneClear(carrier, mate, point, d, tau, CPUAI_decisionTables()->opponents, bad);
}

// The target is input and output: its x and z choose the mate, then the chosen point replaces
// them. When no point is found they stay and only the height is zeroed.
PlayerRecord* CPUAI_findThroughBall(PlayerRecord* carrier, PlayerRecord* fallback, float angleLimit, float heading,
                                    float speedSpread, float ballSpeed, float target[3], float* time) {
  if (!carrier || !carrier->team || !target) return fallback;
  const bool bad = CPUAI_rollBadPass(carrier);
  const TeamRecord& team = *carrier->team;
  PlayerRecord* mate = nullptr;
  float nearest = 0.0f;
  for (int i = 0; i < team.playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* m = team.players[i];
    // The mate may stand within twice the angle limit, while his run points are held to the limit
    // itself.
    if (!m || m == carrier || !CPUAI_isInHeading(carrier, PLAYER_getPosition(m), 2.0f * angleLimit, heading, nullptr))
      continue;
    const float d = AI_planarDistance(PLAYER_getPosition(m), target);
    if (!mate || d < nearest) {
      mate = m;
      nearest = d;
    }
  }
  if (!mate) return fallback;
  float points[CPUAI_RUN_CANDIDATES][3];
  CPUAI_getRunCandidates(carrier, mate, ballSpeed, points);
  PlayerRecord* receiver = nullptr;
  float chosenTime = 0.0f;
  int chosen = -1;
  // Stops at the first point that passes, so the order from CPUAI_getRunCandidates is the order of
  // preference.
  for (int i = 0; i < CPUAI_RUN_CANDIDATES && chosen < 0; ++i) {
    if (!CPUAI_isInHeading(carrier, points[i], angleLimit, heading, nullptr)) continue;
    float t = 0.0f;
    if (CPUAI_checkRunTarget(carrier, mate, points[i], ballSpeed + speedSpread, &t, bad)) {
      chosen = i;
      chosenTime = t;
    }
  }
  // Only a good pass settles for the best lane; a bad one without a fitting point goes on with the
  // caller's target.
  if (chosen < 0 && !bad) {
    // Below any possible score, so a point scoring 0 can still be chosen.
    float bestScore = -1.0f;
    for (int i = 0; i < CPUAI_RUN_CANDIDATES; ++i) {
      if (!CPUAI_isInHeading(carrier, points[i], angleLimit, heading, nullptr)) continue;
      const float score = CPUAI_laneClearanceScore(carrier, mate, points[i]);
      if (score > bestScore) {
        bestScore = score;
        chosen = i;
        const float d = AI_planarDistance(PLAYER_getPosition(carrier), points[i]);
        chosenTime = std::max(d / (ballSpeed + speedSpread), CPUAI_timeAtBaseSpeed(mate, points[i]));
      }
    }
  }
  if (chosen >= 0) {
    target[0] = points[chosen][0];
    target[2] = points[chosen][2];
    receiver = mate;
    if (time) *time = chosenTime;
  }
  target[1] = 0.0f;
  if (bad && outsideOwnThird(carrier)) {
    PlayerRecord* o = TEAM_findNearestPlayer(target, opponentsOf(carrier), -1, nullptr);
    // The returned receiver may be an opponent here, provided he would arrive less than 10 ticks
    // ahead of the pass and is outside his own third.
    if (o && AI_timeToReach(o, target) - (time ? *time : chosenTime) > -10.0f && outsideOwnThird(o)) return o;
  }
  return receiver ? receiver : fallback;
}

float CPUAI_passSafety(const float from[3], const float target[3], float ticks, const PlayerRecord* passer,
                       float angleLimit) {
  if (!from || !target || !passer || angleLimit <= 0.0f) return 0.0f;
  float y = 1.0f;
  if (PlayerRecord* o = TEAM_findNearestPlayer(target, opponentsOf(passer), -1, nullptr)) {
    const float m = AI_timeToReach(o, target) - ticks;
    // An opponent who gets there first makes the pass worthless; 30 ticks to spare earn the full
    // share.
    if (m < 0.0f) return 0.0f;
    y = std::min(m, 30.0f) / 30.0f;
  }
  const float dx = target[0] - from[0], dz = target[2] - from[2];
  const float h = std::atan2(dx, dz) / kTwoPi, d = std::sqrt(dx * dx + dz * dz);
  float e = angleLimit;
  const CpuDecisionTables* t = CPUAI_decisionTables();
  const TeamRecord* opp = opponentsOf(passer);
  for (int i = 0; opp && i < opp->playerCount && i < TEAM_PLAYERS; ++i) {
    // Opponents up to 160 beyond the target still count, as they can step back into the lane.
    if (!(t->opponents[i].distance < d + 160.0f)) continue;
    const float a = std::fabs(AI_wrapTurns(t->opponents[i].heading - h));
    if (a < e) e = a;
  }
  // With a limit of 0.1, an opponent 0.05 off the line and 15 ticks to spare: 0.35 + 0.15 = 0.5.
  return 0.7f * e / angleLimit + 0.3f * y;
}
