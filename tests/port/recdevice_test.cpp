/*
 * Drives a recording graphics device through its interface and checks the statuses, counts and log
 * entries that come back. The fixture installs a fresh recorder, then creates a driver and a
 * device, and the tests steer failures through that recorder's config and injected errors. What
 * the device was told is read back from the recorder's state and log. Teardown expects no live
 * objects, so a test that misses a Release fails there even when its own checks pass.
 */
#include "port/recdevice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "port/window.h"

namespace {

namespace gfx = port::gfx;

// A recorder installed for the test, a driver and a windowed device on a
// hidden window under SDL's offscreen driver.
class Recording : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body. The window comes first because it goes
  // both into the parameters and into CreateDevice.
  void SetUp() override {
    // The last argument 0 keeps a driver already chosen in the environment. The variable must be
    // set before video starts, since SDL picks its driver then.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoInit());
    port::WindowDesc desc;
    desc.visible = false;
    window = port::windowCreate(desc);
    ASSERT_NE(window, nullptr);
    gfx::Recorder::install(&rec);
    driver = gfx::createRecordingDriver(gfx::INTERFACE_VERSION);
    ASSERT_NE(driver, nullptr);
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 32;
    params.BackBufferFormat = gfx::FMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.Windowed = 1;
    params.DeviceWindow = window;
    params.EnableAutoDepthStencil = 1;
    params.AutoDepthStencilFormat = gfx::FMT_D16;
    ASSERT_EQ(make(), gfx::OK);
  }
  // The order matters: device before driver, then the count, which has to reach zero after both
  // releases. The recorder is uninstalled last because it is a member and dies with the fixture.
  void TearDown() override {
    if (device) device->Release();
    driver->Release();
    EXPECT_EQ(rec.liveObjects(), 0);
    gfx::Recorder::install(nullptr);
    port::windowDestroy(window);
    port::videoQuit();
  }
  // Writes into the fixture's device pointer, so a caller must have released the previous device
  // first. Otherwise its reference is lost and the count at teardown stays above zero.
  gfx::Status make() {
    return driver->CreateDevice(0, gfx::DEVTYPE_HAL, window, gfx::CREATE_MIXED_VERTEXPROCESSING, &params, &device);
  }

  gfx::Recorder rec;
  port::Window* window = nullptr;
  gfx::Driver* driver = nullptr;
  gfx::Device* device = nullptr;
  gfx::PresentParameters params{};
};

// Reset is tried three times with the same parameters: with a default-pool buffer alive, with a
// back buffer reference held, and with just the managed texture left. The first two are refused,
// so such references must be dropped before a reset.
TEST_F(Recording, ResetIsRefusedWhileDefaultPoolResourcesOrSwapChainReferencesLive) {
  gfx::VertexBuffer* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, gfx::POOL_DEFAULT, &vb), gfx::OK);
  gfx::Texture* managed = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, gfx::FMT_DXT1, gfx::POOL_MANAGED, &managed), gfx::OK);
  // Asking for 0 levels gives the full chain: 8, 4, 2 and 1 pixels make four.
  EXPECT_EQ(managed->GetLevelCount(), 4u);
  EXPECT_EQ(device->Reset(&params), gfx::ERR_INVALIDCALL);
  vb->Release();
  gfx::Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, &back), gfx::OK);
  EXPECT_EQ(device->Reset(&params), gfx::ERR_INVALIDCALL);
  back->Release();
  // Managed textures live through a reset.
  EXPECT_EQ(device->Reset(&params), gfx::OK);
  managed->Release();
  EXPECT_GE(std::count(rec.log().begin(), rec.log().end(), "Reset -> ok"), 1);
}

// With losePresent 2 the first Present passes and the second loses the device. With lostPolls 1 a
// single poll still answers lost, and the next one says a reset may be tried. A failed reset
// leaves the device in that state, where Present is still refused.
TEST_F(Recording, TheDeviceIsLostAtTheChosenPresentUntilAResetSucceeds) {
  rec.config.losePresent = 2;
  rec.config.lostPolls = 1;
  EXPECT_EQ(device->Present(), gfx::OK);
  EXPECT_EQ(device->Present(), gfx::ERR_DEVICELOST);
  EXPECT_EQ(device->Reset(&params), gfx::ERR_DEVICELOST) << "not while it is still lost";
  EXPECT_EQ(device->TestCooperativeLevel(), gfx::ERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), gfx::ERR_DEVICENOTRESET);
  // The injected failure hits just the next Reset. The refused attempt above does not use it up,
  // and the Reset after the failing one goes through.
  rec.failCall("Reset", 1, gfx::ERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(device->Reset(&params), gfx::ERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(device->TestCooperativeLevel(), gfx::ERR_DEVICENOTRESET);
  EXPECT_EQ(device->Present(), gfx::ERR_DEVICELOST);
  EXPECT_EQ(device->Reset(&params), gfx::OK);
  EXPECT_EQ(device->TestCooperativeLevel(), gfx::OK);
  EXPECT_EQ(device->Present(), gfx::OK);
  // Refused calls count too: one good, one that loses the device, one refused, one good.
  EXPECT_EQ(rec.presents(), 4u);
}

TEST_F(Recording, CreationChecksTheFormatsTheIntervalAndInjectedFailures) {
  device->Release();
  // Cleared so that teardown does not release a dead pointer should the last creation fail.
  device = nullptr;
  // Each change edits a copy of the fixture's working parameters, so a refusal can be traced to
  // the fields that row touches.
  struct Case {
    void (*change)(gfx::PresentParameters*);
    gfx::Status status;
  } cases[] = {
      {[](gfx::PresentParameters*) {}, gfx::OK},
      {[](gfx::PresentParameters* p) { p->AutoDepthStencilFormat = gfx::FMT_D24X4S4; }, gfx::ERR_NOTAVAILABLE},
      {[](gfx::PresentParameters* p) { p->BackBufferFormat = gfx::FMT_R5G6B5; }, gfx::ERR_NOTAVAILABLE},
      {[](gfx::PresentParameters* p) { p->PresentationInterval = 0x40; }, gfx::ERR_INVALIDCALL},
      // Full screen takes one of the adapter's modes.
      {[](gfx::PresentParameters* p) { p->Windowed = 0; }, gfx::ERR_NOTAVAILABLE},
      {[](gfx::PresentParameters* p) { p->Windowed = 0, p->BackBufferWidth = 640, p->BackBufferHeight = 480; },
       gfx::OK},
  };
  // The fixture's 64 by 32 is fine in a window but is not an adapter mode, so Windowed = 0 alone
  // is refused while 640 by 480 passes.
  for (const Case& c : cases) {
    gfx::PresentParameters p = params;
    c.change(&p);
    gfx::Device* d = nullptr;
    EXPECT_EQ(driver->CreateDevice(0, gfx::DEVTYPE_HAL, window, 0, &p, &d), c.status);
    if (d) d->Release();
  }
  // An injected failure without a status comes back as ERR_FAIL and is spent after one call. The
  // second make() then fills the device pointer for teardown.
  rec.failCall("CreateDevice", 1);
  EXPECT_EQ(make(), gfx::ERR_FAIL);
  EXPECT_EQ(make(), gfx::OK);
}

TEST_F(Recording, LocksStayInsideTheirResourceAndRowsCarryThePadding) {
  gfx::IndexBuffer* ib = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(32, 0, gfx::FMT_INDEX16, gfx::POOL_MANAGED, &ib), gfx::OK);
  void* data = nullptr;
  // Offset 16 plus 17 bytes ends at 33, one past the buffer's 32.
  EXPECT_EQ(ib->Lock(16, 17, &data, 0), gfx::ERR_INVALIDCALL);
  // The offset alone is out of range here, so even a size of 0 is refused.
  EXPECT_EQ(ib->Lock(33, 0, &data, 0), gfx::ERR_INVALIDCALL);
  ASSERT_EQ(ib->Lock(16, 0, &data, gfx::LOCK_DISCARD), gfx::OK);
  EXPECT_EQ(ib->Lock(0, 4, &data, 0), gfx::ERR_INVALIDCALL) << "one lock at a time";
  EXPECT_EQ(ib->Unlock(), gfx::OK);
  EXPECT_EQ(ib->Unlock(), gfx::ERR_INVALIDCALL);
  ib->Release();

  rec.config.pitchPadding = 8;
  gfx::Texture* t = nullptr;
  ASSERT_EQ(device->CreateTexture(10, 6, 1, 0, gfx::FMT_DXT5, gfx::POOL_MANAGED, &t), gfx::OK);
  gfx::Surface* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), gfx::OK);
  // Three blocks of 16 bytes a row, two rows of blocks.
  std::vector<std::uint8_t> pixels(2 * 48);
  // The bytes run from 1 to 96 and none is zero, so the zero found later at byte 48 cannot have
  // come from the source.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_EQ(gfx::LoadSurfaceFromMemory(s, nullptr, pixels.data(), gfx::FMT_DXT5, 48), gfx::OK);
  gfx::LockedRect locked{};
  ASSERT_EQ(s->LockRect(&locked, nullptr, gfx::LOCK_READONLY), gfx::OK);
  EXPECT_EQ(locked.Pitch, 48 + 8);
  const auto* bits = static_cast<const std::uint8_t*>(locked.Bits);
  EXPECT_EQ(std::memcmp(bits, pixels.data(), 48), 0);
  // The second row starts at byte 56 in the surface but at byte 48 in the source, so the copy has
  // to step each side by its own pitch.
  EXPECT_EQ(std::memcmp(bits + locked.Pitch, pixels.data() + 48, 48), 0);
  EXPECT_EQ(bits[48], 0) << "the padding is not written";
  s->UnlockRect();
  // The right edge 11 is one past the width of 10.
  const gfx::Rect outside{0, 0, 11, 6};
  EXPECT_EQ(s->LockRect(&locked, &outside, 0), gfx::ERR_INVALIDCALL);
  // One refusal for a format other than the surface's, one for a source pitch of 40 when a row of
  // blocks needs 48.
  EXPECT_EQ(gfx::LoadSurfaceFromMemory(s, nullptr, pixels.data(), gfx::FMT_DXT1, 48), gfx::ERR_INVALIDCALL);
  EXPECT_EQ(gfx::LoadSurfaceFromMemory(s, nullptr, pixels.data(), gfx::FMT_DXT5, 40), gfx::ERR_INVALIDCALL);
  s->Release();
  t->Release();
}

TEST_F(Recording, ValidationRefusesShadersItWouldHaveToRun) {
  std::uint32_t passes = 0;
  EXPECT_EQ(device->ValidateDevice(&passes), gfx::OK);
  EXPECT_EQ(passes, 1u);
  const std::uint32_t decl[] = {gfx::declStream(0), gfx::declRegister(0, gfx::DECL_TYPE_FLOAT3), gfx::DECL_END};
  const std::uint32_t vs[] = {gfx::vsVersion(1, 1), 7, gfx::SHADER_END};
  const std::uint32_t ps[] = {gfx::psVersion(1, 1), gfx::SHADER_END};
  std::uint32_t vh = 0, ph = 0;
  ASSERT_EQ(device->CreateVertexShader(decl, vs, &vh, 0), gfx::OK);
  ASSERT_EQ(device->CreatePixelShader(ps, &ph), gfx::OK);
  // SetVertexShader takes either a vertex format or a shader handle, and this bit marks the
  // handles.
  EXPECT_TRUE(vh & gfx::SHADER_HANDLE_BIT);

  device->SetVertexShader(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
  rec.config.validatePasses = 2;
  EXPECT_EQ(device->ValidateDevice(&passes), gfx::OK);
  EXPECT_EQ(passes, 2u);
  device->SetVertexShader(vh);
  EXPECT_EQ(device->ValidateDevice(&passes), gfx::ERR_UNSUPPORTED);
  // Back to a plain vertex format, so the next refusal comes from the pixel shader alone.
  device->SetVertexShader(gfx::FVF_XYZ);
  device->SetPixelShader(ph);
  EXPECT_EQ(device->ValidateDevice(&passes), gfx::ERR_UNSUPPORTED);
  device->SetPixelShader(0);
  rec.loseDevice(1);
  EXPECT_EQ(device->ValidateDevice(&passes), gfx::ERR_DEVICELOST);
  EXPECT_EQ(device->SetVertexShader(0x80000777u), gfx::ERR_INVALIDCALL) << "an unknown shader";
  // Deleting shaders works on a lost device too.
  EXPECT_EQ(device->DeleteVertexShader(vh), gfx::OK);
  EXPECT_EQ(device->DeletePixelShader(ph), gfx::OK);
}

TEST_F(Recording, BoundResourcesAreHeldAndTheLogNamesThem) {
  gfx::Texture* t = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &t), gfx::OK);
  device->SetTexture(1, t);
  // The name is taken while the test still owns its reference.
  const std::string name = gfx::Recorder::nameOf(t);
  t->Release();  // the device still holds it
  EXPECT_EQ(rec.state().textures[1]->GetLevelCount(), 1u);
  EXPECT_EQ(rec.log().back(), "SetTexture 1 " + name);
  device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
  EXPECT_EQ(rec.renderState(gfx::RS_ZWRITEENABLE), 0u);
  // The second argument comes back for a state that was not set.
  EXPECT_EQ(rec.renderState(gfx::RS_FOGENABLE, 99), 99u);
  EXPECT_EQ(device->SetRenderState(gfx::RS_COUNT, 1), gfx::ERR_INVALIDCALL);
  EXPECT_EQ(device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0, 1.0f, 0), gfx::OK);
  EXPECT_EQ(device->BeginScene(), gfx::OK);
  EXPECT_EQ(device->BeginScene(), gfx::ERR_INVALIDCALL);
  EXPECT_EQ(device->EndScene(), gfx::OK);
  // Released with the device.
}

TEST(RecordingFactory, AnotherInterfaceVersionGetsNoDriverAndTheProcessRecorderKeepsNoLog) {
  EXPECT_EQ(gfx::createRecordingDriver(gfx::INTERFACE_VERSION + 1), nullptr);
  // With no recorder installed, current() still yields one, and its log stays empty after a driver
  // call.
  gfx::Recorder::install(nullptr);
  gfx::Driver* d = gfx::createRecordingDriver(gfx::INTERFACE_VERSION);
  ASSERT_NE(d, nullptr);
  gfx::DisplayMode mode{};
  EXPECT_EQ(d->GetAdapterDisplayMode(0, &mode), gfx::OK);
  EXPECT_TRUE(gfx::Recorder::current()->log().empty());
  d->Release();
}

}  // namespace
