// The loose-ball evaluation on the shipped tuning: who is listed for a loose
// ball and in what order.
#include <cmath>

#include "anim/actor.h"
#include "ball_fixture.h"
#include "match/evalball.h"
#include "match/records.h"
#include "platform/config.h"

namespace matchtest {
namespace {

class EvalBallTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
    // Everybody far away in a corner.
    for (PlayerRecord& p : g_players) {
      const float corner[3] = {-1700.0f, 0.0f, -2600.0f};
      if (p.actor) p.actor->SetPosition(corner);
    }
  }

  // An outfield player at the point, facing the heading (turns).
  static PlayerRecord* standAt(int side, int index, float x, float z, float heading) {
    PlayerRecord* p = g_teams[side].players[index];
    const float at[3] = {x, 0.0f, z};
    p->actor->SetPosition(at);
    p->actor->SetHeading(heading);
    return p;
  }

  // A ball rolling slowly at the point (it stops within a few units).
  static void slowBallAt(float x, float z) {
    const float at[3] = {x, 0.0f, z};
    BALL_place(at, false);
    BALL_launch(0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 200, BALL_NO_HEADING);
  }
};

TEST_F(EvalBallTest, ABallLeavingThePitchWithinNineTicksListsNobody) {
  standAt(0, 5, g_pitch.halfWidth - 60.0f, 0.0f, 0.25f);
  const float at[3] = {g_pitch.halfWidth - 20.0f, 0.0f, 0.0f};
  BALL_place(at, false);
  BALL_launch(8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 200, BALL_NO_HEADING);
  EVALBALL_evaluate();
  EXPECT_EQ(EVALBALL_getCount(), 0);
  EXPECT_EQ(EVALBALL_getEntry(0), nullptr);
  // The same player beside a ball that stays in lists him.
  slowBallAt(g_pitch.halfWidth - 200.0f, 0.0f);
  EVALBALL_evaluate();
  ASSERT_EQ(EVALBALL_getCount(), 1);
  EXPECT_EQ(EVALBALL_getEntry(0)->player, g_teams[0].players[5]);
  EXPECT_EQ(EVALBALL_getTick(), g_clock.frameCounter);
}

// Two players on one spot, one facing the ball and one facing away: the same
// best case, the one facing away 75 ticks later in the worst case (80 - 5 of
// the turn delays, on the fine pass's 3-tick steps); listed in that order.
TEST_F(EvalBallTest, FacingAwayCostsTheTurnInTheWorstCase) {
  // A worst-case delay beyond the coarse pass leaves the worst case to the fine pass.
  const std::int32_t delay = CONFIG_getInt("EVALBALL_WORSTCASEDELAY");
  CONFIG_setInt("EVALBALL_WORSTCASEDELAY", 200);
  PlayerRecord* away = standAt(1, 3, 0.0f, 0.0f, 0.75f);
  PlayerRecord* facing = standAt(0, 3, 0.0f, 0.0f, 0.25f);
  slowBallAt(400.0f, 0.0f);
  EVALBALL_evaluate();
  CONFIG_setInt("EVALBALL_WORSTCASEDELAY", delay);
  ASSERT_EQ(EVALBALL_getCount(), 2);
  const EvalBallEntry* first = EVALBALL_getEntry(0);
  const EvalBallEntry* second = EVALBALL_getEntry(1);
  EXPECT_EQ(first->player, facing);
  EXPECT_EQ(second->player, away);
  EXPECT_EQ(first->bestFrame, second->bestFrame);
  EXPECT_NEAR(second->worstFrame - first->worstFrame, 75, 3);
}

TEST_F(EvalBallTest, APlayerWhoArrivesOnlyAfterSomeoneIsSureToIsNotListed) {
  PlayerRecord* near = standAt(0, 6, 450.0f, 0.0f, 0.75f);
  standAt(1, 6, 0.0f, 0.0f, 0.25f);
  slowBallAt(400.0f, 0.0f);
  EVALBALL_evaluate();
  ASSERT_EQ(EVALBALL_getCount(), 1);
  EXPECT_EQ(EVALBALL_getEntry(0)->player, near);
  // Without the near player the far one is listed.
  near->actor->SetPosition(g_players[0].actor->BodyPosition());
  EVALBALL_evaluate();
  ASSERT_EQ(EVALBALL_getCount(), 1);
  EXPECT_EQ(EVALBALL_getEntry(0)->player, g_teams[1].players[6]);
}

}  // namespace
}  // namespace matchtest
