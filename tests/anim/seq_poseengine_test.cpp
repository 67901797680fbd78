// The pose engine: body-animation encoding and decoding, sampling, root
// queries, registration, blending, mirroring and bone matrices.
#include <cmath>
#include <cstring>
#include <vector>

#include "seq_testdata.h"

namespace seqtest {
namespace {

using tools::BodyAnimSource;
using tools::BodyKey;

// Keys whose channels wander by deterministic steps of every size.
BodyAnimSource wandering(int keys, bool whole) {
  BodyAnimSource src;
  // The bits name the bones whose translation is stored: bit 0 for the root and bit 18 for bone
  // 18. The rest of the translations wander too but are not written.
  src.translationMask = 0x1 | 0x40000;
  src.wholeKeys = whole;
  std::uint32_t x = 12345;
  auto next = [&](float scale) {
    // The unsigned product wraps by definition, so the sequence of steps is the same on each run
    // and platform. Bits 16 to 30 give a value in [-0.5, 0.5), which is then scaled.
    x = x * 1103515245u + 12345u;
    return (static_cast<float>((x >> 16) & 0x7FFF) / 32768.0f - 0.5f) * scale;
  };
  BodyKey k;
  for (int i = 0; i < keys; ++i) {
    // The key is carried from one round to the next, so each value is the last one plus a step.
    // That gives the delta coding small and large differences to store.
    k.heading += next(0.05f);
    // Every third key moves by up to 20 units and the others by up to 0.5, so the deltas of one
    // channel need quite different widths.
    for (float& v : k.ground) v += next(i % 3 == 0 ? 40.0f : 1.0f);
    for (float& v : k.body) v += next(2.0f);
    for (int b = 0; b < tools::kBodyAnimBones; ++b) {
      for (float& v : k.translation[b]) v += next(0.5f);
      // Key 5 jumps by up to 0.75 in a single step. The clamp to [-1, 1] keeps the value times
      // 16384 within 16 bits, which end just below 2.0.
      for (float& v : k.rotation[b]) v = std::fmax(-1.0f, std::fmin(1.0f, v + next(i == 5 ? 1.5f : 0.02f)));
    }
    src.keys.push_back(k);
  }
  return src;
}

// A refused source fails the calling test with the writer's message, but the call still returns,
// with whatever bytes there are.
Bytes encode(const BodyAnimSource& src) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeBodyAnimation(src, &out, &error)) << error;
  return out;
}

// A pose node of two body animations at tick 6 blended by `w`.
PoseNode* blendNode(MOPoseEngine& engine, const PoseRef& first, const PoseRef& second, float w) {
  // Each animation gets a node of its own at time 6 with equal settings, so the two sides differ
  // in nothing but the animation. The caller must release the node it receives.
  PoseNode* a = engine.TakePoseNode(nullptr);
  PoseNode* b = engine.TakePoseNode(nullptr);
  ChannelNode* fn = engine.CreateChannelNode(1, first);
  ChannelNode* sn = engine.CreateChannelNode(1, second);
  engine.AttachChannel(a, 1, fn, 0.0f, false, 6.0f);
  engine.AttachChannel(b, 1, sn, 0.0f, false, 6.0f);
  // The pose nodes hold their own references after AttachChannel, so the ones from
  // CreateChannelNode can go at once.
  engine.ReleaseChannelNode(fn);
  engine.ReleaseChannelNode(sn);
  // Joins the second tree to the first under one blend node with weight w for the second side.
  // Afterwards b can be released, and a alone stands for the result.
  engine.BlendPoseNodes(a, b, w);
  engine.ReleasePoseNode(b);
  return a;
}

using EngineTest = SeqTest;

// The same keys are read back from both codings, deltas and whole keys, through one decoder. The
// count of decoded keys checks how the ring of recent keys is used.
TEST_F(EngineTest, EncodedKeysDecodeToTheirQuantisedValues) {
  for (bool whole : {false, true}) {
    const BodyAnimSource src = wandering(12, whole);
    const Bytes bytes = encode(src);
    // In the second round the name exists already, and the new bytes take the place of the old
    // ones.
    ASSERT_TRUE(engine_.RegisterAnimation("WANDER", bytes.data(), bytes.size())) << MOPoseEngine::LastError();
    const BodyAnimation* a = engine_.FindAnimation("WANDER");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->keyCount, 12);
    EXPECT_EQ(a->whole, whole);
    // An instance filled in by hand, so that FetchKey can be tried without a channel node. A first
    // key of -1 marks the ring as empty, and slot, serial and data must match the record.
    DecodeInstance d{};
    d.first = -1;
    d.record = a;
    d.slot = a->slot;
    d.serial = a->serial;
    d.data = a->data;
    const std::uint32_t before = engine_.decodedKeys();
    for (int k = 0; k < 12; ++k) {
      const std::int16_t* v = engine_.FetchKey(&d, k);
      // Headings are stored in steps of 1/1024 revolution and positions in steps of 1/32 unit.
      // Expected values are rounded the way the writer rounds, so the comparison can be exact.
      EXPECT_EQ(v[2], static_cast<std::int16_t>(std::nearbyint(src.keys[k].heading * 1024.0f))) << k;
      EXPECT_EQ(v[4], static_cast<std::int16_t>(std::nearbyint(src.keys[k].ground[0] * 32.0f))) << k;
      // Value 10 on: root translation, bone 18's translation, then 26 rotations.
      EXPECT_EQ(v[14], static_cast<std::int16_t>(std::nearbyint(src.keys[k].translation[18][1] * 32.0f))) << k;
      // The rotations begin at value 16: ten leading values, three for the root's translation and
      // three for bone 18's. The last of the 26 bones therefore ends at 16 + 4 * 25 + 3 = 119.
      for (int b = 0; b < tools::kBodyAnimBones; ++b)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(v[16 + 4 * b + c],
                    static_cast<std::int16_t>(std::nearbyint(std::fmin(src.keys[k].rotation[b][c], 1.9999f) * 16384.0f)))
              << "key " << k << " bone " << b;
    }
    EXPECT_EQ(engine_.decodedKeys() - before, 12u) << "playing forward decodes each key once";
    // Key 10 was fetched just before key 11 and is still in the ring, so nothing is decoded.
    engine_.FetchKey(&d, 10);
    EXPECT_EQ(engine_.decodedKeys() - before, 12u) << "a key in the ring is not decoded again";
    engine_.FetchKey(&d, 3);
    // Key 3 has left the ring, and a delta needs its predecessors, so keys 0 to 3 are decoded
    // again: 12 + 4 = 16. Whole keys are counted the same way.
    EXPECT_EQ(engine_.decodedKeys() - before, 16u) << "going back restarts from key 0";
    // Past the last key holds the last key.
    EXPECT_EQ(engine_.FetchKey(&d, 40)[2], static_cast<std::int16_t>(std::nearbyint(src.keys[11].heading * 1024.0f)));
  }
}

TEST_F(EngineTest, SamplingInterpolatesKeysFourTicksApart) {
  // Keys lie at ticks 0, 4, 8 and 12, and the values rise by a fixed amount per key, so each
  // expected figure can be worked out from time / 4.
  BodyAnimSource src;
  src.translationMask = 1;
  src.rotationMask = 1u << 7;
  for (int k = 0; k < 4; ++k) {
    BodyKey key;
    key.translation[0][1] = 30.0f + 4.0f * static_cast<float>(k);
    key.rotation[7][0] = 0.1f * static_cast<float>(k);
    key.ground[2] = 10.0f * static_cast<float>(k);
    // The headings of keys 1 and 2 are 4/1024 of a revolution apart across the half turn. A plain
    // average would give 0, the opposite direction; the short way gives 0.5.
    key.heading = k == 1 ? 510.0f / 1024.0f : (k == 2 ? -510.0f / 1024.0f : 0.0f);
    src.keys.push_back(key);
  }
  const Bytes bytes = encode(src);
  ASSERT_TRUE(engine_.RegisterAnimation("KEYS", bytes.data(), bytes.size()));
  const BodyAnimation* a = engine_.FindAnimation("KEYS");
  PoseRef ref;
  ref.body = a;
  ChannelNode* node = engine_.CreateChannelNode(1, ref);
  ASSERT_NE(node, nullptr);
  PoseBuffer pose{};
  // Tick 6 is 1.5 keys in: the rotation is 0.1 * 1.5 = 0.15 and the height 30 + 4 * 1.5 = 36.
  engine_.SampleBody(node->instance, 6.0f, 0.0f, false, &pose);
  EXPECT_NEAR(pose.bones[7].rotation[0], 0.15f, 1e-4) << "keys 1 and 2, halfway";
  EXPECT_NEAR(pose.bones[0].translation[1], 36.0f, 1e-4);
  engine_.SampleBody(node->instance, 100.0f, 0.0f, false, &pose);
  EXPECT_NEAR(pose.bones[7].rotation[0], 0.3f, 1e-4) << "past the end holds the last key";
  // Root queries: the heading goes the short way across the half turn.
  EXPECT_NEAR(engine_.GetRootHeading(a, false, 6.0f), 0.5f, 1e-6);
  // Mirroring negates the heading. 0.5 and -0.5 are the same direction, so the sign shows that the
  // mirror is applied after the interpolation and wrapping.
  EXPECT_NEAR(engine_.GetRootHeading(a, true, 6.0f), -0.5f, 1e-6);
  // Times before the start hold key 0, just as times past the end hold the last key.
  EXPECT_NEAR(engine_.GetRootHeading(a, false, -3.0f), 0.0f, 1e-6);
  float g[3];
  engine_.GetGroundPosition(a, false, 10.0f, g);
  // Tick 10 is 2.5 keys in, so the ground track stands at 10 * 2.5 = 25.
  EXPECT_NEAR(g[2], 25.0f, 1e-4);
  // The root is turned so that its key-0 heading faces the asked heading.
  engine_.SampleBody(node->instance, 0.0f, 0.25f, false, &pose);
  // A turn about the vertical must leave the height untouched.
  EXPECT_NEAR(pose.bones[0].translation[1], 30.0f, 1e-4);
  engine_.ReleaseChannelNode(node);
}

// A decoded key has a fixed number of places. An animation that claims more values is still
// accepted, but it is cut to key 0, so that no later key is decoded past that space.
TEST_F(EngineTest, AnAnimationWithMoreValuesThanAKeyHoldsPlaysItsFirstKey) {
  BodyAnimSource src;
  src.translationMask = 0;
  src.rotationMask = 1;
  for (int k = 0; k < 3; ++k) {
    BodyKey key;
    key.rotation[0][0] = 0.2f * static_cast<float>(k);
    src.keys.push_back(key);
  }
  // Whole keys do not depend on each other, so each one can be padded without recoding those
  // behind it.
  src.wholeKeys = true;
  Bytes bytes = encode(src);
  // Claim 300 values per key (e = 299) and pad every key to hold them.
  const std::size_t key0 = bytes[2] | bytes[3] << 8;
  // Everything before key 0 is kept as it is, apart from the count of values changed next.
  Bytes grown(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(key0));
  // The field is 16 bits, low byte first: 299 is 0x012B, so 0x2B goes to byte 16 and 0x01 to byte
  // 17. It holds the last index, one less than the count of 300.
  grown[16] = 299 & 0xFF;
  grown[17] = 299 >> 8;
  for (int k = 0; k < 3; ++k) {
    // 300 values of 2 bytes make 600 bytes. The original key has 14 values, ten leading ones and
    // one rotation of four, hence the 28 bytes copied into its front.
    Bytes key(600, 0);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(key0 + 28 * k),
              bytes.begin() + static_cast<std::ptrdiff_t>(key0 + 28 * (k + 1)), key.begin());
    // A key starts with its own size in bytes, low byte first. Left at 28, it would be shorter
    // than the values claimed for it.
    key[0] = 600 & 0xFF;
    key[1] = 600 >> 8;
    grown.insert(grown.end(), key.begin(), key.end());
  }
  ASSERT_TRUE(engine_.RegisterAnimation("BIGKEYS", grown.data(), grown.size())) << MOPoseEngine::LastError();
  const BodyAnimation* a = engine_.FindAnimation("BIGKEYS");
  EXPECT_EQ(a->keyCount, 1);
  PoseRef ref;
  ref.body = a;
  ChannelNode* node = engine_.CreateChannelNode(1, ref);
  PoseBuffer pose{};
  engine_.SampleBody(node->instance, 8.0f, 0.0f, false, &pose);
  // Tick 8 would be key 2 with a rotation of 0.4, so the result of 0 proves that key 0 is held.
  EXPECT_NEAR(pose.bones[0].rotation[0], 0.0f, 1e-4);
  engine_.ReleaseChannelNode(node);
}

// Each case damages one field of an otherwise good animation, so a refusal can be put down to that
// field. The rest covers truncated data, archives and the writer's own limits.
TEST_F(EngineTest, DamagedBodyAnimationsAreRefused) {
  const Bytes good = encode(wandering(5, false));
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint16_t value;
  };
  // Both figures are read from the good bytes, low byte first, because the place of key 0 and its
  // size depend on what was encoded.
  const std::size_t key0 = good[2] | good[3] << 8;
  const std::size_t key0Size = good[key0] | good[key0 + 1] << 8;
  const Damage damages[] = {
      {"no keys", 6, 0},
      {"key 0 outside", 2, 0xFFF0},
      {"key 0 too short", key0, 8},
      {"later keys too short", key0 + key0Size, 10},
      {"keys past the member", 6, 900},
      {"a delta wider than 16 bits", 50, 17},
      {"channel masks past the last value", 16, 20},
      {"a mask beyond the body", 31, 0x04},
  };
  for (const Damage& d : damages) {
    Bytes bad = good;
    // The low byte is written in each case, the high byte just for fields that need both. Writing
    // it for a field of one byte would damage its neighbour and blur the cause of the refusal.
    bad[d.at] = static_cast<std::uint8_t>(d.value);
    if (d.value > 0xFF || d.at == 6 || d.at == 2 || d.at == key0 || d.at == key0 + key0Size)
      bad[d.at + 1] = static_cast<std::uint8_t>(d.value >> 8);
    const char* why = nullptr;
    EXPECT_FALSE(MOPoseEngine::CheckBodyAnimation(bad.data(), bad.size(), nullptr, &why)) << d.what;
  }
  // Each shorter length leaves some key or header incomplete, so no prefix may pass, down to zero
  // bytes.
  for (std::size_t n = 0; n < good.size(); n += 3)
    EXPECT_FALSE(MOPoseEngine::CheckBodyAnimation(good.data(), n, nullptr, nullptr)) << n;
  // An archive with one bad member registers nothing.
  Bytes bad = good;
  bad[6] = 0;
  bad[7] = 0;
  std::vector<tools::BigMember> members = {{"GOODONE", good}, {"BADONE", bad}};
  Bytes archive;
  std::string error;
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, members, &archive, &error));
  // The members are checked before any is registered: GOODONE comes first and is sound, yet it
  // must not be found afterwards. The error names the member at fault.
  EXPECT_FALSE(engine_.RegisterArchive(archive.data(), archive.size()));
  EXPECT_NE(std::string(MOPoseEngine::LastError()).find("BADONE"), std::string::npos);
  EXPECT_EQ(engine_.FindAnimation("GOODONE"), nullptr);
  // The writer refuses what does not fit.
  BodyAnimSource empty;
  EXPECT_FALSE(tools::writeBodyAnimation(empty, &archive, &error));
  BodyAnimSource far = wandering(2, false);
  // Positions are stored times 32 in 16 bits, so the range ends just below 1024 units; 5000 * 32 =
  // 160000 does not fit.
  far.keys[1].ground[2] = 5000.0f;
  EXPECT_FALSE(tools::writeBodyAnimation(far, &archive, &error));
  // A fresh source is needed, or the ground value set above would cause the refusal instead of the
  // mask.
  far = wandering(2, false);
  // The body has bones 0 to 25, so bit 26 names a bone that does not exist.
  far.rotationMask = 1u << 26;
  EXPECT_FALSE(tools::writeBodyAnimation(far, &archive, &error));
}

TEST_F(EngineTest, ALaterArchiveOverridesANameUntilItIsUnregistered) {
  const BodyAnimation* walk = engine_.FindAnimation("WALK");
  ASSERT_NE(walk, nullptr);
  // The data pointer is noted before the override, since the record itself is about to change.
  const std::uint8_t* original = walk->data;
  const Bytes other = encode(wandering(3, false));
  std::vector<tools::BigMember> members = {{"WALK", other}, {"EXTRA", other}, {"skip.me", other}};
  Bytes archive;
  std::string error;
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, members, &archive, &error));
  ASSERT_TRUE(engine_.RegisterArchive(archive.data(), archive.size()));
  // Code that holds a record keeps a valid pointer through an override; what changes is the data
  // and key count inside it. Whoever copied those earlier has to notice the change by other means.
  EXPECT_EQ(engine_.FindAnimation("WALK"), walk) << "the same record";
  EXPECT_NE(walk->data, original);
  EXPECT_EQ(walk->keyCount, 3);
  EXPECT_NE(engine_.FindAnimation("EXTRA"), nullptr);
  EXPECT_EQ(engine_.FindAnimation("skip.me"), nullptr) << "names with a dot are not body animations";
  // The archive is identified by its address and size. Names it overrode go back to the earlier
  // data, and names that came with it disappear.
  engine_.UnregisterArchive(archive.data(), archive.size());
  EXPECT_EQ(walk->data, original);
  EXPECT_EQ(walk->keyCount, 9);
  EXPECT_EQ(engine_.FindAnimation("EXTRA"), nullptr);
}

// An archive whose new names find too few free records registers none of them
// and leaves the names it would override alone; one that fits registers whole.
TEST_F(EngineTest, AnArchiveWithoutRecordsForItsNewNamesRegistersNothing) {
  MOPoseEngine small;
  // The engine gets three animation records. The first archive takes two, so the second finds one
  // free for its two new names, while TWO already has a record and needs none.
  ASSERT_TRUE(small.Init(3, 4, 2, 0));
  const Bytes body = encode(wandering(3, false));
  const Bytes other = encode(wandering(2, false));
  std::string error;
  Bytes first, second;
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, {{"ONE", body}, {"TWO", body}}, &first, &error));
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, {{"TWO", other}, {"THREE", other}, {"FOUR", other}}, &second, &error));
  ASSERT_TRUE(small.RegisterArchive(first.data(), first.size()));
  // The new names must be counted before anything is changed. Otherwise TWO would already point at
  // the new data when THREE or FOUR found no record.
  EXPECT_FALSE(small.RegisterArchive(second.data(), second.size()));
  EXPECT_NE(std::string(MOPoseEngine::LastError()).find("2 new body animations, 1 records free"), std::string::npos)
      << MOPoseEngine::LastError();
  EXPECT_EQ(small.FindAnimation("THREE"), nullptr);
  ASSERT_NE(small.FindAnimation("TWO"), nullptr);
  // The first archive's animation has 3 keys and the second's 2, so the key count tells which of
  // them TWO plays.
  EXPECT_EQ(small.FindAnimation("TWO")->keyCount, 3) << "not overridden";
  small.UnregisterArchive(first.data(), first.size());
  // With the first archive gone all three records are free, and the three names just fill them.
  EXPECT_TRUE(small.RegisterArchive(second.data(), second.size()));
  EXPECT_NE(small.FindAnimation("FOUR"), nullptr);
  small.UnregisterArchive(second.data(), second.size());
  small.Shutdown();
}

// The weight is the second side's share. When it lies under the threshold, or so close to 1 that
// the first side's share does, the minor side is skipped and the result is the other pose bit for
// bit.
TEST_F(EngineTest, BlendNodesBelowTheThresholdEvaluateOneSideOnly) {
  PoseRef walk, run;
  walk.body = engine_.FindAnimation("WALK");
  run.body = engine_.FindAnimation("RUN");
  auto build = [&](float w) { return blendNode(engine_, walk, run, w); };
  auto single = [&](const PoseRef& ref) {
    PoseNode* n = engine_.TakePoseNode(nullptr);
    ChannelNode* c = engine_.CreateChannelNode(1, ref);
    engine_.AttachChannel(n, 1, c, 0.0f, false, 6.0f);
    engine_.ReleaseChannelNode(c);
    // Evaluating before the release matters: the pose is returned by value and survives, while the
    // node's channels go back to the engine.
    PoseBuffer p = evaluate(n);
    engine_.ReleasePoseNode(n);
    return p;
  };
  const PoseBuffer walkPose = single(walk), runPose = single(run);
  // The baseline is taken after both single poses are done, so the final comparison covers the
  // blended trees alone.
  const int nodes = engine_.FreeNodeCount(), buffers = engine_.FreeBufferCount();
  PoseNode* low = build(0.04f);
  // 0.04 is below 0.05, so a distance of exactly 0 is expected; even a slight mix with the run
  // would leave a difference.
  EXPECT_EQ(rotationDistance(evaluate(low, false, 0.05f), walkPose), 0.0f);
  EXPECT_GT(rotationDistance(evaluate(low, false, 0.0f), walkPose), 0.0f) << "a zero threshold blends";
  engine_.ReleasePoseNode(low);
  PoseNode* high = build(0.96f);
  // With a weight of 0.96 the first side's share is 0.04, again below the threshold, and the run
  // stands alone.
  EXPECT_EQ(rotationDistance(evaluate(high, false, 0.05f), runPose), 0.0f);
  engine_.ReleasePoseNode(high);
  // The blend lies between the two and its rotations stay unit length.
  PoseNode* half = build(0.5f);
  PoseBuffer mid = evaluate(half);
  engine_.ReleasePoseNode(half);
  for (int b = 0; b < kBodyBones; ++b) {
    const float* q = mid.bones[b].rotation;
    // Mixing two unit quaternions component by component shortens the result, so it has to be
    // brought back to length 1, or the bone matrices would scale the body.
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 2e-3) << b;
  }
  EXPECT_NEAR(mid.bones[0].translation[1], 0.5f * (walkPose.bones[0].translation[1] + runPose.bones[0].translation[1]),
              1e-3);
  EXPECT_EQ(engine_.FreeNodeCount(), nodes);
  EXPECT_EQ(engine_.FreeBufferCount(), buffers);
}

TEST_F(EngineTest, MirroringSwapsTheArmsAndTheLegs) {
  PoseRef walk;
  walk.body = engine_.FindAnimation("WALK");
  ChannelNode* n = engine_.CreateChannelNode(1, walk);
  PoseBuffer plain{}, mirrored{};
  engine_.SampleBody(n->instance, 10.0f, 0.0f, false, &plain);
  engine_.SampleBody(n->instance, 10.0f, 0.0f, true, &mirrored);
  // Bones 6 to 25 are the ones with a partner on the other side; the loop also proves that none of
  // them is paired with itself.
  for (int b = 6; b < kBodyBones; ++b) {
    const int partner = kBodyMirror[b];
    EXPECT_NE(partner, b);
    // A mirrored bone takes its partner's rotation with x negated and z and w kept. Swapping the
    // sides without the change of sign would turn the limbs the wrong way.
    EXPECT_NEAR(mirrored.bones[partner].rotation[0], -plain.bones[b].rotation[0], 1e-6) << b;
    EXPECT_NEAR(mirrored.bones[partner].rotation[2], plain.bones[b].rotation[2], 1e-6) << b;
    EXPECT_NEAR(mirrored.bones[partner].rotation[3], plain.bones[b].rotation[3], 1e-6) << b;
  }
  EXPECT_EQ(kBodyMirror[6], 12);
  EXPECT_EQ(kBodyMirror[21], 25);
  engine_.ReleaseChannelNode(n);
}

TEST_F(EngineTest, MatricesChainTheBonesAndLookTurnsOnlyTheSpineAndHead) {
  PoseBuffer pose{};
  // Each bone has no rotation and sits one unit above its parent, so a bone's height is simply the
  // root's 40 plus the number of links up to it.
  for (PoseBone& b : pose.bones) b = PoseBone{{1, 1, 1}, 1, {0, 0, 0, 1}, {0, 1, 0}, 1};
  pose.bones[0].translation[1] = 40.0f;
  const float at[3] = {3.0f, 0.0f, 4.0f};
  Mat4 m[kBodyBones];
  EXPECT_EQ(engine_.BuildBoneMatrices(&pose, at, m), kBodyBones);
  EXPECT_FLOAT_EQ(m[0].m[3][1], 40.0f);
  EXPECT_FLOAT_EQ(m[5].m[3][1], 45.0f) << "five bones of one unit up the spine";
  EXPECT_FLOAT_EQ(m[25].m[3][0], 3.0f);
  // Bone 25 is reached over four links and not 25, which shows that the matrices follow each
  // bone's parent and not the order of the array.
  EXPECT_FLOAT_EQ(m[25].m[3][1], 44.0f);
  float out[3];
  const float point[3] = {0.0f, 2.0f, 0.0f};
  Mat4 bone;
  engine_.GetBoneWorldPosition(&pose, 5, at, point, out, &bone);
  // The point is given in the bone's own frame: 45 for the bone plus 2 for the point. The matrix
  // must match the one from the full build exactly, so both ways can be mixed freely.
  EXPECT_FLOAT_EQ(out[1], 47.0f);
  EXPECT_EQ(std::memcmp(&bone, &m[5], sizeof bone), 0);
  PoseBuffer looked = pose;
  engine_.ApplyLook(&looked, 0.1f, 0.05f);
  for (int b = 0; b < kBodyBones; ++b) {
    bool changed = std::memcmp(&looked.bones[b], &pose.bones[b], sizeof(PoseBone)) != 0;
    // The look is split over bones 3 and 5. Every other bone must remain identical byte for byte,
    // the root included, or looking around would move the whole body.
    EXPECT_EQ(changed, b == 3 || b == 5) << b;
  }
  // An angle node turns the root about the vertical.
  PoseRef walk;
  walk.body = engine_.FindAnimation("WALK");
  PoseNode* node = engine_.TakePoseNode(nullptr);
  ChannelNode* c = engine_.CreateChannelNode(1, walk);
  engine_.AttachChannel(node, 1, c, 0.0f, false, 0.0f);
  engine_.ReleaseChannelNode(c);
  const PoseBuffer straight = evaluate(node);
  // Puts an angle node of a quarter turn above the channel that is already attached, so the same
  // node can be evaluated before and after.
  engine_.WrapChannel(node, 0.25f);
  const PoseBuffer turned = evaluate(node);
  EXPECT_NEAR(turned.bones[0].translation[1], straight.bones[0].translation[1], 1e-5);
  EXPECT_GT(rotationDistance(turned, straight, 0, 0), 0.1f);
  // Bone rotations are relative to their parents, so turning the root leaves the other 25 as they
  // were, and the turn reaches them through the matrices.
  EXPECT_EQ(rotationDistance(turned, straight, 1, kBodyBones - 1), 0.0f);
  engine_.ReleasePoseNode(node);
}

// The engine's free pose buffers, in the order they are taken, with their
// bones; taking them all and giving them back in reverse leaves the list as it
// was.
struct BufferShot {
  // The addresses in the order of the free list. The order matters as much as the contents,
  // because it decides which old bones the next evaluation finds in its buffer.
  std::vector<const PoseBuffer*> order;
  std::vector<PoseBuffer> bones;
};
BufferShot shootBuffers(MOPoseEngine& engine) {
  BufferShot shot;
  std::vector<PoseBuffer*> taken;
  // Takes buffers until the engine has none left, so nothing else may need one during the call.
  while (PoseBuffer* b = engine.TakePoseBuffer()) {
    taken.push_back(b);
    shot.order.push_back(b);
    PoseBuffer copy{};
    std::memcpy(copy.bones, b->bones, sizeof copy.bones);
    shot.bones.push_back(copy);
  }
  // The last buffer taken goes back first, so the one taken first is on top of the free list
  // again.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) engine.ReleasePoseBuffer(*it);
  return shot;
}
bool sameBuffers(const BufferShot& a, const BufferShot& b) {
  // Each buffer adds one entry to both lists, so equal orders also mean equal numbers of saved
  // bones and the loop below cannot run past the end of b.
  if (a.order != b.order) return false;
  for (std::size_t i = 0; i < a.bones.size(); ++i)
    if (std::memcmp(a.bones[i].bones, b.bones[i].bones, sizeof a.bones[i].bones) != 0) return false;
  return true;
}

// A blend evaluated into a buffer whose bones are far from any animation's
// (as a drawn figure's skeleton is): the engine's buffers the blend takes
// keep those bones where the animations write none, and the match's next
// evaluation that takes them reads them. Through lent pools the engine is
// left exactly as it was, and the pose is the same.
TEST_F(EngineTest, AnEvaluationThroughLentPoolsLeavesTheEngineAsItWas) {
  PoseRef walk, run;
  walk.body = engine_.FindAnimation("WALK");
  run.body = engine_.FindAnimation("RUN");
  // Builds, evaluates and releases the tree in one call, so everything it takes is back before a
  // loan ends. The value of 777 marks bones no animation would produce, which makes leftovers easy
  // to tell apart.
  auto blendInto = [&](PoseBuffer* out) {
    PoseNode* a = blendNode(engine_, walk, run, 0.5f);
    for (PoseBone& bone : out->bones)
      for (float& t : bone.translation) t = 777.0f;
    engine_.EvaluatePoseNode(a, out, true, 0.0f);
    engine_.ReleasePoseNode(a);
  };
  const BufferShot before = shootBuffers(engine_);
  const int nodes = engine_.FreeNodeCount(), instances = engine_.FreeInstanceCount();
  // The blend must find buffers to take, or the comparisons below would have nothing to show.
  ASSERT_GT(before.order.size(), 2u);

  static OwnPosePools pools;
  PoseBuffer lentPose{};
  {
    // The loan lasts until the end of this block, when the engine gets its own pools back. The
    // checks on the engine's lists therefore stand after the closing brace.
    const PoolLoan loan(&engine_, &pools);
    ASSERT_TRUE(loan.lent());
    const PoolLoan second(&engine_, &pools);
    EXPECT_FALSE(second.lent()) << "pools already lent are not lent again";
    // The engine now counts the lent buffers as its own, with all of them free, which shows that
    // the exchange really took place.
    EXPECT_EQ(engine_.FreeBufferCount(), OwnPosePools::kBuffers);
    blendInto(&lentPose);
    EXPECT_EQ(engine_.FreeNodeCount(), OwnPosePools::kNodes) << "the evaluation gave back what it took";
  }
  // Compares the order of the free buffers and every bone in them, which the counts below could
  // not reveal.
  EXPECT_TRUE(sameBuffers(shootBuffers(engine_), before));
  EXPECT_EQ(engine_.FreeNodeCount(), nodes);
  EXPECT_EQ(engine_.FreeInstanceCount(), instances);

  // The same evaluation through the engine's own pools: the same pose, but
  // the engine's buffers now hold the caller's bones.
  PoseBuffer ownPose{};
  blendInto(&ownPose);
  EXPECT_EQ(std::memcmp(lentPose.bones, ownPose.bones, sizeof ownPose.bones), 0);
  // The counterpart of the check after the loan: without lent pools the same blend does leave
  // traces. It also proves that sameBuffers can see them, so the earlier match means something.
  EXPECT_FALSE(sameBuffers(shootBuffers(engine_), before));
}

}  // namespace
}  // namespace seqtest
