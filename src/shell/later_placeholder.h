// Stand-ins for the shell's own later pieces (tick source and rates, developer
// tools, match input and replay viewer) that start-up and the entry and exit
// steps call, until those pieces are built. They keep their values so that the
// flow and its tests can read them, and do nothing else.
#pragma once

#include <cstdint>

// Tick source and rates.
void BE_installTimerHook();
void BE_removeTimerHook();
bool BE_isTimerHookInstalled();
void BE_setSimRate(std::int32_t ticksPerSecond);
void BE_setInputRate(std::int32_t samplesPerSecond);
void BE_setStepWeight(std::int32_t weight);
std::int32_t BE_simRate();
std::int32_t BE_inputRate();
std::int32_t BE_stepWeight();

// Match flow words: the exit code, the match tick accumulator, the rate word,
// the replay-entered mark and the two end-of-match words.
void BE_setExitCode(std::int32_t code);
std::int32_t BE_exitCode();
void BE_clearMatchTickAccumulator();
void BE_setRateWord(std::int32_t rate);
std::int32_t BE_rateWord();
void BE_clearReplayEntered();
void BE_clearEndOfMatchWords();

// The two loops, until the menus and the frame loop exist. The front-end loop
// returns the quit flag: with SKIP_FE set it returns at once with the flag
// clear so that the match runs (unless SKIP_BE is set too: no match would
// follow and the run could never end, so it quits); otherwise, with no menus
// to run, it runs a pending online flow and asks to quit after one pass. The
// match loop runs no frames and returns that the program is to quit.
bool FE_loop();
bool BE_matchLoop();

// Match input and the replay viewer.
void BE_initInput();
void BE_initReplay(std::uint32_t bufferBytes);
void BE_shutdownReplay();
void BE_beginAttract();

namespace System {

// Load-time marks and prints.
void timingMark(std::uint32_t* stamp, const char* label);
std::int32_t timingPrint(const char* message);

// The auto-exit counter.
void setAutoExit(bool on, std::int32_t frontEndPasses, std::int32_t matchPasses, std::int32_t timeoutFrames);
bool isAutoExitOn();
void countAutoExitFrontEndPass();
void countAutoExitMatchPass();
struct AutoExitState {
  bool on;
  std::int32_t frontEndPasses, matchPasses, timeoutFrames, mode, frames;
};
const AutoExitState& autoExitState();

// The allocation log.
void initMemoryLog(std::int32_t totalHeapSize, bool force);
void memoryLogLabel(const char* label);

}  // namespace System
