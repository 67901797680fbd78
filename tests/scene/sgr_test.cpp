// The renderer's probe, frame bracket, projection, viewports, immediate texture
// cache and picture list on the recording back-end.
#include <array>
#include <cmath>
#include <cstring>

#include "gfx/shape.h"
#include "gfx/viewport.h"
#include "scene/core/sgr.h"
#include "scene/core/sgrtex.h"
#include "scene/sgr_fixture.h"

namespace {

using scenetest::RendererTest;

// The known-adapter rule: every piece of a row must occur, every matching row
// applies its set flags, and later rows add to earlier ones. The rows are the
// test's own.
TEST(AdapterTable, EveryMatchingRowAppliesItsFlags) {
  const SgrAdapterRow rows[] = {
      {"alpha", {1, 1, 0, 1}},
      {"beta,pro", {1, 1, 1, 1}},
      {"gamma 7", {0, 0, 1, 0}},
      {"alpha,delta", {0, 0, 1, 0}},
  };
  struct Case {
    const char* description;
    bool vsync, lowEnd, shadows, half;
  } cases[] = {
      {"Unknown Card", true, false, true, false},
      {"ALPHA 3 board", false, true, true, true},
      {"Beta Pro 8", false, true, false, true},
      {"beta only", true, false, true, false},  // "pro" is missing
      {"gamma 7", true, false, false, false},   // a piece may hold a blank
      {"alpha delta", false, true, false, true},
  };
  for (const Case& c : cases) {
    SgrDeviceInfo info = {128, true, false, false, true, false, true, false};
    SGR_matchAdapter(c.description, rows, 4, &info);
    EXPECT_EQ(info.vsync, c.vsync) << c.description;
    EXPECT_EQ(info.lowEnd, c.lowEnd) << c.description;
    EXPECT_EQ(info.playerShadows, c.shadows) << c.description;
    EXPECT_EQ(info.halfSizeTexturesAdvised, c.half) << c.description;
  }
}

// The depth format choice, tried in order until the display takes one.
TEST(DepthFormat, TheFirstAcceptedCombinationWins) {
  static std::vector<std::array<int, 3>> accepted;
  const SgrDepthTest accepts = [](std::int32_t c, std::int32_t d, std::int32_t s) {
    for (const auto& a : accepted)
      if (a[0] == c && a[1] == d && a[2] == s) return true;
    return false;
  };
  struct Case {
    std::vector<std::array<int, 3>> accepted;
    int colour;
    bool stencil;
    SgrDepthChoice want;
  } cases[] = {
      {{{32, 24, 8}, {16, 24, 8}}, 32, true, {32, 24, 8}},
      {{{16, 24, 8}}, 32, true, {16, 24, 8}},
      {{{16, 15, 1}, {32, 32, 0}}, 32, true, {16, 15, 1}},
      {{{32, 32, 0}, {32, 24, 8}}, 32, false, {32, 32, 0}},
      {{{32, 16, 0}}, 32, true, {32, 16, 0}},
      {{{16, 32, 0}, {32, 32, 0}}, 16, false, {16, 32, 0}},
      {{{16, 16, 0}}, 32, false, {16, 16, 0}},   // the colour bits become 16
      {{}, 32, true, {32, 24, 0}},               // nothing taken: the rest stays
  };
  for (const Case& c : cases) {
    accepted = c.accepted;
    const SgrDepthChoice got = SGR_chooseDepthFormat({c.colour, 24, 8}, c.stencil, accepts);
    EXPECT_EQ(got.colourBits, c.want.colourBits);
    EXPECT_EQ(got.depthBits, c.want.depthBits);
    EXPECT_EQ(got.stencilBits, c.want.stencilBits);
  }
}

// The probe reports the decided profile: usable, 128 MB, no shaders, hardware
// lights, the 32-bit texture format present, and the modes of the adapter.
TEST_F(RendererTest, TheProbeReportsTheProfileAndMarksTheAdaptersModes) {
  SGR_probeDevice();
  const SgrDeviceInfo& d = SGR_deviceInfo();
  EXPECT_TRUE(d.usable);
  EXPECT_EQ(d.videoMemoryMB, 128);
  EXPECT_FALSE(d.shaders);
  EXPECT_FALSE(d.noHardwareLights);
  EXPECT_EQ(SGRTEX_no32Bit(), 0);
  EXPECT_EQ(SGRTEX_decodeDxt(), 1);
  const SgrDisplayMode* m = SGR_displayModes();
  for (int i = 0; i < SGR_DISPLAY_MODES; ++i)
    EXPECT_EQ(m[i].available, m[i].width <= 1024 ? 1 : 0) << m[i].width << "x" << m[i].height;
}

TEST_F(RendererTest, AProbeWithoutA32BitTextureFormatAsksForConversions) {
  recorder_.config.textureFormats = {port::gfx::FMT_DXT1, port::gfx::FMT_A4R4G4B4};
  recorder_.config.caps.MaxActiveLights = 0;
  SGR_probeDevice();
  EXPECT_EQ(SGRTEX_no32Bit(), 1);
  EXPECT_TRUE(SGR_deviceInfo().noHardwareLights);
}

// Start-up takes depth 24 with stencil 8 at 32 bits on the profile, so the
// clears take colour, depth and stencil.
TEST_F(RendererTest, StartUpChoosesAStencilBufferAndClearsAllThree) {
  SGR_probeDevice();
  start();
  EXPECT_EQ(SGR_stencilBits(), 8);
  EXPECT_EQ(SGR_depthBits(), 24);
  EXPECT_EQ(SGR_clearFlags(), 7u);
  EXPECT_EQ(SGR_getScreenWidth(), 640.0f);
  EXPECT_NE(SGR_viewport(0), nullptr);
  EXPECT_NE(SGR_viewport(1), nullptr);
  EXPECT_EQ(SGR_currentViewport(), 0);
}

TEST_F(RendererTest, WithoutStencilFormatsTheClearsTakeColourAndDepth) {
  recorder_.config.depthFormats = {port::gfx::FMT_D16, port::gfx::FMT_D32};
  SGR_probeDevice();
  start();
  EXPECT_EQ(SGR_stencilBits(), 0);
  EXPECT_EQ(SGR_depthBits(), 32);
  EXPECT_EQ(SGR_clearFlags(), 3u);
}

// Begin twice and end twice: one scene, one present.
TEST_F(RendererTest, TheFrameBracketIsIdempotent) {
  start();
  SGR_beginFrame(1);
  SGR_beginFrame(1);
  EXPECT_TRUE(SGR_isFrameOpen());
  SGR_endFrame();
  SGR_endFrame();
  EXPECT_FALSE(SGR_isFrameOpen());
  EXPECT_EQ(count("Present"), 1);
  EXPECT_EQ(count("BeginScene"), count("EndScene"));
  EXPECT_EQ(count("Clear"), 1);
  SGR_beginFrame(0);
  SGR_endFrame();
  EXPECT_EQ(count("Present"), 2);
  EXPECT_EQ(count("Clear"), 1);
}

// Widescreen keeps the vertical field of the 4:3 screen: 45 degrees becomes
// about 57.8, and the frustum matrix follows the stored values.
TEST_F(RendererTest, TheWidescreenRuleWidensTheHorizontalField) {
  start();
  SGR_setWidescreen(1);
  SGR_setPerspective(45.0f, 20.0f, 17500.0f);
  EXPECT_NEAR(SGR_getFieldOfView(), 57.82f, 0.01f);
  SGR_setWidescreen(0);
  SGR_setPerspective(45.0f, 20.0f, 17500.0f);
  EXPECT_FLOAT_EQ(SGR_getFieldOfView(), 45.0f);
  float m[16];
  SGR_beginFrame(0);
  SGR_getProjectionMatrix(m);
  SGR_endFrame();
  const float t = std::tan(22.5f * 3.14159265f / 180.0f);
  EXPECT_NEAR(m[0], 1.0f / t, 1e-4f);
  EXPECT_NEAR(m[5], 1.0f / (t / (640.0f / 480.0f)), 1e-4f);
  EXPECT_NEAR(m[10], -(17520.0f / 17480.0f), 1e-6f);
  EXPECT_FLOAT_EQ(m[11], -1.0f);
  EXPECT_NEAR(m[14], -2.0f * 17500.0f * 20.0f / 17480.0f, 1e-3f);
  EXPECT_NEAR(SGR_getFocalScale(), 320.0f / t, 1e-2f);
  // The viewport the library draws with takes the same field, in degrees.
  EXPECT_FLOAT_EQ(SGR_viewport(0)->GetFieldOfView(), 45.0f);
  EXPECT_NEAR(SGR_viewport(0)->projection.m[0][0], 1.0f / t, 1e-2f);
}

TEST_F(RendererTest, ReadingTheProjectionOutsideAFrameWarnsAndStillCopies) {
  start();
  SGR_clearTextLog();
  float m[16] = {};
  SGR_getProjectionMatrix(m);
  EXPECT_STREQ(SGR_logLine(0), "warning: attempting to read perspective matrix outside begin/end frame pair");
  EXPECT_FLOAT_EQ(m[11], -1.0f);
}

TEST_F(RendererTest, AViewportIsAtLeast32PixelsEachWay) {
  start();
  SGR_setViewportRect(1, 10, 5, 100, 50);
  float x = 0, y = 0, w = 0, h = 0;
  SGR_getViewportRect(1, &x, &y, &w, &h);
  EXPECT_EQ(w, 32.0f);
  EXPECT_EQ(h, 32.0f);
  EXPECT_EQ(x, 100.0f);
  EXPECT_EQ(y, 50.0f);
}

// A point straight ahead on the view axis lands in the middle of the screen.
TEST_F(RendererTest, ProjectingToTheScreen) {
  start();
  SGR_setPerspective(45.0f, 20.0f, 1000.0f);
  const float points[6] = {0, 0, -100, 0, 100 * std::tan(22.5f * 3.14159265f / 180.0f) / (640.0f / 480.0f), -100};
  float out[8];
  SGR_projectToScreen(points, out, 2);
  EXPECT_NEAR(out[0], 320.0f, 1e-3f);
  EXPECT_NEAR(out[1], 240.0f, 1e-3f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  EXPECT_NEAR(out[5], 0.0f, 1e-2f);  // the top edge
}

void* makeShape(int width) {
  return SHAPE_create(width, 4, 32, 0, 0, 0, 0, 64);
}

// The 51st texture releases the entry at the end and goes first; a shape
// released while cached leaves the cache, so a new shape at the same address
// never meets the old record.
TEST_F(RendererTest, TheTextureCacheHolds50AndForgetsReleasedShapes) {
  start();
  std::vector<void*> shapes;
  for (int i = 0; i < 51; ++i) shapes.push_back(makeShape(4 + i % 3));
  for (int i = 0; i < 50; ++i) SGR_setTexture(shapes[i]);
  EXPECT_EQ(SGR_textureCacheCount(), 50);
  SGR_setTexture(shapes[0]);  // a hit changes nothing
  EXPECT_EQ(SGR_textureCacheShape(0), shapes[0]);
  SGR_setTexture(shapes[50]);
  EXPECT_EQ(SGR_textureCacheCount(), 50);
  EXPECT_EQ(SGR_textureCacheShape(0), shapes[50]);
  EXPECT_EQ(SGR_textureCacheShape(1), shapes[0]);
  EXPECT_EQ(SGR_textureCacheShape(49), shapes[48]);
  SGR_forgetTexture(shapes[10]);
  EXPECT_EQ(SGR_textureCacheCount(), 49);
  for (int i = 0; i < SGR_textureCacheCount(); ++i) EXPECT_NE(SGR_textureCacheShape(i), shapes[10]);
  SGR_flushTextureCache();
  EXPECT_EQ(SGR_textureCacheCount(), 0);
  for (void* s : shapes) SHAPE_release(s);
}

// Blend, alpha function and depth switches map onto the immediate state block.
TEST_F(RendererTest, ImmediateSwitchesSetTheStateBlock) {
  start();
  const auto* s = static_cast<const std::int32_t*>(SGR_immediateState());
  const auto word = [s](std::size_t offset) { return s[offset / 4]; };
  SGR_setAlphaFunc(5);
  SGR_setAlphaRef(8);
  EXPECT_EQ(word(32), port::gfx::CMP_GREATEREQUAL);
  EXPECT_EQ(word(28), 8);
  SGR_setAlphaFunc(9);
  EXPECT_EQ(word(32), port::gfx::CMP_NEVER);
  SGR_setBlendMode(3);
  EXPECT_EQ(word(20), 0);
  SGR_setBlendMode(1);
  EXPECT_EQ(word(20), 2);
  SGR_setBlendMode(2);  // ignored
  EXPECT_EQ(word(20), 2);
  SGR_setDepthFunc(0);
  EXPECT_EQ(word(16), port::gfx::CMP_ALWAYS);
}

TEST(Screenshots, TheFrameListReadsNumbersAndStepRanges) {
  ASSERT_TRUE(SGR_setScreenshotFrames("3,10-20/5,100-102"));
  std::vector<int> listed;
  for (int f = 1; f <= 200; ++f)
    if (SGR_isShotFrame(f)) listed.push_back(f);
  EXPECT_EQ(listed, (std::vector<int>{3, 10, 15, 20, 100, 101, 102}));
  for (const char* bad : {"x", "3,", "5-2", "1-4/0", "0", "1;2", "-3"}) {
    EXPECT_FALSE(SGR_setScreenshotFrames(bad)) << bad;
    EXPECT_FALSE(SGR_isShotFrame(3)) << bad;
  }
  SGR_setScreenshotFrames("");
}

TEST(Screenshots, TheFrontEndFramesAreAListOfTheirOwn) {
  ASSERT_TRUE(SGR_setScreenshotFrames("5"));
  ASSERT_TRUE(SGR_setFrontEndScreenshotFrames("60,70-80/10"));
  EXPECT_TRUE(SGR_isShotFrame(5));
  EXPECT_FALSE(SGR_isShotFrame(60));
  for (int f : {60, 70, 80}) EXPECT_TRUE(SGR_isFrontEndShotFrame(f)) << f;
  EXPECT_FALSE(SGR_isFrontEndShotFrame(5));
  EXPECT_FALSE(SGR_setFrontEndScreenshotFrames("6x"));
  EXPECT_FALSE(SGR_isFrontEndShotFrame(60));
  EXPECT_TRUE(SGR_isShotFrame(5));
  SGR_setScreenshotFrames("");
}

TEST(Screenshots, OnlyTheFirstNumberFieldOfThePatternIsFilled) {
  char path[256];
  struct Case {
    const char* pattern;
    const char* want;
  } cases[] = {
      {nullptr, "shot_00120.png"},
      {"out_%d.png", "out_120.png"},
      {"a%05d_%d_%s.png", "a00120_%d_%s.png"},
      {"100%.png", "100%.png"},
  };
  for (const Case& c : cases) {
    SGR_setScreenshotPath(c.pattern);
    SGR_shotPath(120, path, sizeof path);
    EXPECT_STREQ(path, c.want);
  }
  SGR_setScreenshotPath(nullptr);
}

TEST(FrameTimer, ACounterThatWentBackwardsGivesNoTime) {
  EXPECT_DOUBLE_EQ(SGR_frameSeconds(1000, 3000, 1000), 2.0);
  EXPECT_DOUBLE_EQ(SGR_frameSeconds(3000, 1000, 1000), 0.0);
}

}  // namespace
