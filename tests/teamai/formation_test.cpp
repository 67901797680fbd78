// The formation archive and its lookups: the shipped archive through the
// loader, name parsing and the one-player-fewer chains, the hardened loader on
// damaged archives, the writer's refusals, the name lists, and the blocks of
// a side: the keeper's, the turn for direction 1, grid clamping.
#include "teamai/formation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "match/pitch.h"
#include "match/records.h"
#include "platform/big.h"
#include "tools/big_writer.h"
#include "tools/fileutil.h"
#include "tools/formation_writer.h"

namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty vector and no error: the iterator of a failed stream
// equals the end iterator at once. Callers have to notice the missing data themselves.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The formation archive as the build writes it (a member of data/cmn/be/ai.big).
std::vector<std::uint8_t> shippedArchive() {
  const std::vector<std::uint8_t> big = readBytes(fs::path(KOVA_GAME_DIR) / "data/cmn/be/ai.big");
  std::uint32_t offset = 0, size = 0;
  // A member that is not found comes back as an empty vector; the tests stop on it through their
  // ASSERT on the bytes or on the load.
  if (!BIG_findEntry(big.data(), big.size(), FORMATION_ARCHIVE_NAME, 0, &offset, &size)) return {};
  return std::vector<std::uint8_t>(big.begin() + offset, big.begin() + offset + size);
}

// The database's names from the source the build writes the database from.
std::vector<std::string> shippedNames() {
  // The checks here are EXPECT because ASSERT needs a function that returns void. After a failure
  // the list may be empty, and the ASSERT_GE on its size in the calling test then ends that test.
  std::vector<std::uint8_t> text;
  std::string error;
  std::vector<std::string> names;
  EXPECT_TRUE(tools::readFile(std::string(KOVA_SOURCE_DIR) + "/data-src/db/formations.txt", &text, &error)) << error;
  EXPECT_TRUE(tools::parseFormationNames(std::string(text.begin(), text.end()), "formations.txt", &names, &error));
  return names;
}

// A small set: two normal formations, a chain, and everything the writer needs.
tools::FormationSet smallSet() {
  // Builds nine formations: three for the 4_4 names and six style ones, Win_4 and Lon_4 with N, A
  // and D. The tests rely on this order and number: the writer test erases index 5, which is
  // Win_4D, and the loader test expects nine entries at the end.
  tools::FormationSet s;
  s.width = 3600.0f;
  s.length = 5520.0f;
  // Gives each code from 1 to 31 a position. Code 1 stands at x = 400 - 800 = -400 and z = -1560,
  // code 31 at x = -400 and z = -360, and every fifth code starts again at x = -800.
  for (std::int32_t code = 1; code < 32; ++code)
    s.positions[code] = {static_cast<float>((code % 5) * 400 - 800), static_cast<float>(-1600 + code * 40)};
  // The second field names the formation with one player fewer. Here 4_4_2N has ten codes and
  // leads to 4_4_1M1, which has nine and an empty field, so the chain stops there.
  s.formations.push_back({"4_4_2N", "4_4_1M1", {3, 4, 6, 7, 15, 16, 18, 19, 29, 31}, 0});
  s.formations.push_back({"4_4_2A", "4_4_1M1", {3, 4, 6, 7, 15, 16, 18, 19, 29, 31}, 0});
  s.formations.push_back({"4_4_1M1", "", {3, 4, 6, 7, 15, 16, 18, 19, 30}, 0});
  for (const char* style : {"Win_", "Lon_"})
    for (char v : {'N', 'A', 'D'})
      s.formations.push_back({std::string(style) + "4" + v, "", {3, 4, 6, 7, 14, 16, 18, 20, 29, 31}, 0});
  return s;
}

// With the default empty name list the writer has no database names to look for in the set, so the
// small set can be written without covering the real list.
std::vector<std::uint8_t> writeSet(const tools::FormationSet& s, const std::vector<std::string>& names = {}) {
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(tools::writeFormationArchive(s, names, &out, &error)) << error;
  return out;
}

// The pointer leads into the vector passed in, so a write through it damages that archive in
// place. It holds only until the vector is reallocated.
std::uint8_t* member(std::vector<std::uint8_t>& big, const char* name, std::uint32_t* size = nullptr) {
  std::uint32_t offset = 0, length = 0;
  if (!BIG_findEntry(big.data(), big.size(), name, 0, &offset, &length)) return nullptr;
  if (size) *size = length;
  return big.data() + offset;
}

// The pitch, the formation index, the name list and the team records are globals, so each test
// starts with a fresh index on a 3600 by 5520 pitch and puts everything back. The pitch has the
// same size as the small set's, and the numbers in the keeper and zone checks depend on it.
class FormationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPitch_ = g_pitch;
    g_pitch.width = 3600.0f;
    g_pitch.length = 5520.0f;
    g_pitch.halfWidth = 1800.0f;
    g_pitch.halfLength = 2760.0f;
    FORMATION_createIndex();
  }
  void TearDown() override {
    FORMATION_releaseIndex();
    FORMATION_forgetNameList();
    g_pitch = savedPitch_;
    for (TeamRecord& t : g_teams) t = TeamRecord{};
  }
  PitchDimensions savedPitch_{};
};

TEST_F(FormationTest, TheShippedArchiveHoldsEveryNameTheStylesAndTheChains) {
  const std::vector<std::uint8_t> archive = shippedArchive();
  ASSERT_FALSE(archive.empty());
  ASSERT_TRUE(FORMATION_loadIndex(archive.data(), archive.size()));
  EXPECT_LE(FORMATION_indexCount(), FORMATION_INDEX_MAX);
  const std::vector<std::string> names = shippedNames();
  ASSERT_GE(names.size(), 2u);
  for (const std::string& n : names) {
    const std::uint8_t* r = FORMATION_findByName(n.c_str());
    ASSERT_NE(r, nullptr) << n;
    // A record starts with its own name, ended by a zero byte, so the record pointer itself can be
    // compared as a C string.
    EXPECT_STREQ(reinterpret_cast<const char*>(r), n.c_str());
    // Down to six outfield players, one fewer at each step (7 players: 6 outfield).
    for (int players = 11; players >= 7; --players) {
      // The player number includes the keeper while the slot count does not: 11 players must give
      // a record of 10 slots, and 7 players one of 6.
      const std::uint8_t* fewer = FORMATION_findByNameOffset(r, players);
      // The small-sided formation is let off the chain check, but not the style check that follows
      // the loop.
      if (n == FORMATION_SMALL_SIDED) break;
      ASSERT_NE(fewer, nullptr) << n << " " << players;
      EXPECT_EQ(static_cast<std::int8_t>(fewer[FORMATION_REC_SLOT_COUNT]), players - 1) << n;
    }
    for (const char* style : {"Win_", "Lon_"})
      for (char v : {'N', 'A', 'D'}) {
        // A style name takes only the first digit of the formation, its number of defenders:
        // 4_4_2N asks for Win_4N, Win_4A, Win_4D and the same three with Lon_.
        const std::string name = std::string(style) + n[0] + v;
        EXPECT_NE(FORMATION_findByName(name.c_str()), nullptr) << name;
      }
  }
  // The names the CPU management switches to by name.
  for (const char* n : {"2_3_5N", "5_4_1N", "4_4_1_1D", "4_4_2A"}) EXPECT_NE(FORMATION_findByName(n), nullptr) << n;
  // Lane-0 codes stand at negative x, lane-4 codes at positive x (direction 0).
  const std::uint8_t* r = FORMATION_findByName("4_4_2N");
  for (int i = 0; i < r[FORMATION_REC_SLOT_COUNT]; ++i) {
    const int code = static_cast<std::int8_t>(r[FORMATION_REC_CODES + i]);
    const auto* block = reinterpret_cast<const std::int8_t*>(r + FORMATION_REC_BLOCKS + i * FORMATION_BLOCK_SIZE);
    // A block's grid has five rows of five nodes, and a node is two signed bytes, x then z. Row 2
    // and column 2 are the middle node, so this offset reads its x.
    const int centre = BLOCK_GRID_ATTACK + 2 * BLOCK_GRID_ROW_BYTES + 2 * 2;  // ball on the centre spot
    if (code == 3 || code == 15) {
      EXPECT_LT(block[centre], 0) << code;
    }
    if (code == 7 || code == 19) {
      EXPECT_GT(block[centre], 0) << code;
    }
  }
}

TEST_F(FormationTest, NamesSplitIntoBaseVariantAndSlotCount) {
  struct Case {
    const char* name;
    const char* base;
    std::int32_t variant, count;
  };
  // The variants are D 0, N 1, A 2 and M 3, in either letter case. The digit after M is taken off
  // ten: M1 gives 9 slots and m4 gives 6. A name without a known ending keeps its whole text as
  // the base and counts as N with 10 slots, as Win_4X shows. The name 4_2_0N is a case of its own,
  // with variant 3 and 6 slots in spite of its N.
  const Case cases[] = {{"4_2_0N", "4_2_0", 3, 6}, {"4_4_2M1", "4_4_2", 3, 9},   {"3_3_1m4", "3_3_1", 3, 6},
                        {"4_4_2A", "4_4_2", 2, 10}, {"4_4_2a", "4_4_2", 2, 10},  {"4_4_2n", "4_4_2", 1, 10},
                        {"4_4_2D", "4_4_2", 0, 10}, {"4_4_2", "4_4_2", 1, 10},   {"Win_4X", "Win_4X", 1, 10}};
  for (const Case& c : cases) {
    char base[FORMATION_NAME_SIZE];
    std::int32_t variant = -1, count = -1;
    ASSERT_TRUE(FORMATION_parseName(c.name, base, &variant, &count));
    EXPECT_STREQ(base, c.base) << c.name;
    EXPECT_EQ(variant, c.variant) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    std::string toolBase;
    tools::splitFormationName(c.name, &toolBase, &variant, &count);  // the writer splits alike
    EXPECT_EQ(toolBase, c.base);
  }
  const std::vector<std::uint8_t> archive = writeSet(smallSet());
  ASSERT_TRUE(FORMATION_loadIndex(archive.data(), archive.size()));
  // A bare name is the normal ten-slot formation; the M-digit form the chain's record.
  EXPECT_EQ(FORMATION_findByName("4_4_2"), FORMATION_findByName("4_4_2N"));
  const std::uint8_t* m1 = FORMATION_findByName("4_4_1M1");
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1[FORMATION_REC_SLOT_COUNT], 9);
  // Ten players mean nine slots, so one step along the chain from 4_4_2A must land on the very
  // record found by name.
  EXPECT_EQ(FORMATION_findByNameOffset(FORMATION_findByName("4_4_2A"), 10), m1);
  EXPECT_EQ(FORMATION_findByNameOffset(m1, 9), nullptr);  // the chain ends
  // The small set has no 4_4_2D, and a lookup by full name does not fall back to the N variant.
  // FORMATION_findByDisplayEntry does fall back.
  EXPECT_EQ(FORMATION_findByName("4_4_2D"), nullptr);
  EXPECT_EQ(FORMATION_findByName(nullptr), nullptr);
  // The list position of each record is its index entry.
  for (int i = 0; i < FORMATION_indexCount(); ++i) EXPECT_EQ(FORMATION_getIndexEntry(i)[FORMATION_REC_LIST_POSITION], i);
}

// Each kind of damage goes onto a new copy of a good archive, so a refusal can only come from that
// one change. The limits are tried closely: 121 is one above the 120 allowed, a count of 100 is
// allowed but the member holds only nine entries, 11 slots is one too many, and 0xFF is -1 when
// read as a signed byte.
TEST_F(FormationTest, TheLoaderRefusesDamagedArchivesWhole) {
  const std::vector<std::uint8_t> good = writeSet(smallSet());
  struct Damage {
    const char* what;
    void (*apply)(std::vector<std::uint8_t>& big);
  };
  const Damage damages[] = {
      {"count above 120",
       [](std::vector<std::uint8_t>& b) { member(b, FORMATION_INDEX_MEMBER)[4] = 121; }},
      {"count beyond the member",
       [](std::vector<std::uint8_t>& b) { member(b, FORMATION_INDEX_MEMBER)[4] = 100; }},
      {"member name not ended",
       [](std::vector<std::uint8_t>& b) {
         // The entries start 8 bytes into the index member. Filling the whole field of the first
         // one leaves no zero byte inside it, so reading it as a C string would run on into the
         // next field.
         std::memset(member(b, FORMATION_INDEX_MEMBER) + 8 + FORMATION_ENTRY_MEMBER, 'x', FORMATION_ENTRY_MEMBER_SIZE);
       }},
      {"base name not ended",
       [](std::vector<std::uint8_t>& b) {
         std::memset(member(b, FORMATION_INDEX_MEMBER) + 8 + FORMATION_ENTRY_BASE, 'x', FORMATION_ENTRY_BASE_SIZE);
       }},
      {"missing member",
       [](std::vector<std::uint8_t>& b) { member(b, FORMATION_INDEX_MEMBER)[8 + 64 + 1] = 'Z'; }},
      {"slot count 11", [](std::vector<std::uint8_t>& b) { member(b, "4_4_2N.frm")[FORMATION_REC_SLOT_COUNT] = 11; }},
      {"slot count -1",
       [](std::vector<std::uint8_t>& b) { member(b, "4_4_2N.frm")[FORMATION_REC_SLOT_COUNT] = 0xFF; }},
      {"record name not ended",
       [](std::vector<std::uint8_t>& b) { std::memset(member(b, "4_4_2A.frm") + FORMATION_REC_FEWER, 'x', 12); }},
      {"no index",
       [](std::vector<std::uint8_t>& b) {
         const std::string name = FORMATION_INDEX_MEMBER;
         // Changing one letter of the stored name is enough: the lookup by FORMATION_INDEX_MEMBER
         // then finds nothing, though the member's bytes are all still there.
         auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
         *at = 'X';
       }},
  };
  for (const Damage& d : damages) {
    std::vector<std::uint8_t> bad = good;
    d.apply(bad);
    EXPECT_FALSE(FORMATION_loadIndex(bad.data(), bad.size())) << d.what;
    // A refusal must leave the index empty. Entries read before the damaged one must not stay
    // behind for a later lookup to find.
    EXPECT_EQ(FORMATION_indexCount(), 0) << d.what;
    EXPECT_EQ(FORMATION_findByName("4_4_2N"), nullptr) << d.what;
  }
  // A short record: the archive rewritten with one record cut to 1,317 bytes.
  {
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes = good;
    const std::uint8_t* rec = member(bytes, "4_4_2N.frm", &size);
    std::vector<tools::BigMember> members;
    for (int i = 0; i < static_cast<int>(BIG_entryCount(bytes.data(), bytes.size())); ++i) {
      char name[32];
      std::uint32_t off = 0, len = 0;
      BIG_entryName(bytes.data(), bytes.size(), i, name, sizeof name);
      BIG_findEntry(bytes.data(), bytes.size(), name, 0, &off, &len);
      // The record is recognised by its address, since rec points into the same vector. Writing
      // the archive anew keeps its directory consistent, so only the check on the record's length
      // can refuse it.
      if (bytes.data() + off == rec) len = FORMATION_RECORD_SIZE - 1;
      members.push_back({name, std::vector<std::uint8_t>(bytes.begin() + off, bytes.begin() + off + len)});
    }
    std::vector<std::uint8_t> cut;
    std::string error;
    ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, members, &cut, &error)) << error;
    EXPECT_FALSE(FORMATION_loadIndex(cut.data(), cut.size()));
  }
  // Every truncation of the archive: refused or loaded, never a read outside it.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    // Each prefix gets a vector of its own size, so a read past the cut leaves the vector instead
    // of landing in the rest of the good archive. Either answer is accepted, but a load that
    // succeeds must have entries.
    std::vector<std::uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    if (FORMATION_loadIndex(part.data(), part.size())) {
      EXPECT_GT(FORMATION_indexCount(), 0);
    }
  }
  EXPECT_FALSE(FORMATION_loadIndex(nullptr, 0));
  // The good archive still loads after all that.
  EXPECT_TRUE(FORMATION_loadIndex(good.data(), good.size()));
  EXPECT_EQ(FORMATION_indexCount(), static_cast<int>(smallSet().formations.size()));
}

// The cases share one variable, so the set is built anew between them; otherwise an earlier defect
// could cause the refusal that a later case looks for.
TEST_F(FormationTest, TheWriterRefusesIncompleteSets) {
  std::string error;
  std::vector<std::uint8_t> out;
  tools::FormationSet s = smallSet();
  // 4_3_3N is not in the small set, and the message must name it so that whoever edits the source
  // can find the gap.
  EXPECT_FALSE(tools::writeFormationArchive(s, {"4_4_2N", "4_3_3N"}, &out, &error));
  EXPECT_NE(error.find("4_3_3N"), std::string::npos) << error;
  s.formations.erase(s.formations.begin() + 5);  // a style formation
  EXPECT_FALSE(tools::writeFormationArchive(s, {"4_4_2N"}, &out, &error));
  EXPECT_NE(error.find("style"), std::string::npos) << error;
  s = smallSet();
  s.formations[0].codes.pop_back();  // 9 slots under a ten-slot name
  EXPECT_FALSE(tools::writeFormationArchive(s, {}, &out, &error));
  s = smallSet();
  s.formations[0].fewer = "4_4_0M2";
  EXPECT_FALSE(tools::writeFormationArchive(s, {}, &out, &error));
  s = smallSet();
  // Fills the set up to 121 formations, one above the limit. Each added name is unique through the
  // growing size and ends in M1, which fits its nine codes, so the number is the only thing wrong.
  while (s.formations.size() <= static_cast<std::size_t>(FORMATION_INDEX_MAX))
    s.formations.push_back({"X" + std::to_string(s.formations.size()) + "M1", "", {3, 4, 6, 7, 15, 16, 18, 19, 30}, 0});
  EXPECT_FALSE(tools::writeFormationArchive(s, {}, &out, &error));
  tools::FormationSet parsed;
  EXPECT_FALSE(tools::parseFormationSource("formation 4_4_2N - 3 4 99\n", "t", &parsed, &error));
  EXPECT_FALSE(tools::parseFormationSource("position 40 1 2\n", "t", &parsed, &error));
}

// The seven names give three display entries: 4-4-2 from names 1 to 3, 3-5-2 from name 4 and 4-3-3
// from names 5 and 6. List indexes count the names, display indexes count these three entries, and
// the checks go both ways between them.
TEST_F(FormationTest, NameListsBuildTheDisplayAndBaseLists) {
  const std::vector<std::uint8_t> archive = shippedArchive();
  ASSERT_TRUE(FORMATION_loadIndex(archive.data(), archive.size()));
  const char* names[] = {"4_2_0N", "4_4_2N", "4_4_2A", "4_4_2D", "3_5_2N", "4_3_3N", "4_3_3A"};
  FORMATION_setNameList(names, 7);
  EXPECT_EQ(FORMATION_nameCount(), 7);
  ASSERT_EQ(FORMATION_displayCount(), 3);  // name 0 is not shown; each base once
  EXPECT_STREQ(FORMATION_getDisplayEntry(0), "4-4-2");
  EXPECT_STREQ(FORMATION_getDisplayEntry(2), "4-3-3");
  EXPECT_EQ(FORMATION_getDisplayEntry(3), nullptr);
  // The two variant encodings: the front end's N 0, A 1, D 2.
  EXPECT_EQ(FORMATION_getVariant(1), 0);
  EXPECT_EQ(FORMATION_getVariant(2), 1);
  EXPECT_EQ(FORMATION_getVariant(3), 2);
  EXPECT_EQ(FORMATION_getDisplayIndex(6), 2);
  EXPECT_EQ(FORMATION_findByDisplayEntry(0, 2), FORMATION_findByName("4_4_2D"));
  EXPECT_EQ(FORMATION_findByDisplayEntry(1, 1), FORMATION_findByName("3_5_2N"));  // no 3_5_2A: with N
  // The arguments are the display entry and the front end's variant. Entry 0 with variant 1 is
  // 4_4_2A at list index 2. Entry 1 with variant 2 would be 3_5_2D, which is not listed, so the N
  // form at index 4 is given.
  EXPECT_EQ(FORMATION_findListIndex(0, 1), 2);
  EXPECT_EQ(FORMATION_findListIndex(1, 2), 4);
  EXPECT_EQ(FORMATION_findListIndex(9, 0), 7);  // no such entry: the name count
  std::int32_t codes[11] = {};
  // Eleven codes come back, the keeper's 0 first and then the ten of the record's slots.
  EXPECT_EQ(FORMATION_getPositionCodes(1, codes), 11);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(FORMATION_getByListIndex(1), FORMATION_findByName("4_4_2N"));
  EXPECT_EQ(FORMATION_getByListIndex(70), nullptr);
  FORMATION_buildBaseNameList();
  bool found = false;
  for (int i = 0; i < FORMATION_baseNameCount(); ++i) {
    // The bases are searched by name because their order is not fixed here, and the flag makes the
    // test fail if 3_5_2 never turns up.
    if (std::strcmp(FORMATION_getBaseName(i), "3_5_2") == 0) {
      found = true;
      EXPECT_TRUE(FORMATION_baseNameLacksAttacking(i));
    } else if (std::strcmp(FORMATION_getBaseName(i), "4_4_2") == 0) {
      EXPECT_FALSE(FORMATION_baseNameLacksAttacking(i));
    }
  }
  EXPECT_TRUE(found);
  EXPECT_LE(FORMATION_baseNameCount(), FORMATION_BASE_LIST_MAX);
}

TEST_F(FormationTest, TheKeeperBlockTheTurnAndGridClamping) {
  const std::vector<std::uint8_t> archive = shippedArchive();
  ASSERT_TRUE(FORMATION_loadIndex(archive.data(), archive.size()));
  const std::uint8_t* r = FORMATION_findByName("4_4_2N");
  ASSERT_NE(r, nullptr);
  g_teams[0].direction = 0;
  g_teams[1].direction = 1;
  FORMATION_setTeamFormation(0, r[FORMATION_REC_LIST_POSITION]);
  // Side 0 is set by the bare list position and side 1 by the same position plus
  // FORMATION_RECORD_ID. Both must select the same record; the comparison of the two sides' blocks
  // further down depends on it.
  FORMATION_setTeamFormation(1, FORMATION_RECORD_ID + r[FORMATION_REC_LIST_POSITION]);
  // The keeper stands 160 off his line, to the nearest 32: -2592 on a 5,520 pitch.
  const std::int8_t* keeper = FORMATION_getBlock(0, 0);
  // Worked out: -2760 + 160 = -2600, and -2600 / 32 = -81.25, which rounds to -81, and -81 * 32 =
  // -2592.
  EXPECT_EQ(keeper[1] * 32, -2592);
  EXPECT_EQ(keeper[0], 0);
  // The last node of the defending grid holds the same z, so the keeper's place there does not
  // follow the ball up the pitch.
  EXPECT_EQ(keeper[BLOCK_GRID_DEFEND + 4 * BLOCK_GRID_ROW_BYTES + 4 * 2 + 1] * 32, -2592);
  std::int8_t before[FORMATION_BLOCK_SIZE];
  std::memcpy(before, FORMATION_getBlock(1, 3), sizeof before);
  FORMATION_mirrorForDirection();
  const std::int8_t* turned = FORMATION_getBlock(1, 3);
  // The turn has two parts. The set-piece bytes only change sign and stay where they are. The grid
  // nodes change sign and also swap places through the centre: row 0, column 1 takes its values
  // from row 4, column 3.
  for (int k = 0; k < BLOCK_SET_PIECE_BYTES; ++k) EXPECT_EQ(turned[k], -before[k]) << k;
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 5; ++col) {
      const int at = BLOCK_GRID_ATTACK + row * 10 + col * 2;
      const int from = BLOCK_GRID_ATTACK + (4 - row) * 10 + (4 - col) * 2;
      EXPECT_EQ(turned[at], -before[from]);
      EXPECT_EQ(turned[at + 1], -before[from + 1]);
    }
  EXPECT_EQ(std::memcmp(FORMATION_getBlock(0, 3), before, sizeof before), 0);  // side 0 keeps its blocks
  std::int8_t once[FORMATION_BLOCK_SIZE];
  std::memcpy(once, turned, sizeof once);
  FORMATION_mirrorForDirection();  // no change of direction: nothing moves
  EXPECT_EQ(std::memcmp(FORMATION_getBlock(1, 3), once, sizeof once), 0);

  // Zone points: beyond either end the last (or first) row, never outside the grid.
  PlayerRecord p{};
  // This player is built by hand: team 0, side 0 and slot 3 lead the zone lookup to the same block
  // that b points to.
  p.team = &g_teams[0];
  g_teams[0].side = 0;
  p.formationSlot = 3;
  const std::int8_t* b = FORMATION_getBlock(0, 3);
  float out[3];
  const float beyond[3] = {0.0f, 0.0f, 9000.0f}, before0[3] = {0.0f, 0.0f, -9000.0f};
  const float wide[3] = {-9000.0f, 0.0f, 0.0f};
  FORMATION_getZonePoint(0, &p, beyond, out);
  // The first argument of the lookup selects the grid, 0 the attacking one and 1 the defending
  // one. A z of 9000 is held at row 4, and x = 0 falls on column 2.
  EXPECT_EQ(out[2], b[BLOCK_GRID_ATTACK + 4 * 10 + 2 * 2 + 1] * 32.0f);
  FORMATION_getZonePoint(1, &p, before0, out);
  EXPECT_EQ(out[2], b[BLOCK_GRID_DEFEND + 0 * 10 + 2 * 2 + 1] * 32.0f);
  FORMATION_getZonePoint(0, &p, wide, out);
  EXPECT_EQ(out[0], b[BLOCK_GRID_ATTACK + 2 * 10 + 0 * 2] * 32.0f);
  // Halfway between two rows: the mean of the two nodes, truncated.
  const float between[3] = {0.0f, 0.0f, -2760.0f + 690.0f};
  // Five rows over 5520 lie 1380 apart, so 690 past the end line is halfway between rows 0 and 1.
  FORMATION_getZonePoint(0, &p, between, out);
  const float z0 = b[BLOCK_GRID_ATTACK + 0 * 10 + 2 * 2 + 1] * 32.0f, z1 = b[BLOCK_GRID_ATTACK + 10 + 2 * 2 + 1] * 32.0f;
  EXPECT_EQ(out[2], std::trunc((z0 + z1) * 0.5f));
  EXPECT_EQ(FORMATION_positionClass(0), 0);
  EXPECT_EQ(FORMATION_positionClass(8), 1);
  EXPECT_EQ(FORMATION_positionClass(25), 2);
  EXPECT_EQ(FORMATION_positionClass(31), 3);
  EXPECT_EQ(FORMATION_positionClass(34), -1);
}

}  // namespace
