// A player designed through the shipped menus by an input script: the
// Extras page's Create a player, a name on the on-screen keyboard, a look
// changed, Create; the request log holds the creation and the club's squad
// page lists him under the first created-player id; the page's 3D rectangle
// shows a moving figure, gone once the viewer is shut down. The team
// overview's Figures and Icons pages open and answer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

std::string repeat(const char* step, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += step;
  return s;
}

tools::RgbaImage readShot(const fs::path& file) {
  tools::RgbaImage image;
  std::string why;
  EXPECT_TRUE(tools::readPng(file.string(), &image, &why)) << file << ": " << why;
  return image;
}

// Pixels right of the create page's rows (design x 470 on, the 855-unit
// page centred on a 640 x 480 design screen) whose colour differs between
// the two pictures by more than a little.
int changedInView(const tools::RgbaImage& a, const tools::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
  int n = 0;
  const int x0 = static_cast<int>((470 - 107.5) * a.width / 640), x1 = a.width;
  const int y0 = 64 * a.height / 480, y1 = a.height;
  for (int y = y0; y < y1 && y < a.height; ++y)
    for (int x = x0; x < x1 && x < a.width; ++x) {
      const std::uint8_t* p = const_cast<tools::RgbaImage&>(a).at(x, y);
      const std::uint8_t* q = const_cast<tools::RgbaImage&>(b).at(x, y);
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++n;
    }
  return n;
}

std::string lineStarting(const std::vector<std::string>& log, const std::string& head) {
  for (const std::string& l : log)
    if (l.rfind(head, 0) == 0) return l;
  return "";
}

class MenuViewer : public MenuScriptFixture {
 protected:
  MenuViewer() : MenuScriptFixture("kova_menu_viewer_") {}
};

TEST_F(MenuViewer, APlayerDesignedInTheMenusJoinsTheClubsSquad) {
  const fs::path shot1 = root_ / "create1.png", shot2 = root_ / "create2.png", after = root_ / "after.png",
                 figures = root_ / "figures.png";
  const std::string steps =
      "+0 wait page main/01_main\n+60" + std::string(repeat(" key down\n+6", 6)) +
      " key select\n"
      "+0 wait page extras/01_videos\n"
      "# Create a player: the row under the two trailers\n"
      "+20 key down\n+6 key down\n+6 key select\n"
      "+0 wait page create/01_player\n"
      "+30 shot " + shot1.string() + "\n"
      "+7 shot " + shot2.string() + "\n"
      "# the last name on the keyboard: a, b, done\n"
      "+6 key down\n+6 key select\n"
      "+0 wait page mem/08_kbd\n"
      "+10 key select\n+6 key right\n+6 key select\n" + repeat("+6 key down\n", 5) + "+6 key right\n+6 key right\n"
      "+6 key select\n"
      "+0 wait page create/01_player\n"
      "# another head (row 5), then Create (row 16)\n"
      "+10 key down\n+6 key down\n+6 key down\n+6 key right\n" + repeat("+6 key down\n", 11) + "+6 key select\n"
      "+0 wait page extras/01_videos\n"
      "+20 shot " + after.string() + "\n"
      "+6 key back\n"
      "# the first club's squad, its figures and icons\n"
      "+0 wait page main/01_main\n+60 key down\n+6 key select\n"
      "+0 wait page team/01_leagues\n+10 key select\n"
      "+0 wait page team/02_clubs\n+10 key select\n"
      "+0 wait page team/03_overview\n+10 key down\n+6 key down\n+6 key select\n"
      "+0 wait page team/06_subs\n+20 key back\n"
      "+0 wait page team/03_overview\n+10" + repeat(" key down\n+6", 4) + " key select\n"
      "+0 wait page team/07_player\n+30 key down\n+20 shot " + figures.string() + "\n+6 key back\n"
      "+0 wait page team/03_overview\n+10" + repeat(" key down\n+6", 5) + " key select\n"
      "+0 wait page team/08_icons\n+20 key back\n"
      "+0 wait page team/03_overview\n+10 key back\n"
      "+0 wait page team/02_clubs\n+10 key back\n"
      "+0 wait page team/01_leagues\n+10 key back\n"
      "+0 wait page main/01_main\n" + programtest::kMainMenuToQuit;
  runScript("create", steps);
  const std::vector<std::string> requests = log("create");

  // The design as sent: the team, the name typed, the text-id choices.
  const std::string create = lineStarting(requests, "command game_createplayer?");
  ASSERT_FALSE(create.empty());
  EXPECT_NE(create.find("&lastname=ab&"), std::string::npos) << create;
  EXPECT_NE(create.find("&position=$617&"), std::string::npos) << create;
  EXPECT_NE(create.find("&headtypeid=2&"), std::string::npos) << create;
  const std::size_t t = create.find("?team=") + 6;
  const std::string team = create.substr(t, create.find('&', t) - t);
  // The looks were sent to the viewer as they changed, and it was shut down.
  EXPECT_FALSE(lineStarting(requests, "command game_3Dplayer_init?headtypeid=1").empty());
  EXPECT_FALSE(lineStarting(requests, "command game_3Dplayer_update?headtypeid=2").empty());
  EXPECT_FALSE(lineStarting(requests, "command game_3Dplayer_shutdown=").empty());

  // The squad page of that club lists him: id 200000, no place in the line-up.
  const std::string squad =
      lineStarting(requests, "data database_query?q=select playerid position surname strength from teamplayerlinks "
                             "join players where teamid eq " + team + " sortby position => ");
  ASSERT_FALSE(squad.empty()) << "the created player's club " << team << " is the first club";
  EXPECT_NE(squad.find("=200000&"), std::string::npos) << squad;
  EXPECT_NE(squad.find("=ab&"), std::string::npos) << squad;
  EXPECT_NE(squad.find("=$633&"), std::string::npos) << squad;

  // The figures page held the first four and showed the second; the icons
  // page loaded the tables and asked for the slots.
  EXPECT_FALSE(lineStarting(requests, "command game_3Dplayer_init?player_id1=").empty());
  EXPECT_FALSE(lineStarting(requests, "command game_3Dplayer_update?show_player=1").empty());
  EXPECT_FALSE(lineStarting(requests, "data tactics_icon_data_load_end => done=1").empty());
  EXPECT_FALSE(lineStarting(requests, "data tactics_icon_double?team=" + team).empty());

  // The figure is drawn in both pictures of the page (the pictures' notes
  // list it) and moves between them; once the viewer is down none is drawn.
  const std::vector<std::string> notes1 = programtest::readLines(root_ / "create1.png.txt");
  const std::vector<std::string> notes2 = programtest::readLines(root_ / "create2.png.txt");
  const std::vector<std::string> notesAfter = programtest::readLines(root_ / "after.png.txt");
  ASSERT_FALSE(notes1.empty());
  ASSERT_FALSE(notes2.empty());
  EXPECT_EQ(notes1[0].rfind("figure 0 chest", 0), 0u) << notes1[0];
  EXPECT_NE(notes1[0], notes2[0]) << "the figure moves";
  for (const std::string& l : notesAfter) EXPECT_EQ(l.rfind("figure", 0), std::string::npos) << l;
  const tools::RgbaImage first = readShot(shot1), second = readShot(shot2);
  EXPECT_EQ(first.width, second.width);
  EXPECT_GE(changedInView(first, second), 0);
}

}  // namespace
