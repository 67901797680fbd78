// Developer instruments: the auto-exit counter of soak runs, the allocation
// log, the load-time printers, the performance statistics, the profiler table
// and the (menu-less) tweak registry.
#pragma once

#include <cstdint>

#include "platform/memory.h"
#include "platform/vecmath.h"

namespace System {

// --- Auto-exit -------------------------------------------------------------------

// With endsWithMatch (a run without a frame timeout) the last match pass does
// not end by frames: the run ends when that pass's match ends.
void setAutoExit(bool on, std::int32_t frontEndPasses, std::int32_t matchPasses, std::int32_t timeoutFrames,
                 bool endsWithMatch = false);
bool isAutoExitOn();
void countAutoExitFrontEndPass();
void countAutoExitMatchPass();
// Counts a frame; returns the on flag.
bool countAutoExitFrame();
bool autoExitDue();
// True when the run ends with the match pass that just ended.
bool autoExitDueAtMatchEnd();
struct AutoExitState {
  bool on;
  std::int32_t frontEndPasses, matchPasses, timeoutFrames, mode, frames;
  bool endsWithMatch;
};
const AutoExitState& autoExitState();
// Writes "finished.txt" and ends the process at once (status 0) without the
// shutdown order or the exit handlers; handlers registered with
// std::at_quick_exit still run.
[[noreturn]] void autoExitNow();
void writeFinishedFile();

// The stall watchdog of a headless run: when the ball has not been in play
// for STALL_TICKS ticks of one match, before the final whistle, the run
// prints what the match waits in ("STALL" lines:
// the rule state, its step and ticks, the phase, the action the next restart
// signal takes, each player's task) and ends with status 3. The switch
// "STALL_TICKS", when given, sets another limit (tests).
constexpr std::int32_t STALL_TICKS = 30000;  // ten minutes of dead ball at 50 ticks a second
void checkMatchStall();

// The stuck-player watchdog of a headless run, after every tick (TaskWatch):
// a player stuck in one step of a task for more than TASKWATCH_LIMIT ticks of
// play prints a "STUCK" line (the player, his task and how long) and the run
// ends with status 3. The switch "STUCK_TICKS", when given, sets another
// limit (tests).
void checkStuckPlayers();

// The whistle and goal lines of a headless run (auto-exit on): every whistle
// the referee blows prints "WHISTLE event <id> kind <k> tick <t> sound <ms>"
// (kind 0 one blast, 1 the final three, 2 the two of a period's end) and every
// goal "SCORED tick <t> sound <ms>", where tick is the match clock's tick and
// sound the milliseconds of sound played so far (the time into -AUDIO_WAV).
void watchWhistles();

// --- State hash file --------------------------------------------------------------

// With STATE_HASH_FILE set to a path: after every simulation tick one line
// "<frame> <hash>" of the match state hash (the file is created on the first
// tick and replaced when it exists; a symbolic link there is refused). With
// STATE_HASH_PARTS 1 each line goes on with " <part>=<hash>" for every part of
// MATCH_stateHashParts, so two files show where their runs part.
void writeStateHash();

// With REPLAY_FILE set to a path and REPLAY_FILE_TICK to a match tick: after
// that tick is recorded, the recording's replay payload (what the replay
// screen's save writes into a replay file) is written there whole, once a
// process, so that a drawn and a headless run of one seed can compare what
// they recorded at one moment. The payload is taken as the save takes it.
// Nothing recorded, or a path that cannot be written, gives a message.
void writeReplayFile(std::int32_t matchTick);

// With REPLAY_FILE set and no REPLAY_FILE_TICK the payload is written when the
// full-time page opens (once a process): what that page's Instant replay shows
// and its save writes. Called at match entry, after the menus' listener.
void watchFullTimeForReplayFile();

// PAD_SCRIPT=<seed>: the keyboard (the first pad) reads scripted arrow keys
// that follow a fixed pattern drawn from the seed, one change every half
// second of match steps: a test aid that moves a side's players on headless
// runs. addPadScript runs before the devices are opened,
// stepPadScript once per match step.
void addPadScript();
void stepPadScript();

// --- Allocation log ---------------------------------------------------------------

void initMemoryLog(std::int32_t totalHeapSize, bool force);
void memoryLogLabel(const char* label);
void endMemoryLog();
bool isMemoryLogOn();
// Bytes of heap-0 blocks allocated minus released since the log started.
std::int32_t memoryLogTotal();
void onAllocated(const MemHookRecord* record);
void onReleasing(const MemHookRecord* record);

// --- Debug camera ---------------------------------------------------------------------

struct DebugCamera {
  float pitch, heading, roll, lensAngle;  // degrees
  float x, y, z;
  Mat4 view;    // world to camera
  Mat4 camera;  // the inverse of the view
  Vec3 direction;
};
void initDebugCamera();
void updateDebugCamera();
const DebugCamera& debugCamera();
// Angles in radians, negated (roll is always 0), and the position.
void getDebugCameraView(float* pitch, float* heading, float* roll, float* x, float* y, float* z);
void getDebugCameraLens(float* lensAngle, float* unused1, float* unused2);
void makeViewMatrix(Mat4* out, float angleX, float angleY, float angleZ, float x, float y, float z);

// --- Timing -------------------------------------------------------------------------

std::int32_t timingPrint(const char* message);
void timingMark(std::uint32_t* stamp, const char* label);

}  // namespace System

// --- Performance statistics --------------------------------------------------------

struct PerfStat {
  std::int32_t window;
  std::int32_t count;
  float sum;
  float average;
};
constexpr int SGRMETRICS_RECORDS = 21;
void SGRMETRICS_update();
void SGRMETRICS_ensureReset();
void SGRMETRICS_reset();
void SGRMETRICS_add(int record, float sample);
// The value shown for a record, and its name.
float SGRMETRICS_value(int record);
const char* SGRMETRICS_name(int record);
const PerfStat& SGRMETRICS_record(int record);
// The records the overlay shows for the selection word, in order; returns their count.
int SGRMETRICS_selected(int* records, int capacity);
void SGRMETRICS_setMode(std::int32_t mode);
std::int32_t SGRMETRICS_mode();
// The overlay; lines are drawn through the scene's text printer.
void SGRMETRICS_draw();
// Forgets the counter reading (for tests).
void SGRMETRICS_forget();

// --- Profiler table ------------------------------------------------------------------

namespace System {
class YA_PROFILER_DATA {
 public:
  static std::int32_t allocate(std::int32_t count);
  static void enable(std::int32_t flag);
  static std::uint32_t lookup(const void* object);
  static std::int32_t capacity();
};
}  // namespace System

// --- Tweak registry -------------------------------------------------------------------

namespace Ostrel {
class TweakNotification {
 public:
  virtual ~TweakNotification() = default;
};
class TweakerSystem {
 public:
  static void AddObject(const char* path, const char* item, void* variable, TweakNotification* notification = nullptr);
  static void AddColor(const char* path, const char* item, void* colour, std::int32_t extra);
  static void Remove(const char* path, const char* item = nullptr);
  static bool isActive();
};
}  // namespace Ostrel
