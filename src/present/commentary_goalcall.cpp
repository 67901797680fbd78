// Lines with many facts at once: the goal call (at the goal, after its replay
// and on a replay-script cue), the cut-scene cues and the pre-match
// introduction. These are played directly, never queued or counted.
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/replay_highlightlog.h"
#include "teamai/aigeometry.h"

using namespace commentary;

// Packs match state into two arrays of coded words and hands them to commentary lines. The
// pre-match array is rebuilt and played within script cue 0. The goal array is built on summary
// cue 115 and reused by cues 145 and 160, so 115 has to arrive first. Between those cues the
// facts, the own-goal mark and the skip mark live in g_commentary.story. COMMENTARY_classifyGoal
// stands apart: it reduces a goal to one number and stores nothing.
const std::int32_t* COMMENTARY_goalFacts() { return g_commentary.story.goalFacts; }
const std::int32_t* COMMENTARY_preMatchFacts() { return g_commentary.story.preMatchFacts; }
bool COMMENTARY_isFirstCueDone() { return g_commentary.story.firstCueDone; }

// Accepts either end of the pitch, because both coordinates are taken as absolute values. With a
// pitch length of 3000, |z| must be at least 1212 and below 1500, so a point on or beyond the goal
// line is outside.
bool COMMENTARY_isInGoalArea(const float at[3]) {
  const float half = pitchLength() / 2.0f;
  const float z = std::fabs(at[2]);
  return std::fabs(at[0]) <= 480.0f && z >= half - 288.0f && z < half;
}

namespace {

// Two team ids and a bit of their own per row. pairValue ignores the order of the ids, so a pair
// needs one row. The 28 rows use bits 0 to 27 of word 10.
constexpr std::int32_t kDerby[][3] = {
    {245, 234, 1},       {1, 229, 2},         {1, 234, 4},          {1, 5, 8},           {1, 325, 0x10},
    {1, 9, 0x20},        {1, 64, 0x40},       {241, 229, 0x80},     {241, 234, 0x100},   {241, 5, 0x200},
    {241, 325, 0x400},   {234, 229, 0x800},   {22, 45, 0x1000},     {22, 9, 0x2000},     {32, 9, 0x4000},
    {21, 1, 0x8000},     {21, 22, 0x10000},   {21, 73, 0x20000},    {44, 245, 0x40000},  {44, 234, 0x80000},
    {45, 245, 0x100000}, {45, 325, 0x200000}, {45, 9, 0x400000},    {9, 245, 0x800000},  {9, 229, 0x1000000},
    {9, 234, 0x2000000}, {9, 5, 0x4000000},   {9, 325, 0x8000000},
};
// Same layout as kDerby, for word 11. The rows end at 0x2000000, and COMMENTARY_buildPreMatchFacts
// uses the next bit, 0x4000000, for managerFlag, so a new row must not take that value.
constexpr std::int32_t kRival[][3] = {
    {11, 1, 1},           {11, 21, 2},          {11, 32, 4},           {11, 9, 8},           {11, 243, 0x10},
    {73, 242, 0x20},      {243, 245, 0x40},     {243, 241, 0x80},      {243, 234, 0x100},    {243, 21, 0x200},
    {243, 242, 0x400},    {243, 44, 0x800},     {243, 45, 0x1000},     {243, 9, 0x2000},     {52, 229, 0x4000},
    {52, 5, 0x8000},      {52, 325, 0x10000},   {52, 45, 0x20000},     {52, 9, 0x40000},     {461, 1, 0x80000},
    {461, 241, 0x100000}, {461, 21, 0x200000},  {461, 44, 0x400000},   {461, 66, 0x800000},  {461, 11, 0x1000000},
    {461, 243, 0x2000000},
};
// Carries no value column: membership alone adds 32 to pre-match word 1.
constexpr std::int32_t kStrengthPairs[][2] = {{9, 7},    {5, 1},    {1, 18},  {2, 88},   {21, 33},
                                              {22, 34},  {31, 23},  {31, 32}, {160, 22}, {160, 34},
                                              {47, 44},  {52, 46},  {243, 240}, {452, 241}};

// Returns the value of the first row holding both ids in either order, or 0 if there is none. Zero
// therefore has to stay unused as a row value.
template <std::size_t N>
std::int32_t pairValue(const std::int32_t (&table)[N][3], std::int32_t a, std::int32_t b) {
  for (const auto& row : table)
    if ((row[0] == a && row[1] == b) || (row[0] == b && row[1] == a)) return row[2];
  return 0;
}

bool strengthPair(std::int32_t a, std::int32_t b) {
  for (const auto& row : kStrengthPairs)
    if ((row[0] == a && row[1] == b) || (row[0] == b && row[1] == a)) return true;
  return false;
}

}  // namespace

std::span<const std::int32_t[3]> COMMENTARY_derbyTable() { return kDerby; }
std::span<const std::int32_t[3]> COMMENTARY_rivalTable() { return kRival; }
std::span<const std::int32_t[2]> COMMENTARY_strengthPairTable() { return kStrengthPairs; }

namespace {

// 1 defenders, 2 midfielders by the first digit class of the role code.
int roleClass(std::int32_t role) {
  // Has to come before the range tests, or role 0 would pass the next one and be counted as a
  // defender.
  if (role == 0) return 0;
  if (role <= 8) return 1;
  if (role <= 20) return 2;
  return 3;
}

// The first match wins, so the order of the tests is a priority. Finishing places are compared
// with n after adding 1, so they count from 0: in a league of 20, bestFinish[0] of 19 gives 0x20.
// The result is never 0, and the caller relies on that to stop early.
std::int32_t leagueDecider(const MatchRoster::Side::Competition& c) {
  const std::int32_t n = c.teamCount;
  if (c.bestFinish[2] == 0) return 0x40;
  if (c.bestFinish[0] == 0) return 4;
  if (c.worstFinish[2] == 1) return 0x80;
  if (c.bestFinish[0] == 1) return 8;
  if (c.bestFinish[0] + 1 == n) return 0x20;
  if (c.bestFinish[2] + 1 == n) return 2;
  return 1;
}

// Adds a value for side F's own place (0x20 or below) to one for the two sides compared (0x40 or
// above). The groups share no bits, so the sum keeps both. With 20 teams n / 3 is 6, so place 7
// gives 8, place 13 gives 4 and place 14 gives 2.
std::int32_t tableContrast(int F) {
  const auto& c = competition(F);
  const std::int32_t n = c.teamCount;
  if (n == 0 || c.gamesPlayed < 4) return 0;
  std::int32_t w;
  const std::int32_t P = c.tablePosition;
  if (c.worstFinish[2] == 0)
    w = 0x20;
  else if (P == 1)
    w = 0x10;
  else if (P == n)
    w = 1;
  else if (P - 1 <= n / 3)
    w = 8;
  else if (P - 1 <= 2 * (n / 3))
    w = 4;
  else
    w = 2;
  // Sorts a side into the top (0), middle (1) or bottom (2) part of the table. With 20 teams these
  // are places 1 to 7, 8 to 13 and 14 to 20. The team count comes from side F's competition for
  // both sides.
  auto third = [n](const MatchRoster::Side::Competition& s) {
    const std::int32_t p = s.tablePosition - 1;
    return p <= n / 3 ? 0 : (p <= 2 * (n / 3) ? 1 : 2);
  };
  const auto& a = competition(0);
  const auto& b = competition(1);
  auto open = [](const MatchRoster::Side::Competition& s) {
    return s.worstFinish[2] != 0 && (s.worstFinish[0] == 0 || s.worstFinish[1] == 0);
  };
  // Closeness on points is tested before table thirds, so sides on 40 and 37 points get 0x200
  // wherever they stand. A top side against a middle one, four or more points apart, adds nothing
  // here.
  if (open(a) || open(b))
    w += 0x400;
  else if (a.points == b.points)
    w += 0x1000;
  else if (std::abs(a.points - b.points) < 4)
    w += 0x200;
  else if (third(a) == 0 && third(b) == 0)
    w += 0x100;
  else if ((third(a) == 0 && third(b) == 2) || (third(a) == 2 && third(b) == 0))
    w += 0x800;
  else if (third(a) == 2 && third(b) == 2)
    w += 0x40;
  else if (third(a) == 1 && third(b) == 1)
    w += 0x80;
  return w;
}

}  // namespace

void COMMENTARY_buildPreMatchFacts() {
  std::int32_t* w = g_commentary.story.preMatchFacts;
  std::memset(w, 0, sizeof(std::int32_t) * 17);
  const int F = COMMENTARY_getFocusSide(), O = 1 - F;
  const auto& c = competition(F);
  const bool league = COMMENTARY_isLeagueFixture(), cup = COMMENTARY_isCupFixture();
  const std::int32_t left = c.leagueGamesTotal - c.gamesPlayed;
  // Word 16 places the fixture within the season. With 38 games, 5 played gives 8, 31 played gives
  // 1, and 32 played leaves 6 and gives 0x10. Seasons of 8 games or fewer skip the early and late
  // stages.
  if (league) {
    if (c.gamesPlayed == 0)
      w[16] = 2;
    else if (left == 1)
      w[16] = 4;
    else if (c.leagueGamesTotal > 8 && c.gamesPlayed < 6)
      w[16] = 8;
    else if (c.leagueGamesTotal > 8 && left < 7)
      w[16] = 0x10;
    else
      w[16] = 1;
  }
  if (league && left == 1) w[12] = leagueDecider(c);
  // leagueDecider never returns 0, so the last league game always stops here with only words 16,
  // 12 and perhaps 14 filled.
  if (w[12] != 0) {
    if (w[12] == 1) w[14] = tableContrast(F);
    return;
  }
  const std::int32_t RT = option("OPTIONS/ROUNDTYPE"), SRT = option("OPTIONS/STARTROUNDTYPE"),
                     LEG = option("OPTIONS/LEG");
  if (cup) {
    const std::int32_t r = left;
    // An opening round gets one shared value, except for types 8 and 1 and for LEG 1, which go on
    // to the switch.
    if (RT == SRT && RT != 8 && RT != 1 && LEG != 1) {
      w[4] = 0x100;
    } else {
      auto byLeg = [LEG](std::int32_t l0, std::int32_t l1, std::int32_t other) {
        return LEG == 0 ? l0 : (LEG == 1 ? l1 : other);
      };
      switch (RT) {
        case 1:
        case 3:
          // 0x600 sets two bits at once, for games that are neither the first nor the last of this
          // stage.
          w[4] = r == 1 ? 0x1000 : (c.gamesPlayed == 0 ? (RT == SRT ? 0x100 : 0x800) : 0x600);
          break;
        case 2:
          w[4] = r == 1 ? 0x8000 : (c.gamesPlayed == 0 ? 0x4000 : 0x2000);
          break;
        case 5:
          w[4] = byLeg(0x20000, 0x40000, 0x10000);
          break;
        case 6:
          w[4] = byLeg(0x100000, 0x200000, 0x80000);
          break;
        case 7:
          w[4] = byLeg(0x800000, 0x1000000, 0x400000);
          break;
        case 8:
          w[4] = LEG == 0 ? 0x20 : (LEG == 1 ? 0x40 : (LEG == 2 ? 0x80 : 0x10));
          break;
        default:
          w[4] = byLeg(4, 8, 2);
          break;
      }
    }
    const std::int32_t fF = rosterSide(F)->firstLegGoals, fO = rosterSide(O)->firstLegGoals;
    // Chooses word 7 by leg. LEG 0 has a fixed value, and LEG 1 compares the first-leg goals,
    // splitting level scores into 0, 1 and more goals each. In round type 6, LEG 1 after a 1-1
    // gives 0x10. Other legs give 0.
    auto decider = [&](std::int32_t leg0, std::int32_t more, std::int32_t fewer, std::int32_t none, std::int32_t one,
                       std::int32_t many) -> std::int32_t {
      if (LEG == 0) return leg0;
      if (LEG != 1) return 0;
      if (fF > fO) return more;
      if (fF < fO) return fewer;
      return fF == 0 ? none : (fF == 1 ? one : many);
    };
    if (RT == 6)
      w[7] = decider(2, 4, 8, 0x40, 0x10, 0x20);
    else if (RT == 7)
      w[7] = decider(0x80, 0x100, 0x200, 0x1000, 0x400, 0x800);
    else if (RT == 8)
      w[7] = 1;
    // Once word 7 is set, the remaining words, such as lighting, formation and the derby bits,
    // stay 0.
    if (w[7] != 0) return;
  }
  if (league) w[14] = tableContrast(F);
  if (league || cup) {
    // The ranges are laid out so that they cannot collide: first uses 2 to 0x400, second uses
    // 0x1000 to 0x40000, and 1, 0x800 and 0x80000 remain for the extras. Codes 3 and 2 give 8 +
    // 0x2000 + 0x80000 = 0x82008. A code of 0 instead has a 20 in 100 chance of adding its own
    // bit.
    const std::int32_t first = c.meetingCode[0], second = c.meetingCode[1];
    std::int32_t v = 0;
    if (second >= 1 && second <= 7) v |= 0x1000 << (second - 1);
    if (first >= 1 && first <= 10) v += 2 << (first - 1);
    if (second == 0 && MATH_random() % 100u < 20u) v += 0x800;
    if (first == 0) {
      if (MATH_random() % 100u < 20u) v += 1;
    } else if (second != 0) {
      v += 0x80000;
    }
    w[13] = v;
  }
  // Applies only outside any competition and outside the online flow. The value 3 marks the same
  // team on both sides.
  if (COMMENTARY_competitionId() == COMMENTARY_NO_COMPETITION && option("IS_ONLINE_FLOW") == 0)
    w[15] = rosterSide(0)->teamId == rosterSide(1)->teamId ? 3 : 1;
  w[0] = option("PARTIAL_STADIUM") != 0 ? 2 : 1;
  const std::int32_t id0 = rosterSide(0)->teamId, id1 = rosterSide(1)->teamId;
  {
    std::int32_t v = strengthPair(id0, id1) ? 32 : 0;
    // Strength gaps of 3 and 4 set neither bit. The pair bit, 32, is independent of the gap, so it
    // can stand beside either.
    const std::int32_t d = std::abs(competition(0).strength - competition(1).strength);
    if (d <= 2) v += 0x10;
    if (d >= 5) v |= 8;
    w[1] = v;
  }
  const std::int32_t lighting = option("LIGHTING");
  w[2] = lighting == 2 ? 4 : 1;
  const std::int32_t weather = option("OPTIONS/WEATHER");
  w[3] = weather == 1 ? 1 : (weather == 0 && lighting == 2 ? 8 : (weather == 0 && lighting == 0 ? 2 : 0));
  {
    int defenders = 0, midfielders = 0;
    // Bounded by both the player count and the array size, and empty slots are skipped, so a short
    // or partly filled team still gives a valid count.
    for (int i = 0; i < g_teams[F].playerCount && i < TEAM_PLAYERS; ++i) {
      const PlayerRecord* p = g_teams[F].players[i];
      if (!p) continue;
      const int k = roleClass(p->role);
      if (k == 1) ++defenders;
      if (k == 2) ++midfielders;
    }
    std::int32_t v = 0;
    // Each back line has its own run of bits: 1 to 4 for three defenders, 8 to 0x40 for four, 0x80
    // to 0x200 for five. Four defenders and four midfielders give 8 << 2 = 0x20. A shape outside
    // these ranges leaves 0.
    if (defenders == 3 && midfielders >= 3 && midfielders <= 5) v = 1 << (midfielders - 3);
    if (defenders == 4 && midfielders >= 2 && midfielders <= 5) v = 8 << (midfielders - 2);
    if (defenders == 5 && midfielders >= 2 && midfielders <= 4) v = 128 << (midfielders - 2);
    w[5] = v;
  }
  w[10] = pairValue(kDerby, id0, id1);
  w[11] = pairValue(kRival, id0, id1);
  if (w[11] == 0 && managerFlag()) w[11] = 0x4000000;
}

// --- The goal facts -----------------------------------------------------------------------------

namespace {

// Compares scaled elapsed time e with the nominal period length S, so r goes negative once play
// runs beyond that length. With S = 2700, e = 2500 leaves 200 and gives 0x200028 in period 0. The
// r < 0 test has to come first, because a negative r also passes r <= 300.
std::int32_t timeOfGoal() {
  const std::int32_t period = g_clock.periodIndex;
  if (!COMMENTARY_periodHasLength()) return period >= 4 && period <= 5 ? 0x400000 : 0;
  const std::int32_t S = g_periods[period < PERIOD_ENTRIES ? period : 0].nominalMinutes * 60;
  const std::int32_t e = scaledTicks(periodTicks(), S), r = S - e;
  switch (period) {
    case 0:
      if (r < 0) return 0x200030;
      if (r <= 300) return 0x200028;
      if (e <= 300) return 0x200001;
      return 2 * e > S ? 0x200004 : 0x200002;
    case 1: {
      // Within 600 of the end, overrun included, bit 0x200 is added to whichever value follows.
      // Exactly halfway counts as the later part here, but as the earlier part in period 0.
      const std::int32_t b = r <= 600 ? 0x400200 : 0x400000;
      if (r < 0) return b + 0x1800;
      if (r <= 300) return b + 0x1400;
      if (e <= 300) return b + 0x40;
      return 2 * e >= S ? b + 0x80 : b + 0x100;
    }
    case 2:
      return r < 0 ? 0x414000 : (r <= 300 ? 0x40c000 : (e <= 300 ? 0x406000 : 0x404000));
    case 3:
      return r < 0 ? 0x540000 : (r <= 300 ? 0x4c0000 : (e <= 300 ? 0x460000 : 0x440000));
    case 4:
    case 5:
      return 0x400000;
    default:
      return 0;
  }
}

// Codes 0 to 31 fall four to a class, so code 10 gives class 2. Anything outside that range
// becomes 9, which the goal facts treat as a class of its own.
int positionClass(const PlayerRecord* p) {
  const std::int32_t code = MATCHROSTER_getPositionCode(sideOf(p), p->playerId);
  if (code < 0 || code > 31) return 9;
  return code / 4 < 9 ? code / 4 : 9;
}

// Word 18: what the goal means in the competition for the scoring side.
std::int32_t competitionOfGoal(int s) {
  const Facts f = factsFor(s);
  const std::int32_t RT = option("OPTIONS/ROUNDTYPE");
  if (COMMENTARY_isCupFixture()) {
    if (RT >= 1 && RT <= 3) {
      const std::int32_t G = f.G;
      if (G == 99) return 0;
      if (G >= f.wL) return 0x100;
      if (G < f.bW) return 0x200;
      // Each range test asks whether G lies between two limits, so that the current score makes
      // the difference. A one-goal lead compares the W limit with the D limit, and a level score
      // compares D with L. With d = 1, bW = 1, bD = 3 and wL = 4, a G of 2 gives 0x80.
      if (f.noShootOut && f.level && f.bD <= G && G < f.bL) return 0x80;
      if (f.d == 1 && f.bW <= G && G < f.bD) return 0x80;
      if (f.d == 1 && f.wW <= G && G < f.wD) return 0x40000;
      if (f.noShootOut && f.level && f.wD <= G && G < f.wL) return 0x40000;
      return 0;
    }
    // Period 0 of LEG 1 is settled entirely in this block, even when the answer is 0. A 1-0 score
    // is tried first against a first-leg deficit, so 0x40 is left for a 1-0 that neither earlier
    // test took.
    if (option("OPTIONS/LEG") == 1 && g_clock.periodIndex == 0) {
      const bool oneNil = goals(s) == 1 && goals(f.other) == 0;
      if (oneNil && f.firstLeg < f.otherFirstLeg) return 0x10;
      if (f.d >= 0 && f.firstLeg > f.otherFirstLeg) return 0x20;
      if (oneNil) return 0x40;
      return 0;
    }
    const std::int32_t g = COMMENTARY_getGoalsNeeded(s);
    if (g == -1) return 0;
    std::int32_t v = 0;
    const std::int32_t mine = goals(s);
    // Compares the goals scored with the target g: one short gives 4, and reaching it gives 2.
    // Being two or more short gives 8, but only before the late stage and when not behind. With g
    // = 3, one goal can give 8 and two goals give 4.
    if (g > 0 && mine == g - 1)
      v = 4;
    else if (mine == g)
      v = 2;
    else if (!COMMENTARY_isLateInMatch() && g > 1 && mine <= g - 2 && f.d >= 0)
      v = 8;
    const std::int32_t f0 = rosterSide(0)->firstLegGoals, f1 = rosterSide(1)->firstLegGoals;
    // Adds 1 only when the tie is level on aggregate and still level with f0 and goals(1) counted
    // double. A 2-1 first leg followed by 1-2 qualifies (3 = 3 and 5 = 5). A 1-1 followed by 0-0
    // does not (2 against 1).
    if (option("OPTIONS/LEG") == 1 && f0 + goals(0) == f1 + goals(1) && goals(0) + 2 * f0 == f1 + 2 * goals(1)) v += 1;
    return v;
  }
  if (!COMMENTARY_isLeagueFixture()) return 0;
  // League outcomes are tried in priority order and the first match is returned, so moving a test
  // changes which one is reported when several hold.
  if (f.wL == 1) return 0x800;
  if (f.wL == 2 && f.bW == 2) return 0x1000;
  if (f.bW == f.T) return 0x400;
  if ((f.d == 1 && f.wW == 1 && f.wD > 1) || (f.noShootOut && f.level && f.wD == 1 && f.wL > 1)) return 0x20000;
  if ((f.d == 1 && f.wW < 3 && f.wD > 2) || (f.noShootOut && f.level && f.wD < 3 && f.wL > 2)) return 0x10000;
  if (f.topThird && ((f.d == 1 && f.bW == 1 && f.bD > 1) || (f.noShootOut && f.level && f.bD == 1 && f.bL > 1)))
    return 0x8000;
  if (f.topThird && ((f.d == 1 && f.bW < 3 && f.bD > 2) || (f.noShootOut && f.level && f.bD < 3 && f.bL > 2)))
    return 0x4000;
  if (f.N == 0) return 0;
  if (f.bottomHalf && f.d == 1 && f.wW < f.m && f.m <= f.wD) return 0x2000;
  if (f.bottomHalf && f.noShootOut && f.level && f.wD < f.m && f.m <= f.wL) return 0x2000;
  return 0;
}

// Word 8: how the goal was built up.
std::int32_t buildUp(int s, int o, PlayerRecord* P) {
  const CommentaryMatchState& c = g_commentary;
  std::int32_t v = 0;
  if (c.story.periodCarry < 20) v |= 0x400;
  Pres::HighlightLog own{};
  HIGHLIGHTLOG_findByKind(&Pres::g_highlightLog, s, 1, &own);
  const std::int32_t tick = now();
  int at = own.last;
  bool found = false;
  // Walks the scoring side's log from newest to oldest. The first entry with a listed category
  // sets one bit if it is at most 1000 ticks old. After that, entries up to 1500 ticks old can
  // only add 0x20. Category 3 at 400 ticks and category 0 at 1300 give 0x30, but category 0 alone
  // at 1300 gives nothing. The guard ends the walk even if the links form a loop.
  for (int guard = 0; at >= 0 && guard < Pres::HIGHLIGHTLOG_ENTRIES; ++guard) {
    const Pres::HighlightLogEntry& e = own.entries[at];
    if (!found) {
      if (tick - e.tick > 1000) break;
      if (HIGHLIGHTLOG_hasCategory18(&e)) {
        v |= 2;
        found = true;
      } else if (HIGHLIGHTLOG_hasCategory3(&e)) {
        v |= 0x10;
        found = true;
      } else if (HIGHLIGHTLOG_hasCategory17(&e)) {
        v |= 1;
        found = true;
      } else if (HIGHLIGHTLOG_hasCategory0(&e)) {
        v |= 0x20;
        found = true;
      }
    } else {
      if (tick - e.tick > 1500) break;
      if (HIGHLIGHTLOG_hasCategory0(&e)) v |= 0x20;
    }
    at = e.previous;
  }
  const CommentaryPlayerStats* ps = COMMENTARY_playerStats(P);
  if (ps && ps->cameOn) v |= 0x200;
  std::int32_t scorers = 0;
  // Sums goals, not players, so one player with two goals is enough to set 0x800.
  for (const PlayerStatistics& e : g_statistics.sides[s].players) scorers += e.goals;
  if (scorers > 1) v |= 0x800;
  if (since(c.story.frameTicks[1]) < 200) v |= 0x400000;
  if (since(c.story.frameTicks[0]) < 200) v |= 0x800000;
  if (c.play.chainCounter > 1 && since(c.play.chainTick) < 350) v |= 0x8000000;
  if (c.play.longPassTick != 0 && since(c.play.longPassTick) < 250) v |= 0x80000;
  // A remark less than 250 ticks old sets 0x4000000 as well as 0x100, and an older one, up to
  // 1250, sets 0x100 alone.
  if (c.story.lastSaveSide == s && since(c.story.lastSaveRemarkTick) < 1250)
    v |= since(c.story.lastSaveRemarkTick) < 250 ? 0x4000100 : 0x100;
  Pres::HighlightLog theirs{};
  HIGHLIGHTLOG_findByKind(&Pres::g_highlightLog, o, 1, &theirs);
  for (int i = theirs.last, guard = 0; i >= 0 && guard < Pres::HIGHLIGHTLOG_ENTRIES; ++guard) {
    const Pres::HighlightLogEntry& e = theirs.entries[i];
    // Stopping at the first entry that is too old relies on the links running from newer to older.
    if (tick - e.tick > 1250) break;
    if (HIGHLIGHTLOG_hasCategory0(&e)) {
      v |= 0x1000000;
      break;
    }
    i = e.previous;
  }
  const CommentaryAnalyserState& a = c.analyser;
  // At most one of these bits is set, by the first slot that matches. The last case is different:
  // it needs a previous runner who is not the scorer.
  if (a.throughSlot == P)
    v |= 0x40;
  else if (a.beatenSlot == P)
    v |= 0x20000;
  else if (a.goalSideSlot == P)
    v |= 0x10000000;
  else if (a.runSlot == P)
    v |= 0x8000;
  else if (a.previousRunSlot && a.previousRunSlot != P)
    v |= 0x10000;
  if (c.play.attackTicks[3] != 0 && since(c.play.attackTicks[3]) < 250) v |= 4;
  if (c.foul.rememberedVsKeeper == P)
    v |= 0x2000000;
  else if (c.foul.rememberedDeep == P)
    v |= 8;
  if (P->flags & 1u) v |= 0x80;
  return v;
}

}  // namespace

// Clears all 19 words before checking the scorer, so a goal without a player or team leaves zeros
// and not the facts of the previous goal. The score tests treat this goal as already counted.
void COMMENTARY_buildGoalFacts(PlayerRecord* keeper, PlayerRecord* P, bool sideFlag, bool ownGoal, std::int32_t) {
  std::int32_t* w = g_commentary.story.goalFacts;
  std::memset(w, 0, sizeof(std::int32_t) * 19);
  if (!P || !P->team) return;
  const CommentaryMatchState& c = g_commentary;
  const int s = sideFlag ? 0 : 1, o = 1 - s;
  w[0] = sideFlag ? (ownGoal ? 13 : 33) : (ownGoal ? 22 : 34);
  const std::int32_t d = goals(s) - goals(o);
  w[1] = d == 0 ? 0x2001 : d == 1 ? 0x2022 : d == -1 ? 0x42 : d == 2 ? 0x284 : d == -2 ? 0x904 : d >= 3 ? 0x400 : 0x1000;
  const std::int32_t n = goals(s);
  // The goal count picks a bit, and the extras lie above that range. A first goal for 1-0 gives 2
  // + 0x40000, and a third goal gives 8 + 0x20000.
  if (n >= 1 && n <= 15) w[2] = 1 << n;
  if (n > 15) w[2] = 0x10000;
  if (n >= 3) w[2] |= 0x20000;
  if (goals(0) + goals(1) == 1) w[2] |= 0x40000;
  w[3] = timeOfGoal();
  const int cls = positionClass(P);
  w[4] = cls <= 8 ? 1 << cls : 0x200;
  if (cls == 2) w[4] |= 0x400;
  if (cls > 3) w[4] |= 0x800;
  {
    const std::int32_t shots = COMMENTARY_playerShots(P);
    // The position class also serves as a yardstick for the number of shots. For class 2, five
    // shots give 0x20 + 0x1000, plus 0x800 because 5 is more than 2 + 2. Above eight shots the
    // count itself is no longer recorded.
    std::int32_t v = shots == 0 ? 1 : shots == 1 ? 2 : shots <= 8 ? (1 << shots) + 0x1000 : 0x1200;
    if (shots == cls)
      v += 0x400;
    else if (shots > cls + 2)
      v += 0x800;
    w[5] = v;
  }
  {
    const std::int32_t a = COMMENTARY_sideShots(s), b = COMMENTARY_sideShots(o);
    std::int32_t v = a <= 15 ? 1 << a : 0x10000;
    if (a > 2) v |= 0x20000;
    if (a == 1 && b == 0)
      v |= 0x40000;
    else if (3 * b <= 2 * a)
      v |= 0x80000;
    if (g_statistics.sides[o].saves < 2 * goals(s)) v |= 0x100000;
    w[6] = v;
  }
  w[8] = buildUp(s, o, P);
  {
    const std::int32_t frame = EXCITE_situation().goalFrameKind;
    const float y = g_ball.position[1], x = std::fabs(g_ball.position[0]), v = g_ball.groundSpeed;
    const float bar = g_pitch.goalHeight, half = g_pitch.halfGoalWidth;
    // The frame kind takes priority over where the ball is. Only the first two position tests need
    // speed above 12, so a slower ball in the same place can still match the plain height or width
    // tests below them.
    if (frame == 3)
      w[9] = 0x1000;
    else if (frame == 4)
      w[9] = 0x800;
    else if (frame == 2)
      w[9] = 0x80;
    else if (frame == 1)
      w[9] = 0x100;
    else if (y >= bar * 2.0f / 3.0f && x >= half / 2.0f && v > 12.0f)
      w[9] = 2;
    else if (y <= bar / 4.0f && x >= half / 2.0f && v > 12.0f)
      w[9] = 1;
    else if (y > bar - 32.0f)
      w[9] = 0x40;
    else if (x > half - 32.0f)
      w[9] = 0x8000;
  }
  {
    std::int32_t v = 0;
    Pres::HighlightLog own{};
    HIGHLIGHTLOG_findByKind(&Pres::g_highlightLog, s, 1, &own);
    // Only the newest entry is consulted, and only if it belongs to the scorer. The kick and
    // situation tests below can set the same bits by OR, so agreeing sources do no harm.
    if (own.last >= 0) {
      const Pres::HighlightLogEntry& e = own.entries[own.last];
      if (e.playerId == P->playerId) {
        if (HIGHLIGHTLOG_hasCategory9(&e))
          v |= 1;
        else if (HIGHLIGHTLOG_hasCategory18(&e))
          v |= 8;
      }
    }
    if (c.kick.kicker == P && (c.kick.kind & 8)) v |= 1;
    const std::int32_t code = EXCITE_situation().code;
    if (code == 1) v |= 1;
    if (code == 3) v |= 8;
    if (c.kick.kicker == P && inAttackingThird(P) && std::fabs(c.kick.position[2]) >= pitchLength() / 2.0f - 288.0f &&
        std::fabs(c.kick.position[0]) >= 560.0f)
      v |= 2;
    if (g_ball.owner == P && c.analyser.possessionTicks > 49) v |= 4;
    if (code == 11 && c.analyser.possessionTicks < 151) v |= 0x10;
    w[10] = v;
  }
  {
    const float v = g_ball.groundSpeed, H = BALL_getMaxHeight(), y = g_ball.position[1];
    std::int32_t x = 0;
    // Two independent choices share this word, pace first and then height. A ball at speed 40 that
    // never rose above 20 and is now at 10 gives 1 + 8 = 9. The slow value 2 always stands alone,
    // because both height tests need a speed of 20.
    if (v <= 4.0f && H < 32.0f && y < 16.0f)
      x = 2;
    else if (v > 35.0f)
      x = 1;
    if (H <= 48.0f && y <= 32.0f && v >= 20.0f)
      x |= 8;
    else if (y >= g_pitch.goalHeight - 16.0f && v >= 20.0f)
      x |= 4;
    w[11] = x;
  }
  {
    const float dist = COMMENTARY_distanceToGoal(P);
    std::int32_t v = dist >= 2160.0f ? 2 : (dist <= 720.0f ? 1 : 0);
    // The place comes from the kick if the scorer was the kicker, otherwise from where he stands
    // now. The goal area is tested before the penalty area so that the narrower match wins.
    const float* at = c.kick.kicker == P ? c.kick.position : pos(P);
    if (COMMENTARY_isInGoalArea(at))
      v += 4;
    else if (inPenaltyAreaAt(at))
      v += 8;
    w[12] = v;
  }
  w[13] = (c.kick.crossFlags & 0x10) ? 1 : ((c.kick.crossFlags & 4) ? 2 : 0);
  w[14] = (c.kick.crossFlags & 8) ? 1 : ((c.kick.crossFlags & 2) ? 2 : 0);
  {
    const MatchRoster::Slot* slot = MATCHROSTER_findSlotOrNull(s, P->playerId);
    const std::int32_t shirt = slot ? slot->values[0] : -1;
    w[15] = shirt >= 1 && shirt <= 8 ? 20 : (shirt >= 9 && shirt <= 25 ? 18 : (shirt == 0 ? 8 : 17));
  }
  {
    const std::int32_t a = g_teams[s].playerCount, b = g_teams[o].playerCount;
    std::int32_t v = 0;
    if (a == 11) v = 1;
    // The three values for facing eleven already contain 0x10, the bit for being outnumbered: 0x52
    // is 2 + 0x10 + 0x40. The condition below leaves those cases out because adding 0x10 again
    // would carry into other bits.
    if (a == 10) v = b == 11 ? 0x52 : 2;
    if (a == 9) v = b == 11 ? 0x94 : 4;
    if (a == 8) v = b == 11 ? 0x118 : 8;
    if (!((a == 10 || a == 9 || a == 8) && b == 11)) {
      if (b < a) v += 0x20;
      if (a < b) v += 0x10;
    }
    w[16] = v;
  }
  {
    std::int32_t h = 0, l = 0;
    COMMENTARY_getScoresHighLow(&h, &l);
    // Numbers the scores in a triangle, one bit each: 2-1 is 3 + 1 = 4 and gives 0x10, and 6-6 is
    // 27. This needs l to be no greater than h. From seven goals up, two spare bits tell whether
    // the lower score is under half the higher.
    w[17] = h <= 6 ? 1 << (h * (h + 1) / 2 + l) : (2 * l < h ? 0x10000000 : 0x20000000);
  }
  w[18] = competitionOfGoal(s);
  (void)keeper;
}

// Returns the number of the first test that fits, so special causes come before plain placement
// and pace. The fallback is 191, also used when there is no scorer.
std::int32_t COMMENTARY_classifyGoal(PlayerRecord* scorer, PlayerRecord* keeper) {
  if (!scorer) return 191;
  const CommentaryMatchState& c = g_commentary;
  const ExciteSituation& ex = EXCITE_situation();
  const float* shot = c.kick.kicker == scorer ? c.kick.position : pos(scorer);
  const float goalZ = -ownGoalLineZ(scorer);
  const float D1 = AI_approxDistance(shot[0], shot[2] - goalZ);
  // Without a keeper the ball's own position stands in, so D2 measures the ball against itself and
  // D3 the shot against the ball.
  const float* k = keeper ? pos(keeper) : g_ball.position;
  const float D2 = AI_approxDistance(g_ball.position[0] - k[0], g_ball.position[2] - k[2]);
  const float D3 = AI_approxDistance(shot[0] - k[0], shot[2] - k[2]);
  const float v = g_ball.groundSpeed, y = g_ball.position[1], x = std::fabs(g_ball.position[0]);
  const float bar = g_pitch.goalHeight, half = g_pitch.halfGoalWidth;
  const bool zone = D1 < 1680.0f && inAttackingThird(scorer);
  if (ex.code == 2) return 189;
  // Covers frame kind 3 and a loose ball last owned by the keeper. A keeper who is himself the
  // scorer is excluded.
  if (scorer != keeper && (ex.goalFrameKind == 3 || (!g_ball.owner && keeper && g_ball.lastOwner == keeper))) return 203;
  if (ex.code == 1) return 192;
  if (c.play.dribbleTicks[3] != 0 && since(c.play.dribbleTicks[3]) < 150) return 186;
  // With German text this case is passed over and the goal is matched by a later test.
  if (c.play.dribbleTicks[1] != 0 && since(c.play.dribbleTicks[1]) < 200 && !textLanguageIs("ger")) return 205;
  if (ex.code == 11 && g_matchState.possessionTicks < 151) return 190;
  if (ex.goalFrameKind == 2) return 201;
  if (ex.goalFrameKind == 1) return 204;
  const PlayerRecord* through = c.play.throughBallPlayer;
  // Flips the sign of the start position by attacking direction, so that one limit of 160 serves
  // both ends. The value matters only when the through-ball player is the scorer.
  const float depth = through && through->team && through->team->direction == 0 ? static_cast<float>(c.play.startZ)
                                                                                 : -static_cast<float>(c.play.startZ);
  if (zone && through == scorer && depth < 160.0f) return 199;
  if (zone && (g_matchState.possessionTicks > 149 || (ex.code == 6 && !ex.crossFlag))) return 188;
  if (keeper && g_ball.previousLastOwner == keeper && c.foul.rememberedVsKeeper == scorer) return 208;
  if (c.kick.kicker && (c.kick.kind & (0x10 | 0x20))) return 194;
  if (COMMENTARY_isInGoalArea(shot)) return 187;
  if (y > bar * 2.0f / 3.0f && x >= half / 2.0f && v >= 12.0f) return 209;
  if (y <= bar / 4.0f && v >= 12.0f) return 200;
  if (v < 4.0f && BALL_getMaxHeight() < 32.0f && y < 16.0f) return 207;
  const bool keeperOwned = keeper && (g_ball.lastOwner == keeper || g_ball.previousLastOwner == keeper);
  // This stricter test needs speed 15 and a D2 of 480. The last line accepts a D2 above 400 at any
  // speed, but only after the height, width, power and zone tests have failed.
  if (v >= 15.0f && D2 >= 480.0f && D3 >= 160.0f && !keeperOwned && c.play.keeperWide) return 198;
  if (y > bar - 32.0f) return 196;
  if (x > half - 32.0f) return 197;
  if (v > 35.0f) return 195;
  if (zone) return 193;
  return D2 > 400.0f && D3 > 160.0f && c.play.keeperWide ? 198 : 191;
}

void COMMENTARY_sayFixtureNews() {
  // Parallel to kFlags: entry i here is the news byte that switches on flag i there, so both must
  // change together. Nothing is played when all six bytes are 0.
  static const int kBytes[6] = {6, 8, 10, 17, 25, 43};
  static const std::int32_t kFlags[6] = {0x80000, 0x2000, 8, 0x80, 0x4000, 0x40000000};
  std::int32_t flags = 0;
  for (int i = 0; i < 6; ++i)
    if (newsByte(0, kBytes[i]) != 0) flags |= kFlags[i];
  if (flags != 0) play(97, {flags});
}

// --- Cues and the goal call ----------------------------------------------------------------------

void COMMENTARY_onScriptCue(int, const void* payload) {
  const std::int32_t cue = MATCHEVENT_payloadWord(payload, 0);
  if (cue < 0 || cue > 33) return;
  if (cue == 0) {
    COMMENTARY_buildPreMatchFacts();
    const std::int32_t* w = g_commentary.story.preMatchFacts;
    AUDIO_playCommentaryLineArgs(94, 17, w);
    g_commentary.story.firstCueDone = true;
  } else if (cue == 1) {
    COMMENTARY_sayCardShown();
  } else if (cue == 2) {
    COMMENTARY_saySecondBooking();
  } else if (cue == 3) {
    play(69, {1, 0x10, 0, 0});
  } else {
    play(96, {1 << (cue - 4)});
  }
}

void COMMENTARY_onSummaryCue(int id, const void* payload) {
  CommentaryStoryState& st = g_commentary.story;
  // Applies to all three cues, so in extra time or a shoot-out the facts are not rebuilt either.
  if (EXCITE_isExtraTime() || inShootOut()) return;
  const std::int32_t* w = st.goalFacts;
  if (id == 115) {
    // The skip mark lasts until the next cue 115, so it silences cues 145 and 160 as well.
    // Returning here also leaves the queues unflushed.
    if (g_matchState.previousPhase == 4) {
      st.goalCallSkip = true;
      return;
    }
    GoalEvent e{};
    // With no payload the event stays zeroed. Its scorer is then null and the facts come out as
    // all zeros.
    if (payload) std::memcpy(&e, payload, sizeof e);
    st.goalCallOwnGoal = e.ownGoal != 0;
    st.goalCallSkip = false;
    COMMENTARY_buildGoalFacts(e.concedingKeeper, e.scorer, e.scorerHome != 0, e.ownGoal != 0, e.scorerIndex);
  }
  if (st.goalCallSkip) return;
  // Own goals have their own lines for cues 115 and 145 and say nothing on cue 160.
  if (st.goalCallOwnGoal) {
    if (id == 115) {
      play(88, {});
    } else if (id == 145) {
      play(91, {w[1], w[3], w[15]});
      play(93, {w[1], w[0]});
    }
  } else if (id == 115) {
    play(84, {w[2], w[0], w[1], w[3], w[6], w[8], w[17], w[10], w[9], w[4]});
  } else if (id == 145) {
    if (COMMENTARY_isLeagueFixture() || COMMENTARY_isCupFixture())
      play(90, {w[18], w[3], w[2], w[1], w[8]});
    else
      play(86, {w[8], w[1], w[3], w[0], w[10], w[9], w[15], w[4], w[12], w[13], w[11], w[6], w[2], w[5], w[14], w[16],
                w[17]});
    play(85, {w[8], w[1], w[15], w[4], w[6], w[2], w[3], w[0], w[5], w[16], w[9], w[13], w[14], w[10], w[17]});
  } else if (id == 160) {
    if (st.restartSide == 2) return;
    std::int32_t v = 0;
    // Repacks three scattered fact bits into a number from 0 to 7. Bit 1 of word 8 together with
    // 0x10 of word 10 gives 5.
    if (w[8] & 1) v += 1;
    if (w[8] & 0x8000000) v += 2;
    if (w[10] & 0x10) v += 4;
    play(92, {v});
  }
  // The goal-line candidates the goal handler left wait for the goal call.
  if (id == 115) COMMENTARY_flushQueues();
}
