// The rules on the shipped data set and the real set-up, with the director's
// and the restart taker's stand-ins: the restart flow of each line the ball
// leaves by, goals, the substitution window, golden goal, the clock and its
// stoppage time, the out-of-play classification, the aggregate scores, the
// shoot-out's record.
#include <algorithm>
#include <cmath>

#include "anim/actor.h"
#include "ball_fixture.h"
#include "match/ball.h"
#include "match/fouls.h"
#include "match/pitch.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "match/subs.h"

namespace matchtest {
namespace {

// Every event the rules raise or hear, in order, with the phase at the time.
struct Seen {
  int id;
  std::int32_t phase;
  std::int32_t step;
  std::int32_t state;
  OutOfPlayEvent out;
};
std::vector<Seen>& seen() {
  static std::vector<Seen> s;
  return s;
}
void record(int id, const void* payload) {
  Seen s{id, g_matchState.phase, g_rules.step, g_rules.state, {}};
  if (payload && id >= 46 && id <= 49) std::memcpy(&s.out, payload, sizeof s.out);
  if (payload && id == 118) std::memcpy(&s.out, payload, sizeof s.out);
  seen().push_back(s);
}
constexpr int kWatched[] = {0, 3, 4, 5, 7, 8, 16, 29, 31, 34, 35, 36, 37, 38, 41, 42, 43, 44, 45, 46, 47, 48, 49, 96, 97, 118, 129, 170, 171};

std::vector<int> ids() {
  std::vector<int> v;
  for (const Seen& s : seen()) v.push_back(s.id);
  return v;
}
bool inOrder(const std::vector<int>& want) {
  const std::vector<int> got = ids();
  auto at = got.begin();
  for (int id : want) {
    at = std::find(at, got.end(), id);
    if (at == got.end()) return false;
    ++at;
  }
  return true;
}
const Seen* find(int id) {
  for (const Seen& s : seen())
    if (s.id == id) return &s;
  return nullptr;
}

// The side that attacks the end at the sign of z.
int attackingEnd(float z) {
  const int defendsPlus = g_teams[0].direction == 1 ? 0 : 1;
  return z >= 0.0f ? 1 - defendsPlus : defendsPlus;
}

class RulesTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    // Heard before the rules hear them, so that the order is the order raised.
    for (int id : kWatched) MATCHEVENT_register(id, 28, record);
    startBallMatch();
    seen().clear();
  }
  void TearDown() override {
    seen().clear();
    CONFIG_setInt("OPTIONS/CLOCK", 0);
    CONFIG_setInt("OPTIONS/TIEMODE", 0);
    BallTest::TearDown();
  }
  // Plays until the phase is 9 again after a stoppage (at most 2000 ticks).
  void playUntilPlayResumes() {
    for (int i = 0; i < 2000; ++i) {
      play(1);
      if (g_matchState.phase == 9 && find(44)) return;
    }
    FAIL() << "play did not resume";
  }
  // The keeper of the side defending the +z end steps off his line (the
  // kick-off set-up puts him in goal) so that a shot into that net goes in.
  static void keeperAsideAtPlusZ() {
    PlayerRecord* k = g_teams[1 - attackingEnd(1.0f)].players[0];
    const float aside[3] = {-1200.0f, 0.0f, 1600.0f};
    k->actor->SetPosition(aside);
    k->actor->SetMoveTarget(aside, true);
  }
  // Launches from the point with the kicker as the last kicker.
  static void kickFrom(PlayerRecord* kicker, const float at[3], float vx, float vy, float vz) {
    // A keeper may still hold the ball of the last restart.
    if (g_ball.owner) BALL_releaseOwner(g_ball.owner, false);
    launchFrom(at, vx, vy, vz);
    BALL_setLastKicker(kicker, 0x1);
  }
};

// A ball over each line walks the award, event 129, the sequence's end (42),
// the restart set-up (its event 8) and the taker's event 44 into phase 9, with
// the restart of that line, its spot and the side that did not touch it last.
TEST_F(RulesTest, ABallOverEachLineWalksTheAwardToTheRestart) {
  playUntilInPlay();
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  struct Case {
    const char* name;
    float at[3];
    float v[3];
    bool byDefender;  // kicked last by a player of the side defending that end
    int award, kind;
  };
  const Case cases[] = {
      {"over the touch line", {hw - 200.0f, 0, 400}, {12, 0, 0}, false, 48, 1},
      {"wide of the goal by an attacker", {900, 0, hl - 300.0f}, {0, 0, 14}, false, 46, 3},
      {"wide of the goal by a defender", {900, 0, hl - 300.0f}, {0, 0, 14}, true, 47, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int attackers = attackingEnd(c.at[2] + c.v[2]);
    const int kickerSide = c.byDefender ? 1 - attackers : attackers;
    PlayerRecord* kicker = g_teams[kickerSide].players[6];
    seen().clear();
    kickFrom(kicker, c.at, c.v[0], c.v[1], c.v[2]);
    playUntilPlayResumes();
    EXPECT_TRUE(inOrder({c.award, 42, 8, 44, 0})) << ::testing::PrintToString(ids());
    const Seen* award = find(c.award);
    ASSERT_NE(award, nullptr);
    EXPECT_EQ(award->out.kind, c.kind);
    EXPECT_EQ(award->out.side, 1 - kickerSide);
    // The set-up ran its steps to the end before play resumed.
    const Seen* ready = find(8);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->phase, c.kind);
    EXPECT_EQ(ready->state, RULESTATE_RESTART_SETUP);
    EXPECT_EQ(g_matchState.previousPhase, c.kind);
    EXPECT_EQ(g_matchState.phaseSide, 1 - kickerSide);
    EXPECT_EQ(g_matchState.flags & MATCH_RESTART_SET_UP, 0u);
    EXPECT_EQ(g_rules.stateFunction, nullptr);
    // The restart spot of that kind.
    const float* spot = g_ball.restartSpot;
    const float want[] = {0.0f, std::fabs(g_ball.outOfPlayPosition[0]) + 32.0f, hl - 28.0f, hl - 288.0f + 32.0f};
    EXPECT_FLOAT_EQ(std::fabs(spot[c.kind == 1 ? 0 : 2]), want[c.kind]);
    EXPECT_TRUE(FIELD_isOnPitch(g_ball.position)) << "the taker plays from the pitch";
  }
}

// An offside call stops play and walks to a free kick for the other side from
// where the offender stood at the pass, taken and played on like any restart.
TEST_F(RulesTest, AnOffsideCallWalksToTheOtherSidesFreeKick) {
  playUntilInPlay();
  const int side = 0;
  PlayerRecord* offender = g_teams[side].players[9];
  const float end = attackingEnd(1.0f) == side ? 1.0f : -1.0f;
  const float at[3] = {-300.0f, 0.0f, end * (g_pitch.halfLength - 900.0f)};
  const std::uint32_t before = g_statistics.sides[side].offsides;
  seen().clear();
  RULES_callOffside(FOUL_KIND_OFFSIDE, offender, at);
  EXPECT_EQ(g_statistics.sides[side].offsides, before + 1);
  playUntilPlayResumes();
  EXPECT_TRUE(inOrder({42, 8, 44, 0})) << ::testing::PrintToString(ids());
  const Seen* ready = find(8);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->phase, PHASE_FREE_KICK);
  EXPECT_EQ(g_matchState.previousPhase, PHASE_FREE_KICK);
  EXPECT_EQ(g_matchState.phaseSide, 1 - side);
  EXPECT_NEAR(g_ball.restartSpot[0], at[0], 1.0f);
  EXPECT_NEAR(g_ball.restartSpot[2], at[2], 1.0f);
  ASSERT_NE(g_ball.lastKicker, nullptr);
  EXPECT_EQ(g_ball.lastKicker->team, &g_teams[1 - side]) << "the other side took the free kick";
}

// A goal: the scorer's side scores, phase 13, and the conceding side kicks off.
TEST_F(RulesTest, AGoalGivesTheKickOffToTheConcedingSide) {
  playUntilInPlay();
  const BallLaunch& shot = kGoldenLaunches[3 + 4];  // into the back of the net at +z
  const int scorers = attackingEnd(1.0f);
  PlayerRecord* scorer = g_teams[scorers].players[9];
  keeperAsideAtPlusZ();
  seen().clear();
  kickFrom(scorer, shot.at, shot.v[0], shot.v[1], shot.v[2]);
  playUntilPlayResumes();
  EXPECT_TRUE(inOrder({49, 36, 129, 42, 8, 44})) << ::testing::PrintToString(ids());
  EXPECT_EQ(g_statistics.scores[scorers], 1u);
  EXPECT_EQ(g_statistics.scores[1 - scorers], 0u);
  EXPECT_EQ(g_matchState.previousPhase, PHASE_KICK_OFF);
  EXPECT_EQ(g_matchState.phaseSide, 1 - scorers);
  EXPECT_EQ(g_statistics.goalCount, 1);
  EXPECT_EQ(g_statistics.goalLog[0].playerId, scorer->playerId);
  const Seen* celebration = find(129);
  ASSERT_NE(celebration, nullptr);
  EXPECT_EQ(celebration->phase, PHASE_GOAL_CELEBRATION);
}

// A substitution waiting at a restart opens the window (event 5); its
// sequence's end carries it out (event 7) and the restart goes on.
TEST_F(RulesTest, AWaitingSubstitutionStopsTheRestartAtTheWindow) {
  playUntilInPlay();
  play(60);  // the clock has run
  const std::int32_t out = g_teams[0].players[7]->playerId;
  const std::int32_t in = MATCHROSTER_getSlot(0, 12)->playerId;
  SUBS_request(0, out, in);
  ASSERT_TRUE(SUBS_isPending());
  seen().clear();
  const float at[3] = {g_pitch.halfWidth - 100.0f, 0, 0};
  // Nobody near enough to reach the ball before it crosses the touch line.
  for (PlayerRecord& p : g_players) {
    if (!p.team || !p.actor) continue;
    const float* q = PLAYER_getPosition(&p);
    if (std::hypot(q[0] - at[0], q[2] - at[2]) < 900.0f) {
      const float away[3] = {q[0] - 1000.0f, 0.0f, q[2]};
      p.actor->SetPosition(away);
    }
  }
  kickFrom(g_teams[1].players[5], at, 12, 0, 0);
  playUntilPlayResumes();
  EXPECT_TRUE(inOrder({48, 42, 5, 42, 7, 42, 8, 44})) << ::testing::PrintToString(ids());
  EXPECT_FALSE(SUBS_isPending());
  EXPECT_EQ(g_teams[0].players[7]->playerId, in);
}

// In a golden-goal period a goal ends the match through pending action 9.
TEST_F(RulesTest, AGoldenGoalEndsTheMatch) {
  // As a plain match's preparation sets them: the leader has the winner.
  for (int side = 0; side < 2; ++side) MATCHROSTER_getSide(side)->goalTargets[0] = MATCHROSTER_getSide(side)->goalTargets[1] = 0;
  playUntilInPlay();
  g_clock.periodKind = PERIOD_GOLDEN_GOAL;
  const BallLaunch& shot = kGoldenLaunches[3 + 4];
  const int scorers = attackingEnd(1.0f);
  keeperAsideAtPlusZ();
  seen().clear();
  kickFrom(g_teams[scorers].players[9], shot.at, shot.v[0], shot.v[1], shot.v[2]);
  for (int i = 0; i < 1000 && g_rules.pendingAction != PENDING_DECIDED; ++i) play(1);
  ASSERT_EQ(g_rules.pendingAction, PENDING_DECIDED);
  for (int i = 0; i < 2000 && (g_clock.flags & CLOCK_MATCH_STOPPED) == 0; ++i) play(1);
  EXPECT_NE(g_clock.flags & CLOCK_MATCH_STOPPED, 0u);
  EXPECT_NE(g_clock.flags & CLOCK_PERIOD_END, 0u);
  EXPECT_EQ(g_matchState.phase, PHASE_WON);
  EXPECT_EQ(g_matchState.resultSide, scorers);
  EXPECT_EQ(g_rules.state, RULESTATE_MATCH_OVER);
  EXPECT_TRUE(inOrder({49, 129, 42, scorers == 0 ? 170 : 171, 4, 42})) << ::testing::PrintToString(ids());
  EXPECT_EQ(find(8), nullptr) << "no restart follows";
  for (int side = 0; side < 2; ++side) MATCHROSTER_getSide(side)->goalTargets[0] = MATCHROSTER_getSide(side)->goalTargets[1] = -1;
}

// The clock with stoppage time: 500 ticks of grace, then 10 seconds at once,
// never more than a quarter of the period; OPTIONS/CLOCK 1 stops it at dead
// balls and ends the period at once when time is up.
TEST_F(RulesTest, TheClockAddsStoppageTimeOrStopsAtDeadBalls) {
  playUntilInPlay();
  g_clock.playLength = 300;
  g_clock.stoppagePool = 500;
  g_clock.stoppageWarmUp = 0;
  g_clock.stoppageAllowance = 0;
  g_clock.flags |= CLOCK_DEAD_BALL;
  CONFIG_setInt("NEVERENDING_GAME", 1);  // no time up while the allowance grows
  RULES_stepClock(500);
  EXPECT_EQ(g_clock.stoppageAllowance, 0) << "the first 500 ticks are grace";
  RULES_stepClock(1);
  EXPECT_EQ(g_clock.stoppageAllowance, 10) << "then 10 seconds at once";
  g_clock.flags &= ~CLOCK_DEAD_BALL;
  RULES_stepClock(1);
  EXPECT_EQ(g_clock.stoppageWarmUp, 0) << "play resets the grace";
  g_clock.flags |= CLOCK_DEAD_BALL;
  RULES_stepClock(600);
  EXPECT_EQ(g_clock.stoppageAllowance, 12);
  RULES_stepClock(100000);
  EXPECT_EQ(g_clock.stoppageAllowance, 75) << "a quarter of 300";
  CONFIG_remove("NEVERENDING_GAME");
  g_clock.elapsedSeconds = 0;

  CONFIG_setInt("OPTIONS/CLOCK", 1);
  g_clock.stoppageAllowance = 0;
  g_clock.stoppagePool = 500;
  const std::int32_t before = g_clock.elapsedSeconds;
  RULES_stepClock(500);
  EXPECT_EQ(g_clock.elapsedSeconds, before) << "stopped at a dead ball";
  EXPECT_EQ(g_clock.stoppageAllowance, 0);
  g_clock.flags &= ~CLOCK_DEAD_BALL;
  g_clock.elapsedSeconds = g_clock.playLength - 1;
  seen().clear();
  RULES_stepClock(50);
  EXPECT_TRUE(inOrder({43})) << ::testing::PrintToString(ids());
  EXPECT_EQ(g_rules.state, RULESTATE_PERIOD_END) << "the period ends at once";
  EXPECT_EQ(find(3), nullptr) << "without the end-of-time signal";
}

// A period of 300 seconds with the ball idle in play whistles at 311 (at 300
// just after a throw-in or goal kick), within 311 to 420 of play whatever play does (a restart under way at 420 is
// finished first); the second half starts with the other side.
TEST_F(RulesTest, APeriodOf300SecondsWhistlesWithinItsWindow) {
  g_clock.playLength = 300;
  playUntilInPlay();
  const std::int32_t kickOffSide = g_matchState.phaseSide;
  // Past 420 seconds only a dead ball (a restart being taken) holds the
  // whistle back: once play is on again it comes within a second.
  int inPlayPast420 = 0;
  std::int32_t prev = -1;
  for (int i = 0; i < 30000 && !find(3); ++i) {
    prev = g_matchState.phase == PHASE_IN_PLAY ? g_matchState.previousPhase : g_matchState.phase;
    play(1);
    if (!find(3) && g_clock.elapsedSeconds > 420 && g_matchState.phase == PHASE_IN_PLAY) ++inPlayPast420;
  }
  const Seen* end = find(3);
  ASSERT_NE(end, nullptr);
  // Play on to 310 unless a throw-in or goal kick has just been taken and the
  // ball is in the middle third: then the whistle may come at once.
  if (prev == PHASE_THROW_IN || prev == PHASE_GOAL_KICK)
    EXPECT_GE(g_clock.elapsedSeconds, 300);
  else
    EXPECT_GE(g_clock.elapsedSeconds, 311) << "previous phase " << prev;
  EXPECT_LE(inPlayPast420, 50);
  EXPECT_LE(g_clock.elapsedSeconds, 480);
  for (int i = 0; i < 2000 && (g_clock.flags & CLOCK_MATCH_STOPPED) == 0; ++i) play(1);
  EXPECT_EQ(g_matchState.phase, PHASE_HALF_TIME);
  EXPECT_EQ(g_matchState.phaseSide, 1 - kickOffSide);
  g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
  MATCH_startPeriod();
  EXPECT_EQ(g_matchState.phaseSide, 1 - kickOffSide) << "the other side kicks off";
}

// The out-of-play classification: the line crossed by the larger excess, the
// free kick into the taker's own goal, the throw-in into a goal, and a placed
// ball without a last toucher.
TEST_F(RulesTest, TheClassificationPicksTheLineAndTheAward) {
  playUntilInPlay();
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  const int plusAttackers = attackingEnd(1.0f);
  PlayerRecord* attacker = g_teams[plusAttackers].players[8];
  PlayerRecord* defender = g_teams[1 - plusAttackers].players[8];
  struct Case {
    const char* name;
    float out[3];
    std::uint32_t ballFlags;
    int previous;   // the phase before play: 1 throw-in, 5 free kick
    int toucher;    // 0 attacker, 1 defender, 2 nobody
    int wantFirst, wantSide;  // the first award event, its side (0 the attackers)
  };
  const Case cases[] = {
      {"near the corner, further past the touch line", {hw + 40, 0, hl + 10}, 0, 0, 0, 48, 1},
      {"near the corner, further past the goal line", {hw + 10, 0, hl + 40}, 0, 0, 0, 46, 1},
      {"a free kick into the taker's own goal", {0, 20, hl + 30}, BALL_OUT_RECORDED | BALL_GOAL_PREDICTED, 5, 1, 47, 0},
      {"a throw-in thrown into a goal", {0, 20, hl + 30}, BALL_OUT_RECORDED | BALL_GOAL_PREDICTED, 1, 0, 118, 1},
      {"a placed ball moved by nobody", {hw + 40, 0, 100}, 0, 0, 2, 48, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRecord* T = c.toucher == 0 ? attacker : (c.toucher == 1 ? defender : nullptr);
    MATCH_setPhase(c.previous, plusAttackers);
    MATCH_setPhase(9, plusAttackers);
    RULES_setState(RULESTATE_NONE);
    g_ball.owner = nullptr;
    g_ball.controllingPlayer = T;
    g_ball.lastKicker = T;
    g_matchState.restartTaker = c.previous == 5 ? defender : nullptr;
    g_matchState.throwInTaker = c.previous == 1 ? attacker : nullptr;
    g_matchState.lastPossessingSide = plusAttackers;
    std::memcpy(g_ball.outOfPlayPosition, c.out, sizeof c.out);
    g_ball.flags = c.ballFlags;
    seen().clear();
    RULES_classifyOutOfPlay();
    ASSERT_FALSE(seen().empty());
    const Seen& first = seen().front();
    EXPECT_EQ(first.id, c.wantFirst) << ::testing::PrintToString(ids());
    EXPECT_EQ(first.out.side, c.wantSide == 0 ? plusAttackers : 1 - plusAttackers);
    if (c.wantFirst == 118) {
      EXPECT_TRUE(inOrder({118, 49})) << "the goal counts as classified";
    }
  }
}

// Two-legged ties add the first leg; level totals give the away-goals pair.
TEST_F(RulesTest, ATwoLeggedTieReturnsTheAwayGoalsPairAtLevelTotals) {
  CONFIG_setInt("OPTIONS/TIEMODE", 4);
  MATCHROSTER_getSide(0)->firstLegGoals = 1;
  MATCHROSTER_getSide(1)->firstLegGoals = 2;
  struct Case {
    std::uint32_t home, away;
    std::int32_t wantHome, wantAway;
  };
  const Case cases[] = {
      {2, 1, 1, 1},  // 3:3 on aggregate: the away-goals pair
      {3, 1, 4, 3},
      {0, 0, 1, 2},
  };
  for (const Case& c : cases) {
    g_statistics.scores[0] = c.home;
    g_statistics.scores[1] = c.away;
    std::int32_t h = -1, a = -1;
    RULES_getScores(&h, &a);
    EXPECT_EQ(h, c.wantHome) << c.home << ":" << c.away;
    EXPECT_EQ(a, c.wantAway) << c.home << ":" << c.away;
  }
  MATCHROSTER_getSide(0)->firstLegGoals = MATCHROSTER_getSide(1)->firstLegGoals = 0;
}

// The shoot-out's record: the kick order from the last of the team list, a
// 3:0 lead after three rounds ends it at once, 5:5 goes to sudden death, the
// results clear every five rounds.
TEST_F(RulesTest, TheShootOutRecordDecidesAsTheKicksGo) {
  RULES_beginShootOut();
  ShootOutRecord& so = g_statistics.shootOut;
  EXPECT_EQ(so.firstSide, 1);
  EXPECT_EQ(so.order[1][0], g_teams[1].playerCount - 1);
  EXPECT_EQ(g_matchState.shootOutTaker, g_teams[1].players[g_teams[1].playerCount - 1]);
  EXPECT_EQ(so.results[1][0], SHOOTOUT_NEXT);
  // Away scores three, home misses three: decided at home's third miss.
  const bool kicks[] = {true, false, true, false, true, false};
  std::int32_t w = 2;
  for (int i = 0; i < 6; ++i) {
    w = RULES_recordShootOutKick(kicks[i]);
    if (i < 5) {
      EXPECT_EQ(w, 2) << i;
    }
  }
  EXPECT_EQ(w, 1);
  EXPECT_EQ(g_statistics.scores[1], 1u);
  EXPECT_EQ(RULES_recordShootOutKick(true), 1) << "a decided record stays decided";

  g_statistics = MatchStatistics{};
  RULES_beginShootOut();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(RULES_recordShootOutKick(true), 2) << i;
  EXPECT_EQ(so.remaining[0], 1);
  EXPECT_EQ(so.remaining[1], 1);
  EXPECT_EQ(so.round, 5);
  int marked = 0;
  for (const auto& side : so.results)
    for (std::int32_t r : side) marked += r != SHOOTOUT_NONE ? 1 : 0;
  EXPECT_EQ(marked, 1) << "cleared at round 5 but for the next kick";
  EXPECT_EQ(RULES_recordShootOutKick(true), 2);
  EXPECT_EQ(RULES_recordShootOutKick(true), 2) << "6:6, one more each";
  EXPECT_EQ(RULES_recordShootOutKick(true), 2);
  EXPECT_EQ(RULES_recordShootOutKick(false), 1);
}

}  // namespace
}  // namespace matchtest

namespace matchtest {
namespace {

using RulesMatchTest = MatchEnvironment;

// A drawn match with tie mode 3 plays extra time (golden goal) and then a
// shoot-out until it is decided, the periods started as the game flow starts
// them; the shoot-out's winner gets one goal.
TEST_F(RulesMatchTest, ADrawWithTieMode3GoesThroughExtraTimeToADecidedShootOut) {
  CONFIG_setInt("OPTIONS/TIEMODE", 3);
  CONFIG_setInt("HALF_SECONDS", 20);
  // Both sides switched off: nobody plays the ball, so the match stays a draw.
  CONFIG_setInt("STUPID_TEAM", 3);
  // As a plain match's preparation sets them: the leader of a decided tie wins.
  for (int side = 0; side < 2; ++side) MATCHROSTER_getSide(side)->goalTargets[0] = MATCHROSTER_getSide(side)->goalTargets[1] = 0;
  startMatch();
  int periods = 1;
  int shootOutKicks = 0;
  for (int tick = 0; tick < 60000; ++tick) {
    if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0) {
      if ((g_clock.flags & CLOCK_PERIOD_END) != 0) break;
      MATCH_startPeriod();
      ++periods;
    }
    const std::int32_t before = g_matchState.phase;
    play(1);
    if (before != PHASE_SHOOT_OUT_FLIGHT && g_matchState.phase == PHASE_SHOOT_OUT_FLIGHT) ++shootOutKicks;
  }
  ASSERT_NE(g_clock.flags & CLOCK_PERIOD_END, 0u)
      << "decided; periods " << periods << " kind " << g_clock.periodKind << " phase " << g_matchState.phase
      << " state " << g_rules.state << " step " << g_rules.step << " kicks " << shootOutKicks << " pending "
      << g_rules.pendingAction << " so " << g_statistics.shootOut.goals[0] << ":" << g_statistics.shootOut.goals[1];
  EXPECT_EQ(g_clock.periodKind, PERIOD_SHOOT_OUT);
  EXPECT_EQ(periods, 5) << "two halves, two periods of extra time, the shoot-out";
  EXPECT_EQ(g_matchState.phase, PHASE_WON);
  const ShootOutRecord& so = g_statistics.shootOut;
  EXPECT_NE(so.flags & SHOOTOUT_DECIDED, 0);
  EXPECT_GE(shootOutKicks, 6);
  const int winner = so.resultSide;
  EXPECT_GT(so.goals[winner], so.goals[1 - winner]);
  EXPECT_EQ(g_statistics.scores[winner], 1u);
  EXPECT_EQ(g_statistics.scores[1 - winner], 0u);
  EXPECT_EQ(g_matchState.resultSide, winner);
  CONFIG_setInt("OPTIONS/TIEMODE", 0);
  CONFIG_remove("HALF_SECONDS");
  for (int side = 0; side < 2; ++side) MATCHROSTER_getSide(side)->goalTargets[0] = MATCHROSTER_getSide(side)->goalTargets[1] = -1;
}

}  // namespace
}  // namespace matchtest
