// Commentary on what the match means: the competition context, half time and
// full time, goals and the score summary, saves and woodwork, misses, the
// referee's decisions, substitutions and the shoot-out, driven by scripted
// events in a match on the shipped data set through the recording sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "actions/keeper_save.h"
#include "actions/tackle.h"
#include "match/matchevent.h"
#include "match/rules.h"
#include "match/pitch.h"
#include "match/roster.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/config.h"
#include "present/commentary_fixture.h"
#include "present/commentary_state.h"
#include "teamai/teammanager.h"

namespace {

using commentarytest::CommentaryTest;
using commentarytest::Line;
using commentarytest::lines;

// The competition source takes plain functions without arguments, so the kind a test asks for has
// to travel through this variable.
std::int32_t g_fixtureKind = 0;
std::int32_t fixtureKind() { return g_fixtureKind; }
std::int32_t inCompetition() { return 5; }

// A match with a competition context: league (1) or cup (2) fixtures, and the
// options competition control stores.
class CommentaryContextTest : public CommentaryTest {
 protected:
  void SetUp() override {
    CommentaryTest::SetUp();
    startInPlay();
    directions();
    g_clock.playLength = 2700;  // a 45-minute period at one clock second a second
    // Options outlive a test, so the present values are kept here and written back in TearDown. A
    // key that does not exist yet is remembered as 0.
    for (const char* key : {"OPTIONS/ROUNDTYPE", "OPTIONS/LEG", "OPTIONS/TEAMSTOGOTHROUGH", "OPTIONS/NUMRELEGATED",
                            "OPTIONS/TIEMODE", "OPTIONS/GAMEMODE"})
      saved_.push_back({key, CONFIG_exists(key) ? CONFIG_getInt(key) : 0});
    // Both sides start without a competition record, first-leg goals or human players, and with
    // eleven men. A test then sets only what its own case depends on.
    for (int s = 0; s < 2; ++s) {
      MATCHROSTER_getSide(s)->competition = MatchRoster::Side::Competition{};
      MATCHROSTER_getSide(s)->firstLegGoals = 0;
      g_teams[s].humanCount = 0;
      COMMENTARY_sideStats(s)->playerCount = 11;
    }
    g_statistics.scores[0] = g_statistics.scores[1] = 0;
    // A previous phase of 4 marks a goal as a penalty, so 9 keeps the goal tests on the normal
    // path.
    g_matchState.previousPhase = 9;
    g_matchState.ownGoalPlayer = nullptr;
  }
  void TearDown() override {
    for (const auto& [key, value] : saved_) CONFIG_setInt(key, value);
    // The sources are taken away again because they are global: left in place, the next test would
    // still find itself in a league or a cup.
    COMMENTARY_setCompetitionSource(nullptr);
    TEAM_setCompetitionIdSource(nullptr);
    g_fixtureKind = 0;
    for (int s = 0; s < 2; ++s) {
      MATCHROSTER_getSide(s)->competition = MatchRoster::Side::Competition{};
      MATCHROSTER_getSide(s)->firstLegGoals = 0;
    }
    CommentaryTest::TearDown();
  }
  static void fixture(std::int32_t kind) {
    g_fixtureKind = kind;
    // The source is static because its address is handed over and must stay valid after this
    // function returns. Calling fixture again changes only the kind that its callback reports.
    static const CommentaryCompetitionSource source{nullptr, nullptr, fixtureKind, nullptr, nullptr};
    COMMENTARY_setCompetitionSource(&source);
    TEAM_setCompetitionIdSource(inCompetition);
  }
  static MatchRoster::Side::Competition& comp(int side) { return MATCHROSTER_getSide(side)->competition; }
  static void score(std::uint32_t a, std::uint32_t b) {
    g_statistics.scores[0] = a;
    g_statistics.scores[1] = b;
  }
  // The clock at a minute of a 45-minute period.
  static void minute(std::int32_t period, std::int32_t m) {
    g_clock.periodIndex = period;
    // With a period of 2700 seconds the clock runs one to one, so minutes are simply multiplied by
    // 60: minute(1, 35) gives 2100 seconds in the second period, the 80th minute of the match.
    g_clock.elapsedSeconds = m * 60;
    g_clock.subSecondTicks = 0;
  }
  // A line counts only if its event and its complete argument list agree, so an extra or missing
  // argument is a miss.
  static bool said(std::int32_t event, std::vector<std::int32_t> args) {
    for (const Line& l : lines())
      if (l.event == event && l.args == args) return true;
    return false;
  }
  // This looks at the id recorded as last said with each line, so it finds ids that the event and
  // arguments do not show.
  static bool saidId(std::uint16_t id) {
    for (const Line& l : lines())
      if (l.lastSaid == id) return true;
    return false;
  }
  std::vector<std::pair<const char*, std::int32_t>> saved_;
};

// --- Competition context ---------------------------------------------------------------

TEST_F(CommentaryContextTest, TiesWinnersAndGoalsNeeded) {
  fixture(2);
  // Two legs (away goals): first match 2-1 to side 1, this one 1-0 to side 0:
  // aggregate 2-2, so the away goals decide (1 against 0).
  CONFIG_setInt("OPTIONS/TIEMODE", 4);
  comp(0).aggregateAddend = 1;
  comp(1).aggregateAddend = 2;
  score(1, 0);
  // Starting from -1 reveals an output that the call did not write.
  std::int32_t s0 = -1, s1 = -1;
  COMMENTARY_getTieScore(&s0, &s1);
  EXPECT_EQ(s0, 1);
  EXPECT_EQ(s1, 0);
  // Level thresholds: side 0 not applicable, side 1 at 2.
  comp(0).tieThreshold[0] = -1;
  comp(1).tieThreshold[0] = 2;
  // Two goals reach side 1's threshold of 2, so it goes through. With one goal each nobody reaches
  // a threshold, and the answer 2 stands for no winner.
  EXPECT_EQ(COMMENTARY_decideTie(2, 2), 1);
  EXPECT_EQ(COMMENTARY_decideTie(1, 1), 2);
  // Second leg after 0-2 away, 0-0 now: two goals would level it, and side
  // 1's away goals would not lose to side 0's, so side 0 needs 3.
  CONFIG_setInt("OPTIONS/TIEMODE", 0);
  CONFIG_setInt("OPTIONS/LEG", 1);
  CONFIG_setInt("OPTIONS/ROUNDTYPE", 5);
  MATCHROSTER_getSide(0)->firstLegGoals = 0;
  MATCHROSTER_getSide(1)->firstLegGoals = 2;
  score(0, 0);
  EXPECT_EQ(COMMENTARY_getGoalsNeeded(0), 3);
  CONFIG_setInt("OPTIONS/LEG", 3);
  score(2, 1);
  EXPECT_EQ(COMMENTARY_getGoalsNeeded(1), 3);
  // A side down to six players loses whatever the score, and 0-2 in the tie.
  COMMENTARY_sideStats(1)->sentOff = 5;
  score(0, 4);
  EXPECT_EQ(COMMENTARY_getMatchWinner(), 0);
  COMMENTARY_getTieScore(&s0, &s1);
  EXPECT_EQ(s0, 2);
  EXPECT_EQ(s1, 0);
  // Humans on both sides, neither the user's team, a draw: the focus is side 0.
  COMMENTARY_sideStats(1)->sentOff = 0;
  fixture(1);
  g_teams[0].humanCount = g_teams[1].humanCount = 1;
  score(1, 1);
  EXPECT_EQ(COMMENTARY_getFocusSide(), 0);
  // With a human left on side 1 only, the focus moves there although the score has not changed.
  g_teams[0].humanCount = 0;
  EXPECT_EQ(COMMENTARY_getFocusSide(), 1);
}

TEST_F(CommentaryContextTest, HalfTimeLinesByScore) {
  struct Case {
    std::uint32_t g0, g1;
    std::int32_t a;
    // This holds the side that was routed, or 2 for neither. A 7-3 score names side 1, while 2-6,
    // with the same margin of four, names nobody.
    std::int32_t routed;
  } cases[] = {{3, 1, 0x80, 2}, {2, 6, 0x800000, 2}, {6, 3, 0x400000, 2}, {7, 3, 0x800000, 1}, {0, 0, 1, 2}};
  for (const Case& c : cases) {
    // The story state remembers the routed side and the half-time goals, so it is reset before
    // each score.
    COMMENTARY_initMatchState();
    lines().clear();
    score(c.g0, c.g1);
    COMMENTARY_sayHalfTime();
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines()[0].event, 6) << c.g0 << "-" << c.g1;
    EXPECT_EQ(lines()[0].args, (std::vector<std::int32_t>{1, c.a})) << c.g0 << "-" << c.g1;
    EXPECT_EQ(g_commentary.story.routedSide, c.routed) << c.g0 << "-" << c.g1;
    EXPECT_EQ(g_commentary.story.halfTimeGoals, static_cast<std::int32_t>(c.g0 + c.g1));
  }
}

TEST_F(CommentaryContextTest, HalfTimeStatisticsWithoutPossessionSayNoThirdsRemark) {
  // With all possession ticks at 0 there is no total from which a share per third could be worked
  // out, so the remarks about thirds have to stay out.
  for (int s = 0; s < 2; ++s)
    for (std::int32_t& t : g_statistics.sides[s].possessionTicks) t = 0;
  score(0, 0);
  for (int s = 0; s < 2; ++s) g_statistics.sides[s].shots = 0;
  COMMENTARY_sayHalfTimeStats();
  // 0-0 with nothing counted: only the quiet-half remark (303) and its lead-in.
  for (const Line& l : lines()) EXPECT_TRUE(l.event == 80 || l.event == 76) << l.event;
  // These are the ids of the remarks about thirds. They are checked by id because the event check
  // above would let through any line with event 80 or 76.
  for (std::uint16_t id : {311, 312, 313, 314, 315, 316}) EXPECT_FALSE(saidId(id)) << id;
}

// --- Full time --------------------------------------------------------------------------------

TEST_F(CommentaryContextTest, ScoreLinesAndResults) {
  struct Case {
    std::uint32_t g0, g1;
    std::uint16_t id;
    // Each score sets one bit across the two words. 0-0 is id 1056 with bit 0 of the second word,
    // so 2-1, id 1060, has bit 4 there; 7-4, id 1086, has bit 2 of the first.
    std::vector<std::int32_t> args;
  } cases[] = {{2, 1, 1060, {0, 0x10}}, {7, 7, 1087, {8, 0}}, {8, 3, 1088, {16, 0}}, {7, 4, 1086, {4, 0}}, {0, 0, 1056, {0, 1}}};
  for (const Case& c : cases) {
    // Adding a score line only queues it, so without this the candidate of the previous score
    // would still be at position 0.
    COMMENTARY_clearAllQueues();
    score(c.g0, c.g1);
    COMMENTARY_addScoreLine();
    ASSERT_EQ(COMMENTARY_getQueueCount(1), 1);
    const SpeechCandidate* k = COMMENTARY_getCandidate(1, 0);
    EXPECT_EQ(k->speechId, c.id);
    EXPECT_EQ(std::vector<std::int32_t>(k->args, k->args + k->argCount), c.args);
  }
  COMMENTARY_clearAllQueues();
}

TEST_F(CommentaryContextTest, TheLastDayTitleEndsWithTheVerdictAndNoClosingLine) {
  fixture(1);
  comp(0).teamCount = 20;
  // With 37 of 38 games played, this match is the side's last. Places count from 0, so a worst
  // finish of 0 after a win means the title is certain.
  comp(0).gamesPlayed = 37;
  comp(0).leagueGamesTotal = 38;
  comp(0).worstFinish[0] = 0;  // first after a win
  comp(0).worstFinish[2] = 2;  // a loss would have left it open
  score(1, 0);
  COMMENTARY_sayFullTime();
  EXPECT_TRUE(said(72, {0x4000}));
  // The verdict flag is what keeps the closing line away, so event 74 is missing and its own flag
  // stays false.
  EXPECT_TRUE(g_commentary.story.verdictFlag);
  EXPECT_FALSE(said(74, {1}));
  EXPECT_FALSE(g_commentary.story.closingFlag);
}

TEST_F(CommentaryContextTest, MatchVerdictsOutsideACompetition) {
  struct Case {
    const char* name;
    std::uint32_t g0, g1;
    std::int32_t routed;
    std::uint16_t id;
    std::vector<std::int32_t> args;
  } cases[] = {
      {"a clean sheet before the rout", 6, 0, 2, 91, {0, 0, 0x10000}},
      {"a draw after a rout at half time", 7, 7, 0, 63, {0, 4, 0}},
  };
  for (const Case& c : cases) {
    COMMENTARY_initMatchState();
    lines().clear();
    // The player counts are set again after the reset, because a side that appears to be down to
    // six men loses whatever the score.
    for (int s = 0; s < 2; ++s) COMMENTARY_sideStats(s)->playerCount = 11;
    g_commentary.story.routedSide = c.routed;
    g_commentary.story.largestMargin = 7;
    score(c.g0, c.g1);
    EXPECT_TRUE(COMMENTARY_sayMatchVerdict()) << c.name;
    ASSERT_FALSE(lines().empty()) << c.name;
    // Other lines may come before the verdict, so only the last one is compared.
    EXPECT_EQ(lines().back().lastSaid, c.id) << c.name;
    EXPECT_EQ(lines().back().args, c.args) << c.name;
  }
}

TEST_F(CommentaryContextTest, ATieVerdictTakesQueueOneAndTheFallbackStaysOut) {
  fixture(2);
  CONFIG_setInt("OPTIONS/ROUNDTYPE", 6);
  CONFIG_setInt("OPTIONS/LEG", 0);
  score(2, 0);
  // Single match: no tie winner; in round 6 the tie verdict needs one.
  comp(0).tieThreshold[2] = 1;
  // This replaces the leg set a few lines above before the verdict is asked for. The leg decides
  // whether the tie can have a winner at all.
  CONFIG_setInt("OPTIONS/LEG", 3);
  EXPECT_TRUE(COMMENTARY_sayMatchVerdict());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, 78);
  EXPECT_EQ(lines()[0].lastSaid, 111);
  // Queue 1 held nothing but the tie verdict. The fallback was therefore not merely passed over in
  // the choice but was never a candidate.
  EXPECT_EQ(lines()[0].queue1, (std::vector<std::uint16_t>{111}));
}

TEST_F(CommentaryContextTest, NoClosingLineInExtraTime) {
  minute(2, 10);
  g_clock.periodKind = PERIOD_DRAW_GOES_ON;
  COMMENTARY_sayClosingLine();
  EXPECT_TRUE(lines().empty());
  EXPECT_FALSE(g_commentary.story.closingFlag);
  // Only the period index and the time change here, while the period kind stays as it was. The
  // index of 2 is thus what kept the first call silent.
  minute(1, 45);
  COMMENTARY_sayClosingLine();
  EXPECT_TRUE(said(74, {1}));
  EXPECT_TRUE(g_commentary.story.closingFlag);
}

// --- Goals and the score summary ---------------------------------------------------------

TEST_F(CommentaryContextTest, ALateWinnerIsRememberedAndItsScorerRemarkSaid) {
  minute(1, 35);  // the 80th minute
  g_matchState.ownGoalPlayer = nullptr;
  // The score already includes the goal when the handler runs, so a new 1-0 is read as side 0
  // having just taken the lead.
  score(1, 0);
  COMMENTARY_onGoal(away(0), home(9));
  EXPECT_EQ(g_commentary.story.lateWinnerSide, 0);
  EXPECT_EQ(g_commentary.story.scorerRemarkId, 1226);
  EXPECT_EQ(g_commentary.story.restartSide, 0);
  // The goal falls at tick 5000, so the summary is due 200, 250 or 300 ticks later. The test
  // accepts any of them and then moves the clock to the one chosen.
  const std::int32_t due = COMMENTARY_scoreSummaryDueTick();
  EXPECT_TRUE(due == 5200 || due == 5250 || due == 5300) << due;
  lines().clear();
  setTick(due);
  COMMENTARY_sayScoreSummary();
  EXPECT_TRUE(said(5, {0x80000, 0}));
  // A due tick of 0 means that no summary is waiting, so this summary cannot be said twice.
  EXPECT_EQ(COMMENTARY_scoreSummaryDueTick(), 0);
}

TEST_F(CommentaryContextTest, AnOwnGoalNamesTheScorersKeeperAndNoScorer) {
  minute(0, 20);
  g_matchState.ownGoalPlayer = home(4);
  // The goal put in by a side 0 player counts for side 1, so both the restart side and the side
  // put in the lead are 1, and no goal scorer is stored.
  score(0, 1);
  COMMENTARY_onGoal(away(0), home(4));
  EXPECT_EQ(g_commentary.story.goalScorer, nullptr);
  EXPECT_TRUE(g_commentary.story.ownGoal);
  EXPECT_EQ(g_commentary.story.restartSide, 1);
  EXPECT_EQ(g_commentary.story.ownGoalLeadSide, 1);
  setTick(COMMENTARY_scoreSummaryDueTick());
  lines().clear();
  COMMENTARY_sayScoreSummary();
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, 23);
  EXPECT_EQ(lines()[0].args, (std::vector<std::int32_t>{1, 0x8000000, 0, 0}));
  // An own goal without a scorer changes nothing but the timers.
  lines().clear();
  // Without a scorer the handler drops the summary that was due and adds nothing to the record.
  COMMENTARY_onGoal(away(0), nullptr);
  EXPECT_EQ(COMMENTARY_scoreSummaryDueTick(), 0);
  EXPECT_TRUE(lines().empty());
  g_matchState.ownGoalPlayer = nullptr;
}

TEST_F(CommentaryContextTest, ScoreSummaries) {
  struct Case {
    const char* name;
    std::uint32_t g0, g1;
    int scoringSide;
    std::int32_t goalSeconds;
    std::uint16_t id;
    std::vector<std::int32_t> args;
  } cases[] = {
      {"1-0 in the 12th minute", 1, 0, 0, 720, 1683, {1, 2, 0, 0}},
      {"2-1, the scorer still behind", 1, 2, 0, 1500, 1672, {1, 0, 0x80000, 0}},
      {"5-0", 5, 0, 0, 1500, 1666, {1, 0, 0x20000000, 0}},
  };
  for (const Case& c : cases) {
    COMMENTARY_initMatchState();
    lines().clear();
    minute(0, 30);
    score(c.g0, c.g1);
    CommentaryStoryState& st = g_commentary.story;
    st.previousScoringSide = c.scoringSide;
    // Goal times are kept in ticks at 50 to the second, so 720 seconds become 36000 ticks, twelve
    // minutes into the period.
    st.goalTime = c.goalSeconds * 50;
    st.scorerRemarkId = SPEECH_ID_NONE;
    // The function returns a reference, so the test can make the summary due by hand without
    // sending a goal first.
    COMMENTARY_scoreSummaryDueTick() = 5000;
    COMMENTARY_sayScoreSummary();
    // The remark about the scorer was removed above, so the first line is the one about the score.
    // In the 1-2 case the side that just scored is still behind, which selects 1672.
    ASSERT_FALSE(lines().empty()) << c.name;
    EXPECT_EQ(lines()[0].lastSaid, c.id) << c.name;
    EXPECT_EQ(lines()[0].args, c.args) << c.name;
  }
}

TEST_F(CommentaryContextTest, AGoalInAPeriodWithoutLengthHasNoTimeLine) {
  // With a period length of 0 a goal time cannot be turned into a minute of the match. The remark
  // about the minute is left out, and the one for a plain 1-0 is used.
  g_clock.playLength = 0;
  g_clock.periodIndex = 0;
  score(1, 0);
  g_commentary.story.previousScoringSide = 0;
  g_commentary.story.goalTime = 500;
  COMMENTARY_scoreSummaryDueTick() = 5000;
  COMMENTARY_sayScoreSummary();
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines()[0].lastSaid, 1652);  // the plain 1-0 remark
  EXPECT_FALSE(COMMENTARY_isLateInMatch());
  // Even the second period does not count as late when it has no length.
  g_clock.periodIndex = 1;
  EXPECT_FALSE(COMMENTARY_isLateInMatch());
}

TEST_F(CommentaryContextTest, ClockRemarks) {
  // Stoppage time of two minutes.
  minute(1, 45);
  g_clock.stoppageAllowance = 120;
  // The ball is put on the halfway line, so its position does not suggest an attack on either
  // goal.
  g_ball.position[2] = 0.0f;
  COMMENTARY_onStoppageTime();
  EXPECT_TRUE(said(3, {1, 128, 0}));
  EXPECT_EQ(lines().back().lastSaid, 1167);
  // The late remark in the second half's window.
  struct Case {
    std::uint32_t g0, g1;
    std::int32_t id;  // -1 none
  } cases[] = {{0, 0, 1184}, {2, 2, 1179}, {0, 1, -1}};
  for (const Case& c : cases) {
    lines().clear();
    // The cases share one tick, so both remark times are cleared. Otherwise the line for 0-0 could
    // silence the one for 2-2 and make the expected silence at 0-1 prove nothing.
    g_commentary.story.lastLateRemarkTick = 0;
    g_commentary.story.lastScoreRemarkTick = 0;
    setTick(5000);
    // This is 42 minutes 30 seconds into the second period, or 87:30 on the match clock.
    g_clock.elapsedSeconds = 2550;
    score(c.g0, c.g1);
    COMMENTARY_checkLateScoreRemark();
    if (c.id < 0) {
      EXPECT_TRUE(lines().empty()) << c.g0 << "-" << c.g1;
    } else {
      ASSERT_EQ(lines().size(), 1u) << c.g0 << "-" << c.g1;
      EXPECT_EQ(lines()[0].lastSaid, c.id);
    }
  }
}

TEST_F(CommentaryContextTest, AGoldenGoalEndsTheMatchWithItsResultAndVerdict) {
  minute(2, 5);
  g_clock.periodKind = PERIOD_GOLDEN_GOAL;
  g_matchState.ownGoalPlayer = nullptr;
  score(2, 1);
  COMMENTARY_onGoal(away(0), home(9));
  // In a golden goal period the goal itself ends the match, so the result and the verdict are said
  // straight away, without waiting for a whistle.
  EXPECT_TRUE(g_commentary.story.matchEnded);
  EXPECT_TRUE(said(71, {0x40000, 0}));  // the focus side (side 0, the winner) won
  EXPECT_EQ(lines().back().event, 77);
  EXPECT_FALSE(g_commentary.story.closingFlag) << "no closing line in extra time";
  for (const Line& l : lines()) EXPECT_NE(l.event, 36) << "no goal-line candidates";
}

// The goal line sets one bit of one of its six words; the lines whose words
// are given with them all follow the bank's runs of speech ids, as do the
// scorer remarks of the summary.
TEST_F(CommentaryContextTest, GoalLineAndScorerRemarkWordsFollowTheBanksRuns) {
  // The names stand for words 0 to 5 in order, so they can be compared with the index that the
  // lookup returns.
  enum { a, b, c, d, e, f };
  // Inside a run the bit number rises with the id. Id 171 is bit 0 of word a, so 175 is bit 4, or
  // 0x10. Word b has a gap: 160 is bit 15, but 161 is bit 22.
  const struct {
    std::uint16_t id;
    int word;
    std::uint32_t value;
  } given[] = {{175, a, 0x10},      {237, e, 0x10000},   {240, e, 0x80000},   {239, e, 0x40000},   {206, d, 0x80000},
               {212, a, 0x20000},   {218, a, 0x800000},  {177, a, 0x40},      {179, a, 0x100},     {178, a, 0x80},
               {223, e, 2},         {233, e, 0x1000},    {297, d, 8},         {147, b, 4},         {146, b, 2},
               {145, b, 1},         {211, a, 0x10000},   {214, a, 0x80000},   {216, a, 0x200000},  {217, a, 0x400000},
               {173, a, 4},         {181, a, 0x400},     {165, b, 0x4000000}, {242, e, 0x200000},  {232, e, 0x800},
               {215, a, 0x100000},  {288, f, 0x100000},  {161, b, 0x400000},  {180, a, 0x200},     {176, a, 0x20},
               {159, b, 0x4000},    {167, b, 0x10000000}, {166, b, 0x8000000}, {213, a, 0x40000},  {227, e, 0x20},
               {292, f, 0x1000000}, {291, f, 0x800000},  {289, f, 0x200000},  {293, f, 0x2000000}, {290, f, 0x400000},
               // the later stages' lines by the same runs
               {164, b, 0x2000000}, {170, b, 0x80000000}, {160, b, 0x8000},   {221, a, 0x4000000}, {210, d, 0x800000},
               {252, e, 0x80000000}, {253, c, 1},         {261, c, 0x100},     {298, f, 0x40000000}, {171, a, 1}};
  for (const auto& g : given) {
    int word = -1;
    std::int32_t value = 0;
    ASSERT_TRUE(COMMENTARY_goalLineWord(g.id, &word, &value)) << g.id;
    EXPECT_EQ(word, g.word) << g.id;
    EXPECT_EQ(static_cast<std::uint32_t>(value), g.value) << g.id;
  }
  int word = 0;
  std::int32_t value = 0;
  // These ids have no bit in any of the words. Two of them, 228 and 231, lie between valid ids, so
  // a plain check of the lowest and highest id would not do.
  for (std::uint16_t other : {144, 228, 231, 300, 1214}) EXPECT_FALSE(COMMENTARY_goalLineWord(other, &word, &value)) << other;

  // The first word holds ids from 1207 up, with bit id - 1207, and the second continues at 1234
  // with bit id - 1234. Thus 1226 is bit 19 of x, and 1251 is bit 17 of y.
  const struct {
    std::uint16_t id;
    std::int32_t x, y;
  } remarks[] = {{1226, 0x80000, 0},   {1229, 0x400000, 0}, {1227, 0x100000, 0}, {1228, 0x200000, 0},
                 {1225, 0x40000, 0},   {1231, 0x1000000, 0}, {1222, 0x8000, 0},  {1232, 0x2000000, 0},
                 {1251, 0, 0x20000},   {1252, 0, 0x40000},  {1207, 1, 0},        {1233, 0x4000000, 0},
                 {1234, 0, 1},         {1253, 0, 0x80000}};
  for (const auto& r : remarks) {
    std::int32_t x = -1, y = -1;
    ASSERT_TRUE(COMMENTARY_scorerRemarkWords(r.id, &x, &y)) << r.id;
    EXPECT_EQ(x, r.x) << r.id;
    EXPECT_EQ(y, r.y) << r.id;
  }
  std::int32_t x = 0, y = 0;
  // 1206 and 1254 lie just outside the two ends of the run, and 1344 is the follow-up line, which
  // has no place in these words.
  for (std::uint16_t other : {1206, 1254, 1344}) EXPECT_FALSE(COMMENTARY_scorerRemarkWords(other, &x, &y)) << other;
}

namespace {

// The speech ids of a queue.
std::vector<std::uint16_t> queued(std::uint16_t queue) {
  // This reads the queue without flushing it, so a test sees every candidate in the order of
  // adding and not only the one that would be spoken.
  std::vector<std::uint16_t> ids;
  for (int i = 0; i < COMMENTARY_getQueueCount(queue); ++i) ids.push_back(COMMENTARY_getCandidate(queue, i)->speechId);
  return ids;
}

// The arguments of the first candidate with this id are returned, cut to the number it uses. An id
// that is not queued gives an empty list.
std::vector<std::int32_t> queuedArgs(std::uint16_t queue, std::uint16_t id) {
  for (int i = 0; i < COMMENTARY_getQueueCount(queue); ++i) {
    const SpeechCandidate* c = COMMENTARY_getCandidate(queue, i);
    if (c->speechId == id) return std::vector<std::int32_t>(c->args, c->args + c->argCount);
  }
  return {};
}

}  // namespace

// A goal from the penalty spot with a ball of middling pace: the main goal
// line has nothing to say, so the scorer and the finish are described.
class GoalLineStagesTest : public CommentaryContextTest {
 protected:
  void SetUp() override {
    CommentaryContextTest::SetUp();
    minute(0, 20);
    score(1, 0);
    scorer = home(9);
    // The spot lies 576 units in front of the goal line. Both the scorer and the stored kick
    // position are put there, since the goal lines may look at either.
    const float spot = pitchLength() / 2.0f - 576.0f;
    place(scorer, 0.0f, spot);
    place(away(0), 0.0f, pitchLength() / 2.0f - 40.0f);
    placeBall(60.0f, 60.0f, pitchLength() / 2.0f + 10.0f);
    g_ball.groundSpeed = 25.0f;
    g_ball.owner = nullptr;
    // The scorer is the last owner and the last kicker, and nobody owned the ball before him. This
    // rules out a pass or a deflection as the story of the goal.
    g_ball.lastOwner = scorer;
    g_ball.previousLastOwner = nullptr;
    g_commentary.kick.kicker = scorer;
    g_commentary.kick.kind = 0;
    g_commentary.kick.crossFlags = 0;
    g_commentary.kick.position[0] = 0.0f;
    g_commentary.kick.position[2] = spot;
    scorer->role = 21;
  }
  // The namespace is needed here, because the plain name would make this function call itself.
  static float pitchLength() { return commentary::pitchLength(); }
  void goal() { COMMENTARY_onGoal(away(0), scorer); }
  PlayerRecord* scorer = nullptr;
};

TEST_F(GoalLineStagesTest, TheScorersOwnPlayIsDescribedWithHisRemark) {
  g_commentary.analyser.runSlot = scorer;
  goal();
  EXPECT_EQ(queued(2), (std::vector<std::uint16_t>{259}));
  // After a leading 1 come the six words a to f. Id 259 is bit 6 of word c, as 253 is bit 0, so
  // 0x40 stands at index 3.
  EXPECT_EQ(queuedArgs(2, 259), (std::vector<std::int32_t>{1, 0, 0, 0x40, 0, 0, 0}));
  EXPECT_EQ(queued(4), (std::vector<std::uint16_t>{1248}));
  // 1248 - 1234 = 14, so the remark sets bit 14 of the second word, which is 0x4000.
  EXPECT_EQ(queuedArgs(4, 1248), (std::vector<std::int32_t>{0, 0x4000}));
  EXPECT_EQ(queued(3), (std::vector<std::uint16_t>{1344}));
}

TEST_F(GoalLineStagesTest, HisSecondInQuickSuccessionMarksTheRepeatRemark) {
  goal();
  EXPECT_FALSE(g_commentary.story.repeatRemarkFlag);
  // The second goal comes 600 ticks after the first, which still counts as quick. Queue 2 then
  // holds only 157, so nothing queued for the first goal is left in it.
  setTick(g_clock.frameCounter + 600);
  score(2, 0);
  goal();
  EXPECT_EQ(queued(2), (std::vector<std::uint16_t>{157}));
  EXPECT_EQ(queued(4), (std::vector<std::uint16_t>{1212}));
  EXPECT_TRUE(g_commentary.story.repeatRemarkFlag);
}

TEST_F(GoalLineStagesTest, AFinishNothingElseDescribesGetsTheLineTheCrossAndHisGoals) {
  struct Case {
    const char* name;
    float ballX, ballY;
    std::int32_t crossFlags;
    int goalsBefore;  // his goals before this one
    std::vector<std::uint16_t> lines, remarks;
  } cases[] = {
      {"his first, low, from a cross", 60.0f, 10.0f, 4, 0, {298, 224, 172}, {1219}},
      {"his second, under the bar", 60.0f, 120.0f, 0, 1, {221, 244}, {1235}},
      {"his third, inside the post", 180.0f, 60.0f, 0, 2, {160, 252}, {1241}},
      {"his ninth", 60.0f, 60.0f, 0, 8, {258}, {1247}},
  };
  for (const Case& c : cases) {
    // A gap of 2000 ticks keeps the goals apart. With the 600 of the previous test, every case
    // after the first would turn into the quick second goal.
    setTick(g_clock.frameCounter + 2000);  // no second goal in quick succession
    // This is the total before the goal, so a value of 2 makes the next one his third. It is
    // written directly, and the cases do not depend on each other's goals.
    COMMENTARY_playerStats(scorer)->goals = static_cast<std::uint16_t>(c.goalsBefore);
    // The post stands at x 201.408, so a ball at 180 passes about 21 inside it. A height of 120
    // still counts as under the bar, while 10 is a low shot.
    placeBall(c.ballX, c.ballY, pitchLength() / 2.0f + 10.0f);
    g_ball.groundSpeed = 25.0f;
    g_commentary.kick.crossFlags = c.crossFlags;
    minute(c.goalsBefore == 0 ? 0 : 1, 20);
    goal();
    EXPECT_EQ(queued(2), c.lines) << c.name;
    EXPECT_EQ(queued(4), c.remarks) << c.name;
  }
  // Id 258 is bit 5 of word c, counted from 253, which gives 0x20 at index 3.
  EXPECT_EQ(queuedArgs(2, 258), (std::vector<std::int32_t>{1, 0, 0, 0x20, 0, 0, 0}));
  // A firm shot from distance is described by the shot, not the scorer.
  setTick(g_clock.frameCounter + 2000);
  // The stored kick and the player both move to 1600 from the goal line, and the speed rises from
  // 25 to 30. The shot then gets the only line, and queue 4 stays empty.
  g_commentary.kick.position[2] = pitchLength() / 2.0f - 1600.0f;
  place(scorer, 0.0f, pitchLength() / 2.0f - 1600.0f);
  g_ball.groundSpeed = 30.0f;
  goal();
  EXPECT_EQ(queued(2), (std::vector<std::uint16_t>{183}));
  EXPECT_TRUE(queued(4).empty());
}

TEST_F(GoalLineStagesTest, AnOwnGoalNamesTheScorerWithTheFollowUp) {
  PlayerRecord* own = away(4);
  g_matchState.ownGoalPlayer = own;
  g_commentary.kick.kicker = own;
  g_ball.lastOwner = own;
  COMMENTARY_onGoal(home(0), own);
  // Other descriptions may share queue 2 with the own goal line, so the test searches for the id
  // and does not compare the whole queue.
  auto hasLine = [](std::uint16_t id) {
    const std::vector<std::uint16_t> q = queued(2);
    return std::find(q.begin(), q.end(), id) != q.end();
  };
  EXPECT_EQ(queued(4), (std::vector<std::uint16_t>{1213}));
  EXPECT_TRUE(hasLine(158));
  EXPECT_EQ(queued(3), (std::vector<std::uint16_t>{1344}));
  // Off somebody else's kick: the remark alone.
  g_commentary.kick.kicker = away(6);
  COMMENTARY_onGoal(home(0), own);
  EXPECT_EQ(queued(4), (std::vector<std::uint16_t>{1221}));
  EXPECT_FALSE(hasLine(158));
  EXPECT_EQ(queued(3), (std::vector<std::uint16_t>{1344}));
  g_matchState.ownGoalPlayer = nullptr;
}

// --- Goal call, cues and facts -----------------------------------------------------------

TEST_F(CommentaryContextTest, CuesAndThePenaltyGoalCall) {
  const std::int32_t cue0 = 0;
  // The same cue is sent twice to show that it is answered both times. The first answer carries 17
  // arguments, as many as there are words of facts before the match.
  MATCHEVENT_broadcast(164, &cue0, sizeof cue0);
  MATCHEVENT_broadcast(164, &cue0, sizeof cue0);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0].event, 94);
  EXPECT_EQ(lines()[0].args.size(), 17u);
  EXPECT_TRUE(COMMENTARY_isFirstCueDone());
  lines().clear();
  const std::int32_t cue34 = 34;
  MATCHEVENT_broadcast(164, &cue34, sizeof cue34);
  EXPECT_TRUE(lines().empty());
  // A penalty goal: no goal call now, nor after its replay.
  g_matchState.previousPhase = 4;
  GoalEvent e{};
  e.concedingKeeper = away(0);
  e.scorer = home(9);
  e.scorerHome = 1;
  COMMENTARY_onSummaryCue(115, &e);
  COMMENTARY_onSummaryCue(145, nullptr);
  for (const Line& l : lines()) EXPECT_TRUE(l.event != 84 && l.event != 85 && l.event != 86) << l.event;
  g_matchState.previousPhase = 9;
}

TEST_F(CommentaryContextTest, FactWords) {
  // A league side in its last round whose best finish after a loss is first.
  fixture(1);
  // With 29 of 30 games played this is the last round. The finishing places were left at 0, which
  // stands for first, so even a loss leaves first place possible.
  comp(0).leagueGamesTotal = 30;
  comp(0).gamesPlayed = 29;
  comp(0).teamCount = 16;
  g_teams[0].humanCount = 1;
  COMMENTARY_buildPreMatchFacts();
  const std::int32_t* w = COMMENTARY_preMatchFacts();
  EXPECT_EQ(w[12], 0x40);
  EXPECT_EQ(w[16], 4);
  for (int i = 0; i < 17; ++i) {
    if (i != 12 && i != 16) {
      EXPECT_EQ(w[i], 0) << "word " << i;
    }
  }
  // A second-leg final (round 7, leg 1) with both first-leg scores 1.
  fixture(2);
  CONFIG_setInt("OPTIONS/ROUNDTYPE", 7);
  CONFIG_setInt("OPTIONS/LEG", 1);
  MATCHROSTER_getSide(0)->firstLegGoals = MATCHROSTER_getSide(1)->firstLegGoals = 1;
  COMMENTARY_buildPreMatchFacts();
  // The pointer w was fetched before this second build and is read again here, so the facts are
  // rebuilt in the same storage. Copy them if the old values are still needed.
  EXPECT_EQ(w[7], 0x400);
  for (int i : {0, 1, 2, 3, 5, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(w[i], 0) << "word " << i;
  // A goal making it 2-1 for a side of 10 against 11: word 16 0x52; a 3-1 scoreline: word 17 0x80.
  g_teams[0].playerCount = 10;
  score(2, 1);
  COMMENTARY_buildGoalFacts(away(0), home(9), true, false, 9);
  EXPECT_EQ(COMMENTARY_goalFacts()[16], 0x52);
  score(3, 1);
  COMMENTARY_buildGoalFacts(away(0), home(9), true, false, 9);
  EXPECT_EQ(COMMENTARY_goalFacts()[17], 0x80);
  g_teams[0].playerCount = 11;
}

// --- Saves and woodwork -------------------------------------------------------------------

TEST_F(CommentaryContextTest, SavesAreCommentedOnceIn150TicksAndKindEightNeedsTheBallHeld) {
  g_matchState.phase = 9;
  // The away player in slot 0 stands in when the team has no goalkeeper set.
  PlayerRecord* keeper = g_teams[1].goalkeeper ? g_teams[1].goalkeeper : away(0);
  g_ball.lastOwner = home(9);
  g_ball.owner = keeper;
  COMMENTARY_onSave(keeper, 8, 0, 0);
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines().back().lastSaid, 1647);
  const std::int32_t first = COMMENTARY_getLastSaveRemarkTick();
  EXPECT_EQ(first, 5000);
  lines().clear();
  setTick(5100);
  COMMENTARY_onSave(keeper, 8, 0, 0);
  EXPECT_TRUE(lines().empty()) << "100 ticks after the last";
  // At 5400 the gap of 150 ticks is long over, so the missing owner is the only thing that can
  // silence this save.
  setTick(5400);
  g_ball.owner = nullptr;
  COMMENTARY_onSave(keeper, 8, 0, 0);
  EXPECT_TRUE(lines().empty()) << "not held";
  // A save that is not commented must leave the time of the last remark alone, or silent saves
  // would keep pushing the next remark back.
  EXPECT_EQ(COMMENTARY_getLastSaveRemarkTick(), first);
}

TEST_F(CommentaryContextTest, SaveRemarksFollowOnlyRatedShotsAndCompetitionRemarksOnlyAfterAGoal) {
  struct Case {
    const char* name;
    float fromGoal;  // the kicker's distance from the goal line he attacks
    std::int32_t kickKind, saveKind;
    std::uint32_t g0, g1;
    bool league;
    std::vector<std::int32_t> outcome;  // the first line's arguments (event 21)
    bool keeperRemark;                  // any line of event 45 in queue 2's family
    bool competitionRemark;             // 792 (45; 8, 0, 0x80000)
  } cases[] = {
      {"long range, kind 2: 1624 and at most 804", 2600.0f, 4, 2, 0, 0, false, {1, 0, 0x8000}, true, false},
      {"unrated: only the outcome", 1500.0f, 0, 4, 0, 0, false, {1, 0x40, 0}, false, false},
      {"a league side that cannot lose the title: 792", 520.0f, 4, 4, 0, 1, true, {}, true, true},
      {"no goal yet: no competition or score remark", 520.0f, 4, 4, 0, 0, true, {}, true, false},
  };
  PlayerRecord* keeper = g_teams[1].goalkeeper ? g_teams[1].goalkeeper : away(0);
  for (const Case& c : cases) {
    // The clock stands still from case to case, so this reset is also what lets every save past
    // the gap of 150 ticks.
    COMMENTARY_initMatchState();
    lines().clear();
    if (c.league) fixture(1);
    // Side 1 is the keeper's side. A worst finish of 0 after a loss means it stays first whatever
    // happens, which is what remark 792 is about in the league cases.
    comp(1).worstFinish[2] = 0;
    minute(0, 30);
    score(c.g0, c.g1);
    g_statistics.sides[1].saves = 5;
    PlayerRecord* s = home(9);
    // The kicker attacks the goal at +z, so his distance is taken off half the pitch length. The
    // stored kick gets the same place, since the shot is rated from there.
    const float kickerZ = g_pitch.length / 2.0f - c.fromGoal;
    place(s, 0.0f, kickerZ);
    g_commentary.kick.kicker = s;
    g_commentary.kick.kind = c.kickKind;
    g_commentary.kick.position[0] = 0.0f;
    g_commentary.kick.position[2] = kickerZ;
    g_ball.lastOwner = s;
    g_ball.owner = keeper;
    COMMENTARY_onSave(keeper, c.saveKind, 0, 0);
    ASSERT_FALSE(lines().empty()) << c.name;
    EXPECT_EQ(lines()[0].event, 21) << c.name;
    if (!c.outcome.empty()) {
      EXPECT_EQ(lines()[0].args, c.outcome) << c.name;
    }
    // Several lines can follow one save, so all of them are searched. The first argument of event
    // 45 separates a remark about the keeper, 1, from one about the competition, 8.
    bool keeperLine = false, compLine = false, scoreLine = false;
    for (const Line& l : lines()) {
      if (l.event == 45 && !l.args.empty() && l.args[0] == 1) keeperLine = true;
      if (l.event == 45 && l.args == std::vector<std::int32_t>{8, 0, 0x80000}) compLine = true;
      if (l.event == 22) scoreLine = true;
    }
    EXPECT_EQ(keeperLine, c.keeperRemark) << c.name;
    EXPECT_EQ(compLine, c.competitionRemark) << c.name;
    // At 0-0 there must be no line of event 22, since remarks on the score need at least one goal.
    if (c.g0 + c.g1 == 0) {
      EXPECT_FALSE(scoreLine) << c.name;
    }
    if (c.saveKind == 2) {
      for (const Line& l : lines()) {
        if (l.event == 45) {
          EXPECT_EQ(l.args, (std::vector<std::int32_t>{1, 0, 8})) << c.name << ": only 804";
        }
      }
    }
    // The sources are removed after each case so that a later case that is not a league one would
    // not inherit them.
    COMMENTARY_setCompetitionSource(nullptr);
    TEAM_setCompetitionIdSource(nullptr);
  }
}

TEST_F(CommentaryContextTest, BothLayoutsOfTheSaveEventReachTheSaveLines) {
  PlayerRecord* keeper = g_teams[1].goalkeeper ? g_teams[1].goalkeeper : away(0);
  g_ball.lastOwner = home(9);
  g_ball.owner = keeper;
  KeeperSaveEvent save{};
  save.keeper = save.keeperAgain = keeper;
  save.endKind = 8;
  MATCHEVENT_broadcast(79, &save, sizeof save);
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines().back().lastSaid, 1647);
  lines().clear();
  // The second save has to be more than 150 ticks after the first, or it would be silent for the
  // wrong reason.
  setTick(6000);
  g_ball.lastOwner = home(9);
  // This is the other payload sent under event 79. It has a different layout and no save kind is
  // set in it, yet with the keeper holding the ball it ends in the same line.
  ChallengeBallTouchEvent touch{};
  touch.player = keeper;
  MATCHEVENT_broadcast(79, &touch, sizeof touch);
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines().back().lastSaid, 1647);
}

TEST_F(CommentaryContextTest, EachShootOutSaveSaysOneLine) {
  g_clock.periodKind = PERIOD_SHOOT_OUT;
  g_statistics.shootOut.flags = 0;
  const std::uint16_t expected[] = {1508, 1504, 1501, 1498, 1497, 1495, 1502, 1506};
  const std::int32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 8; ++i) {
    lines().clear();
    // The saves are only 100 ticks apart and still get a line each, so the 150 tick gap of open
    // play does not hold in a shoot-out.
    setTick(6000 + 100 * i);
    COMMENTARY_sayShootOutSave(away(0), kinds[i], 1);
    ASSERT_EQ(lines().size(), 1u) << kinds[i];
    EXPECT_EQ(lines()[0].lastSaid, expected[i]);
    EXPECT_EQ(lines()[0].event, 16);
  }
  g_clock.periodKind = 0;
}

TEST_F(CommentaryContextTest, WoodworkWithin50TicksOfTheOtherFrameEventIsQuiet) {
  g_matchState.phase = 9;
  g_ball.owner = nullptr;
  g_commentary.kick.kicker = home(9);
  placeBall(100.0f, 120.0f, 2500.0f);
  setTick(7000);
  COMMENTARY_onFrameHitB(0);
  const std::size_t afterFirst = lines().size();
  // The second hit comes 30 ticks after the first, from the other of the two frame events. Both
  // must therefore share one remark time, and the number of lines stays as it was.
  setTick(7030);
  COMMENTARY_onFrameHitA(0);
  EXPECT_EQ(lines().size(), afterFirst);
}

// --- Misses --------------------------------------------------------------------------------

TEST_F(CommentaryContextTest, MissClassesAndTheirLines) {
  struct Case {
    const char* name;
    float x, y;
    // The class follows from where the ball crossed: 50 outside the post at x 201.408 gives class
    // 0, while 150 high between the posts gives class 4.
    std::int32_t cls;
    std::uint16_t id;
  } cases[] = {
      {"50 wide of the post from deep inside the box", 201.408f + 50.0f, 20.0f, 0, 1358},
      {"over the bar inside the posts", 100.0f, 150.0f, 4, 1357},
  };
  for (const Case& c : cases) {
    COMMENTARY_initMatchState();
    lines().clear();
    PlayerRecord* p = home(9);
    place(p, 0.0f, 2400.0f);
    g_commentary.kick.kicker = p;
    g_commentary.kick.kind = 1;
    g_commentary.kick.position[0] = 0.0f;
    g_commentary.kick.position[2] = 2400.0f;
    placeBall(c.x, c.y, 2700.0f);
    // The remarks are only queued here, so the test can look at the first candidate before any
    // random choice and has to empty the queues itself.
    COMMENTARY_addMissedShotRemarks(p);
    EXPECT_EQ(g_commentary.story.missClass, c.cls) << c.name;
    ASSERT_GE(COMMENTARY_getQueueCount(1), 1) << c.name;
    EXPECT_EQ(COMMENTARY_getCandidate(1, 0)->speechId, c.id) << c.name;
    COMMENTARY_clearAllQueues();
  }
}

TEST_F(CommentaryContextTest, ExitsAfterEvent118AndPenaltyMisses) {
  g_commentary.goalFlag118 = true;
  placeBall(50.0f, 10.0f, 2700.0f);
  EXPECT_TRUE(COMMENTARY_onBallOverGoalLine());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, 2);
  EXPECT_EQ(lines()[0].args, (std::vector<std::int32_t>{16, 0x200000}));
  // The flag is used up by the exit it explains. Left set, it would also colour the next ball over
  // the line.
  EXPECT_FALSE(g_commentary.goalFlag118);
  // A penalty over the bar.
  lines().clear();
  placeBall(50.0f, 160.0f, 2700.0f);
  COMMENTARY_sayPenaltyMiss(home(9));
  // A penalty miss only fills the queue, so it takes a flush to turn it into a recorded line.
  COMMENTARY_flushQueues();
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].lastSaid, 1490);
  // A decided shoot-out: a miss only marks the ending.
  lines().clear();
  g_statistics.shootOut.flags = SHOOTOUT_DECIDED;
  // The word starts at 0 so that the 3 found afterwards must come from this miss. The shoot-out is
  // already decided, so a line about the miss would only delay its ending.
  g_commentary.shootOutEndingWord = 0;
  COMMENTARY_sayShootOutMiss();
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(g_commentary.shootOutEndingWord, 3);
  g_statistics.shootOut.flags = 0;
}

// --- Referee, substitutions, shoot-out score --------------------------------------------------

TEST_F(CommentaryContextTest, ASixthPlayerLostAbandonsTheMatch) {
  // Side 1 started with 8 and already lost one: a straight red leaves six.
  COMMENTARY_sideStats(1)->playerCount = 8;
  // Eight at the start less two sent off leaves six, the number at which a side loses the match.
  // The count already includes the player whose card is being shown.
  COMMENTARY_sideStats(1)->sentOff = 2;
  g_commentary.foul.offender = away(3);
  g_commentary.foul.fouled = home(5);
  g_commentary.foul.freeKickWord = 4;
  g_commentary.story.pendingCard = true;
  COMMENTARY_sayCardShown();
  EXPECT_TRUE(g_commentary.story.matchEnded);
  EXPECT_TRUE(said(71, {0x100000, 0}));
  EXPECT_TRUE(said(77, {0, 0, 16}));
  // The end of the match takes the place of the card: the result and the verdict are said, but no
  // line with event 2.
  for (const Line& l : lines()) EXPECT_NE(l.event, 2) << "no card line";
}

TEST_F(CommentaryContextTest, DecisionFollowUps) {
  struct Case {
    const char* name;
    // A k of 2 is a booking and 4 a sending-off. The value goes into the roster slot of the
    // offender, where 30 brings one extra remark and 0 brings none.
    std::int32_t k, period, minute, bookings, value;
    std::vector<std::uint16_t> ids;  // the follow-up's candidates
    bool valueRemark;                // 713 or 704 too
  } cases[] = {
      {"a first booking early", 2, 0, 5, 1, 0, {20}, false},
      {"a booking after the first period, 2 bookings, no red", 2, 1, 20, 2, 0, {23}, false},
      {"a first sending-off, discipline value 0", 4, 0, 30, 0, 0, {707}, false},
      {"a first sending-off, discipline value 30", 4, 0, 30, 0, 30, {707}, true},
  };
  for (const Case& c : cases) {
    COMMENTARY_initMatchState();
    lines().clear();
    minute(c.period, c.minute);
    score(0, 0);
    PlayerRecord* q = away(3);
    g_commentary.foul.offender = q;
    g_commentary.foul.fouled = home(5);
    g_commentary.foul.freeKickWord = c.k;
    g_commentary.foul.injuryLevel = 0;
    g_commentary.foul.fouledHadBall = false;
    g_foulRecord.penalty = 0;
    CommentarySideStats* s = COMMENTARY_sideStats(1);
    s->bookings = static_cast<std::uint16_t>(c.bookings);
    // A sending-off is entered as a straight red as well, so the side totals agree with the
    // decision that is being commented.
    s->sentOff = c.k == 4 ? 1 : 0;
    s->straightRed = c.k == 4 ? 1 : 0;
    MATCHROSTER_findSlot(1, q->playerId)->word = c.value;
    // Capture the candidates as they are flushed.
    COMMENTARY_sayDecisionFollowUp();
    std::vector<std::uint16_t> got;
    for (const Line& l : lines()) got.push_back(l.lastSaid);
    // Other follow-ups may be said too, so each expected id only has to be present.
    for (std::uint16_t id : c.ids) EXPECT_NE(std::find(got.begin(), got.end(), id), got.end()) << c.name << " " << id;
    const bool remark = std::count(got.begin(), got.end(), 713) + std::count(got.begin(), got.end(), 704) == 1;
    EXPECT_EQ(remark, c.valueRemark) << c.name;
    // The roster slot outlives the case, so the value is taken out again before the next one.
    MATCHROSTER_findSlot(1, q->playerId)->word = 0;
  }
}

TEST_F(CommentaryContextTest, ShootOutScoresAndSubstitutionLines) {
  g_clock.periodKind = PERIOD_SHOOT_OUT;
  ShootOutRecord& so = g_statistics.shootOut;
  so = ShootOutRecord{};
  so.goals[0] = 2;
  so.goals[1] = 1;
  // One full round and side 1 next to kick means 2 * 1 + 1 = 3 kicks. At 2-1 that leaves two
  // lines, the second being 901.
  so.round = 1;
  so.firstSide = 0;
  so.flags = SHOOTOUT_SIDE_TO_KICK;  // side 1 to kick: three kicks taken
  COMMENTARY_sayShootOutScore(home(9));
  std::vector<std::uint16_t> got;
  for (const Line& l : lines()) got.push_back(l.lastSaid);
  EXPECT_EQ(got, (std::vector<std::uint16_t>{1719, 901}));
  lines().clear();
  so.goals[1] = 0;
  so.goals[0] = 1;
  // The number of kicks is the same three as before. Resetting the remembered number keeps this
  // score from being taken for one already announced.
  g_commentary.story.lastShootOutKicks = -1;
  COMMENTARY_sayShootOutScore(away(9));
  got.clear();
  for (const Line& l : lines()) got.push_back(l.lastSaid);
  EXPECT_EQ(got, (std::vector<std::uint16_t>{1716, 1727, 901}));
  lines().clear();
  so.goals[0] = so.goals[1] = 5;
  // Five full rounds with side 0 next make ten kicks. At 5-5 the sides are level after the regular
  // five each.
  so.round = 5;
  so.flags = 0;
  COMMENTARY_sayShootOutScore(home(9));
  got.clear();
  for (const Line& l : lines()) got.push_back(l.lastSaid);
  EXPECT_EQ(got, (std::vector<std::uint16_t>{1726, 1711, 901}));
  so = ShootOutRecord{};
  g_clock.periodKind = 0;
  // Substitutions: one per side, then two by one side.
  struct Case {
    std::vector<PlayerRecord*> players;
    std::uint16_t id;
  } cases[] = {{{home(7), away(7)}, 1736}, {{home(7), home(8)}, 1737}};
  for (const Case& c : cases) {
    lines().clear();
    // A substitution is only counted at first, and the line comes later for all those waiting. Two
    // by one side and one by each side thus get different lines.
    for (PlayerRecord* p : c.players) COMMENTARY_onSubstitution(p);
    g_clock.elapsedSeconds = 100;
    COMMENTARY_saySubstitutionLine();
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].lastSaid, c.id);
    // The line uses up the pending count, so the same substitutions cannot be announced again.
    EXPECT_EQ(COMMENTARY_sideStats(0)->substitutionsPending, 0);
  }
}

}  // namespace

namespace {

// --- Whole matches through the bus ------------------------------------------------------------

// The events of the lines said, in order.
std::vector<std::int32_t> eventOrder() {
  std::vector<std::int32_t> e;
  for (const Line& l : lines()) e.push_back(l.event);
  return e;
}

// Each step is a list of events of which one is enough, and other events may lie between steps.
// For 3, 9, 84 the steps {3} and {84} match, but not in the reverse order.
bool inOrder(const std::vector<std::int32_t>& said, const std::vector<std::vector<std::int32_t>>& steps) {
  std::size_t at = 0;
  for (const auto& step : steps) {
    while (at < said.size() && std::find(step.begin(), step.end(), said[at]) == step.end()) ++at;
    if (at == said.size()) return false;
    // Moving past the match keeps one event from satisfying two steps in a row.
    ++at;
  }
  return true;
}

TEST_F(CommentaryContextTest, ALeagueMatchFromKickOffToTheClosingLine) {
  fixture(1);
  comp(0).teamCount = comp(1).teamCount = 20;
  for (int s = 0; s < 2; ++s) {
    comp(s).gamesPlayed = 10;
    comp(s).leagueGamesTotal = 38;
    comp(s).tablePosition = 5 + s;
    for (int r = 0; r < 3; ++r) {
      // The range from 1 to 12 is the same for a win, a draw and a loss, so nothing in the table
      // is settled by this match and no title verdict replaces the closing line.
      comp(s).bestFinish[r] = 1;
      comp(s).worstFinish[r] = 12;
    }
  }
  minute(0, 0);
  const std::int32_t none = 0;
  MATCHEVENT_broadcast(82, &none, sizeof none);
  minute(0, 10);
  score(1, 0);
  GoalEvent goal{};
  goal.concedingKeeper = g_teams[1].goalkeeper;
  goal.scorer = home(9);
  goal.scorerHome = 1;
  MATCHEVENT_broadcast(115, &goal, sizeof goal);
  // The summary is not said by the goal event itself. The clock has to reach its due tick and the
  // watch has to run once, before the half-time whistle.
  setTick(COMMENTARY_scoreSummaryDueTick());
  COMMENTARY_runWatch();
  minute(0, 45);
  PeriodWhistle whistle{};
  MATCHEVENT_broadcast(4, &whistle, sizeof whistle);
  minute(1, 45);
  // Both whistles use the same payload. Phase 10 together with the second period makes the second
  // one full time and not another break.
  g_matchState.phase = 10;
  MATCHEVENT_broadcast(4, &whistle, sizeof whistle);
  EXPECT_TRUE(inOrder(eventOrder(), {{3}, {84}, {23, 5}, {6}, {71}, {77, 79}, {74}}))
      << ::testing::PrintToString(eventOrder());
  EXPECT_TRUE(g_commentary.story.matchEnded);
  EXPECT_TRUE(g_commentary.story.closingFlag);
}

TEST_F(CommentaryContextTest, ACupShootOutDecidedThroughTheBus) {
  fixture(2);
  CONFIG_setInt("OPTIONS/ROUNDTYPE", 0);
  CONFIG_setInt("OPTIONS/LEG", 0);
  // The match is level, so only the shoot-out can give a winner. Its 4-3 has to be marked as
  // decided with a result side before event 16 is sent.
  score(1, 1);
  g_clock.periodIndex = 4;
  g_clock.periodKind = PERIOD_SHOOT_OUT;
  ShootOutRecord& so = g_statistics.shootOut;
  so = ShootOutRecord{};
  so.goals[0] = 4;
  so.goals[1] = 3;
  so.flags = SHOOTOUT_DECIDED;
  so.resultSide = 0;
  MATCHEVENT_broadcast(16);
  // The exact number matters: the result, the verdict and the closing line, with nothing said
  // about the last kick itself.
  ASSERT_EQ(lines().size(), 3u) << ::testing::PrintToString(eventOrder());
  EXPECT_EQ(lines()[0].event, 69);
  EXPECT_EQ(lines()[0].args, (std::vector<std::int32_t>{64, 0x10000, 0, 0}));
  EXPECT_EQ(lines()[1].lastSaid, 80);
  EXPECT_EQ(lines()[2].event, 74);
  EXPECT_TRUE(g_commentary.story.matchEnded);
  // The shoot-out record and the clock are global, so they are put back for the tests that follow.
  so = ShootOutRecord{};
  g_clock.periodKind = 0;
  g_clock.periodIndex = 0;
}

}  // namespace
