// The in-match menu and the caption boxes through the shipped data and the
// game as it ships, driven by keys as a person would press them: the main
// menu's Friendly starts a drawn match; a pause brings up the pause page, its
// Match Facts and back, the camera choice, then the match resumes, plays on,
// is paused again and left through Quit Match, and the menus come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

using programtest::readLines;

TEST(PauseMatch, PauseFactsCameraResumeAndQuit) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_pause_match_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  const fs::path script = root / "pause.script", log = root / "requests.txt";
  std::ofstream(script) << "# Friendly (the first row has the focus)\n"
                           "+0 wait page main/01_main\n"
                           "# a moment for the page to settle\n"
                           "+60 key select\n"
                        << programtest::kFriendlyToKickOff
                        << "# in the match: the pause page (a press during a presentation\n"
                           "# skips it; later presses over the page do nothing)\n"
                           "+1500 key pause\n"
                           "+90 key pause\n"
                           "+90 key pause\n"
                           "+0 wait page pause/B1_pause\n"
                           "+10 shot " << (root / "pause.png").string() << "\n"
                           "# Match Facts and back\n"
                           "+2 key down\n"
                           "+6 key select\n"
                           "+0 wait page pause/B2_facts\n"
                           "+10 shot " << (root / "facts.png").string() << "\n"
                           "+2 key back\n"
                           "+0 wait page pause/B1_pause\n"
                           "# the camera (the focus is back on the first row): the next type\n"
                           "+10 key down\n"
                           "+6 key down\n"
                           "+6 key select\n"
                           "+0 wait page pause/B4_cam\n"
                           "+10 key right\n"
                           "+6 key select\n"
                           "+0 wait page pause/B1_pause\n"
                           "# resume\n"
                           "+10 key select\n"
                           "# play on, pause again and quit the match through its yes/no page\n"
                           "+600 key pause\n"
                           "+90 key pause\n"
                           "+90 key pause\n"
                           "+0 wait page pause/B1_pause\n"
                           "# Quit Match is the seventh row, below Instant replay and Team\n"
                           "+10 key down\n"
                        << programtest::kPauseOnToQuitMatch << programtest::kMainMenuToQuit;
  const programtest::ProgramRun r = programtest::runProgram(
      root,
      {"-VIRTUAL_TIME=1", "-SIMRAND_SEED=7", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-INPUT_SCRIPT=" + script.string(),
       "-FE_REQUEST_LOG=" + log.string()},
      "pause", true);
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  const std::vector<std::string> requests = readLines(log);
  const auto find = [&](const std::string& start) {
    return std::find_if(requests.begin(), requests.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  // The facts page asked for both sides' ten statistics and both lists.
  const auto facts = find("data data_matchfacts => ");
  ASSERT_NE(facts, requests.end());
  for (const char* side : {"home", "away"})
    for (const char* row : {"goals", "totalshots", "shotsontarget", "tackles", "fouls", "bookings", "corners",
                            "offsides", "passing", "possesion"})
      EXPECT_NE(facts->find(std::string("pm_stats_") + side + "_" + row + "="), std::string::npos) << side << row;
  EXPECT_NE(facts->find("&bookTotal="), std::string::npos);
  EXPECT_NE(facts->find("&goalTotal="), std::string::npos);
  // The camera page sent the type after the one the pause page showed.
  const auto title = find("data data_pause_title => ");
  ASSERT_NE(title, requests.end());
  const std::size_t at = title->find("game_camera=");
  ASSERT_NE(at, std::string::npos);
  const int shown = std::atoi(title->c_str() + at + 12);
  EXPECT_NE(find("command game_camera?game_camera=" + std::to_string((shown + 1) % 10) + "&"), requests.end());
  const auto resume = find("command game_resume");
  ASSERT_NE(resume, requests.end());
  EXPECT_NE(std::find(resume, requests.end(), "command game_quit=1"), requests.end());
  EXPECT_NE(r.output.find("* Entering Game: 2"), std::string::npos) << "the menus came back";
  // The caption boxes read their texts with the closing pairs.
  const auto popup = find("data data_popup => ");
  ASSERT_NE(popup, requests.end());
  EXPECT_NE(popup->find("&side3=pause/cup&title2="), std::string::npos) << *popup;
  // The facts picture has text in both columns of figures (bright pixels
  // where the home and away values stand, design x 117-317 and 537-737).
  tools::RgbaImage shot;
  std::string why;
  ASSERT_TRUE(tools::readPng((root / "facts.png").string(), &shot, &why)) << why;
  const auto brightIn = [&](float x0, float x1) {
    int bright = 0;
    const int w = shot.width, h = shot.height;
    for (int y = h * 100 / 480; y < h * 330 / 480; ++y)
      for (int x = static_cast<int>((x0 - 107.5f) * w / 640); x < static_cast<int>((x1 - 107.5f) * w / 640); ++x) {
        const std::uint8_t* p = shot.at(x, y);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
      }
    return bright;
  };
  EXPECT_GT(brightIn(117, 317), 50);
  EXPECT_GT(brightIn(537, 737), 50);
  fs::remove_all(root);
}

}  // namespace
