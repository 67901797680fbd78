// The sequence bank: loading animlist images, look-ups by name, handle and
// (type, category), groups and placements, records and damaged images.
#include <cmath>

#include "platform/mathutil.h"
#include "seq_testdata.h"

namespace seqtest {
namespace {

using tools::AlBank;
using tools::AlEntry;
using tools::AlProperty;

// A small valid sequence entry. The one segment is needed, since the writer refuses a sequence
// without any.
AlEntry clip(const std::string& name, std::uint16_t category, std::uint32_t flags = 0) {
  AlEntry e;
  e.name = name;
  e.category = category;
  e.flags = flags;
  tools::AlSegment s;
  s.animation = "WALK";
  s.length = 32;
  e.segments.push_back(s);
  return e;
}

using BankTest = SeqTest;

TEST_F(BankTest, GeneratedBankFindsEntriesByNameAndHandle) {
  SequenceBank* bank = loadGenerated();
  ASSERT_NE(bank, nullptr);
  const AlBank source = tools::testSequenceBank();
  ASSERT_EQ(bank->count, source.entries.size());
  EXPECT_EQ(bank->id, 0u);
  for (std::size_t i = 0; i < source.entries.size(); ++i) {
    SequenceBankEntry* e = bank->FindByName(source.entries[i].name.c_str());
    ASSERT_NE(e, nullptr) << source.entries[i].name;
    // A handle is the bank id in the upper 16 bits and the entry index in the lower ones; with id
    // 0 the two coincide.
    EXPECT_EQ(e->handle, i) << "the global bank's handles are the indices";
    EXPECT_EQ(e->GetType(), source.entries[i].type);
    SequenceBankEntry* resolved = nullptr;
    EXPECT_TRUE(SequenceBank::ResolveHandle(e->handle, &resolved));
    EXPECT_EQ(resolved, e);
  }
  bool found = true;
  EXPECT_EQ(bank->FindByName("NO_SUCH_CLIP", &found), nullptr);
  EXPECT_FALSE(found);
  // Starts as a non-null pointer so that the null afterwards must come from the failed call.
  SequenceBankEntry* none = reinterpret_cast<SequenceBankEntry*>(1);
  EXPECT_FALSE(SequenceBank::ResolveHandle(bank->count, &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(SequenceBank::ResolveHandle(0x30000, &none));
  // Segments resolve their body animations through the playback interface.
  EXPECT_EQ(seq(bank, "WALK_F")->segments[0].animation, engine_.FindAnimation("WALK"));
  // GetSequence returns null for an entry of another type, so the result needs a check even for an
  // index in range.
  EXPECT_EQ(bank->GetSequence(15), nullptr) << "entry 15 is a blend set";
  EXPECT_NE(bank->GetMoveGroup(19), nullptr);
  EXPECT_EQ(CurrentPlayback(), &playback_);
}

TEST_F(BankTest, FindFollowsTheCategoryRowsAndTheFlagRules) {
  AlBank b;
  b.categories = 8;
  // The digit in each name is the entry's flags value; A0B repeats 0 to show that a search goes on
  // past its first match. Category 5 is left empty.
  b.entries = {clip("A0", 3, 0), clip("A1", 3, 1), clip("A3", 3, 3), clip("A4", 3, 4), clip("A0B", 3, 0),
               clip("B1", 4, 1), clip("C1", 6, 1)};
  AlEntry list;
  list.type = 6;
  list.name = "L";
  list.category = 3;
  list.members = {1};
  b.entries.push_back(list);
  SequenceBank* bank = load(animlistOf(b));
  ASSERT_NE(bank, nullptr);
  auto names = [&](std::uint32_t type, std::int32_t category, std::int32_t mask, bool exact) {
    std::string out;
    // FindNext takes no arguments: it continues the latest FindFirst, so starting another search
    // on the bank gives up the running one.
    for (SequenceBankEntry* e = bank->FindFirst(type, category, mask, exact); e; e = bank->FindNext())
      out += std::string(e->name) + " ";
    return out;
  };
  EXPECT_EQ(names(1, 3, 0, false), "A0 A0B ");  // mask 0: only entries without flags
  EXPECT_EQ(names(1, 3, -1, true), "A0 A1 A3 A4 A0B ");  // -1 forces exact off and takes any flags
  // Without exact one shared bit is enough: mask 1 meets flags 1 and 3 but not 4 or 0.
  EXPECT_EQ(names(1, 3, 1, false), "A1 A3 ");
  EXPECT_EQ(names(1, 3, 3, true), "A3 ");
  // 5 is 4 + 1: A1 and A3 match through bit 0, A4 through bit 2.
  EXPECT_EQ(names(1, 3, 5, false), "A1 A3 A4 ");
  EXPECT_EQ(names(1, 4, -1, false), "B1 ");
  EXPECT_EQ(names(1, 5, -1, false), "") << "a negative row finds nothing";
  EXPECT_EQ(names(6, 3, -1, false), "L ");
  EXPECT_EQ(names(1, -1, 1, false), "A1 A3 B1 C1 ") << "category -1 scans the whole type from entry 0";
  EXPECT_EQ(bank->FindFirst(1, 5, -1, false), nullptr);
  EXPECT_EQ(bank->FindNext(), nullptr) << "FindNext after a null result stays null";
}

TEST_F(BankTest, GroupsAndPlacementsPlaceOneMemberRelativeToAnother) {
  SequenceBank* bank = loadGenerated();
  ASSERT_NE(bank, nullptr);
  Sequence* a = seq(bank, "TACKLE_A");
  Sequence* b = seq(bank, "TACKLE_B");
  EXPECT_EQ(bank->GetLinkCount(a), 2u);
  EXPECT_EQ(bank->GetLinkCount(b), 2u);
  EXPECT_EQ(bank->GetLinkedEntry(b, 0), a->handle);
  EXPECT_EQ(bank->GetLinkedEntry(a, 1), b->handle);
  EXPECT_EQ(bank->GetLinkedEntry(a, 2), kNoEntry);
  EXPECT_EQ(bank->GetFirstLink(b->handle), a->handle);
  EXPECT_EQ(bank->GetLinkPosition(b->handle), 1u);
  EXPECT_EQ(bank->GetFirstLink(0x10000 | b->handle), kNoEntry) << "another bank's handle";
  float x, y, z, distance, direction;
  bank->GetEntryPosition(b, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, 20.0f);
  EXPECT_FLOAT_EQ(z, 30.0f);
  bank->GetEntryOffset(b, a, &distance, &direction);
  // B lies at (20, 30) from A: the distance is the square root of 400 + 900, about 36.06.
  // Directions are in turns, measured from z towards x, so atan2(20, 30) becomes about 0.0936.
  EXPECT_NEAR(distance, std::sqrt(1300.0f), 1e-4);
  EXPECT_NEAR(direction, std::atan2(20.0f, 30.0f) / (2.0f * 3.14159265f), 1e-5);
  EXPECT_FLOAT_EQ(bank->GetEntryHeadingDelta(b, a), -0.5f);
  // Seen from B (facing back), A lies behind and to the other side.
  bank->GetEntryOffset(a, b, &distance, &direction);
  // The reversed offset points to -0.4064 turns; taking off B's half turn gives -0.9064, and a
  // whole turn added makes 0.0936.
  EXPECT_NEAR(direction, WrapAngle(std::atan2(-20.0f, -30.0f) / (2.0f * 3.14159265f) - 0.5f), 1e-5);
  // A single entry is a group of its own.
  EXPECT_EQ(bank->GetLinkCount(seq(bank, "M_STAND")), 1u);
}

TEST_F(BankTest, LoopingPlacementChainsStopAfterEveryNode) {
  AlBank b;
  b.entries = {clip("X", 0), clip("Y", 0)};
  b.entries[0].placement.next = 1;
  b.entries[0].placement.group = 0;
  b.entries[1].placement.next = 0;  // back to the start
  b.entries[1].placement.group = 0;
  SequenceBank* bank = load(animlistOf(b));
  ASSERT_NE(bank, nullptr);
  // X and Y point at each other, so a walk along next alone would not end; it has to stop after
  // two nodes.
  EXPECT_EQ(bank->GetLinkCount(bank->Entry(0)), 2u);
  EXPECT_EQ(bank->GetLinkedEntry(bank->Entry(1), 5), kNoEntry);
}

TEST_F(BankTest, AbsoluteEndTurnsAreRewrittenAtLoadAndSmallerOnesKept) {
  AlBank b = tools::testSequenceBank();
  // The loader must hand this value through unchanged, in contrast to TURN_90's 4.25, which it
  // rewrites.
  b.entries[11].transition.turn = 1.99f;  // TURN_90_M
  SequenceBank* bank = load(animlistOf(b));
  ASSERT_NE(bank, nullptr);
  Sequence* turn = seq(bank, "TURN_90");
  // 4.25 named an absolute end heading of a quarter turn.
  EXPECT_NEAR(turn->HeadingAt(turn->GetEndTime(), false), 0.25f, 1e-5);
  // After the rewrite EndTurn is the part still missing to a quarter turn from the heading just
  // before time 26. Sampling 0.001 early costs accuracy, hence the wider tolerance.
  EXPECT_NEAR(turn->EndTurn(), 0.25f - turn->HeadingAt(26.0f - 0.001f, false), 2e-3);
  EXPECT_FLOAT_EQ(seq(bank, "TURN_90_M")->EndTurn(), 1.99f);
}

TEST_F(BankTest, RecordsKeepTheirFieldsInTheirMemoryLayouts) {
  AlBank b;
  b.data = {'a', 'b', 'c', 'd', 'e', 'f'};
  AlEntry e = clip("P", 0);
  // Two records with id 8, at times 3 and 12, stand apart with other ids between them, so the
  // searches below must skip over those.
  e.properties.push_back(AlProperty::Half(8, 3, 77));
  AlProperty p13;  // flag, a, b, c, d
  p13.id = 28;
  p13.time = 9;
  // File order: flag, a, b and c as 16-bit values, then d. The bytes differ so that a field read
  // from the wrong place is noticed.
  p13.body = {1, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 5, 0, 6, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  e.properties.push_back(p13);
  e.properties.push_back(AlProperty::Words(3, 1, {4}));  // data-block offset
  AlProperty p9;  // u16 end, then three u16 offsets in the two u32
  p9.id = 53;
  p9.time = 2;
  p9.body = {20, 0, 1, 0, 2, 0, 3, 0, 0, 0};
  e.properties.push_back(p9);
  e.properties.push_back(AlProperty::Half(8, 12, 78));
  // start and end have unlike bytes, so a read one byte off or in the wrong byte order gives a
  // different number.
  e.events.push_back({"SMILE", 2, 513, 0x0102, 0x0304, 0.5f});
  e.adjustments.push_back({0, 5, 9, 1.5f, -2.5f, 0});
  e.adjustments.push_back({1, 7, 8, 0.0f, 0.0f, 0xDEADBEEF});
  b.entries.push_back(e);
  SequenceBank* bank = load(animlistOf(b));
  ASSERT_NE(bank, nullptr);
  Sequence* s = seq(bank, "P");
  ASSERT_EQ(s->propertyCount, 5);
  EXPECT_EQ(s->FindProperty(8)->U16At(4), 77);
  const SequenceProperty* touch = s->FindProperty(28);
  EXPECT_EQ(touch->time, 9);
  EXPECT_EQ(touch->body()[0], 1);  // the flag byte
  // d comes last in the file but before a in memory. The file bytes AA BB CC DD are little-endian,
  // giving 0xDDCCBBAA.
  EXPECT_EQ(touch->U32At(8), 0xDDCCBBAAu);  // d
  EXPECT_EQ(touch->U32At(12), 0x44332211u);  // a
  EXPECT_EQ(touch->U16At(16), 5);
  EXPECT_EQ(touch->U16At(18), 6);
  // The property holds offset 4, and DataAt turns it into a pointer into the six-byte data block,
  // where "ef" starts.
  EXPECT_EQ(std::memcmp(s->FindProperty(3)->DataAt(4), "ef", 2), 0);
  const SequenceProperty* hold = s->FindProperty(53);
  EXPECT_EQ(hold->U16At(4), 20);
  EXPECT_EQ(hold->U16At(8), 1);  // after 2 padding bytes
  EXPECT_EQ(hold->U16At(10), 2);
  EXPECT_EQ(hold->U16At(12), 3);
  // Pose events: their u16 fields sit at odd offsets in the file.
  ASSERT_EQ(s->eventCount, 1);
  EXPECT_EQ(s->events[0].channel, 2);
  EXPECT_EQ(s->events[0].word, 513);
  EXPECT_EQ(s->events[0].start, 0x0102);
  EXPECT_EQ(s->events[0].end, 0x0304);
  EXPECT_FLOAT_EQ(s->events[0].rate, 0.5f);
  EXPECT_TRUE(s->events[0].animation.empty()) << "no hand-and-face bank here";
  ASSERT_EQ(s->adjustmentCount, 2);
  EXPECT_EQ(s->adjustments[0]->start, 5);
  EXPECT_EQ(s->adjustments[0]->end, 9);
  EXPECT_FLOAT_EQ(s->adjustments[0]->dz, -2.5f);
  std::uint32_t value;
  // Kind 1 stores a 32-bit word where kind 0 has dx. memcpy reads the bits as they are; a
  // conversion from float would change the value.
  std::memcpy(&value, &s->adjustments[1]->dx, 4);
  EXPECT_EQ(value, 0xDEADBEEFu);
  // Searches by time.
  EXPECT_EQ(s->FindPropertyAfter(8, 3)->time, 12);
  // The upper bound is inclusive: 12 is found with an end of 12 and missed with 11.
  EXPECT_EQ(s->FindPropertyInRange(8, 4, 12)->time, 12);
  EXPECT_EQ(s->FindPropertyInRange(8, 4, 11), nullptr);
  PropertyCursor cursor;
  EXPECT_EQ(s->FindNextProperty(8, 0, 0, &cursor)->time, 3);
  // The third argument counts matches to skip from the start time: 0 gives time 3, 1 gives 12, and
  // 2 runs out.
  EXPECT_EQ(s->FindNextProperty(8, 0, 1, &cursor)->time, 12);
  EXPECT_EQ(s->FindNextProperty(8, 0, 2, &cursor), nullptr);
  EXPECT_EQ(s->FindNextProperty(8, 4, 0, nullptr)->time, 12);
  EXPECT_EQ(s->FindNextAdjustment(1, 0, 0, nullptr), s->adjustments[1]);
}

TEST_F(BankTest, BranchesAndTransitions) {
  SequenceBank* bank = loadGenerated();
  ASSERT_NE(bank, nullptr);
  Sequence* stand = seq(bank, "M_STAND");
  EXPECT_EQ(stand->GetBranchListCount(), 1u);
  EXPECT_EQ(stand->GetBranchCount(0), 2u);
  EXPECT_EQ(stand->GetBranchCount(1), 0u);
  EXPECT_EQ(stand->GetBranch(0, 1)->target, 6);
  EXPECT_EQ(stand->GetBranch(0, 2), nullptr) << "past the bank's branch records";
  EXPECT_FLOAT_EQ(stand->GetBranchTime(0), 16.0f);
  EXPECT_FLOAT_EQ(stand->GetBranchTime(1), -1.0f);
  EXPECT_EQ(stand->GetDefaultBranch()->target, 5);
  EXPECT_EQ(stand->GetDefaultTransition()->Kind(), 1u);
  EXPECT_EQ(stand->GetTransition(), nullptr);
  EXPECT_EQ(seq(bank, "START_RUN")->GetTargetSequence(), seq(bank, "RUN_F"));
  EXPECT_EQ(seq(bank, "TACKLE_A")->GetTransition()->Kind(), 5u);
  EXPECT_EQ(seq(bank, "TACKLE_A")->GetTargetSequence(), nullptr) << "its target is a move group";
  // FindByName returns the base type; the cast is unchecked, so it relies on the test bank holding
  // an entry of that type under the name.
  auto* set = static_cast<SequenceBlendSet*>(bank->FindByName("SHOT_SET"));
  EXPECT_EQ(set->first, seq(bank, "SHOT_LOW"));
  EXPECT_FLOAT_EQ(set->minimum, 0.0f);
  EXPECT_FLOAT_EQ(set->maximum, 1.0f);
  EXPECT_EQ(set->GetTransition(), nullptr);
  auto* ladder = static_cast<SpeedLadder*>(bank->FindByName("LADDER_F"));
  EXPECT_EQ(ladder->elements[1].clip, seq(bank, "RUN_F"));
  auto* group = static_cast<MoveGroup*>(bank->FindByName("PHASE_MOVEGROUP"));
  EXPECT_EQ(group->memberCount, 3);
  EXPECT_EQ(group->members[1].ladder, bank->FindByName("LADDER_B"));
}

TEST_F(BankTest, TheBankListHoldsFiveBanksAndRefusesASixth) {
  const Bytes image = animlistOf(tools::testSequenceBank());
  SequenceBank* first = load(image);
  SequenceBank* second = load(image);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Entry(0)->handle, 0x10000u);
  SequenceBankEntry* e = nullptr;
  EXPECT_TRUE(SequenceBank::ResolveHandle(0x10005, &e));
  EXPECT_EQ(e, second->Entry(5));
  for (int i = 0; i < 3; ++i) load(image);
  EXPECT_EQ(BankListCount(), 5);
  EXPECT_EQ(SequenceBank::Create(image.data(), image.size(), &playback_), nullptr);
  EXPECT_NE(std::string(SequenceBank::LastError()).find("5 banks"), std::string::npos) << SequenceBank::LastError();
  // Destroying closes the gap; ids are not reused.
  SequenceBank::Release(second);
  // The fixture keeps its own list of loaded banks, which must not go on holding the released
  // pointer.
  banks_.erase(banks_.begin() + 1);
  EXPECT_EQ(BankListCount(), 4);
  // Another bank has moved up into the second place, yet the handle fails: handles are matched by
  // bank id, not by list position.
  EXPECT_FALSE(SequenceBank::ResolveHandle(0x10005, &e));
  SequenceBank* sixth = load(image);
  ASSERT_NE(sixth, nullptr);
  // Ids 0 to 4 went to the first five banks, and the refused creation used none up.
  EXPECT_EQ(sixth->id, 5u);
  EXPECT_EQ(BankListAt(0), first);
}

TEST_F(BankTest, DamagedImagesAreRefusedWithAReason) {
  const Bytes good = animlistOf(tools::testSequenceBank());
  // Every cut of the image fails cleanly.
  for (std::size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 7)) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(SequenceBank::Create(cut.data(), cut.size(), &playback_), nullptr) << n;
  }
  auto refused = [&](const AlBank& b, const char* why) {
    Bytes image = animlistOf(b);
    EXPECT_EQ(SequenceBank::Create(image.data(), image.size(), &playback_), nullptr) << why;
    return std::string(SequenceBank::LastError());
  };
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  {
    Bytes image = good;
    put32(image, 4, 0x10000);  // N beyond a handle
    EXPECT_EQ(SequenceBank::Create(image.data(), image.size(), &playback_), nullptr);
    image = good;
    // Adding this to an offset overflows a signed 32-bit sum, so the size has to be compared with
    // what remains of the file.
    put32(image, 16, 0x7FFFFFF0);  // a name block larger than the file
    EXPECT_EQ(SequenceBank::Create(image.data(), image.size(), &playback_), nullptr);
    EXPECT_NE(std::string(SequenceBank::LastError()).find("name block"), std::string::npos);
  }
  AlBank b;
  b.entries = {clip("X", 0)};
  b.entries[0].segments.clear();
  tools::AlBank noSegment = b;
  Bytes image;
  std::string error;
  // The writer refuses what the reader refuses; write the image by hand then.
  EXPECT_FALSE(tools::writeAnimlist(noSegment, &image, &error));
  b.entries = {clip("X", 0)};
  image = animlistOf(b);
  // The sequence's segment count byte sits after the type, header, arrays and
  // transition: 28 + 2 (name block) + 32 rows x 8 x 4 + 24 (node) + 4 + 12 + 4 + 16.
  const std::size_t countAt = 28 + 2 + 32 * 8 * 4 + 24 + 4 + 12 + 4 + 16;
  // Checks the computed offset, 1114, before the byte is changed; otherwise a layout change would
  // damage some other field and the test could pass for the wrong reason.
  ASSERT_EQ(image[countAt], 1);
  image[countAt] = 0;
  EXPECT_EQ(SequenceBank::Create(image.data(), image.size(), &playback_), nullptr);
  EXPECT_NE(std::string(SequenceBank::LastError()).find("segment"), std::string::npos) << SequenceBank::LastError();
  image = animlistOf(b);
  // The name block holds "X" and its terminator, two bytes, so 2 is the first offset outside it.
  put32(image, 28 + 2 + 32 * 8 * 4 + 24 + 4, 2);  // name offset past the name block
  EXPECT_EQ(SequenceBank::Create(image.data(), image.size(), &playback_), nullptr);
  image = animlistOf(b);
  put32(image, 28 + 2 + 32 * 8 * 4 + 24, 9);  // unknown entry type
  EXPECT_EQ(SequenceBank::Create(image.data(), image.size(), &playback_), nullptr);
  // A data offset past the data block.
  b.entries[0].properties.push_back(AlProperty::Words(3, 0, {1}));
  image = animlistOf(b);
  EXPECT_EQ(SequenceBank::Create(image.data(), image.size(), &playback_), nullptr);
  EXPECT_NE(std::string(SequenceBank::LastError()).find("data block"), std::string::npos);
  // A blend set whose member has no parameter.
  AlBank set;
  set.entries = {clip("X", 0)};
  AlEntry s;
  s.type = 3;
  s.name = "S";
  s.members = {0};
  set.entries.push_back(s);
  EXPECT_NE(refused(set, "member without property 42").find("42"), std::string::npos);
  EXPECT_EQ(BankListCount(), 0) << "nothing refused was listed";
}

}  // namespace
}  // namespace seqtest
