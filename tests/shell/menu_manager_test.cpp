// The manager mode through the shipped menus, data and game, driven by keys
// as a person would press them: the competitions' Manager mode row, the
// league table of the user's league with every club, a player's card from
// the squad page, and a simulated match of clubs 1 and 11 whose score and
// goals equal those the headless runner prints for the same pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

// Rows from the first: Competitions is the main menu's sixth; the manager
// mode the competitions' sixth, the cursor starting on the second (season)
// while no competition runs.
constexpr int kCompetitionsRow = 6;
constexpr int kManagerDowns = 4;
#define SETTLE "+200"

std::string keys(const char* key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string("+6 key ") + key + "\n";
  return s;
}

// The pairs of the last logged reply to a data request whose text starts so.
std::map<std::string, std::string> lastReply(const std::vector<std::string>& log, const std::string& request) {
  return menuscript::pairs(menuscript::lastReply(log, request));
}

// Rows of a picture with light text in both design column ranges, for rows
// of the given height from design y0.
int rowsWithText(const fs::path& png, int y0, int height, int rows, int a0, int a1, int b0, int b1) {
  tools::RgbaImage image;
  std::string error;
  EXPECT_TRUE(tools::readPng(png.string(), &image, &error)) << error;
  if (image.width == 0) return 0;
  auto lit = [&](int x0, int top, int x1, int bottom) {
    int n = 0;
    for (int y = top * image.height / 480; y < bottom * image.height / 480; ++y)
      for (int x = (x0 - 107) * image.width / 640; x < (x1 - 107) * image.width / 640; ++x) {
        const auto* p = image.at(x, y);
        n += p[0] > 0xC0 && p[1] > 0xC0 && p[2] > 0xC0;
      }
    return n;
  };
  int found = 0;
  for (int i = 0; i < rows; ++i) {
    const int y = y0 + height * i;
    found += lit(a0, y, a1, y + height) > 0 && lit(b0, y, b1, y + height) > 0;
  }
  return found;
}

// The headless runner's report of a match.
std::vector<std::string> headlessMatch(int home, int away) {
  const std::string command = (fs::path(KOVA_GAME_DIR) / "kova-comp").string() + " manager --data " +
                              KOVA_GAME_DATA + " --home " + std::to_string(home) + " --away " + std::to_string(away);
  std::vector<std::string> lines;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      lines.push_back(l);
    }
    pclose(p);
  }
  return lines;
}

// The script's lines without their "shot" steps.
std::string withoutShots(const std::string& steps) {
  std::string out;
  std::istringstream in(steps);
  for (std::string line; std::getline(in, line);) {
    const std::size_t shot = line.find(" shot ");
    out += (shot == std::string::npos ? line : line.substr(0, shot)) + "\n";
  }
  return out;
}

// The first name of the user's squad list.
std::string squad0(const std::vector<std::string>& log) { return lastReply(log, "data_ludo_player_list?teamid=1").at("name1"); }

class MenuManager : public MenuScriptFixture {
 protected:
  MenuManager() : MenuScriptFixture("kova_menu_manager_") {}
};

TEST_F(MenuManager, LeagueTableCardAndASimulatedMatch) {
  const fs::path shots = root_ / "shots";
  fs::create_directories(shots);
  // The user's club is club 1, and club 11 lies ten clubs after it in its
  // league: the match page starts on the next club, nine steps short.
  const std::string steps =
      "+0 wait page main/01_main\n" SETTLE "\n" + keys("down", kCompetitionsRow - 1) + "+6 key select\n" +
      "+0 wait page comp/01_mode\n+10\n" + keys("down", kManagerDowns) + "+6 key select\n" +
      "+0 wait page manager/01_menu\n+10 shot " + (shots / "menu.png").string() + "\n+2 key select\n" +
      "+0 wait page manager/02_table\n+20 shot " + (shots / "table.png").string() + "\n+60 key back\n" +
      "# the rankings (the assists), the transfer lists and the history\n"
      "+0 wait page manager/01_menu\n+10 key down\n+6 key select\n"
      "+0 wait page manager/03_rank\n+10 key right\n+10 shot " + (shots / "rank.png").string() + "\n+2 key back\n" +
      "+0 wait page manager/01_menu\n+10\n" + keys("down", 3) + "+6 key select\n" +
      "+0 wait page manager/06_transfer\n+20 shot " + (shots / "transfer.png").string() + "\n+2 key back\n" +
      "+0 wait page manager/01_menu\n+10\n" + keys("down", 4) + "+6 key select\n" +
      "+0 wait page manager/07_graph\n+20 shot " + (shots / "graph.png").string() + "\n+2 key back\n" +
      "# the squad's first player's card\n"
      "+0 wait page manager/01_menu\n+10\n" + keys("down", 2) + "+6 key select\n" +
      "+0 wait page manager/04_squad\n+10 key select\n"
      "+0 wait page manager/05_card\n+20 shot " + (shots / "card.png").string() + "\n+2 key back\n" +
      "+0 wait page manager/04_squad\n+10 key back\n"
      "# the match: the away row, nine clubs on, played\n"
      "+0 wait page manager/01_menu\n+10\n" + keys("down", 5) + "+6 key select\n" +
      "+0 wait page manager/08_match\n+10 key down\n" + keys("right", 9) + "+6 key select\n" +
      "+20 shot " + (shots / "match.png").string() + "\n+60 key back\n" +
      "+0 wait page manager/01_menu\n+10 key back\n"
      "+0 wait page comp/01_mode\n+10 key back\n"
      "+0 wait page main/01_main\n" + programtest::kMainMenuToQuit;
  runScript("manager", steps, {"-SKIP_BE=1"});
  const std::vector<std::string> log = this->log("manager");

  // The league table: the user's league with every club.
  const auto user = lastReply(log, "database_query?q=select teamid from juserteam");
  ASSERT_EQ(user.at("d0_0"), "1");
  const auto clubs = lastReply(log, "database_query?q=select teamid from leagueteamlinks where leagueid eq ");
  const int clubCount = std::stoi(clubs.at("num_results"));
  EXPECT_GE(clubCount, 12);
  const auto table = lastReply(log, "data_ludo_league_result?");
  ASSERT_EQ(std::stoi(table.at("num_teams")), clubCount);
  for (int k = 1; k <= clubCount; ++k) EXPECT_FALSE(table.at("teamid" + std::to_string(k)).empty()) << k;
  EXPECT_EQ(rowsWithText(shots / "table.png", 96, 15, 24, 147, 347, 347, 677), std::min(clubCount, 24));

  // The transfer page lists the user's squad (its first 20 rows).
  const auto sale = lastReply(log, "data_ludo_sale_players_list");
  EXPECT_EQ(sale.at("name1"), squad0(log));
  EXPECT_EQ(rowsWithText(shots / "transfer.png", 112, 15, 20, 127, 277, 277, 387),
            std::min(std::stoi(sale.at("num_players")), 20));
  EXPECT_EQ(lastReply(log, "data_ludo_turn_graph?disp_item=0").at("status_num"), "95");

  // The card names the squad's first player.
  const auto squad = lastReply(log, "data_ludo_player_list?teamid=1");
  const auto card = lastReply(log, "data_ludo_player_stats?playerid=");
  ASSERT_TRUE(card.count("name"));
  EXPECT_NE(card.at("name"), "dummy");
  EXPECT_EQ(card.at("name"), squad.at("name1"));
  EXPECT_EQ(card.at("teamname"), lastReply(log, "data_ludo_userteam_name").at("name"));
  EXPECT_GE(rowsWithText(shots / "card.png", 130, 17, 14, 347, 397, 637, 687), 14);

  // The match of clubs 1 and 11, as the headless runner plays it.
  bool made = false;
  for (const std::string& l : log) made = made || l == "command game_ludo_simgame_new?home_team_id=1&away_team_id=11";
  ASSERT_TRUE(made);
  const auto match = lastReply(log, "game_ludo_simgame_update");
  const std::vector<std::string> report = headlessMatch(1, 11);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[0], "MATCH 1 11");
  EXPECT_EQ(report[1], "SCORE " + match.at("home_goals") + "-" + match.at("away_goals") + " length " + match.at("length"));
  int goals[2] = {0, 0};
  for (const std::string& l : report) {
    std::istringstream in(l);
    std::string word, side;
    int minute = 0, kind = 0, scorer = 0;
    in >> word >> side >> minute >> kind >> scorer;
    if (word != "GOAL") continue;
    const int s = side == "home" ? 0 : 1;
    const std::string g = side + "_goal" + std::to_string(++goals[s]);
    EXPECT_EQ(match.at(g + "_minute"), std::to_string(minute)) << l;
    EXPECT_EQ(match.at(g + "_kind"), std::to_string(kind)) << l;
    // A converted goal has its scorer's name on the page.
    EXPECT_EQ(match.at(g + "_scorer").empty(), scorer <= 0) << l;
  }
  EXPECT_EQ(std::to_string(goals[0]), match.at("home_goal_num"));
  EXPECT_EQ(std::to_string(goals[1]), match.at("away_goal_num"));
  // The page: the score and both sides' players with minutes and ratings.
  EXPECT_GE(rowsWithText(shots / "match.png", 216, 14, 16, 127, 267, 267, 357), 11);
  EXPECT_GE(rowsWithText(shots / "match.png", 216, 14, 16, 437, 577, 577, 667), 11);
  EXPECT_GT(rowsWithText(shots / "match.png", 70, 42, 1, 477, 572, 572, 667), 0);
  // The same walk without the script's own shots, every 20th menu frame
  // written through the front end's screenshot list: among them the table
  // with every club and the match page with both sides' players.
  const fs::path frames = root_ / "frames";
  fs::create_directories(frames);
  runScript("frames", withoutShots(steps),
            {"-SKIP_BE=1", "-SCREENSHOT_FE_FRAMES=1-20000/20", "-SCREENSHOT_PATH=" + (frames / "fe_%05d.png").string()});
  int tables = 0, matches = 0, written = 0;
  for (const auto& entry : fs::directory_iterator(frames)) {
    ++written;
    tables += rowsWithText(entry.path(), 96, 15, 24, 147, 347, 347, 677) == std::min(clubCount, 24);
    matches += rowsWithText(entry.path(), 216, 14, 16, 127, 267, 267, 357) >= 11 &&
               rowsWithText(entry.path(), 216, 14, 16, 437, 577, 577, 667) >= 11;
  }
  EXPECT_GT(written, 10);
  EXPECT_GE(tables, 1);
  EXPECT_GE(matches, 1);
  // The match page's back key destroys the match.
  std::size_t lastNew = 0, lastDelete = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("command game_ludo_simgame_new", 0) == 0) lastNew = i;
    if (log[i].rfind("command game_ludo_simgame_delete", 0) == 0) lastDelete = i;
  }
  EXPECT_GT(lastDelete, lastNew);
}

}  // namespace
