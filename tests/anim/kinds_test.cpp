// The kinds that are not compressed: raw frames with signatures (0), event
// tracks (1), raw float frames (2), angle tracks (14), groups (15) and state
// tracks (16), each against values worked out by hand.
#include "anim_fixture.h"

namespace animtest {
namespace {

const float kHalf = std::sqrt(0.5f);

// --- Kind 0 -----------------------------------------------------------------------------------

// Bone 0: a quaternion; bone 1: Euler degrees and a translation; bone 2: a translation.
tools::SignatureSource signatureSource() {
  tools::SignatureSource s;
  s.id = 40;
  s.bones = {{tools::kSigQuat}, {tools::kSigEulerDegrees, tools::kSigTranslation}, {tools::kSigTranslation}};
  s.frames = {
      {0, 0, 0, 1, /**/ 0, 0, 0, 1, 2, 3, /**/ 10, 20, 30},
      {0, 0, 0, 1, /**/ 0, 0, 90, 2, 4, 6, /**/ 11, 21, 31},
      {0, 0, 0.6f, 0.8f, /**/ 90, 0, 0, 3, 6, 9, /**/ 13, 23, 33},
  };
  return s;
}

TEST_F(AnimTest, SignatureFramesAreSampledAndInterpolatedPerCode) {
  tools::AnimBankWriter w;
  Anim* a = instance(w, w.signature(signatureSource()));
  float d = 0;
  ASSERT_TRUE(a->GetDuration(&d));
  EXPECT_EQ(d, 3.0f);
  EXPECT_EQ(a->GetId(), 40);

  auto pose = markedPose(4);
  ASSERT_TRUE(a->EvaluatePose(1.0f, pose.data(), nullptr));
  EXPECT_NEAR(pose[1].rotation[2], kHalf, 1e-6);  // 90 degrees about z
  EXPECT_NEAR(pose[1].rotation[3], kHalf, 1e-6);
  EXPECT_EQ(pose[1].translation[1], 4.0f);
  EXPECT_EQ(pose[2].translation[2], 31.0f);
  EXPECT_EQ(pose[1].scale[0], 77.0f);  // channels the data lacks stay
  EXPECT_EQ(pose[3].rotation[0], 77.0f);

  // A quarter of the way from frame 1 to frame 2.
  a->EvaluatePose(1.25f, pose.data(), nullptr);
  const float r0[4] = {0, 0, 0.25f * 0.6f, 1.0f + 0.25f * (0.8f - 1.0f)};
  const float l0 = std::sqrt(r0[2] * r0[2] + r0[3] * r0[3]);
  EXPECT_NEAR(pose[0].rotation[2], r0[2] / l0, 1e-6);
  EXPECT_NEAR(pose[0].rotation[3], r0[3] / l0, 1e-6);
  // Euler frames become quaternions first: (0,0,h,h) towards (h,0,0,h).
  const float r1[4] = {0.25f * kHalf, 0, kHalf - 0.25f * kHalf, kHalf};
  const float l1 = std::sqrt(r1[0] * r1[0] + r1[2] * r1[2] + r1[3] * r1[3]);
  EXPECT_NEAR(pose[1].rotation[0], r1[0] / l1, 1e-6);
  EXPECT_NEAR(pose[1].rotation[2], r1[2] / l1, 1e-6);
  EXPECT_EQ(pose[1].translation[0], 2.25f);
  EXPECT_EQ(pose[2].translation[0], 11.5f);

  // Past the last frame and before the first: the end frames as they are.
  struct Case {
    float t;
    float x2;
  };
  for (const Case& c : {Case{2.5f, 13.0f}, Case{7.0f, 13.0f}, Case{-3.0f, 10.0f}, Case{-1.4f, 10.0f}}) {
    a->EvaluatePose(c.t, pose.data(), nullptr);
    EXPECT_EQ(pose[2].translation[0], c.x2) << c.t;
  }
  a->EvaluatePose(2.5f, pose.data(), nullptr);
  EXPECT_EQ(pose[0].rotation[2], 0.6f);
  // Between -1 and 0 the frame number is 0: frames 0 and 1 are extrapolated.
  a->EvaluatePose(-0.4f, pose.data(), nullptr);
  EXPECT_EQ(pose[2].translation[0], 10.0f + -0.4f * (11.0f - 10.0f));

  // Evaluate is the unmasked pose at the `to` time.
  auto other = markedPose(4);
  a->Evaluate(0.0f, 1.25f, other.data());
  a->EvaluatePose(1.25f, pose.data(), nullptr);
  EXPECT_EQ(std::memcmp(pose.data(), other.data(), sizeof(BoneTransform) * 4), 0);
  destroy(a);
}

TEST_F(AnimTest, SignatureBonesOutsideTheMaskKeepTheirRecords) {
  tools::AnimBankWriter w;
  Anim* a = instance(w, w.signature(signatureSource()));
  for (float t : {1.0f, 1.5f}) {
    auto pose = markedPose(3);
    const BoneMask mask = maskOf({0, 2});
    ASSERT_TRUE(a->EvaluatePose(t, pose.data(), &mask));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(floats(pose)[12 + i], 77.0f) << t;
    EXPECT_EQ(pose[2].translation[0], t == 1.0f ? 11.0f : 12.0f);
    EXPECT_EQ(pose[0].rotation[3], t == 1.0f ? 1.0f : pose[0].rotation[3]);
  }
  destroy(a);
}

// --- Kind 2 -----------------------------------------------------------------------------------

TEST_F(AnimTest, RawFramesGoToTheirFloatOffsets) {
  tools::AnimBankWriter w;
  Anim* a = instance(w, w.raw({41, {5, 13, 2}, {{1, 10, 0}, {2, 20, 0}, {4, 40, -8}}}));
  struct Case {
    float t;
    float v5, v13, v2;
  };
  const Case cases[] = {
      {0.0f, 1, 10, 0},  {1.5f, 3, 30, -4}, {0.25f, 1.25f, 12.5f, 0}, {2.0f, 4, 40, -8},
      {2.5f, 4, 40, -8}, {-1.0f, 1, 10, 0}, {9.0f, 4, 40, -8},
  };
  for (const Case& c : cases) {
    auto pose = markedPose(2);
    a->Evaluate(0.0f, c.t, floats(pose));
    EXPECT_EQ(floats(pose)[5], c.v5) << c.t;
    EXPECT_EQ(floats(pose)[13], c.v13) << c.t;
    EXPECT_EQ(floats(pose)[2], c.v2) << c.t;
    int touched = 0;
    for (int i = 0; i < 24; ++i) touched += floats(pose)[i] != 77.0f;
    EXPECT_LE(touched, 3);
  }
  auto pose = markedPose(2);
  EXPECT_FALSE(a->EvaluatePose(1.0f, pose.data(), nullptr));
  EXPECT_EQ(floats(pose)[5], 77.0f);
  float d = 0;
  EXPECT_TRUE(a->GetDuration(&d));
  EXPECT_EQ(d, 3.0f);
  destroy(a);
}

// --- Kind 1 -----------------------------------------------------------------------------------

struct Recorder : VexlAnim::EventHandler {
  std::vector<float> times;  // event times, in firing order
  std::vector<float> at;     // the `to` time of each call
  std::vector<void*> contexts;
  void OnEvent(float time, const std::uint8_t* event, void* context) override {
    float t;
    std::memcpy(&t, event + 4, 4);
    times.push_back(t);
    at.push_back(time);
    contexts.push_back(context);
    EXPECT_EQ(event[8], static_cast<std::uint8_t>(t));  // the payload is the event's own
  }
};

std::vector<tools::EventSource> threeEvents() {
  std::vector<tools::EventSource> e(3);
  const float t[3] = {0, 5, 10};
  for (int i = 0; i < 3; ++i) {
    e[i].handler = static_cast<std::uint32_t>(i);
    e[i].time = t[i];
    e[i].payload[0] = static_cast<std::uint8_t>(t[i]);
  }
  return e;
}

TEST_F(AnimTest, EventsFireOnceEachInTheirInterval) {
  tools::AnimBankWriter w;
  const Ref r = w.events(42, threeEvents());
  w.add("e", r);
  const LoadedBank& b = load(w);
  Recorder rec;
  VexlAnim::EventHandler* handlers[3] = {&rec, &rec, &rec};
  const VexlAnim::EventHandlerTable table{handlers, 3};
  struct Case {
    float from, to;
    std::vector<float> fired;
  };
  // Each from a fresh instance.
  const Case fresh[] = {
      {5, 10, {10}}, {5, 5, {5}},    {8, 2, {10, 0}}, {0, 5, {5}},          {-1, 0, {0}},
      {0, 0, {0}},   {10, 10, {10}}, {12, 12, {}},    {-5, 20, {0, 5, 10}}, {11, 30, {}},
  };
  for (const Case& c : fresh) {
    Anim* a = system_->CreateInstance(b.data(r));
    rec.times.clear();
    int context = 0;
    EXPECT_TRUE(a->FireEvents(c.from, c.to, &table, &context));
    EXPECT_EQ(rec.times, c.fired) << c.from << " -> " << c.to;
    for (void* p : rec.contexts) EXPECT_EQ(p, &context);
    for (float t : rec.at) EXPECT_EQ(t, c.to);
    rec.contexts.clear();
    rec.at.clear();
    destroy(a);
  }
  // Played on, wrapped and held on one instance.
  const Case played[] = {{0, 3, {}}, {3, 6, {5}}, {6, 9, {}},  {9, 12, {10}},   {12, 2, {0}},
                         {2, 2, {}}, {2, 5, {5}}, {5, 5, {5}}, {5, 4, {10, 0}}, {1, 0.5f, {5, 10, 0}}};
  Anim* a = system_->CreateInstance(b.data(r));
  for (const Case& c : played) {
    rec.times.clear();
    a->Evaluate(c.from, c.to, const_cast<VexlAnim::EventHandlerTable*>(&table));
    EXPECT_EQ(rec.times, c.fired) << c.from << " -> " << c.to;
  }
  float d = 0;
  EXPECT_FALSE(a->GetDuration(&d));
  destroy(a);
}

TEST_F(AnimTest, EventsWithoutAHandlerAreSkipped) {
  tools::AnimBankWriter w;
  auto events = threeEvents();
  events[2].handler = 7;  // past the table
  Anim* a = instance(w, w.events(0, events));
  Recorder rec;
  VexlAnim::EventHandler* handlers[3] = {&rec, nullptr, &rec};
  const VexlAnim::EventHandlerTable table{handlers, 3};
  EXPECT_TRUE(a->FireEvents(-1, 20, &table, nullptr));
  EXPECT_EQ(rec.times, std::vector<float>{0});
  EXPECT_TRUE(a->FireEvents(-1, 20, nullptr, nullptr));
  destroy(a);

  tools::AnimBankWriter none;
  Anim* empty = instance(none, none.events(0, {}));
  EXPECT_TRUE(empty->FireEvents(0, 5, &table, nullptr));
  EXPECT_TRUE(empty->FireEvents(5, 5, &table, nullptr));
  EXPECT_TRUE(empty->FireEvents(5, 1, &table, nullptr));
  destroy(empty);
}

// --- Kind 14 ----------------------------------------------------------------------------------

// Degrees whose stored byte is s exactly.
float sampleDegrees(int s) { return static_cast<float>(s) * 360.0f / 255.0f - 180.0f; }

std::vector<float> samples(std::initializer_list<int> bytes) {
  std::vector<float> d;
  for (int s : bytes) d.push_back(sampleDegrees(s));
  return d;
}

TEST_F(AnimTest, AngleTracksInterpolateAndExtrapolateTheirSamples) {
  tools::AnimBankWriter w;
  // Step 2 (flag 0x10), N = 4 (P = 3): samples 0 .. 2.
  Anim* a = instance(w, w.angle({43, 4, 0x10, 5, samples({10, 50, 200})}));
  auto v = [](int s) { return sampleDegrees(s); };
  struct Case {
    float t;
    float want;
  };
  const Case cases[] = {
      {0.0f, v(10)},
      {1.0f, 0.5f * v(50) + 0.5f * v(10)},
      {3.0f, 0.5f * v(200) + 0.5f * v(50)},
      {4.0f, v(200)},
      {4.5f, v(200) * 1.25f - 0.25f * v(50)},  // past the last pair: extrapolated
      {5.0f, v(200) * 1.5f - 0.5f * v(50)},
      {9.0f, v(200) * 1.5f - 0.5f * v(50)},  // held at P + step without the loop
      {-2.0f, v(10)},
  };
  for (const Case& c : cases) {
    float out = 0;
    a->Evaluate(0, c.t, &out);
    EXPECT_NEAR(out, c.want, 1e-4) << c.t;
  }
  EXPECT_EQ(a->GetStatus(), reinterpret_cast<std::intptr_t>(a->GetData()));
  auto pose = markedPose(1);
  EXPECT_FALSE(a->EvaluatePose(1.0f, pose.data(), nullptr));
  float d = 0;
  EXPECT_TRUE(a->GetDuration(&d));
  EXPECT_EQ(d, 4.0f);
  destroy(a);
}

TEST_F(AnimTest, LoopingAngleTracksWrapTheTime) {
  tools::AnimBankWriter w;
  std::vector<float> degrees;
  for (int i = 0; i < 12; ++i) degrees.push_back(sampleDegrees(20 * i));
  // N = 11 (P = 10), step 1, loop.
  Anim* a = instance(w, w.angle({0, 11, 0x02 | 0x08, 0, degrees}));
  struct Case {
    float t, same;
  };
  for (const Case& c : {Case{12, 2}, Case{-3, 7}, Case{25, 5}, Case{3.5f, 3.5f}, Case{-13, 7}}) {
    float out = 0, want = 0;
    a->Evaluate(0, c.t, &out);
    a->Evaluate(0, c.same, &want);
    EXPECT_NEAR(out, want, 1e-4) << c.t;
  }
  float out = 0;
  a->Evaluate(0, 12, &out);
  EXPECT_NEAR(out, sampleDegrees(40), 1e-4);
  destroy(a);
}

// --- Kind 16 ----------------------------------------------------------------------------------

tools::StateSource stateSource() {
  tools::StateSource s;
  s.id = 44;
  s.duration = 30;
  s.fields = {
      {4, 1, 4},   // u16 -> 16 bits at 4
      {5, 3, 8},   // u32 -> 32 bits at 8
      {6, 3, 12},  // the previous value again
      {3, 1, 20},  // a byte stored as 16 bits
      {3, 2, 30},  // read, not stored
      {2, 0, 0},   // 4 bits -> byte 0
      {1, 0, 1},   // 2 bits -> byte 1
      {1, 0, 2},   // 2 bits at bit 6 -> byte 2
      {0, 0, 3},   // 1 bit: the next byte's top bit -> byte 3
  };
  s.keys = {{0.0f, {0x1234, 0xCAFEF00D, 0, 0xAB, 0x55, 9, 3, 2, 1}},
            {10.0f, {2, 3, 0, 4, 5, 1, 0, 1, 0}},
            {20.0f, {0xFFFF, 7, 0, 0xFF, 6, 15, 2, 3, 1}}};
  return s;
}

TEST_F(AnimTest, StateKeysUnpackBitsBytesAndWords) {
  tools::AnimBankWriter w;
  const Ref r = w.state(stateSource());
  w.add("s", r);
  tools::RelocImage image = w.finish();
  // Key 0 after its time: the words and bytes, then 1001 11 10, then 1 and seven spare bits.
  const std::uint32_t key0 = r + 28 + 4;  // nine fields end at 28 bytes from the object start
  ASSERT_EQ(image.bytes[r + 9], 4 + 10);
  const std::uint8_t packed[10] = {0x34, 0x12, 0x0D, 0xF0, 0xFE, 0xCA, 0xAB, 0x55, 0x9E, 0x80};
  EXPECT_EQ(std::memcmp(&image.bytes[key0], packed, sizeof packed), 0);
  const LoadedBank& b = load(image);
  Anim* a = system_->CreateInstance(b.data(r));
  ASSERT_NE(a, nullptr);
  std::uint8_t rec[VexlAnim::kStateRecordSize];
  std::memset(rec, 0xEE, sizeof rec);
  ASSERT_TRUE(a->SampleState(0.0f, rec));
  const std::uint8_t want[24] = {9,    3,    2,    1,    0x34, 0x12, 0xEE, 0xEE, 0x0D, 0xF0, 0xFE, 0xCA,
                                 0x0D, 0xF0, 0xFE, 0xCA, 0xEE, 0xEE, 0xEE, 0xEE, 0xAB, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(rec, want, sizeof want), 0);
  EXPECT_EQ(rec[30], 0xEE);  // width 2 stores nothing
  float d = 0;
  EXPECT_TRUE(a->GetDuration(&d));
  EXPECT_EQ(d, 30.0f);
  destroy(a);
}

TEST_F(AnimTest, StateSamplingFindsTheLastKeyAtOrBeforeTheTime) {
  tools::AnimBankWriter w;
  Anim* a = instance(w, w.state(stateSource()));
  struct Case {
    float t;
    std::uint8_t first;
  };
  // Forward, back and across from the cached key.
  const Case cases[] = {{15, 1}, {-1, 9}, {25, 15}, {10, 1}, {9.99f, 9}, {20, 15}, {0, 9}, {100, 15}, {12, 1}};
  for (const Case& c : cases) {
    std::uint8_t rec[VexlAnim::kStateRecordSize] = {};
    EXPECT_TRUE(a->SampleState(c.t, rec));
    EXPECT_EQ(rec[0], c.first) << c.t;
    std::uint8_t via[VexlAnim::kStateRecordSize] = {};
    a->Evaluate(0, c.t, via);
    EXPECT_EQ(std::memcmp(rec, via, sizeof rec), 0);
  }
  destroy(a);

  tools::StateSource none = stateSource();
  none.keys.clear();
  tools::AnimBankWriter w2;
  Anim* e = instance(w2, w2.state(none));
  std::uint8_t rec[VexlAnim::kStateRecordSize] = {};
  EXPECT_FALSE(e->SampleState(1.0f, rec));
  destroy(e);
}

struct FirstByteIs : VexlAnim::StatePredicate {
  std::uint8_t value;
  std::vector<std::uint8_t> seen30;
  explicit FirstByteIs(std::uint8_t v) : value(v) {}
  bool Test(const std::uint8_t* record) override {
    seen30.push_back(record[30]);
    return record[0] == value;
  }
};

TEST_F(AnimTest, FindNextStateTestsTheKeysAfterTheTime) {
  tools::AnimBankWriter w;
  Anim* a = instance(w, w.state(stateSource()));
  struct Case {
    std::uint8_t value;
    float t;
    bool found;
    float at;
  };
  const Case cases[] = {{1, -5, true, 10}, {15, 0, true, 20},  {9, -1, true, 0}, {9, 0, false, 0},
                        {1, 10, false, 0}, {15, 20, false, 0}, {4, -1, false, 0}};
  for (const Case& c : cases) {
    FirstByteIs p(c.value);
    float at = -99;
    EXPECT_EQ(a->FindNextState(&p, c.t, &at), c.found) << int(c.value) << " " << c.t;
    if (c.found) {
      EXPECT_EQ(at, c.at);
    }
    for (std::uint8_t s : p.seen30) EXPECT_EQ(s, 0);  // a zeroed buffer each time
  }
  destroy(a);
}

// --- Kind 15 ----------------------------------------------------------------------------------

// A signature child whose bone 0 translation x equals the frame number.
Ref framesChild(tools::AnimBankWriter& w) {
  tools::SignatureSource s;
  s.bones = {{tools::kSigTranslation}};
  for (int f = 0; f < 40; ++f) s.frames.push_back({static_cast<float>(f), 0, 0});
  return w.signature(s);
}

TEST_F(AnimTest, GroupsPlayTheirChildrenAtTheRate) {
  tools::AnimBankWriter w;
  const Ref frames = framesChild(w);
  const Ref events = w.events(0, threeEvents());
  const Ref state = w.state(stateSource());
  const Ref angle = w.angle({0, 4, 0x10, 2, samples({10, 50, 200})});
  const Ref withRate = w.properties({{1, 0x102}});
  const Ref noRate = w.properties({{2, 9}});
  const Ref rated = w.group(45, 12, {frames, events, state, angle}, withRate);
  const Ref unrated = w.group(46, 12, {frames}, noRate);
  const Ref bare = w.group(47, 12, {frames}, 0);
  w.add("rated", rated);
  w.add("unrated", unrated);
  w.add("bare", bare);
  const LoadedBank& b = load(w);

  Anim* g = system_->CreateInstance(b.data(rated));
  ASSERT_NE(g, nullptr);
  auto pose = markedPose(1);
  ASSERT_TRUE(g->EvaluatePose(5.0f, pose.data(), nullptr));
  EXPECT_EQ(pose[0].translation[0], 5.0f);
  float d = 0;
  g->GetDuration(&d);
  EXPECT_EQ(d, 12.0f);
  g->EnableRate(1);
  ASSERT_TRUE(g->EvaluatePose(5.0f, pose.data(), nullptr));
  EXPECT_EQ(pose[0].translation[0], 10.0f);
  g->GetDuration(&d);
  EXPECT_EQ(d, 6.0f);
  // Events: (2, 5] at rate 2 is (4, 10].
  Recorder rec;
  VexlAnim::EventHandler* handlers[3] = {&rec, &rec, &rec};
  const VexlAnim::EventHandlerTable table{handlers, 3};
  EXPECT_TRUE(g->FireEvents(2, 5, &table, nullptr));
  EXPECT_EQ(rec.times, (std::vector<float>{5, 10}));
  // State: the key at or before 2 x 6 = 12; the next key after 2 x 4 = 8 found at 10, reported as 5.
  std::uint8_t record[VexlAnim::kStateRecordSize] = {};
  EXPECT_TRUE(g->SampleState(6, record));
  EXPECT_EQ(record[0], 1);
  FirstByteIs p(1);
  float at = 0;
  EXPECT_TRUE(g->FindNextState(&p, 4, &at));
  EXPECT_EQ(at, 5.0f);
  // The angle track's status is the first nonzero one.
  EXPECT_NE(g->GetStatus(), 0);
  // Evaluate passes the same output to every child; EvaluateAt has no takers.
  float buffer[1] = {};
  EXPECT_FALSE(g->EvaluateAt(1.0f, buffer));
  // Disabled again: times as given; the rate stays known.
  g->EnableRate(0);
  g->EvaluatePose(5.0f, pose.data(), nullptr);
  EXPECT_EQ(pose[0].translation[0], 5.0f);
  destroy(g);

  // A rate enabled without a rate key (or without a table) leaves times and
  // duration as they are.
  for (Ref r : {unrated, bare}) {
    Anim* u = system_->CreateInstance(b.data(r));
    u->EnableRate(1);
    u->EvaluatePose(5.0f, pose.data(), nullptr);
    EXPECT_EQ(pose[0].translation[0], 5.0f);
    u->GetDuration(&d);
    EXPECT_EQ(d, 12.0f);
    EXPECT_EQ(u->GetStatus(), 0);
    destroy(u);
  }
}

TEST_F(AnimTest, GroupsReturnTheirChildrenToThePool) {
  tools::AnimBankWriter w;
  const Ref frames = framesChild(w);
  const Ref events = w.events(0, threeEvents());
  const Ref inner = w.group(0, 5, {frames, events});
  const Ref outer = w.group(0, 5, {inner, frames});
  w.add("g", outer);
  const LoadedBank& b = load(w);
  auto pose = markedPose(1);
  Anim* g = system_->CreateInstance(b.data(outer));
  g->EvaluatePose(1.0f, pose.data(), nullptr);
  destroy(g);
  const int used = system_->BytesUsed();
  for (int i = 0; i < 3; ++i) {
    g = system_->CreateInstance(b.data(outer));
    g->EvaluatePose(1.0f, pose.data(), nullptr);
    destroy(g);
  }
  EXPECT_EQ(system_->BytesUsed(), used);
}

TEST_F(AnimTest, AGroupWhoseChildrenDoNotFitEvaluatesNothing) {
  tools::AnimBankWriter w;
  const Ref frames = framesChild(w);
  std::vector<Ref> many(40, frames);
  const Ref g = w.group(0, 5, many);
  w.add("g", g);
  const LoadedBank& b = load(w);
  // Shrink the pool to the group object and a little more.
  system_->Init(600);
  Anim* a = system_->CreateInstance(b.data(g));
  ASSERT_NE(a, nullptr);
  const int used = system_->BytesUsed();
  captured().clear();
  auto pose = markedPose(1);
  EXPECT_FALSE(a->EvaluatePose(1.0f, pose.data(), nullptr));
  EXPECT_EQ(pose[0].translation[0], 77.0f);
  EXPECT_NE(captured().find("pool is full"), std::string::npos);
  // What was taken for the attempt went back to the pool's lists.
  EXPECT_FALSE(a->EvaluatePose(1.0f, pose.data(), nullptr));
  EXPECT_EQ(system_->BytesUsed() > used, true);
  const int after = system_->BytesUsed();
  EXPECT_FALSE(a->EvaluatePose(1.0f, pose.data(), nullptr));
  EXPECT_EQ(system_->BytesUsed(), after);
  destroy(a);
}

}  // namespace
}  // namespace animtest
