// The pitch indicator queue: the free entry an add takes, removal, the
// countdown and the scan, owners through the scene's player records.
#include <gtest/gtest.h>

#include "match/indicators.h"
#include "match/records.h"
#include "match/services.h"
#include "scene/setup/wv_setup.h"

namespace {

// Runs the indicator queue against a small hand-made match: player record 13 has a matching scene
// figure and record 14 has none, so an owner lookup can both succeed and fail. The tests add,
// remove, tick and scan, then read the entries directly. Queue, scan cursor, teams and scene
// figures are global, so the fixture resets them around each test. Counting through live()
// restarts the shared scan, so a test that still needs its own scan must begin it again.
class IndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MATCH_setSceneServices(SCENE_matchServices());
    // Clearing the ids to -1 first leaves slot 15 (11 + 4) as the only figure that can match id
    // 42.
    for (WvFigure& f : g_sceneVars.player) f.nPlayerId = -1;
    g_sceneVars.player[11 + 4].nPlayerId = 42;  // away k = 4
    g_teams[1].side = 1;
    g_players[13].team = &g_teams[1];
    g_players[13].playerId = 42;
    g_players[14].team = &g_teams[1];
    g_players[14].playerId = 43;  // shown by no scene record
    INDICATOR_reset();
  }
  void TearDown() override {
    INDICATOR_reset();
    for (WvFigure& f : g_sceneVars.player) f.nPlayerId = 0;
    g_players[13] = PlayerRecord{};
    g_players[14] = PlayerRecord{};
    g_teams[1] = TeamRecord{};
    MATCH_setSceneServices(nullptr);
  }
  static int live() {
    int n = 0;
    INDICATOR_beginScan();
    while (INDICATOR_next()) ++n;
    return n;
  }
};

TEST_F(IndicatorTest, OwnersAreFoundThroughTheScenesPlayerRecords) {
  EXPECT_EQ(INDICATOR_findOwnerSlot(&g_players[13]), 15);
  EXPECT_EQ(INDICATOR_findOwnerSlot(&g_players[14]), -1);
  EXPECT_FALSE(INDICATOR_add(&g_players[14], 4, 90));
  EXPECT_FALSE(INDICATOR_remove(&g_players[14], 4));
  ASSERT_TRUE(INDICATOR_add(&g_players[13], 4, 90, 1.5f, 2));
  const PitchIndicator& e = INDICATOR_entries()[0];
  EXPECT_EQ(e.ownerSlot, 15);
  EXPECT_EQ(e.kind, 4);
  EXPECT_FLOAT_EQ(e.values[0].f, 1.5f);
  EXPECT_EQ(e.values[1].i, 2);
  // Owned and owner-less indicators of one kind are told apart.
  ASSERT_TRUE(INDICATOR_add(nullptr, 4, 90));
  EXPECT_TRUE(INDICATOR_remove(nullptr, 4));
  EXPECT_EQ(INDICATOR_entries()[0].remaining, 90);
  EXPECT_EQ(INDICATOR_entries()[1].remaining, 0);
}

TEST_F(IndicatorTest, TheQueueHoldsSeventyAndAddsTakeTheFirstFreeEntry) {
  // Entry 30 alone gets duration 1, so a single tick takes it to 0 while the other entries still
  // have 4 left.
  for (int i = 0; i < INDICATOR_COUNT; ++i) ASSERT_TRUE(INDICATOR_add(nullptr, 9, i == 30 ? 1 : 5));
  EXPECT_FALSE(INDICATOR_add(nullptr, 9, 5));
  INDICATOR_tick();  // frees the duration-1 entry
  ASSERT_TRUE(INDICATOR_add(nullptr, 12, 5));
  EXPECT_EQ(INDICATOR_entries()[30].kind, 12);
  INDICATOR_reset();
  for (int i = 0; i < 10; ++i) INDICATOR_add(nullptr, i, 5);
  // A remaining count of 0 is what marks an entry free. Entries from 10 up are free too, so kind
  // 77 landing in 5 shows that the lowest free index wins.
  INDICATOR_entries()[5].remaining = 0;  // entry 5 removed
  INDICATOR_add(nullptr, 77, 5);
  EXPECT_EQ(INDICATOR_entries()[5].kind, 77);
}

TEST_F(IndicatorTest, DurationsAreKeptInSixteenBits) {
  const struct {
    std::int32_t duration;
    // The stored value is the duration modulo 65536: 1000000 - 15 * 65536 = 16960.
    std::int16_t stored;
  } cases[] = {{1000, 1000}, {1000000, 16960}, {999999, 16959}, {0, 0}};
  for (const auto& c : cases) {
    INDICATOR_reset();
    ASSERT_TRUE(INDICATOR_add(nullptr, 38, c.duration));
    EXPECT_EQ(INDICATOR_entries()[0].remaining, c.stored) << c.duration;
    EXPECT_EQ(INDICATOR_entries()[0].initialDuration, c.stored) << c.duration;
  }
  // Duration 0 is free at once and never shown.
  EXPECT_EQ(live(), 0);
}

TEST_F(IndicatorTest, RemovalFreesOnlyTheFirstMatch) {
  INDICATOR_add(&g_players[13], 4, 90);
  INDICATOR_add(nullptr, 2, 90);
  INDICATOR_add(&g_players[13], 4, 90);
  // Entries 0 and 2 share owner and kind. The first call clears 0, the second must pass over that
  // freed entry to reach 2, and the third finds nothing.
  EXPECT_TRUE(INDICATOR_remove(&g_players[13], 4));
  EXPECT_EQ(INDICATOR_entries()[0].remaining, 0);
  EXPECT_EQ(INDICATOR_entries()[2].remaining, 90);
  EXPECT_TRUE(INDICATOR_remove(&g_players[13], 4));
  EXPECT_FALSE(INDICATOR_remove(&g_players[13], 4));
}

TEST_F(IndicatorTest, ScansSkipHiddenEntriesUntilTheNextCountdownAndEndForGood) {
  INDICATOR_add(nullptr, 1, 3);
  INDICATOR_add(nullptr, 2, 3);
  INDICATOR_add(nullptr, 3, 1);
  INDICATOR_beginScan();
  PitchIndicator* first = INDICATOR_next();
  ASSERT_NE(first, nullptr);
  INDICATOR_hide(first);
  EXPECT_EQ(INDICATOR_next()->kind, 2);
  EXPECT_EQ(INDICATOR_next()->kind, 3);
  EXPECT_EQ(INDICATOR_next(), nullptr);
  EXPECT_EQ(INDICATOR_next(), nullptr);  // until the next beginScan
  EXPECT_EQ(live(), 2);                  // the hidden one is skipped
  // Counts kinds 1 and 2 down from 3 to 2 and kind 3 from 1 to 0, and also lifts the hiding of
  // kind 1.
  INDICATOR_tick();
  INDICATOR_beginScan();
  EXPECT_EQ(INDICATOR_next()->kind, 1);  // shown again; kind 3 has run out
  EXPECT_EQ(INDICATOR_next()->kind, 2);
  EXPECT_EQ(INDICATOR_next(), nullptr);
}

TEST_F(IndicatorTest, TheResetFreesEverythingAndSetsTheGaugesFromTheTeams) {
  // Set before the reset, because the reset is what copies the team's values into the gauge.
  g_teams[0].humanCount = 1;
  g_teams[0].direction = 1;
  SideGauge* g = INDICATOR_getSideGauge(0);
  g->glow = 0.5f;
  g->mode = 2;
  INDICATOR_add(nullptr, 9, 50);
  INDICATOR_displayBlocks()->sceneA[3] = 7;
  INDICATOR_reset();
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(g->glow, 0.0f);
  EXPECT_EQ(g->mode, 0);
  EXPECT_EQ(g->humanFlag, 1);
  EXPECT_EQ(g->attackDirection, 1);
  EXPECT_EQ(INDICATOR_getSideGauge(1)->humanFlag, 0);
  EXPECT_EQ(INDICATOR_displayBlocks()->sceneA[3], 0);
  EXPECT_EQ(INDICATOR_getSideGauge(2), nullptr);
  // TearDown clears only team 1, so the changes to team 0 have to be undone here.
  g_teams[0] = TeamRecord{};
}

}  // namespace
