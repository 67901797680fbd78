// A season through the competition pages, the shipped data and the game as
// it ships, driven by keys as a person would press them: the main menu's
// Competitions, a season of the first division with its first club, the
// central menu naming the first fixture, the calendar simulating to the
// fourth match day, the table with every club on four games, the next
// fixture played with short halves, no key pressed in it, and the central
// menu back with five for the club, the competition saved; later runs load
// it and show the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <fstream>
#include <map>
#include <string>
#include <utility>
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
// The table page's frames before its picture is taken (its rows filled), and
// the frames it is held for: the picture of the front end's frame list comes
// within the list's step after the first.
constexpr int kTableSettle = 20;
#define TABLE_HELD "+32"

std::string downs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "+6 key down\n";
  return s;
}

using menuscript::lastReply;
using menuscript::pairs;

// A page's picture, read back.
tools::RgbaImage picture(const fs::path& png) {
  tools::RgbaImage image;
  std::string error;
  EXPECT_TRUE(tools::readPng(png.string(), &image, &error)) << png << ": " << error;
  return image;
}

// Pixels of a design-space box (855 x 480, the 640 x 480 screen from x 107)
// that pass the test.
template <typename Test>
int pixelsIn(const tools::RgbaImage& image, int x0, int y0, int x1, int y1, Test test) {
  int n = 0;
  for (int y = y0 * image.height / 480; y < y1 * image.height / 480; ++y)
    for (int x = (x0 - 107) * image.width / 640; x < (x1 - 107) * image.width / 640; ++x) n += test(image.at(x, y));
  return n;
}

// Text pixels of a box: white or the light blue of labels, far lighter than
// the pages' dark blues and the focus marker's orange.
int lit(const tools::RgbaImage& image, int x0, int y0, int x1, int y1) {
  return pixelsIn(image, x0, y0, x1, y1, [](const std::uint8_t* p) { return p[0] + p[1] + p[2] > 3 * 0x90; });
}

// Rows of a list that carry text in each of the given columns: rows of the
// given height from y0, columns as {x0, x1} pairs.
int rowsWithText(const tools::RgbaImage& image, int y0, int height, int rows,
                 std::initializer_list<std::pair<int, int>> columns) {
  int out = 0;
  for (int i = 0; i < rows; ++i) {
    const int y = y0 + height * i;
    bool all = true;
    for (const auto& [x0, x1] : columns) all = all && lit(image, x0, y, x1, y + height) > 0;
    out += all;
  }
  return out;
}

// Rows of the table page's picture that carry text: design rows 92 + 15 i
// (i from 0 to 19), the club name column 187..387 and the figures 397..717
// each with lighter pixels in them.
int rowsWithText(const fs::path& png) {
  const tools::RgbaImage image = picture(png);
  if (image.width == 0) return 0;
  return rowsWithText(image, 92, 15, 20, {{187, 387}, {397, 717}});
}

// Pixels of the central menu's row plates (0x2A4458) in its eighth row, the
// board's row a career alone shows.
int boardRowPlate(const fs::path& hub) {
  return pixelsIn(picture(hub), 277, 398, 577, 424,
                  [](const std::uint8_t* p) { return p[0] == 0x2A && p[1] == 0x44 && p[2] == 0x58; });
}

class MenuCompetition : public MenuScriptFixture {
 protected:
  MenuCompetition() : MenuScriptFixture("kova_menu_comp_") {}
  // The season's run plays its match with short halves, drawn plainly (no
  // picture of it is looked at); the later runs play none. Further
  // arguments follow.
  std::vector<std::string> run(const std::string& name, const std::string& steps, bool playsMatch = false,
                               const std::vector<std::string>& more = {}) {
    std::vector<std::string> args =
        playsMatch ? programtest::plainMatchPicture({"-SIMRAND_SEED=7", "-HALF_SECONDS=10", "-NO_EXTRA_TIME=1"})
                   : std::vector<std::string>{"-SIMRAND_SEED=7", "-SKIP_BE=1"};
    args.insert(args.end(), more.begin(), more.end());
    runScript(name, steps, args);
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
                      "+0 wait page comp/17_day\n+10 key select\n"
                      "+0 wait page comp/07_sim\n+10 key select\n"
                      "+400 shot " + (shots / "sim.png").string() + "\n"
                      "+2 key select\n"
                      "+0 wait page comp/04_hub\n+10 key down\n+6 key down\n+6 key select\n"
                      "+0 wait page comp/05_table\n" TABLE_HELD " key back\n"
                      "# the next fixture, played\n"
                      "+0 wait page comp/04_hub\n+10 key select\n"
                      "# half time opens the pause page (Resume, its first row); the match's\n"
                      "# end opens the full-time page, or the draw page; Continue is the\n"
                      "# first row of either\n"
                      "+0 wait page pause/B1_pause\n+20 key select\n"
                      "+0 wait page pause/B14a_drw|pause/B14b_fnl\n+20 key select\n"
                      "+0 wait page comp/04_hub\n+20 key down\n+6 key down\n+6 key select\n"
                      "+0 wait page comp/05_table\n" TABLE_HELD " key back\n"
                      "# saved: the competition's item, the third of the save view, under its own title\n"
                      "+0 wait page comp/04_hub\n+10\n" + downs(4) + "+6 key select\n"
                      "+0 wait page mem/07_sld\n" SETTLE "\n" + downs(2) + "+6 key select\n"
                      "+0 wait page mem/08_kbd\n+10\n" + downs(5) +
                      "+6 key right\n+6 key right\n+6 key right\n+6 key select\n"
                      "+0 wait page mem/07_sld\n" SETTLE "\n+10 key back\n" + kQuit;
  const fs::path frames = root_ / "frames";
  const std::vector<std::string> first = run("season", steps, true, frontEndPictures(frames));
  // Started as a season of the first division for club 1.
  EXPECT_NE(std::find(first.begin(), first.end(), "command game_league?mode=season&team_num=1&teamid1=1&leagueid=13"),
            first.end());
  // The next fixture went to the match, which ran to its end (the full-time
  // or draw page answered) before the central menu came back.
  const auto kickOff = std::find(first.begin(), first.end(), "command game_start=1");
  ASSERT_NE(kickOff, first.end()) << "the match was not started";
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
  EXPECT_EQ(boardRowPlate(shots / "hub.png"), 0) << "a season shows the board's row";
  // The table's pictures from the front end's frame list, the first listed
  // frame from 20 on after each wait for the page (it stays 30 at least).
  const std::vector<int> tableFrames = pageFrames("season", "comp/05_table");
  ASSERT_EQ(tableFrames.size(), 2u);
  EXPECT_EQ(rowsWithText(pictureAfter(frames, tableFrames[0], kTableSettle)), 20);
  EXPECT_EQ(rowsWithText(pictureAfter(frames, tableFrames[1], kTableSettle)), 20);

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
  const fs::path loadedFrames = root_ / "loaded_frames";
  const std::vector<std::string> second =
      run("loaded", openLoad + downs(row - 1) + "+6 key select\n" SETTLE "\n+10 key back\n"
                    "+0 wait page main/01_main\n+10\n" + downs(kCompetitionsRow - 1) +
                    "+6 key select\n"
                    "# the running season: the first row continues it\n"
                    "+0 wait page comp/01_mode\n+10 key select\n"
                    "+0 wait page comp/04_hub\n+10 key down\n+6 key down\n+6 key select\n"
                    "+0 wait page comp/05_table\n" TABLE_HELD " key back\n"
                    "+0 wait page comp/04_hub\n+10\n" + downs(5) + "+6 key select\n" + kQuit,
          false, frontEndPictures(loadedFrames));
  EXPECT_EQ(lastReply(second, "data_table_stats?comp_index=1&group=1"),
            lastReply(first, "data_table_stats?comp_index=1&group=1"));
  const std::vector<int> loadedTable = pageFrames("loaded", "comp/05_table");
  ASSERT_EQ(loadedTable.size(), 1u);
  EXPECT_EQ(rowsWithText(pictureAfter(loadedFrames, loadedTable[0], kTableSettle)), 20);
}

// A career through its own pages, as a new user would find them: the
// manager's name typed on the keyboard, the board's page with the summary
// and the objectives, the players' statistics of the club, a day's matches
// from the calendar and the season simulated to that day.
TEST_F(MenuCompetition, ACareersNameBoardPlayersAndADaysMatches) {
  const fs::path shots = root_ / "shots";
  fs::create_directories(shots);
  auto shot = [&](const char* name) { return "+10 shot " + (shots / name).string() + "\n"; };
  std::string steps = "+0 wait page main/01_main\n" SETTLE "\n" + downs(kCompetitionsRow - 1) +
                      "+6 key select\n"
                      "# a career: the second row while no competition runs\n"
                      "+0 wait page comp/01_mode\n+10 key down\n+6 key select\n"
                      "+0 wait page comp/14_name\n" + shot("unnamed.png") +
                      "+2 key select\n"
                      "# \"abc\" from the keyboard's first row, then done (the last of the row under it)\n"
                      "+0 wait page mem/08_kbd\n+10 key select\n+6 key right\n+6 key select\n+6 key right\n"
                      "+6 key select\n" + downs(5) + "+6 key right\n+6 key right\n+6 key right\n+6 key select\n"
                      "+0 wait page comp/14_name\n" + shot("named.png") +
                      "+2 key select\n"
                      "+0 wait page comp/02_league\n+10 key select\n"
                      "+0 wait page comp/03_club\n+10 key select\n"
                      "+0 wait page comp/04_hub\n" + shot("hub.png") +
                      "# the board: the eighth row\n" + downs(7) + "+6 key select\n"
                      "+0 wait page comp/16_board\n+20 shot " + (shots / "board.png").string() + "\n"
                      "+2 key back\n"
                      "# the statistics, then the club's players by goals\n"
                      "+0 wait page comp/04_hub\n+10\n" + downs(3) + "+6 key select\n"
                      "+0 wait page comp/08_stats\n+10 key select\n"
                      "+0 wait page comp/15_players\n+10 key right\n" + shot("players.png") +
                      "+2 key back\n+0 wait page comp/08_stats\n+10 key back\n"
                      "# the calendar's first match day, its matches, simulated to\n"
                      "+0 wait page comp/04_hub\n+10 key down\n+6 key select\n"
                      "+0 wait page comp/06_calendar\n+10 key select\n"
                      "+0 wait page comp/17_day\n+20 shot " + (shots / "day.png").string() + "\n"
                      "+2 key select\n"
                      "+0 wait page comp/07_sim\n+10 key select\n+400 key select\n"
                      "+0 wait page comp/04_hub\n+20 key back\n" + kQuit;
  const std::vector<std::string> log = run("career", steps);

  // The name reached the career before it started, and its summary shows it.
  const auto named = std::find(log.begin(), log.end(), "command game_managername?name=abc");
  const auto started = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("command game_league?mode=career&", 0) == 0;
  });
  ASSERT_NE(named, log.end());
  ASSERT_NE(started, log.end());
  EXPECT_LT(named - log.begin(), started - log.begin());
  const auto summary = pairs(lastReply(log, "data_career_summary"));
  ASSERT_TRUE(summary.count("managerName"));
  EXPECT_EQ(summary.at("managerName"), "abc");
  const std::string club = summary.at("teamId");
  EXPECT_NE(log[started - log.begin()].find("teamid=" + club + "&"), std::string::npos);
  const auto objectives = pairs(lastReply(log, "data_career_objectives"));
  const int objectiveCount = std::stoi(objectives.at("obj_num"));
  EXPECT_GT(objectiveCount, 0);

  // The pictures: the name box empty of the name, then with it; the board's
  // row on the central menu; the summary's nine lines and a line per
  // objective on the board.
  const tools::RgbaImage unnamed = picture(shots / "unnamed.png");
  const tools::RgbaImage namedShot = picture(shots / "named.png");
  EXPECT_GT(lit(unnamed, 237, 126, 617, 156), 0) << "the default name is not shown";
  EXPECT_NE(lit(unnamed, 237, 126, 617, 156), lit(namedShot, 237, 126, 617, 156));
  EXPECT_GT(boardRowPlate(shots / "hub.png"), 0) << "a career's central menu lacks the board's row";
  const tools::RgbaImage board = picture(shots / "board.png");
  EXPECT_EQ(rowsWithText(board, 84, 18, 9, {{147, 347}, {357, 707}}), 9);
  // (the rows from 404 down lie under the music's now-playing card)
  const int shown = std::min(objectiveCount, 7);
  EXPECT_EQ(rowsWithText(board, 278, 18, shown, {{147, 547}, {557, 607}}), shown);
  if (shown < 7) {
    EXPECT_EQ(rowsWithText(board, 278 + 18 * shown, 18, 1, {{147, 547}}), 0);
  }

  // The players of the club by games, then by goals: every row of the
  // squad's first twenty named and numbered with a value.
  const auto players = pairs(lastReply(log, "data_stats_player?statcolumn=2&team=" + club));
  ASSERT_TRUE(players.count("player_num"));
  const int squad = std::stoi(players.at("player_num"));
  EXPECT_GE(squad, 11);
  EXPECT_FALSE(lastReply(log, "data_stats_player?statcolumn=1&team=" + club).empty());
  EXPECT_EQ(rowsWithText(picture(shots / "players.png"), 104, 15, 20, {{147, 177}, {187, 437}, {597, 707}}),
            std::min(squad, 20));

  // The day's matches: every match of the day, the club's among them, a row
  // each in the picture; then the simulation ran up to it and the central
  // menu moved on.
  std::string dayRequest;
  for (const std::string& l : log)
    if (l.rfind("data data_view_matches?", 0) == 0) dayRequest = l.substr(5, l.find(" => ") - 5);
  ASSERT_FALSE(dayRequest.empty());
  const auto day = pairs(lastReply(log, dayRequest));
  const int matches = std::stoi(day.at("match_num"));
  EXPECT_GE(matches, 1);
  EXPECT_FALSE(day.at("league_name").empty());
  EXPECT_FALSE(day.at("date_string").empty());
  bool clubPlays = false;
  for (int o = 1; o <= matches; ++o)
    clubPlays = clubPlays || day.at("teamidhome" + std::to_string(o)) == club ||
                day.at("teamidaway" + std::to_string(o)) == club;
  EXPECT_TRUE(clubPlays);
  EXPECT_EQ(rowsWithText(picture(shots / "day.png"), 100, 16, 20, {{147, 387}, {467, 707}}), std::min(matches, 20));
  const auto polls = std::count_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("data data_simulating_matches", 0) == 0;
  });
  EXPECT_GT(polls, 0);
  std::vector<std::string> hubs;
  for (const std::string& l : log)
    if (l.rfind("data data_menu1_central", 0) == 0) hubs.push_back(l);
  ASSERT_GE(hubs.size(), 2u);
  EXPECT_NE(pairs(hubs.front().substr(hubs.front().find(" => ") + 4)).at("gameDate"),
            pairs(hubs.back().substr(hubs.back().find(" => ") + 4)).at("gameDate"));
}

}  // namespace
