/*
 * Scores what the player on the ball, or about to get it, could do next and writes the
 * possibilities into CpuOption slots. An evaluator filters out hopeless cases, builds a raw value
 * from distances, angles, attributes and table weights, and where the attitude applies scales it
 * by percentages so that different kinds can be compared. It returns 0 when it offers nothing,
 * otherwise the number of slots filled. The decision tables, option table and attitude are shared
 * state and must be set up for the same carrier beforehand.
 */
#include "teamai/cpuai_options.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "actions/receive.h"
#include "actions/tackle.h"
#include "anim/actor.h"
#include "match/link_tactics.h"
#include "match/ball.h"
#include "match/difficulty.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_util.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_execute.h"
#include "teamai/cpuai_shot.h"
#include "teamai/cpuai_throughball.h"
#include "teamai/formation.h"
#include "teamai/offball.h"
#include "teamai/passassist.h"
#include "teamai/team.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"
#include "teamai/voronoi.h"

namespace {

using namespace cpuai;

constexpr float kPost = 402.816f;  // the posts the shot window and the sprint targets use
constexpr std::int32_t kJostleTask = 46;
constexpr std::int32_t kKeeperOffLineTask = 23;

// Indexes into a player's attributes array, read through attr(), so the values must match that
// array's layout.
enum Attr { kAwareness = 2, kBalance = 3, kBallControl = 4, kDribbling = 5, kHeading = 6, kLongBalls = 7,
            kPace = 9, kPassing = 10, kShotAccuracy = 13, kShotPower = 14, kStrength = 16 };

const CpuDecisionTables& tables() { return *CPUAI_decisionTables(); }

// Raw scores are expressed as fractions of this value, and its negative marks a rejected
// candidate. Without an option table it is 0.
std::int32_t maxValue() {
  const CpuOptionTable* t = CPUAI_currentOptionTable();
  return t ? t->maxOptionValue : 0;
}
// Falls back to a table of zeros, so with no current table the weights drop out of the sums
// instead of needing a null test at each use.
const CpuOptionTable& opt() {
  static const CpuOptionTable kNone{};
  const CpuOptionTable* t = CPUAI_currentOptionTable();
  return t ? *t : kNone;
}
const CpuAttitudeRecord& att() {
  static const CpuAttitudeRecord kNone{};
  const CpuAttitudeRecord* a = CPUAI_currentAttitude();
  return a ? *a : kNone;
}

std::int32_t attr(const PlayerRecord* p, int k) { return p && p->attributes ? p->attributes[k] : 0; }

// Headings are in turns, with 0 along +z and a quarter turn along +x, hence atan2(dx, dz).
// moveAlong uses the same convention with sine for x and cosine for z.
float headingOf(float dx, float dz) { return wrap(std::atan2(dx, dz) / kTwoPi); }
float oct(const float a[3], const float b[3]) { return AI_approxDistance(b[0] - a[0], b[2] - a[2]); }

bool isKeeper(const PlayerRecord* p) { return p && p->role == 0; }
std::int32_t lineOf(const PlayerRecord* p) { return p ? FORMATION_positionClass(p->role) : -1; }
std::int32_t laneOf(const PlayerRecord* p) { return p ? AI_lateralZone(p->role) : -1; }

// +1 when the side attacks +z.
float sign(const PlayerRecord* p) { return CPUAI_attackedGoalZ(p) > 0.0f ? 1.0f : -1.0f; }
// Multiplying z by the sign makes the attacked end positive for both sides. A third of the half
// length on either side of halfway bounds the middle third; a point exactly on that line counts as
// attacking but not as defensive.
bool inAttackingThird(const PlayerRecord* p, const float at[3]) { return at[2] * sign(p) >= g_pitch.halfLength / 3.0f; }
bool inDefensiveThird(const PlayerRecord* p, const float at[3]) { return at[2] * sign(p) < -g_pitch.halfLength / 3.0f; }
bool inAttackingHalf(const PlayerRecord* p, const float at[3]) { return at[2] * sign(p) > 0.0f; }
bool inOwnHalf(const PlayerRecord* p, const float at[3]) { return at[2] * sign(p) < 0.0f; }
// The penalty area the player defends / attacks.
bool inOwnPenaltyArea(const PlayerRecord* p, const float at[3]) {
  return FIELD_isInPenaltyArea(at) && at[2] * sign(p) < 0.0f;
}
bool inAttackedPenaltyArea(const PlayerRecord* p, const float at[3]) {
  return FIELD_isInPenaltyArea(at) && at[2] * sign(p) > 0.0f;
}

TeamRecord* opponents(const PlayerRecord* p) { return p && p->team ? p->team->opponent : nullptr; }
PlayerRecord* opponentFirst(const PlayerRecord* p) {
  TeamRecord* o = opponents(p);
  return o && o->playerCount > 0 ? o->players[0] : nullptr;
}
int indexOf(const PlayerRecord* p) {
  if (!p || !p->team) return -1;
  for (int i = 0; i < p->team->playerCount && i < TEAM_PLAYERS; ++i)
    if (p->team->players[i] == p) return i;
  return -1;
}
bool jostling(const PlayerRecord* p) { return p && p->taskId == kJostleTask; }
// The opponent can reach the carrier with a jostle or a tackle.
bool canChallenge(const PlayerRecord* n, const PlayerRecord* p) {
  return n && p && (TACKLE_canJostle(n, p) || TACKLE_canReachWithSweep(n));
}
bool isOffside(const PlayerRecord* p) { return PLAYER_getOffsideMargin(p) > 0.0f; }

std::int32_t roll() { return MATH_simRandomRange(0, 100); }

// The scaling rule: factor r when that is at least the threshold, else 100.
std::int64_t scaled(std::int32_t r, std::int32_t factor, std::int32_t threshold) {
  // The product is formed in 64 bits so a large raw score can't overflow. Small and negative
  // values also come out as 100: with factor 10 and threshold 100, a raw 9 and a raw -5000 both
  // give 100, so a poor option stays available at a low score.
  const std::int64_t v = static_cast<std::int64_t>(factor) * r;
  return v >= threshold ? v : 100;
}
// v times (a times b / 100) / 100, kept within the option's range.
std::int32_t share(std::int64_t v, std::int32_t a, std::int32_t b) {
  // The two percentages are combined first and rounded down: a = 50 and b = 75 give 37, so v =
  // 1000 becomes 370. Two small ones can vanish, as 9 and 10 give 0.
  const std::int64_t r = v * (static_cast<std::int64_t>(a) * b / 100) / 100;
  return static_cast<std::int32_t>(r > INT32_MAX ? INT32_MAX : r < -INT32_MAX ? -INT32_MAX : r);
}

void moveAlong(const float from[3], float heading, float length, float out[3]) {
  out[0] = from[0] + length * std::sin(heading * kTwoPi);
  out[1] = 0.0f;
  out[2] = from[2] + length * std::cos(heading * kTwoPi);
}

// A dribble point that is not 400 inside the pitch is kept only when it comes
// back toward the halfway line or the long axis.
bool dribblePointAllowed(const float q[3], const float ball[3]) {
  // The two tests after this one keep a carrier near a line from having no point at all. With the
  // ball 100 from the touchline, a point 90 further infield is still within 400 of it, and passes
  // only because it is nearer the long axis and clear of the goal lines.
  if (CPUAI_isInsidePitch(q, 400.0f)) return true;
  if (std::fabs(q[2]) < std::fabs(ball[2]) && std::fabs(q[0]) < g_pitch.halfWidth - 400.0f) return true;
  return std::fabs(q[0]) < std::fabs(ball[0]) && std::fabs(q[2]) < g_pitch.halfLength - 400.0f;
}

}  // namespace

// --- Shared --------------------------------------------------------------------------------

void CPUAI_getBallPosition(float out[3]) {
  // While a pass is pending the options are judged from where it will be received, not from where
  // the ball is now. The live position is the fallback.
  if (RECEIVE_getPendingReceiver(nullptr, nullptr, out)) return;
  for (int i = 0; i < 3; ++i) out[i] = g_ball.position[i];
}

// Direction 1 attacks toward -z. Any other direction, and a player without a team, gives the +z
// goal line.
float CPUAI_attackedGoalZ(const PlayerRecord* p) {
  return p && p->team && p->team->direction == 1 ? -g_pitch.halfLength : g_pitch.halfLength;
}

// The steps lie at 67, 112 and 157 degrees off the facing. Beyond the last the factor is 0, so a
// kick almost straight behind loses its whole value.
float CPUAI_headingFactor(float a) {
  a = std::fabs(wrap(a));
  return a < 0.18611111f ? 1.0f : a < 0.31111112f ? 0.9f : a < 0.43611112f ? 0.8f : 0.0f;
}

// --- Shots -----------------------------------------------------------------------------------

int CPUAI_evaluateShot(PlayerRecord* p, CpuOption* slot, int firstTime) {
  if (!p || !slot || !p->team) return 0;
  const float* at = pos(p);
  if (inOwnHalf(p, at)) return 0;
  const CpuDecisionTables& t = tables();
  // From outside the attacking third a shot is considered only when no keeper guards the goal.
  if (!inAttackingThird(p, at) && t.guardingKeeper) return 0;
  const std::int32_t raw = CPUAI_scoreShot(p, t.guardingKeeper, t.goalSideCount, firstTime);
  *slot = CpuOption{};
  slot->kind = CPUOPT_SHOT;
  // For a shot this field serves as a flag, not a time: 1 means the goal is unguarded.
  slot->travelTicks = t.guardingKeeper ? 0 : 1;
  // A raw score of 0 doesn't withdraw the shot: scaled() lifts it to 100, so a shotShare of 60
  // leaves a score of 60.
  slot->score = share(scaled(raw, 10, 100), att().shotShare, 100);
  return 1;
}

// Measures the opening as seen from the ball, returns early for clear-cut cases as a fraction of
// the maximum, and otherwise weighs angle against distance and defenders. The early returns run
// from special to general, so their order matters.
std::int32_t CPUAI_scoreShot(PlayerRecord* p, PlayerRecord* keeper, std::int32_t goalSide, int firstTime) {
  const CpuDecisionTables& t = tables();
  const std::int32_t max = maxValue();
  const float goalZ = CPUAI_attackedGoalZ(p);
  float ball[3];
  CPUAI_getBallPosition(ball);
  const float left[3] = {-kPost, 0.0f, goalZ}, right[3] = {kPost, 0.0f, goalZ};
  const float hl = headingFrom(ball, left), hr = headingFrom(ball, right);
  const float window = std::fabs(wrap(hl - hr));
  float d, angle;
  std::int32_t bonus = 0;
  if (keeper) {
    const int k = indexOf(keeper);
    d = k >= 0 ? t.opponents[k].distance : dist(t.origin, pos(keeper));
    const float hk = headingFrom(ball, pos(keeper));
    // The opening is the wider gap between the keeper and a post, capped at the full goal. With
    // posts at -10 and +10 degrees and the keeper at +4, the gaps are 14 and 6, so 14 counts. A
    // keeper at +30 leaves the whole 20.
    angle = std::fmin(std::fmax(std::fabs(wrap(hk - hl)), std::fabs(wrap(hk - hr))), window);
  } else {
    d = t.goal.distance;
    angle = window;
    // With nobody guarding, the goal's own distance and full width stand in for the keeper's
    // figures, a bonus is added and the goal-side defenders are ignored.
    bonus = max / 4;
    goalSide = 0;
  }
  const float goalDistance = t.goal.distance;
  // Here d is the distance to the keeper, or to the goal when it is unguarded. A first-time shot
  // is dropped when either distance is too great to hit the ball without control.
  if (firstTime && (goalDistance > 1500.0f || (goalDistance > 1000.0f && d > 500.0f) || d > 800.0f)) return 0;
  const std::int32_t held = g_clock.frameCounter - g_ball.possessionStartTick;
  // A long shot has to wait until the ball has been held for 10 ticks.
  if (d > 1500.0f && held < 10) return 0;
  if (t.breakaway) {
    if (d > 1200.0f) return 0;
    // On a breakaway an opponent about to challenge makes shooting urgent, and the value rises in
    // steps as d shrinks. With no such pressure the general rules below decide.
    if (canChallenge(VORONOI_findNearestOpponent(p), p)) {
      if (d < 480.0f) return max;
      if (d < 720.0f) return max / 3;
      if (d < 1056.0f) return max / 6;
    }
  }
  // A linked instruction's shooting range (yards) bounds the shot.
  if (TRELIS_tacticsEnabled() && TRELIS_TacticsTable::select(p->playerId) &&
      static_cast<float>(TRELIS_TacticsTable::value(0)) < goalDistance / 48.0f)
    return 0;
  // The angle limits used from here on are 15, 10 and 20 degrees, written as 1/24, 1/36 and 1/18
  // of a turn.
  if (angle > 1.0f / 24.0f && d < 400.0f) return max;
  if (angle > 1.0f / 36.0f && goalSide == 0) {
    if (d < 400.0f) return max;
    if (d < 600.0f && angle > 1.0f / 24.0f) return max / 3;
    if (d < 800.0f && angle > 1.0f / 18.0f) return max / 6;
  }
  // Defenders in the way normally count against a shot; with the long-shot state set, a 10 degree
  // gap inside 1056 is enough for a fixed fifth of the maximum.
  if (CPUAI_decisionState()->longShot && goalSide > 0 && !t.breakaway && d < 1056.0f && angle > 1.0f / 36.0f)
    return max / 5;
  const float s = static_cast<float>(attr(p, kShotAccuracy) + attr(p, kShotPower) + attr(p, kLongBalls));
  const PlayerRecord* first = opponentFirst(p);
  // Settled means the ball has been held for over 25 ticks, there was no recent sharp turn, and
  // the carrier faces within 60 degrees of the opponents' first player.
  const bool settled = !firstTime && held > 25 && g_clock.frameCounter - CPUAI_lastSharpTurnTick() > 12 &&
                       first && std::fabs(wrap(facing(p) - t.opponents[0].heading)) <= 1.0f / 6.0f;
  // Skill counts twice as much when settled. Three attributes adding up to 240 give 1.6 when
  // settled and 1.15 when hurried.
  const float q = settled ? 0.8f + s / 300.0f : 0.75f + s / 600.0f;
  std::int32_t a = static_cast<std::int32_t>(static_cast<float>(att().shotAngle) / q);
  // This is the divisor of the angle term, so the floor stops high skill from inflating the score
  // without limit.
  if (a < 40) a = 40;
  // The opening in 1024ths of a turn, rounded down: 15 degrees gives 42.
  const std::int32_t n = static_cast<std::int32_t>(angle * 1024.0f);
  std::int32_t score = n * opt().shotAngle * 11 / (a + 1) - opt().shotNumDef * goalSide + max / 4 + bonus;
  if (keeper)
    score += static_cast<std::int32_t>((goalDistance + d) * static_cast<float>(opt().shotDist) * -15.0f /
                                       static_cast<float>(static_cast<std::int32_t>(att().shotDistance * q) + 1));
  // Below 10 degrees the cost grows sharply as the gap closes: at n = 9 it is a tenth of the
  // maximum, at n = 0 the whole of it.
  if (angle < 1.0f / 36.0f) score -= max / (n + 1);
  return score;
}

// --- Ground passes -------------------------------------------------------------------------------

std::int32_t CPUAI_scorePass(const PassCandidate* k, PlayerRecord* p, PlayerRecord* locked) {
  // Rates one candidate by ground gained, room from markers and clearance of the passing line. A
  // return of -max means rejected. A non-null locked skips the safety and range rejections, so the
  // candidate is then scored however poor he is.
  const std::int32_t max = maxValue();
  PlayerRecord* r = k->player;
  const float goalZ = CPUAI_attackedGoalZ(p);
  float ball[3];
  CPUAI_getBallPosition(ball);
  const float target[3] = {k->targetX, 0.0f, k->targetZ};
  // Positive when the target is nearer the attacked goal line than the ball; cen below is likewise
  // positive when the target is nearer the long axis.
  float fwd = std::fabs(goalZ - ball[2]) - std::fabs(goalZ - k->targetZ);
  float cen = std::fabs(ball[0]) - std::fabs(k->targetX);
  const float* at = pos(p);
  const float* rAt = pos(r);
  // Room beyond the cap earns nothing more, and the cap is higher in the passer's own half, where
  // safety is worth more.
  const float s = std::fmin(k->markerDistance, inOwnHalf(p, at) ? 800.0f : 400.0f);
  float c = std::fmin(k->clearance, 1.0f / 12.0f);
  if (!locked) {
    // The clearance demanded grows with the danger around the receiver: 10 degrees anywhere, 20 in
    // his defensive third and 30 in his own penalty area. A pass losing more than 800 is refused
    // as well.
    if (c < 1.0f / 36.0f || (c < 1.0f / 18.0f && inDefensiveThird(r, rAt)) ||
        (c < 1.0f / 12.0f && inOwnPenaltyArea(r, rAt)) || fwd < -800.0f)
      return -max;
  }
  fwd = std::fmin(fwd, 1200.0f);
  cen = std::fmin(cen, 500.0f);
  // In this lane forward gain counts half as much again and moving toward the middle earns
  // nothing, so such a receiver isn't marked down for staying wide.
  if (laneOf(r) == 4) {
    fwd *= 1.5f;
    cen = 0.0f;
  } else {
    cen *= 0.5f;
  }
  // A backward pass has its clearance discounted the further back it goes; losing 400 halves it.
  // The later clearance tests see the reduced value.
  if (fwd < 0.0f) c = c / (1.0f + 0.0025f * std::fabs(fwd));
  const std::int32_t n = static_cast<std::int32_t>(c * 1024.0f);
  if (!locked && !(static_cast<float>(opt().minPassDist) < k->targetDistance &&
                   k->targetDistance < static_cast<float>(opt().maxPassDist)))
    return -max;
  const float f = static_cast<float>(opt().passForward * att().groundPassForwardShare);
  const float v = static_cast<float>(opt().recvSafe * att().groundPassSafePercent);
  const float nn = static_cast<float>(2 * n * opt().passSafe);
  std::int32_t score;
  if (inDefensiveThird(r, rAt) || lineOf(p) == 1)
    score = static_cast<std::int32_t>((v * s + f * fwd) * 0.04f + nn);
  else if (inAttackingThird(p, at) || lineOf(p) == 3)
    score = static_cast<std::int32_t>((f * (cen + fwd) + v * s) * 0.02f + nn);
  else
    score = static_cast<std::int32_t>(f * fwd * 0.026666667f + v * s * 0.04f + nn);
  // Past 20 degrees n is at least 56, so this adds 168000 or more.
  if (fwd > -400.0f && c > 1.0f / 18.0f && CPUAI_isFlankPlayer(r)) score += 3000 * n;
  if (isKeeper(r)) score /= 4;
  if (isKeeper(p)) score = c < 0.125f ? 0 : score / 4;
  // Makes handing the ball straight back to its last owner less attractive, except in the
  // attacking third.
  if (!inAttackingThird(r, rAt) && r == g_ball.lastOwner) score -= CPUAI_fixedAmount(CPUAI_currentOptionTable(), 100000);
  const int ri = indexOf(r);
  const float rh = ri >= 0 ? tables().mates[ri].heading : headingFrom(at, rAt);
  score = static_cast<std::int32_t>(CPUAI_headingFactor(rh - facing(p)) * static_cast<float>(score));
  // Applied to positive scores only, since shrinking a negative one would improve it.
  if (score >= 1) score = static_cast<std::int32_t>(static_cast<float>(score) * CPUAI_receiverSafety(target, r));
  // The receiver's linked instruction becomes the current one, as the
  // shooter's does when a shot is scored; the pass's score does not read it.
  if (TRELIS_tacticsEnabled()) (void)TRELIS_TacticsTable::select(r->playerId);
  return score;
}

int CPUAI_evaluateGroundPasses(PlayerRecord* p, CpuOption* slot, std::int32_t minDistance, std::int32_t maxDistance,
                               int window, PlayerRecord* locked) {
  if (!p || !slot || !p->team) return 0;
  const CpuDecisionTables& t = tables();
  float ball[3];
  CPUAI_getBallPosition(ball);
  PassCandidate candidates[TEAM_PLAYERS] = {};
  int count = 0;
  for (int i = 0; i < p->team->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = p->team->players[i];
    // Whoever is dropped here never reaches the scoring: players without an actor, off the pitch
    // or offside.
    if (!q || q == p || !q->actor || !FIELD_isOnPitch(pos(q)) || isOffside(q)) continue;
    if (std::fabs(pos(q)[0] - ball[0]) >= 1200.0f) continue;
    const float d = t.mates[i].distance;
    // The upper distance always applies, the lower one only when window is set.
    if (!(d < static_cast<float>(maxDistance)) || (window && !(d > static_cast<float>(minDistance)))) continue;
    candidates[count++].player = q;
  }
  if (count == 0) return 0;
  // Must run before the scoring loop: the candidates hold only the player so far, while the loop
  // depends on their targets, clearances and reach times.
  PASSASSIST_evaluateCandidates(p, candidates, count, t.mates, t.forecast);
  const std::int32_t max = maxValue();
  std::int32_t best = -max;
  const PassCandidate* kept = nullptr;
  for (int i = 0; i < count; ++i) {
    const std::int32_t s = CPUAI_scorePass(&candidates[i], p, locked);
    // Because best starts at -max and the comparison is strict, a rejected candidate is never
    // kept, and among equals the earlier one stays.
    if (s > best) {
      best = s;
      kept = &candidates[i];
    }
  }
  if (!kept || best == -max) return 0;
  // Under a jostle the pass is doubled and raised further, to get the ball away. The sum is made
  // in 64 bits and capped before it is narrowed again.
  if (jostling(VORONOI_findNearestOpponent(p))) best = static_cast<std::int32_t>(
        std::min<std::int64_t>(2LL * best + CPUAI_fixedAmount(CPUAI_currentOptionTable(), 100000), INT32_MAX / 4));
  *slot = CpuOption{};
  slot->kind = CPUOPT_PASS;
  slot->targetX = kept->targetX;
  slot->targetZ = kept->targetZ;
  slot->receiver = kept->player;
  slot->travelTicks = static_cast<std::int32_t>(kept->reachTime);
  const float ownLine = -CPUAI_attackedGoalZ(p);
  // A pass over 1500 is marked when its line has under 10 degrees of clearance or when the passer
  // stands within 1056 of his own goal line.
  const bool far = (kept->clearance < 1.0f / 36.0f && kept->targetDistance > 1500.0f) ||
                   (std::fabs(ownLine - pos(p)[2]) < 1056.0f && kept->targetDistance > 1500.0f);
  // For a ground pass this field holds a 0 or 1 mark, whereas a through ball stores the real
  // distance in it.
  slot->distance = far ? 1.0f : 0.0f;
  slot->score = share(scaled(best, 3, 100), att().groundPassShare, att().passPercent);
  return 1;
}

float CPUAI_countDefendersNearerGoal(const PlayerRecord* p, const float point[3], PlayerRecord** first,
                                     std::int32_t* count) {
  const float goal[3] = {0.0f, 0.0f, CPUAI_attackedGoalZ(p)};
  const float e = oct(point, goal);
  if (first) *first = nullptr;
  if (count) *count = 0;
  TeamRecord* o = opponents(p);
  if (!o) return e;
  for (int i = 0; i < o->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = o->players[i];
    if (!q) continue;
    // Only opponents strictly nearer the goal than the point matter. The one at index 0 is
    // reported through first and left out of count. Both outputs may be null.
    if (oct(pos(q), goal) >= e) continue;
    if (i == 0) {
      if (first) *first = q;
    } else if (count) {
      ++*count;
    }
  }
  return e;
}

// Judges whether giving up the ball makes sense when the carrier himself is almost through. With
// opponents still goal side of him the factor is 1 and the pass is judged on its other merits.
float CPUAI_receiverSafety(const float x[3], const PlayerRecord* r) {
  const CpuDecisionTables& t = tables();
  if (t.goalSideCount > 0) return 1.0f;
  // With an unguarded goal within a third of the pitch length, a pass would only waste the chance.
  if (!t.guardingKeeper && t.goal.distance < g_pitch.length / 3.0f) return 0.0f;
  PlayerRecord* first = nullptr;
  std::int32_t others = 0;
  const float e = CPUAI_countDefendersNearerGoal(r, x, &first, &others);
  if (!first) return 1.0f;
  // Nobody was goal side of the carrier, so a target that puts outfield opponents back between
  // ball and goal is worthless. If only the first opponent is there, 0.8 or 0.5 depends on whether
  // the pass gains ground.
  if (others > 0) return 0.0f;
  return t.goal.distance > e ? 0.8f : 0.5f;
}

// --- Through balls -------------------------------------------------------------------------------

namespace {

// Carries the state of one search through the helpers: best is the score to beat, and slot is
// written directly each time a target beats it.
struct ThroughSearch {
  PlayerRecord* carrier;
  int firstTime;
  float offsideZ;
  float direction;
  std::int32_t best;
  CpuOption* slot;
};

std::int32_t scoreThroughBall(ThroughSearch& s, float safety, float g, const float x[3], PlayerRecord* q) {
  PlayerRecord* p = s.carrier;
  const CpuDecisionTables& t = tables();
  const std::int32_t max = maxValue();
  float ball[3];
  CPUAI_getBallPosition(ball);
  if (t.breakaway && safety == 0.0f) return 0;
  const float across = std::fabs(x[0] - ball[0]);
  // With few opponents goal side the ball must stay fairly straight: 400 sideways with none, 800
  // with one. The general limit of 1200 follows.
  if (t.goalSideCount <= 1 && across > 400.0f * static_cast<float>(t.goalSideCount + 1)) return 0;
  if (across > 1200.0f) return 0;
  const float goalZ = CPUAI_attackedGoalZ(p);
  // Distance to goal with the sideways part halved, so a wide target is penalised less than one
  // equally far back.
  const float o = std::sqrt(x[0] * x[0] / 4.0f + (goalZ - x[2]) * (goalZ - x[2]));
  const float minD = static_cast<float>(opt().minThroughPassDist), maxD = static_cast<float>(opt().maxThroughPassDist);
  auto base = [&] {
    // Safety sets the starting value: 1 gives the maximum, 0.5 half of it and 0 a third. The
    // distance left to goal and the length of the pass are then taken off.
    return static_cast<std::int32_t>(static_cast<float>(max) / (3.0f - 2.0f * safety) -
                                     o * static_cast<float>(opt().throughPassForward) -
                                     g * static_cast<float>(opt().throughPassSafe));
  };
  std::int32_t u = 0;
  const float* at = pos(p);
  if (s.firstTime) {
    // A first-time ball uses half the usual distance window.
    if (inAttackingHalf(p, at) && minD / 2.0f < g && g < maxD / 2.0f) u = base();
  } else if (!inDefensiveThird(p, at)) {
    if (minD < g && g < maxD) u = base();
  } else if (g > maxD) {
    // From the defensive third only a ball longer than the maximum counts, and its value fades
    // with length: at twice the maximum distance it is a quarter of max times the attitude's
    // percentage.
    u = static_cast<std::int32_t>(maxD * static_cast<float>(max / 2) *
                                  (static_cast<float>(att().throughPassPercent) / g) * 0.01f);
  }
  std::int32_t a = static_cast<std::int32_t>(static_cast<float>(u) * CPUAI_headingFactor(headingFrom(ball, x) - facing(p)));
  if (a >= 1) a = static_cast<std::int32_t>(static_cast<float>(a) * CPUAI_receiverSafety(x, q));
  if (t.breakaway) a /= 4;
  return a;
}

void evaluateThroughTarget(ThroughSearch& s, const float x[3], PlayerRecord* q) {
  PlayerRecord* p = s.carrier;
  const CpuDecisionTables& t = tables();
  float ball[3];
  CPUAI_getBallPosition(ball);
  const float g = dist(ball, x);
  // The ball must not arrive before the runner, so the time is the larger of his run and the
  // ball's travel at 30 units per tick.
  const float tt = std::fmax(AI_timeToReach(q, x), g / 30.0f);
  // Drops targets at the carrier's feet and those the runner reaches so late that the ball would
  // average under 10 per tick: a 600 pass needs him there within 60 ticks.
  if (tt <= 1.0f || g < 50.0f || g / tt < 10.0f) return;
  float safety;
  const float ph = headingFrom(pos(p), x);
  if (t.breakaway) {
    safety = 1.0f;
    // The angle an opponent can close at 16 units per tick during the pass, plus 5 degrees. For tt
    // = 30 and g = 900 that is atan(480 / 900), about 28 degrees, so 33 in all.
    const float limit = std::atan2(16.0f * tt, g) / kTwoPi + 1.0f / 72.0f;
    for (int i = 0; i < TEAM_PLAYERS; ++i) {
      const CpuTableEntry& e = t.forecast[i];
      // An entry that is all zeros is an empty place, not an opponent standing at the origin.
      if (e.distance == 0.0f && e.dx == 0.0f && e.dz == 0.0f) continue;
      if (e.distance < g && std::fabs(wrap(e.heading - ph)) < limit) safety = 0.0f;
    }
  } else {
    safety = CPUAI_passSafety(pos(p), x, tt, q, 0.06111111f);
  }
  std::int32_t e = scoreThroughBall(s, safety, g, x, q);
  if (e <= s.best) return;
  // A ball is lofted when its ground line isn't safe, unless it is under 1200 with at least two
  // opponents goal side.
  const bool lofted = !(safety > 0.4f || (g < 1200.0f && t.goalSideCount > 1));
  if (lofted || safety > 0.4f) {
    const float pass = static_cast<float>(attr(p, kPassing)) / 100.0f;
    // Passing skill counts by its square: 50 gives a factor of 1.375 and 100 gives 3.25. A lofted
    // ball then keeps half.
    e = static_cast<std::int32_t>(static_cast<float>(e) * (2.5f * pass * pass + 0.75f));
    if (lofted) e /= 2;
  }
  // Discourages giving the ball back to the man it came from, and more strongly when the carrier
  // also had it before him, so two players don't keep exchanging it.
  if (q == g_ball.lastOwner) e = p == g_ball.previousLastOwner ? e / 8 : e / 2;
  const float goal[3] = {0.0f, 0.0f, CPUAI_attackedGoalZ(p)};
  // A target over 480 further from goal than the carrier keeps a quarter of its value.
  if (dist(x, goal) > dist(pos(p), goal) + 480.0f) e /= 4;
  *s.slot = CpuOption{};
  s.slot->kind = CPUOPT_THROUGH_BALL;
  s.slot->targetX = x[0];
  s.slot->targetZ = x[2];
  s.slot->receiver = q;
  s.slot->travelTicks = static_cast<std::int32_t>(tt);
  s.slot->runFlag = 1;
  s.slot->lofted = lofted ? 1 : 0;
  s.slot->distance = g;
  s.slot->score = e;
  s.best = e;
}

void checkThroughTarget(ThroughSearch& s, float x[3], PlayerRecord* q) {
  PlayerRecord* p = s.carrier;
  // Moves the caller's point itself, so the tests below and the stored target see the clamped
  // position.
  CPUAI_clampToPitch(&x[0], &x[2], 400.0f);
  x[1] = 0.0f;
  // A carrier inside a penalty area may not aim out of it.
  if (FIELD_isInPenaltyArea(pos(p)) && !FIELD_isInPenaltyArea(x)) return;
  const float* qa = pos(q);
  // Multiplying both sides by the direction lets one comparison serve either end. A nonzero
  // CPURUNOFFSIDE setting admits runners already past the line.
  if (qa[2] * s.direction > s.offsideZ * s.direction && CONFIG_getInt("CPURUNOFFSIDE") == 0) return;
  // The target has to lie beyond the offside line and in the attacked half; otherwise it isn't a
  // ball in behind.
  if (!(std::fabs(x[2]) > std::fabs(s.offsideZ)) || x[2] * s.direction <= 0.0f || q == p) return;
  evaluateThroughTarget(s, x, q);
}

}  // namespace

int CPUAI_evaluateThroughBalls(PlayerRecord* p, CpuOption* slot, int firstTime) {
  if (!p || !slot || !p->team) return 0;
  // For an outfield player without a controller a roll may skip the search; the higher the
  // difficulty value, the more often. The tests before the roll mean no number is drawn for anyone
  // else.
  if (!p->controller && !isKeeper(p) && roll() < DIFFICULTY_getValue(1, p->team->side)) return 0;
  ThroughSearch s{p, firstTime, 0.0f, sign(p), -maxValue(), slot};
  TEAM_getOffsideLine(p->team->side, &s.offsideZ);
  float ball[3];
  CPUAI_getBallPosition(ball);
  std::int32_t pendingFrame = 0;
  const bool pending = RECEIVE_getPendingReceiver(nullptr, &pendingFrame, nullptr);
  for (int i = 0; i < p->team->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = p->team->players[i];
    if (!q || q == p || !q->actor) continue;
    const float* qa = pos(q);
    if (!inAttackingThird(q, qa) || isOffside(q)) continue;
    float v[3], fwd[3];
    VORONOI_cellPointNearestOwnGoal(q, v);
    // With the pass to the carrier still more than 15 ticks away, the runner will have gone
    // further by the time it can be played. The point is pushed on along his run by the carrier's
    // distance to the ball.
    if (!firstTime && pending && pendingFrame - g_clock.frameCounter > 15) {
      const float h = headingFrom(qa, v);
      float moved[3];
      moveAlong(v, h, oct(pos(p), ball), moved);
      v[0] = moved[0];
      v[2] = moved[2];
    }
    VORONOI_cellPointFurthestForward(q, fwd);
    // Three targets are tried per runner: the cell point itself, two thirds of the way to it, and
    // two thirds of the way to his furthest forward cell point.
    float a[3] = {v[0], 0.0f, v[2]};
    float b[3] = {qa[0] + (v[0] - qa[0]) * 2.0f / 3.0f, 0.0f, qa[2] + (v[2] - qa[2]) * 2.0f / 3.0f};
    float c[3] = {qa[0] + (fwd[0] - qa[0]) * 2.0f / 3.0f, 0.0f, qa[2] + (fwd[2] - qa[2]) * 2.0f / 3.0f};
    checkThroughTarget(s, a, q);
    checkThroughTarget(s, b, q);
    checkThroughTarget(s, c, q);
  }
  // The slot may already have been written by a target worth nothing, so the return value alone
  // tells whether it counts.
  if (s.best <= 0) return 0;
  slot->score = share(scaled(s.best, 10, 100), att().throughPassPercent, att().passPercent);
  return 1;
}

// --- Long balls ------------------------------------------------------------------------------------

bool CPUAI_isMidfieldZone(const float point[3]) { return std::fabs(point[2]) < g_pitch.length / 4.0f; }

bool CPUAI_isInShootingZone(const PlayerRecord* p, const float point[3]) {
  const float goalZ = CPUAI_attackedGoalZ(p);
  return std::fabs(point[0]) < 1056.0f && std::fabs(goalZ - point[2]) < g_pitch.length / 3.0f;
}

std::int32_t CPUAI_scoreLongBallTarget(PlayerRecord* p, PlayerRecord* q) {
  const int qi = indexOf(q);
  if (lineOf(q) != 3 || qi < 0) return 0;
  if (static_cast<float>(opt().minLobPassDist) > tables().mates[qi].distance) return 0;
  const float goalZ = CPUAI_attackedGoalZ(p);
  const float* at = pos(p);
  const float* qa = pos(q);
  // The receiver must be at least 1500 nearer the goal: from 4000 out he can be no further than
  // 2500 from it.
  if (std::fabs(goalZ - qa[2]) > std::fabs(goalZ - at[2]) - 1500.0f) return 0;
  std::int32_t g;
  if (CPUAI_isMidfieldZone(at)) {
    g = att().lobPassPercent * (CPUAI_isInShootingZone(q, qa) ? 3 : 2);
  } else {
    // Away from midfield he has to be a usable header of the ball, and from the defensive third
    // the value is quartered.
    if (attr(q, kHeading) < 34) return 0;
    g = att().lobPassPercent;
    if (inDefensiveThird(p, at)) g /= 4;
  }
  if (g > 100) g = 100;
  const int level = p->team ? CPUAI_attitudeLevel(p->team->side) : CPUAI_LEVEL_NORMAL;
  const std::int32_t cross = opt().cross45Degree;
  // Each level halves the one above: g = 100 and a weight of 500 give 1000 when desperate, 500
  // when attacking and 250 otherwise.
  if (level == CPUAI_LEVEL_DESPERATE) return g * cross * 2 / 100;
  if (level == CPUAI_LEVEL_ATTACK) return g * cross / 100;
  return g * cross / 200;
}

int CPUAI_evaluateLongBall(PlayerRecord* p, CpuOption* slot) {
  if (!p || !slot || !p->team || inAttackingThird(p, pos(p))) return 0;
  std::int32_t b = 0;
  PlayerRecord* receiver = nullptr;
  for (int i = 0; i < p->team->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = p->team->players[i];
    if (!q || q == p) continue;
    const std::int32_t s = CPUAI_scoreLongBallTarget(p, q);
    if (s > b) {
      b = s;
      receiver = q;
    }
  }
  if (!receiver) {
    // The kill-time ball still needs a forward to aim at: the first of the attack line.
    for (int i = 0; i < p->team->playerCount && i < TEAM_PLAYERS && !receiver; ++i) {
      PlayerRecord* q = p->team->players[i];
      if (q && q != p && lineOf(q) == 3) receiver = q;
    }
  }
  // At the safe level a fixed value competes with the best target, so the ball can be sent long to
  // use up time even when nobody scored.
  const std::int32_t c = CPUAI_attitudeLevel(p->team->side) == CPUAI_LEVEL_SAFE ? opt().longPassKillTime : 0;
  const std::int32_t m = b > c ? b : c;
  if (m == 0 || !receiver) return 0;
  const int ri = indexOf(receiver);
  std::int32_t v = static_cast<std::int32_t>(CPUAI_headingFactor(tables().mates[ri].heading - facing(p)) *
                                             static_cast<float>(m)) * 20;
  // Since v is a multiple of 20, results up to 80, including 0 from a receiver behind, are lifted
  // to 100.
  if (v <= 96) v = 100;
  *slot = CpuOption{};
  slot->kind = CPUOPT_LONG_BALL;
  slot->receiver = receiver;
  // A tie counts as an ordinary long ball; only a strictly larger time-wasting value gives variant
  // 2.
  slot->variant = c > b ? 2 : 1;
  slot->score = share(v, att().lobPassPercent, att().passPercent);
  return 1;
}

// --- Dribbles -----------------------------------------------------------------------------------------

float CPUAI_dribbleHeadingFactor(float a) {
  // Steps at 90 and 135 degrees. Unlike the kick's factor it never reaches 0, so turning right
  // round stays possible.
  a = std::fabs(wrap(a));
  return a < 0.25f ? 1.0f : a < 0.375f ? 0.33f : 0.1f;
}

float CPUAI_sprintHeadingFactor(float a) {
  // Steps at 22, 45, 90 and 135 degrees, falling sooner than for the ordinary dribble because a
  // sprint can't turn as freely.
  a = std::fabs(wrap(a));
  return a < 0.06111111f ? 1.0f : a < 0.125f ? 0.5f : a < 0.25f ? 0.25f : a < 0.375f ? 0.175f : 0.125f;
}

namespace {

// Scores one step of the dribble at point q: s is its heading, b the open space that way, c the
// marker's sideways offset and m 15 times his sideways speed.
std::int32_t scoreDribblePoint(PlayerRecord* p, const float q[3], float s, float b, float c, float m, int firstTime) {
  const CpuDecisionTables& t = tables();
  const float goalZ = CPUAI_attackedGoalZ(p);
  float ball[3];
  CPUAI_getBallPosition(ball);
  float fwd = std::fabs(goalZ - ball[2]) - std::fabs(goalZ - q[2]);
  const float cen = laneOf(p) == 4 ? 0.0f : (std::fabs(ball[0]) - std::fabs(q[0])) / 2.0f;
  // Within 300 of a goal line the cost of going backward is cut to a quarter, which lets a
  // cornered carrier turn out.
  if (fwd < 0.0f && std::fabs(ball[2]) > g_pitch.halfLength - 300.0f) fwd *= 0.25f;
  const float dribble = static_cast<float>(opt().dribble);
  const float forward = static_cast<float>(att().dribbleForwardShare * opt().dribbleForward);
  std::int32_t v;
  if (t.breakaway)
    v = static_cast<std::int32_t>(b * dribble) + static_cast<std::int32_t>((fwd + cen) * forward * 0.1f);
  else if (inDefensiveThird(p, pos(p)) || lineOf(p) == 1)
    v = static_cast<std::int32_t>(b * dribble) + static_cast<std::int32_t>(fwd * forward * 0.02f);
  else
    v = static_cast<std::int32_t>(b * dribble) + static_cast<std::int32_t>((fwd + cen) * forward * 0.08f);
  // Applies when the marker is moving and is either level with the ball or closing on it. The
  // bonus favours going against his movement: if he is at +200 with m = -75, a point 90 toward him
  // scores 165 and one 90 away only 15.
  if (m != 0.0f && (std::fabs(c) < 50.0f || (m > 0.0f) != (c > 0.0f)))
    v += static_cast<std::int32_t>(b * std::fabs(q[0] - ball[0] - m) * static_cast<float>(opt().dribbleMomentum));
  // When controlling the ball first time the present facing isn't held against a direction.
  if (!firstTime) v = static_cast<std::int32_t>(CPUAI_dribbleHeadingFactor(s - facing(p)) * static_cast<float>(v));
  if (isKeeper(p)) v /= 8;
  return v;
}

// The marker's distance (halved when he is off the facing), his offset and
// sideways speed.
void readMarker(PlayerRecord* p, const PlayerRecord* n, float* distance, float* dx, float* sideways) {
  float ball[3];
  CPUAI_getBallPosition(ball);
  const float* na = pos(n);
  const float ddx = na[0] - ball[0], ddz = na[2] - ball[2];
  float d = std::hypot(ddx, ddz);
  // The limit is a quarter of a degree, so the distance is halved unless he is almost dead ahead.
  // His sideways speed is then read out to a real 800 instead of 400.
  if (std::fabs(wrap(headingOf(ddx, ddz) - facing(p))) > 1.0f / 1440.0f) d *= 0.5f;
  *distance = d;
  *dx = ddx;
  *sideways = d < 400.0f && n->actor ? n->actor->velocity[0] : 0.0f;
}

bool validEntry(const CpuTableEntry& e) { return e.distance != 0.0f || e.dx != 0.0f || e.dz != 0.0f; }

}  // namespace

int CPUAI_evaluateDribble(PlayerRecord* p, CpuOption* slot, int firstTime) {
  if (!p || !slot || !p->team) return 0;
  const CpuDecisionTables& t = tables();
  const CpuDecisionState& st = *CPUAI_decisionState();
  const std::int32_t max = maxValue();
  std::int32_t best = -max;
  // If every direction is ruled out, the present stick heading stands and the slot is still
  // filled.
  float chosen = CPUAI_stickHeading();
  // Radius within which opponents count. Better control shrinks it: 80 gives 420, or 620 for a
  // first touch.
  const float h = 400.0f + static_cast<float>(100 - attr(p, kBallControl)) + (firstTime ? 200.0f : 0.0f);
  PlayerRecord* n = VORONOI_findNearestOpponent(p);
  float markerDx = 0.0f, sideways = 0.0f, headingToN = 0.0f;
  bool avoid = false;
  if (n) {
    float md = 0.0f;
    readMarker(p, n, &md, &markerDx, &sideways);
    // Slow sideways drift is treated as standing still, which switches off the momentum bonus.
    if (std::fabs(sideways) <= 3.0f) sideways = 0.0f;
    headingToN = headingFrom(pos(p), pos(n));
    avoid = !st.badDribble && canChallenge(n, p);
  }
  float ball[3];
  CPUAI_getBallPosition(ball);
  TeamRecord* o = opponents(p);
  for (int k = 0; k < 24; ++k) {
    const float s = wrap(static_cast<float>(k) / 24.0f);
    // An opponent able to challenge rules out the half circle toward him.
    if (avoid && std::fabs(wrap(s - headingToN)) < 0.25f) continue;
    float sum = 0.0f;
    int counted = 0;
    for (int i = 0; o && i < o->playerCount && i < TEAM_PLAYERS; ++i) {
      const CpuTableEntry& e = t.opponents[i];
      if (!o->players[i] || e.distance > h) continue;
      // Weight by nearness: 1 at the carrier, about 0.76 at half the radius and 0 at its edge.
      float m = 1.0f - (1.05f * e.distance * e.distance / (h * h) - 0.05f * e.distance / h);
      m = std::fmin(std::fmax(m, 0.0f), 1.0f);
      if (i == 0) m *= 2.0f;
      const float a = std::fabs(wrap(e.heading - s));
      // Gives 0 for running straight at the opponent and 1 for running directly away from him.
      sum += m * (1.0f - std::cos(a * kTwoPi)) / 2.0f;
      ++counted;
    }
    float space = counted ? sum / static_cast<float>(counted) : 1.0f;
    // The bad-dribble state turns the measure round, so crowded directions look open: 0.2 becomes
    // 0.8.
    if (st.badDribble && space < 0.8f) space = 1.0f - space;
    float q[3];
    moveAlong(ball, s, 90.0f, q);
    // While jostled in the risk state, only directions at least 150 degrees from the opponent
    // remain.
    if (n && jostling(n) && st.risk && std::fabs(wrap(s - headingToN)) < 0.41666666f) continue;
    if (!dribblePointAllowed(q, ball)) continue;
    const std::int32_t score = scoreDribblePoint(p, q, s, space, markerDx, 15.0f * sideways, firstTime);
    if (score > best) {
      best = score;
      chosen = s;
    }
  }
  *slot = CpuOption{};
  slot->kind = CPUOPT_DRIBBLE;
  // For a dribble targetX holds a heading in turns, not a coordinate. The variant tells the kinds
  // apart: 0 ordinary, 1 sprint, 2 knock-on and 3 hold-up.
  slot->targetX = chosen;
  slot->variant = 0;
  if (t.breakaway)
    slot->score = best;
  else
    slot->score = share(scaled(best, 2, 99), att().ordinaryDribbleShare, att().dribblePercent);
  if (inAttackingThird(p, pos(p)) && slot->score <= 99) slot->score = 100;
  return 1;
}

// The chance grows with pace and dribbling and shrinks with the difficulty value. With both
// attributes at 80 and a difficulty value of 0 it is about 40 in 100, or 80 under play style 2.
bool CPUAI_rollSprintDribble(PlayerRecord* p) {
  if (!p || !p->team) return false;
  const float bad = static_cast<float>(DIFFICULTY_getValue(0, p->team->side));
  const float tempo = TEAM_getPlayStyle(p->team->side) == 2 ? 80.0f : 40.0f;
  const float e = (1.0f - 0.01f * bad) * (static_cast<float>(attr(p, kPace) + attr(p, kDribbling)) / 200.0f + 0.2f) * tempo;
  return static_cast<float>(roll()) < e;
}

int CPUAI_evaluateSprintDribble(PlayerRecord* p, CpuOption* slot, int firstTime) {
  if (!p || !slot || !p->team) return 0;
  PlayerRecord* n = VORONOI_findNearestOpponent(p);
  if (jostling(n)) return 0;
  const CpuDecisionTables& t = tables();
  const std::int32_t max = maxValue();
  std::int32_t best = -max;
  float scan = 800.0f, run = 500.0f, x0, step, r;
  float ball[3];
  CPUAI_getBallPosition(ball);
  const float* at = pos(p);
  // Eight aiming points are spread along the attacked goal line: between the posts on a breakaway,
  // across the whole width further back, and between the ball's x and its mirror image in the
  // attacking third. Here r is the gap needed, in degrees.
  if (t.breakaway) {
    x0 = -kPost;
    step = 201.408f * 0.5714286f;
    r = 30.0f;
  } else if (!inAttackingThird(p, at)) {
    x0 = -g_pitch.halfWidth;
    step = g_pitch.width / 7.0f;
    r = 45.0f;
  } else {
    x0 = -std::fabs(ball[0]);
    step = std::fabs(ball[0]) * 0.2857143f;
    r = 30.0f;
  }
  // A successful roll makes the player bolder: he looks less far ahead and accepts a narrower gap.
  if (CPUAI_rollSprintDribble(p)) {
    scan = 600.0f;
    run = 400.0f;
    r *= 0.8f;
  }
  // These two come after the roll so they replace its result, and the first-time value wins over
  // the other. The gap measured below never exceeds 60 degrees, so 60 can't be beaten while an
  // opponent is goal side.
  if (inDefensiveThird(p, at)) r = 60.0f;
  if (firstTime) r = 45.0f;
  const float goalZ = CPUAI_attackedGoalZ(p);
  // A player not yet sprinting may turn only 22 degrees into the run; otherwise 45 are allowed.
  const float limit = RECEIVE_isSprinting(p) || firstTime ? 0.125f : 0.06111111f;
  float chosen = 0.0f;
  for (int i = 0; i < 8; ++i) {
    const float target[3] = {x0 + static_cast<float>(i) * step, 0.0f, goalZ};
    const float th = headingFrom(at, target);
    if (std::fabs(wrap(th - facing(p))) > limit) continue;
    float lower = -1.0f / 6.0f, upper = 1.0f / 6.0f;
    // Finds the nearest opponent on each side of the line, starting from 60 degrees either way.
    // Index 0 is left out; a guarding keeper is dealt with after the loop.
    for (int k = 1; k < TEAM_PLAYERS; ++k) {
      const CpuTableEntry& e = t.forecast[k];
      if (!validEntry(e) || e.distance >= scan) continue;
      const float a = wrap(e.heading - th);
      if (a < 0.0f && a > lower) lower = a;
      if (a >= 0.0f && a < upper) upper = a;
    }
    const float w = std::fmin(-lower, upper);
    // With nobody goal side, the width of the gap no longer rules a direction out.
    if (t.goalSideCount > 0 && !(w > r / 360.0f)) continue;
    float q[3];
    moveAlong(ball, th, run, q);
    if (!dribblePointAllowed(q, ball)) continue;
    const std::int32_t g = static_cast<std::int32_t>(w * 1024.0f);
    // The point's score.
    const float sd = static_cast<float>(opt().sprintDribble), net = static_cast<float>(opt().sprintDribbleNetDist);
    const float safe = static_cast<float>(opt().sprintDribbleSafe);
    std::int32_t v;
    const int ni = n ? indexOf(n) : -1;
    if (t.breakaway) {
      v = static_cast<std::int32_t>(2.0f * sd - net * t.goal.distance + static_cast<float>(g) * safe);
    } else if ((laneOf(p) >= 1 && laneOf(p) <= 3) || (ni >= 0 && t.forecast[ni].distance > 800.0f) ||
               inAttackedPenaltyArea(p, q)) {
      PlayerRecord* first = nullptr;
      std::int32_t count = 0;
      const float e = CPUAI_countDefendersNearerGoal(p, q, &first, &count);
      v = static_cast<std::int32_t>((first || count > 0 ? sd : 2.0f * sd) - net * e + static_cast<float>(g) * safe);
    } else {
      v = static_cast<std::int32_t>(static_cast<float>(g) * safe + sd);
    }
    if (CPUAI_isFlankPlayer(p)) v += 1000 * g;
    if (t.breakaway && t.guardingKeeper && t.forecast[0].distance > 400.0f) v += opt().dribbleBreakaway;
    if (!firstTime) v = static_cast<std::int32_t>(CPUAI_sprintHeadingFactor(th - facing(p)) * static_cast<float>(v));
    if (v > best) {
      best = v;
      chosen = th;
    }
  }
  if (best <= 0) return 0;
  *slot = CpuOption{};
  slot->kind = CPUOPT_DRIBBLE;
  slot->targetX = chosen;
  slot->variant = 1;
  slot->score = share(scaled(best, 10, 100), att().sprintDribblePercent, att().dribblePercent);
  if (t.breakaway && t.guardingKeeper) {
    float end[3];
    moveAlong(ball, chosen, run, end);
    const float d = oct(pos(t.guardingKeeper), end);
    // The keeper would meet the ball at the end of the run, so the sprint becomes an ordinary
    // dribble at half value. The next case can arise only with run at 500, since at 400 this test
    // already covers it.
    if (d < 400.0f || t.guardingKeeper->taskId == kKeeperOffLineTask) {
      slot->score /= 2;
      slot->variant = 0;
    } else if (d < run) {
      slot->score /= 4;
    } else {
      slot->score *= 2;
    }
  }
  return 1;
}

int CPUAI_evaluateKnockOn(PlayerRecord* p, CpuOption* slot) {
  if (!p || !slot || !p->team) return 0;
  const CpuDecisionTables& t = tables();
  // Needs at least half energy, and a breakaway has no one to knock the ball past.
  if (t.breakaway || p->energy < 0.5f) return 0;
  TeamRecord* o = opponents(p);
  int target = -1;
  const float reach = 16.0f * static_cast<float>(CONFIG_getInt("DRIBBLE_KNOCK_OPPONENT_DISTANCE"));
  for (int i = 0; o && i < o->playerCount && i < TEAM_PLAYERS; ++i)
    if (o->players[i] && t.opponents[i].distance < reach) target = i;
  if (target < 0) return 0;
  const CpuTableEntry& e = t.opponents[target];
  float ball[3];
  CPUAI_getBallPosition(ball);
  const float goalZ = CPUAI_attackedGoalZ(p);
  const float sd = static_cast<float>(opt().sprintDribble), net = static_cast<float>(opt().sprintDribbleNetDist);
  std::int32_t best = 0;
  float chosen = 0.0f;
  bool found = false;
  // Tries straight ahead and 45 degrees to either side.
  for (int k = -1; k <= 1; ++k) {
    const float g = wrap(facing(p) + 0.125f * static_cast<float>(k));
    const float a = std::fabs(wrap(g - e.heading));
    std::int32_t v;
    if (CPUAI_decisionState()->badDribble) {
      // In the bad-dribble state the choice is reversed: only a knock within 23 degrees of the
      // opponent has any value.
      v = a < 0.06388889f ? opt().sprintDribble : 0;
    } else {
      float q[3];
      moveAlong(ball, g, 400.0f, q);
      // The ball must land 400 inside the pitch and no further from goal than it is now.
      if (!CPUAI_isInsidePitch(q, 400.0f) || std::fabs(goalZ - q[2]) > std::fabs(goalZ - ball[2])) {
        v = 0;
      } else {
        const float eg = CPUAI_countDefendersNearerGoal(p, q, nullptr, nullptr);
        const std::int32_t gs = t.goalSideCount;
        // Within 23 degrees the ball would run into the opponent. Between 23 and 68 it passes
        // close by, which is worth trying only when no one is goal side.
        if (a < 0.06388889f)
          v = 0;
        else if (a < 0.18888889f)
          v = gs >= 1 ? 0 : static_cast<std::int32_t>(sd - net * eg);
        else
          v = static_cast<std::int32_t>((gs == 0 ? 2.0f * sd : sd) - net * eg);
        if (std::fabs(q[0]) > g_pitch.halfWidth / 2.0f && laneOf(p) == 4) v += 50000;
      }
    }
    if (v > 0 && v > best) {
      best = v;
      chosen = g;
      found = true;
    }
  }
  if (!found) return 0;
  *slot = CpuOption{};
  slot->kind = CPUOPT_DRIBBLE;
  slot->targetX = chosen;
  slot->variant = 2;
  // Only a quarter of the value is kept, so that the knock-on ranks below a comparable sprint.
  slot->score = share(scaled(best, 10, 99), att().sprintDribblePercent, att().dribblePercent) / 4;
  return 1;
}

// --- Clearances, crosses, hold-up -------------------------------------------------------------------

float CPUAI_playerDistanceOct(const PlayerRecord* a, const PlayerRecord* b) { return oct(pos(a), pos(b)); }

bool CPUAI_isFlankPlayer(const PlayerRecord* p) {
  const std::int32_t lane = laneOf(p);
  return lane == 0 || lane == 4;
}

namespace {

// Distance along the pitch to the player's own last defender, and 0 when there is none. The
// clearance scores fall as it grows.
float lastDefenderGap(const PlayerRecord* p) {
  const PlayerRecord* last = p->team ? p->team->lastDefender : nullptr;
  return last ? std::fabs(pos(p)[2] - pos(last)[2]) : 0.0f;
}

// Raises the score for a high ball near the player's own goal. Inside his own area the score is
// replaced by a third of the maximum; elsewhere in the defensive third an eighth is only a floor.
void highBallAdjust(PlayerRecord* p, std::int32_t* score) {
  const std::int32_t max = maxValue();
  const float* at = pos(p);
  if (inOwnPenaltyArea(p, at))
    *score = max / 3;
  else if (inDefensiveThird(p, at) && *score < max / 8)
    *score = max / 8;
}

}  // namespace

int CPUAI_evaluateClearanceFirstTime(PlayerRecord* p, CpuOption* slot) {
  if (!p || !slot || !p->team) return 0;
  const std::int32_t max = maxValue();
  const float* at = pos(p);
  *slot = CpuOption{};
  slot->kind = CPUOPT_CLEARANCE;
  slot->targetX = at[0];
  slot->targetZ = at[2] + 1920.0f * sign(p);
  slot->travelTicks = 120;
  const PlayerRecord* n = VORONOI_findNearestOpponent(p);
  std::int32_t score = 0;
  // Worth something only under pressure, with an opponent inside 200, and most when the player is
  // level with his last defender.
  if (n && CPUAI_playerDistanceOct(p, n) < 200.0f)
    score = max - static_cast<std::int32_t>(lastDefenderGap(p) * static_cast<float>(opt().clearance));
  if (isKeeper(p) && score < max / 10) score = max / 10;
  if (score > max / 4) score = max / 4;
  // Comes after the cap on purpose: a high ball in the own area may then reach a third of the
  // maximum, above the quarter allowed otherwise.
  if (BALL_getMaxHeight() > 96.0f) highBallAdjust(p, &score);
  slot->score = score;
  return 1;
}

int CPUAI_evaluateClearance(PlayerRecord* p, CpuOption* slot) {
  if (!p || !slot || !p->team) return 0;
  const float* at = pos(p);
  if (inAttackingHalf(p, at)) return 0;
  const std::int32_t max = maxValue();
  const std::int32_t b = p->team->lastDefender == p ? max / 8 : 0;
  const float g = lastDefenderGap(p);
  PlayerRecord* n = VORONOI_findNearestOpponent(p);
  const int ni = indexOf(n);
  const float m = ni >= 0 ? tables().opponents[ni].distance : 0.0f;
  // The nearer the marker and the last defender, the higher the value; being the last defender
  // adds an eighth of the maximum.
  const std::int32_t base = b + max / 2 - static_cast<std::int32_t>((g + m) * static_cast<float>(opt().clearance));
  std::int32_t score = share(scaled(base, 20, 100), att().clearancePercent, att().passPercent);
  if (BALL_getMaxHeight() > 96.0f) {
    if (inOwnPenaltyArea(p, at))
      score += max / 3;
    else if (inDefensiveThird(p, at) && score < max / 8)
      score = max / 8;
  } else if (score < 0) {
    score = 0;
  }
  // For a keeper the full maximum is added on top, after all scaling.
  if (isKeeper(p)) score += max;
  *slot = CpuOption{};
  slot->kind = CPUOPT_CLEARANCE;
  slot->score = score;
  return 1;
}

// Unlike the other evaluators this one fills a slot per suitable receiver, so the caller's array
// must have room for all the teammates.
int CPUAI_evaluateCrosses(PlayerRecord* p, CpuOption* slots) {
  if (!p || !slots || !p->team) return 0;
  const float* at = pos(p);
  // The crosser must be more than 0.3 of the pitch length past halfway, out of the 0.5 there is,
  // and over 1056 from the long axis.
  if (!(at[2] * sign(p) > 0.3f * g_pitch.length) || !(std::fabs(at[0]) > 1056.0f)) return 0;
  const CpuDecisionTables& t = tables();
  if (t.breakaway) return 0;
  const std::int32_t max = maxValue();
  PlayerRecord* keeper = opponentFirst(p);
  const float k = keeper ? dist(at, pos(keeper)) : 0.0f;
  int count = 0;
  for (int i = 0; i < p->team->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = p->team->players[i];
    if (!q || q == p || !keeper) continue;
    const float* qa = pos(q);
    // A receiver must be closer to the keeper than the crosser is and stand in the attacked area.
    if (!(dist(qa, pos(keeper)) < k) || !inAttackedPenaltyArea(p, qa)) continue;
    const float d = dist(at, qa);
    CpuOption& o = slots[count++];
    o = CpuOption{};
    o.kind = CPUOPT_CROSS;
    o.receiver = q;
    // Keeps the aim within 480 of the goal's centre even when the receiver stands wider.
    o.targetX = std::fmin(std::fmax(qa[0], -480.0f), 480.0f);
    o.variant = 96;
    o.targetZ = qa[2];
    o.travelTicks = static_cast<std::int32_t>(0.05f * d);
    // Starts at half the maximum and falls with distance, so the nearest receiver scores best when
    // the weight is positive.
    o.score = max / 2 - static_cast<std::int32_t>(static_cast<float>(opt().cross) * d);
  }
  if (count > 0) return count;
  float ball[3];
  CPUAI_getBallPosition(ball);
  if (!CPUAI_isInsidePitch200(ball)) return 0;
  // With nobody to cross to, the carrier holds the ball up instead, at about a third of the
  // maximum.
  slots[0] = CpuOption{};
  slots[0].kind = CPUOPT_DRIBBLE;
  slots[0].variant = 3;
  slots[0].score = (max / 2 * 2) / 3;
  return 1;
}

int CPUAI_evaluateHoldUp(PlayerRecord* p, CpuOption* slot) {
  if (!p || !slot || !p->team) return 0;
  float ball[3];
  CPUAI_getBallPosition(ball);
  const std::int32_t defendersAhead = IDCPOS_getDefendersAhead(), matesAhead = IDCPOS_getAttackersAhead();
  // Holding up makes sense only when no teammate is ahead and at least three defenders are.
  if (matesAhead != 0 || defendersAhead < 3 || !CPUAI_isInsidePitch200(ball)) return 0;
  *slot = CpuOption{};
  slot->kind = CPUOPT_DRIBBLE;
  slot->variant = 3;
  // A fixed score, independent of the option table and the attitude.
  slot->score = 300000;
  return 1;
}
