/*
 * Judges passes on the ground plane, with headings in turns and times in ticks.
 * PASSASSIST_evaluateCandidates completes candidates from heading and distance tables, and
 * PASSASSIST_pickTarget feeds it the shared decision tables. PASSASSIST_scoreReceiver turns a
 * player and a point into a running time, and both searches around a point compare those times,
 * not distances. The addressed receiver is shared state that overrides the search among
 * team-mates; the controls hint is independent of the passing code.
 */
#include "teamai/passassist.h"

#include <cmath>
#include <cstdio>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_decision.h"
#include "teamai/voronoi.h"

namespace {

constexpr float kSixth = 1.0f / 6.0f;
constexpr float kClearGap = 0.083333336f;
constexpr float kMaxLead = 1.0f / 36.0f;
constexpr float kTwoPi = 6.28318530718f;
constexpr float kNoTime = 60000.0f;

// Stays in force until the setter changes it. Null switches off the shortcut in
// PASSASSIST_findReceiverNear, since empty slots are skipped before the comparison.
PlayerRecord* g_addressed = nullptr;
char g_hint[64] = {};
std::int32_t g_hintValue = 0;
std::int32_t g_hintTick = 0;

int indexIn(const TeamRecord* t, const PlayerRecord* p) {
  if (!t) return -1;
  for (int i = 0; i < TEAM_PLAYERS; ++i)
    if (t->players[i] == p) return i;
  return -1;
}

bool excludedTask(std::int32_t task) {
  return task == 8 || task == 9 || task == 30 || task == 40 || task == 44 || task == 55;
}

float topSpeedOf(const PlayerRecord* p) { return p->actor ? p->actor->GetMaxSpeed() : 9.0f; }

}  // namespace

bool PASSASSIST_isInPassCone(const PlayerRecord* passer, const PlayerRecord* candidate, float maxDistance,
                             float minDistance, float stickHeading, float maxAngle) {
  if (!passer || !candidate) return false;
  const float* at = PLAYER_getPosition(candidate);
  const Vec3 ball{g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  const Vec3 to{at[0], at[1], at[2]};
  float m[4];
  MATH_vec2DiffOctDistAngle(&ball, &to, m);
  if (passer->role != 0 && std::fabs(m[2]) > 0.7f * maxDistance) return false;
  if (m[0] > maxDistance || m[0] < minDistance) return false;
  return AI_headingDelta(m[3] - stickHeading) <= maxAngle;
}

void PASSASSIST_evaluateCandidates(const PlayerRecord* passer, PassCandidate* candidates, int count,
                                   const CpuTableEntry* mates, const CpuTableEntry* opponents) {
  if (!passer || !passer->team || !candidates || !mates || !opponents) return;
  const float* from = PLAYER_getPosition(passer);
  const TeamRecord* opp = passer->team->opponent;
  const int opponentsCount = opp ? opp->playerCount : 0;
  for (int n = 0; n < count; ++n) {
    PassCandidate& c = candidates[n];
    const int i = indexIn(passer->team, c.player);
    if (i < 0) continue;
    const float d = mates[i].distance, h = mates[i].heading;
    // The gap starts a sixth of a turn wide on each side, so opponents further off the line change
    // nothing and clearance cannot exceed 1/6.
    float left = -kSixth, right = kSixth;
    for (int k = 0; k < opponentsCount && k < TEAM_PLAYERS; ++k) {
      // Opponents standing 200 units or more deeper than the receiver are left out of the gap.
      if (!(opponents[k].distance < d + 200.0f)) continue;
      const float a = AI_wrapTurns(opponents[k].heading - h);
      if (a < 0.0f && a > left) left = a;
      if (a >= 0.0f && a < right) right = a;
    }
    c.clearance = std::fabs(right) <= std::fabs(left) ? std::fabs(right) : std::fabs(left);
    c.clear = c.clearance > kClearGap ? 1 : 0;
    // Half of u is the middle of the gap. With opponents at -0.02 and 0.10, u is 0.08 and its
    // half, 0.04, exceeds 1/36, so the lead is 0.028 turns towards the open side. Clearance is the
    // smaller 0.02, so this candidate is not marked clear.
    const float u = right + left;
    float w = 0.0f;
    if (u != 0.0f) w = std::fabs(u) * 0.5f < kMaxLead ? u * 0.5f : std::copysign(kMaxLead, u);
    const float heading = AI_wrapTurns(h + w);
    const float reach = d * std::cos(std::fabs(u) * 0.5f * kTwoPi);
    float x = from[0] + reach * std::sin(heading * kTwoPi);
    float z = from[2] + reach * std::cos(heading * kTwoPi);
    const float hw = g_pitch.halfWidth - 200.0f, hl = g_pitch.halfLength - 200.0f;
    x = x < -hw ? -hw : (x > hw ? hw : x);
    z = z < -hl ? -hl : (z > hl ? hl : z);
    c.targetX = x;
    c.targetZ = z;
    const float target[3] = {x, 0.0f, z};
    c.reachTime = AI_timeToReach(c.player, target);
    c.marker = VORONOI_findNearestOpponent(c.player);
    const float* at = PLAYER_getPosition(c.player);
    c.markerDistance = c.marker ? AI_planarDistance(at, PLAYER_getPosition(c.marker)) : 0.0f;
    const float a = std::fabs(at[0] - g_pitch.halfWidth), b = std::fabs(at[0] + g_pitch.halfWidth);
    c.touchlineDistance = a < b ? a : b;
    c.targetDistance = AI_planarDistance(from, target);
  }
}

int PASSASSIST_pickTarget(const PlayerRecord* passer, PassCandidate* candidates, int count) {
  const CpuDecisionTables* t = CPUAI_decisionTables();
  PASSASSIST_evaluateCandidates(passer, candidates, count, t->mates, t->opponents);
  return count;
}

float PASSASSIST_scoreReceiver(const PlayerRecord* player, const float point[3], float topSpeed, float distance) {
  if (!player || !point) return kNoTime;
  const float* at = PLAYER_getPosition(player);
  if (distance < 0.0f) distance = AI_planarDistance(at, point);
  const Animation::KOVAActor* a = player->actor;
  const float direction = a ? a->GetMoveDirection() : 0.0f;
  const float speed = a ? a->speed : 0.0f;
  return PLAYER_estimateTurnRunTime(distance, PLAYER_getHeadingToPoint(player, point), direction, speed, topSpeed);
}

PlayerRecord* PASSASSIST_findReceiverNear(const PlayerRecord* passer, const float point[3]) {
  if (!passer || !passer->team || !point) return nullptr;
  float q[3] = {point[0], 0.0f, point[2]};
  // Points less than 160 units outside the lines go through the clamp; one further out is searched
  // for where it lies.
  if (std::fabs(q[0]) < g_pitch.halfWidth + 160.0f && std::fabs(q[2]) < g_pitch.halfLength + 160.0f)
    CPUAI_clampToPitch(&q[0], &q[2], 96.0f);
  const bool beyondGoalLine = std::fabs(q[2]) > g_pitch.halfLength;
  const TeamRecord* own = passer->team;
  PlayerRecord* ownBest = nullptr;
  float tOwn = kNoTime;
  for (int i = 0; i < own->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* m = own->players[i];
    if (!m || m == passer || excludedTask(m->taskId) || (beyondGoalLine && m->role == 0)) continue;
    // The addressed player wins without a time comparison, but only if he passed the exclusions
    // above and plays for the passer's side.
    if (m == g_addressed) return m;
    const float t = PASSASSIST_scoreReceiver(m, q, topSpeedOf(m), -1.0f);
    if (t < tOwn) {
      tOwn = t;
      ownBest = m;
    }
  }
  PlayerRecord* oppBest = nullptr;
  float tOpp = kNoTime;
  if (const TeamRecord* opp = own->opponent) {
    for (int i = 0; i < opp->playerCount && i < TEAM_PLAYERS; ++i) {
      PlayerRecord* o = opp->players[i];
      if (!o || o->role == 0 || excludedTask(o->taskId)) continue;
      const float t = PASSASSIST_scoreReceiver(o, q, topSpeedOf(o), -1.0f);
      if (t < tOpp) {
        tOpp = t;
        oppBest = o;
      }
    }
  }
  // The opponent is returned only when clearly quicker. Against his 50 ticks, a team-mate at 60
  // gives 55 / 50 = 1.1 and is kept, while one at 70 gives 1.3 and loses. With no opponent found
  // tOpp is 60000, the ratio stays below 1.2 and ownBest is returned, which may be null.
  return (tOwn - 5.0f) / tOpp > 1.2f ? oppBest : ownBest;
}

PlayerRecord* PASSASSIST_findNearestOpponentOutfielder(const PlayerRecord* player, const float point[3],
                                                        float ticks) {
  if (!player || !player->team || !player->team->opponent || !point) return nullptr;
  const TeamRecord* opp = player->team->opponent;
  PlayerRecord* best = nullptr;
  float bestTime = kNoTime;
  for (int i = 0; i < opp->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* o = opp->players[i];
    // A shorter list than excludedTask: players on tasks 8, 40 and 44 still count here.
    if (!o || o->role == 0 || o->taskId == 55 || o->taskId == 9 || o->taskId == 30) continue;
    const float t = PASSASSIST_scoreReceiver(o, point, topSpeedOf(o), -1.0f);
    if (t < bestTime) {
      bestTime = t;
      best = o;
    }
  }
  // He must arrive less than 10 ticks after the given time: for ticks 40 a time of 49 qualifies
  // and 50 does not.
  return best && ticks + 10.0f > bestTime ? best : nullptr;
}

PlayerRecord* PASSASSIST_getAddressedReceiver() { return g_addressed; }
void PASSASSIST_setAddressedReceiver(PlayerRecord* player) { g_addressed = player; }

void IDCPOS_showHint(const char* text, std::int32_t value) {
  // Copies the text, so the caller's buffer may go afterwards; anything past 63 characters is cut
  // and null becomes an empty hint.
  std::snprintf(g_hint, sizeof g_hint, "%s", text ? text : "");
  g_hintValue = value;
  g_hintTick = g_clock.frameCounter;
}
const char* IDCPOS_hintText() { return g_hint; }
std::int32_t IDCPOS_hintValue() { return g_hintValue; }
std::int32_t IDCPOS_hintTick() { return g_hintTick; }
