#include "shell/loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "match/match.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/timer.h"
#include "scene/modules/rmconfig.h"
#include "scene/placeholder.h"
#include "platform/calllog.h"
#include "shell/matchinput.h"
#include "shell/window.h"

namespace {

// The match core as these tests need it: fresh records and 50 ticks a
// second; its frame counter counts the ticks that ran.
void resetMatch(std::int32_t ticksPerSecond = 50) {
  g_matchState = MatchState{};
  g_clock = ClockBlock{};
  for (TeamRecord& t : g_teams) t = TeamRecord{};
  for (PeriodEntry& e : g_periods) e = PeriodEntry{};  // half-time periods of no length
  g_nextPeriod = 0;
  g_matchTuning.gameSpeed = ticksPerSecond;
}
std::int32_t matchTicks() { return g_clock.frameCounter; }

// A scripted input system: every fetch delivers a record unless told
// otherwise; fetches and samples are counted.
struct ScriptedInput {
  int fetches = 0;
  int samples = 0;
  bool deliver = true;
  // Exit codes handed out by successive fetches (0: none), for the match loop.
  std::vector<std::int32_t> exitCodes;
};
ScriptedInput g_input;

std::intptr_t scriptedControl(std::int32_t command, void*, std::intptr_t) {
  if (command == 2) ++g_input.samples;
  if (command != 5) return 0;
  ++g_input.fetches;
  if (!g_input.exitCodes.empty()) {
    BE_setExitCode(g_input.exitCodes.front());
    g_input.exitCodes.erase(g_input.exitCodes.begin());
  }
  return g_input.deliver ? 1 : 0;
}

class LoopsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    CONFIG_setInt("OPTIONS/GAME_SPEED", 1);  // normal speed: GAME_SPEED ticks a second
    resetMatch();
    TIMER_stop();
    ASSERT_TRUE(TIMER_setManual(true));
    TIMER_init(100);
    g_input = ScriptedInput{};
    BE_setInputControl(scriptedControl);
    BE_setVirtualTime(false);
    BE_setSimRate(50);
    BE_setInputRate(30);
    BE_setStepWeight(1);
    BE_setGameFlowState(BE_STATE_RUNNING);
    BE_processFlowRequests();
    BE_clearReplayEntered();
    BE_setExitCode(0);
    BE_clearMatchTickAccumulator();
    BE_setRateWord(50 << 16);
    BE_installTimerHook();
  }
  void TearDown() override {
    BE_removeTimerHook();
    BE_setInputControl(nullptr);
    BE_setVirtualTime(false);
    TIMER_stop();
    TIMER_setManual(false);
    calllog::enable(false);
    calllog::clear();
    CONFIG_destroy();
  }
};

TEST_F(LoopsTest, HookCountsTicksAndSamplesAtTheirRates) {
  // The first timer tick samples input at once; the first frame has one tick pending.
  EXPECT_EQ(BE_simTickCount(), 1u);
  TIMER_advance(1);
  EXPECT_EQ(BE_inputSampleCount(), 1u);
  EXPECT_EQ(g_input.samples, 1);
  const std::uint32_t ticks = BE_simTickCount();
  const std::uint32_t samples = BE_inputSampleCount();
  TIMER_advance(100);
  EXPECT_EQ(BE_simTickCount() - ticks, 50u);
  EXPECT_EQ(BE_inputSampleCount() - samples, 30u);

  // Other rates, and a removed hook counts nothing.
  BE_setSimRate(100);
  BE_setInputRate(15);
  const std::uint32_t t2 = BE_simTickCount(), s2 = BE_inputSampleCount();
  TIMER_advance(100);
  EXPECT_EQ(BE_simTickCount() - t2, 100u);
  EXPECT_EQ(BE_inputSampleCount() - s2, 15u);
  BE_removeTimerHook();
  const std::uint32_t t3 = BE_simTickCount();
  TIMER_advance(50);
  EXPECT_EQ(BE_simTickCount(), t3);
}

TEST_F(LoopsTest, NoTicksAreCountedWhileTheWindowHasLostTheFocus) {
  TIMER_advance(10);
  const std::uint32_t ticks = BE_simTickCount(), samples = BE_inputSampleCount();
  System::setFocusLost(true);
  TIMER_advance(100);
  EXPECT_EQ(BE_simTickCount(), ticks);
  EXPECT_EQ(BE_inputSampleCount(), samples);
  System::setFocusLost(false);
  TIMER_advance(100);
  EXPECT_EQ(BE_simTickCount() - ticks, 50u);
}

TEST_F(LoopsTest, CollectReportsTicksSinceThePreviousCollect) {
  BE_resetTickCounters();
  EXPECT_EQ(BE_collectTicks(), 1);
  TIMER_advance(10);
  EXPECT_EQ(BE_collectTicks(), 5);
  EXPECT_EQ(BE_collectTicks(), 0);
}

TEST_F(LoopsTest, AFrameRunsAtMostTenStepsAndPollsOnThreeOfFive) {
  BE_beginFrames();
  TIMER_advance(48);  // 24 ticks, plus the one pending from the start
  EXPECT_TRUE(BE_runFrame());
  EXPECT_EQ(BE_lastFrameSteps(), 10);
  EXPECT_EQ(BE_pendingTicks(), 15);
  EXPECT_EQ(matchTicks(), 10);
  EXPECT_EQ(g_input.fetches, 6);

  // The rest runs on the next frames with no new time.
  EXPECT_TRUE(BE_runFrame());
  EXPECT_EQ(BE_pendingTicks(), 5);
  EXPECT_TRUE(BE_runFrame());
  EXPECT_EQ(BE_pendingTicks(), 0);
  EXPECT_EQ(matchTicks(), 25);
  EXPECT_EQ(g_input.fetches, 15);  // 3 of every 5 steps
}

TEST_F(LoopsTest, StepWeightCountsTowardTheCapAndLengthensTheStep) {
  BE_setStepWeight(2);
  BE_beginFrames();
  TIMER_advance(48);
  BE_runFrame();
  EXPECT_EQ(BE_lastFrameSteps(), 10);
  EXPECT_EQ(BE_pendingTicks(), 20);
  EXPECT_EQ(g_clock.ticksThisStep, 2);
  EXPECT_EQ(matchTicks(), 10);  // five steps of two ticks
}

TEST_F(LoopsTest, RenderEveryAiFrameRunsOneStepPerFrame) {
  CONFIG_setInt("RENDER_EVERY_AI_FRAME", 1);
  BE_beginFrames();
  TIMER_advance(20);
  BE_runFrame();
  EXPECT_EQ(BE_lastFrameSteps(), 1);
  EXPECT_EQ(BE_pendingTicks(), 10);
}

TEST_F(LoopsTest, NoFetchedInputStopsTheSteps) {
  g_input.deliver = false;
  BE_beginFrames();
  TIMER_advance(20);
  EXPECT_TRUE(BE_runFrame());
  EXPECT_EQ(BE_lastFrameSteps(), 0);
  EXPECT_EQ(BE_pendingTicks(), 11);
  EXPECT_EQ(matchTicks(), 0);
}

TEST_F(LoopsTest, PausedFramesRenderOnlyWhenAStepRanAndNeverSimulate) {
  BE_beginFrames();
  BE_setGameFlowState(BE_STATE_PAUSED);
  EXPECT_TRUE(BE_runFrame());  // the tick pending from the start runs a step
  EXPECT_EQ(BE_lastFrameSteps(), 1);
  EXPECT_FALSE(BE_runFrame());  // nothing pending: not rendered
  TIMER_advance(6);
  EXPECT_TRUE(BE_runFrame());
  EXPECT_EQ(g_input.fetches, 4);  // every step polls while paused
  EXPECT_EQ(matchTicks(), 0);
}

TEST_F(LoopsTest, AFlowChangeDropsThePendingTicks) {
  BE_beginFrames();
  TIMER_advance(20);
  BE_postFlowRequest(2);
  EXPECT_FALSE(BE_runFrame());  // paused by the step, which ran nothing: no frame to render
  EXPECT_EQ(BE_gameFlowState(), BE_STATE_PAUSED);
  EXPECT_EQ(BE_pendingTicks(), 0);
  EXPECT_EQ(matchTicks(), 0);
}

// A pause reaches the input system: in a match the keyboard gives the custom
// bindings, while paused the defaults.
TEST_F(LoopsTest, ThePauseReachesTheInputSystem) {
  std::uint8_t keys[256] = {};
  keys[0x24] = 1;  // J, bound to the first button below
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{0}), 0x24);
  INPUTSYS_control(8, nullptr, 2);
  const std::uint32_t custom = INPUTSYS_keyboardButtons(keys);
  ASSERT_NE(custom, 0u);
  for (std::int32_t kind : {2, 4}) {
    BE_postFlowRequest(kind);
    BE_processFlowRequests();
    EXPECT_EQ(INPUTSYS_keyboardButtons(keys), 0u) << kind;  // J has no default binding
    BE_postFlowRequest(5);
    BE_processFlowRequests();
    EXPECT_EQ(INPUTSYS_keyboardButtons(keys), custom) << kind;
  }
  BE_setGameFlowState(BE_STATE_PAUSED);
  EXPECT_EQ(INPUTSYS_keyboardButtons(keys), 0u);
  BE_setGameFlowState(BE_STATE_RUNNING);
  INPUTSYS_control(27, nullptr, 0);
  INPUTSYS_control(8, nullptr, 0);
}

TEST_F(LoopsTest, FlowRequestsFollowTheirKinds) {
  struct Case {
    std::int32_t from;
    std::vector<std::int32_t> kinds;
    std::int32_t to;
    bool changed;
  };
  const Case cases[] = {
      {0, {1}, 3, true}, {0, {2}, 1, true},    {0, {3}, 1, true},     {0, {4}, 2, true},
      {1, {5}, 0, true}, {0, {0, 6, -1}, 0, false}, {0, {2, 5}, 0, false}, {1, {2}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from * 100 + c.kinds.front());
    BE_setGameFlowState(c.from);
    for (std::int32_t kind : c.kinds) BE_postFlowRequest(kind);
    EXPECT_EQ(BE_processFlowRequests(), c.changed);
    EXPECT_EQ(BE_gameFlowState(), c.to);
    EXPECT_EQ(BE_queuedFlowRequests(), 0);
  }
}

TEST_F(LoopsTest, FlowQueueDropsAFifthRequest) {
  for (std::int32_t kind : {2, 2, 2, 2, 1}) BE_postFlowRequest(kind);
  EXPECT_EQ(BE_queuedFlowRequests(), 4);
  BE_processFlowRequests();
  EXPECT_EQ(BE_gameFlowState(), BE_STATE_PAUSED);  // the replay request was dropped
  EXPECT_FALSE(BE_isReplayEntered());
}

TEST_F(LoopsTest, ResumingFromTheReplayClearsTheMarkAndResetsTheRateWord) {
  BE_postFlowRequest(1);
  BE_processFlowRequests();
  EXPECT_TRUE(BE_isReplay());
  EXPECT_TRUE(BE_isReplayEntered());
  BE_setRateWord(7 << 16);
  BE_postFlowRequest(5);
  BE_processFlowRequests();
  EXPECT_TRUE(BE_isRunning());
  EXPECT_FALSE(BE_isReplayEntered());
  EXPECT_EQ(BE_rateWord(), MATCH_getTicksPerSecond() << 16);
}

TEST_F(LoopsTest, StateQueries) {
  const struct {
    std::int32_t state;
    bool running, paused, replayState, replay;
  } cases[] = {{0, true, false, false, false},
               {1, false, true, false, false},
               {2, false, true, true, false},
               {3, false, false, true, true}};
  for (const auto& c : cases) {
    BE_setGameFlowState(c.state);
    EXPECT_EQ(BE_isRunning(), c.running) << c.state;
    EXPECT_EQ(BE_isPaused(), c.paused) << c.state;
    EXPECT_EQ(BE_isReplayState(), c.replayState) << c.state;
    EXPECT_EQ(BE_isReplay(), c.replay) << c.state;
  }
}

TEST_F(LoopsTest, MatchTicksFollowTheRateWord) {
  // Twice the match's rate runs two ticks a step; half runs one every other step.
  BE_setRateWord(100 << 16);
  EXPECT_EQ(BE_runTicks(1 << 16), 2 << 16);
  BE_setRateWord(25 << 16);
  BE_clearMatchTickAccumulator();
  EXPECT_EQ(BE_runTicks(1 << 16), 0);
  EXPECT_EQ(BE_interpolationFraction(), 0x8000);
  EXPECT_EQ(BE_runTicks(1 << 16), 1 << 16);
  // A match core without a tick rate runs nothing and does not divide by zero.
  g_matchTuning.gameSpeed = 0;
  const std::int32_t before = matchTicks();
  EXPECT_EQ(BE_runTicks(1 << 16), 0);
  EXPECT_EQ(matchTicks(), before);
}

TEST_F(LoopsTest, EndOfPlaySetsTheExitCodeByGameMode) {
  const struct {
    std::uint32_t flags;
    std::int32_t gameMode;
    std::int32_t code;
  } cases[] = {{0x20, 0, 1}, {0x20, 1, 2}, {0x30, 0, 0}, {0x00, 0, 0}};
  for (const auto& c : cases) {
    BE_setExitCode(0);
    CONFIG_setInt("OPTIONS/GAMEMODE", c.gameMode);
    // Play ended is the clock's flag 0x20; 0x10 is the presentation's hold of the match.
    resetMatch();
    g_clock.flags = c.flags & CLOCK_MATCH_STOPPED;
    g_matchState.flags = c.flags & MATCH_PRESENTATION_HOLD;
    BE_tick(1 << 16);
    EXPECT_EQ(BE_exitCode(), c.code) << c.flags << " " << c.gameMode;
  }
}

TEST_F(LoopsTest, ReplayEnteredOutsideACutScenePhaseRunsNoMatchTick) {
  BE_markReplayEntered();
  EXPECT_EQ(BE_tick(1 << 16), 0);
  EXPECT_EQ(matchTicks(), 0);
  g_matchState.flags = MATCH_SCRIPT_HOLD;  // a replay phase the cut-scene engine drives
  g_matchState.practiceMode = 1;
  EXPECT_EQ(BE_tick(1 << 16), 1 << 16);
}

TEST_F(LoopsTest, StepRunsInSinglePrecisionAndRestoresTheWord) {
  EXPECT_EQ(BE_stepFloatWord(0x37F), 0x07F);
  EXPECT_EQ(BE_stepFloatWord(0x0300), 0x003F);
#if defined(__x86_64__) || defined(__i386__)
  std::uint16_t before = 0, after = 0;
  asm volatile("fnstcw %0" : "=m"(before));
  EXPECT_EQ(BE_step(0), 1);
  asm volatile("fnstcw %0" : "=m"(after));
  EXPECT_EQ(before, after);
#endif
}

TEST_F(LoopsTest, MatchLoopResultCodes) {
  calllog::enable(true);
  // Each pass of the match loop reports to the online glue once, whatever
  // its result, and the online match ends last.
  const struct {
    std::vector<std::int32_t> codes;
    bool quit;
    int frameLoops;
  } cases[] = {
      {{4}, true, 1},
      {{2}, false, 1},
      {{3}, false, 1},
      {{1, 4}, true, 2},  // 1 runs the frame loop again
      {{9}, false, 1},    // other codes return to the front end
  };
  for (const auto& c : cases) {
    calllog::clear();
    g_input.exitCodes = c.codes;
    EXPECT_EQ(BE_matchLoop(), c.quit) << c.codes.back();
    const std::vector<std::string> calls = calllog::take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MATCH_startPeriod"), c.frameLoops) << c.codes.back();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MM_reportResult"), 1) << c.codes.back();
    EXPECT_EQ(calls.back(), "MM_disconnect");
  }
}

TEST_F(LoopsTest, ReplayFrameClockIgnoresJumpsOfMoreThanThirtyTicks) {
  BE_setGameFlowState(BE_STATE_PAUSED_REPLAY_VIEW);
  BE_setReplaySpeed(1 << 16);
  BE_updateFrameClock();
  TIMER_advance(20);  // 10 ticks: 10 × 60 / 50 = 12 60ths
  EXPECT_EQ(BE_updateFrameClock(), 12);
  EXPECT_EQ(BE_frameDelta(), 12 << 16);
  TIMER_advance(80);  // 40 ticks: a stall
  EXPECT_EQ(BE_updateFrameClock(), 0);
  BE_setGameFlowState(BE_STATE_PAUSED);
  TIMER_advance(20);
  EXPECT_EQ(BE_updateFrameClock(), 0);
}

TEST_F(LoopsTest, VirtualTimeAdvancesASixtiethPerMatchFrame) {
  BE_setVirtualTime(true);
  BE_beginFrames();
  const std::uint32_t start = TIMER_ticks();
  for (int i = 0; i < 60; ++i) BE_runFrame();
  EXPECT_EQ(TIMER_ticks() - start, 100u);
  EXPECT_EQ(matchTicks(), 51);  // with the tick pending from the start
}

}  // namespace

namespace {

TEST_F(LoopsTest, FramesFollowTheQualityOptionAndDropShadowsTheDeviceCannotDraw) {
  const bool shadows = SGR_deviceInfo().playerShadows;
  SGR_deviceInfo().playerShadows = false;
  CONFIG_setInt("OPTIONS/QUALITY", 0);
  BE_beginFrames();
  BE_runFrame();
  EXPECT_EQ(RMCONFIG_getLevel(), 4);
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED"), 0);
  CONFIG_setInt("OPTIONS/QUALITY", 2);
  BE_runFrame();
  EXPECT_EQ(RMCONFIG_getLevel(), 6);
  SGR_deviceInfo().playerShadows = shadows;
}

}  // namespace
