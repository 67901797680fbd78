// The team-choice lists on the shipped database.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "competitions/link_db.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "online/browser/febrowser.h"
#include "online/browser/mmglue.h"
#include "shipped_db.h"

namespace {

namespace db = DB::PELUX;
using fetest::Reply;
class FeLists : public fetest::ShippedDatabase {};

// Leagues by level in display order, numbered from 1 without gaps: a special
// league (level 6 and up) only when it holds teams; short names on request.
TEST_F(FeLists, LeaguesByLevelInDisplayOrder) {
  struct Case {
    const char* request;
    int total;
    std::vector<std::pair<int, std::string>> first;  // id and name of the first entries
  };
  const Case cases[] = {
      // 28 leagues: the two link leagues (level 7) are empty.
      {"data_league", 26, {{13, "English First Division"}, {14, "English Second Division"}}},
      {"data_league?abrv=1", 26, {{13, "English Div 1"}, {14, "English Div 2"}, {60, "English Div 3"}}},
      {"data_league?level_min=1&level_max=1&abrv=0", 5, {{14, "English Second Division"}, {17, "French Second Division"}}},
      {"data_league?level_min=6", 2, {{76, ""}, {78, ""}}},
      {"data_league?level_min=7", 0, {}},
      {"data_league?level_min=3&level_max=1", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Reply r = ask(c.request);
    EXPECT_EQ(number(r, "leagueTotal"), c.total);
    EXPECT_EQ(r.size(), static_cast<std::size_t>(2 * c.total + 1));
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      EXPECT_EQ(number(r, key("leagueId", n)), c.first[i].first);
      if (!c.first[i].second.empty()) {
        EXPECT_EQ(r.at(key("leagueName", n)), c.first[i].second);
      }
    }
    // Display order: the leagues' sort order rises.
    int lastOrder = -1;
    for (int n = 1; n <= c.total; ++n) {
      const db::RecordList league = rows("leagues", "leagueid", number(r, key("leagueId", n)));
      ASSERT_EQ(league.size(), 1);
      EXPECT_GT(league[0].getInt("kovasortorder"), lastOrder);
      lastOrder = league[0].getInt("kovasortorder");
    }
  }
}

// A league's teams: every linked team once, by short name (by the database's
// order in the online flow), prestige one above the database's, the team's
// league from the team selection.
TEST_F(FeLists, ALeaguesTeamsByNameOrByTheDatabasesOrder) {
  for (const int online : {0, 1}) {
    SCOPED_TRACE(online);
    CONFIG_setInt("IS_ONLINE_FLOW", online);
    const Reply r = ask("data_team?league=13");
    const int total = number(r, "teamTotal");
    ASSERT_EQ(total, rows("leagueteamlinks", "leagueid", 13).size());
    ASSERT_EQ(total, 20);
    EXPECT_EQ(r.size(), static_cast<std::size_t>(4 * total + 1));
    std::vector<int> ids;
    for (int n = 1; n <= total; ++n) {
      const int id = number(r, key("teamID", n));
      ids.push_back(id);
      const db::RecordList team = rows("teams", "teamid", id);
      ASSERT_EQ(team.size(), 1);
      EXPECT_EQ(number(r, key("Prestige", n)), team[0].getInt("teamprestige") + 1);
      EXPECT_EQ(r.at(key("teamName", n)), team[0].getString("_teamname15").c_str());
      EXPECT_EQ(number(r, key("league", n)), 13);
      if (n > 1) {
        if (online)
          EXPECT_LT(rows("teams", "teamid", ids[n - 2])[0].getInt("kovasortorder"), team[0].getInt("kovasortorder"));
        else
          EXPECT_LE(r.at(key("teamName", n - 1)), r.at(key("teamName", n)));
      }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  }
  EXPECT_EQ(ask("data_team?league=402"), (Reply{{"teamTotal", "0"}}));
  EXPECT_EQ(ask("data_team?league=999"), (Reply{{"teamTotal", "0"}}));
}

// Names and prestige of the teams asked for, up to 64 of them; an unknown
// team answers an empty name and prestige 0.
TEST_F(FeLists, TeamNamesOfGivenTeamsUpToSixtyFour) {
  const db::RecordList first = rows("teams", "teamid", 1);
  ASSERT_EQ(first.size(), 1);
  const Reply two = ask("data_team_names?team_num=2&team1=1&team2=987654");
  EXPECT_EQ(two, (Reply{{"teamName1", first[0].getString("_teamname15").c_str()},
                        {"Prestige1", std::to_string(first[0].getInt("teamprestige"))},
                        {"teamName2", ""},
                        {"Prestige2", "0"}}));
  std::string many = "data_team_names?team_num=100000";
  for (int n = 1; n <= 70; ++n) many += "&team" + std::to_string(n) + "=1";
  const Reply r = ask(many);
  EXPECT_EQ(r.size(), 128u);
  EXPECT_EQ(r.count("teamName64"), 1u);
  EXPECT_EQ(r.count("teamName65"), 0u);
  EXPECT_EQ(ask("data_team_names?team_num=-5&team1=1"), Reply{});
  EXPECT_EQ(ask("data_team_names"), Reply{});
}

// A team's rival and the rival's league; the default rival (team 11 of
// league 13) for a team the database does not know or one without a rival.
TEST_F(FeLists, ARivalOrTheDefaultRival) {
  const db::RecordList team = rows("teams", "teamid", 1);
  ASSERT_EQ(team.size(), 1);
  const int rival = team[0].getInt("opponent");
  ASSERT_NE(rival, 0) << "the shipped team 1 has a rival";
  db::Database* d = db::selectMainDatabase();
  const db::RecordList links =
      d->findTable(d->whereTrue(), "leagueteamlinks").select(db::EqualPredicate("teamid", rival));
  ASSERT_GT(links.size(), 0);
  struct Case {
    const char* request;
    int league, team;
  };
  const Case cases[] = {
      {"data_rival?team=1", links[0].getInt("leagueid"), rival},
      {"data_rival?team=987654", 13, 11},
      {"data_rival", 13, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(ask(c.request),
              (Reply{{"rival_league", std::to_string(c.league)}, {"rival_team", std::to_string(c.team)}}));
  }
}

std::string g_existing;
// A team's own kit archive when the data has one, else the shared kits; the
// link feature's teams counted from its two leagues.
TEST_F(FeLists, KitMovieAndLinkTeams) {
  CONFIG_setString("FE_DIR", "data/gui/");
  static const FeShellServices kShell{nullptr, [](const char* path) { return g_existing == path; }};
  FE_setShellServices(&kShell);
  g_existing = "data/gui/kits/k5.big";
  EXPECT_EQ(ask("data_kits?team=5"), (Reply{{"kitName", "kits/k5"}, {"kitTotal", "2"}}));
  EXPECT_EQ(ask("data_kits?team=6"), (Reply{{"kitName", "kits/trelis"}, {"kitTotal", "2"}}));
  FE_setShellServices(nullptr);
  EXPECT_EQ(ask("data_kits?team=5"), (Reply{{"kitName", "kits/trelis"}, {"kitTotal", "2"}}));
  EXPECT_EQ(ask("data_trelis_teams"), (Reply{{"num_trelis_teams", "0"}}));
}

// A team's third kits count once the current profile has completed the
// team (its league won through), not before and not for a team without one.
TEST_F(FeLists, ThirdKitsCountOnceTheProfileHasCompletedTheTeam) {
  GUI::ProfileServices services{};
  services.teamsOfLeague = [](std::int32_t league, std::int32_t* out, std::int32_t max) {
    return static_cast<std::int32_t>(TM::DebugDB::instance()->teamsOfLeague(league, out, max, false));
  };
  GUI::PROFILES_setServices(&services);
  GUI::ProfileManager::instance()->reset();
  GUI::Profile* profile = GUI::ProfileManager::instance()->current();
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(Trelis::Db::insert("teamkits", Trelis::Db::keys("teamid", 1, "kittype", 3)));
  EXPECT_EQ(ask("data_kits?team=1").at("kitTotal"), "2");
  profile->award(48 + GUI::PROFILE_leagueIndex(13), 13);
  ASSERT_TRUE(profile->completed(1));
  ASSERT_TRUE(profile->completed(11));
  EXPECT_EQ(ask("data_kits?team=1").at("kitTotal"), "3");
  EXPECT_EQ(ask("data_kits?team=11").at("kitTotal"), "2");
  GUI::ProfileManager::instance()->reset();
  GUI::PROFILES_setServices(nullptr);
}

// A team's players on the pitch in position order with the positions' short
// names; substitutes and reserves (position 32 and up) are left out.
TEST_F(FeLists, StartingElevenInPositionOrder) {
  const Reply r = ask("data_starting11?teamId=1");
  EXPECT_EQ(number(r, "team_prestige"), rows("teams", "teamid", 1)[0].getInt("teamprestige"));
  const db::RecordList links = rows("teamplayerlinks", "teamid", 1);
  std::vector<int> positions;
  for (std::int32_t i = 0; i < links.size(); ++i)
    if (links[i].getInt("position") < 32) positions.push_back(links[i].getInt("position"));
  std::sort(positions.begin(), positions.end());
  ASSERT_EQ(positions.size(), 11u);
  ASSERT_EQ(number(r, "num_players"), 11);
  EXPECT_EQ(r.size(), 2u + 2 * 11);
  EXPECT_EQ(r.at("pos1"), "GK");
  for (int n = 1; n <= 11; ++n) {
    EXPECT_EQ(r.at(key("pos", n)), GUI::Language::instance()->getText(600 + positions[n - 1]).c_str());
    EXPECT_FALSE(r.at(key("team_name", n)).empty());
  }
  EXPECT_EQ(ask("data_starting11?teamId=987654"), (Reply{{"team_prestige", "0"}, {"num_players", "0"}}));
}

// The backdrops: the team's own when the data has them, else the league's;
// the team asked for, else the profile's supported team.
TEST_F(FeLists, BackgroundOfTheAskedOrTheSupportedTeam) {
  CONFIG_setString("FE_DIR", "data/gui/");
  static const FeShellServices kShell{nullptr, [](const char* path) { return g_existing == path; }};
  FE_setShellServices(&kShell);
  GUI::ProfileManager::instance()->reset();
  GUI::Profile* profile = GUI::ProfileManager::instance()->current();
  ASSERT_NE(profile, nullptr);
  profile->setOptionA(7);
  profile->setOptionB(13);
  struct Case {
    const char* existing;
    const char* request;
    Reply want;
  };
  const Case cases[] = {
      {"", "data_get_background?team=5&league=16", {{"back", "back/bl16"}}},
      {"data/gui/back/b5.big", "data_get_background?team=5&league=16", {{"back", "back/b5"}}},
      {"data/gui/back/bk5.big", "data_get_background?team=5&league=16", {{"kit", "back/bk5"}, {"back", "back/bl16"}}},
      {"", "data_get_background?team=5", {{"back", "back/bl13"}}},
      {"data/gui/back/b7.big", "data_get_background", {{"back", "back/b7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    g_existing = c.existing;
    EXPECT_EQ(ask(c.request), c.want);
  }
  GUI::ProfileManager::instance()->reset();
}

// Chosen attributes of a team's players by surname: positions as text ids,
// surnames as text, columns and virtual attributes as numbers, the cells
// numbered from the offset; an unknown column reads 0.
TEST_F(FeLists, PlayerAttributesAsCellsByAttributeAndPlayer) {
  const Reply r = ask(
      "data_player_attributes?team=1&attriboffset=3&attribute0=surname&attribute1=position&attribute2=_age&"
      "attribute3=jerseynumber&attribute4=nosuchcolumn&attribute6=skipped");
  const db::RecordList links = rows("teamplayerlinks", "teamid", 1);
  const int count = links.size();
  ASSERT_GT(count, 11);
  EXPECT_EQ(number(r, "num_results"), count);
  EXPECT_EQ(r.size(), 1u + 5 * count);
  std::map<int, int> jerseyOfPosition;  // to meet each player again
  for (int i = 0; i < count; ++i) jerseyOfPosition[links[i].getInt("jerseynumber")] = links[i].getInt("position");
  std::string lastSurname;
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    const std::string cell = "_" + std::to_string(k);
    const std::string surname = r.at("d3" + cell);
    EXPECT_LE(lastSurname, surname);
    lastSurname = surname;
    const int jersey = number(r, "d6" + cell);
    ASSERT_EQ(jerseyOfPosition.count(jersey), 1u);
    EXPECT_EQ(r.at("d4" + cell), GUI::Language::tokenText(jerseyOfPosition[jersey]).c_str());
    EXPECT_GT(number(r, "d5" + cell), 15);
    EXPECT_EQ(number(r, "d7" + cell), 0);
    EXPECT_EQ(r.count("d8" + cell) + r.count("d9" + cell), 0u);
  }
  EXPECT_EQ(ask("data_player_attributes?team=987654&attribute0=surname"), (Reply{{"num_results", "0"}}));
}

// A team put into a slot of the team selection, slots counted from 1 across
// the lists; a slot outside them changes nothing.
TEST_F(FeLists, ReplacingATeamFillsItsSlotOfTheSelection) {
  TM::TeamSelect* select = TM::TeamSelect::instance();
  const std::int32_t first[] = {1, 2, 3}, second[] = {4, 5};
  select->setList(0, 3, first, 13);
  select->setList(1, 2, second, 14);
  struct Case {
    const char* argument;
    std::vector<std::int32_t> want;  // lists 0 and 1 after the command
  };
  const Case cases[] = {
      {"leagueId=13&teamId=77&teamIndex=2", {1, 77, 3, 4, 5}},
      {"leagueId=14&teamId=88&teamIndex=5", {1, 77, 3, 4, 88}},
      {"leagueId=13&teamId=99&teamIndex=0", {1, 77, 3, 4, 88}},
      {"leagueId=13&teamId=99&teamIndex=6", {1, 77, 3, 4, 88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_TRUE(GUI::gameCommand("game_replace_team", c.argument));
    std::vector<std::int32_t> got;
    for (int l = 0; l < 2; ++l)
      for (int i = 0; i < select->list(l).count; ++i) got.push_back(select->list(l).teams[i]);
    EXPECT_EQ(got, c.want);
  }
}

// A competition's teams in the team selection's order, named from the
// database, each of prestige 5; a competition the selection does not hold
// has none.
TEST_F(FeLists, ACompetitionsTeamsInTheSelectionsOrder) {
  TM::TeamSelect* select = TM::TeamSelect::instance();
  const std::int32_t teams[3] = {11, 1, 5};
  select->setCompetitionId(3, 4242);
  select->setList(3, 3, teams, 13);
  const Reply r = ask("data_team?tournyid=4242");
  ASSERT_EQ(number(r, "teamTotal"), 3);
  EXPECT_EQ(r.size(), 13u);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::int32_t id = teams[n - 1];
    EXPECT_EQ(number(r, key("teamID", n)), id);
    EXPECT_EQ(r.at(key("teamName", n)), TM::DebugDB::instance()->teamName(id));
    EXPECT_FALSE(r.at(key("teamName", n)).empty());
    EXPECT_EQ(number(r, key("Prestige", n)), 5);
    EXPECT_EQ(number(r, key("league", n)), select->mapId(id));
  }
  // The competition id is asked even with a league beside it.
  EXPECT_EQ(number(ask("data_team?tournyid=4242&league=13"), "teamTotal"), 3);
  EXPECT_EQ(ask("data_team?tournyid=999"), (Reply{{"teamTotal", "0"}}));
  EXPECT_EQ(ask("data_team?tournyid=0"), (Reply{{"teamTotal", "0"}}));
  select->setCompetitionId(3, 0);
}

// The online-service match's two sides: the host's own side at home, the
// guest's away.
TEST_F(FeLists, AnOnlineMatchsSidesByWhoHosts) {
  MM_reset();
  MmMatchSettings& m = MM_matchTeams();
  m.league = 13;
  m.team = 1;
  m.opponentLeague = 14;
  m.opponentTeam = 21;
  MM_setHost(Browser::VARIANT_TRUE);
  EXPECT_EQ(ask("data_zeph_team_league"),
            (Reply{{"homeLeagueId", "13"}, {"homeTeamId", "1"}, {"awayLeagueId", "14"}, {"awayTeamId", "21"}}));
  MM_setHost(0);
  EXPECT_EQ(ask("data_zeph_team_league"),
            (Reply{{"homeLeagueId", "14"}, {"homeTeamId", "21"}, {"awayLeagueId", "13"}, {"awayTeamId", "1"}}));
  MM_reset();
}

}  // namespace
