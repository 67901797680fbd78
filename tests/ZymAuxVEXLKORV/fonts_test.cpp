// The font registry, its text-texture pool, the font engine's heap and the
// menu videos' skip test.
#include <cstring>

#include "aux_fixture.h"
#include "platform/config.h"
#include "zym/draw.h"

namespace auxtest {
namespace {

class FontsTest : public AuxTest {
 protected:
  void TearDown() override {
    GUI_shutdownFonts();
    for (int slot = 0; slot < GUI_FONT_SLOTS; ++slot) GUI_unregisterFontFile(slot);
    GUI_setFrontEndRunning(false);
    AuxTest::TearDown();
  }
};

TEST_F(FontsTest, SixteenSlotsTakeImagesAndASeventeenthChangesNothing) {
  static const char images[17] = {};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(GUI_registerFontFile(&images[i], 100), i);
  GUI::Font& f = GUI::Font::instance();
  EXPECT_TRUE(f.changed);
  f.changed = false;
  EXPECT_EQ(GUI_registerFontFile(&images[16], 100), -1);
  EXPECT_FALSE(f.changed);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f.images[i], &images[i]);
  EXPECT_EQ(GUI_registerFontFile(nullptr, 100), -1);
  // Unregistering hands the image back and frees the slot for the next one.
  EXPECT_EQ(GUI_unregisterFontFile(5), &images[5]);
  EXPECT_TRUE(f.changed);
  EXPECT_EQ(GUI_registerFontFile(&images[16], 100), 5);
  EXPECT_EQ(GUI_unregisterFontFile(16), nullptr);
}

TEST_F(FontsTest, RebuildKeepsThePoolWhileItsSizeStaysAndReadsTheFamilyNames) {
  std::uint32_t size = 0;
  const void* image = face(KOVA_GAME_DATA "/gui/fe_main.ttf", &size);
  ASSERT_EQ(GUI_registerFontFile(image, size), 0);
  GUI_rebuildFonts();
  GUI::Font& f = GUI::Font::instance();
  EXPECT_TRUE(f.started);
  EXPECT_FALSE(f.changed);
  EXPECT_EQ(f.count, 1);
  EXPECT_STREQ(f.english[0], "DejaVu Sans");
  EXPECT_EQ(f.poolSize, GUI_FONT_POOL_BASE);
  EXPECT_EQ(ZYMHOST_getAllocWord1(), static_cast<std::int32_t>(GUI_FONT_POOL_BASE));
  void* pool = f.pool;
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool) % 1024, 0u);
  GUI_rebuildFonts();
  EXPECT_EQ(f.pool, pool) << "same size, same block";
  GUI_setFrontEndRunning(true);
  GUI_rebuildFonts();
  EXPECT_EQ(f.poolSize, GUI_FONT_POOL_BASE + GUI_FONT_POOL_FRONT_END);
  // Releasing the textures stops the text system but keeps the pool.
  GUI_releaseFontTextures();
  EXPECT_FALSE(f.started);
  EXPECT_NE(f.pool, nullptr);
  GUI_shutdownFonts();
  EXPECT_EQ(f.pool, nullptr);
}

TEST_F(FontsTest, TheJapaneseFrontEndNamesFontZeroByTheSecondFace) {
  std::uint32_t size = 0;
  const void* image = face(KOVA_GAME_DATA "/gui/fe_main.ttf", &size);
  ASSERT_EQ(GUI_registerFontFile(image, size), 0);
  CONFIG_setInt("FE_TYPE", 1);
  GUI_rebuildFonts();
  CONFIG_setInt("FE_TYPE", 0);
  EXPECT_STREQ(GUI::Font::instance().japanese[0], "DejaVu Sans");
}

TEST_F(FontsTest, FontHeapHoldsTwoFacesRenderingLargeText) {
  // The sizes chosen per front-end type and start.
  EXPECT_EQ(FONTHEAP_sizeFor(0, true), 142000u);
  EXPECT_EQ(FONTHEAP_sizeFor(0, false), 160000u);
  EXPECT_EQ(FONTHEAP_sizeFor(1, true), 160000u);
  ASSERT_TRUE(FONTHEAP_init(FONTHEAP_sizeFor(0, true)));
  std::uint32_t a = 0, b = 0;
  registry_ = GUI::Font{};
  registry_.images[0] = face(KOVA_GAME_DATA "/gui/fe_main.ttf", &a);
  registry_.sizes[0] = a;
  registry_.images[1] = face("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", &b);
  registry_.sizes[1] = b;
  ASSERT_TRUE(ZYMAUX_startRender(registry_, nullptr, 0));
  ASSERT_EQ(ZYMAUX_fontCount(), 2);
  ZymTextRequest r{};
  r.rect[2] = 600;
  r.rect[3] = 200;
  r.fontSize = 64;
  r.colour = 0xFFFFFF;
  for (const char* name : {"DejaVu Sans", "DejaVu Sans Bold"}) {
    r.fontName = name;
    r.text = "Kick-off 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";
    std::int32_t lines = 0;
    void* t = ZYMAUX_makeTextTexture(&r, &lines);
    ASSERT_NE(t, nullptr) << name;
    ZYMAUX_releaseTextTexture(t);
  }
  std::printf("font heap peak with two faces at 64 pixels: %zu bytes\n", FONTHEAP_peak());
  EXPECT_LE(FONTHEAP_peak() * 2, 142000u) << "the heap is at least twice the peak";
}

// The scene's own faces (the kits' fonts) join the running engine after its
// fonts and leave it again, their registry slots with them.
TEST_F(FontsTest, SceneFontsJoinTheRunningEngineAndLeaveWithTheirSlots) {
  std::uint32_t size = 0, bold = 0;
  const void* image = face(KOVA_GAME_DATA "/gui/fe_main.ttf", &size);
  const void* kit = face("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", &bold);
  // No engine yet: nothing is added, nothing registered.
  EXPECT_EQ(ZYMAUX_addSceneFont(kit, bold), -1);
  EXPECT_EQ(GUI_fontImage(0), nullptr);
  ASSERT_EQ(GUI_registerFontFile(image, size), 0);
  GUI_rebuildFonts();
  ASSERT_EQ(ZYMAUX_fontCount(), 1);
  const std::int32_t first = ZYMAUX_addSceneFont(kit, bold);
  const std::int32_t second = ZYMAUX_addSceneFont(kit, bold);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(GUI_fontImage(1), kit);
  EXPECT_EQ(ZYMAUX_addSceneFont(nullptr, bold), -1);
  static const char junk[64] = {};
  EXPECT_EQ(ZYMAUX_addSceneFont(junk, sizeof junk), -1);  // not a face: its slot is given back
  EXPECT_EQ(GUI_fontImage(3), nullptr);
  const std::uint16_t text[] = {'1', '0', 0};
  std::uint8_t pixels[64 * 64] = {};
  std::int32_t w = 0, h = 0, regular = 0;
  ZYMAUX_renderSceneText(0, text, 40, 0, 0, 0, pixels, 64, 64, 64, &regular, &h);
  ZYMAUX_renderSceneText(first, text, 40, 0, 0, 0, pixels, 64, 64, 64, &w, &h);
  EXPECT_GT(w, regular);  // the bold face's wider digits
  ZYMAUX_removeSceneFont(first);
  EXPECT_EQ(GUI_fontImage(1), nullptr);
  EXPECT_EQ(ZYMAUX_fontCount(), 3);  // the second keeps its number
  ZYMAUX_renderSceneText(first, text, 40, 0, 0, 0, pixels, 64, 64, 64, &w, &h);
  EXPECT_EQ(w, 0);  // a closed face draws nothing
  ZYMAUX_removeSceneFont(second);
  ZYMAUX_removeSceneFont(second);  // twice: nothing more
  EXPECT_EQ(ZYMAUX_fontCount(), 1);
  EXPECT_EQ(GUI_fontImage(2), nullptr);
  EXPECT_EQ(GUI_fontImage(0), image);
}

TEST_F(FontsTest, ASkippableVideoIgnoresPressesForItsFirst21Frames) {
  CONFIG_setInt("AUTO_BUTTON_PRESSES", 0);
  FEVIDEO_resetSkip();
  for (int frame = 1; frame <= 21; ++frame) EXPECT_FALSE(FEVIDEO_skipTest(true)) << frame;
  EXPECT_FALSE(FEVIDEO_skipTest(false));
  EXPECT_TRUE(FEVIDEO_skipTest(true));
  // A new video starts counting again.
  FEVIDEO_resetSkip();
  EXPECT_FALSE(FEVIDEO_skipTest(true));
  // Automatic presses: every 60th call.
  CONFIG_setInt("AUTO_BUTTON_PRESSES", 1);
  FEVIDEO_resetSkip();
  int stops = 0, first = 0;
  for (int call = 1; call <= 120; ++call)
    if (FEVIDEO_skipTest(false)) {
      ++stops;
      if (!first) first = call;
    }
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(first, 60);
  CONFIG_setInt("AUTO_BUTTON_PRESSES", 0);
}

TEST_F(FontsTest, VideoIsEnabledOnlyWhenConfigured) {
  for (const int video : {0, 1}) {
    CONFIG_setInt("VIDEO", video);
    FEVIDEO_enableIfSet();
    EXPECT_EQ(FEVIDEO_isEnabled(), video != 0);
  }
  CONFIG_setInt("VIDEO", 0);
  FEVIDEO_play("nothing.kyp", true);  // nothing plays with VIDEO 0
}

}  // namespace
}  // namespace auxtest
