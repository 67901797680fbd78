// Possession: taking and letting go of the ball, its events and the counts of
// passes and touches, the players the ball remembers, and what it tells the
// keepers and the team AI on a change of owner.
#include <algorithm>
#include <string>
#include <vector>

#include "ball_fixture.h"
#include "match/matchevent.h"
#include "match/services.h"
#include "match/stats.h"
#include "platform/calllog.h"
#include "teamai/team.h"

namespace matchtest {
namespace {

// What the keeper and team-AI entries were told.
std::vector<std::string>& told() {
  static std::vector<std::string> calls;
  return calls;
}

class PossessionTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
    MATCH_setPhase(9, 0);
    told().clear();
    listenToBallEvents();
    // The keeper's state words and the player's task end are the player
    // tasks'; the test records them.
    MatchPlayerServices players = *PLAYER_matchServices();
    players.setKeeperStepAcross = [](PlayerRecord* k, int v) {
      told().push_back("step across " + std::to_string(MATCH_playerSide(k)) + " " + std::to_string(v));
    };
    players.setKeeperAlertFlag = [](PlayerRecord* k, int v) {
      told().push_back("alert " + std::to_string(MATCH_playerSide(k)) + " " + std::to_string(v));
    };
    MATCH_setPlayerServices(&players);
  }
  void TearDown() override {
    MATCH_setPlayerServices(PLAYER_matchServices());
    BallTest::TearDown();
  }

  std::vector<int> heardIds() const {
    std::vector<int> ids;
    for (const HeardEvent& e : heardEvents()) ids.push_back(e.id);
    return ids;
  }

  PlayerRecord* home(int i) { return g_teams[0].players[i]; }
  PlayerRecord* away(int i) { return g_teams[1].players[i]; }
};

TEST_F(PossessionTest, TakingRaises85And27AndLettingGo50And28) {
  PlayerRecord* a = home(6);
  g_ball.controllingPlayer = home(3);
  BALL_setOwner(a, 0);
  EXPECT_EQ(heardIds(), (std::vector<int>{EVENT_POSSESSION_SIDE, EVENT_BALL_TAKEN}));
  const PossessionSideEvent side = heardEvents()[0].as<PossessionSideEvent>();
  EXPECT_EQ(side.player, a);
  EXPECT_EQ(side.side, 0);
  EXPECT_EQ(side.zoneFlags & 0x1000u, 0x1000u) << "in play";
  EXPECT_EQ(heardEvents()[1].as<BallPlayerEvent>().player, a);
  EXPECT_EQ(g_ball.owner, a);
  EXPECT_EQ(g_ball.controllingPlayer, a);
  EXPECT_EQ(g_ball.lastPossessionSide, 0);
  EXPECT_EQ(g_ball.possessionStartTick, g_clock.frameCounter);
  EXPECT_EQ(g_teams[0].keyPlayer, a);
  EXPECT_EQ(g_teams[0].inPossession, 1);
  EXPECT_EQ(g_teams[1].inPossession, 0);
  EXPECT_EQ(told(), (std::vector<std::string>{"step across 0 0", "step across 1 0"}));

  heardEvents().clear();
  told().clear();
  EXPECT_FALSE(BALL_releaseOwner(home(2), true)) << "not the owner: nothing happens";
  EXPECT_TRUE(heardEvents().empty());
  EXPECT_EQ(g_ball.owner, a);
  EXPECT_TRUE(BALL_releaseOwner(a, true));
  EXPECT_EQ(heardIds(), (std::vector<int>{EVENT_BALL_LET_GO_RULES, EVENT_BALL_LET_GO}));
  EXPECT_EQ(heardEvents()[1].as<BallPlayerEvent>().player, a);
  EXPECT_EQ(g_ball.owner, nullptr);
  EXPECT_EQ(g_ball.controllingPlayer, nullptr);
  EXPECT_EQ(g_ball.lastOwner, a);
  EXPECT_EQ(g_teams[0].inPossession, 0);
  EXPECT_EQ(told(), (std::vector<std::string>{"alert 0 0", "alert 1 0"}));
}

// The owner again: only the hands flag changes, event 27 is raised; no
// statistics, and no event 85 while the side is the same.
TEST_F(PossessionTest, SettingTheOwnerAgainChangesOnlyTheHandsFlag) {
  PlayerRecord* a = home(6);
  BALL_setOwner(a, 0);
  const MatchStatistics stats = g_statistics;
  heardEvents().clear();
  told().clear();
  g_ball.lastKickFlags = KICK_PASS;
  const std::int32_t started = g_ball.possessionStartTick;
  g_clock.frameCounter += 10;
  BALL_setOwner(a, 1);
  EXPECT_EQ(heardIds(), (std::vector<int>{EVENT_BALL_TAKEN}));
  EXPECT_NE(g_ball.flags & BALL_IN_HANDS, 0u);
  EXPECT_EQ(g_ball.possessionStartTick, started);
  EXPECT_TRUE(told().empty());
  EXPECT_EQ(g_statistics.sides[0].touches, stats.sides[0].touches);
  EXPECT_EQ(g_statistics.sides[0].passesAttempted, stats.sides[0].passesAttempted);
  BALL_setOwner(a, 0);
  EXPECT_EQ(g_ball.flags & BALL_IN_HANDS, 0u);
  // After a restart the side is forgotten: the same owner raises 85 again.
  BALL_resetForRestart();
  heardEvents().clear();
  BALL_setOwner(a, 0);
  EXPECT_EQ(heardIds(), (std::vector<int>{EVENT_POSSESSION_SIDE, EVENT_BALL_TAKEN}));
}

// A pass (kick flag 0x2) counts for the passer when the next owner takes the
// ball: completed to a team-mate, lost to an opponent; the receiver of a kick
// is counted a touch.
TEST_F(PossessionTest, PassesAreCountedCompletedOrLost) {
  struct Case {
    const char* name;
    bool toTeamMate;
    std::uint32_t kickFlags;
    int attempted, completed, touches;
  };
  const Case cases[] = {
      {"a completed pass", true, KICK_PASS, 1, 1, 1},
      {"an intercepted pass", false, KICK_PASS, 1, 0, 1},
      {"a kick that is no pass", true, 0x1, 0, 0, 1},
      {"no kick at all", true, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STATS_reset();
    BALL_resetForRestart();
    PlayerRecord* passer = home(6);
    g_ball.lastKickFlags = 0;
    BALL_setOwner(passer, 0);
    BALL_releaseOwner(passer, false);
    g_ball.lastKickFlags = c.kickFlags;
    g_matchState.possessionTicks = 33;
    PlayerRecord* next = c.toTeamMate ? home(8) : away(8);
    const int nextSide = c.toTeamMate ? 0 : 1;
    BALL_setOwner(next, 0);
    EXPECT_EQ(g_statistics.sides[0].passesAttempted, c.attempted);
    EXPECT_EQ(g_statistics.sides[0].passesCompleted, c.completed);
    EXPECT_EQ(g_statistics.sides[nextSide].touches, c.touches);
    EXPECT_EQ(g_matchState.possessionTicks, c.toTeamMate ? 33 : 0) << "a change of side starts the count anew";
    EXPECT_EQ(g_ball.lastOwner, passer);
  }
}

// The owners the ball remembers, and what a new owner clears.
TEST_F(PossessionTest, TheBallRemembersItsOwnersAndANewOneClearsTheRestartWords) {
  PlayerRecord *a = home(2), *b = home(3), *c = away(4);
  BALL_setOwner(a, 0);
  BALL_setOwner(b, 0);  // taken straight from a
  EXPECT_EQ(g_ball.lastOwner, a);
  BALL_markCarrier(c);
  EXPECT_EQ(g_ball.carrier, nullptr) << "only the owner carries";
  BALL_markCarrier(b);
  EXPECT_EQ(g_ball.carrier, b);
  g_matchState.throwInTaker = g_matchState.penaltyTaker = g_matchState.restartTaker = a;
  g_matchState.lastTouchPlayer = a;
  g_teams[0].ballTouchPlayer = g_teams[1].ballTouchPlayer = a;
  c->ownerWord = 5;
  BALL_setOwner(c, 0);
  EXPECT_EQ(g_ball.carrier, nullptr) << "the old owner carries no more";
  EXPECT_EQ(g_ball.lastOwner, b);
  EXPECT_EQ(g_ball.previousLastOwner, a);
  for (PlayerRecord* p : {g_matchState.throwInTaker, g_matchState.penaltyTaker, g_matchState.restartTaker,
                          g_matchState.lastTouchPlayer, g_teams[0].ballTouchPlayer, g_teams[1].ballTouchPlayer})
    EXPECT_EQ(p, nullptr);
  EXPECT_EQ(c->ownerWord, 0);
  // Let go, then taken back by the last owner: the one before him is the last owner again.
  BALL_releaseOwner(c, false);
  EXPECT_EQ(g_ball.lastOwner, c);
  EXPECT_EQ(g_ball.previousLastOwner, b);
  BALL_setOwner(c, 0);
  EXPECT_EQ(g_ball.lastOwner, b);
  // A kick by anyone but the restart kicker ends his restart.
  g_matchState.restartKicker = a;
  BALL_setLastKicker(a, KICK_PASS);
  EXPECT_EQ(g_matchState.restartKicker, a);
  BALL_setLastKicker(c, 0x1);
  EXPECT_EQ(g_matchState.restartKicker, nullptr);
  EXPECT_EQ(g_ball.lastKickerBySide[0], a);
  EXPECT_EQ(g_ball.lastKickerBySide[1], c);
  EXPECT_EQ(g_ball.lastKicker, c);
  EXPECT_EQ(g_ball.lastKickFlags, 0x1u);
  EXPECT_EQ(BALL_setLastTouchKind(TOUCH_SET_PIECE), TOUCH_SET_PIECE);
  EXPECT_EQ(BALL_getLastTouchKind(), TOUCH_SET_PIECE);
}

// Through on goal (the team AI's answer) raises 98 and 99; a receiver whose
// team watches for offside is judged; a keeper knocked down with the ball is
// held no longer when he lets it go.
TEST_F(PossessionTest, ThroughOnGoalOffsideWatchAndTheKeepersHold) {
  MatchTeamServices team = *TEAM_matchServices();
  team.isThroughOnGoal = [](PlayerRecord*, float*) { return true; };
  MATCH_setTeamServices(&team);
  PlayerRecord* striker = away(9);
  g_teams[1].offsideWatch = 1;
  calllog::clear();
  calllog::enable(true);
  BALL_setOwner(striker, 0);
  calllog::enable(false);
  MATCH_setTeamServices(TEAM_matchServices());
  g_teams[1].offsideWatch = 0;
  EXPECT_EQ(heardIds(),
            (std::vector<int>{EVENT_POSSESSION_SIDE, EVENT_THROUGH_ON_GOAL, EVENT_THROUGH_ON_GOAL_END, EVENT_BALL_TAKEN}));
  EXPECT_EQ(heardEvents()[1].as<ThroughOnGoalEvent>().side, 1);
  const std::vector<std::string> calls = calllog::take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RULES_onBallReceived"), calls.end());

  PlayerRecord* keeper = g_teams[0].goalkeeper;
  BALL_setOwner(keeper, 1);
  keeper->taskId = 7;
  keeper->injuryTimer = 40;
  BALL_releaseOwner(keeper, false);
  EXPECT_EQ(keeper->injuryTimer, 0);
}

}  // namespace
}  // namespace matchtest
