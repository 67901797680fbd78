// The particle effects: the emission arithmetic (carry, one per step, glare
// facing, distance fade, colours), the module over effect files made by the
// writer (warm-up, frozen haze groups, durations, spawn points and their
// offsets, texture frames, the groups each pass draws by the camera), the
// checks of a damaged file, and the shipped files of every stadium model.
#include "scene/effects/particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/particle.h"
#include "platform/crtrand.h"
#include "platform/big.h"
#include "platform/memory.h"
#include "port/addr32.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/setup/wv_setup.h"
#include "tools/chunk_tree.h"
#include "tools/fileutil.h"
#include "tools/fme_writer.h"

namespace {

using Effects::FumeLayerDef;

// A file in memory below 4 GB (the chunk tree keeps 32-bit pointers).
struct LowFile {
  void* block = nullptr;
  std::size_t size = 0;
  explicit LowFile(const std::vector<std::uint8_t>& bytes) : size(bytes.size()) {
    block = port::lowAlloc(size);
    std::memcpy(block, bytes.data(), size);
  }
  ~LowFile() { port::lowFree(block, size); }
  LowFile(const LowFile&) = delete;
  LowFile& operator=(const LowFile&) = delete;
};

// The platform heap the shape writer draws on, for a test's time.
struct Heap {
  bool owned = MEM_initDefault() != 0;
  ~Heap() {
    if (owned) MEM_teardown();
  }
};

std::vector<std::uint8_t> effectFile(const std::string& source, const tools::StadiumPlaces& places = {}) {
  tools::EffectSource parsed;
  std::string error;
  EXPECT_TRUE(tools::parseEffectSource(source, "test", &parsed, &error)) << error;
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(tools::writeEffectFile(parsed, places, 2, &out, &error)) << error;
  return out;
}

SceneCamera g_camera{};
bool g_haveCamera = true;
std::int32_t g_situation = -1, g_cameraType = -1;

class Particles : public testing::Test {
 protected:
  void SetUp() override {
    services_ = SCENE_services();
    services_.cameraView = [](SceneCamera* out) {
      *out = g_camera;
      return g_haveCamera;
    };
    services_.cameraType = [] { return g_cameraType; };
    SCENE_setServices(&services_);
    RMPARTICLES_setCameraSituationQuery([] { return g_situation; });
    // The camera 3000 units south of the origin looking north along -z.
    g_camera = SceneCamera{{0.0f, 0.0f, 3000.0f}, 0.0f, 0.0f, 0.0f, 1.0f, 10.0f, 20000.0f};
    g_haveCamera = true;
    g_situation = g_cameraType = -1;
    FX_generator().seed(1);
  }
  void TearDown() override {
    RMPARTICLES_shutdown();
    RMPARTICLES_setCameraSituationQuery(nullptr);
    SCENE_setServices(nullptr);
  }
  // Sets the module up with the file (kept by the fixture).
  void start(const std::vector<std::uint8_t>& bytes) {
    file_ = std::make_unique<LowFile>(bytes);
    RMPARTICLES_setFile(file_->block, static_cast<std::int32_t>(file_->size));
    RMPARTICLES_init();
  }
  std::vector<Particle> live(int group) {
    std::int32_t n = 0;
    const Particle* p = RMPARTICLES_groupParticles(group, &n);
    return p ? std::vector<Particle>(p, p + n) : std::vector<Particle>{};
  }

  Heap heap_;
  SceneServices services_{};
  std::unique_ptr<LowFile> file_;
};

FumeLayerDef layer(float lifetime, std::int32_t population, std::uint32_t flags = 0) {
  FumeLayerDef d{};
  d.lifetime = lifetime;
  d.population = population;
  d.flags = flags;
  return d;
}

TEST(ParticleArithmetic, EmissionCarriesFractionsAndOnePerStepIgnoresThePopulation) {
  // 20 alive over 1 s at 60 steps a second: a third of a particle a step.
  float carry = 0.0f;
  int total = 0, most = 0;
  std::vector<int> steps;
  for (int s = 0; s < 60; ++s) {
    const int n = RMPARTICLES_emissionCount(layer(1.0f, 20), 0.0f, &carry);
    total += n;
    most = std::max(most, n);
    if (s < 6) steps.push_back(n);
  }
  EXPECT_EQ(total, 20);
  EXPECT_EQ(most, 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 1), 2) << "one every third step";
  // The extra glare count adds to the population.
  carry = 0.0f;
  EXPECT_EQ(RMPARTICLES_emissionCount(layer(0.5f, 30), 30.0f, &carry), 2);
  EXPECT_FLOAT_EQ(carry, 0.0f);
  // One per step whatever the population, the carry cleared.
  carry = 0.75f;
  EXPECT_EQ(RMPARTICLES_emissionCount(layer(1.0f, 5000, Effects::FME_ONE_PER_STEP), 0.0f, &carry), 1);
  EXPECT_EQ(carry, 0.0f);
  // No lifetime: nothing, and the carry stays.
  carry = 0.5f;
  EXPECT_EQ(RMPARTICLES_emissionCount(layer(0.0f, 100), 0.0f, &carry), 0);
  EXPECT_FLOAT_EQ(carry, 0.5f);
}

TEST(ParticleArithmetic, GlareFacingDistanceFadeAndColours) {
  const struct {
    float threshold, cosine, factor;
  } facing[] = {{0.9f, 1.0f, 1.0f}, {0.9f, -1.0f, 1.0f}, {0.9f, 0.9f, 0.0001f / 0.1001f}, {0.9f, 0.8999f, 0.0f},
                {0.9f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.5001f / 1.0001f}};
  for (const auto& c : facing)
    EXPECT_NEAR(RMPARTICLES_facingFactor(c.threshold, c.cosine), c.factor, 1e-4) << c.threshold << " " << c.cosine;
  RMPARTICLES_setFadeDistances(1000.0f, 1200.0f);
  EXPECT_FLOAT_EQ(RMPARTICLES_distanceFade(1100.0f), 0.5f);
  EXPECT_FLOAT_EQ(RMPARTICLES_distanceFade(900.0f), 0.0f);
  EXPECT_FLOAT_EQ(RMPARTICLES_distanceFade(1300.0f), 1.0f);
  RMPARTICLES_setFadeDistances(500.0f, 500.0f);  // far not beyond near: kept as it was
  EXPECT_FLOAT_EQ(RMPARTICLES_distanceFade(1100.0f), 0.5f);
  FumeLayerDef d{};
  const std::uint8_t red[4] = {255, 0, 0, 255}, grey[4] = {100, 100, 100, 0};
  std::memcpy(d.keys[0].rgba, red, 4);
  std::memcpy(d.keys[1].rgba, grey, 4);
  std::uint32_t start = 0, end = 0;
  RMPARTICLES_colours(d, 0.7f, &start, &end);
  EXPECT_EQ(start, 0xFEFE0000u) << "each byte times 255, shifted right by 8";
  EXPECT_EQ(end, 0x00636363u);
  d.brightnessVariation = 0.5f;
  RMPARTICLES_colours(d, 1.0f, &start, &end);  // b = 127
  EXPECT_EQ(start, 0x7E7E0000u);
  d.brightnessVariation = 4.0f;  // more than all the brightness: black, not a wrapped byte
  RMPARTICLES_colours(d, 1.0f, &start, &end);
  EXPECT_EQ(start, 0u);
}

TEST(ParticleArithmetic, TheRandomTablesAreFilledOnceAndWalkedFromTheSecondEntry) {
  FX_generator().seed(5);
  FXRAND_init();
  float low = 1.0f, high = -1.0f, unitLow = 1.0f, unitHigh = 0.0f;
  std::vector<float> first;
  for (int i = 0; i < 1000; ++i) {
    const float s = FXRAND_signed(), u = FXRAND_unit();
    if (i < 3) first.push_back(s);
    low = std::min(low, s), high = std::max(high, s);
    unitLow = std::min(unitLow, u), unitHigh = std::max(unitHigh, u);
  }
  EXPECT_GE(low, -1.0f);
  EXPECT_LT(low, -0.9f);
  EXPECT_LT(high, 1.0f);
  EXPECT_GT(high, 0.9f);
  EXPECT_GE(unitLow, 0.0f);
  EXPECT_LT(unitHigh, 1.0f);
  // After 1000 draws the walk is back where it began.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FXRAND_signed(), first[static_cast<std::size_t>(i)]);
}

const char* kSteady = R"(
layer steady
  type 1
  lifetime 1
  population 60
  colour 0xFFFFFFFF 0xFFFFFF00
  points one
end
)";

TEST_F(Particles, TheFirstPassWarmsUpFiftyStepsAndLaterPassesStepOnce) {
  tools::StadiumPlaces places;
  places.lamps = {{0.0f, 0.0f, 0.0f}};
  start(effectFile(std::string(kSteady) + "place steady at lamps\n", places));
  ASSERT_EQ(RMPARTICLES_stats().emitters, 1);
  RMPARTICLES_renderPass(1);
  RmParticlesStats s = RMPARTICLES_stats();
  EXPECT_TRUE(s.warmed);
  EXPECT_EQ(s.warmUp, 51) << "50 steps, then counted";
  EXPECT_EQ(s.live[2], 50) << "one a step for 50 steps";
  RMPARTICLES_renderPass(2);
  EXPECT_EQ(RMPARTICLES_stats().live[2], 50) << "pass 2 only draws";
  EXPECT_EQ(RMPARTICLES_stats().warmUp, 52);
  RMPARTICLES_renderPass(1);
  EXPECT_EQ(RMPARTICLES_stats().live[2], 51);
  EXPECT_EQ(RMPARTICLES_stats().moved, 50) << "the older ones moved once";
}

TEST_F(Particles, HazeGroupsStopAfterTheWarmUp) {
  const char* haze = R"(
layer drift
  type 4
  lifetime 2
  population 120
  speed 100
  colour 0xFFFFFFFF 0xFFFFFF00
  points one
end
place drift at lamps
)";
  tools::StadiumPlaces places;
  places.lamps = {{0.0f, 0.0f, 0.0f}};
  start(effectFile(haze, places));
  RMPARTICLES_renderPass(1);
  const std::vector<Particle> before = live(5);
  ASSERT_EQ(before.size(), 50u);
  for (int i = 0; i < 200; ++i) RMPARTICLES_renderPass(1);  // past every lifetime
  const std::vector<Particle> after = live(5);
  ASSERT_EQ(after.size(), before.size()) << "no new ones, none expired";
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].position[1], before[i].position[1]);
}

TEST_F(Particles, ADurationEmitsItsStepsThenLingers199StepsAndEndlessStays) {
  const char* source = R"(
layer short
  type 1
  lifetime 0.1
  duration 3
  flags oneperstep
  points one
end
layer endless
  type 1
  lifetime 0.1
  flags oneperstep
  points one
end
place short at origin
place endless at origin
)";
  start(effectFile(source));
  ASSERT_EQ(RMPARTICLES_stats().emitters, 2);
  RMPARTICLES_renderPass(1);  // 50 steps: the short one emitted 3 and waits
  EXPECT_EQ(RMPARTICLES_stats().emitters, 2);
  int steps = 50;
  while (RMPARTICLES_stats().emitters == 2 && steps < 400) {
    RMPARTICLES_renderPass(1);
    ++steps;
  }
  EXPECT_EQ(steps, 3 + 199) << "deleted when its counter reaches -1";
  EXPECT_EQ(RMPARTICLES_stats().emitters, 1);
  for (int i = 0; i < 300; ++i) RMPARTICLES_renderPass(1);
  EXPECT_EQ(RMPARTICLES_stats().emitters, 1);
}

TEST_F(Particles, SpawnPointsOffsetsFramesAndOwnCopiesPerEmitter) {
  tools::StadiumPlaces places;
  places.lamps = {{100.0f, 200.0f, 300.0f}, {-100.0f, 50.0f, 0.0f}};
  places.seats = {{10.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}};
  const char* source = R"(
layer single
  type 1
  lifetime 10
  flags oneperstep
  offset 40 40 40
  frames 2
  points one
end
layer pair
  type 5
  lifetime 10
  flags oneperstep randomframe
  offset 40 0 0
  frames 1 2 3
  points seats 2
end
place single at lamps
place pair at origin
)";
  start(effectFile(source, places));
  RMPARTICLES_renderPass(1);
  // One point: each particle at its emitter's point, no offset; the two
  // emitters of the layer kept their own points.
  int atFirst = 0, atSecond = 0;
  for (const Particle& p : live(3)) {
    atFirst += p.position[0] == 100.0f && p.position[1] == 200.0f && p.position[2] == 300.0f;
    atSecond += p.position[0] == -100.0f && p.position[1] == 50.0f && p.position[2] == 0.0f;
    EXPECT_FLOAT_EQ(p.u, 0.0f + 1.0f / 512.0f) << "cell 2";
    EXPECT_FLOAT_EQ(p.v, 0.5f + 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(p.extent, 0.5f - 1.0f / 256.0f);
  }
  EXPECT_EQ(atFirst, 50);
  EXPECT_EQ(atSecond, 50);
  // Two points: both offset, by up to twice the offset, along x only.
  int offset = 0;
  std::vector<float> us;
  for (const Particle& p : live(6)) {
    const float dx = std::min(std::fabs(p.position[0] - 10.0f), std::fabs(p.position[0] - 20.0f));
    offset += p.position[0] != 10.0f && p.position[0] != 20.0f;
    EXPECT_LE(dx, 80.0f + 10.0f);
    EXPECT_EQ(p.position[1], 0.0f);
    us.push_back(p.u);
  }
  EXPECT_EQ(live(6).size(), 100u) << "two points a step";
  EXPECT_GT(offset, 90);
  EXPECT_NE(std::count(us.begin(), us.end(), us.front()), static_cast<long>(us.size())) << "random frames";
}

// Layers tied by their names: the rain layer is placed only while it rains,
// the goal layer not at the start but on each goal, where its emitter runs
// its duration and goes; a grid of points spreads the rain over its area.
TEST_F(Particles, RainIsPlacedInRainOnlyAndGoalLayersOnEachGoal) {
  const char* source = R"(
layer plain
  type 1
  lifetime 10
  flags oneperstep
  points one
end
layer fx_rain_streaks
  type 2
  lifetime 10
  flags oneperstep
  points grid 2 3 400 600 1000
end
layer fx_goal_confetti
  type 3
  lifetime 10
  duration 3
  flags oneperstep
  points one
end
place plain at origin
place fx_rain_streaks at origin
place fx_goal_confetti at origin
)";
  const std::vector<std::uint8_t> bytes = effectFile(source);
  const std::int32_t raining = g_sceneVars.general.bRaining;
  for (const std::int32_t rain : {0, 1}) {
    SCOPED_TRACE(rain);
    g_sceneVars.general.bRaining = rain;
    start(bytes);
    EXPECT_EQ(RMPARTICLES_stats().emitters, 1 + rain);
    RMPARTICLES_renderPass(1);
    // Six grid corners a step over 50 warm-up steps, 1000 up, within the
    // 400 x 600 area centred on the emitter.
    const std::vector<Particle> streaks = live(7);
    EXPECT_EQ(streaks.size(), rain ? 300u : 0u);
    std::vector<std::pair<float, float>> corners;
    for (const Particle& p : streaks) {
      EXPECT_EQ(p.position[1], 1000.0f);
      corners.emplace_back(std::round(p.position[0]), std::round(p.position[2]));
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    if (rain) {
      EXPECT_EQ(corners, (std::vector<std::pair<float, float>>{
                             {-200, -300}, {-200, -100}, {-200, 100}, {0, -300}, {0, -100}, {0, 100}}));
    }
    // A goal places the goal layer: it emits three steps, then lingers and goes.
    RMPARTICLES_onGoal(36, nullptr);
    EXPECT_EQ(RMPARTICLES_stats().emitters, 2 + rain);
    for (int step = 0; step < 3; ++step) RMPARTICLES_renderPass(1);
    EXPECT_EQ(live(7).size(), rain ? 300u : 3u) << "the rain filled the group's 300 already";
    for (int step = 0; step < 200; ++step) RMPARTICLES_renderPass(1);
    EXPECT_EQ(RMPARTICLES_stats().emitters, 1 + rain);
    RMPARTICLES_shutdown();
  }
  g_sceneVars.general.bRaining = raining;
}

TEST_F(Particles, FarParticlesKeepTheirAlphaNearOnesFadeAndTheCameraIsKeptWithoutAView) {
  tools::StadiumPlaces places;
  places.lamps = {{0.0f, 0.0f, 1900.0f}, {0.0f, 0.0f, 0.0f}};  // 1100 and 3000 units from the camera
  // One a step living half a second: 30 alive for each lamp.
  start(effectFile(R"(
layer steady
  type 1
  lifetime 0.5
  population 30
  colour 0xFFFFFFFF 0xFFFFFF00
  points one
end
place steady at lamps
)", places));
  RMPARTICLES_renderPass(1);
  g_haveCamera = false;
  g_camera.eye[2] = 0.0f;  // not seen: the last view stays
  RMPARTICLES_renderPass(1);
  int half = 0, full = 0;
  for (const Particle& p : live(3)) {
    if (p.position[2] == 1900.0f) half += (p.startColour >> 24) == 127u;  // trunc(254 x 0.5)
    else full += (p.startColour >> 24) == 254u;
  }
  // Had the eye moved to the origin, the newest at 1900 would be unfaded.
  EXPECT_EQ(half, 30);
  EXPECT_EQ(full, 30);
}

TEST_F(Particles, EachPassDrawsItsGroupsByTheCamera) {
  const char* source = R"(
layer glow
  type 0
  lifetime 1
  flags oneperstep
  points one
end
layer dust
  type 1
  lifetime 1
  flags oneperstep
  points one
end
layer rain
  type 2
  lifetime 1
  flags oneperstep
  points one
end
place glow at lamps
place dust at lamps
place rain at lamps
)";
  tools::StadiumPlaces places;
  places.lamps = {{500.0f, 0.0f, 0.0f}, {-500.0f, 0.0f, 0.0f}};
  start(effectFile(source, places));
  constexpr int G1 = 1, G2 = 2, G3 = 4, G7 = 64;
  const struct {
    std::int32_t situation, type;
    bool pass1All, pass2;
    int pass1, pass2Groups;
  } cases[] = {
      {-1, -1, false, true, G7, G1 | G2 | G3},
      {5, 3, true, true, G1 | G2 | G3 | G7, G1 | G2 | G3},
      {30, 0, false, true, G7, G3},      // neither floodlight group
      {34, 0, false, true, G7, G3},
      {0, 3, false, true, G7, G2 | G3},  // group 1 never at situation 0
      {0, 2, false, true, G7, G3},       // nor group 2 for a close camera type
      {3, 0, false, true, G7, G1 | G3},
      {7, 0, false, false, G7, 0},       // pass 2 switched off
  };
  for (const auto& c : cases) {
    g_situation = c.situation, g_cameraType = c.type;
    RMPARTICLES_enablePass1Layers(c.pass1All ? 1 : 0);
    RMPARTICLES_enablePass2(c.pass2 ? 1 : 0);
    RMPARTICLES_renderPass(1);
    EXPECT_EQ(RMPARTICLES_stats().drawnGroups, c.pass1) << c.situation << " " << c.type;
    RMPARTICLES_renderPass(2);
    EXPECT_EQ(RMPARTICLES_stats().drawnGroups, c.pass2Groups) << c.situation << " " << c.type;
  }
  // The lamp at +x feeds group 1, the one at -x group 2.
  EXPECT_GT(live(1).size(), 0u);
  EXPECT_GT(live(2).size(), 0u);
  for (const Particle& p : live(1)) EXPECT_GT(p.position[0], 0.0f);
  for (const Particle& p : live(2)) EXPECT_LT(p.position[0], 0.0f);
}

TEST_F(Particles, UnknownTypesFlaresAndExcessEmittersAreLeftOut) {
  // Type 7 has no group: built by hand, since the writer refuses it.
  tools::ChunkNode root;
  root.id = tools::chunkTag("FME ");
  const auto addLayer = [&](const char* name, std::int32_t type, std::int32_t frames) {
    tools::ChunkNode* n = root.add(tools::chunkTag("LAYR"));
    n->data(tools::chunkTag("Name"), std::vector<std::uint8_t>(name, name + std::strlen(name) + 1));
    FumeLayerDef d = layer(1.0f, 60, Effects::FME_ONE_PER_STEP);
    d.spawnProbability = 1.0f;
    d.type = type;
    d.frameCount = frames;
    std::vector<std::uint8_t> data(Effects::FME_LAYER_BYTES);
    Effects::FME_encodeLayer(d, data.data());
    n->data(tools::chunkTag("DATA"), data);
    std::vector<std::uint8_t> mesh(16, 0);
    const float one = 1.0f;
    std::memcpy(mesh.data(), &one, 4);
    n->data(tools::chunkTag("MESH"), mesh);
  };
  addLayer("odd", 7, 1);
  addLayer("many_frames", 1, 9);
  addLayer("fx_flare.north", 1, 1);
  std::uint32_t n = 0;
  const auto place = [&](const char* name) {
    std::vector<std::uint8_t> em(Effects::FME_EMITTER_BYTES, 0);
    std::memcpy(em.data(), name, std::strlen(name));
    root.data(tools::chunkIndexed("EM", n++), em);
  };
  place("odd");
  place("FX_FLARE.north");
  place("nothing_by_this_name");
  for (int i = 0; i < 520; ++i) place("MANY_FRAMES");
  start(tools::serialiseChunkTree(root));
  EXPECT_EQ(RMPARTICLES_stats().emitters, Effects::FME_MAX_EMITTERS);
  RMPARTICLES_renderPass(1);
  EXPECT_EQ(RMPARTICLES_stats().live[2], 100) << "the group's capacity";
}

TEST_F(Particles, ParticlesOutliveTheirEmitter) {
  const char* source = R"(
layer long
  type 1
  lifetime 20
  duration 2
  flags oneperstep
  speed 10
  points one
end
place long at origin
)";
  start(effectFile(source));
  for (int i = 0; i < 260; ++i) RMPARTICLES_renderPass(1);
  EXPECT_EQ(RMPARTICLES_stats().emitters, 0);
  ASSERT_EQ(live(3).size(), 2u);
  const float y = live(3)[0].position[1];
  RMPARTICLES_renderPass(1);  // their owner is gone: they stay where they are
  EXPECT_EQ(live(3)[0].position[1], y);
  EXPECT_EQ(live(3)[0].owner, nullptr);
}

// Damaged files: each is refused naming its field.
TEST(EffectFiles, DamagedFilesAreRefusedNamingTheField) {
  Heap heap;
  const auto good = [] {
    tools::StadiumPlaces places;
    places.lamps = {{0.0f, 0.0f, 0.0f}};
    return effectFile(std::string(kSteady) + "place steady at lamps\n", places);
  };
  {
    LowFile f(good());
    char fault[96] = {};
    EXPECT_TRUE(Effects::FME_prepare(f.block, f.size, fault, sizeof fault)) << fault;
  }
  // Cases on the tree built in memory.
  const struct {
    const char* what;
    const char* fault;
    void (*damage)(tools::ChunkNode& root);
  } cases[] = {
      {"short emitter", "EM size 0", [](tools::ChunkNode& r) { r.entries.back().second->resize(40); }},
      {"unterminated emitter name", "EM name 0",
       [](tools::ChunkNode& r) { std::memset(r.entries.back().second->data(), 'a', 32); }},
      {"no layer name", "layer Name 0", [](tools::ChunkNode& r) { r.nodes[0]->entries.erase(r.nodes[0]->entries.begin()); }},
      {"short definition", "layer DATA 0", [](tools::ChunkNode& r) { r.nodes[0]->entries[1].second->resize(200); }},
      {"points past the entry", "layer MESH points 0",
       [](tools::ChunkNode& r) {
         const float many = 3.0f;
         std::memcpy(r.nodes[0]->entries[2].second->data(), &many, 4);
       }},
      {"a negative count", "layer MESH count 0",
       [](tools::ChunkNode& r) {
         const float negative = -1.0f;
         std::memcpy(r.nodes[0]->entries[2].second->data(), &negative, 4);
       }},
      {"a broken texture", "TEXR", [](tools::ChunkNode& r) { r.entries[0].second->resize(30); }},
  };
  tools::EffectSource parsed;
  std::string error;
  ASSERT_TRUE(tools::parseEffectSource(kSteady, "test", &parsed, &error)) << error;
  for (const auto& c : cases) {
    // The good file's tree without its texture (an untextured file is
    // accepted), then the damage.
    tools::ChunkNode root;
    root.id = tools::chunkTag("FME ");
    std::vector<std::uint8_t> em(Effects::FME_EMITTER_BYTES, 0);
    std::memcpy(em.data(), "steady", 6);
    root.data(tools::chunkIndexed("EM", 0), em);
    tools::ChunkNode* n = root.add(tools::chunkTag("LAYR"));
    n->data(tools::chunkTag("Name"), std::vector<std::uint8_t>{'s', 't', 'e', 'a', 'd', 'y', 0});
    std::vector<std::uint8_t> data(Effects::FME_LAYER_BYTES);
    Effects::FME_encodeLayer(parsed.layers[0].def, data.data());
    n->data(tools::chunkTag("DATA"), data);
    std::vector<std::uint8_t> mesh(16, 0);
    const float one = 1.0f;
    std::memcpy(mesh.data(), &one, 4);
    n->data(tools::chunkTag("MESH"), mesh);
    {
      LowFile f(tools::serialiseChunkTree(root));
      char fault[96] = {};
      ASSERT_TRUE(Effects::FME_prepare(f.block, f.size, fault, sizeof fault)) << fault;
    }
    if (std::string(c.fault) == "TEXR") root.entries.insert(root.entries.begin(), {tools::chunkTag("TEXR"), std::make_unique<std::vector<std::uint8_t>>(64, 0)});
    c.damage(root);
    LowFile f(tools::serialiseChunkTree(root));
    char fault[96] = {};
    EXPECT_FALSE(Effects::FME_prepare(f.block, f.size, fault, sizeof fault)) << c.what;
    EXPECT_STREQ(fault, c.fault) << c.what;
  }
  // A cut file and a tree that points outside itself.
  const std::vector<std::uint8_t> whole = good();
  for (std::size_t cut : {std::size_t{8}, std::size_t{40}, whole.size() / 2}) {
    LowFile f(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    char fault[96] = {};
    EXPECT_FALSE(Effects::FME_prepare(f.block, f.size, fault, sizeof fault)) << cut;
  }
}

// The effect source's mistakes, each refused with its line.
TEST(EffectFiles, TheWriterRefusesABadSourceNamingItsLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"texture 48\n", "src:1: the texture size is a power of two from 16 to 256"},
      {"layer a\n  type 6\nend\n", "src:2: bad type"},
      {"layer a\n  flags sparkle\nend\n", "src:2: bad flags"},
      {"layer a\n  probability 1.5\nend\n", "src:2: bad probability"},
      {"layer a\n  frames 0 1 2 3 0 1\nend\n", "src:2: bad frames"},
      {"layer a\n  colour 0xFFFFFF 0xFFFFFFFF\nend\n", "src:2: bad colour"},
      {"layer a\n  points seats 1\nend\n", "src:2: bad points"},
      {"layer a\n  points grid 1 1 100 100 10\nend\n", "src:2: bad points"},
      {"layer a\n  points grid 2 2 0 100 10\nend\n", "src:2: bad points"},
      {"layer a\n  speed fast\nend\n", "src:2: bad speed"},
      {"layer a\n  glow 1\nend\n", "src:2: unknown layer field glow"},
      {"layer a\n  type 1\n", "src: layer a has no end"},
      {"layer a\nend\nlayer a\nend\n", "src:3: layer listed twice: a"},
      {"place b at origin\n", "src:1: no layer named b"},
      {"layer a\nend\nplace a at sky\n", "src:3: expected: place NAME at lamps|origin [lighting L...]"},
      {"layer a\nend\nplace a at lamps lighting 3\n", "src:3: a lighting is 0, 1 or 2"},
  };
  for (const auto& c : cases) {
    tools::EffectSource parsed;
    std::string error;
    EXPECT_FALSE(tools::parseEffectSource(c.text, "src", &parsed, &error)) << c.text;
    EXPECT_EQ(error.substr(0, std::strlen(c.message)), c.message) << c.text;
  }
}

// Every shipped stadium model has an effect file the module accepts; night
// models place the floodlight glow and haze at each lamp and the flashes in
// the stands, day models place nothing (it does not rain); a goal places
// its confetti and streamers in every one.
TEST(EffectFiles, EveryShippedModelHasAnAcceptedFile) {
  std::vector<std::uint8_t> big;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/be/fx.big", &big, &error)) << error;
  int files = 0, night = 0;
  for (int stadium = 0; stadium < 43; ++stadium)
    for (int lighting = 0; lighting < 3; ++lighting) {
      const int model = WV_stadiumModelCell(stadium, lighting);
      if (model < 0) continue;
      char name[32];
      std::snprintf(name, sizeof name, "fx%02d.fme", model);
      std::uint32_t offset = 0, size = 0;
      if (!BIG_findEntry(big.data(), big.size(), name, 0, &offset, &size)) continue;
      ++files;
      LowFile f(std::vector<std::uint8_t>(big.begin() + offset, big.begin() + offset + size));
      char fault[96] = {};
      ASSERT_TRUE(Effects::FME_prepare(f.block, f.size, fault, sizeof fault)) << name << ": " << fault;
      RMPARTICLES_setFile(f.block, static_cast<std::int32_t>(f.size));
      RMPARTICLES_init();
      const int emitters = RMPARTICLES_stats().emitters;
      if (lighting == 2) {
        EXPECT_EQ(emitters, 4 + 4 + 1) << name;
        ++night;
      } else {
        EXPECT_EQ(emitters, 0) << name;
      }
      // A goal adds the confetti in three colours and the streamers.
      RMPARTICLES_celebrate();
      EXPECT_EQ(RMPARTICLES_stats().emitters, emitters + 4) << name;
      RMPARTICLES_shutdown();
    }
  EXPECT_GT(files, 60);
  EXPECT_GT(night, 20);
}

}  // namespace
