// The instance pool, reference counting, the angle helpers, the handle
// caches and the actor's handle list (root switches, callbacks, poses).
#include "seq_testdata.h"
#include "tools/body_pose.h"

namespace seqtest {
namespace {

using PoolTest = SeqTest;

// The pool is drained, asked once more, given a foreign pointer and then emptied. Its counters
// must stay exact through all of that.
TEST_F(PoolTest, ThePoolHandsOutItsItemsAndRefusesTheNextWithoutHarm) {
  SequenceInstanceMemPool* pool = SequenceInstanceMemPool::Global();
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(pool->Count(), kDefaultInstanceItems);
  std::vector<void*> items;
  for (std::uint32_t i = 0; i < kDefaultInstanceItems; ++i) {
    void* item = pool->Alloc(7);
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(pool->InfoOf(item)->type, 7u);
    // Serials count allocations from 1, so the check needs a pool from which nothing has been
    // taken before this test.
    EXPECT_EQ(pool->InfoOf(item)->serial, i + 1);
    items.push_back(item);
  }
  // Linked in address order.
  for (std::size_t i = 1; i < items.size(); ++i)
    EXPECT_EQ(static_cast<std::uint8_t*>(items[i]) - static_cast<std::uint8_t*>(items[i - 1]),
              static_cast<std::ptrdiff_t>(pool->ItemSize()));
  EXPECT_EQ(pool->Alloc(7), nullptr);
  SequenceBank* bank = loadGenerated();
  // NewInstance passes the refusal on as null and constructs nothing; its callers have to check.
  // Loading the bank needs no pool item, or it could not succeed here.
  EXPECT_EQ(NewInstance<ClipInstance>(seq(bank, "WALK_F"), 1.0f, 0.0f, false), nullptr);
  EXPECT_EQ(pool->InUse(), kDefaultInstanceItems);
  int dummy = 0;
  // The address lies outside the pool's items. Linking it into the free list would hand the stack
  // variable out later.
  pool->Free(&dummy);  // not an item: ignored
  EXPECT_EQ(pool->InUse(), kDefaultInstanceItems);
  pool->Free(items[17]);
  // With a single free item in the pool, the next allocation must return exactly that one. The
  // loop below then frees it along with the rest, since it is still in the list.
  EXPECT_EQ(pool->Alloc(9), items[17]);
  for (void* item : items) pool->Free(item);
  EXPECT_EQ(pool->InUse(), 0u);
  // Peak records the highest use and does not fall when items are freed.
  EXPECT_EQ(pool->Peak(), kDefaultInstanceItems);
}

TEST_F(PoolTest, AnInstanceLivesWhileItIsHeld) {
  SequenceBank* bank = loadGenerated();
  SequenceInstanceMemPool* pool = SequenceInstanceMemPool::Global();
  ClipInstance* clip = NewInstance<ClipInstance>(seq(bank, "WALK_F"), 1.0f, 0.0f, false);
  ASSERT_NE(clip, nullptr);
  // A new instance has no owner yet. The first Assign or AddRef makes one, and the item goes back
  // to the pool when the last owner lets go.
  EXPECT_EQ(clip->refs, 0);
  EXPECT_EQ(pool->InfoOf(clip)->type, 2u);
  SequenceInstance* a = nullptr;
  SequenceInstance* b = nullptr;
  SequenceInstance::Assign(&a, clip);
  SequenceInstance::Assign(&b, clip);
  EXPECT_EQ(clip->refs, 2);
  SequenceInstance::Assign(&a, nullptr);
  EXPECT_EQ(pool->InUse(), 1u);
  // The count is 1 at this point. Releasing before taking would drop it to 0 and free the clip
  // that is about to be assigned.
  SequenceInstance::Assign(&b, b);  // the new reference is taken before the old goes
  EXPECT_EQ(clip->refs, 1);
  SequenceInstance::Release(b);
  EXPECT_EQ(pool->InUse(), 0u);
  // Null is accepted, so a holder can be released without asking whether it was filled.
  SequenceInstance::Release(nullptr);
  // A mixer releases its children with itself.
  MixerInstance* mixer = NewInstance<MixerInstance>(&playback_);
  ASSERT_NE(mixer, nullptr);
  mixer->AddRef();
  mixer->BlendTo(NewInstance<ClipInstance>(seq(bank, "WALK_F"), 1.0f, 0.0f, false), 0.0f, 0.0f);
  // The blend of 8 ticks keeps the first clip alive as the fading child, which makes three items:
  // the mixer and two clips. Their sole references belong to the mixer.
  mixer->BlendTo(NewInstance<ClipInstance>(seq(bank, "RUN_F"), 1.0f, 0.0f, false), 0.0f, 8.0f);
  EXPECT_EQ(pool->InUse(), 3u);
  SequenceInstance::Release(mixer);
  EXPECT_EQ(pool->InUse(), 0u);
}

// Angles are in revolutions. WrapAngle maps into [-0.5, 0.5), so half a turn comes out negative,
// and WrapPhase maps into [0, 1). A phase just below 1, such as 0.99995, becomes 0, so rounding
// cannot pass for a nearly complete turn.
TEST(SeqAngles, WrapOctantsAndTurns) {
  struct Case {
    float in, angle, phase;
  };
  const Case cases[] = {{0.5f, -0.5f, 0.5f},   {-0.5f, -0.5f, 0.5f}, {1.25f, 0.25f, 0.25f},
                        {0.99995f, -5e-5f, 0.0f}, {-0.25f, -0.25f, 0.75f}, {0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(WrapAngle(c.in), c.angle, 1e-6) << c.in;
    EXPECT_NEAR(WrapPhase(c.in), c.phase, 1e-6) << c.in;
  }
  EXPECT_EQ(Octant(0.0f), 0);
  // Octants are centred on the multiples of 1/8, so the borders lie 1/16 = 0.0625 to each side:
  // 0.0624 is still octant 0, 0.0626 is octant 1 and -0.0626 is octant 7.
  EXPECT_EQ(Octant(0.0624f), 0);
  EXPECT_EQ(Octant(0.0626f), 1);
  EXPECT_EQ(Octant(-0.0626f), 7);
  // 0.95 is the same direction as -0.05 and lies within 0.0625 of straight ahead, so the octant
  // number has to wrap from 8 to 0.
  EXPECT_EQ(Octant(0.95f), 0);
  EXPECT_FALSE(InPhaseWindow(0.13f));
  EXPECT_TRUE(InPhaseWindow(0.63f));
  EXPECT_TRUE(InPhaseWindow(1.2f));
  EXPECT_FLOAT_EQ(GetTurnRateForSpeed(4.0f), 0.06f);
  EXPECT_FLOAT_EQ(GetTurnRateForSpeed(4.5f), 0.02f);
  // Speed over turn rate is the length of a full circle, 6 / 0.02 = 300 units; divided by two pi
  // it gives a radius of about 47.7.
  EXPECT_NEAR(GetTurnRadius(6.0f, 0.02f), 6.0f / 0.02f / (2.0f * 3.14159265f), 1e-3);
  const float a[3] = {1, 5, 2}, b[3] = {4, -7, 6};
  // The height difference of 12 is left out: the x and z differences of 3 and 4 give 5.
  EXPECT_FLOAT_EQ(DistanceXZ(a, b), 5.0f);
}

// Candidates are filtered by category and flags first. Among those left, the first in list order
// whose angle shares the octant of the wanted angle wins, and otherwise the one with the smallest
// angular distance.
TEST_F(PoolTest, BranchByAngleTakesTheFirstInTheOctantElseTheNearest) {
  tools::AlBank b;
  auto clip = [](const std::string& name, std::uint16_t category, float angle) {
    tools::AlEntry e;
    e.name = name;
    e.category = category;
    e.segments.push_back({"WALK", 0, 0, 32, 0, 0.0f, 1.0f, 0});
    // The first float of this property is the angle at which the clip is filed; the search
    // compares it with the angle asked for.
    e.properties.push_back(tools::AlProperty::Floats(21, 0, {angle, 0.1f, 0.1f}));
    return e;
  };
  b.entries = {clip("FROM", 1, 0.0f), clip("FAR", 2, 0.3f), clip("NEAR", 2, 0.02f), clip("NEARER", 2, 0.01f),
               clip("OTHER", 3, 0.0f)};
  b.entries[0].branchLists = {{2, 0}, {2, 2}};
  for (std::uint16_t target : {1, 2, 3, 4}) {
    tools::AlTransition t;
    t.kind = 1;
    t.target = target;
    b.branches.push_back(t);
  }
  SequenceBank* bank = load(animlistOf(b));
  ASSERT_NE(bank, nullptr);
  const Sequence* from = seq(bank, "FROM");
  // The targets are listed as FAR, NEAR, NEARER. Both 0.02 and 0.01 fall in octant 0, so the order
  // of the list decides and NEAR wins although NEARER fits better.
  EXPECT_EQ(FindBranchByAngle(from, bank, 0.0f, 2, 0), seq(bank, "NEAR")) << "first in the octant, not the closest";
  // 0.24 and 0.3 both round to octant 2, since 0.24 * 8 = 1.92 and 0.3 * 8 = 2.4.
  EXPECT_EQ(FindBranchByAngle(from, bank, 0.24f, 2, 0), seq(bank, "FAR"));
  // Half a turn is octant 4, which holds no candidate. FAR is 0.2 away and NEAR 0.48, so FAR is
  // taken.
  EXPECT_EQ(FindBranchByAngle(from, bank, 0.5f, 2, 0), seq(bank, "FAR")) << "nearest when no octant matches";
  EXPECT_EQ(FindBranchByAngle(from, bank, 0.0f, 3, 0), seq(bank, "OTHER"));
  // A flag argument of 0 switches the flag test off, as the calls above show; any other value
  // needs a shared bit, and without one the result is null.
  EXPECT_EQ(FindBranchByAngle(from, bank, 0.0f, 2, 4), nullptr) << "no entry shares a flag";
  EXPECT_EQ(FindBranchByAngle(from, bank, 0.0f, 9, 0), nullptr);
}

// A slot keeps a channel node with the animation it was made for, so that a repeated request finds
// keys already decoded. Get claims a slot for the current update, and Tick ages the slots and
// opens them again.
TEST_F(PoolTest, CachesReuseNodesAcrossUpdatesAndEvictTheOldest) {
  AnimHandleCache cache;
  cache.Init(&playback_, 1);
  PoseRef anims[5];
  const char* names[5] = {"WALK", "RUN", "STAND", "TURN", "WAVE"};
  for (int i = 0; i < 5; ++i) anims[i].body = engine_.FindAnimation(names[i]);
  const int freeNodes = engine_.FreeNodeCount();
  // Two requests in one update take two slots; after a tick the first is found again.
  ChannelNode* first = cache.Get(anims[0]);
  ChannelNode* second = cache.Get(anims[0]);
  // The first slot is already claimed in this update, so the same animation gets a node of its own
  // and the two can be sampled at different times.
  EXPECT_NE(first, second);
  cache.Tick(false);
  // The search runs in slot order, so equal requests in the next update receive the same nodes in
  // the same order.
  EXPECT_EQ(cache.Get(anims[0]), first);
  EXPECT_EQ(cache.Get(anims[0]), second);
  // With four slots in use, a new animation replaces the oldest slot.
  cache.Clear();
  // A tick after each request gives the four slots different ages, with slot 0 the oldest.
  for (int i = 0; i < 4; ++i) {
    cache.Get(anims[i]);
    cache.Tick(false);
  }
  cache.Get(anims[4]);
  EXPECT_EQ(cache.slots[0].key, anims[4]);
  // Equal ages: the lowest index goes.
  for (int i = 0; i < 4; ++i) cache.slots[i].age = 3;
  // Animation 0 was displaced by the fifth one above, so this is a miss and needs a slot to be
  // given up. The checks on slots 1 and 3 show that their neighbours stay as they were.
  cache.Get(anims[0]);
  EXPECT_EQ(cache.slots[0].key, anims[0]);
  EXPECT_EQ(cache.slots[1].key, anims[1]);
  EXPECT_EQ(cache.slots[3].key, anims[3]);
  // Expiry: a slot not asked for during 21 ticks is emptied; without expiry never.
  cache.Clear();
  // Clear has to give the channel nodes back to the engine; the count taken before the first
  // request reveals a leak.
  EXPECT_EQ(engine_.FreeNodeCount(), freeNodes);
  cache.Get(anims[0]);
  for (int i = 0; i < 20; ++i) cache.Tick(true);
  // After 20 ticks the slot is still held, and the next one empties it and frees its node.
  EXPECT_FALSE(cache.slots[0].key.empty());
  cache.Tick(true);
  EXPECT_TRUE(cache.slots[0].key.empty());
  EXPECT_EQ(engine_.FreeNodeCount(), freeNodes);
  cache.Get(anims[0]);
  for (int i = 0; i < 100; ++i) cache.Tick(false);
  EXPECT_FALSE(cache.slots[0].key.empty());
  cache.Clear();
}

// Runs one match tick of an actor: the root-end check, the transition pass
// over the time to the end, and the rest.
void tick(ActorAnimHandleList& actor, float step = 1.0f) {
  // CheckRootEnd splits the step into the time up to the root's end and the remainder. The first
  // Update plays up to the end and may switch, and the second plays the rest with whatever root is
  // then in place. Reversed, the follower would lose its share of the step.
  actor.CheckRootEnd(step);
  actor.Update(actor.timeToEnd, true);
  actor.Update(actor.remaining, false);
}

TEST_F(PoolTest, AClipThatEndsHandsTheBodyToItsFollowerWithItsBlend) {
  SequenceBank* bank = loadGenerated();
  ActorAnimHandleList actor(&playback_);
  ASSERT_TRUE(actor.Valid());
  const float start[3] = {10.0f, 0.0f, -4.0f};
  actor.SetPosition(start);
  ClipInstance* turn = NewInstance<ClipInstance>(seq(bank, "TURN_90"), 1.0f, 0.0f, false);
  actor.SetNextRoot(turn, 0.0f, 0.0f, nullptr, 0, 0);
  // Outside a callback, SetNextRoot takes effect at once and does not wait for an update.
  EXPECT_EQ(actor.root, turn);
  // A step of exactly the time remaining does not end the root.
  actor.CheckRootEnd(26.0f);
  // The end counts as passed when the step is longer than the time left. With 26 against 26 the
  // clip still shows its last pose; 26.5 splits into 26 and 0.5.
  EXPECT_FALSE(actor.rootEnded);
  actor.CheckRootEnd(26.5f);
  EXPECT_TRUE(actor.rootEnded);
  EXPECT_FLOAT_EQ(actor.timeToEnd, 26.0f);
  EXPECT_FLOAT_EQ(actor.remaining, 0.5f);
  for (int i = 0; i < 26; ++i) tick(actor);
  EXPECT_EQ(actor.root, turn) << "still playing at its end time";
  // No time is left on the turn, so the whole 1.5 falls to the follower, which explains the weight
  // of 1.5 / 6 below.
  tick(actor, 1.5f);
  ASSERT_NE(actor.root, turn);
  EXPECT_EQ(actor.root->GetSequence(), seq(bank, "M_STAND"));
  EXPECT_EQ(actor.body->OtherChild(), turn) << "the old clip fades out";
  EXPECT_NEAR(actor.body->CurrentWeight(), 1.5f / 6.0f, 1e-5);
  EXPECT_NEAR(actor.body->StartHeading(), 0.25f, 2e-3) << "the follower starts at the body's heading";
  // Together with the 1.5 already played this passes the 6 ticks of the blend, so the old clip
  // must be released.
  for (int i = 0; i < 6; ++i) tick(actor);
  EXPECT_EQ(actor.body->OtherChild(), nullptr);
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 2u) << "the body and its root";
}

// Chooses the next root by returning it. The returned instance must carry a reference, hence the
// AddRef, and the switch record takes the blend time and the callback for the following switch.
SequenceInstance* chooseRun(ActorAnimHandleList*, SequenceInstance*, RootSwitch* sw, std::uintptr_t data) {
  auto* bank = reinterpret_cast<SequenceBank*>(data);
  ClipInstance* run = NewInstance<ClipInstance>(bank->GetSequence(2), 1.0f, 0.0f, false);
  // A full pool yields null, which is returned as it is and must not be touched.
  if (run) run->AddRef();
  sw->blendTime = 3.0f;
  // Naming itself keeps the callback in place, so it is asked again when the new clip ends.
  sw->next = chooseRun;
  return run;
}

// Takes the other route: it stores the switch through the actor and returns null. The clip gets no
// reference here, since none is handed back.
SequenceInstance* deferWalk(ActorAnimHandleList* actor, SequenceInstance*, RootSwitch*, std::uintptr_t data) {
  auto* bank = reinterpret_cast<SequenceBank*>(data);
  ClipInstance* walk = NewInstance<ClipInstance>(bank->GetSequence(1), 1.0f, 0.0f, false);
  actor->SetNextRoot(walk, 0.125f, 2.0f, nullptr, 0, 0);  // inside the callback: kept pending
  return nullptr;
}

TEST_F(PoolTest, CallbacksChooseTheNextRootOrLeaveAPendingSwitch) {
  SequenceBank* bank = loadGenerated();
  ActorAnimHandleList actor(&playback_);
  // The run starts at 20 and ends at 24, so four ticks reach the end and the fifth plays the first
  // tick of its successor.
  actor.SetNextRoot(NewInstance<ClipInstance>(seq(bank, "RUN_F"), 1.0f, 20.0f, false), 0.0f, 0.0f, chooseRun,
                    reinterpret_cast<std::uintptr_t>(bank), 0);
  for (int i = 0; i < 5; ++i) tick(actor);
  EXPECT_EQ(actor.root->GetSequence(), seq(bank, "RUN_F"));
  EXPECT_NEAR(actor.root->GetTime(), 1.0f, 1e-5) << "a new clip, started at the switch";
  EXPECT_FLOAT_EQ(actor.body->current->duration, 3.0f);
  EXPECT_EQ(actor.callback, chooseRun);
  // A callback that stores a switch through SetNextRoot.
  actor.SetUpdateCallback(deferWalk, reinterpret_cast<std::uintptr_t>(bank));
  // The root's heading is set to 0 so that the 0.125 found afterwards can come from the stored
  // switch alone.
  actor.root->SetHeading(0.0f);
  // The run stands at 1 and ends at 24; the 24th tick crosses the end and applies the pending
  // switch.
  for (int i = 0; i < 24; ++i) tick(actor);
  EXPECT_EQ(actor.root->GetSequence(), seq(bank, "WALK_F"));
  EXPECT_NEAR(actor.body->StartHeading(), 0.125f, 1e-6);
  EXPECT_EQ(actor.callback, nullptr) << "the pending switch named no callback";
  // A switch left marked as pending would be applied a second time at a later update.
  EXPECT_FALSE(actor.pending.set);
}

TEST_F(PoolTest, ARootSwitchWithoutAFreeItemIsRefusedAndTheRootPlaysOn) {
  SequenceBank* bank = loadGenerated();
  ActorAnimHandleList actor(&playback_);
  // With 2 ticks left of the walk's 32, the five ticks below reach the end while the pool is
  // empty.
  ClipInstance* walk = NewInstance<ClipInstance>(seq(bank, "WALK_F"), 1.0f, 30.0f, false);
  actor.SetRoot(walk, nullptr, 0, 0);
  SequenceInstanceMemPool* pool = SequenceInstanceMemPool::Global();
  std::vector<void*> taken;
  while (void* item = pool->Alloc(0)) taken.push_back(item);
  for (int i = 0; i < 5; ++i) tick(actor);
  // Without an item for the follower the old root has to stay; letting it go first would leave the
  // body without any root.
  EXPECT_EQ(actor.root, walk);
  EXPECT_GT(actor.refusedSwitches, 0u);
  // A pose needs no item from the instance pool, so the figure can still be drawn.
  EXPECT_NE(actor.GetPoseBuffer(), nullptr);
  for (void* item : taken) pool->Free(item);
  // The switch is tried again in later updates, so one tick after the items return is enough.
  tick(actor);
  EXPECT_NE(actor.root, walk);
  EXPECT_EQ(actor.root->GetSequence(), seq(bank, "WALK_F"));
}

// The count of decoded keys stands in for the work done: it rises with the first evaluation and
// must not move when the pose is asked for again.
TEST_F(PoolTest, ThePoseIsEvaluatedOncePerUpdateAndKeptAsThePreviousPose) {
  SequenceBank* bank = loadGenerated();
  ActorAnimHandleList actor(&playback_);
  const float at[3] = {100.0f, 0.0f, 50.0f};
  actor.SetPosition(at);
  actor.SetRoot(NewInstance<ClipInstance>(seq(bank, "WALK_F"), 1.0f, 0.0f, false), nullptr, 0, 0);
  EXPECT_EQ(actor.GetPreviousPose(), nullptr);
  const std::uint32_t before = engine_.decodedKeys();
  const Mat4* pose = actor.GetPoseBuffer();
  ASSERT_NE(pose, nullptr);
  const std::uint32_t once = engine_.decodedKeys();
  EXPECT_EQ(actor.GetPoseBuffer(), pose);
  EXPECT_EQ(engine_.decodedKeys(), once) << "no second evaluation in the same update";
  EXPECT_GT(once, before);
  // The root bone sits at the body's position plus the pelvis height.
  EXPECT_NEAR(pose[0].m[3][0], 100.0f, 1e-3);
  // The tolerance of 1.1 covers the walk's bob, which puts the pelvis 1 below its height at tick
  // 0.
  EXPECT_NEAR(pose[0].m[3][1], tools::bodypose::kHip, 1.1f);
  EXPECT_NEAR(pose[0].m[3][2], 50.0f, 1e-3);
  // A copy by value, since the pose returned after the tick may use other memory, and the previous
  // pose is compared byte for byte.
  const Mat4 first = pose[0];
  tick(actor, 4.0f);
  ASSERT_NE(actor.GetPreviousPose(), nullptr);
  EXPECT_EQ(std::memcmp(&actor.GetPreviousPose()[0], &first, sizeof first), 0);
  const Mat4* next = actor.GetPoseBuffer();
  EXPECT_NEAR(next[0].m[3][2], 50.0f + 10.0f, 1e-2) << "4 ticks of walking at 2.5 a tick";
  // Without a fresh evaluation the previous pose is absent after the next update.
  actor.Update(0.0f, false);
  actor.Update(0.0f, false);
  EXPECT_EQ(actor.GetPreviousPose(), nullptr);
  float out[3];
  const float point[3] = {0, 0, 0};
  // The bone's position can be had without a pose fetched beforehand. No time has passed in the
  // two updates, so z is still 50 + 10.
  actor.GetBoneWorldPosition(0, point, out, nullptr);
  EXPECT_NEAR(out[2], 60.0f, 1e-2);
}

}  // namespace
}  // namespace seqtest
