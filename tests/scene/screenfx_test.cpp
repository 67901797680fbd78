// The screen effects' records: the built-in values, the sky kinds' defaults,
// the file's lines over them (a short line keeps its record), the grain
// switches of the configuration, the shipped files of every model; the
// free-kick ball marker's turn, spin and collapse.
#include "scene/effects/screenfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/big.h"
#include "platform/config.h"
#include "scene/setup/wv_setup.h"
#include "tools/fileutil.h"

namespace {

float asFloat(std::int32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

void parse(const std::string& text) { RMSCREENFX_parse(text.data(), text.size()); }

class ScreenEffects : public testing::Test {
 protected:
  void SetUp() override {
    RMSCREENFX_reset();
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
  }
  void TearDown() override {
    RMSCREENFX_reset();
    CONFIG_destroy();
  }
};

TEST_F(ScreenEffects, SkyKindsSetTheFogAndTheGrainColourOnly) {
  const ScreenFxRecords& r = RMSCREENFX_records();
  EXPECT_EQ(r.grain[0], 0);
  EXPECT_EQ(r.skyFog[0], 1);
  EXPECT_EQ(r.skyFog[1], 136);
  EXPECT_EQ(r.grainScale[0], 2.5f);
  EXPECT_EQ(r.grainScale[1], 1.75f);
  const struct {
    int sky;
    int fog[3];
    float floats[3];
    int grain[3], alpha;
  } kinds[] = {
      {0, {108, 114, 128}, {0.172f, 0.763f, 0.283f}, {190, 190, 190}, 40},
      {1, {102, 136, 220}, {0.990f, 1.0f, 0.065f}, {171, 255, 255}, 40},
      {3, {87, 117, 142}, {0.969f, 1.0f, 0.196f}, {190, 190, 190}, 40},
      {4, {102, 136, 220}, {0.990f, 1.0f, 0.065f}, {129, 190, 190}, 45},
  };
  for (const auto& k : kinds) {
    RMSCREENFX_reset();
    parse("0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 3\n");  // on and blend 3 from a file before
    RMSCREENFX_applyDefaults(k.sky);
    EXPECT_EQ(r.fog[0], 0) << k.sky;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.fog[1 + i], k.fog[i]) << k.sky;
      EXPECT_FLOAT_EQ(asFloat(r.fog[4 + i]), k.floats[i]) << k.sky;
      EXPECT_EQ(r.grain[2 + i], k.grain[i]) << k.sky;
    }
    EXPECT_EQ(r.grain[1], k.alpha);
    EXPECT_EQ(r.grain[0], 1) << "the on word is the file's";
    EXPECT_EQ(r.grain[9], 3) << "and the blend mode";
  }
  const ScreenFxRecords before = r;
  RMSCREENFX_applyDefaults(6);
  EXPECT_EQ(std::memcmp(&before, &r, sizeof before), 0) << "no such kind";
}

TEST_F(ScreenEffects, TheFileOverridesRecordByRecordAndAShortLineKeepsItsRecord) {
  RMSCREENFX_applyDefaults(1);
  parse("1 10 20 30 0.5 0.75 0.25 7\r\n"
        "1 60 255 255 255 0 0 0 0 2\n"
        "1 2 3\n"
        "3.5 0.5 ignored words\n");
  const ScreenFxRecords& r = RMSCREENFX_records();
  EXPECT_EQ(r.fog[0], 1);
  EXPECT_EQ(r.fog[3], 30);
  EXPECT_FLOAT_EQ(asFloat(r.fog[5]), 0.75f);
  EXPECT_EQ(r.fog[7], 7);
  EXPECT_EQ(r.grain[0], 1);
  EXPECT_EQ(r.grain[1], 60);
  EXPECT_EQ(r.grain[2], 255);
  EXPECT_EQ(r.grain[9], 2);
  EXPECT_EQ(r.skyFog[0], 1) << "the short line left the built-in sky fog";
  EXPECT_EQ(r.skyFog[1], 136);
  EXPECT_EQ(r.grainScale[0], 3.5f);
  EXPECT_EQ(r.grainScale[1], 0.5f);
  // Words that are not numbers, a float where an integer stands, a number
  // out of range, an empty text: each leaves its record.
  RMSCREENFX_reset();
  const ScreenFxRecords built = RMSCREENFX_records();
  parse("1 2 3 x 0.5 0.5 0.5 1\n1 2.5 3 4 5 6 7 8 9 0\n1 99999999999 3 4 5 6 7 8 9 0\nnan 1\n");
  parse("");
  EXPECT_EQ(std::memcmp(&built, &RMSCREENFX_records(), sizeof built), 0);
}

TEST_F(ScreenEffects, TheConfigurationSwitchesTheGrainOverTheFile) {
  parse("0 0 0 0 0 0 0 0\n0 40 190 190 190 0 0 0 0 1\n");
  RMSCREENFX_init(nullptr, nullptr);
  EXPECT_EQ(RMSCREENFX_records().grain[0], 0);
  CONFIG_setInt("FILM_GRAIN_ON", 5);
  CONFIG_setInt("FILM_GRAIN_AMOUNT", 90);
  RMSCREENFX_init(nullptr, nullptr);
  EXPECT_EQ(RMSCREENFX_records().grain[0], 1);
  EXPECT_EQ(RMSCREENFX_records().grain[1], 90);
}

TEST_F(ScreenEffects, TheBallMarkerTurnsToTheAimSpinsWithItAndCollapsesOtherwise) {
  WvMatrix m{};
  for (float& v : m.m) v = 3.0f;
  BallMarkerInputs in;
  in.freeKickPhase = 2;
  in.indicators = true;
  in.aimX = 0.0f, in.aimY = 30.0f;  // straight up: a quarter turn about z
  in.position[0] = 100.0f, in.position[1] = 50.0f;
  RMSCREENFX_resetMarker();
  RMSCREENFX_updateBallMarker(in, &m);
  // Spin 0: the rows are the z turn's, scaled by 9, moved to the panel's point.
  EXPECT_NEAR(std::hypot(m.m[0], m.m[1]), 9.0f, 1e-4);
  EXPECT_NEAR(m.m[10], 9.0f, 1e-4);
  EXPECT_EQ(m.m[12], 100.0f);
  EXPECT_EQ(m.m[13], 50.0f);
  EXPECT_EQ(m.m[14], 0.0f);
  EXPECT_FLOAT_EQ(RMSCREENFX_markerSpin(), 3.0f) << "0.1 x the aim's length a frame";
  RMSCREENFX_updateBallMarker(in, &m);
  EXPECT_FLOAT_EQ(RMSCREENFX_markerSpin(), 6.0f);
  const struct {
    const char* why;
    void (*change)(BallMarkerInputs*);
  } collapse[] = {
      {"no free kick", [](BallMarkerInputs* i) { i->freeKickPhase = 0; }},
      {"indicators off", [](BallMarkerInputs* i) { i->indicators = false; }},
      {"a replay", [](BallMarkerInputs* i) { i->replay = true; }},
      {"paused", [](BallMarkerInputs* i) { i->paused = true; }},
  };
  for (const auto& c : collapse) {
    BallMarkerInputs off = in;
    c.change(&off);
    WvMatrix shown{};
    for (float& v : shown.m) v = 2.0f;
    RMSCREENFX_updateBallMarker(off, &shown);
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 3; ++col) EXPECT_EQ(shown.m[row * 4 + col], 0.0f) << c.why;
      EXPECT_EQ(shown.m[row * 4 + 3], 2.0f) << c.why;
    }
  }
  EXPECT_FLOAT_EQ(RMSCREENFX_markerSpin(), 6.0f) << "a collapsed marker does not spin";
}

// The shipped "scfx<model>.txt" of every model: four complete lines, the
// kind's colours, a subtle fog, the grain on at night only and the sky fog off.
TEST(ScreenEffectFiles, EveryModelHasFourCompleteLines) {
  std::vector<std::uint8_t> big;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/be/fx.big", &big, &error)) << error;
  int files = 0;
  for (int stadium = 0; stadium < 43; ++stadium)
    for (int lighting = 0; lighting < 3; ++lighting) {
      const int model = WV_stadiumModelCell(stadium, lighting);
      if (model < 0) continue;
      const std::string name = "scfx" + std::to_string(model) + ".txt";
      std::uint32_t offset = 0, size = 0;
      if (!BIG_findEntry(big.data(), big.size(), name.c_str(), 0, &offset, &size)) continue;
      ++files;
      RMSCREENFX_reset();
      // Every record differs from the built-in one only where the file says
      // so: mark them first, then check that each line replaced its record.
      const std::string marks = "9 9 9 9 9 9 9 9\n9 9 9 9 9 9 9 9 9 9\n9 9 9 9 9 9 9 9 9 9\n9 9\n";
      RMSCREENFX_parse(marks.data(), marks.size());
      RMSCREENFX_parse(reinterpret_cast<const char*>(big.data() + offset), size);
      const ScreenFxRecords& r = RMSCREENFX_records();
      EXPECT_NE(r.fog[1], 9) << name;
      EXPECT_NE(r.grain[1], 9) << name;
      EXPECT_NE(r.skyFog[1], 9) << name;
      EXPECT_NE(r.grainScale[0], 9.0f) << name;
      // Fog on but subtle: none near the camera, and some but at most 15% of
      // its colour on the far stands (about 8000 away from the main camera,
      // a share of 0.32 of its far plane).
      float start = 0, end = 0;
      std::memcpy(&start, &r.fog[4], sizeof start);
      std::memcpy(&end, &r.fog[5], sizeof end);
      EXPECT_EQ(r.fog[0], 1) << name;
      EXPECT_GE(start, 0.1f) << name;
      EXPECT_GT(end, start) << name;
      const float stands = 1.0f - (end - 0.32f) / (end - start);
      EXPECT_GT(stands, 0.02f) << name;
      EXPECT_LE(stands, 0.15f) << name;
      EXPECT_EQ(r.skyFog[0], 0) << name;
      EXPECT_EQ(r.grain[0], WV_skyKind(model) == 3 ? 1 : 0) << name;
    }
  EXPECT_GT(files, 60);
  RMSCREENFX_reset();
}

}  // namespace
