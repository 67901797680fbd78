// Banks: name lookup, property tables, the kind factory behind CreateInstance,
// the embedded kinds' shared objects, and the checks that keep damaged data out.
#include "anim_fixture.h"

namespace animtest {
namespace {

using VexlAnim::PropertyTable;

// A small bank with one object of several kinds under known names.
struct Sample {
  // The writer must live as long as refs are being added. A Ref is an offset into the image it
  // will finish, and LoadedBank::data turns it into an address once that image is placed.
  tools::AnimBankWriter w;
  Ref events = 0, angle = 0, quat = 0, vec = 0, group = 0, props = 0;

  Sample() {
    events = w.events(11, {{0, 1.0f, {}}});
    angle = w.angle({12, 5, 0, 2, {0, 0, 0, 0, 0, 0}});
    // The keys go in out of order, and the lookup test expects all three found. Value 0x302 under
    // key 1 supplies the playback rate of quat: its low byte 2 makes two keys last 1.0.
    props = w.properties({{7, 70}, {1, 0x302}, {3, 30}});
    tools::ScaledVec3Source v;
    v.id = 13;
    v.offsets = {8};
    v.channels = {{1, 2, 3, 4, 5, 6}};
    vec = w.scaledVec3(v);
    tools::HalfQuatSource q;
    q.id = 14;
    q.bones = {1};
    q.channels = {{0, 0, 0, 1, 0, 0, 0, 1}};
    // The companion has to be written first because its Ref is stored here. Both hold two keys (8
    // floats at 4 a key, 6 floats at 3 a key); a companion with fewer keys is refused when the
    // bank is prepared.
    q.companion = vec;
    q.properties = props;
    quat = w.halfQuat(q);
    // The children events and angle are also entries in their own right, so one data object is
    // reached both by name and through its group.
    group = w.group(15, 20, {events, angle}, props);
    w.add("walk", group);
    w.add("Walk", angle);
    w.add("run", quat);
    w.add("\xE9t\xE9", events);  // bytes above 0x7F sort last
    w.add("a", vec);
  }
};

// Names are added in another order than they are looked up, so the indices show the sorted order
// of the finished bank. The word 0x1234 given to finish comes back as KindWord.
TEST_F(AnimTest, FindIndexSearchesExactNamesInByteOrder) {
  Sample s;
  const LoadedBank& b = load(s.w.finish(0x1234));
  EXPECT_EQ(AnimationBank::EntryCount(b.bank), 5);
  EXPECT_EQ(AnimationBank::KindWord(b.bank), 0x1234u);
  // By byte value 'W' is 0x57, 'a' 0x61, 'r' 0x72, 'w' 0x77 and the last name starts with 0xE9. A
  // comparison with signed characters would put 0xE9 first and break the search.
  const char* names[] = {"Walk", "a", "run", "walk", "\xE9t\xE9"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(AnimationBank::FindIndex(b.bank, names[i]), i) << names[i];
    EXPECT_STREQ(AnimationBank::Name(b.bank, i), names[i]);
  }
  EXPECT_EQ(AnimationBank::Entry(b.bank, 3), b.data(s.group));
  // Another case, a prefix, a longer name and the empty name must all miss, so the search has to
  // compare case and length exactly.
  EXPECT_EQ(AnimationBank::FindIndex(b.bank, "WALK"), -1);
  EXPECT_EQ(AnimationBank::FindIndex(b.bank, "wal"), -1);
  EXPECT_EQ(AnimationBank::FindIndex(b.bank, "walks"), -1);
  EXPECT_EQ(AnimationBank::FindIndex(b.bank, ""), -1);
  // With five entries the valid indices are 0 to 4. Both neighbours of that range give null, which
  // means the -1 of a failed FindIndex can be passed straight to Entry.
  EXPECT_EQ(AnimationBank::Entry(b.bank, 5), nullptr);
  EXPECT_EQ(AnimationBank::Entry(b.bank, -1), nullptr);

  tools::AnimBankWriter empty;
  const LoadedBank& e = load(empty);
  EXPECT_EQ(AnimationBank::EntryCount(e.bank), 0);
  EXPECT_EQ(AnimationBank::FindIndex(e.bank, "walk"), -1);
}

TEST_F(AnimTest, PropertyTablesAreSearchedByKey) {
  Sample s;
  const LoadedBank& b = load(s.w);
  const auto* table = reinterpret_cast<const PropertyTable*>(b.image->at(s.props));
  struct Case {
    std::uint16_t key;
    bool found;
    std::uint32_t value;
  };
  // The misses fall on each side of the stored keys 1, 3 and 7: 0 lies below them, 2 in a gap and
  // 8 above them.
  for (const Case& c : {Case{1, true, 0x302}, Case{3, true, 30}, Case{7, true, 70}, Case{0, false, 0},
                        Case{2, false, 0}, Case{8, false, 0}}) {
    // The marker shows that a failed search leaves the caller's value alone, so a default set
    // beforehand survives a missing key.
    std::uint32_t v = 0xDEAD;
    EXPECT_EQ(PropertyTable::Find(table, c.key, &v), c.found) << c.key;
    EXPECT_EQ(v, c.found ? c.value : 0xDEADu) << c.key;
  }
  // The empty table hangs on no entry and is reached only by its offset. It has to behave like a
  // null table: nothing is found.
  tools::AnimBankWriter w;
  const Ref none = w.properties({});
  w.add("x", w.events(0, {}));
  const LoadedBank& e = load(w);
  std::uint32_t v = 0;
  EXPECT_FALSE(PropertyTable::Find(reinterpret_cast<const PropertyTable*>(e.image->at(none)), 1, &v));
  EXPECT_FALSE(PropertyTable::Find(nullptr, 1, &v));
}

TEST_F(AnimTest, CreateInstanceBindsAnObjectOfTheDatasKind) {
  Sample s;
  const LoadedBank& b = load(s.w);
  // Only kinds with an instance per call are in this loop. The quat and vec data give shared
  // objects, which have a test of their own.
  for (Ref r : {s.events, s.angle, s.group}) {
    Anim* a = system_->CreateInstance(b.data(r));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Kind(), AnimData::KindOf(b.data(r)));
    EXPECT_EQ(a->GetData(), b.data(r));
    EXPECT_EQ(a->GetId(), AnimData::IdOf(b.data(r)));
    destroy(a);
  }
  // Groups and the embedded kinds give their property table.
  Anim* g = system_->CreateInstance(b.data(s.group));
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(g->GetProperties()), b.image->at(s.props));
  destroy(g);
  Anim* e = system_->CreateInstance(b.data(s.events));
  EXPECT_EQ(e->GetProperties(), nullptr);
  destroy(e);
}

TEST_F(AnimTest, EmbeddedKindsHaveOneObjectPerData) {
  Sample s;
  const LoadedBank& b = load(s.w);
  // Taken after the load, so whatever preparation takes from the pool is already counted and the
  // later comparison sees only what CreateInstance itself adds.
  const int used = system_->BytesUsed();
  Anim* q1 = system_->CreateInstance(b.data(s.quat));
  Anim* q2 = system_->CreateInstance(b.data(s.quat));
  ASSERT_NE(q1, nullptr);
  EXPECT_EQ(q1, q2);
  EXPECT_EQ(q1->Kind(), VexlAnim::kHalfQuat);
  EXPECT_EQ(q1->GetId(), 14);
  Anim* v = system_->CreateInstance(b.data(s.vec));
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v, q1);
  EXPECT_EQ(system_->BytesUsed(), used);  // nothing is allocated
  // Destroying does nothing: the shared state survives its users.
  q1->EnableRate(1);
  // q1 and q2 are the same object, so if either of these two calls freed it, the duration read
  // through q2 would touch released state. The rate enabled above must also still be in force.
  destroy(q1);
  destroy(q1);
  float d = 0;
  ASSERT_TRUE(q2->GetDuration(&d));
  EXPECT_FLOAT_EQ(d, 1.0f);  // 2 keys at rate 2 (low byte of 0x302)
  EXPECT_EQ(system_->CreateInstance(b.data(s.quat)), q1);
}

TEST_F(AnimTest, ResetMakesTheEmbeddedObjectsAgain) {
  Sample s;
  const LoadedBank& b = load(s.w);
  Anim* q = system_->CreateInstance(b.data(s.quat));
  ASSERT_NE(q, nullptr);
  // The pool is emptied here, so q must not be used afterwards. The new pointer is not compared
  // with it, since the same address may well be handed out again.
  system_->Reset();
  Anim* again = system_->CreateInstance(b.data(s.quat));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Kind(), VexlAnim::kHalfQuat);
  EXPECT_GT(system_->BytesUsed(), 0);  // carved again from the empty pool
  auto pose = markedPose(16);
  // No rate is enabled on the new object, so 0.5 is a position in keys, halfway from key 0 to key
  // 1. The companion's x goes from 1 to 4 and must read 2.5; the rotation is the identity at both
  // keys.
  EXPECT_TRUE(again->EvaluatePose(0.5f, pose.data(), nullptr));
  EXPECT_EQ(pose[1].rotation[3], 1.0f);
  EXPECT_NEAR(floats(pose)[8], 1.0f + 0.5f * 3.0f, 1e-3);  // the companion's x between keys 0 and 1
}

// The bank is released here and once more by TearDown, so ReleaseBank has to accept a bank that is
// already released. After the release both creation and name lookup refuse it, although the image
// is still in memory.
TEST_F(AnimTest, ReleasedBanksGiveTheirObjectsBack) {
  Sample s;
  const LoadedBank& b = load(s.w);
  ASSERT_NE(system_->CreateInstance(b.data(s.quat)), nullptr);
  VexlAnim::ReleaseBank(b.bank);
  captured().clear();
  EXPECT_EQ(system_->CreateInstance(b.data(s.quat)), nullptr);
  EXPECT_EQ(AnimationBank::FindIndex(b.bank, "run"), -1);
  EXPECT_NE(captured().find("no prepared bank"), std::string::npos);
  // Its embedded blocks serve the next objects of those kinds.
  const int used = system_->BytesUsed();
  // The second sample holds the same kinds in the same numbers, so the blocks given back by the
  // first are just enough and the pool must not grow.
  Sample again;
  load(again.w);
  EXPECT_EQ(system_->BytesUsed(), used);
}

TEST_F(AnimTest, DataOutsideEveryPreparedBankIsRefused) {
  Sample s;
  tools::RelocImage image = s.w.finish();
  // Placed directly, not through load, so PrepareBank never sees it and TearDown has no bank to
  // release. Being well formed is not enough: data must lie in a prepared bank to be served.
  tools::PlacedImage unprepared(image);
  captured().clear();
  EXPECT_EQ(system_->CreateInstance(reinterpret_cast<const AnimData*>(unprepared.at(s.events))), nullptr);
  EXPECT_EQ(system_->CreateInstance(nullptr), nullptr);
  EXPECT_EQ(AnimationBank::FindIndex(static_cast<AnimationBank*>(unprepared.symbol()), "run"), -1);
  EXPECT_NE(captured().find("no prepared bank"), std::string::npos);
}

// --- Damaged data ----------------------------------------------------------------------------

// Writes one object under "bad" beside a sound "good" one, damages the image,
// and expects "bad" refused with a message and "good" still served.
struct Damage {
  const char* what;
  // Returns the object to be damaged, whose Ref becomes the base of the offsets that spoil uses.
  // Helpers such as a group's children are written inside it too.
  Ref (*write)(tools::AnimBankWriter&);
  // Runs on the finished image before placement, while pointer fields still hold image offsets.
  void (*spoil)(tools::RelocImage&, Ref);
};

// Three values per channel but two key times: key 0 sits at time 0 without being stored, and the
// list gives the times of keys 1 and 2.
Ref writeCurve(tools::AnimBankWriter& w) {
  tools::CurveSource c;
  c.channels = {{0, 1, 2}, {3, 4, 5}};
  c.offsets = {0, 1};
  c.keyTimes = {2, 4};
  return w.curve(VexlAnim::kCurveKey, c);
}

// Shift 1 makes blocks of two keys, so the three keys fill one block and start a second.
Ref writeBlock(tools::AnimBankWriter& w) {
  tools::BlockSource b;
  b.shift = 1;
  b.channels = {{0, 0.5f, 1.0f}};
  b.angleA = {0};
  b.angleB = {0};
  b.modes = {1};
  b.bones = {2};
  return w.block(VexlAnim::kBlockEulerAxis, b);
}

Ref writeState(tools::AnimBankWriter& w) {
  tools::StateSource s;
  s.fields = {{1, 0, 0}, {0, 0, 1}};
  s.keys = {{0.0f, {1, 1}}};
  return w.state(s);
}

Ref writeHalfQuat(tools::AnimBankWriter& w) {
  tools::ScaledVec3Source v;
  v.offsets = {8};
  v.channels = {{1, 2, 3, 4, 5, 6}};
  const Ref vec = w.scaledVec3(v);
  tools::HalfQuatSource q;
  q.bones = {1};
  q.channels = {{0, 0, 0, 1, 0, 0, 0, 1}};
  q.companion = vec;
  return w.halfQuat(q);
}

Ref writeRaw(tools::AnimBankWriter& w) { return w.raw({0, {4, 5}, {{1, 2}, {3, 4}}}); }

// The same child twice is valid, so a repeated child alone must not be taken for a loop.
Ref writeGroup(tools::AnimBankWriter& w) {
  const Ref e = w.events(0, {{0, 1.0f, {}}});
  return w.group(0, 10, {e, e});
}

// Bone 0 takes the first three floats as its translation and bone 1 the other four as its
// rotation, hence frames of seven floats.
Ref writeSignature(tools::AnimBankWriter& w) {
  tools::SignatureSource s;
  s.bones = {{2}, {0}};
  s.frames = {{1, 2, 3, 0, 0, 0, 1}};
  return w.signature(s);
}

// Offsets count bytes from the object's start, and peek32 follows a pointer field to another place
// in the image. For the curve, the times 2, 4 sit at peek32(i, r + 8); writing 1 two bytes further
// gives 2, 1, which no longer ascends. With 12 floats a bone, pose offset 3072 is the first float
// of bone 256.
const Damage kDamage[] = {
    {"reserved kind", writeRaw, [](tools::RelocImage& i, Ref r) { poke16(i, r, 5); }},
    {"kind past the table", writeRaw, [](tools::RelocImage& i, Ref r) { poke16(i, r, 24); }},
    {"frames past the object", writeRaw, [](tools::RelocImage& i, Ref r) { poke16(i, r + 6, 40000); }},
    {"no frames", writeRaw, [](tools::RelocImage& i, Ref r) { poke16(i, r + 6, 0); }},
    {"offset past the pose", writeRaw, [](tools::RelocImage& i, Ref r) { poke16(i, r + 8, 3072); }},
    {"curve pointer outside", writeCurve, [](tools::RelocImage& i, Ref r) { poke32(i, r + 4, 0x7FFFFF00); }},
    {"curve too short", writeCurve, [](tools::RelocImage& i, Ref r) { poke16(i, r + 12, 9000); }},
    {"key times not ascending", writeCurve, [](tools::RelocImage& i, Ref r) { poke16(i, peek32(i, r + 8) + 2, 1); }},
    {"first key time at 0", writeCurve, [](tools::RelocImage& i, Ref r) { poke16(i, peek32(i, r + 8), 0); }},
    {"block shift too large", writeBlock, [](tools::RelocImage& i, Ref r) { i.bytes[r + 7] = 17; }},
    {"axis mode 3", writeBlock, [](tools::RelocImage& i, Ref r) { i.bytes[r + 16 + 12] = 3; }},
    {"more channels than bytes", writeBlock, [](tools::RelocImage& i, Ref r) { i.bytes[r + 6] = 200; }},
    {"bit field across bytes", writeState,
     [](tools::RelocImage& i, Ref r) {
       // 2 bits, 4 bits, then 4 more bits from bit 6.
       i.bytes[r + 8] = 3;
       // The bits from 13 up give the width as a power of two: 1 means 2 bits and 2 means 4. The
       // third field therefore starts at bit 2 + 4 = 6 and ends at bit 10, across the byte border
       // at 8.
       poke16(i, r + 10, 1u << 13);
       poke16(i, r + 12, (2u << 13) | 1);
       poke16(i, r + 14, (2u << 13) | 2);
     }},
    {"state field past the record", writeState,
     [](tools::RelocImage& i, Ref r) { poke16(i, r + 10, (1u << 13) | 79 | (1u << 11)); }},
    {"state key too small", writeState, [](tools::RelocImage& i, Ref r) { i.bytes[r + 9] = 3; }},
    {"companion of another kind", writeHalfQuat,
     [](tools::RelocImage& i, Ref r) { poke16(i, peek32(i, r + 16), VexlAnim::kHalfQuat); }},
    {"companion with fewer keys", writeHalfQuat,
     [](tools::RelocImage& i, Ref r) { poke16(i, peek32(i, r + 16) + 16, 1); }},
    {"group child of no kind", writeGroup, [](tools::RelocImage& i, Ref r) { poke32(i, r + 16, 8); }},
    {"group child null", writeGroup,
     [](tools::RelocImage& i, Ref r) {
       // The slot must leave the pointer list first. Placement adjusts the listed slots, so a 0
       // that is still listed would become an address and the child would not be null.
       std::erase(i.pointers, r + 12);
       poke32(i, r + 12, 0);
     }},
    {"group within itself", writeGroup, [](tools::RelocImage& i, Ref r) { poke32(i, r + 12, r); }},
    {"signature tables differ", writeSignature, [](tools::RelocImage& i, Ref r) { poke32(i, r + 32 + 12, 2); }},
    {"signature frame too short", writeSignature, [](tools::RelocImage& i, Ref r) { poke32(i, r + 8, 3); }},
    {"signature count past the table", writeSignature,
     [](tools::RelocImage& i, Ref r) {
       // Both tables get the same count, since a difference between them is a separate row of this
       // list and would hide what this one checks.
       poke32(i, r + 16, 9);
       poke32(i, r + 32, 9);
     }},
};

// Damage to one object costs only that entry. Preparation still succeeds, prints the entry's name,
// and leaves the other entry usable.
TEST_F(AnimTest, DamagedEntriesAreRefusedAndTheRestServed) {
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    tools::AnimBankWriter w;
    const Ref good = w.events(3, {});
    const Ref bad = d.write(w);
    ASSERT_NE(bad, 0u) << w.error();
    w.add("good", good);
    w.add("bad", bad);
    tools::RelocImage image = w.finish();
    // This has to come between finish and load: load places a copy of the image and checks it at
    // once, and the offsets written here are only valid before that.
    d.spoil(image, bad);
    captured().clear();
    bool prepared = false;
    const LoadedBank& b = load(image, &prepared);
    EXPECT_TRUE(prepared);
    EXPECT_NE(captured().find("\"bad\" is damaged"), std::string::npos) << captured();
    // "bad" sorts before "good", so the indices are 0 and 1. A refused entry keeps its name and
    // index, so its neighbours do not move; only its data reads as null.
    EXPECT_EQ(AnimationBank::FindIndex(b.bank, "bad"), 0);
    EXPECT_EQ(AnimationBank::Entry(b.bank, 0), nullptr);
    // Going round the name table with the raw address must fail as well, so the refusal is tied to
    // the data and not just to the entry.
    EXPECT_EQ(system_->CreateInstance(b.data(bad)), nullptr);
    Anim* a = system_->CreateInstance(AnimationBank::Entry(b.bank, 1));
    ASSERT_NE(a, nullptr);
    destroy(a);
  }
}

// The counterpart of the test above. Unspoilt, the same objects must load without a message and
// give an instance, which proves that the refusals there come from the damage and not from the
// samples.
TEST_F(AnimTest, UndamagedSamplesOfTheDamageTablePass) {
  for (const Damage& d : kDamage) {
    tools::AnimBankWriter w;
    const Ref r = d.write(w);
    w.add("it", r);
    captured().clear();
    const LoadedBank& b = load(w);
    EXPECT_EQ(captured(), "") << d.what;
    Anim* a = system_->CreateInstance(b.data(r));
    EXPECT_NE(a, nullptr) << d.what;
    destroy(a);
  }
}

// Unlike damage to one object, a broken entry table leaves nothing to rely on: PrepareBank returns
// false and the bank then counts as empty.
TEST_F(AnimTest, ADamagedEntryTableRefusesTheWholeBank) {
  struct Case {
    const char* what;
    void (*spoil)(tools::RelocImage&);
  };
  const Case cases[] = {
      {"count past the tables", [](tools::RelocImage& i) { poke32(i, i.symbol + 4, 1000); }},
      {"names outside", [](tools::RelocImage& i) { poke32(i, i.symbol + 16, 0x10); }},
      {"name without its end",
       [](tools::RelocImage& i) {
         // The last name runs into the tables: make the whole tail non-zero.
         for (std::size_t k = i.symbol + 20; k < i.bytes.size(); ++k) i.bytes[k] = 'x';
         i.bytes.resize(i.bytes.size() + 4, 'x');
         // The word at symbol + 16 leads to the array of name pointers, and its first pointer is
         // aimed at the start of the filled bytes. This comes last because the fill would
         // overwrite that pointer if it lay in the tail.
         poke32(i, peek32(i, i.symbol + 16), static_cast<std::uint32_t>(i.symbol + 20));
       }},
  };
  for (const Case& c : cases) {
    tools::AnimBankWriter w;
    w.add("one", w.events(0, {}));
    tools::RelocImage image = w.finish();
    c.spoil(image);
    captured().clear();
    // Starts as true, the opposite of what is expected, so the check fails if load does not set
    // it.
    bool prepared = true;
    const LoadedBank& b = load(image, &prepared);
    EXPECT_FALSE(prepared) << c.what;
    EXPECT_NE(captured().find("entry table is damaged"), std::string::npos) << c.what;
    EXPECT_EQ(AnimationBank::EntryCount(b.bank), 0) << c.what;
  }
}

TEST_F(AnimTest, UnknownSignatureCodesAreReportedAtPreparation) {
  tools::AnimBankWriter w;
  tools::SignatureSource s;
  s.bones = {{2}, {0}};
  s.frames = {{1, 2, 3, 0, 0, 0, 1}};
  const Ref r = w.signature(s);
  w.add("sig", r);
  tools::RelocImage image = w.finish();
  // Bone 1's code becomes 7 in both tables.
  poke32(image, r + 16 + 12, 7);
  // Both tables must change alike, or the object would be refused because they differ. Two codes
  // are changed and two lines are expected.
  poke32(image, r + 16 + 16 + 12, 7);
  // This message goes to standard output and not to the capture device of the fixture. It is
  // printed during preparation, so capturing has to start before load.
  testing::internal::CaptureStdout();
  const LoadedBank& b = load(image);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Bad signature channel type\nBad signature channel type\n");
  // The frame is still played up to the unknown code.
  Anim* a = system_->CreateInstance(b.data(r));
  ASSERT_NE(a, nullptr);
  // The markers show where playback stops: bone 0 gets its translation, while bone 1 keeps 77
  // because its code is the unknown one.
  auto pose = markedPose(2);
  EXPECT_TRUE(a->EvaluatePose(0.0f, pose.data(), nullptr));
  EXPECT_EQ(pose[0].translation[0], 1.0f);
  EXPECT_EQ(pose[1].rotation[0], 77.0f);
  destroy(a);
}

}  // namespace
}  // namespace animtest

namespace animtest {
namespace {

// 144 million parent-child pairs, two groups and one leaf: each is checked once.
TEST_F(AnimTest, SharedChildrenAreCheckedOnce) {
  tools::AnimBankWriter w;
  const Ref leaf = w.events(0, {});
  const Ref inner = w.group(0, 1, std::vector<Ref>(12000, leaf));
  const Ref outer = w.group(0, 1, std::vector<Ref>(12000, inner));
  // By the time of one of these two groups, inner has already been checked through the other. A
  // child seen before has to pass, whereas a group that contains itself is refused.
  const Ref fine = w.group(0, 1, {inner, inner});
  w.add("outer", outer);
  w.add("fine", fine);
  captured().clear();
  const LoadedBank& b = load(w);
  EXPECT_EQ(captured(), "");
  EXPECT_NE(AnimationBank::Entry(b.bank, AnimationBank::FindIndex(b.bank, "outer")), nullptr);
  EXPECT_NE(AnimationBank::Entry(b.bank, AnimationBank::FindIndex(b.bank, "fine")), nullptr);
}

}  // namespace
}  // namespace animtest

namespace animtest {
namespace {

// Banks for a 4-bone pose refuse data that writes past bone 3.
TEST_F(AnimTest, ABoneLimitKeepsOutputsInsideTheCallersPose) {
  struct Case {
    const char* what;
    // Builds one object whose highest output falls in the given bone, with everything else well
    // inside the pose.
    Ref (*write)(tools::AnimBankWriter&, int bone);
  };
  const Case cases[] = {
      {"raw offset",
       [](tools::AnimBankWriter& w, int b) {
         // Float 11 is the last of a bone's 12. For bone 3 that is 47, the last float of a 4-bone
         // pose, and for bone 4 it is 59.
         return w.raw({0, {static_cast<std::uint16_t>(12 * b + 11)}, {{1}}});
       }},
      {"signature bones",
       [](tools::AnimBankWriter& w, int b) {
         tools::SignatureSource s;
         s.bones.resize(b + 1);
         s.bones[b] = {tools::kSigTranslation};
         s.frames = {{1, 2, 3}};
         return w.signature(s);
       }},
      {"curve quaternion",
       [](tools::AnimBankWriter& w, int b) {
         tools::CurveSource c;
         c.channels = {{0, 1}, {0, 1}, {0, 1}, {1, 1}};
         c.offsets = {static_cast<std::uint16_t>(12 * b + 4)};
         return w.curve(VexlAnim::kCurveFrameQuat, c);
       }},
      {"block rotation bone",
       [](tools::AnimBankWriter& w, int b) {
         tools::BlockSource s;
         s.bones = {static_cast<std::uint8_t>(b)};
         s.channels = {{0, 0, 0, 1}};
         return w.block(VexlAnim::kBlockQuat4, s);
       }},
      {"block constant bone",
       [](tools::AnimBankWriter& w, int b) {
         tools::BlockSource s;
         s.bones = {0};
         s.channels = {{0, 0, 0, 1}};
         // The animated channel stays on bone 0, so only the constant can be what breaks the
         // limit.
         s.constantBones = {static_cast<std::uint8_t>(b)};
         s.constants = {{0, 0, 0, 1}};
         return w.block(VexlAnim::kBlockQuat3, s);
       }},
      {"block constant offset",
       [](tools::AnimBankWriter& w, int b) {
         tools::BlockSource s;
         s.offsets = {0};
         s.channels = {{1, 2, 3}};
         // Three floats are written from here. For bone 3 they are 45, 46 and 47, so the run ends
         // exactly on the last float of the pose.
         s.constantOffsets = {static_cast<std::uint16_t>(12 * b + 9)};
         s.constants = {{1, 2, 3}};
         return w.block(VexlAnim::kBlockVec3, s);
       }},
      {"truncated-float rotation bone",
       [](tools::AnimBankWriter& w, int b) {
         tools::HalfQuatSource q;
         q.bones = {static_cast<std::uint8_t>(b)};
         q.channels = {{0, 0, 0, 1}};
         return w.halfQuat(q);
       }},
      {"scaled translation offset",
       [](tools::AnimBankWriter& w, int b) {
         tools::ScaledVec3Source v;
         v.offsets = {static_cast<std::uint16_t>(12 * b + 8)};
         v.channels = {{1, 2, 3}};
         return w.scaledVec3(v);
       }},
  };
  for (const Case& c : cases) {
    // Bone 3 is the last one allowed and bone 4 the first one refused, so an error of one in
    // either direction shows.
    for (int bone : {3, 4}) {
      tools::AnimBankWriter w;
      const Ref r = c.write(w, bone);
      ASSERT_NE(r, 0u) << w.error();
      w.add("it", r);
      const tools::RelocImage image = w.finish();
      tools::PlacedImage placed(image);
      VexlAnim::BankExtent extent;
      extent.Add(placed.base(), placed.size());
      auto* bank = static_cast<AnimationBank*>(placed.symbol());
      // Called directly because load does not pass the bone limit. It returns true for bone 4 too:
      // only the entry is refused, its Entry is null, and CreateInstance gives null for that.
      ASSERT_TRUE(VexlAnim::PrepareBank(bank, extent, 4));
      Anim* a = system_->CreateInstance(AnimationBank::Entry(bank, 0));
      EXPECT_EQ(a != nullptr, bone == 3) << c.what << " " << bone;
      if (a) {
        std::vector<BoneTransform> pose = markedPose(4);
        a->Evaluate(0, 0, pose.data());
        destroy(a);
      }
      // Must come before the end of the loop body, where placed goes away and takes the bank's
      // memory with it.
      VexlAnim::ReleaseBank(bank);
    }
  }
}

}  // namespace
}  // namespace animtest
