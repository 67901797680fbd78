// The graphics viewer: the demo model, particles and text drawn offscreen go
// on drawing through window-mode switches and a resized window, and the
// installed program's picture of a fixed number of frames matches its
// reference.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gl_fixture.h"
#include "tools/gfx_viewer.h"

namespace gltest {
namespace {

// Whether the picture shows the ground (green) in its lower part.
bool showsGround(const tools::RgbaImage& image) {
  const std::uint8_t* p = image.at(image.width / 4, image.height * 9 / 10);
  return p[1] > p[0] + 20 && p[1] > p[2] + 20;
}

TEST(GfxView, DrawsThroughWindowModeSwitchesAndResizes) {
  const std::uint32_t errors = gfx::openGLErrorCount();
  gfx::setOpenGLDebug(true);
  tools::ViewerOptions options;
  options.offscreen = true;
  options.frames = 1;
  options.width = 320;
  options.height = 180;
  options.data = KOVA_GAME_DATA;
  tools::GfxViewer viewer;
  std::string error;
  ASSERT_TRUE(viewer.Init(options, &error)) << error;
  tools::RgbaImage image;
  for (int step = 0; step < 4; ++step) {
    if (step == 1 || step == 2) {
      ASSERT_TRUE(viewer.SwitchWindowMode(step == 1 ? 0 : 1)) << "step " << step;
    }
    if (step == 3) {
      // The window grows: the back buffer keeps its size and is shown letterboxed.
      ASSERT_NE(VEXL::GetDisplayWindow(), nullptr);
      port::windowSetSize(VEXL::GetDisplayWindow(), 500, 400);
      port::Message m;
      while (port::peekMessage(&m)) port::dispatchMessage(m);
    }
    for (int i = 0; i < 3; ++i) viewer.Frame();
    ASSERT_TRUE(viewer.Grab(&image));
    EXPECT_TRUE(showsGround(image)) << "step " << step;
  }
  EXPECT_EQ(viewer.display()->GetWindowMode(), 1);
  viewer.Shutdown();
  EXPECT_EQ(gfx::openGLErrorCount(), errors) << gfx::openGLLastError();
  gfx::setOpenGLDebug(false);
}

TEST(GfxView, OptionsAreCheckedAndTheProgramWritesItsLastFrame) {
  tools::ViewerOptions o;
  std::string error;
  EXPECT_TRUE(tools::parseViewerOptions({"--offscreen", "--frames", "5", "--png", "x.png", "--size", "64x48"}, &o, &error));
  EXPECT_EQ(o.width, 64);
  EXPECT_EQ(o.frames, 5);
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--frames", "0"}, {"--frames", "x"}, {"--size", "64"}, {"--bogus"}, {"--offscreen"}, {"--window-mode", "2"}}) {
    tools::ViewerOptions fresh;
    EXPECT_FALSE(tools::parseViewerOptions(bad, &fresh, &error)) << bad[0];
  }

  const std::string out = testing::TempDir() + "gfxview.png";
  std::remove(out.c_str());
  const std::string command = std::string(KOVA_GFXVIEW) + " --offscreen --frames 12 --size 320x180 --png " + out;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  tools::RgbaImage actual, expected;
  ASSERT_TRUE(tools::readPng(out, &actual, &error)) << error;
  ASSERT_EQ(actual.width, 320);
  ASSERT_EQ(actual.height, 180);
  EXPECT_TRUE(showsGround(actual));
  const std::string reference = std::string(KOVA_GL_REFERENCES) + "/gfxview.png";
  if (rewriting()) {
    ASSERT_TRUE(tools::writePng(reference, actual, &error)) << error;
    return;
  }
  ASSERT_TRUE(tools::readPng(reference, &expected, &error)) << error;
  int off = 0;
  for (std::size_t i = 0; i < actual.pixels.size(); ++i)
    if (std::abs(actual.pixels[i] - expected.pixels[i]) > 4) ++off;
  EXPECT_LE(off, 40) << "see " << out;
}

}  // namespace
}  // namespace gltest
