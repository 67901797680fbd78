// The hand-over from the menus and back, through the shipped data and the
// game as it ships, driven by an input script of keys as a person would press
// them: the main menu's Friendly ends the front end (the match is skipped
// here), the menus come back to the main menu, and its Quit ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "match/program_run.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(MenuMatch, FriendlyHandsOverAndTheMainMenuComesBack) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_menu_match_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  const fs::path script = root / "friendly.script", log = root / "requests.txt";
  std::ofstream(script) << "# Friendly (the first row has the focus)\n"
                           "+0 wait page main/01_main\n"
                           "# the page checks the save folder first\n"
                           "+60 key select\n"
                           "+10\n"
                           "# back at the main menu: down to Quit and pick it\n"
                           "+0 wait page main/01_main\n"
                           "+10 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key select\n";
  const programtest::ProgramRun r =
      programtest::runProgram(root,
                              {"-SKIP_BE=1", "-VIRTUAL_TIME=1", "-INPUT_SCRIPT=" + script.string(),
                               "-FE_REQUEST_LOG=" + log.string()},
                              "friendly", true);
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  EXPECT_NE(r.output.find("* Entering Game: 2"), std::string::npos) << "the menus came back";
  const std::vector<std::string> requests = lines(log);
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

}  // namespace
