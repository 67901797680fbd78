/*
 * Checks what the library learns about a graphics device and how it keeps the answers. A test
 * edits rec->config, from which the recording driver answers, and then initialises the library, so
 * the edit has to come before the probe. A probe fills one of two records, full-screen or
 * windowed, either for the short-lived capability device or for the device of a display. GetDevice
 * then picks the record that fits the current display and the windowed preference. The failure
 * tests arm a call with failCall and look at the message and at the objects left alive.
 */
#include "gfx/deviceinfo.h"

#include "gfx_fixture.h"

namespace gfxtest {
namespace {

using VEXL::DeviceInfo;

class DeviceProbe : public Gfx {
 protected:
  // Initialises the library afresh (the capability device probes again).
  void reinitialise() {
    // Records from an earlier start are dropped here, so that the following Initialize asks the
    // driver again with the configuration as it is now.
    VEXL::Shutdown();
    // A fatal assertion leaves just this helper and not the test that called it, which is why the
    // callers check the record pointer themselves.
    ASSERT_TRUE(VEXL::Initialize()) << reports();
  }
};

TEST_F(DeviceProbe, KnownCardsLoseTheCapabilitiesTheirDriversOverstate) {
  // Input ids first, then what the record must say. The caps offered by the driver stay the same
  // from row to row, so a difference between rows comes from the card list alone.
  struct Case {
    std::uint32_t vendor, device;
    std::uint32_t maxTextures;
    bool fogTable, wFog, guardBand, negatedFog;
  } cases[] = {
      {0x1002, 0x5157, 8, false, false, true, false},  // fog table and w-fog absent
      {0x1002, 0x5050, 8, true, false, true, false},   // inside a range: w-fog only
      {0x1002, 0x52FE, 8, true, false, true, false},   // the end of a range
      {0x1002, 0x52FF, 8, true, true, true, false},    // past it
      {0x10DE, 0x0020, 8, true, true, true, false},    // no change, bit 7 clear below 0x100
      {0x10DE, 0x0100, 8, true, true, true, true},     // bit 7 from 0x100 on, caps untouched
      {0x1002, 0x4C50, 1, true, false, true, false},   // one texture and no w-fog
      {0x8086, 0x7800, 1, true, true, true, false},    // one texture
      {0x5333, 0x9102, 8, true, true, false, false},   // no guard band
      {0x0000, 0x0000, 8, true, true, true, false},    // the recording adapter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.device);
    rec->config.vendorId = c.vendor;
    rec->config.deviceId = c.device;
    reinitialise();
    const DeviceInfo* info = VEXL::GetDevice();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->valid, 1u);
    // The vendor fills the upper 16 bits and the device the lower ones: 0x1002 and 0x5157 give
    // 0x10025157.
    EXPECT_EQ(info->cardId, c.vendor << 16 | c.device);
    EXPECT_EQ(info->caps.MaxSimultaneousTextures, c.maxTextures);
    EXPECT_EQ((info->caps.RasterCaps & gfx::PRASTERCAPS_FOGTABLE) != 0, c.fogTable);
    EXPECT_EQ((info->caps.RasterCaps & gfx::PRASTERCAPS_WFOG) != 0, c.wFog);
    // Vertex fog has to survive in each row, which shows that the corrections clear single bits
    // and not the fog caps as a group.
    EXPECT_EQ((info->caps.RasterCaps & gfx::PRASTERCAPS_FOGVERTEX) != 0, true);
    // A guard band counts as absent when its right edge is zero.
    EXPECT_EQ(info->caps.GuardBandRight != 0.0f, c.guardBand);
    EXPECT_EQ((info->quirkFlags & VEXL::QUIRK_NEGATED_FOG) != 0, c.negatedFog);
    EXPECT_STREQ(info->description, "Recording adapter");
  }
}

TEST_F(DeviceProbe, HardwareFlagsFollowTheDeviceCapsAndTheCardList) {
  constexpr std::uint32_t kTnL = gfx::DEVCAPS_HWRASTERIZATION | gfx::DEVCAPS_HWTRANSFORMANDLIGHT;
  // Adds the pure-device bit to the two others, so kPure and kTnL rows differ in that bit only.
  constexpr std::uint32_t kPure = kTnL | gfx::DEVCAPS_PUREDEVICE;
  struct Case {
    std::uint32_t devCaps, vsMajor, vendor, device;
    bool shaders, tnl;
  } cases[] = {
      {kTnL, 0, 0, 0, false, true},              // the decided profile
      {kPure, 1, 0, 0, true, true},              // a pure device with shaders
      {kPure, 1, 0x1002, 0x5157, false, true},   // listed: no hardware shaders even so
      {kPure, 0, 0, 0, false, true},             // pure but shader version 0
      {kTnL, 1, 0, 0, false, true},              // shaders, but not a pure device
      {gfx::DEVCAPS_HWRASTERIZATION, 1, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "caps " << c.devCaps << " vs " << c.vsMajor << " card " << std::hex
                                    << c.vendor << ":" << c.device);
    // The display of the previous row and its flags have to go before the caps change. The two
    // EXPECT_FALSE checks below would otherwise see values left by that row.
    VEXL::Shutdown();
    rec->config.caps.DevCaps = c.devCaps;
    // The minor number is 1 even when the major one is 0, so the row with a pure device and major
    // 0 shows that the major number decides.
    rec->config.caps.VertexShaderVersion = gfx::vsVersion(c.vsMajor, 1);
    rec->config.vendorId = c.vendor;
    rec->config.deviceId = c.device;
    // The capability device leaves the flags alone; a display's device sets them.
    ASSERT_TRUE(VEXL::Initialize());
    EXPECT_FALSE(VEXL::UseHardwareVertexShaders());
    EXPECT_FALSE(VEXL::UseHardwareTnL());
    // Mode 3 is a windowed display in the caller's window; its InitDevice probes the real device
    // and sets both flags.
    VEXL::Display* d = makeDisplay(3);
    ASSERT_EQ(d->InitDevice(), 1);
    EXPECT_EQ(VEXL::UseHardwareVertexShaders(), c.shaders);
    EXPECT_EQ(VEXL::UseHardwareTnL(), c.tnl);
  }
}

TEST_F(DeviceProbe, ModesAreKeptOncePerSizeAndFormatUpTo256) {
  // Three entries differ in refresh rate alone and collapse into the first. The 16-bit mode of the
  // same size and the 800 x 600 mode stay apart, so five entries become three.
  rec->config.modes = {{640, 480, 60, gfx::FMT_X8R8G8B8},
                       {640, 480, 75, gfx::FMT_X8R8G8B8},
                       {640, 480, 85, gfx::FMT_X8R8G8B8},
                       {640, 480, 60, gfx::FMT_R5G6B5},
                       {800, 600, 60, gfx::FMT_X8R8G8B8}};
  ASSERT_TRUE(VEXL::Initialize());
  const DeviceInfo* info = VEXL::GetDevice();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->modeCount, 3u);
  EXPECT_EQ(info->modes[0].width, 640u);
  EXPECT_EQ(info->modes[0].format, gfx::FMT_X8R8G8B8);
  EXPECT_EQ(info->modes[1].format, gfx::FMT_R5G6B5);
  EXPECT_EQ(info->modes[2].width, 800u);
  EXPECT_EQ(info->modes[2].valid, 1u);

  std::vector<gfx::DisplayMode> many;
  // 300 different widths, 640 to 939, so nothing is merged and the limit alone cuts the list.
  for (std::uint32_t w = 0; w < 300; ++w) many.push_back({640 + w, 480, 60, gfx::FMT_X8R8G8B8});
  rec->config.modes = many;
  reinitialise();
  // Fetched again, because the library was shut down in between and the earlier record went with
  // it.
  info = VEXL::GetDevice();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->modeCount, VEXL::kMaxDisplayModes);
  // Entry 255 is 895 wide: the first 256 modes are kept in the driver's order and the later ones
  // are dropped.
  EXPECT_EQ(info->modes[255].width, 640u + 255);
}

TEST_F(DeviceProbe, TheTextureTableHoldsTheFormatsTheDeviceTakesAndTheVideoMemoryIsAskedOnce) {
  ASSERT_TRUE(VEXL::Initialize());
  const DeviceInfo* info = VEXL::GetDevice();
  ASSERT_NE(info, nullptr);
  // The table is indexed by candidate. A refused format leaves 0 in its own slot instead of moving
  // the later ones up, so fixed positions such as 24 can be relied on.
  for (std::uint32_t i = 0; i < VEXL::kCandidateTextureFormats; ++i) {
    const gfx::Format f = VEXL::kCandidateTextureFormatList[i];
    const bool taken = std::count(rec->config.textureFormats.begin(), rec->config.textureFormats.end(), f) > 0;
    EXPECT_EQ(info->textureFormats[i], taken ? f : 0u) << "candidate " << i;
  }
  EXPECT_EQ(info->textureFormats[24], gfx::FMT_DXT1);
  EXPECT_EQ(info->textureFormats[13], 0u);  // L8
  EXPECT_EQ(VEXL::GetVideoMemory(), 128u << 20);
  VEXL::GetDevice();
  // The log has not been cleared since the start, so the single entry belongs to the probe;
  // neither GetVideoMemory nor GetDevice asked the driver again.
  EXPECT_EQ(std::count(rec->log().begin(), rec->log().end(), "GetVideoMemory"), 1);

  // A failing question records "not available".
  rec->failCall("GetVideoMemory");
  reinitialise();
  // The start itself still succeeds: a failed memory question costs the size and not the record.
  EXPECT_EQ(VEXL::GetVideoMemory(), 0u);
}

TEST_F(DeviceProbe, GetDeviceAnswersTheRecordOfTheCurrentDisplaysKind) {
  ASSERT_TRUE(VEXL::Initialize());
  // No display: the full-screen record, made by the capability device.
  DeviceInfo* full = VEXL::GetDeviceRecord(false);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(VEXL::GetDeviceRecord(true), nullptr);
  EXPECT_EQ(VEXL::GetDevice(), full);

  VEXL::Display* d = makeDisplay(3);
  // Setting up the windowed display probes its device and adds the windowed record, while the
  // full-screen one stays in place.
  ASSERT_EQ(d->InitDevice(), 1);
  DeviceInfo* windowed = VEXL::GetDeviceRecord(true);
  ASSERT_NE(windowed, nullptr);
  struct Case {
    std::int32_t mode;
    DeviceInfo* answer;
  } cases[] = {{0, full}, {1, windowed}, {2, full}, {3, windowed}, {4, nullptr}};
  for (const Case& c : cases) {
    // Only the stored mode changes here, with no new InitDevice, so GetDevice has to read the mode
    // at the time of the call. Modes 0 and 2 are full-screen, 1 and 3 windowed, and 4 has no
    // record.
    d->SetWindowMode(c.mode);
    EXPECT_EQ(VEXL::GetDevice(), c.answer) << "mode " << c.mode;
  }
  // The preference serves the windowed record whatever the mode.
  library->PreferWindowedCaps(true);
  // The display is still in mode 4 from the last row, where the answer was null a moment ago.
  EXPECT_EQ(VEXL::GetDevice(), windowed);
}

TEST_F(DeviceProbe, ThePreferenceMakesAWindowedCapabilityDevice) {
  // Has to come before Initialize, since that is where the capability device is made.
  library->PreferWindowedCaps(true);
  ASSERT_TRUE(VEXL::Initialize());
  EXPECT_NE(VEXL::GetDeviceRecord(true), nullptr);
  EXPECT_EQ(VEXL::GetDeviceRecord(false), nullptr);
  // The first CreateDevice line in the log must itself be the windowed one, so no full-screen
  // attempt came before it.
  EXPECT_EQ(indexOf(rec->log(), "CreateDevice 0 window 0x4 640x480 22 windowed -> ok"), indexOf(rec->log(), "CreateDevice"))
      << "the windowed capability device takes the desktop's format";
}

TEST_F(DeviceProbe, TheCapabilityDeviceIsMadeOnAHiddenWindowAndReleased) {
  ASSERT_TRUE(VEXL::Initialize());
  const std::vector<std::string> log = rec->take();
  // Full screen at 640 x 480 in 16 bits, with a 16-bit depth buffer.
  const int created = indexOf(log, "CreateDevice 0 window 0x4 640x480 23 fullscreen -> ok");
  ASSERT_GE(created, 0);
  // The search starts at the creation, so the release has to come after it.
  EXPECT_GE(indexOf(log, "Device released", created), 0);
  // The recorder keeps the parameters of the last creation, which can be read although the device
  // is gone.
  EXPECT_EQ(rec->state().parameters.AutoDepthStencilFormat, gfx::FMT_D16);
  EXPECT_EQ(rec->state().parameters.PresentationInterval, gfx::PRESENT_INTERVAL_ONE);
  EXPECT_EQ(rec->device(), nullptr);
  EXPECT_EQ(VEXL::gpDevice, nullptr);
  EXPECT_EQ(rec->liveObjects(), 1);  // the driver
  EXPECT_EQ(library->GetDisplays(), nullptr);
  EXPECT_EQ(library->GetCurrentDisplay(), nullptr);
  EXPECT_EQ(VEXL::GetDisplayWindow(), nullptr);
  EXPECT_FALSE(VEXL::IsWindowClassRegistered("VEXL PC Caps Retrieval"));
  // Not the capability device's to set.
  EXPECT_FALSE(VEXL::UseHardwareTnL());
}

TEST_F(DeviceProbe, ACapabilityDeviceThatCannotBeMadeLeavesNothingBehind) {
  // With -1 the call keeps failing, where the default fails once; both vertex processing modes
  // must fail for Initialize to give up.
  rec->failCall("CreateDevice", -1);
  EXPECT_FALSE(VEXL::Initialize());
  const std::vector<std::string> log = rec->take();
  EXPECT_EQ(only(log, {"CreateDevice"}).size(), 2u) << "mixed, then software vertex processing";
  EXPECT_GE(indexOf(log, "CreateDevice 0 window 0x1 "), 0);
  // Every question tries once more, and fails as cleanly.
  EXPECT_EQ(VEXL::GetDevice(), nullptr);
  EXPECT_EQ(library->GetDisplays(), nullptr);
  EXPECT_EQ(VEXL::GetDisplayWindow(), nullptr);
  EXPECT_FALSE(VEXL::IsWindowClassRegistered("VEXL PC Caps Retrieval"));
  EXPECT_EQ(rec->liveObjects(), 1);
}

TEST_F(DeviceProbe, AFailingQuestionLeavesItsMessageAndNoRecord) {
  port::Window* window = callerWindow();
  // The probe is called directly on a driver and device made here, without Initialize, so the
  // object count at the end covers just these two.
  gfx::Driver* driver = gfx::createRecordingDriver(gfx::INTERFACE_VERSION);
  ASSERT_NE(driver, nullptr);
  gfx::PresentParameters p{};
  p.BackBufferFormat = gfx::FMT_X8R8G8B8;
  p.Windowed = 1;
  p.DeviceWindow = window;
  gfx::Device* device = nullptr;
  ASSERT_EQ(driver->CreateDevice(0, gfx::DEVTYPE_HAL, window, gfx::CREATE_MIXED_VERTEXPROCESSING, &p, &device),
            gfx::OK);
  char messages[256];
  // A first probe that succeeds leaves a windowed record behind. The failing ones below must
  // remove it and not merely return null.
  EXPECT_NE(VEXL::ProbeDevice(device, true, messages, sizeof messages), nullptr);

  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"GetDriver", "Device GetDriver failed: err = 0x88760a01\n"},
      {"GetCreationParameters", "Device GetCreationParameters failed: err = 0x88760a01\n"},
      {"GetAdapterIdentifier", "Driver GetAdapterIdentifier failed: err = 0x88760a01\n"},
      {"GetDeviceCaps", "Device GetDeviceCaps failed: err = 0x88760a01\n"},
  };
  for (const auto& c : cases) {
    // Fails the next such call only, so each row starts with a device that answers the other
    // questions.
    rec->failCall(c.call);
    std::strcpy(messages, "");
    EXPECT_EQ(VEXL::ProbeDevice(device, true, messages, sizeof messages), nullptr) << c.call;
    EXPECT_STREQ(messages, c.message);
    EXPECT_EQ(VEXL::GetDeviceRecord(true), nullptr);
  }
  EXPECT_EQ(VEXL::ProbeDevice(nullptr, true, messages, sizeof messages), nullptr);
  // The buffer still held the message of the last row, so a message replaces the old text and is
  // not appended to it.
  EXPECT_STREQ(messages, "pDevice is NULL\n");
  // A caller that wants no message may pass a null buffer of size 0.
  EXPECT_EQ(VEXL::ProbeDevice(nullptr, true, nullptr, 0), nullptr);
  device->Release();
  driver->Release();
  EXPECT_EQ(rec->liveObjects(), 0) << "the probe keeps no reference";
}

TEST_F(DeviceProbe, ADisplayReportsTheMessageOfAProbeThatFails) {
  VEXL::Display* d = makeDisplay(3);
  // Armed after makeDisplay, so that the failure falls into the probe made by InitDevice. The
  // display still comes up, but without a record.
  rec->failCall("GetDeviceCaps");
  ASSERT_EQ(d->InitDevice(), 1);
  EXPECT_NE(reports().find("Device GetDeviceCaps failed: err = 0x88760a01\n"), std::string::npos) << reports();
  EXPECT_EQ(VEXL::GetDeviceRecord(true), nullptr);
}

}  // namespace
}  // namespace gfxtest
