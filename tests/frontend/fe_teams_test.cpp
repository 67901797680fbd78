// The team screens and the general query on the shipped database.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "competitions/ldm_database.h"
#include "db/loaded.h"
#include "frontend/fe_teams.h"
#include "shipped_db.h"

namespace {

namespace db = DB::PELUX;
using fetest::Reply;

class FeTeams : public fetest::ShippedDatabase {
 protected:
  // A command as the movies send it: the name, and the parameters as its argument.
  static void command(const std::string& request) {
    const std::size_t q = request.find('?');
    const std::string name = request.substr(0, q);
    EXPECT_TRUE(GUI::gameCommand(name.c_str(), q == std::string::npos ? "" : request.c_str() + q + 1)) << name;
  }

  static int linkPosition(int team, int player) {
    db::Database* d = db::selectMainDatabase();
    const db::RecordList r =
        d->findTable(d->where(db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, player))),
                     "teamplayerlinks")
            .selectAll();
    return r.size() == 1 ? r[0].getInt("position") : -1;
  }
  static void setLinkPosition(int team, int player, int position) {
    db::SetInt op("position", position);
    const db::Condition both =
        db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, player));
    ASSERT_TRUE(db::openTable("teamplayerlinks")->cursorWhere(both).update(&op).close());
    ASSERT_EQ(linkPosition(team, player), position);
  }
  // The club's players by their line-up position.
  static std::vector<std::pair<int, int>> lineup(int team) {
    const db::RecordList links = rows("teamplayerlinks", "teamid", team);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < links.size(); ++i) out.emplace_back(links[i].getInt("position"), links[i].getInt("playerid"));
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string positionName(int code) {
    return GUI::Language::instance()->getText(600 + code).c_str();
  }
};

// The run-time library's generator and the rating rule, written out.
std::vector<int> expectedOverview(unsigned seed) {
  std::vector<int> r;
  for (int i = 0; i < 5; ++i) {
    seed = seed * 214013u + 2531011u;
    const int draw = static_cast<int>((seed >> 16) & 0x7FFF);
    r.push_back(static_cast<int>(draw * (100.0 / 32767.0) + 1.0) + 1);
  }
  return r;  // skill, physical, mental, offence, defence
}

TEST_F(FeTeams, OverviewIsTheClubsOwnDrawsAndRepeats) {
  for (const int team : {5, 1, 0, 111592}) {
    SCOPED_TRACE(team);
    const std::string request = "data_japan_team_overview?team=" + std::to_string(team);
    FE_sharedRand().seed(12345);  // whatever drew before does not matter
    const Reply first = ask(request);
    EXPECT_EQ(ask(request), first);
    const std::vector<int> v = expectedOverview(static_cast<unsigned>(team));
    EXPECT_EQ(number(first, "skill"), v[0]);
    EXPECT_EQ(number(first, "physical"), v[1]);
    EXPECT_EQ(number(first, "mental"), v[2]);
    EXPECT_EQ(number(first, "offence"), v[3]);
    EXPECT_EQ(number(first, "defence"), v[4]);
    EXPECT_EQ(number(first, "overall"), (v[0] + v[1] + v[2]) / 3);
    EXPECT_EQ(number(first, "success"), 1);
    EXPECT_EQ(first.size(), 7u);
  }
}

// The mode's leagues only, numbered without gaps, with their full names;
// each league's clubs with their short names.
TEST_F(FeTeams, LeaguesOfTheModeAndTheirClubs) {
  const Reply r = ask("data_japan_leagues_list");
  ASSERT_EQ(number(r, "league_total"), 17);
  EXPECT_EQ(r.size(), 2u * 17 + 1);
  int mode = 0;
  const db::RecordList all = LDM::LdmDatabase::instance()->selectAll("leagues");
  for (int i = 0; i < all.size(); ++i) mode += LDM::isManagerLeague(all[i].getInt("leagueid")) ? 1 : 0;
  EXPECT_EQ(mode, 17);
  EXPECT_LT(mode, all.size());
  for (int n = 1; n <= 17; ++n) {
    const int id = number(r, key("id", n));
    EXPECT_TRUE(LDM::isManagerLeague(id)) << id;
    const db::RecordList league = rows("leagues", "leagueid", id);
    ASSERT_EQ(league.size(), 1);
    EXPECT_EQ(r.at(key("name", n)), league[0].getString("leaguenamefull").c_str());
    EXPECT_FALSE(r.at(key("name", n)).empty());

    const Reply teams = ask("data_japan_teams_list?leagueid=" + std::to_string(id));
    const db::RecordList links = rows("leagueteamlinks", "leagueid", id);
    ASSERT_EQ(number(teams, "team_total"), links.size());
    for (int k = 1; k <= links.size(); ++k) {
      const int team = number(teams, key("id", k));
      EXPECT_EQ(team, links[k - 1].getInt("teamid"));
      EXPECT_EQ(teams.at(key("name", k)), rows("teams", "teamid", team)[0].getString("_teamname15").c_str());
    }
  }
  EXPECT_EQ(ask("data_japan_teams_list?leagueid=999999"), (Reply{{"team_total", "0"}}));
}

// The eleven on the pitch in position order; the bench is left out.
TEST_F(FeTeams, StartingElevenInPositionOrder) {
  const int team = 5;
  const auto players = lineup(team);
  // Eleven on the pitch, the bench and reserves after them.
  ASSERT_GE(players.size(), 18u);
  ASSERT_EQ(std::count_if(players.begin(), players.end(), [](auto p) { return p.first < 32; }), 11);
  const Reply r = ask("data_japan_starting11?teamid=" + std::to_string(team));
  ASSERT_EQ(number(r, "num_players"), 11);
  EXPECT_EQ(r.size(), 23u);
  // Players sharing a position may come in either order.
  std::multiset<std::pair<int, std::string>> expected, answered;
  for (int n = 1; n <= 11; ++n) {
    const auto [position, player] = players[n - 1];
    EXPECT_EQ(r.at(key("pos", n)), positionName(position));
    expected.emplace(position, rows("players", "playerid", player)[0].getString("surname").c_str());
    answered.emplace(position, r.at(key("name", n)));
  }
  EXPECT_EQ(answered, expected);
  EXPECT_EQ(ask("data_japan_starting11?teamid=-4"), (Reply{{"num_players", "0"}}));
}

// Without a statistics record every attribute is 0; with one, the player's
// own values are read.
TEST_F(FeTeams, PlayerAttributesNeedTheStatisticsRecord) {
  const int player = lineup(5)[3].second;
  ASSERT_EQ(rows("playerstats", "playerid", player).size(), 0);
  Reply r = ask("data_japan_player_stats?playerID=" + std::to_string(player));
  ASSERT_EQ(r.size(), 36u);
  EXPECT_EQ(number(r, "success"), 1);
  for (const auto& [k, v] : r) {
    if (k != "success") {
      EXPECT_EQ(v, "0") << k;
    }
  }

  ASSERT_TRUE(LDM::LdmDatabase::instance()->createRecord("playerstats", player));
  r = ask("data_japan_player_stats?playerID=" + std::to_string(player));
  const db::RecordList playerRows = rows("players", "playerid", player);
  const db::Record p = playerRows[0];
  for (const char* column : {"strength", "pace", "height", "reflexes", "preferredposition1"}) {
    if (r.count(column)) {
      EXPECT_EQ(number(r, column), p.getInt(column)) << column;
    }
  }
  EXPECT_GT(number(r, "strength"), 0);
  EXPECT_EQ(number(r, "form"), db::rowIntByName(p.arrays(), "matchrating"));
}

// The squad list of the formation, strategy and swap screens: transfer
// records in first-position order, the injured marked.
TEST_F(FeTeams, SquadListsInPositionOrderWithInjuries) {
  const int team = 5;
  db::Database* d = db::selectMainDatabase();
  db::Table* transfers = db::Table::create("playertransfer", d, 8, 0);
  ASSERT_NE(transfers, nullptr);
  const db::RecordList squad = rows("playertransfer", "teamid", team);
  ASSERT_GE(squad.size(), 18);
  const int injured = squad[2].getInt("playerid");
  db::SetInt hurt("injurydaysout", 5);
  ASSERT_TRUE(transfers->cursorWhere(db::Condition::andAlso(db::Condition("teamid", 0, team),
                                                            db::Condition("playerid", 1, injured)))
                  .update(&hurt)
                  .close());

  for (const std::string& request :
       std::vector<std::string>{"data_japan_formation?team=5", "data_japan_strat?teamid=5", "data_japan_fe_sub?teamID=5"}) {
    SCOPED_TRACE(request);
    const Reply r = ask(request);
    const int total = number(r, request.find("fe_sub") != std::string::npos ? "num_pairs" : "playertotal");
    ASSERT_EQ(total, squad.size());
    int last = -1, marked = 0;
    for (int k = 1; k <= total; ++k) {
      const std::string name = r.at(key("surname", k));
      int position = -1, days = -1;
      for (int i = 0; i < squad.size(); ++i) {
        const int id = squad[i].getInt("playerid");
        if (rows("players", "playerid", id)[0].getString("surname").c_str() != name) continue;
        position = squad[i].getInt("position1");
        days = id == injured ? 5 : squad[i].getInt("injurydaysout");
        ASSERT_EQ(number(r, key("strength", k)), rows("players", "playerid", id)[0].getInt("strength"));
      }
      ASSERT_GE(position, last) << name;
      last = position;
      EXPECT_EQ(r.at(key("pos", k)), positionName(position));
      EXPECT_EQ(number(r, key("injury", k)), days > 0 ? 1 : 0) << name;
      marked += number(r, key("injury", k));
    }
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(r.count(key("pos", total + 1)), 0u);
  }
}

// Every named formation but formation 0, numbered from 1; a new formation is
// read back by each screen, and an unnamed one is refused.
TEST_F(FeTeams, FormationListAndChange) {
  Reply r = ask("data_japan_formation?team=5");
  const db::RecordList names = LDM::LdmDatabase::instance()->selectAll("teamformationnames");
  ASSERT_EQ(number(r, "formationtotal"), names.size() - 1);
  for (int n = 1; n < names.size(); ++n) {
    EXPECT_EQ(number(r, key("formationnumber", n)), names[n].getInt("formationid"));
    EXPECT_EQ(r.at(key("formationname", n)), names[n].getString("formationname").c_str());
  }
  const int before = rows("teams", "teamid", 6)[0].getInt("formationid");
  for (const int formation : {3, 12, 3}) {
    command("game_japan_formation?teamid=5&formationid=" + std::to_string(formation));
    EXPECT_EQ(number(ask("data_japan_strat_select?teamid=5&strategy=formationid"), "formationid"), formation);
    EXPECT_EQ(number(ask("data_japan_fe_sub?teamID=5"), "formation"), formation);
  }
  // Not offered: the small-sided formation 0 (also what an absent id reads),
  // ids the database does not name.
  for (const char* refused : {"formationid=0", "", "formationid=64", "formationid=-1", "formationid=4000000000"}) {
    command(std::string("game_japan_formation?teamid=5&") + refused);
    EXPECT_EQ(rows("teams", "teamid", 5)[0].getInt("formationid"), 3) << refused;
  }
  EXPECT_EQ(rows("teams", "teamid", 6)[0].getInt("formationid"), before);
}

// One tactic at a time: exactly the asked key; only the eight tactics are
// written, held to their range; nothing else of the record moves.
TEST_F(FeTeams, TacticsReadAndWriteOneAttribute) {
  EXPECT_EQ(ask("data_japan_strat_select?teamid=5&strategy=marking"),
            (Reply{{"marking", std::to_string(rows("teams", "teamid", 5)[0].getInt("marking"))}}));
  EXPECT_TRUE(ask("data_japan_strat_select?teamid=5").empty());
  EXPECT_EQ(ask("data_japan_strat_select?teamid=5&strategy=nosuch"), (Reply{{"nosuch", "0"}}));
  EXPECT_EQ(ask("data_japan_strat_select?teamid=-3&strategy=attack"), (Reply{{"attack", "0"}}));

  struct Case {
    const char* request;
    const char* column;
    int expected;  // -1: unchanged
  };
  const Case cases[] = {
      {"strategy=attack&attack=2", "attack", 2},
      {"strategy=withoutball&withoutball=15", "withoutball", 15},
      {"strategy=direction&direction=99", "direction", 15},
      {"strategy=offsidetrap&offsidetrap=-7", "offsidetrap", 0},
      {"strategy=teamid&teamid=77", "teamid", -1},
      {"strategy=teamprestige&teamprestige=1", "teamprestige", -1},
      {"strategy=formationid&formationid=5", "formationid", -1},
      {"attack=9", "attack", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const db::RecordList oldRows = rows("teams", "teamid", 5);
    const db::Record old = oldRows[0];
    const int others = rows("teams", "teamid", 6)[0].getInt(c.column);
    command(std::string("game_japan_strategy?teamid=5&") + c.request);
    ASSERT_EQ(rows("teams", "teamid", 5).size(), 1);
    const db::RecordList nowRows = rows("teams", "teamid", 5);
    const db::Record now = nowRows[0];
    EXPECT_EQ(now.getInt(c.column), c.expected < 0 ? old.getInt(c.column) : c.expected);
    EXPECT_EQ(number(ask(std::string("data_japan_strat_select?teamid=5&strategy=") + c.column), c.column),
              now.getInt(c.column));
    for (const char* column : {"teamprestige", "opponent", "stadiumid", "marking"}) {
      if (std::string(column) != c.column) {
        EXPECT_EQ(now.getInt(column), old.getInt(column)) << column;
      }
    }
    EXPECT_EQ(rows("teams", "teamid", 6)[0].getInt(c.column), others);
  }
}

// Swaps: on the pitch and on the bench the two exchange places; a bench
// player coming on takes his preferred position.
TEST_F(FeTeams, SwapsExchangePlacesOrBringOnAtThePreferredPosition) {
  const int team = 5;
  const auto players = lineup(team);
  const int a = players[0].second, b = players[1].second, c = players[12].second, e = players[13].second;
  db::SetInt prefer("preferredposition1", 9);
  ASSERT_TRUE(db::openTable("players")->cursorWhere(db::Condition("playerid", 0, c)).update(&prefer).close());
  struct Case {
    int p1, p2, pos1, pos2, after1, after2;
  };
  const Case cases[] = {
      {a, b, 3, 7, 7, 3},     // both on the pitch
      {a, c, 4, 33, 33, 9},   // the bench player comes on at his preferred place
      {c, a, 33, 4, 9, 33},   // the same, named the other way round
      {c, e, 32, 34, 34, 32}, // both on the bench
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.pos1 << "/" << k.pos2);
    setLinkPosition(team, k.p1, k.pos1);
    setLinkPosition(team, k.p2, k.pos2);
    command("game_japan_fe_sub?team=5&player1=" + std::to_string(k.p1) + "&player2=" + std::to_string(k.p2));
    EXPECT_EQ(linkPosition(team, k.p1), k.after1);
    EXPECT_EQ(linkPosition(team, k.p2), k.after2);
  }
  // Nothing moves: one player twice, a player of another club (either club
  // named), an unknown player.
  setLinkPosition(team, a, 3);
  setLinkPosition(team, b, 7);
  const auto before = lineup(team);
  const auto other = lineup(6);
  const int stranger = other[2].second;
  for (const std::string& request :
       {"team=5&player1=" + std::to_string(a) + "&player2=" + std::to_string(a),
        "team=5&player1=" + std::to_string(a) + "&player2=" + std::to_string(stranger),
        "team=6&player1=" + std::to_string(a) + "&player2=" + std::to_string(stranger),
        "team=5&player1=" + std::to_string(b) + "&player2=-1", std::string("team=5")}) {
    command("game_japan_fe_sub?" + request);
    EXPECT_EQ(lineup(team), before) << request;
    EXPECT_EQ(lineup(6), other) << request;
  }
}

// The general query on the shipped tables.
TEST_F(FeTeams, DatabaseQueryOnTheShippedTables) {
  db::Database* d = db::selectMainDatabase();
  const db::RecordList teams = d->findTable(d->whereTrue(), "teams").selectAll();
  Reply r = ask("database_query?q=select teamid from teams");
  ASSERT_EQ(number(r, "num_results"), teams.size());
  for (int i = 0; i < teams.size(); ++i) EXPECT_EQ(number(r, "d0_" + std::to_string(i)), teams[i].getInt("teamid"));
  EXPECT_EQ(ask("database_query?q=select from teams where teamid eq 5"), (Reply{{"num_results", "1"}}));
  EXPECT_EQ(ask("database_query?q=select teamid from teams sortby teamid"),
            (Reply{{"failed", "1"}, {"at", "sortby teamid"}}));

  // Positions as text ids, the bench at 632 and everything above it at 633.
  const auto players = lineup(5);
  r = ask("database_query?q=select playerid position from teamplayerlinks where teamid eq 5 sortby position");
  ASSERT_EQ(number(r, "num_results"), static_cast<int>(players.size()));
  for (std::size_t i = 0; i < players.size(); ++i) {
    const int position = players[i].first;
    EXPECT_EQ(r.at("d1_" + std::to_string(i)), "$" + std::to_string(position > 32 ? 633 : 600 + position));
  }
  EXPECT_EQ(r.at("d1_17"), "$633");

  // A key condition with a condition on another column, alone and joined.
  r = ask("database_query?q=select playerid from teamplayerlinks where teamid eq 5 and position lt 32");
  EXPECT_EQ(number(r, "num_results"), 11);
  r = ask("database_query?q=select surname position from teamplayerlinks join players where teamid eq 5 and "
          "position eq 0");
  ASSERT_EQ(number(r, "num_results"), 1);
  EXPECT_EQ(r.at("d0_0"), rows("players", "playerid", players[0].second)[0].getString("surname").c_str());
  EXPECT_EQ(r.at("d1_0"), "$600");
  // A club without a statistics record: the outer join's partner is "-".
  r = ask("database_query?q=select teamid gamesplayed from teamplayerlinks outerjoin playerstats where teamid eq 5 "
          "and position eq 0");
  EXPECT_EQ(r, (Reply{{"num_results", "1"}, {"d0_0", "5"}, {"d1_0", "-"}}));
}

}  // namespace
