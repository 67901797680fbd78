// The actor's dribble and trap against the real ball, through the services
// the match installs (anim/actor_ball.h): a player's actor on the shipped
// clip library, stepped the way the match steps it (the transition pass, the
// ball's step, then the decision pass).
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/actor.h"
#include "anim/actor_ball.h"
#include "anim/actor_dribble.h"
#include "anim/actor_trap.h"
#include "anim/seq_setup.h"
#include "ball_fixture.h"

namespace matchtest {
namespace {

using namespace Animation;

struct Touches {
  int plans = 0;
  int touches = 0;
  float point[3] = {0, 0, 0};
  int tick = 0;
  int badTouches = 0;  // touches whose kick did not go where the plan said
};

Touches& touches() {
  static Touches t;
  return t;
}

void onPlan(DribbleInstance*, PlayerRecord*, const float point[3], float, int tick, SequenceInstance**) {
  Touches& t = touches();
  ++t.plans;
  std::memcpy(t.point, point, sizeof t.point);
  t.tick = tick;
}

// Every touch is the player's kick of kind 30 toward the planned point.
void onTouch(DribbleInstance*, PlayerRecord* player) {
  Touches& t = touches();
  ++t.touches;
  const bool planned = std::fabs(g_ball.landingPoint[0] - t.point[0]) < 1e-3f &&
                       std::fabs(g_ball.landingPoint[2] - t.point[2]) < 1e-3f;
  if (g_ball.lastTouchKind != TOUCH_ANIMATION || g_ball.lastKicker != player || !planned) ++t.badTouches;
}

class BallActorTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
    touches() = Touches{};
    player_ = g_teams[0].players[7];
    actor_ = player_->actor;
    ASSERT_NE(actor_, nullptr);
    ASSERT_NE(GetBallServices(), nullptr) << "the match installed the ball's services";
    const float origin[3] = {0.0f, 0.0f, -1000.0f};
    actor_->SetPosition(origin);
    std::memcpy(actor_->previousPosition, origin, sizeof origin);
    actor_->SetMoveTarget(origin, true);
    actor_->SetHeading(0.0f);
  }

  void tick() {
    actor_->CheckRootEnd(1.0f);
    actor_->Update(actor_->timeToEnd, true);
    ballTick();
    actor_->Update(actor_->remaining, false);
  }

  static float distance(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

  PlayerRecord* player_ = nullptr;
  KOVAActor* actor_ = nullptr;
};

// A ball rolling toward a figure: he runs out to meet it and hands over to the
// trap list, and at the trap's contact the ball is at his feet.
TEST_F(BallActorTest, AFigureRunsToMeetTheBallAndTraps) {
  const float start[3] = {60.0f, 0.0f, -500.0f};
  launchFrom(start, 0.0f, 0.0f, -5.0f);
  auto* t = NewInstance<TrapInstance>(2.0f, 0.0f, 0.0f, GlobalSequenceBank(), PlaybackInterface());
  ASSERT_NE(t, nullptr);
  t->AddRef();
  actor_->Play(t, 0.0f, 4.0f, nullptr, 0, 0);
  int ticks = 0;
  while (actor_->root == t && ticks < 200) {
    tick();
    ++ticks;
  }
  ASSERT_NE(actor_->root, static_cast<SequenceInstance*>(t)) << "the trap has chosen and ended";
  ASSERT_EQ(actor_->root->GetType(), kInstanceMoveGroupMember);
  EXPECT_GT(actor_->BodyPosition()[2], -1000.0f + 50.0f) << "he ran out to meet it";
  for (int k = 0; k < static_cast<int>(t->trapContact.time); ++k) tick();
  EXPECT_LT(distance(actor_->BodyPosition(), g_ball.position), 18.0f + 32.0f);
  SequenceInstance::Release(t);
}

// A trap following its plan tick by tick plans anew on the tick after a new
// kick: the ball's launch count is the kick serial it follows.
TEST_F(BallActorTest, AFollowingTrapReplansAfterANewKick) {
  const float start[3] = {0.0f, 0.0f, -100.0f}, origin[3] = {0.0f, 0.0f, -1000.0f};
  launchFrom(start, 0.0f, 0.0f, -3.0f);
  auto* t = NewInstance<TrapInstance>(7.0f, 0.0f, 1000.0f, GlobalSequenceBank(), PlaybackInterface());
  ASSERT_NE(t, nullptr);
  t->AddRef();
  t->Start(origin, 0.0f);
  for (int k = 0; k < 100 && !t->follow; ++k) {
    ballTick();
    t->Advance(1.0f);
  }
  ASSERT_TRUE(t->follow);
  EXPECT_EQ(t->followSerial, static_cast<std::uint32_t>(g_ball.launchCount));
  const float interception = t->GetInterceptionPoint()[0];
  BALL_launch(6.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);  // kicked sideways where it is
  ballTick();
  t->Advance(1.0f);
  EXPECT_TRUE(!t->follow || t->followSerial == static_cast<std::uint32_t>(g_ball.launchCount));
  EXPECT_NE(t->GetInterceptionPoint()[0], interception);
  SequenceInstance::Release(t);
}

// A dribble touches the ball where its plans say, every touch a kick of the
// player's of kind 30, and the ball stays with him, through a quarter turn.
TEST_F(BallActorTest, ADribbleKeepsTheBallWithItsTouches) {
  const float ball[3] = {0.0f, 0.0f, -980.0f};
  launchFrom(ball, 0.0f, 0.0f, 6.0f);
  auto* d = NewInstance<DribbleInstance>(5.0f, 6.0f, 0.0f, onTouch, onPlan, player_, GlobalSequenceBank(),
                                         PlaybackInterface());
  ASSERT_NE(d, nullptr);
  actor_->Play(d, 0.0f, 4.0f, nullptr, 0, 0);
  d->SetTargetSpeed(6.0f);
  d->SetTargetDirection(0.0f);
  float farthest = 0.0f;
  for (int k = 0; k < 400; ++k) {
    if (k == 150) d->SetTargetDirection(0.25f);
    tick();
    farthest = std::fmax(farthest, distance(actor_->BodyPosition(), g_ball.position));
  }
  EXPECT_GE(touches().touches, 8);
  EXPECT_EQ(touches().badTouches, 0);
  EXPECT_LT(farthest, 140.0f) << "the ball stays with its player";
  EXPECT_GT(actor_->BodyPosition()[0], 500.0f) << "the quarter turn took him toward +x";
  EXPECT_TRUE(actor_->IsDribbling());
}

// The services answer from the ring: the prediction, the landings and the
// view of the ball the actor reads.
TEST_F(BallActorTest, TheServicesAnswerFromTheRing) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  launchFrom(at, 0.0f, 8.0f, 12.0f);
  float p[3];
  ASSERT_TRUE(BallPredictPosition(1, true, p));
  EXPECT_EQ(p[2], sample(0).point[2]);
  std::uint32_t flags = 0;
  ASSERT_TRUE(BallPredictState(3, true, p, &flags));
  EXPECT_EQ(flags, sample(2).flags);
  const int land = BALL_getEventFrame(BALL_EVENT_LANDING);
  EXPECT_EQ(BallCountLandings(land), 0);
  EXPECT_EQ(BallCountLandings(land + 1), 1);
  EXPECT_EQ(BallTicksToLanding(0.0f, 8.0f, 1), land + 1);
  EXPECT_FLOAT_EQ(Animation::BALL_getMaxHeight(), g_ball.apexHeight);
  const BallView v = BallRead();
  EXPECT_EQ(v.launchVelocity[1], 8.0f);
  EXPECT_EQ(v.launchSpeed, 12.0f);
  EXPECT_EQ(v.kickSerial, static_cast<std::uint32_t>(g_ball.launchCount));
  BallPlace(at, false);
  EXPECT_EQ(BallRead().launchSpeed, 0.0f) << "a placement launches nothing";
  EXPECT_NE(BallRead().kickSerial, v.kickSerial);
}

}  // namespace
}  // namespace matchtest
