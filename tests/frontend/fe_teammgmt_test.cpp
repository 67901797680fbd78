// The match-day team management over a loaded match, and the squad screens
// over the shipped database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/lineup.h"
#include "frontend/fe_teammgmt.h"
#include "loaded_match.h"
#include "match/subs.h"
#include "platform/big.h"
#include "platform/config.h"
#include "teamai/formation.h"
#include "teamai/formation_format.h"

namespace {

using fetest::Reply;

// Both sides with eleven on the pitch: slot k (0-10) plays position code k.
class MatchDayTest : public fetest::LoadedMatch {
 protected:
  void SetUp() override {
    fetest::LoadedMatch::SetUp();
    SUBS_reset();
    for (int side = 0; side < 2; ++side) {
      g_teams[side].side = side;
      g_teams[side].playerCount = 11;
      for (int i = 0; i < 11; ++i) {
        PlayerRecord& p = g_players[side * 11 + i];
        p.playerId = idOf(side, i);
        p.role = i;
        p.team = &g_teams[side];
        g_teams[side].players[i] = &p;
      }
      MatchRoster::Side* s = MATCHROSTER_getSide(side);
      for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
        MatchRoster::Slot& p = s->slots[slot];
        p.squadRole = slot < 11 ? slot : ROSTER_SQUAD_SUBSTITUTE;
        p.matchPosition = slot < 11 ? slot : ROSTER_NOT_ON_PITCH;
        p.word = slot < 11 ? slot : 9;
        p.suspension = 0;
        p.injured = 0;
        for (int k = 0; k < 32; ++k) p.attributes[k] = static_cast<std::uint8_t>(side * 100 + slot * 4 + k % 4);
      }
      for (int k = 0; k < ROSTER_TAKER_SLOTS; ++k) s->takers[k] = 0;
      for (int slot = 0; slot < STATS_SLOTS; ++slot) STATS_getEntry(side, slot)->stamina = 1.0f;
    }
  }
  void TearDown() override {
    for (int side = 0; side < 2; ++side) {
      g_teams[side] = TeamRecord{};
      for (int i = 0; i < 11; ++i) g_players[side * 11 + i].playerId = 0;
    }
    SUBS_reset();
    fetest::LoadedMatch::TearDown();
  }
  // The row of the substitution list that holds a player.
  static int rowOf(const Reply& r, std::int32_t id) {
    for (int n = 0; n < number(r, "player_num"); ++n)
      if (number(r, key("player_dbid", n)) == id) return n;
    return -1;
  }
};

// A row shows a player's availability, cards and condition: a sent-off or
// suspended player "-" and "red", a booked one "yellow"; condition 0.75 as
// 25 tired and 75 fit; the rows list the eleven by position code, then the
// bench.
TEST_F(MatchDayTest, SubstitutionRowsShowCardsAvailabilityAndCondition) {
  STATS_getEntry(0, 3)->flags |= STATS_SENT_OFF;
  STATS_getEntry(0, 4)->flags |= STATS_BOOKED;
  STATS_getEntry(0, 5)->stamina = 0.75f;
  STATS_getEntry(0, 6)->injurySeverity = 2;
  MATCHROSTER_getSlot(0, 12)->suspension = 1;
  const Reply r = ask("data_tm_sub?team=0");
  ASSERT_EQ(number(r, "player_num"), 16);
  EXPECT_EQ(number(r, "subsleft"), SUBS_PER_SIDE);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(number(r, key("player_dbid", n)), idOf(0, n)) << n;
  const struct {
    int slot;
    const char* pos;
    const char* card;
    int injured;
  } rows[] = {{3, "-", "red", 0}, {4, "$604", "yellow", 0}, {6, "$606", "none", 1}, {12, "-", "red", 0},
              {13, "$632", "none", 0}};
  for (const auto& c : rows) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(r.at(key("player_pos", c.slot)), c.pos);
    EXPECT_EQ(r.at(key("card", c.slot)), c.card);
    EXPECT_EQ(number(r, key("injured", c.slot)), c.injured);
  }
  EXPECT_EQ(number(r, "player_attribute_19_5"), 25);
  EXPECT_EQ(number(r, "player_attribute_20_5"), 75);
  EXPECT_EQ(number(r, "player_attribute_19_0"), 0);
  EXPECT_EQ(number(r, "player_attribute_2_5"), 5 * 4 + 2);
  EXPECT_EQ(number(r, "isGk0"), 1);
  EXPECT_EQ(number(r, "isGk1"), 0);
  // The suspended bench player cannot play; the others can.
  const Reply line = ask("data_fe_ingame_sub?team=0");
  ASSERT_EQ(number(line, "num_results"), 16);
  EXPECT_EQ(number(line, "canplay12"), 0);
  EXPECT_EQ(number(line, "canplay13"), 1);
}

// The kick-taker candidates: the outfield players on the pitch, never the
// goalkeeper or a sent-off player; a designated taker who is sent off gives
// way to another player on the pitch.
TEST_F(MatchDayTest, SentOffPlayersAreNeverTakers) {
  STATS_getEntry(1, 9)->flags |= STATS_SENT_OFF;
  EXPECT_TRUE(GUI::gameCommand("game_tm_kick", "team=1&kicker1=2009&kicker4=2007"));
  const Reply r = ask("data_tm_kick?team=1");
  ASSERT_EQ(number(r, "player_num"), 9);
  for (int n = 1; n <= 9; ++n) {
    EXPECT_NE(number(r, key("player_dbid", n)), idOf(1, 0));
    EXPECT_NE(number(r, key("player_dbid", n)), idOf(1, 9));
  }
  EXPECT_EQ(number(r, "player_overall1"), 100 + 4);
  EXPECT_EQ(MATCHROSTER_getSide(1)->takers[3], 2007);
  EXPECT_EQ(number(r, "kicker_dbid4"), 2007);
  EXPECT_EQ(r.at("kicker_pos4"), "$607");
}

// From = to changes nothing; two players on the pitch swap places at once;
// a bench player for one on the pitch is one substitution fewer.
TEST_F(MatchDayTest, SubstitutionsAndPlaceChanges) {
  EXPECT_TRUE(GUI::gameCommand("game_sub", "team=0&from=1005&to=1005"));
  EXPECT_EQ(SUBS_getRemaining(0), SUBS_PER_SIDE);
  EXPECT_TRUE(GUI::gameCommand("game_sub", "team=0&from=1005&to=1006"));
  EXPECT_EQ(SUBS_getRemaining(0), SUBS_PER_SIDE);
  EXPECT_EQ(g_players[5].role, 6);
  EXPECT_TRUE(GUI::gameCommand("game_sub", "team=0&from=1005&to=1013"));
  EXPECT_EQ(SUBS_getRemaining(0), SUBS_PER_SIDE - 1);
}

// Two players change places in the line-up: each is listed at the other's
// former position and keeps his own attribute values; a player of the other
// side, or a side that is neither 0 nor 1, changes nothing.
TEST_F(MatchDayTest, PlayersChangePlacesWithTheirValues) {
  STATS_reset();
  EXPECT_TRUE(GUI::gameCommand("game_fe_ingame_sub", "team=0&player1=1002&player2=1014"));
  const Reply line = ask("data_fe_ingame_sub?team=0");
  EXPECT_EQ(number(line, "d4_2"), 1014);
  EXPECT_EQ(line.at("d2_2"), "$602");
  EXPECT_EQ(number(line, "d4_14"), 1002);
  EXPECT_EQ(MATCHROSTER_getSlot(0, 2)->attributes[1], 14 * 4 + 1);
  EXPECT_EQ(MATCHROSTER_getSlot(0, 14)->attributes[1], 2 * 4 + 1);
  const Reply before = ask("data_fe_ingame_sub?team=0");
  for (const char* refused : {"team=0&player1=1003&player2=2004", "team=0&player1=1003&player2=0",
                              "team=2&player1=1003&player2=1004", "team=-1&player1=1003&player2=1004"}) {
    SCOPED_TRACE(refused);
    EXPECT_TRUE(GUI::gameCommand("game_fe_ingame_sub", refused));
    EXPECT_EQ(ask("data_fe_ingame_sub?team=0"), before);
  }
  for (const char* name : {"data_tm_sub", "data_tm_kick", "data_tm_tactics", "data_fe_ingame_sub"})
    EXPECT_TRUE(ask(std::string(name) + "?team=7").empty()) << name;
}

// With the shipped formations: the tactics set the side values and the
// mentality; only another formation refits the players; the formation page's
// places count down from 10, nine of them for a side of ten.
class FormationTest : public MatchDayTest {
 protected:
  void SetUp() override {
    MatchDayTest::SetUp();
    FORMATION_createIndex();
    std::ifstream in(std::string(KOVA_GAME_DATA) + "/cmn/be/ai.big", std::ios::binary);
    big_.assign(std::istreambuf_iterator<char>(in), {});
    std::uint32_t offset = 0, size = 0;
    ASSERT_NE(BIG_findEntry(big_.data(), big_.size(), FORMATION_ARCHIVE_NAME, 0, &offset, &size), nullptr);
    ASSERT_TRUE(FORMATION_loadIndex(big_.data() + offset, size));
    FORMATION_loadNameList();
    ASSERT_GT(FORMATION_displayCount(), 1);
  }
  void TearDown() override {
    FORMATION_releaseIndex();
    FORMATION_forgetNameList();
    MatchDayTest::TearDown();
  }
  std::vector<char> big_;
};

TEST_F(FormationTest, TacticsAndFormationPlaces) {
  MatchRoster::SideValues& v = MATCHROSTER_getSide(0)->current;
  v.formationId = FORMATION_getForFrontEnd(0, 0);
  const Reply before = ask("data_tm_tactics?team=0");
  EXPECT_EQ(number(before, "formationNum"), FORMATION_displayCount());
  EXPECT_EQ(before.at("formationName0"), FORMATION_getDisplayEntry(0));
  const std::int32_t formation = number(before, "formation");
  // The same formation: only the values and the mentality change.
  g_players[4].role = 29;
  const std::string tactics = "team=0&formation=" + std::to_string(formation) + "&mentality=0&defend=3&attack=9&offside=1";
  EXPECT_TRUE(GUI::gameCommand("game_tactics", tactics.c_str()));
  const Reply same = ask("data_tm_tactics?team=0");
  EXPECT_EQ(number(same, "defend"), 3);
  EXPECT_EQ(number(same, "attack"), 9);
  EXPECT_EQ(number(same, "offside"), 1);
  EXPECT_EQ(number(same, "formation"), formation);
  EXPECT_EQ(g_players[4].role, 29);
  // Ten on the pitch: nine places, numbered 10 down to 2.
  g_teams[0].playerCount = 10;
  const Reply places = ask("data_tm_formation?formationIndex=" + std::to_string(formation) +
                           "&mentalityIndex=0&ingame=1&team=0");
  EXPECT_EQ(number(places, "playerNum"), 9);
  EXPECT_EQ(places.count("playerx10"), 1u);
  EXPECT_EQ(places.count("playerx2"), 1u);
  EXPECT_EQ(places.count("playerx1"), 0u);
  EXPECT_EQ(number(ask("data_tm_formation?formationIndex=" + std::to_string(formation) + "&mentalityIndex=0"),
                   "playerNum"),
            10);
  EXPECT_TRUE(ask("data_tm_formation?formationIndex=999&mentalityIndex=0").empty());
}

}  // namespace

namespace {

// The squad screens over the shipped database: clubs 1 and 2.
class SquadDbTest : public fetest::ShippedDatabase {
 protected:
  // The goalkeeper (k = 0) or the k-th outfield starter by position code.
  static std::int32_t playerAt(std::int32_t team, int k) {
    const auto links = rows("teamplayerlinks", "teamid", team);
    std::vector<std::pair<std::int32_t, std::int32_t>> starters;
    for (std::int32_t i = 0; i < links.size(); ++i)
      if (links[i].getInt("position") < 32) starters.push_back({links[i].getInt("position"), links[i].getInt("playerid")});
    std::sort(starters.begin(), starters.end());
    return k < static_cast<int>(starters.size()) ? starters[k].second : 0;
  }
  static std::int32_t positionOf(std::int32_t team, std::int32_t player) {
    const auto links = rows("teamplayerlinks", "teamid", team);
    for (std::int32_t i = 0; i < links.size(); ++i)
      if (links[i].getInt("playerid") == player) return links[i].getInt("position");
    return -1;
  }
  static std::string swap(std::int32_t t0, std::int32_t p0, std::int32_t t1, std::int32_t p1) {
    return ask("data_tm_fe_swap?team0=" + std::to_string(t0) + "&player0=" + std::to_string(p0) +
               "&team1=" + std::to_string(t1) + "&player1=" + std::to_string(p1))
        .at("badTrade");
  }
};

// A trade: the same team twice does nothing; a goalkeeper for an outfield
// player, or a player not in the team named beside him, is refused with its
// text; two outfield players change clubs, each in the other's place.
TEST_F(SquadDbTest, TradesBetweenTwoClubs) {
  const std::int32_t keeper1 = playerAt(1, 0), striker1 = playerAt(1, 10), back2 = playerAt(2, 2);
  ASSERT_EQ(positionOf(1, keeper1), 0);
  const std::int32_t strikerPos = positionOf(1, striker1), backPos = positionOf(2, back2);
  ASSERT_GT(strikerPos, 0);
  ASSERT_GT(backPos, 0);
  const struct {
    std::int32_t t0, p0, t1, p1;
    const char* answer;
  } refused[] = {{1, striker1, 1, keeper1, "0"}, {1, keeper1, 2, back2, "$9925"}, {1, back2, 2, striker1, "$96300"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(swap(c.t0, c.p0, c.t1, c.p1), c.answer);
    EXPECT_EQ(positionOf(1, keeper1), 0);
    EXPECT_EQ(positionOf(1, striker1), strikerPos);
    EXPECT_EQ(positionOf(2, back2), backPos);
  }
  EXPECT_EQ(swap(1, striker1, 2, back2), "0");
  EXPECT_EQ(positionOf(1, striker1), -1);
  EXPECT_EQ(positionOf(2, back2), -1);
  EXPECT_GE(positionOf(2, striker1), 0);
  EXPECT_GE(positionOf(1, back2), 0);
}

// Two players of a team exchange line-up places; a player of another team
// changes nothing.
TEST_F(SquadDbTest, TwoPlayersExchangePlaces) {
  const std::int32_t a = playerAt(1, 3), b = playerAt(1, 7), other = playerAt(2, 3);
  const std::int32_t pa = positionOf(1, a), pb = positionOf(1, b);
  EXPECT_TRUE(GUI::gameCommand("game_fe_sub", ("team=1&player1=" + std::to_string(a) + "&player2=" + std::to_string(other)).c_str()));
  EXPECT_EQ(positionOf(1, a), pa);
  EXPECT_TRUE(GUI::gameCommand("game_fe_sub", ("team=1&player1=" + std::to_string(a) + "&player2=" + std::to_string(b)).c_str()));
  EXPECT_EQ(positionOf(1, a), pb);
  EXPECT_EQ(positionOf(1, b), pa);
}

// The takers: the squad listed without the goalkeeper and the reserves, a
// goalkeeper as taker shown as nobody; the four stored as sent.
TEST_F(SquadDbTest, TheFourTakers) {
  const std::int32_t keeper = playerAt(1, 0), nine = playerAt(1, 9);
  const std::string set = "team=1&kicker1=" + std::to_string(nine) + "&kicker2=0&kicker3=" + std::to_string(nine) +
                          "&kicker4=" + std::to_string(keeper);
  EXPECT_TRUE(GUI::gameCommand("game_tm_fe_kick", set.c_str()));
  const Reply r = ask("data_tm_fe_kick?team=1");
  int listed = 0;
  for (int u = 1; r.count(key("player_dbid", u)); ++u, ++listed) {
    EXPECT_NE(number(r, key("player_dbid", u)), keeper);
    EXPECT_NE(r.at(key("player_pos", u)), "$632");
  }
  EXPECT_EQ(number(r, "num_players"), listed - 1);
  EXPECT_EQ(number(r, "kicker_dbid1"), nine);
  EXPECT_EQ(r.at("kicker_pos1"), "$" + std::to_string(600 + positionOf(1, nine)));
  for (int k : {2, 4}) {
    EXPECT_EQ(r.at(key("kicker_name", k)), "$10933");
    EXPECT_EQ(number(r, key("kicker_dbid", k)), 0);
    EXPECT_EQ(r.count(key("kicker_pos", k)), 0u);
  }
  EXPECT_TRUE(ask("data_tm_fe_kick?team=999999").empty());
}

// With a soak switch set the match loads the configured teams.
TEST_F(SquadDbTest, TheSoakSwitchChoosesTheTeams) {
  CONFIG_setInt("HOME_TEAM", 2);
  CONFIG_setInt("AWAY_TEAM", 3);
  CONFIG_setInt("SOAK_LOOPING", 1);
  EXPECT_TRUE(GUI::gameCommand("game_load_pelux", "home_team=1&away_team=4"));
  CONFIG_setInt("SOAK_LOOPING", 0);
  EXPECT_EQ(MATCHROSTER_getSide(0)->teamId, 2);
  EXPECT_EQ(MATCHROSTER_getSide(1)->teamId, 3);
  EXPECT_TRUE(GUI::gameCommand("game_load_pelux", "home_team=1&away_team=4"));
  EXPECT_EQ(MATCHROSTER_getSide(0)->teamId, 1);
  EXPECT_EQ(MATCHROSTER_getSide(1)->teamId, 4);
  MATCHROSTER_getTable()->setUpDone = 0;
  for (int side = 0; side < 2; ++side)
    for (int slot = 0; slot < ROSTER_SLOTS; ++slot) MATCHROSTER_getSlot(side, slot)->playerId = 0;
}

}  // namespace
