/*
 * Gathers the aids for unattended test runs and debugging: a countdown that ends the program,
 * watchdogs for a match that stops moving, hash and replay files, scripted keys, an allocation
 * log, a debug camera, timing prints, performance averages and a profiler table. The sections
 * hardly touch one another; each keeps its state in file-level variables, and many are switched by
 * configuration keys. In the countdown, finished passes choose the mode and restart the frame
 * count, frames advance it, and autoExitDue compares the two. Statistics flow from
 * SGRMETRICS_update through SGRMETRICS_add into records that the drawing code reads.
 */
#include "shell/devtools.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "actions/taskwatch.h"
#include "audio/audio_system.h"
#include "frontend/fe_ingame.h"
#include "gfx/statecache.h"
#include "match/fouls.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/statehash.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "port/input.h"
#include "platform/cpu.h"
#include "platform/file.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "present/replay_highlights.h"
#include "scene/placeholder.h"
#include "platform/calllog.h"
#include "shell/loops.h"

namespace {

// The mode is 0 until a pass is counted, then 1 after a front-end pass and 2 after a match pass.
System::AutoExitState g_autoExit = {false, 0, 0, 0, 0, 0, false};

// Allocation log.
std::atomic<bool> g_logOn{false};
// Opened once by initMemoryLog and kept open when logging ends, so a later start goes on in the
// same file.
std::FILE* g_logStream = nullptr;
// Sum of the spans seen while the log is on. Blocks allocated earlier were not added, yet their
// release is subtracted, so the total is relative to the start of the log.
std::atomic<std::int32_t> g_logTotal{0};
constexpr int kLogLine = 256;

// Time of the last timingPrint line; 0 means none has been printed yet.
std::uint32_t g_timingStamp = 0;

void writeLogLine(const char* text) {
  if (!g_logStream) return;
  std::fputs(text, g_logStream);
  // Flushed line by line, so the log is on disk up to its last line even when the process ends
  // abruptly.
  std::fflush(g_logStream);
}

void logAllocation(const MemHookRecord* record, bool allocation) {
  // A block with any of the low six flag bits set is left out of both the total and the file:
  // flags of 64 are logged, 65 are not.
  if ((record->flags & 63) != 0) return;
  if (allocation)
    g_logTotal.fetch_add(record->span, std::memory_order_relaxed);
  else
    g_logTotal.fetch_sub(record->span, std::memory_order_relaxed);
  char line[kLogLine];
  const char* tag = allocation && record->tag ? record->tag : " ";
  const int length = std::snprintf(line, sizeof line, "%s,%s,%p,%i,%s,%i,%i\n", allocation ? "ALLOC" : "FREE", tag,
                                   record->header, static_cast<int>(record->span), "RAM",
                                   static_cast<int>(TIMER_ticks()),
                                   static_cast<int>(g_logTotal.load(std::memory_order_relaxed)));
  // A line of 256 characters or more is dropped whole, so the file never holds a broken row. The
  // total has already changed by then, and the next row shows it.
  if (length < 0 || length >= kLogLine) return;
  writeLogLine(line);
}

// The timer's ticks a second (its default before it runs).
std::int32_t timerFrequency() { return TIMER_frequency() > 0 ? TIMER_frequency() : TIMER_DEFAULT_FREQUENCY; }

}  // namespace

namespace System {

// --- Auto-exit -------------------------------------------------------------------

void setAutoExit(bool on, std::int32_t frontEndPasses, std::int32_t matchPasses, std::int32_t timeoutFrames,
                 bool endsWithMatch) {
  calllog::record("System::setAutoExit");
  // Mode and frame count start at zero, so nothing can fall due before the first pass is counted.
  g_autoExit = {on, frontEndPasses, matchPasses, timeoutFrames, 0, 0, endsWithMatch};
}

bool isAutoExitOn() { return g_autoExit.on; }

void countAutoExitFrontEndPass() {
  if (!g_autoExit.on) return;
  g_autoExit.frontEndPasses -= 1;
  g_autoExit.mode = 1;
  // Every pass restarts the count, so the timeout measures the frames since the latest pass of
  // either kind.
  g_autoExit.frames = 0;
}

void countAutoExitMatchPass() {
  if (!g_autoExit.on) return;
  g_autoExit.matchPasses -= 1;
  g_autoExit.mode = 2;
  g_autoExit.frames = 0;
}

bool countAutoExitFrame() {
  if (g_autoExit.on) g_autoExit.frames += 1;
  return g_autoExit.on;
}

// Due when the passes of the current mode are used up and more than timeoutFrames frames have gone
// by since the last one. With two front-end passes and a timeout of 100, the 101st frame counted
// after the second pass makes it true. A run that ends with its match is never due here in match
// mode.
bool autoExitDue() {
  const AutoExitState& a = g_autoExit;
  if (!a.on || a.mode == 0) return false;
  if (a.mode == 1 && a.frontEndPasses > 0) return false;
  if (a.mode == 2 && (a.matchPasses > 0 || a.endsWithMatch)) return false;
  return a.frames > a.timeoutFrames;
}

// Counterpart of autoExitDue for runs that end with the match: it needs the passes used up but
// ignores the frame timeout.
bool autoExitDueAtMatchEnd() {
  const AutoExitState& a = g_autoExit;
  return a.on && a.mode == 2 && a.matchPasses <= 0 && a.endsWithMatch;
}

const AutoExitState& autoExitState() { return g_autoExit; }

void writeFinishedFile() {
  std::int32_t handle = 0;
  // Nothing is written into the file, and a failed open is ignored.
  if (FILE_open("finished.txt", 6, 100, &handle)) FILE_close(handle, 100);
}

// Ends the process with status 3 when play has not been live for too long, after printing the rule
// state and every player's task. With a limit of 3000 and the last live frame at 500, frame 3500
// still passes and frame 3501 ends the run.
void checkMatchStall() {
  static std::int32_t lastLive = 0;
  if (!g_autoExit.on) return;
  const std::int32_t now = g_clock.frameCounter;
  // A new match starts the count again; a live ball or the final whistle clears it.
  if (now < lastLive || g_matchState.phase == 9 || g_rules.state == RULESTATE_MATCH_OVER) {
    lastLive = now;
    return;
  }
  const std::int32_t limit = CONFIG_exists("STALL_TICKS") ? CONFIG_getInt("STALL_TICKS") : STALL_TICKS;
  if (now - lastLive <= limit) return;
  PRINT_alert("STALL no live ball for %d ticks (frame %d): rule state %d step %d ticks in state %u phase %d "
              "pending action %d busy %d\n",
              now - lastLive, now, g_rules.state, g_rules.step, g_rules.ticksInState, g_matchState.phase,
              g_rules.pendingAction, g_rules.busy);
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    const PlayerRecord& p = g_players[i];
    // Players are stored side by side, so dividing the index by TEAM_PLAYERS gives the side: 0 for
    // the first group, 1 for the next.
    PRINT_alert("STALL player %d side %d id %d task %d state %d sub %d since %d\n", i, i / TEAM_PLAYERS, p.playerId, p.taskId,
                p.taskState, p.taskSubState, p.taskFrame);
  }
  // quick_exit does not flush open streams, so without this the report and other buffered output
  // could be lost.
  std::fflush(nullptr);
  std::quick_exit(3);
}

void checkStuckPlayers() {
  // Static because the watch must remember each player's progress between calls.
  static TaskWatch watch;
  if (!g_autoExit.on) return;
  const std::int32_t limit = CONFIG_exists("STUCK_TICKS") ? CONFIG_getInt("STUCK_TICKS") : TASKWATCH_LIMIT;
  const int i = watch.step(limit);
  // A negative index means that no player has reached the limit.
  if (i < 0) return;
  const PlayerRecord& p = g_players[i];
  PRINT_alert("STUCK player %d side %d id %d task %d state %d sub %d for %d ticks of play (frame %d)\n", i,
              i / TEAM_PLAYERS, p.playerId, p.taskId, p.taskState, p.taskSubState, watch.ticksInStep(i),
              g_clock.frameCounter);
  std::fflush(nullptr);
  std::quick_exit(3);
}

// Prints one line for each listed event with the match tick and the sound clock, so the two can be
// matched. Goals get their own SCORED line and return before the whistle line; other events print
// nothing.
void watchWhistles() {
  MATCHEVENT_setWatcher([](int id, const void* payload, int size) {
    const char* kind = nullptr;
    switch (id) {
      case EVENT_REFEREE_POINTS: case EVENT_THROW_IN_AT_REFEREE: case EVENT_CORNER_AT_BALL:
      case EVENT_CORNER_AT_REFEREE: case EVENT_RESTART_WHISTLE: case EVENT_FOUL_CALLED:
        kind = "0";
        break;
      case EVENT_END_OF_TIME: {
        PeriodWhistle w{};
        // Copies no more than both sides hold, into a zeroed struct. An absent payload or a
        // negative size copies nothing, leaving matchOver zero and the kind "2".
        if (payload) std::memcpy(&w, payload, std::min(sizeof w, static_cast<std::size_t>(size < 0 ? 0 : size)));
        kind = w.matchOver ? "1" : "2";
        break;
      }
      case EVENT_GOAL:
        PRINT_alert("SCORED tick %d sound %u\n", static_cast<int>(g_clock.frameCounter), BE_soundClockMs());
        return;
      default: return;
    }
    PRINT_alert("WHISTLE event %d kind %s tick %d sound %u\n", id, kind, static_cast<int>(g_clock.frameCounter),
                BE_soundClockMs());
  });
}

void autoExitNow() {
  // The machines of a linked match leave together: a checkpoint lets every
  // machine take its last frames before any of them goes.
  Comm::GameLink& link = Comm::GameLink::defaultLink();
  if (link.control(14, 0, 0) != 0) link.control(24, 0, 0);
  // How long the run took on its timer (virtual time when it runs), the
  // measure of what the clocked device was given.
  const std::int32_t frequency = timerFrequency();
  // Widened to 64 bits before the multiplication, because a 32-bit product would wrap from 4294968
  // ticks on. At 100 ticks a second, 250 ticks print as 2500 ms.
  PRINT_alert("EXIT time %llu ms sound %u ms\n",
              static_cast<unsigned long long>(TIMER_ticks()) * 1000ull / static_cast<unsigned long long>(frequency),
              BE_soundClockMs());
  // Then the sound stops (the clocked device finishes its file): the exit
  // handlers do not run. Not before the checkpoint: closing the device takes
  // a while, and the other machines must not be kept waiting for it.
  AUDIO_shutdown();
  calllog::record("System::autoExitNow");
  // Written after the sound has shut down, so whoever waits for this file finds the sound output
  // finished.
  writeFinishedFile();
  // The hash file is neither closed nor flushed where it is written, so this call puts its last
  // lines on disk before quick_exit.
  std::fflush(nullptr);
  std::quick_exit(0);
}

// --- State hash file --------------------------------------------------------------

namespace {
// A test aid's output file, made afresh; a link at the path is not followed.
std::FILE* openToWrite(const char* path, const char* mode) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, mode) : nullptr;
  // fdopen takes over the descriptor only when it succeeds; otherwise it must be closed here or it
  // would leak.
  if (!f && fd >= 0) ::close(fd);
  return f;
}

std::FILE* g_hashFile = nullptr;
// Set at the first call whatever the outcome, so the path is read once and a failed open is
// neither retried nor reported again.
bool g_hashChecked = false;
// Starts at -1 so that frame 0 also gets its line.
std::int32_t g_hashFrame = -1;
std::int32_t g_hashStep = 0;
}  // namespace

void writeStateHash() {
  if (!g_hashChecked) {
    g_hashChecked = true;
    const char* path = CONFIG_getString("STATE_HASH_FILE");
    if (path && *path) {
      g_hashFile = openToWrite(path, "w");
      if (!g_hashFile) PRINT_alert("STATE_HASH_FILE: \"%s\" cannot be written\n", path);
    }
  }
  if (!g_hashFile) return;
  // STATE_HASH_TICKS: one line per match step, numbered by steps, so the files
  // of linked machines (whose frames differ) compare line by line.
  if (CONFIG_getInt("STATE_HASH_TICKS") != 0) {
    std::fprintf(g_hashFile, "%d %016llx", ++g_hashStep, static_cast<unsigned long long>(MATCH_stateHash()));
  } else {
    // Several calls within one frame give a single line, taken from the first of them.
    if (g_clock.frameCounter == g_hashFrame) return;
    g_hashFrame = g_clock.frameCounter;
    std::fprintf(g_hashFile, "%d %016llx", g_clock.frameCounter, static_cast<unsigned long long>(MATCH_stateHash()));
  }
  // The parts go on the same line after the full hash, which is why the newline is written last.
  if (CONFIG_getInt("STATE_HASH_PARTS") != 0) {
    StateHashPart parts[MATCH_STATE_HASH_PARTS];
    const int n = MATCH_stateHashParts(parts, MATCH_STATE_HASH_PARTS);
    for (int i = 0; i < n; ++i)
      std::fprintf(g_hashFile, " %s=%016llx", parts[i].name, static_cast<unsigned long long>(parts[i].hash));
  }
  std::fputc('\n', g_hashFile);
}

// --- Replay file ------------------------------------------------------------------

namespace {

// Writes the recording's replay payload to REPLAY_FILE; `when` names the
// moment in the messages.
void saveReplayPayload(const char* when) {
  const char* path = CONFIG_getString("REPLAY_FILE");
  if (!path || !*path) return;
  const std::uint32_t size = REP_replayFileSize();
  std::vector<std::uint8_t> block(size);
  // The size is tested first, so the writer is never handed an empty block.
  if (size == 0 || !REP_writeReplayFile(block.data(), size)) {
    PRINT_alert("REPLAY_FILE: nothing is recorded at %s\n", when);
    return;
  }
  std::FILE* f = openToWrite(path, "wb");
  bool ok = f && std::fwrite(block.data(), 1, size, f) == size;
  // The close flushes the last bytes and can fail on a full disk, so its result counts too. It
  // runs even after a short write, to release the stream.
  if (f) ok = std::fclose(f) == 0 && ok;
  if (ok) PRINT_alert("REPLAY_FILE: %u bytes of %s written\n", size, when);
  else PRINT_alert("REPLAY_FILE: \"%s\" cannot be written\n", path);
}

void onMenuOpen(int, const void* payload) {
  static bool written = false;
  if (written || MATCHEVENT_payloadWord(payload, 0) != FE_MENU_FULL_TIME) return;
  // Set before the save, so only the first full-time menu is used, even if writing fails.
  written = true;
  saveReplayPayload("full time");
}

}  // namespace

void writeReplayFile(std::int32_t matchTick) {
  // The switches are read at the first tick; after that a tick costs a compare.
  static bool checked = false, pending = false;
  static std::int32_t tick = 0;
  if (!checked) {
    checked = true;
    // Both keys are needed here. With REPLAY_FILE alone, watchFullTimeForReplayFile saves at full
    // time instead, so a run uses one way or the other.
    pending = CONFIG_exists("REPLAY_FILE") && CONFIG_exists("REPLAY_FILE_TICK");
    tick = pending ? CONFIG_getInt("REPLAY_FILE_TICK") : 0;
  }
  // The tick must match exactly; a tick number that is never passed in leaves the file unwritten.
  if (!pending || matchTick != tick) return;
  pending = false;
  char when[32];
  std::snprintf(when, sizeof when, "tick %d", static_cast<int>(matchTick));
  saveReplayPayload(when);
}

void watchFullTimeForReplayFile() {
  if (CONFIG_exists("REPLAY_FILE") && !CONFIG_exists("REPLAY_FILE_TICK"))
    MATCHEVENT_register(FE_EVENT_MENU_OPEN, static_cast<int>(sizeof(PauseEventPayload)), onMenuOpen);
}

// --- Pad script -------------------------------------------------------------------

namespace {
bool g_padScript = false;
std::uint32_t g_scriptState = 0;
std::uint32_t g_scriptStep = 0;
// The arrow keys: up, down, left, right.
constexpr std::uint8_t kArrows[4] = {0xC8, 0xD0, 0xCB, 0xCD};
}  // namespace

void addPadScript() {
  // The flag keeps a second call from adding another keyboard and restarting the sequence.
  if (!CONFIG_exists("PAD_SCRIPT") || g_padScript) return;
  // A scripted keyboard: the keyboard (the first pad) reads the script's keys.
  port::InputDeviceInfo info;
  info.kind = port::INPUTDEV_KEYBOARD;
  std::snprintf(info.productName, sizeof info.productName, "%s", "Script Keys");
  port::scriptAddDevice(info);
  g_padScript = true;
  // The configured number seeds the sequence, so the same value replays the same keys.
  g_scriptState = static_cast<std::uint32_t>(CONFIG_getInt("PAD_SCRIPT"));
}

void stepPadScript() {
  // The step is tested before it is increased, so keys change on the first call and then on every
  // 25th: steps 0, 25, 50. Between changes the keys stay as they were set.
  if (!g_padScript || g_scriptStep++ % 25 != 0) return;
  // A linear congruential generator that wraps at 32 bits. The pick is taken from the upper half
  // because the low bits of such a generator repeat after short periods.
  g_scriptState = g_scriptState * 1664525u + 1013904223u;
  // One of nine stick positions (rest included) for the next half second.
  const std::uint32_t pick = (g_scriptState >> 16) % 9;
  // Splits the pick into a 3 by 3 grid: 5 gives vertical 1 and horizontal 2, so up and right are
  // held; 0 releases all four keys. Opposite arrows can never be down together.
  const int vertical = static_cast<int>(pick / 3), horizontal = static_cast<int>(pick % 3);
  port::scriptSetKey(kArrows[0], vertical == 1);
  port::scriptSetKey(kArrows[1], vertical == 2);
  port::scriptSetKey(kArrows[2], horizontal == 1);
  port::scriptSetKey(kArrows[3], horizontal == 2);
}

// --- Allocation log ---------------------------------------------------------------

void initMemoryLog(std::int32_t, bool force) {
  calllog::record("System::initMemoryLog");
  bool on = force;
  if (!on) {
    // A file named DO_MEM in the current directory turns the log on without force; only its
    // presence matters.
    if (std::FILE* marker = std::fopen("DO_MEM", "rb")) {
      std::fclose(marker);
      on = true;
    }
  }
  if (on) {
    g_logOn.store(true, std::memory_order_relaxed);
    if (!g_logStream) g_logStream = std::fopen("MEMORY_LOG.csv", "w");
  }
  // The hooks go in even when the log is off, because onReleasing also clears released blocks.
  MEM_setHooks(nullptr, onAllocated, onReleasing, nullptr);
}

void memoryLogLabel(const char* label) {
  calllog::recordf("memoryLogLabel %s", label ? label : "");
  if (!g_logOn.load(std::memory_order_relaxed)) return;
  char line[kLogLine];
  const int length = std::snprintf(line, sizeof line, "LABEL,%i,%s\n", static_cast<int>(TIMER_ticks()),
                                   label ? label : "");
  if (length < 0 || length >= kLogLine) return;
  writeLogLine(line);
}

void endMemoryLog() {
  // The label must come before the flag drops, since memoryLogLabel writes nothing while the log
  // is off.
  memoryLogLabel("EndOfRun");
  g_logOn.store(false, std::memory_order_relaxed);
}

bool isMemoryLogOn() { return g_logOn.load(std::memory_order_relaxed); }
std::int32_t memoryLogTotal() { return g_logTotal.load(std::memory_order_relaxed); }

void onAllocated(const MemHookRecord* record) {
  if (!record || !g_logOn.load(std::memory_order_relaxed)) return;
  logAllocation(record, true);
}

void onReleasing(const MemHookRecord* record) {
  if (!record) return;
  // Done whether or not the log is on, so the old contents of a block do not outlive its release.
  if (record->data && record->length > 0) std::memset(record->data, 0, static_cast<std::size_t>(record->length));
  if (g_logOn.load(std::memory_order_relaxed)) logAllocation(record, false);
}

// --- Debug camera ---------------------------------------------------------------------

namespace {
DebugCamera g_camera = {};
// Pi divided by 180, turning degrees into radians.
constexpr float kDegrees = 0.017453292f;

Mat4 identity() {
  Mat4 m = {};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Identity, rotated about z, x then y (pre-multiplied), then translated by -position.
Mat4 viewMatrix(float aboutZ, float aboutX, float aboutY, float x, float y, float z) {
  Mat4 m = identity();
  const Vec3 zAxis = {0, 0, 1}, xAxis = {1, 0, 0}, yAxis = {0, 1, 0};
  MATH_matPreRotate(&m, aboutZ, &zAxis);
  MATH_matPreRotate(&m, aboutX, &xAxis);
  MATH_matPreRotate(&m, aboutY, &yAxis);
  // The position is negated because a view matrix moves the world the opposite way to the camera.
  MATH_matPreTranslate(&m, -x, -y, -z);
  return m;
}
}  // namespace

// Loads a default pose, then lets the configuration replace it. The shadow capture comes second,
// so it wins when both are set. With neither, the matrices stay identity until updateDebugCamera
// is called.
void initDebugCamera() {
  g_camera = DebugCamera{};
  g_camera.pitch = 15.56f;
  g_camera.heading = -165.9f;
  g_camera.lensAngle = 60.0f;
  g_camera.x = 0.75f;
  g_camera.y = 2.01f;
  g_camera.z = 0.16f;
  g_camera.view = identity();
  g_camera.camera = identity();
  if (CONFIG_getInt("CAMERA/OVERRIDE") == 1) {
    g_camera.pitch = CONFIG_getFloat("CAMERA/PITCH");
    g_camera.heading = CONFIG_getFloat("CAMERA/HEADING");
    g_camera.lensAngle = CONFIG_getFloat("CAMERA/LENSANGLE");
    g_camera.x = CONFIG_getFloat("CAMERA/X");
    g_camera.y = CONFIG_getFloat("CAMERA/Y");
    g_camera.z = CONFIG_getFloat("CAMERA/Z");
    updateDebugCamera();
    CONFIG_setInt("USE_DEBUG_CAMERA", 1);
  }
  if (CONFIG_getInt("PITCH_SHADOW_CAPTURE") != 0) {
    // Straight above the centre of the pitch.
    g_camera.pitch = 90.0f;
    g_camera.heading = -90.0f;
    g_camera.lensAngle = 90.0f;
    g_camera.x = 0.0f;
    g_camera.y = 3400.0f;
    g_camera.z = 0.0f;
    updateDebugCamera();
    CONFIG_setInt("USE_DEBUG_CAMERA", 1);
  }
}

// Rebuilds everything derived from the angles and position. It must be called after any change to
// them, or the matrices and direction keep the old pose.
void updateDebugCamera() {
  DebugCamera& c = g_camera;
  c.view = viewMatrix(c.roll, c.pitch, c.heading, c.x, c.y, c.z);
  c.camera = c.view;
  // The camera matrix is the inverse of the view, inverted in place, hence the copy just before.
  MATH_matInvertAffine(&c.camera);
  // Turns pitch and heading into a unit direction. A pitch of 90 makes this angle 0 and the
  // direction (0, -1, 0), straight down; pitch 0 with heading 0 gives (0, 0, -1).
  const float a = (c.pitch - 90.0f) * kDegrees;
  const float b = (180.0f - c.heading) * kDegrees;
  c.direction = {-std::sin(a) * std::sin(b), -std::cos(a), -std::sin(a) * std::cos(b)};
}

const DebugCamera& debugCamera() { return g_camera; }

// Hands out the angles negated and in radians, so a pitch of 90 comes back as about -1.57. Roll is
// reported as 0 whatever the camera holds, and a null pointer skips its value.
void getDebugCameraView(float* pitch, float* heading, float* roll, float* x, float* y, float* z) {
  if (pitch) *pitch = -(g_camera.pitch * kDegrees);
  if (heading) *heading = -(g_camera.heading * kDegrees);
  if (roll) *roll = 0.0f;
  if (x) *x = g_camera.x;
  if (y) *y = g_camera.y;
  if (z) *z = g_camera.z;
}

// The two unnamed outputs are left untouched, so the caller must not expect values in them.
void getDebugCameraLens(float* lensAngle, float*, float*) {
  if (lensAngle) *lensAngle = g_camera.lensAngle * kDegrees;
}

void makeViewMatrix(Mat4* out, float angleX, float angleY, float angleZ, float x, float y, float z) {
  // The helper takes its angles in the order z, x, y, unlike this function's x, y, z.
  if (out) *out = viewMatrix(angleZ, angleX, angleY, x, y, z);
}

// --- Timing -------------------------------------------------------------------------

std::int32_t timingPrint(const char* message) {
  if (!message || CONFIG_getInt("CD_TIMING_ON") == 0) return 0;
  const std::uint32_t now = TIMER_ticks();
  // A message with '0' as its eleventh character is dropped when no tick has passed since the last
  // print. The length test comes first so that the index stays inside the string.
  if (std::strlen(message) > 10 && message[10] == '0' && now == g_timingStamp) return 0;
  // The first print starts the clock, so it shows 0 elapsed ticks.
  if (g_timingStamp == 0) g_timingStamp = now;
  const auto ticks = static_cast<int>(now - g_timingStamp);
  const int printed = std::printf("TIME {%3d} (%2.2f)[%2.2f] (%s)\n", ticks, ticks * 0.01, now * 0.01, message);
  g_timingStamp = now;
  return printed;
}

void timingMark(std::uint32_t* stamp, const char* label) {
  calllog::recordf("timingMark %s", label ? label : "");
  if (!stamp) return;
  const std::uint32_t now = TIMER_ticks();
  const std::int32_t frequency = timerFrequency();
  // The unsigned difference stays right across one wrap of the counter: 5 minus 4294967290 gives
  // 11. The stamp is then moved to now, so successive marks time successive stretches.
  PRINT_alert("\n<******>\n *  %f  : %s\n<******>\n\n", static_cast<double>(now - *stamp) / frequency,
              label ? label : "");
  *stamp = now;
}

}  // namespace System

// --- Performance statistics --------------------------------------------------------

namespace {

// Names go in threes, one measure over the three windows set in SGRMETRICS_reset: running average,
// latest sample, average of 60. The order must match the record numbers used in SGRMETRICS_update.
const char* const kStatNames[SGRMETRICS_RECORDS] = {
    "aFPS", "FPS",  "FPS60",  "aVERT", "VERT", "VERT60", "aPOLY", "POLY", "POLY60", "aPRIM", "PRIM",
    "PRIM60", "aVS", "VS", "VS60", "aPS", "PS", "PS60", "aSTRM", "STRM", "STRM60"};
PerfStat g_stats[SGRMETRICS_RECORDS] = {};
bool g_statsReady = false;
// 0 selects two frame-rate records, 1 adds two polygon records, and any other value selects them
// all.
std::int32_t g_statsMode = 1;
std::uint64_t g_previousCount = 0;
std::uint64_t g_countFrequency = 0;

}  // namespace

void SGRMETRICS_reset() {
  static const std::int32_t kWindows[3] = {0, 1, 60};
  // The remainder picks the window, so records 0, 3, 6 and so on average over everything since the
  // reset.
  for (int i = 0; i < SGRMETRICS_RECORDS; ++i) g_stats[i] = PerfStat{kWindows[i % 3], 0, 0.0f, 0.0f};
  g_statsReady = true;
}

void SGRMETRICS_ensureReset() {
  if (!g_statsReady) SGRMETRICS_reset();
}

void SGRMETRICS_add(int record, float sample) {
  if (record < 0 || record >= SGRMETRICS_RECORDS) return;
  PerfStat& s = g_stats[record];
  s.count += 1;
  s.sum += sample;
  // A full window publishes its average and starts again, so a 60-sample record holds its value
  // for the next 60 samples. Window 0 never closes; its sum keeps growing and SGRMETRICS_value
  // divides it when read.
  if (s.window != 0 && s.count == s.window) {
    s.average = s.sum / static_cast<float>(s.count);
    s.count = 0;
    s.sum = 0.0f;
  }
}

void SGRMETRICS_update() {
  SGRMETRICS_ensureReset();
  const std::uint64_t now = CPU_performanceCount();
  if (g_countFrequency == 0) g_countFrequency = CPU_performanceFrequency();
  // The first call has no earlier count to measure from, so it adds no frame-rate sample, though
  // the drawing counters are still added.
  const std::int64_t difference = g_previousCount == 0 ? 0 : static_cast<std::int64_t>(now - g_previousCount);
  g_previousCount = now;
  if (difference > 0 && g_countFrequency > 0) {
    // Seconds per call turned into calls per second: 160000 counts at 10000000 a second are 0.016
    // s, which gives 62.5.
    const float sample = 1.0f / (static_cast<float>(difference) / static_cast<float>(g_countFrequency));
    for (int i = 0; i < 3; ++i) SGRMETRICS_add(i, sample);
  }
  const std::uint32_t counters[6] = {VEXL_statVertices(),      VEXL_statPrimitives(),   VEXL_statDrawCalls(),
                                     VEXL_statVertexShaders(), VEXL_statPixelShaders(), VEXL_statStreams()};
  // Records 0 to 2 hold the frame rate, so counter k starts at 3 + 3k: the primitives, k = 1, fill
  // records 6, 7 and 8.
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 3; ++i) SGRMETRICS_add(3 + 3 * k + i, static_cast<float>(counters[k]));
}

float SGRMETRICS_value(int record) {
  if (record < 0 || record >= SGRMETRICS_RECORDS) return 0.0f;
  const PerfStat& s = g_stats[record];
  // A windowed record reads 0 until its first window is full.
  if (s.window != 0) return s.average;
  return s.count != 0 ? s.sum / static_cast<float>(s.count) : 0.0f;
}

const char* SGRMETRICS_name(int record) { return record >= 0 && record < SGRMETRICS_RECORDS ? kStatNames[record] : ""; }
const PerfStat& SGRMETRICS_record(int record) {
  // A reference must refer to something, so a number out of range gives record 0.
  return g_stats[record >= 0 && record < SGRMETRICS_RECORDS ? record : 0];
}

int SGRMETRICS_selected(int* records, int capacity) {
  static const int kFps[] = {1, 2};
  static const int kFpsPoly[] = {1, 2, 7, 8};
  int all[SGRMETRICS_RECORDS];
  for (int i = 0; i < SGRMETRICS_RECORDS; ++i) all[i] = i;
  const int* chosen = all;
  int count = SGRMETRICS_RECORDS;
  if (g_statsMode == 0) {
    chosen = kFps;
    count = 2;
  } else if (g_statsMode == 1) {
    chosen = kFpsPoly;
    count = 4;
  }
  int n = 0;
  // Stops at the caller's capacity: in mode 1 with room for three, the result is 1, 2, 7.
  for (int i = 0; i < count && n < capacity; ++i) records[n++] = chosen[i];
  return n;
}

void SGRMETRICS_setMode(std::int32_t mode) { g_statsMode = mode; }
std::int32_t SGRMETRICS_mode() { return g_statsMode; }

void SGRMETRICS_draw() {
  int records[SGRMETRICS_RECORDS];
  const int n = SGRMETRICS_selected(records, SGRMETRICS_RECORDS);
  const float x = SGR_getScreenWidth() - 155.0f;
  float y = 30.0f;
  for (int i = 0; i < n; ++i) {
    // Advanced before drawing, so the rows start at 50 and go down by 20: 50, 70, 90, 110 for four
    // records.
    y += 20.0f;
    SGR_drawTextf(x, y, "%s %.2f", SGRMETRICS_name(records[i]), static_cast<double>(SGRMETRICS_value(records[i])));
  }
}

// The next update clears the averages, reads the frequency again and skips one frame-rate sample.
// The chosen mode is kept.
void SGRMETRICS_forget() {
  g_statsReady = false;
  g_previousCount = 0;
  g_countFrequency = 0;
}

// --- Profiler table ------------------------------------------------------------------

namespace {
// Size of one sample; only the key and the value word after it are read here.
constexpr std::int32_t kProfilerSampleBytes = 140;
struct ProfilerTable {
  std::int32_t enabled = 0;
  std::int32_t capacity = 0;
  std::uint8_t* samples = nullptr;
};
ProfilerTable g_profiler;
}  // namespace

namespace System {

// Replaces the table. The old one is freed first and its samples are not carried over, so a
// refused count or a failed allocation leaves the table empty with capacity 0.
std::int32_t YA_PROFILER_DATA::allocate(std::int32_t count) {
  if (g_profiler.samples) MEM_free(g_profiler.samples);
  g_profiler.samples = nullptr;
  g_profiler.capacity = 0;
  // Keeps the byte count within a signed 32-bit integer: 15339168 samples are the most that fit.
  if (count <= 0 || count > 0x7FFFFFFF / kProfilerSampleBytes) return 0;
  g_profiler.samples =
      static_cast<std::uint8_t*>(MEM_alloc("System::YA_PROFILER_DATA", count * kProfilerSampleBytes, 256));
  if (!g_profiler.samples) return 0;
  // Zeroed so that every key starts null, which lookup takes as an empty slot.
  std::memset(g_profiler.samples, 0, static_cast<std::size_t>(count) * kProfilerSampleBytes);
  g_profiler.capacity = count;
  return count;
}

void YA_PROFILER_DATA::enable(std::int32_t flag) {
  g_profiler.enabled = flag;
  // The first call makes a table of 100 samples whatever the flag; an existing table and its
  // contents stay.
  if (!g_profiler.samples) allocate(100);
}

// Searches the slots in order and returns the value of the first matching key. A result of 0 can
// mean disabled, not found or a stored zero.
std::uint32_t YA_PROFILER_DATA::lookup(const void* object) {
  if (!g_profiler.enabled || !g_profiler.samples) return 0;
  // A sample: the key (the measured object's address) then one value word.
  for (std::int32_t i = 0; i < g_profiler.capacity; ++i) {
    const std::uint8_t* sample = g_profiler.samples + static_cast<std::size_t>(i) * kProfilerSampleBytes;
    const void* key = nullptr;
    // Copied byte by byte because samples lie 140 bytes apart, so the second key is not aligned
    // for an 8-byte pointer.
    std::memcpy(&key, sample, sizeof key);
    if (key == object && key != nullptr) {
      std::uint32_t value = 0;
      std::memcpy(&value, sample + sizeof key, sizeof value);
      return value;
    }
  }
  return 0;
}

std::int32_t YA_PROFILER_DATA::capacity() { return g_profiler.capacity; }

}  // namespace System

// --- Tweak registry -------------------------------------------------------------------

namespace Ostrel {

void TweakerSystem::AddObject(const char*, const char*, void*, TweakNotification* notification) {
  // No menu entry is built, so the notification object has no one to tell.
  delete notification;
}

void TweakerSystem::AddColor(const char*, const char*, void*, std::int32_t) {}

void TweakerSystem::Remove(const char* path, const char* item) {
  // The path and item are bounded and lower-cased as the walk expects; the
  // tree stays empty (no menu ever fills it), so the walk finds nothing.
  char folder[160] = {};
  char name[16] = {};
  // Copies at most 159 characters, and 15 for the item; the zeroed arrays supply the terminator.
  // The cast to unsigned char is needed because tolower is undefined for other negative values.
  if (path)
    for (std::size_t i = 0; i < sizeof folder - 1 && path[i]; ++i)
      folder[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
  if (item)
    for (std::size_t i = 0; i < sizeof name - 1 && item[i]; ++i)
      name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(item[i])));
}

bool TweakerSystem::isActive() { return false; }

}  // namespace Ostrel
