// Member tables: names without regard to case, tombstones, growth.
#include <set>

#include "recording_host.h"
#include "zym/members.h"

using namespace zymtest;

namespace {

struct Table {
  // The size is given as a power of two: 4 means 16 slots, which the tests on colliding names and
  // growth depend on.
  Table() { EXPECT_TRUE(ZYM_membersCreate(&t, 4)); }
  ~Table() { ZYM_membersDestroy(&t); }
  void set(const std::string& name, std::int32_t value) {
    ZymValue* v = ZYM_newInteger(value);
    // The helper holds its own reference during the call and gives it up afterwards, so the
    // table's reference alone keeps the value alive.
    ZYM_valueRetain(v);
    EXPECT_TRUE(ZYM_membersSet(&t, name.c_str(), v));
    ZYM_valueRelease(v);
  }
  std::int32_t get(const std::string& name) {
    ZymValue* v = ZYM_membersFind(&t, name.c_str());
    // -1 stands for a missing name, so tests must not store -1 as a value.
    return v ? ZYM_toInteger(v) : -1;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (ZymMemberSlot* s = ZYM_membersFirst(&t); s; s = ZYM_membersNext(&t, s)) out.push_back(zymKeyText(s->key));
    return out;
  }
  ZymMemberTable t;
};

// Names "m0", "m1", ... whose home slot in a table of 2^bits slots is 0.
std::vector<std::string> namesOfOneHome(int count, int bits) {
  std::vector<std::string> out;
  for (int i = 0; static_cast<int>(out.size()) < count; ++i) {
    const std::string n = "m" + std::to_string(i);
    // The home slot is the hash masked to the table size, with mask 15 for 4 bits. The search
    // always starts at m0, so a longer list begins with the same names as a shorter one.
    if ((zymNameHash(n.c_str()) & ((1u << bits) - 1)) == 0) out.push_back(n);
  }
  return out;
}

}  // namespace

TEST(ZymMembers, NamesMatchWithoutCaseAndTheKeyTakesTheLastSpelling) {
  // The player is declared before the table because locals are destroyed in reverse order: the
  // table must release its keys and values while the host still exists.
  Player p;
  Table t;
  t.set("Score", 1);
  t.set("SCORE", 2);
  EXPECT_EQ(t.names(), std::vector<std::string>{"SCORE"});
  EXPECT_EQ(t.get("score"), 2);
  EXPECT_EQ(t.get("scor"), -1);
}

TEST(ZymMembers, HashIsTheLoweredNameAndItsNul) {
  // h = h * 33 + c over "ab" and the NUL.
  EXPECT_EQ(zymNameHash("AB"), ((97u * 33u) + 98u) * 33u);
  // Only the NUL is hashed here: 0 * 33 + 0 = 0. For "AB" the steps are 97, then 97 * 33 + 98 =
  // 3299, then 3299 * 33 + 0 = 108867.
  EXPECT_EQ(zymNameHash(""), 0u);
}

TEST(ZymMembers, RemovedSlotIsReusedAndSkippedByEnumeration) {
  Player p;
  Table t;
  const std::vector<std::string> names = namesOfOneHome(3, 4);
  for (int i = 0; i < 3; ++i) t.set(names[static_cast<std::size_t>(i)], i);
  // Keeps the slot's address across the removal to see who takes it next. The address stays valid
  // only because so few names do not make the table grow.
  const ZymMemberSlot* second = nullptr;
  for (ZymMemberSlot* s = ZYM_membersFirst(&t.t); s; s = ZYM_membersNext(&t.t, s))
    if (zymKeyText(s->key) == names[1]) second = s;
  ZYM_membersRemove(&t.t, names[1].c_str());
  EXPECT_EQ(t.get(names[1]), -1);
  EXPECT_EQ(t.get(names[2]), 2);  // still found across the tombstone
  EXPECT_EQ(t.names().size(), 2u);
  // The fourth name of the same home. The first three are those already used, so this one is new
  // and its probe passes the tombstone.
  const std::string another = namesOfOneHome(4, 4)[3];
  t.set(another, 9);
  EXPECT_EQ(zymKeyText(second->key), another);  // the tombstone took it
  EXPECT_EQ(t.get(another), 9);
}

TEST(ZymMembers, SeventeenNamesOfOneHomeGrowTheTableOnce) {
  Player p;
  Table t;
  const std::vector<std::string> names = namesOfOneHome(17, 4);
  for (int i = 0; i < 17; ++i) t.set(names[static_cast<std::size_t>(i)], i);
  // Seventeen names cannot fit in 16 slots, so the table doubles to 32. The low four bits of each
  // hash are 0, so in the larger table the homes are slots 0 and 16, and the names have to be
  // placed anew to be found.
  EXPECT_EQ(ZYM_membersCapacity(&t.t), 32u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(t.get(names[static_cast<std::size_t>(i)]), i) << names[static_cast<std::size_t>(i)];
  EXPECT_EQ(t.names().size(), 17u);
}

TEST(ZymMembers, UndefinedMemberIsFoundAndEnumerated) {
  Player p;
  Table t;
  EXPECT_TRUE(ZYM_membersSet(&t.t, "gone", g_zym.undefinedValue));
  // A stored undefined is a member like any other, and finding it differs from finding nothing,
  // which returns null.
  EXPECT_EQ(ZYM_membersFind(&t.t, "gone"), g_zym.undefinedValue);
  EXPECT_EQ(t.names(), std::vector<std::string>{"gone"});
  ZYM_membersSet(&t.t, "gone", nullptr);  // a null value removes
  EXPECT_TRUE(t.names().empty());
}

TEST(ZymMembers, TableHoldsTheOnlyReferenceToItsKeysAndFreesEverything) {
  Player p;
  const std::int64_t before = p.host.liveBlocks;
  {
    Table t;
    for (int i = 0; i < 40; ++i) t.set("name" + std::to_string(i), i);
    // Removes the 14 names with numbers 0, 3, ... 39, spelled in upper case. Tombstones, live
    // members and the arrays given up while growing must all be freed when the scope ends.
    for (int i = 0; i < 40; i += 3) ZYM_membersRemove(&t.t, ("NAME" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(p.host.liveBlocks, before);
}
