// The renderer on the OpenGL back-end (SDL offscreen, debug output on): a
// textured quad from a page of the shipped test page set looked up by id, a
// Gouraud triangle and a text in a scene font, drawn through the immediate
// drawing and the frame bracket, written by the picture of a listed frame and
// compared with tests/data/gl/scene_renderer.png (KOVA_GL_REWRITE=1 writes it).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "platform/big.h"
#include "platform/memory.h"
#include "port/gl_device.h"
#include "port/window.h"
#include "scene/core/scenefont.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"
#include "tools/fileutil.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

class GLRenderer : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoInit());
    heapOwned_ = MEM_initDefault() != 0;
    port::gfx::setOpenGLDebug(true);
    errorsBefore_ = port::gfx::openGLErrorCount();
    VEXL::SetDriverFactory(nullptr);
    SGR_setHeadless(false);
    SGR_setWindow(nullptr);
    SGR_setWindowed(1);
    SGR_setDisplayMode(256, 128, 32, 32, 24, 1);
    SGR_init();
    ASSERT_TRUE(SGR_isDeviceUp());
    SGR_setTextLogFlags(0);
  }
  void TearDown() override {
    SCENEFONT_shutdown();
    SGR_shutdown();
    SGR_setScreenshotFrames("");
    SGR_setScreenshotPath(nullptr);
    for (void* b : blocks_) MEM_free(b);
    EXPECT_EQ(port::gfx::openGLErrorCount(), errorsBefore_);
    port::gfx::setOpenGLDebug(false);
    if (heapOwned_) MEM_teardown();
    port::videoQuit();
  }

  // The shipped test page set, loaded from its archive into the platform heap.
  SgrPageSet* testPages() {
    std::vector<std::uint8_t> big;
    std::string error;
    EXPECT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/scene/scene.big", &big, &error)) << error;
    std::uint32_t offset = 0, size = 0;
    if (!BIG_findEntry(big.data(), big.size(), "testpages.fsh", 0, &offset, &size)) return nullptr;
    void* block = MEM_alloc("test pages", static_cast<std::int32_t>(size), 0);
    std::memcpy(block, big.data() + offset, size);
    blocks_.push_back(block);
    EXPECT_TRUE(SGRTEX_createPool(0));
    const SgrShapeFile file{block, size};
    return SGRTEX_createPages("Test pages", 1, &file);
  }

  static void vertex(float x, float y) {
    const float p[3] = {x, y, 0.5f};
    SGR_vertex(p);
  }

  std::vector<void*> blocks_;
  bool heapOwned_ = false;
  int errorsBefore_ = 0;
};

TEST_F(GLRenderer, APageATriangleAndASceneFontText) {
  SgrPageSet* set = testPages();
  ASSERT_NE(set, nullptr);
  SgrPage* page = SGRTEX_getTexture(set, SGRTEX_packId("test"));
  ASSERT_NE(page, nullptr);
  SCENEFONT_startup();

  const fs::path folder = fs::path(testing::TempDir()) / ("kova_gl_renderer_" + std::to_string(getpid()));
  fs::create_directories(folder);
  SGR_setScreenshotFrames("1");
  SGR_setScreenshotPath((folder / "frame_%d.png").c_str());
  SGR_setClearColour(0.1f, 0.1f, 0.2f);
  SGR_setShotFrame(1);
  SGR_beginFrame(1);
  SGR_setOrtho(1);
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setImmediateMatrix(kIdentity);
  SGR_setDepthTest(0);
  SGR_setCullEnable(0);
  // The page "test" (a checker and a badge side by side), 1:1 at (8, 8).
  SGR_setTexture(page->shape);
  SGR_setColour(0xFFFFFFFFu);
  SGR_beginPrims(2);
  SGR_setUV(0, 0, 0, 1);
  vertex(7.5f, 7.5f);
  SGR_setUV(1, 0, 0, 1);
  vertex(135.5f, 7.5f);
  SGR_setUV(0, 1, 0, 1);
  vertex(7.5f, 71.5f);
  SGR_setUV(1, 1, 0, 1);
  vertex(135.5f, 71.5f);
  SGR_endPrims();
  // A Gouraud triangle, red, green and blue corners.
  SGR_setTexture(nullptr);
  SGR_beginPrims(1);
  SGR_setColour(0xFFFF0000u);
  vertex(150, 10);
  SGR_setColour(0xFF00FF00u);
  vertex(245, 10);
  SGR_setColour(0xFF0000FFu);
  vertex(198, 90);
  SGR_endPrims();
  // A text in the built-in scene font (slot 4, drawn at once).
  SCENEFONT_select(SCENEFONT_BUILTIN);
  SCENEFONT_drawText(8, 96, 0xFFFFE040u, "Kova 2004");
  SGR_endFrame();

  tools::RgbaImage actual, expected;
  std::string error;
  ASSERT_TRUE(tools::readPng((folder / "frame_1.png").string(), &actual, &error)) << error;
  fs::remove_all(folder);
  ASSERT_EQ(actual.width, 256);
  ASSERT_EQ(actual.height, 128);
  const std::string path = std::string(KOVA_GL_REFERENCES) + "/scene_renderer.png";
  const char* rewrite = getenv("KOVA_GL_REWRITE");
  if (rewrite && *rewrite == '1') {
    ASSERT_TRUE(tools::writePng(path, actual, &error)) << error;
    return;
  }
  ASSERT_TRUE(tools::readPng(path, &expected, &error)) << error << " (KOVA_GL_REWRITE=1 makes it)";
  ASSERT_EQ(expected.width, actual.width);
  int off = 0, worst = 0;
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(actual.at(x, y)[c] - expected.at(x, y)[c]));
      worst = std::max(worst, d);
      if (d > 3) ++off;
    }
  if (off > 8) tools::writePng("scene_renderer.actual.png", actual, &error);
  EXPECT_LE(off, 8) << off << " pixels differ, by up to " << worst << " levels; see scene_renderer.actual.png";
  // The page's pixels arrive 1:1: the checker's corner and the badge's centre.
  EXPECT_EQ(actual.at(8, 8)[1], 150);
  EXPECT_EQ(actual.at(8 + 64 + 32, 8 + 32)[0], 250);
}

}  // namespace
