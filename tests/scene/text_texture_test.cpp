// Text drawn into texture pages: the clear patterns, the alpha ramp, the
// fitting loop (with a renderer whose sizes the test knows) and the page
// types the coverage goes into, then the shipped face through the menu host's
// font engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "platform/big.h"
#include "scene/core/sgr_text.h"
#include "scene/core/sgrtex.h"
#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "sgr_fixture.h"
#include "tools/fileutil.h"

namespace scenetest {
namespace {

// Each call is logged; the text is 10 pixels wide per size step and `size`
// high, drawn as coverage 0xF0 over its box (clipped to the picture).
struct Call {
  std::int32_t size, x, y;
};
std::vector<Call> g_calls;
void boxRenderer(std::int32_t, const std::uint16_t*, std::int32_t size, std::int32_t, std::int32_t x, std::int32_t y,
                 std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch, std::int32_t* w,
                 std::int32_t* h) {
  g_calls.push_back({size, x, y});
  *w = 10 * size;
  *h = size;
  for (int py = std::max(y, 0); py < std::min(y + size, height); ++py)
    for (int px = std::max(x, 0); px < std::min(x + 10 * size, width); ++px) pixels[py * pitch + px] = 0xF0;
}

class TextTexture : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    g_calls.clear();
    SGR_setTextRenderer(boxRenderer);
    ASSERT_TRUE(SGRTEX_createPool(0));
    std::memcpy(set_.name, "kit", 4);
  }
  void TearDown() override {
    SGR_setTextRenderer(nullptr);
    ZYMAUX_shutdownText();
    SGRTEX_freePool();
    RendererTest::TearDown();
  }
  static std::uint16_t pixel16(const void* shape, int x, int y) {
    std::uint16_t v;
    std::memcpy(&v, SHAPE_getPixelAddress(shape, x, y, 0), 2);
    return v;
  }
  SgrPageSet set_{};
  const std::uint16_t text_[4] = {'K', 'i', 't', 0};
};

TEST_F(TextTexture, ClearPatternsAndTheAlphaRamp) {
  void* s4444 = SHAPE_create(4, 2, 4444, 0, 0, 0, 0, 0);
  void* s8888 = SHAPE_create(4, 2, 8888, 0, 0, 0, 0, 0);
  std::memset(SHAPE_pixelData(s8888), 0x55, 32);
  SGR_clearShape(s4444, 0xFF12AB5Cu);
  SGR_clearShape(s8888, 0xFF12AB5Cu);
  EXPECT_EQ(pixel16(s4444, 0, 0), 0x01A5) << "transparent, the colour's top 4 bits";
  EXPECT_EQ(pixel16(s4444, 3, 1), 0x01A5);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(SHAPE_pixelData(s8888)[i], 0);
  SHAPE_release(s4444);
  SHAPE_release(s8888);

  void* p8 = SHAPE_create(2, 2, 8, 32, 0, 0, 0, 0);
  SGR_fillAlphaRamp(SHAPE_findPalette(p8), 0x80102030u);
  std::uint32_t argb[256];
  SHAPE_getPaletteArgb(p8, argb);
  EXPECT_EQ(argb[0], 0u);
  EXPECT_EQ(argb[1], 0x81102030u);
  EXPECT_EQ(argb[126], 0xFE102030u);
  EXPECT_EQ(argb[127], 0xFF102030u);
  EXPECT_EQ(argb[255], 0xFF102030u);
  SHAPE_release(p8);
}

// Fitting: one size smaller while too large, then centred; a size outside
// 3-120 starts at 3, and a text still too large at 3 is drawn at 2.
TEST_F(TextTexture, TheFittingLoopShrinksThenCentres) {
  SgrPage* page = SGR_createFontTexture(&set_, 64, 32, 0, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(set_.count, 1);
  EXPECT_EQ(page->id, SGRTEX_packId("font"));
  struct Case {
    int size, boxW, boxH, allowance;
    int drawnAt, x, y;
  } cases[] = {
      {20, 64, 32, 0, 6, 2, 13},   // 60 < 64 at size 6
      {20, 64, 32, 6, 6, 2, 13},   // the allowance widens the box: 70 at size 7 is still too wide
      {2, 64, 32, 0, 3, 17, 14},   // below 3: 3
      {121, 64, 32, 0, 3, 17, 14}, // above 120: 3
  };
  for (const Case& c : cases) {
    g_calls.clear();
    SGR_renderTextToTexture(page, 0, c.size, -1, -1, 0, c.allowance, 0, text_, 0xFFFFFFFFu, 1);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back().size, c.drawnAt) << c.size;
    EXPECT_EQ(g_calls.back().x, c.x) << c.size;
    EXPECT_EQ(g_calls.back().y, c.y) << c.size;
  }
  // A box the text never fits: down to size 2, centred (partly outside).
  void* picture = SHAPE_create(8, 2, 8, 32, 0, 0, 0, 0);
  g_calls.clear();
  EXPECT_EQ(SGR_fitText(0, text_, 3, 0, 0, 0, 8, 2, picture, 0, 1), 2);
  EXPECT_EQ(g_calls.back().x, -6);
  // Without shrinking: the asked size, centred as it is.
  g_calls.clear();
  EXPECT_EQ(SGR_fitText(0, text_, 5, 0, 0, 0, 8, 2, picture, 0, 0), 5);
  EXPECT_EQ(g_calls.size(), 2u);
  SHAPE_release(picture);
  // At a place: drawn once there.
  g_calls.clear();
  SGR_renderTextToTexture(page, 0, 4, 5, 7, 0, 0, 0, text_, 0xFFFFFFFFu, 1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].x, 5);
  EXPECT_EQ(g_calls[0].y, 7);
}

// The coverage goes into the page's type: 4444 through the ramp's palette,
// two nibbles a byte for the 4-bit types in their two orders.
TEST_F(TextTexture, TheCoverageGoesIntoThePagesType) {
  SgrPage* page = SGR_createFontTexture(&set_, 64, 32, 0, 1);
  ASSERT_NE(page, nullptr);
  SGR_renderTextToTexture(page, 0, 4, 0, 0, 0, 0, 0, text_, 0xFFF08040u, 1);
  EXPECT_EQ(pixel16(page->shape, 0, 0), 0xFF84) << "coverage 0xF0: opaque, the colour";
  EXPECT_EQ(pixel16(page->shape, 40, 0), 0x0000) << "outside the text: clear";
  EXPECT_EQ(pixel16(page->shape, 0, 10), 0x0000);

  for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{24}}) {
    void* shape = SHAPE_create(8, 2, 4, 32, 0, 0, 0, 0);
    *static_cast<std::uint8_t*>(shape) = kind;
    SgrPage fourBit{};
    fourBit.shape = shape;
    SGR_setTextRenderer([](std::int32_t, const std::uint16_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::uint8_t* pixels, std::int32_t, std::int32_t, std::int32_t, std::int32_t* w,
                           std::int32_t* h) {
      pixels[0] = 0x10;
      pixels[1] = 0xE0;
      *w = *h = 1;
    });
    SGR_renderTextToTexture(&fourBit, 0, 4, 0, 0, 0, 0, 0, text_, 0, 0);
    EXPECT_EQ(SHAPE_pixelData(shape)[0], kind == 1 ? 0xE1 : 0x1E) << int{kind};
    SHAPE_release(shape);
  }
}

// The shipped face through the menu host's font engine: a name fitted into a kit page.
TEST_F(TextTexture, TheShippedFaceDrawsAFittedName) {
  std::vector<std::uint8_t> big;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/gfx/fonts.big", &big, &error)) << error;
  std::uint32_t offset = 0, size = 0;
  ASSERT_NE(BIG_findEntry(big.data(), big.size(), "small.ttf", 0, &offset, &size), nullptr);
  GUI::Font registry{};
  registry.images[0] = big.data() + offset;
  registry.sizes[0] = size;
  ASSERT_TRUE(ZYMAUX_startText(registry));
  SGR_setTextRenderer(ZYMAUX_renderSceneText);
  SgrPage* page = SGR_createFontTexture(&set_, 128, 32, 0, 0);
  const std::uint16_t name[] = {'M', 'A', 'R', 'T', 'E', 'L', 'L', 'O', 0};
  SGR_renderTextToTexture(page, 0, 40, -1, -1, 0, 0, 0, name, 0xFFFFFFFFu, 1);
  int minX = 128, maxX = -1, minY = 32, maxY = -1;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x)
      if (pixel16(page->shape, x, y) >> 12 != 0) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  ASSERT_GE(maxX, 0) << "something is drawn";
  EXPECT_GT(minX, 0) << "fitted inside the page";
  EXPECT_LT(maxX, 127);
  EXPECT_GT(maxX - minX, 64) << "and fills most of its width";
  EXPECT_NEAR((minX + maxX) / 2, 64, 6) << "centred";
  EXPECT_GT(minY, 0);
  EXPECT_LT(maxY, 31);
}

}  // namespace
}  // namespace scenetest
