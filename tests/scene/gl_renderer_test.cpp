// The renderer on the OpenGL back-end (SDL offscreen, debug output on), each
// picture written by the picture of a listed frame and compared with a
// reference of tests/data/gl/ (KOVA_GL_REWRITE=1 writes them): in orthographic
// projection a textured quad from a page of the shipped test page set looked
// up by id, a Gouraud triangle and a text in a scene font; translucent
// immediate batches by their blend mode, transparency method and alpha test;
// in perspective a lit model through a render object over a Gouraud draw
// array, and a kit name drawn into a texture page; the sketch pad's marks on a
// pitch; the back-buffer grab drawn back over the screen; the shipped screen
// transitions: a fade at half way, a cross-fade from the grab, the simple and
// the replay wipes; a particle burst with the effect files' texture; the film
// grain with the shipped grain texture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "platform/big.h"
#include "port/addr32.h"
#include "platform/memory.h"
#include "port/gl_device.h"
#include "port/window.h"
#include "scene/core/scenefont.h"
#include "gfx/viewport.h"
#include "model_fixture.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_drawarray.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgr_text.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"
#include "platform/crtrand.h"
#include "scene/core/scene_services.h"
#include "scene/effects/particles.h"
#include "scene/effects/screenfx.h"
#include "scene/effects/sketchpad.h"
#include "scene/effects/teamlogo.h"
#include "scene/effects/tvb.h"
#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "tools/fileutil.h"
#include "tools/gfx_viewer.h"
#include "tools/png_io.h"
#include "tools/fme_writer.h"
#include "tools/tvb_writer.h"

namespace {

namespace fs = std::filesystem;

class GLRenderer : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoInit());
    heapOwned_ = MEM_initDefault() != 0;
    port::gfx::setOpenGLDebug(true);
    errorsBefore_ = port::gfx::openGLErrorCount();
    VEXL::SetDriverFactory(nullptr);
    SGR_setHeadless(false);
    SGR_setWindow(nullptr);
    SGR_setWindowed(1);
    SGR_setDisplayMode(256, 128, 32, 32, 24, 1);
    SGR_init();
    ASSERT_TRUE(SGR_isDeviceUp());
    SGR_setTextLogFlags(0);
  }
  void TearDown() override {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setViewMatrix(identity);
    SGR_setPerspective(22.5f, 20.0f, 17500.0f);
    SGR_deleteObjects();
    images_.clear();
    SCENEFONT_shutdown();
    SGR_shutdown();
    SGR_setScreenshotFrames("");
    SGR_setScreenshotPath(nullptr);
    for (void* b : blocks_) MEM_free(b);
    EXPECT_EQ(port::gfx::openGLErrorCount(), errorsBefore_);
    port::gfx::setOpenGLDebug(false);
    if (heapOwned_) MEM_teardown();
    port::videoQuit();
  }

  // The shipped test page set, loaded from its archive into the platform heap.
  SgrPageSet* testPages() {
    std::vector<std::uint8_t> big;
    std::string error;
    EXPECT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/scene/scene.big", &big, &error)) << error;
    std::uint32_t offset = 0, size = 0;
    if (!BIG_findEntry(big.data(), big.size(), "testpages.fsh", 0, &offset, &size)) return nullptr;
    void* block = MEM_alloc("test pages", static_cast<std::int32_t>(size), 0);
    std::memcpy(block, big.data() + offset, size);
    blocks_.push_back(block);
    EXPECT_TRUE(SGRTEX_createPool(0));
    const SgrShapeFile file{block, size};
    return SGRTEX_createPages("Test pages", 1, &file);
  }

  static void vertex(float x, float y) {
    const float p[3] = {x, y, 0.5f};
    SGR_vertex(p);
  }

  std::vector<void*> blocks_;
  bool heapOwned_ = false;
  int errorsBefore_ = 0;

  // Opens frame 1 of the pictures, written into a folder of its own.
  void openShotFrame() {
    folder_ = fs::path(testing::TempDir()) / ("kova_gl_renderer_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    SGR_setScreenshotFrames("1");
    SGR_setScreenshotPath((folder_ / "frame_%d.png").c_str());
    SGR_setClearColour(0.1f, 0.1f, 0.2f);
    SGR_setShotFrame(1);
    SGR_beginFrame(1);
  }
  // Closes the frame and compares its picture with tests/data/gl/<name>.png:
  // at most 8 pixels may differ by more than 3 levels.
  tools::RgbaImage closeAndCompare(const std::string& name) {
    SGR_endFrame();
    tools::RgbaImage actual, expected;
    std::string error;
    EXPECT_TRUE(tools::readPng((folder_ / "frame_1.png").string(), &actual, &error)) << error;
    fs::remove_all(folder_);
    EXPECT_EQ(actual.width, 256);
    EXPECT_EQ(actual.height, 128);
    const std::string path = std::string(KOVA_GL_REFERENCES) + "/" + name + ".png";
    const char* rewrite = getenv("KOVA_GL_REWRITE");
    if (rewrite && *rewrite == '1') {
      EXPECT_TRUE(tools::writePng(path, actual, &error)) << error;
      return actual;
    }
    if (!tools::readPng(path, &expected, &error) || expected.width != actual.width ||
        expected.height != actual.height) {
      ADD_FAILURE() << error << " (KOVA_GL_REWRITE=1 makes " << path << ")";
      return actual;
    }
    int off = 0, worst = 0;
    for (int y = 0; y < actual.height; ++y)
      for (int x = 0; x < actual.width; ++x) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(actual.at(x, y)[c] - expected.at(x, y)[c]));
        worst = std::max(worst, d);
        if (d > 3) ++off;
      }
    if (off > 8) tools::writePng(name + ".actual.png", actual, &error);
    EXPECT_LE(off, 8) << off << " pixels differ, by up to " << worst << " levels; see " << name << ".actual.png";
    return actual;
  }
  static void ortho() {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setOrtho(1);
    SGR_setImmediateMatrix(kIdentity);
    SGR_setDepthTest(0);
    SGR_setCullEnable(0);
  }
  // A screen rectangle of one colour (a strip), untextured.
  static void rectangle(float x0, float y0, float x1, float y1, std::uint32_t colour) {
    SGR_setColour(colour);
    SGR_beginPrims(2);
    vertex(x0, y0);
    vertex(x1, y0);
    vertex(x0, y1);
    vertex(x1, y1);
    SGR_endPrims();
  }

  // A screen rectangle of the whole shape, in white; texturing off after.
  static void texturedRectangle(void* shape, float x0, float y0, float x1, float y1) {
    SGR_setTexture(shape);
    SGR_setColour(0xFFFFFFFFu);
    SGR_beginPrims(2);
    const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}};
    for (const auto& c : corners) {
      SGR_setUV(c[2], c[3], 0, 1);
      vertex(c[0], c[1]);
    }
    SGR_endPrims();
    SGR_setTexture(nullptr);
  }

  fs::path folder_;
  std::vector<std::unique_ptr<scenetest::ObjectImage>> images_;
};


TEST_F(GLRenderer, APageATriangleAndASceneFontText) {
  SgrPageSet* set = testPages();
  ASSERT_NE(set, nullptr);
  SgrPage* page = SGRTEX_getTexture(set, SGRTEX_packId("test"));
  ASSERT_NE(page, nullptr);
  SCENEFONT_startup();

  openShotFrame();
  ortho();
  // The page "test" (a checker and a badge side by side), 1:1 at (8, 8).
  texturedRectangle(page->shape, 7.5f, 7.5f, 135.5f, 71.5f);
  // A Gouraud triangle, red, green and blue corners.
  SGR_beginPrims(1);
  SGR_setColour(0xFFFF0000u);
  vertex(150, 10);
  SGR_setColour(0xFF00FF00u);
  vertex(245, 10);
  SGR_setColour(0xFF0000FFu);
  vertex(198, 90);
  SGR_endPrims();
  // A text in the built-in scene font (slot 4, drawn at once).
  SCENEFONT_select(SCENEFONT_BUILTIN);
  SCENEFONT_drawText(8, 96, 0xFFFFE040u, "Kova 2004");
  const tools::RgbaImage actual = closeAndCompare("scene_renderer");
  ASSERT_EQ(actual.width, 256);
  // The page's pixels arrive 1:1: the checker's corner and the badge's centre.
  EXPECT_EQ(actual.at(8, 8)[1], 150);
  EXPECT_EQ(actual.at(8 + 64 + 32, 8 + 32)[0], 250);
}

// Translucent immediate batches: source alpha over the destination (blend
// type 0), the colour times its alpha added to it (1), opaque (3); and the alpha test with function 5
// (greater or equal) and reference 8 passes alpha 8 and drops alpha 7.
TEST_F(GLRenderer, TranslucentBatchesBlendByTheirModeAndAlphaTest) {
  openShotFrame();
  ortho();
  rectangle(0, 0, 256, 64, 0xFF2040C0u);
  struct Band {
    std::int32_t blend;
    std::uint32_t colour;
  } bands[] = {{0, 0x80FF0000u}, {1, 0x80FF0000u}, {3, 0x80FF0000u}};
  float x = 8;
  for (const Band& b : bands) {
    SGR_setBlendMode(b.blend);
    rectangle(x, 8, x + 48, 120, b.colour);
    x += 56;
  }
  SGR_setBlendMode(0);
  SGR_setAlphaTest(1);
  SGR_setAlphaFunc(5);
  SGR_setAlphaRef(8);
  rectangle(180, 8, 210, 120, 0x08FFFFFFu);
  rectangle(220, 8, 250, 120, 0x07FFFFFFu);
  SGR_setAlphaTest(0);
  const tools::RgbaImage p = closeAndCompare("scene_translucent");
  const auto near = [&](int px, int py, int r, int g, int b) {
    const std::uint8_t* c = p.at(px, py);
    EXPECT_NEAR(c[0], r, 3) << px << "," << py;
    EXPECT_NEAR(c[1], g, 3) << px << "," << py;
    EXPECT_NEAR(c[2], b, 3) << px << "," << py;
  };
  near(30, 32, 0x90, 0x20, 0x60);  // half red over the blue band
  near(86, 32, 0xA0, 0x40, 0xC0);  // half red added
  near(142, 32, 0xFF, 0x00, 0x00); // opaque
  near(30, 100, 0x8D, 0x0D, 0x1A); // half red over the clear colour
  EXPECT_GT(p.at(195, 100)[0], p.at(235, 100)[0]) << "alpha 8 passes the test, 7 does not";
  near(235, 100, 0x1A, 0x1A, 0x33);
}

// In perspective: a Gouraud draw array as the ground and the lit box of a
// render object standing on it, textured from the test page set; the
// renderer's first light comes from +x, so that side is the brightest.
TEST_F(GLRenderer, ALitModelThroughARenderObjectOverAGouraudDrawArray) {
  SgrPageSet* set = testPages();
  ASSERT_NE(set, nullptr);
  images_.push_back(std::make_unique<scenetest::ObjectImage>(
      scenetest::boxObject(scenetest::boxModel("cube", "  symbol Light 1 @box_lights\n"))));
  SgrRenderObject* object = SGR_newObject("box");
  SgrModelSlot* slot = SGR_addModel(object, 0, 3, images_[0]->data(), images_[0]->size(), "Box");
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->lightingKind, 1);
  SGR_attachTexturePages(object, set);
  SGR_sortObjectModels(object);

  static const float kGround[6 * 4] = {-4, 0, -4, 1, 4, 0, -4, 1, -4, 0, 4, 1,
                                       4,  0, -4, 1, 4, 0, 4,  1, -4, 0, 4, 1};
  static const std::uint32_t kColours[6] = {0xFF206020u, 0xFF40A040u, 0xFF40A040u,
                                            0xFF40A040u, 0xFF80E080u, 0xFF40A040u};
  SgrDrawArray* ground = SGRDA_createGouraud(kGround, kColours);
  ASSERT_NE(ground, nullptr);
  SGRDA_setCount(ground, 2);

  openShotFrame();
  SGR_setOrtho(0);
  SGR_setPerspective(60.0f, 1.0f, 100.0f);
  VEXL::Matrix4 view;
  const float eye[3] = {5.0f, 4.0f, -6.0f}, at[3] = {0.0f, 1.0f, 0.0f};
  tools::lookAtRH(&view, eye, at);
  SGR_setViewMatrix(&view.m[0][0]);
  SGRDA_draw(ground, nullptr);
  EXPECT_TRUE(SGR_prepareObject(object));
  SGR_drawObjectGroup(object, 3);
  const tools::RgbaImage p = closeAndCompare("scene_objects");
  // The box's +x side (right of the centre) is brighter than its -z side.
  float screen[2][4];
  const float points[6] = {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f};
  SGR_projectToScreen(points, &screen[0][0], 2);
  const auto brightness = [&](const float* s) {
    const std::uint8_t* c = p.at(static_cast<int>(s[0]), static_cast<int>(s[1]));
    return c[0] + c[1] + c[2];
  };
  EXPECT_GT(brightness(screen[0]), brightness(screen[1]) + 60);
}

// A kit name drawn into a font page with the shipped face, shown on a quad.
TEST_F(GLRenderer, AKitNameDrawnIntoATexturePage) {
  std::vector<std::uint8_t> fonts;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/gfx/fonts.big", &fonts, &error)) << error;
  std::uint32_t offset = 0, size = 0;
  ASSERT_NE(BIG_findEntry(fonts.data(), fonts.size(), "small.ttf", 0, &offset, &size), nullptr);
  GUI::Font registry{};
  registry.images[0] = fonts.data() + offset;
  registry.sizes[0] = size;
  ASSERT_TRUE(ZYMAUX_startText(registry));
  SGR_setTextRenderer(ZYMAUX_renderSceneText);
  ASSERT_TRUE(SGRTEX_createPool(0));
  SgrPageSet set{};
  SgrPage* page = SGR_createFontTexture(&set, 128, 32, 0, 0);
  ASSERT_NE(page, nullptr);
  const std::uint16_t name[] = {'M', 'A', 'R', 'T', 'E', 'L', 'L', 'O', ' ', '1', '0', 0};
  SGR_renderTextToTexture(page, 0, 40, -1, -1, 0, 0, 0, name, 0xFFFFD040u, 1);
  openShotFrame();
  ortho();
  rectangle(0, 0, 256, 128, 0xFF203080u);
  texturedRectangle(page->shape, 0, 32, 256, 96);
  closeAndCompare("scene_kit_text");
  SGR_setTextRenderer(nullptr);
  ZYMAUX_shutdownText();
}

}  // namespace

// The sketch pad's marks over a pitch seen from above: a ring, a curled blue
// arrow, an orange arrow and a dashed run line with its head, each with its
// dark shadow a pixel below.
TEST_F(GLRenderer, SketchMarksOnAPitch) {
  const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -4000, 1};
  SGR_setViewMatrix(view);
  SGR_setPerspective(60.0f, 20.0f, 20000.0f);
  SKETCHPAD_create();
  const struct {
    int kind;
    float x1, z1, x2, z2;
  } marks[] = {{1, -2000, -500, 0, 0}, {0, -1600, 300, 1200, 600}, {2, -800, 900, 1600, -200}, {3, 600, -900, 2600, -400}};
  for (const auto& m : marks) {
    SGSM::SketchRequest r;
    r.kind = m.kind;
    r.duration = 30;
    r.x1 = m.x1, r.z1 = m.z1, r.x2 = m.x2, r.z2 = m.z2;
    EXPECT_TRUE(SKETCHPAD_addSketch(r)) << m.kind;
  }
  SKETCHPAD_update(60);
  SKETCHPAD_update(60);  // the run line's head too
  openShotFrame();
  ortho();
  rectangle(0, 0, 256, 128, 0xFF2E7D32u);  // the grass
  SKETCHPAD_render();
  const tools::RgbaImage actual = closeAndCompare("sketch_pad");
  SKETCHPAD_destroy();
  int blue = 0, orange = 0, white = 0, shadow = 0;
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x) {
      const auto* p = actual.at(x, y);
      blue += p[0] == 95 && p[1] == 188 && p[2] == 245;
      orange += p[0] == 252 && p[1] == 164 && p[2] == 4;
      white += p[0] == 255 && p[1] == 255 && p[2] == 255;
      shadow += p[0] == 63 && p[1] == 85 && p[2] == 63;
    }
  EXPECT_GT(blue, 40);
  EXPECT_GT(orange, 40);
  EXPECT_GT(white, 40);
  EXPECT_GT(shadow, 20);
}

// The back-buffer grab: four coloured quarters grabbed at the frame's end into
// a 64 x 32 shape (point-sampled at pixel centres, top row first, alpha forced
// opaque), then drawn back over the whole screen as the next frame's picture.
TEST_F(GLRenderer, TheScreenGrabKeepsOrientationAndResamples) {
  openShotFrame();
  ortho();
  rectangle(0, 0, 128, 64, 0xFFFF0000u);     // top left red
  rectangle(128, 0, 256, 64, 0xFF00FF00u);   // top right green
  rectangle(0, 64, 128, 128, 0xFF0000FFu);   // bottom left blue
  rectangle(128, 64, 256, 128, 0x10FFFFFFu); // bottom right white, nearly transparent
  rectangle(0, 0, 2, 2, 0xFFFFFF00u);        // a yellow corner between the samples
  SGR_requestScreenGrab(64, 32, 32);
  SGR_endFrame();
  const auto* shape = static_cast<const std::uint8_t*>(SGR_grabShape());
  ASSERT_NE(shape, nullptr);
  const auto pixel = [&](int x, int y) {
    const std::uint8_t* p = shape + 16 + (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4;
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  };
  const struct {
    int x, y;
    std::uint32_t argb;
  } samples[] = {{0, 0, 0xFFFF0000u}, {1, 1, 0xFFFF0000u}, {63, 0, 0xFF00FF00u}, {0, 31, 0xFF0000FFu},
                 {63, 31, 0xFF000000u | (0xFFFFFFu & pixel(63, 31))}, {31, 15, 0xFFFF0000u}, {32, 16, 0xFF000000u | (0xFFFFFFu & pixel(32, 16))}};
  for (const auto& s : samples) EXPECT_EQ(pixel(s.x, s.y), s.argb) << s.x << "," << s.y;
  EXPECT_EQ(pixel(63, 31) >> 24, 0xFFu);
  // Drawn back full screen: the quarters where they were.
  openShotFrame();
  ortho();
  SGR_useGrabTexture();
  SGR_setColour(0xFFFFFFFFu);
  SGR_beginPrims(2);
  const float corners[4][4] = {{0, 0, 0, 0}, {256, 0, 1, 0}, {0, 128, 0, 1}, {256, 128, 1, 1}};
  for (const auto& c : corners) {
    SGR_setUV(c[2], c[3], 0, 1);
    vertex(c[0], c[1]);
  }
  SGR_endPrims();
  SGR_setTexture(nullptr);
  const tools::RgbaImage actual = closeAndCompare("screen_grab");
  EXPECT_GT(actual.at(20, 20)[0], 200);
  EXPECT_LT(actual.at(20, 20)[2], 50);
  EXPECT_GT(actual.at(230, 20)[1], 200);
  EXPECT_GT(actual.at(20, 110)[2], 200);
  // A size that is not a power of two grabs nothing, and the last grab is gone.
  SGR_requestScreenGrab(63, 32, 32);
  SGR_beginFrame(0);
  SGR_endFrame();
  EXPECT_EQ(SGR_grabShape(), nullptr);
  SGR_requestScreenGrab(32, 32, 16);
  SGR_beginFrame(1);
  SGR_endFrame();
  ASSERT_NE(SGR_grabShape(), nullptr);
  EXPECT_EQ(static_cast<const std::uint8_t*>(SGR_grabShape())[17] & 0x80, 0x80);  // 1555, opaque
  SGR_freeScreenGrab();
  EXPECT_EQ(SGR_grabShape(), nullptr);
}

namespace {

// A shipped transition source built into a checked tree in the platform heap.
void* shippedTransition(const char* source, std::vector<void*>* blocks) {
  std::vector<std::uint8_t> text, out;
  std::string error;
  EXPECT_TRUE(tools::readFile(std::string(KOVA_DATA_SRC) + "/scene/transitions/" + source, &text, &error)) << error;
  EXPECT_TRUE(tools::writeTransition(std::string(text.begin(), text.end()), &out, &error)) << error;
  void* block = MEM_alloc("test tvb", static_cast<std::int32_t>(out.size()), 0);
  std::memcpy(block, out.data(), out.size());
  blocks->push_back(block);
  char fault[128] = {};
  EXPECT_TRUE(Effects::TVB_prepare(block, out.size(), fault, sizeof fault)) << source << ": " << fault;
  return block;
}

int countColour(const tools::RgbaImage& image, int r, int g, int b, int tolerance) {
  int n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const auto* p = image.at(x, y);
      n += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }
  return n;
}

}  // namespace

// Half way through the fade to black (frame 15 of its 30-frame ramp) the grass
// shows at half its brightness; the fade from black at its first frame is black.
TEST_F(GLRenderer, AFadeToBlackAtHalfWay) {
  Effects::TransitionViewer fade(shippedTransition("fade_to_black.txt", &blocks_));
  fade.start(nullptr);
  openShotFrame();
  ortho();
  rectangle(0, 0, 256, 128, 0xFF2E7D32u);
  fade.render(15);
  SGR_setTexture(nullptr);
  const tools::RgbaImage actual = closeAndCompare("transition_fade");
  EXPECT_GT(countColour(actual, 0x2E / 2, 0x7D / 2, 0x32 / 2, 3), 256 * 128 * 9 / 10);
  EXPECT_FALSE(fade.isFinished());
  fade.render(36);
  EXPECT_TRUE(fade.isFinished());
}

// The cross-fade draws the picture grabbed at its start (red) over the new
// one (blue), about half opaque at frame 12 of 24.
TEST_F(GLRenderer, ACrossFadeFromTheGrabbedPicture) {
  Effects::TransitionViewer cross(shippedTransition("crossfade.txt", &blocks_));
  openShotFrame();
  ortho();
  rectangle(0, 0, 256, 128, 0xFFC62828u);
  SGR_requestScreenGrab(256, 256, 16);
  SGR_endFrame();
  ASSERT_NE(SGR_grabShape(), nullptr);
  cross.start(nullptr);
  openShotFrame();
  ortho();
  rectangle(0, 0, 256, 128, 0xFF1565C0u);
  cross.render(12);
  SGR_setTexture(nullptr);
  const tools::RgbaImage actual = closeAndCompare("transition_crossfade");
  SGR_freeScreenGrab();
  // alpha 1 - 12/23 of the grab's red (0xC6 in 5 bits: 0xC6) over the blue.
  const auto* p = actual.at(128, 64);
  EXPECT_NEAR(p[0], 0xC6 * 11 / 23 + 0x15 * 12 / 23, 8);
  EXPECT_NEAR(p[2], 0x28 * 11 / 23 + 0xC0 * 12 / 23, 8);
}

// The simple wipe at half way covers the picture with its navy band; the
// replay wipe carries its logo card (a gold disc with a blue ring) at the centre.
TEST_F(GLRenderer, TheWipesAtHalfWay) {
  Effects::TransitionViewer simple(shippedTransition("simple_wipe.txt", &blocks_));
  simple.start(nullptr);
  openShotFrame();
  ortho();
  rectangle(0, 0, 256, 128, 0xFF2E7D32u);
  simple.render(20);
  const tools::RgbaImage wipe = closeAndCompare("transition_wipe");
  EXPECT_GT(countColour(wipe, 0x14, 0x28, 0x5A, 2), 256 * 128 * 8 / 10);
  EXPECT_EQ(countColour(wipe, 0x2E, 0x7D, 0x32, 2), 0);

  Effects::TransitionViewer replay(shippedTransition("replay_wipe.txt", &blocks_));
  replay.start(nullptr);
  openShotFrame();
  ortho();
  rectangle(0, 0, 256, 128, 0xFF2E7D32u);
  replay.render(24);
  SGR_setTexture(nullptr);
  const tools::RgbaImage card = closeAndCompare("transition_replay_wipe");
  const int gold = countColour(card, 0xF2, 0xB7, 0x05, 12), blue = countColour(card, 0x1A, 0x3C, 0x8C, 12);
  EXPECT_GT(gold, 400);
  EXPECT_GT(blue, 256 * 128 * 6 / 10);
  const auto* centre = card.at(128, 64);
  EXPECT_NEAR(centre[0], 0xF2, 12);
  EXPECT_NEAR(centre[1], 0xB7, 12);
}

// A burst of particles at the origin seen from 3000 units: the effect file's
// texture (soft discs) added over the dark clear colour in the layer's orange,
// densest at the middle.
TEST_F(GLRenderer, AParticleBurst) {
  SceneServices services = SCENE_services();
  services.cameraView = [](SceneCamera* out) {
    *out = SceneCamera{{0.0f, 0.0f, 3000.0f}, 0.0f, 0.0f, 0.0f, 1.0f, 20.0f, 20000.0f};
    return true;
  };
  SCENE_setServices(&services);
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3000, 1};
  SGR_setViewMatrix(view);
  SGR_setPerspective(60.0f, 20.0f, 20000.0f);
  tools::EffectSource source;
  std::string error;
  ASSERT_TRUE(tools::parseEffectSource(R"(
layer burst
  type 1
  lifetime 2 0.2
  population 240
  speed 1000 0.3
  spread 180 180
  size 500 200
  colour 0xFFA030FF 0xFF300000
  frames 0
  points one
end
place burst at origin
)", "burst", &source, &error)) << error;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(tools::writeEffectFile(source, {}, 0, &bytes, &error)) << error;
  void* block = port::lowAlloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  FX_generator().seed(1);
  RMPARTICLES_setFile(block, static_cast<std::int32_t>(bytes.size()));
  RMPARTICLES_init();
  RMPARTICLES_renderPass(1);  // the warm-up: 50 steps, nothing of group 3 drawn in pass 1
  openShotFrame();
  RMPARTICLES_renderPass(2);
  const tools::RgbaImage burst = closeAndCompare("particle_burst");
  EXPECT_EQ(RMPARTICLES_stats().live[2], 100) << "two a step for 50 steps";
  RMPARTICLES_shutdown();
  port::lowFree(block, bytes.size());
  SCENE_setServices(nullptr);
  // Orange light over the clear colour (26, 26, 51), brightest at the middle.
  int lit = 0;
  for (int y = 0; y < burst.height; ++y)
    for (int x = 0; x < burst.width; ++x) {
      const auto* p = burst.at(x, y);
      lit += p[0] > 60 && p[0] > p[2] + 20;
    }
  EXPECT_GT(lit, 400);
  const auto* middle = burst.at(128, 64);
  const auto* corner = burst.at(4, 4);
  EXPECT_GT(middle[0], 150);
  EXPECT_GT(middle[1], corner[1] + 40);
  EXPECT_NEAR(corner[0], 26, 3);
}

// The film grain: the shipped "noiz" texture tiled over the screen at this
// frame's random offset, white at alpha 200 added over the clear colour: a
// grey noise, every pixel lighter than the clear colour, many levels.
TEST_F(GLRenderer, FilmGrainOverTheScreen) {
  std::vector<std::uint8_t> big;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/scene/scene.big", &big, &error)) << error;
  std::uint32_t offset = 0, size = 0;
  ASSERT_TRUE(BIG_findEntry(big.data(), big.size(), "screenfx.fsh", 0, &offset, &size));
  void* block = MEM_alloc("grain pages", static_cast<std::int32_t>(size), 0);
  std::memcpy(block, big.data() + offset, size);
  blocks_.push_back(block);
  ASSERT_TRUE(SGRTEX_createPool(0));
  const SgrShapeFile file{block, size};
  SgrPage* noise = SGRTEX_getTexture(SGRTEX_createPages("Grain", 1, &file), SGRTEX_packId("noiz"));
  ASSERT_NE(noise, nullptr);
  RMSCREENFX_reset();
  const std::string records = "0 0 0 0 0 0 0 0\n1 200 255 255 255 0 0 0 0 1\n0 0 0 0 0 0 0 0 0 0\n2.5 1.75\n";
  RMSCREENFX_parse(records.data(), records.size());
  RMSCREENFX_setGrainTexture(noise->shape);
  FX_generator().seed(1);
  openShotFrame();
  RMSCREENFX_render(nullptr, nullptr);
  const tools::RgbaImage grain = closeAndCompare("film_grain");
  float u = -1, v = -1;
  RMSCREENFX_grainOffset(&u, &v);
  EXPECT_GE(u, 0.0f);
  EXPECT_LE(u, 1.0f);
  EXPECT_GE(v, 0.0f);
  EXPECT_LE(v, 1.0f);
  RMSCREENFX_setGrainTexture(nullptr);
  RMSCREENFX_reset();
  std::set<int> levels;
  int darker = 0;
  for (int y = 0; y < grain.height; ++y)
    for (int x = 0; x < grain.width; ++x) {
      const auto* p = grain.at(x, y);
      levels.insert(p[0]);
      darker += p[0] < 26;
      EXPECT_NEAR(p[0], p[1], 2);
    }
  EXPECT_EQ(darker, 0);
  EXPECT_GT(levels.size(), 30u);
}

// The screen effects' pass with the screen-effect slot 0 set clears the depth
// at its end: a far quad drawn after it covers a near one drawn before; with
// the slot clear the near quad keeps the depth and stays in front.
TEST_F(GLRenderer, TheGroundPlanePassClearsTheDepthBehindIt) {
  RMSCREENFX_reset();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (const bool plane : {true, false}) {
    SGR_setScreenEffectParam(0, plane ? 1.0f : 0.0f);
    openShotFrame();
    SGR_setOrtho(0);
    SGR_setViewMatrix(identity);
    SGR_setPerspective(60.0f, 10.0f, 10000.0f);
    SGR_setImmediateMatrix(identity);
    SGR_setTexture(nullptr);
    SGR_setDepthTest(1);
    SGR_setBlendMode(3);
    const auto quad = [](float z, std::uint32_t colour) {
      SGR_setColour(colour);
      SGR_beginPrims(2);
      const float corners[4][3] = {{-2 * -z, -2 * -z, z}, {2 * -z, -2 * -z, z}, {-2 * -z, 2 * -z, z}, {2 * -z, 2 * -z, z}};
      for (const auto& c : corners) SGR_vertex(c);
      SGR_endPrims();
    };
    quad(-100.0f, 0xFFFF0000u);  // near, red
    RMSCREENFX_render(nullptr, nullptr);
    SGR_setOrtho(0);
    SGR_setViewMatrix(identity);
    SGR_setPerspective(60.0f, 10.0f, 10000.0f);
    SGR_setImmediateMatrix(identity);
    SGR_setDepthTest(1);
    SGR_setBlendMode(3);
    quad(-1000.0f, 0xFF0000FFu);  // far, blue
    SGR_endFrame();
    tools::RgbaImage picture;
    std::string error;
    ASSERT_TRUE(tools::readPng((folder_ / "frame_1.png").string(), &picture, &error)) << error;
    fs::remove_all(folder_);
    const auto* middle = picture.at(128, 64);
    if (plane) {
      EXPECT_EQ(middle[2], 255) << "the far quad drawn over the cleared depth";
      EXPECT_EQ(middle[0], 0);
    } else {
      EXPECT_EQ(middle[0], 255) << "the near quad kept its depth";
      EXPECT_EQ(middle[2], 0);
    }
  }
  SGR_setScreenEffectParam(0, 0.0f);
}

// Linear fog from the fog words (start and end as shares of the far plane's
// distance): a long green floor fades toward the fog colour far away and
// keeps its colour near the eye, and a screen-space rectangle drawn in 2D is
// never fogged. Equal start and end distances, or fog switched off, fog
// nothing.
TEST_F(GLRenderer, LinearFogTintsTheFarFloorTowardItsColour) {
  static const float kFloor[6 * 4] = {-60, -2, -1, 1, 60, -2, -1, 1, -60, -2, -200, 1,
                                      60,  -2, -1, 1, 60, -2, -200, 1, -60, -2, -200, 1};
  static const std::uint32_t kGreen[6] = {0xFF208020u, 0xFF208020u, 0xFF208020u,
                                          0xFF208020u, 0xFF208020u, 0xFF208020u};
  const auto word = [](float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
  };
  struct Case {
    const char* what;
    float start, end;
    std::int32_t enable;
    bool fogged;
  };
  const Case cases[] = {{"fog from 0.2 to 1.0 of the far plane", 0.2f, 1.0f, 1, true},
                        {"equal start and end", 0.5f, 0.5f, 1, false},
                        {"switched off", 0.2f, 1.0f, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SGR_clearFog();
    const std::uint32_t fog[7] = {220, 60, 220, word(c.start), word(c.end), word(0.0f), 0};
    SGR_setFogParams(fog, c.enable);
    SgrDrawArray* floor = SGRDA_createGouraud(kFloor, kGreen);
    ASSERT_NE(floor, nullptr);
    SGRDA_setCount(floor, 2);
    openShotFrame();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setOrtho(0);
    SGR_setViewMatrix(identity);
    SGR_setPerspective(60.0f, 1.0f, 100.0f);
    SGRDA_draw(floor, nullptr);
    ortho();
    rectangle(8, 8, 40, 24, 0xFF208020u);
    SGR_endFrame();
    tools::RgbaImage picture;
    std::string error;
    ASSERT_TRUE(tools::readPng((folder_ / "frame_1.png").string(), &picture, &error)) << error;
    fs::remove_all(folder_);
    SGRDA_freeAll();
    // The floor's far rows lie just below the horizon (the middle row), its
    // near ones at the bottom.
    const std::uint8_t* far = picture.at(128, 70);
    const std::uint8_t* nearby = picture.at(128, 124);
    const std::uint8_t* flat = picture.at(20, 16);
    EXPECT_LE(std::abs(nearby[0] - 0x20), 6) << "near floor red " << int{nearby[0]};
    EXPECT_LE(std::abs(nearby[1] - 0x80), 6);
    EXPECT_LE(std::abs(flat[0] - 0x20), 3) << "2D rectangle red " << int{flat[0]};
    EXPECT_LE(std::abs(flat[1] - 0x80), 3);
    if (c.fogged) {
      EXPECT_GT(far[0], 80) << "far floor red";
      EXPECT_GT(far[2], 80) << "far floor blue";
      EXPECT_LT(far[1], 0x80) << "far floor green";
    } else {
      EXPECT_LE(std::abs(far[0] - 0x20), 6) << "far floor red " << int{far[0]};
      EXPECT_LE(std::abs(far[2] - 0x20), 6);
    }
  }
  SGR_clearFog();
}

// A team logo is the whole texture over its rectangle; a rectangle of no
// area, or one of negative width or height, draws nothing, nor does a
// missing logo.
TEST_F(GLRenderer, ATeamLogoFillsItsRectangleAndAnEmptyOneDrawsNothing) {
  SgrPageSet* set = testPages();
  ASSERT_NE(set, nullptr);
  SgrPage* page = SGRTEX_getTexture(set, SGRTEX_packId("test"));
  ASSERT_NE(page, nullptr);
  openShotFrame();
  ortho();
  SCENE_drawTeamLogo(7.5f, 7.5f, 128, 64, -1, page->shape);
  SCENE_drawTeamLogo(150, 8, 0, 64, -1, page->shape);
  SCENE_drawTeamLogo(150, 80, 64, -20, -1, page->shape);
  SCENE_drawTeamLogo(220, 8, -30, 40, -1, page->shape);
  SCENE_drawTeamLogo(150, 8, 64, 64, -1, nullptr);
  SGR_endFrame();
  tools::RgbaImage shot;
  std::string error;
  ASSERT_TRUE(tools::readPng((folder_ / "frame_1.png").string(), &shot, &error)) << error;
  fs::remove_all(folder_);
  // The page's checker corner and badge centre, as drawn 1:1 in the first test.
  EXPECT_EQ(shot.at(8, 8)[1], 150);
  EXPECT_EQ(shot.at(8 + 64 + 32, 8 + 32)[0], 250);
  // Right of it only the clear colour.
  for (int y = 0; y < shot.height; ++y)
    for (int x = 140; x < shot.width; ++x)
      ASSERT_EQ(shot.at(x, y)[2], shot.at(250, 120)[2]) << x << "," << y;
}

// A single picture asked for beside the frame lists (a script's shot) goes to
// its own file and leaves the lists and their pattern as they are: the front
// end's listed frames before and after it are still written under the
// pattern; a match frame's single picture waits for that match frame; one
// never reached is forgotten when cleared.
TEST_F(GLRenderer, ASinglePictureLeavesTheFrameListsAndTheirPattern) {
  folder_ = fs::path(testing::TempDir()) / ("kova_gl_renderer_single_" + std::to_string(getpid()));
  fs::create_directories(folder_);
  ASSERT_TRUE(SGR_setFrontEndScreenshotFrames("1-4"));
  SGR_setScreenshotPath((folder_ / "list_%d.png").c_str());
  SGR_addSingleShot(true, 2, (folder_ / "menu.png").c_str());
  SGR_addSingleShot(false, 2, (folder_ / "match.png").c_str());
  SGR_addSingleShot(true, 9, (folder_ / "never.png").c_str());
  // Front-end frames 1 to 4, then match frames 1 to 3, each cleared to a red
  // of its own.
  const auto frame = [](bool frontEnd, int n, int red) {
    SGR_setClearColour(static_cast<float>(red) / 255.0f, 0.0f, 0.0f);
    if (frontEnd)
      SGR_setFrontEndShotFrame(n);
    else
      SGR_setShotFrame(n);
    SGR_beginFrame(1);
    SGR_endFrame();
  };
  for (int n = 1; n <= 4; ++n) frame(true, n, 40 * n);
  for (int n = 1; n <= 3; ++n) frame(false, n, 200 + 10 * n);
  SGR_clearSingleShots();
  frame(true, 9, 30);
  SGR_setFrontEndScreenshotFrames("");
  SGR_setScreenshotPath(nullptr);
  const auto red = [&](const char* file) {
    tools::RgbaImage image;
    std::string error;
    if (!tools::readPng((folder_ / file).string(), &image, &error)) return -1;
    return static_cast<int>(image.at(image.width / 2, image.height / 2)[0]);
  };
  EXPECT_EQ(red("list_1.png"), 40);
  EXPECT_EQ(red("list_2.png"), 80);
  EXPECT_EQ(red("list_3.png"), 120);
  EXPECT_EQ(red("list_4.png"), 160);
  EXPECT_EQ(red("menu.png"), 80);
  EXPECT_EQ(red("match.png"), 220);
  EXPECT_FALSE(fs::exists(folder_ / "never.png"));
  EXPECT_FALSE(fs::exists(folder_ / "list_9.png"));
  fs::remove_all(folder_);
}
