// The manager mode's screens on the shipped database and texts, with the
// mode's own tables changed row by row as the mode would keep them.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "competitions/ldm_database.h"
#include "competitions/ludo_data.h"
#include "competitions/ludo_report.h"
#include "competitions/ludo_simgame.h"
#include "competitions/tm_random.h"
#include "db/loaded.h"
#include "frontend/fe_ludo.h"
#include "platform/memory.h"
#include "shipped_db.h"

namespace {

namespace db = DB::PELUX;
using fetest::Reply;
using Pairs = std::vector<std::pair<const char*, std::int32_t>>;

// Fixture for the manager-mode screen tests. The tests write rows through put(), clear() and the
// setters, send a request or command, and compare the reply with the same tables. SetUp adds the
// mode's file loader to the shipped database, and TearDown removes what a test may have left.
class Ludo : public fetest::ShippedDatabase {
 protected:
  void SetUp() override {
    ShippedDatabase::SetUp();
    TM::setDataFolderLoader(KOVA_GAME_DATA);
  }
  void TearDown() override {
    // The current match is global to the screens and outlives a test body, so it goes first, while
    // the mode's data, the loader and the database are still there.
    GUI::gameCommand("game_ludo_simgame_delete", "");
    LUDO::LudoData::reset();
    TM::setFileLoader(nullptr);
    ShippedDatabase::TearDown();
  }

  // The writable copy of a mode table.
  static db::Table* table(const char* name) {
    // Three sources in order: the table already open, the one loaded for this definition, and only
    // then a newly created one. Creating first would bypass rows that are already held.
    if (db::Table* t = db::openTable(name)) return t;
    db::Database* d = db::selectMainDatabase();
    const db::Handle def = d->tableDefinition(name);
    if (db::Table* t = d->loadedTableFor(def)) return t;
    return db::Table::create(name, d, 6000, 0);
  }
  static void clear(const char* name) {
    // ASSERT in a static helper ends only the helper, not the calling test. The test runs on, but
    // is marked failed with the table's name.
    db::Table* t = table(name);
    ASSERT_NE(t, nullptr) << name;
    t->deleteWhere(db::TruePredicate(), 1, db::Condition());
  }
  // A row of the keys (in key order) with the values; a row of those keys
  // already there only takes the values.
  static void put(const char* name, const Pairs& keys, const Pairs& values = {}) {
    db::Table* t = table(name);
    ASSERT_NE(t, nullptr) << name;
    // The chain starts as an empty condition and gains one comparison per key, the index giving
    // the key's place. For leagueid 900, teamid 3, yearflag 0 it holds places 0, 1 and 2, so
    // callers must list the keys in the table's key order.
    db::Condition chain;
    for (std::size_t i = 0; i < keys.size(); ++i)
      chain = db::Condition::andAlso(chain, db::Condition(keys[i].first, static_cast<int>(i), keys[i].second));
    db::Database* d = db::selectMainDatabase();
    // Looking first is what lets a test call put() twice for one row: the second call skips the
    // insert and only sets values. The same chain serves as the search condition and as the
    // content of the new row.
    if (d->findTable(d->where(chain), name).selectAll().size() == 0) {
      ASSERT_TRUE(t->insertRecord(chain)) << name;
    }
    // Each column is written by its own update on a fresh cursor. With no values the loop does
    // nothing, and the row merely exists with its keys, which is enough for tests that only need a
    // link or a league entry.
    for (const auto& [column, value] : values) {
      db::SetInt op(column, value);
      ASSERT_TRUE(t->cursorWhere(chain).update(&op).close()) << name << "." << column;
    }
  }
  static void setTurn(std::int32_t turn) {
    // The turn number is itself the key, so a put() alone would add a second row beside the old
    // turn instead of changing it. Clearing keeps the table at one row.
    clear("jgamesystem");
    put("jgamesystem", {{"turnno", turn}});
  }
  static void setUserTeam(std::int32_t team, std::int32_t budget) {
    // As with the turn, the club is the key: without the clear, changing from club 900 to 901
    // would leave two user clubs.
    clear("juserteam");
    put("juserteam", {{"teamid", team}}, {{"budget", budget}});
  }
  // The first n players of the mode's club links (any clubs), by player id.
  static std::vector<std::int32_t> modePlayers(std::int32_t club, int n) {
    std::vector<std::int32_t> out;
    // The result keeps the query's order and is shorter than n when the club has fewer links, so
    // callers that need an exact number check the size.
    const db::RecordList links = rows("jteamplayerlinks", "teamid", club);
    for (std::int32_t i = 0; i < links.size() && static_cast<int>(out.size()) < n; ++i)
      out.push_back(links[i].getInt("playerid"));
    return out;
  }
  // Reads the first row without a check, so the player must exist in the players table.
  static std::string surname(std::int32_t player) { return rows("players", "playerid", player)[0].getString("surname").c_str(); }
  static std::string clubName(std::int32_t club) { return FELUDO_teamName(club).c_str(); }
  static std::string positionText(std::int32_t code) { return FELUDO_positionText(code).c_str(); }
  // Returns the reply text unparsed, for tests where the order of the keys or an entirely empty
  // answer matters.
  static std::string raw(const std::string& request) {
    System::KovaString text;
    GUI::dataRequest(request.c_str(), text);
    return text.c_str();
  }
};

// ---- calendar, budget and names ----

TEST_F(Ludo, TurnsCountHalfWeeksOfEightTurnMonthsAndNinetySixTurnYears) {
  // Turn 201 worked through: two full years of 96 leave 9, so year 3. 9 / 8 is 1, so month 2. The
  // remaining 1 is week 1, and being odd it is the 2nd half. Turns 95 and 96 stand on either side
  // of a year's end, 7 and 8 of a month's.
  const struct {
    std::int32_t turn;
    const char *year, *month, *week, *half;
  } cases[] = {{0, "1", "1", "1", "1st"},  {7, "1", "1", "4", "2nd"}, {95, "1", "12", "4", "2nd"},
               {96, "2", "1", "1", "1st"}, {8, "1", "2", "1", "1st"}, {201, "3", "2", "1", "2nd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn);
    setTurn(c.turn);
    EXPECT_EQ(ask("data_ludo_turn"), (Reply{{"year", c.year}, {"month", c.month}, {"week", c.week}, {"half", c.half}}));
  }
  // A mode without its clock is at turn 0.
  clear("jgamesystem");
  EXPECT_EQ(raw("data_ludo_turn"), "year=1&month=1&week=1&half=1st");
}

TEST_F(Ludo, TheGraphWritesEveryReferenceOfItsSeriesWithHyphensForTheMissing) {
  // Turn 100 lies in the second year (100 / 96 is 1, counted from 1), which is the year expected
  // in every reply below.
  setTurn(100);
  clear("jturngraph");
  for (int item = 0; item < 2; ++item) {
    const Reply r = ask("data_ludo_turn_graph?disp_item=" + std::to_string(item));
    const int points = item == 0 ? 95 : 29;
    // One status key per point, plus year and status_num. With the table cleared, every point must
    // still be written, as a hyphen.
    EXPECT_EQ(r.size(), static_cast<std::size_t>(points + 2));
    EXPECT_EQ(r.at("year"), "2");
    EXPECT_EQ(number(r, "status_num"), points);
    for (int k = 1; k <= points; ++k) EXPECT_EQ(r.at(key("status", k)), "-") << k;
  }
  // Reference 95 belongs to neither series; 0-94 are the budget's, 96-124
  // the attendance's.
  put("jturngraph", {{"referenceid", 0}}, {{"budget", -250000}, {"attendance", 1}});
  put("jturngraph", {{"referenceid", 94}}, {{"budget", 7000000}});
  put("jturngraph", {{"referenceid", 95}}, {{"budget", 5}, {"attendance", 5}});
  put("jturngraph", {{"referenceid", 96}}, {{"attendance", 31000}});
  put("jturngraph", {{"referenceid", 124}}, {{"attendance", 12}});
  const Reply budget = ask("data_ludo_turn_graph?disp_item=0");
  EXPECT_EQ(budget.at("status1"), "-250000");
  EXPECT_EQ(budget.at("status2"), "-");
  EXPECT_EQ(budget.at("status95"), "7000000");
  EXPECT_EQ(budget.count("status96"), 0u);
  const Reply crowd = ask("data_ludo_turn_graph?disp_item=1");
  EXPECT_EQ(crowd.at("status1"), "31000");
  EXPECT_EQ(crowd.at("status29"), "12");
  EXPECT_EQ(number(crowd, "status_num"), 29);
  // Neither series: the year alone and no points.
  for (const char* item : {"2", "-1", "99999999999"})
    EXPECT_EQ(ask(std::string("data_ludo_turn_graph?disp_item=") + item), (Reply{{"year", "2"}, {"status_num", "0"}}));
}

TEST_F(Ludo, BudgetSalariesAndTheFixedFixtureWhateverTheUsersClub) {
  // Club 11 and a negative budget: the budget must keep its sign, and the fixture further down
  // must still name clubs 1 and 2 although the user has another club.
  setUserTeam(11, -1234567);
  EXPECT_EQ(raw("data_ludo_budget"), "budget=-1234567");
  EXPECT_EQ(raw("data_ludo_userteam_salary_total"), "total=0");
  EXPECT_EQ(ask("data_ludo_userteam_name"), (Reply{{"name", clubName(11)}}));
  const Reply game = ask("data_ludo_userteam_game");
  EXPECT_EQ(game, (Reply{{"competition_name", "dummy"},
                         {"legs", "0"},
                         {"home_team_id", "1"},
                         {"away_team_id", "2"},
                         {"home_team_name", clubName(1)},
                         {"away_team_name", clubName(2)}}));
  // Guards the comparison above: with empty or equal names, a reply that mixed up the two clubs
  // would pass as well.
  EXPECT_FALSE(clubName(1).empty());
  EXPECT_NE(clubName(1), clubName(2));
  // Without a user's club: no budget, and club 1 is the user's.
  clear("juserteam");
  EXPECT_EQ(raw("data_ludo_budget"), "budget=0");
  EXPECT_EQ(FELUDO_userTeamId(), 1);
  EXPECT_EQ(ask("data_ludo_userteam_name").at("name"), clubName(1));
}

TEST_F(Ludo, NamesOfClubsAndLeaguesAndTheEmptyHandlers) {
  EXPECT_EQ(raw("data_ludo_team_name?teamid=7"), "name=" + clubName(7));
  const std::string league = raw("data_ludo_league_name?leagueid=13");
  // The league's name is not spelled out here; the reply only has to be longer than its bare key.
  EXPECT_GT(league.size(), std::string("name=").size());
  // Zero, negative, unknown, absent and non-numeric ids all keep the name key with nothing after
  // it, so a page can still read the key.
  for (const char* unknown : {"data_ludo_team_name?teamid=0", "data_ludo_team_name?teamid=-5",
                              "data_ludo_team_name?teamid=199999", "data_ludo_team_name",
                              "data_ludo_league_name?leagueid=998", "data_ludo_league_name?leagueid=x"})
    EXPECT_EQ(raw(unknown), "name=") << unknown;
  for (const char* empty : {"data_ludo_screensel", "data_stats_user", "data_shortlist", "data_negotiations"})
    EXPECT_EQ(raw(std::string(empty) + "?teamid=1"), "") << empty;
}

// ---- league table and rankings ----

constexpr std::int32_t kTestLeague = 900;

TEST_F(Ludo, TheLeagueTableOrdersByPointsAndNamesItsClubs) {
  // 18 clubs: club c has won c % 7 and drawn c % 3 (points 3 x won + drawn);
  // a row of another year stays out.
  for (std::int32_t c = 1; c <= 18; ++c)
    put("jleagueteamstats", {{"leagueid", kTestLeague}, {"teamid", c}, {"yearflag", 0}},
        {{"won", c % 7}, {"tied", c % 3}, {"lost", 1}, {"goalsfor", 10 + c}, {"goalsagainst", c}});
  // With 40 wins this club would head the table if the year were ignored.
  put("jleagueteamstats", {{"leagueid", kTestLeague}, {"teamid", 19}, {"yearflag", 1}}, {{"won", 40}});
  const Reply r = ask("data_ludo_league_result?leagueid=900&yearflag=0");
  ASSERT_EQ(number(r, "num_teams"), 18);
  // Seven keys for each of the 18 clubs, plus num_teams.
  EXPECT_EQ(r.size(), 18u * 7 + 1);
  // Club 13: 6 won, 1 drawn, 19 points, the most.
  EXPECT_EQ(r.at("teamid1"), clubName(13));
  EXPECT_EQ(r.at("winning_point1"), "19");
  EXPECT_EQ(r.at("goalsfor1"), "23");
  // Starts above any total these rows can reach, so the first row passes the falling-order check.
  int previous = 1000;
  for (int k = 1; k <= 18; ++k) {
    const int points = number(r, key("winning_point", k));
    EXPECT_EQ(points, 3 * number(r, key("won", k)) + number(r, key("tied", k)));
    EXPECT_LE(points, previous);
    previous = points;
    // Despite its key, teamid carries the club's name. The digit check below catches a reply that
    // wrote the number instead.
    const std::string name = r.at(key("teamid", k));
    EXPECT_FALSE(name.empty());
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(name[0]))) << name;
  }
  // Only the start is compared: the other year has a row, so the reply opens with a club and not
  // with the count.
  EXPECT_EQ(raw("data_ludo_league_result?leagueid=900&yearflag=1").substr(0, 7), "teamid1");
  EXPECT_EQ(raw("data_ludo_league_result?leagueid=901&yearflag=0"), "num_teams=0");
}

TEST_F(Ludo, ClubsLevelOnPointsKeepTheShellSortsOrder) {
  // Two rows, in the query's order club 3 then club 4: the second moves up
  // only with strictly more points.
  const struct {
    std::int32_t won3, won4;
    std::int32_t first;
  } cases[] = {{2, 2, 3}, {2, 3, 4}, {3, 2, 3}};
  // Both tables start empty in each case, so the two rows go in the same way and only the wins
  // differ: equal wins keep club 3 first, 2 against 3 lifts club 4, and 3 against 2 leaves the
  // order alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.won4);
    clear("jleagueteamstats");
    put("jleagueteamstats", {{"leagueid", kTestLeague}, {"teamid", 3}, {"yearflag", 0}}, {{"won", c.won3}});
    put("jleagueteamstats", {{"leagueid", kTestLeague}, {"teamid", 4}, {"yearflag", 0}}, {{"won", c.won4}});
    const Reply r = ask("data_ludo_league_result?leagueid=900&yearflag=0");
    EXPECT_EQ(r.at("teamid1"), clubName(c.first));
    EXPECT_EQ(r.at("teamid2"), clubName(c.first == 3 ? 4 : 3));
  }
}

TEST_F(Ludo, ALeagueTableLongerThanALeagueHoldsAnswers24Clubs) {
  // The test settles the count and the last numbered key; it does not settle which of the 30 clubs
  // are dropped.
  for (std::int32_t c = 1; c <= 30; ++c)
    put("jleagueteamstats", {{"leagueid", kTestLeague}, {"teamid", c}, {"yearflag", 0}}, {{"won", c}});
  const Reply r = ask("data_ludo_league_result?leagueid=900&yearflag=0");
  EXPECT_EQ(number(r, "num_teams"), 24);
  EXPECT_EQ(r.count("teamid24"), 1u);
  EXPECT_EQ(r.count("teamid25"), 0u);
}

TEST_F(Ludo, RankingsShareTheRankOfARunAndNameClubAndPlace) {
  const std::vector<std::int32_t> players = modePlayers(FELUDO_userTeamId(), 4);
  ASSERT_EQ(players.size(), 4u);
  // Goals 7, 3, 5, 5 come out of the sort as 3, 5, 5, 7; the assists the
  // other way round.
  const std::int32_t goals[4] = {7, 3, 5, 5};
  // Assists are 10 minus the goals: 3, 7, 5, 5. So players[1] leads the goals list and players[0]
  // the assist list, and a handler that sorted by the wrong column would name the wrong player
  // first.
  for (int i = 0; i < 4; ++i)
    put("jplayerstats", {{"playerid", players[i]}, {"leagueid", kTestLeague}},
        {{"goal", goals[i]}, {"assist", 10 - goals[i]}});
  // Another league's row stays out.
  put("jplayerstats", {{"playerid", players[0]}, {"leagueid", kTestLeague + 1}}, {{"goal", 50}});
  // This link exists already, so only its position changes. It gives the player who will come
  // first a known place to compare.
  put("jteamplayerlinks", {{"teamid", FELUDO_userTeamId()}, {"playerid", players[1]}}, {{"position", 19}});
  const Reply g = ask("data_ludo_goals_ranking?leagueid=900");
  ASSERT_EQ(number(g, "num_players"), 4);
  // Equal values share a rank and the next value takes its place in the list: 3, 5, 5, 7 rank 1,
  // 2, 2, 4, with no rank 3.
  const char* ranks[4] = {"1", "2", "2", "4"};
  const char* values[4] = {"3", "5", "5", "7"};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(g.at(key("rank", k)), ranks[k - 1]) << k;
    EXPECT_EQ(g.at(key("goals", k)), values[k - 1]) << k;
    EXPECT_EQ(g.at(key("team_name", k)), clubName(FELUDO_userTeamId())) << k;
  }
  EXPECT_EQ(g.at("name1"), surname(players[1]));
  EXPECT_EQ(g.at("position1"), positionText(19));
  EXPECT_EQ(g.at("name4"), surname(players[0]));
  const Reply a = ask("data_ludo_assist_ranking?leagueid=900");
  EXPECT_EQ(a.at("assist1"), "3");
  EXPECT_EQ(a.at("name1"), surname(players[0]));
  EXPECT_EQ(a.at("rank3"), "2");
  EXPECT_EQ(a.count("goals1"), 0u);
  EXPECT_EQ(raw("data_ludo_goals_ranking?leagueid=902"), "num_players=0");
}

TEST_F(Ludo, ARankedPlayerWithoutAClubShowsNoClubAndPlaceZero) {
  // A player the mode links to no club: a player of the game's own links
  // that the mode's links leave out.
  std::set<std::int32_t> linked;
  const db::RecordList links = LDM::LdmDatabase::instance()->selectAll("jteamplayerlinks");
  // Collects the linked players of all clubs, so the search below finds somebody whom no club
  // holds, not just somebody outside the user's club.
  for (std::int32_t i = 0; i < links.size(); ++i) linked.insert(links[i].getInt("playerid"));
  std::int32_t loose = 0;
  const db::RecordList all = LDM::LdmDatabase::instance()->selectAll("players");
  for (std::int32_t i = 0; i < all.size() && loose == 0; ++i)
    if (!linked.count(all[i].getInt("playerid"))) loose = all[i].getInt("playerid");
  // 0 stands for nobody found; going on with it would test an unknown player instead of a clubless
  // one.
  ASSERT_NE(loose, 0);
  put("jplayerstats", {{"playerid", loose}, {"leagueid", kTestLeague}}, {{"goal", 2}});
  const Reply r = ask("data_ludo_goals_ranking?leagueid=900");
  EXPECT_EQ(r, (Reply{{"rank1", "1"},
                      {"name1", surname(loose)},
                      {"position1", positionText(0)},
                      {"team_name1", ""},
                      {"goals1", "2"},
                      {"num_players", "1"}}));
}

TEST_F(Ludo, TheFormListReadsTheLeagueRowsFormAndTheClubPlace) {
  const std::vector<std::int32_t> players = modePlayers(FELUDO_userTeamId(), 3);
  const std::int32_t form[3] = {20, 4, 11};
  // The empty stats row only places the player in the league; the form comes from a second table
  // keyed by player alone. Sorted upwards, 20, 4, 11 becomes 4, 11, 20, so players[1] comes first.
  for (int i = 0; i < 3; ++i) {
    put("jplayerstats", {{"playerid", players[i]}, {"leagueid", kTestLeague}});
    put("ludoleagueplayers", {{"playerid", players[i]}}, {{"formavg", form[i]}});
  }
  const Reply r = ask("data_ludo_form_average?leagueid=900");
  ASSERT_EQ(number(r, "num_players"), 3);
  // Three keys for each of three players (form, name, position) and the count; this list carries
  // no rank or club.
  EXPECT_EQ(r.size(), 10u);
  EXPECT_EQ(r.at("formavg1"), "4");
  EXPECT_EQ(r.at("name1"), surname(players[1]));
  EXPECT_EQ(r.at("formavg3"), "20");
  const std::int32_t place = LDM::LdmDatabase::instance()->getInt2("jteamplayerlinks", "position", FELUDO_userTeamId(), players[1]);
  EXPECT_EQ(r.at("position1"), positionText(place));
}

// ---- squad and player card ----

TEST_F(Ludo, TheSquadListNamesTheClubsPlayersUpToForty) {
  const std::int32_t club = FELUDO_userTeamId();
  // Asking for up to 100 fetches the whole squad, so the equal count below also requires the
  // user's club to stay within the list's limit of 40.
  const std::vector<std::int32_t> squad = modePlayers(club, 100);
  const Reply r = ask("data_ludo_player_list?teamid=" + std::to_string(club));
  ASSERT_EQ(number(r, "num_players"), static_cast<int>(squad.size()));
  for (std::size_t i = 0; i < squad.size(); ++i) EXPECT_EQ(r.at(key("name", static_cast<int>(i) + 1)), surname(squad[i]));
  EXPECT_EQ(raw("data_ludo_player_list?teamid=0"), "num_players=0");
  // A club of 45 links answers its first 40.
  const db::RecordList all = LDM::LdmDatabase::instance()->selectAll("players");
  // Club 900 exists only through these links. The players keep their other clubs, as the link's
  // key is the pair of club and player.
  for (std::int32_t i = 0; i < 45; ++i) put("jteamplayerlinks", {{"teamid", 900}, {"playerid", all[i].getInt("playerid")}});
  const Reply big = ask("data_ludo_player_list?teamid=900");
  EXPECT_EQ(number(big, "num_players"), 40);
  EXPECT_EQ(big.count("name40"), 1u);
  EXPECT_EQ(big.count("name41"), 0u);
}

TEST_F(Ludo, ACardNamesThePlayerHisClubPlacesInjuryAndSkills) {
  const std::int32_t club = FELUDO_userTeamId();
  const std::int32_t player = modePlayers(club, 1)[0];
  const db::RecordList row = rows("players", "playerid", player);
  // The second pass rewrites the same row from 3 to 0, which shows that the card follows the
  // current value and drops the injury.
  for (const std::int32_t injury : {3, 0}) {
    SCOPED_TRACE(injury);
    put("juserleagueplayers", {{"playerid", player}}, {{"injuryturn", injury}, {"fatigue", 37}});
    const Reply r = ask("data_ludo_player_stats?playerid=" + std::to_string(player));
    EXPECT_EQ(r.at("name"), surname(player));
    EXPECT_EQ(r.at("teamname"), clubName(club));
    EXPECT_EQ(r.at("injury"), injury ? "injured" : "none");
    EXPECT_EQ(number(r, "injuryturn"), injury);
    EXPECT_EQ(r.at("fatigue"), "37");
    EXPECT_EQ(r.at("preferrdpos1"), positionText(row[0].getInt("preferredposition1")));
    // Reply keys and database columns differ here: judgement comes from anticipation, positioning
    // from gkpositioning, rackless from reckless. The odd spellings are part of the reply, so
    // renaming one would break its readers.
    EXPECT_EQ(number(r, "judgement"), row[0].getInt("anticipation"));
    EXPECT_EQ(number(r, "positioning"), row[0].getInt("gkpositioning"));
    EXPECT_EQ(number(r, "shotpower"), row[0].getInt("shotpower"));
    EXPECT_EQ(number(r, "rackless"), row[0].getInt("reckless"));
    // From here on the expected values are fixed numbers, even for a known player, and are not
    // compared with his row.
    EXPECT_EQ(number(r, "overall_rating"), 99);
    EXPECT_EQ(number(r, "condition"), 99);
    for (const char* k : {"age", "height", "contractmoney", "saraly", "contractyear"}) EXPECT_EQ(number(r, k), 1) << k;
    for (const char* k : {"league_goals", "cl_assists", "uefa_reds", "formavg"}) EXPECT_EQ(number(r, k), 0) << k;
  }
}

TEST_F(Ludo, AnUnknownPlayersCardIsTheDummyCard) {
  // The whole text is kept, so a request without any id can be held to exactly the same card, and
  // the key order can be checked below.
  const std::string dummy = raw("data_ludo_player_stats?playerid=999999");
  EXPECT_EQ(raw("data_ludo_player_stats"), dummy);
  const Reply r = ask("data_ludo_player_stats?playerid=999999");
  EXPECT_EQ(r.size(), 72u);
  for (const char* k : {"name", "teamname", "nationality", "nationality2nd", "preferrdpos1", "preferrdpos3"})
    EXPECT_EQ(r.at(k), "dummy") << k;
  EXPECT_EQ(r.at("preferrdfoot"), "right");
  EXPECT_EQ(r.at("injury"), "none");
  for (const char* k : {"overall_rating", "fatigue", "acceleration", "throwing", "judgement", "positioning"})
    EXPECT_EQ(number(r, k), 99) << k;
  for (const char* k : {"leadership", "rackless", "diver", "age"}) EXPECT_EQ(number(r, k), 1) << k;
  for (const char* k : {"league_goals", "dcup_reds", "uefa_yellows", "formavg", "injuryturn"}) EXPECT_EQ(number(r, k), 0) << k;
  // The keys in the order the pages read them.
  EXPECT_EQ(dummy.find("name=dummy&teamname=dummy&nationality=dummy&nationality2nd=dummy&age=1&height=1&"
                       "preferrdfoot=right&preferrdpos1=dummy&preferrdpos2=dummy&preferrdpos3=dummy&injury=none&"
                       "injuryturn=0&"),
            0u);
  EXPECT_NE(dummy.find("&contractmoney=1&saraly=1&contractyear=1&overall_rating=99&fatigue=99&condition=99&"),
            std::string::npos);
  // Comparing the very end also shows that no separator or further key follows formavg.
  const std::string tail = "&uefa_reds=0&formavg=0";
  EXPECT_EQ(dummy.substr(dummy.size() - tail.size()), tail);
}

// ---- transfer lists ----

TEST_F(Ludo, TheSortKeysAndTheirGroupCounts) {
  // The groups follow one another, so each starts after the counts before it: positions at 4 + 1 =
  // key5, skills at 4 + 16 + 1 = key21. The counts add up to 46, which includes the empty last
  // key.
  const Reply r = ask("data_ludo_transfer_list_sortkeys");
  EXPECT_EQ(r.size(), 46u + 6);
  EXPECT_EQ(r.at("key1"), "pl_age");
  EXPECT_EQ(r.at("key5"), "po_GK");
  EXPECT_EQ(r.at("key21"), "sk_shotaccuracy");
  EXPECT_EQ(r.at("key45"), "me_creativity");
  EXPECT_EQ(r.at("key46"), "");
  EXPECT_EQ(r.at("num_player_keys"), "4");
  EXPECT_EQ(r.at("num_position_keys"), "16");
  EXPECT_EQ(r.at("num_skill_keys"), "15");
  EXPECT_EQ(r.at("num_physical_keys"), "6");
  EXPECT_EQ(r.at("num_mental_keys"), "5");
  EXPECT_EQ(r.at("num_keys"), "46");
}

TEST_F(Ludo, TheSaleListGivesEachPlayerHisStatusFirstMatchWinning) {
  const std::int32_t club = FELUDO_userTeamId();
  const std::vector<std::int32_t> squad = modePlayers(club, 5);
  ASSERT_EQ(squad.size(), 5u);
  // A ladder that drops one reason at a time: the first player is injured, new and listed at once
  // and shows only the injury; the second shows new_player although listed. Reordering the
  // handler's checks would change these rows.
  const struct {
    std::int32_t injury, flag, listed;
    const char* status;
  } cases[] = {{2, 1, 1, "injured"}, {0, 1, 1, "new_player"}, {0, 2, 0, "rental"}, {0, 0, 1, "listed_transfer"},
               {0, 0, 0, "none"}};
  for (int i = 0; i < 5; ++i) {
    put("juserleagueplayers", {{"playerid", squad[i]}}, {{"injuryturn", cases[i].injury}});
    put("jteamplayerlinks", {{"teamid", club}, {"playerid", squad[i]}},
        {{"transferflag", cases[i].flag}, {"transferstatus", cases[i].listed}, {"position", 7}});
  }
  // The changed links are found by name (a changed row may move in the list).
  const Reply r = ask("data_ludo_sale_players_list");
  const int n = number(r, "num_players");
  for (int i = 0; i < 5; ++i) {
    // The bound is tested before the key is read, so a missing name ends at n + 1 and fails the
    // check below instead of throwing from at().
    int k = 1;
    while (k <= n && r.at(key("name", k)) != surname(squad[i])) ++k;
    ASSERT_LE(k, n) << surname(squad[i]);
    EXPECT_EQ(r.at(key("status", k)), cases[i].status) << i;
    EXPECT_EQ(r.at(key("position", k)), positionText(7));
    EXPECT_EQ(r.at(key("contract_money", k)), "1");
  }
}

TEST_F(Ludo, ASaleListOf25AndAnEmptySquadsPlaceholder) {
  // Club 900 with 25 of the mode's players.
  std::vector<std::int32_t> players;
  // Takes players club by club and asks each for just the number still wanted: after 20 from one
  // club, the next is asked for 5. The upper club bound ends the search if the links run short.
  for (std::int32_t club = 1; players.size() < 25 && club < 200; ++club)
    for (const std::int32_t p : modePlayers(club, 25 - static_cast<int>(players.size()))) players.push_back(p);
  ASSERT_EQ(players.size(), 25u);
  for (const std::int32_t p : players) put("jteamplayerlinks", {{"teamid", 900}, {"playerid", p}});
  setUserTeam(900, 0);
  const Reply r = ask("data_ludo_sale_players_list");
  // Seven keys per player, plus salary_total and num_players.
  EXPECT_EQ(r.size(), 25u * 7 + 2);
  EXPECT_EQ(r.at("num_players"), "25");
  EXPECT_EQ(r.at("salary_total"), "0");
  // Names are compared without regard to order, and as multisets because two players may share a
  // surname.
  std::multiset<std::string> listed, expected;
  for (int k = 1; k <= 25; ++k) listed.insert(r.at(key("name", k)));
  for (const std::int32_t p : players) expected.insert(surname(p));
  EXPECT_EQ(listed, expected);
  // Club 901 has no links. The placeholder row counts as a player, so num_players is 1 and not 0.
  setUserTeam(901, 0);
  EXPECT_EQ(raw("data_ludo_sale_players_list"),
            "name1=dummy&status1=none&position1=RCDM&age1=1&contract_money1=1&salary1=1&contract_year1=1&"
            "salary_total=0&num_players=1");
}

TEST_F(Ludo, TheBuyListIsThePlaceholderRowWhateverTheSortKey) {
  // Unlike the sale list's placeholder, this one has no salary_total.
  const std::string placeholder =
      "name1=dummy&status1=none&position1=RCDM&age1=1&contract_money1=1&salary1=1&contract_year1=1&num_players=1";
  for (const char* sortkey : {"", "?sortkey=pl_age", "?sortkey=me_creativity", "?sortkey=%00&sortkey=x"})
    EXPECT_EQ(raw(std::string("data_ludo_buy_players_list") + sortkey), placeholder) << sortkey;
  // Only the acceptance of the two commands is checked, not any effect on the lists.
  EXPECT_TRUE(GUI::gameCommand("data_ludo_sale_player", "playerid=1"));
  EXPECT_TRUE(GUI::gameCommand("data_ludo_buy_player", "playerid=1"));
}

// ---- the simulated match ----

TEST_F(Ludo, DeletesWithoutAMatchAndUpdatesWithoutOneDoNothing) {
  EXPECT_EQ(FELUDO_currentMatch(), nullptr);
  // The heap's free total is compared at the end, so a delete that freed something twice or an
  // update that kept memory would show.
  const std::int32_t freeBefore = MEM_totalFree(0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(GUI::gameCommand("game_ludo_simgame_delete", ""));
    EXPECT_EQ(FELUDO_currentMatch(), nullptr);
    EXPECT_EQ(raw("game_ludo_simgame_update"), "");
  }
  EXPECT_EQ(MEM_totalFree(0), freeBefore);
}

TEST_F(Ludo, ANewMatchReplacesTheCurrentOneSoOneLives) {
  // A first match warms what the mode keeps for the run.
  GUI::gameCommand("game_ludo_simgame_new", "home_team_id=1&away_team_id=11");
  GUI::gameCommand("game_ludo_simgame_delete", "");
  const std::int32_t freeBefore = MEM_totalFree(0);
  const char* steps[][2] = {{"game_ludo_simgame_new", "home_team_id=1&away_team_id=11"},
                            {"game_ludo_simgame_delete", ""},
                            {"game_ludo_simgame_new", "home_team_id=1&away_team_id=11"}};
  for (const auto& s : steps) GUI::gameCommand(s[0], s[1]);
  ASSERT_NE(FELUDO_currentMatch(), nullptr);
  // Free memory with exactly one match alive. The next command starts the same pairing on top of
  // it: if the old match were kept, the total would drop by a match.
  const std::int32_t oneMatch = MEM_totalFree(0);
  GUI::gameCommand("game_ludo_simgame_new", "home_team_id=1&away_team_id=11");
  EXPECT_EQ(MEM_totalFree(0), oneMatch);
  GUI::gameCommand("game_ludo_simgame_delete", "");
  EXPECT_EQ(FELUDO_currentMatch(), nullptr);
  EXPECT_EQ(MEM_totalFree(0), freeBefore);
}

TEST_F(Ludo, TheUpdateAnswersTheMatchsResultRecords) {
  GUI::gameCommand("game_ludo_simgame_new", "home_team_id=1&away_team_id=11");
  const LUDO::SimGameMatch* m = FELUDO_currentMatch();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->usable());
  const Reply r = ask("game_ludo_simgame_update");
  // In the score record, row 0 holds the home goals in column 0, the away goals in column 1 and
  // the length in column 3.
  const LUDO::ResultRecord* score = m->resultRecord(LUDO::RESULT_SCORE);
  EXPECT_EQ(number(r, "home_goals"), static_cast<int>(score->at(0, 0)));
  EXPECT_EQ(number(r, "away_goals"), static_cast<int>(score->at(0, 1)));
  EXPECT_EQ(number(r, "length"), static_cast<int>(score->at(0, 3)));
  // The report's lines, as the headless runner prints them, from the reply.
  const std::string record = LUDO::matchRecord(*m);
  for (const char* side : {"home", "away"}) {
    const int goals = number(r, std::string(side) + "_goal_num");
    EXPECT_EQ(goals, number(r, std::string(side) + "_goals"));
    for (int k = 1; k <= goals; ++k) {
      const std::string g = std::string(side) + "_goal" + std::to_string(k);
      const std::string line = std::string("GOAL ") + side + " " + r.at(g + "_minute") + " " + r.at(g + "_kind") + " ";
      EXPECT_NE(record.find(line), std::string::npos) << line;
    }
    const int players = number(r, std::string(side) + "_player_num");
    EXPECT_GE(players, 11);
    EXPECT_LE(players, 16);
    for (int k = 1; k <= players; ++k) {
      const std::string p = std::string(side) + "_player" + std::to_string(k);
      EXPECT_EQ(r.at(p + "_name"), surname(number(r, p + "_id")));
      EXPECT_NE(record.find(std::string("RATING ") + side + " " + r.at(p + "_id") + " "), std::string::npos);
      const std::string card = r.at(p + "_card");
      EXPECT_TRUE(card == "none" || card == "yellow" || card == "red") << card;
    }
  }
  // A goal's scorer is one of his side's players.
  if (number(r, "home_goal_num") > 0 && r.at("home_goal1_scorer") != "") {
    // The scorer is given by name, so he is looked for among the names of the home side. The
    // condition above skips matches without a home goal or with an unnamed scorer.
    bool found = false;
    for (int k = 1; k <= number(r, "home_player_num"); ++k)
      found = found || r.at("home_player" + std::to_string(k) + "_name") == r.at("home_goal1_scorer");
    EXPECT_TRUE(found);
  }
  // Ids no club can have make no match (the current one goes).
  for (const char* ids : {"home_team_id=0&away_team_id=11", "home_team_id=1&away_team_id=-3",
                          "home_team_id=1&away_team_id=4000000000", "away_team_id=11"}) {
    // Each case starts from a live match, so the null afterwards shows that the refused request
    // also removed it. The ids cover zero, a negative one, one too large for 32 signed bits and a
    // missing home team.
    GUI::gameCommand("game_ludo_simgame_new", "home_team_id=1&away_team_id=11");
    GUI::gameCommand("game_ludo_simgame_new", ids);
    EXPECT_EQ(FELUDO_currentMatch(), nullptr) << ids;
    EXPECT_EQ(raw("game_ludo_simgame_update"), "") << ids;
  }
}

}  // namespace
