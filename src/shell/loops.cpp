/*
 * Runs the menus' loop and the match's frame loop, and holds the tick counters, flow state and
 * exit code they share. The timer hook turns timer calls into simulation ticks and input samples.
 * BE_runFrame collects the ticks and spends them one by one in BE_step, which leads through
 * BE_tick and BE_runTicks to the match core. Flow requests wait in a queue until the next step, or
 * until the frame loop ends. A non-zero exit code stops the frame loop, and BE_matchLoop then goes
 * on, restarts the match or returns. The hook must be installed first, because without it the tick
 * counter does not grow.
 */
#include "shell/loops.h"
#include "shell/scriptinput.h"

#include <atomic>
#include <cstdlib>

#include "audio/audio_system.h"
#include "db/savesys.h"
#include "frontend/fe_popups.h"
#include "frontend/fe_replay.h"
#include "frontend/fe_online.h"
#include "match/match.h"
#include "online/browser/febrowser.h"
#include "online/browser/mmglue.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/cpu.h"
#include "platform/inputcmd.h"
#include "platform/mathutil.h"
#include "platform/timer.h"
#include "port/clock.h"
#include "port/thread.h"
#include "present/camera_core.h"
#include "present/commentary.h"
#include "present/crowd_excite.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "scene/modules/rmconfig.h"
#include "scene/placeholder.h"
#include "scene/modules/rmnet.h"
#include "match/records.h"
#include "platform/calllog.h"
#include "shell/devtools.h"
#include "shell/flow.h"
#include "shell/matchinput.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "uihost/integration.h"

namespace {

// Rates; written by the main thread, read by the tick hook.
std::atomic<std::int32_t> g_simRate{50};
std::atomic<std::int32_t> g_inputRate{30};
std::atomic<std::int32_t> g_stepWeight{1};

// The counter block. The hook on the timer thread writes the simulation tick
// counter, the input sample counter and their accumulators; the main thread
// reads them. Plain words: a racing read sees a tick one frame late at worst.
struct TickCounters {
  // Counts up from 1 after an install or a reset while lastSeen starts at 0, so the first
  // BE_collectTicks finds at least one tick.
  std::atomic<std::uint32_t> simTicks{0};
  std::atomic<std::int32_t> simAccumulator{0};
  std::uint32_t lastSeen = 0;
  std::int32_t newTicks = 0;
  std::int32_t total60 = 0;
  std::int32_t frame60 = 0;
  // Fraction of a sixtieth of a second, in 1/65536, carried from one BE_updateFrameClock to the
  // next.
  std::int32_t frameAccumulator = 0;
  std::int32_t lastDelta = 0;
  std::atomic<std::uint32_t> inputSamples{0};
  std::atomic<std::int32_t> inputAccumulator{0};
  std::uint32_t startTime = 0;
};
TickCounters g_counters;
// The tick count at the last replay update of the frame clock. It is kept apart from lastSeen so
// that collecting ticks does not take them from the replay.
std::uint32_t g_replaySeenTicks = 0;
bool g_hookInstalled = false;

bool g_virtualTime = false;
std::uint32_t g_virtualCarry = 0;  // timer ticks owed to the next frame, in 1/frames-per-second

std::int32_t g_state = BE_STATE_RUNNING;
struct FlowRequest {
  std::int32_t kind;
  std::int32_t zero[2];
};
FlowRequest g_queue[BE_FLOW_QUEUE_SIZE];
std::int32_t g_queued = 0;

std::int32_t g_exitCode = 0;
std::int32_t g_tickAccumulator = 0;
std::int32_t g_rateWord = 0;
std::int32_t g_interpolation = 0;
std::int32_t g_endOfMatch[2] = {0, 0};
std::int32_t g_gridCountdown = 0;

// Frame loop.
std::int32_t g_pending = 0;
// Decides which steps poll input: each step adds the input rate, and a poll costs the simulation
// rate.
std::int32_t g_budget = 0;
std::int32_t g_lastSteps = 0;
// Rendered match frames, counted from 1 at the first (the frame numbers of the pictures).
std::int32_t g_matchFrames = 0;
std::uint32_t g_onlineTicks = 0;
std::uint32_t g_onlinePrevious = 0;

std::uint32_t g_loopStart = 0;
std::uint64_t g_feLastCount = 0;
bool g_feCounted = false;

std::uint16_t g_savedFloatWord = 0x37F;

std::int32_t timerFrequency() {
  const std::int32_t frequency = TIMER_frequency();
  return frequency > 0 ? frequency : TIMER_DEFAULT_FREQUENCY;
}

// Advances virtual time by frequency / perSecond ticks, carrying the fraction.
void advanceVirtualTime(std::int32_t perSecond) {
  // Virtual time needs both the switch and a manual timer; otherwise the timer runs by itself and
  // must not be pushed.
  if (!g_virtualTime || !TIMER_isManual()) return;
  // Counted in 1/perSecond ticks, so frames add up to whole seconds exactly.
  g_virtualCarry += static_cast<std::uint32_t>(timerFrequency());
  // With a frequency of 100 and 60 frames a second, the carry goes 100, 140, 120, which gives 1, 2
  // and 2 ticks: five ticks in three frames, with nothing left over.
  const auto whole = static_cast<std::int32_t>(g_virtualCarry / static_cast<std::uint32_t>(perSecond));
  g_virtualCarry %= static_cast<std::uint32_t>(perSecond);
  if (whole > 0) TIMER_advance(whole);
}

// The milliseconds of sound the clocked device has been given.
std::uint32_t g_audioClockMs = 0;
std::uint32_t audioClockMs() { return g_audioClockMs; }

// The clocked sound device follows the frames' time (virtual when it runs).
void advanceAudioClock() {
  // The statics are set on the first call, so sound time starts there and not at program start.
  // The trace clock is registered at the same moment, once.
  static std::uint32_t last = TIMER_ticks();
  static std::uint64_t carry = 0;
  static const bool traced = (COMMENTARY_setTraceClock(audioClockMs), true);
  (void)traced;
  const std::uint32_t now = TIMER_ticks();
  // The carry is in milliseconds times the frequency, so no fraction is lost. At a frequency of
  // 60, single ticks give 16, 17 and 17 ms, which is 50 ms for three. The unsigned difference
  // stays right when the tick counter wraps.
  carry += static_cast<std::uint64_t>(now - last) * 1000u;
  last = now;
  const auto frequency = static_cast<std::uint64_t>(timerFrequency());
  if (frequency == 0) return;
  const auto ms = static_cast<std::uint32_t>(carry / frequency);
  carry %= frequency;
  if (ms) AUDIO_advanceClock(ms);
  g_audioClockMs += ms;
}

#if defined(__x86_64__) || defined(__i386__)
// Reads the x87 control word, which holds the precision, rounding and exception masks. On other
// processors the three helpers leave the floating-point state alone.
std::uint16_t readFloatWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void loadFloatWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
void clearFloatExceptions() { asm volatile("fnclex"); }
#else
std::uint16_t readFloatWord() { return g_savedFloatWord; }
void loadFloatWord(std::uint16_t) {}
void clearFloatExceptions() {}
#endif

// A missing key reads as 0, so each switch read through here is off by default.
std::int32_t configInt(const char* key) { return CONFIG_exists(key) ? CONFIG_getInt(key) : 0; }
// The keys read on every frame, found once.
std::int32_t configInt(ConfigKey& key) { return CONFIG_exists(key) ? CONFIG_getInt(key) : 0; }
ConfigKey g_qualityKey{"OPTIONS/QUALITY"}, g_gameModeKey{"OPTIONS/GAMEMODE"}, g_superSoakKey{"SUPER_SOAK"},
    g_renderEveryAiFrameKey{"RENDER_EVERY_AI_FRAME"}, g_autoButtonPressesKey{"AUTO_BUTTON_PRESSES"};

// The window's messages first: a quit request (the window was closed) ends the
// program through the exit path. Then the render quality follows OPTIONS/QUALITY.
void checkQuitAndQuality() {
  System::pumpMessages();
  if (System::quitRequested()) System::exit(0);
  const std::int32_t quality = configInt(g_qualityKey);
  // Only 0 to 2 are accepted, and they map to levels 4 to 6. Any other value leaves the present
  // level alone.
  if (quality < 0 || quality > 2) return;
  if (RMCONFIG_getLevel() == quality + 4) return;
  RMCONFIG_setLevel(quality + 4);
  // Runs only after a level change, because an unchanged level returns above.
  if (!SGR_deviceInfo().playerShadows) CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 0);
}

void sendSyncValue() {
  if (COMM_control(14, 0, 0) == 0) return;
  float x = 0, y = 0, z = 0;
  MATCH_ballPosition(&x, &y, &z);
  // Each coordinate is cut to a whole number before the sum, so 1.9 and 1.9 add up to 2, not 3.
  // BE_step sends this before the tick runs, so it describes the state the tick starts from.
  const std::int32_t value = static_cast<std::int32_t>(y) + static_cast<std::int32_t>(x) +
                             static_cast<std::int32_t>(z) + static_cast<std::int32_t>(MATH_lastSimRandom());
  FECOMM_control(16, nullptr, 0);
  FECOMM_control(13, nullptr, value);
}

void onlineAndSoakHooks() {
  const std::uint32_t now = TIMER_ticks();
  if (MM_getState() == 2) {
    g_onlineTicks += now - g_onlinePrevious;
    const std::uint32_t interval =
        static_cast<std::uint32_t>(configInt("ZEPH_SCORE_SUBMISSION_INTERVAL")) * static_cast<std::uint32_t>(timerFrequency());
    // At most one report goes out per call, and the excess is kept: with a threshold of 1000
    // ticks, a count of 1003 reports and goes on from 3.
    if (g_onlineTicks > interval) {
      MM_reportScore();
      g_onlineTicks -= interval;
    }
  }
  // Updated in every state, so time spent outside state 2 is not counted when that state begins.
  g_onlinePrevious = now;
  if (configInt(g_gameModeKey) == 1 && MATCH_clock() > 20 && configInt(g_superSoakKey) != 0)
    g_exitCode = BE_EXIT_ATTRACT_OVER;
}

}  // namespace

// --- Rates and the tick source ------------------------------------------------

void BE_setSimRate(std::int32_t ticksPerSecond) { g_simRate.store(ticksPerSecond, std::memory_order_relaxed); }
std::int32_t BE_setInputRate(std::int32_t samplesPerSecond) {
  g_inputRate.store(samplesPerSecond, std::memory_order_relaxed);
  return static_cast<std::int32_t>(COMM_control(5, 0, 0));
}
void BE_setStepWeight(std::int32_t weight) { g_stepWeight.store(weight, std::memory_order_relaxed); }
std::int32_t BE_simRate() { return g_simRate.load(std::memory_order_relaxed); }
std::int32_t BE_inputRate() { return g_inputRate.load(std::memory_order_relaxed); }
std::int32_t BE_stepWeight() { return g_stepWeight.load(std::memory_order_relaxed); }

// Adds each rate to its accumulator and counts once when the sum reaches the timer frequency. At a
// frequency of 100 and a rate of 50, the accumulator goes 50, then 100, so every second call
// counts a tick. One call counts at most one tick and one sample, so a rate above the frequency
// cannot be met.
void BE_timerHook() {
  // While this holds, the accumulators stand still too, so the time that passes is not made up
  // afterwards.
  if (COMM_control(19, 0, 0) != 0 || System::isFocusLost()) return;
  const std::int32_t frequency = timerFrequency();
  TickCounters& c = g_counters;
  const std::int32_t sim = c.simAccumulator.load(std::memory_order_relaxed) + BE_simRate();
  const std::int32_t input = c.inputAccumulator.load(std::memory_order_relaxed) + BE_inputRate();
  if (sim >= frequency) {
    c.simAccumulator.store(sim - frequency, std::memory_order_relaxed);
    c.simTicks.store(c.simTicks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    c.simAccumulator.store(sim, std::memory_order_relaxed);
  }
  if (input >= frequency) {
    c.inputAccumulator.store(input - frequency, std::memory_order_relaxed);
    BE_inputControl(2, nullptr, 0);
    c.inputSamples.store(c.inputSamples.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    c.inputAccumulator.store(input, std::memory_order_relaxed);
  }
}

// Sets every counter before the hook is added, because the hook may run on the timer thread from
// then on.
void BE_installTimerHook() {
  calllog::record("BE_installTimerHook");
  TickCounters& c = g_counters;
  c.simAccumulator.store(0, std::memory_order_relaxed);
  c.lastSeen = 0;
  c.newTicks = 0;
  c.total60 = 0;
  c.frame60 = 0;
  c.frameAccumulator = 0;
  c.lastDelta = 0;
  c.inputSamples.store(0, std::memory_order_relaxed);
  c.simTicks.store(1, std::memory_order_relaxed);
  // A full accumulator makes the first hook call take an input sample at once instead of after a
  // whole sample period.
  c.inputAccumulator.store(timerFrequency(), std::memory_order_relaxed);
  c.startTime = port::tickCount();
  // Equal to the starting tick count, so the first replay update measures from here.
  g_replaySeenTicks = 1;
  TIMER_addHook(BE_timerHook);
  g_hookInstalled = true;
}

void BE_removeTimerHook() {
  calllog::record("BE_removeTimerHook");
  TIMER_removeHook(BE_timerHook);
  g_hookInstalled = false;
}

bool BE_isTimerHookInstalled() { return g_hookInstalled; }

// Drops ticks not yet collected but leaves the frame clock's fields alone, so total60 and its
// fraction run on. The next BE_collectTicks returns at least 1.
void BE_resetTickCounters() {
  TickCounters& c = g_counters;
  c.simTicks.store(1, std::memory_order_relaxed);
  c.simAccumulator.store(0, std::memory_order_relaxed);
  c.lastSeen = 0;
  c.newTicks = 0;
  c.inputSamples.store(0, std::memory_order_relaxed);
  c.inputAccumulator.store(timerFrequency(), std::memory_order_relaxed);
  g_replaySeenTicks = 1;
}

// Returns the ticks since the previous call and marks them as seen, so each tick is handed out
// once and a caller must keep what it does not use. The unsigned difference stays right when the
// counter wraps.
std::int32_t BE_collectTicks() {
  TickCounters& c = g_counters;
  const std::uint32_t now = c.simTicks.load(std::memory_order_relaxed);
  c.newTicks = static_cast<std::int32_t>(now - c.lastSeen);
  c.lastSeen = now;
  return c.newTicks;
}

std::int32_t BE_pendingTicks() { return g_pending; }
std::uint32_t BE_simTickCount() { return g_counters.simTicks.load(std::memory_order_relaxed); }
std::uint32_t BE_inputSampleCount() { return g_counters.inputSamples.load(std::memory_order_relaxed); }

// Clearing the carry makes each switch start from a whole tick. Time moves only if the timer is
// manual as well.
void BE_setVirtualTime(bool on) {
  g_virtualTime = on;
  g_virtualCarry = 0;
}
bool BE_isVirtualTime() { return g_virtualTime; }

// --- Game-flow state and requests ---------------------------------------------

std::int32_t BE_gameFlowState() { return g_state; }
// State changes have to pass through here, since the input system and the recorder keep their own
// copy of what the state means.
void BE_setGameFlowState(std::int32_t state) {
  g_state = state;
  // The input system keeps its paused bindings and the start request of a
  // paused game (states 1 and 2).
  INPUTSYS_setGamePaused(BE_isPaused());
  // In the replay states the scene draws the recorder's playback frames.
  REP_setFlowReplay(BE_isReplayState());
}
bool BE_isRunning() { return g_state == BE_STATE_RUNNING; }
bool BE_isPaused() { return g_state == BE_STATE_PAUSED || g_state == BE_STATE_PAUSED_REPLAY_VIEW; }
bool BE_isReplayState() { return g_state == BE_STATE_PAUSED_REPLAY_VIEW || g_state == BE_STATE_REPLAY; }
bool BE_isReplay() { return g_state == BE_STATE_REPLAY; }

void BE_postFlowRequest(std::int32_t kind) {
  // A request that finds the queue full is dropped without notice to the caller.
  if (g_queued >= BE_FLOW_QUEUE_SIZE) return;
  g_queue[g_queued++] = FlowRequest{kind, {0, 0}};
}

std::int32_t BE_queuedFlowRequests() { return g_queued; }

// Applies the requests in the order they were posted and reports whether the state differs at the
// end. While running, a pause (2) followed by a resume (5) ends in the running state and returns
// false. Unknown kinds are skipped.
bool BE_processFlowRequests() {
  const std::int32_t before = g_state;
  for (std::int32_t i = 0; i < g_queued; ++i) {
    switch (g_queue[i].kind) {
      case 1:
        g_state = BE_STATE_REPLAY;
        BE_markReplayEntered();
        break;
      case 2:
      case 3:
        g_state = BE_STATE_PAUSED;
        break;
      case 4:
        g_state = BE_STATE_PAUSED_REPLAY_VIEW;
        break;
      case 5:
        // Only a resume straight from the replay state clears the mark; a resume from a pause
        // leaves it. BE_tick reads the mark to decide whether the match runs.
        if (g_state == BE_STATE_REPLAY) BE_clearReplayEntered();
        g_state = BE_STATE_RUNNING;
        break;
      default:
        break;
    }
  }
  g_queued = 0;
  // The cases set g_state directly, so the final state is passed on once here, whether or not it
  // changed.
  BE_setGameFlowState(g_state);
  return g_state != before;
}

// --- Match-flow words -----------------------------------------------------------

void BE_setExitCode(std::int32_t code) { g_exitCode = code; }
std::int32_t BE_exitCode() { return g_exitCode; }
void BE_clearMatchTickAccumulator() { g_tickAccumulator = 0; }
std::int32_t BE_matchTickAccumulator() { return g_tickAccumulator; }
void BE_setRateWord(std::int32_t rate) { g_rateWord = rate; }
std::int32_t BE_rateWord() { return g_rateWord; }
void BE_clearEndOfMatchWords() { g_endOfMatch[0] = g_endOfMatch[1] = 0; }

// --- Front end --------------------------------------------------------------------

void FE_pace() {
  if (g_virtualTime && TIMER_isManual()) {
    advanceVirtualTime(30);
    return;
  }
  const std::uint64_t now = CPU_performanceCount();
  // The first call has no earlier frame to measure from, so it only notes the time.
  if (!g_feCounted) {
    g_feCounted = true;
    g_feLastCount = now;
    return;
  }
  const std::uint64_t frequency = CPU_performanceFrequency();
  const std::uint64_t elapsed = now - g_feLastCount;
  const std::uint64_t frame = frequency / 30;
  // Sleeps for what is left of a thirtieth of a second. With a frequency of 1000000, a frame is
  // 33333 counts; after 13333 of them, 20 ms remain. A frequency of 0 makes the frame 0, so the
  // division is never reached.
  if (elapsed < frame && frequency > 0) port::sleepMs(static_cast<std::int64_t>((frame - elapsed) * 1000 / frequency));
  // Read again after the sleep, so a late frame is not made up by shorter ones later.
  g_feLastCount = CPU_performanceCount();
}

// Repeats until the front end is no longer active and returns the quit flag. A pass either runs
// the pending online flow or paces, updates and draws one menu frame; the auto-exit check follows
// both.
bool FE_loop() {
  calllog::record("FE_loop");
  if (CONFIG_getInt("SKIP_FE") == 1) {
    // With the match skipped too no frame would ever run and the alternation
    // could never end: quit instead.
    if (CONFIG_getInt("SKIP_BE") != 0) FE_requestQuit();
    return FE_quitRequested();
  }
  COMM_control(24, 0, 0);
  while (System::isFrontEndActive()) {
    // The window's messages; closing the window is the menus' quit.
    System::pumpMessages();
    if (System::quitRequested()) {
      FE_requestQuit();
      continue;
    }
    if (FE_onlineFlowPending()) {
      FE_runOnlineFlow();
    } else {
      if (FE_onlineFlowFinished()) {
        // Cleared before the call, so the end of one flow is handled once.
        FE_clearOnlineFlowFinished();
        FE_onLobbyFlowEnded();
      }
      FE_pace();
      System::stepInputScript();
      // The result is dropped on purpose: it marks the ticks as seen, since the menus run no
      // simulation steps.
      BE_collectTicks();
      if (BE_inputControl(5, nullptr, 0) != 0) ZYMINTEGRATION_Update(33);
      ZYMINTEGRATION_Render(1);
      AUDIO_update(1, true);
      // The menus' music is heard on the clocked device as the match is.
      advanceAudioClock();
      SYNCTASK_run(0);
    }
    System::countAutoExitFrame();
    if (System::autoExitDue()) {
      System::endMemoryLog();
      System::autoExitNow();
    }
  }
  return FE_quitRequested();
}

// --- Match ------------------------------------------------------------------------------

void BE_markLoopStart() { g_loopStart = TIMER_ticks(); }
float BE_secondsSinceLoopStart() {
  return static_cast<float>(TIMER_ticks() - g_loopStart) / static_cast<float>(timerFrequency());
}

// The inner loop runs one frame loop after another while the exit code says to go on; the outer
// loop repeats for a restart. The result is reported once per match, after the inner loop ends.
// True is returned only for the quit code.
bool BE_matchLoop() {
  calllog::record("BE_matchLoop");
  BE_markLoopStart();
  std::int32_t result = 0;
  do {
    COMM_control(24, 0, 0);
    // result is 0 on the first pass, so the match has to be started before this loop is entered;
    // only a restart starts one here.
    if (result == BE_EXIT_RESTART) BE_startMatch(true);
    BE_setGameFlowState(BE_STATE_RUNNING);
    do {
      // BE_frameLoop runs only while the code is 0, so a code left from the previous round would
      // end the next one before its first frame.
      g_exitCode = 0;
      if (configInt("OPTIONS/GAMEMODE") == 4) {
        SGSM_prepareReplayTheatre();
        BE_setGameFlowState(BE_STATE_PAUSED_REPLAY_VIEW);
        REP_reset();
        FEREPLAY::Instance()->EnterReplayScreen();
      } else {
        MATCH_startPeriod();
        // The rate is in 16.16 form and equals the match core's own, so BE_runTicks gets a ratio
        // of exactly one tick per step.
        BE_setRateWord(MATCH_getTicksPerSecond() << 16);
      }
      result = BE_frameLoop();
      REP_stopReplay(-1);
    } while (result == BE_EXIT_AGAIN);
    MM_reportResult();
  } while (result == BE_EXIT_RESTART);
  // The save screens offer to save what the match changed.
  if (configInt("PRACTICE_MODE") == 0 && configInt("IS_ONLINE_FLOW") == 0) GUI::GUIO::instance()->setComingFromBackEnd(1);
  MM_disconnect();
  return result == BE_EXIT_QUIT;
}

void BE_beginFrames() {
  WV_refreshFigures();
  COMM_control(24, 0, 0);
  BE_resetTickCounters();
  g_pending = 0;
  // A full budget makes the first step poll input.
  g_budget = BE_simRate();
  g_onlinePrevious = TIMER_ticks();
}

// Runs one match frame: collect ticks, take steps for them, then draw. It returns false when the
// picture was not drawn, and the auto-exit count and the other work after drawing are skipped with
// it.
bool BE_runFrame() {
  SYNCTASK_run(0);
  checkQuitAndQuality();
  SYNCTASK_run(0);
  advanceVirtualTime(60);
  g_pending += BE_collectTicks();
  std::int32_t steps = 0;
  std::int32_t ran = 0;
  // The limit counts step weight, not steps: with weight 1 ten steps fit, with weight 3 four do
  // (0, 3, 6, 9). Ticks left over stay in g_pending for the next frame.
  while (g_pending > 0 && steps < 10 && g_exitCode == 0) {
    // With rates of 50 and 30, the budget before each step is 50, 30, 60, 40, 70 and then 50
    // again, so steps 1, 3 and 5 poll: three polls for five ticks. A paused game polls at every
    // step, which can push the budget below zero; the state change that ends the pause refills it.
    if (BE_isPaused() || g_budget >= BE_simRate()) {
      // With no input to take, the tick stays pending and the budget is not charged, so the next
      // frame tries again.
      if (BE_pollInput() == 0) break;
      g_budget -= BE_simRate();
    }
    SYNCTASK_run(0);
    g_pending -= 1;
    if (BE_step(g_pending) != 0) {
      steps += BE_stepWeight();
      ++ran;
      g_budget += BE_inputRate();
    } else {
      // BE_step returned 0 because the flow state changed. Ticks gathered under the old state are
      // thrown away, so the new one does not begin with a burst of steps.
      g_pending = 0;
      g_budget = BE_simRate();
      BE_resetTickCounters();
    }
    // One step per picture; the remaining ticks wait for later frames.
    if (configInt(g_renderEveryAiFrameKey) != 0) break;
  }
  g_lastSteps = steps;
  advanceAudioClock();
  // A running game is drawn even if no step ran, while a paused one is drawn only after a step.
  if (System::isFocusLost() || (ran == 0 && BE_isPaused())) return false;
  SYNCTASK_run(0);
  BE_updateFrameClock();
  WV_updateFrame();
  // The nets' replay moves and switches, drawn or not: drawing only reads them.
  RMNET_frame();
  SYNCTASK_run(0);
  SGR_setShotFrame(++g_matchFrames);
  SGSM_renderFrame();
  // The in-match menu or a caption box over the match's picture.
  if (SGR_isFrameOpen() && (ZYMINTEGRATION_isActive() || GUI::PopupManager::isShowing())) ZYMINTEGRATION_Render(1);
  SYNCTASK_run(0);
  onlineAndSoakHooks();
  System::stepInputScript();
  System::countAutoExitFrame();
  System::checkMatchStall();
  if (System::autoExitDue()) {
    BE_printFinalLine();
    System::endMemoryLog();
    System::autoExitNow();
  }
  // A soak run presses buttons by itself (the menu host reads the switch).
  if (configInt(g_superSoakKey) != 0 && configInt(g_autoButtonPressesKey) == 0) CONFIG_setInt("AUTO_BUTTON_PRESSES", 1);
  return true;
}

std::int32_t BE_lastFrameSteps() { return g_lastSteps; }
std::int32_t BE_matchFrameCount() { return g_matchFrames; }
std::uint32_t BE_soundClockMs() { return audioClockMs(); }

std::int32_t BE_frameLoop() {
  BE_beginFrames();
  while (g_exitCode == 0) BE_runFrame();
  // Applies requests posted during the last frame, which no further step would pick up, so they do
  // not wait in the queue for the next loop.
  BE_processFlowRequests();
  return g_exitCode;
}

void BE_setSavedFloatWord(std::uint16_t word) { g_savedFloatWord = word; }
// Clears the precision bits, which selects 24-bit x87 results, and sets the six exception masks,
// keeping the rounding mode. 0x037F becomes 0x007F.
std::uint16_t BE_stepFloatWord(std::uint16_t saved) {
  return static_cast<std::uint16_t>((saved & ~0x0300u) | 0x003Fu);
}

// Runs one step under the step's own float word and returns 1, or returns 0 without running it
// when a flow request changed the state. Both exits must put the caller's float word back.
// pendingAfter is the number of ticks still waiting after this one.
std::int32_t BE_step(std::int32_t pendingAfter) {
  // The step length in 16.16 form: weight 1 is 0x10000.
  const std::int32_t length = BE_stepWeight() << 16;
  const std::uint16_t saved = readFloatWord();
  loadFloatWord(BE_stepFloatWord(saved));
  MATCH_setMoreTicksPending(pendingAfter > 0);
  if (BE_processFlowRequests()) {
    COMM_control(24, 0, 0);
    // The flags go before the old word is loaded. If that word unmasks an exception whose flag is
    // still set, the next waiting x87 instruction would trap.
    clearFloatExceptions();
    loadFloatWord(saved);
    return 0;
  }
  sendSyncValue();
  System::stepPadScript();
  CHOREO_update(length >> 16);
  AUDIO_update(length >> 16, false);
  EXCITE_init();
  FEREPLAY::Instance()->Update(static_cast<float>(length) / 65536.0f);
  // Input scripts, sound and the menu host are updated in every flow state. Only the switch below
  // depends on the state, and a plain pause moves nothing there.
  ZYMINTEGRATION_Update(-1);
  switch (g_state) {
    case BE_STATE_RUNNING:
      BE_tick(length);
      break;
    case BE_STATE_PAUSED_REPLAY_VIEW:
      // The replay screen moves the replay and the camera itself.
      if (!FEREPLAY::Instance()->active()) {
        BE_advanceReplay(length);
        CAM_update(static_cast<float>(length) / 65536.0f / 60.0f);
      }
      break;
    case BE_STATE_REPLAY:
      CAM_update(static_cast<float>(length) / 65536.0f / 60.0f);
      break;
    default:
      break;
  }
  clearFloatExceptions();
  loadFloatWord(saved);
  return 1;
}

// Runs the match part of a step and returns the ticks run in 16.16 form. With the replay mark set,
// and either mode word 0 or control bit 0x40 clear, it only updates the camera, records and
// returns 0, so the match stands still.
std::int32_t BE_tick(std::int32_t length) {
  if (BE_isReplayEntered()) {
    if (MATCH_modeWord() == 0 || (MATCH_controlWord() & 0x40) == 0) {
      CAM_update(0.0f);
      REP_recordTick();
      return 0;
    }
    NIS_update();
    CAM_update(0.0f);
  }
  const std::int32_t ticks = BE_runTicks(length);
  // Read after the ticks, because they may have changed it. Bit 0x20 with bit 0x10 clear ends the
  // frame loop, with a code that depends on the game mode.
  const std::uint32_t flags = MATCH_controlWord();
  if ((flags & 0x20) != 0 && (flags & 0x10) == 0)
    g_exitCode = configInt("OPTIONS/GAMEMODE") == 1 ? BE_EXIT_ATTRACT_OVER : BE_EXIT_AGAIN;
  return ticks;
}

// Turns one step into whole match ticks: the ratio of the wanted rate to the core's rate is added
// to a 16.16 accumulator, and each full 0x10000 runs a tick. With equal rates that is one tick per
// call. While NIS_isRunning holds and the core runs at 50, the ratio is 60/50, so the first call
// from zero runs one tick and leaves about 0.2.
std::int32_t BE_runTicks(std::int32_t length) {
  const std::int32_t rate = NIS_isRunning() ? (60 << 16) : g_rateWord;
  const std::int32_t perSecond = MATCH_getTicksPerSecond();
  std::int32_t n = 0;
  // A match core without a tick rate runs no ticks (and divides by nothing).
  if (perSecond > 0 && perSecond < 0x8000) {
    // The upper bound of the check above keeps this shift within a signed 32-bit value.
    const std::int32_t base = perSecond << 16;
    // The 64-bit division keeps the fraction of a ratio (MATH_fixedDiv wraps its remainder).
    const std::int32_t ratio = MATH_fixedDiv64(rate, base);
    g_tickAccumulator += ratio;
    while (g_tickAccumulator >= 0x10000) {
      g_tickAccumulator -= 0x10000;
      ++n;
      // The controlled players' pads go into the command stream first, unless
      // the match core takes no local input now.
      if ((MATCH_controlWord() & 0x10) == 0) INPUTSYS_feedControlSlots();
      // The recorder keeps the pose chain alive for ticks no frame draws.
      REP_setTickState(g_tickAccumulator >= 0x10000, g_tickAccumulator);
      // The order matters: pads are fed before the step, the heading is taken from the camera
      // after it for the next tick's pads, and the state hash and the recorder see the finished
      // tick.
      MATCH_step(length);  // the camera steps at its end
      RMNET_tick(g_clock.frameCounter);
      // The pads' samples steer relative to what the camera shows.
      if (const CameraView* view = CAM_getView()) INPUTSYS_setCameraHeading(view->heading);
      System::writeStateHash();
      System::checkStuckPlayers();
      REP_recordTick();
      System::writeReplayFile(g_clock.frameCounter);
    }
  }
  // What is left lies between 0 and 0xFFFF and tells how far time has moved past the last tick.
  g_interpolation = g_tickAccumulator;
  REP_setTickState(false, g_tickAccumulator);
  if (COMM_control(14, 0, 0) != 0) {
    MATCH_setGridRefresh(true);
  } else {
    // A call without a tick rebuilds the grids at once and stops their refresh. The countdown is
    // set to 6 and drops to 5 below; five more calls with one tick each bring it to 0 and switch
    // the refresh on again. Calls that keep running ticks leave the refresh on.
    if (n == 0) {
      MATCH_rebuildSpaceGrids();
      MATCH_setGridRefresh(false);
      g_gridCountdown = 6;
    }
    g_gridCountdown -= n > 1 ? n : 1;
    if (g_gridCountdown <= 0) MATCH_setGridRefresh(true);
  }
  return n << 16;
}

std::int32_t BE_interpolationFraction() { return g_interpolation; }

// --- Frame clock ------------------------------------------------------------------

std::int32_t BE_updateFrameClock() {
  // Measures the frame in sixtieths of a second, in 16.16 form: from replay ticks and speed in the
  // two replay states, from real milliseconds while running, and 0 in a plain pause.
  TickCounters& c = g_counters;
  const std::uint32_t now = port::tickCount();
  const std::uint32_t elapsed = now - c.startTime;
  // Moved on in every state, so time spent paused is not added to the first running frame.
  c.startTime = now;
  std::int32_t delta = 0;
  if (g_state == BE_STATE_PAUSED_REPLAY_VIEW || g_state == BE_STATE_REPLAY) {
    const std::uint32_t ticks = c.simTicks.load(std::memory_order_relaxed);
    std::int32_t d = static_cast<std::int32_t>(ticks - g_replaySeenTicks);
    g_replaySeenTicks = ticks;
    // The seen count stands still outside the replay states, so the first difference after
    // entering one can be huge; jumps of more than 30 ticks count as no time.
    if (d > 30 || d < -30) d = 0;
    const std::int32_t rate = BE_simRate() > 0 ? BE_simRate() : 1;
    // At a speed of 0x10000 and a rate of 50, five ticks give 5 * 65536 * 60 / 50 = 393216, which
    // is six sixtieths.
    delta = static_cast<std::int32_t>(static_cast<std::int64_t>(d) * BE_replaySpeed() * 60 / rate);
  } else if (g_state == BE_STATE_RUNNING) {
    // 16 ms give 1048 * 60 = 62880, just under one sixtieth, so frame60 is 0; a second such frame
    // brings the sum to 125760, which yields 1 and leaves 60224.
    delta = static_cast<std::int32_t>((static_cast<std::int64_t>(elapsed) << 16) / 1000 * 60);
  }
  c.lastDelta = delta;
  c.frameAccumulator += delta;
  // The shift rounds down and the mask below keeps a positive rest, so a negative delta works too:
  // -0x8000 from zero gives -1 with 0x8000 left over.
  const std::int32_t whole = c.frameAccumulator >> 16;
  c.frame60 = whole;
  c.frameAccumulator &= 0xFFFF;
  c.total60 += whole;
  return whole;
}

std::int32_t BE_frameTime60() { return g_counters.frame60; }
std::int32_t BE_frameDelta() { return g_counters.lastDelta; }
std::int32_t BE_totalTime60() { return g_counters.total60; }
