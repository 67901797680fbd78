#include "shell/matchinput.h"

#include <gtest/gtest.h>

#include <cstring>

#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/input.h"
#include "platform/inputcmd.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "present/replay_recorder.h"
#include "shell/loops.h"

namespace {

constexpr int kRecord = 58;

// A scripted input system for one poll.
struct Script {
  bool fetched = true;
  std::int32_t hotKey = 0;
  std::int32_t interruptKind = 0;
  std::uint8_t request[3] = {0, 0, 0};
  std::uint8_t records[4 * kRecord] = {};
  int mode = -1;
};
Script g_script;

void setLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Word 0 of pad entry `entry` of machine `machine`.
std::uint8_t* padWord(int machine, int entry) { return g_script.records + machine * kRecord + 10 + entry * 12; }

std::intptr_t scripted(std::int32_t command, void* data, std::intptr_t value) {
  switch (command) {
    case 5:
      return g_script.fetched ? 1 : 0;
    case 6:
      std::memcpy(data, g_script.records, kRecord);
      return 0;
    case 7:
      std::memcpy(data, g_script.records, sizeof g_script.records);
      return 0;
    case 8:
      g_script.mode = static_cast<int>(value);
      return 0;
    case 14:
      return g_script.hotKey;
    case 15:
      std::memcpy(data, g_script.request, 3);
      return g_script.interruptKind;
    default:
      return 0;
  }
}

class MatchInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    g_matchState = MatchState{};
    g_clock = ClockBlock{};
    g_matchTuning.gameSpeed = 50;
    MATCH_setInterruptPermission(0, 1);
    MATCH_setInterruptPermission(1, 1);
    MATCHEVENT_clearAll();
    INPUTSEL_removeAllPad();
    TIMER_stop();
    ASSERT_TRUE(TIMER_setManual(true));
    TIMER_init(100);
    g_script = Script{};
    BE_setInputControl(scripted);
    BE_setExitCode(0);
    BE_setGameFlowState(BE_STATE_RUNNING);
    MATCHEVENT_register(15, 0, countPause);
    g_pauses = 0;
  }
  void TearDown() override {
    MATCH_setInterruptPermission(1, 1);
    BE_stopReplayView();
    BE_setInputControl(nullptr);
    MATCHEVENT_clearAll();
    INPUTSEL_removeAllPad();
    TIMER_stop();
    TIMER_setManual(false);
    CONFIG_destroy();
  }
  static void countPause(int, const void*) { ++g_pauses; }
  static int g_pauses;
};
int MatchInputTest::g_pauses = 0;

TEST_F(MatchInputTest, InitSetsMatchModeAndListensForTheInterruptibleMoment) {
  BE_initInput();
  EXPECT_EQ(g_script.mode, 2);
  const std::int32_t moment = 77;
  MATCHEVENT_broadcast(136, &moment, sizeof moment);
  EXPECT_EQ(BE_interruptibleWord(), 77);
  EXPECT_EQ(BE_attractActivityMark(), -1);

  // An attract match keeps the input mode.
  g_script.mode = -1;
  CONFIG_setInt("OPTIONS/GAMEMODE", 1);
  BE_initInput();
  EXPECT_EQ(g_script.mode, -1);
  EXPECT_EQ(BE_interruptibleWord(), 0);
}

TEST_F(MatchInputTest, PollReportsWhetherARecordWasFetched) {
  BE_initInput();
  g_script.fetched = false;
  EXPECT_EQ(BE_pollInput(), 0);
  g_script.fetched = true;
  EXPECT_EQ(BE_pollInput(), 1);
  EXPECT_EQ(BE_exitCode(), 0);
}

TEST_F(MatchInputTest, AnyUserActionEndsAnAttractMatch) {
  struct Case {
    const char* what;
    void (*arrange)();
  };
  const Case cases[] = {
      {"button", [] { setLe32(padWord(2, 3), 1u << 15); }},
      {"hot key", [] { g_script.hotKey = 1; }},
      {"interrupt", [] { g_script.interruptKind = 1; }},
      {"new pad", [] { setLe32(padWord(0, 1), 1); }},
      {"idle minute", [] { TIMER_advance(60 * 100 + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_script = Script{};
    CONFIG_setInt("OPTIONS/GAMEMODE", 1);
    BE_setExitCode(0);
    BE_initInput();
    BE_beginAttract();
    EXPECT_EQ(BE_pollInput(), 1);  // nothing yet
    c.arrange();
    BE_pollInput();
    EXPECT_EQ(BE_exitCode(), BE_EXIT_ATTRACT_USER);
  }
}

TEST_F(MatchInputTest, WithoutAnActivityMarkTheMinuteNeverRunsOut) {
  CONFIG_setInt("OPTIONS/GAMEMODE", 1);
  BE_initInput();
  TIMER_advance(100 * 100);
  EXPECT_EQ(BE_pollInput(), 1);
  EXPECT_EQ(BE_exitCode(), 0);
}

TEST_F(MatchInputTest, HotKeysChooseTheCameraAndToggleTheRadar) {
  BE_initInput();
  const struct {
    std::int32_t code, camera;
  } cameras[] = {{15, 1}, {16, 2}, {19, 5}, {21, 7}};
  for (const auto& c : cameras) {
    g_script.hotKey = c.code;
    BE_pollInput();
    EXPECT_EQ(CONFIG_getInt("OPTIONS/CAMERA"), c.camera) << c.code;
  }
  CONFIG_setInt("OPTIONS/RADAR", 1);
  g_script.hotKey = 22;
  BE_pollInput();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/RADAR"), 0);
  BE_pollInput();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/RADAR"), 1);
  g_script.hotKey = 17;  // no effect
  BE_pollInput();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/CAMERA"), 7);
  EXPECT_NE(BE_attractActivityMark(), -1);
}

TEST_F(MatchInputTest, InterruptPolicy) {
  BE_initInput();
  // Open play: a pause request is accepted and announced.
  EXPECT_EQ(BE_acceptInterrupt(1), 1);
  EXPECT_EQ(g_pauses, 1);
  // Kinds 2-13 pass while the presentation allows interrupts; 14 never does.
  EXPECT_EQ(BE_acceptInterrupt(5), 1);
  EXPECT_EQ(BE_acceptInterrupt(14), 0);
  // With USERINTERRUPT_STARTONLY only kind 1 announces the pause.
  CONFIG_setInt("USERINTERRUPT_STARTONLY", 1);
  g_pauses = 0;
  EXPECT_EQ(BE_acceptInterrupt(5), 1);
  EXPECT_EQ(g_pauses, 0);
  EXPECT_EQ(BE_acceptInterrupt(1), 1);
  EXPECT_EQ(g_pauses, 1);
}

TEST_F(MatchInputTest, EndPhaseIsJudgedByTheRequestingSide) {
  BE_initInput();
  g_matchState.phase = 13;  // the end phase
  MATCH_setInterruptPermission(1, 0);
  // The requesting pad (machine 0, pad 0) on side 1, whose permission is off.
  INPUTSEL_addPad(0, 1, 0);
  EXPECT_EQ(BE_acceptInterrupt(1), 0);
  INPUTSEL_removeAllPad();  // a pad that has a side must leave it before it takes another
  INPUTSEL_addPad(0, 0, 0);
  EXPECT_EQ(BE_acceptInterrupt(1), 1);
  // On no side the test always passes; an accepted end-phase interrupt clears the interruptible word.
  INPUTSEL_removeAllPad();
  const std::int32_t moment = 5;
  MATCHEVENT_broadcast(136, &moment, sizeof moment);
  EXPECT_EQ(BE_acceptInterrupt(3), 1);
  EXPECT_EQ(BE_interruptibleWord(), 0);

  // Online the requesting machine's side counts, whichever of its pads asked:
  // machine 0 plays side 1 (pad 2), although the request names pad 0.
  INPUTSEL_addPad(0, 1, 2);
  EXPECT_EQ(BE_acceptInterrupt(1), 1);  // pad 0 is on no side
  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  EXPECT_EQ(BE_acceptInterrupt(1), 0);
  // Pads on both sides: the machine is on no side, which passes.
  INPUTSEL_addPad(0, 0, 3);
  EXPECT_EQ(BE_acceptInterrupt(1), 1);
  CONFIG_remove("IS_ONLINE_FLOW");
}

TEST_F(MatchInputTest, OnlineRequestsFromAnotherMachineAreRefused) {
  BE_initInput();
  g_matchState.flags = MATCH_RESTART_SET_UP;  // flag 8 of the control word
  g_script.interruptKind = 1;
  g_script.request[0] = 1;  // another machine
  g_pauses = 0;
  BE_pollInput();
  EXPECT_EQ(g_pauses, 0);
  g_script.request[0] = 0;  // this machine
  BE_pollInput();
  EXPECT_EQ(g_pauses, 1);
  // While paused no interrupt is judged.
  BE_setGameFlowState(BE_STATE_PAUSED);
  BE_pollInput();
  EXPECT_EQ(g_pauses, 1);
}

TEST_F(MatchInputTest, ReplayClockPercentAndMoves) {
  BE_startReplayViewOfLength(101);
  EXPECT_TRUE(BE_isReplayViewPlaying());
  EXPECT_EQ(BE_replayPosition(), 100 << 16);
  EXPECT_EQ(BE_replayPercent(), 100);
  BE_setReplayPercent(50);
  EXPECT_EQ(BE_replayPosition(), 50 << 16);
  EXPECT_EQ(BE_replayPercent(), 50);
  BE_setReplayPercent(150);
  EXPECT_EQ(BE_replayPercent(), 100);
  BE_setReplayPercent(-5);
  EXPECT_EQ(BE_replayPosition(), 0);

  // Playing forward one frame a step; past the end it stops at the last frame.
  BE_setReplaySpeed(1 << 16);
  BE_advanceReplay(1 << 16);
  EXPECT_EQ(BE_replayPosition(), 1 << 16);
  BE_moveReplay(500 << 16, true);
  EXPECT_EQ(BE_replayPosition(), 100 << 16);
  EXPECT_EQ(BE_replaySpeed(), 0);
  BE_setReplaySpeed(-(1 << 16));
  BE_moveReplay(-(500 << 16), true);
  EXPECT_EQ(BE_replayPosition(), 0);
  EXPECT_EQ(BE_replaySpeed(), 0);

  BE_stopReplayView();
  EXPECT_FALSE(BE_isReplayViewPlaying());
  EXPECT_EQ(BE_replayLength(), 0);
  // Moves that ask to act only while playing do nothing now.
  BE_moveReplay(3 << 16, true);
  EXPECT_EQ(BE_replayPosition(), 0);
}

// On a real recording the viewer's 16.16 moves step the recorder frame by
// frame, and the recorder's answer 1 at either end stops the view there.
TEST_F(MatchInputTest, TheViewerStepsARecordingAndStopsAtItsEnds) {
  const bool ownHeap = MEM_initDefault() > 0;
  BE_initReplay(Pres::REP_GAME_BUFFER);
  for (int t = 0; t < 11; ++t) {
    g_clock.frameCounter = t;
    REP_recordTick();
  }
  BE_startReplayView();
  EXPECT_EQ(BE_replayLength(), 11);
  EXPECT_TRUE(REP_isPlaying());
  BE_moveReplay(-(3 << 16), true);
  EXPECT_EQ(BE_replayPosition(), 7 << 16);
  EXPECT_EQ(REP_getFrameMatchTick(), 7);
  EXPECT_EQ(REP_getPlayPosition(), 0);
  BE_setReplaySpeed(-(1 << 16));
  BE_moveReplay(-(20 << 16), true);  // the recorder reports its oldest frame
  EXPECT_EQ(BE_replayPosition(), 0);
  EXPECT_EQ(BE_replaySpeed(), 0);
  EXPECT_EQ(REP_getFrameMatchTick(), 0);
  BE_moveReplay(5 << 16, true);
  EXPECT_EQ(REP_getFrameMatchTick(), 5);
  BE_stopReplayView();
  EXPECT_FALSE(REP_isPlaying());
  BE_shutdownReplay();
  g_clock = ClockBlock{};
  if (ownHeap) {
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }
}

TEST_F(MatchInputTest, OneFrameReplayHasNoSpanToDivideBy) {
  for (std::int32_t frames : {1, 0}) {
    BE_startReplayViewOfLength(frames);
    BE_setReplayPercent(40);
    EXPECT_EQ(BE_replayPosition(), 0) << frames;
    EXPECT_EQ(BE_replayPercent(), 100) << frames;
    BE_stopReplayView();
  }
}

TEST_F(MatchInputTest, ReplayEventsPostFlowRequests) {
  BE_initReplay(0x5F000);
  MATCHEVENT_broadcast(125, nullptr);  // resume outside the replay: nothing
  EXPECT_EQ(BE_queuedFlowRequests(), 0);
  MATCHEVENT_broadcast(131, nullptr);
  EXPECT_TRUE(BE_processFlowRequests());
  EXPECT_TRUE(BE_isReplay());
  EXPECT_TRUE(BE_isReplayEntered());
  MATCHEVENT_broadcast(125, nullptr);
  EXPECT_TRUE(BE_processFlowRequests());
  EXPECT_TRUE(BE_isRunning());
  EXPECT_FALSE(BE_isReplayEntered());
  BE_shutdownReplay();
}

}  // namespace
