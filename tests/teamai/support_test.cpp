// Support-attack runs on the shipped data and the real match set-up: the run
// kinds of the position codes, the possession count and what it lets start,
// the stall test, a run's end, and runs made in a played match.
#include <cstring>
#include <gtest/gtest.h>

#include <cmath>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "platform/config.h"
#include "teamai/support.h"
#include "teamai/team.h"
#include "teamai/home_side_fixture.h"

namespace matchtest {
namespace {

class SupportTest : public HomeSideTest {
 protected:
  void SetUp() override {
    HomeSideTest::SetUp();
    ASSERT_TRUE(CONFIG_exists("SUPPORT_ATTACK_RUNS")) << "the shipped AI tuning names the switch";
    CONFIG_setInt("SUPPORT_ATTACK_RUNS", 1);
    startInPlay();
    ASSERT_TRUE(AI::SupportAttackManager::Exists());
    manager = AI::SupportAttackManager::Instance();
    for (AI::SupportAttack*& run : manager->runs) {
      delete run;
      run = nullptr;
    }
    ai::attackingFlag(g_teams[0]) = 1;
  }
  // The holder keeps the ball for n manager updates.
  void hold(PlayerRecord* holder, int n) {
    g_ball.owner = holder;
    for (int i = 0; i < n; ++i) manager->Update();
  }
  AI::SupportAttackManager* manager = nullptr;
};

TEST(SupportAttackTables, RunKindsAndFlanksOfThePositionCodes) {
  for (std::int32_t code = -1; code < 33; ++code) {
    const bool flank = code == 2 || code == 3 || code == 7 || code == 8 || code == 14 || code == 20;
    const bool centre = code == 9 || code == 10 || code == 12 || code == 13 || code == 16 || code == 18 || code == 22 ||
                        code == 24;
    EXPECT_EQ(SUPPORTATTACK_runKind(code), flank ? 1 : (centre ? 2 : 0)) << code;
  }
  // Lateral zones 0-1 are flank 0, 3-4 flank 1, the centre -1: no centre runner stands in the centre zone.
  const std::int32_t flanks[][2] = {{2, 0}, {4, 0}, {11, -1}, {17, -1}, {12, 1}, {20, 1}, {9, 0}, {24, 1}, {40, -1}};
  for (const auto& f : flanks) EXPECT_EQ(SUPPORTATTACK_flank(f[0]), f[1]) << f[0];
  for (std::int32_t code = 0; code < 32; ++code) {
    if (SUPPORTATTACK_runKind(code) == 2) {
      EXPECT_NE(SUPPORTATTACK_flank(code), -1) << code;
    }
  }
}

TEST_F(SupportTest, ATurnoverRestartsTheCountAndAKeeperInPossessionHoldsItAtZero) {
  PlayerRecord* holder = home(6);
  PlayerRecord* back = home(2);    // a flank runner
  PlayerRecord* centre = home(5);  // a centre runner
  back->role = 2;
  centre->role = 10;
  holder->role = 11;
  // The ball on the centre runner's flank (flank 0: x < 0 attacking +z, x > 0 attacking -z).
  const float left = -ahead();
  place(holder, 300.0f * left, 0.0f);
  place(back, 600.0f * left, -300.0f * ahead());
  place(centre, 300.0f * left, 300.0f * ahead());
  g_ball.position[0] = 300.0f * left;
  g_ball.position[2] = 0.0f;
  hold(g_teams[1].players[6], 400);  // the other side's possession
  hold(holder, 1);
  EXPECT_EQ(manager->possessionSide, 0);
  EXPECT_EQ(manager->possessionCount, 0);
  hold(holder, 99);
  EXPECT_FALSE(manager->ShouldStartRun(centre));
  hold(holder, 1);
  EXPECT_EQ(manager->possessionCount, 100);
  EXPECT_TRUE(manager->ShouldStartRun(centre));
  EXPECT_FALSE(manager->ShouldStartRun(back));
  EXPECT_FALSE(manager->ShouldStartRun(holder)) << "the holder never runs for himself";
  hold(holder, 200);
  EXPECT_TRUE(manager->ShouldStartRun(back));
  // A run on the same flank and of the same kind blocks the next one.
  manager->CreateRun(back);
  ASSERT_NE(manager->FindRun(back), nullptr);
  PlayerRecord* other = home(3);
  other->role = 3;
  place(other, 700.0f * left, -200.0f * ahead());
  EXPECT_FALSE(manager->ShouldStartRun(other));
  // The keeper in possession: the count stays 0 and the run stops.
  hold(g_teams[0].goalkeeper, 1);
  EXPECT_EQ(manager->possessionCount, 0);
  ASSERT_NE(manager->FindRun(back), nullptr);
  EXPECT_EQ(manager->FindRun(back)->state, AI::SupportAttack::kStopped);
  EXPECT_EQ(back->taskId, 4);
  EXPECT_FALSE(manager->ShouldStartRun(centre));
  hold(g_teams[0].goalkeeper, 1);
  EXPECT_EQ(manager->FindRun(back), nullptr) << "a stopped run whose runner left task 50 is deleted";
}

TEST_F(SupportTest, AFlankRunFarAcrossFromTheBallFallsBackAStateAfter151Updates) {
  PlayerRecord* holder = home(6);
  PlayerRecord* back = home(2);
  back->role = 2;
  place(holder, 1200.0f, 0.0f);
  place(back, -1500.0f, 0.0f);
  g_ball.position[0] = 1200.0f;
  g_ball.position[2] = 0.0f;
  g_ball.owner = holder;
  manager->CreateRun(back);
  AI::SupportAttackSide* run = static_cast<AI::SupportAttackSide*>(manager->FindRun(back));
  ASSERT_NE(run, nullptr);
  run->Update();  // start: into the run task
  EXPECT_EQ(back->taskId, 50);
  EXPECT_EQ(run->state, AI::SupportAttack::kRunning);
  run->state = AI::SupportAttack::kSprinting;
  for (int i = 0; i < 150; ++i) run->Update();
  EXPECT_EQ(run->state, AI::SupportAttack::kSprinting);
  EXPECT_FLOAT_EQ(run->desiredSpeed, 9.0f);
  EXPECT_TRUE(manager->IsRunSprinting(back));
  run->Update();
  EXPECT_EQ(run->state, AI::SupportAttack::kRunning);
  EXPECT_LE(run->desiredSpeed, 4.5f);
  for (int i = 0; i < 151; ++i) run->Update();
  EXPECT_EQ(run->state, AI::SupportAttack::kStopping);
  // The run ends only once its runner has left the run task.
  run->Update();
  EXPECT_EQ(run->state, AI::SupportAttack::kStopped);
  EXPECT_EQ(back->taskId, 4);
  EXPECT_TRUE(run->IsDone());
  PLAYER_setTask(back, 50, false, false, 0, 0);
  EXPECT_FALSE(run->IsDone());
  PLAYER_setTask(back, 4, false, false, 0, 0);
}

TEST_F(SupportTest, ACentreRunnerPushesIntoTheChannelBesideTheBallOnHisFlank) {
  PlayerRecord* holder = home(6);
  PlayerRecord* mid = home(5);
  mid->role = 12;  // lateral zone 3: flank 1
  const float side = ahead();  // flank 1 needs the ball at x >= 0 attacking +z, at x <= 0 attacking -z
  place(holder, 600.0f * side, 800.0f * side);
  place(mid, 400.0f * side, 600.0f * side);
  g_ball.position[0] = 600.0f * side;
  g_ball.position[2] = 800.0f * side;
  hold(holder, 120);
  ASSERT_TRUE(manager->ShouldStartRun(mid));
  manager->CreateRun(mid);
  AI::SupportAttack* run = manager->FindRun(mid);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->kind, AI::SupportAttack::kCentre);
  run->Update();
  run->Update();
  ASSERT_EQ(run->state, AI::SupportAttack::kRunning);
  // 480 from the ball, on his side of the centre line.
  const float d = std::hypot(run->point[0] - g_ball.position[0], run->point[2] - g_ball.position[2]);
  EXPECT_NEAR(d, 480.0f, 1.0f);
  EXPECT_GE(run->point[0] * side, 0.0f);
  EXPECT_GT(run->desiredSpeed, 0.0f);
  EXPECT_LE(run->desiredSpeed, 7.5f);
  // Back in his own half the run stops.
  place(mid, 400.0f * side, -200.0f * side);
  run->Update();
  EXPECT_EQ(run->state, AI::SupportAttack::kStopped);
  EXPECT_EQ(mid->taskId, 4);
}

// With the switch on, team-mates of a carrier who keeps the ball make support
// runs through the match's own ticks (task 4 asks, the manager creates and
// drives the run into task 50). The home side's carrier is kept on the ball:
// in open computer play the ball changes feet too quickly for the runs'
// possession counts.
TEST_F(SupportTest, PlayersMakeSupportRunsInAPlayedMatch) {
  PlayerRecord* holder = home(6);
  int runs = 0;
  for (int t = 0; t < 6000 && runs == 0; ++t) {
    if (g_matchState.phase == 9) {  // open play
      g_ball.owner = holder;
      std::memcpy(g_ball.position, PLAYER_getPosition(holder), sizeof g_ball.position);
    }
    play(1);
    for (const PlayerRecord& p : g_players)
      if (p.taskId == 50) ++runs;
  }
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace matchtest
