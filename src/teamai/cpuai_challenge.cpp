/*
 * Decides when a side without human players sends a man into a slide tackle on the ball's owner,
 * and answers related questions about who is nearer the goal and who can reach the ball.
 * CPUAI_decideTackle runs through match-wide tests, picks the outfield player nearest the ball,
 * and then tries two separate chances, both judged on one random roll. A tackle that is ordered
 * stamps a tick shared by both sides, which holds back the next one.
 */
#include "teamai/cpuai_challenge.h"

#include <cmath>

#include "actions/receive.h"
#include "actions/tackle.h"
#include "actions/tasks.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/stats.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_options.h"
#include "teamai/cpuai_util.h"
#include "teamai/teamqueries.h"

namespace {

using namespace cpuai;

// Counted in clock frames from the last ordered tackle, whichever side made it.
constexpr std::int32_t kChallengeGap = 90;
constexpr float kSlideReach = 150.0f;  // the first chance's farthest ball
constexpr float kHalfPenaltyWidth = 1056.0f;
constexpr int kAggression = 1;  // attribute byte

std::int32_t g_lastChallengeTick = 0;

std::int32_t now() { return g_clock.frameCounter; }
int sideOf(const PlayerRecord* p) { return p && p->team ? p->team->side : -1; }
bool isKeeper(const PlayerRecord* p) { return p && p->role == 0; }
// Works on the ground plane only; height is ignored.
float octDistance(const float a[3], const float b[3]) { return AI_approxDistance(b[0] - a[0], b[2] - a[2]); }

// The share of the match played: clock seconds over both periods; 0 without a period length.
float matchFraction() {
  const std::int32_t half = g_clock.playLength;
  return half > 0 ? static_cast<float>(g_clock.totalSeconds) / (2.0f * static_cast<float>(half)) : 0.0f;
}

// A side with direction 1 attacks towards negative z. The halfway line itself counts as attacked
// half only for the other direction.
bool inAttackedHalf(const PlayerRecord* p) {
  const float z = pos(p)[2];
  return p->team && p->team->direction == 1 ? z < 0.0f : z >= 0.0f;
}

bool inOwnAttackingThird(const PlayerRecord* p) {
  const float z = pos(p)[2];
  // The line lies a third of the half's length past halfway: with halfLength 3,000 and direction
  // 1, z has to be below -1,000.
  const float third = g_pitch.halfLength / 3.0f;
  return p->team && p->team->direction == 1 ? z < -third : z > third;
}

// Fouls and bookings allowed for the stage of the match.
bool disciplined(int side, float f) {
  const SideStatistics& s = g_statistics.sides[side];
  const std::int32_t F = s.fouls, B = s.bookings;
  // The limits loosen as the match goes on. One foul and one booking fail at 0.4 but pass at 0.5;
  // three fouls without a booking fail at 0.6 and pass at 0.8.
  if (f < 0.45f && !(F < 2 && B == 0)) return false;
  if (f < 0.7f && !(F + B < 3 && B < 2)) return false;
  return F + B < 4 && B < 3;
}

}  // namespace

void CPUAI_resetChallenges() { g_lastChallengeTick = 0; }

namespace {

// The carrier (the ball his or nobody's) in his attacking half, nearer the
// attacked goal centre than every opponent of the search's role filter
// (TEAM_findNearestPlayer: 0 skips the keepers, -1 nobody).
bool nearerTheGoalThanOpponents(const PlayerRecord* p, int role, float out[3]) {
  if (!p || !p->team || !p->team->opponent) return false;
  if (g_ball.owner && g_ball.owner != p) return false;
  if (!inAttackedHalf(p)) return false;
  const float goal[3] = {0.0f, 0.0f, CPUAI_attackedGoalZ(p)};
  const float* at = pos(p);
  // The x offset goes into out[1] and the z offset into out[2]; out[0] is not written. This
  // happens before the distances are compared, so a false answer can still have filled them.
  if (out) {
    out[1] = goal[0] - at[0];
    out[2] = goal[2] - at[2];
  }
  float n = TEAM_NEAREST_NONE;
  TEAM_findNearestPlayer(goal, p->team->opponent, role, &n);
  // A tie goes to the carrier.
  return octDistance(at, goal) <= n;
}

}  // namespace

bool CPUAI_isThroughOnGoal(PlayerRecord* p, float out[3]) { return nearerTheGoalThanOpponents(p, 0, out); }

bool CPUAI_isClearOfAllDefenders(const PlayerRecord* p) { return nearerTheGoalThanOpponents(p, -1, nullptr); }

bool CPUAI_decideTackle() {
  // Drawn before any test, so a call that ends early still takes its number from the simulation's
  // random sequence.
  const std::int32_t c = MATH_simRandomRange(0, 100);
  PlayerRecord* R = g_ball.owner;
  if (now() - g_lastChallengeTick < kChallengeGap || !R || !R->team || isKeeper(R)) return false;
  if (BALL_getMaxHeight() > 16.0f) return false;
  TeamRecord* D = R->team->opponent;
  if (!D || D->humanCount != 0 || D->playerCount < 10) return false;
  const int d = D->side, r = R->team->side;
  // Seen from the defending side: positive when it is ahead.
  const std::int32_t lead = static_cast<std::int32_t>(g_statistics.scores[d]) - static_cast<std::int32_t>(g_statistics.scores[r]);
  if (std::abs(lead) >= 3) return false;
  const float f = matchFraction();
  if (f < 0.3f || !disciplined(d, f)) return false;
  if (CPUAI_isThroughOnGoal(R, nullptr)) {
    if (lead != 0 && lead != 1) return false;
    // With the carrier through on goal the roll has to be 30 or less, and 5 or less before 80% of
    // the match. That shuts out the high first roll and leaves only the second chance.
    if (c > 30 || (c > 5 && f < 0.8f)) return false;
  }
  std::int32_t ahead = 0, behind = 0;
  // Here ahead counts the defending side's players nearer the goal than the ball, and behind
  // counts the carrier's own team-mates there.
  CPUAI_countPlayersAhead(R, g_ball.position, &ahead, &behind);
  float ball[3];
  CPUAI_getBallPosition(ball);
  PlayerRecord* Q = nullptr;
  float best = 2000.0f;
  // Slot 0 is left out. Only players closer than 2,000 are considered, and the earlier slot wins a
  // tie.
  for (int i = 1; i < D->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = D->players[i];
    if (!q) continue;
    const float o = octDistance(pos(q), ball);
    if (o < best) {
      best = o;
      Q = q;
    }
  }
  if (!Q) return false;
  if (Q->statistics && (Q->statistics->flags & 3u) != 0 && c > 5) return false;
  // Aggression 70 gives M = 7: the first chance then needs a roll of at least 78, the second one
  // below 11.
  const std::int32_t M = Q->attributes ? static_cast<std::int32_t>(Q->attributes[kAggression]) / 10 : 0;
  // The aggressive roll opens the first chance, the low roll the second: one
  // threshold for both would leave the second chance (c below 15 at most)
  // behind the first one's (c at least 75) for ever.
  const bool firstRoll = c >= 85 - M, secondRoll = c < (M + 15) / 2;
  if (!firstRoll && !secondRoll) return false;
  bool marked = false;
  // First chance: the defenders goalside of the ball do not outnumber the attackers there, and the
  // tackler is between 100 and 150 from the ball.
  if (firstRoll && ahead <= behind && !inOwnAttackingThird(Q) &&
      !FIELD_isInSidePenaltyArea(D->direction != 0 ? 1 : 0, pos(R))) {
    const float o = octDistance(pos(Q), g_ball.position);
    marked = o > 100.0f && o < 150.0f;
  }
  if (!marked && secondRoll) {
    // Second chance: the ball lies roughly between the two players. With 200 between them and the
    // ball 120 from the tackler and 90 from the carrier, the sum of 210 is under 240 and the test
    // passes.
    const float E = AI_approxDistance(pos(R)[0] - pos(Q)[0], pos(R)[2] - pos(Q)[2]);
    const float dQ = dist(pos(Q), g_ball.position), dR = dist(pos(R), g_ball.position);
    // Only within the first chance's reach of the ball: a slide started from
    // farther (the carrier can be 2,000 away) ends short of the ball.
    marked = dQ + dR < 1.2f * E && dQ < E && dR < E && dQ < kSlideReach;
  }
  // Against a carrier wider than the penalty area, a tackler who is not at least 20 deeper than
  // him goes in only on a roll of 15 or less.
  if (std::fabs(pos(Q)[2]) < std::fabs(pos(R)[2]) + 20.0f && std::fabs(pos(R)[0]) > kHalfPenaltyWidth && c > 15)
    return false;
  if (!marked) return false;
  // Target and kind are stored before the task is set, so they are in place when it starts.
  Q->challengeTarget = R;
  Q->challengeKind = 1;
  g_lastChallengeTick = now();
  PLAYER_setTask(Q, TASK_SLIDE_TACKLE, true, false, 1, 0);
  return true;
}

// The argument is ignored; the decision works from the ball's owner.
bool CPUAI_evaluateOptions(PlayerRecord*) { return CPUAI_decideTackle(); }

// Adds to the counters without clearing them, so callers start them at 0. Distance is measured
// along z only, slot 0 is skipped, and a null counter skips that side. The player himself is
// counted when he is nearer the goal than the point.
void CPUAI_countPlayersAhead(const PlayerRecord* player, const float point[3], std::int32_t* opponents,
                             std::int32_t* mates) {
  if (!player || !player->team || !point) return;
  const float g = CPUAI_attackedGoalZ(player);
  const float m = std::fabs(g - point[2]);
  auto count = [&](const TeamRecord* t, std::int32_t* into) {
    if (!t || !into) return;
    for (int i = 1; i < t->playerCount && i < TEAM_PLAYERS; ++i)
      if (t->players[i] && std::fabs(pos(t->players[i])[2] - g) < m) ++*into;
  };
  count(player->team->opponent, opponents);
  count(player->team, mates);
}

bool CPUAI_isBallContested(const PlayerRecord* player, float speed) {
  if (!player) return false;
  // A ball at or below the given ground speed counts as contested without looking for a receiver.
  if (std::hypot(g_ball.velocity[0], g_ball.velocity[2]) <= speed) return true;
  PlayerRecord* receiver = nullptr;
  float point[3];
  if (!RECEIVE_getPendingReceiver(&receiver, nullptr, point) || !receiver) return false;
  if (receiver == player || sideOf(receiver) == sideOf(player)) return false;
  // A faster ball is contested when an opponent is due to receive it at a point closer to the ball
  // than this player is.
  return dist(point, g_ball.position) < dist(pos(player), g_ball.position);
}

bool CPUAI_isCpuTeamRoll70(const PlayerRecord* player) {
  // Sides with a human player return before the draw and take no random number.
  if (!player || !player->team || player->team->humanCount != 0) return false;
  return MATH_simRandomRange(0, 100) < 70;
}

bool CPUAI_getBreakawayFlag() { return CPUAI_decisionTables()->breakaway; }
