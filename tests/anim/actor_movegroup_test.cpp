// Speed ladders and move groups: preparation from the generated clips, pair
// and weight selection, speed limits, cycle lengths and the phase table; the
// move-group, blend and member instances; move-group transitions and states.
#include "actor_fixture.h"

namespace actortest {
namespace {

class MoveGroupTest : public ActorTest {};

// The generated source with one more group "Z_GROUP" of one ladder "Z_LADDER"
// over clips "Z_<animation>" of 8 ticks.
tools::AlBank GroupSource(const std::vector<std::string>& animations) {
  return ActorBankSource([&animations](tools::AlBank& b) {
    const auto index = static_cast<std::uint16_t>(b.entries.size());
    tools::AlEntry ladder;
    ladder.type = 4;
    ladder.name = "Z_LADDER";
    for (const std::string& a : animations) {
      ladder.members.push_back(static_cast<std::uint16_t>(b.entries.size()));
      b.entries.push_back(SeqEntry("Z_" + a, a, 8));
    }
    b.entries.push_back(ladder);
    tools::AlEntry group;
    group.type = 5;
    group.name = "Z_GROUP";
    group.members = {static_cast<std::uint16_t>(index + animations.size())};
    b.entries.push_back(group);
  });
}

TEST_F(MoveGroupTest, LaddersTakeSpeedsFromTheirRootMotionAndSortThem) {
  auto* ladder = static_cast<const SpeedLadder*>(bank_->FindByName("LAD_RUN_F"));
  ASSERT_EQ(ladder->count, 4);
  const float speeds[] = {0.0f, 3.0f, 6.0f, 9.5f};
  const float cycles[] = {32.0f, 32.0f, 24.0f, 20.0f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(ladder->elements[k].speed, speeds[k], 0.02f) << k;
    EXPECT_FLOAT_EQ(ladder->elements[k].cycleLength, cycles[k]) << k;
  }
  EXPECT_NEAR(ladder->headingOffset, 0.0f, 1e-6f);
  EXPECT_NEAR(static_cast<const SpeedLadder*>(bank_->FindByName("LAD_RUN_R"))->headingOffset, 0.25f, 1e-6f)
      << "property 40 of the slowest element, in degrees";
  EXPECT_FLOAT_EQ(LadderMinSpeed(ladder), ladder->elements[0].speed);
  EXPECT_FLOAT_EQ(LadderMaxSpeed(ladder), ladder->elements[3].speed);
  EXPECT_FLOAT_EQ(LadderClipSpeed(ladder, Seq("LOCO_RUN_F60")), ladder->elements[2].speed);
  EXPECT_EQ(LadderClipSpeed(ladder, Seq("LOCO_WALK_B12")), -1.0f);
  // Groups: members by direction, the first repeated one turn up.
  const MoveGroup* g = Group("PHASE_MOVEGROUP");
  ASSERT_EQ(g->memberCount, 5);
  const float directions[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(g->members[i].direction, directions[i], 1e-6f) << i;
  EXPECT_EQ(g->members[4].ladder, g->members[0].ladder);
  EXPECT_EQ(g->members[0].ladder, ladder);
}

TEST_F(MoveGroupTest, LadderSelectionCoversTheBracketsAndTheOutsides) {
  // A ladder of speeds 2, 5 and 8 (cycle lengths 30, 24, 20).
  SpeedLadder ladder;
  SpeedLadder::Element elements[3] = {{nullptr, 30.0f, 2.0f}, {nullptr, 24.0f, 5.0f}, {nullptr, 20.0f, 8.0f}};
  ladder.count = 3;
  ladder.elements = elements;
  struct Case {
    float speed;
    int lower, upper;
    float weight;
  };
  const Case cases[] = {
      {1.0f, 1, 2, 0.0f},                       // below every pair: the last pair, weight 0 (the speed-5 clip)
      {3.5f, 0, 1, 0.5f},                       // inside the first pair
      {5.0f, 1, 2, 0.0f},                       // on a shared speed the last bracketing pair wins
      {6.5f, 1, 2, 0.5f}, {12.0f, 1, 2, 1.0f},  // above: clamped
  };
  for (const Case& c : cases) {
    LadderSelection s = LadderSelect(&ladder, c.speed);
    EXPECT_EQ(s.lower, c.lower) << c.speed;
    EXPECT_EQ(s.upper, c.upper) << c.speed;
    EXPECT_FLOAT_EQ(s.weight, c.weight) << c.speed;
  }
  // The cycle duration blends frequencies, not lengths.
  EXPECT_FLOAT_EQ(LadderCycleDuration(&ladder, 3.5f), 1.0f / (0.5f / 30.0f + 0.5f / 24.0f));
  elements[1].speed = 2.0f;  // two equal speeds give weight 0
  EXPECT_FLOAT_EQ(LadderSelect(&ladder, 2.0f).weight, 0.0f);
}

TEST_F(MoveGroupTest, GroupsSelectByDirectionAndInterpolateTheirLimits) {
  const MoveGroup* g = Group("PHASE_MOVEGROUP");
  struct Case {
    float direction;
    int lower, upper;
    float weight;
  };
  const Case cases[] = {
      {-0.125f, 3, 4, 0.5f},  // between the last member and the first one turned up
      {0.0f, 0, 1, 0.0f},    {0.125f, 0, 1, 0.5f}, {0.5f, 2, 3, 0.0f}, {0.375f, 1, 2, 0.5f},
  };
  for (const Case& c : cases) {
    GroupSelection s = SelectByDirection(g, c.direction);
    EXPECT_EQ(s.lower, c.lower) << c.direction;
    EXPECT_EQ(s.upper, c.upper) << c.direction;
    EXPECT_NEAR(s.weight, c.weight, 1e-6f) << c.direction;
  }
  float forward = MoveGroupMaxSpeed(g, 0.0f), side = MoveGroupMaxSpeed(g, 0.25f);
  EXPECT_NEAR(forward, 9.5f, 0.02f);
  EXPECT_NEAR(side, 5.0f, 0.02f);
  EXPECT_NEAR(MoveGroupMaxSpeed(g, 0.125f), 0.5f * (forward + side), 1e-4f);
  EXPECT_LT(MoveGroupMaxSpeed(Group("PLAYER_WALK_MG"), 0.0f), forward) << "the walk group is slower";
  EXPECT_FLOAT_EQ(MoveGroupCycleRate(g, 0.0f, 3.0f), 1.0f / MoveGroupCycleLength(g, 0.0f, 3.0f));
}

TEST_F(MoveGroupTest, ThePhaseTablePredictsThePhaseOfARampAcrossCycleEnds) {
  // A group of short cycles (8 ticks) whose ramp to its top speed spans two cycles.
  SequenceBank* bank = LoadBank(GroupSource({"STAND", "RUN"}));
  auto* g = static_cast<const MoveGroup*>(bank->FindByName("Z_GROUP"));
  ASSERT_TRUE(GroupUsable(g));
  ASSERT_NEAR(MoveGroupMaxSpeed(g, 0.0f), 6.0f, 0.01f);
  // Ramp from 0 to 6 at 0.4 per tick, summing the phase tick by tick.
  float sum = 0.0f;
  for (int k = 0; k < 15; ++k) sum += MoveGroupCycleRate(g, 0.0f, 0.4f * static_cast<float>(k));
  EXPECT_GT(sum, 1.5f) << "the ramp crosses a cycle end";
  EXPECT_NEAR(PhaseAtSpeed(g, 6.0f), sum, 1e-4f);
  // A delta across a cycle end is still the phase gained, either way round.
  float a = 1.2f, b = 5.2f, gained = 0.0f;
  for (int k = 3; k < 13; ++k) gained += MoveGroupCycleRate(g, 0.0f, 0.4f * static_cast<float>(k));
  EXPECT_NEAR(PhaseDelta(g, a, b), gained, 1e-4f);
  EXPECT_FLOAT_EQ(PhaseDelta(g, b, a), PhaseDelta(g, a, b));
  EXPECT_FLOAT_EQ(PhaseAtSpeed(g, -2.0f), PhaseAtSpeed(g, 2.0f));
  // Between two steps the table interpolates.
  EXPECT_NEAR(PhaseAtSpeed(g, 1.0f), 0.5f * (PhaseAtSpeed(g, 0.8f) + PhaseAtSpeed(g, 1.2f)), 1e-6f);
}

TEST_F(MoveGroupTest, AMoveGroupInstanceClampsItsSpeedAndKeepsItsPhaseAcrossSpeedChanges) {
  const MoveGroup* g = Group("PHASE_MOVEGROUP");
  auto* m = NewInstance<MoveGroupInstance>(g, 0.0f, 20.0f, 0.2f);
  m->AddRef();
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  m->Start(origin, 0.0f);
  EXPECT_FLOAT_EQ(m->GetSpeed(), 20.0f);
  m->Advance(1.0f);
  EXPECT_NEAR(m->GetSpeed(), 9.5f, 0.02f) << "held at the top speed for its direction";
  EXPECT_NEAR(m->GetPosition()[2], m->GetSpeed(), 1e-4f);
  // The phase moves on by dt / cycle length at every speed, and never jumps.
  float phase = m->GetPhase();
  const float speeds[] = {9.0f, 6.0f, 3.0f, 1.0f, 4.5f, 8.0f};
  for (int k = 0; k < 60; ++k) {
    m->SetSpeed(speeds[k % 6]);
    float expected = phase + 1.0f / MoveGroupCycleLength(g, 0.0f, speeds[k % 6]);
    if (expected > 1.0f) expected -= 1.0f;
    m->Advance(1.0f);
    EXPECT_NEAR(m->GetPhase(), expected, 1e-6f) << k;
    phase = m->GetPhase();
  }
  // Backwards the top speed is the back ladder's.
  m->SetMoveDirection(0.5f);
  m->SetSpeed(20.0f);
  m->Advance(1.0f);
  EXPECT_NEAR(m->GetSpeed(), 4.0f, 0.02f);
  EXPECT_NEAR(m->GetTopSpeed(0.5f), 4.0f, 0.02f);
  // A phase of exactly 1 stays until the next step; above it, the excess is kept.
  m->SetMoveDirection(0.0f);
  m->SetSpeed(3.0f);
  float rate = 1.0f / MoveGroupCycleLength(g, 0.0f, 3.0f);
  m->SetPhase(1.0f - rate);
  m->Advance(1.0f);
  EXPECT_NEAR(m->GetPhase(), 1.0f, 1e-6f);
  m->SetPhase(1.0f - 0.5f * rate);
  m->Advance(1.0f);
  EXPECT_NEAR(m->GetPhase(), 0.5f * rate, 1e-6f);
  EXPECT_EQ(m->GetTimeRemaining(), kNeverEnds);
  EXPECT_EQ(m->GetSequenceId(), g->handle);
  SequenceInstance::Release(m);
}

TEST_F(MoveGroupTest, AnInstanceStartsAtItsRelativeDirectionAndWritesItsState) {
  const MoveGroup* g = Group("PHASE_MOVEGROUP");
  auto* m = NewInstance<MoveGroupInstance>(g, 0.25f, 3.0f, 0.4f);
  m->AddRef();
  const float at[3] = {10.0f, 0.0f, 20.0f};
  m->Start(at, 0.1f);
  EXPECT_FLOAT_EQ(m->GetMoveDirection(), 0.35f);
  EXPECT_FLOAT_EQ(m->GetBodyHeading(), 0.1f);
  EXPECT_FLOAT_EQ(m->GetPhase(), 0.4f);
  m->Advance(1.0f);
  // Strafing right: the side ladder's minimum 0 and maximum 5 leave the speed alone.
  EXPECT_FLOAT_EQ(m->GetSpeed(), 3.0f);
  EXPECT_NEAR(Dist(m->GetPosition(), at), 3.0f, 1e-4f);
  std::uint8_t bytes[32];
  StateCursor cursor{bytes, sizeof bytes};
  m->WriteState(&cursor);
  ASSERT_EQ(cursor.bytes, 20u);
  std::uint32_t handle;
  float words[4];
  std::memcpy(&handle, bytes, 4);
  std::memcpy(words, bytes + 4, 16);
  EXPECT_EQ(handle, g->handle);
  EXPECT_FLOAT_EQ(words[0], 3.0f);
  EXPECT_FLOAT_EQ(words[1], m->GetPhase());
  EXPECT_FLOAT_EQ(words[2], 0.1f);
  EXPECT_FLOAT_EQ(words[3], 0.35f);
  // Its pose evaluates (four clips blended, two ladders of two clips), and its
  // state record rebuilds the same pose.
  AnimHandleCache caches[kActorCaches];
  for (int i = 0; i < kActorCaches; ++i) caches[i].Init(&playback_, 1 << i);
  PoseNode* node = playback_.TakePoseNode(nullptr);
  m->Evaluate(node, caches, 0);
  EXPECT_NE(node->slots[0], nullptr);
  PoseBuffer live{}, rebuilt{};
  for (int b = 0; b < kPoseBones; ++b) live.bones[b] = rebuilt.bones[b] = animtest::StandardBindPose()[static_cast<std::size_t>(b)];
  engine_.SetRestPose(&live);
  engine_.SetRestPose(&rebuilt);
  engine_.EvaluatePoseNode(node, &live, false, 0.0f);
  playback_.ClearPoseNode(node);
  ASSERT_TRUE(EvaluateMoveGroupState(handle, words[0], words[1], words[2], words[3], node, caches, 0));
  engine_.EvaluatePoseNode(node, &rebuilt, false, 0.0f);
  for (int b = 0; b < kBodyBones; ++b)
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(live.bones[b].rotation[k], rebuilt.bones[b].rotation[k]) << b;
  EXPECT_FALSE(EvaluateMoveGroupState(bank_->FindByName("M_STAND")->handle, 0, 0, 0, 0, node, caches, 0));
  playback_.ReleasePoseNode(node);
  for (auto& c : caches) c.Clear();
  SequenceInstance::Release(m);
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 0u);
}

TEST_F(MoveGroupTest, MoveGroupTransitionsStartTheirGroupOrAGrouplessInstance) {
  const Sequence* turn = Seq("RUN_TURN_90_R_A");
  SequenceInstance* next = nullptr;
  turn->GetTransition()->CreateInstance(&next);
  ASSERT_NE(next, nullptr);
  MoveGroupInstanceBase* m = AsMoveGroupInstance(next);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetMoveGroup(), Group("PHASE_MOVEGROUP"));
  EXPECT_FLOAT_EQ(m->GetSpeed(), 6.0f);
  EXPECT_FLOAT_EQ(m->GetPhase(), 0.5f);
  SequenceInstance::Release(next);
  // A transition whose target is no move group makes an instance that plays nothing.
  MoveGroupInstanceData data;
  data.target = bank_->FindByName("M_STAND")->handle;
  data.bank = bank_;
  data.speed = 2.0f;
  data.CreateInstance(&next);
  ASSERT_NE(next, nullptr);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  next->Start(origin, 0.0f);
  next->Advance(1.0f);
  EXPECT_EQ(AsMoveGroupInstance(next)->GetMoveGroup(), nullptr);
  EXPECT_FLOAT_EQ(next->GetPosition()[2], 2.0f);
  SequenceInstance::Release(next);
}

TEST_F(MoveGroupTest, ABlendInstanceChoosesItsGroupByDirectionAndCrossFadesOnEachChange) {
  auto* list = static_cast<const SequenceList*>(bank_->FindByName("ORGANIC_DEFENSE_MMG"));
  ASSERT_NE(list, nullptr);
  const MoveGroup* forward = Group("ORGANIC_FWD_MG");
  const MoveGroup* back = Group("ORGANIC_BACK_MG");
  auto* b = NewInstance<MoveGroupBlendInstance>(list, &playback_, 0.0f, 2.0f, 0.0f);
  b->AddRef();
  // The nearest centre to -d.
  EXPECT_EQ(b->ChooseGroup(2.0f, 0.0f), forward);
  EXPECT_EQ(b->ChooseGroup(2.0f, 0.5f), back);
  EXPECT_EQ(b->ChooseGroup(2.0f, 0.4f), back);
  // Too fast for the nearest group: one within its range that reaches the speed better.
  EXPECT_EQ(b->ChooseGroup(6.0f, 0.3f), forward) << "at the edge of its range and faster";
  EXPECT_EQ(b->ChooseGroup(6.0f, 0.35f), back) << "the forward group's centre lies beyond its range";
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  b->Start(origin, 0.0f);
  EXPECT_EQ(b->GetMoveGroup(), forward);
  b->SetSpeed(2.0f);
  // Each tick the motion target swings between ahead and behind: every change cross-fades over 10 ticks.
  for (int k = 0; k < 4; ++k) {
    b->SetMoveDirection(k % 2 ? 0.0f : 0.5f);
    b->Advance(1.0f);
    EXPECT_EQ(b->GetMoveGroup(), k % 2 ? forward : back) << k;
    EXPECT_FLOAT_EQ(b->mixer->current->duration, 10.0f);
  }
  EXPECT_EQ(b->GetSequence(), list);
  EXPECT_EQ(b->GetSequenceId(), b->GetMoveGroup()->handle);
  EXPECT_TRUE(b->IsFromBank(bank_));
  SequenceInstance::Release(b);
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 0u);
}

TEST_F(MoveGroupTest, MemberInstancesPickTheirSetByHeightAndTurnAndFollowOn) {
  auto* list = static_cast<const SequenceList*>(bank_->FindByName("J_TRAP_CP"));
  ASSERT_NE(list, nullptr);
  bool inRange = false;
  EXPECT_EQ(FindMember(list, 0.0f, 0.0f, &inRange), bank_->FindByName("J_TRAP_SET_0"));
  EXPECT_TRUE(inRange);
  EXPECT_EQ(FindMember(list, 0.0f, 0.24f, &inRange), bank_->FindByName("J_TRAP_SET_R"));
  EXPECT_TRUE(inRange);
  EXPECT_EQ(FindMember(list, 0.0f, -0.45f, &inRange), bank_->FindByName("J_TRAP_SET_L"));
  EXPECT_FALSE(inRange) << "outside the set's tolerance";
  EXPECT_EQ(FindSequence(list, 40.0f, 0.0f), Seq("J_TRAP_0_HI"));
  EXPECT_EQ(FindSequence(list, 5.0f, 0.0f), Seq("J_TRAP_0_LO"));
  // Played: it runs the set's root motion and ends with the set's first sequence.
  auto* m = NewInstance<MoveGroupMemberInstance>(list, 0.0f, 0.25f, 1.0f, 0.0f, false);
  m->AddRef();
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  m->Start(origin, 0.0f);
  float end = Seq("J_TRAP_90R")->GetEndTime();
  EXPECT_FLOAT_EQ(m->GetTimeRemaining(), end);
  for (int t = 0; t < 8; ++t) m->Advance(1.0f);
  EXPECT_NEAR(m->GetSpeed(), 3.0f, 0.1f) << "the chord of a curved path";
  EXPECT_GT(m->GetHeading(), 0.1f) << "the turning trap turns";
  EXPECT_EQ(m->GetSequenceId(), Seq("J_TRAP_90R")->handle);
  SequenceInstance* next = nullptr;
  m->GetNext(&next);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetType(), kInstanceMoveGroup) << "its own transition starts the dribble group";
  SequenceInstance::Release(next);
  SequenceInstance::Release(m);
}

TEST_F(MoveGroupTest, AMemberWithoutTransitionContinuesWithAFreshMemberOfItsList) {
  tools::AlBank source = ActorBankSource([](tools::AlBank& bank) {
    auto with = [](tools::AlEntry e, float p) {
      e.properties = {tools::AlProperty::Floats(42, 0, {p}), tools::AlProperty::Floats(21, 0, {0.0f, 0.1f, 0.1f})};
      return e;
    };
    auto index = static_cast<std::uint16_t>(bank.entries.size());
    bank.entries.push_back(with(SeqEntry("X_LOW", "WALK", 32), 0.0f));
    bank.entries.push_back(with(SeqEntry("X_HIGH", "RUN", 24), 10.0f));
    tools::AlEntry set;
    set.type = 3;
    set.name = "X_SET";
    set.members = {index, static_cast<std::uint16_t>(index + 1)};
    bank.entries.push_back(set);
    tools::AlEntry list;
    list.type = 6;
    list.name = "X_LIST";
    list.members = {static_cast<std::uint16_t>(index + 2)};
    bank.entries.push_back(list);
  });
  SequenceBank* bank = LoadBank(source);
  auto* list = static_cast<const SequenceList*>(bank->FindByName("X_LIST"));
  ASSERT_NE(list, nullptr);
  auto* m = NewInstance<MoveGroupMemberInstance>(list, 2.0f, 0.0f, 2.0f, 5.0f, true);
  m->AddRef();
  SequenceInstance* next = nullptr;
  m->GetNext(&next);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->GetType(), kInstanceMoveGroupMember);
  auto* again = static_cast<MoveGroupMemberInstance*>(next);
  EXPECT_EQ(again->list, list);
  EXPECT_FLOAT_EQ(again->time, 0.0f);
  EXPECT_FLOAT_EQ(again->rate, 2.0f);
  EXPECT_TRUE(again->mirror);
  EXPECT_FLOAT_EQ(again->askedSpeed, 2.0f);
  SequenceInstance::Release(next);
  SequenceInstance::Release(m);
}

TEST_F(MoveGroupTest, ElementsAndMembersOfTheWrongTypeAreDropped) {
  tools::AlBank source = ActorBankSource([](tools::AlBank& bank) {
    auto index = static_cast<std::uint16_t>(bank.entries.size());
    bank.entries.push_back(SeqEntry("Y_WALK", "WALK", 32));
    tools::AlEntry ladder;
    ladder.type = 4;
    ladder.name = "Y_LADDER";
    ladder.members = {index, 15 /* the blend set "SHOT_SET" */, 9999};
    bank.entries.push_back(ladder);
    tools::AlEntry group;
    group.type = 5;
    group.name = "Y_GROUP";
    group.members = {static_cast<std::uint16_t>(index + 1), 0 /* M_STAND, a sequence */};
    bank.entries.push_back(group);
  });
  SequenceBank* bank = LoadBank(source);
  ASSERT_TRUE(PrepareLocomotion(bank));
  auto* ladder = static_cast<const SpeedLadder*>(bank->FindByName("Y_LADDER"));
  EXPECT_EQ(ladder->count, 1);
  auto* group = static_cast<const MoveGroup*>(bank->FindByName("Y_GROUP"));
  EXPECT_EQ(group->memberCount, 2) << "one ladder and its copy";
  EXPECT_TRUE(GroupUsable(group));
  EXPECT_NEAR(MoveGroupMaxSpeed(group, 0.3f), 2.5f, 0.02f);
  EXPECT_EQ(LadderSelect(ladder, 1.0f).lower, 0);
}

// The figures of a group are kept between calls; they follow the bank: a bank
// released and another loaded (often into the same memory) answers with its
// own clips' speeds, and a repeated question gets the same answer.
TEST_F(MoveGroupTest, AGroupsKeptFiguresFollowItsBankWhenAnotherTakesItsPlace) {
  float speeds[2] = {0.0f, 0.0f};
  for (int k = 0; k < 2; ++k) {
    SequenceBank* bank = LoadBank(GroupSource({k == 0 ? "RUN" : "WALK"}));
    ASSERT_NE(bank, nullptr);
    auto* g = static_cast<const MoveGroup*>(bank->FindByName("Z_GROUP"));
    auto* ladder = static_cast<const SpeedLadder*>(bank->FindByName("Z_LADDER"));
    ASSERT_TRUE(GroupUsable(g));
    speeds[k] = MoveGroupMaxSpeed(g, 0.1f);
    EXPECT_EQ(speeds[k], LadderMaxSpeed(ladder)) << k;
    EXPECT_EQ(MoveGroupMaxSpeed(g, 0.1f), speeds[k]) << k;
    EXPECT_EQ(MoveGroupMinSpeed(g, 0.1f), LadderMinSpeed(ladder)) << k;
    EXPECT_EQ(MoveGroupCycleLength(g, 0.1f, 1.0f), LadderCycleDuration(ladder, 1.0f)) << k;
    banks_.pop_back();
    SequenceBank::Release(bank);
  }
  EXPECT_NE(speeds[0], speeds[1]) << "a walk is slower than a run";
}

}  // namespace
}  // namespace actortest
