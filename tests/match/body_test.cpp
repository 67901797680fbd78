// The ball against players on the shipped data set, with fixture poses in
// place of the actors' animation: who may be touched, the reach of a crouching
// player, the head hit that knocks a player back only early in a flight, the
// deflection, and the tackle's legs-against-feet test.
#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "ball_fixture.h"
#include "match/body.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/services.h"

namespace matchtest {
namespace {

// A standing figure around its position: pelvis, chest, joint 3 at 72, neck,
// crown, both arms hanging, both legs down to the feet and toes (toes along +z).
constexpr float kStanding[BODY_JOINTS][3] = {
    {0, 48, 0},    {0, 50, 0},   {0, 66, 0},   {0, 72, 0},  {0, 80, 0},  {0, 92, 0},  {0, 76, 0},
    {-14, 76, 0},  {-14, 74, 0}, {-16, 60, 0}, {-16, 58, 0}, {-17, 44, 0}, {0, 76, 0}, {14, 76, 0},
    {14, 74, 0},   {16, 60, 0},  {16, 58, 0},  {17, 44, 0},  {-6, 26, 0}, {-6, 6, 0},  {-6, 3, 6},
    {-6, 3, 12},   {6, 26, 0},   {6, 6, 0},    {6, 3, 6},   {6, 3, 12}};

struct FixturePose {
  bool crouching = false;  // joint 3 down at 10
  bool legOut = false;     // the right leg stretched along +x on the ground, toe at 62
};
FixturePose g_pose[MATCH_PLAYERS];

bool fixturePose(const PlayerRecord* player, BodyJoints current, BodyJoints previous) {
  if (!player || !player->actor) return false;
  const float* at = player->actor->BodyPosition();
  const FixturePose& f = g_pose[player - g_players];
  for (int j = 0; j < BODY_JOINTS; ++j)
    for (int i = 0; i < 3; ++i) current[j][i] = at[i] + kStanding[j][i];
  if (f.crouching) current[3][1] = at[1] + 10.0f;
  if (f.legOut) {
    const float leg[4][3] = {{20, 5, 0}, {40, 5, 0}, {50, 5, 0}, {62, 5, 0}};  // 22-25
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 3; ++i) current[22 + j][i] = at[i] + leg[j][i];
  }
  std::memcpy(previous, current, sizeof(float) * BODY_JOINTS * 3);
  return true;
}

class BodyTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
    for (FixturePose& f : g_pose) f = FixturePose{};
    previousSource_ = BODY_setPoseSource(fixturePose);
    listenToBallEvents();
    MATCHEVENT_register(EVENT_BODY_TOUCH, sizeof(BallPlayerEvent), hearBody);
    heardBody_ = 0;
    // Everybody far away in a corner, one player alone at the test spot.
    for (PlayerRecord& p : g_players) {
      const float corner[3] = {-1600.0f, 0.0f, -2500.0f};
      if (p.actor) p.actor->SetPosition(corner);
      p.lastTouchedBodyPart = -1;
      p.touchLaunchCount = -1;
    }
    player_ = g_teams[0].players[5];
    ASSERT_NE(player_, nullptr);
    player_->actor->SetPosition(kSpot);
    g_matchState.phase = 9;
  }
  void TearDown() override {
    BODY_setPoseSource(previousSource_);
    BallTest::TearDown();
  }

  static void hearBody(int, const void*) { ++heardBody_; }

  // The ball launched from the offset to the spot with the velocity, stepped twice.
  static void throughSpot(float dx, float y, float dz, float vx, float vz) {
    const float from[3] = {kSpot[0] + dx, y, kSpot[2] + dz};
    BALL_place(from, false);
    BALL_launch(vx, 0.0f, vz, 0.0f, 0.0f, 60, BALL_NO_HEADING);
    ballTick();
    ballTick();
  }

  static constexpr float kSpot[3] = {1200.0f, 0.0f, 1800.0f};
  static inline int heardBody_ = 0;
  PlayerRecord* player_ = nullptr;
  BodyPoseSource previousSource_ = nullptr;
};

TEST_F(BodyTest, PartNamesAndTheBusyFrame) {
  EXPECT_STREQ(BODY_partName(0), "Head");
  EXPECT_STREQ(BODY_partName(13), "Right Toe");
  EXPECT_STREQ(BODY_partName(14), "Left Toe");
  EXPECT_STREQ(BODY_partName(BODY_NO_PART), "no part");
  EXPECT_STREQ(BODY_partName(16), "Body Part");
  EXPECT_STREQ(BODY_partName(-1), "Body Part");
  EXPECT_FLOAT_EQ(kBodyParts[0].radius, 96.0f * 0.066f);
  g_clock.frameCounter = 100;
  g_clock.busyUntilFrame = 0;
  MATCH_extendBusyFrame(5);
  EXPECT_EQ(g_clock.busyUntilFrame, 105);
  MATCH_extendBusyFrame(2);
  EXPECT_EQ(g_clock.busyUntilFrame, 105) << "never lowered";
  g_clock.busyUntilFrame = 300;
  MATCH_extendBusyFrame(10);
  EXPECT_EQ(g_clock.busyUntilFrame, 300);
  // Before the busy-until frame nobody is touched.
  throughSpot(-40, 84, 0, 22, 0);
  EXPECT_FALSE(BALL_collideWithPlayers());
}

TEST_F(BodyTest, AFastHeadHitEarlyInTheFlightKnocksThePlayerBack) {
  g_clock.busyUntilFrame = 0;
  const std::int32_t launches = g_ball.launchCount;
  throughSpot(-40, 84, 0, 22, 0);
  ASSERT_TRUE(BALL_collideWithPlayers());
  EXPECT_EQ(player_->taskId, 7) << "the hit clip of the bank";
  EXPECT_EQ(heardBody_, 1);
  EXPECT_EQ(g_ball.lastTouchKind, TOUCH_DEFLECTION);
  EXPECT_GT(g_ball.launchCount, launches + 1) << "deflected";
  EXPECT_LT(BALL_getLaunchVelocity()[0], 22.0f) << "off the head, slower";
  EXPECT_EQ(g_ball.owner, nullptr) << "touched, then released";
  EXPECT_EQ(g_ball.lastOwner, player_);
  EXPECT_EQ(player_->touchLaunchCount, g_ball.launchCount);
  EXPECT_EQ(player_->lastTouchedBodyPart, -1);
  // The same touch 20 ticks after the kick does not.
  MATCH_tasks().setTask(player_, 4, false, true, 0, 0);
  const std::int32_t task = player_->taskId;
  ASSERT_NE(task, 7);
  player_->touchLaunchCount = -1;
  throughSpot(-40, 84, 0, 22, 0);
  g_ball.ticksSinceLaunch = 20;
  ASSERT_TRUE(BALL_collideWithPlayers());
  EXPECT_EQ(player_->taskId, task);
  // A slow ball on the head never does.
  player_->touchLaunchCount = -1;
  throughSpot(-20, 84, 0, 12, 0);
  ASSERT_TRUE(BALL_collideWithPlayers());
  EXPECT_EQ(player_->taskId, task);
}

TEST_F(BodyTest, WhoMayBeTouched) {
  g_clock.busyUntilFrame = 0;
  // A keeper who owns the ball disables every collision.
  PlayerRecord* keeper = g_teams[1].goalkeeper;
  ASSERT_NE(keeper, nullptr);
  throughSpot(-40, 84, 0, 22, 0);
  BALL_setOwner(keeper, 0);
  EXPECT_FALSE(BALL_collideWithPlayers());
  BALL_releaseOwner(keeper, false);
  // Above 144 the ball passes over everyone.
  throughSpot(-40, 150, 0, 22, 0);
  EXPECT_FALSE(BALL_collideWithPlayers());
  // A player exempt from collisions, or one who touched this flight, is passed by.
  throughSpot(-40, 84, 0, 22, 0);
  player_->flags |= PLAYER_NO_BODY_COLLISIONS;
  EXPECT_FALSE(BALL_collideWithPlayers());
  player_->flags &= ~PLAYER_NO_BODY_COLLISIONS;
  player_->touchLaunchCount = g_ball.launchCount;
  EXPECT_FALSE(BALL_collideWithPlayers());
  player_->touchLaunchCount = -1;
  EXPECT_TRUE(BALL_collideWithPlayers());
}

TEST_F(BodyTest, ACrouchingPlayerStillReaches48) {
  g_clock.busyUntilFrame = 0;
  g_pose[player_ - g_players].legOut = true;
  struct Case {
    bool crouching;
    float across;  // x of the ball's roll from the player
    bool touched;
  };
  for (const Case& c : {Case{true, 40, true}, Case{true, 58, false}, Case{false, 58, true}}) {
    g_pose[player_ - g_players].crouching = c.crouching;
    player_->touchLaunchCount = -1;
    throughSpot(c.across, 0, -30, 0, 20);
    EXPECT_EQ(BALL_collideWithPlayers(), c.touched) << c.crouching << " " << c.across;
  }
}

TEST_F(BodyTest, LegsTouchFeet) {
  PlayerRecord* tackler = g_teams[1].players[4];
  PlayerRecord* opponent = player_;
  g_pose[tackler - g_players].legOut = true;
  // The stretched toe ends 62 out; the opponent's left foot (x - 6) is within
  // the toe's and the foot's radii (9.2) while the gap is below 77.2.
  for (float gap : {60.0f, 75.0f, 80.0f, 150.0f}) {
    const float at[3] = {kSpot[0] - gap, 0.0f, kSpot[2] + 3.0f};
    tackler->actor->SetPosition(at);
    EXPECT_EQ(BODY_legsTouchFeet(tackler, opponent), gap < 77.2f) << gap;
  }
  EXPECT_FALSE(BODY_legsTouchFeet(opponent, nullptr));
}

}  // namespace
}  // namespace matchtest
