// The hand-over from the menus and back, through the shipped data and the
// game as it ships, driven by an input script of keys as a person would press
// them: the main menu's Friendly ends the front end (the match is skipped
// here), the menus come back to the main menu, and its Quit ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "match/program_run.h"

namespace {

namespace fs = std::filesystem;

// The first club of the first league the team browser lists.
constexpr int kFirstClub = 229;

using programtest::readLines;

TEST(MenuMatch, FriendlyHandsOverAndTheMainMenuComesBack) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_menu_match_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  const fs::path script = root / "friendly.script", log = root / "requests.txt";
  std::ofstream(script) << "# Friendly (the first row has the focus)\n"
                           "+0 wait page main/01_main\n"
                           "# a moment for the page to settle\n"
                           "+60 key select\n"
                           "# the teams and the ground as proposed, Play\n"
                        << programtest::kFriendlyToKickOff
                        << "+10\n"
                           "# back at the main menu: down to Quit and pick it\n"
                           "+0 wait page main/01_main\n"
                           << programtest::kMainMenuToQuit;
  const programtest::ProgramRun r =
      programtest::runProgram(root,
                              {"-SKIP_BE=1", "-VIRTUAL_TIME=1", "-INPUT_SCRIPT=" + script.string(),
                               "-FE_REQUEST_LOG=" + log.string()},
                              "friendly", true);
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  EXPECT_NE(r.output.find("* Entering Game: 2"), std::string::npos) << "the menus came back";
  const std::vector<std::string> requests = readLines(log);
  const auto at = [&](const std::string& line, std::size_t from = 0) {
    return std::find(requests.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests.size())), requests.end(),
                     line) -
           requests.begin();
  };
  const std::size_t start = static_cast<std::size_t>(at("command game_start=1"));
  ASSERT_LT(start, requests.size());
  // Back in the menus the root movie asks for its page and is sent to the
  // main menu, whose Quit ends the program.
  const std::size_t back = static_cast<std::size_t>(at("data game_state => main/01_main", start));
  EXPECT_LT(back, requests.size());
  EXPECT_LT(static_cast<std::size_t>(at("command game_exit_to_windows=1", back)), requests.size());
  fs::remove_all(root);
}

// The team pages change the home club before a friendly, through the
// shipped data and keys as a person would press them: Teams, the first
// league and its first club (the home club here), the third formation of the
// list, the attack tactic one up, the second player on the pitch swapped with
// the first on the bench, one player's attributes on the overview; then back
// to the main menu and the friendly, whose roster (dumped at the match's
// set-up) holds the new formation and both swapped players' places.
TEST(MenuMatch, TeamPagesChangeTheNextFriendly) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_team_pages_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  const fs::path script = root / "teams.script", log = root / "requests.txt";
  const fs::path shots = root / "shots";
  fs::create_directories(shots);
  std::string steps =
      "+0 wait page main/01_main\n"
      "# a moment for the page to settle\n"
      "+60 key down\n"
      "+6 key select\n"
      "+0 wait page team/01_leagues\n"
      "+10 key select\n"
      "+0 wait page team/02_clubs\n"
      "+10 key select\n"
      "+0 wait page team/03_overview\n"
      "+10 shot " + (shots / "overview.png").string() + "\n"
      "# the formation page: its third row\n"
      "+2 key select\n"
      "+0 wait page team/04_formation\n"
      "+10 key down\n"
      "+6 key down\n"
      "+6 key select\n"
      "+6 shot " + (shots / "formation.png").string() + "\n"
      "+2 key back\n"
      "# the strategy page: the first tactic one up\n"
      "+0 wait page team/03_overview\n"
      "+10 key down\n"
      "+6 key select\n"
      "+0 wait page team/05_strategy\n"
      "+10 key right\n"
      "+6 shot " + (shots / "strategy.png").string() + "\n"
      "+2 key back\n"
      "# the substitutes: rows 2 and 12 (the eleven, then the bench)\n"
      "+0 wait page team/03_overview\n"
      "+10 key down\n"
      "+6 key down\n"
      "+6 key select\n"
      "+0 wait page team/06_subs\n"
      "+10 key down\n"
      "+6 key select\n";
  for (int i = 0; i < 10; ++i) steps += "+6 key down\n";
  steps +=
      "+6 key select\n"
      "+6 shot " + (shots / "subs.png").string() + "\n"
      "+2 key back\n"
      "# one player's attributes, then back out to the main menu\n"
      "+0 wait page team/03_overview\n"
      "+10 key down\n"
      "+6 key down\n"
      "+6 key down\n"
      "+6 key select\n"
      "+10 shot " + (shots / "attributes.png").string() + "\n"
      "+2 key back\n"
      "+10 key back\n"
      "+0 wait page team/02_clubs\n"
      "+10 key back\n"
      "+0 wait page team/01_leagues\n"
      "+10 key back\n"
      "+0 wait page main/01_main\n"
      "+10 key select\n" +
      programtest::kFriendlyToKickOff;
  std::ofstream(script) << steps;
  const programtest::ProgramRun r = programtest::runProgram(
      root,
      {"-VIRTUAL_TIME=1", "-INPUT_SCRIPT=" + script.string(), "-FE_REQUEST_LOG=" + log.string(),
       "-HOME_TEAM=" + std::to_string(kFirstClub), "-AWAY_TEAM=9", "-DUMP_ROSTER=1", "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_FE_PASSES=2",
       "-AUTO_EXIT_BE_PASSES=1", "-AUTO_EXIT_TIMEOUT_IN_FRAMES=30"},
      "teams", true);
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  const std::vector<std::string> requests = readLines(log);
  const std::string club = std::to_string(kFirstClub);
  const auto logged = [&](const std::string& prefix) {
    for (const std::string& line : requests)
      if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    return std::string("(none)");
  };
  EXPECT_EQ(logged("command game_japan_formation?"), "teamid=" + club + "&formationid=3");
  EXPECT_NE(logged("data data_japan_player_stats?playerID="), "(none)");
  const std::string attack = logged("data data_japan_strat_select?teamid=" + club + "&strategy=attack => attack=");
  ASSERT_NE(attack, "(none)");
  EXPECT_EQ(logged("command game_japan_strategy?"),
            "teamid=" + club + "&strategy=attack&attack=" + std::to_string(std::stoi(attack) + 1));
  const std::string swap = logged("command game_japan_fe_sub?team=" + club + "&player1=");
  const std::size_t second = swap.find("&player2=");
  ASSERT_NE(second, std::string::npos) << swap;
  const std::string off = swap.substr(0, second), on = swap.substr(second + 9);

  // The home side's roster line: "ROSTER 0 team <id> formation <f> <player>@<position> ...".
  const std::string head = "ROSTER 0 team " + club + " formation 3 ";
  const std::size_t at = r.output.find(head);
  ASSERT_NE(at, std::string::npos) << r.output.substr(0, 3000);
  std::istringstream slots(r.output.substr(at + head.size(), r.output.find('\n', at) - at - head.size()));
  std::map<std::string, int> position;
  for (std::string slot; slots >> slot;) position[slot.substr(0, slot.find('@'))] = std::stoi(slot.substr(slot.find('@') + 1));
  ASSERT_TRUE(position.count(on)) << "the bench player is in the match squad";
  EXPECT_LT(position[on], 32) << "the bench player came on";
  EXPECT_TRUE(!position.count(off) || position[off] >= 32) << "the player taken off is not on the pitch";
  fs::remove_all(root);
}

}  // namespace
