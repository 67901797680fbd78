// Animation state records: writing what a body plays and rebuilding poses
// between two records.
#include <cmath>

#include "anim/actor_movegroup.h"
#include "seq_testdata.h"

namespace seqtest {
namespace {

// The tests compare two routes to one pose: record() and replay() go through the written bytes,
// while live() evaluates the mixer directly. A clip's time or heading can be set by hand between
// the two to state the expected result.
class StateTest : public SeqTest {
 protected:
  void SetUp() override {
    SeqTest::SetUp();
    bank_ = loadGenerated();
    body_ = NewInstance<MixerInstance>(&playback_);
    // The counted reference keeps the mixer alive for the whole test. It is released, and the
    // caches cleared, before the base class tears down.
    SequenceInstance::Assign(&hold_, body_);
  }
  void TearDown() override {
    SequenceInstance::Release(hold_);
    for (AnimHandleCache& c : caches_.c) c.Clear();
    SeqTest::TearDown();
  }

  Bytes record() {
    Bytes out(512);
    StateCursor cursor{out.data(), static_cast<std::uint32_t>(out.size())};
    WriteBodyState(body_, &cursor);
    EXPECT_FALSE(cursor.overflow);
    // Trimmed to the bytes written, so size() is the record's length and two records can be
    // compared with ==.
    out.resize(cursor.bytes);
    return out;
  }

  ClipInstance* play(const char* name, float start, float heading, float blend, bool mirror = false) {
    ClipInstance* c = NewInstance<ClipInstance>(seq(bank_, name), 1.0f, start, mirror);
    // With a blend of 0 the clip replaces what was playing at once, and the next record holds it
    // alone. The returned pointer lets a test change the clip while the mixer plays it.
    body_->BlendTo(c, heading, blend);
    return c;
  }

  // The pose of a record, or between two.
  PoseBuffer replay(const Bytes& a, const Bytes* b, float x) {
    PoseBuffer out{};
    // The output starts as the bind pose, which is also the rest pose. A record that builds
    // nothing therefore hands back exactly this pose, and the damaged-record test relies on that.
    for (int b = 0; b < kPoseBones; ++b) out.bones[b] = animtest::StandardBindPose()[static_cast<std::size_t>(b)];
    engine_.SetRestPose(&out);
    StateRecord ra{a.data(), static_cast<std::uint32_t>(a.size())};
    StateRecord rb{b ? b->data() : nullptr, b ? static_cast<std::uint32_t>(b->size()) : 0};
    BuildReplayPose(&out, ra, b ? &rb : nullptr, x, caches_.c, &playback_, 0, 0.0f);
    return out;
  }

  // The pose of the body as it plays now.
  PoseBuffer live() {
    PoseNode* node = engine_.TakePoseNode(nullptr);
    body_->Evaluate(node, caches_.c, 0);
    PoseBuffer p = evaluate(node);
    // The node goes back to the engine, so calling this leaves no node taken. The look is applied
    // to the finished buffer because it belongs to the body and not to the pose tree.
    engine_.ReleasePoseNode(node);
    engine_.ApplyLook(&p, body_->look[0], body_->look[1]);
    return p;
  }

  SequenceBank* bank_ = nullptr;
  MixerInstance* body_ = nullptr;
  SequenceInstance* hold_ = nullptr;
  Caches caches_{&playback_};
};

// The index counts 4-byte words. Copying the bytes avoids reading a float through a byte pointer.
float word(const Bytes& r, int i) {
  float f;
  std::memcpy(&f, r.data() + 4 * i, 4);
  return f;
}
std::int32_t iword(const Bytes& r, int i) {
  std::int32_t v;
  std::memcpy(&v, r.data() + 4 * i, 4);
  return v;
}

TEST_F(StateTest, RecordsHoldTheLookWordsAndTheMixerTree) {
  body_->look[0] = 0.05f;
  body_->look[1] = -0.02f;
  Bytes empty = record();
  // Five words: two for the look, -1, the size of what follows, and -2 as the whole content of an
  // empty mixer.
  ASSERT_EQ(empty.size(), 4u * 5);
  EXPECT_FLOAT_EQ(word(empty, 0), 0.05f);
  EXPECT_EQ(iword(empty, 2), -1);
  EXPECT_EQ(iword(empty, 3), 4) << "the bytes after the size word";
  EXPECT_EQ(iword(empty, 4), -2);
  play("WALK_F", 3.0f, 0.2f, 0.0f, true);
  Bytes one = record();
  // One clip adds four words before the closing -2: handle, mirror flag, time and heading.
  ASSERT_EQ(one.size(), 4u * (2 + 2 + 4 + 1));
  EXPECT_EQ(iword(one, 4), static_cast<std::int32_t>(seq(bank_, "WALK_F")->handle));
  EXPECT_EQ(iword(one, 5), 1) << "mirrored";
  EXPECT_FLOAT_EQ(word(one, 6), 3.0f);
  EXPECT_FLOAT_EQ(word(one, 7), 0.2f);
  EXPECT_EQ(iword(one, 8), -2);
  play("RUN_F", 0.0f, 0.2f, 8.0f);
  body_->Advance(2.0f);
  Bytes two = record();
  // The newer clip comes first and the fading one after it, with the weight in the last word where
  // a single clip has -2. The size word counts 4 + 4 + 1 words, or 36 bytes.
  ASSERT_EQ(two.size(), 4u * (2 + 2 + 4 + 4 + 1));
  EXPECT_EQ(iword(two, 3), 36);
  EXPECT_EQ(iword(two, 4), static_cast<std::int32_t>(seq(bank_, "RUN_F")->handle));
  EXPECT_EQ(iword(two, 8), static_cast<std::int32_t>(seq(bank_, "WALK_F")->handle));
  // Two steps into a fade of 8 give 2 / 8.
  EXPECT_FLOAT_EQ(word(two, 12), 0.25f) << "the current weight";
  EXPECT_EQ(record(), two) << "the same state written twice is equal";
  // A variant writes its parameter too.
  auto* set = static_cast<SequenceBlendSet*>(bank_->FindByName("SHOT_SET"));
  body_->BlendTo(NewInstance<ClipVariantInstance>(set, 0.75f, 1.0f, 0.0f, false), 0.0f, 0.0f);
  Bytes variant = record();
  ASSERT_EQ(variant.size(), 4u * (2 + 2 + 5 + 1));
  EXPECT_FLOAT_EQ(word(variant, 8), 0.75f);
  // A cursor that is too small reports it and writes nothing past its end.
  Bytes small(12, 0xEE);
  // The cursor is told of 8 bytes in a buffer of 12, just enough for the look words. The last four
  // bytes are a guard that must keep 0xEE.
  StateCursor cursor{small.data(), 8};
  WriteBodyState(body_, &cursor);
  EXPECT_TRUE(cursor.overflow);
  EXPECT_EQ(small[8], 0xEE);
}

TEST_F(StateTest, TwoRecordsOfOneClipRebuildTheTimeBetweenThem) {
  ClipInstance* clip = play("WALK_F", 5.0f, 0.1f, 0.0f);
  const Bytes a = record();
  // Ten steps take the clip from 5 to 15, so the middle is 10 and no loop is involved.
  for (int i = 0; i < 10; ++i) body_->Advance(1.0f);
  const Bytes b = record();
  // The clip at the middle time.
  clip->time = 10.0f;
  const PoseBuffer middle = live();
  EXPECT_LT(rotationDistance(replay(a, &b, 0.5f), middle), 1e-5);
  // Shows that the match above means something: the pose at time 5 does differ from the one at 10.
  EXPECT_GT(rotationDistance(replay(a, &b, 0.0f), middle), 1e-3);
  // A fraction of 1 or more, or no second record, builds one record.
  clip->time = 15.0f;
  EXPECT_LT(rotationDistance(replay(a, &b, 1.0f), live()), 1e-6);
  clip->time = 5.0f;
  EXPECT_LT(rotationDistance(replay(a, nullptr, 0.7f), live()), 1e-6);
}

TEST_F(StateTest, AClipThatLoopedBetweenRecordsRunsForwardThroughItsEnd) {
  ClipInstance* clip = play("WALK_F", 28.0f, 0.0f, 0.0f);
  const Bytes a = record();
  clip->time = 4.0f;  // looped: 28 -> 32 (end) -> 4
  const Bytes b = record();
  clip->time = 0.0f;  // halfway: 28 + 0.5 x (32 + 4 - 28) = 32, modulo 32
  EXPECT_LT(rotationDistance(replay(a, &b, 0.5f), live()), 1e-5);
  // A quarter of the 8 frames travelled: 28 + 0.25 x 8 = 30, still before the end.
  clip->time = 30.0f;
  EXPECT_LT(rotationDistance(replay(a, &b, 0.25f), live()), 1e-5);
}

TEST_F(StateTest, HeadingsInterpolateTheShortWayRound) {
  ClipInstance* clip = play("M_STAND", 0.0f, 0.45f, 0.0f);
  const Bytes a = record();
  clip->startHeading = -0.45f;
  const Bytes b = record();
  // Headings count in turns, so -0.45 is the same as 0.55. Halfway from 0.45 to 0.55 is 0.5.
  clip->startHeading = 0.5f;
  EXPECT_LT(rotationDistance(replay(a, &b, 0.5f), live()), 1e-5) << "0.45 -> -0.45 passes 0.5, not 0";
}

TEST_F(StateTest, DifferentClipsCrossFadeByTheFraction) {
  play("WALK_F", 6.0f, 0.0f, 0.0f);
  const Bytes a = record();
  const PoseBuffer walk = live();
  play("SHOT_HIGH", 3.0f, 0.0f, 0.0f);
  const Bytes b = record();
  const PoseBuffer shot = live();
  const PoseBuffer mid = replay(a, &b, 0.3f);
  // Rotations blend by the fraction.
  for (int bone : {18, 22}) {
    // The blend writes into its first buffer, so it works on copies and the two recorded poses
    // stay unchanged for the next bone.
    PoseBuffer p = walk, q = shot;
    BlendPoseBuffers(&p, &q, 0.3f, 0, kBodyBones - 1);
    EXPECT_NEAR(mid.bones[bone].rotation[2], p.bones[bone].rotation[2], 1e-5) << bone;
  }
  // A fade inside one record (two children and a weight) rebuilds as the body shows it.
  play("RUN_F", 0.0f, 0.0f, 10.0f);
  // Four steps of a fade of 10, so the record holds both clips and a weight between 0 and 1.
  body_->Advance(4.0f);
  const Bytes fading = record();
  EXPECT_LT(rotationDistance(replay(fading, nullptr, 0.0f), live()), 1e-5);
  // Two equal records must give that same pose at a fraction in between as well.
  const Bytes same = record();
  EXPECT_LT(rotationDistance(replay(fading, &same, 0.5f), live()), 1e-5);
}

// A running figure's record holds its move group; a replay rebuilds the pose
// the figure had, at each record and at the end of the stretch between two.
TEST_F(StateTest, AMoveGroupRecordRebuildsTheRunningFigure) {
  const auto* group = static_cast<const MoveGroup*>(bank_->FindByName("PHASE_MOVEGROUP"));
  ASSERT_NE(group, nullptr);
  auto* running = NewInstance<MoveGroupInstance>(group, 0.0f, 3.0f, 0.2f);
  ASSERT_NE(running, nullptr);
  body_->BlendTo(running, 0.1f, 0.0f);
  body_->Advance(1.0f);
  const Bytes a = record();
  const PoseBuffer atA = live();
  EXPECT_LT(rotationDistance(replay(a, nullptr, 0.0f), atA), 1e-5);
  for (int i = 0; i < 6; ++i) body_->Advance(1.0f);
  const Bytes b = record();
  const PoseBuffer atB = live();
  // Without movement between the records the comparisons below would prove nothing.
  EXPECT_GT(rotationDistance(atA, atB), 1e-3) << "the figure moved between the records";
  EXPECT_LT(rotationDistance(replay(a, &b, 1.0f), atB), 1e-5);
  const PoseBuffer between = replay(a, &b, 0.5f);
  // The halfway pose is only required to differ from both ends; no exact pose is expected here.
  EXPECT_GT(rotationDistance(between, atA), 1e-4);
  EXPECT_GT(rotationDistance(between, atB), 1e-4);
}

TEST_F(StateTest, DamagedRecordsBuildNothing) {
  play("WALK_F", 5.0f, 0.0f, 0.0f);
  const Bytes good = record();
  PoseBuffer rest{};
  for (int b = 0; b < kPoseBones; ++b) rest.bones[b] = animtest::StandardBindPose()[static_cast<std::size_t>(b)];
  engine_.SetRestPose(&rest);
  // Counted before any replay has filled the caches, to be compared once they are cleared again.
  const int nodes = engine_.FreeNodeCount();
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    // Cuts run from 8 bytes, the look words alone, to one byte short of the full record, and each
    // must leave the rest pose exactly. Shorter lengths replay the whole record and are not
    // compared.
    PoseBuffer p = replay(n >= 8 ? cut : good, nullptr, 0.0f);
    if (n >= 8) {
      EXPECT_EQ(rotationDistance(p, rest), 0.0f) << n;
    }
  }
  Bytes bad = good;
  std::int32_t unknown = 0x3FFF;
  // Byte 16 is word 4, the first clip's handle. The intact second record must not be used to fill
  // in for the bad first one.
  std::memcpy(bad.data() + 16, &unknown, 4);  // a handle of no entry
  EXPECT_EQ(rotationDistance(replay(bad, &good, 0.5f), rest), 0.0f);
  bad = good;
  std::int32_t huge = 1000;
  // Byte 12 is word 3, the size word; 1000 reaches far beyond a one-clip record of 36 bytes.
  std::memcpy(bad.data() + 12, &huge, 4);  // a size past the record
  EXPECT_EQ(rotationDistance(replay(bad, nullptr, 0.0f), rest), 0.0f);
  // The caches are emptied first, so that nodes they still hold are not taken for lost ones.
  for (AnimHandleCache& c : caches_.c) c.Clear();
  EXPECT_EQ(engine_.FreeNodeCount(), nodes) << "every pose node given back";
}

}  // namespace
}  // namespace seqtest
