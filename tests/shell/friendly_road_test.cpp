// The friendly from the menus to its end through the shipped data and the game
// as it ships, driven by keys as a person would press them: the main menu's
// Friendly, the team page, the ground page and the side select (the keyboard
// to the home side), a short match the keyboard plays in, the full-time page
// and back to the main menu; and the full-time page's Instant replay and its
// way back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

class FriendlyRoad : public MenuScriptFixture {
 protected:
  FriendlyRoad() : MenuScriptFixture("kova_friendly_road_") {}

  // The steps to the kick-off, with a picture of the team page; the keyboard
  // plays the home side, or no controller takes a side.
  std::string toKickOff(const std::string& teamShot, bool keyboardHome) const {
    return "+0 wait page main/01_main\n+60 key select\n+0 wait page friendly/03_teams\n+20 shot " +
           (root_ / teamShot).string() + "\n" + "+2 key select\n" + programtest::kGroundPageNext +
           (keyboardHome ? programtest::kSidesKeyboardHomePlay : programtest::kSidesPlay);
  }
  // Half time opens the pause page over the match: Resume (its first row).
  static std::string resumeAtHalfTime() { return "+0 wait page pause/B1_pause\n+20 key select\n"; }
  // From the full-time page's Continue to the main menu's Quit.
  static std::string continueAndQuit() {
    return std::string("+10 key select\n+0 wait page main/01_main\n") + programtest::kMainMenuToQuit;
  }
  std::vector<std::string> hashes(const std::string& name) const {
    return programtest::readLines(root_ / (name + ".hash"));
  }
  // A level friendly would open the draw page (golden goal or shoot-out) and
  // extra time its own half-time pages; the 90-minute smoke switch makes any
  // result stand at full time, so every run takes the same pages.
  // The match is drawn plainly: only the pages over it are pictured.
  std::vector<std::string> matchArgs(const std::string& name, int halfSeconds) const {
    return programtest::plainMatchPicture({"-SIMRAND_SEED=7", "-AUTOSMOKE_90MIN=1",
                                           "-HALF_SECONDS=" + std::to_string(halfSeconds),
                                           "-STATE_HASH_FILE=" + (root_ / (name + ".hash")).string()});
  }
};

// The index of the first line from `from` on that begins with the text; the
// log's size when there is none.
std::size_t findFrom(const std::vector<std::string>& lines, const std::string& start, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0) return i;
  return lines.size();
}

// Bright (text) pixels in a design rectangle of a screenshot (design x 107.5
// is the picture's left edge, 640 x 480 design units fill it).
int brightPixels(const tools::RgbaImage& shot, float left, float top, float right, float bottom) {
  int bright = 0;
  const int w = shot.width, h = shot.height;
  for (int y = static_cast<int>(top * h / 480); y < static_cast<int>(bottom * h / 480); ++y)
    for (int x = static_cast<int>((left - 107.5f) * w / 640); x < static_cast<int>((right - 107.5f) * w / 640); ++x) {
      const std::uint8_t* p = shot.at(x, y);
      if (p[0] > 180 && p[1] > 180 && p[2] > 120) ++bright;
    }
  return bright;
}

tools::RgbaImage readShot(const fs::path& file) {
  tools::RgbaImage image;
  std::string why;
  EXPECT_TRUE(tools::readPng(file.string(), &image, &why)) << file << ": " << why;
  return image;
}

TEST_F(FriendlyRoad, APersonPlaysAFriendlyToFullTimeAndComesBack) {
  // In the first half the keyboard's player runs right and left, a key every
  // quarter second once the kick-off is under way.
  std::string play = "+200\n";
  for (int i = 0; i < 40; ++i) play += i % 2 ? "+15 key left\n" : "+15 key right\n";
  const std::string fullTime = "+0 wait page pause/B14b_fnl\n+20 shot " + (root_ / "fulltime.png").string() + "\n";
  runScript("played", toKickOff("teams.png", true) + play + resumeAtHalfTime() + fullTime + continueAndQuit(),
            matchArgs("played", 15));
  const std::vector<std::string> log = this->log("played");

  // The one pause page of the match is half time's.
  EXPECT_EQ(std::count(log.begin(), log.end(), "data game_state => pause/B1_pause"), 1);
  // The set-up names both teams and their kits, then the match starts.
  const std::size_t general = findFrom(log, "command game_general?home_team=");
  ASSERT_LT(general, log.size());
  const std::string& setUp = log[general];
  for (const char* key : {"&away_team=", "&home_kit=", "&away_kit="})
    EXPECT_NE(setUp.find(key), std::string::npos) << setUp;
  EXPECT_EQ(setUp.find("=undefined"), std::string::npos) << setUp;
  EXPECT_EQ(setUp.find("home_team=&"), std::string::npos) << setUp;
  // The side select put the keyboard (the first slot) on the home side.
  EXPECT_LT(findFrom(log, "data remember_sides => controller1=0&side1=0&"), general);
  const std::size_t start = findFrom(log, "command game_start", general);
  ASSERT_LT(start, log.size());
  // The full-time page's Continue, then the menus open the main menu.
  const std::size_t final = findFrom(log, "command game_final=continue", start);
  ASSERT_LT(final, log.size());
  EXPECT_LT(findFrom(log, "data game_state => main/01_main", final), log.size());
  // The team page asked for both sides' lists.
  for (const char* request : {"data data_league", "data data_team?league=", "data data_rival?team=",
                              "data data_kits?team=", "data data_starting11?teamId=", "data data_get_background?team="})
    EXPECT_LT(findFrom(log, request), general) << request;

  // Text stands in both team names' places of the team page and in the
  // names and the score of the full-time page.
  const tools::RgbaImage teams = readShot(root_ / "teams.png");
  EXPECT_GT(brightPixels(teams, 127, 154, 407, 176), 40) << "home team";
  EXPECT_GT(brightPixels(teams, 447, 154, 727, 176), 40) << "away team";
  const tools::RgbaImage final_ = readShot(root_ / "fulltime.png");
  EXPECT_GT(brightPixels(final_, 117, 140, 387, 172), 40) << "home name";
  EXPECT_GT(brightPixels(final_, 387, 134, 467, 178), 20) << "score";
  EXPECT_GT(brightPixels(final_, 467, 140, 737, 172), 40) << "away name";

  // The same road with no controller on a side and no key pressed in the
  // match plays another match. The keys all fall in the match's first 800
  // frames, so this run leaves the match 1,200 frames in.
  std::vector<std::string> stillArgs = matchArgs("still", 15);
  for (const char* arg : {"-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_FE_PASSES=2", "-AUTO_EXIT_BE_PASSES=1",
                          "-AUTO_EXIT_TIMEOUT_IN_FRAMES=1200"})
    stillArgs.emplace_back(arg);
  runScript("still", toKickOff("teams_still.png", false), stillArgs);
  const std::vector<std::string> played = hashes("played"), still = hashes("still");
  ASSERT_GT(played.size(), 100u);
  ASSERT_GT(still.size(), 100u);
  EXPECT_NE(programtest::firstDifference(played, still), "") << "the keys changed nothing";
}

TEST_F(FriendlyRoad, InstantReplayFromTheFullTimePageComesBackToIt) {
  // Full time; Instant replay (the third and last row: a third press of
  // down stays on it, so a press the page takes before its rows are set up
  // still reaches it); the replay panel; Escape back to the full-time page,
  // whose Continue ends the match.
  const std::string steps = toKickOff("teams.png", false) + resumeAtHalfTime() +
                            "+0 wait page pause/B14b_fnl\n+20 key down\n+6 key down\n+6 key down\n+6 key select\n"
                            "+0 wait page pause/b12\n+30 scan 1\n+0 wait page pause/B14b_fnl\n" +
                            continueAndQuit();
  // Seven-second halves: a match's length in ticks follows its stoppages and
  // presentations more than its halves, and this road's match ends after
  // 4,883 ticks so, against 5,473 with 5-second halves (5,061 with 6-second
  // ones); a change of play moves these figures, not what the test asserts.
  runScript("replay", steps, matchArgs("replay", 7));
  const std::vector<std::string> log = this->log("replay");
  const std::size_t instant = findFrom(log, "command game_final=instantreplay");
  ASSERT_LT(instant, log.size());
  const std::size_t enter = findFrom(log, "command game_replay_enter", instant);
  ASSERT_LT(enter, log.size());
  // Back from the replay the menus open the full-time page again, and its
  // Continue ends the match for the main menu.
  const std::size_t back = findFrom(log, "data game_state => pause/B14b_fnl", enter);
  ASSERT_LT(back, log.size());
  const std::size_t final = findFrom(log, "command game_final=continue", back);
  ASSERT_LT(final, log.size());
  EXPECT_LT(findFrom(log, "data game_state => main/01_main", final), log.size());
}

// Sides the keyboard plays with no key pressed all match: every restart of
// theirs is taken at its time-out and the match reaches full time (a taker
// waiting for ever would leave the ball dead and the run stalled).
TEST_F(FriendlyRoad, SidesAPersonPlaysWithNoKeyPressedReachFullTime) {
  for (const char* sides : {"h", "ha"}) {
    SCOPED_TRACE(sides);
    const programtest::ProgramRun r =
        programtest::runProgram(root_,
                                {"-SKIP_FE=1", std::string("-SIDE_SELECT=") + sides, "-HOME_TEAM=1", "-AWAY_TEAM=11",
                                 "-SIMRAND_SEED=7", "-HALF_SECONDS=120", "-AUTO_EXIT_ENABLED=1",
                                 "-AUTO_EXIT_BE_PASSES=1", "-STALL_TICKS=3000"},
                                std::string("nokey_") + sides);
    EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
    EXPECT_EQ(r.output.find("STALL"), std::string::npos);
    EXPECT_NE(r.output.find("\nFINAL 1 11 "), std::string::npos) << "full time";
  }
}

}  // namespace
