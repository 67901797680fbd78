// The menu viewer on the OpenGL back-end (SDL offscreen, debug output on, no
// GL error): a compiled test movie with one drawing of each kind against a
// reference picture of tests/data/gl/ (KOVA_GL_REWRITE=1 writes it), its
// masked area and the grey levels of its anti-aliased texts; and the shipped
// loading movie at two frames of its bar's sweep.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "tools/fileutil.h"
#include "tools/movie_writer.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

Rgb at(const tools::RgbaImage& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[static_cast<std::size_t>((y * image.width + x) * 4)];
  return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class MenuView : public testing::Test {
 protected:
  // The compiler's picture entries are made on the heap.
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ASSERT_GT(MEM_initDefault(), 0);
  }
  void TearDown() override {
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }

  // Runs the viewer on the data folder; the picture it writes.
  tools::RgbaImage view(const std::string& data, const std::string& movie, const std::string& size, int frames) {
    const std::string png = tmp_.path() + "/shot_" + std::to_string(frames) + ".png";
    const std::string command = "KOVA_GL_DEBUG=1 SDL_VIDEODRIVER=offscreen '" KOVA_MENUVIEW "' --data '" + data +
                                "' --movie " + movie + " --size " + size + " --frames " + std::to_string(frames) +
                                " --png '" + png + "' --offscreen 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    tools::RgbaImage image;
    std::string error;
    EXPECT_TRUE(tools::readPng(png, &image, &error)) << error;
    return image;
  }

  scratch::TempFolder tmp_;
};

TEST_F(MenuView, EachKindOfDrawingMatchesItsReference) {
  const std::string data = tmp_.path() + "/data";
  fs::create_directories(data + "/gui");
  std::vector<std::uint8_t> archive;
  std::string error;
  ASSERT_TRUE(tools::buildMovieArchive(KOVA_ZYM_TEST_DATA "/host_scene.movie", "host_scene", &archive, &error))
      << error;
  ASSERT_TRUE(tools::writeFile(data + "/gui/host_scene.big", archive, &error)) << error;
  fs::copy_file(KOVA_GAME_DATA "/gui/fe_main.ttf", data + "/gui/fe_main.ttf");
  const tools::RgbaImage shot = view(data, "host_scene", "320x240", 2);
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 240);

  const Rgb background{0x20, 0x20, 0x20};
  EXPECT_TRUE(near(at(shot, 50, 35), {255, 0, 0}, 4)) << "flat shape";
  const Rgb left = at(shot, 104, 35), right = at(shot, 196, 35);
  EXPECT_GT(left.b, 200);
  EXPECT_LT(left.g, 40);
  EXPECT_GT(right.g, 200);
  EXPECT_LT(right.b, 40) << "gradient from blue to green";
  // The mask lets the yellow square through its 40 x 40 hole only.
  EXPECT_TRUE(near(at(shot, 260, 40), {255, 255, 0}, 4)) << "inside the mask";
  EXPECT_TRUE(near(at(shot, 230, 10), background, 4)) << "the square outside the mask";
  EXPECT_TRUE(near(at(shot, 290, 70), background, 4));
  // Half the white box's colour, blue raised by half.
  EXPECT_TRUE(near(at(shot, 40, 90), {128, 128, 255}, 6)) << "colour transform";
  // Half-way between the red square and the blue circle: both at half strength
  // at the circle's centre, the square's corner at half over the background.
  const Rgb morph = at(shot, 140, 90);
  EXPECT_GT(morph.r, 60);
  EXPECT_GT(morph.b, 60);
  // The 20 x 12 picture over its 60 x 36 box at 200, 88: its texture is
  // padded to 32 x 16, so only the texture matrix scaled by those sides puts
  // the whole picture, no padding, in the box.
  EXPECT_TRUE(near(at(shot, 204, 92), {255, 128, 0}, 6)) << "picture, left half";
  EXPECT_TRUE(near(at(shot, 222, 118), {255, 128, 0}, 6)) << "picture, left half";
  EXPECT_TRUE(near(at(shot, 236, 92), {0, 255, 255}, 6)) << "picture, right half";
  EXPECT_TRUE(near(at(shot, 256, 120), {0, 255, 255}, 6)) << "picture, right edge";
  EXPECT_TRUE(near(at(shot, 264, 106), background, 4)) << "beside the picture";
  // The static text "Ab" from the glyph sheet, yellow over the background,
  // its edges anti-aliased; baseline at y 111, starting at x 164.
  {
    int yellow = 0, partial = 0, blue = 0;
    for (int y = 90; y < 116; ++y)
      for (int x = 162; x < 198; ++x) {
        const Rgb p = at(shot, x, y);
        yellow += p.r > 200 && p.g > 200 && p.b < 80 ? 1 : 0;
        partial += p.r > 70 && p.r < 180 && std::abs(p.r - p.g) < 12 && p.b < 60 ? 1 : 0;
        blue += p.b > 80 ? 1 : 0;
      }
    EXPECT_GT(yellow, 25) << "glyph sheet text";
    EXPECT_GT(partial, 8) << "anti-aliased glyph edges";
    EXPECT_EQ(blue, 0) << "nothing but yellow over the background";
  }

  // Each text rectangle holds anti-aliased text: full and partial grey levels.
  const struct {
    int x0, x1, y0, y1;
  } texts[] = {{10, 310, 130, 160}, {10, 310, 165, 195}, {10, 310, 200, 230}};
  int firstColumn[3] = {};
  for (int t = 0; t < 3; ++t) {
    int bright = 0, grey = 0, first = -1;
    for (int y = texts[t].y0; y < texts[t].y1; ++y)
      for (int x = texts[t].x0; x < texts[t].x1; ++x) {
        const int v = at(shot, x, y).r;
        bright += v > 200 ? 1 : 0;
        grey += v > 60 && v < 180 ? 1 : 0;
        if (v > 100 && (first < 0 || x < first)) first = x;
      }
    EXPECT_GT(bright, 20) << "text " << t;
    EXPECT_GT(grey, 10) << "text " << t;
    firstColumn[t] = first;
  }
  EXPECT_LT(firstColumn[0], 20) << "left";
  EXPECT_GT(firstColumn[1], 100) << "centre";
  EXPECT_LT(firstColumn[1], 160);
  EXPECT_GT(firstColumn[2], 220) << "right";

  // The whole picture against the reference: at most 1% of the pixels may
  // differ by more than 8 levels.
  const std::string reference = std::string(KOVA_GL_REFERENCES) + "/menu_host_scene.png";
  if (std::getenv("KOVA_GL_REWRITE")) {
    fs::copy_file(tmp_.path() + "/shot_2.png", reference, fs::copy_options::overwrite_existing);
  }
  tools::RgbaImage expected;
  ASSERT_TRUE(tools::readPng(reference, &expected, &error)) << error;
  ASSERT_EQ(expected.width, shot.width);
  ASSERT_EQ(expected.height, shot.height);
  int differing = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) differing += near(at(shot, x, y), at(expected, x, y), 8) ? 0 : 1;
  EXPECT_LE(differing, shot.width * shot.height / 100);
}

TEST_F(MenuView, TheShippedLoadingMovieShowsItsBarMoving) {
  const tools::RgbaImage early = view(KOVA_GAME_DATA, "loading/hyt1", "855x480", 5);
  const tools::RgbaImage late = view(KOVA_GAME_DATA, "loading/hyt1", "855x480", 25);
  ASSERT_EQ(early.width, 855);
  ASSERT_EQ(late.width, 855);
  for (const tools::RgbaImage* image : {&early, &late}) {
    int coloured = 0;
    for (int y = 0; y < image->height; y += 4)
      for (int x = 0; x < image->width; x += 4) {
        const Rgb p = at(*image, x, y);
        coloured += p.r + p.g + p.b > 30 ? 1 : 0;
      }
    EXPECT_GT(coloured, 1000) << "not blank";
  }
  // The bar's track runs from x 127 to 727 at y 360 to 376: the two frames
  // differ there, and nowhere above the track.
  int differ = 0, differAbove = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 855; ++x) {
      if (near(at(early, x, y), at(late, x, y), 4)) continue;
      (y >= 360 && y < 376 ? differ : differAbove) += 1;
    }
  EXPECT_GT(differ, 500);
  EXPECT_EQ(differAbove, 0);
}

}  // namespace
