// A loaded match for the in-match pages' and popups' tests, on the shipped
// texts: both rosters of 16 (side 0 ids 1000 + slot, side 1 ids 2000 + slot, shirt
// number slot + 1, names made from side and slot), both sides' statistics,
// the score and empty goal, booking and injury lists; the match not halted.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "shipped_db.h"

namespace fetest {

class LoadedMatch : public ShippedDatabase {
 protected:
  void SetUp() override {
    ShippedDatabase::SetUp();
    STATS_reset();
    g_matchState.flags = 0;
    g_matchState.scorer = g_matchState.ownGoalPlayer = g_matchState.penaltyTaker = nullptr;
    for (int side = 0; side < 2; ++side) {
      MatchRoster::Side* s = MATCHROSTER_getSide(side);
      s->teamTextA.assign(side == 0 ? "Harbour Rovers" : "Vale Athletic");
      s->teamTextB.assign(side == 0 ? "HARB" : "VALE");
      s->leagueId = side == 0 ? 13 : 14;
      for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
        MatchRoster::Slot& p = s->slots[slot];
        p.playerId = idOf(side, slot);
        p.values[0] = slot + 1;
        p.names[0].assign(("S" + std::to_string(side) + "." + std::to_string(slot)).c_str());
        p.names[1].assign(fullName(side, slot).c_str());
        p.names[2].assign(surname(side, slot).c_str());
      }
      SideStatistics& st = g_statistics.sides[side];
      st.shots = 7 + side;
      st.shotsOnTarget = 3 + side;
      st.tacklesMade = side == 0 ? 65535 : 12;
      st.fouls = 9 + side;
      st.bookings = 1 + side;
      st.corners = 4 + side;
      st.offsides = 2 + side;
      st.saves = 5 + side;
    }
    g_statistics.scores[0] = 2;
    g_statistics.scores[1] = 1;
  }
  void TearDown() override {
    STATS_reset();
    for (int side = 0; side < 2; ++side) {
      MatchRoster::Side* s = MATCHROSTER_getSide(side);
      for (int slot = 0; slot < ROSTER_SLOTS; ++slot) s->slots[slot].playerId = 0;
    }
    ShippedDatabase::TearDown();
  }

  static std::int32_t idOf(int side, int slot) { return (side == 0 ? 1000 : 2000) + slot; }
  static std::string surname(int side, int slot) { return "Surname" + std::to_string(side) + "_" + std::to_string(slot); }
  static std::string fullName(int side, int slot) { return "Full " + surname(side, slot); }

  static void addGoal(std::uint8_t flags, std::int32_t playerId, std::uint16_t seconds) {
    GoalEntry& g = g_statistics.goalLog[g_statistics.goalCount++];
    std::memset(&g, 0, sizeof g);
    g.flags = flags;
    g.playerId = playerId;
    g.seconds = seconds;
  }
  static void addBooking(std::uint8_t flags, std::int32_t playerId, std::uint16_t seconds) {
    CardEntry& c = g_statistics.cardLog[g_statistics.cardCount++];
    std::memset(&c, 0, sizeof c);
    c.flags = flags;
    c.playerId = playerId;
    c.seconds = seconds;
  }
  // The shipped English text of an id.
  static std::string text(std::int32_t id) { return GUI::Language::instance()->getText(id).c_str(); }
};

}  // namespace fetest
