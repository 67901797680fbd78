// The replay screen through the shipped data and the game as it ships, driven
// by keys as a person would press them. A friendly of short halves is paused
// in its first half and its Instant replay opened: the panel comes up over
// the replay, the replay is rewound from the panel, F2 saves it twice (replay0
// and replay1 in the user folder) and Escape returns to the pause page, whose
// Resume plays the match on through half time to full time and the menus. The
// load page then loads replay0: the match loop plays only the replay (game
// mode 4), the panel's pictures show the figures moving, and its exit returns
// to the menus (exit code 3).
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

// From the main menu's first row down to Quit (the tenth row) and pick it.
constexpr const char* kQuit = programtest::kMainMenuToQuit;

std::uint32_t le32(const std::vector<char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
                                    static_cast<unsigned char>(b[at + 2]) << 16) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The share of pixels above the panel (design y below 374) that differ
// clearly between two pictures of one size.
double changedAbovePanel(const tools::RgbaImage& a, const tools::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return 1.0;
  int changed = 0, all = 0;
  for (int y = 0; y < a.height * 374 / 480; ++y)
    for (int x = 0; x < a.width; ++x, ++all) {
      const std::uint8_t* p = a.at(x, y);
      const std::uint8_t* q = b.at(x, y);
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) ++changed;
    }
  return all ? static_cast<double>(changed) / all : 0.0;
}

tools::RgbaImage readShot(const fs::path& file) {
  tools::RgbaImage image;
  std::string why;
  EXPECT_TRUE(tools::readPng(file.string(), &image, &why)) << file << ": " << why;
  return image;
}

TEST(ReplayScreen, InstantReplaySavedAndWatchedAgain) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_replay_screen_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  const fs::path script = root / "replay.script", log = root / "requests.txt";
  std::ofstream(script) << "# Friendly (the first row has the focus), then Play on the ground's page\n"
                           "+0 wait page main/01_main\n"
                           "+60 key select\n"
                        << programtest::kFriendlyToKickOff
                        << "# well into the first half the pause page, then its Instant replay (the fifth row)\n"
                           "+600 key pause\n"
                           "+90 key pause\n"
                           "+90 key pause\n"
                           "+0 wait page pause/B1_pause\n"
                           "+10 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key select\n"
                           "+0 wait page pause/b12\n"
                           "+20 shot " << (root / "entered.png").string() << "\n"
                           "# the panel's slow rewind (two buttons left of play)\n"
                           "+4 key left\n"
                           "+6 key left\n"
                           "+6 key select\n"
                           "+40 shot " << (root / "rewinding.png").string() << "\n"
                           "# F2 twice, then Escape back to the pause page\n"
                           "+10 scan 60\n"
                           "+20 scan 60\n"
                           "+20 scan 1\n"
                           "+0 wait page pause/B1_pause\n"
                           "+10 shot " << (root / "pause.png").string() << "\n"
                           "# Resume (the first row); half time opens the pause page again: Resume\n"
                           "+10 key select\n"
                           "+60\n"
                           "+0 wait page pause/B1_pause\n"
                           "+20 key select\n"
                           "# full time: Continue, then the main menu\n"
                           "+0 wait page pause/B14b_fnl\n"
                           "+20 key up\n"
                           "+10 key select\n"
                           "+0 wait page main/01_main\n"
                        << kQuit;
  // Short halves, and any result stands at full time (no draw page); the
  // pictures compare the replay with itself, drawn plainly. Seven-second
  // halves: a match's length in ticks follows its stoppages and presentations
  // more than its halves, and this road's match ends after 4,883 ticks so,
  // against 6,541 with 15-second halves; a change of play moves these
  // figures, not what the test asserts.
  const std::vector<std::string> common =
      programtest::plainMatchPicture({"-VIRTUAL_TIME=1", "-SIMRAND_SEED=7", "-HOME_TEAM=1", "-AWAY_TEAM=11",
                                      "-HALF_SECONDS=7", "-AUTOSMOKE_90MIN=1", "-FE_REQUEST_LOG=" + log.string()});
  std::vector<std::string> args = common;
  args.push_back("-INPUT_SCRIPT=" + script.string());
  programtest::ProgramRun r = programtest::runProgram(root, args, "replay", true);
  ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  std::vector<std::string> requests = readLines(log);
  const auto has = [&](const std::string& start) {
    return std::any_of(requests.begin(), requests.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  const auto from = [&](std::size_t at, const std::string& start) {
    for (std::size_t i = at; i < requests.size(); ++i)
      if (requests[i].rfind(start, 0) == 0) return i;
    return requests.size();
  };
  const std::size_t enter = from(0, "command game_replay_enter");
  ASSERT_LT(enter, requests.size());
  EXPECT_LT(from(enter, "command game_replay_srewind"), requests.size());
  EXPECT_TRUE(has("data data_replay => time="));
  // Back on the pause page its Resume plays the match on through half time
  // to full time, whose Continue brings the main menu back; the match was
  // never quit.
  const std::size_t back = from(enter, "data game_state => pause/B1_pause");
  ASSERT_LT(back, requests.size()) << "the replay screen did not return to the pause page";
  const std::size_t resume = from(back, "command game_resume");
  ASSERT_LT(resume, requests.size()) << "the match was not resumed after the replay";
  const std::size_t halfTime = from(resume, "data game_state => pause/B1_pause");
  ASSERT_LT(halfTime, requests.size()) << "no half time after the replay";
  const std::size_t halfTimeResume = from(halfTime, "command game_resume");
  ASSERT_LT(halfTimeResume, requests.size());
  const std::size_t fullTime = from(halfTimeResume, "data game_state => pause/B14b_fnl");
  ASSERT_LT(fullTime, requests.size()) << "no full time after the replay";
  const std::size_t final = from(fullTime, "command game_final=continue");
  ASSERT_LT(final, requests.size());
  EXPECT_LT(from(final, "data game_state => main/01_main"), requests.size());
  EXPECT_FALSE(has("command game_quit"));
  // The match loop ended with the full-time page's Continue (exit code 2).
  EXPECT_NE(r.output.find("* Match loop ends: exit code 2, game mode "), std::string::npos);
  EXPECT_EQ(r.output.find("game mode 4\n"), std::string::npos);
  // Both saves are in the user folder, each a type-4 file of the whole image.
  fs::path user;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename() == "replay0") user = e.path().parent_path();
  ASSERT_FALSE(user.empty()) << "no replay0 was saved";
  ASSERT_TRUE(fs::exists(user / "replay1"));
  EXPECT_FALSE(fs::exists(user / "replay2"));
  for (const char* name : {"replay0", "replay1"}) {
    std::ifstream in(user / name, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(b.size(), 92u) << name;
    EXPECT_EQ(le32(b, 8), b.size()) << name;
    EXPECT_EQ(le32(b, 12), b.size()) << name;
    EXPECT_EQ(le32(b, 28), 4u) << name;
  }
  // The panel stood over the replay: its lowest part differs from the pause
  // page's picture, the replay rewound between the two panel pictures.
  const tools::RgbaImage entered = readShot(root / "entered.png");
  const tools::RgbaImage rewinding = readShot(root / "rewinding.png");
  EXPECT_GT(changedAbovePanel(entered, rewinding), 0.001);

  // The second run loads replay0 (the only replay left) from the load page.
  fs::remove(user / "replay1");
  const fs::path watch = root / "watch.script";
  std::ofstream(watch) << "# the load page (Load / Save, the fifth row) and its load view\n"
                          "+0 wait page main/01_main\n"
                          "+60 key down\n"
                          "+6 key down\n"
                          "+6 key down\n"
                          "+6 key down\n"
                          "+6 key select\n"
                          "+0 wait page mem/07_sld\n"
                          "+30 key right\n"
                          "+60 key select\n"
                          "# the match loop plays the replay under the panel\n"
                          "+0 wait page pause/b12\n"
                          "+30 shot " << (root / "watch1.png").string() << "\n"
                          "+4 key left\n"
                          "+6 key left\n"
                          "+6 key left\n"
                          "+6 key select\n"
                          "+30 shot " << (root / "watch2.png").string() << "\n"
                          "+10 scan 1\n"
                          "+0 wait page main/01_main\n" << kQuit;
  args = common;
  args.push_back("-INPUT_SCRIPT=" + watch.string());
  r = programtest::runProgram(root, args, "watch", true);
  ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  requests = readLines(log);
  EXPECT_TRUE(has("command loadsave_load?index="));
  EXPECT_TRUE(has("command game_replay_frewind"));
  EXPECT_NE(r.output.find("Replay: the loaded replay ends"), std::string::npos);
  // The match loop ran the loaded replay alone (game mode 4) and its exit
  // abandoned the match (exit code 3) for the menus.
  EXPECT_NE(r.output.find("* Match loop ends: exit code 3, game mode 4"), std::string::npos);
  EXPECT_NE(r.output.find("* Entering Game: 2"), std::string::npos) << "the menus came back";
  const tools::RgbaImage watch1 = readShot(root / "watch1.png");
  const tools::RgbaImage watch2 = readShot(root / "watch2.png");
  EXPECT_GT(changedAbovePanel(watch1, watch2), 0.001);
  if (!HasFailure()) fs::remove_all(root);
}

// The main menu's Extras row opens the videos page, which lists the two
// trailers of the shipped data; the first plays to its end, and the menus come
// back with the main menu, whose Quit ends the program.
TEST(ReplayScreen, TheExtrasPagePlaysATrailer) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_extras_videos_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  // The menus' settings (VIDEO 1) and the edition's (the encoding) as shipped.
  for (const char* ini : {"gui.ini", "sku.ini"}) fs::create_symlink(fs::path(KOVA_GAME_DIR) / ini, install / ini);
  const fs::path script = root / "extras.script", log = root / "requests.txt";
  std::ofstream(script) << "# Extras (the ninth row), its first trailer\n"
                           "+0 wait page main/01_main\n"
                           "+60 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 key down\n"
                           "+6 shot " << (root / "main.png").string() << "\n"
                           "+4 key select\n"
                           "+0 wait page extras/01_videos\n"
                           "+20 shot " << (root / "extras.png").string() << "\n"
                           "+4 key select\n"
                           "+30\n"
                           "+0 wait page main/01_main\n" << kQuit;
  const programtest::ProgramRun r = programtest::runProgram(
      root, {"-VIRTUAL_TIME=1", "-INPUT_SCRIPT=" + script.string(), "-FE_REQUEST_LOG=" + log.string()}, "extras",
      true);
  ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  const std::vector<std::string> requests = readLines(log);
  const auto at = [&](const std::string& line) { return std::find(requests.begin(), requests.end(), line); };
  const auto list = at("data data_available_videos => video0=$10724&video_name0=QBX&video1=$10729&video_name1=DRUVEX"
                       "&total_video=2");
  ASSERT_NE(list, requests.end());
  const auto play = std::find(list, requests.end(), "command video_play?video=QBX&from=extras/01_videos");
  ASSERT_NE(play, requests.end());
  EXPECT_NE(std::find(play, requests.end(), "data game_state => main/01_main"), requests.end());
  EXPECT_NE(std::find(play, requests.end(), "command game_exit_to_windows=1"), requests.end());
  // The page shows the two titles: bright text in the first two rows (design
  // y 130 to 198) and none in the third.
  const tools::RgbaImage extras = readShot(root / "extras.png");
  const auto bright = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0 * extras.height / 480; y < y1 * extras.height / 480; ++y)
      for (int x = static_cast<int>((277 - 107.5) * extras.width / 640);
           x < static_cast<int>((577 - 107.5) * extras.width / 640); ++x) {
        const std::uint8_t* p = extras.at(x, y);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++n;
      }
    return n;
  };
  EXPECT_GT(bright(130, 160), 20);
  EXPECT_GT(bright(168, 198), 20);
  EXPECT_EQ(bright(206, 236), 0);
  fs::remove_all(root);

}

}  // namespace
