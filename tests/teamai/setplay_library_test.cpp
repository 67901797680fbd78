// The set-play library against files the writer makes: finding by kind, id
// and level within the kind's run, one loaded set play at a time, packed and
// plain archives alike, the member names; and damaged files refused with a
// message and no set play. The writer's own refusals come last.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/memory.h"
#include "teamai/setplay_format.h"
#include "teamai/setplay_library.h"
#include "tools/big_writer.h"
#include "tools/lz_writer.h"
#include "tools/setplay_writer.h"

namespace {

using tools::SetPlaySource;

// A set play of ten a side: one group per side, the side's elements in it.
SetPlaySource play(int kind, int id, int level, float x = 100.0f) {
  SetPlaySource p;
  p.kind = kind;
  p.id = id;
  p.level = level;
  for (int side = 0; side < 2; ++side) {
    tools::SetPlaySourceGroup g;
    g.roleType = side == 0 ? 6 : 1;
    // x serves as a tag: the tests read it back as the group's spot[0] to tell which set play was
    // loaded.
    g.x = x;
    g.z = 2000.0f + static_cast<float>(side);
    g.heading = 0.25f;
    // The names run through six clips in turn, so element 9 gets 9 % 6 + 1 = 4, SP_FK_ATT_4, which
    // the first test looks for. The running number i orders the elements within their side.
    for (int i = 0; i < 10; ++i) g.elements.push_back({side, 0, i, "SP_FK_ATT_" + std::to_string(i % 6 + 1), 0});
    p.groups.push_back(g);
  }
  return p;
}

// Builds an index by hand, so a test controls the entry order and can state values a valid index
// would not hold. The layout is the entry count, then the numbers of each entry, all 32-bit: {{1,
// 3, 0}} gives 16 bytes.
std::vector<std::uint8_t> indexOf(const std::vector<std::vector<std::int32_t>>& entries) {
  std::vector<std::uint8_t> out;
  // Low byte first, whatever the host's byte order. Going through the unsigned type makes the
  // shift fill with zeros for negative values too.
  auto put = [&](std::int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  };
  put(static_cast<std::int32_t>(entries.size()));
  for (const auto& e : entries)
    for (std::int32_t v : e) put(v);
  return out;
}

// The packer takes its work tables from the platform heap.
class HeapTest : public ::testing::Test {
 protected:
  // Remembers whether this fixture brought the heap up. When the call does not return a positive
  // size, TearDown leaves the heap alone.
  void SetUp() override { ownHeap_ = MEM_initDefault() > 0; }
  void TearDown() override {
    if (ownHeap_) {
      MEM_teardown();
      // The teardown has just been done by hand, so it must not stay on the exit list and run a
      // second time.
      EXIT_removeHandler(MEM_teardown);
    }
  }
  bool ownHeap_ = false;
};

class SetPlayLibraryTest : public HeapTest {
 protected:
  // The order matters: the library lets go of its data while the heap still stands, because the
  // base TearDown may take the heap away.
  void TearDown() override {
    AI::SetPlayLibrary::Release();
    HeapTest::TearDown();
  }

  // Writes index and archive from the same list, so the two agree. With packWhole the finished
  // archive is packed once more as a single stream, on top of whatever packing its members have. A
  // failed ASSERT leaves only this helper and not the calling test.
  void init(const std::vector<SetPlaySource>& plays, bool packWhole = false) {
    tools::writeSetPlayIndex(plays, &index_);
    std::string error;
    ASSERT_TRUE(tools::writeSetPlayArchive(plays, &archive_, &error)) << error;
    if (packWhole) {
      std::vector<std::uint8_t> packed;
      ASSERT_TRUE(tools::packLz(archive_, &packed, &error)) << error;
      archive_ = packed;
    }
    ASSERT_TRUE(AI::SetPlayLibrary::Init(index_.data(), index_.size(), archive_.data(), archive_.size()));
  }

  // Init gets bare pointers into these buffers. As members they stay in place for the Find calls
  // that a test makes after init has returned.
  std::vector<std::uint8_t> index_, archive_;
};

TEST_F(SetPlayLibraryTest, FindsByKindIdAndLevelAndKeepsOnlyTheLastLoad) {
  init({play(1, 3, 4, 10.0f), play(1, 3, 5, 20.0f), play(2, 1, 0, 30.0f)});
  // No entry has kind 0, and -1 marks a kind without a run.
  EXPECT_EQ(AI::SetPlayLibrary::FirstOfKind(0), -1);
  EXPECT_EQ(AI::SetPlayLibrary::Find(SETPLAY_code(0, 3), 4), nullptr) << "no corners in the index";
  const SetPlay* a = AI::SetPlayLibrary::Find(SETPLAY_code(1, 3), 4);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->level, 4);
  EXPECT_FLOAT_EQ(a->groups[0]->spot[0], 10.0f);
  EXPECT_EQ(a->groupCount, 2);
  EXPECT_EQ(a->groups[1]->elementCount, 10);
  EXPECT_STREQ(a->groups[1]->elements[9]->name, "SP_FK_ATT_4");
  // The source group has only x and z; the loaded spot has three numbers, and its height is 0.
  EXPECT_FLOAT_EQ(a->groups[0]->spot[1], 0.0f);
  // The level must match exactly: 4 and 5 exist for this id, yet 6 gives nothing instead of the
  // nearest one.
  EXPECT_EQ(AI::SetPlayLibrary::Find(SETPLAY_code(1, 3), 6), nullptr);
  // A second find loads into the same block: the first result now reads the second set play.
  const SetPlay* b = AI::SetPlayLibrary::Find(SETPLAY_code(1, 3), 5);
  ASSERT_EQ(a, b);
  EXPECT_EQ(a->level, 5);
  EXPECT_FLOAT_EQ(a->groups[0]->spot[0], 20.0f);
}

TEST_F(SetPlayLibraryTest, SearchesOnlyTheKindsRun) {
  // An index whose entries of kind 1 are split by an entry of kind 2: the
  // entry after it is not found.
  std::vector<SetPlaySource> plays = {play(1, 0, 0), play(2, 0, 0), play(1, 1, 0)};
  std::string error;
  ASSERT_TRUE(tools::writeSetPlayArchive(plays, &archive_, &error));
  // Written by hand to fix the order as kind 1, 2, 1. The search for kind 1 starts at entry 0 and
  // stops at entry 1, where the kind changes, so entry 2 is out of reach although the archive
  // holds its member. An index therefore has to keep the entries of a kind together.
  index_ = indexOf({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}});
  ASSERT_TRUE(AI::SetPlayLibrary::Init(index_.data(), index_.size(), archive_.data(), archive_.size()));
  EXPECT_NE(AI::SetPlayLibrary::Find(SETPLAY_code(1, 0), 0), nullptr);
  EXPECT_NE(AI::SetPlayLibrary::Find(SETPLAY_code(2, 0), 0), nullptr);
  EXPECT_EQ(AI::SetPlayLibrary::Find(SETPLAY_code(1, 1), 0), nullptr);
}

TEST_F(SetPlayLibraryTest, APackedArchiveReadsLikeThePlainOne) {
  const std::vector<SetPlaySource> plays = {play(0, 2, 0, 55.0f), play(1, 3, 7, 66.0f)};
  for (bool packed : {false, true}) {
    // The second turn calls Init again without a Release in between, so a new library must replace
    // the one before it.
    init(plays, packed);
    const SetPlay* p = AI::SetPlayLibrary::Find(SETPLAY_code(1, 3), 7);
    ASSERT_NE(p, nullptr) << packed;
    EXPECT_FLOAT_EQ(p->groups[0]->spot[0], 66.0f);
    p = AI::SetPlayLibrary::Find(SETPLAY_code(0, 2), 0);
    ASSERT_NE(p, nullptr) << packed;
    EXPECT_EQ(p->kind, 0);
  }
}

TEST_F(SetPlayLibraryTest, MemberNamesFollowPrefixLevelAndId) {
  char name[32];
  // The entry lists kind, id, level, but the name puts the level before the id: {2, 7, 4} becomes
  // L4I7 behind the prefix of kind 2.
  ASSERT_TRUE(AI::SetPlayLibrary::MakeFileName({2, 7, 4}, name, sizeof name));
  EXPECT_STREQ(name, "IFKL4I7.FKS");
  ASSERT_TRUE(AI::SetPlayLibrary::MakeFileName({0, 9, 0}, name, sizeof name));
  EXPECT_STREQ(name, "CRNRL0I9.FKS");
  // Only kinds 0 to 2 have a prefix, so kind 3 gives no name and the call returns false.
  EXPECT_FALSE(AI::SetPlayLibrary::MakeFileName({3, 0, 0}, name, sizeof name));
}

// Damaged index files: refused at Init with a message, nothing found.
TEST_F(SetPlayLibraryTest, ADamagedIndexIsRefused) {
  const SetPlaySource p = play(1, 3, 0);
  std::string error;
  // The archive is a good one, so each refusal below can come only from the index.
  ASSERT_TRUE(tools::writeSetPlayArchive({p}, &archive_, &error));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> index;
  };
  std::vector<std::uint8_t> cut = indexOf({{1, 3, 0}});
  // A count of 1 promises 4 + 12 = 16 bytes; 15 are left, so the last number is cut short.
  cut.resize(cut.size() - 1);
  const Case cases[] = {
      {"a count beyond the bytes", cut},
      {"a kind outside 0-2", indexOf({{3, 3, 0}})},
      {"a negative count", indexOf({})},
      {"shorter than its count", {1, 0}},
  };
  // Each case is taken by value because the negative count is patched into the copy: the empty
  // index is four zero bytes, and 0x80 in the highest one sets the sign bit.
  for (Case c : cases) {
    if (std::string(c.what) == "a negative count") c.index[3] = 0x80;
    EXPECT_FALSE(AI::SetPlayLibrary::Init(c.index.data(), c.index.size(), archive_.data(), archive_.size())) << c.what;
    EXPECT_NE(std::string(AI::SetPlayLibrary::LastError()), "") << c.what;
    // A refused Init must leave nothing to find, even for a set play the archive really holds.
    EXPECT_EQ(AI::SetPlayLibrary::Find(SETPLAY_code(1, 3), 0), nullptr) << c.what;
  }
  EXPECT_FALSE(AI::SetPlayLibrary::Init(nullptr, 0, archive_.data(), archive_.size()));
  EXPECT_NE(std::string(AI::SetPlayLibrary::LastError()).find("setplays.bin"), std::string::npos);
}

// Damaged members: no set play, the message names the member.
TEST_F(SetPlayLibraryTest, ADamagedMemberGivesNoSetPlay) {
  SetPlaySource p = play(1, 3, 0);
  std::vector<std::uint8_t> good;
  tools::writeSetPlayMember(p, &good);
  // The element name starts 12 bytes into its record. Group records and element records alternate,
  // ten elements to a group, which is why the records of earlier groups and elements are both
  // added up.
  auto nameAt = [](std::vector<std::uint8_t>* m, int group, int element) {
    // Offset of an element's name: header, the groups before, the elements before.
    return static_cast<std::size_t>(SETPLAY_HEADER_BYTES + SETPLAY_GROUP_BYTES * (group + 1) +
                                    SETPLAY_ELEMENT_BYTES * (10 * group + element) + 12) +
           0 * m->size();
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> member;
    bool pack;
  };
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 10);
  std::vector<std::uint8_t> unended = good;
  // Fills the whole name field of the third element in the second group, so no terminating zero is
  // left inside it.
  std::memset(unended.data() + nameAt(&unended, 1, 2), 'A', SETPLAY_NAME_BYTES);
  std::vector<std::uint8_t> manyGroups = good;
  // Overwrites the low byte of the group count in the header, while the bytes that follow still
  // describe two groups.
  manyGroups[20] = 200;
  std::vector<std::uint8_t> badKind = good;
  badKind[0] = 5;
  std::vector<std::uint8_t> manyElements = good;
  manyElements[SETPLAY_HEADER_BYTES + 20] = 21;
  // The damaged members are packed properly, so they unpack without trouble and the check of their
  // contents has to catch them. The last case is the reverse: sound contents, refused because the
  // member was not packed.
  const Case cases[] = {
      {"cut inside its elements", truncated, true},
      {"a name not ended in 32 bytes", unended, true},
      {"more groups than a set play holds", manyGroups, true},
      {"a kind outside 0-2", badKind, true},
      {"more elements than a set play holds", manyElements, true},
      {"stored plain", good, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = c.member;
    std::string error;
    if (c.pack) {
      ASSERT_TRUE(tools::packLz(c.member, &bytes, &error));
    }
    std::vector<std::uint8_t> archive;
    // DFKL0I3.FKS is the name for kind 1, level 0, id 3, the one entry of the index below. Under
    // another name the member would not be found, and the damage would go untested.
    ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, {tools::BigMember{"DFKL0I3.FKS", bytes}}, &archive, &error));
    index_ = indexOf({{1, 3, 0}});
    archive_ = archive;
    // Init succeeds here, since members are read only when Find asks for them.
    ASSERT_TRUE(AI::SetPlayLibrary::Init(index_.data(), index_.size(), archive_.data(), archive_.size()));
    EXPECT_EQ(AI::SetPlayLibrary::Find(SETPLAY_code(1, 3), 0), nullptr) << c.what;
    if (c.pack) {
      EXPECT_NE(std::string(AI::SetPlayLibrary::LastError()).find("DFKL0I3.FKS"), std::string::npos) << c.what;
    }
  }
  // A packed member whose header states more than its stream holds.
  std::vector<std::uint8_t> packed;
  std::string error;
  ASSERT_TRUE(tools::packLz(good, &packed, &error));
  packed.resize(packed.size() / 2);
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, {tools::BigMember{"DFKL0I3.FKS", packed}}, &archive_, &error));
  // index_ still holds the single entry from the last turn of the loop.
  ASSERT_TRUE(AI::SetPlayLibrary::Init(index_.data(), index_.size(), archive_.data(), archive_.size()));
  EXPECT_EQ(AI::SetPlayLibrary::Find(SETPLAY_code(1, 3), 0), nullptr);
}

// --- The writer ------------------------------------------------------------------------------

using SetPlayWriterTest = HeapTest;

// Stands in for the clip library. The exact name is tested before the prefix that it also matches;
// only this clip has a contact point, while other SP_FK_ names are known without one.
tools::SequenceCheck fakeLookup(const std::string& name) {
  if (name == "SP_FK_SHOOT") return tools::SequenceCheck::WithContact;
  if (name.rfind("SP_FK_", 0) == 0) return tools::SequenceCheck::Sequence;
  return tools::SequenceCheck::Unknown;
}

TEST_F(SetPlayWriterTest, RefusesWhatTheManagerCannotPlay) {
  std::string error;
  EXPECT_TRUE(tools::checkSetPlays({play(1, 3, 0)}, fakeLookup, &error)) << error;
  struct Case {
    const char* what;
    SetPlaySource play;
    const char* message;
  };
  SetPlaySource nine = play(1, 3, 0);
  // Each case changes one thing in a play that passed just above, so the message can be tied to
  // that change.
  nine.groups[0].elements.pop_back();
  SetPlaySource eleven = play(1, 3, 0);
  eleven.groups[1].elements.push_back({1, 0, 10, "SP_FK_DEF_1", 0});
  SetPlaySource unknown = play(1, 3, 0);
  unknown.groups[1].elements[4].name = "NO_SUCH_CLIP";
  SetPlaySource taker = play(1, 3, 0);
  // The group keeps its SP_FK_ATT_ clips, which fakeLookup knows but gives no contact point, and a
  // taker needs one to strike the ball.
  taker.groups[0].roleType = SETPLAY_ROLE_TAKER;
  SetPlaySource longName = play(1, 3, 0);
  // 32 characters leave no room for the terminating zero in a 32-byte field; 31 is the longest
  // name that fits.
  longName.groups[0].elements[0].name = std::string(32, 'S');
  const Case cases[] = {
      {"nine a side", nine, "side 0 has 9 elements"},
      {"eleven a side", eleven, "side 1 has 11 elements"},
      {"an unknown sequence", unknown, "no sequence \"NO_SUCH_CLIP\""},
      {"a taker without a contact point", taker, "no contact point"},
      {"a name of 32 bytes", longName, "32 bytes"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(tools::checkSetPlays({c.play}, fakeLookup, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  // Kind, id and level together name a member, so two plays that share all three would claim the
  // same one.
  EXPECT_FALSE(tools::checkSetPlays({play(1, 3, 0), play(1, 3, 0)}, fakeLookup, &error));
  EXPECT_NE(error.find("twice"), std::string::npos);
}

// A corner: three receiver groups (role types 3, 4, 5) of the taking side
// moved out of its row of ten.
SetPlaySource corner() {
  SetPlaySource p = play(0, 0, 0);
  // Elements are moved, not added, so the side stays at ten: type 3 takes element 9, type 4
  // element 8 and type 5 element 7.
  for (std::int32_t type = 3; type <= 5; ++type) {
    tools::SetPlaySourceGroup g;
    g.roleType = type;
    g.elements.push_back(p.groups[0].elements.back());
    p.groups[0].elements.pop_back();
    p.groups.push_back(g);
  }
  return p;
}

TEST_F(SetPlayWriterTest, ACornerOrIndirectKickFillsItsThreeReceiverOptions) {
  std::string error;
  bool finishHasContact = true;
  // The flag is captured by reference, so the test can switch the finish clip's contact off later
  // without a new lookup. The plays here do not name the SP_B_ clips; the checker asks for them
  // itself.
  auto lookup = [&finishHasContact](const std::string& name) {
    if (name == "SP_B_LOW_FINISH")
      return finishHasContact ? tools::SequenceCheck::WithContact : tools::SequenceCheck::Sequence;
    if (name.rfind("SP_B_", 0) == 0 || name.rfind("B_JOSTLE_", 0) == 0) return tools::SequenceCheck::WithContact;
    return fakeLookup(name);
  };
  EXPECT_TRUE(tools::checkSetPlays({corner()}, lookup, &error)) << error;
  SetPlaySource indirect = corner();
  indirect.kind = SETPLAY_KIND_INDIRECT;
  EXPECT_TRUE(tools::checkSetPlays({indirect}, lookup, &error)) << error;
  // Option 2 without a receiver of the taking side (only his marker).
  SetPlaySource missing = corner();
  // Giving the last receiver to side 1 leaves the sides at nine and eleven. The next two lines
  // bring both back to ten, so that the count check passes and the missing receiver is what gets
  // reported.
  missing.groups.back().elements[0].side = 1;
  missing.groups[1].elements.pop_back();
  missing.groups[0].elements.push_back({0, 0, 9, "SP_FK_ATT_1", 0});
  EXPECT_FALSE(tools::checkSetPlays({missing}, lookup, &error));
  EXPECT_NE(error.find("receiver option 2"), std::string::npos) << error;
  // A direct free kick needs no receivers.
  EXPECT_TRUE(tools::checkSetPlays({play(1, 3, 0)}, lookup, &error)) << error;
  // A finish that cannot meet the ball.
  finishHasContact = false;
  EXPECT_FALSE(tools::checkSetPlays({corner()}, lookup, &error));
  EXPECT_NE(error.find("SP_B_LOW_FINISH"), std::string::npos) << error;
}

TEST_F(SetPlayWriterTest, ParsesTheSourceAndNamesTheLineOfAFault) {
  std::vector<SetPlaySource> plays;
  std::string error;
  // The setplay line gives id before level, so 7 4 ends up as L4I7 in the member name. Text after
  // # is skipped.
  ASSERT_TRUE(tools::parseSetPlaySource("setplay IFK 7 4 point 1 2\n group 2 1 0.25 10 20 # a taker\n"
                                        "  element 0 2 0 SP_FK_SHOOT\nend\n",
                                        "t.txt", &plays, &error))
      << error;
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].kind, 2);
  EXPECT_EQ(tools::setPlayMemberName(plays[0]), "IFKL4I7.FKS");
  EXPECT_EQ(plays[0].groups[0].flip, 1);
  EXPECT_EQ(plays[0].groups[0].elements[0].skill, 2);
  // In order: an unknown kind, a group outside a set play, a set play without its end, a group
  // with four numbers instead of five, and an element before any group.
  for (const char* bad : {"setplay XFK 1 0\nend\n", "group 1 0 0 0 0\n", "setplay DFK 1 0\n",
                          "setplay DFK 1 0\n group 1 0 0 0\nend\n", "setplay DFK 1 0\n element 0 0 0 X\nend\n"}) {
    plays.clear();
    EXPECT_FALSE(tools::parseSetPlaySource(bad, "t.txt", &plays, &error)) << bad;
    // rfind with position 0 tests for a prefix: the message must start with the source's name.
    EXPECT_EQ(error.rfind("t.txt:", 0), 0u) << error;
  }
}

}  // namespace
