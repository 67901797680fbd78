// The in-match menu and the caption boxes through the shipped data and the
// game as it ships, driven by keys as a person would press them: the main
// menu's Friendly starts a drawn match; a pause brings up the pause page, its
// Match Facts and back, the camera choice, then the match resumes. One run
// plays on, pauses again and leaves through Quit Match; the other plays on
// through half time to full time and its Continue. The menus come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

using programtest::readLines;

// From the main menu's Friendly (the first row has the focus) to the kick-off.
std::string toKickOff() {
  return std::string("+0 wait page main/01_main\n# a moment for the page to settle\n+60 key select\n") +
         programtest::kFriendlyToKickOff;
}

// After the given frames of play, the pause page over the running match,
// Match Facts (pictured to the file) and back, the camera's next type, and
// Resume.
std::string pauseFactsCameraResume(int after, const fs::path& factsShot, const fs::path& pauseShot) {
  return "# in the match: the pause page (a press during a presentation\n"
         "# skips it; later presses over the page do nothing)\n"
         "+" + std::to_string(after) + " key pause\n"
         "+90 key pause\n"
         "+90 key pause\n"
         "+0 wait page pause/B1_pause\n"
         "+10 shot " + pauseShot.string() + "\n"
         "# Match Facts and back\n"
         "+2 key down\n"
         "+6 key select\n"
         "+0 wait page pause/B2_facts\n"
         "+10 shot " + factsShot.string() + "\n"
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
         "+10 key select\n";
}

// What the pause page, its facts and camera pages and the caption boxes
// asked and sent; the index of the resume in the log (its size when there is none).
std::size_t expectFactsCameraAndPopups(const std::vector<std::string>& requests, const fs::path& factsShot) {
  const auto find = [&](const std::string& start) {
    return std::find_if(requests.begin(), requests.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  // The facts page asked for both sides' ten statistics and both lists.
  const auto facts = find("data data_matchfacts => ");
  EXPECT_NE(facts, requests.end());
  if (facts != requests.end()) {
    for (const char* side : {"home", "away"})
      for (const char* row : {"goals", "totalshots", "shotsontarget", "tackles", "fouls", "bookings", "corners",
                              "offsides", "passing", "possesion"})
        EXPECT_NE(facts->find(std::string("pm_stats_") + side + "_" + row + "="), std::string::npos) << side << row;
    EXPECT_NE(facts->find("&bookTotal="), std::string::npos);
    EXPECT_NE(facts->find("&goalTotal="), std::string::npos);
  }
  // The camera page sent the type after the one the pause page showed.
  const auto title = find("data data_pause_title => ");
  EXPECT_NE(title, requests.end());
  if (title != requests.end()) {
    const std::size_t at = title->find("game_camera=");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
      const int shown = std::atoi(title->c_str() + at + 12);
      EXPECT_NE(find("command game_camera?game_camera=" + std::to_string((shown + 1) % 10) + "&"), requests.end());
    }
  }
  // The caption boxes read their texts with the closing pairs.
  const auto popup = find("data data_popup => ");
  EXPECT_NE(popup, requests.end());
  if (popup != requests.end()) {
    EXPECT_NE(popup->find("&side3=pause/cup&title2="), std::string::npos) << *popup;
  }
  // The facts picture has text in both columns of figures (bright pixels
  // where the home and away values stand, design x 117-317 and 537-737).
  tools::RgbaImage shot;
  std::string why;
  EXPECT_TRUE(tools::readPng(factsShot.string(), &shot, &why)) << why;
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
  return static_cast<std::size_t>(find("command game_resume") - requests.begin());
}

TEST(PauseMatch, PauseFactsCameraResumeAndQuit) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_pause_match_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  const fs::path script = root / "pause.script", log = root / "requests.txt";
  std::ofstream(script) << toKickOff() << pauseFactsCameraResume(1500, root / "facts.png", root / "pause.png")
                        << "# play on, pause again and quit the match through its yes/no page\n"
                           "+600 key pause\n"
                           "+90 key pause\n"
                           "+90 key pause\n"
                           "+0 wait page pause/B1_pause\n"
                           "# Quit Match is the seventh row, below Instant replay and Team\n"
                           "+10 key down\n"
                        << programtest::kPauseOnToQuitMatch << programtest::kMainMenuToQuit;
  // The pages are pictured over the match, drawn plainly.
  const programtest::ProgramRun r = programtest::runProgram(
      root,
      programtest::plainMatchPicture({"-VIRTUAL_TIME=1", "-SIMRAND_SEED=7", "-HOME_TEAM=1", "-AWAY_TEAM=11",
                                      "-INPUT_SCRIPT=" + script.string(), "-FE_REQUEST_LOG=" + log.string()}),
      "pause", true);
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  const std::vector<std::string> requests = readLines(log);
  const std::size_t resume = expectFactsCameraAndPopups(requests, root / "facts.png");
  ASSERT_LT(resume, requests.size());
  EXPECT_NE(std::find(requests.begin() + static_cast<std::ptrdiff_t>(resume), requests.end(), "command game_quit=1"),
            requests.end());
  EXPECT_NE(r.output.find("* Entering Game: 2"), std::string::npos) << "the menus came back";
  if (!HasFailure()) fs::remove_all(root);
}

class PauseMatchToFullTime : public MenuScriptFixture {
 protected:
  PauseMatchToFullTime() : MenuScriptFixture("kova_pause_full_time_") {}
};

// A match paused, looked into and resumed goes on to full time. Short
// halves, and any result stands at full time (no draw page comes between):
// half time opens the pause page first (Resume, its first row, has the
// focus); in the second half the pause page, the facts and the camera; then
// the full-time page's Continue (one press up more: it clamps) and the main
// menu comes back. Seven-second halves: a match's length in ticks follows its
// stoppages and presentations more than its halves, and this friendly ends
// after 4,883 ticks so on each road that was counted (a pause in the first
// half among them), against 5,473 with 5-second halves; a change of play
// moves these figures, not what the test asserts.
TEST_F(PauseMatchToFullTime, PausedMatchPlaysOnToFullTime) {
  const std::string steps = toKickOff() +
                            "# half time's pause page: Resume\n"
                            "+0 wait page pause/B1_pause\n"
                            "+20 key select\n" +
                            pauseFactsCameraResume(100, root_ / "facts.png", root_ / "pause.png") +
                            "# full time: Continue, then the main menu's Quit\n"
                            "+0 wait page pause/B14b_fnl\n"
                            "+20 key up\n"
                            "+10 key select\n"
                            "+0 wait page main/01_main\n" +
                            programtest::kMainMenuToQuit;
  const programtest::ProgramRun r =
      runScript("full", steps, programtest::plainMatchPicture({"-SIMRAND_SEED=7", "-HALF_SECONDS=7", "-AUTOSMOKE_90MIN=1"}));
  const std::vector<std::string> requests = log("full");
  const auto from = [&](std::size_t at, const std::string& start) {
    for (std::size_t i = at; i < requests.size(); ++i)
      if (requests[i].rfind(start, 0) == 0) return i;
    return requests.size();
  };
  // Half time's page and its Resume, then the pause of the second half.
  const std::size_t halfTime = from(0, "data game_state => pause/B1_pause");
  ASSERT_LT(halfTime, requests.size()) << "no half time";
  const std::size_t halfTimeResume = from(halfTime, "command game_resume");
  ASSERT_LT(halfTimeResume, requests.size());
  const std::size_t paused = from(halfTimeResume, "data game_state => pause/B1_pause");
  ASSERT_LT(paused, requests.size()) << "no pause in the second half";
  const std::vector<std::string> secondHalf(requests.begin() + static_cast<std::ptrdiff_t>(paused), requests.end());
  const std::size_t resume = expectFactsCameraAndPopups(secondHalf, root_ / "facts.png") + paused;
  ASSERT_LT(resume, requests.size());
  // Then the full-time page and its Continue, and the main menu.
  const std::size_t fullTime = from(resume, "data game_state => pause/B14b_fnl");
  ASSERT_LT(fullTime, requests.size()) << "no full time";
  const std::size_t final = from(fullTime, "command game_final=continue");
  ASSERT_LT(final, requests.size());
  EXPECT_LT(from(final, "data game_state => main/01_main"), requests.size());
  EXPECT_EQ(from(0, "command game_quit"), requests.size());
  EXPECT_NE(r.output.find("* Entering Game: 2"), std::string::npos) << "the menus came back";
}

}  // namespace
