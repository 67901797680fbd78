// The keeper's charge on the shipped data set: the goal boxes, the
// commitment after the charge choice lapses, the speed of a called charge,
// and no smother of a loose ball inside the strip box.
#include <algorithm>
#include <cstring>

#include "actions/keeper_charge.h"
#include "actions/keeper_distribution.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_state.h"
#include "actions/task_fixture.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/controller.h"
#include "match/spacegrid.h"
#include "platform/config.h"

namespace tasktest {
namespace {

class KeeperChargeTest : public TaskTest {
 protected:
  void TearDown() override {
    if (keeper(0)) KEEPER_setChargeRequest(keeper(0), nullptr);
    TaskTest::TearDown();
  }

  PlayerRecord* keeperInPlay(float up) {
    g_matchState.phase = 9;
    PlayerRecord* k = keeper(0);
    own_ = KEEPER_ownGoalZ(k);
    out_ = own_ > 0.0f ? -1.0f : 1.0f;
    clearAway(k, own_);
    placeAt(k, 0.0f, own_ + out_ * up);
    k->actor->ResetToWalk(true);
    return k;
  }

  float own_ = 0.0f, out_ = 1.0f;
};

TEST_F(KeeperChargeTest, GoalBoxesByEndWidthAndLength) {
  const float h = g_pitch.halfLength;
  struct Case {
    int end;
    float x, z;
    bool inside;
  };
  const Case cases[] = {
      {1, 0.0f, h - 100.0f, true},   {1, 0.0f, h - 300.0f, false}, {1, 479.0f, h - 10.0f, true},
      {1, 481.0f, h - 10.0f, false}, {0, 0.0f, -h + 100.0f, true}, {0, 0.0f, h - 100.0f, false},
      {2, 0.0f, h - 100.0f, false},  {-1, 0.0f, -h + 100.0f, false},
  };
  for (const Case& c : cases) {
    const float p[3] = {c.x, 0.0f, c.z};
    EXPECT_EQ(KEEPER_isInGoalBox(c.end, p, 960.0f, 288.0f), c.inside) << c.end << " " << c.x << " " << c.z;
  }
}

TEST_F(KeeperChargeTest, AfterTheChoiceLapsesHeStaysCommittedForTheCommitTimeLessOne) {
  PlayerRecord* k = keeperInPlay(100.0f);
  ballAt(0.0f, -own_ * 0.8f);  // far up the pitch: the choice is no charge
  g_ball.owner = nullptr;
  PLAYER_setTask(k, TASK_KEEPER_CHARGE, false, true, 6, 0);
  const int commit = CONFIG_getInt("CHARGE_COMMIT_TIME");
  ASSERT_GT(commit, 1);
  int ticks = 0;
  while (k->taskId == TASK_KEEPER_CHARGE && ticks < 1000) {
    KEEPER_taskCharge(k);
    if (k->taskId == TASK_KEEPER_CHARGE) ++ticks;
  }
  EXPECT_EQ(ticks, commit - 1);
  EXPECT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
}

TEST_F(KeeperChargeTest, ACalledChargeRunsAtFullSpeed) {
  PlayerRecord* k = keeperInPlay(100.0f);
  PlayerRecord* attacker = g_teams[1].players[9];
  placeAt(attacker, 0.0f, own_ + out_ * 1400.0f);
  ballAt(0.0f, own_ + out_ * 1400.0f);
  BALL_setOwner(attacker, 0);
  for (bool called : {false, true}) {
    KEEPER_setChargeRequest(k, called ? CONTROLLER_get(0) : nullptr);
    PLAYER_setTask(k, TASK_KEEPER_CHARGE, false, true, called ? 5 : 6, 0);
    KEEPER_taskCharge(k);
    const float full = std::min(9.0f, k->actor->GetMaxSpeed());
    if (called) {
      EXPECT_FLOAT_EQ(k->actor->GetDesiredSpeed(), full);
    } else if (k->attributes && k->attributes[12] < 100) {
      EXPECT_LT(k->actor->GetDesiredSpeed(), full);
    }
  }
}

TEST_F(KeeperChargeTest, ALooseBallInTheStripBoxIsNeverSmothered) {
  for (float ahead : {20.0f, 60.0f, 90.0f}) {
    PlayerRecord* k = keeperInPlay(100.0f);
    ballAt(0.0f, own_ + out_ * (100.0f + ahead));
    g_ball.owner = nullptr;
    g_ball.controllingPlayer = nullptr;
    PLAYER_setTask(k, TASK_KEEPER_CHARGE, false, true, 6, 0);
    KEEPER_taskCharge(k);
    EXPECT_NE(k->taskId, TASK_KEEPER_DISTRIBUTE) << ahead;
    EXPECT_EQ(g_ball.owner, nullptr) << ahead;
  }
}

// A shot struck while the keeper charges: the save read from it is his to
// make, so the charge ends and the guard task holds him for it and starts it
// at its tick; a plan left from an earlier kick does not stop the charge.
TEST_F(KeeperChargeTest, ASaveReadFromTheShotInFlightEndsTheCharge) {
  for (bool stale : {false, true}) {
    PlayerRecord* k = keeperInPlay(300.0f);
    ballAt(0.0f, own_ + out_ * 1400.0f);
    g_ball.owner = nullptr;
    g_ball.controllingPlayer = nullptr;
    const float ball[3] = {0.0f, 0.0f, own_ + out_ * 1400.0f};
    BALL_place(ball, false);
    BALL_launch(0.0f, 0.0f, -out_ * 20.0f, 0.0f, 0.0f, -1, 0.0f);
    PLAYER_setTask(k, TASK_KEEPER_CHARGE, false, true, 6, 0);
    const std::int32_t now = g_clock.frameCounter;
    const float* at = PLAYER_getPosition(k);
    KEEPER_setSavePlanned(k, 1);
    KEEPER_setSaveActive(k, 0);
    KEEPER_setPlanLaunch(k, g_ball.launchCount - (stale ? 1 : 0));
    KEEPER_setPreMoveClip(k, nullptr);
    KEEPER_setSaveClip(k, "KEEPER_SAVE_2_S");
    KEEPER_setSaveStartTick(k, now + 3);
    KEEPER_setContactTick(k, now + 20);
    KEEPER_setHoldPosition(k, at[0], 0.0f, at[2]);
    KEEPER_taskCharge(k);
    if (stale) {
      EXPECT_EQ(k->taskId, TASK_KEEPER_CHARGE) << "an old plan";
      continue;
    }
    ASSERT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
    for (int tick = 0; tick <= 3 && KEEPER_getSaveActive(k) == 0; ++tick) {
      g_clock.frameCounter = now + tick;
      KEEPER_taskGuard(k);
      EXPECT_EQ(KEEPER_getSaveActive(k), tick == 3 ? 1 : 0) << tick;
    }
    EXPECT_TRUE(k->actor->IsStateFlagSet()) << "the save clip plays";
  }
}

// The goal window is the stretch of the threat width on the goal line that
// an attacker's space cell reaches: alone in front of goal he is a lone
// threat; with a team-mate beside him whose cell opens a window of its own,
// he is not.
TEST_F(KeeperChargeTest, AnAttackerAloneBeforeGoalIsALoneThreat) {
  PlayerRecord* k = keeperInPlay(100.0f);
  PlayerRecord* attacker = outfield(1, 5);
  PlayerRecord* mate = outfield(1, 6);
  const float width = 16.0f * static_cast<float>(CONFIG_getInt("THREAT_WIDTH"));
  ASSERT_GT(width, 0.0f);
  placeAt(attacker, 0.0f, own_ + out_ * 500.0f);
  SPACEGRID_buildAll();
  EXPECT_NEAR(KEEPER_getGoalWindow(attacker, width), width, 1.0f);
  EXPECT_EQ(KEEPER_getGoalWindow(mate, width), 0.0f);  // far up the pitch
  EXPECT_TRUE(KEEPER_isLoneThreat(attacker));
  placeAt(mate, 150.0f, own_ + out_ * 500.0f);
  SPACEGRID_buildAll();
  const float w1 = KEEPER_getGoalWindow(attacker, width);
  EXPECT_GT(w1, 0.0f);
  EXPECT_LT(w1, width);
  EXPECT_NEAR(w1 + KEEPER_getGoalWindow(mate, width), width, 1.0f);
  EXPECT_FALSE(KEEPER_isLoneThreat(attacker));
  (void)k;
}

}  // namespace
}  // namespace tasktest
