// Run/turn planning: turning rates and radii, the solver and the straight's
// speed profiles (the worked cases), plain plans, arrival times, the path of a
// planned run (continuous, tangent, ending on the target), the phase
// correction, the end of a run and what follows it.
#include "actor_fixture.h"

namespace actortest {
namespace {

class RunTurnTest : public ActorTest {
 protected:
  RunTurnInstance* Make() {
    auto* r = NewInstance<RunTurnInstance>(Group("PHASE_MOVEGROUP"), &playback_, 0);
    EXPECT_NE(r, nullptr);
    r->AddRef();
    held_.push_back(r);
    return r;
  }
  void TearDown() override {
    for (SequenceInstance* i : held_) SequenceInstance::Release(i);
    held_.clear();
    ActorTest::TearDown();
  }
  static float Duration(const ProfilePhase p[3]) { return p[0].duration + p[1].duration + p[2].duration; }
  static float Distance(const ProfilePhase p[3]) {
    const ProfilePhase& last = p[2];
    return last.startDistance + (last.startSpeed + last.acceleration * last.duration * 0.5f) * last.duration;
  }
  std::vector<SequenceInstance*> held_;
};

TEST_F(RunTurnTest, TurningRatesAndRadii) {
  EXPECT_FLOAT_EQ(GetTurnRateForSpeed(4.0f), 0.06f);
  EXPECT_FLOAT_EQ(GetTurnRateForSpeed(4.01f), 0.02f);
  EXPECT_NEAR(GetTurnRadius(6.0f, GetTurnRateForSpeed(6.0f)), 47.7f, 0.05f);
  EXPECT_FLOAT_EQ(GetTurnRadius(0.0f, GetTurnRateForSpeed(0.0f)), 0.0f);
}

TEST_F(RunTurnTest, TheSolverTakesRootsInItsOwnOrder) {
  float r[2];
  // b < 0 negates the coefficients first: 0.32 x^2 + 9.6 x - 48.
  ASSERT_EQ(SolveQuadratic(-0.32f, -9.6f, 48.0f, r), 2);
  EXPECT_NEAR(r[0], -34.365f, 1e-2f);
  EXPECT_NEAR(r[1], 4.365f, 1e-3f);
  EXPECT_EQ(SolveQuadratic(1.0f, 0.0f, 1.0f, r), 0);
  ASSERT_EQ(SolveQuadratic(1.0f, -2.0f, 1.0f, r), 1) << "a double root";
  EXPECT_FLOAT_EQ(r[0], 1.0f);
  ASSERT_EQ(SolveQuadratic(0.0f, 2.0f, -4.0f, r), 1) << "linear";
  EXPECT_FLOAT_EQ(r[0], 2.0f);
  EXPECT_EQ(SolveQuadratic(0.0f, 0.0f, 3.0f, r), 0);
}

TEST_F(RunTurnTest, StraightProfilesReproduceTheWorkedCases) {
  ProfilePhase p[3];
  float cruise = 0.0f;
  // 100 units from 2 to 6 under a cap of 10: no cruise; the second root is the last ramp.
  ASSERT_TRUE(FitStraightProfile(2.0f, 6.0f, 10.0f, 100.0f, 0.0f, 0.0f, p, &cruise));
  EXPECT_NEAR(p[0].duration, 14.365f, 1e-3f);
  EXPECT_FLOAT_EQ(p[1].duration, 0.0f);
  EXPECT_NEAR(p[2].duration, 4.365f, 1e-3f);
  EXPECT_NEAR(cruise, 7.746f, 1e-3f);
  EXPECT_NEAR(Duration(p), 18.730f, 1e-3f);
  EXPECT_NEAR(Distance(p), 100.0f, 1e-2f);
  EXPECT_NEAR(p[2].startSpeed + p[2].acceleration * p[2].duration, 6.0f, 1e-3f);
  // 50 units from 0 to 9: one steeper ramp of 0.81 over about 11.11 ticks.
  ASSERT_TRUE(FitStraightProfile(0.0f, 9.0f, 10.0f, 50.0f, 0.0f, 0.0f, p, &cruise));
  EXPECT_FLOAT_EQ(p[0].duration, 0.0f);
  EXPECT_FLOAT_EQ(p[1].duration, 0.0f);
  EXPECT_NEAR(p[2].acceleration, 0.81f, 1e-5f);
  EXPECT_NEAR(p[2].duration, 11.111f, 1e-3f);
  EXPECT_NEAR(Distance(p), 50.0f, 1e-2f);
  // A long straight cruises at the cap.
  ASSERT_TRUE(FitStraightProfile(2.0f, 4.0f, 8.0f, 400.0f, 0.0f, 0.0f, p, &cruise));
  EXPECT_FLOAT_EQ(cruise, 8.0f);
  EXPECT_NEAR(p[0].duration, 15.0f, 1e-4f);
  EXPECT_NEAR(p[2].duration, 10.0f, 1e-4f);
  EXPECT_NEAR(Distance(p), 400.0f, 1e-2f);
  // An arrival time: the straight lasts it, less the arcs.
  ASSERT_TRUE(FitStraightProfile(4.0f, 4.0f, 9.5f, 300.0f, 70.0f, 5.0f, p, &cruise));
  EXPECT_NEAR(Duration(p), 65.0f, 1e-3f);
  EXPECT_NEAR(Distance(p), 300.0f, 1e-1f);
  EXPECT_FALSE(FitStraightProfile(4.0f, 4.0f, 9.5f, 300.0f, 4.0f, 5.0f, p, &cruise)) << "shorter than the arcs";
  EXPECT_FALSE(FitStraightProfile(4.0f, 4.0f, 9.5f, 3000.0f, 40.0f, 0.0f, p, &cruise)) << "too far for the cap";
}

TEST_F(RunTurnTest, AStraightOfSomeLengthNeverTakesNoTime) {
  ProfilePhase p[3];
  float cruise = 0.0f;
  const float speeds[] = {0.0f, 0.5f, 2.0f, 5.99f, 6.0f, 9.5f, 12.0f};
  const float caps[] = {0.5f, 3.0f, 6.0f, 9.5f};
  for (float s : speeds)
    for (float w : speeds)
      for (float cap : caps)
        for (float length : {0.5f, 10.0f, 55.5f, 101.25f, 180.0f, 999.0f}) {
          if (!FitStraightProfile(s, w, cap, length, 0.0f, 0.0f, p, &cruise)) continue;
          float d = Duration(p);
          EXPECT_GT(d, 0.0f) << s << " " << w << " " << cap << " " << length;
          EXPECT_TRUE(std::isfinite(d));
        }
  // A straight that cannot be run at all (standing at both ends, no speed allowed) fails.
  EXPECT_FALSE(FitStraightProfile(0.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f, p, &cruise));
}

TEST_F(RunTurnTest, AShortRunIsAPlainStraightAlongTheBearing) {
  RunTurnInstance* r = Make();
  RunState start{0.0f, 0.3f, 0.0f, 5.0f}, target{0.2f, 0.4f, 0.0f, 5.0f};
  ASSERT_TRUE(r->Plan(start, target, 9.0f, 0.1f, 0.0f, 7));
  ASSERT_EQ(r->stepCount, 3);
  EXPECT_EQ(r->steps[1].kind, 0);
  EXPECT_FLOAT_EQ(r->steps[1].angle, 0.1f);
  EXPECT_FLOAT_EQ(r->steps[1].length, 9.0f);
  EXPECT_FLOAT_EQ(r->steps[0].length, 0.0f);
  EXPECT_FLOAT_EQ(r->steps[2].length, 0.0f);
  EXPECT_FLOAT_EQ(r->steps[0].duration, 0.0f);
  EXPECT_FALSE(r->HasSharpStep());
  EXPECT_EQ(r->flag, 7);
  EXPECT_GT(r->GetPlannedTime(), 0.0f);
  // Standing at both ends is plain too, whatever the distance; a standing start runs along the bearing.
  RunState still{0.0f, 0.4f, 0.0f, 0.0f};
  ASSERT_TRUE(r->Plan(still, still, 200.0f, -0.2f, 0.0f, 0));
  EXPECT_FLOAT_EQ(r->start.motionDirection, -0.2f);
  EXPECT_FLOAT_EQ(r->steps[1].length, 200.0f);
}

TEST_F(RunTurnTest, APlannedRunIsContinuousTangentAndEndsOnItsTarget) {
  RunTurnInstance* r = Make();
  RunState start{0.0f, 0.0f, 0.1f, 6.0f}, target{0.5f, 0.5f, 0.6f, 6.0f};
  const float distance = 400.0f, bearing = 0.25f;
  ASSERT_TRUE(r->Plan(start, target, distance, bearing, 0.0f, 0));
  // The straight leaves the start circle along its tangent and reaches the end circle along its tangent.
  const RunTurnInstance::Step& a = r->steps[0];
  const RunTurnInstance::Step& s = r->steps[1];
  const RunTurnInstance::Step& b = r->steps[2];
  float onStart[3] = {a.point[0] + a.radius * MATH_sinRev(a.angle + a.turn), 0.0f,
                      a.point[2] + a.radius * MATH_cosRev(a.angle + a.turn)};
  EXPECT_NEAR(onStart[0], s.point[0], 1e-2f);
  EXPECT_NEAR(onStart[2], s.point[2], 1e-2f);
  float exitDirection = a.angle + a.turn + (a.side ? -0.25f : 0.25f);
  EXPECT_NEAR(WrapAngle(exitDirection - s.angle), 0.0f, 1e-4f);
  float straightEnd[3] = {s.point[0] + s.length * MATH_sinRev(s.angle), 0.0f,
                          s.point[2] + s.length * MATH_cosRev(s.angle)};
  float onEnd[3] = {b.point[0] + b.radius * MATH_sinRev(b.angle), 0.0f, b.point[2] + b.radius * MATH_cosRev(b.angle)};
  EXPECT_NEAR(onEnd[0], straightEnd[0], 1e-2f);
  EXPECT_NEAR(onEnd[2], straightEnd[2], 1e-2f);
  EXPECT_NEAR(WrapAngle(b.angle + (b.side ? -0.25f : 0.25f) - s.angle), 0.0f, 1e-4f);
  // Run tick by tick: no jumps, the target point at the end, the target's motion and phase.
  const float origin[3] = {100.0f, 0.0f, -50.0f};
  r->Start(origin, 0.0f);
  float last[3] = {origin[0], 0.0f, origin[2]};
  int ticks = static_cast<int>(std::ceil(r->GetPlannedTime()));
  for (int t = 0; t < ticks; ++t) {
    r->Advance(1.0f);
    EXPECT_LE(Dist(r->GetPosition(), last), r->GetSpeed() + 0.6f) << t;
    std::memcpy(last, r->GetPosition(), sizeof last);
  }
  EXPECT_NEAR(r->GetPosition()[0], origin[0] + distance * MATH_sinRev(bearing), 0.5f);
  EXPECT_NEAR(r->GetPosition()[2], origin[2] + distance * MATH_cosRev(bearing), 0.5f);
  EXPECT_NEAR(WrapAngle(r->GetMoveDirection() - 0.5f), 0.0f, 1e-3f);
  EXPECT_NEAR(r->GetSpeed(), 6.0f, 1e-3f);
  EXPECT_NEAR(WrapAngle(r->BodyHeading() - 0.5f), 0.0f, 1e-3f);
  EXPECT_NEAR(WrapAngle(r->phase - 0.6f), 0.0f, 0.05f) << "the phase correction lands on the target phase";
  EXPECT_EQ(r->GetTimeRemaining(), 0.0f);
}

TEST_F(RunTurnTest, ArrivalTimesAreMetOrRefused) {
  RunTurnInstance* r = Make();
  RunState start{0.0f, 0.0f, 0.0f, 4.0f}, target{0.0f, 0.0f, 0.0f, 4.0f};
  ASSERT_TRUE(r->Plan(start, target, 300.0f, 0.0f, 80.0f, 0));
  EXPECT_NEAR(r->GetPlannedTime(), 80.0f, 1e-3f);
  EXPECT_FALSE(r->Plan(start, target, 300.0f, 0.0f, 20.0f, 0)) << "300 units in 20 ticks under 9.5";
  EXPECT_FALSE(r->planned);
  EXPECT_EQ(r->GetPlannedTime(), 0.0f);
  EXPECT_FLOAT_EQ(r->PlanTimeToSequence(start, Seq("TOUCH_C1_O0_A"), 0.0f, 300.0f, 0.0f, 20.0f), 0.0f);
  // A turn that needs longer than the arrival time fails at once.
  RunState back{0.5f, 0.5f, 0.0f, 6.0f};
  EXPECT_FALSE(r->Plan(start, back, 300.0f, 0.0f, 1.0f, 0));
  EXPECT_GT(r->PlanTime(start, back, 300.0f, 0.0f), 0.0f);
  EXPECT_TRUE(r->HasSharpStep() || r->steps[0].turn != 0.0f || r->steps[2].turn != 0.0f);
}

TEST_F(RunTurnTest, TheRunEndsNearItsDurationAndHandsOverToWhatFollows) {
  RunTurnInstance* r = Make();
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  r->Start(origin, 0.0f);
  EXPECT_EQ(r->GetTimeRemaining(), 0.0f) << "an unplanned run ends at once";
  RunState start{0.0f, 0.0f, 0.0f, 3.0f}, target{0.0f, 0.0f, 0.0f, 3.0f};
  ASSERT_TRUE(r->Plan(start, target, 60.0f, 0.0f, 0.0f, 0));
  r->Start(origin, 0.0f);
  float duration = r->GetPlannedTime();
  // Stepped by 1.25 ticks the run still ends once it is past its duration.
  int steps = 0;
  while (r->GetTimeRemaining() > 0.0f && steps < 1000) {
    r->Advance(1.25f);
    ++steps;
  }
  EXPECT_GE(r->elapsed, duration - 0.5f);
  EXPECT_LE(r->elapsed, duration + 1.25f);
  // Without a target sequence: the move group at the run's state.
  SequenceInstance* next = nullptr;
  r->GetNext(&next);
  ASSERT_NE(AsMoveGroupInstance(next), nullptr);
  EXPECT_EQ(AsMoveGroupInstance(next)->GetMoveGroup(), Group("PHASE_MOVEGROUP"));
  EXPECT_FLOAT_EQ(next->GetSpeed(), r->animationSpeed);
  SequenceInstance::Release(next);
  // With one: its clip, and its blend-out.
  const Sequence* follow = Seq("TOUCH_C1_O0_A");
  ASSERT_TRUE(r->PlanToSequence(start, follow, 0.0f, 60.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(r->target.speed, 4.5f) << "from the sequence's default transition";
  r->GetNext(&next);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetSequence(), follow);
  EXPECT_FLOAT_EQ(r->GetBlendOutTime(), 4.0f);
  SequenceInstance::Release(next);
}

TEST_F(RunTurnTest, BodyHeadingModesAndAnActorThatCopiesThem) {
  RunTurnInstance* r = Make();
  RunState start{0.1f, 0.0f, 0.0f, 5.0f}, target{-0.2f, 0.0f, 0.3f, 5.0f};
  ASSERT_TRUE(r->Plan(start, target, 200.0f, 0.0f, 0.0f, 0));
  r->bodyHeadingMode = 1;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  r->Start(origin, 0.0f);
  r->Advance(1.0f);
  EXPECT_NEAR(r->BodyHeading(), 0.1f - 0.02f, 1e-5f) << "turns on its own by 0.02 per tick";
  EXPECT_FLOAT_EQ(r->GetHeading(), r->BodyHeading());
  r->bodyHeadingMode = 2;
  r->bodyHeadingFunction = [](RunTurnInstance*, std::uintptr_t) { return 0.37f; };
  r->Advance(1.0f);
  EXPECT_FLOAT_EQ(r->BodyHeading(), 0.37f);
  EXPECT_FLOAT_EQ(r->GetHeading(), r->GetMoveDirection());
  // An actor playing a run takes its body heading and phase each update; a shift of
  // the figure is carried by the run's offsets.
  KOVAActor* a = MakeActor();
  RunTurnInstance* run = Make();
  ASSERT_TRUE(run->Plan(start, target, 200.0f, 0.0f, 0.0f, 0));
  a->Play(run, 0.0f, 0.0f, nullptr, 0, 0);
  Tick(a);
  EXPECT_FLOAT_EQ(a->bodyHeading, run->BodyHeading());
  EXPECT_FLOAT_EQ(a->GetCyclePhase(), run->phase);
  float before = run->GetPosition()[0];
  a->SetPositionCorrection(10.0f, 0.0f, 1.0f);
  Tick(a);
  EXPECT_FLOAT_EQ(run->offsets[0], 10.0f);
  Tick(a);
  EXPECT_NEAR(run->GetPosition()[0] - before, 10.0f, 1.0f);
}

}  // namespace
}  // namespace actortest
