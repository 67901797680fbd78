// The linked tactics table: whole-team entries first, one entry per player of
// the in-match teams, selection by player id and the first value.
#include <gtest/gtest.h>

#include <cstring>

#include "match/link_tactics.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/config.h"

namespace {

// Checks a process-wide table of tactics entries against two small teams, and the configuration
// switch that turns the feature on. Each test's set-up puts matching ids and names into the global
// team records and the roster. The first test then adds, selects and reads entries, each step
// relying on the entries left by the one before. The switch test needs only the configuration
// store.
class LinkTacticsTest : public testing::Test {
 protected:
  void SetUp() override {
    MATCHROSTER_reset();
    for (int side = 0; side < 2; ++side) {
      g_teams[side] = TeamRecord{};
      g_teams[side].playerCount = 2;
      for (int i = 0; i < 2; ++i) {
        PlayerRecord& p = players_[side][i];
        p = PlayerRecord{};
        // Side 0 gets ids 100 and 101, side 1 gets 200 and 201.
        p.playerId = 100 * (side + 1) + i;
        g_teams[side].players[i] = &p;
        MatchRoster::Slot* slot = MATCHROSTER_getSlot(side, i);
        slot->playerId = p.playerId;
        slot->names[0].assign(side == 0 ? "Averyveryverylongname" : "Bo");
      }
    }
  }
  void TearDown() override {
    // The team records point into players_, which dies with the fixture, so they are cleared here.
    for (TeamRecord& t : g_teams) t = TeamRecord{};
    MATCHROSTER_reset();
  }
  PlayerRecord players_[2][2];
};

// The table lives for the process, so one test walks its life in order.
TEST_F(LinkTacticsTest, EntriesSelectionAndValues) {
  // Holds only if nothing earlier in the process has added an entry, since the fixture does not
  // empty the table.
  ASSERT_EQ(TRELIS_TacticsTable::count(), 0);
  ASSERT_TRUE(TRELIS_TacticsTable::add(201));
  ASSERT_EQ(TRELIS_TacticsTable::count(), 3) << "the two whole-team entries come first";
  const TRELIS_TacticsEntry* home = TRELIS_TacticsTable::entry(0);
  const TRELIS_TacticsEntry* away = TRELIS_TacticsTable::entry(1);
  const TRELIS_TacticsEntry* mine = TRELIS_TacticsTable::entry(2);
  EXPECT_EQ(home->playerId, 0);
  EXPECT_EQ(home->side, 0);
  EXPECT_STREQ(home->name, "the whole team");
  EXPECT_EQ(home->selected, 1);
  EXPECT_EQ(away->side, 1);
  EXPECT_EQ(away->selected, 0);
  EXPECT_EQ(mine->playerId, 201);
  EXPECT_EQ(mine->side, 1);
  EXPECT_STREQ(mine->name, "Bo");
  EXPECT_EQ(mine->values[0], 30);
  EXPECT_EQ(mine->values[1], 0);

  EXPECT_TRUE(TRELIS_TacticsTable::add(201));
  EXPECT_EQ(TRELIS_TacticsTable::count(), 3) << "a player is added once";
  EXPECT_TRUE(TRELIS_TacticsTable::add(100));
  EXPECT_STREQ(TRELIS_TacticsTable::entry(3)->name, "Averyveryverylo") << "names keep 15 characters";
  EXPECT_FALSE(TRELIS_TacticsTable::add(555)) << "in neither team";
  EXPECT_EQ(TRELIS_TacticsTable::count(), 4);

  // Selecting 0 selects both whole-team entries; the home one's value is read.
  TRELIS_TacticsTable::entry(1)->values[0] = 12;
  EXPECT_TRUE(TRELIS_TacticsTable::select(0));
  EXPECT_EQ(TRELIS_TacticsTable::entry(0)->selected, 1);
  EXPECT_EQ(TRELIS_TacticsTable::entry(1)->selected, 1);
  // Both entries are selected, holding 30 and 12; reading 30 shows that the lower index wins.
  EXPECT_EQ(TRELIS_TacticsTable::value(0), 30);
  TRELIS_TacticsTable::entry(2)->values[0] = 7;
  EXPECT_TRUE(TRELIS_TacticsTable::select(201));
  EXPECT_EQ(TRELIS_TacticsTable::entry(0)->selected, 0);
  EXPECT_EQ(TRELIS_TacticsTable::value(0), 7);
  EXPECT_FALSE(TRELIS_TacticsTable::select(555));
  // The failed selection also dropped player 201, or his 7 would still be read.
  EXPECT_EQ(TRELIS_TacticsTable::value(0), 0) << "nothing selected";

  // The table holds 50 entries; a new player beyond them is not added.
  for (int i = 0; TRELIS_TacticsTable::count() < TRELIS_TacticsTable::ENTRIES; ++i) {
    // An id must belong to a player in a team when it is added, so one record is renumbered each
    // round. Starting from 4 entries, ids 1000 to 1045 fill the 50.
    players_[0][0].playerId = 1000 + i;
    ASSERT_TRUE(TRELIS_TacticsTable::add(1000 + i));
  }
  // Puts 5000 in a team, so the refusal comes from the full table and not from an unknown id, as
  // with 555.
  players_[0][0].playerId = 5000;
  EXPECT_FALSE(TRELIS_TacticsTable::add(5000));
  EXPECT_EQ(TRELIS_TacticsTable::count(), TRELIS_TacticsTable::ENTRIES);
}

TEST(LinkTacticsSwitch, TheSwitchIsReadAtEveryCall) {
  CONFIG_create();
  // Kept so that the last line can put the shared setting back.
  const std::int32_t before = CONFIG_getInt("QEL_TACTICS_ENABLED");
  CONFIG_setInt("QEL_TACTICS_ENABLED", 0);
  EXPECT_FALSE(TRELIS_tacticsEnabled());
  CONFIG_setInt("QEL_TACTICS_ENABLED", 1);
  EXPECT_TRUE(TRELIS_tacticsEnabled());
  CONFIG_setInt("QEL_TACTICS_ENABLED", before);
}

}  // namespace
