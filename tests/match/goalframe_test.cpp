// The goals: each net face catches the ball with its stop kind and holds it
// until it leaves the face; a goal is recorded once, and never after a board
// or long after the ball left the pitch; posts and bar deflect the ball and
// raise their events; the ball out of play names who had it last.
#include <array>
#include <cmath>
#include <vector>

#include "ball_fixture.h"
#include "match/ballsim.h"
#include "match/matchevent.h"
#include "match/controller.h"

namespace matchtest {
namespace {

class GoalFrameTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
  }
  // The first sample held in a net; -1 none.
  static int caught() { return firstWith(SAMPLE_IN_NET); }
};

TEST_F(GoalFrameTest, EachNetFaceCatchesTheBallWithItsStopKind) {
  const float L = g_pitch.halfLength;
  for (int face = 1; face <= 8; ++face) {
    const BallLaunch& l = kGoldenLaunches[3 + face];
    SCOPED_TRACE(l.name);
    launch(l);
    const int c = caught();
    ASSERT_GE(c, 0);
    EXPECT_EQ(sample(c).flags & SAMPLE_STOP_BITS, BALL_stopBit(face));
    for (int f = 0; f < c; ++f) EXPECT_EQ(sample(f).flags & SAMPLE_STOP_BITS, 0u) << f;
    if (face <= 4) {
      EXPECT_NE(g_ball.goalFrame, -1) << "caught inside the goal";
      EXPECT_LE(g_ball.goalFrame, c);
      EXPECT_NE(sample(g_ball.goalFrame).flags & SAMPLE_GOAL, 0u);
    } else {
      EXPECT_EQ(g_ball.goalFrame, -1) << "caught outside the goal";
    }
    // Right after the catch: the net holds the ball at its anchor.
    launch(l, c + 1);
    EXPECT_EQ(g_ball.netState, NET_HELD);
    EXPECT_EQ(g_ball.netFace, face);
    EXPECT_EQ(g_ball.landingPoint[2], g_ball.netAnchor[2]);
    const float* anchor = g_ball.netAnchor;
    switch (face) {
      case 2:
      case 3:
        EXPECT_NEAR(std::fabs(anchor[0]), g_pitch.halfGoalWidth + 3.0f - BALL_RADIUS, 0.01f);
        EXPECT_EQ(anchor[0] < 0.0f, face == 2) << "face 3 where x and z share their sign";
        break;
      case 4:
        EXPECT_NEAR(anchor[2], g_netBounds.innerBottom, 0.01f);
        break;
      case 5:
        EXPECT_NEAR(anchor[1], g_pitch.goalHeight + 3.0f - 6.0f, 0.01f);
        break;
      case 6:
      case 7:
        EXPECT_NEAR(std::fabs(anchor[0]), g_pitch.halfGoalWidth + 3.0f + BALL_RADIUS, 0.01f);
        EXPECT_EQ(anchor[0] < 0.0f, face == 6);
        break;
      case 8:
        EXPECT_EQ(anchor[2], g_netBounds.outerTop);
        break;
      default:
        break;
    }
    EXPECT_GT(std::fabs(anchor[2]), L);
  }
  // A ball caught from behind the back net stays behind it.
  launch(kGoldenLaunches[3 + 8]);
  for (int f = caught(); f < BALL_RING_SIZE; ++f)
    EXPECT_GT(sample(f).point[2], g_netBounds.innerBottom) << "still behind the net at " << f;
}

// A net holds the ball while it meets the face; once it has left it, 50 more
// samples carry the stop bits; then nothing.
TEST_F(GoalFrameTest, ANettedBallIsHeldUntilItLeavesTheFaceThenCarriesTheStopBitsFor50Frames) {
  listenToBallEvents();
  PlayerRecord* shooter = g_teams[0].players[9];
  BALL_setOwner(shooter, 0);
  launch(kGoldenLaunches[3 + 1]);  // up into the roof
  const int c = caught();
  ASSERT_GT(c, 0);
  int held = c;
  while ((sample(held + 1).flags & SAMPLE_IN_NET) != 0) ++held;
  EXPECT_GT(held, c) << "held more than a frame";
  for (int f = held + 1; f <= held + 50; ++f) {
    EXPECT_EQ(sample(f).flags & SAMPLE_STOP_BITS, BALL_stopBit(1)) << f;
    EXPECT_EQ(sample(f).flags & SAMPLE_IN_NET, 0u) << f;
  }
  EXPECT_EQ(sample(held + 51).flags & SAMPLE_STOP_BITS, 0u);
  // The tick: caught is out of play, held in the net; the owner let it go.
  std::vector<std::int32_t> states;
  for (int k = 0; k <= held + 52; ++k) {
    ballTick();
    states.push_back(g_ball.outOfPlayState);
  }
  EXPECT_EQ(states[c], 2);
  EXPECT_EQ(states[held], 2);
  EXPECT_EQ(states[held + 1], 1);
  EXPECT_EQ(states[held + 51], 0);
  EXPECT_EQ(g_ball.owner, nullptr);
  EXPECT_EQ(countHeard(EVENT_NET_STOP), 1);
  EXPECT_EQ(countHeard(EVENT_NET_CAUGHT), 1);
  EXPECT_EQ(countHeard(EVENT_BALL_LET_GO), 1);
  for (const HeardEvent& e : heardEvents()) {
    if (e.id == EVENT_NET_STOP) {
      EXPECT_EQ(e.as<NetStopEvent>().kind, 1);
    }
  }
}

// A goal is recorded once per flight, never after a stadium object, and never
// more than 10 frames after the ball first left the pitch; ball flag 0x4 says
// the last kicker's side scored.
TEST_F(GoalFrameTest, AGoalIsRecordedOnceAndOnlyInTime) {
  struct Case {
    const char* name;
    std::int16_t goal, object, out;
    int frame;
    bool recorded;
  };
  const Case cases[] = {
      {"a first goal", -1, -1, -1, 5, true},
      {"a second goal in one flight", 3, -1, -1, 5, false},
      {"after a board", -1, 2, -1, 5, false},
      {"10 frames after leaving", -1, -1, 0, 10, true},
      {"11 frames after leaving", -1, -1, 0, 11, false},
  };
  for (const Case& c : cases) {
    const float still[3] = {0.0f, 0.0f, 0.0f};
    BALL_place(still, false);
    g_ball.goalFrame = c.goal;
    g_ball.objectHitFrame = c.object;
    g_ball.outOfPitchFrame = c.out;
    std::uint32_t flags = 0;
    BALL_checkGoal(&flags, c.frame, 1.0f);
    EXPECT_EQ(flags == (SAMPLE_OUT_OF_PITCH | SAMPLE_GOAL), c.recorded) << c.name;
    EXPECT_EQ(g_ball.goalFrame, c.recorded ? c.frame : c.goal) << c.name;
  }
  // The kicker's side: direction 1 defends positive z, so a goal there is not his.
  for (int direction : {0, 1}) {
    g_teams[0].direction = direction;
    const BallLaunch& l = kGoldenLaunches[3 + 4];
    BALL_place(l.at, false);
    BALL_setLastKicker(g_teams[0].players[9], 0);  // a kick records its kicker after the placing
    BALL_launch(l.v[0], l.v[1], l.v[2], 0.0f, 0.0f, BALL_RING_SIZE, BALL_NO_HEADING);
    ASSERT_NE(g_ball.goalFrame, -1);
    EXPECT_EQ((g_ball.flags & BALL_GOAL_FOR_KICKER) != 0, direction == 0) << direction;
  }
  // The same roll along one line into the goal: from inside the pitch a goal,
  // from beyond the touch line (out long before) none.
  struct Roll {
    float x0;
    bool goal;
  };
  for (const Roll& r : {Roll{-1790.0f, true}, Roll{-1900.0f, false}}) {
    SCOPED_TRACE(r.x0);
    const float at[3] = {r.x0, 0.0f, 2766.4f + 0.1f * r.x0};
    launchFrom(at, 20.0f, 0.0f, 2.0f, 0.0f, 0.0f, 480);
    EXPECT_EQ(g_ball.outOfPitchFrame == 0, !r.goal);
    int crossing = -1;
    for (int f = 1; f < BALL_RING_SIZE && crossing < 0; ++f)
      if (sample(f).point[2] > g_pitch.halfLength + BALL_RADIUS) crossing = f;
    ASSERT_GT(crossing, 10);
    EXPECT_LT(std::fabs(sample(crossing).point[0]), g_pitch.halfGoalWidth) << "through the mouth";
    EXPECT_EQ(g_ball.goalFrame != -1, r.goal);
  }
}

std::vector<std::array<int, 3>>& rumbles() {
  static std::vector<std::array<int, 3>> calls;
  return calls;
}

// Posts and bar turn the ball back at half speed, raise events 59 and 60 with
// the last kicker of the last possessing side, mark the touch and pulse the
// controllers in play.
TEST_F(GoalFrameTest, PostAndBarRaiseTheirEvents) {
  listenToBallEvents();
  MATCH_setPhase(9, 0);
  g_matchState.lastPossessingSide = 1;
  PlayerRecord* kicker = g_teams[1].players[9];
  rumbles().clear();
  const MatchRumbleHook before = MATCH_rumbleHook();
  MATCH_setRumbleHook([](int pad, int strength, int duration) { rumbles().push_back({pad, strength, duration}); });
  g_controllers[3].player = g_teams[0].players[2];
  g_teams[0].players[2]->controller = &g_controllers[3];
  struct Case {
    const char* name;
    BallLaunch shot;
    std::uint32_t bit;
    int event;
  };
  const Case cases[] = {
      {"post", {"post", {0, 0, 2500}, {12.45f, 2, 15.65f}, 0, 0}, SAMPLE_POST, EVENT_POST_HIT},
      {"crossbar", {"bar", {0, 0, 2400}, {0, 9.1f, 20}, 0, 0}, SAMPLE_CROSSBAR, EVENT_CROSSBAR_HIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heardEvents().clear();
    rumbles().clear();
    BALL_setLastKicker(kicker, 0);
    BALL_setLastTouchKind(TOUCH_ANIMATION);
    launch(c.shot);
    const int hit = firstWith(c.bit);
    ASSERT_GT(hit, 0);
    EXPECT_EQ(g_ball.frameHitFrame, hit);
    EXPECT_EQ(g_ball.goalFrame, -1);
    const float in = sample(hit).point[2] - sample(hit - 1).point[2];
    const float out = sample(hit + 1).point[2] - sample(hit).point[2];
    EXPECT_LT(out, 0.0f) << "back toward the pitch";
    EXPECT_LT(-out, in) << "slower";
    for (int k = 0; k <= hit; ++k) ballTick();
    ASSERT_EQ(countHeard(c.event), 1);
    const FrameHitEvent e = heardEvents().back().as<FrameHitEvent>();
    EXPECT_EQ(e.side, 1);
    EXPECT_EQ(e.player, kicker);
    EXPECT_EQ(g_ball.lastTouchKind, TOUCH_FRAME);
    ASSERT_EQ(rumbles().size(), 1u);
    EXPECT_EQ(rumbles()[0], (std::array<int, 3>{3, 2, 15}));
  }
  // Wider than the posts by more than post + radius + 10 the bar is never met.
  for (float x : {224.0f, -224.0f}) {
    const float at[3] = {x, 130.0f, 2650.0f};
    launchFrom(at, 0.0f, 0.4f, 20.0f, 0.0f, 0.0f, 20);
    EXPECT_EQ(firstWith(SAMPLE_POST | SAMPLE_CROSSBAR), -1) << x;
  }
  const float under[3] = {100.0f, 130.0f, 2650.0f};
  launchFrom(under, 0.0f, 0.4f, 20.0f, 0.0f, 0.0f, 20);
  EXPECT_NE(firstWith(SAMPLE_CROSSBAR), -1) << "between the posts the same ball meets the bar";
  g_controllers[3].player = nullptr;
  g_teams[0].players[2]->controller = nullptr;
  MATCH_setRumbleHook(before);
}

// Out of play in play: the ball flag, the point a unit further out, and event
// 55 naming the last owner, else the first team's goalkeeper, who may be none.
TEST_F(GoalFrameTest, TheBallOutOfPlayNamesWhoHadItLast) {
  listenToBallEvents();
  MATCH_setPhase(9, 0);
  PlayerRecord* last = g_teams[1].players[5];
  PlayerRecord* keeper = g_teams[0].goalkeeper;
  ASSERT_NE(keeper, nullptr);
  struct Case {
    const char* name;
    PlayerRecord* lastOwner;
    PlayerRecord* goalkeeper;
    PlayerRecord* named;
  };
  const Case cases[] = {
      {"the last owner", last, keeper, last},
      {"no last owner: the first team's keeper", nullptr, keeper, keeper},
      {"no last owner and no keeper: none", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MATCH_setPhase(9, 0);  // in play again after the rules' award
    heardEvents().clear();
    g_teams[0].goalkeeper = c.goalkeeper;
    const float at[3] = {1800.0f, 0.0f, 100.0f};
    launchFrom(at, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 50);
    g_ball.lastOwner = c.lastOwner;
    ballTick();
    EXPECT_EQ(g_ball.flags & BALL_OUT_RECORDED, 0u);
    ballTick();
    EXPECT_NE(g_ball.flags & BALL_OUT_RECORDED, 0u);
    EXPECT_EQ(g_ball.outOfPlayPosition[2], 101.0f);
    ASSERT_EQ(countHeard(EVENT_BALL_OUT), 1);
    EXPECT_EQ(heardEvents().back().as<BallOutEvent>().player, c.named);
  }
  g_teams[0].goalkeeper = keeper;
  // A goal on its way is marked as such.
  MATCH_setPhase(9, 0);
  launch(kGoldenLaunches[3 + 4]);
  for (int k = 0; k <= g_ball.goalFrame; ++k) ballTick();
  EXPECT_EQ(g_ball.flags & (BALL_OUT_RECORDED | BALL_GOAL_PREDICTED), BALL_OUT_RECORDED | BALL_GOAL_PREDICTED);
}

}  // namespace
}  // namespace matchtest
