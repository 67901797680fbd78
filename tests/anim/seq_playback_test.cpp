// Sequence playback (timeline, root motion, pose trees), blend sets, clips,
// clip variants and the mixer.
#include <cmath>

#include "platform/mathutil.h"
#include "seq_testdata.h"
#include "tools/body_pose.h"

namespace seqtest {
namespace {

using PlaybackTest = SeqTest;

// A vector (x, z) of the sequence's frame seen from a figure facing heading h.
void turnBy(float h, float* x, float* z) {
  // Length and angle are both taken before either output is written, since each result depends on
  // both inputs. Angles are in revolutions and measured from +z towards +x: (0, 1) turned by 0.25
  // gives r = 1, a = 0.25 and so (1, 0).
  float r = std::sqrt(*x * *x + *z * *z);
  float a = MATH_atan2Rev(*x, *z) + h;
  *x = r * MATH_sinRev(a);
  *z = r * MATH_cosRev(a);
}

// START_RUN has a segment entry at tick 12 and a last fade of 4 ticks; TURN_90 ends at tick 26.
// The checks sit on both sides of those ticks, because an off-by-one in the lookup shows only
// there.
TEST_F(PlaybackTest, TheTimelineSwitchesSegmentsAtTheirEntryAndEndsBeforeTheLastFade) {
  SequenceBank* bank = loadGenerated();
  Sequence* s = seq(bank, "START_RUN");
  // An entry belongs to the segment that begins there: 11.99 is still segment 0 and 12.0 is
  // already segment 1. A time before the start falls back to segment 0 instead of giving an
  // invalid index.
  EXPECT_EQ(s->SegmentAt(11.99f), 0);
  EXPECT_EQ(s->SegmentAt(12.0f), 1);
  EXPECT_EQ(s->SegmentAt(-3.0f), 0);
  EXPECT_FLOAT_EQ(s->GetEndTime(), 32.0f);
  // The full end lies one fade after the end time, 32 + 4 = 36. A follower starts at 32 while this
  // sequence fades out over the remaining 4 ticks.
  EXPECT_FLOAT_EQ(s->GetFullEndTime(), 36.0f);
  // The end turn counts only from the end time on.
  Sequence* turn = seq(bank, "TURN_90");
  // The heading steps by the whole end turn at tick 26. The tolerance of 1e-3 leaves room for what
  // the animation itself turns in the 0.01 tick between the two samples.
  EXPECT_NEAR(turn->HeadingAt(26.0f, false) - turn->HeadingAt(25.99f, false), turn->EndTurn(), 1e-3);
  EXPECT_FLOAT_EQ(turn->HeadingAt(40.0f, false), turn->HeadingAt(26.0f, false)) << "clamped to the end time";
  // An empty interval must turn by exactly zero, even with both ends at the same time inside the
  // sequence, so a step of no length adds no heading.
  EXPECT_EQ(turn->GetTurnBetween(7.0f, 7.0f, false), 0.0f);
}

// Forward is +z and left is +x. Mirroring negates x and the heading and leaves z alone, and the
// checks compare the argument's mirror with the mirror stored in a segment.
TEST_F(PlaybackTest, RootMotionFollowsTheGroundTrackAndMirrorsSideways) {
  SequenceBank* bank = loadGenerated();
  float x, y, z;
  // WALK_F covers 40 units in 16 ticks, which is the 2.5 a tick that the clip and actor tests
  // count on. WALK_B covers 48 in 32 ticks, so 1.5 a tick backwards.
  seq(bank, "WALK_F")->PositionAt(16.0f, false, &x, &y, &z);
  EXPECT_NEAR(x, 0.0f, 1e-4);
  EXPECT_EQ(y, 0.0f);
  EXPECT_NEAR(z, 40.0f, 1e-3);
  seq(bank, "WALK_B")->PositionAt(32.0f, false, &x, &y, &z);
  EXPECT_NEAR(z, -48.0f, 1e-3);
  seq(bank, "RUN_B")->PositionAt(16.0f, false, &x, &y, &z);
  EXPECT_NEAR(z, -48.0f, 1e-3) << "rate 2 covers the animation twice as fast";
  Sequence* turn = seq(bank, "TURN_90");
  Sequence* mirrored = seq(bank, "TURN_90_M");
  // These times all lie before the end time of 26, so the end turn plays no part and the figures
  // come from the ground track alone.
  for (float t : {8.0f, 13.0f, 20.0f, 25.0f}) {
    float mx, my, mz, ux, uy, uz;
    turn->PositionAt(t, false, &ux, &uy, &uz);
    turn->PositionAt(t, true, &mx, &my, &mz);
    EXPECT_GT(ux, 0.0f) << "a left turn drifts to +x";
    EXPECT_NEAR(mx, -ux, 1e-4);
    EXPECT_NEAR(mz, uz, 1e-4);
    EXPECT_NEAR(turn->HeadingAt(t, true), -turn->HeadingAt(t, false), 1e-6);
    // A segment's own mirror bit flips it again.
    EXPECT_NEAR(mirrored->HeadingAt(t, true), turn->HeadingAt(t, false), 1e-6);
    // Here the mirror bit of the segment acts alone, so the sideways drift must equal that of the
    // plain turn played with the mirror argument.
    mirrored->PositionAt(t, false, &mx, &my, &mz);
    EXPECT_NEAR(mx, -ux, 1e-4);
  }
  float body[3];
  seq(bank, "WALK_F")->GetOffsetAt(0.0f, false, body);
  // The walk bobs 1 below the pelvis height at its key 0 and its key 4.
  const float hip = tools::bodypose::kHip;
  EXPECT_NEAR(body[1], hip - 1.0f, 0.05f) << "the body track's height";
  // Keys are four ticks apart, so tick 16 is key 4, at the low point of the bob, and tick 8 is key
  // 2, back at the full pelvis height.
  EXPECT_NEAR(seq(bank, "WALK_F")->GetBodyHeightAt(16.0f), hip - 1.0f, 0.05f);
  EXPECT_NEAR(seq(bank, "WALK_F")->GetBodyHeightAt(8.0f), hip, 0.05f);
}

// An adjustment is a displacement spread over a window of ticks. GetAdjustment gives the part that
// falls between an earlier and a later time, and PositionAt adds the part gathered since tick 0 to
// the ground track.
TEST_F(PlaybackTest, AdjustmentsAddTheirShareInTheSequencesOwnFrame) {
  tools::AlBank b = tools::testSequenceBank();
  // A window without length has no slope to spread its 100 units over, so dividing by its length
  // must be avoided. Entry 1 is WALK_F, and the zero results at the end of the test depend on this
  // entry.
  b.entries[1].adjustments.push_back({0, 6, 6, 100.0f, 100.0f, 0});  // start = end: nothing
  SequenceBank* bank = load(animlistOf(b));
  Sequence* s = seq(bank, "START_RUN");
  float dx, dz;
  // The later time comes first and the earlier one second. START_RUN moves 4 units sideways in
  // all: 2 fall between ticks 0 and 5, and the other 2 between 5 and 20.
  s->GetAdjustment(5.0f, 0.0f, false, &dx, &dz);
  EXPECT_FLOAT_EQ(dx, 2.0f);
  EXPECT_FLOAT_EQ(dz, 0.0f);
  // Mirroring flips the sideways part of an adjustment just as it flips the sideways part of the
  // ground track, or the two would pull apart in a mirrored clip.
  s->GetAdjustment(5.0f, 0.0f, true, &dx, &dz);
  EXPECT_FLOAT_EQ(dx, -2.0f);
  s->GetAdjustment(20.0f, 5.0f, false, &dx, &dz);
  EXPECT_FLOAT_EQ(dx, 2.0f);
  float x, y, z;
  s->PositionAt(10.0f, false, &x, &y, &z);
  // All 4 units of the adjustment have been added by tick 10, while z holds the walk's own 10 *
  // 2.5 = 25.
  EXPECT_NEAR(x, 4.0f, 1e-4);
  EXPECT_NEAR(z, 25.0f, 1e-3);
  // The interval from 0 to 30 passes right over tick 6, where the window without length sits, and
  // still yields nothing of its 100 units.
  seq(bank, "WALK_F")->GetAdjustment(30.0f, 0.0f, false, &dx, &dz);
  EXPECT_EQ(dx, 0.0f);
  EXPECT_EQ(dz, 0.0f);
}

// Root headings and positions are kept by their arguments: a bank released and
// another loaded in its place (the heap hands the same block back) must answer
// with its own data, not the figures kept for the old one.
TEST_F(PlaybackTest, RootFiguresFollowABankLoadedWhereAReleasedOneWas) {
  SequenceBank* first = loadGenerated();
  Sequence* s = seq(first, "START_RUN");
  float x0, y0, z0;
  s->PositionAt(10.0f, false, &x0, &y0, &z0);
  // Tick 20 lies in the second segment, whose heading offset is changed in the second bank, while
  // the position at tick 10 depends on the changed adjustment. One figure of each kind is thus
  // compared.
  const float h0 = s->HeadingAt(20.0f, false);
  // After the release both the bank and s are gone. The address is kept for comparison and is not
  // read through; x0 and h0 are plain copies and stay usable.
  const float* address = reinterpret_cast<const float*>(s);
  SequenceBank::Release(first);
  banks_.clear();

  tools::AlBank b = tools::testSequenceBank();
  b.entries[6].adjustments[0].dx += 60.0f;  // whole by t = 10; the layout stays as it was
  b.entries[6].segments[1].headingOffset += 0.125f;  // from t = 12 on
  SequenceBank* second = load(animlistOf(b));
  Sequence* t = seq(second, "START_RUN");
  float x1, y1, z1;
  t->PositionAt(10.0f, false, &x1, &y1, &z1);
  // The heap need not hand back the same block, so the address is reported in the message and not
  // asserted. The figures must be right in both cases.
  EXPECT_NEAR(x1 - x0, 60.0f, 1e-3) << (reinterpret_cast<const float*>(t) == address ? "same address" : "moved");
  // The raw difference of two headings can be a whole revolution off when one of them has wrapped,
  // hence WrapAngle before the comparison.
  EXPECT_NEAR(WrapAngle(t->HeadingAt(20.0f, false) - h0), 0.125f, 1e-6);
}

// A clip gathers its motion step by step, while PositionAt and HeadingAt answer for a time
// directly. After a full play both must agree, whatever the rate, the mirror and the starting
// heading.
TEST_F(PlaybackTest, AClipPlaysRootMotionThatAgreesWithPositionAtAndHeadingAt) {
  SequenceBank* bank = loadGenerated();
  struct Case {
    const char* name;
    float rate;
    bool mirror;
    float heading;
  };
  const Case cases[] = {{"TURN_90", 1.0f, false, 0.1f},
                        {"TURN_90", 1.0f, true, -0.3f},
                        {"START_RUN", 1.0f, false, 0.45f},
                        {"TURN_90", 2.0f, false, 0.0f},
                        {"WALK_B", 0.5f, true, 0.2f}};
  for (const Case& c : cases) {
    Sequence* s = seq(bank, c.name);
    ClipInstance* clip = NewInstance<ClipInstance>(s, c.rate, 0.0f, c.mirror);
    ASSERT_NE(clip, nullptr);
    SequenceInstance* hold = nullptr;
    SequenceInstance::Assign(&hold, clip);
    // A start away from the origin, together with the headings in the table, shows whether the
    // motion is turned first and moved afterwards.
    const float start[3] = {5.0f, 0.0f, -7.0f};
    clip->Start(start, c.heading);
    const float end = s->GetEndTime();
    // Time remaining counts ticks of play, not sequence time: TURN_90 ends at 26, so at rate 2 it
    // has 13 ticks left.
    EXPECT_NEAR(clip->GetTimeRemaining(), end / c.rate, 1e-4) << c.name;
    int steps = 0;
    while (clip->GetTimeRemaining() > 1e-4f) {
      // The last step is cut to what remains, so the clip stops on its end time and not beyond it.
      // The 1e-4 in the loop condition keeps rounding from leaving endless tiny steps.
      clip->Advance(std::fmin(1.0f, clip->GetTimeRemaining()));
      ++steps;
    }
    // Rounding in the time remaining may add or save one short step, so a difference of one is
    // accepted.
    EXPECT_NEAR(static_cast<float>(steps), std::ceil(end / c.rate), 1.0f);
    float x, y, z;
    s->PositionAt(end, c.mirror, &x, &y, &z);
    // PositionAt answers in the sequence's own frame. Its vector has to be turned by the starting
    // heading before the starting position is added.
    turnBy(c.heading, &x, &z);
    EXPECT_NEAR(clip->position[0], 5.0f + x, 2e-3) << c.name << " rate " << c.rate;
    EXPECT_NEAR(clip->position[2], -7.0f + z, 2e-3) << c.name << " rate " << c.rate;
    EXPECT_NEAR(WrapAngle(clip->GetHeading() - c.heading - s->HeadingAt(end, c.mirror)), 0.0f, 1e-4) << c.name;
    // The reference in hold is the one that keeps the clip alive; releasing it returns the pool
    // item before the next case asks for one.
    SequenceInstance::Release(hold);
  }
}

TEST_F(PlaybackTest, ClipsClampTheirStartAndKnowWhatFollows) {
  SequenceBank* bank = loadGenerated();
  Sequence* walk = seq(bank, "WALK_F");
  SequenceInstance* hold = nullptr;
  ClipInstance* early = NewInstance<ClipInstance>(walk, 1.0f, -5.0f, false);
  SequenceInstance::Assign(&hold, early);
  // The start time is clamped to the sequence's range, -5 to 0 here and 99 to the walk's end at 32
  // below, while the time field keeps the raw argument.
  EXPECT_EQ(early->startTime, 0.0f);
  EXPECT_EQ(early->time, -5.0f) << "the time holds the given value until Start";
  ClipInstance* late = NewInstance<ClipInstance>(walk, 1.0f, 99.0f, true);
  EXPECT_EQ(late->startTime, 32.0f);
  const float origin[3] = {0, 0, 0};
  early->Start(origin, 0.25f);
  EXPECT_EQ(early->time, 0.0f);
  EXPECT_NEAR(early->GetSpeed(), 2.5f, 1e-3);
  EXPECT_NEAR(early->GetMoveDirection(), 0.25f, 1e-5);
  early->Advance(2.0f);
  EXPECT_NEAR(early->GetSpeed(), 2.5f, 1e-3);
  EXPECT_NEAR(early->position[0], 5.0f, 1e-3) << "walking along +x at heading 0.25";
  const float before = early->speed;
  early->Advance(0.0f);
  // A step of length zero has no distance per tick to derive a speed from, so the last speed must
  // survive it.
  EXPECT_EQ(early->speed, before) << "Advance(0) keeps the speed";
  // Without a transition a clip loops from 0 with its rate and mirror.
  SequenceInstance* next = nullptr;
  late->GetNext(&next);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetSequence(), walk);
  // GetNext hands over an instance that already carries one reference for the caller, unlike
  // NewInstance, whose result starts at zero. Each follower must be released before next is used
  // again.
  EXPECT_EQ(next->refs, 1);
  EXPECT_TRUE(static_cast<ClipInstance*>(next)->mirror);
  EXPECT_EQ(static_cast<ClipInstance*>(next)->startTime, 0.0f);
  SequenceInstance::Release(next);
  SequenceInstance::Release(late);  // never held: its count goes below one
  // A clip transition starts its target at the transition's start time.
  ClipInstance* start = NewInstance<ClipInstance>(seq(bank, "START_RUN"), 2.0f, 0.0f, false);
  start->GetNext(&next);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetSequence(), seq(bank, "RUN_F"));
  EXPECT_EQ(next->GetRate(), 2.0f);
  SequenceInstance::Release(next);
  // The rate shortens the playing time, 32 / 2 = 16 ticks, but not the blend out, which stays at
  // the 4 ticks of the fade.
  EXPECT_FLOAT_EQ(start->GetBlendOutTime(), 4.0f);
  EXPECT_FLOAT_EQ(start->GetTimeRemaining(), 16.0f);
  SequenceInstance::Release(start);
  // A move-group transition starts its move group.
  ClipInstance* tackle = NewInstance<ClipInstance>(seq(bank, "TACKLE_A"), 1.0f, 0.0f, false);
  tackle->GetNext(&next);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetType(), kInstanceMoveGroup);
  EXPECT_EQ(next->GetSequence(), bank->FindByName("PHASE_MOVEGROUP"));
  EXPECT_FLOAT_EQ(next->GetSpeed(), 6.0f);
  SequenceInstance::Release(next);
  SequenceInstance::Release(tackle);
  SequenceInstance::Release(hold);
  // A count other than zero here means that one of the instances above kept a reference too many.
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 0u);
}

// The mixer holds a current child and at most one other that fades out. The steps build on each
// other: first child, linear blend, replacement during a blend, pose tree, heading, and a switch
// without a blend.
TEST_F(PlaybackTest, TheMixerCrossFadesByItsWeightRules) {
  SequenceBank* bank = loadGenerated();
  MixerInstance* mixer = NewInstance<MixerInstance>(&playback_);
  SequenceInstance* hold = nullptr;
  SequenceInstance::Assign(&hold, mixer);
  // The clips come back with no reference. The mixer takes its own in BlendTo, so the test must
  // not release them.
  auto clip = [&](const char* name) { return NewInstance<ClipInstance>(seq(bank, name), 1.0f, 0.0f, false); };
  const float at[3] = {1, 2, 3};
  mixer->Start(at, 0.3f);
  // A mixer without children has no sequence to name and answers with all bits set, and with no
  // time left.
  EXPECT_EQ(mixer->GetSequenceId(), 0xFFFFFFFFu);
  EXPECT_EQ(mixer->GetTimeRemaining(), 0.0f);
  // The first child takes over at once.
  ClipInstance* walk = clip("WALK_F");
  mixer->BlendTo(walk, 0.3f, 10.0f);
  // With nothing to fade from, the duration of 10 is ignored; the figure would otherwise start at
  // weight 0 with no other child to fill the rest.
  EXPECT_EQ(mixer->CurrentWeight(), 1.0f);
  EXPECT_EQ(walk->position[2], 3.0f) << "started at the mixer's position";
  // A blend grows linearly over its duration.
  ClipInstance* run = clip("RUN_F");
  mixer->BlendTo(run, 0.1f, 10.0f);
  EXPECT_EQ(mixer->CurrentChild(), run);
  EXPECT_EQ(mixer->OtherChild(), walk);
  EXPECT_EQ(mixer->CurrentWeight(), 0.0f);
  mixer->Advance(3.0f);
  EXPECT_FLOAT_EQ(mixer->CurrentWeight(), 0.3f);
  EXPECT_NEAR(walk->time, 3.0f, 1e-6) << "the fading child keeps playing";
  EXPECT_FLOAT_EQ(mixer->GetHeading(), run->GetHeading());
  // At 0.3 a new child reuses the current slot; the old other child keeps fading.
  ClipInstance* turn = clip("TURN_90");
  mixer->BlendTo(turn, 0.1f, 5.0f);
  // At 0.3 the running clip weighs less than the walk's 0.7, so it is the one given up. Dropping
  // the walk instead would make the pose jump further.
  EXPECT_EQ(mixer->OtherChild(), walk);
  EXPECT_EQ(mixer->CurrentChild(), turn);
  EXPECT_EQ(mixer->CurrentWeight(), 0.0f);
  // The tree: the current child, blended with the other by 1 - the current weight.
  mixer->Advance(1.0f);
  Caches caches(&playback_);
  PoseNode* node = engine_.TakePoseNode(nullptr);
  mixer->Evaluate(node, caches.c, 0);
  ASSERT_NE(node->slots[0], nullptr);
  EXPECT_EQ(node->slots[0]->kind, kNodeBlend);
  // One tick of five puts the current weight at 0.2. The node stores the share of its second side,
  // the fading child, so 0.8 is expected.
  EXPECT_FLOAT_EQ(node->slots[0]->weight, 1.0f - 0.2f);
  engine_.ReleasePoseNode(node);
  // SetHeading keeps the two children's relative heading.
  const float relative = WrapAngle(walk->GetHeading() - turn->GetHeading());
  mixer->SetHeading(-0.4f);
  EXPECT_NEAR(turn->GetHeading(), -0.4f, 1e-6);
  EXPECT_NEAR(WrapAngle(walk->GetHeading() - turn->GetHeading()), relative, 1e-6);
  // A blend of duration 0 switches at once and releases the old child.
  const std::uint32_t live = SequenceInstanceMemPool::Global()->InUse();
  ClipInstance* stand = clip("M_STAND");
  mixer->BlendTo(stand, 0.0f, 0.0f);
  EXPECT_EQ(mixer->CurrentWeight(), 1.0f);
  EXPECT_EQ(mixer->OtherChild(), nullptr);
  // The stand clip adds one item, and the two children it displaces, walk and turn, give theirs
  // back.
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), live + 1 - 2);
  EXPECT_EQ(mixer->GetSequence(), seq(bank, "M_STAND"));
  SequenceInstance* dominant = mixer->GetDominantChild();
  EXPECT_EQ(dominant, stand);
  // GetDominantChild returns a counted reference, so the caller has to release it although the
  // mixer still holds the same child.
  SequenceInstance::Release(dominant);
  EXPECT_TRUE(mixer->IsFromBank(bank));
  SequenceInstance::Release(hold);
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 0u);
}

TEST_F(PlaybackTest, PoseTreesFadeBetweenSegmentsOverTheBlendOfTheEarlierOne) {
  tools::AlBank b = tools::testSequenceBank();
  b.entries[11] = b.entries[6];  // a copy without the fade, as entry 11
  b.entries[11].name = "START_HARD";
  // The blend of the earlier segment governs the change into the next one, so clearing it on
  // segment 0 is enough to remove the fade at tick 12.
  b.entries[11].segments[0].blend = 0;
  b.entries[11].events.clear();
  SequenceBank* bank = load(animlistOf(b));
  Caches caches(&playback_);
  PoseNode* node = engine_.TakePoseNode(nullptr);
  Sequence* s = seq(bank, "START_RUN");
  s->EvaluatePose(0.0f, false, 14.0f, node, caches.c, false);
  ChannelNode* blend = node->slots[0];
  ASSERT_NE(blend, nullptr);
  ASSERT_EQ(blend->kind, kNodeBlend);
  // Tick 14 is 2 ticks into the fade of 4 that begins at 12, so the weight is 2 / 4. The walk goes
  // on at its own time 14, while the run counts from its entry, 14 - 12 = 2.
  EXPECT_FLOAT_EQ(blend->weight, 0.5f);
  EXPECT_EQ(blend->left->instance->record, engine_.FindAnimation("WALK"));
  EXPECT_FLOAT_EQ(blend->left->time, 14.0f);
  EXPECT_EQ(blend->right->instance->record, engine_.FindAnimation("RUN"));
  EXPECT_FLOAT_EQ(blend->right->time, 2.0f);
  // The node is reused for each evaluation; emptying it first makes slot 0 show the new tree and
  // not the one before.
  engine_.ClearPoseNode(node);
  s->EvaluatePose(0.0f, false, 12.0f, node, caches.c, false);
  EXPECT_FLOAT_EQ(node->slots[0]->weight, 0.0f) << "the fade starts at 0";
  engine_.ClearPoseNode(node);
  s->EvaluatePose(0.0f, false, 20.0f, node, caches.c, false);
  // The fade is over at 12 + 4 = 16, so at tick 20 the tree is the run alone, at 20 - 12 = 8.
  EXPECT_EQ(node->slots[0]->kind, kNodeBody);
  EXPECT_FLOAT_EQ(node->slots[0]->time, 8.0f);
  engine_.ClearPoseNode(node);
  seq(bank, "START_HARD")->EvaluatePose(0.0f, false, 14.0f, node, caches.c, false);
  EXPECT_EQ(node->slots[0]->kind, kNodeBody) << "a segment without blend switches at once";
  engine_.ReleasePoseNode(node);
}

TEST_F(PlaybackTest, BlendSetsInterpolateBetweenTheMembersThatBracketTheParameter) {
  SequenceBank* bank = loadGenerated();
  auto* set = static_cast<SequenceBlendSet*>(bank->FindByName("SHOT_SET"));
  Sequence* low = seq(bank, "SHOT_LOW");
  Sequence* high = seq(bank, "SHOT_HIGH");
  const Sequence *lower, *upper;
  float w;
  // At or beyond an end of the range both pointers name the same member and the weight is 0, so
  // callers can blend without a special case or a null check.
  set->FindPair(0.0f, &lower, &upper, &w);
  EXPECT_EQ(lower, low);
  EXPECT_EQ(upper, low);
  EXPECT_EQ(w, 0.0f);
  set->FindPair(0.25f, &lower, &upper, &w);
  EXPECT_EQ(lower, low);
  EXPECT_EQ(upper, high);
  EXPECT_FLOAT_EQ(w, 0.25f);
  set->FindPair(7.0f, &lower, &upper, &w);
  EXPECT_EQ(lower, high);
  EXPECT_EQ(w, 0.0f);
  // Pick rounds to the nearer member, and a tie at 0.5 goes to the lower one.
  EXPECT_EQ(set->Pick(0.5f), low);
  EXPECT_EQ(set->Pick(0.51f), high);
  float x, y, z;
  set->PositionAt(0.5f, 12.0f, false, &x, &y, &z);
  EXPECT_NEAR(z, 3.5f, 1e-3) << "halfway between 4 and 3";
  // A clip variant plays the interpolated root motion and loops as a variant.
  ClipVariantInstance* v = NewInstance<ClipVariantInstance>(set, 0.5f, 1.0f, 0.0f, false);
  SequenceInstance* hold = nullptr;
  SequenceInstance::Assign(&hold, v);
  const float origin[3] = {0, 0, 0};
  v->Start(origin, 0.0f);
  for (int i = 0; i < 20; ++i) v->Advance(1.0f);
  // The blended set moves 3.5 in 12 ticks, which is 7 in 24, so 20 ticks give about 5.83.
  EXPECT_NEAR(v->position[2], 7.0f * 20.0f / 24.0f, 0.05f);
  EXPECT_FLOAT_EQ(v->GetTimeRemaining(), 0.0f);
  EXPECT_EQ(v->CurrentSequence(), low);
  v->SetParameter(0.9f);
  EXPECT_EQ(v->CurrentSequence(), high);
  SequenceInstance* next = nullptr;
  v->GetNext(&next);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetType(), kInstanceClipVariant);
  EXPECT_EQ(next->GetTime(), 0.0f);
  SequenceInstance::Release(next);
  Caches caches(&playback_);
  PoseNode* node = engine_.TakePoseNode(nullptr);
  v->Evaluate(node, caches.c, 0);
  ASSERT_NE(node->slots[0], nullptr);
  EXPECT_EQ(node->slots[0]->kind, kNodeBlend);
  // The weight is the upper member's share and follows SetParameter at once, without a restart of
  // the variant.
  EXPECT_NEAR(node->slots[0]->weight, 0.9f, 1e-6);
  engine_.ReleasePoseNode(node);
  SequenceInstance::Release(hold);
}

}  // namespace
}  // namespace seqtest
