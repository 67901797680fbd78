// The menus on the recording device with the shipped data set: the main menu
// through the root movie, drawn in the design space, and the front end
// started and stopped again as the game does between its passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "platform/asyncfile.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/language.h"
#include "platform/memory.h"
#include "scene/sgr_fixture.h"
#include "tools/fileutil.h"
#include "uihost/integration.h"
#include "zym/names.h"
#include "zym/player.h"
#include "zym/value.h"

namespace {

bool captions(std::int32_t id, System::KovaString* out) {
  if ((id < 95000 || id > 95099) && (id < 95300 || id > 95399) && (id < 95500 || id > 95599) &&
      (id < 95600 || id > 95699) && (id < 96000 || id > 96299))
    return false;
  out->assign(("Caption " + std::to_string(id)).c_str());
  return true;
}

class FrontEnd : public scenetest::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    start(1280, 720);
    ASSERT_TRUE(CONFIG_create());
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    static const GUI::LanguageTextSource kTexts = {nullptr, captions};
    GUI::Language::setTextSource(&kTexts);
    CONFIG_setString("FE_DIR", KOVA_GAME_DATA "/gui/");
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tools::readFile(KOVA_GAME_DATA "/gui/fe_main.ttf", &bytes, &error)) << error;
    font_ = MEM_alloc("GUI", static_cast<std::int32_t>(bytes.size()), 0);
    std::memcpy(font_, bytes.data(), bytes.size());
    slot_ = GUI_registerFontFile(font_, static_cast<std::uint32_t>(bytes.size()));
  }
  void TearDown() override {
    GUI_shutdownFonts();
    GUI_unregisterFontFile(slot_);
    MEM_free(font_);
    GUI::Language::setTextSource(nullptr);
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    CONFIG_destroy();
    EXIT_removeHandler(FILESYS_shutdown);
    RendererTest::TearDown();
  }
  // The front end's start as the shell makes it, the root movie loaded.
  void enter(std::int32_t firstStart) {
    GUI_setFrontEndRunning(true);
    ZYMINTEGRATION_Init(firstStart);
    GUI_rebuildFonts();
    ZYM_loadMovie("global", "_level0");
  }
  void leave() {
    ZYM_loadMovie("", "_level0");
    GUI_setFrontEndRunning(false);
    GUI_releaseFontTextures();
    ZYMINTEGRATION_Shutdown();
  }
  // Menu frames until the main menu's page runs (at most 5 s).
  bool runUntilMainMenu() {
    for (int i = 0; i < 500; ++i) {
      ZYMINTEGRATION_Update(33);
      ZYMINTEGRATION_Render(0);
      if (mainMenuShows()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static bool mainMenuShows() {
    ZymDisplayObject* page = zymLevel(1, false);
    if (!page) return false;
    ZymValue* row = ZYM_getVariable(reinterpret_cast<ZymValue*>(page), nullptr, "sel", ZYM_LOOKUP_VARIABLE);
    const bool shown = row && zymIs(row, ZymValueType_Integer);
    ZYM_valueRelease(row);
    return shown;
  }
  void* font_ = nullptr;
  std::int32_t slot_ = -1;
};

// Three passes of the front end, the second as the first start (the loading
// screen's), each drawing the menu's texts: nothing of one pass's fonts or
// texts is used by the next.
TEST_F(FrontEnd, TheMenusStartAgainAfterEachPass) {
  for (const std::int32_t first : {0, 1, 0}) {
    SCOPED_TRACE(first);
    enter(first);
    ASSERT_TRUE(runUntilMainMenu());
    for (int i = 0; i < 3; ++i) {
      ZYMINTEGRATION_Update(33);
      ZYMINTEGRATION_Render(0);
    }
    EXPECT_GE(ZYMAUX_textRecordsInUse(), 9);  // the title and at least the eight captions shown without LAN play
    leave();
    EXPECT_FALSE(ZYMINTEGRATION_running());
  }
  EXPECT_TRUE(MEM_checkHeap(0));
}

// An elapsed time of -1 is 16 ms: 33 updates are 528 ms, 16 frames of the
// root movie's 33 ms whatever part of a frame the clock held before.
TEST_F(FrontEnd, AnElapsedTimeOfMinusOneIsSixteenMilliseconds) {
  enter(0);
  ASSERT_TRUE(runUntilMainMenu());
  const std::uint32_t clock = g_zymMovieClock;
  for (int i = 0; i < 33; ++i) ZYMINTEGRATION_Update(-1);
  EXPECT_EQ(g_zymMovieClock - clock, 16u * 33u);
  leave();
}

// The host calls a page's function by name, and takes the focus away.
TEST_F(FrontEnd, NamedCallsReachThePageAndTheFocusResets) {
  enter(0);
  ASSERT_TRUE(runUntilMainMenu());
  ZYM_mouseMove(427, 183);  // over the second row's button
  ZYMINTEGRATION_Update(33);
  ASSERT_NE(g_zymPlayer->focus, nullptr);
  char result[32] = "x";
  // "select" without an argument focuses the first row and answers nothing.
  EXPECT_TRUE(ZYM_callNamedFunction("select", result, sizeof result, 1));
  EXPECT_STREQ(result, "");
  EXPECT_FALSE(ZYM_callNamedFunction("noSuchFunction", result, sizeof result, 1));
  EXPECT_STREQ(result, "");
  EXPECT_FALSE(ZYM_sendEvent("serverDisconnect"));  // the root defines no such handler
  ZYM_resetFocus();
  EXPECT_EQ(g_zymPlayer->focus, nullptr);
  EXPECT_EQ(g_zymPlayer->pressed, 0);
  EXPECT_EQ(g_zymPlayer->pointerX, -1);
  EXPECT_EQ(g_zymPlayer->pointerY, -1);
  leave();
}

}  // namespace
