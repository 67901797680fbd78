// The caption box over a running match draws only itself: a friendly from the
// menus, the computer on both sides, pictured at the same frames of the match,
// once as the game ships and once with the boxes switched off (POPUP 0), same
// seed, script and virtual time. The pictures of a frame differ only inside
// the rectangle of the box the run asked for (design x 127 to 487, y 384 to
// 456 for the one-line box, from y 360 for the tall one: the parts a box
// hides stay hidden), and some frame shows a box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

class PausePopup : public MenuScriptFixture {
 protected:
  PausePopup() : MenuScriptFixture("kova_pause_popup_") {}
};

// The pictures: one every kStep frames of the match (counted from its start,
// so the loading's own pace does not shift them), over the walk-out and the
// first seconds of play; the script pauses the match and leaves it after them.
constexpr int kFirst = 40;
constexpr int kStep = 40;
constexpr int kShots = 30;

struct Box {
  int x0, y0, x1, y1;  // pixels, inclusive
};

// The box's design rectangle (design x 107.5 is the picture's left edge, 640
// x 480 design units fill it) in pixels, widened by one pixel for the edges'
// blend: the one-line box (level 0) starts at y 384, the tall one at 360.
Box boxPixels(int w, int h, bool tall) {
  const auto px = [&](float x) { return static_cast<int>((x - 107.5f) * static_cast<float>(w) / 640.0f); };
  const auto py = [&](float y) { return static_cast<int>(y * static_cast<float>(h) / 480.0f); };
  return {px(127) - 1, py(tall ? 360 : 384) - 1, px(487) + 1, py(456) + 1};
}

TEST_F(PausePopup, TheBoxChangesOnlyItsOwnRectangle) {
  const std::string script = "+0 wait page main/01_main\n+60 key select\n" + programtest::kFriendlyToKickOff +
                             "+" + std::to_string(kFirst + kShots * kStep + 1000) +
                             " key pause\n+90 key pause\n+90 key pause\n+0 wait page pause/B1_pause\n+10 key down\n" +
                             programtest::kPauseOnToQuitMatch + programtest::kMainMenuToQuit;
  const std::string frames = "-SCREENSHOT_FRAMES=" + std::to_string(kFirst) + "-" +
                             std::to_string(kFirst + (kShots - 1) * kStep) + "/" + std::to_string(kStep);
  const auto args = [&](const std::string& side, bool popups) {
    // Both runs draw the match alike, plainly: the box is what differs.
    std::vector<std::string> a = programtest::plainMatchPicture(
        {"-SIMRAND_SEED=7", frames, "-SCREENSHOT_PATH=" + (root_ / (side + "_%05d.png")).string()});
    if (!popups) a.push_back("-POPUP=0");
    return a;
  };
  runScript("shown", script, args("shown", true));
  runScript("hidden", script, args("hidden", false));

  // The boxes were asked for their texts only where they are shown.
  const auto asked = [](const std::vector<std::string>& log) {
    return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("data data_popup", 0) == 0; });
  };
  EXPECT_GT(asked(log("shown")), 0);
  EXPECT_EQ(asked(log("hidden")), 0);
  // A tall box among them widens the rectangle.
  const std::vector<std::string> shown = log("shown");
  const bool tall = std::any_of(shown.begin(), shown.end(), [](const std::string& l) {
    return l.rfind("data data_popup => level=1&", 0) == 0;
  });

  int withBox = 0;
  for (int i = 0; i < kShots; ++i) {
    const int frame = kFirst + i * kStep;
    char name[32];
    tools::RgbaImage a, b;
    std::string why;
    std::snprintf(name, sizeof name, "shown_%05d.png", frame);
    ASSERT_TRUE(tools::readPng((root_ / name).string(), &a, &why)) << name << why;
    std::snprintf(name, sizeof name, "hidden_%05d.png", frame);
    ASSERT_TRUE(tools::readPng((root_ / name).string(), &b, &why)) << name << why;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const Box box = boxPixels(a.width, a.height, tall);
    int inside = 0, outside = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const std::uint8_t *p = a.at(x, y), *q = b.at(x, y);
        if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
        if (x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1) {
          ++inside;
        } else if (outside++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    EXPECT_EQ(outside, 0) << "match frame " << frame << ": " << outside << " pixels differ outside the box, the first at "
                          << firstX << "," << firstY;
    // A box shown covers a good part of its rectangle.
    if (inside > (box.x1 - box.x0) * (box.y1 - box.y0) / 4) ++withBox;
  }
  EXPECT_GT(withBox, 0) << "no picture shows a caption box";
}

}  // namespace
