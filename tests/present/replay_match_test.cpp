// Replays in a headless match on the shipped data: the recorder records every
// tick, a goal's replay picks its script from the log, seeks, plays at its
// speeds, cuts to the angles of "replay.dat", sketches the move and lets play
// resume; the full-time reel plays the stored highlight twice; one seed twice
// records the same frames.
#include <filesystem>

#include "match/match_fixture.h"
#include "platform/big.h"
#include "present/camera_core.h"
#include "present/camera_presets.h"
#include "present/director.h"
#include "present/director_state.h"
#include "present/replay_highlights.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "present/director.h"
#include "scene/core/sgr.h"
#include "scene/effects/sketchpad.h"

namespace matchtest {
namespace {

std::vector<std::uint8_t> shippedMember(const char* archive, const char* name) {
  const std::vector<std::uint8_t> big = readBytes(std::filesystem::path(KOVA_GAME_DIR) / "data/cmn/be" / archive);
  std::uint32_t offset = 0, size = 0;
  if (big.empty() || !BIG_findEntry(big.data(), big.size(), name, 0, &offset, &size)) return {};
  return std::vector<std::uint8_t>(big.begin() + offset, big.begin() + offset + size);
}

std::vector<int> g_events;
void onEvent(int id, const void*) { g_events.push_back(id); }
int count(int id) {
  int n = 0;
  for (int e : g_events) n += e == id;
  return n;
}

class ReplayMatchTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    CHOREO_setKValue(-130);
    CAM_releasePresets();
    for (const char* file : {"camera.dat", "replay.dat"}) {
      const std::vector<std::uint8_t> bytes = shippedMember("camera.big", file);
      ASSERT_FALSE(bytes.empty()) << file;
      CAM_onPresetFileLoaded(bytes.data(), static_cast<std::int32_t>(bytes.size()), file);
    }
    SKETCHPAD_create();
    // A camera straight above the pitch, 4000 up: the sketch's marks land on the screen.
    const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -4000, 1};
    SGR_setViewMatrix(view);
    SGR_setPerspective(60.0f, 20.0f, 20000.0f);
    g_events.clear();
  }
  void TearDown() override {
    REPLAYSCRIPT_stop();
    REPLAYSCRIPT_reset(false);
    REPLAYSCRIPT_load(nullptr, 0);
    REP_shutdown();
    CAM_shutdown();
    std::memset(static_cast<void*>(&CAM_state()), 0, sizeof(CameraState));
    CHOREO_setKValue(-130);
    SKETCHPAD_destroy();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setViewMatrix(identity);
    SGR_setPerspective(22.5f, 20.0f, 17500.0f);
    HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
    MatchEnvironment::TearDown();
  }
  // The match as the game flow starts it: the recorder at back-end entry, the
  // camera, the director (which loads "replayz.bin"; here it comes from the
  // shipped archive), then every tick recorded after the camera's step.
  void start(std::uint32_t seed) {
    REP_init(Pres::REP_GAME_BUFFER);
    startMatch(seed);
    CAM_init();
    WV_setupMatchScene();  // with the match's pitch, as the game flow sets the scene up
    const std::vector<std::uint8_t> scripts = shippedMember("camera.big", "replayz.bin");
    ASSERT_TRUE(REPLAYSCRIPT_load(scripts.data(), scripts.size()));
    for (int id : {124, 125, 131, 132, 160}) MATCHEVENT_register(id, 20, onEvent);
  }
  static void tick() {
    CHOREO_update(1);
    MATCH_step(1 << 16);
    REP_recordTick();
  }
  // A presentation step while the match stands.
  static void presentationStep() {
    CHOREO_update(1);
    REP_recordTick();
  }
  static bool busy() { return CHOREO_getChannel(0)->active != 0 || CHOREO_getChannel(1)->active != 0; }
  static void logFor(PlayerRecord* p, int category, int tick) {
    Pres::HighlightLogEntry e{};
    ASSERT_TRUE(HIGHLIGHTLOG_addEvent(&e, category, tick, p));
    e.zones = 0xFFFFFFFF;
    HIGHLIGHTLOG_append(&Pres::g_highlightLog, e);
  }
};

TEST_F(ReplayMatchTest, AGoalsReplayIsScriptedAndTheReelPlaysItTwice) {
  start(7);
  for (int i = 0; i < 1000 && g_matchState.phase != 9; ++i) tick();
  ASSERT_EQ(g_matchState.phase, 9);
  for (int i = 0; i < 500; ++i) tick();
  ASSERT_GT(REP_recordCount(), 400);
  // A cross and a goal of side 0, then the game phase after a goal.
  const int now = g_clock.frameCounter;
  PlayerRecord* crosser = g_teams[0].players[7];
  PlayerRecord* scorer = g_teams[0].players[9];
  HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
  logFor(crosser, 11, now - 120);
  logFor(scorer, 0, now - 20);
  const MatchState saved = g_matchState;
  g_matchState.phase = 13;
  g_matchState.scorer = scorer;
  g_choreo.highlightRequest = HighlightRequest{180, 80, 5, 0, static_cast<std::int16_t>(g_teams[1].direction)};
  const int recordsBefore = REP_recordCount();
  CHOREO_queueSequence(44, 0);  // the goal's replay: save the highlight, play the replay
  bool sawPlaying = false;
  std::int32_t category = -1;
  std::vector<std::string> angles;  // the replay angles cut to, in order
  bool arrow = false;               // the cross, sketched as an orange arrow
  for (int i = 0; i < 4000 && busy(); ++i) {
    presentationStep();
    const SGSM::SketchPad& pad = *SKETCHPAD_get();
    for (int k = 0; k < pad.used; ++k) arrow = arrow || pad.strokes[k].colour()[2] == 164.0f / 255;
    if (REP_isPlaying()) {
      sawPlaying = true;
      category = REPLAYSCRIPT_currentCategory();
      const auto* name = reinterpret_cast<const char*>(CAM_state().setPieceLayers[2].arg1);
      if (CAM_getSituation() == 27 && name && (angles.empty() || angles.back() != name)) angles.emplace_back(name);
    }
  }
  EXPECT_FALSE(busy());
  EXPECT_TRUE(sawPlaying);
  EXPECT_EQ(category, 5);
  EXPECT_EQ(count(131), 1);
  EXPECT_EQ(count(132), 1);
  EXPECT_EQ(count(124), 1);
  EXPECT_EQ(count(125), 1);
  EXPECT_EQ(count(160), 1);  // the move was sketched
  EXPECT_EQ(Pres::REPH_count(), 1);
  // The cuts went to angles of "replay.dat", as the chosen script names them.
  const std::vector<std::string> expectedAngles = {"Replay Three Quarter High", "Replay Goal Low"};
  EXPECT_EQ(angles, expectedAngles);
  EXPECT_GE(CAM_findPreset("Replay Goal Low"), 0);
  EXPECT_TRUE(arrow);
  EXPECT_FALSE(REP_isPlaying());
  // Play resumes and the recorder records again from where it was.
  g_matchState = saved;
  const int tickBefore = g_clock.frameCounter;
  EXPECT_GE(REP_recordCount(), recordsBefore);
  for (int i = 0; i < 20; ++i) tick();
  EXPECT_GT(g_clock.frameCounter, tickBefore);
  EXPECT_EQ(REP_newerFrameTick(), g_clock.frameCounter);

  // The full-time reel: the stored highlight twice.
  g_events.clear();
  CHOREO_queueSequence(69, 0);
  for (int i = 0; i < 6000 && busy(); ++i) presentationStep();
  EXPECT_FALSE(busy());
  EXPECT_EQ(count(131), 2);
  EXPECT_EQ(count(124), 2);
  EXPECT_EQ(count(125), 2);
  EXPECT_FALSE(REP_isPlaying());
}

TEST_F(ReplayMatchTest, OneSeedRecordsTheSameFrames) {
  std::vector<std::uint8_t> runs[2];
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      TearDown();
      SetUp();
    }
    start(11);
    for (int i = 0; i < 900; ++i) tick();
    runs[run].resize(REP_getHighlightBufferSize());
    REP_jumpForFrontEnd(runs[run].data());
  }
  ASSERT_GT(runs[0].size(), 0u);
  EXPECT_TRUE(runs[0] == runs[1]);
}

}  // namespace
}  // namespace matchtest
