/*
 * Checks how the display mode, render quality, vertical sync and screen saver are chosen from the
 * card, the clock, the memory and the configuration. The DisplayModes tests pass hand-made tables
 * and cards to the rules, so their boundaries can be pinned down exactly. The VideoTest fixture
 * goes through the renderer's global table, device description and settings and the configuration
 * store, which is why it sets them anew before each test. There an option or key is written first,
 * a System call applies it, and the result is read back from the configuration, a display slot or
 * the renderer.
 */
#include "shell/video.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/config.h"
#include "platform/exit.h"
#include "scene/modules/rmconfig.h"
#include "scene/placeholder.h"
#include "shell/startup.h"

namespace {

// The renderer's table with every mode offered, as a probe of a capable card
// leaves it.
struct ModeTable {
  // Indices 0 to 4 are the 16-bit modes by rising size, 5 to 9 the same sizes in 32 bits. Index 7
  // is thus size 7 % 5 = 2, or 1024x768x32. The expected numbers in the tests rest on this order.
  SgrDisplayMode modes[SGR_DISPLAY_MODES];
  ModeTable() {
    const int sizes[5][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    for (int i = 0; i < SGR_DISPLAY_MODES; ++i) modes[i] = {1, sizes[i % 5][0], sizes[i % 5][1], i < 5 ? 16 : 32};
  }
  // The indices still offered, as a set, so that a failed comparison prints which modes differ.
  std::set<int> available() const {
    std::set<int> out;
    for (int i = 0; i < SGR_DISPLAY_MODES; ++i)
      if (modes[i].available) out.insert(i);
    return out;
  }
};

// The initialiser goes by position and must follow the field order of SgrDeviceInfo. Tests that
// need another trait changed, such as vsync, set it by name on the result.
SgrDeviceInfo card(std::int32_t videoMB, bool shaders, bool lowEnd = false) {
  return {videoMB, true, shaders, lowEnd, true, false, true, false};
}

// The default mode the start-up options choose on a machine.
int defaultMode(const SgrDeviceInfo& device, std::uint32_t cpuMHz, std::uint32_t physicalMB, ModeTable table = {}) {
  // Capping comes first because the choice is made among the modes still available. The table is a
  // copy, so the caller's keeps its flags.
  System::capDisplayModes(table.modes, device, physicalMB);
  const System::ModeLimits limits = System::defaultModeLimits(device, cpuMHz);
  return System::chooseMode(table.modes, limits.maxHeight, limits.want32);
}

// The cases sit on both sides of the limits: 70 and 71 MB of memory, 32 and 33 MB on the card. The
// two caps add up: a 16 MB card leaves {0, 1, 2, 5}, a 64 MB machine {0, 1, 5, 6}, and both
// together {0, 1, 5}.
TEST(DisplayModes, CapsFollowVideoAndPhysicalMemory) {
  struct Case {
    std::int32_t videoMB;
    bool lowEnd;
    std::uint32_t physicalMB;
    std::set<int> available;
  };
  const Case cases[] = {
      {128, false, 256, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {128, false, 64, {0, 1, 5, 6}},  // up to 800x600 on a 64 MB machine
      {128, false, 70, {0, 1, 5, 6}},
      {128, false, 71, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {32, false, 256, {0, 1, 2, 3, 5, 6, 7}},
      {33, false, 256, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {16, false, 256, {0, 1, 2, 5}},
      {128, true, 256, {0, 1, 2, 5}},
      {16, false, 64, {0, 1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.videoMB << " MB card, low end " << c.lowEnd << ", " << c.physicalMB << " MB");
    // A new table for each case, since capping clears flags in place.
    ModeTable table;
    System::capDisplayModes(table.modes, card(c.videoMB, true, c.lowEnd), c.physicalMB);
    EXPECT_EQ(table.available(), c.available);
  }
}

// Follows the whole chain of caps, limits and choice. The low-end card keeps mode 5 (640x480x32)
// after capping, so its result of 0 shows that the limits themselves ask for 16 bits. The 64 MB
// machine still gets 6, because 800x600x32 survives its cap.
TEST(DisplayModes, DefaultModeByMachine) {
  struct Case {
    const char* what;
    SgrDeviceInfo device;
    std::uint32_t cpuMHz;
    std::uint32_t physicalMB;
    int mode;
  };
  const Case cases[] = {
      {"16 MB card", card(16, false), 2000, 256, 0},                   // 640x480x16
      {"shaders, 128 MB, 256 MB RAM", card(128, true), 2000, 256, 6},  // 800x600x32, never taller than 600
      {"shaders, 48 MB", card(48, true), 2000, 256, 6},
      {"shaders, 32 MB", card(32, true), 2000, 256, 0},             // 16 bits and 480 lines
      {"no shaders, 128 MB, slow", card(128, false), 600, 256, 5},  // 480 lines by the clock
      {"no shaders, 128 MB, 1000 MHz", card(128, false), 1000, 256, 6},
      {"no shaders, 128 MB, fast", card(128, false), 2000, 256, 6},
      {"low end", card(128, true, true), 2000, 256, 0},
      {"64 MB machine", card(128, true), 2000, 64, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(defaultMode(c.device, c.cpuMHz, c.physicalMB), c.mode);
  }
}

// The result 0 has two meanings: mode 0 was chosen, or nothing fitted. It comes back even when
// mode 0 is marked unavailable, so a caller cannot take it as proof that the mode is offered.
TEST(DisplayModes, ChooseModeFallsBackToSixteenBitsThenToModeZero) {
  ModeTable only16;
  for (int i = 5; i < SGR_DISPLAY_MODES; ++i) only16.modes[i].available = 0;
  EXPECT_EQ(System::chooseMode(only16.modes, 600, true), 1);
  EXPECT_EQ(System::chooseMode(only16.modes, 768, true), 2);
  EXPECT_EQ(System::chooseMode(only16.modes, 2000, false), 4);

  ModeTable only32;
  for (int i = 0; i < 5; ++i) only32.modes[i].available = 0;
  // 16 bits wanted never looks at the 32-bit modes.
  EXPECT_EQ(System::chooseMode(only32.modes, 600, false), 0);
  // The lowest mode has 480 lines, so a limit of 400 fits none of them and the fallback answers.
  EXPECT_EQ(System::chooseMode(only32.modes, 400, true), 0);

  ModeTable gap;
  gap.modes[6].available = 0;
  // Colour depth goes before size: with 800x600x32 gone, 640x480x32 (5) is preferred to 800x600x16
  // (1).
  EXPECT_EQ(System::chooseMode(gap.modes, 600, true), 5);
}

// Quality 2 needs shaders and more than 1300 MHz; 1300 itself gives 1, and 700 or less gives 0. A
// 32 MB or low-end card gets 0 however fast the clock, while a fast machine without shaders stops
// at 1.
TEST(DisplayModes, RenderQualityByClockCardAndShaders) {
  struct Case {
    SgrDeviceInfo device;
    std::uint32_t cpuMHz;
    int quality;
  };
  const Case cases[] = {
      {card(128, true), 2000, 2}, {card(128, false), 2000, 1}, {card(128, true), 1300, 1},
      {card(128, true), 1301, 2}, {card(128, true), 701, 1},   {card(128, true), 700, 0},
      {card(32, true), 2000, 0},  {card(33, true), 2000, 2},   {card(128, true, true), 2000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device.videoMemoryMB << " MB, shaders " << c.device.shaders << ", low end "
                                    << c.device.lowEnd << ", " << c.cpuMHz << " MHz");
    EXPECT_EQ(System::computeRenderQuality(c.device, c.cpuMHz), c.quality);
  }
}

// The first argument is 0 for the front end and 1 for the match. In the match, setting 3 forces
// sync on even for a card without it, 1 and 2 keep it off, and 0 leaves it to the card: 64 MB gets
// it, 25 MB does not.
TEST(DisplayModes, VerticalSyncOnlyInTheMatch) {
  const SgrDeviceInfo capable = card(64, true);
  SgrDeviceInfo small = card(25, true);
  SgrDeviceInfo noSync = card(64, true);
  noSync.vsync = false;
  for (int mode : {0, 1, 2, 3, 4}) EXPECT_FALSE(System::wantsVsync(0, mode, capable)) << mode;
  EXPECT_TRUE(System::wantsVsync(1, 3, small));
  EXPECT_TRUE(System::wantsVsync(1, 3, noSync));
  EXPECT_FALSE(System::wantsVsync(1, 1, capable));
  EXPECT_FALSE(System::wantsVsync(1, 2, capable));
  EXPECT_TRUE(System::wantsVsync(1, 0, capable));
  EXPECT_FALSE(System::wantsVsync(1, 0, small));
  EXPECT_FALSE(System::wantsVsync(1, 7, noSync));
}

// The text must be exactly three positive numbers joined by a small x. Signs, blanks, zero, a
// missing or extra part and a number too large for 32 bits are all refused, and so is a null text.
TEST(DisplayModes, ResolutionTexts) {
  std::int32_t w = -1, h = -1, d = -1;
  EXPECT_TRUE(System::parseResolution("1024x768x32", &w, &h, &d));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_EQ(d, 32);
  for (const char* bad : {"", "1024x768", "1024x768x", "1024x768x32x", "0x480x16", "-640x480x16", "640X480X16",
                          " 640x480x16", "640x480x16 ", "99999999999x1x1", "axbxc"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(System::parseResolution(bad, &w, &h, &d));
  }
  EXPECT_FALSE(System::parseResolution(nullptr, &w, &h, &d));
  ModeTable table;
  EXPECT_EQ(System::modeForResolution(table.modes, "1024x768x32"), 7);
  EXPECT_EQ(System::modeForResolution(table.modes, "640x480x16"), 0);
  // A lookup needs all three numbers to match; the nearest size is not taken, and -1 says that
  // there is none.
  EXPECT_EQ(System::modeForResolution(table.modes, "1024x600x32"), -1);
}

// The set-up over the renderer's own table and description.
class VideoTest : public ::testing::Test {
 protected:
  // The order matters: the probe fills the same description and table that the next lines
  // overwrite, and initDisplayModes has to come after both. The fixed clock and memory keep the
  // results independent of the machine that runs the test.
  void SetUp() override {
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    SGR_probeDevice();
    SGR_deviceInfo() = card(128, true);
    // A card that offers every mode of the table (the probe marks only its adapter's).
    for (int i = 0; i < SGR_DISPLAY_MODES; ++i) SGR_displayModes()[i].available = 1;
    const System::MachineFacts facts{2000, 512};
    System::setMachineFacts(&facts);
    System::initDisplayModes();
  }
  void TearDown() override {
    System::setMachineFacts(nullptr);
    CONFIG_destroy();
  }
  static void expectSlot(int slot, std::int32_t width, std::int32_t height, std::int32_t depth) {
    std::int32_t w = 0, h = 0, d = 0;
    System::displaySlot(slot, &w, &h, &d);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(d, depth);
  }
};

TEST_F(VideoTest, SlotsStartAtTheirInitialModes) {
  expectSlot(0, 640, 480, 32);
  expectSlot(1, 640, 480, 16);
  expectSlot(2, 800, 600, 16);
  std::int32_t w = 7;
  // A slot past the last one leaves the outputs untouched, hence the odd starting value of 7.
  System::displaySlot(3, &w, nullptr, nullptr);
  EXPECT_EQ(w, 7);
}

// The key acts in two places: initDisplayModes copies its size to slot 1, the match slot, and
// chooseRenderQuality stores the index of the matching mode as the option.
TEST_F(VideoTest, ResolutionKeySelectsModeSevenAndReplacesTheMatchSlot) {
  CONFIG_setString("RESOLUTION", "1024x768x32");
  System::initDisplayModes();
  expectSlot(1, 1024, 768, 32);
  System::chooseRenderQuality();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/RESOLUTION"), 7);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/QUALITY"), 2);

  // A text that names no mode still sizes the match slot, but leaves the option.
  CONFIG_setInt("OPTIONS/RESOLUTION", 1);
  CONFIG_setString("RESOLUTION", "1152x864x32");
  System::chooseRenderQuality();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/RESOLUTION"), 1);
  // Option 1 alone would give 800x600x16; the key's size wins over it.
  System::applyResolution();
  expectSlot(1, 1152, 864, 32);
}

// Zero counts as a set value here. For this card and clock the computed quality would be 2.
TEST_F(VideoTest, RenderQualityKeyReplacesTheComputedOne) {
  CONFIG_setInt("RENDER_QUALITY", 0);
  System::chooseRenderQuality();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/QUALITY"), 0);
}

// With 8 and 9 gone, option 9 steps down to 7. 42 is first brought to 9 and ends at 7 as well, and
// -5 is brought to 0. The mode found is written back to the option, so the configuration and the
// match slot agree.
TEST_F(VideoTest, ApplyResolutionStepsDownToAnAvailableMode) {
  SgrDisplayMode* modes = SGR_displayModes();
  modes[8].available = 0;
  modes[9].available = 0;
  struct Case {
    std::int32_t option;
    std::int32_t mode;
  };
  // Indices outside the table start from its nearest end.
  for (const Case& c : {Case{9, 7}, Case{7, 7}, Case{42, 7}, Case{-5, 0}, Case{3, 3}}) {
    SCOPED_TRACE(c.option);
    CONFIG_setInt("OPTIONS/RESOLUTION", c.option);
    System::applyResolution();
    EXPECT_EQ(CONFIG_getInt("OPTIONS/RESOLUTION"), c.mode);
    expectSlot(1, modes[c.mode].width, modes[c.mode].height, modes[c.mode].bitsPerPixel);
  }
  for (int i = 0; i < SGR_DISPLAY_MODES; ++i) modes[i].available = 0;
  CONFIG_setInt("OPTIONS/RESOLUTION", 6);
  System::applyResolution();
  // With no mode left the search stops at 0 instead of running off the table.
  EXPECT_EQ(CONFIG_getInt("OPTIONS/RESOLUTION"), 0);
}

// Runs front end, match and front end again, as the slots and settings must change over each way.
// The forced sync of VSYNC_MODE 3 makes the front end's 0 meaningful.
TEST_F(VideoTest, DeviceSetUpForFrontEndAndMatch) {
  CONFIG_setInt("VSYNC_MODE", 3);
  CONFIG_setInt("WINDOWED", 1);
  CONFIG_setString("RESOLUTION", "1024x768x32");
  System::initDisplayModes();

  System::initDevice(0);
  EXPECT_EQ(SGR_settings().vsync, 0);
  EXPECT_EQ(SGR_settings().menuMode, 1);
  EXPECT_FLOAT_EQ(SGR_videoMode().width, 640.0f);
  EXPECT_FLOAT_EQ(SGR_videoMode().height, 480.0f);
  EXPECT_EQ(SGR_videoMode().colourDepth, 32);
  EXPECT_EQ(SGR_videoMode().backBufferDepth, 32);
  EXPECT_EQ(SGR_videoMode().depthBits, 32);
  EXPECT_EQ(SGR_videoMode().windowed, 1);
  EXPECT_EQ(System::currentDisplaySlot().width, 640);
  // The safe frame keeps 20 units free on each side, so it is 40 smaller than the screen both
  // ways.
  EXPECT_FLOAT_EQ(System::safeFrame().width, SGR_getScreenWidth() - 40.0f);
  EXPECT_FLOAT_EQ(System::safeFrame().height, SGR_getScreenHeight() - 40.0f);
  EXPECT_FLOAT_EQ(System::safeFrame().x, 20.0f);
  // Without stencil bits the hard player shadow is replaced by the soft one.
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT"), SGR_stencilBits() == 0 ? 1 : 0);

  BE_initCursor();
  // The current slot is already the match's before the device is set up for it.
  EXPECT_EQ(System::currentDisplaySlot().width, 1024);
  System::initDevice(1);
  EXPECT_EQ(SGR_settings().vsync, 1);
  EXPECT_EQ(SGR_settings().menuMode, 0);
  EXPECT_FLOAT_EQ(SGR_videoMode().width, 1024.0f);
  EXPECT_EQ(SGR_videoMode().colourDepth, 32);

  // Back in the front end vertical sync is off again.
  System::initDevice(0);
  EXPECT_EQ(SGR_settings().vsync, 0);
}

// Baked lighting is on when the configuration asks for it or when the card has no hardware lights;
// the steps try neither, then each cause alone. The levels 5 and 6 differ so that each call is a
// real change for the listener.
TEST_F(VideoTest, FrontEndVideoFollowsTheBakedLightingRule) {
  SGR_deviceInfo().noHardwareLights = false;
  System::applyFrontEndVideo();
  EXPECT_EQ(SGR_settings().bakedLighting, 0);
  EXPECT_EQ(SGR_settings().menuMode, 1);
  // The listener applies the rule again whenever the render configuration changes.
  CONFIG_setInt("RMCONFIG_DATA/BAKED_LIGHTING", 1);
  RMCONFIG_setLevel(5);
  EXPECT_EQ(SGR_settings().bakedLighting, 1);
  CONFIG_setInt("RMCONFIG_DATA/BAKED_LIGHTING", 0);
  SGR_deviceInfo().noHardwareLights = true;
  RMCONFIG_setLevel(6);
  EXPECT_EQ(SGR_settings().bakedLighting, 1);

  // The input-method editor composes on its own from the first entry until the
  // way out.
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_IME_INTERNAL_EDITING), "1");
  System::restoreInputMethod();
  EXPECT_EQ(SDL_GetHint(SDL_HINT_IME_INTERNAL_EDITING), nullptr);
}

// Quality 0, 1 and 2 select render levels 4, 5 and 6; a larger value such as 9 is held at 6.
TEST_F(VideoTest, VideoOptionsSwitchTheRenderQuality) {
  struct Case {
    std::int32_t quality;
    std::int32_t index;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 5}, Case{2, 6}, Case{9, 6}}) {
    CONFIG_setInt("OPTIONS/QUALITY", c.quality);
    System::applyVideoOptions();
    EXPECT_EQ(RMCONFIG_getLevel(), c.index) << c.quality;
  }
  EXPECT_FALSE(CONFIG_exists("RMCONFIG_DATA/PLAYERSHADOW_ENABLED"));
  SGR_deviceInfo().playerShadows = false;
  CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 1);
  System::applyVideoOptions();
  // A card without player shadows overrides even a 1 set in the configuration.
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED"), 0);
}

// In the last case 1200 MHz lies between the 700 and 1300 limits, so the quality is 1 although the
// card could do 2. Only the 8 MB card halves its textures; 16 MB is still enough for full size.
TEST_F(VideoTest, StartupOptionsChooseTheDefaults) {
  struct Case {
    const char* what;
    SgrDeviceInfo device;
    System::MachineFacts facts;
    int resolution;
    int quality;
    int halfSize;
  };
  const Case cases[] = {
      {"capable", card(128, true), {2000, 256}, 6, 2, 0},
      {"16 MB card", card(16, false), {1000, 256}, 0, 0, 0},
      {"small card", card(8, false), {500, 256}, 0, 0, 1},
      {"64 MB machine", card(128, true), {1200, 64}, 6, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SGR_probeDevice();
    SGR_deviceInfo() = c.device;
    for (int i = 0; i < SGR_DISPLAY_MODES; ++i) SGR_displayModes()[i].available = 1;
    // Renderer settings outlive a pass, so without this the small card's 1 could carry over to the
    // next case, which expects 0.
    SGR_setHalfSizeTextures(0);
    System::setMachineFacts(&c.facts);
    System::applyStartupOptions();
    // Keeps the program's own exit work from running when the test process ends.
    EXIT_removeHandler(System::onExit);
    EXPECT_EQ(CONFIG_getInt("OPTIONS/RESOLUTION"), c.resolution);
    EXPECT_EQ(CONFIG_getInt("OPTIONS/QUALITY"), c.quality);
    EXPECT_EQ(SGR_settings().halfSizeTextures, c.halfSize);
    EXPECT_STREQ(SGR_settings().appName, System::gameTitle());
    ASSERT_NE(SGR_settings().service, nullptr);
  }
  System::restoreScreenSaver();
}

// Restoring means going back to the state found, not switching the saver on: the second half
// starts with it off and must end with it off.
TEST(ScreenSaver, OffForTheRunAndBackAfterwards) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_EnableScreenSaver();
  System::disableScreenSaver();
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  System::restoreScreenSaver();
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());

  SDL_DisableScreenSaver();
  System::disableScreenSaver();
  System::restoreScreenSaver();
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
