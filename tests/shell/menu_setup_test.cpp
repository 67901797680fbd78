// The controller set-up, the profile pages and the friendly's ground through
// the shipped data and the game as it ships, driven by input scripts of keys:
// a key remapped and saved is listed again and picks menu rows after a
// restart, a profile made and chosen is current after a restart, a friendly
// is played at night in the stadium picked, and a damaged mappings file is
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

using programtest::readLines;

std::string replyOf(const std::vector<std::string>& log, const std::string& request, bool last = false) {
  const std::string head = "data " + request + " => ";
  std::string found;
  for (const std::string& l : log)
    if (l.rfind(head, 0) == 0) {
      found = l.substr(head.size());
      if (!last) return found;
    }
  return found;
}

bool logged(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

#define SETTLE "+200"
// From the main menu's first row: Options (third row), then its n-th row.
std::string optionsRow(int n) {
  std::string s = "+0 wait page main/01_main\n" SETTLE " key down\n+6 key down\n+6 key select\n"
                  "+0 wait page options/01_options\n+10\n";
  for (int i = 1; i < n; ++i) s += "+6 key down\n";
  return s + "+6 key select\n";
}
// Back from the options to the main menu, then Quit (its tenth row).
const std::string kOptionsThenQuit =
    std::string("+0 wait page options/01_options\n+10 key back\n+0 wait page main/01_main\n") +
    programtest::kMainMenuToQuit;

class MenuSetup : public MenuScriptFixture {
 protected:
  MenuSetup() : MenuScriptFixture("kova_menu_setup_") {}
  programtest::ProgramRun run(const std::string& name, const std::string& steps,
                              const std::vector<std::string>& extra = {}) {
    return runScript(name, steps, extra);
  }
  fs::path userFolder() const { return root_ / "documents" / "Kova 2004" / "user"; }
};

TEST_F(MenuSetup, ARemappedKeyIsSavedAndListedAfterARestart) {
  // Controls (the options' second row): the keyboard, its first row, then K.
  const std::string first = optionsRow(2) +
                            "+0 wait page options/05_controls\n+10 key select\n+10 key select\n+10 scan 37\n+20 key back\n"
                            "+10 key back\n" +
                            kOptionsThenQuit;
  run("first", first);
  const std::vector<std::string> log1 = log("first");
  const std::string after = "&" + replyOf(log1, "controlmap_mappings?profileIndex=1&controllerIndex=1", true) + "&";
  EXPECT_NE(after.find("&mapping1=K&"), std::string::npos) << after;
  EXPECT_TRUE(logged(log1, "data controlmap_waiting?controllerIndex=1&index=1 => done=1"));
  EXPECT_TRUE(logged(log1, "command controlmap_save=1"));
  ASSERT_TRUE(fs::exists(userFolder() / "mappings.dat"));
  EXPECT_EQ(fs::file_size(userFolder() / "mappings.dat"), 2387u);

  // The next start reads the file: the page lists K on the first row at once.
  const std::string second = optionsRow(2) + "+0 wait page options/05_controls\n+10 key select\n+10 key back\n+10 key back\n" +
                             kOptionsThenQuit;
  run("second", second);
  const std::string rows = replyOf(log("second"), "controlmap_mappings?profileIndex=1&controllerIndex=1");
  EXPECT_NE(("&" + rows + "&").find("&mapping1=K&"), std::string::npos) << rows;
  EXPECT_NE(("&" + rows + "&").find("&mapping3=A&"), std::string::npos) << rows;
}

// The menus take the keyboard's saved keys for the game actions: row 2's
// action is the button that picks a menu row (D by default, Enter beside it,
// which stays). Once it is K and saved, at the next start the controls page
// lists K, K picks the main menu's focused row and D picks nothing.
TEST_F(MenuSetup, ARemappedKeyPicksAMenuRowAfterARestart) {
  const std::string first = optionsRow(2) +
                            "+0 wait page options/05_controls\n+10 key select\n+10 key down\n+6 key select\n+10 scan 37\n"
                            "+20 key back\n+10 key back\n" +
                            kOptionsThenQuit;
  run("first", first);
  const std::vector<std::string> log1 = log("first");
  EXPECT_TRUE(logged(log1, "data controlmap_waiting?controllerIndex=1&index=2 => done=1"));
  // K, still down as the page took it, did not pick the page's row again.
  EXPECT_EQ(std::count(log1.begin(), log1.end(), "data controlmap_waiting?controllerIndex=1&index=2 => done=1"), 1);
  ASSERT_TRUE(fs::exists(userFolder() / "mappings.dat"));
  EXPECT_EQ(fs::file_size(userFolder() / "mappings.dat"), 2387u);

  // The controls page and back (K listed), then on the main menu with
  // Friendly (the first row) in focus D twice, which opens nothing (had it
  // picked, the second D would have picked the team page's Next), and K,
  // which opens the team page.
  const std::string second = optionsRow(2) + "+0 wait page options/05_controls\n+10 key select\n+10 key back\n+10 key back\n" +
                             "+0 wait page options/01_options\n+10 key back\n+0 wait page main/01_main\n" SETTLE
                             " key up\n+10 key up\n+10 key up\n+60 scan 32\n+120 scan 32\n+120 scan 37\n+0 wait page friendly/03_teams\n"
                             "+20 key back\n+0 wait page main/01_main\n" +
                             std::string(programtest::kMainMenuToQuit);
  run("second", second);
  const std::vector<std::string> log2 = log("second");
  const std::string rows = "&" + replyOf(log2, "controlmap_mappings?profileIndex=1&controllerIndex=1") + "&";
  EXPECT_NE(rows.find("&mapping2=K&"), std::string::npos) << rows;
  // The team page asks once for the proposed team's rival as it opens.
  const auto opened = std::count_if(log2.begin(), log2.end(),
                                    [](const std::string& l) { return l.rfind("data data_rival?team=", 0) == 0; });
  EXPECT_EQ(opened, 1) << "the team page opened " << opened << " times";
  // The stadium page never opened: D picked nothing.
  EXPECT_EQ(replyOf(log2, "data_stadiums"), "");
}

TEST_F(MenuSetup, ADamagedMappingsFileIsRefusedAndTheDefaultsStay) {
  std::mt19937 random(71);
  std::vector<char> noise(2387);
  for (char& c : noise) c = static_cast<char>(random());
  const std::vector<std::vector<char>> files = {std::vector<char>(100, 'K'), std::vector<char>(4000, 0), noise};
  const std::string steps = optionsRow(2) + "+0 wait page options/05_controls\n+10 key select\n+10 key back\n+10 key back\n" +
                            kOptionsThenQuit;
  for (std::size_t i = 0; i < files.size(); ++i) {
    fs::create_directories(userFolder());
    std::ofstream(userFolder() / "mappings.dat", std::ios::binary).write(files[i].data(), files[i].size());
    const std::string name = "damaged" + std::to_string(i);
    const programtest::ProgramRun r = run(name, steps);
    EXPECT_NE(r.output.find("mappings.dat is damaged and was not used"), std::string::npos) << name;
    const std::string rows = replyOf(log(name), "controlmap_mappings?profileIndex=1&controllerIndex=1");
    EXPECT_NE(("&" + rows + "&").find("&mapping1=S&"), std::string::npos) << name << ": " << rows;
  }
}

TEST_F(MenuSetup, AProfileMadeAndChosenIsCurrentAfterARestart) {
  // Profiles (the options' seventh row): the new-profile row, its name "ab"
  // on the on-screen keyboard, Save; then the new profile made current (a
  // fresh machine's first profile is never saved, so "ab" is the one listed).
  std::string first = optionsRow(7) + "+0 wait page profile/01_list\n+10 key down\n+6 key select\n"
                                      "+0 wait page profile/02_edit\n+10 key select\n+0 wait page mem/08_kbd\n+10 key select\n"
                                      "+6 key right\n+6 key select\n";
  for (int i = 0; i < 5; ++i) first += "+6 key down\n";
  first += "+6 key right\n+6 key right\n+6 key right\n+6 key select\n+0 wait page profile/02_edit\n";
  for (int i = 0; i < 5; ++i) first += "+6 key down\n";
  first += "+6 key select\n+0 wait page profile/01_list\n" SETTLE " key select\n+300 key back\n";
  run("first", first + kOptionsThenQuit);
  const std::vector<std::string> log1 = log("first");
  EXPECT_TRUE(logged(log1, "command game_setactiveprofile?index=2"));
  EXPECT_EQ(replyOf(log1, "data_getactiveprofilename", true), "ab");

  const std::string second = optionsRow(7) + "+0 wait page profile/01_list\n+20 key back\n" + kOptionsThenQuit;
  run("second", second);
  const std::vector<std::string> log2 = log("second");
  EXPECT_EQ(replyOf(log2, "data_getactiveprofilename"), "ab");
  const std::string list = "&" + replyOf(log2, "data_mykova") + "&";
  EXPECT_NE(list.find("=ab&"), std::string::npos) << list;
}

TEST_F(MenuSetup, AFriendlyIsPlayedAtNightInTheStadiumPicked) {
  // Friendly: the teams as proposed, the next stadium, the time of day twice
  // on (night), Next, then Play on the side select.
  const std::string steps =
      "+0 wait page main/01_main\n" SETTLE " key select\n" + std::string(programtest::kTeamsPageNext) +
      "+0 wait page friendly/05_stadium\n"
      "+10 key right\n+6 key down\n+6 key right\n+6 key right\n+6 key down\n+6 key down\n+6 key select\n" +
      "+0 wait page friendly/08_ss\n+20 shot " + (root_ / "sides.png").string() + "\n" + programtest::kSidesKeyboardHomePlay;
  const programtest::ProgramRun r =
      run("friendly", steps,
          {"-DUMP_ROSTER=1", "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_FE_PASSES=2", "-AUTO_EXIT_BE_PASSES=1",
           "-AUTO_EXIT_TIMEOUT_IN_FRAMES=30"});
  const std::vector<std::string> requests = log("friendly");
  // The second stadium of the list, at night, in fine weather.
  const std::string list = "&" + replyOf(requests, "data_stadiums") + "&";
  const std::size_t at = list.find("&stadium_id2=");
  ASSERT_NE(at, std::string::npos) << list;
  const std::string id = list.substr(at + 13, list.find('&', at + 1) - at - 13);
  EXPECT_TRUE(logged(requests, "command game_set_stadium?STADIUM=" + id + "&DAYID=2&WEATHERID=0"));
  EXPECT_NE(r.output.find("GROUND stadium " + id + " lighting 2 weather 0"), std::string::npos)
      << r.output.substr(0, 3000);

  // The side page names the current profile beside the keyboard's icon (in
  // the middle column before it moves) and binds it to the keyboard on Play,
  // before the set-up.
  const std::string profiles = "&" + replyOf(requests, "data_controller_profiles") + "&";
  ASSERT_NE(profiles.find("&profile_num=1&"), std::string::npos) << profiles;
  const auto bind = std::find(requests.begin(), requests.end(),
                              "command game_controller_profiles?game_controller_profile1=1");
  ASSERT_NE(bind, requests.end());
  const auto general = std::find_if(requests.begin(), requests.end(),
                                    [](const std::string& l) { return l.rfind("command game_general?", 0) == 0; });
  EXPECT_LT(bind, general);
  tools::RgbaImage sides;
  std::string why;
  ASSERT_TRUE(tools::readPng((root_ / "sides.png").string(), &sides, &why)) << why;
  int yellow = 0;
  for (int y = 164 * sides.height / 480; y < 186 * sides.height / 480; ++y)
    for (int x = static_cast<int>((461 - 107.5f) * sides.width / 640); x < static_cast<int>((621 - 107.5f) * sides.width / 640); ++x)
      if (sides.at(x, y)[0] > 200 && sides.at(x, y)[1] > 180 && sides.at(x, y)[2] < 170) ++yellow;
  EXPECT_GT(yellow, 15) << "no profile name beside the icon";
}

}  // namespace
