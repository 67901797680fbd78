// The lighting module: the irradiance and direct-light files, the six-zone
// blend, the camera-height multiplier, the coverage shadow and the fixed block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/shape.h"
#include "platform/memory.h"
#include "platform/config.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/modules/lighting.h"

namespace {

std::string irradianceText(int zoneRows = 10, const char* rim = "0.2") {
  std::string t =
      "irradMultiplierLow 2.0\nirradMultiplierHigh 1.0\nirradMultiplierLowPos 100\nirradMultiplierHighPos 1100\n"
      "rimShadowBias ";
  t += rim;
  t += "\nshadowScaleR 0.3\nshadowScaleG 0.4\nshadowScaleB 0.5\nshadowToneDown 0.5\nirradianceScale 0.75\n"
       "x0 -1\nx1 1\nz0 -1\nz1 0\nz2 1\nzones\n";
  for (int z = 0; z < 6; ++z) {
    for (int r = 0; r < zoneRows; ++r) t += std::to_string(z + 1) + ".0, " + std::to_string(r) + ".0, 0.5\n";
    t += "--\n";
  }
  for (int r = 0; r < 10; ++r) t += "1.0\n";
  return t;
}

float g_eyeHeight = 10.0f;
bool cameraView(SceneCamera* out) {
  *out = SceneCamera{};
  out->eye[1] = g_eyeHeight;
  return true;
}

class Lighting : public ::testing::Test {
 protected:
  void SetUp() override {
    heapOwned_ = MEM_initDefault() != 0;
    CONFIG_create();
    services_ = SCENE_services();
    services_.cameraView = cameraView;
    SCENE_setServices(&services_);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setViewMatrix(identity);
    LIGHTING_setIrradiance(LIGHTING_defaultIrradiance());
    LIGHTING_setLightSets(LIGHTING_defaultLightSets());
    LIGHTING_setMultiplier(1.0f);
    LIGHTING_clearFixedBlock();
    LIGHTING_free();
    g_eyeHeight = 10.0f;
  }
  void TearDown() override {
    LIGHTING_free();
    SCENE_setServices(nullptr);
    if (heapOwned_) MEM_teardown();
  }
  SceneServices services_{};
  bool heapOwned_ = false;
};

TEST_F(Lighting, AWholeIrradianceFileIsReadAndTheGridBoundsAreFixed) {
  const std::string text = irradianceText();
  LightingIrradiance irr = LIGHTING_defaultIrradiance();
  ASSERT_TRUE(LIGHTING_parseIrradiance(text.data(), text.size(), &irr));
  EXPECT_FLOAT_EQ(irr.multiplierLow, 2.0f);
  EXPECT_FLOAT_EQ(irr.level, 0.75f);
  EXPECT_FLOAT_EQ(irr.zones[5].rows[9][0], 6.0f);
  EXPECT_FLOAT_EQ(irr.zones[5].rows[9][1], 9.0f);
  EXPECT_FLOAT_EQ(irr.defaultBlock.rows[3][3], 1.0f);
  // Whatever the file names, the grid is the fixed one.
  EXPECT_FLOAT_EQ(irr.x0, -2000.0f);
  EXPECT_FLOAT_EQ(irr.x1, 2000.0f);
  EXPECT_FLOAT_EQ(irr.z0, -3400.0f);
  EXPECT_FLOAT_EQ(irr.z2, 3400.0f);
}

// A short file, a malformed number or a text cut inside a row keep what was
// read and the defaults for the rest, and never read past the given length.
TEST_F(Lighting, BadIrradianceFilesKeepTheDefaults) {
  const LightingIrradiance defaults = LIGHTING_defaultIrradiance();
  struct Case {
    std::string text;
    float multiplierLow;
    float zone0row0;
  } cases[] = {
      {irradianceText(9), 2.0f, 1.0f},                  // a zone row missing: the zones read so far stay
      {irradianceText(10, "0.2x"), 2.0f, defaults.zones[0].rows[0][0]},  // a malformed number
      {"irradMultiplierLow 3.0\nirradMultiplierHigh", 3.0f, defaults.zones[0].rows[0][0]},  // short
      {"", 1.0f, defaults.zones[0].rows[0][0]},
  };
  for (const Case& c : cases) {
    LightingIrradiance irr = defaults;
    // The text is copied into a buffer of exactly its size, so a read past it is caught.
    char* exact = static_cast<char*>(std::malloc(c.text.size() + 1));
    std::memcpy(exact, c.text.data(), c.text.size());
    EXPECT_FALSE(LIGHTING_parseIrradiance(exact, c.text.size(), &irr)) << c.text.substr(0, 40);
    std::free(exact);
    EXPECT_FLOAT_EQ(irr.multiplierLow, c.multiplierLow);
    EXPECT_FLOAT_EQ(irr.zones[0].rows[0][0], c.zone0row0);
    EXPECT_NE(irr.x0, -2000.0f);  // the grid's fixed bounds come only with a whole file
  }
  EXPECT_STREQ(LIGHTING_status(), "Could not load irradiance file");
}

TEST_F(Lighting, DirectLightsAreReadNormalisedAndDefaultedKeyByKey) {
  const char text[] =
      "[LIGHTS]\nCOL_0_0_0=0.9\nCOL_0_0_1=0.8\nCOL_0_0_2=0.7\nDIR_0_0_0=0\nDIR_0_0_1=-2\nDIR_0_0_2=0\n"
      "COL_0_3_0=0.25\nCOL_1_1_0=bright\nDIR_1_2_0=0\nDIR_1_2_1=0\nDIR_1_2_2=0\n";
  LightingLightSets sets = LIGHTING_defaultLightSets();
  LIGHTING_parseDirectLights(text, sizeof text - 1, &sets);
  EXPECT_FLOAT_EQ(sets.colour[0][0][1], 0.8f);
  EXPECT_FLOAT_EQ(sets.direction[0][0][1], -1.0f);  // normalised
  EXPECT_FLOAT_EQ(sets.ambient[0][0], 0.25f);
  EXPECT_FLOAT_EQ(sets.ambient[0][1], 0.1f);        // missing: the default
  EXPECT_FLOAT_EQ(sets.colour[1][1][0], 0.5f);      // not a number: the default
  EXPECT_FLOAT_EQ(sets.direction[1][2][2], 1.0f);   // a zero direction keeps the default
  EXPECT_FLOAT_EQ(sets.colour[0][1][1], 1.0f);      // set 0's defaults
  float ground[3];
  LIGHTING_setLightSets(sets);
  LIGHTING_groundColour(ground);
  EXPECT_FLOAT_EQ(ground[0], 1.0f);
  EXPECT_NEAR(ground[2], 0.1f + 0.7f, 1e-5f);
}

// Zone k holds (k + 1) in x of every row: the blend is visible in row 1's x.
TEST_F(Lighting, SixZoneBlendAndCameraHeightMultiplier) {
  const std::string text = irradianceText();
  LightingIrradiance irr = LIGHTING_defaultIrradiance();
  ASSERT_TRUE(LIGHTING_parseIrradiance(text.data(), text.size(), &irr));
  irr.shadowToneDown = 0.0f;
  LIGHTING_setIrradiance(irr);
  g_eyeHeight = 1100.0f;  // at the high threshold: the high multiplier (1.0) exactly
  struct Case {
    float x, z, expected;
  } cases[] = {
      {-3000.0f, -1700.0f, 0.5f * 1 + 0.5f * 2},  // column 0 only; halfway between rows 0 and 1
      {3000.0f, -5000.0f, 4.0f},                  // beyond x1: column 1 only, row 0
      {0.0f, 5000.0f, 0.5f * 3 + 0.5f * 6},       // beyond z2: row 2 of both columns
      {-3000.0f, 1700.0f, 0.5f * 2 + 0.5f * 3},
  };
  for (const Case& c : cases) {
    const float p[3] = {c.x, 0.0f, c.z};
    EXPECT_FLOAT_EQ(LIGHTING_evaluate(p)->rows[1][0], c.expected) << c.x << " " << c.z;
  }
  const float p[3] = {3000.0f, 0.0f, -5000.0f};
  g_eyeHeight = 0.0f;  // below the low threshold: the low multiplier 2.0
  EXPECT_FLOAT_EQ(LIGHTING_evaluate(p)->rows[1][0], 8.0f);
  g_eyeHeight = 600.0f;  // halfway: 1.5
  EXPECT_FLOAT_EQ(LIGHTING_evaluate(p)->rows[1][0], 6.0f);
  LIGHTING_setMultiplier(0.5f);
  EXPECT_FLOAT_EQ(LIGHTING_evaluate(p)->rows[1][0], 3.0f);
}

// An 8-bit coverage map in a shape archive.
std::vector<std::uint8_t> coverageArchive(int width, int height, const std::vector<std::uint8_t>& texels, int bits = 8) {
  void* shape = SHAPE_create(width, height, bits, 32, 0, 0, 0, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SHAPE_setPixel(shape, x, y, 0, texels[static_cast<std::size_t>(y * width + x)]);
  const std::size_t entry = static_cast<std::size_t>(SHAPE_getEntrySize(shape));
  std::vector<std::uint8_t> a(24 + entry);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) a[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::memcpy(a.data(), "SHPI", 4);
  put(4, static_cast<std::uint32_t>(a.size()));
  put(8, 1);
  std::memcpy(a.data() + 12, "G354", 4);
  std::memcpy(a.data() + 16, "cov0", 4);
  put(20, 24);
  std::memcpy(a.data() + 24, shape, entry);
  SHAPE_release(shape);
  return a;
}

bool takeMap(const std::vector<std::uint8_t>& bytes) {
  void* copy = std::malloc(bytes.size());
  std::memcpy(copy, bytes.data(), bytes.size());
  return LIGHTING_setCoverageMap(copy, bytes.size(), false);
}

TEST_F(Lighting, CoverageShadowFromTheMap) {
  g_sceneVars.cornerFlags[0].transform.m[12] = 100.0f;  // half width
  g_sceneVars.cornerFlags[0].transform.m[14] = 200.0f;  // half length
  // Two columns along z: the near half (z > 0) has the smallest texel.
  ASSERT_TRUE(takeMap(coverageArchive(2, 1, {10, 50})));
  const float shaded[3] = {0.0f, 0.0f, 100.0f}, lit[3] = {0.0f, 0.0f, -100.0f}, outside[3] = {0, 0, 99999.0f};
  EXPECT_FLOAT_EQ(LIGHTING_coverageAt(shaded), 1.0f);
  EXPECT_FLOAT_EQ(LIGHTING_coverageAt(lit), 0.0f);
  EXPECT_FLOAT_EQ(LIGHTING_coverageAt(outside), 1.0f);  // clamped to the image
  // Full shadow: entry 0 is the shadow colour scaled by the tone-down.
  LightingIrradiance irr = LIGHTING_defaultIrradiance();
  irr.shadowToneDown = 1.0f;
  irr.shadowScale[0] = 0.3f;
  irr.rimShadowBias = 0.25f;
  irr.defaultBlock.rows[2][3] = 2.0f;
  LIGHTING_setIrradiance(irr);
  const SgrIrradianceBlock* b = LIGHTING_evaluate(shaded);
  EXPECT_FLOAT_EQ(b->rows[0][0], 0.3f);
  EXPECT_FLOAT_EQ(b->rows[5][1], 0.0f);
  EXPECT_FLOAT_EQ(b->rows[2][3], 0.5f);  // w times the larger of u (0) and the rim bias
  // A uniform map: factor 1, no division by zero.
  ASSERT_TRUE(takeMap(coverageArchive(2, 2, {7, 7, 7, 7})));
  EXPECT_FLOAT_EQ(LIGHTING_coverageAt(lit), 1.0f);
  // A map of the wrong type or a damaged archive is ignored: no shadow.
  EXPECT_FALSE(takeMap(coverageArchive(2, 1, {0, 1}, 4)));
  EXPECT_FLOAT_EQ(LIGHTING_coverageAt(lit), 0.0f);
  std::vector<std::uint8_t> cut = coverageArchive(2, 1, {10, 50});
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(takeMap(cut));
  EXPECT_FLOAT_EQ(LIGHTING_coverageAt(shaded), 0.0f);
  g_sceneVars.cornerFlags[0].transform = WvMatrix{};
}

TEST_F(Lighting, TheFixedBlockReplacesTheComputedOneUntilCleared) {
  float fixed[40];
  for (int i = 0; i < 40; ++i) fixed[i] = static_cast<float>(i);
  LIGHTING_setFixedBlock(fixed);
  EXPECT_TRUE(LIGHTING_hasFixedBlock());
  const float p[3] = {0, 0, 0};
  EXPECT_FLOAT_EQ(LIGHTING_evaluate(p)->rows[9][3], 39.0f);
  LIGHTING_clearFixedBlock();
  EXPECT_FALSE(LIGHTING_hasFixedBlock());
  EXPECT_FLOAT_EQ(LIGHTING_evaluate(p)->rows[0][0], 1.0834f);  // the default zones again
}

}  // namespace
