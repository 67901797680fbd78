// Delta-row curves and the curve kinds (10 to 13), and the embedded kinds:
// truncated-float rotations (22) and scaled three-component channels (23).
#include "anim_fixture.h"
#include "port/addr32.h"

namespace animtest {
namespace {

using VexlAnim::DeltaCurve;

// --- The curve itself ---------------------------------------------------------------------------

// A hand-made curve: header, {a, b, initial} per channel, then the rows.
std::vector<std::uint8_t> curveBytes(int bits, std::vector<float> a, std::vector<float> b, std::vector<float> init,
                                     std::vector<std::uint8_t> rows) {
  // The count and the width take one byte each of the four-byte header, so a curve made here holds
  // at most 255 channels; the cast drops higher bits.
  std::vector<std::uint8_t> c = {static_cast<std::uint8_t>(a.size()), 0, static_cast<std::uint8_t>(bits), 0};
  // The three vectors must have equal lengths: the loop counts a and indexes b and init without a
  // check.
  for (std::size_t i = 0; i < a.size(); ++i)
    for (float f : {a[i], b[i], init[i]}) {
      const std::uint32_t u = bitsOf(f);
      // Lowest byte first: 0.5f is 0x3F000000 and becomes 00 00 00 3F.
      for (int k = 0; k < 4; ++k) c.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
    }
  c.insert(c.end(), rows.begin(), rows.end());
  return c;
}

// The result is a view of the vector's own bytes, so the vector has to outlive it and must not
// grow meanwhile.
const DeltaCurve* asCurve(const std::vector<std::uint8_t>& bytes) {
  return reinterpret_cast<const DeltaCurve*>(bytes.data());
}

// Three channels, 4-bit rows; the last byte of each row uses its low nibble only.
// Keys: (10,20,30) (12,23,30) (13,38,31) (16,39,30).
const std::vector<std::uint8_t> kNibbles =
    curveBytes(4, {1, 0, -1}, {0.5f, 1, 0.25f}, {10, 20, 30}, {0x32, 0x04, 0xF0, 0x08, 0x14, 0xF0});

// A row changes a channel by a + b x sample, low nibble first. Row 1 is 0x32, 0x04: the samples 2,
// 3 and 4 add 1 + 0.5 x 2 = 2, 0 + 3 = 3 and -1 + 0.25 x 4 = 0, which turns (10,20,30) into
// (12,23,30).
TEST(DeltaCurve, DecodeAddsRowsAndRestartsGoingBack) {
  const DeltaCurve* c = asCurve(kNibbles);
  ASSERT_EQ(DeltaCurve::ChannelCount(c), 3);
  struct Case {
    int first, count, from, to;
    std::vector<float> source, want;
  };
  // Going forward adds the rows after the from key, up to and including the to key. With from = -1
  // there is no earlier key, so the source is ignored in favour of the initial values; the 99s
  // would show up if going back used the source.
  const Case cases[] = {
      {0, 3, -1, 3, {0, 0, 0}, {16, 39, 30}},
      {0, 3, -1, 0, {0, 0, 0}, {10, 20, 30}},
      {0, 3, 1, 2, {12, 23, 30}, {13, 38, 31}},
      {1, 2, 1, 3, {23, 30}, {39, 30}},  // channel 1 from the high nibble
      {2, 1, 0, 2, {30}, {31}},
      {0, 3, 3, 1, {99, 99, 99}, {12, 23, 30}},  // back: from the initial values
      {0, 3, 2, 0, {99, 99, 99}, {10, 20, 30}},
      {1, 1, 2, 2, {5}, {-1}},  // same key: nothing changes
  };
  for (const Case& k : cases) {
    // The filler tells an untouched output from a copied one: the same-key case has 5 in its
    // source and still expects -1.
    std::vector<float> out(k.count, -1.0f);
    DeltaCurve::Decode(c, k.first, k.count, k.from, k.to, k.source.data(), out.data());
    EXPECT_EQ(out, k.want) << k.first << " " << k.from << "->" << k.to;
  }
  // In place.
  std::vector<float> v = {12, 23, 30};
  // Source and output may be one buffer. Rows 2 and 3 add 1 + 3, 15 + 1 and 1 - 1.
  DeltaCurve::Decode(c, 0, 3, 1, 3, v.data(), v.data());
  EXPECT_EQ(v, (std::vector<float>{16, 39, 30}));
}

TEST(DeltaCurve, RowsOfEightAndSixteenBitsAndWidthsTheFormatLacks) {
  // Channel 1 takes -100 + 2 x 50 = 0 and then -100 + 2 x 255 = 410; channel 0 takes 200 and then
  // 1.
  const auto eight = curveBytes(8, {0, -100}, {1, 2}, {0, 0}, {200, 50, 1, 255});
  std::vector<float> v(2);
  DeltaCurve::Decode(asCurve(eight), 0, 2, -1, 2, v.data(), v.data());
  EXPECT_EQ(v, (std::vector<float>{201, 410}));
  // The row bytes 0x10, 0x27 are the sample 0x2710, or 10000, low byte first.
  const auto sixteen = curveBytes(16, {0.5f}, {0.25f}, {1}, {0x10, 0x27});
  std::vector<float> w(1);
  DeltaCurve::Decode(asCurve(sixteen), 0, 1, -1, 1, w.data(), w.data());
  EXPECT_EQ(w[0], 1.0f + 10000 * 0.25f + 0.5f);
  // A width of 3 applies no rows: the source is copied.
  const auto odd = curveBytes(3, {1}, {1}, {7}, {});
  // The source value 4 differs from the initial value 7, so the result shows which one was used.
  // The curve has no row bytes at all, so going to key 5 must not read any.
  std::vector<float> s = {4}, d = {0};
  DeltaCurve::Decode(asCurve(odd), 0, 1, 0, 5, s.data(), d.data());
  EXPECT_EQ(d[0], 4.0f);
  float out[1] = {0};
  const std::uint8_t off[2] = {0, 0};
  DeltaCurve::Interpolate(asCurve(odd), 0, s.data(), out, 1, off, 0.5f, nullptr, 0);
  EXPECT_EQ(out[0], 4.0f);
}

TEST(DeltaCurve, InterpolateAddsAFractionOfTheNextRow) {
  const DeltaCurve* c = asCurve(kNibbles);
  const float key1[3] = {12, 23, 30};
  // Two-byte float indices, low byte first: channels 0, 1 and 2 go to out[4], out[0] and out[9].
  const std::uint8_t offsets[6] = {4, 0, 0, 0, 9, 0};
  float out[12];
  std::fill(std::begin(out), std::end(out), -1.0f);
  // A null item list selects all channels. The row after key 1 holds the changes (1, 15, 1), and
  // half of each is added to the key values passed in.
  DeltaCurve::Interpolate(c, 1, key1, out, 1, offsets, 0.5f, nullptr, 0);
  EXPECT_EQ(out[4], 12.5f);
  EXPECT_EQ(out[0], 30.5f);
  EXPECT_EQ(out[9], 30.5f);
  std::fill(std::begin(out), std::end(out), -1.0f);
  const std::uint16_t items[1] = {2};
  // Key 2 selects row 3, whose change for channel 2 is -1, but the base is still the 30 passed in.
  // Starting from key 2's own value, 31, would give 31.5.
  DeltaCurve::Interpolate(c, 2, key1, out, 1, offsets, -0.5f, items, 1);
  EXPECT_EQ(out[9], 30.5f);  // 30 - 0.5 x (-1)
  EXPECT_EQ(out[4], -1.0f);
  EXPECT_EQ(out[0], -1.0f);
}

// --- Kinds 10 to 13 -----------------------------------------------------------------------------

// Channels following smooth paths, for kinds built by the writer.
std::vector<float> path(int keys, float scale, float phase) {
  std::vector<float> v;
  for (int k = 0; k < keys; ++k) v.push_back(scale * std::sin(0.3f * k + phase) + 0.1f * k);
  return v;
}

// The values the reader rebuilds at each key of the bound curve.
std::vector<float> decodedKey(const Anim* a, int key) {
  const std::uint8_t* d = reinterpret_cast<const std::uint8_t*>(a->GetData());
  std::uint32_t curve32;
  // The data block holds the curve's address as a 32-bit number at byte 4, so this works for curve
  // kinds in a loaded bank. Copying the bytes out avoids any alignment demand.
  std::memcpy(&curve32, d + 4, 4);
  const auto* curve = port::fromAddr32<const DeltaCurve>(curve32);
  std::vector<float> v(DeltaCurve::ChannelCount(curve));
  // Starting from -1 uses the initial values, so the null source is not read and the result does
  // not depend on the key the instance reached last.
  DeltaCurve::Decode(curve, 0, static_cast<int>(v.size()), -1, key, nullptr, v.data());
  return v;
}

TEST_F(AnimTest, FrameCurvesFollowTheirSourceAndTheirRows) {
  for (int bits : {4, 8, 16}) {
    SCOPED_TRACE(bits);
    tools::AnimBankWriter w;
    tools::CurveSource s;
    s.id = 50;
    s.bits = bits;
    s.channels = {path(9, 2.0f, 0.0f), path(9, 0.5f, 1.0f), path(9, 4.0f, 2.0f)};
    s.offsets = {4, 20, 31};
    Anim* a = instance(w, w.curve(VexlAnim::kCurveFrame, s));
    float d = 0;
    ASSERT_TRUE(a->GetDuration(&d));
    // The duration is the number of keys, not the number of the last key, 8.
    EXPECT_EQ(d, 9.0f);
    // Finer samples, with 15, 255 or 65535 steps, bring the rebuilt channel closer to its source.
    // The comparisons with decodedKey are exact at all three widths, because the same rows are
    // added in the same order.
    const float tolerance = bits == 4 ? 0.6f : (bits == 8 ? 0.05f : 2e-4f);
    // Forward, backward, jumps: each key equals the decoded rows exactly.
    for (int key : {0, 1, 2, 5, 3, 8, 8, 0, 7}) {
      float out[36];
      std::fill(std::begin(out), std::end(out), 77.0f);
      EXPECT_TRUE(a->EvaluateAt(static_cast<float>(key), out));
      const std::vector<float> want = decodedKey(a, key);
      EXPECT_EQ(out[4], want[0]) << key;
      EXPECT_EQ(out[20], want[1]) << key;
      EXPECT_EQ(out[31], want[2]) << key;
      EXPECT_NEAR(out[20], s.channels[1][key], tolerance);
      EXPECT_EQ(out[5], 77.0f);
    }
    // Between keys: the key plus a fraction of the row, no renormalising.
    struct Case {
      float t;
      int key;
      float f;
    };
    // Time -0.5 truncates to key 0 and keeps its fraction, so it extrapolates backward; -2.5 is
    // clamped to key 0 and loses its fraction. From key 8 on, the last value is held.
    for (const Case& c : {Case{3.5f, 3, 0.5f}, Case{2.0f, 2, 0.0f}, Case{-0.5f, 0, -0.5f}, Case{8.25f, 8, 0.0f},
                          Case{-2.5f, 0, 0.0f}, Case{40.0f, 8, 0.0f}}) {
      float out[36] = {};
      a->Evaluate(0, c.t, out);
      const std::vector<float> k0 = decodedKey(a, c.key);
      // With no fraction the next key is not decoded: key 8 is the last of nine and no row follows
      // it.
      const std::vector<float> k1 = decodedKey(a, c.key + (c.f != 0.0f ? 1 : 0));
      EXPECT_NEAR(out[31], k0[2] + c.f * (k1[2] - k0[2]), 1e-5) << c.t;
    }
    destroy(a);
  }
}

TEST_F(AnimTest, FrameQuaternionCurvesWriteFourValuesUnnormalised) {
  tools::AnimBankWriter w;
  tools::CurveSource s;
  s.bits = 16;
  // Quaternion 0 turns about y; quaternion 1 stays.
  for (int x = 0; x < 4; ++x) s.channels.emplace_back();
  for (int k = 0; k < 5; ++k) {
    const float a = 0.2f * k;
    const float q[4] = {0, std::sin(a), 0, std::cos(a)};
    for (int x = 0; x < 4; ++x) s.channels[x].push_back(q[x]);
  }
  for (int x = 0; x < 4; ++x) s.channels.push_back(std::vector<float>(5, x == 3 ? 1.0f : 0.0f));
  // One offset serves four channels, x to w. A bone record is 12 floats with the rotation starting
  // at float 4, so bone 3 begins at 36 + 4.
  s.offsets = {12 + 4, 36 + 4};  // rotations of bones 1 and 3
  Anim* a = instance(w, w.curve(VexlAnim::kCurveFrameQuat, s));
  auto pose = markedPose(4);
  ASSERT_TRUE(a->EvaluatePose(1.5f, pose.data(), nullptr));
  const std::vector<float> k1 = decodedKey(a, 1), k2 = decodedKey(a, 2);
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(pose[1].rotation[x], k1[x] + 0.5f * (k2[x] - k1[x]), 1e-6);
  // As four-vectors, keys 1 and 2 are 0.2 radians apart, so their midpoint has length cos(0.1),
  // about 0.995. The x and z parts are zero and can be left out.
  const float len = std::hypot(pose[1].rotation[1], pose[1].rotation[3]);
  EXPECT_LT(len, 0.9999f);  // a straight blend is shorter than a unit quaternion
  EXPECT_NEAR(pose[3].rotation[3], 1.0f, 1e-4);
  EXPECT_EQ(pose[2].rotation[0], 77.0f);
  // EvaluateAt is refused for this kind, though kCurveFrame accepts it.
  EXPECT_FALSE(a->EvaluateAt(1.0f, floats(pose)));
  destroy(a);
}

TEST_F(AnimTest, KeyedCurvesFindTheirKeysByTime) {
  tools::AnimBankWriter w;
  tools::CurveSource s;
  s.bits = 16;
  s.channels = {{0, 10, 40, 45}};
  // Three times for four keys: the first key sits at time 0 and is not listed.
  s.keyTimes = {2, 5, 6};
  s.offsets = {7};
  Anim* a = instance(w, w.curve(VexlAnim::kCurveKey, s));
  float d = 0;
  a->GetDuration(&d);
  // The last key time plus one.
  EXPECT_EQ(d, 7.0f);
  struct Case {
    float t;
    float want;
  };
  // The fraction is taken over the gap between keys: 3.5 is halfway from 2 to 5, so 10 + 0.5 x 30
  // = 25. Times below 0 hold the first key instead of extrapolating as frame curves do. Going from
  // 9 back to 4 and then to -0.5 makes the key search run backward too.
  const Case cases[] = {
      {0, 0},  {1, 5},  {2, 10}, {3.5f, 25}, {5, 40},      {5.5f, 42.5f},
      {6, 45}, {9, 45}, {4, 30}, {-0.5f, 0}, {0.5f, 2.5f}, {1.9999996f, 9.999998f},
  };
  for (const Case& c : cases) {
    float out[8] = {};
    a->Evaluate(0, c.t, out);
    EXPECT_NEAR(out[7], c.want, 2e-3) << c.t;
  }
  destroy(a);
}

TEST_F(AnimTest, KeyedQuaternionCurvesBlendOnTheShortPath) {
  tools::AnimBankWriter w;
  tools::CurveSource s;
  s.bits = 16;
  const float h = std::sqrt(0.5f);
  // One quaternion: identity, a quarter about z, then the same turn stored negated.
  s.channels = {{0, 0, 0}, {0, 0, 0}, {0, h, -h}, {1, h, -h}};
  s.keyTimes = {4, 8};
  s.offsets = {4};
  Anim* a = instance(w, w.curve(VexlAnim::kCurveKeyQuat, s));
  auto pose = markedPose(1);
  a->EvaluatePose(2.0f, pose.data(), nullptr);
  // Halfway from identity to a quarter turn, normalised: an eighth turn.
  const float k = std::sqrt(h * h + (1 + h) * (1 + h)) / 2;
  // The plain midpoint is (0, 0, h/2, (1 + h)/2) and k is its length, about 0.924. Dividing gives
  // z = 0.383, the sine of 22.5 degrees, which is half of a 45-degree turn.
  EXPECT_NEAR(pose[0].rotation[2], h / 2 / k, 2e-4);
  EXPECT_NEAR(pose[0].rotation[3], (1 + h) / 2 / k, 2e-4);
  // Between the two forms of one rotation nothing turns.
  a->EvaluatePose(6.0f, pose.data(), nullptr);
  // A plain blend halfway between (h, h) and (-h, -h) is zero and cannot be normalised, so one key
  // must be negated first. Both signs mean the same rotation, hence the absolute values.
  EXPECT_NEAR(std::fabs(pose[0].rotation[2]), h, 2e-4);
  EXPECT_NEAR(std::fabs(pose[0].rotation[3]), h, 2e-4);
  destroy(a);
}

TEST_F(AnimTest, MaskedCurvesKeepTheItemsOfTheirFirstMask) {
  tools::AnimBankWriter w;
  tools::CurveSource s;
  s.bits = 8;
  s.channels = {path(6, 1, 0), path(6, 1, 1), path(6, 1, 2)};
  s.offsets = {12 * 1 + 8, 12 * 2 + 8, 12 * 3 + 8};  // bones 1, 2, 3
  Anim* a = instance(w, w.curve(VexlAnim::kCurveFrame, s));
  auto pose = markedPose(4);
  const BoneMask first = maskOf({1, 3});
  ASSERT_TRUE(a->EvaluatePose(2.0f, pose.data(), &first));
  const std::vector<float> k2 = decodedKey(a, 2);
  EXPECT_EQ(pose[1].translation[0], k2[0]);
  EXPECT_EQ(pose[2].translation[0], 77.0f);
  EXPECT_EQ(pose[3].translation[0], k2[2]);
  // Another mask later: the first one's items are still the ones written.
  pose = markedPose(4);
  // Bone 2 is the one the first mask left out. If the items were chosen anew, bone 2 would change
  // and bone 1 would keep its 77.
  const BoneMask second = maskOf({2});
  ASSERT_TRUE(a->EvaluatePose(4.5f, pose.data(), &second));
  const std::vector<float> k4 = decodedKey(a, 4), k5 = decodedKey(a, 5);
  EXPECT_NEAR(pose[1].translation[0], k4[0] + 0.5f * (k5[0] - k4[0]), 1e-6);
  EXPECT_EQ(pose[2].translation[0], 77.0f);
  destroy(a);
}

// --- Kinds 22 and 23 ------------------------------------------------------------------------------

TEST(TruncatedFloats, KeepSignExponentAndTheTopOfTheMantissa) {
  struct Case {
    float v;
    std::uint16_t u;
  };
  // The 16 bits are the sign, the low seven exponent bits and the top eight mantissa bits. For
  // 0.75 the exponent is 126 and the top mantissa bit is set, which gives 0x7E and 0x80.
  for (const Case& c : {Case{0.5f, 0x7E00}, Case{-0.5f, 0xFE00}, Case{1.0f, 0x7F00}, Case{0.0f, 0x0000},
                        Case{0.75f, 0x7E80}, Case{-1.0f, 0xFF00}}) {
    EXPECT_EQ(tools::truncatedFloat(c.v), c.u) << c.v;
  }
  // Rounded to the nearest stored value; never carried into the unstored exponent bit.
  EXPECT_EQ(tools::truncatedFloat(1.9999999f), 0x7FFF);
}

TEST_F(AnimTest, HalfQuatRotationsBlendComponentWise) {
  tools::AnimBankWriter w;
  tools::HalfQuatSource q;
  q.id = 60;
  q.bones = {2, 0};
  // An inner list holds one channel's keys in a row, four floats per key. The outer list follows
  // the bones, so the first drives bone 2 and the second bone 0.
  q.channels = {{0.5f, 0, 0, 1, /**/ -0.5f, 0.5f, 0, 0.5f, /**/ 0, 1, 0, 0},
                {0, 0, 0, 1, /**/ 0, 0, 0, 1, /**/ 0, 0, 0.25f, 1}};
  q.constantBones = {3};
  q.constants = {{0, 0, -0.5f, 0.75f}};
  const Ref r = w.halfQuat(q);
  w.add("q", r);
  tools::RelocImage image = w.finish();
  // Key 0, channel 0: x = 0.5 is stored as 0x7E00; key 1, channel 0: x = -0.5 as 0xFE00.
  EXPECT_EQ(image.bytes[r + 24], 0x00);
  EXPECT_EQ(image.bytes[r + 25], 0x7E);
  // Data is stored key by key: two channels of four 2-byte components make 16 bytes before key 1
  // starts.
  EXPECT_EQ(image.bytes[r + 24 + 16 + 1], 0xFE);
  const LoadedBank& b = load(image);
  Anim* a = system_->CreateInstance(b.data(r));
  ASSERT_NE(a, nullptr);
  struct Case {
    float t;
    float x2, y2, w2;
  };
  // Nothing is normalised: at 0.5 the result is (0, 0.25, 0, 0.75). At -0.5, x is 0.5 - 0.5 x (-1)
  // = 1.0. The 16-bit form holds these key values exactly, so the checks can use equality.
  const Case cases[] = {
      {0.0f, 0.5f, 0, 1},
      {0.5f, 0, 0.25f, 0.75f},
      {1.0f, -0.5f, 0.5f, 0.5f},
      {1.5f, -0.25f, 0.75f, 0.25f},
      {2.0f, 0, 1, 0},
      {2.25f, 0, 1, 0},
      {7.0f, 0, 1, 0},
      {-0.5f, 1.0f, -0.25f, 1.25f},  // before 0: extrapolated from keys 0 and 1
      {-2.5f, 1.0f, -0.25f, 1.25f},  // frame -2 is key 0 with the fraction -0.5
  };
  for (const Case& c : cases) {
    auto pose = markedPose(4);
    ASSERT_TRUE(a->EvaluatePose(c.t, pose.data(), nullptr));
    EXPECT_EQ(pose[2].rotation[0], c.x2) << c.t;
    EXPECT_EQ(pose[2].rotation[1], c.y2) << c.t;
    EXPECT_EQ(pose[2].rotation[3], c.w2) << c.t;
    EXPECT_EQ(pose[3].rotation[2], -0.5f);
    EXPECT_EQ(pose[3].rotation[3], 0.75f);
    EXPECT_EQ(pose[1].rotation[0], 77.0f);
  }
  // Bones outside the mask keep their records; constants follow their own bone.
  auto pose = markedPose(4);
  const BoneMask mask = maskOf({0});
  a->EvaluatePose(2.0f, pose.data(), &mask);
  EXPECT_EQ(pose[0].rotation[2], 0.25f);
  EXPECT_EQ(pose[2].rotation[0], 77.0f);
  EXPECT_EQ(pose[3].rotation[0], 77.0f);
  float d = 0;
  a->GetDuration(&d);
  EXPECT_EQ(d, 3.0f);
}

TEST_F(AnimTest, TheCompanionFollowsTheRotationKeys) {
  tools::AnimBankWriter w;
  tools::ScaledVec3Source v;
  v.keyTimes = {10, 20};  // ignored when driven by the rotations
  v.offsets = {12 * 1 + 8};
  v.channels = {{0, 0, 0, 2, 4, -8, 4, 8, -16}};
  v.constantOffsets = {12 * 2 + 8};
  v.constants = {{7, 8, 9}};
  // The translation data is written first because its Ref goes into the rotation source below.
  const Ref vec = w.scaledVec3(v);
  tools::HalfQuatSource q;
  q.bones = {1};
  q.channels = {{0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0, 1, 0}};
  q.companion = vec;
  const Ref rot = w.halfQuat(q);
  w.add("rot", rot);
  const LoadedBank& b = load(w);
  Anim* a = system_->CreateInstance(b.data(rot));
  auto pose = markedPose(3);
  // The rotation keys lie at frames 0, 1 and 2, so this is halfway to (2, 4, -8). By the
  // translation's own times it would be a twentieth of the way to time 10, and x would be 0.1.
  a->EvaluatePose(0.5f, pose.data(), nullptr);
  // One stored step per axis: the largest magnitude of that axis over 32767.
  const float sx = 4.0f / 32767, sy = 8.0f / 32767, sz = 16.0f / 32767;
  EXPECT_NEAR(pose[1].translation[0], 1.0f, sx);
  EXPECT_NEAR(pose[1].translation[1], 2.0f, sy);
  EXPECT_NEAR(pose[1].translation[2], -4.0f, sz);
  EXPECT_EQ(pose[1].rotation[2], 0.25f);
  EXPECT_EQ(pose[2].translation[0], 7.0f);
  // On its own the translation data uses its key times.
  Anim* t = system_->CreateInstance(b.data(vec));
  ASSERT_NE(t, nullptr);
  pose = markedPose(3);
  t->Evaluate(0, 15.0f, floats(pose));
  EXPECT_NEAR(pose[1].translation[0], 3.0f, sx);
  EXPECT_EQ(pose[1].rotation[0], 77.0f);
  // The mask goes by the bone an offset falls in: float 20 belongs to bone 1 and float 32 to bone
  // 2. Constants obey it as well.
  const BoneMask onlyTwo = maskOf({2});
  pose = markedPose(3);
  t->EvaluatePose(15.0f, pose.data(), &onlyTwo);
  EXPECT_EQ(pose[1].translation[0], 77.0f);
  EXPECT_EQ(pose[2].translation[2], 9.0f);
  float d = 0;
  t->GetDuration(&d);
  EXPECT_EQ(d, 21.0f);
}

TEST_F(AnimTest, EmbeddedRatesScaleTimesForEveryUser) {
  tools::AnimBankWriter w;
  const Ref props = w.properties({{1, 4}});
  tools::ScaledVec3Source v;
  v.offsets = {0};
  // With keys at 0 and 8 the value rises by one per time unit, so the output reads as the scaled
  // time: 1 without the rate, 4 with it.
  v.channels = {{0, 0, 0, 8, 8, 8}};
  v.keyTimes = {8};
  v.properties = props;
  const Ref r = w.scaledVec3(v);
  w.add("v", r);
  const LoadedBank& b = load(w);
  Anim* first = system_->CreateInstance(b.data(r));
  Anim* second = system_->CreateInstance(b.data(r));
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(first->GetProperties()), b.image->at(props));
  float out[3] = {};
  first->Evaluate(0, 1.0f, out);
  EXPECT_NEAR(out[0], 1.0f, 1e-3);
  first->EnableRate(1);
  second->Evaluate(0, 1.0f, out);  // the rate belongs to the data
  EXPECT_NEAR(out[0], 4.0f, 1e-3);
  float d = 0;
  second->GetDuration(&d);
  // The rate multiplies times and so divides the duration: (8 + 1) / 4.
  EXPECT_EQ(d, 9.0f / 4.0f);
  // Switching off through one instance also takes effect for the other.
  second->EnableRate(0);
  first->Evaluate(0, 1.0f, out);
  EXPECT_NEAR(out[0], 1.0f, 1e-3);
}

}  // namespace
}  // namespace animtest
