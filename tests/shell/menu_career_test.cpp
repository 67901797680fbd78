// A career through the competition pages, the shipped data and the game as it
// ships, driven by keys: a career with the first club of the second division,
// the week's training set to standard (the prestige budget pays its cost), the
// team's formation and penalty taker changed, a player of the next opponent
// bid for until his club accepts (he joins the squad list and the money falls
// by the fee), and the first fixture played to its end: the match's own team
// page names the chosen taker, and the league table counts the game. A second
// career simulates its season to the end from the calendar, reads the
// season's news and rolls over into the next season.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCompetitionsRow = 6;
// The months of a season with matches of the club, and the frames the
// simulation page is given for one month's games (one game a frame; a month
// of the second division holds some 70 at most).
constexpr int kSeasonMonths = 12;
constexpr int kSimFrames = 300;
#define SETTLE "+200"
// The frames a page is given before its picture (its rows filled), and the
// frames it is held for at least: the picture of the front end's frame list
// comes within the list's step after the first.
constexpr int kPageSettle = 20;
#define PAGE_HELD "+30"

using menuscript::keys;
using menuscript::replies;

// A money text ("12.5 M": millions, a point, tenths of a million; a
// negative amount carries its sign on both parts) in tenths of a million.
int tenths(const std::string& money) {
  const std::size_t point = money.find('.');
  EXPECT_NE(point, std::string::npos) << money;
  if (point == std::string::npos) return 0;
  return std::stoi(money.substr(0, point)) * 10 + std::stoi(money.substr(point + 1));
}

class MenuCareer : public MenuScriptFixture {
 protected:
  MenuCareer() : MenuScriptFixture("kova_menu_career_") {}
};

TEST_F(MenuCareer, TrainingTeamATransferAndTheMatch) {
  const fs::path shots = root_ / "shots";
  fs::create_directories(shots);
  const std::string steps =
      menuscript::careerToCentralMenu() + "+10\n" + keys("down", 6) + "+6 key select\n"
      "# training: from none to standard\n"
      "+0 wait page comp/09_career\n+10 key select\n"
      "+0 wait page comp/10_train\n+10 key left\n+10 shot " + (shots / "train.png").string() + "\n"
      "+6 key back\n"
      "# the team: the next formation, then the next penalty taker\n"
      "+0 wait page comp/09_career\n+10 key down\n+6 key down\n+6 key select\n"
      "+0 wait page comp/12_team\n+10 key right\n+10 key down\n+6 key right\n"
      "+10 shot " + (shots / "team.png").string() + "\n+6 key back\n"
      "# the market: the twelfth player of the next opponent, bid for at two millions\n"
      "# over his value, again until accepted\n"
      "+0 wait page comp/09_career\n+10 key down\n+6 key select\n"
      "+0 wait page comp/11_market\n" PAGE_HELD "\n" +
      keys("down", 11) + "+6 key select\n" + keys("right", 2) + keys("select", 4) +
      "+10 shot " + (shots / "bought.png").string() + "\n"
      "+6 key back\n+6 key back\n"
      "# the squad with the new player, then the first fixture\n"
      "+0 wait page comp/09_career\n+10 key down\n+6 key down\n+6 key select\n"
      "+0 wait page comp/12_team\n+20 key back\n"
      "+0 wait page comp/09_career\n+10 key back\n"
      "# the first fixture, played to its end: at half time the pause page's\n"
      "# team page (the sixth row) shows the home side, then the away side; then\n"
      "# Resume (the first row, up as far as it goes); the full-time page (or the\n"
      "# draw page) and its Continue (the first row of either)\n"
      "+0 wait page comp/04_hub\n+10 key select\n"
      "+0 wait page pause/B1_pause\n+20\n" + keys("down", 5) + "+6 key select\n"
      "+0 wait page pause/B10_team\n+20 key right\n+20 shot " + (shots / "matchteam.png").string() + "\n"
      "+6 key back\n+0 wait page pause/B1_pause\n+20\n" + keys("up", 6) + "+6 key select\n"
      "+0 wait page pause/B14a_drw|pause/B14b_fnl\n+20 key select\n"
      "# back at the central menu: the tables (the third row)\n"
      "+0 wait page comp/04_hub\n+20 key down\n+6 key down\n+6 key select\n"
      "+0 wait page comp/05_table\n" PAGE_HELD " key back\n"
      "+0 wait page comp/04_hub\n+20\n" +
      keys("down", 5) + "+6 key select\n+0 wait page main/01_main\n" + programtest::kMainMenuToQuit;
  const fs::path frames = root_ / "frames";
  std::vector<std::string> args = programtest::plainMatchPicture(frontEndPictures(frames));
  args.insert(args.end(), {"-SIMRAND_SEED=7", "-HALF_SECONDS=10", "-NO_EXTRA_TIME=1"});
  runScript("career", steps, args);
  const std::vector<std::string> log = this->log("career");
  EXPECT_NE(std::find(log.begin(), log.end(), "command game_league?mode=career&teamid=49&leagueid=14"), log.end());

  // Training: standard's cost taken from the week's budget.
  const auto train = replies(log, "data_team_train");
  ASSERT_GE(train.size(), 2u);
  EXPECT_EQ(train.front().at("training_index"), "3");
  EXPECT_EQ(train.back().at("training_index"), "2");
  EXPECT_EQ(std::stoi(train.back().at("weeklybudget")),
            std::stoi(train.front().at("weeklybudget")) + std::stoi(train.front().at("training_none")) -
                std::stoi(train.front().at("training_standard")));

  // The team: another formation and another penalty taker stored.
  const auto tactics = replies(log, "data_tm_fe_tactics?team=49");
  ASSERT_GE(tactics.size(), 2u);
  EXPECT_NE(tactics.front().at("formation"), tactics.back().at("formation"));
  const auto takers = replies(log, "data_tm_fe_kick?team=49");
  ASSERT_GE(takers.size(), 2u);
  EXPECT_NE(takers.front().at("kicker_dbid4"), takers.back().at("kicker_dbid4"));

  // The transfer: a bid accepted, the player in the squad list, the money
  // down by the fee.
  const auto bios = replies(log, "data_player_bio?");
  ASSERT_FALSE(bios.empty());
  const auto accepted = replies(log, "data_submit_accept?");
  ASSERT_EQ(accepted.size(), 1u) << "no bid was accepted";
  EXPECT_EQ(accepted[0].at("teamID"), "49");
  std::string bought;
  for (const std::string& l : log)
    if (l.rfind("data data_player_bio?playerID=", 0) == 0) bought = l.substr(30, l.find('&') - 30);
  const auto squads = replies(log, "data_team_bio?team_id=49");
  ASSERT_FALSE(squads.empty());
  bool listed = false;
  for (const auto& [k, v] : squads.back())
    listed |= k.rfind("d99_", 0) == 0 && v == bought;
  EXPECT_TRUE(listed) << bought;
  // The fee the accepting request sent, and the money the last bio before it
  // showed: the money after the move is that less the fee.
  const auto accept = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("data data_submit_accept?", 0) == 0;
  });
  ASSERT_NE(accept, log.end());
  const auto offered = MenuScriptFixture::pairs(accept->substr(24, accept->find(" => ") - 24));
  const auto part = [&offered](const char* k) { return offered.count(k) ? std::stoi(offered.at(k)) : 0; };
  const int fee = part("integer") * 10 + part("fraction");
  const auto before = replies(std::vector<std::string>(log.begin(), accept), "data_player_bio?");
  ASSERT_FALSE(before.empty());
  EXPECT_GT(fee, 0);
  EXPECT_EQ(tenths(accepted[0].at("transferBudget")), tenths(before.back().at("transferBudget")) - fee)
      << before.back().at("transferBudget") << " less " << fee << " tenths";

  // The pages drew their rows: the market's 14 players (in the front end's
  // frame list's picture after the first wait for the page), the training
  // costs.
  const std::vector<int> market = pageFrames("career", "comp/11_market");
  ASSERT_FALSE(market.empty());
  EXPECT_EQ(menuscript::rowsWithLightText(pictureAfter(frames, market[0], kPageSettle), 167, 367, 100, 14, 18), 14);
  EXPECT_EQ(menuscript::rowsWithLightText(shots / "train.png", 157, 697, 182, 1, 26), 1);
  EXPECT_EQ(menuscript::rowsWithLightText(shots / "train.png", 437, 697, 280, 1, 26), 1);
  EXPECT_GE(menuscript::rowsWithLightText(shots / "team.png", 157, 397, 146, 15, 18), 11);

  // The match: the club's side names the penalty taker chosen on the team page.
  // The fixture is the one the central menu named last before the start.
  const auto start = std::find(log.begin(), log.end(), "command game_start=1");
  ASSERT_NE(start, log.end()) << "the match was not started";
  const auto hub = replies(std::vector<std::string>(log.begin(), start), "data_menu1_central");
  ASSERT_FALSE(hub.empty());
  const int side = hub.back().at("hometeamid") == "49" ? 0 : 1;
  ASSERT_TRUE(side == 0 || hub.back().at("awayteamid") == "49");
  const auto matchTakers = replies(log, "data_tm_kick?team=" + std::to_string(side));
  ASSERT_FALSE(matchTakers.empty()) << "the match's team page was not shown";
  EXPECT_EQ(matchTakers.back().at("kicker_dbid4"), takers.back().at("kicker_dbid4"));
  // The match's line-up: eleven on the pitch, the taker among the candidates.
  const auto lineUp = replies(log, "data_tm_sub?team=" + std::to_string(side));
  ASSERT_FALSE(lineUp.empty());
  int onPitch = 0;
  for (int i = 0; lineUp.back().count("player_pos" + std::to_string(i)); ++i)
    onPitch += lineUp.back().at("player_pos" + std::to_string(i)) != "$632";
  EXPECT_EQ(onPitch, 11);
  bool candidate = false;
  const auto& kick = matchTakers.back();
  for (int n = 1; kick.count("player_dbid" + std::to_string(n)); ++n)
    candidate |= kick.at("player_dbid" + std::to_string(n)) == kick.at("kicker_dbid4");
  EXPECT_TRUE(candidate);

  // The match played out: the full-time page's Continue, then the club's
  // row of the league table counts one game played, that game's points.
  const auto final = std::find(start, log.end(), "command game_final=continue");
  ASSERT_NE(final, log.end()) << "the match did not reach its end";
  const auto tables = replies(std::vector<std::string>(final, log.end()), "data_table_stats?comp_index=1&group=1");
  ASSERT_EQ(tables.size(), 1u) << "the table was not shown after the match";
  const auto& table = tables[0];
  const std::string club = side == 0 ? hub.back().at("hometeamname") : hub.back().at("awayTeamName");
  const auto column = [&table](int k) { return "table_" + table.at("table_attribute" + std::to_string(k)); };
  int clubRows = 0;
  for (int i = 1; table.count("table_name" + std::to_string(i)); ++i) {
    if (table.at("table_name" + std::to_string(i)) != club) continue;
    ++clubRows;
    const auto value = [&](int k) { return std::stoi(table.at(column(k) + std::to_string(i))); };
    EXPECT_EQ(value(1), 1) << "games played";
    EXPECT_EQ(value(2) + value(3) + value(4), 1) << "won, drawn, lost";
    EXPECT_EQ(value(5), 3 * value(2) + value(3)) << "points";
  }
  EXPECT_EQ(clubRows, 1) << club;
}

TEST_F(MenuCareer, ASeasonsEndItsNewsAndTheNextSeason) {
  const fs::path shots = root_ / "shots";
  fs::create_directories(shots);
  // Each month of the club's matches simulated from the calendar: its last
  // marked match day (the calendar opens on the month of the next match), the
  // day's matches, then the simulation.
  const std::string month =
      "+0 wait page comp/04_hub\n+10 key down\n+6 key select\n"
          "+0 wait page comp/06_calendar\n+10\n" + keys("down", 7) + "+6 key select\n"
          "+0 wait page comp/17_day\n+10 key select\n"
          "+0 wait page comp/07_sim\n+10 key select\n+" + std::to_string(kSimFrames) + " key select\n";
  std::string steps =
      "+0 wait page main/01_main\n" SETTLE "\n" + keys("down", kCompetitionsRow - 1) +
      "+6 key select\n"
      "+0 wait page comp/01_mode\n+10 key down\n+6 key select\n"
      "+0 wait page comp/14_name\n+10 key down\n+6 key select\n"
      "+0 wait page comp/02_league\n+10 key down\n+6 key select\n"
      "+0 wait page comp/03_club\n+10 key select\n";
  for (int m = 0; m < kSeasonMonths; ++m) steps += month;
  steps += "# the season over: the central menu's first row opens the news\n"
           "+0 wait page comp/04_hub\n+10 key select\n"
           "+0 wait page comp/13_news\n" PAGE_HELD "\n"
           "+6 key select\n"
           "+0 wait page comp/04_hub\n+20 shot " + (shots / "next.png").string() + "\n" +
           keys("down", 5) + "+6 key select\n+0 wait page main/01_main\n" + programtest::kMainMenuToQuit;
  const fs::path frames = root_ / "frames";
  std::vector<std::string> args = frontEndPictures(frames);
  args.push_back("-SIMRAND_SEED=7");
  runScript("seasons", steps, args);
  const std::vector<std::string> log = this->log("seasons");

  // The season was over when the news opened: the central menu said so.
  const auto hubs = replies(log, "data_menu1_central");
  ASSERT_GE(hubs.size(), 2u);
  auto over = std::find_if(hubs.begin(), hubs.end(), [](const auto& r) { return r.count("end_of_year") == 1; });
  ASSERT_NE(over, hubs.end()) << "the season never ended";

  // The news: the champion, the promoted and relegated clubs, the
  // objectives' outcome.
  const auto headlines = replies(log, "data_names_news?type=headline");
  ASSERT_EQ(headlines.size(), 1u);
  EXPECT_GE(std::stoi(headlines[0].at("headlineNum")), 1);
  const auto promoted = replies(log, "data_names_news?type=promotion");
  ASSERT_EQ(promoted.size(), 1u);
  EXPECT_GE(std::stoi(promoted[0].at("promotionNum")), 1);
  const auto relegated = replies(log, "data_names_news?type=relegation");
  ASSERT_EQ(relegated.size(), 1u);
  EXPECT_GE(std::stoi(relegated[0].at("relegationNum")), 1);
  const auto objectives = replies(log, "data_names_news?type=obj");
  ASSERT_EQ(objectives.size(), 1u);
  const int rows = std::stoi(objectives[0].at("objNum")) - 1;
  ASSERT_GE(rows, 1);
  for (int n = 1; n <= rows; ++n) EXPECT_EQ(objectives[0].count("objPoints" + std::to_string(n)), 1u) << n;
  EXPECT_EQ(replies(log, "data_names_news?type=check").at(0).at("career_end"), "0");

  // The next season: its objectives drawn, its first fixture named.
  const auto next = replies(log, "data_career_objectives");
  ASSERT_FALSE(next.empty());
  EXPECT_GE(std::stoi(next.back().at("obj_num")), 1);
  EXPECT_EQ(hubs.back().count("end_of_year"), 0u);
  EXPECT_EQ(hubs.back().at("hometeamid") == "49" || hubs.back().at("awayteamid") == "49", true);
  EXPECT_NE(hubs.back().at("gameDate").find("2004"), std::string::npos) << hubs.back().at("gameDate");

  // The news page drew its rows: headlines, promoted and relegated clubs,
  // the objectives (the front end's frame list's picture after the wait for
  // the page).
  const std::vector<int> newsFrames = pageFrames("seasons", "comp/13_news");
  ASSERT_EQ(newsFrames.size(), 1u);
  const fs::path news = pictureAfter(frames, newsFrames[0], kPageSettle);
  const int shownHeadlines = std::min(std::stoi(headlines[0].at("headlineNum")), 5);
  EXPECT_EQ(menuscript::rowsWithLightText(news, 127, 437, 102, shownHeadlines, 19), shownHeadlines);
  const int shownObjectives = std::min(rows, 6);
  EXPECT_EQ(menuscript::rowsWithLightText(news, 127, 387, 222, shownObjectives, 19), shownObjectives);
  EXPECT_GE(menuscript::rowsWithLightText(news, 447, 727, 102, 5, 19), 1);
  EXPECT_GE(menuscript::rowsWithLightText(news, 447, 727, 222, 5, 19), 1);
}

}  // namespace
