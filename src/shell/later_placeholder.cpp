/*
 * Gives the main flow small versions of the front-end loop, the match loop and the timer, replay
 * and auto-exit calls. Many of them only record their name in the call log, so the order of the
 * flow can be followed there. Rates, exit code and auto-exit counters are kept in file-level
 * variables that the setters write and the getters return unchanged. Each loop makes a single pass
 * and returns instead of waiting for play.
 */
#include "shell/later_placeholder.h"

#include "match/placeholder.h"
#include "online/placeholder.h"
#include "platform/config.h"
#include "shell/calllog.h"
#include "shell/flow.h"

namespace {
bool g_hook = false;
std::int32_t g_simRate = 0;
std::int32_t g_inputRate = 0;
// Starts at 1, unlike the rates, which read 0 until they are set.
std::int32_t g_stepWeight = 1;
System::AutoExitState g_autoExit = {};
std::int32_t g_exitCode = 0;
std::int32_t g_rateWord = 0;
}  // namespace

void BE_installTimerHook() {
  calllog::record("BE_installTimerHook");
  g_hook = true;
}
void BE_removeTimerHook() {
  calllog::record("BE_removeTimerHook");
  g_hook = false;
}
bool BE_isTimerHookInstalled() { return g_hook; }
void BE_setSimRate(std::int32_t ticksPerSecond) { g_simRate = ticksPerSecond; }
void BE_setInputRate(std::int32_t samplesPerSecond) { g_inputRate = samplesPerSecond; }
void BE_setStepWeight(std::int32_t weight) { g_stepWeight = weight; }
std::int32_t BE_simRate() { return g_simRate; }
std::int32_t BE_inputRate() { return g_inputRate; }
std::int32_t BE_stepWeight() { return g_stepWeight; }

void BE_setExitCode(std::int32_t code) { g_exitCode = code; }
std::int32_t BE_exitCode() { return g_exitCode; }
void BE_clearMatchTickAccumulator() {}
void BE_setRateWord(std::int32_t rate) { g_rateWord = rate; }
std::int32_t BE_rateWord() { return g_rateWord; }
void BE_clearReplayEntered() {}
void BE_clearEndOfMatchWords() {}

// With SKIP_FE exactly 1 and SKIP_BE 0 it returns false at once, without requesting a quit, so a
// match can follow. Otherwise it runs a pending online flow, then requests the quit itself and
// returns that flag.
bool FE_loop() {
  calllog::record("FE_loop");
  if (CONFIG_getInt("SKIP_FE") == 1 && CONFIG_getInt("SKIP_BE") == 0) return false;
  COMM_control(24, 0, 0);
  if (FE_onlineFlowPending()) FE_runOnlineFlow();
  FE_requestQuit();
  return FE_quitRequested();
}

bool BE_matchLoop() {
  calllog::record("BE_matchLoop");
  COMM_control(24, 0, 0);
  MATCH_beginLoop();
  // The rate is held with 16 fraction bits: 60 ticks per second become 60 * 65536 = 3932160.
  BE_setRateWord(MATCH_getTicksPerSecond() << 16);
  MM_reportResult(4);
  return true;
}

void BE_initInput() { calllog::record("BE_initInput"); }
// Only the requested size is logged; no buffer is allocated.
void BE_initReplay(std::uint32_t bufferBytes) { calllog::recordf("BE_initReplay %u", bufferBytes); }
void BE_shutdownReplay() { calllog::record("BE_shutdownReplay"); }
void BE_beginAttract() { calllog::record("BE_beginAttract"); }

namespace System {

// A null label is logged as empty text, since the format needs a string.
void timingMark(std::uint32_t*, const char* label) { calllog::recordf("timingMark %s", label ? label : ""); }
std::int32_t timingPrint(const char*) { return 0; }

void setAutoExit(bool on, std::int32_t frontEndPasses, std::int32_t matchPasses, std::int32_t timeoutFrames) {
  calllog::record("System::setAutoExit");
  // Replaces the whole state, so the mode and the frame count go back to 0 with each call.
  g_autoExit = {on, frontEndPasses, matchPasses, timeoutFrames, 0, 0};
}
bool isAutoExitOn() { return g_autoExit.on; }
// Does nothing while auto-exit is off. The counter has no floor: from 0 it goes to -1. Frames
// restart at 0, so they count within one pass, and mode 1 marks the front end where the match pass
// sets 2.
void countAutoExitFrontEndPass() {
  if (!g_autoExit.on) return;
  g_autoExit.frontEndPasses -= 1;
  g_autoExit.mode = 1;
  g_autoExit.frames = 0;
}
void countAutoExitMatchPass() {
  if (!g_autoExit.on) return;
  g_autoExit.matchPasses -= 1;
  g_autoExit.mode = 2;
  g_autoExit.frames = 0;
}
const AutoExitState& autoExitState() { return g_autoExit; }

void initMemoryLog(std::int32_t, bool) { calllog::record("System::initMemoryLog"); }
void memoryLogLabel(const char* label) { calllog::recordf("memoryLogLabel %s", label ? label : ""); }

}  // namespace System
