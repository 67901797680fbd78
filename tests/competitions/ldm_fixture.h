// Helpers of the manager mode's tests: a small world (two clubs of a league
// the mode plays, one of a league it does not, one in no league) written by
// the database writer, and small tuning tables whose values make results easy
// to follow.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "competitions/ldm_database.h"
#include "competitions/ldm_player.h"
#include "competitions/ludo_data.h"
#include "competitions/tm_teamselect.h"
#include "db/db_fixture.h"

namespace ldmtest {

using dbtest::DbTable;
using dbtest::intCol;
using dbtest::packedCol;
using tools::DbCell;
using tools::DbColumn;

// Tuning tables: ages change nothing (every factor 1), a position rating is
// the player's ballcontrol, fits 1.0 / 0.8 / 0.6, bonus +0.5 always, no
// offsides, no penalties, and minute tables whose rows 0-5 hold keys
// 16k..16k+15 at minute 15k + 7.
inline LUDO::LudoTables smallTables() {
  LUDO::LudoTables t;
  for (auto& row : t.ageCurve)
    for (float& f : row) f = 1.0f;
  t.moveRows = 1;
  for (int c = 0; c < 16; ++c) {
    t.positionWeights[0][c] = 1.0f;
    t.positionWeights[28][c] = 1.0f;
  }
  t.fitFactors[0] = 1.0f, t.fitFactors[1] = 0.8f, t.fitFactors[2] = 0.6f;
  // Band i covers a hundred values: for i = 3 it is 300 to 399 with the factors 4 and 0.4. The
  // last band ends at 899.
  for (int i = 0; i < 9; ++i)
    t.valueBands[i] = {i * 100, i * 100 + 99, static_cast<float>(i + 1), 0.1f * static_cast<float>(i + 1)};
  const std::int32_t ages[6][2] = {{15, 20}, {20, 25}, {25, 30}, {30, 33}, {33, 36}, {0, 0}};
  // Band 2, for example, becomes 25 to 30 with 30 and 1.2. Neighbouring bands share their boundary
  // age.
  for (int i = 0; i < 6; ++i) t.ageBands[i] = {ages[i][0], ages[i][1], 10 * (i + 1), 1.0f + 0.1f * static_cast<float>(i)};
  for (int i = 0; i < 5; ++i) t.contractYearFactors[i] = static_cast<float>(i + 1);
  // The full weight of 100 sits in a single entry, which makes the drawn bonus predictable; the
  // offside and penalty weights below work the same way.
  t.ratingBonus[3] = {0.5f, 100};
  t.offsideWeights[0] = 100;
  t.penaltyWeights[0] = 100;
  for (auto& table : t.minutes)
    for (int r = 0; r < 7; ++r) table[r] = {15 * (r < 6 ? r : 5) + 7, r, r < 6 ? 16 * r : 999, r < 6 ? 16 * r + 15 : 999};
  return t;
}

// Every minute table gives this minute, whatever the key.
inline void fixMinutes(LUDO::LudoTables* t, int table, std::int32_t minute) {
  // The rows are alike and their key range is very wide, so it does not matter which one a lookup
  // hits.
  for (auto& row : t->minutes[table]) row = {minute, 0, -1000, 100000};
}

// A player as the tables need him. In a preferred position, -1 stands for none, which the columns
// allow for the second and third but not the first. Positions 32 and 33 are the bench and the
// reserves.
struct PlayerSpec {
  std::int32_t id, team, position, pref1, pref2, pref3;
  std::int32_t ballcontrol = 60, shotaccuracy = 50, fatigue = 0, stamina = 60;
};

// A squad of 11 starters (positions chosen to cover the lines), 5 on the
// bench and 2 reserves, ids base + 1 .. base + 18.
inline std::vector<PlayerSpec> squad(std::int32_t team, std::int32_t base) {
  // Eleven starting positions, five times 32 and twice 33.
  const std::int32_t positions[18] = {0, 3, 7, 4, 5, 15, 16, 17, 19, 26, 29, 32, 32, 32, 32, 32, 33, 33};
  const std::int32_t bench1[7] = {0, 4, 16, 29, 19, 26, 17};
  std::vector<PlayerSpec> out;
  for (int i = 0; i < 18; ++i) {
    // A starter prefers the position he plays. The others take theirs from bench1, because 32 and
    // 33 exceed the column's limit of 31; player i = 12 gets bench1[1], which is 4.
    PlayerSpec p{base + 1 + i, team, positions[i], i < 11 ? positions[i] : bench1[i - 11], -1, -1};
    // Ballcontrol rises with the id from 50 to 67, so no two players of a squad tie, and the bench
    // is better than the starters.
    p.ballcontrol = 50 + i;
    p.shotaccuracy = 40 + (i * 7) % 30;
    // The remainder keeps fatigue within the column's 0 to 99 while spreading it: i = 6 gives 78
    // and i = 7 gives 1.
    p.fatigue = (i * 13) % 90;
    out.push_back(p);
  }
  return out;
}

// What a test may vary before the tables are written. Offsets take effect for players of team 1
// alone, as no other team gets rows in juserteamplayers.
struct WorldSpec {
  std::int32_t turn = 0;
  std::vector<PlayerSpec> players;
  std::map<std::int32_t, std::int32_t> cards;  // player -> jplayerstats card (kind 0)
  std::map<std::int32_t, std::int32_t> offsets;  // user player -> juserteamplayers ballcontrol offset
  std::vector<std::pair<std::int32_t, std::int32_t>> leagueTeams;  // further {league, team} links
};

// Teams 1, 2 and 3 get ids 101 to 118, 201 to 218 and 301 to 318. Player 401 is alone in team 4,
// which has no league link.
inline WorldSpec defaultWorld() {
  WorldSpec w;
  for (const PlayerSpec& p : squad(1, 100)) w.players.push_back(p);
  for (const PlayerSpec& p : squad(2, 200)) w.players.push_back(p);
  for (const PlayerSpec& p : squad(3, 300)) w.players.push_back(p);
  w.players.push_back({401, 4, 0, 0, -1, -1});
  return w;
}

// Turns the specification into tables. Cells are matched to columns by position, so a column added
// to a list needs its cell at the same place in the rows built further down.
inline std::vector<DbTable> worldTables(const WorldSpec& w) {
  std::vector<DbColumn> pcols = {intCol("playerid"),       packedCol("preferredposition1", 0, 31),
                                 packedCol("preferredposition2", -1, 31), packedCol("preferredposition3", -1, 31),
                                 packedCol("agerate1", 1, 7), packedCol("agerate2", 1, 5)};
  // Columns and cells both run over kAttributeNames, which keeps the two in step.
  for (const char* n : LDM::kAttributeNames) pcols.push_back(packedCol(n, 0, 100));
  DbTable players{"players", pcols, {}};
  DbTable links{"teamplayerlinks", {intCol("teamid"), intCol("playerid"), packedCol("position", 0, 35)}, {}};
  DbTable mylinks{"jteamplayerlinks", {intCol("teamid"), intCol("playerid"), packedCol("position", 0, 35)}, {}};
  DbTable leagues{"leagueteamlinks", {intCol("leagueid"), intCol("teamid")}, {{13, 1}, {13, 2}, {60, 3}}};
  for (const auto& [league, team] : w.leagueTeams) leagues.rows.push_back({league, team});
  DbTable user{"juserteam", {intCol("teamid"), packedCol("budget", -999999999, 999999999)}, {{1, 5000000}}};
  DbTable clock{"jgamesystem", {intCol("turnno")}, {{w.turn}}};
  DbTable league{"juserleagueplayers",
                 {intCol("playerid"), packedCol("injuryturn", 0, 96), packedCol("fatigue", 0, 99),
                  packedCol("morale", 0, 99)},
                 {}};
  DbTable ludo{"ludoleagueplayers",
               {intCol("playerid"), packedCol("movehistory", 0, 255), packedCol("actual", 0, 65535),
                packedCol("contractyear", 0, 5)},
               {}};
  std::vector<DbColumn> ucols = {intCol("playerid"), packedCol("contractmoney", 0, 999999999),
                                 packedCol("salary", 0, 555555)};
  // These are changes to an attribute rather than its value, hence the negative half of the range.
  for (const char* n : LDM::kAttributeNames) ucols.push_back(packedCol(n, -99, 99));
  DbTable userPlayers{"juserteamplayers", ucols, {}};
  DbTable stats{"jplayerstats", {intCol("playerid"), intCol("leagueid"), packedCol("card", 0, 5)}, {}};
  // Sorting a copy gives the player tables ascending ids, whatever order the specification lists
  // them in.
  std::vector<PlayerSpec> sorted = w.players;
  std::sort(sorted.begin(), sorted.end(), [](const PlayerSpec& a, const PlayerSpec& b) { return a.id < b.id; });
  for (const PlayerSpec& p : sorted) {
    std::vector<DbCell> row = {p.id, p.pref1, p.pref2, p.pref3, 2, 3};
    for (const char* n : LDM::kAttributeNames) {
      const std::string name = n;
      // Ballcontrol, shotaccuracy and stamina come from the specification; the other attributes
      // are a flat 50, so differences between players stem from these three.
      row.push_back(name == "ballcontrol" ? p.ballcontrol : name == "shotaccuracy" ? p.shotaccuracy
                                                          : name == "stamina"    ? p.stamina
                                                                                 : 50);
    }
    players.rows.push_back(row);
    league.rows.push_back({p.id, 0, p.fatigue, 50});
    ludo.rows.push_back({p.id, 0, 150, 2});
    // Team 1 is the user's club, the same one that juserteam names.
    if (p.team == 1) {
      std::vector<DbCell> u = {p.id, 0, 0};
      for (const char* n : LDM::kAttributeNames) {
        const auto found = w.offsets.find(p.id);
        u.push_back(std::string(n) == "ballcontrol" && found != w.offsets.end() ? found->second : 0);
      }
      userPlayers.rows.push_back(u);
    }
    const auto card = w.cards.find(p.id);
    // A player without an entry in cards gets no row at all, which differs from a row with card 0.
    if (card != w.cards.end()) stats.rows.push_back({p.id, 0, card->second});
  }
  std::vector<PlayerSpec> byTeam = w.players;
  // Links are ordered by team and then by id, so a squad's rows lie together.
  std::sort(byTeam.begin(), byTeam.end(),
            [](const PlayerSpec& a, const PlayerSpec& b) { return a.team != b.team ? a.team < b.team : a.id < b.id; });
  for (const PlayerSpec& p : byTeam) {
    links.rows.push_back({p.team, p.id, p.position});
    // Team 3 plays in league 60, outside the mode, so it is missing from the mode's own links;
    // team 4, without a league, is included.
    if (p.team != 3) mylinks.rows.push_back({p.team, p.id, p.position});
  }
  return {players, links, mylinks, leagues, user, clock, league, ludo, userPlayers, stats};
}

// Installs the small tuning tables for each test but opens no database: a test calls open first,
// with its own world if needed, and then works through db().
class LdmTest : public dbtest::DbTest {
 protected:
  void SetUp() override {
    dbtest::DbTest::SetUp();
    LUDO::LudoData::instance()->setTables(smallTables());
  }
  void TearDown() override {
    // The tuning data and the team selection are shared instances, so they are dropped before the
    // base closes down, and the next test starts with new ones.
    LUDO::LudoData::reset();
    TM::TeamSelect::destroy();
    dbtest::DbTest::TearDown();
  }
  void open(const WorldSpec& w = defaultWorld()) { openImage(dbtest::image(worldTables(w))); }
  LDM::LdmDatabase* db() { return LDM::LdmDatabase::instance(); }
};

}  // namespace ldmtest
