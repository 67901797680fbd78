/*
 * Checks the key table, the list view, the stable merge sort and the case-blind text compare
 * through their public calls. Tables and views hold plain pointers to records the test owns, so
 * the tests compare addresses to see that the very object put in comes back. A view hands out a
 * slot for each record, and a table can map a name to that slot, which ties the two together.
 */
#include "online/lobby/keytable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net_fixture.h"

namespace {

struct User {
  char name[32];
  int score;
};

class KeyTables : public ::testing::Test {
 protected:
  void SetUp() override { ensureNetHeap(); }
};

TEST_F(KeyTables, ATableStartsWithOneNodeAnd16BucketsAndGrowsByHalfAgainPlusFive) {
  KeyTable* t = KEYTABLE_create(0, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(KEYTABLE_bucketCount(t), 16);
  EXPECT_EQ(KEYTABLE_freeNodes(t), 1);
  int a = 1, b = 2;
  EXPECT_EQ(KEYTABLE_addInt(t, 5, &a), 1);
  EXPECT_EQ(KEYTABLE_freeNodes(t), 0);
  EXPECT_EQ(KEYTABLE_addInt(t, -5, &b), 1);
  EXPECT_EQ(KEYTABLE_freeNodes(t), 5) << "(1 x 3 + 10) / 2 = 6 new nodes, one now used";
  EXPECT_EQ(KEYTABLE_findInt(t, 5), &a);
  EXPECT_EQ(KEYTABLE_findInt(t, -5), &b) << "same bucket, another key";
  EXPECT_EQ(KEYTABLE_removeInt(t, 6), nullptr);
  EXPECT_EQ(KEYTABLE_count(t), 2) << "removing an absent key changes nothing";
  EXPECT_EQ(KEYTABLE_removeInt(t, 5), &a);
  EXPECT_EQ(KEYTABLE_findInt(t, 5), nullptr);
  KEYTABLE_free(t);
}

TEST_F(KeyTables, NamesDifferingInCaseOrBlanksAreOneKey) {
  KeyTable* t = KEYTABLE_create(4, 16);
  User tavo{"Tavo 10", 1};
  ASSERT_EQ(KEYTABLE_addText(t, tavo.name, &tavo), 1);
  // Each spelling reduces to tavo10: blanks, 0x7F and the bytes above it are skipped, and case is
  // ignored. The literals are split before "10" because a hex escape swallows all the hex digits
  // that follow it.
  const char* same[] = {"tavo10", "TAVO 10", " t a v o 1 0 ", "Tavo\x7F" "10", "Tavo\xC3\xA9" "10"};
  for (const char* s : same) {
    // Keys that compare equal must also hash alike, or a find would search the wrong bucket.
    EXPECT_EQ(KEYTABLE_hashText(s, t), KEYTABLE_hashText(tavo.name, t)) << s;
    EXPECT_EQ(KEYTABLE_compareText(s, tavo.name), 0) << s;
    EXPECT_EQ(KEYTABLE_findText(t, s), &tavo) << s;
  }
  EXPECT_EQ(KEYTABLE_findText(t, "tavo11"), nullptr);
  EXPECT_LT(KEYTABLE_compareText("abc", "abd"), 0);
  EXPECT_NE(KEYTABLE_compareText("abc", "abcd"), 0);
  EXPECT_EQ(KEYTABLE_removeText(t, "TAVO10"), &tavo);
  EXPECT_EQ(KEYTABLE_count(t), 0);
  KEYTABLE_free(t);
}

TEST_F(KeyTables, TakeAnyEmptiesTheTable) {
  KeyTable* t = KEYTABLE_create(1, 16);
  std::vector<int> values(40);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(KEYTABLE_addInt(t, i * 7, &values[i]), 1);
  std::vector<bool> seen(40);
  for (int i = 0; i < 40; ++i) {
    auto* v = static_cast<int*>(KEYTABLE_takeAny(t));
    ASSERT_NE(v, nullptr);
    // Subtracting the array's start gives the index. Forty takes marking forty different entries
    // mean no value came out twice.
    seen[v - values.data()] = true;
  }
  EXPECT_EQ(KEYTABLE_takeAny(t), nullptr);
  for (bool s : seen) EXPECT_TRUE(s);
  KEYTABLE_free(t);
}

// Orders by score, reversed when the second argument is nonzero: 3 against 1 gives 2, or -2 when
// descending.
int byScore(void*, std::intptr_t descending, const void* a, const void* b) {
  int d = static_cast<const User*>(a)->score - static_cast<const User*>(b)->score;
  return descending ? -d : d;
}
int positiveOnly(void*, void*, const void* r) { return static_cast<const User*>(r)->score > 0; }

TEST_F(KeyTables, AViewRefreshesOnceAfterAChangeAndSortsStably) {
  ListView* v = LISTVIEW_create(100, 100, 0);
  ASSERT_NE(v, nullptr);
  User first{"xfirst", 3};
  ListSlot* s1 = LISTVIEW_add(v, &first);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(LISTVIEW_refresh(v), 2);
  EXPECT_EQ(LISTVIEW_refresh(v), 0);
  // A touch with 1 marks the view without changing it. The refresh that returns 1 uses the mark
  // up, so the touch with 0 then reports 0.
  EXPECT_EQ(LISTVIEW_touch(v, 1), 1);
  EXPECT_EQ(LISTVIEW_refresh(v), 1) << "only forced: no work";
  EXPECT_EQ(LISTVIEW_touch(v, 0), 0);

  User users[6] = {{"a", 2}, {"b", 1}, {"c", 2}, {"d", 1}, {"e", 0}, {"f", 2}};
  for (User& u : users) LISTVIEW_add(v, &u);
  LISTVIEW_setFilter(v, positiveOnly, nullptr, nullptr);
  LISTVIEW_setOrder(v, nullptr, 0, byScore);
  EXPECT_EQ(LISTVIEW_refresh(v), 2);
  EXPECT_EQ(LISTVIEW_visible(v), 6);
  std::string order;
  // Runs to the full count of 7, not the visible 6, so the rejected record is included: b and d
  // score 1, a, c and f score 2, x scores 3, and e with 0 was filtered out.
  for (int i = 0; i < LISTVIEW_count(v); ++i) order += static_cast<User*>(LISTVIEW_at(v, i))->name[0];
  EXPECT_EQ(order, "bdacfxe") << "equal scores keep their order; the rejected record follows";
  EXPECT_EQ(LISTVIEW_at(v, LISTVIEW_count(v)), nullptr);
  EXPECT_EQ(LISTVIEW_at(v, -1), nullptr);

  EXPECT_EQ(LISTVIEW_remove(v, s1), &first);
  EXPECT_EQ(LISTVIEW_remove(v, s1), nullptr) << "no longer in the view";
  EXPECT_EQ(LISTVIEW_visible(v), 5);
  LISTVIEW_free(v);
}

TEST_F(KeyTables, SlotsStayValidHandlesWhileTheViewGrows) {
  ListView* v = LISTVIEW_create(2, 4, 50);
  KeyTable* t = KEYTABLE_create(1, 16);
  LISTVIEW_setTable(v, t);
  EXPECT_EQ(LISTVIEW_table(v), t);
  // Sized once, before use: the view keeps addresses of these elements, which a later reallocation
  // would leave dangling.
  std::vector<User> users(300);
  std::vector<ListSlot*> slots;
  for (int i = 0; i < 300; ++i) {
    std::snprintf(users[i].name, sizeof users[i].name, "user %d", i);
    users[i].score = 300 - i;
    ListSlot* s = LISTVIEW_add(v, &users[i]);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KEYTABLE_addText(t, users[i].name, s), 1);
    slots.push_back(s);
  }
  EXPECT_GE(LISTVIEW_slotCount(v), 300);
  for (int i = 0; i < 300; ++i) {
    auto* s = static_cast<ListSlot*>(KEYTABLE_findText(t, users[i].name));
    ASSERT_EQ(s, slots[i]);
    EXPECT_EQ(LISTVIEW_record(v, s), &users[i]);
  }
  User replacement{"new", 1};
  EXPECT_EQ(LISTVIEW_replace(v, slots[10], &replacement), &users[10]);
  LISTVIEW_setOrder(v, nullptr, 0, byScore);
  LISTVIEW_refresh(v);
  // User 299 and the replacement both score 1. The replacement took over slot 10, which was added
  // before slot 299, and the stable sort keeps that order.
  EXPECT_EQ(LISTVIEW_at(v, 0), &replacement);
  EXPECT_EQ(LISTVIEW_at(v, 1), &users[299]);
  KEYTABLE_free(t);
  LISTVIEW_free(v);
}

// Reads only the first int of each pair, so the position held in the second cannot influence the
// sort.
int compareInts(void*, const void* a, const void* b) {
  return *static_cast<const int*>(a) / 10 - *static_cast<const int*>(b) / 10;
}

TEST_F(KeyTables, MergeSortIsStableOnBothSidesOfTheStackLimit) {
  for (int count : {0, 1, 2, 7, 1023, 1024, 5000}) {
    // Elements are (key x 10, input position): many equal keys.
    std::vector<std::pair<int, int>> tagged;
    std::uint32_t x = 12345;
    for (int i = 0; i < count; ++i) {
      // Unsigned arithmetic wraps, and the fixed seed gives the same sequence on each run.
      x = x * 1103515245 + 12345;
      tagged.push_back({static_cast<int>((x >> 16) % 50) * 10, i});
    }
    SORT_mergeStable(nullptr, tagged.data(), count, sizeof tagged[0], compareInts);
    for (int i = 1; i < count; ++i) {
      ASSERT_LE(tagged[i - 1].first, tagged[i].first) << count;
      if (tagged[i - 1].first == tagged[i].first) {
        ASSERT_LT(tagged[i - 1].second, tagged[i].second) << count;
      }
    }
  }
}

TEST(TextCompare, NoCaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(TEXT_compareNoCase("Hello", "hELLO"), 0);
  EXPECT_LT(TEXT_compareNoCase("abc", "abd"), 0);
  EXPECT_GT(TEXT_compareNoCase("abc", "ab"), 0);
  // 0xC0 as a signed char is -64, below 'a' at 97; read as unsigned it would be 192 and come
  // after.
  EXPECT_LT(TEXT_compareNoCase("\xC0", "a"), 0) << "signed characters";
}

}  // namespace
