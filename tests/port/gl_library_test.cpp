// The graphics library on the OpenGL back-end: the demo model drawn through
// its render methods makes the same interface calls and the same draw
// statistics on the recording and the OpenGL devices, and the OpenGL one
// shows it; the blend presets of geometry states draw as they say; the built-in
// font at 1:1 is pixel-exact.
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gfx/failarchive.h"
#include "gfx/font.h"
#include "gfx/geoprimstate.h"
#include "gfx/library.h"
#include "gfx/rendermethod.h"
#include "gfx/shape.h"
#include "gfx/statecache.h"
#include "gfx/viewport.h"
#include "gl_fixture.h"
#include "logged_device.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/recdevice.h"
#include "tools/fileutil.h"
#include "tools/gfx_viewer.h"

namespace gltest {
namespace {

void* lowAlloc(std::size_t size, const char* tag) { return MEM_alloc(tag, static_cast<std::int32_t>(size), 0); }
void lowFree(void* p, std::size_t) { MEM_free(p); }

gfx::Driver* loggedRecording(std::uint32_t version) {
  gfx::Driver* inner = gfx::createRecordingDriver(version);
  return inner ? new LoggedDriver(inner) : nullptr;
}
gfx::Driver* loggedOpenGL(std::uint32_t version) {
  gfx::Driver* inner = gfx::createOpenGLDriver(version);
  return inner ? new LoggedDriver(inner) : nullptr;
}

struct SceneResult {
  std::vector<std::string> calls;
  std::uint32_t vertices = 0, primitives = 0, draws = 0, streams = 0;
  tools::RgbaImage image;
};

class GLLibrary : public testing::Test {
 protected:
  static constexpr int kSize = 128;

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoInit());
    gfx::setOpenGLDebug(true);
    errorsBefore = gfx::openGLErrorCount();
    ownsHeap = MEM_initDefault() != 0;
    failArchive.assign(SHAPE_failArchive(), SHAPE_failArchive() + SHAPE_failArchiveSize());
    VEXL::SetAllocFunction(lowAlloc);
    VEXL::SetFreeFunction(lowFree);
    // The recording adapter offers the modes the OpenGL one does, so that
    // the library asks both the same questions.
    gfx::RecordingConfig config;
    config.log = false;
    gfx::Driver* gl = gfx::createOpenGLDriver(gfx::INTERFACE_VERSION);
    ASSERT_NE(gl, nullptr);
    config.modes.clear();
    for (std::uint32_t i = 0; i < gl->GetAdapterModeCount(0); ++i) {
      gfx::DisplayMode m{};
      gl->EnumAdapterModes(0, i, &m);
      config.modes.push_back(m);
    }
    gl->GetAdapterDisplayMode(0, &config.desktop);
    gl->Release();
    recorder = std::make_unique<gfx::Recorder>(config);
    gfx::Recorder::install(recorder.get());
  }

  void TearDown() override {
    gfx::Recorder::install(nullptr);
    recorder.reset();
    VEXL::SetDriverFactory(nullptr);
    VEXL::SetAllocFunction(nullptr);
    VEXL::SetFreeFunction(nullptr);
    std::copy(failArchive.begin(), failArchive.end(), SHAPE_failArchive());
    if (ownsHeap) MEM_teardown();
    EXPECT_EQ(gfx::openGLErrorCount(), errorsBefore) << "OpenGL reported: " << gfx::openGLLastError();
    gfx::setOpenGLDebug(false);
    port::videoQuit();
  }

  // Brings the library up on the factory's back-end with a 128 x 128
  // windowed display (capsRecord: whether start-up can make its capability
  // record).
  VEXL::Display* bringUp(VEXL::DriverFactory factory, bool capsRecord = true) {
    VEXL::SetDriverFactory(factory);
    library = std::make_unique<VEXL::Library>();
    EXPECT_EQ(VEXL::Initialize(), capsRecord);
    VEXL::Display* d = library->CreateDisplay();
    d->SetTargetSize(kSize, kSize);
    d->SetColourBits(32);
    d->SetDepthBits(24);
    d->SetWindowMode(1);
    EXPECT_EQ(d->InitDevice(), 1);
    return d;
  }

  void bringDown() {
    VEXL::Shutdown();
    library.reset();
    VEXL::SetDriverFactory(nullptr);
    port::Message m;
    while (port::peekMessage(&m)) {
    }
  }

  static tools::RgbaImage grab(VEXL::Display* d) {
    std::vector<std::uint8_t> block(std::size_t{kSize} * kSize * 4);
    EXPECT_TRUE(d->GrabBackBufferInto(block.data()));
    tools::RgbaImage image;
    image.resize(kSize, kSize);
    for (std::size_t i = 0; i < block.size(); i += 4) {
      image.pixels[i] = block[i + 2];
      image.pixels[i + 1] = block[i + 1];
      image.pixels[i + 2] = block[i];
      image.pixels[i + 3] = 255;
    }
    return image;
  }

  // Compares a picture with tests/data/gl/<name>.png (or rewrites it): at
  // most `spare` channel values may differ by more than `tolerance` levels.
  static void expectReference(const std::string& name, const tools::RgbaImage& image, int tolerance, int spare) {
    const std::string path = std::string(KOVA_GL_REFERENCES) + "/" + name + ".png";
    std::string error;
    if (rewriting()) {
      ASSERT_TRUE(tools::writePng(path, image, &error)) << error;
      return;
    }
    tools::RgbaImage expected;
    ASSERT_TRUE(tools::readPng(path, &expected, &error)) << error;
    ASSERT_EQ(expected.pixels.size(), image.pixels.size());
    int off = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
      if (std::abs(expected.pixels[i] - image.pixels[i]) > tolerance) ++off;
    if (off > spare) tools::writePng(name + ".actual.png", image, &error);
    EXPECT_LE(off, spare) << "see " << name << ".actual.png";
  }

  SceneResult demoScene(VEXL::DriverFactory factory) {
    SceneResult result;
    callList().clear();
    VEXL::Display* d = bringUp(factory);
    std::vector<std::uint8_t> file;
    std::string error;
    EXPECT_TRUE(tools::readFile(KOVA_GAME_DATA "/cmn/gfx/demo.o", &file, &error)) << error;
    auto* image = static_cast<std::uint8_t*>(MEM_alloc("demo object", static_cast<std::int32_t>(file.size()), 0));
    std::memcpy(image, file.data(), file.size());
    {
      DynamicLoader loader;
      EXPECT_TRUE(loader.Load(image, static_cast<std::uint32_t>(file.size())));
      const float eye[3] = {3.0f, 4.0f, -7.0f}, at[3] = {0.0f, 1.0f, 0.0f};
      VEXL::ViewPort::gpModelMatrix.SetIdentity();
      tools::lookAtRH(&VEXL::ViewPort::gpViewMatrix, eye, at);
      tools::perspectiveRH(&VEXL::ViewPort::gpProjectionMatrix, 0.9f, 1.0f, 0.5f, 100.0f);
      d->SetFog(true, gfx::FOG_NONE, gfx::FOG_LINEAR, 6.0f, 30.0f, 1.0f);
      VEXL::gpDevice->BeginScene();
      VEXL::gpDevice->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF6080A0u, 1.0f, 0);
      STATE_resetStatistics();
      for (const char* name : {"ground", "box", "figure"}) {
        void* geoprim = nullptr;
        EXPECT_TRUE(loader.GetAddr(name, "", &geoprim)) << name;
        // The figure stands beside the box.
        if (!std::strcmp(name, "figure")) VEXL::ViewPort::gpModelMatrix.m[3][0] = 2.0f;
        VEXL::RenderMethod::ExecuteGeoprim(static_cast<std::uint32_t*>(geoprim));
      }
      VEXL::gpDevice->EndScene();
      result.vertices = VEXL_statVertices();
      result.primitives = VEXL_statPrimitives();
      result.draws = VEXL_statDrawCalls();
      result.streams = VEXL_statStreams();
      result.image = grab(d);
      d->Present();
      loader.Unload();
    }
    MEM_free(image);
    bringDown();
    result.calls = callList();
    return result;
  }

  std::unique_ptr<gfx::Recorder> recorder;
  std::unique_ptr<VEXL::Library> library;
  std::vector<std::uint8_t> failArchive;
  bool ownsHeap = false;
  std::uint32_t errorsBefore = 0;
};

TEST_F(GLLibrary, TheDemoModelMakesTheSameCallsOnBothBackEndsAndShows) {
  // The library keeps caches across a shutdown (the fog the programs last
  // sent): a first pass leaves them as each later pass finds them.
  demoScene(loggedRecording);
  const SceneResult drawn = demoScene(loggedOpenGL);
  const SceneResult recorded = demoScene(loggedRecording);
  EXPECT_GT(recorded.draws, 0u);
  EXPECT_EQ(drawn.draws, recorded.draws);
  EXPECT_EQ(drawn.primitives, recorded.primitives);
  EXPECT_EQ(drawn.vertices, recorded.vertices);
  EXPECT_EQ(drawn.streams, recorded.streams);
  for (std::size_t i = 0; i < std::min(drawn.calls.size(), recorded.calls.size()); ++i)
    ASSERT_EQ(drawn.calls[i], recorded.calls[i]) << "call " << i << " of " << drawn.calls.size() << " and "
                                                 << recorded.calls.size();
  EXPECT_EQ(drawn.calls.size(), recorded.calls.size());

  expectReference("demo_model", drawn.image, 4, 24);
}

// The capability record could not be made at start-up; asking for it again
// while the display's device lives must not reset and release that device
// (it did: the display went on with a freed device).
TEST_F(GLLibrary, AMissingCapabilityRecordLeavesTheLiveDeviceAlone) {
  recorder->failCall("CreateDevice", 2);  // both tries of the capability device
  bringUp(gfx::createRecordingDriver, false);
  ASSERT_NE(VEXL::gpDevice, nullptr);
  EXPECT_EQ(VEXL::gpDevice, recorder->device());
  EXPECT_EQ(VEXL::gpDevice->Clear(0, nullptr, gfx::CLEAR_TARGET, 0, 1.0f, 0), gfx::OK);
  bringDown();
}

TEST_F(GLLibrary, BlendPresetsZeroToFiveDrawAsTheyAre) {
  VEXL::Display* d = bringUp(gfx::createOpenGLDriver);
  gfx::Device* device = VEXL::gpDevice;
  ASSERT_NE(device, nullptr);
  device->BeginScene();
  device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  device->SetRenderState(gfx::RS_LIGHTING, 0);
  device->SetRenderState(gfx::RS_ZENABLE, 0);
  device->SetRenderState(gfx::RS_FOGENABLE, 0);
  device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_DIFFUSE);
  device->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_DIFFUSE);
  device->SetVertexShader(kScreenFvf);
  const auto rect = [device](float x0, float y0, float x1, float y1, std::uint32_t c0, std::uint32_t c1) {
    const ScreenVertex v[4] = {{x0, y0, 0.5f, 1, c0}, {x1, y0, 0.5f, 1, c1}, {x0, y1, 0.5f, 1, c0}, {x1, y1, 0.5f, 1, c1}};
    EXPECT_EQ(device->DrawPrimitiveUP(gfx::PT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), gfx::OK);
  };
  // Under every band, a background of four colours; over it, a source
  // running from transparent to opaque orange.
  VEXL::GeoPrimState opaque;
  opaque.SetCullEnable(0);
  opaque.SetAlphaTestEnable(0);
  opaque.SetAlphaBlendMode(0);
  VEXL::GeoPrimState::Apply(&opaque);
  const std::uint32_t background[4] = {0xFF000000u, 0xFF3050D0u, 0xFF808080u, 0xFFFFFFFFu};
  for (int i = 0; i < 4; ++i) rect(static_cast<float>(i * 32) - 0.5f, -0.5f, static_cast<float>(i * 32 + 32) - 0.5f, 127.5f, background[i], background[i]);
  for (int mode = 0; mode <= 5; ++mode) {
    VEXL::GeoPrimState state;
    state.SetCullEnable(0);
    state.SetAlphaTestEnable(0);
    state.SetTransparencyMethod(1);
    ASSERT_TRUE(state.SetAlphaBlendMode(mode));
    VEXL::GeoPrimState::Apply(&state);
    const float y = static_cast<float>(mode * 21 + 2);
    rect(-0.5f, y - 0.5f, 127.5f, y + 17.5f, 0x00FF8020u, 0xFFFF8020u);
  }
  device->EndScene();
  const tools::RgbaImage image = grab(d);
  bringDown();
  expectReference("blend_modes", image, 3, 8);
}

// The built-in font drawn at 1:1 lands on whole pixels: every pixel of a
// glyph is the sheet's texel under it, none blurred, none shifted.
TEST_F(GLLibrary, TheBuiltInFontAtOneToOneIsPixelExact) {
  // Loading writes the font's run-time fields: the compiled bytes go back after.
  const std::vector<std::uint8_t> saved(FONT_defaultFontData(), FONT_defaultFontData() + FONT_defaultFontSize());
  VEXL::Display* d = bringUp(gfx::createOpenGLDriver);
  FONT_setOps(FONT_rendererOps());
  void* font = FONT_initDefault();
  ASSERT_NE(font, nullptr);
  VEXL::gpDevice->BeginScene();
  VEXL::gpDevice->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  const char* const lines[] = {"ABCDEFGHIJKLMNOP", "QRSTUVWXYZ 01234", "abcdefghijklmnop", "qrstuvwxyz 56789",
                               "!\"#$%&'()*+,-./:", ";<=>?@[\\]^_`{|}~"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(FONT_drawString(font, 0, static_cast<float>(4 + i * 10), lines[i]), 0);
  // A coloured line: the texel's white is modulated by the font's colour.
  const std::uint32_t white = 0xFFFFFFFFu, orange = 0xFFFF8020u;
  std::memcpy(static_cast<std::uint8_t*>(font) + FONT::kColour, &orange, 4);
  EXPECT_EQ(FONT_drawString(font, 3, 70, "Kova 2004"), 0);
  std::memcpy(static_cast<std::uint8_t*>(font) + FONT::kColour, &white, 4);
  VEXL::gpDevice->EndScene();
  const tools::RgbaImage image = grab(d);

  // Each pixel of 'A' (drawn at 0, 4) is its texel of the sheet, white over black.
  const std::uint8_t* sheet = static_cast<const std::uint8_t*>(font) + [&] {
    std::uint32_t at;
    std::memcpy(&at, static_cast<const std::uint8_t*>(font) + FONT::kSheet, 4);
    return at;
  }();
  auto* converted = static_cast<std::uint8_t*>(FONT_convertshapetype(sheet));
  ASSERT_NE(converted, nullptr);
  std::int16_t sheetWidth;
  std::memcpy(&sheetWidth, converted + 4, 2);
  const std::uint8_t* glyph = FONT_findGlyph(font, 'A');
  std::uint16_t sx, sy;
  std::memcpy(&sx, glyph + FONT::kSheetX, 2);
  std::memcpy(&sy, glyph + FONT::kSheetY, 2);
  int lit = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t* texel = SHAPE_pixelData(converted) + ((sy + y) * sheetWidth + sx + x) * 4;
      const int alpha = texel[3];
      const std::uint8_t expected = alpha > 0 ? static_cast<std::uint8_t>(alpha) : 0;
      EXPECT_EQ(image.at(x, 4 + y)[0], expected) << "pixel " << x << ", " << 4 + y;
      lit += expected != 0;
    }
  EXPECT_GT(lit, 8);
  FONT_freeConvertedSheet(converted);

  FONT_shutdownDefault();
  FONT_setOps(nullptr);
  std::copy(saved.begin(), saved.end(), FONT_defaultFontData());
  bringDown();
  expectReference("builtin_font", image, 0, 0);
}

}  // namespace
}  // namespace gltest
