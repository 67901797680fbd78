// The defending side: the defender list and the candidate jobs with their
// costs, pressing and marking, zone holding, doubling, the high press and the
// defensive shape.
#include <algorithm>

#include "actions/tackle.h"
#include "anim/actor.h"
#include "match/difficulty.h"
#include "match/match.h"
#include "match/playerhelpers.h"
#include "match/stats.h"
#include "match/useraction.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/offball_internal.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"

using namespace offball;

namespace {

// The floor applies before the skill factor in IDCPOS_markDistance, so the final distance can
// still be lower: with an attribute of 100 the factor is 0.8 and 54 becomes 43.2.
constexpr float kMinMarkDistance = 54.0f;
// Scaled by 10000 in IDCPOS_markCost this becomes 1e9, the same value that kinds 3 and 5 return,
// so an impossible pairing costs as much as one that isn't priced at all.
constexpr float kNoJob = 100000.0f;

// Full width plus full length. Dividing weighted distances by it brings the costs to roughly 0 to
// 1, whatever the pitch size.
float pitchScale() { return 2.0f * (g_pitch.halfWidth + g_pitch.halfLength); }
bool sprint(const PlayerRecord* p) { return USERACTION_isSprintHeld(p); }
const TeamRecord* defendingTeam() { return &g_teams[1 - IDCPOS_attackingSide()]; }
// Compares against the job held in g.current. The cost functions use it to discount the present
// job by 0.6, which stops defenders swapping jobs over tiny differences.
bool sameJob(const PlayerRecord* p, const IDCPOS_MarkRecord& r) {
  const IDCPOS_MarkRecord& c = g.current[p->teamSlot];
  return c.kind == r.kind && c.side == r.side && c.slot == r.slot;
}
void goalCentre(const PlayerRecord* p, float out[3]) {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = goalZ(p->team);
}
// Slot 0 is left out of the search. Filler records carry side -1 and slot -1, so they can't match
// an attacker.
bool isMarked(const PlayerRecord* a) {
  const TeamRecord* d = defendingTeam();
  for (int i = 1; i < playerCount(d); ++i)
    if (g.current[i].side == a->team->side && g.current[i].slot == a->teamSlot) return true;
  return false;
}
std::int32_t difficulty(int parameter, int side) { return DIFFICULTY_getValue(parameter, side); }

// When the list is full the record is dropped silently. The point starts as the attacker's own
// position; pressCost and doubleCost later replace it with the spot to defend.
void addRecord(IDCPOS_MarkRecord* list, int* n, std::int32_t kind, float weight, const PlayerRecord* a) {
  if (*n >= 2 * TEAM_PLAYERS + 1) return;
  IDCPOS_MarkRecord& r = list[(*n)++];
  r.kind = kind;
  r.weight = weight;
  copy3(r.point, pos(a));
  r.side = a->team->side;
  r.slot = a->teamSlot;
}

bool presserBeaten(const TeamRecord* D) {
  const PlayerRecord* k = carrier();
  if (!k) return false;
  for (int i = 1; i < playerCount(D); ++i) {
    if (g.current[i].kind != 1 || !D->players[i]) continue;
    const PlayerRecord* p = D->players[i];
    float goal[3];
    goalCentre(p, goal);
    // A carrier who is nearer the goal than a defender holding a kind 1 job counts as past him.
    // This can trigger a doubling job in IDCPOS_buildMarkRecords.
    if (AI_planarDistance(pos(k), goal) < AI_planarDistance(pos(p), goal)) return true;
    if (heading(goal, pos(k)) - heading(goal, pos(p)) > 0.25f) return true;
  }
  return false;
}

// Lower weights are more urgent, because the records are sorted in ascending order. All the
// results derive from the threat weight, except cover, which is fixed at kNoJob.
void carrierWeights(const PlayerRecord* k, float* press, float* dbl, float* cover) {
  float a = IDCPOS_threatWeight(k);
  a *= inOwnThird(k) ? 0.33333334f : (inAttackingThird(k) ? 0.6666667f : 0.4f);
  const PlayerRecord* prev = g_ball.previousLastOwner;
  // The weight drops to a quarter when the previous owner belonged to the other team, so a carrier
  // who has just won the ball is pressed sooner.
  if (prev && prev->team && prev->team != k->team) a *= 0.25f;
  // A human's long possession raises the urgency, faster on higher levels. On level 0, 240 ticks
  // give a divisor of 1.0; on level 1 they give 2.0, which is clamped to 1.5. At the start the
  // divisor is 0.75, which makes the weight a third larger.
  if (isHuman(k) && g_ball.owner)
    a /= clampf(static_cast<float>(possessionTicks()) * 0.004166667f * static_cast<float>(DIFFICULTY_getLevel() + 1),
                0.75f, 1.5f);
  *cover = kNoJob;
  *dbl = 2.0f * a;
  if (inOwnHalf(k))
    *press = 1.5f * a;
  else if (TEAM_getMentality(1 - k->team->side) == 3 || inAttackingThird(k))
    *press = 1.2f * a;
  else
    *press = IDCPOS_isInShootingRange(k) ? a : 1.4f * a;
}

// Finds the spot between attacker and goal from which to press, stores it in R->point and returns
// the price of sending P there. pressCarrier starts from that stored point, so costing has an
// effect beyond its return value.
float pressCost(const PlayerRecord* P, IDCPOS_MarkRecord* R) {
  const PlayerRecord* A = playerAt(R->side, R->slot);
  if (!A) return 1.0f;
  float goal[3];
  goalCentre(P, goal);
  const float G = goal[2];
  const float h = heading(pos(A), goal);
  const float dA = AI_planarDistance(pos(A), goal);
  float m = clampf(IDCPOS_markDistance(P, A, G), 50.0f, 300.0f);
  // Applied after the clamp so that the gap shrinks close to goal, even below 50: an attacker 120
  // from the goal gives at most 40.
  m = std::min(m, dA / 3.0f);
  const float dB = AI_planarDistance(g_ball.position, goal);
  float T[3], X[3];
  // The gap is measured from the pending pass point while nobody owns the ball, from the ball if
  // it is ahead of the attacker and the gap is short, and otherwise from the attacker.
  if (!g_ball.owner && pendingPass(nullptr, X))
    along(X, m, h, T);
  else if (dB < dA && m < 100.0f)
    along(g_ball.position, m, h, T);
  else
    along(pos(A), m, h, T);
  copy3(R->point, T);
  const Entry& e = entry(P);
  const MatchTuning& t = g_matchTuning;
  // The zone part is capped at 500, so a defender far from his zone isn't penalised without limit.
  // His own distance to the spot has no such cap before the final clamp.
  const float M = (std::min(AI_planarDistance(e.zonePoint, T), 500.0f) * t.markBallFormDistWeight +
                   AI_planarDistance(pos(P), T) * t.markBallTargetDistWeight) /
                  pitchScale();
  // The angle is zero when P stands on the line between goal and spot. Approaching from the side
  // or from behind costs more.
  const float a = AI_headingDelta(heading(pos(P), T) - heading(goal, T));
  float cost = clampf(M + 2.0f * a * t.markBallAngleWeight, 0.0f, 1.0f);
  // A cost of 0.5 becomes 0.3 for the current presser, so a rival must come in under 0.3 to take
  // the job over.
  if (sameJob(P, *R)) cost *= 0.6f;
  if (lineOf(P) == 1 && (inOwnHalf(A) || std::fabs(pos(A)[2]) < g_pitch.halfLength * 0.5f)) {
    if (std::fabs(T[2] - G) > std::fabs(pos(P)[2] - G) && std::fabs(T[2] - e.zonePoint[2]) > 480.0f) cost *= 2.0f;
  }
  return cost;
}

float doubleCost(const PlayerRecord* P, IDCPOS_MarkRecord* R) {
  const PlayerRecord* A = playerAt(R->side, R->slot);
  if (!A) return kNoJob;
  const float G = goalZ(P->team);
  float F[3];
  const float ax = std::fabs(pos(A)[0]);
  if (std::fabs(pos(A)[2] - G) > 1000.0f) {
    F[0] = std::max(ax - 600.0f, 0.0f);
    F[2] = G;
  } else {
    F[0] = std::max(ax - 1200.0f, 0.0f);
    F[2] = 0.95f * G;
  }
  F[1] = 0.0f;
  const float h = heading(pos(A), F);
  float goal[3];
  goalCentre(P, goal);
  // The second man stands farther off than the presser: a mark distance of 60 gives 250, and 40
  // gives the minimum of 200. The cap on the next line can go below that, so 450 from goal leaves
  // 150.
  float m = clampf(IDCPOS_markDistance(P, A, G) * 2.5f + 100.0f, 200.0f, 500.0f);
  m = std::min(m, AI_planarDistance(pos(A), goal) / 3.0f);
  // A defender who is farther from goal than the attacker can't double. This exit comes before
  // R->point is written, so the point keeps its earlier value.
  if (AI_planarDistance(pos(P), goal) > AI_planarDistance(pos(A), goal)) return kNoJob;
  float B[3], T[3];
  IDCPOS_getBallPoint(B);
  along(B, m, h, T);
  copy3(R->point, T);
  const float dx = std::fabs(pos(P)[0] - T[0]) + std::fabs(pos(P)[2] - T[2]);
  if (dx > 5000.0f) return kNoJob;
  const float* zone = entry(P).zonePoint;
  // Each axis of the zone offset is capped at 500 and weighted by an eighth, so the zone adds at
  // most 125 before scaling. The distance the player has to run dominates the price.
  float cost = (dx + (std::min(std::fabs(T[0] - zone[0]), 500.0f) + std::min(std::fabs(T[2] - zone[2]), 500.0f)) *
                         0.125f) /
               pitchScale();
  cost = clampf(cost, 0.0f, 1.0f);
  if (sameJob(P, *R)) cost *= 0.6f;
  return cost;
}

// Unlike the press and double costs this leaves the record untouched; markAttacker works out its
// own spot when the job runs.
float markPlayerCost(const PlayerRecord* P, const IDCPOS_MarkRecord* R) {
  const PlayerRecord* A = playerAt(R->side, R->slot);
  if (!A) return kNoJob;
  const float* zone = entry(P).zonePoint;
  const float E = AI_planarDistance(pos(P), pos(A)), N = AI_planarDistance(zone, pos(A));
  const float G = goalZ(P->team);
  float a = 1600.0f;
  if (lineOf(P) == 1) {
    const bool deep = signOf(pos(A)[2]) == signOf(G) && std::fabs(pos(A)[2]) > g_pitch.halfLength * 0.5f;
    if (!deep && std::fabs(pos(A)[2] - G) > std::fabs(zone[2] - G) + 480.0f) a = 960.0f;
  }
  if (E > a || N > a) return kNoJob;
  const MatchTuning& t = g_matchTuning;
  // Near the ball and far from it, separate tuning weights balance zone distance against running
  // distance.
  const bool nearBall = AI_planarDistance(pos(A), g_ball.position) <= 960.0f;
  const float cost = nearBall ? (N * t.markPlayerFormDistWeightNear + E * t.markPlayerTargetDistWeightNear)
                              : (N * t.markPlayerFormDistWeightFar + E * t.markPlayerTargetDistWeightFar);
  float c = clampf(cost / pitchScale(), 0.0f, 1.0f);
  if (sameJob(P, *R)) c *= 0.6f;
  return c;
}

// --- Marking jobs ---------------------------------------------------------------------

bool isCloseToCarrier(const PlayerRecord* P, const PlayerRecord* A) {
  if (!g_ball.owner) return false;
  // Closeness runs from 1 at no distance to 0 at half the pitch length or more. With a half length
  // of 2400, the 0.9 limit means within 240 and the 0.75 limit within 600.
  const float c = 1.0f - std::min(octagonal(pos(P), pos(A)), g_pitch.halfLength) / g_pitch.halfLength;
  return inOwnHalf(A) ? c > 0.9f : c > 0.75f;
}

// With task 42 the flag is set or cleared on every call. In other tasks it is only set here, so a
// flag raised earlier stays up when the attacker moves away.
void updateCloseDown(const PlayerRecord* P, const PlayerRecord* A) {
  if (P->taskId == 42) {
    const float c = 1.0f - std::min(octagonal(pos(P), pos(A)), g_pitch.halfLength) / g_pitch.halfLength;
    IDCPOS_setCloseDownFlag(P, (!g_ball.owner || c < 0.5f) ? 0 : 1);
  } else if (isCloseToCarrier(P, A)) {
    IDCPOS_setCloseDownFlag(P, 1);
  }
}

// Holds only for a side without humans, on levels 2 and 3, against a sprinting owner who has left
// his own half. A loose ball fails the first test.
bool mayAnticipatePass(const PlayerRecord* P, const PlayerRecord* A) {
  const std::int32_t level = DIFFICULTY_getLevel();
  return A == g_ball.owner && !sideHasHumans(P->team) && !inOwnHalf(A) && sprint(A) && (level == 2 || level == 3);
}

// Starts from the spot that pressCost left in R->point, then may replace it with a pass
// interception or a nearer cover point. Speed, look point and target mode follow from the distance
// to the spot.
void pressCarrier(PlayerRecord* P, PlayerRecord* A, IDCPOS_MarkRecord* R) {
  IDCPOS_challengeIfClose(P, A);
  if (!sideHasHumans(P->team))
    updateCloseDown(P, A);
  else
    IDCPOS_setCloseDownFlag(P, 0);
  float T[3];
  copy3(T, R->point);
  float d = octagonal(pos(P), T);
  std::uint8_t mode = 1;
  const bool fast = sprint(A) || (isHuman(A) && A->actor && A->actor->speed > 6.0f);
  float look[3];
  float speed;
  // In the carrier's own third the press is gentler the closer he is to his goal line: 3.0 on the
  // line itself and 6.0 halfway between it and the centre.
  if (inOwnThird(A)) {
    copy3(look, g_ball.position);
    speed = (1.0f - std::fabs(pos(A)[2]) / g_pitch.halfLength) * 6.0f + 3.0f;
  } else if (d > 400.0f || (fast && d > 200.0f)) {
    copy3(look, T);
    speed = 9.0f;
    if (d > 50.0f) mode = 0;
  } else {
    copy3(look, g_ball.position);
    speed = fast && d > 100.0f ? 7.5f : (d > 200.0f ? 6.0f : 4.5f);
  }
  std::int32_t arrival = 0;
  float X[3];
  if (mayAnticipatePass(P, A) && pendingPass(&arrival, X)) {
    float Q[3];
    // The interception spot lies 100 beyond the pass point on the line from the passer, so the
    // defender arrives behind the receiver's spot and not short of it.
    along(pos(A), AI_planarDistance(pos(A), X) + 100.0f, heading(pos(A), X), Q);
    const float sprintSpeed = PLAYER_getSprintSpeed(P);
    // Without a sprint speed there is no reach time: no anticipation.
    if (sprintSpeed > 0.0f) {
      // The reach time carries a 20 percent margin: 400 units at speed 8 take 60 ticks, and the
      // run is chosen only if the ball arrives later than that. The cap keeps the conversion to an
      // integer in range.
      const auto t = static_cast<std::int32_t>(std::min(1.2f * AI_planarDistance(pos(P), Q) / sprintSpeed, 1.0e6f));
      if (now() + t < arrival) {
        copy3(T, Q);
        copy3(look, pos(A));
      }
    }
    speed = 9.0f;
    d = octagonal(pos(P), T);
    if (d > 50.0f) mode = 0;
  }
  float V[3];
  AI_findCoverPoint(P, A, V);
  // The cover point wins only when it is nearer to P than the target. d is not measured again, so
  // the mode rules below still use the distance to the earlier target.
  if (AI_planarDistance(pos(P), V) < AI_planarDistance(pos(P), T)) copy3(T, V);
  IDCPOS_setMoveTarget(P, T);
  IDCPOS_setLookPoint(P, look);
  IDCPOS_setDesiredSpeed(P, speed);
  IDCPOS_setSpeedFactor(P, 0.4f);
  if (sprint(A) || !g_ball.owner) mode = 0;
  // Must come after the previous rule: near a loose ball with the attacker not sprinting, both
  // apply, and mode 1 has to win.
  if (!sprint(A) && d < 64.0f) mode = 1;
  IDCPOS_setTargetMode(P, mode);
}

// The higher k is, the rarer tight marking becomes, since the roll must exceed it. Parameter and
// roll are drawn anew on every call, so markAttacker calls this only when the pairing is new.
bool drawTightMarking(const PlayerRecord* P, const PlayerRecord* A) {
  const std::int32_t p = DIFFICULTY_getBaseValue(sideHasHumans(P->team) ? 29 : 14);
  const int a2 = A->attributes ? A->attributes[2] : 0;
  const int p8 = P->attributes ? P->attributes[8] : 0;
  float k = static_cast<float>(p * ((a2 - p8) / 100 + 1));
  float rate = 0.0f;
  // Many goals make tight marking likelier: k of 40 at a rate of 5 falls to 8. The division
  // happens only for rates above 4, so it can't be by zero.
  if (IDCPOS_goalRate(&rate)) k = k / rate;
  const std::int32_t r = MATH_simRandomRange(0, 100);
  return k < static_cast<float>(r);
}

// Places P on the line from the attacker to the goal, at a gap that depends on the ball and the
// pressing setting, then pulls the spot out to the defensive lines and picks a speed by how far
// away it is.
void markAttacker(PlayerRecord* P, PlayerRecord* A, float L) {
  const float O = g.offsideLine;
  float goal[3];
  goalCentre(P, goal);
  const float G = goal[2];
  // 1.
  if (!(A->lookTarget[0] == P && P->lookTarget[1] == A)) tightMarking(P) = drawTightMarking(P, A) ? 1 : 0;
  // 2-4.
  const float dB = AI_planarDistance(pos(A), g_ball.position);
  const float a = octagonal(pos(A), goal);
  // The farther the ball, the looser the marking. With the attacker 1000 from goal and the ball
  // 900 from him the gap is 150, the goal cap makes it 125, and default pressing makes it 900 / 8
  // = 112.5.
  float gap = a < 1200.0f ? dB / 6.0f : (a < 2500.0f ? dB / 4.0f : dB / 3.0f);
  const float c = octagonal(pos(P), pos(A));
  if (c < gap) gap = clampf(c, 200.0f, 500.0f);
  gap = std::min(gap, a / 8.0f);
  // Comes last so that the pressing setting decides the final range: 100 to 400, 50 to 80, or 80
  // to 150. Its lower bound therefore holds even where the goal cap gave less.
  switch (TEAM_getPressing(P->team->side)) {
    case 0: gap = clampf(std::min(gap, dB / 4.0f), 100.0f, 400.0f); break;
    case 2: gap = clampf(std::min(gap, dB / 16.0f), 50.0f, 80.0f); break;
    default: gap = clampf(std::min(gap, dB / 8.0f), 80.0f, 150.0f); break;
  }
  // 5.
  const float aSpeed = A->actor ? A->actor->GetDesiredSpeed() : 0.0f;
  float S[3];
  copy3(S, pos(A));
  // A tight marker follows where a fast attacker is heading, not where he is, so he isn't left a
  // step behind.
  if (tightMarking(P) && aSpeed >= 6.0f && A->actor) copy3(S, A->actor->GetMoveTarget());
  float M[3];
  along(S, gap, heading(pos(A), goal), M);
  // 6.
  if (A->taskId == 2 && nearerGoal(M[2], O, G)) {
    M[2] = O;
    if (A->actor) M[0] = M[0] - A->actor->GetMoveTarget()[0] + pos(A)[0];
  } else if (nearerGoal(M[2], L, G)) {
    M[2] = L;
  } else if (nearerGoal(M[2], O, G)) {
    M[2] = O;
  }
  // 7.
  float Dz = IDCPOS_getLineDepthZ(P);
  if (lineOf(P) != 1 && (std::fabs(pos(A)[2]) < std::fabs(0.7f * Dz) || dB > 1200.0f) &&
      std::fabs(g_ball.position[2] - G) > 1200.0f && aSpeed < 6.0f)
    Dz *= 0.7f;
  // Applied after the other lines, so this depth limits the spot whichever branch was taken above.
  if (nearerGoal(M[2], Dz, G)) M[2] = Dz;
  // 8-9.
  IDCPOS_setMoveTarget(P, M);
  const float l = AI_planarDistance(pos(P), M);
  const float dP = AI_planarDistance(pos(P), goal);
  const float q = tightMarking(P) && A->actor ? AI_planarDistance(A->actor->GetMoveTarget(), goal) : a;
  float speed;
  const float* look;
  // In position and goal side, the player eases to a stop: 40 units away gives a speed of 1.2.
  // Without the goal-side test he would slow down while the attacker was getting past him.
  if (l < 50.0f && dP - gap < q) {
    speed = l * 1.5f * 0.02f;
    look = g_ball.position;
  } else if (l < gap && dP - gap < q) {
    speed = 3.0f;
    look = g_ball.position;
  } else if (l >= 300.0f || (l >= 150.0f && inOwnThird(P))) {
    look = M;
    // Longer runs go at full speed if the attacker is quick or the spot is over 800 away;
    // otherwise the marker moves at one and a half times the attacker's speed and gains on him.
    speed = aSpeed >= 7.5f || l > 800.0f ? 9.0f : aSpeed * 1.5f;
  } else {
    look = dP < q ? M : g_ball.position;
    speed = aSpeed * 1.2f;
  }
  if (speed < 4.5f) look = g_ball.position;
  IDCPOS_setLookPoint(P, look);
  IDCPOS_setDesiredSpeed(P, speed);
  // 10-11.
  IDCPOS_setTargetMode(P, 1);
  IDCPOS_setSpeedFactor(P, std::min(0.24f, g.table[A->team->side][A->teamSlot].speedFactor));
  // Links the pair in both directions. The next call reads exactly these two fields to decide
  // whether tight marking must be drawn again.
  A->lookTarget[0] = P;
  P->lookTarget[1] = A;
}

// Sends the defender nearest the carrier, apart from slot 0 and the two to skip. The result is
// written before the early return, so the caller gets null when nobody is available.
void highPressOne(const TeamRecord* D, const PlayerRecord* k, const PlayerRecord* skipA, const PlayerRecord* skipB,
                  const PlayerRecord** chosen) {
  const PlayerRecord* N = nullptr;
  float e = 0.0f;
  for (int i = 1; i < playerCount(D); ++i) {
    const PlayerRecord* p = D->players[i];
    if (!p || p == skipA || p == skipB) continue;
    const float d = AI_planarDistance(pos(p), pos(k));
    if (!N || d < e) {
      N = p;
      e = d;
    }
  }
  *chosen = N;
  if (!N) return;
  IDCPOS_setCloseDownFlag(N, e < 96.0f ? 1 : 0);
  float T[3];
  // The target lies 48 from the carrier on the defender's own side, so he closes in without
  // running through him.
  along(pos(k), 48.0f, heading(pos(k), pos(N)), T);
  IDCPOS_setMoveTarget(N, T);
  IDCPOS_setLookPoint(N, pos(k));
  IDCPOS_setTargetMode(N, 1);
  // Slows the approach inside 96 units: at 48 the speed is 3.75, half the full 7.5.
  IDCPOS_setDesiredSpeed(N, std::min(e / 96.0f, 1.0f) * 7.5f);
}

}  // namespace

// --- Lists and costs --------------------------------------------------------------------

int IDCPOS_buildDefenderList(IDCPOS_DefenderEntry out[IDCPOS_JOBS]) {
  // Ranks the outfield defenders by distance to the ball. Fewer than IDCPOS_JOBS may come back;
  // entries beyond the returned count are left as they were.
  const TeamRecord* D = defendingTeam();
  IDCPOS_DefenderEntry list[TEAM_PLAYERS];
  int n = 0;
  for (int i = 1; i < playerCount(D); ++i) {
    const PlayerRecord* p = D->players[i];
    if (!p) continue;
    float d = AI_planarDistance(pos(p), g_ball.position);
    if (d > 800.0f) {
      if (lineOf(p) == 3) d *= 2.0f;
      if (lineOf(p) == 1) d *= 0.5f;
    }
    list[n++] = IDCPOS_DefenderEntry{D->side, i, d};
  }
  // The stable sort keeps slot order for equal distances, so ties don't reshuffle the jobs.
  std::stable_sort(list, list + n,
                   [](const IDCPOS_DefenderEntry& a, const IDCPOS_DefenderEntry& b) { return a.distance < b.distance; });
  n = std::min(n, IDCPOS_JOBS);
  for (int i = 0; i < n; ++i) out[i] = list[i];
  return n;
}

// Lower means more dangerous. The value runs from 0 to 1, except for attackers far from goal and
// well behind the ball, who get kNoJob straight away.
float IDCPOS_threatWeight(const PlayerRecord* A) {
  const float G = attackedGoalZ(A->team);
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  const float ax = std::fabs(pos(A)[0]), az = std::fabs(pos(A)[2] - G);
  float B[3];
  IDCPOS_getBallPoint(B);
  const float bz = std::fabs(B[2] - G);
  if (az > 2000.0f && az > bz + 800.0f) return kNoJob;
  // Gives 1 at the centre of the attacked goal and 0 at the far corners. Sideways distance counts
  // a quarter of depth.
  float W = ((hw - ax) * 0.25f + (2.0f * hl - az)) / (2.0f * hl + hw * 0.25f);
  // With this style an attacker level with the offside line gains 0.5, which fades to nothing at
  // 1600 away and turns into a deduction beyond that.
  if (g_matchTuning.defendStyle == 1) W += (1600.0f - std::fabs(pos(A)[2] - g.offsideLine)) * 0.0003125f;
  // Being behind the ball or wide of it costs up to about a tenth per half pitch length. Attackers
  // ahead of the ball have a negative depth term and gain instead.
  W -= ((az - bz) + std::fabs(pos(A)[0] - g_ball.position[0]) * 0.25f) / hl * 0.1f;
  W = clampf(W, 0.0f, 1.0f);
  float weight = 1.0f - W;
  // An attacker who already has a marker stays more urgent, so his job isn't easily pushed off the
  // list.
  if (isMarked(A)) weight *= 0.7f;
  return weight;
}

bool IDCPOS_isInShootingRange(const PlayerRecord* K) {
  const float G = attackedGoalZ(K->team);
  // k limits the shooting angle: at a depth of 300 a factor of 3 allows up to 900 sideways, and 7
  // allows 2100. The wider limits apply to sprinting carriers when the defending side has no
  // humans.
  float R = 1500.0f, k = 3.0f;
  if (sideHasHumans(&g_teams[1 - K->team->side])) {
    R = 1200.0f;
  } else if (sprint(K)) {
    R = g_pitch.halfLength;
    k = 7.0f;
  }
  const float goal[3] = {0.0f, 0.0f, G};
  return AI_planarDistance(pos(K), goal) <= R && std::fabs(pos(K)[2] - G) * k >= std::fabs(pos(K)[0]);
}

void IDCPOS_buildMarkRecords(IDCPOS_MarkRecord out[IDCPOS_JOBS]) {
  const int A = IDCPOS_attackingSide();
  const TeamRecord* attack = &g_teams[A];
  const TeamRecord* D = &g_teams[1 - A];
  // Up to the carrier's three records and two for every other player.
  IDCPOS_MarkRecord list[2 * TEAM_PLAYERS + 1];
  int n = 0;
  const PlayerRecord* k = carrier();
  for (int i = 0; i < playerCount(attack); ++i) {
    const PlayerRecord* p = attack->players[i];
    if (!p) continue;
    // The player in slot 0 needs no marking unless he is in task 35 or 47.
    if (i == 0 && p->taskId != 35 && p->taskId != 47) continue;
    if (p == k) {
      float press, dbl, cover;
      carrierWeights(p, &press, &dbl, &cover);
      addRecord(list, &n, 1, press, p);
      bool doubleIt = false;
      // Doubling is offered only for an owned ball in shooting range. An existing kind 2 job keeps
      // it alive; otherwise the presser must have been beaten first.
      if (g_ball.owner && IDCPOS_isInShootingRange(p)) {
        for (int s = 1; s < TEAM_PLAYERS && !doubleIt; ++s) doubleIt = g.current[s].kind == 2;
        if (!doubleIt) doubleIt = presserBeaten(D);
        if (doubleIt) dbl *= 0.6666667f;
      }
      if (doubleIt) addRecord(list, &n, 2, dbl, p);
      // The cover weight is kNoJob, so this record sorts behind normal threats and is usually cut
      // when the list is shortened.
      addRecord(list, &n, 3, cover, p);
    } else {
      const float x = IDCPOS_threatWeight(p);
      addRecord(list, &n, 4, IDCPOS_shouldDropOff(D->side) ? x : 2.0f * x, p);
      addRecord(list, &n, 5, 1.5f * x, p);
    }
  }
  std::stable_sort(list, list + n,
                   [](const IDCPOS_MarkRecord& a, const IDCPOS_MarkRecord& b) { return a.weight < b.weight; });
  int keep;
  if (!sideHasHumans(D)) {
    static constexpr int kByLevel[4] = {4, 5, 7, 10};
    const std::int32_t level = std::clamp(DIFFICULTY_getLevel(), 0, 3);
    // Weaker levels keep fewer jobs, and a lead of two goals takes off two more but not below
    // four: 10 becomes 8 and 5 becomes 4. The subtraction is done in 64 bits so that it can't
    // overflow.
    keep = kByLevel[level];
    const std::int64_t lead = static_cast<std::int64_t>(g_statistics.scores[D->side]) -
                              static_cast<std::int64_t>(g_statistics.scores[A]);
    if (lead >= 2) keep = std::max(keep - 2, 4);
  } else {
    keep = 8;
  }
  keep = std::min(keep, n);
  // Unused places become zone jobs with no attacker. IDCPOS_runMarkingJob can run kind 5 without
  // one, so every remaining defender still has something to do.
  for (int i = 0; i < IDCPOS_JOBS; ++i)
    out[i] = i < keep ? list[i] : IDCPOS_MarkRecord{5, 1.0f, {0.0f, 0.0f, 0.0f}, -1, -1};
}

// Reads a base distance for the attacker's part of the pitch, shortens it the longer the
// possession lasts, and scales it by the defender's attribute. Pressing and doubling both build on
// the result.
float IDCPOS_markDistance(const PlayerRecord* P, const PlayerRecord* A, float G) {
  const bool human = sideHasHumans(P->team);
  const int side = P->team->side;
  auto v = [&](int cpu, int hum) { return static_cast<float>(difficulty(human ? hum : cpu, side)); };
  const float c = std::fabs(pos(A)[2] - G);
  const float f = std::fabs(pos(A)[0]) * 0.25f + c;
  const float e = 2.0f * g_pitch.halfLength;
  float gg, h;
  if (f > 2.0f * e / 3.0f) {
    gg = v(15, 30);
    h = v(10, 26);
  } else if (f > e / 3.0f) {
    // In the middle third the base distance blends between its neighbours: u is 0.5 when f is half
    // the pitch length, giving the mean of the two values.
    const float u = (f - e / 3.0f) / (e / 3.0f);
    gg = v(16, 31) + u * (v(15, 30) - v(16, 31));
    h = v(9, 25) - u * (v(15, 30) - v(16, 31));
  } else {
    gg = f > g_pitch.penaltyAreaDepth ? v(17, 32) : v(18, 33);
    h = v(9, 25);
  }
  float m = static_cast<float>(possessionTicks());
  const std::int32_t level = DIFFICULTY_getLevel();
  if (sprint(A) && (level == 2 || level == 3)) m *= 4.0f;
  if (ballSpeed() <= 0.0f && A->taskId == 47) {
    m *= 4.0f;
    h = std::max(h, 20.0f);
  }
  // With gg 20, h 10 and 300 ticks the distance is 320 - 50 = 270. The fourfold count for a
  // sprinting attacker makes it 320 - 200 = 120.
  const float t = std::max(gg * 16.0f - m * h * 0.016666668f, kMinMarkDistance);
  const float a8 = P->attributes ? static_cast<float>(P->attributes[8]) : 0.0f;
  // An attribute of 100 gives a factor of 0.8 and 0 gives 1.5, so better defenders stand closer.
  // Missing attributes count as 0.
  return t * ((1.0f - a8 * 0.01f) * 0.7f + 0.8f);
}

// R can't be const because the press and double costs write the target into it. The fallback
// covers a missing defender or an unknown kind.
std::int32_t IDCPOS_markCost(const IDCPOS_DefenderEntry& d, IDCPOS_MarkRecord* R, std::int32_t fallback) {
  const PlayerRecord* P = playerAt(d.side, d.slot);
  if (!P) return fallback;
  float c;
  switch (R->kind) {
    case 1: c = pressCost(P, R) * 10000.0f; break;
    case 2: c = doubleCost(P, R) * 10000.0f; break;
    case 4: c = markPlayerCost(P, R) * 10000.0f; break;
    case 3:
    case 5: return 1000000000;
    default: return fallback;
  }
  // Capping before the conversion keeps the value within 32 bits.
  return static_cast<std::int32_t>(std::min(c, 1.0e9f));
}

// --- Jobs --------------------------------------------------------------------------------

float IDCPOS_challengeIfClose(PlayerRecord* P, PlayerRecord* A) {
  // The distance to the ball is returned in every case, and IDCPOS_doubleCarrier relies on it.
  // Sides with humans get the distance but no automatic challenge. The engage flag is raised here
  // but not lowered.
  const bool human = sideHasHumans(P->team);
  float r = static_cast<float>(difficulty(human ? 21 : 6, A->team->side));
  if (sprint(A)) r *= 4.0f;
  const float d = AI_planarDistance(pos(P), g_ball.position);
  if (d >= r || human) return d;
  if (challengeDecision(P, A)) IDCPOS_setEngageFlag(P, 1);
  return d;
}

// Projects the goals so far onto the full match at 50 ticks a second. With 5400 seconds, two goals
// by tick 90000 give a rate of 6. The rate is written even when the result is false.
bool IDCPOS_goalRate(float* rate) {
  const float goals = static_cast<float>(g_statistics.scores[0] + g_statistics.scores[1]);
  // Before the first tick there is no rate.
  float r = now() > 0 ? goals * (static_cast<float>(g_clock.totalSeconds) * 50.0f) / static_cast<float>(now()) : 0.0f;
  r = clampf(r, 0.0f, 20.0f);
  if (rate) *rate = r;
  return r > 4.0f;
}

void IDCPOS_runMarkingJob(const IDCPOS_DefenderEntry& d, IDCPOS_MarkRecord* R, float lineZ) {
  PlayerRecord* P = playerAt(d.side, d.slot);
  PlayerRecord* A = playerAt(R->side, R->slot);
  if (!P) return;
  // The challenge test comes before the job switch, so it also applies to defenders whose record
  // names an attacker but whose kind has no branch here.
  if (A && !sideHasHumans(P->team)) IDCPOS_challengeIfClose(P, A);
  // Kind 2 has no branch because IDCPOS_doubleCarrier needs the partner as well. Kind 5 works
  // without an attacker, which the filler records depend on.
  switch (R->kind) {
    case 1:
      if (A) pressCarrier(P, A, R);
      break;
    case 4:
      if (A) markAttacker(P, A, lineZ);
      break;
    case 5: IDCPOS_holdZone(d, lineZ); break;
    default: break;
  }
}

// Gives the depth beyond which defenders shouldn't drop. It starts as a share of the goal's z set
// by mentality, then follows the ball and finally the deeper teammates.
float IDCPOS_getLineDepthZ(const PlayerRecord* P) {
  const float G = goalZ(P->team);
  float f;
  switch (TEAM_getMentality(P->team->side)) {
    case 0: f = 0.925f; break;
    case 1: f = 0.9f; break;
    case 3: f = 0.85f; break;
    case 4: f = 0.8f; break;
    default: f = 0.875f; break;
  }
  float Dz = G * f;
  float B[3];
  IDCPOS_getBallPoint(B);
  // Uses the ball's depth about 30 ticks ahead, so the line starts dropping before a fast ball
  // arrives. Once the ball gets near, the line is set 10 percent deeper than the ball.
  const float e = std::fabs(B[2] + 30.0f * g_ball.velocity[2] - G);
  if (e - 400.0f < std::fabs(Dz - G)) {
    Dz = 1.1f * B[2];
  } else if (std::fabs(g_ball.position[2] - G) > 2000.0f) {
    // The line moves up as the ball goes away: with the ball 4000 from the goal line the depth is
    // halved.
    Dz = Dz * 2000.0f / std::fabs(g_ball.position[2] - G);
    // No deeper than 0.75 of the way from halfway to the goal line, at either end.
    if (std::fabs(Dz) > std::fabs(0.75f * G)) Dz = 0.75f * G;
  }
  const TeamRecord* t = P->team;
  // A human, or a player in a task other than 4, who already stands deeper takes the line back
  // with him. The scan includes slot 0.
  for (int i = 0; i < playerCount(t); ++i) {
    const PlayerRecord* p = t->players[i];
    if (!p || !(isHuman(p) || p->taskId != 4)) continue;
    if (nearerGoal(pos(p)[2], Dz, G)) Dz = pos(p)[2];
  }
  return Dz;
}

// Mixes a lowest and a highest speed by distance to the zone, fading when the ball is far. At dZ
// 300, dB 1000 and limits 0 and 9, no branch applying, the top is 7.5, v is 0.5 and the speed is
// 3.75 before the tiredness cap.
float IDCPOS_holdZoneSpeed(const PlayerRecord* P, const float Z[3], float lo, float hi, float dB, float dZ) {
  float goal[3];
  goalCentre(P, goal);
  const float bd = octagonal(g_ball.position, goal), zd = octagonal(Z, goal), pd = octagonal(pos(P), goal);
  const int nA = g.attackersAhead, nD = g.defendersAhead;
  float s = hi, f = lo, R = 600.0f;
  if (pd > bd && nD >= nA + 3) {
    s = 4.5f;
  } else if (nD >= nA + 2) {
    s = 6.0f;
  } else if (zd < bd && dB < 800.0f && pd + 100.0f > bd) {
    f = 6.0f;
    R = 200.0f;
  } else if (isCentralDefender(P) && zd < bd) {
    if (dZ > 1500.0f)
      f = 4.5f;
    else if (dZ > 800.0f)
      f = 3.0f;
  }
  if (dZ < 500.0f) {
    s = std::min(s, dZ < 100.0f ? 3.0f : (dZ < 200.0f ? 6.0f : 7.5f));
    // The lower speed is held below the upper one that was just reduced. Otherwise a floor of 6.0
    // with a top of 3.0 would slow the player as he got farther away.
    f = clampf(f, 0.0f, s);
  } else {
    f = std::max(f, dZ < 1000.0f ? 1.5f : 3.0f);
  }
  // The ball factor is 1 up to a distance of 2000 and falls off after that, to 0.25 at 8000.
  const float v = std::min(std::min(dZ, R) / R, 2000.0f / std::max(dB, 2000.0f));
  return IDCPOS_capTiredSpeed(P, f + (s - f) * v, s);
}

void IDCPOS_holdZone(const IDCPOS_DefenderEntry& d, float L) {
  PlayerRecord* P = playerAt(d.side, d.slot);
  if (!P) return;
  const float G = goalZ(P->team);
  float Z[3];
  copy3(Z, entry(P).zonePoint);
  // Both limits pull the zone point out towards halfway; neither pushes it deeper.
  if (nearerGoal(Z[2], L, G)) Z[2] = L;
  float Dz = IDCPOS_getLineDepthZ(P);
  if (lineOf(P) != 1 && std::fabs(g_ball.position[2]) < std::fabs(Dz) && !FIELD_isInPenaltyArea(g_ball.position))
    Dz *= 0.8f;
  if (nearerGoal(Z[2], Dz, G)) Z[2] = Dz;
  const int ownDir = P->team->direction;
  float speed;
  IDCPOS_setMoveTarget(P, Z);
  if (IDCPOS_mayTakeSupportPoint(P, Z[2], ownDir)) {
    IDCPOS_setLookPoint(P, g_ball.position);
    speed = std::fabs(pos(P)[2] - G) < 1500.0f || AI_planarDistance(pos(P), g_ball.position) < 1500.0f ? 3.0f : 6.0f;
  } else {
    const float dB = octagonal(pos(P), g_ball.position);
    speed = IDCPOS_holdZoneSpeed(P, Z, 0.0f, 9.0f, dB, octagonal(pos(P), Z));
    IDCPOS_setLookPoint(P, dB < 480.0f ? g_ball.position : Z);
  }
  IDCPOS_setDesiredSpeed(P, speed);
  IDCPOS_setSpeedFactor(P, IDCPOS_zoneRunSpeedFactor(P, Z));
  IDCPOS_setTargetMode(P, 1);
  // Comes after the look points chosen above and overrides them: anyone moving slowly faces the
  // ball.
  if (speed < 6.0f) IDCPOS_setLookPoint(P, g_ball.position);
}

void IDCPOS_doubleCarrier(const IDCPOS_DefenderEntry& doubler, const IDCPOS_DefenderEntry* presser,
                          IDCPOS_MarkRecord* R, float /*lineZ*/) {
  // Takes the spot doubleCost left in R->point, rearranges it around the partner who is pressing,
  // and may turn it into a run to a pending pass.
  PlayerRecord* P = playerAt(doubler.side, doubler.slot);
  PlayerRecord* A = playerAt(R->side, R->slot);
  if (!P || !A) return;
  const float G = goalZ(P->team);
  float T[3];
  copy3(T, R->point);
  // 1.
  PlayerRecord* Q = nullptr;
  // Without a presser, a side with humans uses its first human as the partner. Other sides go on
  // without one and keep the spot from doubleCost.
  if (presser)
    Q = playerAt(presser->side, presser->slot);
  else if (sideHasHumans(P->team))
    Q = TEAM_getFirstHumanPlayer(P->team);
  // 2.
  const float dP = IDCPOS_challengeIfClose(P, A);
  // 3.
  if (Q) {
    const float dQ = AI_planarDistance(pos(Q), g_ball.position);
    const float k = AI_approxDistance(pos(Q)[0] - pos(P)[0], pos(Q)[2] - pos(P)[2]);
    // The direction has to be taken before along overwrites T below.
    const float h = heading(pos(A), T);
    float m;
    if (sideHasHumans(P->team)) {
      m = clampf(IDCPOS_markDistance(P, A, G) * 2.5f + 100.0f, 200.0f, 400.0f);
    } else {
      updateCloseDown(P, A);
      // The computer side stands closer: a mark distance of 100 gives 250 here and 350 with
      // humans. The later caps may shorten this, but the cover point distance is applied last and
      // sets the minimum.
      m = clampf(IDCPOS_markDistance(P, A, G) * 1.5f + 100.0f, 200.0f, 400.0f);
      m = std::min(m, dP);
      m = std::min(m, std::fabs(g_ball.position[2] - G) / 8.0f);
      float V[3];
      AI_findCoverPoint(P, A, V);
      m = std::max(m, AI_planarDistance(pos(A), V));
    }
    // The spot is measured from the partner if he is nearer the ball than P and P is nearer to him
    // than to the ball. That keeps the second man behind the first.
    const float* B = dQ < dP && k < dP ? pos(Q) : pos(A);
    along(B, m, h, T);
  }
  // 4.
  const float ax = std::fabs(pos(A)[0]), az = std::fabs(pos(A)[2] - G);
  // With the attacker wide and almost on the goal line, the defender moves inside him: at 1800
  // wide and 150 deep x becomes 1620, at 250 deep it becomes 1440. The last case widens the
  // defender's own x instead.
  if (9.0f * az < ax)
    T[0] = 0.9f * pos(A)[0];
  else if (6.0f * az < ax)
    T[0] = 0.8f * pos(A)[0];
  else if (ax > 1200.0f)
    T[0] = 1.05f * T[0];
  // 5.
  const float d = octagonal(pos(P), T);
  std::uint8_t mode = 1;
  const float* look;
  float speed;
  if (d > 400.0f || (sprint(A) && d > 200.0f)) {
    look = T;
    speed = 9.0f;
    if (d > 50.0f) mode = 0;
  } else {
    look = g_ball.position;
    speed = sprint(A) && d > 100.0f ? 9.0f : (d > 200.0f ? 6.0f : 4.5f);
  }
  float lookAt[3];
  copy3(lookAt, look);
  // 6.
  std::int32_t arrival = 0;
  float X[3];
  if (A == g_ball.owner && mayAnticipatePass(P, A) && pendingPass(&arrival, X)) {
    const float a = octagonal(pos(P), X), b = octagonal(pos(A), X);
    const float c = Q ? octagonal(pos(Q), X) : 2.0f * g_pitch.halfLength;
    const auto tP = static_cast<std::int32_t>(a / 9.0f), tQ = static_cast<std::int32_t>(c / 9.0f);
    // The run is made only if P beats both the partner and the ball. With distances 450 and 540
    // the times are 50 and 60 ticks. Without a partner his distance counts as a full pitch length.
    if (tP < tQ && now() + tP < arrival) {
      along(pos(A), b + 50.0f, heading(pos(A), X), T);
      copy3(lookAt, pos(A));
      speed = 9.0f;
      mode = 0;
    }
  }
  // 7.
  IDCPOS_setMoveTarget(P, T);
  IDCPOS_setLookPoint(P, lookAt);
  IDCPOS_setDesiredSpeed(P, speed);
  IDCPOS_setSpeedFactor(P, 0.4f);
  IDCPOS_setTargetMode(P, mode);
}

void IDCPOS_pressHigh(const PlayerRecord* presser) {
  const PlayerRecord* k = carrier();
  if (!k || !k->team) return;
  const TeamRecord* D = &g_teams[1 - k->team->side];
  if (!IDCPOS_shouldPressHigh(D->side)) return;
  const PlayerRecord* N = nullptr;
  highPressOne(D, k, presser, nullptr, &N);
  // With a presser already assigned one more player joins in. Without one two are sent, and
  // passing N as the player to skip keeps the second from being the same man.
  if (!presser && N) {
    const PlayerRecord* second = nullptr;
    highPressOne(D, k, N, nullptr, &second);
  }
}

void IDCPOS_spaceDefenders(int side) {
  TeamRecord& team = g_teams[side];
  const int n = playerCount(&team);
  // A snapshot taken before any target is shifted. The distance test uses it, while the shifts
  // read the current targets again so that earlier moves aren't lost. Humans count at their actual
  // position.
  float spot[TEAM_PLAYERS][3];
  for (int i = 0; i < n; ++i) {
    const PlayerRecord* p = team.players[i];
    if (!p) continue;
    if (isHuman(p))
      copy3(spot[i], pos(p));
    else
      IDCPOS_getMoveTarget(side, i, spot[i]);
  }
  // Pressing and doubling players keep their targets, as does anyone not in task 4.
  auto movable = [&](const PlayerRecord* p) {
    const std::int32_t k = g.current[p->teamSlot].kind;
    return p->taskId == 4 && k != 1 && k != 2;
  };
  for (int i = 0; i < n; ++i) {
    PlayerRecord* pi = team.players[i];
    if (!pi || nearestNeighbour(pi) > 200.0f) continue;
    for (int j = i + 1; j < n; ++j) {
      PlayerRecord* pj = team.players[j];
      if (!pj) continue;
      if (AI_planarDistance(spot[i], spot[j]) < 200.0f) {
        float ti[3], tj[3];
        IDCPOS_getMoveTarget(side, i, ti);
        IDCPOS_getMoveTarget(side, j, tj);
        if (!isHuman(pi) && (isHuman(pj) || movable(pi))) {
          // Only x changes, so the depth of the line survives. Targets at x 150 and 100 end up at
          // 300 and 100.
          ti[0] = tj[0] + 200.0f * signOf(ti[0] - tj[0]);
          IDCPOS_setMoveTarget(pi, ti);
        } else if (!isHuman(pj) && (isHuman(pi) || movable(pj))) {
          tj[0] = ti[0] + 200.0f * signOf(tj[0] - ti[0]);
          IDCPOS_setMoveTarget(pj, tj);
        }
      }
      const float H = octagonal(pos(pi), pos(pj));
      for (const PlayerRecord* p : {pi, pj}) {
        if (H < 100.0f) {
          IDCPOS_raiseDesiredSpeed(p, 6.0f);
          IDCPOS_setSpeedFactor(p, 0.4f);
        } else if (H < 200.0f) {
          IDCPOS_raiseDesiredSpeed(p, 4.5f);
          IDCPOS_setSpeedFactor(p, 0.24f);
        }
      }
    }
  }
  // 3. Give way to an owner who is receiving or shielding.
  const PlayerRecord* owner = g_ball.owner;
  if (!owner) return;
  const float R = ballSpeed() > 0.0f ? 600.0f : 200.0f;
  if (owner->taskId != 35 && owner->taskId != 47) return;
  for (int i = 1; i < n; ++i) {
    PlayerRecord* p = team.players[i];
    if (!p || isHuman(p) || p->taskId != 4 || nearestNeighbour(p) > R) continue;
    // Players who are pressing, doubling or marking hold their ground; the rest make room.
    const std::int32_t k = g.current[i].kind;
    if (k == 1 || k == 2 || k == 4) continue;
    if (octagonal(pos(p), pos(owner)) < R) IDCPOS_giveWay(p, owner, R);
  }
}

void IDCPOS_checkVacatedZones(int side) {
  TeamRecord& team = g_teams[side];
  const int n = playerCount(&team);
  const float half = g_pitch.halfWidth;
  for (int i = 1; i < n; ++i) {
    const PlayerRecord* p = team.players[i];
    if (!p || !isCentralDefender(p)) continue;
    const Entry& e = g.table[side][i];
    const float G = goalZ(&team);
    // Positive when the move target is farther from goal than the zone. With dz 600 a sideways
    // offset of 450 counts as leaving the zone, 300 does not. The move targets must already be set
    // for this to mean anything.
    const float dz = std::fabs(e.moveTarget[2] - G) - std::fabs(e.zonePoint[2] - G);
    const float w = std::fabs(e.moveTarget[0] - e.zonePoint[0]);
    if (!(dz > 500.0f && w + dz > 1000.0f)) continue;
    const PlayerRecord* best = nullptr;
    float bestD = half;
    for (int j = 1; j < n; ++j) {
      const PlayerRecord* c = team.players[j];
      if (!c || !isWideDefender(c)) continue;
      const std::int32_t k = g.current[j].kind;
      // Pressers, doublers and markers can't be called away to fill the gap.
      if (k != 0 && k != 3 && k != 5) continue;
      const float* cz = g.table[side][j].zonePoint;
      if (signOf(cz[0]) == signOf(g_ball.position[0])) continue;
      if (std::fabs(cz[0]) - std::fabs(g_ball.position[0]) > 320.0f) continue;
      const float d = AI_planarDistance(cz, e.zonePoint);
      if (d < bestD) {
        bestD = d;
        best = c;
      }
    }
    if (!best) continue;
    IDCPOS_setMoveTarget(best, e.zonePoint);
    IDCPOS_setLookPoint(best, g_ball.position);
  }
}

// --- Challenges --------------------------------------------------------------------------

namespace offball {

// Used through IDCPOS_decideChallenge and IDCPOS_challengeIfClose. It dereferences D and its team
// without a check, so callers must supply both.
bool challengeDecision(PlayerRecord* D, PlayerRecord* O) {
  const PlayerRecord* owner = g_ball.owner;
  const PlayerRecord* prev = g_ball.previousLastOwner;
  const float l = g_pitch.halfLength / 3.0f;
  const bool ownThird = D->team->direction == 1 ? pos(D)[2] > l : pos(D)[2] < -l;
  if (owner && prev && owner->team && prev->team && owner->team != prev->team) {
    // After a change of possession the new owner gets 120 ticks before a challenge, or 30 when the
    // defender is in his own third.
    if (possessionTicks() < (ownThird ? 30 : 120)) return false;
  }
  const std::int32_t b = DIFFICULTY_getValue(13, D->team->side);
  // A higher b means fewer challenges, as a roll below it ends the attempt.
  if (MATH_simRandomRange(0, 100) < b) return false;
  switch (TACKLE_judgeJostle(D, O, 0)) {
    case 0: return true;
    case 1: return IDCPOS_mayTackle(D, O);
    // The roll comes before the ownThird test, so a random number is drawn in either case.
    case 2: return MATH_simRandomRange(0, 100) < b && !ownThird;
    default: return false;
  }
}

}  // namespace offball

bool IDCPOS_decideChallenge(PlayerRecord* D, PlayerRecord* O, bool humanCheck) {
  // Adds the null checks that challengeDecision leaves to its callers.
  if (!D || !O || !D->team) return false;
  if (humanCheck && sideHasHumans(D->team)) return false;
  return challengeDecision(D, O);
}

bool IDCPOS_mayTackle(PlayerRecord* D, PlayerRecord* O) {
  if (now() - g.challengeStamp < 100) return false;
  // The stamp is shared by all players and set before the later tests, so even a refused attempt
  // blocks everyone's next one for 100 ticks.
  g.challengeStamp = now();
  // One roll serves both tests. In the penalty area it must be 3 or less, so tackles there are
  // rare.
  const std::int32_t r = MATH_simRandomRange(0, 100);
  const int end = D->team->direction == 0 ? 0 : 1;
  if (FIELD_isInSidePenaltyArea(end, pos(O)) && r > 3) return false;
  const int a1 = D->attributes ? D->attributes[1] : 0;
  // A booked player holds back more. With an attribute of 80 the limit is 25, and a higher roll
  // refuses the tackle.
  if (D->statistics && (D->statistics->flags & STATS_BOOKED) != 0 && r > (a1 * 25) / 100 + 5) return false;
  float out[3];
  return CPUAI_isThroughOnGoal(carrier(), out);
}
