// The career's pages that show the training centre and the trainees, the
// match day's ticker, the squad with its pictures and injuries and the swap of
// two players' places, driven by keys through the shipped data and the game
// as it ships: a career with the first club of the second division.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"

namespace {

namespace fs = std::filesystem;

using Reply = std::map<std::string, std::string>;

using menuscript::keys;
using menuscript::replies;
using menuscript::rowsWithLightText;

// The logged commands whose text starts so, in order.
std::vector<std::string> commands(const std::vector<std::string>& log, const std::string& command) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.rfind("command " + command, 0) == 0) out.push_back(l);
  return out;
}

std::string at(const Reply& r, const std::string& key) {
  const auto it = r.find(key);
  return it == r.end() ? std::string("<missing " + key + ">") : it->second;
}

int number(const Reply& r, const std::string& key) {
  const auto it = r.find(key);
  return it == r.end() ? -1 : std::stoi(it->second);
}

// The player ids of the squad's line-up list (`data_tm_fe_kick`) by their
// position texts.
std::map<std::string, std::string> placesOf(const Reply& kick) {
  std::map<std::string, std::string> out;
  for (int u = 1; kick.count("player_dbid" + std::to_string(u)); ++u)
    out[kick.at("player_dbid" + std::to_string(u))] = at(kick, "player_pos" + std::to_string(u));
  return out;
}

class MenuCareerPages : public MenuScriptFixture {
 protected:
  MenuCareerPages() : MenuScriptFixture("kova_menu_career_pages_") {}
};

TEST_F(MenuCareerPages, TrainingTickerSquadInjuriesAndTheSwap) {
  const fs::path shots = root_ / "shots";
  fs::create_directories(shots);
  const std::string steps =
      menuscript::careerToCentralMenu() + "+20 shot " + (shots / "hub.png").string() + "\n" + keys("down", 6) +
      "+6 key select\n"
      "# training: the first trainee's first and second focuses each take the first drill\n"
      "+0 wait page comp/09_career\n+10 key select\n"
      "+0 wait page comp/10_train\n+10 key down\n+6 key select\n+6 key right\n+6 key select\n"
      "+10 shot " + (shots / "train.png").string() + "\n+6 key back\n"
      "# the team's line-up before the swap\n"
      "+0 wait page comp/09_career\n+10 key down\n+6 key down\n+6 key select\n"
      "+0 wait page comp/12_team\n+20 key back\n"
      "# the squad: its picture, then the first two players by name swap places\n"
      "+0 wait page comp/09_career\n+10\n" + keys("down", 3) + "+6 key select\n"
      "+0 wait page comp/18_squad\n+20 shot " + (shots / "squad.png").string() + "\n"
      "+6 key select\n+6 key down\n+6 key select\n+6 key down\n+10 key back\n"
      "# the line-up after the swap\n"
      "+0 wait page comp/09_career\n+10 key down\n+6 key down\n+6 key select\n"
      "+0 wait page comp/12_team\n+20 key back\n"
      "+0 wait page comp/09_career\n+10 key back\n"
      "+0 wait page comp/04_hub\n+20\n" +
      keys("down", 5) + "+6 key select\n+0 wait page main/01_main\n" + programtest::kMainMenuToQuit;
  runScript("pages", steps, {"-SIMRAND_SEED=7"});
  const std::vector<std::string> log = this->log("pages");

  // The central menu's ticker: the match day's fixtures, a line each.
  const auto ticker = replies(log, "data_ticker");
  ASSERT_FALSE(ticker.empty()) << "the central menu did not ask for the ticker";
  const int lines = number(ticker.front(), "ticker_num");
  EXPECT_GE(lines, 1);
  for (int n = 1; n <= lines; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(at(ticker.front(), "ticker_item" + std::to_string(n)).empty());
    EXPECT_EQ(ticker.front().count("ticker_type" + std::to_string(n)), 1u);
  }
  EXPECT_EQ(rowsWithLightText(shots / "hub.png", 107, 747, 440, 1, 22), 1);

  // The training centre: the date of the season and whether weeks remain.
  const auto central = replies(log, "data_training_central");
  ASSERT_FALSE(central.empty()) << "the training page did not ask for the training centre";
  EXPECT_NE(at(central.front(), "date_string").find("2003"), std::string::npos) << at(central.front(), "date_string");
  EXPECT_TRUE(at(central.front(), "goto_next_screen") == "0" || at(central.front(), "goto_next_screen") == "1");

  // The trainees: the first listed one's first two focuses took the first
  // drill, and the week's budget paid their points.
  const auto roster = replies(log, "data_train_roster");
  ASSERT_GE(roster.size(), 3u);
  const Reply& before = roster.front();
  const Reply& after = roster.back();
  EXPECT_EQ(at(before, "team_id"), "49");
  int first = 0;
  for (int i = 1; i <= number(before, "roster_num") && first == 0; ++i)
    if (before.count("player_id" + std::to_string(i))) first = i;
  ASSERT_GT(first, 0) << "no trainee listed";
  const std::string n = std::to_string(first);
  EXPECT_FALSE(at(before, "person" + n).empty());
  ASSERT_EQ(at(before, "slotstr1_" + n), "0");
  ASSERT_EQ(at(before, "slotstr2_" + n), "0");
  EXPECT_EQ(at(after, "slotstr1_" + n), "1");
  EXPECT_EQ(at(after, "slotstr2_" + n), "1");
  EXPECT_EQ(at(after, "slotstr3_" + n), "0");
  EXPECT_EQ(number(after, "weeklybudget"),
            number(before, "weeklybudget") - number(before, "slotpts1_" + n) - number(before, "slotpts2_" + n));
  EXPECT_EQ(commands(log, "game_train_roster").size(), 2u);
  // The page drew the trainees' rows under the budget.
  EXPECT_EQ(rowsWithLightText(shots / "train.png", 157, 317, 330, 7, 15), 7);

  // The squad page: the club's players by surname, the injuries and the
  // focused player's picture (his club's badge in this data set).
  const auto swap = replies(log, "data_player_swap?team_id=49");
  ASSERT_GE(swap.size(), 2u) << "the squad page did not ask for the swap list";
  const int players = number(swap.front(), "num_results");
  ASSERT_GE(players, 2);
  for (int r = 1; r < players; ++r)
    EXPECT_LE(at(swap.front(), "d0_" + std::to_string(r - 1)), at(swap.front(), "d0_" + std::to_string(r))) << r;
  const auto injuries = replies(log, "data_injuries");
  ASSERT_FALSE(injuries.empty()) << "the squad page did not ask for the injuries";
  EXPECT_GE(number(injuries.front(), "num_results"), 0);
  const auto pictures = replies(log, "data_player_picture?playerID=" + at(swap.front(), "d3_0") + "&teamID=49&");
  ASSERT_FALSE(pictures.empty()) << "the squad page did not ask for the first player's picture";
  EXPECT_EQ(at(pictures.front(), "label"), "49");
  EXPECT_EQ(at(pictures.front(), "file").rfind("team/", 0), 0u) << at(pictures.front(), "file");
  EXPECT_GE(replies(log, "data_player_picture?playerID=" + at(swap.front(), "d3_1") + "&").size(), 1u);
  EXPECT_GE(rowsWithLightText(shots / "squad.png", 127, 297, 84, 20, 15), std::min(players, 20));
  // The badge plate carries the club's name.
  EXPECT_EQ(rowsWithLightText(shots / "squad.png", 447, 727, 110, 1, 26), 1);

  // The swap: the first two players by name exchanged their places.
  const std::string a = at(swap.front(), "d3_0"), b = at(swap.front(), "d3_1");
  const auto subs = commands(log, "game_fe_sub");
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_NE(subs[0].find("team=49"), std::string::npos) << subs[0];
  EXPECT_NE(subs[0].find("player1=" + a + "&player2=" + b), std::string::npos) << subs[0];
  const auto kicks = replies(log, "data_tm_fe_kick?team=49");
  ASSERT_GE(kicks.size(), 2u);
  const auto was = placesOf(kicks.front()), is = placesOf(kicks.back());
  if (was.count(a)) {
    EXPECT_EQ(is.count(b) ? is.at(b) : "<not listed>", was.at(a));
  }
  if (was.count(b)) {
    EXPECT_EQ(is.count(a) ? is.at(a) : "<not listed>", was.at(b));
  }
  if (!was.count(a) && !was.count(b)) {
    EXPECT_EQ(was, is);
  }
}

}  // namespace
