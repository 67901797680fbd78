// Preset files: the writer, the reader's checks, lookups and evaluation, and
// the shipped files.
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "platform/big.h"
#include "platform/containers.h"
#include "present/camera_fixture.h"

namespace camtest {
namespace {

constexpr float kPi = 3.14159265f;

std::vector<std::string> g_reports;
void collect(const char* m) { g_reports.emplace_back(m); }

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST_F(CameraTest, WriterRoundTripAndFramedFieldOfView) {
  CAM_releasePresets();
  // Eye 100 above the focus, framing width 200: 2 atan(1) = a quarter turn.
  loadPresets("framed \"F\" -120 0 0 100 0 -1 -1 1 200 0 30 25 25000\n"
              "offset \"O\" -90 1 10 20 30 1 1 2 3 0 45 26 9000\n");
  ASSERT_EQ(CAM_presetCount(), 2);
  const float focus[3] = {5, 0, 7};
  CameraView* v = CAM_evaluatePreset(CAM_findPreset("F"), focus);
  EXPECT_NEAR(v->fov, 3.14159265f / 2, 1e-5f);
  EXPECT_FLOAT_EQ(v->eye[1], 100.0f);
  EXPECT_EQ(CAM_getPresetKValue(CAM_findPreset("F")), -120);
  v = CAM_evaluatePreset(CAM_findPreset("O"), focus);
  EXPECT_FLOAT_EQ(v->eye[0], 10.0f);
  EXPECT_FLOAT_EQ(v->target[2], 3.0f);
  EXPECT_NEAR(v->fov, 3.14159265f / 4, 1e-6f);
  EXPECT_FLOAT_EQ(v->farPlane, 9000.0f);
  EXPECT_EQ(CAM_getPresetKValue(99), CAM_NO_K_VALUE);
  // An unknown name leaves the shared result as it was.
  EXPECT_EQ(CAM_evaluatePreset(CAM_findPreset("nothing"), focus)->farPlane, 9000.0f);
}

TEST_F(CameraTest, GridWeightsAndTheHeightRaise) {
  CAM_releasePresets();
  loadPresets("grid \"G\" -130 1 2 1\n"
              "  x 0 100\n"
              "  z 0\n"
              "  key 0 200 -400  0 0 0  0 30 25 25000\n"
              "  key 100 400 -400  100 0 0  0 60 25 25000\n"
              "grid \"R\" -130 0 1 1\n  x 0\n  z 0\n  key 0 300 -400  0 0 0  0 30 25 25000\n"
              "grid \"Above\" -130 0 1 1\n  x 0\n  z 0\n  key 0 300 0  0 0 0  0 30 25 25000\n");
  struct Case {
    float x;
    float eyeY;
  } cases[] = {{-50, 200}, {0, 200}, {25, 250}, {100, 400}, {400, 400}};
  for (const Case& c : cases) {
    const float f[3] = {c.x, 0, 0};
    EXPECT_NEAR(CAM_evaluatePreset(CAM_findPreset("G"), f)->eye[1], c.eyeY, 0.01f) << c.x;
  }
  // 228 high: the target rises by 30 x (eye-target over eye-focus, horizontally).
  const float high[3] = {0, 228, 0};
  CameraView* v = CAM_evaluatePreset(CAM_findPreset("R"), high);
  EXPECT_NEAR(v->target[1], 30.0f, 1e-4f);
  // An eye straight above the focus has no ratio: no raise and no NaN.
  v = CAM_evaluatePreset(CAM_findPreset("Above"), high);
  EXPECT_FLOAT_EQ(v->target[1], 0.0f);
}

TEST_F(CameraTest, ANameLookedUpBeforeItsFileArrivedIsFoundAfterwards) {
  CAM_releasePresets();
  EXPECT_EQ(CAM_findPreset("Late"), -1);
  EXPECT_EQ(CAM_findPreset("Late"), -1);  // now cached
  loadPresets("offset \"Late\" -1 0 0 1 1 0 0 0 0 0 30 25 25000\n");
  EXPECT_EQ(CAM_findPreset("Late"), 0);
  EXPECT_EQ(CAM_findPreset(nullptr), -1);
}

TEST_F(CameraTest, NamesOfOneHashAreToldApart) {
  // "aa" and "b@" share their hash (h * 33 + c); the files are written apart.
  ASSERT_EQ(System::HASHTABLE::hash(System::HASHTABLE::kSeed, "aa"),
            System::HASHTABLE::hash(System::HASHTABLE::kSeed, "b@"));
  std::vector<tools::CameraPresetSource> presets;
  std::string error;
  ASSERT_TRUE(tools::parseCameraSource("offset \"aa\" 1 0 0 1 1 0 0 0 0 0 30 25 25000\n"
                                       "offset \"b@\" 2 0 0 1 1 0 0 0 0 0 30 25 25000\n",
                                       "t", &presets, &error));
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(tools::writeCameraPresets(presets, &bytes, &error));
  CAM_releasePresets();
  loadPresets("offset \"aa\" 1 0 0 1 1 0 0 0 0 0 30 25 25000\n");
  loadPresets("offset \"b@\" 2 0 0 1 1 0 0 0 0 0 30 25 25000\n");
  EXPECT_EQ(CAM_getPresetKValue(CAM_findPreset("aa")), 1);
  EXPECT_EQ(CAM_getPresetKValue(CAM_findPreset("b@")), 2);
  EXPECT_EQ(CAM_findPreset("ab"), -1);
}

TEST_F(CameraTest, ReaderSkipsRecordsThatDoNotFitWithAMessage) {
  const std::vector<std::uint8_t> good =
      presetFile("offset \"One\" 1 0 0 1 1 0 0 0 0 0 30 25 25000\n"
                 "grid \"Two\" 2 0 2 1\n  x 0 10\n  z 0\n  key 0 1 1 0 0 0 0 30 25 25000\n  key 0 1 1 0 0 0 0 30 25 25000\n"
                 "offset \"Three\" 3 0 0 1 1 0 0 0 0 0 30 25 25000\n");
  const std::size_t rec0 = 12, rec1 = rec0 + 80 + 48, gridData = rec1 + 80;
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> corrupt;
    std::vector<std::string> kept;
  } cases[] = {
      {"intact", [](std::vector<std::uint8_t>&) {}, {"One", "Two", "Three"}},
      {"header length past the end", [](std::vector<std::uint8_t>& b) { put32(b, 0, 1u << 30); }, {}},
      {"count past the records", [](std::vector<std::uint8_t>& b) { put32(b, 8, 1000); }, {"One", "Two", "Three"}},
      {"data size past the end", [&](std::vector<std::uint8_t>& b) { put32(b, rec1 + 68, 1u << 30); }, {"One"}},
      {"name not terminated", [&](std::vector<std::uint8_t>& b) { std::memset(&b[rec0], 'x', 64); },
       {"Two", "Three"}},
      {"short offset data", [&](std::vector<std::uint8_t>& b) { put32(b, rec0 + 64, 1); }, {"Two", "Three"}},
      {"unknown type", [&](std::vector<std::uint8_t>& b) { put32(b, rec0 + 64, 7); }, {"Two", "Three"}},
      {"grid column count too large", [&](std::vector<std::uint8_t>& b) { put32(b, gridData + 16, 0x40000000); },
       {"One", "Three"}},
      {"grid block count too large", [&](std::vector<std::uint8_t>& b) { put32(b, gridData + 4, 0xFFFFFFFF); },
       {"One", "Three"}},
      {"grid without rows", [&](std::vector<std::uint8_t>& b) { put32(b, gridData + 20, 0); }, {"One", "Three"}},
      {"grid breakpoints descending",
       [&](std::vector<std::uint8_t>& b) {
         const float v = -5.0f;
         std::memcpy(&b[gridData + 36 + 4], &v, 4);
       },
       {"One", "Three"}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.corrupt(bytes);
    std::vector<CamPreset> out;
    g_reports.clear();
    CAMPRESET_parse(bytes.data(), bytes.size(), "t.dat", &out, CAM_PRESET_MAX, collect);
    std::vector<std::string> names;
    for (const CamPreset& p : out) names.push_back(p.name);
    EXPECT_EQ(names, c.kept) << c.what;
    EXPECT_EQ(g_reports.empty(), std::string(c.what) == "intact") << c.what;
  }
  // A truncated file of any length reads nothing outside it.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    std::vector<std::uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<CamPreset> out;
    CAMPRESET_parse(part.data(), part.size(), "t.dat", &out, CAM_PRESET_MAX, nullptr);
  }
}

TEST_F(CameraTest, WriterRefusesBadNamesAndGrids) {
  const std::string longName(64, 'n');
  struct Case {
    std::string source;
    const char* what;
  } cases[] = {
      {"offset \"" + longName + "\" 0 0 0 1 1 0 0 0 0 0 30 25 25000\n", "1 to 63 characters"},
      {"offset \"D\" 0 0 0 1 1 0 0 0 0 0 30 25 25000\noffset \"D\" 0 0 0 1 1 0 0 0 0 0 30 25 25000\n", "hash"},
      {"grid \"G\" 0 0 2 1\n x 5 5\n z 0\n key 0 1 1 0 0 0 0 30 25 25000\n key 0 1 1 0 0 0 0 30 25 25000\n",
       "ascend"},
      {"grid \"G\" 0 0 1 1\n x 0\n z 0\n key 0 99999 1 0 0 0 0 30 25 25000\n", "16 bits"},
      {"grid \"G\" 0 0 1 2\n x 0\n z 0 1\n key 0 1 1 0 0 0 0 30 25 25000\n", "nx * nz keys"},
  };
  for (const Case& c : cases) {
    std::vector<tools::CameraPresetSource> presets;
    std::string error;
    ASSERT_TRUE(tools::parseCameraSource(c.source, "t", &presets, &error)) << error;
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(tools::writeCameraPresets(presets, &bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
  }
  std::vector<tools::CameraPresetSource> presets;
  std::string error;
  EXPECT_FALSE(tools::parseCameraSource("grid \"G\" 0 0 0 1\n", "t", &presets, &error));
  EXPECT_FALSE(tools::parseCameraSource("offset \"unterminated 0\n", "t", &presets, &error));
  EXPECT_FALSE(tools::parseCameraSource("key 1 2 3\n", "t", &presets, &error));
}

// --- The shipped files ------------------------------------------------------------------------

std::vector<std::uint8_t> shippedMember(const char* name) {
  const std::filesystem::path path = std::filesystem::path(KOVA_GAME_DIR) / "data/cmn/be/camera.big";
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> big((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::uint32_t offset = 0, size = 0;
  if (big.empty() || !BIG_findEntry(big.data(), big.size(), name, 0, &offset, &size)) return {};
  return std::vector<std::uint8_t>(big.begin() + offset, big.begin() + offset + size);
}

TEST_F(CameraTest, ShippedFilesHoldEveryNameTheCameraAsksFor) {
  CAM_releasePresets();
  for (const char* file : {"camera.dat", "replay.dat"}) {
    const std::vector<std::uint8_t> bytes = shippedMember(file);
    ASSERT_FALSE(bytes.empty()) << file;
    g_reports.clear();
    std::vector<CamPreset> parsed;
    CAMPRESET_parse(bytes.data(), bytes.size(), file, &parsed, CAM_PRESET_MAX, collect);
    EXPECT_TRUE(g_reports.empty()) << file << ": " << (g_reports.empty() ? "" : g_reports[0]);
    CAM_onPresetFileLoaded(bytes.data(), static_cast<std::int32_t>(bytes.size()), file);
  }
  EXPECT_GE(CAM_presetCount(), 71 + 16);
  // Every name a type and situation asks for, the zones, and the walk-on middles.
  for (int t = 0; t < CAM_TYPES; ++t) {
    CAM_setType(t);
    for (int s = 0; s <= 34; ++s) {
      if (s == 27) continue;
      CAM_setSituation(s, 0);
      for (CamArg a : {CAM_state().layers[2].arg1, CAM_state().layers[2].arg2, CAM_getParam(3)}) {
        const char* name = reinterpret_cast<const char*>(a);
        if (name) {
          EXPECT_GE(CAM_findPreset(name), 0) << name << " (type " << t << ", situation " << s << ")";
        }
      }
    }
  }
  for (const char* zone : {"Demo Pos Goal", "Demo Neg Goal", "Demo Near Sideline", "Focus Throw"})
    EXPECT_GE(CAM_findPreset(zone), 0) << zone;
  EXPECT_EQ(CAM_unknownPresetNames(), 0);
}

// The shipped presets under every type, in open play, at a throw-in, the
// kick-off and the walk-on, at the shipped and at the widest option levels,
// with play at the centre, a touch line, a goal line or a corner (48 beyond
// the lines, as far as the bounds reach) and either side attacking (the
// throw-in camera beside the taker aside, which needs a taker): the
// eye stays in front of the nearest stand front of any stadium (316 past a
// touch line, 412 past a goal line: data-src/stadium), where no stand's rows
// or roof come between it and the pitch. The panoramic eye brought in from
// the near touch line still looks at the play and frames as wide there.
TEST_F(CameraTest, ShippedPresetEyesStayInFrontOfTheStandsWhereverPlayIs) {
  CAM_releasePresets();
  for (const char* file : {"camera.dat", "replay.dat"}) {
    const std::vector<std::uint8_t> bytes = shippedMember(file);
    ASSERT_FALSE(bytes.empty()) << file;
    CAM_onPresetFileLoaded(bytes.data(), static_cast<std::int32_t>(bytes.size()), file);
  }
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  const float places[][3] = {{0, 0, 0},           {hw + 48, 0, 0},         {-(hw + 48), 0, 0},
                             {0, 0, hl + 48},     {0, 0, -(hl + 48)},      {hw + 48, 0, hl + 48},
                             {hw + 48, 0, -(hl + 48)}, {-(hw + 48), 0, hl + 48}, {-(hw + 48), 0, -(hl + 48)}};
  struct Levels {
    int height, zoom;
  };
  CameraState& s = CAM_state();
  int checked = 0;
  for (int t = 0; t < CAM_TYPES; ++t)
    for (int situation : {0, 3, 30, 34})
      for (const Levels lv : {Levels{5, 5}, Levels{10, 0}, Levels{0, 10}})
        for (const auto& at : places)
          for (int side : {1, -1}) {
            CAM_setType(t);
            CAM_setHeightLevel(t, lv.height);
            CAM_setZoomLevel(t, lv.zoom);
            CAM_setSituation(situation, 0);
            s.sideWord = side;
            const CamLayer shot = s.layers[2];
            // The throw-in camera stands beside the taker (none here).
            if (shot.mode == 33 || shot.mode == 34) continue;
            CAM_setShot(0, shot.mode, shot.arg1, shot.arg2);
            setBounds(at[0], at[1], at[2]);
            std::memcpy(g_ball.position, at, sizeof at);
            CameraView v{};
            CAM_evaluateShot(shot.mode, &v, shot.arg1, shot.arg2);
            const std::string where = "type " + std::to_string(t) + " situation " + std::to_string(situation) +
                                      " levels " + std::to_string(lv.height) + "/" + std::to_string(lv.zoom) +
                                      " play at " + std::to_string(at[0]) + ", " + std::to_string(at[2]) +
                                      " side " + std::to_string(side);
            EXPECT_LE(std::fabs(v.eye[0]), hw + 316.0f) << where;
            EXPECT_LE(std::fabs(v.eye[2]), hl + 412.0f) << where;
            EXPECT_GT(v.fov, 0.0f) << where;
            EXPECT_LT(v.fov, kPi * 0.6f) << where;
            ++checked;
          }
  EXPECT_GE(checked, (CAM_TYPES * 4 - 2) * 3 * 9 * 2);

  // The panoramic type at the near touch line, shipped levels: the preset's
  // eye (55 yards out, 30 up) would stand 4488 out, behind every stand.
  CAM_setType(4);
  CAM_setHeightLevel(4, 5);
  CAM_setZoomLevel(4, 5);
  CAM_setSituation(0, 0);
  s.sideWord = 1;
  CAM_setShot(0, 4, CAM_name("Panoramic Pos"), 0);
  setBounds(hw + 48, 0, 0);
  CameraView v{};
  CAM_evaluateShot(4, &v, CAM_name("Panoramic Pos"), 0);
  EXPECT_FLOAT_EQ(v.target[0], hw + 48);
  EXPECT_FLOAT_EQ(v.target[2], 0.0f);
  EXPECT_FLOAT_EQ(v.eye[1], 1440.0f);
  EXPECT_FLOAT_EQ(v.eye[2], 0.0f);
  EXPECT_LT(v.eye[0], hw + 316.0f);
  const float reach = std::sqrt((v.eye[0] - v.target[0]) * (v.eye[0] - v.target[0]) + v.eye[1] * v.eye[1]);
  EXPECT_NEAR(std::tan(v.fov * 0.5f) * reach, std::tan(20.0f * kPi / 180.0f) * std::hypot(2640.0f, 1440.0f), 0.5f);
  EXPECT_NEAR(v.heading, kPi * 0.5f, 1e-5f);
}

}  // namespace
}  // namespace camtest
