// The highlight event log: its ring, the entries the listener makes, recency,
// zones and their mirror, the selection and the goal rating.
#include "match/match_fixture.h"
#include "match/pitch.h"
#include "match/stats.h"
#include "present/replay_highlightlog.h"

namespace matchtest {
namespace {

using Pres::HighlightLog;
using Pres::HighlightLogEntry;

class HighlightLogTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
  }
  void TearDown() override {
    g_statistics = MatchStatistics{};
    HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
    MatchEnvironment::TearDown();
  }
  static HighlightLog& log() { return Pres::g_highlightLog; }
  // An event whose payload's first word is the player and third word the code.
  static void raise(int id, PlayerRecord* player, std::uint32_t code = 0) {
    std::uint8_t payload[68] = {};
    std::memcpy(payload, &player, sizeof player);
    std::memcpy(payload + 8, &code, sizeof code);
    MATCHEVENT_broadcast(id, payload, static_cast<int>(sizeof payload));
  }
  static HighlightLogEntry entryAt(int tick, std::uint32_t mask, std::int32_t score, std::int32_t team) {
    HighlightLogEntry e{};
    e.tick = tick;
    e.mask = mask;
    e.score = score;
    e.team = team;
    e.next = e.previous = -1;
    return e;
  }
};

TEST_F(HighlightLogTest, TheRingKeepsTheNewest20AndUnlinksTheOldest) {
  for (int i = 0; i < 21; ++i) HIGHLIGHTLOG_append(&log(), entryAt(i, 1, 100, 0));
  EXPECT_EQ(log().count, 20);
  const HighlightLogEntry* oldest = HIGHLIGHTLOG_getOldest(&log());
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->tick, 1);  // the second event's
  EXPECT_EQ(oldest->previous, -1);
  EXPECT_EQ(HIGHLIGHTLOG_getNewest(&log())->tick, 20);
  int walked = 0;
  for (const HighlightLogEntry* e = oldest; e; e = HIGHLIGHTLOG_newer(&log(), e)) EXPECT_EQ(e->tick, 1 + walked++);
  EXPECT_EQ(walked, 20);
  HighlightLog empty;
  HIGHLIGHTLOG_clear(&empty);
  EXPECT_EQ(HIGHLIGHTLOG_getOldest(&empty), nullptr);
  EXPECT_EQ(HIGHLIGHTLOG_findNewest(&empty, ~0u), nullptr);
}

TEST_F(HighlightLogTest, AKickWithFlags0x80BMakesFourEntries) {
  raise(78, &g_players[4], 0x80B);
  ASSERT_EQ(log().count, 4);
  const std::uint32_t expected[] = {1u << 7, 1u << 8, 1u << 9, 1u << 9};
  int i = 0;
  for (const HighlightLogEntry* e = HIGHLIGHTLOG_getOldest(&log()); e; e = HIGHLIGHTLOG_newer(&log(), e), ++i) {
    EXPECT_EQ(e->mask, expected[i]);
    EXPECT_EQ(e->score, 60);
    EXPECT_EQ(e->playerId, g_players[4].playerId);
    EXPECT_EQ(e->team, 0);
    EXPECT_EQ(HIGHLIGHTLOG_entryPlayer(e), &g_players[4]);
    EXPECT_EQ(HIGHLIGHTLOG_entrySecondPlayer(e)->team, &g_teams[1]);  // the nearest opponent
  }
  // Later events add to the newest entry; a save code outside the table and a
  // missing player make nothing.
  raise(65, &g_players[4]);
  EXPECT_EQ(HIGHLIGHTLOG_getNewest(&log())->mask, (1u << 9) | (1u << 20));
  raise(79, &g_players[0], 7);
  raise(55, nullptr);
  raise(90, nullptr);
  EXPECT_EQ(log().count, 4);
  raise(79, &g_players[0], 12);
  EXPECT_EQ(HIGHLIGHTLOG_getNewest(&log())->mask, 1u << 15);
}

TEST_F(HighlightLogTest, AnEntryOfScore100IsRecentFor333Ticks) {
  HIGHLIGHTLOG_append(&log(), entryAt(g_clock.frameCounter, 1u << 1, 100, 0));
  g_clock.frameCounter += 333;
  EXPECT_TRUE(HIGHLIGHTLOG_isRecent(&log(), 2));
  g_clock.frameCounter += 1;
  EXPECT_FALSE(HIGHLIGHTLOG_isRecent(&log(), 2));
}

TEST_F(HighlightLogTest, ZonesAndTheirMirror) {
  // The halfway line at x = 0 lies on the borders of rows 3 and 4 and of columns 1 and 2.
  EXPECT_EQ(HIGHLIGHTLOG_zonesAt(0, 0), (0x6u << 12) | (0x6u << 16));
  EXPECT_EQ(HIGHLIGHTLOG_mirrorZones(0x12345678u), 0x87654321u);
  HighlightLogEntry e = entryAt(0, 1, 100, 0);
  e.zones = 0x0000000Fu;  // row 0: the +z end
  EXPECT_EQ(HIGHLIGHTLOG_entryZoneMatch(&e, 0x0000000Fu, 1), 0x0000000Fu);
  EXPECT_EQ(HIGHLIGHTLOG_entryZoneMatch(&e, 0xF0000000u, 0), 0x0000000Fu);
  EXPECT_EQ(HIGHLIGHTLOG_entryZoneMatch(&e, 0x0000000Fu, 0), 0u);
  // Outside the pitch and its margin: no zone.
  EXPECT_EQ(HIGHLIGHTLOG_zonesAt(static_cast<std::int32_t>(g_pitch.halfWidth) + 161, 0), 0u);
}

TEST_F(HighlightLogTest, GoalRatings) {
  struct Case {
    std::uint32_t home, away;
    std::int32_t chance;
    bool recentCategory1;
    std::int32_t rating;
  };
  const Case cases[] = {
      {1, 0, 0, false, 80},   // 1-0
      {1, 0, 0, true, 100},   // masks 2, 18 and 19 find the category-1 entry: +10 +5 +5
      {0, 0, 1, false, 40},   // a chance at 0-0
      {0, 0, 1, true, 50},
      {2, 2, 0, false, 44},   // level: 2 x 2 + 40
      {3, 2, 0, false, 76},   // one ahead
      {0, 5, 0, false, 10},   // far behind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rating);
    HIGHLIGHTLOG_clear(&log());
    if (c.recentCategory1) HIGHLIGHTLOG_append(&log(), entryAt(g_clock.frameCounter, 1u << 1, 100, 0));
    g_statistics.scores[0] = c.home;
    g_statistics.scores[1] = c.away;
    EXPECT_EQ(HIGHLIGHT_rateGoal(0, c.chance), c.rating);
  }
}

TEST_F(HighlightLogTest, TheSelectionKeepsTheSidesRecentEntriesAfterTheCutOff) {
  const std::int32_t now = g_clock.frameCounter + 1000;
  g_clock.frameCounter = now;
  HIGHLIGHTLOG_append(&log(), entryAt(now - 50, 1u << 7, 60, 0));   // side 0, before the cut-off
  HIGHLIGHTLOG_append(&log(), entryAt(now - 40, 1u << 12, 50, 1));  // side 1: the cut-off
  HIGHLIGHTLOG_append(&log(), entryAt(now - 30, 1u << 14, 70, 1));  // a save: either side
  HIGHLIGHTLOG_append(&log(), entryAt(now - 20, 1u << 8, 60, 0));
  HIGHLIGHTLOG_append(&log(), entryAt(now - 900, 1u << 8, 60, 0));  // no longer recent
  HighlightLog out;
  HIGHLIGHTLOG_findByKind(&log(), 0, 1, &out);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(HIGHLIGHTLOG_getOldest(&out)->tick, now - 30);
  EXPECT_EQ(HIGHLIGHTLOG_getNewest(&out)->tick, now - 20);
  HIGHLIGHTLOG_findByKind(&log(), 0, 0, &out);
  EXPECT_EQ(out.count, 3);
  HIGHLIGHTLOG_findByKind(&log(), 2, 0, &out);
  EXPECT_EQ(out.count, 4);
}

TEST_F(HighlightLogTest, ACornerFollowsASaveWhenTheNewestSelectedEntryIsARecentShot) {
  struct Case {
    const char* what;
    std::int32_t age;
    std::uint32_t mask;
    std::int32_t team;  // of the newest entry; the corner's defending side is 1
    bool expected;
  };
  const Case cases[] = {
      {"the attackers' shot 119 ticks ago", 119, 1u << 1, 0, true},
      {"the same shot 120 ticks ago", 120, 1u << 1, 0, false},
      {"a frame hit of the defenders", 10, 1u << 2, 1, true},
      {"a save alone (no category 0-3)", 10, 1u << 14, 0, false},
      {"a shot with a save added", 10, (1u << 1) | (1u << 14), 0, true},
      {"the attackers' own entry of category 3, cut from the defenders' selection", 10, 1u << 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HIGHLIGHTLOG_clear(&log());
    g_clock.frameCounter = 5000;
    HIGHLIGHTLOG_append(&log(), entryAt(5000 - c.age, c.mask, 100, c.team));
    EXPECT_EQ(HIGHLIGHTLOG_recentShotHighlight(1, 120), c.expected);
  }
  HIGHLIGHTLOG_clear(&log());
  EXPECT_FALSE(HIGHLIGHTLOG_recentShotHighlight(1, 120));
}

}  // namespace
}  // namespace matchtest
