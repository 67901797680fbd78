// The two main loops (front end and match), the match frame loop, the
// simulation step, the game-flow state and its request queue, and the tick
// source: a hook on the timer thread that counts simulation ticks and input
// samples at their own rates.
#pragma once

#include <cstdint>

// --- Rates and the tick source ------------------------------------------------

void BE_setSimRate(std::int32_t ticksPerSecond);
// Returns the game link's mode word (a query that changes nothing).
std::int32_t BE_setInputRate(std::int32_t samplesPerSecond);
void BE_setStepWeight(std::int32_t weight);
std::int32_t BE_simRate();
std::int32_t BE_inputRate();
std::int32_t BE_stepWeight();

// Adds the tick hook to the timer with a fresh counter block (one simulation
// tick pending, input sampled on the first timer tick); removing takes it off.
void BE_installTimerHook();
void BE_removeTimerHook();
bool BE_isTimerHookInstalled();
// The hook itself (called by the timer on every tick).
void BE_timerHook();

void BE_resetTickCounters();
// New ticks since the previous collect; returns them.
std::int32_t BE_collectTicks();
// Ticks the frame loop holds but has not stepped yet.
std::int32_t BE_pendingTicks();
std::uint32_t BE_simTickCount();
std::uint32_t BE_inputSampleCount();

// Virtual time: while on (with the timer in manual mode) every front-end frame
// advances the timer by a 30th of a second and every match frame by a 60th,
// and nothing sleeps.
void BE_setVirtualTime(bool on);
bool BE_isVirtualTime();

// --- Game-flow state and requests ---------------------------------------------

constexpr std::int32_t BE_STATE_RUNNING = 0;
constexpr std::int32_t BE_STATE_PAUSED = 1;
constexpr std::int32_t BE_STATE_PAUSED_REPLAY_VIEW = 2;
constexpr std::int32_t BE_STATE_REPLAY = 3;

std::int32_t BE_gameFlowState();
void BE_setGameFlowState(std::int32_t state);
bool BE_isRunning();
bool BE_isPaused();
bool BE_isReplayState();
bool BE_isReplay();

constexpr int BE_FLOW_QUEUE_SIZE = 4;
// Kinds: 1 enter the replay, 2 and 3 pause, 4 pause with the replay view, 5 resume.
void BE_postFlowRequest(std::int32_t kind);
std::int32_t BE_queuedFlowRequests();
// Applies the queue in order and empties it; true when the state changed.
bool BE_processFlowRequests();

// --- Match-flow words -----------------------------------------------------------

// Exit codes of the frame loop.
constexpr std::int32_t BE_EXIT_NONE = 0;
constexpr std::int32_t BE_EXIT_AGAIN = 1;          // run the frame loop again
constexpr std::int32_t BE_EXIT_ATTRACT_OVER = 2;   // attract match over: back to the front end
constexpr std::int32_t BE_EXIT_ATTRACT_USER = 3;   // a user ended the attract match
constexpr std::int32_t BE_EXIT_QUIT = 4;           // end the match and quit
constexpr std::int32_t BE_EXIT_RESTART = 6;        // restart the match from a full reset

void BE_setExitCode(std::int32_t code);
std::int32_t BE_exitCode();
void BE_clearMatchTickAccumulator();
std::int32_t BE_matchTickAccumulator();
void BE_setRateWord(std::int32_t rate);
std::int32_t BE_rateWord();
void BE_clearEndOfMatchWords();

// --- Loops, steps and ticks -----------------------------------------------------

// Runs the front end until it ends; returns the quit flag.
bool FE_loop();
// Holds the front end to 30 frames a second.
void FE_pace();
// Runs one match to its end; true when the program is to quit.
bool BE_matchLoop();
// Runs frames until the exit code is set; returns it.
std::int32_t BE_frameLoop();
// The frame loop's opening (counters reset, budget set) and one frame of it;
// the frame returns whether it was rendered.
void BE_beginFrames();
bool BE_runFrame();
// Weighted steps run by the last frame.
std::int32_t BE_lastFrameSteps();
// The match frames drawn since the program started (the pictures' numbers).
std::int32_t BE_matchFrameCount();
// The milliseconds of sound the clocked sound device has been given: the time
// into an -AUDIO_WAV file.
std::uint32_t BE_soundClockMs();
// One simulation step: 0 when a game-flow change happened instead, else 1.
std::int32_t BE_step(std::int32_t pendingAfter);
// The match part of a step and the match ticks it owes; both return ticks << 16.
std::int32_t BE_tick(std::int32_t length);
std::int32_t BE_runTicks(std::int32_t length);
// The fraction of a match tick left over, for interpolation (16.16).
std::int32_t BE_interpolationFraction();

// Frame clock: whole 60ths of this frame (also BE_frameTime60) and the last
// frame delta in 16.16 60ths.
std::int32_t BE_updateFrameClock();
std::int32_t BE_frameTime60();
std::int32_t BE_frameDelta();
std::int32_t BE_totalTime60();

void BE_markLoopStart();
float BE_secondsSinceLoopStart();

// The floating-point control word that a step restores (the match entry sets
// 0x37F) and the word a step runs with.
void BE_setSavedFloatWord(std::uint16_t word);
std::uint16_t BE_stepFloatWord(std::uint16_t saved);
