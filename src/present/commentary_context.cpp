// What the match means: the competition context (the focus side, the winner,
// two-legged ties, finishing positions), and the lines at the starts and ends
// of periods: kick-off, period start, half time and its statistics, the
// continuation after the second period.
#include <cstdlib>
#include <cstring>

#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/config.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "teamai/teammanager.h"

namespace commentary {

// A missing key reads as 0, the same as a stored 0. Callers rely on this: without OPTIONS/LEG, for
// instance, COMMENTARY_getTieWinner reports no winner.
std::int32_t option(const char* key) { return CONFIG_exists(key) ? CONFIG_getInt(key) : 0; }

// Sides other than 0 and 1 give 0 rather than reading outside the scores array.
std::int32_t goals(int side) {
  return side == 0 || side == 1 ? static_cast<std::int32_t>(g_statistics.scores[side]) : 0;
}

// Gives a shared default record for a bad side or a missing roster, so callers can follow the
// pointer without a test. The record is static, which also keeps the reference returned by
// competition() valid.
const MatchRoster::Side* rosterSide(int side) {
  static const MatchRoster::Side kNone{};
  const MatchRoster::Side* s = side == 0 || side == 1 ? MATCHROSTER_getSide(side) : nullptr;
  return s ? s : &kNone;
}

const MatchRoster::Side::Competition& competition(int side) { return rosterSide(side)->competition; }

bool inShootOut() { return g_clock.periodKind == PERIOD_SHOOT_OUT; }

// With no language configured, English counts as the language. A key that exists but yields a null
// string matches nothing.
bool textLanguageIs(const char* code) {
  if (!CONFIG_exists("OPTIONS/TEXT_LANGUAGE")) return std::strcmp(code, "eng") == 0;
  const char* v = CONFIG_getString("OPTIONS/TEXT_LANGUAGE");
  return v && std::strcmp(v, code) == 0;
}

// Queues a candidate that waits for a flush, unlike play(). Arguments not given are passed as
// zeros and surplus ones are dropped. The call reads a[0] to a[6], so COMMENTARY_CANDIDATE_ARGS
// must be at least seven.
void add(std::uint16_t id, std::uint16_t queue, std::int32_t event, std::initializer_list<std::int32_t> args) {
  std::int32_t a[COMMENTARY_CANDIDATE_ARGS] = {};
  int n = 0;
  for (std::int32_t v : args)
    if (n < COMMENTARY_CANDIDATE_ARGS) a[n++] = v;
  COMMENTARY_addCandidate(id, queue, event, static_cast<std::uint16_t>(n), a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
}

// Goes straight to the audio call and bypasses the queues, so clearing them does not take the line
// back.
void play(std::int32_t event, std::initializer_list<std::int32_t> args) {
  std::int32_t a[COMMENTARY_LINE_ARGS] = {};
  int n = 0;
  for (std::int32_t v : args)
    if (n < COMMENTARY_LINE_ARGS) a[n++] = v;
  AUDIO_playCommentaryLineArgs(event, n, a);
}

// The table order is level, one behind, further behind, one ahead, further ahead. A d of -1 takes
// the second entry and a d of 3 the fifth. An id of 0 means no remark for that margin.
void addByMargin(std::int32_t d, std::uint16_t queue, std::int32_t event, const ByMargin (&remarks)[5]) {
  const ByMargin& r = remarks[d == 0 ? 0 : d == -1 ? 1 : d < -1 ? 2 : d == 1 ? 3 : 4];
  if (r.id != 0) add(r.id, queue, event, {r.argument});
}

}  // namespace commentary

using namespace commentary;

// --- The competitions' side -----------------------------------------------------------

namespace {

std::int32_t noMode() { return 0; }
bool noUserTeam(std::int32_t) { return false; }
std::int32_t noFixture() { return 0; }
std::int32_t noNews(int, int) { return 0; }
bool noFlag() { return false; }

// The functions stand in the order of the struct's members. With these defaults every pointer can
// be called at once, and a fixture kind of 0 makes a match neither cup nor league.
const CommentaryCompetitionSource kNoCompetition{noMode, noUserTeam, noFixture, noNews, noFlag};
CommentaryCompetitionSource g_source = kNoCompetition;

}  // namespace

// Starts again from the defaults, so no function of an earlier source survives. A null source
// removes it, and a source may fill in only some members. The pointers are copied, so the struct
// itself need not outlive the call.
void COMMENTARY_setCompetitionSource(const CommentaryCompetitionSource* source) {
  g_source = kNoCompetition;
  if (!source) return;
  if (source->mode) g_source.mode = source->mode;
  if (source->isUserTeam) g_source.isUserTeam = source->isUserTeam;
  if (source->fixtureKind) g_source.fixtureKind = source->fixtureKind;
  if (source->newsByte) g_source.newsByte = source->newsByte;
  if (source->managerFlag) g_source.managerFlag = source->managerFlag;
}

std::int32_t COMMENTARY_competitionId() { return TEAM_competitionId(); }

namespace commentary {
std::int32_t competitionMode() { return g_source.mode(); }
std::int32_t newsByte(int side, int index) { return g_source.newsByte(side, index); }
bool managerFlag() { return g_source.managerFlag(); }
}  // namespace commentary

// A fixture kind alone is not enough: without a competition id the match counts as no cup tie,
// whatever the source answers.
bool COMMENTARY_isCupFixture() {
  return COMMENTARY_competitionId() != COMMENTARY_NO_COMPETITION && g_source.fixtureKind() == 2;
}
bool COMMENTARY_isLeagueFixture() {
  return COMMENTARY_competitionId() != COMMENTARY_NO_COMPETITION && g_source.fixtureKind() == 1;
}

// --- Predicates --------------------------------------------------------------------------

std::int32_t COMMENTARY_playersLeft(int side) {
  const CommentarySideStats* s = COMMENTARY_sideStats(side);
  return s ? static_cast<std::int32_t>(s->playerCount) - s->sentOff : 0;
}

// Besides the statistics' own test, exactly six players left stops a side, as when five of eleven
// are sent off. Missing side statistics give 0 players, which does not match.
bool COMMENTARY_cannotGoOn(int side) { return STATS_isSideShort(side) || COMMENTARY_playersLeft(side) == 6; }

namespace {
// Gives 0 or 1 for the higher value and 2 for equal ones, the same code for "no side" that the
// winner functions return.
std::int32_t compare(std::int32_t a, std::int32_t b) { return a > b ? 0 : (b > a ? 1 : 2); }
}  // namespace

// A side that cannot go on loses whatever the score, and side 0 is tested first. A shoot-out
// compares only its own goals. The golden-goal period takes the stored restartSide, which the
// kick-off resets to 2. Otherwise the goals decide, with 2 for a draw.
std::int32_t COMMENTARY_getMatchWinner() {
  if (COMMENTARY_cannotGoOn(0)) return 1;
  if (COMMENTARY_cannotGoOn(1)) return 0;
  if (g_clock.periodKind == PERIOD_SHOOT_OUT)
    return compare(g_statistics.shootOut.goals[0], g_statistics.shootOut.goals[1]);
  if (g_clock.periodKind == PERIOD_GOLDEN_GOAL) return g_commentary.story.restartSide;
  return compare(goals(0), goals(1));
}

// Narrows down step by step: the only side with human players, then the only user team, then the
// winner of the cup tie, then the winner of the match. Two human sides or two user teams cancel
// out and pass to the next step. A draw ends at side 0, so the result is usable as an index.
std::int32_t COMMENTARY_getFocusSide() {
  const bool human0 = g_teams[0].humanCount > 0, human1 = g_teams[1].humanCount > 0;
  if (human0 && !human1) return 0;
  if (human1 && !human0) return 1;
  const bool user0 = g_source.isUserTeam(rosterSide(0)->teamId);
  const bool user1 = g_source.isUserTeam(rosterSide(1)->teamId);
  if (user0 != user1) return user0 ? 0 : 1;
  if (COMMENTARY_isCupFixture()) {
    const std::int32_t tie = COMMENTARY_getTieWinner();
    if (tie != 2) return tie;
  }
  const std::int32_t winner = COMMENTARY_getMatchWinner();
  return winner == 1 ? 1 : 0;
}

// Turns the result into the pair of numbers that COMMENTARY_decideTie compares. A side that cannot
// go on is given a 0-2 defeat first, and this score then enters the aggregate too. Either output
// pointer may be null.
void COMMENTARY_getTieScore(std::int32_t* out0, std::int32_t* out1) {
  std::int32_t s0 = goals(0), s1 = goals(1);
  if (COMMENTARY_cannotGoOn(0)) {
    s0 = 0;
    s1 = 2;
  } else if (COMMENTARY_cannotGoOn(1)) {
    s0 = 2;
    s1 = 0;
  }
  if (option("OPTIONS/TIEMODE") == 4) {
    const std::int32_t add0 = competition(0).aggregateAddend, add1 = competition(1).aggregateAddend;
    const std::int32_t a0 = s0 + add0, a1 = s1 + add1;
    // Unequal totals are returned as they are. With 1-0 now and addends 1 and 2 both totals are 2,
    // so the pair becomes 1 and 0 and side 0 leads.
    if (a0 != a1) {
      s0 = a0;
      s1 = a1;
    } else {
      s0 = add0;  // away goals: side 0's in the earlier match against side 1's in this one
    }
  }
  if (out0) *out0 = s0;
  if (out1) *out1 = s1;
}

// Each side has three thresholds: index 0 for level scores, 1 for when it trails and 2 for when it
// leads. A negative threshold is out of reach. The leader's claim comes first: at 2-1 a leading
// threshold of 2 sends side 0 through, but if that is 3 and side 1's trailing threshold is 1, side
// 1 goes through. The result 2 means undecided.
std::int32_t COMMENTARY_decideTie(std::int32_t x0, std::int32_t x1) {
  const auto& c0 = competition(0);
  const auto& c1 = competition(1);
  auto reaches = [](std::int32_t threshold, std::int32_t x) { return threshold >= 0 && x >= threshold; };
  if (x0 == x1) {
    if (reaches(c0.tieThreshold[0], x0)) return 0;
    if (reaches(c1.tieThreshold[0], x1)) return 1;
    return 2;
  }
  const int leader = x0 > x1 ? 0 : 1;
  const auto& lead = leader == 0 ? c0 : c1;
  const auto& trail = leader == 0 ? c1 : c0;
  const std::int32_t xl = leader == 0 ? x0 : x1, xt = leader == 0 ? x1 : x0;
  if (reaches(lead.tieThreshold[2], xl)) return leader;
  if (reaches(trail.tieThreshold[1], xt)) return 1 - leader;
  return 2;
}

std::int32_t COMMENTARY_getTieWinner() {
  const std::int32_t leg = option("OPTIONS/LEG");
  if (leg == 0) return 2;
  std::int32_t s0 = 0, s1 = 0;
  COMMENTARY_getTieScore(&s0, &s1);
  const std::int32_t tie = COMMENTARY_decideTie(s0, s1);
  // Only leg 1 falls back on the match result; in the other legs an undecided tie stays 2.
  if (tie == 2 && leg == 1) return COMMENTARY_getMatchWinner();
  return tie;
}

namespace {
// 0 win, 1 draw, 2 loss for the side by the current result.
int resultFor(int side) {
  const std::int32_t w = COMMENTARY_getMatchWinner();
  return w == 2 ? 1 : (w == side ? 0 : 2);
}
}  // namespace

// The stored places count from 0, so 0 comes out as first place. resultFor() picks the entry for
// the current score, so the answer changes as goals fall.
std::int32_t COMMENTARY_getBestFinish(int side) { return competition(side).bestFinish[resultFor(side)] + 1; }
std::int32_t COMMENTARY_getWorstFinish(int side) { return competition(side).worstFinish[resultFor(side)] + 1; }
std::int32_t COMMENTARY_getBestFinishAfterWin(int side) { return competition(side).bestFinish[0] + 1; }
std::int32_t COMMENTARY_getWorstFinishAfterLoss(int side) { return competition(side).worstFinish[2] + 1; }

// True only if this match settles it. A worst finish of 0 even after a loss means first place was
// secure beforehand, so the answer is false. Otherwise a win or a draw must be enough by itself.
// Level goals in a shoot-out do not count as a draw here.
bool COMMENTARY_hasClinchedTitle(int side) {
  const auto& c = competition(side);
  if (c.worstFinish[2] == 0) return false;
  if (COMMENTARY_getMatchWinner() == side && c.worstFinish[0] == 0) return true;
  return g_clock.periodKind != PERIOD_SHOOT_OUT && goals(0) == goals(1) && c.worstFinish[1] == 0;
}

std::int32_t COMMENTARY_getTeamsToGoThrough() { return option("OPTIONS/TEAMSTOGOTHROUGH"); }

// Gives the total goals the side needs in this match to go through, not how many more it must
// score. The result -1 means the question does not apply: a bad side, no cup fixture, round type 8
// or a leg other than 1 and 3.
std::int32_t COMMENTARY_getGoalsNeeded(int s) {
  if (s != 0 && s != 1) return -1;
  const std::int32_t leg = option("OPTIONS/LEG");
  if (!COMMENTARY_isCupFixture() || option("OPTIONS/ROUNDTYPE") == 8 || leg == 0 || leg == 2) return -1;
  const int o = 1 - s;
  if (leg == 3) return goals(o) + 1;
  if (leg != 1) return -1;
  const std::int32_t f0 = rosterSide(0)->firstLegGoals, f1 = rosterSide(1)->firstLegGoals;
  const std::int32_t fs = s == 0 ? f0 : f1, fo = s == 0 ? f1 : f0;
  // d is the total that levels the aggregate, and 0 if the side is ahead anyway.
  std::int32_t d = fo + goals(o) - fs;
  if (d < 0) d = 0;
  // Tests whether level on aggregate is enough through away goals, which count double here. For
  // side 0 with first-leg goals 0 and 1 and one conceded now, d is 2; 1 + 2 is not below 2 + 0, so
  // the answer is 3. With first-leg goals 1 and 1 and none conceded, d is 0 and 1 is below 2, so 0
  // is enough.
  const bool winsOnAway = s == 0 ? f1 + 2 * goals(1) < d + 2 * f0 : goals(0) + 2 * f0 < f1 + 2 * d;
  return winsOnAway ? d : d + 1;
}

void COMMENTARY_getScoresHighLow(std::int32_t* high, std::int32_t* low) {
  const std::int32_t a = goals(0), b = goals(1);
  if (high) *high = a > b ? a : b;
  if (low) *low = a > b ? b : a;
}

std::int32_t COMMENTARY_getRestartSide() { return g_commentary.story.restartSide; }
void COMMENTARY_clearSpareRemarkTick() { g_commentary.story.spareRemarkTick = 0; }

// --- Kick-off and periods ----------------------------------------------------------------

namespace {

// At least five goals and more than double the other side: 5-2 counts, 5-3 and 6-3 do not.
bool routScore() {
  std::int32_t h = 0, l = 0;
  COMMENTARY_getScoresHighLow(&h, &l);
  return h > 4 && h > 2 * l;
}

}  // namespace

// Runs the reset for every kick-off but speaks only at the start of a period. Setting restartSide
// to 2 matters beyond the commentary line, since COMMENTARY_getMatchWinner returns it in the
// golden-goal period.
void COMMENTARY_sayKickOffLine() {
  CommentaryMatchState& c = g_commentary;
  for (std::int32_t& t : c.play.attackTicks) t = 0;
  for (std::int32_t& t : c.play.dribbleTicks) t = 0;
  c.play.lastPassRemarkTick = 0;
  c.story.spareRemarkTick = 0;
  resetRunCounters();
  c.play.throughBallPlayer = c.play.throughBallCopy = nullptr;
  c.play.zoneTime = 0;
  c.story.restartSide = 2;
  c.story.lastScoreRemarkTick = now();
  COMMENTARY_clearAllQueues();
  // There are 50 ticks to a second, so only the first two ticks on the clock pass. The ids tested
  // below keep the start line from following one of those lines directly.
  const std::int32_t ticks = g_clock.elapsedSeconds * 50 + g_clock.subSecondTicks;
  if (ticks < 2) {
    const std::uint16_t last = COMMENTARY_getLastSaid();
    if (g_clock.periodIndex == 0) {
      if (last != 1172 && last != 1578) play(3, {1, 0x40000, 0});
    } else if (g_clock.periodIndex == 1) {
      if (last != 1192 && last != 1193) play(3, {1, 0x80000, routScore() ? 0x400000 : 0});
    }
  }
  c.play.lastNameTick = now();
}

// Speaks for period indexes 1 to 4; the first period and unknown ones stay silent. The result is
// true either way.
bool COMMENTARY_sayPeriodStartLine() {
  std::int32_t a = 0;
  switch (g_clock.periodIndex) {
    case 1:
      a = routScore() ? 0x400000 : 0x200000;
      break;
    case 2:
      a = 0x80000;
      break;
    case 3:
      a = 0x100000;
      break;
    case 4:
      a = 0x800000;
      break;
    default:
      return true;
  }
  play(3, {1, 0, a});
  return true;
}

void COMMENTARY_onPeriodEnd() {
  CommentaryStoryState& s = g_commentary.story;
  // Adds the difference between planned and played ticks, before any return below. With a
  // playLength of 300, ending at tick 14900 adds 100 and ending at 15100 takes 100 away.
  s.periodCarry += g_clock.playLength * 50 - periodTicks();
  if (option("OPTIONS/GAMEMODE") == 1) return;
  // A short side ends the match at once, without a line for half time or full time.
  if (STATS_isSideShort(0) || STATS_isSideShort(1)) {
    s.matchEnded = true;
    return;
  }
  s.matchEnded = false;
  // Phase 14 tells whether play continues. It separates a continuation from the end of the match
  // after period indexes 1, 2 and 3; the first period leads to half time and index 4 ends the
  // match regardless.
  const bool goesOn = g_matchState.phase == 14;
  switch (g_clock.periodIndex) {
    case 0:
      COMMENTARY_sayHalfTime();
      break;
    case 1:
      if (goesOn) {
        COMMENTARY_sayContinuationLine();
      } else {
        s.matchEnded = true;
        COMMENTARY_sayFullTime();
      }
      break;
    case 2:
    case 3:
      if (goesOn)
        play(3, {1, g_clock.periodIndex == 2 ? 2 : 4, 0});
      else
        s.matchEnded = true;
      break;
    case 4:
      s.matchEnded = true;
      break;
    default:
      break;
  }
}

void COMMENTARY_sayHalfTime() {
  CommentaryStoryState& s = g_commentary.story;
  s.halfTimeGoals = goals(0) + goals(1);
  std::int32_t h = 0, l = 0;
  COMMENTARY_getScoresHighLow(&h, &l);
  // Stores the losing side. Since h is more than double l, the scores differ and only one side can
  // hold h.
  if (h >= 7 && h > 2 * l) s.routedSide = goals(0) == h ? 1 : 0;
  std::int32_t a;
  if (h <= 5)
    a = 1 << (h * (h + 1) / 2 + l);
  else
    a = h > 2 * l ? 0x800000 : 0x400000;
  play(6, {1, a});
  COMMENTARY_sayHalfTimeStats();
}

namespace {

std::int32_t possessionTotal(int side) {
  const SideStatistics& s = g_statistics.sides[side];
  return s.possessionTicks[0] + s.possessionTicks[1] + s.possessionTicks[2];
}

// 0 or 1 for the side with the edge (three to four), 2 for neither.
std::int32_t edge(std::int32_t v0, std::int32_t v1) {
  // The comparison is strict: 100 against 74 gives 296 < 300 and an edge, 100 against 75 gives
  // none. Two zeros give 2.
  if (4 * v1 < 3 * v0) return 0;
  if (4 * v0 < 3 * v1) return 1;
  return 2;
}

void stat(std::uint16_t id, std::int32_t a) { add(id, 2, 80, {a}); }

}  // namespace

// Collects every statistic that fits as a candidate in queue 2, then adds the opening line in
// queue 1 only if at least one was found. It clears the queues first, so the final count sees only
// its own candidates.
void COMMENTARY_sayHalfTimeStats() {
  COMMENTARY_clearAllQueues();
  const std::int32_t p0 = possessionTotal(0), p1 = possessionTotal(1);
  const std::int64_t total = static_cast<std::int64_t>(p0) + p1;
  std::int32_t share[3] = {0, 0, 0};
  // Both sides' ticks in one third as a whole percentage of all possession: 200 and 250 out of
  // 1000 give 45. The 64-bit sum leaves room for the factor 100, and a total of 0 skips the loop
  // and its division.
  for (int k = 0; k < 3 && total > 0; ++k)
    share[k] = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(g_statistics.sides[0].possessionTicks[k]) + g_statistics.sides[1].possessionTicks[k]) *
        100 / total);
  const bool sharesKnown = total > 0;
  const std::int32_t h = edge(p0, p1);
  const std::int32_t sh0 = COMMENTARY_sideShots(0), sh1 = COMMENTARY_sideShots(1);
  // One side needs at least three shots before an edge counts; otherwise 1 to 0 would already be
  // one.
  const std::int32_t s = sh0 > 2 || sh1 > 2 ? edge(sh0, sh1) : 2;
  std::int32_t H = 0, L = 0;
  COMMENTARY_getScoresHighLow(&H, &L);
  const CommentaryStoryState& story = g_commentary.story;
  if (H - L <= 1 && H > 0) {
    if (h == 2)
      stat(300, 2);
    else
      stat(302, 8);
    if (s == 2)
      stat(299, 1);
    else
      stat(301, 4);
    if (L > 0 && story.largestMargin < 2) stat(318, 0x80000);
  }
  // Remarks that fit the score come first: the leader has more possession, then more shots. Only
  // after these come the ones where the trailing side has the edge, so at most one of the four is
  // queued.
  if (H != L) {
    const std::int32_t leader = goals(0) == H ? 0 : 1;
    if (h == leader)
      stat(324, 0x2000000);
    else if (s == leader)
      stat(323, 0x1000000);
    else if (h == 1 - leader)
      stat(322, 0x800000);
    else if (s == 1 - leader)
      stat(321, 0x400000);
  }
  const CommentarySideStats* c0 = COMMENTARY_sideStats(0);
  const CommentarySideStats* c1 = COMMENTARY_sideStats(1);
  if (H <= 1 && L <= 1) {
    // The penalty restarts are taken from the opponent's record, the other two figures from the
    // side's own.
    const std::int32_t sum0 = c1->penaltyRestarts + sh0 + g_statistics.sides[0].shotsOnTarget;
    const std::int32_t sum1 = c0->penaltyRestarts + sh1 + g_statistics.sides[1].shotsOnTarget;
    if (sum0 <= 3 && sum1 <= 3)
      stat(303, 16);
    else if (g_statistics.sides[0].shots > 2 && g_statistics.sides[1].shots > 2)
      stat(304, 32);
  }
  // Without any possession counted the thirds' remarks say nothing.
  if (sharesKnown) {
    if (share[1] < 45) {
      if (H <= 1 && sh0 + sh1 > 4)
        stat(312, 8192);
      else if (H > 2) {
        if (0 < L && 2 * L < H)
          stat(313, 0x4000);
        else if (L > 2)
          stat(311, 4096);
      }
    } else if (share[0] < 30 && share[2] < 30) {
      if (H > 1) {
        if (H > 3 && 0 < L && 2 * L < H)
          stat(314, 0x8000);
        else if (H > 2 && L > 2)
          stat(315, 0x10000);
      } else {
        stat(316, 0x20000);
      }
    }
  }
  // Picks separate remarks for one and for several; zero adds nothing.
  auto counted = [](std::int32_t n, std::uint16_t one, std::int32_t a1, std::uint16_t more, std::int32_t a2) {
    if (n == 1) stat(one, a1);
    if (n > 1) stat(more, a2);
  };
  counted(g_commentary.injuryCount, 309, 1024, 306, 128);
  counted(c0->penaltyGoals + c1->penaltyGoals, 310, 2048, 307, 256);
  counted(c0->sentOff + c1->sentOff, 308, 512, 305, 64);
  if (COMMENTARY_isCupFixture() && option("OPTIONS/LEG") == 1) {
    const std::int32_t f0 = rosterSide(0)->firstLegGoals, f1 = rosterSide(1)->firstLegGoals;
    if (f1 + goals(1) == f0 + goals(0)) {
      // The totals are equal here, so this comparison reduces to side 1's goals now against side
      // 0's in the first leg. After a 1-1 first leg, 1-1 now gives 3 = 3 and remark 320, while 0-0
      // gives 1 against 2 and remark 319.
      if (f1 + 2 * goals(1) == goals(0) + 2 * f0)
        stat(320, 0x200000);
      else
        stat(319, 0x100000);
    }
  }
  if (COMMENTARY_getQueueCount(2) != 0) {
    add(1254, 1, 76, {1});
    COMMENTARY_flushQueues();
  } else {
    COMMENTARY_clearAllQueues();
  }
}

// Outside a competition only the online setting chooses the line. Within one, a drawn match and a
// decided one get different arguments of the same event.
void COMMENTARY_sayContinuationLine() {
  if (COMMENTARY_competitionId() == COMMENTARY_NO_COMPETITION) {
    if (option("IS_ONLINE_FLOW") != 0)
      play(70, {4});
    else
      play(71, {1, 0});
    return;
  }
  if (COMMENTARY_getMatchWinner() == 2)
    play(3, {1, 8, 0});
  else
    play(3, {8, 0, 0x1000000});
}

// The shoot-out is excluded separately, because the extra-time test alone is not relied on to rule
// it out. The event is reported as handled even when nothing plays.
bool COMMENTARY_onMatchEvent145() {
  if (EXCITE_isExtraTime() && g_clock.periodKind != PERIOD_SHOOT_OUT) play(19, {4096});
  return true;
}
