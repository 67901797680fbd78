// A season through the competition pages, the shipped data and the game as
// it ships, driven by keys as a person would press them: the main menu's
// Competitions, a season of the first division with its first club, the
// central menu naming the first fixture, the calendar simulating to the
// fourth match day, the table with every club on four games, the next
// fixture handed to the match (skipped here: a drawn match takes too long
// offscreen; its result is stored as a match left) and the central menu back
// with five for the club, the competition saved; later runs load it and show
// the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;
using programtest::readLines;

// Rows from the main menu's first: Competitions is the sixth, Load / Save the fifth.
constexpr int kCompetitionsRow = 6;
constexpr int kLoadSaveRow = 5;
// Club 1's row in the first division's clubs (in name order).
constexpr int kClubRow = 4;
#define SETTLE "+200"

std::string downs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "+6 key down\n";
  return s;
}

using menuscript::lastReply;
using menuscript::pairs;

// Rows of the table page's picture that carry text: design rows 92 + 15 i
// (i from 0 to 19), the club name column 187..387 and the figures 397..717
// each with lighter pixels in them.
int rowsWithText(const fs::path& png) {
  tools::RgbaImage image;
  std::string error;
  EXPECT_TRUE(tools::readPng(png.string(), &image, &error)) << error;
  if (image.width == 0) return 0;
  auto lit = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0 * image.height / 480; y < y1 * image.height / 480; ++y)
      for (int x = (x0 - 107) * image.width / 640; x < (x1 - 107) * image.width / 640; ++x) {
        const auto* p = image.at(x, y);
        n += p[0] > 0xC0 && p[1] > 0xC0 && p[2] > 0xC0;
      }
    return n;
  };
  int rows = 0;
  for (int i = 0; i < 20; ++i) {
    const int y = 92 + 15 * i;
    rows += lit(187, y, 387, y + 15) > 0 && lit(397, y, 717, y + 15) > 0;
  }
  return rows;
}

class MenuCompetition : public MenuScriptFixture {
 protected:
  MenuCompetition() : MenuScriptFixture("kova_menu_comp_") {}
  std::vector<std::string> run(const std::string& name, const std::string& steps) {
    runScript(name, steps, {"-SIMRAND_SEED=7", "-SKIP_BE=1"});
    return log(name);
  }
};

const std::string kQuit = std::string("+0 wait page main/01_main\n") + programtest::kMainMenuToQuit;

TEST_F(MenuCompetition, ASeasonSimulatedPlayedSavedAndLoaded) {
  const fs::path shots = root_ / "shots";
  fs::create_directories(shots);
  std::string steps = "+0 wait page main/01_main\n" SETTLE "\n" + downs(kCompetitionsRow - 1) +
                      "+6 key select\n"
                      "# a season: the first row while no competition runs\n"
                      "+0 wait page comp/01_mode\n+10 key select\n"
                      "+0 wait page comp/02_league\n+10 key select\n"
                      "+0 wait page comp/03_club\n+10\n" +
                      downs(kClubRow - 1) +
                      "+6 key select\n"
                      "+0 wait page comp/04_hub\n+10 shot " + (shots / "hub.png").string() + "\n" +
                      "# the calendar: the season's fourth Saturday, the first match day of\n"
                      "# its second month\n"
                      "+2 key down\n+6 key select\n"
                      "+0 wait page comp/06_calendar\n+10 key right\n" +
                      "+6 shot " + (shots / "calendar.png").string() + "\n"
                      "+2 key select\n"
                      "+0 wait page comp/07_sim\n+10 key select\n"
                      "+120 shot " + (shots / "sim.png").string() + "\n"
                      "+2 key select\n"
                      "+0 wait page comp/04_hub\n+10 key down\n+6 key down\n+6 key select\n"
                      "+0 wait page comp/05_table\n+20 shot " + (shots / "table4.png").string() + "\n"
                      "+2 key back\n"
                      "# the next fixture, played\n"
                      "+0 wait page comp/04_hub\n+10 key select\n"
                      "# (the menus close with the key's release: the wait after it is for their return)\n"
                      "+30\n"
                      "+0 wait page comp/04_hub\n+20 key down\n+6 key down\n+6 key select\n"
                      "+0 wait page comp/05_table\n+20 shot " + (shots / "table5.png").string() + "\n"
                      "+2 key back\n"
                      "# saved: the competition's item, the third of the save view, under its own title\n"
                      "+0 wait page comp/04_hub\n+10\n" + downs(4) + "+6 key select\n"
                      "+0 wait page mem/07_sld\n" SETTLE "\n" + downs(2) + "+6 key select\n"
                      "+0 wait page mem/08_kbd\n+10\n" + downs(5) +
                      "+6 key right\n+6 key right\n+6 key right\n+6 key select\n"
                      "+0 wait page mem/07_sld\n" SETTLE "\n+10 key back\n" + kQuit;
  const std::vector<std::string> first = run("season", steps);
  // Started as a season of the first division for club 1.
  EXPECT_NE(std::find(first.begin(), first.end(), "command game_league?mode=season&team_num=1&teamid1=1&leagueid=13"),
            first.end());
  // The central menu named the club's first fixture.
  const auto hub = MenuScriptFixture::pairs(lastReply(first, "data_menu1_central"));
  EXPECT_TRUE(hub.count("hometeamid") && (hub.at("hometeamid") == "1" || hub.at("awayteamid") == "1"));
  const auto clubs = MenuScriptFixture::pairs(lastReply(first, "data_team?league=13"));
  ASSERT_EQ(clubs.at("teamID" + std::to_string(kClubRow)), "1");
  const std::string clubName = clubs.at("teamName" + std::to_string(kClubRow));
  // The tables after the simulation and after the match: club 1 on four,
  // then on five; the others on as many or one more (the central menu plays
  // each match day on to the club's match).
  std::vector<std::map<std::string, std::string>> tables;
  for (const std::string& l : first)
    if (l.rfind("data data_table_stats?comp_index=1&group=1 => ", 0) == 0)
      tables.push_back(MenuScriptFixture::pairs(l.substr(l.find(" => ") + 4)));
  ASSERT_EQ(tables.size(), 2u);
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    const auto& table = tables[t];
    ASSERT_EQ(table.at("table_num"), "20");
    const std::string played = "table_" + table.at("table_attribute1");
    bool clubSeen = false;
    for (int i = 1; i <= 20; ++i) {
      const int games = std::stoi(table.at(played + std::to_string(i)));
      EXPECT_TRUE(games == 4 + t || games == 5 + t) << i;
      if (table.at("table_name" + std::to_string(i)) != clubName) continue;
      clubSeen = true;
      EXPECT_EQ(games, 4 + t);
    }
    EXPECT_TRUE(clubSeen);
  }
  EXPECT_EQ(rowsWithText(shots / "table4.png"), 20);
  EXPECT_EQ(rowsWithText(shots / "table5.png"), 20);

  const auto saved = std::find_if(first.begin(), first.end(), [](const std::string& l) {
    return l.rfind("command loadsave_save?index=", 0) == 0;
  });
  ASSERT_NE(saved, first.end()) << "the competition was not saved";

  // A second run lists the folder in the load view (left alone), a third
  // loads the season's file from its row, continues it from the
  // competitions' first page and shows the same table.
  const std::string openLoad = "+0 wait page main/01_main\n" SETTLE "\n" + downs(kLoadSaveRow - 1) +
                               "+6 key select\n+0 wait page mem/07_sld\n" SETTLE "\n+6 key right\n+60\n";
  const std::vector<std::string> listing = run("listing", openLoad + "+10 key back\n" + kQuit);
  int row = 0;
  for (const std::string& l : listing) {
    if (l.rfind("data loadsave_get_file_info?slot=1&action=load => ", 0) != 0) continue;
    const auto items = MenuScriptFixture::pairs(l.substr(l.find(" => ") + 4));
    for (int i = 1; i <= 30 && row == 0; ++i)
      if (items.count("file_type_id" + std::to_string(i)) && items.at("file_type_id" + std::to_string(i)) == "3") row = i;
  }
  ASSERT_GT(row, 0) << "the season's file is not listed";
  const std::vector<std::string> second =
      run("loaded", openLoad + downs(row - 1) + "+6 key select\n" SETTLE "\n+10 key back\n"
                    "+0 wait page main/01_main\n+10\n" + downs(kCompetitionsRow - 1) +
                    "+6 key select\n"
                    "# the running season: the first row continues it\n"
                    "+0 wait page comp/01_mode\n+10 key select\n"
                    "+0 wait page comp/04_hub\n+10 key down\n+6 key down\n+6 key select\n"
                    "+0 wait page comp/05_table\n+20 shot " + (shots / "loaded.png").string() + "\n"
                    "+2 key back\n+0 wait page comp/04_hub\n+10\n" + downs(5) + "+6 key select\n" + kQuit);
  EXPECT_EQ(lastReply(second, "data_table_stats?comp_index=1&group=1"),
            lastReply(first, "data_table_stats?comp_index=1&group=1"));
  EXPECT_EQ(rowsWithText(shots / "loaded.png"), 20);
}

}  // namespace
