// Lines when a shot ends at the goal: a keeper's save (outcome, keeper remark,
// score and competition remarks), the ball striking the goal frame, saves and
// woodwork in a penalty shoot-out, and how a goal went in. Also the match-time
// predicates every commentary family shares.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "actions/keeper_save.h"
#include "match/matchevent.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/stats.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "teamai/formation.h"

using namespace commentary;

// --- Match-time predicates --------------------------------------------------------------

bool COMMENTARY_isLateInMatch() {
  // Extra time does not count as late here: only period index 1 passes, which is why callers that
  // also want extra time test EXCITE_isExtraTime themselves.
  if (g_clock.periodIndex != 1) return false;
  if (g_commentary.lateMatchFlag) return true;
  // A period of length 0 is never late.
  return COMMENTARY_periodHasLength() && COMMENTARY_scaledClock() >= 2100;
}

// The bound is inclusive, so a scaled clock of exactly 720 is still early. As with lateness, a
// period without length fails, so such a period is neither early nor late.
bool COMMENTARY_isEarlyInMatch() {
  return g_clock.periodIndex == 0 && COMMENTARY_periodHasLength() && COMMENTARY_scaledClock() <= 720;
}

// Here a is the goal count of the conceding side and b that of the scoring side. The first test
// lets through only b equal to a or one more: 1 and 2 pass, while 0 and 2 or 2 and 1 are rejected.
// The goal must also fall late or in extra time, and outside a shoot-out.
bool COMMENTARY_isDecisiveGoal(std::int32_t a, std::int32_t b) {
  if (std::abs(b - a) > 1 || a > b) return false;
  if (!COMMENTARY_isLateInMatch() && !EXCITE_isExtraTime()) return false;
  if (inShootOut()) return false;
  if (COMMENTARY_isCupFixture()) {
    const std::int32_t rt = option("OPTIONS/ROUNDTYPE");
    // In cup rounds other than types 1 to 3, a goal counts only when the leg option is not 1.
    // Round types 1 to 3 skip this test and go on to true.
    if (rt != 1 && rt != 2 && rt != 3) return option("OPTIONS/LEG") != 1;
  }
  return true;
}

std::int32_t COMMENTARY_getLastSaveRemarkTick() { return g_commentary.story.lastSaveRemarkTick; }

namespace {

// True for the must-score flag as well as the decided flag, so it silences more than the places
// that set shootOutEndingWord, which test SHOOTOUT_DECIDED alone.
bool shootOutDecided() { return (g_statistics.shootOut.flags & (SHOOTOUT_MUST_SCORE | SHOOTOUT_DECIDED)) != 0; }

// Two players without a team do not match, because the team pointer must be non-null before it is
// compared.
bool sameTeam(const PlayerRecord* a, const PlayerRecord* b) { return a && b && a->team && a->team == b->team; }

// Any side other than 0 or 1 yields 0, which keeps the index inside the statistics array when a
// player has no valid side.
std::int32_t stops(int side) { return side == 0 || side == 1 ? g_statistics.sides[side].saves : 0; }

float ballSpeed() { return g_ball.groundSpeed; }

// Near a goal line and wide: within 288 of a goal line with |x| at least 560.
bool nearLineAndWide(const float at[3]) {
  // Both coordinates are taken as absolute values, so either end and either flank qualify.
  return std::fabs(at[2]) >= pitchLength() / 2.0f - 288.0f && std::fabs(at[0]) >= 560.0f;
}

// How far into the opponents' half the through-ball player's run started
// (negative in his own half).
float runStartDepth(const PlayerRecord* p) {
  // A side with direction 0 attacks towards positive z, so its z is already the depth; otherwise
  // the sign is flipped. A startZ of -300 gives -300 for direction 0 and 300 for direction 1.
  const float z = static_cast<float>(g_commentary.play.startZ);
  return p && p->team && p->team->direction == 0 ? z : -z;
}

bool groupRound() {
  const std::int32_t rt = option("OPTIONS/ROUNDTYPE");
  return rt >= 1 && rt <= 3;
}
// A leg option of 1 stands for the return match throughout these remarks, since it is the case in
// which first-leg goals are compared.
bool secondLegFirstPeriod() { return option("OPTIONS/LEG") == 1 && g_clock.periodIndex == 0; }

// The competition remark of a save (queue 5, line 45) for the keeper's side.
void saveCompetitionRemark(int X) {
  // The remark weighs what conceding would have cost. At level scores it compares the places
  // reachable with a draw against those with a defeat, and at one goal ahead those with a win
  // against those with a draw.
  const Facts f = factsFor(X);
  auto c = [](std::uint16_t id, std::int32_t n, std::int32_t b) { add(id, 5, 45, {n, 0, b}); };
  if (COMMENTARY_isLeagueFixture()) {
    // The first three league cases return because the place is already fixed: first even after a
    // defeat, second whatever happens, or last even after a win. The later tests do not exclude
    // one another, so several remarks can be queued.
    if (f.wL == 1) {
      c(792, 8, 0x80000);
      return;
    }
    if (f.wL == 2 && f.bW == 2) {
      c(793, 8, 0x100000);
      return;
    }
    if (f.bW == f.T) {
      c(791, 8, 0x40000);
      return;
    }
    // With 20 teams and 3 relegated, m is 18. A level side with wD 17 and wL 18 qualifies: the
    // draw keeps it out of the bottom three, while a goal against could put it there.
    if (f.N != 0 && f.bottomHalf &&
        ((f.noShootOut && f.level && f.wD < f.m && f.m <= f.wL) || (f.d == 1 && f.wW < f.m && f.m <= f.wD)))
      c(794, 8, 0x200000);
    // Here the best possible finish is tested: first place is still within reach with the present
    // result but no longer with the next worse one.
    if (f.topThird && ((f.noShootOut && f.level && f.bD == 1 && f.bL >= 2) || (f.d == 1 && f.bW == 1 && f.bD >= 2)))
      c(796, 8, 0x800000);
    if (f.topThird && ((f.noShootOut && f.level && f.bD <= 2 && f.bL >= 3) || (f.d == 1 && f.bW <= 2 && f.bD >= 3)))
      c(795, 8, 0x400000);
    // These use the worst finish instead, so the present result would guarantee first or second
    // place and a goal against would take that guarantee away.
    if (f.noShootOut && f.level) {
      if (f.wD == 1 && f.wL >= 2)
        c(800, 8, 0x8000000);
      else if (f.wD == 2 && f.wL >= 3)
        c(799, 8, 0x4000000);
    }
    if (f.d == 1) {
      if (f.wW == 1 && f.wD >= 2)
        c(800, 8, 0x8000000);
      else if (f.wW == 2 && f.wD >= 3)
        c(799, 8, 0x4000000);
    }
    return;
  }
  if (!COMMENTARY_isCupFixture()) return;
  if (groupRound()) {
    // A value of 99 means there is no qualifying limit to compare with, so nothing is said.
    if (f.G == 99) return;
    // The chain runs from settled to open. First come sides that go through even after a defeat,
    // then sides that are out even after a win, and only then results a single goal could change.
    // With G at 2, a wL of 2 ends the chain at once.
    if (f.G >= f.wL)
      c(783, 4, 0x40000);
    else if (f.G < f.bW)
      c(784, 4, 0x40000);
    else if (f.noShootOut && f.level && f.wD <= f.G)
      c(782, 4, 0x8000);
    else if (f.d == 1 && f.wW <= f.G && f.G < f.wD)
      c(782, 4, 0x8000);
    else if (f.d == 1 && f.bW <= f.G && f.G < f.bD)
      c(781, 4, 0x4000);
    else if (f.noShootOut && f.level && f.bD <= f.G && f.G < f.bL)
      c(781, 4, 0x4000);
    return;
  }
  if (secondLegFirstPeriod()) {
    // A side already behind in the return leg gets no first-leg comparison.
    if (f.d < 0) return;
    if (f.firstLeg < f.otherFirstLeg)
      c(788, 2, 0x800);
    else if (f.firstLeg > f.otherFirstLeg)
      c(790, 2, 0x2000);
    else
      c(789, 2, 0x1000);
    return;
  }
  const std::int32_t g = COMMENTARY_getGoalsNeeded(X);
  // No target exists for this side when the result is -1; this must be caught before the value is
  // compared with goals scored.
  if (g == -1) return;
  const std::int32_t mine = goals(X);
  if (mine == g)
    c(786, 2, 0x200);
  else if (g > 0 && mine == g - 1)
    c(785, 2, 0x100);
  if (option("OPTIONS/LEG") == 1 && f.firstLeg + mine + 1 == f.otherFirstLeg + goals(f.other) &&
      goals(0) + 2 * rosterSide(0)->firstLegGoals == rosterSide(1)->firstLegGoals + 2 * goals(1))
    c(787, 2, 0x400);
}

}  // namespace

namespace commentary {

// Collects everything both competition remarks compare, seen from side X. The letters W, D and L
// in the finish fields mean place after a win, draw or defeat, with b for the best and w for the
// worst possible.
Facts factsFor(int X) {
  Facts f{};
  f.X = X;
  f.other = 1 - X;
  const auto& c = competition(X);
  f.P = c.tablePosition;
  f.T = competition(0).teamCount;
  // Finishes are stored counting from zero. Adding one makes them places counted from 1, so that
  // they can be compared directly with the team count, m and G.
  f.bW = c.bestFinish[0] + 1;
  f.bD = c.bestFinish[1] + 1;
  f.bL = c.bestFinish[2] + 1;
  f.wW = c.worstFinish[0] + 1;
  f.wD = c.worstFinish[1] + 1;
  f.wL = c.worstFinish[2] + 1;
  f.N = option("OPTIONS/NUMRELEGATED");
  // First relegated place: 20 teams with 3 going down gives 20 - 3 + 1 = 18. With no relegation m
  // lies one past the last place, and users test N first.
  f.m = f.T - f.N + 1;
  f.G = COMMENTARY_getTeamsToGoThrough();
  f.d = goals(X) - goals(f.other);
  f.level = f.d == 0;
  f.noShootOut = !inShootOut();
  // Integer division sets the limits. With 20 teams, topThird holds up to P = 7 (6 <= 6) and
  // bottomHalf starts at P = 12 (11 > 10).
  f.topThird = f.P - 1 <= f.T / 3;
  f.bottomHalf = f.P - 1 > f.T / 2;
  f.firstLeg = rosterSide(X)->firstLegGoals;
  f.otherFirstLeg = rosterSide(f.other)->firstLegGoals;
  return f;
}


// The competition remark of a shot that missed or struck the frame (queue 5,
// line 39) for the shooter's side.
void shooterCompetitionRemark(int X) {
  // Counterpart of the save remark: it weighs what a goal would have gained. Level scores compare
  // a draw with a win, and a side behind compares a defeat with a draw.
  const Facts f = factsFor(X);
  auto c = [](std::uint16_t id, std::int32_t n, std::int32_t b) { add(id, 5, 39, {n, 0, b}); };
  if (COMMENTARY_isLeagueFixture()) {
    if (f.wL == 1) {
      c(648, 8, 0x20000000);
      return;
    }
    if (f.wL == 2 && f.bW == 2) {
      c(649, 8, 0x40000000);
      return;
    }
    if (f.bW == f.T) {
      c(647, 8, 0x10000000);
      return;
    }
    // With m at 18, a level side with wD 18 and bW 17 qualifies: a draw could send it down and a
    // win could save it. A side behind by any margin qualifies through the defeat and draw places
    // in the same way.
    if (f.N != 0 && ((f.noShootOut && f.level && f.wD >= f.m && f.bW < f.m) || (f.d < 0 && f.bL >= f.m && f.bD < f.m)))
      c(640, 8, 0x200000);
    if (f.topThird && ((f.d < 0 && f.bL > 1 && f.bD == 1) || (f.noShootOut && f.level && f.bD > 1 && f.bW == 1)))
      c(643, 8, 0x1000000);
    if (f.topThird && ((f.d < 0 && f.bL > 2 && f.bD < 3) || (f.noShootOut && f.level && f.bD > 2 && f.bW < 3)))
      c(641, 8, 0x400000);
    // A goal from level scores would turn a draw into a win, so this looks for first or second
    // place that only the win guarantees.
    if (f.noShootOut && f.level) {
      if (f.wW == 1 && f.wD > 1)
        c(646, 8, 0x8000000);
      else if (f.wW == 2 && f.wD >= 3)
        c(645, 8, 0x4000000);
    }
    // Exactly one goal behind, since only then would a single goal have brought the draw whose
    // worst finish is tested here.
    if (f.d == -1) {
      if (f.wD == 1 && f.wL > 1)
        c(646, 8, 0x8000000);
      else if (f.wD == 2 && f.wL >= 3)
        c(645, 8, 0x4000000);
    }
    return;
  }
  if (!COMMENTARY_isCupFixture()) return;
  if (groupRound()) {
    if (f.G == 99) return;
    // As in the save remark, sides already through or already out are taken first, so the later
    // branches deal only with places still open.
    if (f.G >= f.wL)
      c(635, 4, 0x80000);
    else if (f.G < f.bW)
      c(636, 4, 0x100000);
    else if (f.noShootOut && f.level && f.bW <= f.G && f.G < f.bD)
      c(633, 4, 0x20000);
    else if ((f.d == -1 && f.wD <= f.G && f.G < f.wL) || (f.noShootOut && f.level && f.wW <= f.G && f.G < f.wD))
      c(634, 4, 0x40000);
    else if (f.d < 0 && f.bD <= f.G && f.G < f.bL)
      c(633, 4, 0x20000);
    return;
  }
  if (secondLegFirstPeriod()) {
    // A side that is level or behind hears about a first-leg deficit or tie; a side in front is
    // mentioned only if it also led the first leg.
    if (f.d <= 0) {
      if (f.firstLeg < f.otherFirstLeg)
        c(637, 2, 0x4000);
      else if (f.firstLeg == f.otherFirstLeg)
        c(638, 2, 0x8000);
    } else if (f.firstLeg > f.otherFirstLeg) {
      c(639, 2, 0x10000);
    }
    return;
  }
  const std::int32_t g = COMMENTARY_getGoalsNeeded(X);
  if (g == -1) return;
  const std::int32_t mine = goals(X);
  // With a target of 3, a side on 0 or 1 goals gets the first remark, on 2 the second, and on 3
  // neither.
  if (g >= 2 && mine <= g - 2)
    c(630, 2, 0x800);
  else if (g > 0 && mine == g - 1)
    c(631, 2, 0x1000);
  if (option("OPTIONS/LEG") == 1 && f.firstLeg + mine + 1 == f.otherFirstLeg + goals(f.other)) {
    // The missed goal is added to the shooter's side before the weighted totals are compared. Side
    // 0's first-leg goals and side 1's goals today count double, as away goals. After a 0-1 first
    // leg and 0-0 now, a goal for side 0 makes 1 + 0 against 1 + 0, level on away goals too.
    const std::int32_t g0 = goals(0) + (X == 0 ? 1 : 0), g1 = goals(1) + (X == 1 ? 1 : 0);
    if (g0 + 2 * rosterSide(0)->firstLegGoals == rosterSide(1)->firstLegGoals + 2 * g1) c(632, 2, 0x2000);
  }
}

}  // namespace commentary

// --- Saves -----------------------------------------------------------------------------------

void COMMENTARY_onSaveEvent(const void* payload) {
  if (!payload) return;
  // Two layouts share the event: a keeper's save names the keeper twice; a
  // challenge that ends with the ball in a player's hands names him once,
  // with the save kind and detail right behind him.
  PlayerRecord* first = MATCHEVENT_payloadPlayer(payload, 0);
  PlayerRecord* again = nullptr;
  // In the second layout these bytes are the save kind and detail rather than an address, so the
  // value is only compared with the first player and never followed. Copying by memcpy avoids
  // reading the payload through a wrongly typed pointer.
  std::memcpy(&again, static_cast<const char*>(payload) + sizeof(PlayerRecord*), sizeof again);
  std::int32_t kind = 0, detail = 0;
  std::uint8_t flagByte = 0;
  if (again == first) {
    KeeperSaveEvent e{};
    std::memcpy(&e, payload, sizeof e);
    kind = e.endKind;
    detail = e.grade;
    flagByte = e.secondBit;
  } else {
    std::memcpy(&kind, static_cast<const char*>(payload) + sizeof(PlayerRecord*), sizeof kind);
    std::memcpy(&detail, static_cast<const char*>(payload) + sizeof(PlayerRecord*) + 4, sizeof detail);
  }
  COMMENTARY_onSave(first, kind, detail, flagByte);
}

// Speaks one line for a stopped shoot-out kick, at most once in 50 ticks and not once the result
// hangs on or is settled by this stage. The ending word below is handled apart from that, so it is
// still set when the line is withheld.
void COMMENTARY_sayShootOutSave(PlayerRecord* keeper, std::int32_t kind, std::int32_t detail) {
  CommentaryStoryState& s = g_commentary.story;
  if (!shootOutDecided() && since(s.lastSaveRemarkTick) >= 50) {
    s.lastSaveRemarkTick = now();
    s.lastSaveSide = sideOf(keeper);
    auto line = [](std::uint16_t id, std::int32_t b) { add(id, 1, 16, {2, b}); };
    switch (kind) {
      case 0:
        line(1508, 0x200000);
        break;
      case 1:
        line(1504, 0x20000);
        break;
      case 3:
        line(1498, 0x800);
        break;
      case 4:
        line(1497, 0x400);
        break;
      case 5:
        line(1495, 0x100);
        break;
      case 6:
        line(1502, 0x8000);
        break;
      case 7:
        line(1506, 0x80000);
        break;
      default:
        // Reached by kind 2 and every kind without its own case; here detail, not kind, chooses
        // the line.
        if (detail == 1 || detail == 2) {
          line(1501, 0x4000);
        } else {
          line(1499, 0x1000);
          line(1500, 0x2000);
        }
        break;
    }
    COMMENTARY_flushQueues();
  }
  // The word is written only while it is 0, so the first ending recorded stands: 2 for a save, 3
  // for the goal frame, 1 for a goal.
  if ((g_statistics.shootOut.flags & SHOOTOUT_DECIDED) != 0 && g_commentary.shootOutEndingWord == 0) g_commentary.shootOutEndingWord = 2;
}

namespace {

// The keeper remarks (queue 2, line 45) of a rated save.
void keeperRemarks(PlayerRecord* keeper, PlayerRecord* S, int K, std::int32_t kind, std::int32_t detail) {
  // K is the keeper's side and S the shooter. The tests are mostly independent, so one save can
  // queue many remarks, and a missing statistics record for either player just skips or relaxes
  // the tests that need it.
  const CommentaryMatchState& c = g_commentary;
  auto r = [](std::uint16_t id, std::int32_t a, std::int32_t b) { add(id, 2, 45, {1, a, b}); };
  const int sSide = sideOf(S);
  const CommentaryPlayerStats* ps = COMMENTARY_playerStats(S);
  const std::int32_t cf = c.kick.crossFlags;
  if (cf & 2) r(774, 0x1000000, 0);
  if (cf & 0x10) r(765, 0x8000, 0);
  const std::int32_t n = c.story.consecutiveSaves;
  if (n == 2) r(806, 0, 0x20);
  if (n == 3) r(807, 0, 0x40);
  if (n >= 4) r(808, 0, 0x80);
  if (ps && ps->saved > 3 && ps->goals == 0) r(775, 0x2000000, 0);
  if (ps) {
    if (ps->goals == 3) r(776, 0x4000000, 0);
    if (ps->goals == 4) r(777, 0x8000000, 0);
    if (ps->goals == 5) r(778, 0x10000000, 0);
    if (ps->goals >= 6) r(779, 0x20000000, 0);
  }
  // The opening shot of a side gets exactly one of three remarks: early, later in the first
  // period, or in any later period.
  if (COMMENTARY_sideShots(sSide) == 1) {
    if (COMMENTARY_isEarlyInMatch())
      r(756, 0x40, 0);
    else if (g_clock.periodIndex == 0)
      r(755, 0x20, 0);
    else
      r(757, 0x80, 0);
  }
  // The match statistics and the commentary's own count must both say one. The latter includes
  // this save because COMMENTARY_onSave raises it before coming here.
  if (stops(K) == 1 && COMMENTARY_sideStats(K)->saves == 1) {
    if (goals(sSide) == 0) {
      if (COMMENTARY_isEarlyInMatch())
        r(760, 0x400, 0);
      else if (g_clock.periodIndex == 0)
        r(759, 0x200, 0);
      else
        r(761, 0x800, 0);
    } else {
      r(758, 0x100, 0);
    }
  }
  if (g_clock.periodIndex == 0 && periodTicks() < 20) r(802, 0, 2);
  if (g_clock.periodIndex > 0 && COMMENTARY_playerShots(S) == 1 && !COMMENTARY_isLateInMatch() && !EXCITE_isExtraTime())
    r(773, 0x800000, 0);
  if (since(c.play.dribbleTicks[0]) < 200) r(763, 0x2000, 0);
  if (since(c.play.attackTicks[3]) < 250) r(766, 0x10000, 0);
  // If the shooter has no team, his count is taken as equal to the keeper's, so neither remark
  // about uneven numbers can follow.
  const std::int32_t nK = keeper->team->playerCount, nS = S->team ? S->team->playerCount : nK;
  if (nK < nS) r(768, 0x40000, 0);
  if (nK > nS) r(769, 0x80000, 0);
  // More than three stops for each goal let in: with 2 goals conceded, 6 stops fail and 7 pass.
  if (goals(sSide) > 1 && 3 * goals(sSide) < stops(K)) r(770, 0x100000, 0);
  if (c.kick.kicker == S && nearLineAndWide(c.kick.position)) r(803, 0, 4);
  const CommentaryPlayerStats* ks = COMMENTARY_playerStats(keeper);
  const bool cameOn = ks && ks->cameOn;
  // The tallies belong to the side, not the man, so a keeper who came on during the match is left
  // out of the three remarks that judge him by them.
  if (!cameOn && goals(sSide) >= 4 && goals(sSide) > stops(K)) r(801, 0, 1);
  if (!cameOn && goals(K) < goals(sSide) && stops(sSide) < stops(K) && stops(K) > 4) r(771, 0x200000, 0);
  if (!cameOn && goals(K) > goals(sSide) && stops(sSide) < stops(K) && stops(K) > 4) r(772, 0x400000, 0);
  if (detail == 2 && kind != 7 && g_ball.owner == keeper) r(764, 0x4000, 0);
  if (stops(K) >= 3 && goals(sSide) == 0) {
    // True when the keeper's side has not scored although the other keeper has had stops to make.
    // In the early part of the match neither branch below applies and nothing is added.
    const bool plain = goals(K) == 0 && stops(sSide) != 0;
    if (g_clock.periodIndex == 0 && !COMMENTARY_isEarlyInMatch()) {
      if (plain)
        r(751, 2, 0);
      else
        r(753, 8, 0);
    } else if (g_clock.periodIndex > 0) {
      if (plain)
        r(750, 1, 0);
      else
        r(752, 4, 0);
    }
  }
}

// The score remark of a save (queue 4, line 22).
void saveScoreRemark(int K, int sSide) {
  // A competition remark waiting in queue 5 always lets a score remark through, as
  // COMMENTARY_onSave drops queue 5 when queue 4 stays empty. Otherwise it is an even chance.
  if (!(MATH_random() % 100u < 50u || COMMENTARY_getQueueCount(5) != 0)) return;
  const std::int32_t d = goals(K) - goals(sSide), s = stops(K);
  if (COMMENTARY_isLateInMatch() || EXCITE_isExtraTime()) {
    addByMargin(d, 4, 22, {{1631, 0x10}, {1627, 1}, {1628, 2}, {1629, 4}, {static_cast<std::uint16_t>(s >= 3 ? 1630 : 0), 8}});
    return;
  }
  if (COMMENTARY_isEarlyInMatch()) return;
  // This is a second, separate draw, so outside the late stage an empty queue 5 leaves about one
  // chance in four (half of a half). At least three stops are needed as well.
  if (!(MATH_random() % 100u < 50u || COMMENTARY_getQueueCount(5) != 0) || s < 3) return;
  addByMargin(d, 4, 22, {{1636, 0x200}, {1633, 0x40}, {1632, 0x20}, {1634, 0x80}, {1635, 0x100}});
}

}  // namespace

// Runs in stages: reset story marks and count the save, reject situations that are no real save,
// hand off shoot-out kicks, update streak and ratings, then fill the queues and flush them. The
// order matters, since the later stages read what the earlier ones wrote.
void COMMENTARY_onSave(PlayerRecord* keeper, std::int32_t kind, std::int32_t detail, std::uint8_t) {
  CommentaryMatchState& c = g_commentary;
  CommentaryStoryState& st = c.story;
  st.spareRemarkTick = 0;
  c.play.longPassTick = 0;
  st.missRun = 0;
  st.late57Mark = false;
  if (!keeper || !keeper->team) return;
  const int K = sideOf(keeper);
  // Counted ahead of the checks below, so saves that bring no comment still enter the total that
  // keeperRemarks reads.
  if (CommentarySideStats* ks = COMMENTARY_sideStats(K)) ++ks->saves;
  const std::int32_t phase = g_matchState.phase;
  if (st.restartSide != 2 || (phase != 9 && phase != 7) || c.foul.inProgress) return;
  PlayerRecord* S = g_ball.lastOwner;
  // When the keeper himself was the last owner, the shooter is taken to be the last kicker of the
  // other side.
  if (!S || S == keeper) S = g_ball.lastKickerBySide[1 - K];
  if (!S) return;
  if (since(st.lastSaveRemarkTick) < 150) return;
  const std::int32_t kickKind = c.kick.kind;
  const bool keeperInArea = inPenaltyArea(keeper);
  // The back-pass line needs the keeper inside a penalty area and the other player outside one. It
  // returns before the streak, the ratings and lastSaveRemarkTick are touched.
  const bool backPassPositions = keeperInArea && !inPenaltyArea(S);
  if ((sameTeam(S, keeper) && keeper->team->inPossession && (kickKind & 2) && backPassPositions &&
       S != c.foul.offender) ||
      (kind == 10 && (kickKind & 2) && backPassPositions)) {
    COMMENTARY_sayDirect(1463, 15, 2, 1, 1);
    return;
  }
  const ExciteSituation& ex = EXCITE_situation();
  if (sameTeam(S, keeper)) return;
  if (g_ball.lastOwner == keeper && g_ball.previousLastOwner == keeper) return;
  if ((g_ball.flags & 2u) != 0) return;
  // A loose ball still predicted to go in has not been saved, so no save is announced.
  if (!g_ball.owner && BALL_isGoalPredicted()) return;
  if (ex.previousCode == 7) return;
  if (isKeeper(S) && (ex.previousCode == 8 || ex.previousCode == 9)) return;
  // Besides true shoot-outs, code 4 or a previous phase of 4 takes this path, so those kicks use
  // the same lines and never reach the streak or the normal remarks.
  if (inShootOut() || ex.previousCode == 4 || g_matchState.previousPhase == 4) {
    RATING_addPoints(10, 1, keeper);
    COMMENTARY_countSaved(S);
    COMMENTARY_sayShootOutSave(keeper, kind, detail);
    return;
  }
  // A challenge that ends with the ball at another player also arrives through this event; only
  // the team's own goalkeeper goes further.
  if (keeper->team->goalkeeper != keeper) return;
  // Consecutive saves.
  const std::int32_t s = stops(K);
  // The streak grows only if exactly one stop was added since the last one handled here. With
  // keptStops 3, a fourth stop 200 ticks after the last remark takes a streak of 1 to 2, while
  // after 350 ticks or more it is set back to 1.
  if (s > 1 && s == st.keptStops + 1) {
    ++st.consecutiveSaves;
    if (since(st.lastSaveRemarkTick) >= 350) st.consecutiveSaves = 1;
  }
  st.keptStops = s;
  // The three marks.
  PlayerRecord* kicker = c.kick.kicker;
  bool lofted = false;
  if (kicker && inAttackingThird(kicker) && (kickKind & (4 | 8 | 0x10 | 0x20))) {
    // Must run before rated is worked out, because that test reads the cross flag again and a
    // cross from the attacking third has to count.
    EXCITE_setCrossFlag();
    lofted = (kickKind & 8) != 0;
  }
  const bool rated = ex.previousCode != 2 && ((kickKind & 4) || EXCITE_situation().crossFlag);
  if (rated) {
    RATING_rateAttempt(kind, keeper, S, detail);
    COMMENTARY_countSaved(S);
  }
  // Loose means nobody has the ball and it is expected to stay in play. This is narrower than
  // free, which also covers a ball on its way out.
  const bool loose = !g_ball.owner && !BALL_isOutOfPlayPredicted();
  const bool free = !g_ball.owner;
  const bool held = g_ball.owner == keeper;
  const std::int32_t code = ex.previousCode;
  const bool X = kicker && EXCITE_isCrossIntoBox(S, c.kick.position, keeper);
  COMMENTARY_clearAllQueues();
  auto out = [](std::uint16_t id, std::int32_t a, std::int32_t b) { add(id, 1, 21, {1, a, b}); };
  const bool english = textLanguageIs("eng");
  bool noRemarks = false;     // kinds 8, 9, 11
  bool longRange = false;     // step 12.1
  bool kind2Detail0 = false;  // step 12.3's kind 2 with detail 0
  bool skipFollowUp = false;
  // Each kind needs a matching ball state, free or held, and returns if it does not fit. By then
  // the queues are empty and streak and ratings are updated, but lastSaveRemarkTick is not, so the
  // silent save does not hold back the next one.
  switch (kind) {
    case 5:
      if (!free) return;
      if (code == 3)
        out(1600, 0x200000, 0);
      else if (lofted)
        out(1613, 0, 0x10);
      else
        out(1622, 0, 0x2000);
      break;
    case 6:
      if (!free) return;
      if (code == 3)
        out(1600, 0x200000, 0);
      else
        out(1637, 0, 0x40000);
      if (detail == 2 && english) out(1579, 1, 0);
      break;
    case 8: {
      if (!held) return;
      PlayerRecord* through = c.play.throughBallPlayer;
      // Added on top of the general line below when the shooter ran on to a through ball from less
      // than 240 into the opponents' half, his own half included.
      if (S == through && runStartDepth(S) < 240.0f) out(1648, 0, 0x10000000);
      out(1647, 0, 0x8000000);
      noRemarks = true;
      break;
    }
    case 9:
    case 11:
      if (!held) return;
      if (X)
        out(1594, 0x8000, 0);
      else if (kind == 9)
        out(1626, 0, 0x20000);
      else
        add(1288, 1, 7, {1, 0x200});
      noRemarks = true;
      break;
    default:
      // Long shots by the kicker himself, from 2112 or more. Kinds 0, 1, 3 and 4 take the first
      // line whatever the height, and kind 2 always the second. Kind 7 depends on the ball: at
      // height 100, held, with detail 1, it gets the second.
      if (kicker == S && COMMENTARY_distanceToGoal(kicker) >= 2112.0f && code != 2 && code != 3 && code != 5 && !X) {
        if (kind == 0 || kind == 1 || kind == 3 || kind == 4 ||
            (kind != 2 && g_ball.position[1] > 96.0f && (detail == 2 || !held)))
          out(1625, 0, 0x10000);
        else
          out(1624, 0, 0x8000);
        longRange = true;
        skipFollowUp = true;
      } else if (code == 2 || !rated || X) {
        // Unrated saves, code 2 and crosses use plainer lines chosen by detail. Kind 7 matches
        // neither group and gets no line in this branch.
        if (kind == 0 || kind == 1 || kind == 3) {
          if (!free) return;
          if (detail == 2)
            out(1643, 0, 0x1000000);
          else
            out(1623, 0, 0x4000);
        } else if (kind == 2 || kind == 4) {
          if (!held) return;
          if (detail == 2)
            out(1582, 8, 0);
          else if (X)
            out(1609, 0, 1);
          else
            out(1585, 0x40, 0);
        }
      } else {
        const bool kind27 = kind == 2 || kind == 7;
        if (kind == 0 || kind == 1 || kind == 3) {
          if (!free) return;
        } else if (kind27 || kind == 4) {
          if (!held) return;
        }
        if (kind == 0) {
          if (code == 3) {
            out(1608, 0x20000000, 0);
          } else if (lofted) {
            out(1618, 0, 0x200);
          } else {
            if (loose) out(1651, 0, static_cast<std::int32_t>(0x80000000u));
            out(1649, 0, 0x20000000);
          }
        } else if (kind == 1) {
          if (code == 3) {
            out(1607, 0x10000000, 0);
          } else if (lofted) {
            out(1617, 0, 0x100);
          } else {
            if (loose) out(1642, 0, 0x800000);
            out(1638, 0, 0x80000);
          }
        } else if (kind == 2 && detail == 0) {
          if (lofted)
            out(1614, 0, 0x20);
          else if (code == 3)
            out(1601, 0x400000, 0);
          else
            out(1646, 0, 0x4000000);
          // Both marks narrow what follows: no follow-up line, and only the two cross remarks
          // instead of the full keeperRemarks set.
          kind2Detail0 = true;
          skipFollowUp = true;
        } else if (kind == 7 && detail == 0) {
          out(1645, 0, 0x2000000);
        } else if (kind27 && detail == 2) {
          if (lofted)
            out(1616, 0, 0x80);
          else if (code == 3)
            out(1604, 0x2000000, 0);
          else
            out(1620, 0, 0x800);
          if (kind == 7) out(1645, 0, 0x2000000);
        } else if (kind27) {
          if (lofted)
            out(1615, 0, 0x40);
          else if (code == 3)
            out(1604, 0x2000000, 0);
          else
            out(1619, 0, 0x400);
          if (kind == 7) out(1645, 0, 0x2000000);
        } else if (kind == 3) {
          if (loose) out(1593, 0, 0x4000);
          if (lofted) out(1617, 0, 0x100);
          out(1589, 0x400, 0);
        } else if (kind == 4) {
          out(1586, 0x80, 0);
        }
        if (detail == 2 && english) out(1579, 1, 0);
        if (!lofted && ballSpeed() >= 35.0f && code != 3 && detail > 0) out(1621, 0, 0x1000);
      }
      break;
  }
  // Follow-up save.
  if (!skipFollowUp && st.consecutiveSaves >= 2 && since(st.lastSaveRemarkTick) < 250 && st.previousSaveLoose) {
    if (loose)
      out(1580, 2, 0);
    else if (held && st.consecutiveSaves == 2 && kind != 8 && kind != 9 && kind != 11)
      out(1581, 4, 0);
  }
  // Written only now because the follow-up test above needs the value left by the previous save;
  // setting it earlier would make each save look like its own rebound.
  st.previousSaveLoose = loose;
  if (kicker == S && !lofted && !noRemarks) {
    if (rated && COMMENTARY_distanceToGoal(kicker) <= 720.0f) {
      if (free)
        out(1584, 0x20, 0);
      else if (held)
        out(1583, 0x10, 0);
    }
    // Left out for long shots and for kind 2 with detail 0, which have already been given their
    // own line.
    if (!longRange && !kind2Detail0 && held && (kickKind & (0x10 | 0x20))) out(1612, 0, 8);
  }
  // Remarks need a pause in play, so they are queued only when the ball is held or heading out. A
  // rebound still in play gets the save line alone.
  if (rated && !noRemarks && (held || BALL_isOutOfPlayPredicted())) {
    auto r = [](std::uint16_t id, std::int32_t a, std::int32_t b) { add(id, 2, 45, {1, a, b}); };
    if (longRange) {
      if (kind == 2 && detail != 2) r(804, 0, 8);
    } else if (kind2Detail0) {
      if (c.kick.crossFlags & 4) r(767, 0x20000, 0);
      if (c.kick.crossFlags & 8) r(780, 0x40000000, 0);
    } else {
      keeperRemarks(keeper, S, K, kind, detail);
      // At 0-0 neither the competition nor the score is mentioned.
      if (goals(0) + goals(1) > 0) {
        // Has to come before the score remark, which looks at whether queue 5 holds anything to
        // decide if it must speak.
        saveCompetitionRemark(K);
        saveScoreRemark(K, sideOf(S));
      }
    }
  }
  // A competition remark is kept only together with a score remark; without one in queue 4 it is
  // dropped.
  if (COMMENTARY_getQueueCount(4) == 0) COMMENTARY_clearQueue(5);
  COMMENTARY_flushQueues();
  st.lastSaveRemarkTick = now();
  st.lastSaveSide = K;
  clearThroughAndDribble();
}

// --- The goal frame ---------------------------------------------------------------------------

void COMMENTARY_onGoalFrameEvent(int id, const void* payload) {
  // The first payload word is the strength of the hit, which frameHit uses to recognise a real
  // shot.
  const std::int32_t strength = MATCHEVENT_payloadWord(payload, 0);
  if (id == 59) {
    if (!g_ball.owner) COMMENTARY_onFrameHitA(strength);
  } else if (id == 60) {
    COMMENTARY_onFrameHitB(strength);
  }
}

namespace {

// The index picks both the tick slot and the wording for one of two kinds of frame contact.
// Shoot-out kicks are dealt with first, then the shooter is established, and only a shot by the
// attacking side leads to ratings and remarks.
void frameHit(int which, std::int32_t strength) {
  CommentaryMatchState& c = g_commentary;
  CommentaryStoryState& st = c.story;
  st.spareRemarkTick = 0;
  st.missRun = 0;
  const std::int32_t phase = g_matchState.phase;
  if ((phase != 9 && phase != 7) || g_ball.owner) return;
  // Both tests must be taken before the tick is stored below. Otherwise this very hit would count
  // as the recent one, quiet would always be false and again always true.
  const bool quiet = since(st.lastSaveRemarkTick) > 50 && since(st.frameTicks[0]) > 50 && since(st.frameTicks[1]) > 50;
  const bool again = since(st.frameTicks[0]) < 350 || since(st.frameTicks[1]) < 350;
  st.frameTicks[which] = now();
  const bool goingOut = BALL_isOutOfPlayPredicted();
  const bool a = which == 0;
  // A ball coming off the frame but still predicted to go in is not treated as a failed kick here.
  if (inShootOut() && !BALL_isGoalPredicted()) {
    if (!shootOutDecided() && quiet) {
      COMMENTARY_clearAllQueues();
      if (!goingOut) {
        add(a ? 1492 : 1488, 1, 16, {1, 2});
        add(673, 2, 41, {2, 0x2000});
      } else {
        add(a ? 1491 : 1487, 1, 16, {1, a ? 0x10 : 1});
        add(674, 2, 41, {2, 0x4000});
      }
      COMMENTARY_flushQueues();
    }
    if ((g_statistics.shootOut.flags & SHOOTOUT_DECIDED) != 0 && g_commentary.shootOutEndingWord == 0) g_commentary.shootOutEndingWord = 3;
    return;
  }
  PlayerRecord* shooter = c.kick.kicker;
  // A hit of strength 8 or more passes even with the ball on the ground. Weaker ground contact
  // gets no line in normal play, though the shooter is still rated.
  const bool airborne = g_ball.position[1] > 0.0f || strength >= 8;
  // Side 0 with direction 1 defends the positive z end. A ball at z = 500 therefore gives 0 for
  // that direction and 1 for the other; at negative z it is reversed.
  const int defending = g_ball.position[2] > 0.0f ? (g_teams[0].direction == 1 ? 0 : 1) : (g_teams[0].direction == 0 ? 0 : 1);
  if (!shooter) {
    PlayerRecord* t = g_matchState.lastTouchPlayer ? g_matchState.lastTouchPlayer : g_ball.lastOwner;
    // Without a recorded kicker, the last player to touch the ball is accepted only if he belongs
    // to the attacking side. He is stored as the kicker because the remark call further down reads
    // that field.
    if (t && sideOf(t) == 1 - defending && !FORMATION_getPredictedBallState() && airborne) {
      shooter = t;
      c.kick.kicker = t;
    }
  }
  if (!shooter) return;
  // A ball put against a side's own frame is no shot: the kicker is moved to previousKicker and
  // cleared, and nothing is said.
  if (sideOf(shooter) == defending) {
    c.kick.previousKicker = c.kick.kicker;
    c.kick.kicker = nullptr;
    return;
  }
  const ExciteSituation& ex = EXCITE_situation();
  if (BALL_isGoalPredicted() || ex.code == 5 || !quiet) return;
  RATING_addPoints(2, 0, shooter);
  if (CommentaryPlayerStats* ps = COMMENTARY_playerStats(shooter)) ++ps->offTarget;
  COMMENTARY_clearAllQueues();
  // Kicks under code 4 or after phase 4 use the shoot-out wording and skip the shooter remarks.
  if (ex.code == 4 || g_matchState.previousPhase == 4) {
    if (!goingOut) {
      add(a ? 1493 : 1489, 1, 16, {1, a ? 0x40 : 4});
    } else {
      add(a ? 1491 : 1487, 1, 16, {1, a ? 0x10 : 1});
      add(674, 2, 41, {2, 0x4000});
    }
  } else if (airborne) {
    if (!goingOut) {
      // A second hit within 350 ticks shares one line for both kinds of contact.
      if (again)
        add(1383, 1, 10, {0x40000});
      else
        add(a ? 1356 : 1354, 1, 10, {a ? 0x100 : 0x40});
    } else {
      if (again)
        add(1382, 1, 10, {0x20000});
      else
        add(a ? 1355 : 1353, 1, 10, {a ? 0x80 : 0x20});
    }
    COMMENTARY_addShooterRemarks(c.kick.kicker);
  }
  COMMENTARY_flushQueues();
}

}  // namespace

void COMMENTARY_onFrameHitA(std::int32_t strength) { frameHit(0, strength); }
void COMMENTARY_onFrameHitB(std::int32_t strength) { frameHit(1, strength); }

// Fills queues 2, 4 and 5 with remarks about the shooter but flushes nothing; the caller must
// clear the queues beforehand and flush them afterwards, as frameHit does.
void COMMENTARY_addShooterRemarks(PlayerRecord* S) {
  if (!S) return;
  CommentaryMatchState& c = g_commentary;
  auto r = [](std::uint16_t id, std::int32_t a, std::int32_t b) { add(id, 2, 39, {1, a, b}); };
  if (S->flags & 1u) r(611, 0x4000, 0);
  if (S == c.play.throughBallPlayer) {
    // Only one dribble remark is possible, and slot 1 wins over slot 0, which wins over slot 2.
    // The last window is longer, up to 299 ticks instead of 199.
    if (since(c.play.dribbleTicks[1]) < 200)
      r(619, 0, 1);
    else if (since(c.play.dribbleTicks[0]) < 200)
      r(606, 0x200, 0);
    else if (since(c.play.dribbleTicks[2]) <= 299)
      r(598, 2, 0);
  }
  if (since(c.story.lastSaveRemarkTick) < 300) r(612, 0x8000, 0);
  if (since(c.play.attackTicks[3]) < 250) r(613, 0x10000, 0);
  const CommentaryPlayerStats* ps = COMMENTARY_playerStats(S);
  if (ps && ps->goals == 0 && COMMENTARY_playerShots(S) > 4) r(621, 0x800000, 0);
  if (c.kick.kicker == S && nearLineAndWide(c.kick.position)) r(650, 0, 2);
  // Placed after the tests above because they still read the through-ball player and the dribble
  // ticks.
  clearThroughAndDribble();
  c.story.spareRemarkTick = 0;
  // Code 3 replaces every remark gathered so far in queue 2 with a single one, and the competition
  // and score parts are skipped.
  if (EXCITE_situation().code == 3) {
    COMMENTARY_clearQueue(2);
    r(608, 0x800, 0);
    return;
  }
  if (goals(0) + goals(1) == 0) return;
  const int X = sideOf(S);
  shooterCompetitionRemark(X);
  // A queued competition remark forces a score remark; otherwise the chance is even. The margin d
  // is counted from the shooter's side, so it is negative when he is behind.
  if (COMMENTARY_getQueueCount(5) != 0 || MATH_random() % 100u >= 50u) {
    const std::int32_t d = goals(X) - goals(1 - X);
    if (COMMENTARY_isLateInMatch())
      addByMargin(d, 4, 11, {{1365, 0x20}, {1364, 0x1000}, {1367, 0x8000}, {1366, 0x4000}, {1366, 0x4000}});
    else if (!EXCITE_isExtraTime())
      addByMargin(d, 4, 11, {{1362, 4}, {1363, 8}, {1361, 2}, {0, 0}, {1360, 1}});
  }
  // Same rule as for saves: no competition remark without a score remark. In extra time outside
  // the late stage none is added above, so queue 5 is emptied here.
  if (COMMENTARY_getQueueCount(4) == 0) COMMENTARY_clearQueue(5);
}

// --- How a goal went in -------------------------------------------------------------------------

void COMMENTARY_describeGoal(PlayerRecord* keeper, PlayerRecord* scorer) {
  RATING_addPoints(-1, 1, keeper);
  RATING_addPoints(5, 0, scorer);
  if (inShootOut() && (g_statistics.shootOut.flags & SHOOTOUT_DECIDED) != 0) {
    // An ending already recorded by a save or a frame hit stands, and COMMENTARY_onShootOutDecided
    // is then not called from here.
    if (g_commentary.shootOutEndingWord != 0) return;
    g_commentary.shootOutEndingWord = 1;
    COMMENTARY_onShootOutDecided();
    return;
  }
  COMMENTARY_clearAllQueues();
  const int K = sideOf(keeper), G = sideOf(scorer);
  // The conceding side goes first, as COMMENTARY_isDecisiveGoal expects; swapped, a winning goal
  // would fail its a > b test.
  const bool D = COMMENTARY_isDecisiveGoal(goals(K), goals(G));
  auto q1 = [](std::uint16_t id, std::int32_t b) { add(id, 1, 16, {4, b}); };
  auto q2 = [](std::uint16_t id, std::int32_t b) { add(id, 2, 41, {1, b}); };
  const std::int32_t frame = EXCITE_situation().goalFrameKind;
  const float y = g_ball.position[1], x = std::fabs(g_ball.position[0]);
  if (frame == 2 || frame == 1) {
    q1(frame == 2 ? 1514 : 1516, frame == 2 ? 0x4000000 : 0x10000000);
    if (D) q1(1510, 0x400000);
    q2(668, 0x100);
    if (D) q2(661, 2);
  } else if (frame == 3 || (!g_ball.owner && g_ball.lastOwner == keeper && keeper)) {
    // Also used when the ball is loose and the keeper was its last owner, so the goal came by way
    // of him.
    q1(1515, 0x8000000);
    if (D) q2(661, 2);
  } else if (y >= 136.96f * 2.0f / 3.0f && x >= 201.408f / 2.0f && ballSpeed() > 10.0f) {
    // Needs a height of at least about 91.3 (136.96 * 2 / 3), at least 100.7 from the centre line
    // and a speed above 10, so a slow ball dropping into the corner falls to the lines below.
    q1(1518, 0x40000000);
    if (D) q1(1510, 0x400000);
    q2(669, 0x200);
    if (D) q2(661, 2);
  } else if (y < 32.0f && ballSpeed() >= 20.0f) {
    // Low means under 32 and hard means a speed of 20 or more; a low but slow ball gets one of the
    // two general lines.
    q1(1513, 0x2000000);
    if (D) q2(661, 2);
  } else if (D) {
    q1(1510, 0x400000);
  } else {
    q1(1509, 0x2000);
  }
  COMMENTARY_flushQueues();
}
