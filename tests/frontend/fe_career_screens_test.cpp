// The central menu, tables, calendar, simulation and statistics pages'
// handlers over a season of the shipped first division.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "career_fixture.h"
#include "competitions/tm_calendar.h"
#include "competitions/tm_event.h"
#include "competitions/tm_season.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "db/image.h"
#include "db/query.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "frontend/fe_career_sim.h"
#include "frontend/fe_career_stats.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_text.h"
#include "platform/inputcmd.h"

namespace {

using fetest::Reply;
class CareerScreensTest : public fetest::CareerScreens {
 protected:
  // The season's matches played (simulated) up to schedule position n.
  void playTo(int n) {
    TM::Season* s = control()->season();
    while (s->currentMatch() >= 0 && s->position() < n) {
      TM::Fixture f;
      ASSERT_EQ(control()->simulateNext(&f, INT32_MAX), 1);
    }
  }
  static std::string name(std::int32_t team) { return TM::DebugDB::instance()->teamName(team); }
};

TEST(CareerHub, TheGameDateCountsTheSeasonAndItsYear) {
  const struct {
    int day, month, yearOffset, season;
    const char* text;
  } cases[] = {{6, 2, 1, 0, "7 / 3 / 2004"}, {0, 7, 0, 0, "1 / 8 / 2003"}, {30, 11, 0, 2, "31 / 12 / 2005"}};
  for (const auto& c : cases) {
    TM::Fixture f{};
    f.day = static_cast<std::uint8_t>(c.day);
    f.month = static_cast<std::uint8_t>(c.month);
    f.yearOffset = static_cast<std::uint8_t>(c.yearOffset);
    f.seasonNumber = static_cast<std::uint8_t>(c.season);
    EXPECT_STREQ(CAREER_gameDate(f).c_str(), c.text);
  }
}

// Without a league the team list is the running season's teams, by name
// without regard to case, each of prestige 5; with no season it is empty.
TEST_F(CareerScreensTest, TheTeamListWithoutALeagueIsTheSeasonsTeams) {
  EXPECT_EQ(ask("data_team"), (Reply{{"teamTotal", "0"}}));
  startSeason();
  const Reply r = ask("data_team");
  std::vector<std::int32_t> teams(TM::Season::MAX_TEAMS);
  const int count = control()->leagueTeams(teams.data());
  ASSERT_EQ(r.at("teamTotal"), std::to_string(count));
  ASSERT_GT(count, 10);
  for (int n = 1; n <= count; ++n) {
    const std::string at = std::to_string(n);
    EXPECT_EQ(r.at("teamName" + at), name(std::stoi(r.at("teamID" + at))));
    EXPECT_EQ(r.at("Prestige" + at), "5");
    if (n > 1) {
      EXPECT_LE(strcasecmp(r.at("teamName" + std::to_string(n - 1)).c_str(), r.at("teamName" + at).c_str()), 0);
    }
  }
  EXPECT_EQ(r.at("league1"), std::to_string(TM::TeamSelect::instance()->mapId(std::stoi(r.at("teamID1")))));
}

// The central menu names the user's first fixture, writes its set-up, puts
// the pad on the user's side and brings the menus back to itself after the
// match; asking again is the same fixture until it is played.
TEST_F(CareerScreensTest, TheCentralMenuPreparesTheNextFixture) {
  startSeason();
  FE_nextPage.assign("");
  const Reply r = ask("data_menu1_central");
  const int home = number(r, "hometeamid"), away = number(r, "awayteamid");
  ASSERT_TRUE(home == 1 || away == 1) << home << " " << away;
  EXPECT_EQ(r.at("hometeamname"), name(home));
  EXPECT_EQ(r.at("awayTeamName"), name(away));
  EXPECT_EQ(r.at("homeleagueName"), "English First Division");
  EXPECT_EQ(number(r, "homeleagueId"), 13);
  EXPECT_EQ(r.at("cupname"), "Dummy");
  EXPECT_EQ(r.count("end_of_year"), 0u);
  EXPECT_EQ(CONFIG_getInt("HOME_TEAM"), home);
  EXPECT_EQ(CONFIG_getInt("AWAY_TEAM"), away);
  EXPECT_GE(CONFIG_getInt("LIGHTING"), 0);
  EXPECT_LE(CONFIG_getInt("LIGHTING"), 2);
  EXPECT_EQ(INPUTSEL_sideCount(home == 1 ? 0 : 1), 1);
  EXPECT_EQ(INPUTSEL_sideCount(home == 1 ? 1 : 0), 0);
  EXPECT_STREQ(FE_nextPage.c_str(), CAREER_HUB_PAGE);
  FE_nextPage.assign("");
  EXPECT_EQ(ask("data_menu1_central"), r);
  // The season played out: the fixed texts and the season's end.
  playTo(INT_MAX);
  const Reply end = ask("data_menu1_central");
  EXPECT_EQ(number(end, "end_of_year"), 1);
  EXPECT_EQ(end.at("gameDate"), "  ");
  EXPECT_EQ(end.size(), 5u);
}

// The league table: rows level on points, goal difference and goals in name
// order with letter case ignored, the rest by points; every row's figures add
// up.
TEST_F(CareerScreensTest, TheLeagueTableInItsOrder) {
  startSeason();
  const Reply comps = ask("data_table_comp");
  ASSERT_EQ(number(comps, "num_comp"), 1);
  EXPECT_EQ(comps.at("name1"), "English First Division");
  EXPECT_EQ(number(comps, "group_type1_1"), 1);
  for (const int played : {0, 4}) {
    SCOPED_TRACE(played);
    playTo(played * 10);
    const Reply t = ask("data_table_stats?comp_index=1&group=1");
    ASSERT_EQ(number(t, "table_num"), 20);
    ASSERT_EQ(number(t, "table_attributeTotal"), 20);
    auto column = [&](int j, int i) { return number(t, key(("table_" + t.at(key("table_attribute", j))).c_str(), i)); };
    for (int i = 1; i <= 20; ++i) {
      EXPECT_EQ(number(t, key("number", i)), i);
      if (played > 0) {
        EXPECT_EQ(column(1, i), played);
      }
      EXPECT_EQ(column(2, i) + column(3, i) + column(4, i), column(1, i));
      EXPECT_EQ(column(5, i), 3 * column(2, i) + column(3, i));
      EXPECT_EQ(column(8, i), column(6, i) - column(7, i));
      if (i == 1) continue;
      const std::vector<int> above = {column(5, i - 1), column(8, i - 1), column(6, i - 1)};
      const std::vector<int> here = {column(5, i), column(8, i), column(6, i)};
      EXPECT_GE(above, here) << i;
      if (above == here) {
        EXPECT_LT(strcasecmp(t.at(key("table_name", i - 1)).c_str(), t.at(key("table_name", i)).c_str()), 0) << i;
      }
    }
  }
  // Groups the season does not have answer nothing.
  for (const char* bad : {"data_table_stats?comp_index=2&group=1", "data_table_stats?comp_index=1&group=0",
                          "data_table_stats?comp_index=-5&group=99999", "data_table_stats"})
    EXPECT_EQ(raw(bad), "") << bad;
}

// A cup's rounds are result lists: an unplayed tie shows the not-played
// text, a played one its score.
TEST_F(CareerScreensTest, ACupsRoundsAreResultLists) {
  MATH_seedRandom(3);
  command("game_mode_select", "tournament");
  command("game_league", "mode=tournament&team_num=1&teamid1=1&leagueid=201");
  ASSERT_NE(control()->season(), nullptr);
  const Reply comps = ask("data_table_comp");
  ASSERT_GE(number(comps, "group_num1"), 1);
  EXPECT_EQ(number(comps, "group_type1_1"), 2);
  const std::string notPlayed = GUI::Language::instance()->getText(7187).c_str();
  auto unplayed = [&](const Reply& r) {
    int n = 0;
    for (int i = 1; i <= number(r, "table_num"); ++i) {
      if (r.at(key("group_score", i)) == notPlayed) {
        ++n;
        EXPECT_EQ(r.count(key("group_home_score", i)), 0u);
      } else {
        EXPECT_NE(r.at(key("group_score", i)).find(" - "), std::string::npos) << r.at(key("group_score", i));
      }
    }
    return n;
  };
  Reply r = ask("data_table_stats?comp_index=1&group=1");
  ASSERT_GT(number(r, "table_num"), 0);
  EXPECT_GT(unplayed(r), 0);  // the user's tie at least
  playTo(number(r, "table_num"));
  r = ask("data_table_stats?comp_index=1&group=1");
  EXPECT_EQ(unplayed(r), 0);
}

TEST_F(CareerScreensTest, TheCalendarOfTheUsersClub) {
  startSeason();
  const Reply month = ask("team_fixtures_get_current_month?teamid=1");
  EXPECT_EQ(number(month, "year"), 2003);
  EXPECT_EQ(number(month, "current_season"), 0);
  const int m = number(month, "month");
  // Teams outside the stage.
  EXPECT_EQ(raw("team_fixtures_get_current_month?teamid=999999"), "year=2003&month=7");
  EXPECT_EQ(raw("team_fixtures?team=999999"), "");
  EXPECT_EQ(raw("team_fixtures_month?team=999999&month=7&year=2003"), "");
  EXPECT_EQ(raw("team_fixtures_more_games_this_week?team=999999&gamenumber=0"), "moregames=0");
  EXPECT_EQ(number(ask("team_fixtures_teamlist"), "numteams"), 20);

  // The first month: every listed day has its opponent and the day's last game.
  Reply cal = ask("team_fixtures_month?team=1&year=2003&month=" + std::to_string(m));
  int firstDay = 0, matches = 0;
  for (int n = 1; n <= 31; ++n) {
    if (!cal.count(key("game", n))) continue;
    ++matches;
    if (!firstDay) firstDay = n;
    EXPECT_TRUE(cal.at(key("game", n)) == "h" || cal.at(key("game", n)) == "a");
    EXPECT_EQ(cal.at(key("opname", n)), name(number(cal, key("opid", n))));
    EXPECT_EQ(cal.count(key("res", n)), 0u);
  }
  ASSERT_GT(matches, 0);
  // Its day: the club's match among the day's ten.
  const std::string day = "year=0&month=" + std::to_string(m + 1) + "&day=" + std::to_string(firstDay);
  const Reply view = ask("data_view_matches?" + day);
  EXPECT_EQ(number(view, "match_num"), 10);
  EXPECT_EQ(view.at("league_name"), "English First Division");
  const Reply mine = ask("data_upcoming_matches?" + day + "&teamid=1");
  EXPECT_TRUE(number(mine, "homeID") == 1 || number(mine, "awayID") == 1);
  // A day without matches, and days off the calendar.
  for (const char* empty : {"year=0&month=1&day=1", "year=7&month=3&day=2", "year=0&month=13&day=1",
                            "year=0&month=8&day=0"}) {
    SCOPED_TRACE(empty);
    const Reply none = ask(std::string("data_view_matches?") + empty);
    EXPECT_EQ(number(none, "match_num"), 0);
    EXPECT_EQ(none.size(), 3u);
    EXPECT_EQ(ask(std::string("data_upcoming_matches?") + empty + "&teamid=1").size(), 1u);
  }
  // Once played the days show results, one of w, d and l each.
  playTo(200);
  int results = 0;
  for (int mm = 0; mm < 12; ++mm)
    for (int y : {2003, 2004}) {
      cal = ask("team_fixtures_month?team=1&year=" + std::to_string(y) + "&month=" + std::to_string(mm));
      for (int n = 1; n <= 31; ++n)
        if (cal.count(key("res", n))) {
          const std::string res = cal.at(key("res", n));
          EXPECT_TRUE(res == "w" || res == "d" || res == "l") << res;
          ++results;
        }
    }
  EXPECT_GE(results, 19);
}

// Whether more of the club's games fall in the week of a game: the league
// plays once a week, so never; past the club's last game the season moves on.
TEST_F(CareerScreensTest, MoreGamesThisWeek) {
  startSeason();
  const Reply cal = ask("team_fixtures_month?team=1&year=2003&month=" +
                        std::to_string(number(ask("team_fixtures_get_current_month?teamid=1"), "month")));
  int game = -1;
  for (int n = 1; n <= 31 && game < 0; ++n)
    if (cal.count(key("opgamenumber", n))) game = number(cal, key("opgamenumber", n));
  ASSERT_GE(game, 0);
  EXPECT_EQ(raw("team_fixtures_more_games_this_week?team=1&gamenumber=" + std::to_string(game)), "moregames=0");
  // Past the club's last game the season moves on: to the next match while
  // one is left, and a season played out answers that none is.
  EXPECT_EQ(raw("team_fixtures_more_games_this_week?team=1&gamenumber=100000"), "moregames=0");
  playTo(INT_MAX);
  EXPECT_EQ(raw("team_fixtures_more_games_this_week?team=1&gamenumber=100000"), "moregames=2");
}

TEST(CareerSimulation, TheScoreCountUp) {
  const struct {
    int home, away, frames;
    std::vector<std::pair<int, int>> pairs;
  } cases[] = {
      {3, 1, 2, {{0, 0}, {3, 1}}},
      {3, 1, 4, {{0, 0}, {1, 1}, {2, 1}, {3, 1}}},
      {0, 0, 3, {{0, 0}, {0, 0}, {0, 0}}},
      {2, 5, 8, {{0, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 5}, {2, 5}}},
  };
  for (const auto& c : cases) {
    std::int32_t out[8][2] = {};
    CAREER_scoreCountUp(c.home, c.away, c.frames, out);
    for (int i = 0; i < c.frames; ++i) {
      EXPECT_EQ(out[i][0], c.pairs[i].first) << c.home << "-" << c.away << " frame " << i;
      EXPECT_EQ(out[i][1], c.pairs[i].second) << c.home << "-" << c.away << " frame " << i;
    }
  }
}

// Simulating to a chosen day: the weeks that pass, one game a poll with its
// count-up, and a poll past the run that answers no games.
TEST_F(CareerScreensTest, SimulatingToADay) {
  startSeason();
  TM::Season* s = control()->season();
  const TM::SeasonMatch& first = s->match(s->currentMatch());
  struct Day {
    int offset;
    int weeks;
  };
  for (const Day d : {Day{0, 0}, Day{13, 1}, Day{14, 2}}) {
    // The date d days after the first match day.
    const std::int32_t n = CAREER_dateToDay(2003 + first.yearOffset, first.month + 1, first.day + 1) + d.offset;
    const CareerDate date = CAREER_dayToDate(n);
    const Reply c = ask("data_confirm_simulation?year=" + std::to_string(date.year - 2003) + "&month=" +
                        std::to_string(date.month) + "&day=" + std::to_string(date.day));
    EXPECT_EQ(CAREER_simulation().weeksToPass, d.weeks) << d.offset;
    EXPECT_FALSE(c.at("date_string").empty());
    EXPECT_EQ(c.count("teamidhome"), d.offset % 7 == 0 ? 1u : 0u) << d.offset;
  }
  // The first match day's games, polled one by one.
  // (the start played the day's matches before the club's)
  const std::int32_t last = control()->lastOrderOnDate(first.date);
  const int games = last - first.order + 1;
  ASSERT_GT(games, 0);
  command("game_simulate_matches", "gamenumber=" + std::to_string(last));
  EXPECT_EQ(CAREER_simulation().gamesInRun, games);
  for (int g = 0; g < games; ++g) {
    const Reply p = ask("data_simulating_matches");
    EXPECT_EQ(number(p, "total_games"), games);
    EXPECT_EQ(number(p, "total_scores"), 2 * games);
    ASSERT_EQ(number(p, "score_num"), 2);
    EXPECT_EQ(number(p, "scorehome0"), 0);
    EXPECT_EQ(number(p, "scoreaway0"), 0);
    EXPECT_EQ(p.at("otresult"), "OT win");
  }
  const Reply after = ask("data_simulating_matches");
  EXPECT_EQ(number(after, "total_games"), 0);
  EXPECT_EQ(number(after, "score_num"), 0);
  EXPECT_EQ(s->position(), 10);  // the whole first match day
}

// With the events' debug mode a run's games but the last are simulated at
// the start and the first poll reports the last.
TEST_F(CareerScreensTest, DebugModeSimulatesAllButTheLastAtOnce) {
  startSeason();
  TM::Season* s = control()->season();
  const int start = s->position();
  const std::int32_t target = s->match(s->currentMatch()).order + 4;
  TM::Event::instance()->setDebugFlags(1);
  command("game_simulate_matches", "gamenumber=" + std::to_string(target));
  TM::Event::instance()->setDebugFlags(0);
  EXPECT_EQ(s->position(), start + 4);
  EXPECT_EQ(CAREER_simulation().gamesInRun, 1);
  EXPECT_EQ(number(ask("data_simulating_matches"), "total_games"), 1);
  EXPECT_EQ(s->position(), start + 5);
}

TEST(CareerStatistics, PlayerRowsDerivedAndSorted) {
  CareerPlayerStats none{};
  none.yellow = 3;
  none.red = 1;
  const CareerPlayerRow blank = CAREER_playerRow(none);
  for (int k = 0; k < CAREER_PLAYER_COLUMNS; ++k) EXPECT_EQ(blank.values[k], k == 6 ? 3 : k == 7 ? 1 : 0) << k;
  CareerPlayerStats p{};
  p.hasStats = true;
  p.games = 4;
  p.goals = 3;
  p.shots = 12;
  p.passesDone = 9;
  p.passes = 0;
  p.tackles = 8;
  p.tacklesWon = 6;
  const CareerPlayerRow row = CAREER_playerRow(p);
  EXPECT_EQ(row.values[5], 0);   // no passes tried
  EXPECT_EQ(row.values[10], 75);
  EXPECT_EQ(row.values[11], 25);
  std::vector<CareerPlayerRow> rows = {{1, "bravo", {}}, {2, "Alpha", {}}, {3, "charlie", {}}, {4, "Delta", {}}};
  rows[3].values[1] = 5;
  CAREER_sortPlayerRows(&rows, 1);
  EXPECT_EQ(rows[0].id, 4);
  EXPECT_EQ(rows[1].name, "Alpha");
  EXPECT_EQ(rows[2].name, "bravo");
  EXPECT_EQ(rows[3].name, "charlie");
}

TEST(CareerStatistics, TeamRowsPerGameAndPercentages) {
  CareerTeamStats t{};
  t.saves = 3;
  t.homeConceded = 1;
  t.shots = 10;
  t.onTarget = 4;
  t.homeScored = 2;
  CareerTeamRow raw = CAREER_teamRow(t);  // 0 games: the totals
  EXPECT_FLOAT_EQ(raw.values[23], 75.0f);
  EXPECT_FLOAT_EQ(raw.values[1], 10.0f);
  EXPECT_FLOAT_EQ(raw.values[3], 20.0f);
  EXPECT_FLOAT_EQ(raw.values[4], 40.0f);
  t.games = 2;
  const CareerTeamRow perGame = CAREER_teamRow(t);
  EXPECT_FLOAT_EQ(perGame.values[1], 5.0f);
  EXPECT_FLOAT_EQ(perGame.values[3], 20.0f);  // percentages stay undivided
  EXPECT_FLOAT_EQ(perGame.values[23], 75.0f);
}

// The statistics pages on the shipped data: every club of the season once,
// ordered by the column asked for; a column outside the range sorts by the
// first.
TEST_F(CareerScreensTest, StatisticsPages) {
  startSeason();
  playTo(30);
  for (const char* column : {"statcolumn=2", "statcolumn=0", "statcolumn=99", ""}) {
    SCOPED_TRACE(column);
    const Reply r = ask(std::string("data_stats_team?") + column);
    ASSERT_EQ(number(r, "team_num"), 20);
    EXPECT_EQ(number(r, "team_attributeTotal"), 24);
    const int s = std::string(column) == "statcolumn=2" ? 2 : 1;
    const std::string cap = r.at(key("team_attribute", s));
    for (int i = 2; i <= 20; ++i)
      EXPECT_GE(std::stod(r.at(cap + std::to_string(i - 1))), std::stod(r.at(cap + std::to_string(i))));
  }
  const Reply players = ask("data_stats_player?statcolumn=2&team=1");
  ASSERT_GT(number(players, "player_num"), 10);
  EXPECT_EQ(number(players, "player_attributeTotal"), 13);
  const std::string goals = players.at("player_attribute2");
  for (int i = 2; i <= number(players, "player_num"); ++i)
    EXPECT_GE(number(players, goals + std::to_string(i - 1)), number(players, goals + std::to_string(i)));
  EXPECT_FALSE(players.at("player_name1").empty());
  // Each row's shirt number and position are its link to the club's.
  DB::PELUX::Database* d = DB::PELUX::selectMainDatabase();
  ASSERT_NE(d, nullptr);
  const DB::PELUX::RecordList links =
      d->findTable(d->where(DB::PELUX::Condition("teamid", 0, 1)), "teamplayerlinks").selectAll();
  ASSERT_EQ(links.size(), number(players, "player_num"));
  std::set<std::string> positions;
  for (int i = 1; i <= number(players, "player_num"); ++i) {
    bool linked = false;
    for (std::int32_t k = 0; k < links.size() && !linked; ++k) {
      if (links[k].getInt("playerid") != number(players, key("player_dbid", i))) continue;
      linked = true;
      EXPECT_EQ(players.at(key("player_number", i)), std::to_string(links[k].getInt("jerseynumber")));
      EXPECT_EQ(players.at(key("player_pos", i)), GUI_languageString(600 + links[k].getInt("position"), 0).c_str());
    }
    EXPECT_TRUE(linked) << i;
    positions.insert(players.at(key("player_pos", i)));
  }
  EXPECT_GT(positions.size(), 3u);
  EXPECT_EQ(number(ask("data_stats_player?team=999999"), "player_num"), 0);
}

}  // namespace

namespace {

// A career's objectives and summary: the offer while the season runs; at the
// season's end the first request turns it into the next season, once.
TEST_F(CareerScreensTest, CareerObjectivesRollOverOnceAndTheSummary) {
  EXPECT_EQ(raw("data_career_summary"), "");
  startSeason(5, "career");
  Reply o = ask("data_career_objectives");
  const int count = number(o, "obj_num");
  ASSERT_GT(count, 0);
  EXPECT_EQ(number(o, "obj_num_teams"), 1);
  EXPECT_EQ(o.at("obj_teamname"), name(1));
  EXPECT_EQ(o.at("obj_leaguename"), "English First Division");
  for (int i = 1; i <= count; ++i) {
    EXPECT_FALSE(o.at(key("obj_name", i)).empty());
    EXPECT_EQ(number(o, key("obj_complete", i)), 1);
  }
  const Reply summary = ask("data_career_summary");
  EXPECT_EQ(number(summary, "teamId"), 1);
  EXPECT_EQ(number(summary, "leagueId"), 13);
  EXPECT_EQ(summary.at("teamName"), name(1));
  EXPECT_EQ(summary.at("managerName"), control()->career().managerName());
  EXPECT_EQ(number(summary, "weeklybudget"), control()->career().weekBudget());
  EXPECT_EQ(number(summary, "prestigeM"), control()->career().prestigeLevel() + 1);
  // 35 of the week's prestige spent; an objective achieved.
  TM::CareerManagerImpl& career = control()->career();
  career.spend(35);
  career.record().objectives[0].status = 2;
  const Reply spent = ask("data_career_summary");
  EXPECT_EQ(number(spent, "weeklybudget"), career.weekBudget());
  EXPECT_EQ(spent.at("prestigeSpent"), GUI_languageString(9277, 35).c_str());
  EXPECT_EQ(spent.at("prestigeBudget"), GUI_languageString(9277, career.weekBudget() - 35).c_str());
  o = ask("data_career_objectives");
  EXPECT_EQ(number(o, "obj_complete1"), 2);
  for (int i = 2; i <= count; ++i) EXPECT_EQ(number(o, key("obj_complete", i)), 1);

  playTo(INT_MAX);
  control()->seasonEnd();
  ASSERT_TRUE(control()->seasonEnded());
  o = ask("data_career_objectives");
  EXPECT_EQ(control()->seasonCount(), 1);
  EXPECT_EQ(o.count("obj_num_teams"), 0u);
  EXPECT_FALSE(control()->seasonEnded());
  o = ask("data_career_objectives");
  EXPECT_EQ(control()->seasonCount(), 1);
  EXPECT_EQ(number(o, "obj_num_teams"), 1);
}

}  // namespace
