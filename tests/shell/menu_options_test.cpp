// Settings that survive a restart, through the shipped data and the game as
// it ships, driven by input scripts of keys: one run sets the match length
// and the French language in the menus and quits; the next run with the same
// user folder finds both again. A roster saved from the load and save page is
// listed, loaded and deleted in later runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

using programtest::readLines;

// The first logged reply of a data request, or empty.
std::string replyOf(const std::vector<std::string>& log, const std::string& request) {
  const std::string head = "data " + request + " => ";
  for (const std::string& l : log)
    if (l.rfind(head, 0) == 0) return l.substr(head.size());
  return "";
}

bool logged(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

std::vector<std::string> userFiles(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root / "documents", ec))
    if (e.is_regular_file() && e.path().parent_path().filename() == "user") names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class MenuOptions : public MenuScriptFixture {
 protected:
  MenuOptions() : MenuScriptFixture("kova_menu_options_") {}
  // One run of the game with the script's steps; the request log's lines.
  std::vector<std::string> run(const std::string& name, const std::string& steps) {
    runScript(name, steps);
    return log(name);
  }
};

// The save system works a few frames per file: the start-up page checks
// the save folder (loading the saved profiles and roster) before the main
// menu shows, and the load and save page waits for each save,
// load or delete before it takes another key. The scripts give either this
// many frames.
#define SETTLE "+200"
// The main menu's way to Quit from its first row.
constexpr const char* kQuit = programtest::kMainMenuToQuit;

TEST_F(MenuOptions, MatchLengthAndLanguageSurviveARestart) {
  const std::string first =
      std::string("+0 wait page main/01_main\n" SETTLE " shot ") +
      (root_ / "first.png").string() +
      "\n"
      "# Options (the third row), then Game: the match length down two steps (5, 3, 2), back saves\n"
      "+6 key down\n+6 key down\n+6 key select\n"
      "+0 wait page options/01_options\n"
      "+10 key select\n"
      "+0 wait page options/02_game\n"
      "+10 key left\n+6 key left\n+6 key back\n"
      "+0 wait page options/01_options\n"
      "# Language (the fifth row): French, which saves and opens the main menu\n"
      "+10 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key select\n"
      "+0 wait page lang/01_lang\n"
      "+10 key down\n+6 key select\n"
      "+0 wait page main/01_main\n" +
      "+20\n" + kQuit;
  const std::vector<std::string> log1 = run("first", first);
  EXPECT_TRUE(logged(log1, "command game_options?half_length=2&difficulty_level=1&bookings=1&offside=1&injuries=1"));
  EXPECT_TRUE(logged(log1, "command game_language=1"));
  EXPECT_TRUE(logged(log1, "command game_exit_to_windows=1"));
  EXPECT_EQ(userFiles(root_).size(), 1u) << "the profile is saved";

  const std::string second = std::string("+0 wait page main/01_main\n" SETTLE " shot ") + (root_ / "second.png").string() +
                             "\n"
                             "+6 key down\n+6 key down\n+6 key select\n"
                             "+0 wait page options/01_options\n"
                             "+10 key select\n"
                             "+0 wait page options/02_game\n"
                             "+10 key back\n"
                             "+0 wait page options/01_options\n"
                             "+10 key back\n"
                             "+0 wait page main/01_main\n" +
                             kQuit;
  const std::vector<std::string> log2 = run("second", second);
  const std::string options = "&" + replyOf(log2, "data_options") + "&";
  EXPECT_NE(options.find("&HALF_LENGTH=2&"), std::string::npos) << options;
  EXPECT_NE(options.find("&TEXT_LANGUAGE=fre&"), std::string::npos) << options;
  EXPECT_TRUE(logged(log2, "command game_exit_to_windows=1"));

  // The captions changed language: the two pictures differ inside the
  // captions' rectangles (design 277..577 x 130..464 on the 640-wide screen
  // from design x 107.5), and match above the title banner.
  tools::RgbaImage a, b;
  std::string error;
  ASSERT_TRUE(tools::readPng((root_ / "first.png").string(), &a, &error)) << error;
  ASSERT_TRUE(tools::readPng((root_ / "second.png").string(), &b, &error)) << error;
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  auto differs = [&](int x0, int y0, int x1, int y1) {
    const int sx0 = (x0 - 107) * a.width / 640, sx1 = (x1 - 107) * a.width / 640;
    const int sy0 = y0 * a.height / 480, sy1 = y1 * a.height / 480;
    int n = 0;
    for (int y = sy0; y < sy1; ++y)
      for (int x = sx0; x < sx1; ++x)
        for (int c = 0; c < 3; ++c) n += a.at(x, y)[c] != b.at(x, y)[c];
    return n;
  };
  EXPECT_GT(differs(277, 130, 577, 160), 0) << "Friendly Match";
  EXPECT_GT(differs(277, 436, 577, 466), 0) << "Quit";
  EXPECT_EQ(differs(107, 0, 747, 20), 0);
}

// A run starts on the save folder's check: its dialog block shows the
// check's line, the main menu follows once the check is done, and a later
// showing of the main menu checks nothing again.
TEST_F(MenuOptions, TheStartUpPageChecksTheSaveFolderOnceBeforeTheMainMenu) {
  const fs::path shot = root_ / "boot.png";
  const std::vector<std::string> log =
      run("boot", "+0 wait page mem/01_boot\n+1 shot " + shot.string() +
                      "\n+0 wait page main/01_main\n" SETTLE " key down\n+6 key down\n+6 key down\n+6 key down\n"
                      "+6 key select\n+0 wait page mem/07_sld\n+20 key back\n+0 wait page main/01_main\n" +
                      kQuit);
  EXPECT_EQ(std::count(log.begin(), log.end(), "command loadsave_bootupcheck=1"), 1);

  tools::RgbaImage image;
  std::string error;
  ASSERT_TRUE(tools::readPng(shot.string(), &image, &error)) << error;
  // Inside the dialog block (design 177..677 x 200..330): its colour, and the
  // line's lighter pixels over it.
  int block = 0, text = 0;
  for (int y = 205 * image.height / 480; y < 325 * image.height / 480; ++y)
    for (int x = (182 - 107) * image.width / 640; x < (672 - 107) * image.width / 640; ++x) {
      const auto* p = image.at(x, y);
      block += p[0] == 0x23 && p[1] == 0x44 && p[2] == 0x5E;
      text += p[0] > 0x80 && p[1] > 0x80;
    }
  EXPECT_GT(block, 0);
  EXPECT_GT(text, 0);
}

TEST_F(MenuOptions, ARosterIsSavedListedLoadedAndDeletedInLaterRuns) {
  // Load / Save is the main menu's fifth row; the save view lists the
  // profile, then the roster.
  const std::string open = "+0 wait page main/01_main\n" SETTLE " key down\n+6 key down\n+6 key down\n+6 key down\n+6 key select\n"
                           "+0 wait page mem/07_sld\n+20\n";
  const std::string leave = "+10 key back\n+0 wait page main/01_main\n";
  // X on the roster opens the title entry: the focus starts on "a"; the
  // actions row (set, space, delete, done) lies under the five key rows, a
  // short row pulls the column in, and the accented set's two rows are
  // skipped over on the way down to the actions.
  std::string typing = "+0 wait page mem/08_kbd\n+10\n";
  for (const char* k : {"select", "down", "down", "down", "down", "down", "select", "up", "up", "up", "up", "up",
                        "right", "select", "down", "down", "down", "down", "down", "select", "up", "up", "up", "up",
                        "up", "right", "select", "select", "down", "down", "down", "down", "down", "right", "select",
                        "left", "left", "select", "up", "up", "right", "right", "right", "right", "select", "down", "down",
                        "select"})
    typing += std::string("+6 key ") + k + "\n";
  const std::vector<std::string> saved =
      run("save", open + "+6 key down\n+6 key select\n" + typing + "+0 wait page mem/07_sld\n" SETTLE "\n" + leave +
                      kQuit);
  EXPECT_TRUE(logged(saved, "command loadsave_save?index=2&name=aB C\xC3\xA9"));
  const std::vector<std::string> files = userFiles(root_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("roster"), std::string::npos) << files[0];

  // The load view (right) lists the saved roster, which loads.
  const std::vector<std::string> loaded = run("load", open + "+6 key right\n+60 key select\n" SETTLE "\n" + leave + kQuit);
  bool listed = false, done = false, failed = false;
  for (const std::string& l : loaded) {
    if (l.rfind("data loadsave_get_file_info?slot=1&action=load => ", 0) != 0) continue;
    listed |= l.find("&file_type_id1=1&") != std::string::npos && l.find("file_name1=aB C\xC3\xA9&") != std::string::npos;
    done |= l.find("&load_done=1") != std::string::npos;
    failed |= l.find("&failed=1") != std::string::npos;
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(logged(loaded, "command loadsave_load?index=1"));
  EXPECT_TRUE(done);
  EXPECT_FALSE(failed);

  // Delete (right twice, each after the listing that follows the switch):
  // the roster, the second row, goes.
  run("delete", open + "+6 key right\n+60 key right\n+60 key down\n+6 key select\n" SETTLE "\n" + leave + kQuit);
  EXPECT_TRUE(userFiles(root_).empty());
}

}  // namespace
