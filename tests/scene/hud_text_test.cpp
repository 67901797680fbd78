// The HUD's texts: the free-text queue takes 83 texts a frame, the string
// atlas packs and repaints its 64 fields, and the 32 text pictures are made
// once per text; each limit drops the rest with one message a frame. Texts
// are rendered by a stand-in text engine whose glyphs are 10 x size boxes.
#include <gtest/gtest.h>

#include <string>

#include "capture_fixture.h"
#include "scene/core/sgr_text.h"
#include "scene/effects/hud_text.h"

namespace {

int g_renders = 0;
void boxes(std::int32_t, const std::uint16_t* text, std::int32_t size, std::int32_t, std::int32_t x, std::int32_t y,
           std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch, std::int32_t* w,
           std::int32_t* h) {
  ++g_renders;
  int n = 0;
  while (text[n]) ++n;
  *w = 10 * n;
  *h = size;
  for (int py = y; py < std::min(y + size, height); ++py)
    for (int px = x; px < std::min(x + *w, width); ++px) pixels[py * pitch + px] = 0xFF;
}

class HudTextTest : public SceneCaptureTest {
 protected:
  void SetUp() override {
    SceneCaptureTest::SetUp();
    SGR_setTextRenderer(boxes);
    g_renders = 0;
  }
  void TearDown() override {
    SGR_setTextRenderer(nullptr);
    SceneCaptureTest::TearDown();
  }
};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(HudTextTest, TheFreeTextQueueTakes83AFrame) {
  static HudFreeTextQueue queue;
  for (int frame = 0; frame < 2; ++frame) {
    queue.beginFrame();
    int taken = 0;
    for (int i = 0; i < 90; ++i) taken += queue.add(u"text", i, 2 * i, HudTextStyle{}) ? 1 : 0;
    EXPECT_EQ(taken, HUD_FREE_TEXTS);
    EXPECT_EQ(queue.count(), HUD_FREE_TEXTS);
    EXPECT_EQ(queue.at(82).x, 82);
  }
  EXPECT_EQ(count(printed(), "more than 83 free texts"), 2);  // once in each frame
  // A text longer than a field keeps 127 characters and its terminator.
  queue.beginFrame();
  const std::u16string longText(300, u'x');
  ASSERT_TRUE(queue.add(longText.c_str(), 0, 0, HudTextStyle{}));
  EXPECT_EQ(std::u16string(queue.at(0).text).size(), static_cast<std::size_t>(HUD_TEXT_CHARS));
}

TEST_F(HudTextTest, ATextBecomesPixelsOfItsColourWithTheCoverageAsAlpha) {
  HudTextImage image;
  HUD_renderText(u"ab", HudTextStyle{0, 12, 0xFF30C0F0u}, &image);
  ASSERT_EQ(image.width, 20);
  ASSERT_EQ(image.height, 12);
  EXPECT_EQ(image.pixels[0], 0xF3CFu);
  HUD_renderText(u"ab", HudTextStyle{0, 12, 0x80FFFFFFu}, &image);  // half transparent
  EXPECT_EQ(image.pixels[5], 0x8FFFu);
  HUD_renderText(u"", HudTextStyle{}, &image);
  EXPECT_EQ(image.width, 0);
  SGR_setTextRenderer(nullptr);  // no text engine: nothing to draw
  HUD_renderText(u"ab", HudTextStyle{}, &image);
  EXPECT_EQ(image.width, 0);
  EXPECT_TRUE(image.pixels.empty());
}

// A name longer than its field (9 glyphs of 10 pixels in a 78-pixel field)
// stops at the field's right edge, rows kept whole, in a single picture and in
// the atlas alike; a field without a width keeps the whole text.
TEST_F(HudTextTest, ATextWiderThanItsFieldIsCutAtTheFieldsRightEdge) {
  HudTextImage image;
  HUD_renderText(u"Lundcombe", HudTextStyle{0, 18, 0xFFFFFFFFu, 78}, &image);
  ASSERT_EQ(image.width, 78);
  ASSERT_EQ(image.height, 18);
  ASSERT_EQ(image.pixels.size(), 78u * 18u);
  for (int y = 0; y < 18; ++y) EXPECT_EQ(image.pixels[static_cast<std::size_t>(y) * 78 + 77], 0xFFFFu) << y;
  HUD_renderText(u"Lundcombe", HudTextStyle{0, 18, 0xFFFFFFFFu, 0}, &image);
  EXPECT_EQ(image.width, 90);
  HUD_renderText(u"Lund", HudTextStyle{0, 18, 0xFFFFFFFFu, 78}, &image);  // fits: as wide as it runs
  EXPECT_EQ(image.width, 40);

  HudAtlas atlas;
  bool changed = false;
  const int entry = atlas.entry(11 * 32 + 5, u"Lundcombe", HudTextStyle{0, 18, 0xFFFFFFFFu, 78}, &changed);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(atlas.drawn(entry).width, 78);
  EXPECT_EQ(atlas.cell(entry).width, 78);
}

TEST_F(HudTextTest, CellsPackInRowsOfThePageWidth) {
  struct Case {
    std::vector<std::pair<int, int>> sizes;  // width, height
    std::vector<std::pair<int, int>> places;
  };
  const Case cases[] = {
      {{{200, 10}, {100, 10}, {100, 10}}, {{0, 0}, {0, 10}, {100, 10}}},
      {{{100, 8}, {156, 20}, {1, 5}, {256, 4}}, {{0, 0}, {100, 0}, {0, 20}, {0, 25}}},
      {{{300, 6}, {10, 6}}, {{0, 0}, {0, 6}}},  // a cell wider than the page keeps a row to itself
  };
  for (const Case& c : cases) {
    HudRowPacker packer(256);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const HudCell cell = packer.place(c.sizes[i].first, c.sizes[i].second);
      EXPECT_EQ(cell.x, c.places[i].first) << i;
      EXPECT_EQ(cell.y, c.places[i].second) << i;
    }
  }
}

TEST_F(HudTextTest, TheAtlasRepaintsAChangedFieldInItsCellAndKeepsAnUnchangedOne) {
  static HudAtlas atlas;
  atlas.clear();
  atlas.beginFrame();
  const HudTextStyle white{0, 16, 0xFFFFFFFFu};
  bool changed = false;
  EXPECT_EQ(atlas.entry(11 * 32 + 3, u"Home", white, &changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(atlas.entry(11 * 32 + 4, u"0 - 0", white, &changed), 1);
  EXPECT_EQ(atlas.cell(1).x, 40);
  EXPECT_EQ(atlas.entry(11 * 32 + 3, u"Home", white, &changed), 0);
  EXPECT_FALSE(changed);  // the same text keeps its picture
  EXPECT_EQ(g_renders, 2);
  EXPECT_TRUE(atlas.takeDirty());
  EXPECT_FALSE(atlas.takeDirty());
  // A longer text is cut by the old cell; the cell next to it is untouched.
  EXPECT_EQ(atlas.entry(11 * 32 + 3, u"Homeside", white, &changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(atlas.drawn(0).width, 40);
  EXPECT_EQ(atlas.pixels()[39], 0xFFFFu);
  EXPECT_EQ(atlas.pixels()[40], 0xFFFFu);  // "0 - 0" starts there
  // Another colour paints the cell again.
  EXPECT_EQ(atlas.entry(11 * 32 + 3, u"Homeside", HudTextStyle{0, 16, 0xFF000000u}, &changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(atlas.pixels()[0], 0xF000u);
  EXPECT_TRUE(atlas.takeDirty());
  // At most 64 fields, and a new field is told once a frame.
  for (int key = 2; key < HUD_ATLAS_ENTRIES; ++key) EXPECT_EQ(atlas.entry(key, u"x", white, &changed), key);
  EXPECT_EQ(atlas.entry(1000, u"65th", white, &changed), -1);
  EXPECT_EQ(atlas.entry(1001, u"66th", white, &changed), -1);
  EXPECT_EQ(atlas.count(), HUD_ATLAS_ENTRIES);
  EXPECT_EQ(count(printed(), "atlas holds 64 texts"), 1);
  // A picture without room below its rows drops the field too.
  atlas.clear();
  atlas.beginFrame();
  const HudTextStyle tall{0, 30, 0xFFFFFFFFu};
  int placed = 0;
  for (int key = 0; key < 40; ++key) placed += atlas.entry(key, u"wide name text here x", tall, &changed) >= 0;
  EXPECT_EQ(placed, HUD_ATLAS_HEIGHT / 30);
  EXPECT_EQ(count(printed(), "atlas is full"), 1);
}

TEST_F(HudTextTest, TextPicturesAreMadeOncePerTextAnd32AFrame) {
  static HudTextPictures pictures;
  pictures.clear();
  pictures.beginFrame();
  bool made = false;
  const HudTextStyle style{1, 14, 0xFFFFFFFFu};
  const int clock = pictures.find(u"12:00", style, &made);
  EXPECT_TRUE(made);
  EXPECT_EQ(pictures.image(clock).width, 50);
  for (int frame = 0; frame < 3; ++frame) {
    pictures.beginFrame();
    EXPECT_EQ(pictures.find(u"12:00", style, &made), clock);
    EXPECT_FALSE(made);
  }
  EXPECT_NE(pictures.find(u"12:00", HudTextStyle{0, 14, 0xFFFFFFFFu}, &made), clock);  // another face
  EXPECT_TRUE(made);
  // 32 different texts in one frame; a 33rd is left out with one message.
  pictures.beginFrame();
  std::u16string texts[34];
  for (int i = 0; i < 34; ++i) texts[i] = u"t" + std::u16string(1, static_cast<char16_t>(u'A' + i));
  for (int i = 0; i < HUD_TEXT_PICTURES; ++i) EXPECT_GE(pictures.find(texts[i].c_str(), style, &made), 0) << i;
  EXPECT_EQ(pictures.find(texts[32].c_str(), style, &made), -1);
  EXPECT_EQ(pictures.find(texts[33].c_str(), style, &made), -1);
  EXPECT_EQ(count(printed(), "all 32 text pictures"), 1);
  // The next frame takes the picture unused for longest.
  pictures.beginFrame();
  EXPECT_GE(pictures.find(texts[1].c_str(), style, &made), 0);
  const int again = pictures.find(texts[32].c_str(), style, &made);
  EXPECT_TRUE(made);
  EXPECT_EQ(again, pictures.find(texts[32].c_str(), style, &made));
  EXPECT_FALSE(made);
}

}  // namespace
