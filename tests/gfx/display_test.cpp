/*
 * Drives a display through set-up, presents, device loss, reset and window changes, and compares
 * what reaches the recording driver. The usual path is makeDisplay, then the setters, then
 * InitDevice, which reads the stored settings; the call log, rec->state() and the getters then
 * show the result. Calling InitDevice again on a live display resets the existing device. A lost
 * device is noticed in Present, which polls, takes resources down, resets and restores them. Loops
 * over configurations shut the library down before each change, since the driver's answers are
 * read during start and set-up.
 */
#include "gfx/display.h"

#include <SDL.h>

#include "gfx/buffers.h"
#include "gfx/deviceinfo.h"
#include "gfx/rendermethod.h"
#include "gfx/tar.h"
#include "gfx/statecache.h"
#include "gfx_fixture.h"
#include "platform/window_module.h"
#include "port/display.h"

namespace gfxtest {
namespace {

using VEXL::Display;

// The log prints state values as decimal integers, so a float state has to become the integer that
// is sent before the texts can be compared.
std::string floatState(float f) { return std::to_string(VEXL::FloatState(f)); }

// Windows are remembered by id, because a pointer to a destroyed window cannot be used to ask
// whether it still exists. SDL answers null for an id that has no window.
std::uint32_t sdlId(port::Window* w) { return SDL_GetWindowID(port::windowSdl(w)); }
bool windowAlive(std::uint32_t id) { return SDL_GetWindowFromID(id) != nullptr; }

class DisplayTest : public Gfx {};

TEST_F(DisplayTest, DeviceSetUpSendsTheDefaultStatesInOrderWithFogModesByTheCaps) {
  // The four combinations of table and vertex fog, which decide which of the two fog mode states
  // may be sent.
  struct Case {
    std::uint32_t rasterCaps;
  } cases[] = {{gfx::PRASTERCAPS_FOGTABLE | gfx::PRASTERCAPS_FOGVERTEX},
               {gfx::PRASTERCAPS_FOGVERTEX},
               {gfx::PRASTERCAPS_FOGTABLE},
               {0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "raster caps " << c.rasterCaps);
    VEXL::Shutdown();
    rec->config.caps.RasterCaps = c.rasterCaps;
    // Five lights lead to five LightEnable calls below: 0 to 2 are switched on, 3 and 4 off.
    rec->config.caps.MaxActiveLights = 5;
    Display* d = makeDisplay(3);
    ASSERT_EQ(d->InitDevice(), 1);
    const bool table = c.rasterCaps & gfx::PRASTERCAPS_FOGTABLE;
    const bool vertex = c.rasterCaps & gfx::PRASTERCAPS_FOGVERTEX;
    std::vector<std::string> want = {rs(26, 0), rs(14, 1), rs(22, 3), rs(54, 1), rs(55, 1), rs(53, 1),
                                     rs(56, 8), rs(57, 0), rs(58, 0xFFFFFFFFu), rs(59, 0xFFFFFFFFu),
                                     rs(52, 0), rs(27, 1), rs(7, 1), rs(28, 0)};
    // Set-up sends the fog block twice, with state 28 cleared again in between. States 35 and 140
    // appear only with their cap, so each round has four entries with both caps and two with
    // neither.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) want.push_back(rs(28, 0));
      if (table) want.push_back(rs(35, 0));
      if (vertex) want.push_back(rs(140, 0));
      want.push_back("SetRenderState 36 " + floatState(0.0f));
      want.push_back("SetRenderState 37 " + floatState(1.0f));
    }
    for (const std::string& e : {"SetRenderState 38 " + floatState(1.0f), rs(34, 0xFFFFFFFFu), rs(143, 1),
                                 std::string("LightEnable 0 1"), std::string("LightEnable 1 1"),
                                 std::string("LightEnable 2 1"), std::string("LightEnable 3 0"),
                                 std::string("LightEnable 4 0"), rs(137, 0), std::string("SetMaterial"), rs(139, 0),
                                 std::string("Clear 0 0x3 0xff000000 1 0"), std::string("Present -> ok")})
      want.push_back(e);
    const std::vector<std::string> log = calllog::take();
    // Other calls are left out, so they may move between these without breaking the comparison.
    std::vector<std::string> sent = only(log, {"SetRenderState", "LightEnable", "SetMaterial", "Clear", "Present"});
    // Building the render methods sends more states after the Present, so the log is cut to the
    // expected length. A log that is too short stays short and fails the comparison.
    sent.resize(std::min(sent.size(), want.size()));
    EXPECT_EQ(sent, want);
    // Then the static render methods are built (their techniques validated),
    // and the caches are reset last: texture factor, the whole stage block,
    // the pixel shader.
    const int present = indexOf(log, "Present");
    const int build = indexOf(log, "ValidateDevice", present);
    int factor = -1;
    // Finds the last time the texture factor is sent. Each hit is stored and the search goes on
    // one line later until indexOf gives -1: with hits at 50 and 90, factor ends as 90. If nothing
    // was validated, build is -1, the loop does not run and the check below fails.
    for (int i = build; i >= 0 && (i = indexOf(log, rs(60, 0xFFFFFFFFu), i)) >= 0; ++i) factor = i;
    const int pixel = indexOf(log, "SetPixelShader 0x0", factor);
    EXPECT_TRUE(build > present && factor > build && pixel > factor);
    // Eight stages of 17 states make 136 calls. The count is complete only if the cache reset
    // sends each state regardless of the value already there.
    EXPECT_EQ(only(std::vector<std::string>(log.begin() + factor, log.end()), {"SetTextureStageState"}).size(),
              8u * 17);
    EXPECT_TRUE(VEXL::BufferManager::IsInitialised());
    EXPECT_NE(VEXL::RenderMethod::FindRegistered("Gouraud")->Effect(), nullptr);
    EXPECT_EQ(d->GetActiveLightCount(), 5u);
    EXPECT_EQ(rec->state().material.Ambient.r, 1.0f);
    EXPECT_EQ(rec->state().material.Diffuse.r, 0.0f);
    // The single Present of set-up has moved the index from 0 to 1, yet it does not count as a
    // frame.
    EXPECT_EQ(d->GetBackBufferIndex(), 1u);
    EXPECT_EQ(VEXL::GetFrameCounter(), 0u);
    // The render methods are built by the first set-up only.
    const VEXL::ETTObject* effect = VEXL::RenderMethod::FindRegistered("Gouraud")->Effect();
    // The second set-up resets the device and sends its states, but must not build the effects
    // again; the unchanged pointer confirms it.
    ASSERT_EQ(d->InitDevice(), 1);
    EXPECT_EQ(indexOf(calllog::take(), "ValidateDevice"), -1);
    EXPECT_EQ(VEXL::RenderMethod::FindRegistered("Gouraud")->Effect(), effect);
  }
}

TEST_F(DisplayTest, ThirtyTwoBitsFallBackToTheFirstTwoSixteenBitFormats) {
  // Each pair is a display format with a back buffer format the driver accepts for it. The number
  // of checks pins the search order: A8R8G8B8 is accepted at the third question, X8R8G8B8 at the
  // fourth, R5G6B5 at the fifth and A1R5G5B5 at the eighth, which is also where the search ends.
  struct Case {
    std::vector<std::pair<gfx::Format, gfx::Format>> pairs;
    bool ready;
    gfx::Format back;
    std::uint32_t bits;
    std::size_t checks;
  } cases[] = {
      {{{gfx::FMT_X8R8G8B8, gfx::FMT_X8R8G8B8}}, true, gfx::FMT_X8R8G8B8, 32, 4},
      {{{gfx::FMT_X8R8G8B8, gfx::FMT_A8R8G8B8}}, true, gfx::FMT_A8R8G8B8, 32, 3},
      {{{gfx::FMT_R5G6B5, gfx::FMT_R5G6B5}}, true, gfx::FMT_R5G6B5, 16, 5},
      {{{gfx::FMT_A1R5G5B5, gfx::FMT_A1R5G5B5}}, true, gfx::FMT_A1R5G5B5, 16, 8},
      // The later 16-bit formats are not tried for a 32-bit request.
      {{{gfx::FMT_X1R5G5B5, gfx::FMT_X1R5G5B5}}, false, 0, 32, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "back buffer " << c.back);
    VEXL::Shutdown();
    // A fresh configuration, so that pairs from the previous row do not carry over into this one.
    rec->config = gfx::RecordingConfig();
    Display* d = makeDisplay(2, 32);
    rec->config.displayPairs = c.pairs;
    EXPECT_EQ(d->InitDevice(), c.ready ? 1 : 0);
    EXPECT_EQ(only(rec->log(), {"CheckDeviceType"}).size(), c.checks);
    EXPECT_EQ(d->GetColourBits(), c.bits);
    // A fallback lowers the requested depth too, from 32 to 16. When no format is found both
    // values stay at 32.
    EXPECT_EQ(d->GetRequestedColourBits(), c.bits);
    if (c.ready) {
      EXPECT_EQ(d->GetBackBufferFormat(), c.back);
      EXPECT_EQ(rec->state().parameters.BackBufferFormat, c.back);
      EXPECT_EQ(rec->state().parameters.Windowed, 0u);
    }
  }
}

TEST_F(DisplayTest, TheDepthBufferIsTheFirstFormatThatPassesBothChecks) {
  using F = gfx::Format;
  // Holds neither D15S1 nor D24X4S4, so requests for 15/1 and 24/4 have to move on to D24S8.
  const std::vector<F> all = {gfx::FMT_D16, gfx::FMT_D24X8, gfx::FMT_D24S8, gfx::FMT_D32};
  // A format listed under mismatches passes the format check if asked, but fails the match with
  // the back buffer. For 32/0 the candidates are D32, then D24S8, then D24X8: without D32 the
  // request ends with 24 bits. A want of 0 means that set-up fails.
  struct Case {
    std::uint32_t depth, stencil;
    std::vector<F> formats, mismatches;
    F want;
    std::uint32_t wantDepth, wantStencil;
  } cases[] = {
      {16, 0, all, {}, gfx::FMT_D16, 16, 0},
      {8, 0, all, {}, gfx::FMT_D16, 16, 0},
      {15, 1, all, {}, gfx::FMT_D24S8, 24, 8},
      {15, 1, {gfx::FMT_D16, gfx::FMT_D15S1}, {}, gfx::FMT_D15S1, 15, 1},
      {24, 0, all, {}, gfx::FMT_D24X8, 24, 0},
      {24, 8, all, {}, gfx::FMT_D24S8, 24, 8},
      {24, 4, all, {}, gfx::FMT_D24S8, 24, 8},
      {24, 4, {gfx::FMT_D16, gfx::FMT_D24X4S4}, {}, gfx::FMT_D24X4S4, 24, 4},
      // D24X4S4 passes the format check but not the match: D16.
      {24, 4, {gfx::FMT_D16, gfx::FMT_D24X8, gfx::FMT_D32}, {gfx::FMT_D24X4S4}, gfx::FMT_D16, 16, 0},
      {32, 0, all, {}, gfx::FMT_D32, 32, 0},
      {32, 0, {gfx::FMT_D16, gfx::FMT_D24S8}, {}, gfx::FMT_D24S8, 24, 8},
      {32, 0, {gfx::FMT_D16, gfx::FMT_D24X8}, {}, gfx::FMT_D24X8, 24, 0},
      // A deep format that passes the format check but not the match ends the search.
      {32, 0, {gfx::FMT_D16, gfx::FMT_D24S8}, {gfx::FMT_D32}, 0, 32, 0},
      {40, 0, all, {}, 0, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << "/" << c.stencil << " -> " << c.want);
    VEXL::Shutdown();
    rec->config.depthFormats = c.formats;
    rec->config.depthMismatches = c.mismatches;
    Display* d = makeDisplay(2, 32, c.depth, c.stencil);
    ASSERT_EQ(d->InitDevice(), c.want ? 1 : 0);
    if (!c.want) continue;
    EXPECT_EQ(d->GetDepthStencilFormat(), c.want);
    // The device must be created with the same format that the display reports.
    EXPECT_EQ(rec->state().parameters.AutoDepthStencilFormat, c.want);
    // The reported bits follow the format chosen and not the request: asking for 8/0 gives D16 and
    // therefore 16.
    EXPECT_EQ(d->GetDepthBits(), c.wantDepth);
    EXPECT_EQ(d->GetStencilBits(), c.wantStencil);
    EXPECT_NE(d->GetDepthSurface(), nullptr);
  }
}

TEST_F(DisplayTest, DepthBitsZeroMakeNoDepthBuffer) {
  // One full-screen and one windowed mode, since both have to respect a depth of zero.
  for (std::int32_t mode : {2, 3}) {
    SCOPED_TRACE(mode);
    VEXL::Shutdown();
    Display* d = makeDisplay(mode, 32, 0);
    ASSERT_EQ(d->InitDevice(), 1);
    EXPECT_EQ(rec->state().parameters.EnableAutoDepthStencil, 0u);
    EXPECT_EQ(d->GetDepthSurface(), nullptr);
    EXPECT_NE(d->GetBackBufferSurface(), nullptr);
    // Clear flag 0x1 is the colour target alone. With a depth buffer the flags are 0x3, and a
    // depth clear without a depth buffer is an invalid call.
    EXPECT_GE(indexOf(rec->log(), "Clear 0 0x1 0xff000000"), 0) << "no depth to clear";
  }
}

TEST_F(DisplayTest, CheckDepthFormatTestsOneExactCombination) {
  // No InitDevice follows: the check needs the driver but no device.
  Display* d = makeDisplay(3);
  struct Case {
    std::uint32_t depth, stencil;
    // The rows expect no substitute: 24/4 fails by default although D24S8 is there, and pairs such
    // as 20/0 or 16/8 are refused.
    bool desktop, ok;
  } cases[] = {{16, 0, false, true},  {24, 8, false, true}, {24, 0, true, true},  {32, 0, true, true},
               {24, 4, false, false}, {15, 1, false, false}, {20, 0, false, false}, {16, 8, false, false}};
  for (const Case& c : cases)
    EXPECT_EQ(d->CheckDepthFormat(gfx::FMT_X8R8G8B8, c.depth, c.stencil, c.desktop), c.ok)
        << c.depth << "/" << c.stencil;
  // Only the format check counts here. D24X4S4 is refused as long as depthFormats lacks it, and
  // accepted once added although it is still listed as a mismatch.
  rec->config.depthMismatches = {gfx::FMT_D24X4S4};
  EXPECT_FALSE(d->CheckDepthFormat(gfx::FMT_R5G6B5, 24, 4, false));
  rec->config.depthFormats.push_back(gfx::FMT_D24X4S4);
  EXPECT_TRUE(d->CheckDepthFormat(gfx::FMT_R5G6B5, 24, 4, false));
}

TEST_F(DisplayTest, PresentsRotateTheBackBufferIndexAndCountFrames) {
  Display* d = makeDisplay(3);
  // Stored only; InitDevice passes the count to the device.
  d->SetBackBufferCount(3);
  ASSERT_EQ(d->InitDevice(), 1);
  EXPECT_EQ(rec->state().parameters.BackBufferCount, 3u);
  std::vector<std::uint32_t> seen = {d->GetBackBufferIndex()};
  for (int i = 0; i < 4; ++i) {
    d->Present();
    seen.push_back(d->GetBackBufferIndex());
  }
  // Three back buffers and the front buffer make a cycle of four. Set-up leaves the index at 1,
  // and four presents give 2, 3, 0 and 1.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3, 0, 1}));
  EXPECT_EQ(VEXL::GetFrameCounter(), 4u);
  d->FlipToFirstBuffer();
  EXPECT_EQ(d->GetBackBufferIndex(), 0u);
  // From index 1 it takes three presents to reach 0, by way of 2 and 3, so the counter goes from 4
  // to 7.
  EXPECT_EQ(VEXL::GetFrameCounter(), 7u);
  // One present from set-up, four from the loop and three from the flip.
  EXPECT_EQ(rec->presents(), 8u);
}

// Global, because the callback is a lambda without captures and has no other place to count.
int g_lostCalls = 0;

TEST_F(DisplayTest, ADeviceLostInTheFirstPresentIsResetBeforeTheRenderMethodsAreBuilt) {
  g_lostCalls = 0;
  Display* d = makeDisplay(3);
  d->SetLostCallback([] { ++g_lostCalls; });
  // Marks the very next Present as the one that loses the device, and that is the one inside
  // InitDevice.
  rec->config.losePresent = rec->presents() + 1;
  // Two polls answer lost before the third says that a reset is possible.
  rec->config.lostPolls = 2;
  ASSERT_EQ(d->InitDevice(), 1);
  const std::vector<std::string> log = calllog::take();
  const int lost = indexOf(log, "Present -> lost");
  ASSERT_GE(lost, 0);
  const int reset = indexOf(log, "Reset -> ok", lost);
  // Searched from the start of the log, so the comparison also rules out a build before the loss.
  const int build = indexOf(log, "ValidateDevice");
  EXPECT_GT(reset, lost);
  EXPECT_GT(build, reset);
  EXPECT_EQ(only(log, {"TestCooperativeLevel"}),
            (std::vector<std::string>{"TestCooperativeLevel -> lost", "TestCooperativeLevel -> lost",
                                      "TestCooperativeLevel -> notreset"}));
  // Equals the number of polls that answered lost; the poll that allows the reset adds no call.
  EXPECT_EQ(g_lostCalls, 2);
  EXPECT_EQ(VEXL::GetFrameCounter(), 0u);
  d->Present();
  EXPECT_EQ(rec->log().back(), "Present -> ok");
}

TEST_F(DisplayTest, AResetReleasesRebuildsInOrderAndRetriesAfterNotReset) {
  Display* d = makeDisplay(3);
  ASSERT_EQ(d->InitDevice(), 1);
  // One ordinary frame, so that the counter is 1 before the loss and can be seen to survive the
  // reset.
  d->Present();
  // What a reset must take down and put back: a vertex buffer bound to a
  // stream, a pixel shader, a render-target record with a depth surface.
  const std::uint8_t bytes[64] = {};
  VEXL::VertexBuffer* vb = VEXL::CreateStaticVertexBuffer(64, 16, gfx::USAGE_WRITEONLY, true, gfx::FVF_XYZ, bytes);
  ASSERT_NE(vb, nullptr);
  // Binding matters: the device holds on to a bound buffer, so the reset has to clear the stream
  // before the buffer can really go.
  STATE_setStreamSource(0, vb);
  const std::uint32_t function[] = {gfx::psVersion(1, 1), 7, gfx::SHADER_END};
  VEXL::PixelShaderRecord* ps = VEXL::PixelShaderRecord::Create(function);
  ASSERT_NE(ps, nullptr);
  void* shape = SHAPE_create(8, 8, 32, 0, 0, 0, 0, 0);
  VEXL::TAR* target = VEXL::TAR::CreateRuntime(shape);
  ASSERT_TRUE(VEXL::TAR_addRenderTarget(target, VEXL::TAR_RENDER_TEXTURE | VEXL::TAR_RENDER_DEPTH));
  calllog::take();
  rec->loseDevice(0);
  // The first Reset fails while the device keeps answering notreset, so the library has to poll
  // and try again.
  rec->failCall("Reset");
  d->Present();
  const std::vector<std::string> log = calllog::take();
  // The order has three parts: unbinding and releasing up to the first Reset, the retry, and then
  // the restoring of surfaces, buffers, shaders and render targets. Default states and the cached
  // pixel shader come last, on top of the restored objects.
  const char* order[] = {"Present -> lost",
                         "TestCooperativeLevel -> notreset",
                         "SetStreamSource 0 null 0",
                         "DeletePixelShader",
                         "Reset -> fail",
                         "TestCooperativeLevel -> notreset",
                         "Reset -> ok",
                         "GetDriver",
                         "CreateVertexBuffer 64",
                         "GetBackBuffer 0",
                         "GetDepthStencilSurface",
                         "CreatePixelShader",
                         "CreateTexture 8x8 1 0x1 21 0",
                         "CreateDepthStencilSurface 8x8",
                         "SetRenderState 137 0",
                         "LightEnable 0 1",
                         "SetRenderState 139 0",
                         "SetMaterial",
                         "SetRenderState 60 4294967295",
                         "SetPixelShader 0x0"};
  int at = -1;
  for (const char* step : order) {
    // Starts behind the previous hit, so a text that occurs twice, such as the notreset poll, has
    // to be found twice.
    const int next = indexOf(log, step, at + 1);
    EXPECT_GT(next, at) << step << " missing or out of order";
    // A missing step gives -1; keeping the larger value lets the later steps still be measured
    // from the last one found.
    at = std::max(at, next);
  }
  // The recorder refuses a Reset while the swap chain's surfaces or
  // default-pool objects are held: the display let them go first, and
  // holds new ones.
  EXPECT_NE(d->GetBackBufferSurface(), nullptr);
  // The present that found the device lost is not counted, and the reset leaves the counter alone.
  EXPECT_EQ(VEXL::GetFrameCounter(), 1u);
  EXPECT_EQ(indexOf(log, "Reset refused"), -1);
  // Rebuilt render targets are let go at the next reset too.
  rec->loseDevice(0);
  d->Present();
  EXPECT_EQ(indexOf(calllog::take(), "Reset refused"), -1);

  VEXL::TAR::DestroyRuntime(target);
  SHAPE_release(shape);
  VEXL::PixelShaderRecord::Destroy(ps);
  VEXL::ReleaseVertexBuffer(vb, 0);
}

TEST_F(DisplayTest, AResetThatFailsIsAFailureEvenWhenTheDeviceSaysItIsFine) {
  Display* d = makeDisplay(3);
  ASSERT_EQ(d->InitDevice(), 1);
  // Old window messages are removed first, so a close message found at the end comes from this
  // reset.
  drainMessages();
  calllog::take();
  // After the failed Reset the poll answers OK. Taking that as success would leave a device whose
  // resources were released and not restored.
  rec->config.coopAfterFailedReset = gfx::OK;
  rec->loseDevice(0);
  rec->failCall("Reset");
  d->Present();
  const std::vector<std::string> log = calllog::take();
  EXPECT_GE(indexOf(log, "Reset -> fail"), 0);
  EXPECT_EQ(only(log, {"Reset"}).size(), 1u) << "no second try";
  EXPECT_EQ(indexOf(log, "VEXL::RestoreDeviceBuffers"), -1);
  // The reset-failed callback closes the window.
  port::Message m{};
  // The message queue may hold others, so it is read to the end while looking for a close message
  // to the caller's window.
  bool closed = false;
  while (port::peekMessage(&m)) closed = closed || (m.window == external && m.id == port::MSG_CLOSE);
  EXPECT_TRUE(closed);
}

TEST_F(DisplayTest, WindowModesCreateAdoptAndDestroyWindows) {
  // Modes 0 and 1 use a window of the library's own, full-screen and framed; 2 and 3 use the
  // caller's, full-screen and windowed. Each InitDevice below moves the same display to another
  // mode.
  Display* d = makeDisplay(0);
  ASSERT_EQ(d->InitDevice(), 1);
  port::Window* own = VEXL::GetDisplayWindow();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(VEXL::LibraryOwnsWindow());
  EXPECT_TRUE(VEXL::IsWindowClassRegistered("VEXL PC"));
  EXPECT_EQ(WINDOW_mainWindow(), own);
  EXPECT_EQ(WINDOW_screenRecord()->fullScreen, 1);
  EXPECT_EQ(WINDOW_screenRecord()->clientWidth, 640);
  EXPECT_STREQ(port::windowTitle(own), "VEXL PC");
  int x, y, w, h, ww, wh;
  // The full-screen window covers the whole desktop, while the client width on record stays at the
  // 640 of the target.
  port::desktopBounds(&x, &y, &w, &h);
  port::windowSize(own, &ww, &wh);
  EXPECT_EQ(ww, w);
  EXPECT_EQ(wh, h);
  EXPECT_TRUE(SDL_GetWindowFlags(port::windowSdl(own)) & SDL_WINDOW_BORDERLESS);
  EXPECT_EQ(rec->state().parameters.Windowed, 0u);
  // The id is taken now, because the next InitDevice destroys this window.
  const std::uint32_t fullId = sdlId(own);

  // Windowed: a new framed window whose client area is the target.
  d->SetWindowMode(1);
  ASSERT_EQ(d->InitDevice(), 1);
  port::Window* framed = VEXL::GetDisplayWindow();
  EXPECT_FALSE(windowAlive(fullId));
  EXPECT_FALSE(SDL_GetWindowFlags(port::windowSdl(framed)) & SDL_WINDOW_BORDERLESS);
  port::windowSize(framed, &ww, &wh);
  EXPECT_EQ(ww, 640);
  EXPECT_EQ(wh, 480);
  EXPECT_EQ(WINDOW_screenRecord()->fullScreen, 0);
  EXPECT_EQ(rec->state().parameters.Windowed, 1u);
  EXPECT_GE(indexOf(rec->log(), "Reset -> ok"), 0) << "the existing device is reset, not made again";
  const std::uint32_t framedId = sdlId(framed);

  // The same mode again keeps the window.
  ASSERT_EQ(d->InitDevice(), 1);
  EXPECT_TRUE(windowAlive(framedId));

  // A caller's window replaces the own one, which goes.
  external = callerWindow(640, 480);
  // The display is given the address of the variable and not the window itself; both a null
  // address and a null variable count as having no window.
  d->SetExternalWindow(&external);
  d->SetWindowMode(3);
  ASSERT_EQ(d->InitDevice(), 1);
  EXPECT_EQ(VEXL::GetDisplayWindow(), external);
  // This decides who destroys the window: one the library does not own has to outlive the display.
  EXPECT_FALSE(VEXL::LibraryOwnsWindow());
  EXPECT_FALSE(windowAlive(framedId));
  d->SetWindowMode(2);
  ASSERT_EQ(d->InitDevice(), 1);
  EXPECT_EQ(rec->state().parameters.Windowed, 0u);

  // Back to an own window: the caller's stays.
  d->SetWindowMode(0);
  ASSERT_EQ(d->InitDevice(), 1);
  EXPECT_NE(VEXL::GetDisplayWindow(), external);
  EXPECT_TRUE(windowAlive(sdlId(external)));
  const std::uint32_t lastId = sdlId(VEXL::GetDisplayWindow());

  // Takes the library's own window, its window class and the device along.
  library->DestroyDisplay(d);
  EXPECT_FALSE(windowAlive(lastId));
  EXPECT_FALSE(VEXL::IsWindowClassRegistered("VEXL PC"));
  EXPECT_EQ(VEXL::GetDisplayWindow(), nullptr);
  EXPECT_EQ(rec->device(), nullptr);
}

TEST_F(DisplayTest, ACallersModeWithoutAWindowFails) {
  Display* d = makeDisplay(3);
  d->SetExternalWindow(nullptr);
  EXPECT_EQ(d->InitDevice(), 0);
  // An address is given this time, but the variable behind it is null; set-up must fail before a
  // device is created.
  port::Window* none = nullptr;
  d->SetExternalWindow(&none);
  EXPECT_EQ(d->InitDevice(), 0);
  EXPECT_EQ(rec->device(), nullptr);
}

TEST_F(DisplayTest, WindowNamesOfTwoHundredFiftySixCharactersAreRefused) {
  Display* d = makeDisplay(0);
  // 255 characters and the terminator fill 256 bytes; one character more is refused, and the name
  // set before stays.
  const std::string fits(255, 'n'), tooLong(256, 'x');
  EXPECT_TRUE(d->SetWindowName(fits.c_str()));
  EXPECT_EQ(d->GetWindowName(), fits);
  EXPECT_FALSE(d->SetWindowName(tooLong.c_str()));
  EXPECT_EQ(d->GetWindowName(), fits);
  EXPECT_FALSE(d->SetWindowName(nullptr));
  ASSERT_TRUE(d->SetWindowName("Kova 2004"));
  ASSERT_EQ(d->InitDevice(), 1);
  // The name serves as the window's title and also as the name of its class.
  EXPECT_STREQ(port::windowTitle(VEXL::GetDisplayWindow()), "Kova 2004");
  EXPECT_TRUE(VEXL::IsWindowClassRegistered("Kova 2004"));
}

TEST_F(DisplayTest, SettingsReachADeviceOnlyWhenOneExists) {
  Display* d = makeDisplay(3);
  // Without a device the value is only stored. The write mask reports false instead, as there is
  // nothing to send it to.
  d->SetStencilRef(7);
  EXPECT_FALSE(d->SetColourWriteMask(7));
  EXPECT_TRUE(rec->log().empty());
  ASSERT_EQ(d->InitDevice(), 1);
  EXPECT_GE(indexOf(rec->log(), rs(57, 7)), 0) << "set-up sends the stored value";
  rec->take();
  d->SetStencilFunc(3);
  d->SetStencilEnable(1);
  EXPECT_TRUE(d->SetColourWriteMask(5));
  // These go out at once, in call order and with no cache in between.
  EXPECT_EQ(rec->take(), (std::vector<std::string>{rs(56, 3), rs(52, 1), rs(168, 5)}));
  // z writes go through the library's cache.
  d->SetZWriteEnable(0);
  // Set-up left z writes at 1, so the first call is a change and is sent; this second one repeats
  // the value and is dropped.
  d->SetZWriteEnable(0);
  EXPECT_EQ(rec->take(), std::vector<std::string>{rs(14, 0)});

  VEXL::Shutdown();
  // The driver has to be asked again for the missing cap to be noticed, so it is cleared while the
  // library is shut down.
  rec->config.caps.PrimitiveMiscCaps &= ~gfx::PMISCCAPS_COLORWRITEENABLE;
  d = makeDisplay(3);
  ASSERT_EQ(d->InitDevice(), 1);
  rec->take();
  EXPECT_FALSE(d->SetColourWriteMask(5));
  EXPECT_TRUE(rec->log().empty());
}

TEST_F(DisplayTest, GrabbingTheBackBufferCopiesRowsAtTheDevicesPitch) {
  rec->config.pitchPadding = 12;
  Display* d = makeDisplay(3);
  d->SetTargetSize(64, 32);
  ASSERT_EQ(d->InitDevice(), 1);
  gfx::LockedRect locked{};
  ASSERT_EQ(d->GetBackBufferSurface()->LockRect(&locked, nullptr, 0), gfx::OK);
  // A row has 256 bytes of pixels and 12 of padding, so the pitch is 268.
  EXPECT_EQ(locked.Pitch, 64 * 4 + 12);
  // Pixel bytes hold y + x and the padding 0xEE. A copy that took 256 as the source pitch would
  // pull padding into the second row and shift the rows after it.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64 * 4 + 12; ++x)
      static_cast<std::uint8_t*>(locked.Bits)[y * locked.Pitch + x] = static_cast<std::uint8_t>(x < 256 ? y + x : 0xEE);
  d->GetBackBufferSurface()->UnlockRect();

  auto* image = static_cast<std::uint8_t*>(d->GrabBackBuffer());
  ASSERT_NE(image, nullptr);
  // The image is packed without padding: 64 x 32 pixels of 4 bytes are 8192 bytes.
  ASSERT_EQ(blocks().at(image).size, 64u * 32 * 4);
  EXPECT_EQ(blocks().at(image).tag, "Image Buffer");
  bool same = true;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 256; ++x) same = same && image[y * 256 + x] == static_cast<std::uint8_t>(y + x);
  EXPECT_TRUE(same);
  // The caller owns the grabbed image and gives it back with the size it was allocated with.
  VEXL::Free(image, 64u * 32 * 4);
  EXPECT_FALSE(d->GrabBackBufferInto(nullptr));
}

}  // namespace
}  // namespace gfxtest
