// The trap instance against the stand-in ball: the turning circle of its
// speed rule (both sides alike), running to meet a ball and choosing the trap
// list or the close trap, handing over to the trap clip, replanning after a
// new kick; and the child-blend instance.
#include "actor_fixture.h"

namespace actortest {
namespace {

class TrapTest : public ActorTest {
 protected:
  TrapInstance* Make(float speed = 0.0f, float earliest = 0.0f) {
    auto* t = NewInstance<TrapInstance>(speed, 0.0f, earliest, bank_, &playback_);
    EXPECT_NE(t, nullptr);
    return t;
  }
};

TEST_F(TrapTest, TheTurningCircleCountsTheSizeOfTheTurnOnEitherSide) {
  const float from[3] = {0.0f, 0.0f, 0.0f};
  const float d = 100.0f;
  const float left[3] = {d * MATH_sinRev(-0.1f), 0.0f, d * MATH_cosRev(-0.1f)};
  const float right[3] = {d * MATH_sinRev(0.1f), 0.0f, d * MATH_cosRev(0.1f)};
  const float expected = d / (2.0f * std::sin(2.0f * 3.14159265f * 0.1f));  // about 0.85 D
  EXPECT_NEAR(TurnCircleRadius(from, 0.0f, right), expected, 1e-2f);
  EXPECT_NEAR(TurnCircleRadius(from, 0.0f, left), expected, 1e-2f) << "a turn to the negative side is no straight";
  EXPECT_NEAR(expected, 0.85f * d, 0.1f);
  const float ahead[3] = {0.5f, 0.0f, 100.0f};
  EXPECT_EQ(TurnCircleRadius(from, 0.0f, ahead), 3.4028235e38f) << "nearly straight ahead";
}

TEST_F(TrapTest, ItLooksUpItsClipsAndLimitsItsSpeedByTheGroup) {
  TrapInstance* t = Make(3.0f);
  t->AddRef();
  EXPECT_EQ(t->group, Group("PLAYER_MARKING_MG"));
  EXPECT_EQ(t->trapList, bank_->FindByName("J_TRAP_CP"));
  EXPECT_EQ(t->closeTrap, Seq("J_FOOT_TRAP_0_CLOSE"));
  ContactRecord lo;
  ReadContact(Seq("J_TRAP_0_LO"), &lo);
  EXPECT_FLOAT_EQ(t->trapContact.time, lo.time) << "the member for speed 0 and direction 0";
  EXPECT_FLOAT_EQ(t->trapContact.distance, lo.distance);
  EXPECT_FLOAT_EQ(t->speedLimit, 7.0f);
  t->SetSpeedLimit(12.0f);
  EXPECT_NEAR(t->speedLimit, 8.0f, 0.02f) << "the marking group's top speed ahead";
  t->SetSpeedLimit(5.0f);
  EXPECT_FLOAT_EQ(t->speedLimit, 5.0f);
  EXPECT_EQ(t->GetTimeRemaining(), kNeverEnds);
  SequenceInstance* m = nullptr;
  t->MakeMoveGroupInstance(&m);
  ASSERT_NE(AsMoveGroupInstance(m), nullptr);
  EXPECT_FLOAT_EQ(m->GetSpeed(), 3.0f);
  SequenceInstance::Release(m);
  SequenceInstance::Release(t);
}

TEST_F(TrapTest, AFigureRunsToMeetTheBallAndHandsOverToTheTrapList) {
  StandInBall& ball = Ball();
  const float start[3] = {60.0f, 0.0f, 500.0f}, toward[3] = {0.0f, 0.0f, -5.0f};
  ball.SetState(start, toward);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  KOVAActor* a = MakeActor(origin, 0.0f);
  TrapInstance* t = Make(2.0f);
  t->AddRef();
  a->Play(t, 0.0f, 4.0f, nullptr, 0, 0);
  float last[3] = {0.0f, 0.0f, 0.0f};
  int ticks = 0;
  while (a->root == t && ticks < 200) {
    Tick(a);
    ++ticks;
    if (a->root != t) break;
    EXPECT_LE(t->GetSpeed(), t->speedLimit + 1e-4f);
    EXPECT_LE(Dist(t->GetPosition(), last), t->GetSpeed() + 1e-3f);
    std::memcpy(last, t->GetPosition(), sizeof last);
    EXPECT_LE(std::fabs(t->headingOffset), 0.3888889f + 1e-6f);
  }
  ASSERT_NE(a->root, static_cast<SequenceInstance*>(t)) << "the trap has chosen and ended";
  // The follower is the trap list's member for the contact height, facing on.
  ASSERT_EQ(a->root->GetType(), kInstanceMoveGroupMember);
  auto* member = static_cast<MoveGroupMemberInstance*>(a->root);
  EXPECT_EQ(member->list, bank_->FindByName("J_TRAP_CP"));
  EXPECT_FLOAT_EQ(member->askedSpeed, 0.0f) << "a rolling ball: the contact height is 0";
  EXPECT_GT(a->BodyPosition()[2], 50.0f) << "the figure ran out to meet the ball";
  // At the trap's contact tick the ball is at the figure's feet: within the
  // choice's tolerance (32) of the clip's reach (18).
  for (int k = 0; k < static_cast<int>(t->trapContact.time); ++k) Tick(a);
  EXPECT_LT(Dist(a->BodyPosition(), ball.Position()), 18.0f + 32.0f);
  SequenceInstance::Release(t);
}

TEST_F(TrapTest, ABallRightAtTheFeetIsTakenWithTheCloseTrap) {
  StandInBall& ball = Ball();
  // At rest a little ahead: inside the trap list's contact distance, short of its contact point.
  const float start[3] = {0.0f, 0.0f, 6.0f}, still[3] = {0.0f, 0.0f, 0.0f};
  ball.SetState(start, still);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  KOVAActor* a = MakeActor(origin, 0.0f);
  TrapInstance* t = Make(0.0f);
  a->Play(t, 0.0f, 0.0f, nullptr, 0, 0);
  for (int k = 0; k < 40 && a->root == t; ++k) Tick(a);
  ASSERT_EQ(a->root->GetType(), kInstanceClip);
  EXPECT_EQ(static_cast<ClipInstance*>(a->root)->sequence, Seq("J_FOOT_TRAP_0_CLOSE"));
}

// A figure that ran onto a still ball stands on it: the heading to a ball a
// fraction of a unit away says nothing, and the trap must still take it
// wherever that noise points (it stood there for good before).
TEST_F(TrapTest, AStillBallUnderTheFeetIsTakenWhateverItsHeading) {
  struct Case {
    float x, z, heading;
  };
  const Case cases[] = {{0.2f, -0.2f, 0.124f}, {-0.3f, 0.0f, 0.0f}, {0.0f, -0.25f, -0.3f}, {0.1f, 0.2f, 0.45f}};
  for (const Case& c : cases) {
    StandInBall& ball = Ball();
    const float at[3] = {c.x, 0.0f, c.z}, still[3] = {0.0f, 0.0f, 0.0f};
    ball.SetState(at, still);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    KOVAActor* a = MakeActor(origin, c.heading);
    TrapInstance* t = Make(0.0f);
    a->Play(t, c.heading, 0.0f, nullptr, 0, 0);
    for (int k = 0; k < 40 && a->root == t; ++k) Tick(a);
    ASSERT_EQ(a->root->GetType(), kInstanceClip) << "ball at " << c.x << ", " << c.z << " heading " << c.heading;
    EXPECT_EQ(static_cast<ClipInstance*>(a->root)->sequence, Seq("J_FOOT_TRAP_0_CLOSE"));
  }
}

TEST_F(TrapTest, AFollowingTrapReplansOnTheTickAfterANewKick) {
  StandInBall& ball = Ball();
  const float start[3] = {0.0f, 0.0f, 900.0f}, away[3] = {0.0f, 0.0f, -3.0f};
  ball.SetState(start, away);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  TrapInstance* t = Make(7.0f, 1000.0f);  // an earliest tick far off: no clip is chosen here
  t->AddRef();
  t->Start(origin, 0.0f);
  int k = 0;
  for (; k < 100 && !t->follow; ++k) {
    ball.Step();
    t->Advance(1.0f);
  }
  ASSERT_TRUE(t->follow) << "a straight run at the limit follows itself";
  // While following, each tick repeats the stored step.
  float before[3];
  std::memcpy(before, t->GetPosition(), sizeof before);
  float ticksBefore = t->ticksToBall;
  ball.Step();
  t->Advance(1.0f);
  EXPECT_NEAR(t->GetPosition()[2] - before[2], t->followStep[2], 1e-5f);
  EXPECT_FLOAT_EQ(t->ticksToBall, ticksBefore - 1.0f);
  // A new kick: the next tick plans anew.
  const float sideways[3] = {6.0f, 0.0f, 0.0f};
  ball.Kick(sideways);
  float interception = t->GetInterceptionPoint()[0];
  ball.Step();
  t->Advance(1.0f);
  EXPECT_TRUE(!t->follow || t->followSerial == ball.KickSerial()) << "no step of the old kick is repeated";
  EXPECT_NE(t->GetInterceptionPoint()[0], interception);
  // Moving the figure from outside also ends the following.
  t->follow = true;
  t->SetPosition(origin);
  EXPECT_FALSE(t->follow);
  SequenceInstance::Release(t);
}

// A run that reaches its interception tick without a trap (the ball rolled
// slower than foreseen) does not go on along the old line: it plans again
// towards where the ball is.
TEST_F(TrapTest, AFollowingTrapWhoseTickHasPassedPlansAgain) {
  StandInBall& ball = Ball();
  const float start[3] = {0.0f, 0.0f, 900.0f}, away[3] = {0.0f, 0.0f, -3.0f};
  ball.SetState(start, away);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  TrapInstance* t = Make(7.0f, 1000.0f);
  t->AddRef();
  t->Start(origin, 0.0f);
  for (int k = 0; k < 100 && !t->follow; ++k) {
    ball.Step();
    t->Advance(1.0f);
  }
  ASSERT_TRUE(t->follow);
  // The ball stops where it is; the run aimed at a tick it will now overshoot.
  const float still[3] = {0.0f, 0.0f, 0.0f};
  float at[3];
  std::memcpy(at, ball.Position(), sizeof at);
  ball.SetState(at, still);
  t->ticksToBall = 0.5f;
  ball.Step();
  t->Advance(1.0f);  // the last repeated step
  ball.Step();
  t->Advance(1.0f);
  EXPECT_FALSE(t->follow && t->ticksToBall < 0.0f) << "no step past the aimed tick is repeated";
  EXPECT_GE(t->ticksToBall, 0.0f);
  EXPECT_NEAR(t->GetInterceptionPoint()[2], at[2], 1.0f) << "it aims at the ball where it lies";
  SequenceInstance::Release(t);
}

TEST_F(TrapTest, AChildBlendPlaysItsGroupInPlace) {
  const MoveGroup* g = Group("PHASE_MOVEGROUP");
  auto* c = NewInstance<ChildBlendInstance>(g, &playback_, 0.2f, 4.0f);
  c->AddRef();
  const float at[3] = {30.0f, 0.0f, 40.0f};
  c->Start(at, 0.1f);
  ASSERT_NE(c->child, nullptr);
  EXPECT_FLOAT_EQ(c->childBodyHeading, 0.2f);
  EXPECT_FLOAT_EQ(c->childSpeed, 4.0f);
  for (int t = 0; t < 10; ++t) c->Advance(1.0f);
  EXPECT_FLOAT_EQ(c->GetPosition()[0], 30.0f);
  EXPECT_FLOAT_EQ(c->mixer->GetPosition()[2], 40.0f) << "the mixer is put back every tick";
  EXPECT_FLOAT_EQ(c->child->GetBodyHeading(), 0.2f);
  EXPECT_FLOAT_EQ(c->child->GetSpeed(), 4.0f);
  EXPECT_GT(c->child->GetPhase(), 0.0f) << "the feet still cycle";
  c->SetHeading(0.3f);
  EXPECT_FLOAT_EQ(c->child->GetMoveDirection(), 0.3f);
  EXPECT_EQ(c->GetSpeed(), 0.0f);
  EXPECT_EQ(c->GetTimeRemaining(), kNeverEnds);
  EXPECT_EQ(c->GetSequenceId(), g->handle);
  EXPECT_EQ(c->GetType(), kInstanceChildBlend);
  SequenceInstance::Release(c);
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 0u);
}

}  // namespace
}  // namespace actortest
