// Block-delta kinds (17 to 21): every kind against its encoded source, the
// block layout's edge cases, and the key stepping rules that differ by kind.
#include "anim_fixture.h"

namespace animtest {
namespace {

using VexlAnim::kBlockEulerAxis;
using VexlAnim::kBlockQuat3;
using VexlAnim::kBlockQuat4;
using VexlAnim::kBlockScalar;
using VexlAnim::kBlockVec3;

// Floats per key in the source. kBlockEulerAxis stores a single angle but writes a whole
// quaternion, so this count and outputsOf differ for it.
int valuesOf(int kind) { return kind == kBlockScalar || kind == kBlockEulerAxis ? 1 : (kind == kBlockVec3 ? 3 : 4); }
int outputsOf(int kind) { return kind == kBlockScalar ? 1 : (kind == kBlockVec3 ? 3 : 4); }
// These two kinds address their output by a float offset into the pose, the others by a bone whose
// rotation they write. It decides which fields of the source are filled and also what EvaluateAt
// returns.
bool byOffset(int kind) { return kind == kBlockScalar || kind == kBlockVec3; }

Quat axisAngle(float x, float y, float z, float angle) {
  // Dividing by the axis length lets callers pass an axis of any length except zero: (1, 2, 2) has
  // length 3 and becomes (1/3, 2/3, 2/3).
  const float s = std::sin(angle * 0.5f) / std::sqrt(x * x + y * y + z * z);
  return {x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

// Two channels (and constants where the kind has them) following smooth paths.
tools::BlockSource source(int kind, int keys, int shift, bool keyTimes = false) {
  tools::BlockSource s;
  s.id = static_cast<std::uint16_t>(kind);
  s.shift = shift;
  // Key 0 is at time 0 and is not listed. Six keys give 3, 6, 9, 12, 15; without key times the
  // list is emptied again and the keys lie one unit apart.
  for (int k = 1; keys > 1 && k < keys; ++k) s.keyTimes.push_back(static_cast<std::uint16_t>(3 * k));
  if (!keyTimes) s.keyTimes.clear();
  s.channels.resize(2);
  for (int k = 0; k < keys; ++k) {
    const float t = static_cast<float>(k);
    switch (kind) {
      case kBlockScalar:
        s.channels[0].push_back(2.0f * std::sin(0.3f * t) + 0.1f * t);
        s.channels[1].push_back(0.5f * std::cos(0.2f * t) - 3.0f);
        break;
      case kBlockVec3:
        // The components of a key stay together, so a channel reads x, y, z of key 0, then of key
        // 1. sourceAt relies on this order.
        for (float v : {std::sin(0.3f * t), 10.0f + t, -0.5f * t}) s.channels[0].push_back(v);
        // x and y never change here, which covers components whose range over the whole channel is
        // zero.
        for (float v : {0.0f, 0.0f, 4.0f * std::cos(0.4f * t)}) s.channels[1].push_back(v);
        break;
      case kBlockQuat3:
      case kBlockQuat4: {
        const Quat a = axisAngle(1, 2, 2, 0.1f * t + 0.2f);
        const Quat b = axisAngle(0, 1, 0, -0.05f * t);
        for (float v : {a.x, a.y, a.z, a.w}) s.channels[0].push_back(v);
        for (float v : {b.x, b.y, b.z, b.w}) s.channels[1].push_back(v);
        break;
      }
      default:
        // One angle per key; the two fixed angles and the turning axis are set further down.
        s.channels[0].push_back(0.1f * t + 0.2f);
        s.channels[1].push_back(0.05f * t - 0.3f);
        break;
    }
  }
  if (byOffset(kind)) {
    s.offsets = {20, 44};  // bones 1 and 3
    // With 12 floats a bone, 5 lies in the rotation of bone 0, 40 is the rotation x of bone 3 and
    // 8 the translation x of bone 0. The scalar constants sit on a masked and an unmasked bone in
    // the mask test.
    s.constantOffsets = kind == kBlockScalar ? std::vector<std::uint16_t>{5, 40} : std::vector<std::uint16_t>{8};
    s.constants = kind == kBlockScalar ? std::vector<std::vector<float>>{{1.5f}, {-2.0f}}
                                       : std::vector<std::vector<float>>{{1, 2, 3}};
  } else {
    s.bones = {1, 3};
    if (kind == kBlockEulerAxis) {
      s.angleA = {0.3f, -0.2f};
      s.angleB = {0.5f, 0.1f};
      // Turns about x and about z. Mode 1, about y, is covered by writeBlock in the damage tests
      // and by a hand-made case below.
      s.modes = {0, 2};
    } else {
      s.constantBones = {2};
      // A unit quaternion, since 0.36 + 0.64 = 1, on bone 2, which neither channel touches.
      s.constants = {{0, 0.6f, 0, 0.8f}};
    }
  }
  return s;
}

// The floats a channel writes: at its offset, or the rotation of its bone.
std::vector<float> channelOut(int kind, const tools::BlockSource& s, std::vector<BoneTransform>& pose, int i) {
  // Copies the floats out, so the result stays valid when the pose is evaluated into again.
  const float* f = byOffset(kind) ? floats(pose) + s.offsets[i] : pose[s.bones[i]].rotation;
  return std::vector<float>(f, f + outputsOf(kind));
}

// What the source says channel i is at key k.
std::vector<float> sourceAt(int kind, const tools::BlockSource& s, int i, int k) {
  if (kind != kBlockEulerAxis) {
    const int v = valuesOf(kind);
    return std::vector<float>(s.channels[i].begin() + v * k, s.channels[i].begin() + v * k + v);
  }
  const float a = s.angleA[i], b = s.angleB[i], theta = s.channels[i][k];
  // pre and post start as the identity, so a mode sets only the parts it needs. The key's w is the
  // same in all modes; its sine goes into the component of the axis that turns.
  Quat pre{0, 0, 0, 1}, post{0, 0, 0, 1}, key{0, 0, 0, std::cos(theta * 0.5f)};
  const float sn = std::sin(theta * 0.5f);
  // The angles a and b belong to the two axes that do not turn, taken in x, y, z order. An axis
  // before the turning one goes into pre and one after it into post, so mode 1 has one on each
  // side.
  if (s.modes[i] == 0) {
    post = VexlAnim::EulerToQuat(0, a, b);
    key.x = sn;
  } else if (s.modes[i] == 1) {
    pre = VexlAnim::EulerToQuat(a, 0, 0);
    post = VexlAnim::EulerToQuat(0, 0, b);
    key.y = sn;
  } else {
    pre = VexlAnim::EulerToQuat(a, b, 0);
    key.z = sn;
  }
  // Quaternion product p times q. It is not commutative, so the order of the factors below
  // matters.
  auto mul = [](const Quat& p, const Quat& q) {
    return Quat{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
  };
  // Applied to a vector, the rightmost factor acts first: pre, then the animated turn, then post.
  const Quat r = mul(mul(post, key), pre);
  return {r.x, r.y, r.z, r.w};
}

// Half a delta step of the sources below (8-bit deltas over their spread).
float toleranceOf(int kind) {
  // The kinds store different quantities in their deltas, so no single bound fits. The Euler kind
  // has the widest one, as its error is in an angle that is spread over four outputs.
  switch (kind) {
    case kBlockScalar:
    case kBlockVec3:
      return 8e-3f;
    case kBlockQuat3:
      return 2e-3f;
    case kBlockQuat4:
      return 3e-3f;
    default:
      return 3e-2f;
  }
}

const int kKinds[] = {kBlockScalar, kBlockVec3, kBlockQuat3, kBlockQuat4, kBlockEulerAxis};

struct Shape {
  int keys, shift;
  bool keyTimes;
};
// One key; partial last blocks; every key full (s = 0); whole blocks; key times.
const Shape kShapes[] = {{1, 2, false}, {11, 2, false}, {8, 0, false}, {9, 3, false}, {16, 2, false}, {6, 1, true}};

TEST_F(AnimTest, BlockKindsReproduceTheirSourceAtEveryKey) {
  for (int kind : kKinds) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " keys " << shape.keys << " shift " << shape.shift);
      tools::AnimBankWriter w;
      const tools::BlockSource s = source(kind, shape.keys, shape.shift, shape.keyTimes);
      Anim* a = instance(w, w.block(kind, s));
      ASSERT_NE(a, nullptr);
      float d = 0;
      ASSERT_TRUE(a->GetDuration(&d));
      // Without key times the duration is the number of keys. With them it is the last time plus
      // one: six keys end at 15 and give 16.
      EXPECT_EQ(d, shape.keyTimes ? 3.0f * (shape.keys - 1) + 1 : static_cast<float>(shape.keys));
      for (int k = 0; k < shape.keys; ++k) {
        const float t = shape.keyTimes && k > 0 ? 3.0f * k : static_cast<float>(k);
        auto pose = markedPose(4);
        ASSERT_TRUE(a->EvaluatePose(t, pose.data(), nullptr));
        for (int i = 0; i < 2; ++i) {
          const std::vector<float> got = channelOut(kind, s, pose, i), want = sourceAt(kind, s, i, k);
          for (std::size_t x = 0; x < want.size(); ++x) EXPECT_NEAR(got[x], want[x], toleranceOf(kind)) << k;
        }
        if (kind == kBlockScalar) {
          // Scalar constants must come back exactly, while the quaternion constants below are
          // compared within a tolerance.
          EXPECT_EQ(floats(pose)[5], 1.5f);
          EXPECT_EQ(floats(pose)[40], -2.0f);
        } else if (kind == kBlockVec3) {
          EXPECT_EQ(pose[0].translation[2], 3.0f);
        } else if (kind != kBlockEulerAxis) {
          EXPECT_NEAR(pose[2].rotation[1], 0.6f, 2e-3);
          EXPECT_NEAR(pose[2].rotation[3], 0.8f, 2e-3);
        }
        // Nothing else in the pose is written.
        EXPECT_EQ(pose[1].scale[0], 77.0f);
        // Weight follows translation directly in a record, so a channel at offset 44 that wrote
        // one float too many would land here.
        EXPECT_EQ(pose[3].weight, 77.0f);
      }
      // Past the end: the last key; before the start: key 0 (one key) or extrapolated.
      auto pose = markedPose(4), last = markedPose(4);
      a->EvaluatePose(d + 5.0f, pose.data(), nullptr);
      a->EvaluatePose(shape.keyTimes ? 3.0f * (shape.keys - 1) : static_cast<float>(shape.keys - 1), last.data(),
                      nullptr);
      // Compared as bytes over the whole pose: holding the last key may not change a single bit,
      // and the untouched markers must agree as well.
      EXPECT_EQ(std::memcmp(pose.data(), last.data(), sizeof(BoneTransform) * 4), 0);
    }
  }
}

TEST_F(AnimTest, BlockKindsInterpolateBetweenKeysByKind) {
  for (int kind : kKinds) {
    SCOPED_TRACE(kind);
    tools::AnimBankWriter w;
    const tools::BlockSource s = source(kind, 11, 2);
    Anim* a = instance(w, w.block(kind, s));
    // Blocks hold four keys, so 3 to 4 and 7 to 8 blend across a block border, where the next key
    // is a full one and not a delta. 0, 4 and 9 stay inside a block.
    for (int k : {0, 3, 4, 7, 9}) {
      auto p0 = markedPose(4), p1 = markedPose(4), mid = markedPose(4);
      a->EvaluatePose(static_cast<float>(k), p0.data(), nullptr);
      a->EvaluatePose(static_cast<float>(k + 1), p1.data(), nullptr);
      // Evaluated after k + 1 on the same instance, so the kinds that can step back do so here
      // unless a border lies between.
      a->EvaluatePose(k + 0.25f, mid.data(), nullptr);
      for (int i = 0; i < 2; ++i) {
        const std::vector<float> x0 = channelOut(kind, s, p0, i), x1 = channelOut(kind, s, p1, i),
                                 got = channelOut(kind, s, mid, i);
        std::vector<float> want(x0.size());
        float len2 = 0;
        for (std::size_t c = 0; c < want.size(); ++c) {
          // The expected blend starts from the decoded keys and not from the source. Delta
          // rounding then cancels out, which is why a bound as small as 1e-5 holds.
          want[c] = x0[c] + 0.25f * (x1[c] - x0[c]);
          len2 += want[c] * want[c];
        }
        // Kinds 17 and 19 normalise the blend; 18, 20 and 21 do not.
        if (kind == kBlockQuat3 || kind == kBlockEulerAxis)
          for (float& v : want) v /= std::sqrt(len2);
        for (std::size_t c = 0; c < want.size(); ++c) EXPECT_NEAR(got[c], want[c], 1e-5) << k;
      }
    }
  }
}

TEST_F(AnimTest, BlockKindsGiveOneValuePerKeyWhateverTheOrder) {
  // Forward, backward and mixed, each with some key asked for twice in a row or revisited, so keys
  // are reached by adding deltas, by subtracting them, by a restart and from the held key itself.
  const int orders[][12] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10},
                            {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0},
                            {5, 2, 9, 3, 3, 7, 4, 0, 10, 6, 1, 8}};
  for (int kind : kKinds) {
    SCOPED_TRACE(kind);
    tools::AnimBankWriter w;
    const tools::BlockSource s = source(kind, 11, 2);
    const Ref r = w.block(kind, s);
    w.add("b", r);
    const LoadedBank& b = load(w);
    // Each key once from a fresh instance: the reference.
    std::vector<std::vector<BoneTransform>> fresh;
    // A new instance holds no key yet, so these poses do not depend on any earlier evaluation.
    for (int k = 0; k < 11; ++k) {
      Anim* a = system_->CreateInstance(b.data(r));
      fresh.push_back(markedPose(4));
      a->EvaluatePose(static_cast<float>(k), fresh.back().data(), nullptr);
      destroy(a);
    }
    for (const auto& order : orders) {
      Anim* a = system_->CreateInstance(b.data(r));
      for (int k : order) {
        auto pose = markedPose(4);
        a->EvaluatePose(static_cast<float>(k), pose.data(), nullptr);
        // Near and not equal, because a key reached by adding and subtracting deltas may round
        // differently from one decoded from the start of its block.
        for (int i = 0; i < 4 * 12; ++i) EXPECT_NEAR(floats(pose)[i], floats(fresh[k])[i], 1e-5) << k;
      }
      destroy(a);
    }
  }
}

TEST_F(AnimTest, BlockKindsWriteConstantsAndMaskedChannelsOnly) {
  for (int kind : {kBlockScalar, kBlockVec3, kBlockQuat3, kBlockQuat4, kBlockEulerAxis}) {
    SCOPED_TRACE(kind);
    tools::AnimBankWriter w;
    const tools::BlockSource s = source(kind, 6, 1);
    Anim* a = instance(w, w.block(kind, s));
    auto all = markedPose(4);
    // Blocks hold two keys here, so 2.5 lies between both keys of the second block.
    a->EvaluatePose(2.5f, all.data(), nullptr);
    // Channel 1 writes bone 3 and channel 0 bone 1, so exactly one of the two passes the mask.
    // Constants follow the same mask, by the bone that their offset or index falls in.
    const BoneMask mask = maskOf({3});
    auto pose = markedPose(4);
    ASSERT_TRUE(a->EvaluatePose(2.5f, pose.data(), &mask));
    const std::vector<float> got3 = channelOut(kind, s, pose, 1), want3 = channelOut(kind, s, all, 1);
    for (std::size_t x = 0; x < got3.size(); ++x) EXPECT_NEAR(got3[x], want3[x], 1e-5);
    for (float v : channelOut(kind, s, pose, 0)) EXPECT_EQ(v, 77.0f);
    if (kind == kBlockScalar) {
      EXPECT_EQ(floats(pose)[5], 77.0f);   // bone 0's constant
      EXPECT_EQ(floats(pose)[40], -2.0f);  // bone 3's
    } else if (kind == kBlockVec3) {
      EXPECT_EQ(pose[0].translation[0], 77.0f);
    } else if (kind != kBlockEulerAxis) {
      EXPECT_EQ(pose[2].rotation[0], 77.0f);
    }
    // The other evaluate forms.
    float buffer[48];
    std::fill(std::begin(buffer), std::end(buffer), 0.0f);
    // EvaluateAt fills a plain float buffer and works only for the kinds that write by offset; the
    // rotation kinds return false. The 48 floats are room for four bones of 12.
    EXPECT_EQ(a->EvaluateAt(2.5f, buffer), byOffset(kind));
    auto via = markedPose(4);
    a->Evaluate(0, 2.5f, via.data());
    EXPECT_EQ(std::memcmp(via.data(), all.data(), sizeof(BoneTransform) * 4), 0);
  }
}

// --- Stepping rules, seen through data changed between evaluations -------------------------------

// The offset of the blocks in a kind's data with c channels.
std::uint32_t blocksAt(int kind, int channels) {
  // The blocks follow a fixed header and one record per channel. One scalar channel gives 20 + 12
  // = 32, the offset used in the scalar case by hand below.
  switch (kind) {
    case kBlockScalar:
      return 20 + 12 * channels;
    case kBlockVec3:
      return 20 + 36 * channels;
    case kBlockQuat3:
      return 18 + 12 * channels;
    case kBlockQuat4:
      return 18 + 16 * channels;
    default:
      return 16 + 14 * channels;
  }
}

struct Step {
  // Two separate masks with equal bones let a rule tell whether an instance compares the mask's
  // address or its contents. Kind 21 restarts between them, so for it the address counts.
  int mask;  // 0 none, 1 or 2: two masks with the same bones
  float t;
};

struct Rule {
  const char* what;
  int kind;
  Step before, after;
  // False means the second evaluation must work from the key held by the first, adding or
  // subtracting delta rows only.
  bool fresh;  // whether the second evaluation decodes the block start again
};

// The number at the start of each text is the kind. All times lie in one block of eight keys, so a
// restart is never due to a block change but to the mask, the direction or the block start. Going
// from a mask to none counts as a change of mask for kind 21.
const Rule kRules[] = {
    {"21 steps forward", kBlockScalar, {0, 5}, {0, 6}, false},
    {"21 steps back within the block", kBlockScalar, {0, 6}, {0, 5}, false},
    {"21 restarts at a block start", kBlockScalar, {0, 6}, {0, 0}, true},
    {"21 keeps its key under one mask", kBlockScalar, {1, 5}, {1, 6}, false},
    {"21 restarts when the mask changes", kBlockScalar, {1, 5}, {2, 6}, true},
    {"21 restarts after masking", kBlockScalar, {1, 5}, {0, 6}, true},
    {"20 restarts when the mask changes", kBlockVec3, {0, 5}, {1, 6}, true},
    {"20 steps back", kBlockVec3, {0, 7}, {0, 5}, false},
    {"18 restarts when the mask changes", kBlockQuat4, {2, 5}, {1, 6}, true},
    {"18 steps back", kBlockQuat4, {0, 7}, {0, 6}, false},
    {"17 steps forward unmasked", kBlockQuat3, {0, 5}, {0, 6}, false},
    {"17 steps back", kBlockQuat3, {0, 7}, {0, 5}, false},
    {"17 forgets its key after every masked evaluation", kBlockQuat3, {1, 5}, {1, 6}, true},
    {"19 keeps its key whatever the mask", kBlockEulerAxis, {1, 5}, {2, 6}, false},
    {"19 restarts going back", kBlockEulerAxis, {0, 6}, {0, 5}, true},
    {"19 steps forward", kBlockEulerAxis, {0, 5}, {0, 7}, false},
};

TEST_F(AnimTest, BlockKindsDecodeTheBlockStartOnlyWhenTheirRulesSay) {
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.what);
    tools::AnimBankWriter w;
    // Eight keys at shift 3 leave a single full key per channel to spoil; the other seven are
    // deltas.
    tools::BlockSource s = source(rule.kind, 8, 3);  // one block of 8 keys
    s.constants.clear();
    s.constantOffsets.clear();
    s.constantBones.clear();
    const Ref r = w.block(rule.kind, s);
    w.add("b", r);
    const LoadedBank& b = load(w);
    // Entry 0 is only a filler so that Step::mask can be used as the index; a mask of 0 is passed
    // as null. The other two cover the bones of both channels, so masking leaves the output
    // unchanged.
    const BoneMask masks[3] = {maskOf({}), maskOf({1, 3}), maskOf({1, 3})};
    auto maskOfStep = [&](const Step& st) { return st.mask ? &masks[st.mask] : nullptr; };
    // The reference: the second evaluation on untouched data.
    Anim* ref = system_->CreateInstance(b.data(r));
    auto want = markedPose(4);
    ref->EvaluatePose(rule.after.t, want.data(), maskOfStep(rule.after));
    // The reference instance goes before the instance under test is made, so the held key examined
    // below comes from the before step alone.
    destroy(ref);

    Anim* a = system_->CreateInstance(b.data(r));
    auto pose = markedPose(4);
    a->EvaluatePose(rule.before.t, pose.data(), maskOfStep(rule.before));
    // Spoil the block's full keys: only a decode from the block start sees it.
    std::uint8_t* full = b.image->at(r + blocksAt(rule.kind, 2));
    // Bytes of a full key per channel: one 16-bit value for the single-value kinds, three for the
    // others. With two channels 4 or 12 bytes are changed.
    const int fullBytes = rule.kind == kBlockScalar || rule.kind == kBlockEulerAxis ? 2 : 6;
    std::vector<std::uint8_t> saved(full, full + 2 * fullBytes);
    // Flipping a fixed set of bits alters each byte whatever it holds. The instance reads the
    // placed image directly, so the change counts from the next evaluation on.
    for (int i = 0; i < 2 * fullBytes; ++i) full[i] ^= 0x5A;
    pose = markedPose(4);
    a->EvaluatePose(rule.after.t, pose.data(), maskOfStep(rule.after));
    std::copy(saved.begin(), saved.end(), full);
    float diff = 0;
    for (int i = 0; i < 4 * 12; ++i) diff = std::max(diff, std::fabs(floats(pose)[i] - floats(want)[i]));
    // The two bounds lie a factor of 100 apart: a decode of the spoilt keys moves the pose
    // clearly, while stepping from the held key differs by rounding at most.
    if (rule.fresh)
      EXPECT_GT(diff, 1e-3f);
    else
      EXPECT_LT(diff, 1e-5f);
    destroy(a);
  }
}

TEST_F(AnimTest, Quat4SteppingBackKeepsTheOldKeyAsTheNext) {
  tools::AnimBankWriter w;
  const tools::BlockSource s = source(kBlockQuat4, 8, 3);
  const Ref r = w.block(kBlockQuat4, s);
  w.add("b", r);
  const LoadedBank& b = load(w);
  Anim* a = system_->CreateInstance(b.data(r));
  auto k5 = markedPose(4), k4 = markedPose(4), mid = markedPose(4);
  // Makes key 5 the held key while its data is still intact. Without this call the next evaluation
  // would have nothing to step back from.
  a->EvaluatePose(5.0f, k5.data(), nullptr);
  // Key 5's delta row is spoilt once key 5 is held: going back to 4 subtracts
  // it, but the blend towards 5 takes the kept key, not a new decode of 5.
  std::uint8_t* row5 = b.image->at(r + blocksAt(kBlockQuat4, 2) + 2 * 3 * 6);
  // The row offset 2 * 3 * 6 = 36 is made of two full keys of 6 bytes, then the rows of keys 1 to
  // 4 at 2 x 3 bytes each: 12 + 24. The first byte of row 5 belongs to channel 0, which drives
  // bone 1.
  row5[0] ^= 0xFC;
  a->EvaluatePose(4.5f, mid.data(), nullptr);
  // Key 4 is held by now, so this returns the same value, altered by the spoilt row, that the
  // blend at 4.5 started from. That makes an exact comparison possible.
  a->EvaluatePose(4.0f, k4.data(), nullptr);
  row5[0] ^= 0xFC;
  for (int x = 0; x < 4; ++x) {
    const float want = k4[1].rotation[x] + 0.5f * (k5[1].rotation[x] - k4[1].rotation[x]);
    EXPECT_EQ(mid[1].rotation[x], want) << x;
  }
  destroy(a);
}

// --- Edge cases by hand ---------------------------------------------------------------------------

TEST_F(AnimTest, Quat3FullKeyNearTheIdentityWithTheSignSet) {
  tools::AnimBankWriter w;
  tools::BlockSource s;
  s.shift = 0;
  s.bones = {0};
  s.channels = {{0, 0, 0, -1}};
  const Ref r = w.block(kBlockQuat3, s);
  w.add("q", r);
  tools::RelocImage image = w.finish();
  // The 18-byte header and one 12-byte channel record come before the only full key.
  const std::uint32_t key = r + 18 + 12;
  // The first word has x in its upper 15 bits and the sign of w in the lowest one. x = 0 becomes
  // 16384, so 16384 << 1 with the sign set is 0x8001. y and z use a whole word each, with 0x8000
  // nearest to zero.
  EXPECT_EQ(image.bytes[key] | image.bytes[key + 1] << 8, 0x8001);
  EXPECT_EQ(image.bytes[key + 2] | image.bytes[key + 3] << 8, 0x8000);
  EXPECT_EQ(image.bytes[key + 4] | image.bytes[key + 5] << 8, 0x8000);
  const LoadedBank& b = load(image);
  Anim* a = system_->CreateInstance(b.data(r));
  // With a single key, times past the end and before the start must give that key too.
  for (float t : {0.0f, 3.5f, -2.0f}) {
    auto pose = markedPose(1);
    a->EvaluatePose(t, pose.data(), nullptr);
    // Zero has no exact code: 32768 * 2 / 65535 - 1 is about 0.000015, hence the tolerance.
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(pose[0].rotation[x], 0.0f, 1e-4);
    EXPECT_NEAR(pose[0].rotation[3], -1.0f, 1e-6);
  }
  destroy(a);
}

TEST_F(AnimTest, Quat3PointsOutsideTheUnitBallArePulledOntoIt) {
  tools::AnimBankWriter w;
  tools::BlockSource s;
  s.shift = 0;
  s.bones = {0};
  s.channels = {{0, 0, 0, 1}};
  const Ref r = w.block(kBlockQuat3, s);
  w.add("q", r);
  tools::RelocImage image = w.finish();
  // x = y = 1 (w0 = 32767 << 1, w1 = 65535).
  poke16(image, r + 30, 0xFFFE);
  poke16(image, r + 32, 0xFFFF);
  const LoadedBank& b = load(image);
  Anim* a = system_->CreateInstance(b.data(r));
  auto pose = markedPose(1);
  a->EvaluatePose(0, pose.data(), nullptr);
  // The third word is left as encoded, 0x8000, so z is not quite zero and enters the length.
  const float zNow = 32768.0f * 2.0f / 65535.0f - 1.0f;
  const float n = std::sqrt(2.0f + zNow * zNow);
  EXPECT_NEAR(pose[0].rotation[0], 1.0f / n, 1e-6);
  EXPECT_NEAR(pose[0].rotation[1], 1.0f / n, 1e-6);
  // x and y alone already have a squared length of 2, which leaves nothing for w. It has to be
  // exactly 0 and not the root of a negative number, and the rest is scaled to length 1, about
  // 0.7071 each.
  EXPECT_EQ(pose[0].rotation[3], 0.0f);
  destroy(a);
}

TEST_F(AnimTest, EulerAxisModeOneWithoutFixedAnglesTurnsAboutY) {
  tools::AnimBankWriter w;
  tools::BlockSource s;
  s.shift = 2;
  s.bones = {0};
  // Zero fixed angles make both outer rotations the identity, so the result is the turn itself,
  // (0, sin(theta / 2), 0, cos(theta / 2)). The last key has theta = 1.2 and expects about 0.565
  // and 0.825.
  s.angleA = {0};
  s.angleB = {0};
  s.modes = {1};
  s.channels = {{0.0f, 0.3f, 0.6f, 0.9f, 1.2f}};
  Anim* a = instance(w, w.block(kBlockEulerAxis, s));
  for (int k = 0; k < 5; ++k) {
    auto pose = markedPose(1);
    a->EvaluatePose(static_cast<float>(k), pose.data(), nullptr);
    const float theta = 0.3f * k;
    EXPECT_NEAR(pose[0].rotation[0], 0.0f, 1e-4);
    EXPECT_NEAR(pose[0].rotation[1], std::sin(theta / 2), 2e-2);
    EXPECT_NEAR(pose[0].rotation[2], 0.0f, 1e-4);
    EXPECT_NEAR(pose[0].rotation[3], std::cos(theta / 2), 2e-2);
  }
  destroy(a);
}

TEST_F(AnimTest, ScalarBlocksByHand) {
  // One channel, base 10, range 100: full q 6553.5 -> value = q x 100 / 65535 + 10;
  // delta offset 32767.5 (so m2 about 0) and scale 65535 (m3 = 200 / 255).
  tools::AnimBankWriter w;
  tools::BlockSource s;
  // Keys 0 and 1 share the first block and key 2 opens the second, so a full key, a delta and a
  // block change are all covered.
  s.shift = 1;
  s.offsets = {0};
  // Only the base of 10 survives from this source; range, delta fields and the keys are
  // overwritten below.
  s.channels = {{10, 10, 10}};
  const Ref r = w.block(kBlockScalar, s);
  w.add("s", r);
  tools::RelocImage image = w.finish();
  const std::uint32_t rec = r + 20;
  poke32(image, rec + 4, bitsOf(100.0f));  // range
  poke16(image, rec + 8, 0);               // delta offset: m2 = -range
  poke16(image, rec + 10, 65535);          // delta scale: m3 = 2 range / 255
  const std::uint32_t blocks = r + 32;
  poke16(image, blocks, 65535);   // key 0: base + range
  image.bytes[blocks + 2] = 255;  // key 1: + range
  // The first block has a 2-byte full key and one delta byte. The next one starts at 4 and not at
  // 3, which keeps its 16-bit key on an even offset.
  poke16(image, blocks + 4, 0);   // key 2 (next block): base
  const LoadedBank& b = load(image);
  Anim* a = system_->CreateInstance(b.data(r));
  // The expected values follow the decoder's arithmetic step by step, since they are compared
  // exactly and another order could round differently. Here k0 is 110, the delta is 255 * 200 /
  // 255 - 100 = 100, and so k1 is 210.
  const float m1 = 100.0f / 65535.0f;
  const float m2 = 100.0f * (2.0f * 0.0f / 65535.0f) - 100.0f;
  const float m3 = 100.0f * 2.0f * 65535.0f / 65535.0f / 255.0f;
  const float k0 = 65535.0f * m1 + 10.0f;
  const float k1 = k0 + (255.0f * m3 + m2);
  struct Case {
    float t, want;
  };
  // 0.5 blends 110 and 210 to 160, and 1.5 blends 210 with the next block's 10 to 110. The times
  // also jump back over the block border and return to key 1, which must give the same value as
  // before.
  for (const Case& c : {Case{0, k0}, Case{1, k1}, Case{2, 10.0f}, Case{0.5f, k0 + 0.5f * (k1 - k0)},
                        Case{1.5f, k1 + 0.5f * (10.0f - k1)}, Case{1, k1}}) {
    float out[1] = {};
    a->EvaluateAt(c.t, out);
    EXPECT_EQ(out[0], c.want) << c.t;
  }
  destroy(a);
}

}  // namespace
}  // namespace animtest

namespace animtest {
namespace {

// Two runs of the same times over the same data give the same bits.
TEST_F(AnimTest, EvaluationRepeatsBitForBit) {
  tools::AnimBankWriter w;
  std::vector<Ref> refs;
  // Only the three-component kind gets key times, so both ways of finding a key from a time are
  // run.
  for (int kind : kKinds) refs.push_back(w.block(kind, source(kind, 11, 2, kind == kBlockVec3)));
  tools::CurveSource c;
  c.bits = 8;
  // A quaternion curve takes four channels, so eight channels make two of them, written to floats
  // 4 and 16, the rotations of bones 0 and 1.
  for (int x = 0; x < 8; ++x) c.channels.push_back({0.1f * x, 0.3f, -0.2f * x, 0.5f, 0.7f, 0.1f});
  c.offsets = {4, 16};
  refs.push_back(w.curve(VexlAnim::kCurveFrameQuat, c));
  // Five times go with six values per channel, as key 0 at time 0 is not listed. The Ref of the
  // first curve is already stored, so changing c affects only the next one.
  c.keyTimes = {1, 3, 4, 6, 9};
  refs.push_back(w.curve(VexlAnim::kCurveKeyQuat, c));
  tools::HalfQuatSource q;
  q.bones = {2};
  q.channels = {{0, 0, 0, 1, 0.1f, 0.2f, 0.3f, 0.9f, 0.5f, 0, 0, 0.8f}};
  refs.push_back(w.halfQuat(q));
  for (std::size_t i = 0; i < refs.size(); ++i) w.add("a" + std::to_string(i), refs[i]);
  const LoadedBank& b = load(w);
  // The list repeats a time, goes backwards, starts before key 0 and runs past the end of the
  // shorter data, so held keys are reused, stepped and dropped along the way.
  const float times[] = {0.3f, 1.7f, 1.7f, 5.25f, 2.5f, 9.9f, -0.5f, 4.0f, 7.125f, 0.0f};
  for (Ref r : refs) {
    std::vector<std::vector<BoneTransform>> runs;
    for (int run = 0; run < 2; ++run) {
      // For block and curve data this is a new instance in each run. The halfQuat data has one
      // shared object that survives destroy, so its second run starts from the state left by the
      // first and must still match.
      Anim* a = system_->CreateInstance(b.data(r));
      ASSERT_NE(a, nullptr);
      std::vector<BoneTransform> all;
      for (float t : times) {
        auto pose = markedPose(4);
        a->EvaluatePose(t, pose.data(), nullptr);
        all.insert(all.end(), pose.begin(), pose.end());
      }
      runs.push_back(all);
      destroy(a);
    }
    // Comparing bytes and not floats also tells apart 0 and -0 and covers the markers that no
    // channel wrote.
    EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(BoneTransform)), 0)
        << AnimData::KindOf(b.data(r));
  }
}

}  // namespace
}  // namespace animtest
