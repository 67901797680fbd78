// The cut-scene engine inside a match on the shipped data set: its states and
// the director's calls, binding and placement, the streaming of the shot
// archives, the ball, camera, cues and card flags of a shot, and the match
// restored afterwards.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/rulesblock.h"
#include "platform/config.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/cutscene_scene_reset.h"
#include "tools/big_writer.h"
#include "tools/cutscene_writer.h"

namespace matchtest {
namespace {

std::vector<std::pair<int, std::int32_t>> g_events;  // (id, first word)

void onEvent(int id, const void* payload) {
  std::int32_t w = 0;
  if (payload) std::memcpy(&w, payload, sizeof w);
  g_events.emplace_back(id, w);
}

int count(int id, std::int32_t word = -1) {
  int n = 0;
  for (const auto& [i, w] : g_events) n += i == id && (word < 0 || w == word);
  return n;
}

class CutsceneEngineTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    const fs::path be = fs::path(KOVA_GAME_DIR) / "data/cmn/be";
    bin_ = readBytes(be / "script.bin");
    big_ = readBytes(be / "script.big");
    install(bin_, big_);
    g_events.clear();
    for (int id : {19, 41, 134, 164}) MATCHEVENT_register(id, 16, onEvent);
  }
  void TearDown() override {
    NIS_shutdown();
    NIS_setLibraryFile(nullptr, 0);
    NIS_setShotArchive(nullptr, 0);
    resetCutsceneScene();
    MatchEnvironment::TearDown();
  }
  static void install(const std::vector<std::uint8_t>& bin, const std::vector<std::uint8_t>& big) {
    NIS_setLibraryFile(bin.data(), bin.size());
    NIS_setShotArchive(big.data(), big.size());
  }
  static Animation::ScriptEngine& engine() { return *Animation::ScriptEngine::Instance(); }
  static const void* script(const char* name) {
    for (int i = 0; i < NIS_scriptCount(); ++i)
      if (std::strcmp(Pres::ScriptLibrary::name(i), name) == 0) return NIS_scriptInfo(i).script;
    ADD_FAILURE() << "no script " << name;
    return nullptr;
  }
  // Match ticks without the director, so only the test drives the engine.
  static void tick(int n) {
    for (int i = 0; i < n; ++i) MATCH_step(1 << 16);
  }
  static void runToEnd() {
    for (int i = 0; i < 2000 && NIS_getState() != 0; ++i) tick(1);
  }
  static void ready(const char* name) {
    ASSERT_TRUE(NIS_play(script(name)));
    tick(1);
    ASSERT_EQ(NIS_getState(), 3);
  }
  std::vector<std::uint8_t> bin_, big_;
};

TEST_F(CutsceneEngineTest, ACardSceneBindsPlacesFlagsAndRestoresTheMatch) {
  g_foulRecord.offender = g_teams[0].players[3];
  g_foulRecord.victim = g_teams[1].players[4];
  const float ballBefore[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  const std::int32_t kBefore = CHOREO_getKValue();
  WV_figure(23)->bFlagRight = 1;
  ready("BOOKING_YELLOW_LATE");
  // Playing again while one runs is refused and changes nothing.
  EXPECT_FALSE(NIS_play(script("SHOOTOUT_INTRO")));
  EXPECT_EQ(NIS_getState(), 3);
  EXPECT_FALSE(NIS_isBallLocked());
  ASSERT_TRUE(NIS_continue(0));
  EXPECT_EQ(count(41), 1);
  EXPECT_NE(g_matchState.flags & MATCH_SCRIPT_HOLD, 0u);
  EXPECT_TRUE(NIS_isBallLocked());
  EXPECT_EQ(WV_figure(23)->bFlagRight, 0);  // saved and cleared
  tick(2);
  Animation::ScriptEngine& e = engine();
  ASSERT_EQ(e.entryCount, 3);
  // REF, VICTIM (the foul's second player), FOULER (the foul's first).
  EXPECT_EQ(e.entries[0].figure, 22);
  EXPECT_EQ(e.entries[1].figure, 11 + 4);
  EXPECT_EQ(e.entries[2].figure, 3);
  EXPECT_NE(NIS_getCameraPath(), nullptr);
  tick(25);
  EXPECT_EQ(count(164, 35), 1);  // cue argument 0 with the offender on side 0
  const WvFigure* f = WV_figure(3);
  EXPECT_EQ(f->bYellowCardLeft + f->bYellowCardRight, 1);
  EXPECT_EQ(e.flagSlot, 3);
  tick(65);
  EXPECT_EQ(f->bYellowCardLeft + f->bYellowCardRight, 0);
  runToEnd();
  EXPECT_EQ(count(19), 1);
  EXPECT_EQ(g_matchState.flags & MATCH_SCRIPT_HOLD, 0u);
  EXPECT_FALSE(NIS_isBallLocked());
  NIS_restoreActors();
  EXPECT_EQ(CHOREO_getKValue(), kBefore);
  EXPECT_EQ(WV_figure(23)->bFlagRight, 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(g_ball.position[k], ballBefore[k]);
}

TEST_F(CutsceneEngineTest, ACelebrationIsPlacedByTheScorerAndItsBallFollowsTheTrack) {
  struct Case {
    float x, z;
    bool mirror;
    float headingOffset;
  } cases[] = {
      {300.0f, -900.0f, true, 0.5f},
      {-300.0f, -900.0f, false, 0.5f},
      {-300.0f, 900.0f, true, 0.0f},
      {300.0f, 900.0f, false, 0.0f},
  };
  PlayerRecord* scorer = g_teams[0].players[9];
  g_matchState.scorer = scorer;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    const float at[3] = {c.x, 0.0f, c.z};
    scorer->actor->SetPosition(at);
    ready("CELEBRATE_RUN");
    ASSERT_TRUE(NIS_continue(0));
    Animation::ScriptEngine& e = engine();
    EXPECT_EQ(e.mirror, c.mirror);
    EXPECT_EQ(e.headingOffset, c.headingOffset);
    NIS_abort();
    runToEnd();
    NIS_restoreActors();
  }
  // The ball of a shot with a track: locked to the engine and kicked along it.
  const float at[3] = {300.0f, 0.0f, 900.0f};
  scorer->actor->SetPosition(at);
  g_events.clear();
  MATH_seedSimRandom(3);  // the weighted choice takes the running shot
  ready("CELEBRATE_TEAM");
  ASSERT_TRUE(NIS_continue(0));
  tick(3);
  Animation::ScriptEngine& e = engine();
  ASSERT_TRUE(e.ballActive);
  const float start[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  tick(20);
  EXPECT_GT(std::fabs(g_ball.position[2] - start[2]) + std::fabs(g_ball.position[0] - start[0]), 50.0f);
  EXPECT_GT(g_ball.groundSpeed, 0.0f);
  runToEnd();
  EXPECT_EQ(count(19), 1);
}

TEST_F(CutsceneEngineTest, ArchivesStreamIntoTheWholeBufferOrIntoTwoHalves) {
  ready("SHOOTOUT_INTRO");  // one shot
  Animation::ScriptEngine& e = engine();
  EXPECT_EQ(e.slotCount, 1);
  EXPECT_EQ(e.halfSize, NIS_STREAM_BYTES);
  EXPECT_TRUE(e.slots[0].loaded);
  EXPECT_EQ(e.slots[0].half, 0);
  NIS_abort();
  runToEnd();
  tick(NIS_RELEASE_TICKS + 1);

  ready("CELEBRATE_TEAM");  // two shots
  EXPECT_EQ(e.slotCount, 2);
  EXPECT_EQ(e.halfSize, NIS_HALF_BYTES);
  EXPECT_EQ(e.slots[0].half, 0);
  ASSERT_TRUE(NIS_continue(0));
  tick(2);
  // The second loads into the upper half while the first plays.
  EXPECT_TRUE(e.slots[1].loaded);
  EXPECT_EQ(e.slots[1].half, 1);
  EXPECT_EQ(e.currentSlot, 0);
  runToEnd();
  EXPECT_EQ(e.banksCreated, 2);
  std::uint32_t guard;
  std::memcpy(&guard, e.streamBuffer + NIS_STREAM_BYTES, 4);
  EXPECT_EQ(guard, NIS_GUARD_WORD);
}

// A shot's body animations are registered from its half of the buffer while
// it is resident and go with its release; a third shot waits for the first's
// release before it is read into the first's half.
TEST_F(CutsceneEngineTest, AShotsBodiesAreRegisteredWhileItsArchiveIsResident) {
  std::vector<std::uint8_t> bin;
  std::string error;
  ASSERT_TRUE(tools::writeScriptLibrary(
      "script THREE 3 0\n shot FTCROWD 0 30\n shot FTSHAKE 0 30\n shot CELKNEE 0 30\nendscript\n", &bin, &error))
      << error;
  NIS_shutdown();
  install(bin, big_);
  const Animation::MOPoseEngine* pose = Animation::PoseEngine();
  ASSERT_NE(pose, nullptr);
  ASSERT_NE(pose->FindAnimation("ASTAND"), nullptr);
  EXPECT_EQ(pose->FindAnimation("NCHEER"), nullptr);
  ready("THREE");
  ASSERT_TRUE(NIS_continue(0));
  tick(2);
  Animation::ScriptEngine& e = engine();
  const Animation::BodyAnimation* cheer = pose->FindAnimation("NCHEER");
  ASSERT_NE(cheer, nullptr);
  EXPECT_TRUE(cheer->data >= e.streamBuffer && cheer->data < e.streamBuffer + NIS_HALF_BYTES) << "in the lower half";
  // The clip of the shot's first actor plays it.
  ASSERT_GT(e.entryCount, 0);
  EXPECT_EQ(e.entries[0].clip->segments[0].animation, cheer);
  bool overwritten = false;
  for (int i = 0; i < 400 && NIS_getState() != 0; ++i) {
    tick(1);
    overwritten = overwritten || (e.slots[2].loaded && e.slots[0].registered);
  }
  EXPECT_FALSE(overwritten);
  EXPECT_EQ(e.slots[2].half, 0);
  EXPECT_EQ(e.banksCreated, 3);
  tick(NIS_RELEASE_TICKS + 1);
  for (const char* body : {"NCHEER", "NSHAKE", "NKNEE", "NCLAP"}) EXPECT_EQ(pose->FindAnimation(body), nullptr) << body;
  EXPECT_NE(pose->FindAnimation("ASTAND"), nullptr);
  EXPECT_EQ(count(134), 0);
}

TEST_F(CutsceneEngineTest, AnArchiveLargerThanItsHalfIsSkipped) {
  std::vector<std::uint8_t> bin, big;
  std::string error;
  ASSERT_TRUE(tools::writeScriptLibrary("script HUGE 3 0\n shot HUGE 0 10\nendscript\n", &bin, &error)) << error;
  // A stand-in archive of one member past the whole buffer.
  std::vector<std::uint8_t> huge(NIS_STREAM_BYTES + 16, 0xAB);
  {
    std::vector<tools::BigMember> members = {{"HUGE.viv", huge}};
    ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, members, &big, &error)) << error;
  }
  NIS_shutdown();
  install(bin, big);
  ready("HUGE");
  Animation::ScriptEngine& e = engine();
  EXPECT_TRUE(e.slots[0].failed);
  ASSERT_TRUE(NIS_continue(0));
  runToEnd();
  EXPECT_EQ(count(134), 1);
  EXPECT_EQ(count(19), 1);
  std::uint32_t guard;
  std::memcpy(&guard, e.streamBuffer + NIS_STREAM_BYTES, 4);
  EXPECT_EQ(guard, NIS_GUARD_WORD);
}

TEST_F(CutsceneEngineTest, ALoopingSceneRepeatsUntilAbortedAndAbortRaisesTheEndOnce) {
  ready("SHOOTOUT_INTRO");
  ASSERT_TRUE(NIS_continue(1));
  tick(400);  // the shot is 120 ticks long
  Animation::ScriptEngine& e = engine();
  EXPECT_EQ(count(19), 0);
  EXPECT_GE(e.banksCreated, 3);
  EXPECT_NE(NIS_getState(), 0);
  NIS_abort();
  runToEnd();
  EXPECT_EQ(count(19), 1);
  // Idle with the continue flag set: one end event, then none.
  e.continueFlag = true;
  NIS_abort();
  NIS_abort();
  EXPECT_EQ(count(19), 2);
}

TEST_F(CutsceneEngineTest, ScriptsAreHiddenWithDisableNis) {
  CONFIG_setInt("DISABLE_NIS", 1);
  EXPECT_EQ(NIS_scriptCount(), 0);
  const void* chosen = nullptr;
  EXPECT_FALSE(CHOREO_pickScript(3, 0, &chosen));
  CONFIG_setInt("DISABLE_NIS", 0);
  EXPECT_TRUE(CHOREO_pickScript(3, 0, &chosen));
  EXPECT_NE(chosen, nullptr);
}

}  // namespace
}  // namespace matchtest
