// The team AI's services at work inside a match set up as the game sets it up
// (the shipped data, the real service tables): a closing defender anticipates
// the carrier's touches, the computer re-chooses the receiver while a ball
// travels, the keeper's distribution asks the space diagrams and the open
// team-mate search, and a human holding the defend button calls a second
// defender.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actions/defence.h"
#include "actions/keeper_distribution.h"
#include "actions/keeper_state.h"
#include "actions/tasks.h"
#include "actions/receive.h"
#include "anim/actor.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/match_fixture.h"
#include "match/pad_script.h"
#include "match/playerhelpers.h"
#include "match/services.h"
#include "match/spacegrid.h"
#include "teamai/actoraccess.h"
#include "teamai/cpuai_intercept.h"
#include "teamai/offball.h"
#include "teamai/passassist.h"
#include "teamai/voronoi.h"

namespace matchtest {
namespace {

class ServicesMatchTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    playUntilInPlay();
  }

  static PlayerRecord* outfield(int side, int slot) { return g_teams[side].players[slot]; }
};

// A dribbler's next touch reaches the defender closing him down: his approach
// aims at the touch point until the touch.
TEST_F(ServicesMatchTest, ADribblersNextTouchLetsTheDefenderClosingHimDownAnticipate) {
  PlayerRecord* carrier = nullptr;
  PlayerRecord* defender = nullptr;
  for (int t = 0; t < 6000 && !defender; ++t) {
    play(1);
    carrier = g_ball.controllingPlayer;
    if (!carrier || carrier->taskId != TASK_RECEIVE || !carrier->team || !carrier->team->opponent) continue;
    const TeamRecord* other = carrier->team->opponent;
    for (int i = 0; i < other->playerCount && !defender; ++i)
      if (other->players[i]->taskId == TASK_ORGANIC_DEFENCE) defender = other->players[i];
  }
  ASSERT_NE(defender, nullptr) << "nobody closed a receiver down in 6000 ticks";
  const float* at = PLAYER_getPosition(carrier);
  const float touch[3] = {at[0] + 30.0f, 0.0f, at[2] + 30.0f};
  ASSERT_FALSE(DEFENCE_getAnticipation(defender, nullptr));
  // What the dribble reports when it plans the next touch, ten ticks ahead.
  RECEIVE_onDribbleTouch(nullptr, carrier, touch, PLAYER_getFacing(carrier), 10, nullptr);
  float point[3];
  ASSERT_TRUE(DEFENCE_getAnticipation(defender, point));
  EXPECT_FLOAT_EQ(point[0], touch[0]);
  EXPECT_FLOAT_EQ(point[2], touch[2]);
  // The touch itself ends it.
  RECEIVE_clearDefenderAnticipation();
  EXPECT_FALSE(DEFENCE_getAnticipation(defender, nullptr));
}

// While a ball travels, the computer names another receiver when one gets
// there first; he starts receiving it.
TEST_F(ServicesMatchTest, TheComputerReChoosesTheReceiverWhileTheBallTravels) {
  PlayerRecord* chosen = nullptr;
  for (int t = 0; t < 6000 && !chosen; ++t) {
    play(1);
    PlayerRecord* c = CPUAI_getChosenReceiver();
    if (c && c->taskId == TASK_RECEIVE) chosen = c;
  }
  ASSERT_NE(chosen, nullptr) << "no receiver was re-chosen in 6000 ticks";
  // The organic defenders read the same choice.
  EXPECT_EQ(MATCH_teamQueries().chosenPassReceiver(), chosen);
}

// The keeper's throw looks at the players whose cells border his own; a
// team-mate far up the pitch with a free cell next to the keeper's is one,
// however far; the clearance's receiver is the team-mate nearest its landing.
TEST_F(ServicesMatchTest, TheKeeperDistributesByTheSpaceDiagramsAndTheOpenTeamMate) {
  TeamRecord& home = g_teams[0];
  PlayerRecord* keeper = home.goalkeeper;
  ASSERT_NE(keeper, nullptr);
  const float goal = home.direction == 0 ? -1.0f : 1.0f;  // the side of the goal home defends
  // Everybody but one home defender stands far up the pitch; he stands 2000
  // in front of his keeper, beyond the old 1600 radius.
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < g_teams[side].playerCount; ++i) {
      PlayerRecord* p = g_teams[side].players[i];
      if (p == keeper) continue;
      place(p, -1200.0f + 240.0f * i, -goal * (1200.0f + 100.0f * side));
    }
  PlayerRecord* free = outfield(0, 2);
  place(keeper, 0.0f, goal * 2600.0f);
  place(free, 300.0f, goal * 600.0f);
  SPACEGRID_buildAll();  // the diagrams of the new places, as the space-grid tick builds them
  PlayerRecord* neighbours[TEAM_PLAYERS * 2];
  const int n = MATCH_teamQueries().cellNeighbours(keeper, neighbours, TEAM_PLAYERS * 2);
  bool freeIsNeighbour = false;
  for (int i = 0; i < n; ++i) freeIsNeighbour = freeIsNeighbour || neighbours[i] == free;
  ASSERT_TRUE(freeIsNeighbour);
  KeeperDistributionPlan plan{};
  ASSERT_TRUE(KEEPER_findThrowTarget(keeper, 0.0f, 2400.0f, 160.0f, &plan));
  EXPECT_EQ(plan.receiver, free);
  // The open team-mate for a clearance landing near him.
  float landing[3] = {PLAYER_getPosition(free)[0] + 100.0f, 0.0f, PLAYER_getPosition(free)[2]};
  EXPECT_EQ(MATCH_teamQueries().findOpenTeammate(keeper, landing, true), free);
}

// A human defender holding the defend button: the hint tells him so, and a
// computer team-mate is sent at full speed to press the ball.
TEST_F(ServicesMatchTest, HoldingTheDefendButtonCallsASecondDefender) {
  std::uint8_t bytes[16] = {};
  bytes[4] = 0;  // controller 0 joins the home side
  ASSERT_TRUE(AICMD_push(AICMD_CONTROL_SLOT, bytes, 16));
  play(1);
  bool called = false;
  for (int t = 0; t < 3000 && !called; ++t) {
    pushPad(0, Pad(4).set(13, 1));
    play(1);
    if (IDCPOS_attackingSide() != 1) continue;
    const char* hint = IDCPOS_hintText();
    if (!hint || std::strstr(hint, "2nd defender") == nullptr || IDCPOS_hintTick() != g_clock.frameCounter) continue;
    for (int i = 1; i < g_teams[0].playerCount; ++i)
      if (!g_teams[0].players[i]->controller && IDCPOS_getDesiredSpeed(0, i) == 9.0f) called = true;
  }
  EXPECT_TRUE(called) << "no second defender was called while the button was held";
}

}  // namespace
}  // namespace matchtest
