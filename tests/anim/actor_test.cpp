// The animation actor: construction and the speed settings, the arrival ramp,
// steering, the walk/fast switches, idles and their draws, start and turn
// clips, looking, position corrections, re-entry markers, the small
// operations, and linked groups.
#include <algorithm>

#include "actor_fixture.h"

namespace actortest {
namespace {

// Drives one or two actors tick by tick and checks both what their getters report and the fields
// they steer by. A test sets a target, a speed or a clip, steps the actor with the fixture's Tick,
// then looks at the root instance to see whether a move group or a clip is playing. Headings are
// in revolutions, so 0.25 is a quarter turn towards +x, and speeds are in units per tick. Checks
// on random choices first copy the coming draws from the shared simulation generator, so nothing
// else may draw between that copy and the call being checked.
class KOVAActorTest : public ActorTest {
 protected:
  static const float* Origin() {
    static const float o[3] = {0.0f, 0.0f, 0.0f};
    return o;
  }
  // Null means that the root is missing or is not a clip, so one call checks both the kind of
  // instance and its sequence. The type test must come before the cast, because a move group root
  // has no clip sequence to read.
  const Sequence* RootClip(KOVAActor* a) const {
    return a->root && a->root->GetType() == kInstanceClip ? static_cast<ClipInstance*>(a->root)->sequence : nullptr;
  }
  // The standard simulation draws ahead, without using them up.
  static std::vector<std::uint32_t> Peek(int n) {
    // The saved state is put back after the draws, so the code under test receives the same n
    // values in the same order.
    SimRandomState s = MATH_getSimRandomState();
    std::vector<std::uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(MATH_simRandom());
    MATH_setSimRandomState(s);
    return v;
  }
};

// The allocation hook is a lambda without captures and cannot reach a local vector of the test.
// The function-local static gives hook and test the same list; it outlives a test, so it has to be
// cleared before use.
std::vector<std::string>& allocationTags() {
  static std::vector<std::string> tags;
  return tags;
}

TEST_F(KOVAActorTest, AnActorStartsOnTheWalkGroupInItsOwnTaggedBlock) {
  allocationTags().clear();
  MEM_setHooks(
      nullptr, [](const MemHookRecord* r) { allocationTags().push_back(r->tag ? r->tag : ""); }, nullptr, nullptr);
  KOVAActor* a = MakeActor();
  // The hooks come off directly after construction, so the list holds only what was allocated
  // while the actor was being made.
  MEM_setHooks(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  const std::vector<std::string> expected = {"Animation::KOVAActor::HOME Team Actor", "Animation::BodyAngleDamper",
                                             "Animation::MoveAngleDamper", "Animation::LeanDamper"};
  // Only the presence of each tag is required; their order and any further allocations are left
  // open.
  for (const std::string& tag : expected)
    EXPECT_NE(std::find(allocationTags().begin(), allocationTags().end(), tag), allocationTags().end()) << tag;
  ASSERT_NE(a->root, nullptr);
  EXPECT_EQ(a->root->GetType(), kInstanceMoveGroup);
  EXPECT_EQ(a->root->GetSequenceId(), Group("PLAYER_WALK_MG")->handle);
  EXPECT_EQ(a->moveGroupInstance, a->root);
  EXPECT_EQ(a->currentMoveGroup, Group("PHASE_MOVEGROUP"));
  EXPECT_FLOAT_EQ(a->GetBaseSpeed(), 6.0f);
  EXPECT_FLOAT_EQ(a->GetMaxSpeed(), 9.0f);
  a->SetDesiredSpeed(9.0f);
  EXPECT_FLOAT_EQ(a->GetDesiredSpeed(), 9.0f);
  // The limit is applied when a speed is set: 12 is stored as the current maximum of 9. Lowering
  // the maximum later does not touch the stored value, but the next request of 7 is cut to 5.
  a->SetDesiredSpeed(12.0f);
  EXPECT_FLOAT_EQ(a->GetDesiredSpeed(), 9.0f);
  a->SetMaxSpeed(5.0f);
  EXPECT_FLOAT_EQ(a->GetDesiredSpeed(), 9.0f) << "a stored speed stays until the next set";
  a->SetDesiredSpeed(7.0f);
  EXPECT_FLOAT_EQ(a->GetDesiredSpeed(), 5.0f);
  // Destroying frees everything the actor holds.
  KOVAActor::Destroy(a);
  actors_.clear();
  // The pool is shared by all instances, so a count of zero shows that destroying the actor also
  // released its root and blend instances.
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 0u);
}

TEST_F(KOVAActorTest, TheArrivalRampSlowsTheTargetSpeedFrom166UnitsTo6) {
  KOVAActor* a = MakeActor();
  a->SetDesiredSpeed(9.0f);
  struct Case {
    float distance;
    bool arrive;
    float expected;
  };
  // Between 6 and 166 units the target speed grows linearly. At 100 units it is 9 * (100 - 6) /
  // 160 = 5.2875; from 166 outwards the full speed holds, and from 6 inwards it is 0. Without the
  // arrive flag even a distance of 2 keeps the full 9.
  const Case cases[] = {{300.0f, true, 9.0f}, {166.0f, true, 9.0f}, {100.0f, true, 5.2875f},
                        {6.0f, true, 0.0f},   {2.0f, true, 0.0f},   {2.0f, false, 9.0f}};
  for (const Case& c : cases) {
    const float target[3] = {0.0f, 0.0f, c.distance};
    a->SetMoveTarget(target, c.arrive);
    // A step of zero time recomputes the target speed without moving the figure, so each case is
    // measured from the origin.
    a->Update(0.0f, true);
    EXPECT_NEAR(a->targetSpeed, c.expected, 1e-4f) << c.distance;
  }
}

TEST_F(KOVAActorTest, ASteeredActorSwitchesUpAfterElevenTicksRunsAndArrives) {
  KOVAActor* a = MakeActor();
  const MoveGroup* walk = Group("PLAYER_WALK_MG");
  const MoveGroup* fast = Group("PHASE_MOVEGROUP");
  const float target[3] = {0.0f, 0.0f, 800.0f};
  a->SetMoveTarget(target, true);
  a->SetDesiredSpeed(9.0f);
  for (int t = 1; t <= 11; ++t) {
    Tick(a);
    // The counter goes up by one for each tick that asks for the faster group. It is compared only
    // up to 10, because the 11th tick performs the switch.
    if (t < 11) {
      EXPECT_EQ(a->root->GetSequenceId(), walk->handle) << t;
      EXPECT_EQ(a->switchCounter, t);
    }
  }
  EXPECT_EQ(a->root->GetSequenceId(), fast->handle) << "the 11th tick switches";
  EXPECT_FLOAT_EQ(a->body->current->duration, 8.0f);
  // It accelerates by at most 0.4 per tick, runs at the top speed, slows inside 166 and stops near the target.
  float last = a->speed, top = 0.0f;
  for (int t = 0; t < 400; ++t) {
    Tick(a);
    // Only the gain in speed is bounded. Slowing down gives a negative difference and passes, so
    // this says nothing about the braking rate.
    EXPECT_LE(a->speed - last, 0.4f + 1e-4f) << t;
    last = a->speed;
    top = std::fmax(top, a->speed);
  }
  EXPECT_NEAR(top, 9.0f, 1e-3f);
  // The ramp reaches zero 6 units before the target, so the figure stops short of it; 8 allows 2
  // units of slack.
  EXPECT_LT(Dist(a->BodyPosition(), target), 8.0f);
  EXPECT_LT(a->speed, 0.1f);
  EXPECT_NEAR(a->BodyPosition()[0], 0.0f, 1e-3f) << "a straight run";
}

TEST_F(KOVAActorTest, TheFastGroupReturnsToTheWalkGroupAfterThirtyOneSlowTicks) {
  KOVAActor* a = MakeActor();
  // The target is far enough away to keep the arrival ramp out of this test: 131 ticks at no more
  // than 9 units cover 1179 of the 5000, so only the desired speed decides the group.
  const float target[3] = {0.0f, 0.0f, 5000.0f};
  a->SetMoveTarget(target, true);
  a->SetDesiredSpeed(9.0f);
  for (int t = 0; t < 40; ++t) Tick(a);
  ASSERT_EQ(a->root->GetSequenceId(), Group("PHASE_MOVEGROUP")->handle);
  a->SetDesiredSpeed(2.0f);
  // Going down takes longer than going up: 30 slow ticks keep the fast group and the 31st leaves
  // it, against 11 for the way up.
  for (int t = 1; t <= 30; ++t) {
    Tick(a);
    EXPECT_EQ(a->root->GetSequenceId(), Group("PHASE_MOVEGROUP")->handle) << t;
  }
  Tick(a);
  EXPECT_EQ(a->root->GetSequenceId(), Group("PLAYER_WALK_MG")->handle);
  EXPECT_EQ(a->fastMoveGroup, Group("PHASE_MOVEGROUP"));
  EXPECT_EQ(a->switchCounter, 0);
  // Without automatic switching it stays on whatever it runs.
  a->SetDesiredSpeed(9.0f);
  for (int t = 0; t < 20; ++t) Tick(a);
  a->autoMoveGroups = false;
  a->SetDesiredSpeed(1.0f);
  // Forty slow ticks exceed the 31 that brought the walk group back above, so staying on the fast
  // group must come from the cleared flag.
  for (int t = 0; t < 40; ++t) Tick(a);
  EXPECT_EQ(a->root->GetSequenceId(), Group("PHASE_MOVEGROUP")->handle);
}

TEST_F(KOVAActorTest, AStandingActorTurnsItsMotionAtOnceAndItsBodyThroughTheDamper) {
  KOVAActor* a = MakeActor();
  const float behind[3] = {0.0f, 0.0f, -600.0f};
  a->SetMoveTarget(behind, true);
  a->FaceTowards(behind);
  a->SetDesiredSpeed(3.0f);
  Tick(a);
  // The target lies half a turn away, where +0.5 and -0.5 are the same direction, hence the
  // absolute value.
  EXPECT_NEAR(std::fabs(a->moveHeading), 0.5f, 1e-4f) << "the motion turns at once";
  float body = a->bodyHeading;
  EXPECT_LE(std::fabs(body), 0.02f + 1e-6f);
  for (int t = 0; t < 10; ++t) {
    Tick(a);
    // The difference is wrapped so that a step across the half-turn seam does not count as nearly
    // a full revolution. At 0.02 per tick the body can turn at most 0.22 in the 11 ticks, well
    // short of the 0.5 it is heading for.
    EXPECT_LE(std::fabs(WrapAngle(a->bodyHeading - body)), 0.02f + 1e-6f);
    body = a->bodyHeading;
  }
  EXPECT_GT(std::fabs(body), 0.1f) << "the body turns towards its facing";
  EXPECT_LT(a->BodyPosition()[2], 0.0f) << "and the figure moves towards the target";
}

TEST_F(KOVAActorTest, IdlesStartAfterTheDelayAndDrawFromTheSimulationGenerator) {
  KOVAActor* a = MakeActor();
  a->SetDesiredSpeed(0.0f);
  // idleDelay starts at 0: the first standing tick starts an idle. idleMask 0:
  // no table idle is eligible, so "DEFAULT_IDLE" plays (draws: rate, mirror, delay).
  std::vector<std::uint32_t> draws = Peek(3);
  Tick(a);
  ASSERT_EQ(RootClip(a), Seq("DEFAULT_IDLE"));
  auto* clip = static_cast<ClipInstance*>(a->root);
  // The remainder runs from 0 to 19, which gives rates from 0.85 to 1.04. A remainder of 7, for
  // example, gives 1 + (7 - 15) * 0.01 = 0.92.
  EXPECT_FLOAT_EQ(clip->rate, 1.0f + (static_cast<float>(draws[0] % 20) - 15.0f) * 0.01f);
  EXPECT_EQ(clip->mirror, (draws[1] & 1) != 0);
  // The next delay lies between 60 and 559 ticks.
  EXPECT_EQ(a->idleDelay, static_cast<std::int32_t>(draws[2] % 500) + 60);
  EXPECT_FLOAT_EQ(a->body->current->duration, 35.0f);
  EXPECT_TRUE(a->IsStateFlagSet());
  EXPECT_EQ(a->GetStandSequence(), Seq("DEFAULT_IDLE"));
  // The idle callback follows each idle with the next one.
  float end = clip->GetTimeRemaining();
  for (int t = 0; t < static_cast<int>(end) + 2; ++t) Tick(a);
  EXPECT_NE(RootClip(a), nullptr);
  EXPECT_NE(a->root, static_cast<SequenceInstance*>(clip)) << "a new idle";
  EXPECT_EQ(RootClip(a)->category, 21);
  // A target speed while an idle plays: the walk group with a 12-tick blend on the next update.
  const float target[3] = {0.0f, 0.0f, 400.0f};
  a->SetMoveTarget(target, true);
  a->SetDesiredSpeed(3.0f);
  Tick(a);
  EXPECT_EQ(a->root->GetSequenceId(), Group("PLAYER_WALK_MG")->handle);
  EXPECT_FLOAT_EQ(a->body->current->duration, 12.0f);
}

TEST_F(KOVAActorTest, TheIdleMaskSelectsEligibleIdlesByWeight) {
  KOVAActor* a = MakeActor();
  a->idleMask = 2;  // "IDLE_LOOK" (weight 3) and "IDLE_STRETCH" (weight 2); "IDLE_CHAT" is restricted
  int seen[2] = {0, 0};
  for (int i = 0; i < 60; ++i) {
    std::vector<std::uint32_t> draws = Peek(3);
    SequenceInstance* idle = a->ChooseIdle(false);
    ASSERT_NE(idle, nullptr);
    const Sequence* s = static_cast<ClipInstance*>(idle)->sequence;
    // The third draw is reduced by the total weight of 5: remainders 0 to 2 pick the look idle, 3
    // and 4 the stretch.
    bool look = draws[2] % 5 < 3;
    EXPECT_EQ(s, look ? Seq("IDLE_LOOK") : Seq("IDLE_STRETCH")) << i;
    ++seen[look ? 0 : 1];
    float rate = static_cast<ClipInstance*>(idle)->rate;
    EXPECT_GE(rate, 0.85f - 1e-6f);
    EXPECT_LE(rate, 1.04f + 1e-6f);
    // These idles are never handed to the actor to play, so the test has to release each one
    // itself.
    SequenceInstance::Release(idle);
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  // Bit 0 opens the restricted idles; with a random start the start time is a fourth draw.
  a->idleMask = 1 | 8;
  std::vector<std::uint32_t> draws = Peek(4);
  SequenceInstance* idle = a->ChooseIdle(true);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(static_cast<ClipInstance*>(idle)->sequence, Seq("IDLE_CHAT"));
  // The start is a whole number of ticks below the clip's end time, so the idle never begins at
  // its very end.
  EXPECT_FLOAT_EQ(static_cast<ClipInstance*>(idle)->startTime,
                  static_cast<float>(draws[3] % static_cast<std::uint32_t>(Seq("IDLE_CHAT")->GetEndTime())));
  SequenceInstance::Release(idle);
  // ResetToWalk asks for that random start at the next idle and restarts the walk.
  a->ResetToWalk(true);
  EXPECT_TRUE(a->firstIdle);
  EXPECT_EQ(a->idleDelay, 0);
  EXPECT_EQ(a->root->GetSequenceId(), Group("PLAYER_WALK_MG")->handle);
  Tick(a);
  Tick(a);
  // The flag is used up by one idle, so later idles do not start at a random time because of it.
  EXPECT_FALSE(a->firstIdle);
  ASSERT_NE(RootClip(a), nullptr);
  EXPECT_FLOAT_EQ(a->body->current->duration, 0.0f) << "the first idle is cut in";
}

TEST_F(KOVAActorTest, AFarTargetSwingingAsideStartsATurnClipThatHandsBackToTheRun) {
  KOVAActor* a = MakeActor();
  const float ahead[3] = {0.0f, 0.0f, 5000.0f};
  a->SetMoveTarget(ahead, true);
  a->SetDesiredSpeed(9.0f);
  // Sixty ticks leave room for the 11-tick switch to the fast group and for speeding up to 9,
  // which the turn needs as its starting state.
  for (int t = 0; t < 60; ++t) Tick(a);
  ASSERT_NEAR(a->speed, 9.0f, 1e-3f);
  ASSERT_EQ(a->root->GetType(), kInstanceMoveGroup);
  const float* p = a->BodyPosition();
  const float right[3] = {p[0] + 3000.0f, 0.0f, p[2]};
  a->SetMoveTarget(right, true);
  a->FaceTowards(right);
  const Sequence* played = nullptr;
  // The loop stops on the tick in which the clip appears, so the headings compared below are still
  // those it started with.
  for (int t = 0; t < 5 && !played; ++t) {
    Tick(a);
    played = RootClip(a);
  }
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->category, 1);
  EXPECT_EQ(std::string(played->name).rfind("RUN_TURN_90_R", 0), 0u) << played->name;
  // The clip starts at: move heading - (turn to the target - the clip's end turn).
  float end = WrapAngle(played->HeadingAt(played->GetEndTime(), false));
  EXPECT_NEAR(end, 0.25f, 1e-3f);
  float dh = WrapAngle(a->HeadingToTarget() - a->moveHeading);
  // When the turn to the target equals the clip's own end turn, both 0.25 here, the bracket is
  // zero and the clip starts on the move heading.
  EXPECT_NEAR(static_cast<ClipInstance*>(a->root)->startHeading, a->moveHeading - (dh - end), 1e-5f);
  // It runs out into the fast group and the run goes on towards the new target.
  for (int t = 0; t < 20; ++t) Tick(a);
  EXPECT_EQ(a->root->GetType(), kInstanceMoveGroup);
  EXPECT_EQ(a->root->GetSequenceId(), Group("PHASE_MOVEGROUP")->handle);
  EXPECT_NEAR(WrapAngle(a->moveHeading - 0.25f), 0.0f, 0.05f);
  // With the clips switched off the figure turns by steering alone.
  const float back[3] = {a->BodyPosition()[0], 0.0f, a->BodyPosition()[2] + 3000.0f};
  a->startClipsEnabled = false;
  a->SetMoveTarget(back, true);
  a->FaceTowards(back);
  for (int t = 0; t < 10; ++t) {
    Tick(a);
    EXPECT_EQ(RootClip(a), nullptr);
  }
}

TEST_F(KOVAActorTest, LookAtTurnsTheHeadWithinItsLimitsWhileAsked) {
  KOVAActor* a = MakeActor();
  // A point straight above the eyes: a pitch target of -0.25, clamped to -0.1.
  const float above[3] = {0.0f, 300.0f, 0.0f};
  for (int t = 0; t < 3; ++t) {
    a->LookAt(above);
    Tick(a);
  }
  EXPECT_FLOAT_EQ(a->lookPitchTarget, -0.25f);
  EXPECT_NEAR(a->lookPitch, -0.06f, 1e-6f) << "0.02 per update";
  // Five more steps of 0.02 would bring the pitch to -0.16, so it is held at the limit of -0.1
  // while the target itself stays unclamped.
  for (int t = 0; t < 5; ++t) {
    a->LookAt(above);
    Tick(a);
  }
  EXPECT_FLOAT_EQ(a->lookPitch, -0.1f);
  EXPECT_FLOAT_EQ(a->body->look[1], -0.1f);
  // A point to the side: the yaw stops at 0.15.
  const float side[3] = {100.0f, 96.0f, 0.0f};
  for (int t = 0; t < 10; ++t) {
    a->LookAt(side);
    Tick(a);
  }
  EXPECT_FLOAT_EQ(a->lookYawTarget, 0.25f);
  EXPECT_FLOAT_EQ(a->lookYaw, 0.15f);
  EXPECT_FLOAT_EQ(a->body->look[0], 0.15f);
  // Not asked again: the head comes back.
  Tick(a);
  EXPECT_NEAR(a->lookYaw, 0.13f, 1e-6f);
  // Switched off: no request is honoured.
  a->lookEnabled = false;
  // From 0.13 the way back takes seven steps, the last one shorter; the remaining ticks show that
  // it rests at exactly 0 despite the requests.
  for (int t = 0; t < 10; ++t) {
    a->LookAt(side);
    Tick(a);
  }
  EXPECT_FLOAT_EQ(a->lookYaw, 0.0f);
}

TEST_F(KOVAActorTest, APositionCorrectionIsSpreadEvenlyOverItsTicks) {
  KOVAActor* a = MakeActor();
  a->SetPositionCorrection(20.0f, 0.0f, 10.0f);
  float x = a->BodyPosition()[0];
  // A correction of 20 over 10 ticks adds 2 units per tick. The tick after the loop must add
  // nothing, or the figure would drift past the corrected place.
  for (int t = 0; t < 10; ++t) {
    Tick(a);
    EXPECT_NEAR(a->BodyPosition()[0] - x, 2.0f, 1e-4f) << t;
    x = a->BodyPosition()[0];
  }
  Tick(a);
  EXPECT_NEAR(a->BodyPosition()[0], x, 1e-5f);
  EXPECT_NEAR(a->BodyPosition()[0], 20.0f, 1e-3f);
}

TEST_F(KOVAActorTest, AReentryMarkerIsNotPlayedButRestartsTheRunAtTheMeasuredSpeed) {
  KOVAActor* a = MakeActor();
  a->PlayClip(Seq("LOCO_RUN_F60"), 0.1f, 1.0f, 0.0f, 0.0f, false, nullptr, 0, 0);
  ASSERT_EQ(RootClip(a), Seq("LOCO_RUN_F60"));
  EXPECT_TRUE(a->IsStateFlagSet());
  for (int t = 0; t < 6; ++t) Tick(a);
  // The marker is given heading 0.2 while the running clip moves along 0.1. The two are kept
  // apart: the body takes the marker's heading, and the motion keeps the direction in which the
  // figure was really travelling.
  a->PlayClip(Seq("RUN_REENTRY"), 0.2f, 1.0f, 0.0f, 4.0f, false, nullptr, 0, 0);
  ASSERT_EQ(a->root->GetType(), kInstanceMoveGroup);
  EXPECT_EQ(a->root, a->moveGroupInstance);
  EXPECT_EQ(a->pendingClip, nullptr);
  EXPECT_EQ(a->root->GetSequenceId(), Group("PHASE_MOVEGROUP")->handle);
  EXPECT_FALSE(a->IsStateFlagSet());
  EXPECT_NEAR(a->root->GetSpeed(), 6.0f, 0.05f) << "the clip's measured speed";
  EXPECT_NEAR(a->targetSpeed, 6.0f, 0.05f);
  EXPECT_FLOAT_EQ(a->bodyHeading, 0.2f);
  EXPECT_NEAR(a->moveHeading, 0.1f, 1e-3f) << "the heading of the measured motion";
  // The damper's remembered error is cleared, so no turn from before the restart carries over into
  // the first steering step.
  EXPECT_EQ(a->moveAngleDamper->previousError, 0.0f);
  EXPECT_FLOAT_EQ(a->body->current->duration, 4.0f);
}

TEST_F(KOVAActorTest, ClipsMovesAndQueriesBetweenThem) {
  const float start[3] = {50.0f, 0.0f, -20.0f};
  KOVAActor* a = MakeActor(start, 0.25f);
  EXPECT_FLOAT_EQ(a->GetFacingTarget(), 0.25f);
  EXPECT_FLOAT_EQ(a->GetFacing(), 0.25f);
  EXPECT_EQ(a->GetStandSequence(), Seq("M_STAND"));
  EXPECT_EQ(a->GetDribbleInstance(), nullptr);
  a->PlayClip(Seq("LOCO_WALK_F30"), 0.25f, 1.0f, 0.0f, 0.0f, true, nullptr, 0, 0);
  EXPECT_TRUE(a->IsRootClipMirrored());
  EXPECT_EQ(a->GetStandSequence(), Seq("LOCO_WALK_F30"));
  // This pointer is set only while a move group is the root; during a clip it is null and must not
  // be used.
  EXPECT_EQ(a->moveGroupInstance, nullptr);
  for (int t = 0; t < 4; ++t) Tick(a);
  EXPECT_FLOAT_EQ(a->GetRootClipTime(), 4.0f);
  const float* v = a->GetVelocity();
  EXPECT_NEAR(std::hypot(v[0], v[2]), 3.0f, 0.05f);
  EXPECT_NEAR(v[0], 3.0f, 0.05f) << "walking along +x";
  float predicted[3];
  a->PredictPosition(10.0f, predicted);
  // The prediction extends the present velocity in a straight line: 3 units per tick over 10 ticks
  // is 30.
  EXPECT_NEAR(predicted[0] - a->BodyPosition()[0], 30.0f, 0.5f);
  EXPECT_FLOAT_EQ(predicted[1], a->BodyPosition()[1]);
  EXPECT_NEAR(a->velocity[0], 3.0f, 0.05f) << "the last update's move";
  a->ReturnToMoveGroup();
  ASSERT_EQ(a->root->GetType(), kInstanceMoveGroup);
  // The return goes to the fast group even though the clip was a walk at speed 3.
  EXPECT_EQ(a->root->GetSequenceId(), Group("PHASE_MOVEGROUP")->handle);
  EXPECT_FALSE(a->IsRootClipMirrored());
  a->ReturnToMoveGroup();  // not a clip: nothing
  EXPECT_EQ(a->root, a->moveGroupInstance);
  // No move target was ever set here, so it still is the place where the actor was created.
  EXPECT_FLOAT_EQ(a->GetMoveTarget()[0], 50.0f);
  // The front end steps both passes at once.
  a->StepFrontEnd(1.0f);
  EXPECT_EQ(a->root->GetType(), kInstanceMoveGroup);
}

TEST_F(KOVAActorTest, LinkedGroupsPlaceThePartnerAndMirrorOnRequest) {
  const float at0[3] = {100.0f, 0.0f, 100.0f};
  const float at1[3] = {300.0f, 0.0f, 0.0f};
  KOVAActor* a0 = MakeActor(at0, 0.0f);
  KOVAActor* a1 = MakeActor(at1, 0.3f);
  KOVAActor* pair[2] = {a0, a1};
  std::uint32_t handle = bank_->FindByName("TACKLE_A")->handle;
  PlayLinkedGroup(pair, 2, handle, 0.0f, 0.0f, 10.0f, false, nullptr, 0, false, 5.0f);
  EXPECT_EQ(RootClip(a0), Seq("TACKLE_A"));
  EXPECT_EQ(RootClip(a1), Seq("TACKLE_B"));
  EXPECT_FLOAT_EQ(a1->root->GetHeading(), -0.5f) << "the partner faces actor 0";
  // The partner belongs at actor 0's place plus the clip's offset: (100, 100) + (20, 30) = (120,
  // 130). It stands at (300, 0), so the correction is (-180, 130), spread over 10 ticks.
  EXPECT_NEAR(a1->correctionX, 100.0f + 20.0f - 300.0f, 1e-3f);
  EXPECT_NEAR(a1->correctionZ, 100.0f + 30.0f - 0.0f, 1e-3f);
  EXPECT_FLOAT_EQ(a1->correctionTicks, 10.0f);
  // Mirrored: the partner stands on the other side.
  a1->SetPosition(at1);
  // Mirroring flips only the sideways offset, from +20 to -20, and the extra 1 and 2 are added
  // unmirrored: x is 100 - 20 - 300 + 1 = -219 and z is 100 + 30 + 2 = 132.
  PlayLinkedGroup(pair, 2, handle, 1.0f, 2.0f, 10.0f, true, nullptr, 0, true, 5.0f);
  EXPECT_TRUE(a1->IsRootClipMirrored());
  EXPECT_NEAR(a1->correctionX, 100.0f - 20.0f - 300.0f + 1.0f, 1e-3f);
  EXPECT_NEAR(a1->correctionZ, 100.0f + 30.0f + 2.0f, 1e-3f);
  // One actor: only its clip. Skipping it with one actor: nothing.
  a0->ResetToWalk(true);
  PlayLinkedGroup(pair, 1, handle, 0.0f, 0.0f, 10.0f, false, nullptr, 0, true, 5.0f);
  EXPECT_EQ(RootClip(a0), nullptr);
  PlayLinkedGroup(pair, 1, handle, 0.0f, 0.0f, 10.0f, false, nullptr, 0, false, 5.0f);
  EXPECT_EQ(RootClip(a0), Seq("TACKLE_A"));
  // A handle that names no sequence plays nothing.
  a0->ResetToWalk(true);
  // The handle is a real one, but it belongs to a move group. Both actors are passed, so the
  // missing clip is due to the handle and not to the count.
  PlayLinkedGroup(pair, 2, Group("PHASE_MOVEGROUP")->handle, 0.0f, 0.0f, 10.0f, false, nullptr, 0, false, 5.0f);
  EXPECT_EQ(RootClip(a0), nullptr);
}

}  // namespace
}  // namespace actortest
