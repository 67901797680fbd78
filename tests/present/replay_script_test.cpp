// The replay-script machine: the file's checks, the shipped scripts, script
// choice (fallback and ties), the instructions that seek, cut, ramp and
// sketch, and the focus point.
#include "camera_fixture.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "present/replay_highlights.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "scene/core/sgr.h"
#include "scene/effects/sketchpad.h"
#include "tools/fileutil.h"
#include "tools/replay_writer.h"

namespace replaytest {
namespace {

const std::vector<std::string> kAngles = {"Wide", "Low", "High"};

std::vector<std::uint8_t> scriptFile(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(tools::writeReplayScripts(text, kAngles, &bytes, &error)) << error;
  return bytes;
}

class ScriptTest : public camtest::CameraTest {
 protected:
  void SetUp() override {
    ownHeap_ = MEM_initDefault() > 0;
    CameraTest::SetUp();
    HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
    SKETCHPAD_create();
    // A camera straight above the pitch, 4000 up: the marks land on the screen.
    const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -4000, 1};
    SGR_setViewMatrix(view);
    SGR_setPerspective(60.0f, 20.0f, 20000.0f);
    REP_init(Pres::REP_GAME_BUFFER);
    g_clock = ClockBlock{};
  }
  void TearDown() override {
    REPLAYSCRIPT_stop();
    REPLAYSCRIPT_reset(false);
    REPLAYSCRIPT_load(nullptr, 0);
    REP_shutdown();
    HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
    SKETCHPAD_destroy();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setViewMatrix(identity);
    SGR_setPerspective(22.5f, 20.0f, 17500.0f);
    g_clock = ClockBlock{};
    CameraTest::TearDown();
    if (ownHeap_) {
      EXPECT_TRUE(MEM_checkHeap(0));
      MEM_teardown();
      EXIT_removeHandler(MEM_teardown);
    }
  }
  static void record(int from, int to) {
    for (int t = from; t <= to; ++t) {
      g_clock.frameCounter = t;
      g_ball.position[0] = static_cast<float>(t);
      REP_recordTick();
    }
  }
  static void logAt(int tick, int category, int x = 0, int z = 0) {
    Pres::HighlightLogEntry e{};
    HIGHLIGHTLOG_addCategory(&e, category);
    e.tick = tick;
    e.zones = 0xFFFFFFFF;
    e.secondPlayerId = -1;
    e.position[0] = x;
    e.position[2] = z;
    e.next = e.previous = -1;
    HIGHLIGHTLOG_append(REPLAYSCRIPT_log(), e);
  }
  // Loads the file and chooses for the log copy as it stands.
  static void loadAndChoose(const std::string& text, int category) {
    const std::vector<std::uint8_t> bytes = scriptFile(text);
    ASSERT_TRUE(REPLAYSCRIPT_load(bytes.data(), bytes.size()));
    REPLAYSCRIPT_choose(category);
  }
  bool ownHeap_ = false;
};

TEST(ReplayScriptFile, BadFilesLeaveNoScripts) {
  const std::vector<std::uint8_t> good = scriptFile("script 5\n when 0 any\n back 30\n cut \"Low\" 60\n end\n");
  Pres::ReplayScriptFile* file = new Pres::ReplayScriptFile{};
  const char* reason = nullptr;
  ASSERT_TRUE(Pres::REPLAYSCRIPT_parse(good.data(), good.size(), file, &reason)) << reason;
  EXPECT_EQ(file->scriptCount, 1);
  EXPECT_STREQ(file->angleNames[1], "Low");
  EXPECT_EQ(file->scripts[0].code[1][0], 6);
  EXPECT_EQ(file->scripts[0].code[1][1], 1);
  auto put = [](std::vector<std::uint8_t>* b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::size_t code = 16 + 4 + 8;  // the first instruction of the first script
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>*)> spoil;
  };
  const Case cases[] = {
      {"magic", [](std::vector<std::uint8_t>* b) { (*b)[2] = 6; }},
      {"51 scripts", [&](std::vector<std::uint8_t>* b) { put(b, 12, 51); }},
      {"11 conditions", [](std::vector<std::uint8_t>* b) { (*b)[17] = 11; }},
      {"op 14", [&](std::vector<std::uint8_t>* b) { put(b, code, 14); }},
      {"angle 64", [&](std::vector<std::uint8_t>* b) { put(b, code + 12 + 4, 64); }},
      {"short file", [](std::vector<std::uint8_t>* b) { b->resize(b->size() - 1); }},
      {"no scripts' room", [&](std::vector<std::uint8_t>* b) { put(b, 12, 2); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    c.spoil(&bad);
    EXPECT_FALSE(Pres::REPLAYSCRIPT_parse(bad.data(), bad.size(), file, &reason)) << c.what;
    EXPECT_FALSE(REPLAYSCRIPT_load(bad.data(), bad.size())) << c.what;
    EXPECT_EQ(REPLAYSCRIPT_scriptCount(), 0) << c.what;
  }
  delete file;
  // Without scripts a replay has no script and ends at once.
  REPLAYSCRIPT_reset(false);
  EXPECT_EQ(REPLAYSCRIPT_currentCategory(), -1);
  EXPECT_EQ(REPLAYSCRIPT_run(), 1);
}

TEST(ReplayScriptFile, TheWriterRefusesWhatTheFormatCannotHold) {
  const char* bad[] = {
      "script 7\n end\n",                              // category
      "script 5\n back 30\n",                          // no end
      "script 5\n cut \"Nowhere\" 0\n end\n",          // angle name
      "script 5\n when 26 any\n end\n",                // category number
      "script 5\n jump 3\n end\n",                     // op name
      "back 3\n",                                      // outside a script
  };
  for (const char* text : bad) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(tools::writeReplayScripts(text, kAngles, &bytes, &error)) << text;
  }
}

TEST(ReplayScriptFile, TheShippedScriptsCoverEveryCategoryAndEndWithOpZero) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tools::buildReplayScripts(std::string(KOVA_SOURCE_DIR) + "/data-src", "present/replayscripts.txt", &bytes,
                                        &error))
      << error;
  // The build wrote the same file into the data set.
  std::vector<std::uint8_t> shipped;
  auto* file = new Pres::ReplayScriptFile{};
  const char* reason = nullptr;
  ASSERT_TRUE(Pres::REPLAYSCRIPT_parse(bytes.data(), bytes.size(), file, &reason)) << reason;
  bool seen[7] = {};
  bool fallback = false;
  for (int i = 0; i < file->scriptCount; ++i) {
    const Pres::ReplayScript& s = file->scripts[i];
    seen[s.category] = true;
    if (s.category == 6 && s.conditionCount == 1) fallback = true;
    int last = 0;
    while (last < Pres::REPLAYSCRIPT_CODE && s.code[last][0] != 0) ++last;
    EXPECT_LT(last, Pres::REPLAYSCRIPT_CODE) << "script " << i << " ends with op 0";
  }
  for (int c : {0, 1, 2, 3, 5, 6}) EXPECT_TRUE(seen[c]) << c;
  EXPECT_TRUE(fallback);
  EXPECT_STREQ(file->angleNames[0], "Replay Goal High");  // the names of "replay.dat"
  delete file;
}

TEST_F(ScriptTest, AnEmptyLogTakesTheFallbackScript) {
  loadAndChoose("script 5\n when 0 any\n end\n"
                "script 6\n when 0 any\n when 1 any\n end\n"
                "script 6\n when 0,1 any\n end\n",
                5);
  EXPECT_EQ(REPLAYSCRIPT_chosenIndex(), 2);
  EXPECT_EQ(REPLAYSCRIPT_currentCategory(), 6);
}

TEST_F(ScriptTest, ConditionsMatchFromTheNewestEventBack) {
  logAt(10, 7);
  logAt(20, 3);  // skipped: no condition wants it
  logAt(30, 0);
  loadAndChoose("script 5\n when 7 any\n when 0 any\n end\n"  // 60 + 100
                "script 5\n when 0 any\n when 7 any\n end\n"  // wrong order: 0
                "script 5\n when 0 0\n end\n",                // no zone: 0
                5);
  EXPECT_EQ(REPLAYSCRIPT_score(0), 160);
  EXPECT_EQ(REPLAYSCRIPT_score(1), 0);
  EXPECT_EQ(REPLAYSCRIPT_score(2), 0);
  EXPECT_EQ(REPLAYSCRIPT_chosenIndex(), 0);
}

TEST_F(ScriptTest, TiesOfTwoTakeTheLaterAndTiesOfThreeDrawFromTheSimGenerator) {
  logAt(30, 0);
  const std::string three = "script 5\n when 0 any\n end\nscript 5\n when 0 any\n end\nscript 5\n when 0 any\n end\n";
  loadAndChoose("script 5\n when 0 any\n end\nscript 5\n when 0 any\n end\n", 5);
  EXPECT_EQ(REPLAYSCRIPT_chosenIndex(), 1);
  bool seen[3] = {};
  for (int i = 0; i < 40; ++i) {
    loadAndChoose(three, 5);
    ASSERT_GE(REPLAYSCRIPT_chosenIndex(), 1);
    seen[REPLAYSCRIPT_chosenIndex()] = true;
  }
  EXPECT_TRUE(seen[1] && seen[2]);
  // The draw is the simulation generator's: one seed, one choice.
  MATH_seedSimRandom(3);
  loadAndChoose(three, 5);
  const int first = REPLAYSCRIPT_chosenIndex();
  MATH_seedSimRandom(3);
  loadAndChoose(three, 5);
  EXPECT_EQ(REPLAYSCRIPT_chosenIndex(), first);
}

TEST_F(ScriptTest, StepBackCameraCutAndRampRunInOneStepWhereTheyContinue) {
  record(0, 100);
  logAt(90, 0);
  loadAndChoose("script 5\n when 0 any\n back 30\n cut \"High\" 60\n ramp 0.5x 0\n speed 2x\n playfor 4\n end\n", 5);
  REPLAYSCRIPT_start(false);
  ASSERT_TRUE(REP_isPlaying());
  EXPECT_EQ(REPLAYSCRIPT_run(), 0);  // waits in "playfor"
  EXPECT_EQ(REPLAYSCRIPT_pc(), 4);
  EXPECT_EQ(REPLAYSCRIPT_speed(), 0x20000);  // the ramp of 0 ticks set its speed at once
  EXPECT_EQ(CAM_getParam(1), 10);  // a one-second cross-fade
  EXPECT_EQ(CAM_getSituation(), 27);
  EXPECT_STREQ(reinterpret_cast<const char*>(CAM_state().setPieceLayers[2].arg1), "High");
  EXPECT_EQ(REPLAYSCRIPT_run(), 1);  // four ticks at double speed
  REPLAYSCRIPT_stop();
  EXPECT_FALSE(REP_isPlaying());
}

TEST_F(ScriptTest, OpTwoMovesBackExactlyItsTicks) {
  record(0, 100);
  loadAndChoose("script 6\n when 0 any\n back 30\n speed 3x\n playend\n end\n", 5);
  REPLAYSCRIPT_start(false);
  ASSERT_EQ(REP_getFrameMatchTick(), 99);
  EXPECT_EQ(REPLAYSCRIPT_run(), 0);
  EXPECT_EQ(REPLAYSCRIPT_speed(), 0x30000);  // the next instruction ran in the same step
  // The shown position (older frame and blend) was 100; 30 back, 3 on.
  EXPECT_EQ(REP_getFrameMatchTick(), 100 - 30 + 3);
  EXPECT_EQ(REP_getPlayPosition(), 0);
}

TEST_F(ScriptTest, SeekingAndPlayingToLoggedEvents) {
  record(0, 200);
  logAt(120, 9);
  logAt(150, 0);
  loadAndChoose("script 5\n when 9 any\n when 0 any\n seek 9\n playto 0\n end\n", 5);
  REPLAYSCRIPT_start(false);
  EXPECT_EQ(REPLAYSCRIPT_run(), 0);
  // Sought by (120 - 199) ticks from the newest frame shown (200), then one tick toward 150.
  EXPECT_EQ(REP_getFrameMatchTick(), 122);
  int steps = 1;
  while (REPLAYSCRIPT_run() == 0) ++steps;
  EXPECT_EQ(steps, 28);
  EXPECT_EQ(REP_getFrameMatchTick(), 150);
  // A search that finds nothing stops the script; its focus point stays put.
  REPLAYSCRIPT_stop();
  loadAndChoose("script 5\n when 9 any\n seek 12\n focus 3\n end\n", 5);
  REPLAYSCRIPT_start(false);
  EXPECT_EQ(REPLAYSCRIPT_run(), 0);
  EXPECT_TRUE(REPLAYSCRIPT_isStopped());
  std::int32_t point[3] = {1, 2, 3};
  EXPECT_EQ(REPLAYSCRIPT_computeFocusPoint(point), 0);
  EXPECT_EQ(point[0], 1);
  EXPECT_EQ(REPLAYSCRIPT_run(), 1);
}

TEST_F(ScriptTest, FocusOnAPlayerWhoLeftFollowsTheBall) {
  record(0, 20);
  logAt(15, 7);
  loadAndChoose("script 5\n when 7 any\n seek 7\n focus 3\n playend\n end\n", 5);
  REPLAYSCRIPT_start(false);
  EXPECT_EQ(REPLAYSCRIPT_run(), 0);
  EXPECT_EQ(REPLAYSCRIPT_focusKind(), 3);
  std::int32_t point[3] = {};
  ASSERT_EQ(REPLAYSCRIPT_computeFocusPoint(point), 1);
  // The logged player is on no team: the replayed ball, x negated.
  EXPECT_EQ(point[0], -REP_getFrameMatchTick() - (REP_getFrameBlend() >= 0x8000 ? 1 : 0));
}

TEST_F(ScriptTest, ASketchWithoutItemsClearsAndEndsAfterItsFirstWait) {
  record(0, 20);
  logAt(15, 0);  // a goal without an older cross or shot
  loadAndChoose("script 5\n when 0 any\n sketch 5\n end\n", 5);
  SGSM::SketchRequest ring;
  ring.kind = 1;
  ASSERT_TRUE(SKETCHPAD_addSketch(ring));  // a mark left over
  REPLAYSCRIPT_start(false);
  int runs = 1;
  EXPECT_EQ(REPLAYSCRIPT_run(), 0);
  EXPECT_EQ(SKETCHPAD_get()->used, 0);
  while (REPLAYSCRIPT_run() == 0) ++runs;
  EXPECT_EQ(runs, 6);  // the first step and five more of waiting
  EXPECT_EQ(SKETCHPAD_get()->used, 0);
}

TEST_F(ScriptTest, TheSketchDrawsARingThenThePassAndRunThenTheCross) {
  record(0, 200);
  logAt(90, 9);              // where the replay starts
  logAt(100, 7, -1500, 0);   // p: the pass
  logAt(150, 13, 0, 1000);   // s': the run onto it
  logAt(160, 11, 1000, 0);   // s: the cross
  logAt(170, 0, 1500, -800);  // q: the goal
  loadAndChoose("script 5\n when 0 any\n seek 9\n sketch 20\n end\n", 5);
  REPLAYSCRIPT_start(false);
  const SGSM::SketchPad& pad = *SKETCHPAD_get();
  std::vector<int> kinds;  // per stroke as it appears: 0 blue, 1 ring, 2 orange, 3 white stroke
  bool ringDone = false;
  for (int i = 0; i < 400 && REPLAYSCRIPT_run() == 0; ++i) {
    // The ring is drawn out in the pause before the pass's marks come.
    if (kinds.size() == 1 && pad.used > 1) ringDone = pad.strokes[0].finished();
    for (int k = static_cast<int>(kinds.size()); k < pad.used; ++k) {
      const SGSM::SketchStroke& st = pad.strokes[k];
      const float g = st.colour()[2];
      kinds.push_back(st.segments() == 64 ? 1 : g > 0.7f && g < 0.75f ? 0 : g > 0.6f && g < 0.7f ? 2 : 3);
    }
  }
  EXPECT_TRUE(ringDone);
  // The pass item (built last) first: its ring, then the blue arrow and the
  // dashed run with its head; then the cross as an orange arrow.
  const std::vector<int> expected = {1, 0, 3, 3, 2};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(pad.used, 0);  // cleared at the end
}

TEST_F(ScriptTest, TheMoveIsSketchedNewestFirst) {
  record(0, 200);
  logAt(100, 7, 10, 20);   // p: the pass
  logAt(150, 13, 30, 40);  // s': the run onto it
  logAt(160, 11, 50, 60);  // s: the cross
  logAt(170, 0, 70, 80);   // q: the goal
  Pres::SketchItem items[5];
  REP_startReplay(nullptr, -1, false);
  while (REP_setPlayPosition(-0x10000) == 0 && REP_getFrameMatchTick() > 90) {
  }
  ASSERT_EQ(REPLAYSCRIPT_buildSketch(items), 2);
  EXPECT_EQ(items[0].type, 3);
  EXPECT_EQ(items[0].x1, 70.0f);
  EXPECT_EQ(items[0].x2, 50.0f);
  EXPECT_EQ(items[1].type, 0);
  EXPECT_EQ(items[1].x1, 30.0f);
  EXPECT_EQ(items[1].x2, 10.0f);
  REP_stopReplay(-1);
}

}  // namespace
}  // namespace replaytest
