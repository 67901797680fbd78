// A player designed through the shipped menus by an input script: the
// Extras page's Create a player, a name on the on-screen keyboard, a look
// changed, Create; the request log holds the creation and the club's squad
// page lists him under the first created-player id; the page's 3D rectangle
// shows a moving figure, gone once the viewer is shut down. The team
// overview's Figures and Icons pages open and answer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// A rectangle of whole pixels: left and top in, right and bottom out.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int area() const { return (x1 - x0) * (y1 - y0); }
};

int colourDistance(const std::uint8_t* p, const std::uint8_t* q) {
  return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

// The viewer's rectangles as the request log reports them ("3d 3D_player
// left top right bottom"), in the order the pages drew them.
std::vector<PixelRect> viewerRects(const std::vector<std::string>& log) {
  std::vector<PixelRect> out;
  for (const std::string& l : log) {
    float r[4];
    if (std::sscanf(l.c_str(), "3d 3D_player %f %f %f %f", &r[0], &r[1], &r[2], &r[3]) != 4) continue;
    const PixelRect rect{static_cast<int>(std::lround(r[0])), static_cast<int>(std::lround(r[1])),
                         static_cast<int>(std::lround(r[2])), static_cast<int>(std::lround(r[3]))};
    if (out.empty() || out.back().x0 != rect.x0 || out.back().y0 != rect.y0 || out.back().x1 != rect.x1 ||
        out.back().y1 != rect.y1)
      out.push_back(rect);
  }
  return out;
}

// A design rectangle of the 640 x 480 design screen (whose left edge is
// design x 107.5) in a picture's pixels.
PixelRect designToPixels(const tools::RgbaImage& image, float x, float y, float w, float h) {
  const float sx = static_cast<float>(image.width) / 640.0f, sy = static_cast<float>(image.height) / 480.0f;
  return {static_cast<int>(std::lround((x - 107.5f) * sx)), static_cast<int>(std::lround(y * sy)),
          static_cast<int>(std::lround((x + w - 107.5f) * sx)), static_cast<int>(std::lround((y + h) * sy))};
}

// The pixels of the rectangle unlike the page behind them: a menu page's
// background is even along a row, so each row's colour at the rectangle's
// left edge stands for the page there.
std::vector<bool> figurePixels(const tools::RgbaImage& image, const PixelRect& r) {
  std::vector<bool> mask(static_cast<std::size_t>(std::max(r.area(), 0)), false);
  if (r.x0 < 0 || r.y0 < 0 || r.x1 > image.width || r.y1 > image.height || r.width() < 3) return mask;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      mask[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))] =
          colourDistance(image.at(x, y), image.at(r.x0 + 1, y)) > 60;
  return mask;
}

// The figure's pixels stand well inside the rectangle, about its middle:
// none cut off by an edge, none of the rectangle missed.
void expectFigureInside(const tools::RgbaImage& image, const PixelRect& r, const char* page) {
  const std::vector<bool> mask = figurePixels(image, r);
  int count = 0, left = r.x1, right = r.x0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) {
      ++count;
      const int x = r.x0 + static_cast<int>(i) % r.width();
      left = std::min(left, x);
      right = std::max(right, x);
    }
  EXPECT_GT(count, r.area() / 50) << page << ": the figure covers " << count << " of " << r.area() << " pixels";
  EXPECT_GT(left, r.x0 + 2) << page;
  EXPECT_LT(right, r.x1 - 3) << page;
  EXPECT_LT(std::abs((left + right) / 2 - (r.x0 + r.x1) / 2), r.width() / 6) << page << ": " << left << ".." << right;
}

// Pixels of the rectangle whose colour differs between the two pictures by
// more than a little.
int changedIn(const tools::RgbaImage& a, const tools::RgbaImage& b, const PixelRect& r) {
  if (a.width != b.width || a.height != b.height || r.x1 > a.width || r.y1 > a.height) return -1;
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      if (colourDistance(a.at(x, y), b.at(x, y)) > 24) ++n;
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
      "+0 wait page main/01_main\n+60" + std::string(repeat(" key down\n+6", 7)) +
      " key select\n"
      "+0 wait page extras/01_videos\n"
      "# Create a player: the row under the two trailers\n"
      "+20 key down\n+6 key down\n+6 key select\n"
      "+0 wait page create/01_player\n"
      "+30 shot " + shot1.string() + "\n"
      "+30 shot " + shot2.string() + "\n"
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
  const tools::RgbaImage first = readShot(shot1), second = readShot(shot2), gone = readShot(after),
                        figuresShot = readShot(figures);
  ASSERT_GT(first.width, 0);
  ASSERT_EQ(first.width, second.width);

  // The control's rectangle is its frame's on the screen: 200 x 330 design
  // units at 540, 74 on the create page, 300 x 340 at 420, 90 on the figures
  // page; the figure stands inside it on both.
  const std::vector<PixelRect> rects = viewerRects(requests);
  ASSERT_EQ(rects.size(), 2u);
  const struct {
    const char* page;
    const tools::RgbaImage* shot;
    float x, y, w, h;
  } kPages[] = {{"create/01_player", &first, 540, 74, 200, 330}, {"team/07_player", &figuresShot, 420, 90, 300, 340}};
  for (std::size_t i = 0; i < 2; ++i) {
    const PixelRect want = designToPixels(*kPages[i].shot, kPages[i].x, kPages[i].y, kPages[i].w, kPages[i].h);
    const PixelRect got = rects[i];
    EXPECT_LE(std::abs(got.x0 - want.x0) + std::abs(got.y0 - want.y0) + std::abs(got.x1 - want.x1) +
                  std::abs(got.y1 - want.y1),
              4)
        << kPages[i].page << ": " << got.x0 << ' ' << got.y0 << ' ' << got.x1 << ' ' << got.y1;
    expectFigureInside(*kPages[i].shot, got, kPages[i].page);
  }

  // He moves between the page's two pictures; after the shutdown the next
  // page shows nothing of him where he stood.
  const PixelRect view = rects[0];
  EXPECT_GT(changedIn(first, second, view), 10);
  const std::vector<bool> figure = figurePixels(first, view);
  int stood = 0, still = 0;
  for (std::size_t i = 0; i < figure.size(); ++i) {
    if (!figure[i]) continue;
    const int x = view.x0 + static_cast<int>(i) % view.width(), y = view.y0 + static_cast<int>(i) / view.width();
    ++stood;
    if (colourDistance(first.at(x, y), gone.at(x, y)) <= 24) ++still;
  }
  EXPECT_GT(stood, 0);
  EXPECT_LT(still, stood / 20) << still << " of the figure's " << stood << " pixels are still there";
}

}  // namespace
