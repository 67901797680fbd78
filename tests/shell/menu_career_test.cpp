// A career through the competition pages, the shipped data and the game as it
// ships, driven by keys: a career with the first club of the second division,
// the week's training set to standard (the prestige budget pays its cost), the
// team's formation and penalty taker changed, a player of the next opponent
// bid for until his club accepts (he joins the squad list and the money falls
// by the fee), and the first fixture handed to the match (skipped here, as in
// the season's test).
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
#define SETTLE "+200"

std::string keys(const char* key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string("+6 key ") + key + "\n";
  return s;
}

// The replies of the logged data requests whose text starts so, in order.
std::vector<std::map<std::string, std::string>> replies(const std::vector<std::string>& log,
                                                        const std::string& request) {
  std::vector<std::map<std::string, std::string>> out;
  const std::string head = "data " + request;
  for (const std::string& l : log)
    if (l.rfind(head, 0) == 0 && l.find(" => ") != std::string::npos)
      out.push_back(MenuScriptFixture::pairs(l.substr(l.find(" => ") + 4)));
  return out;
}

// Rows of design height 18 from y0 that carry light text in the columns
// x0..x1.
int rowsWithText(const fs::path& png, int x0, int x1, int y0, int rows, int height) {
  tools::RgbaImage image;
  std::string error;
  EXPECT_TRUE(tools::readPng(png.string(), &image, &error)) << error;
  if (image.width == 0) return 0;
  int found = 0;
  for (int i = 0; i < rows; ++i) {
    int n = 0;
    for (int y = (y0 + i * height) * image.height / 480; y < (y0 + (i + 1) * height) * image.height / 480; ++y)
      for (int x = (x0 - 107) * image.width / 640; x < (x1 - 107) * image.width / 640; ++x) {
        const auto* p = image.at(x, y);
        n += p[0] > 0xC0 && p[1] > 0xC0 && p[2] > 0xC0;
      }
    found += n > 0;
  }
  return found;
}

class MenuCareer : public MenuScriptFixture {
 protected:
  MenuCareer() : MenuScriptFixture("kova_menu_career_") {}
};

TEST_F(MenuCareer, TrainingTeamAndATransfer) {
  const fs::path shots = root_ / "shots";
  fs::create_directories(shots);
  const std::string steps =
      "+0 wait page main/01_main\n" SETTLE "\n" + keys("down", kCompetitionsRow - 1) +
      "+6 key select\n"
      "# a career: the second row while no competition runs; the second division, its first club\n"
      "+0 wait page comp/01_mode\n+10 key down\n+6 key select\n"
      "+0 wait page comp/02_league\n+10 key down\n+6 key select\n"
      "+0 wait page comp/03_club\n+10 key select\n"
      "+0 wait page comp/04_hub\n+10\n" + keys("down", 6) + "+6 key select\n"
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
      "+0 wait page comp/11_market\n+20 shot " + (shots / "market.png").string() + "\n" +
      keys("down", 11) + "+6 key select\n" + keys("right", 2) + keys("select", 4) +
      "+10 shot " + (shots / "bought.png").string() + "\n"
      "+6 key back\n+6 key back\n"
      "# the squad with the new player, then the first fixture\n"
      "+0 wait page comp/09_career\n+10 key down\n+6 key down\n+6 key select\n"
      "+0 wait page comp/12_team\n+20 key back\n"
      "+0 wait page comp/09_career\n+10 key back\n"
      "+0 wait page comp/04_hub\n+10 key select\n+30\n"
      "+0 wait page comp/04_hub\n+20\n" +
      keys("down", 5) + "+6 key select\n+0 wait page main/01_main\n" + programtest::kMainMenuToQuit;
  runScript("career", steps, {"-SIMRAND_SEED=7", "-SKIP_BE=1"});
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
  EXPECT_NE(bios.back().at("transferBudget"), accepted[0].at("transferBudget"));

  // The pages drew their rows: the market's 14 players, the training costs.
  EXPECT_EQ(rowsWithText(shots / "market.png", 167, 367, 100, 14, 18), 14);
  EXPECT_EQ(rowsWithText(shots / "train.png", 157, 697, 182, 1, 26), 1);
  EXPECT_EQ(rowsWithText(shots / "train.png", 437, 697, 280, 1, 26), 1);
  EXPECT_GE(rowsWithText(shots / "team.png", 157, 397, 146, 15, 18), 11);
}

}  // namespace
