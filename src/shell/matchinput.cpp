/*
 * Polls a match for input and keeps the clock of the replay viewer. A poll first fetches the input
 * records, then checks whether a user or idle time ends an attract match, then applies hot keys
 * and judges interrupt requests. The request's bytes land in g_request, which the acceptance and
 * side tests read, so command 15 has to run before them. The viewer's position moves through
 * BE_moveReplay, which steps a playing recorder by the same amount and stops at both ends.
 */
#include "shell/matchinput.h"

#include <atomic>
#include <cstring>

#include "match/match.h"
#include "match/matchevent.h"
#include "match/controller.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/input.h"
#include "platform/inputcmd.h"
#include "platform/timer.h"
#include "platform/wstr.h"
#include "present/camera_core.h"
#include "present/crowd_excite.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "platform/calllog.h"
#include "scene/modules/rmnet.h"
#include "shell/devtools.h"
#include "shell/loops.h"

namespace {

// Read by the tick hook on the timer thread.
std::atomic<BE_InputControl> g_control{nullptr};

// The interrupt request: machine, 0, hot-key code (the input system fills 3 bytes).
std::uint8_t g_request[8] = {};
// Taken from event 136. Outside a replay, a nonzero value makes BE_acceptInterrupt refuse kind 1.
std::int32_t g_interruptible = 0;
// -1 means no mark is set, and the idle test in BE_pollInput then cannot fire.
std::int64_t g_activityMark = -1;
std::uint32_t g_padBits = 0;

// Replay viewer clock.
bool g_playing = false;
// Whole frames, unlike the 16.16 position and speed below.
std::int32_t g_length = 0;
std::int32_t g_position = 0;
std::int32_t g_previous = 0;
std::int32_t g_speed = 0;
void* g_highlights = nullptr;
bool g_replayEntered = false;

// A record is 10 leading bytes and four pad entries of 12: 10 + 4 * 12 = 58.
constexpr int kRecordBytes = 58;
constexpr int kMachines = 4;
constexpr int kPadEntries = 4;
constexpr int kPadEntryOffset = 10;
constexpr int kPadEntryBytes = 12;


std::int32_t configInt(const char* key) { return CONFIG_exists(key) ? CONFIG_getInt(key) : 0; }
bool isAttract() { return configInt("OPTIONS/GAMEMODE") == 1; }

void markActivity() { g_activityMark = TIMER_ticks(); }

// Whether any pad of any machine holds a button, from the fetched records.
bool anyButtonDown() {
  // Zeroed so that a record the command leaves unwritten counts as no button held.
  std::uint8_t records[kRecordBytes * kMachines] = {};
  BE_inputControl(7, records, 0);
  for (int machine = 0; machine < kMachines; ++machine)
    for (int entry = 0; entry < kPadEntries; ++entry) {
      const std::uint8_t* pad = records + machine * kRecordBytes + kPadEntryOffset + entry * kPadEntryBytes;
      // The buttons are bits 10 to 21 of the entry's first word: 0x400 counts as a press, 0x3FF
      // does not.
      if ((BYTES_readLE(pad, 4) >> 10 & 0xFFF) != 0) return true;
    }
  return false;
}

// The pad slots of this machine that have a device (the present bit of its pad entries).
std::uint32_t padBits() {
  std::uint8_t record[kRecordBytes] = {};
  BE_inputControl(6, record, 0);
  std::uint32_t bits = 0;
  // Bit n stands for entry n, so devices in entries 0 and 2 give 5.
  for (int entry = 0; entry < kPadEntries; ++entry)
    if (BYTES_readLE(record + kPadEntryOffset + entry * kPadEntryBytes, 4) & 1) bits |= 1u << entry;
  return bits;
}

void onInterruptible(int, const void* payload) {
  if (!payload) return;
  std::int32_t value = 0;
  std::memcpy(&value, payload, sizeof value);
  g_interruptible = value;
}

// Gives pads that are on neither side (side 2) to the side of the player they control: the first
// half of the slots to side 0, the rest to side 1. currentHalf serves as the pad index here, and a
// negative one is skipped.
void onPracticeControllers(int, const void*) {
  if (COMM_control(14, 0, 0) != 0 || configInt("PRACTICE_MODE") == 0) return;
  for (int slot = 0; slot < CONTROLLER_COUNT; ++slot) {
    const ControllerRecord* record = MATCH_controllerRecord(slot);
    if (!record || !record->player) continue;
    if (record->currentHalf < 0 || INPUTSEL_padSideOnMachine(0, record->currentHalf) != 2) continue;
    INPUTSEL_addPad(0, slot < CONTROLLER_COUNT / 2 ? 0 : 1, record->currentHalf);
  }
  INPUTSEL_assignControlSlots(true);
}

void onEnterReplay(int, const void*) { BE_postFlowRequest(1); }
// Without the replay test, a leave event arriving in another state would queue a resume.
void onLeaveReplay(int, const void*) {
  if (BE_isReplay()) BE_postFlowRequest(5);
}

// The requesting side passes when its interrupt permission word is set; no side
// always passes. Online the side is that of the requesting machine's pads,
// otherwise that of the requesting pad.
bool sideTest() {
  const std::int32_t machine = g_request[0];
  const std::int32_t side = configInt("IS_ONLINE_FLOW") != 0 ? INPUTSEL_sideOfMachine(machine)
                                                              : INPUTSEL_padSideOnMachine(machine, g_request[1]);
  // Only sides 0 and 1 have a permission word to ask for; any other value passes without the
  // lookup.
  const bool pass = side == 0 || side == 1 ? MATCH_interruptPermission(side) != 0 : true;
  if (pass) MATCHEVENT_broadcast(15, nullptr);
  return pass;
}

void applyHotKey(std::int32_t code) {
  switch (code) {
    case 15:
    case 16:
    case 19:
    case 21:
      if (CAM_getSituation() != 26) {
        // The codes map to camera types by subtraction: 15, 16, 19 and 21 give 1, 2, 5 and 7.
        CAM_setType(code - 14);
        CONFIG_setInt("OPTIONS/CAMERA", code - 14);
      }
      break;
    case 22:
      CONFIG_setInt("OPTIONS/RADAR", configInt("OPTIONS/RADAR") != 0 ? 0 : 1);
      break;
    default:
      break;
  }
}

// Hot keys and interrupts; false when the attract match ended.
bool processUserInput() {
  const auto hotKey = static_cast<std::int32_t>(BE_inputControl(14, nullptr, 0));
  if (hotKey != 0) {
    if (isAttract()) {
      BE_setExitCode(BE_EXIT_ATTRACT_USER);
      return false;
    }
    markActivity();
    applyHotKey(hotKey);
  }
  const auto kind = static_cast<std::int32_t>(BE_inputControl(15, g_request, 0));
  if (kind != 0) {
    if (isAttract()) {
      BE_setExitCode(BE_EXIT_ATTRACT_USER);
      return false;
    }
    // While paused, the request is dropped before BE_acceptInterrupt runs, so neither its
    // broadcasts nor event 127 go out.
    if (!BE_isPaused() && BE_acceptInterrupt(kind) == 0) {
      if (kind == 12 && COMM_control(14, 0, 0) != 0) MATCHEVENT_broadcast(127, nullptr);
    }
  }
  return true;
}

// The highest valid position: 100 frames give 99 << 16, and an empty replay gives 0.
std::int32_t lastFrame() { return g_length > 0 ? (g_length - 1) << 16 : 0; }

}  // namespace

void BE_setInputControl(BE_InputControl control) { g_control.store(control, std::memory_order_relaxed); }
std::intptr_t BE_inputControl(std::int32_t command, void* data, std::intptr_t value) {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces it in between.
  const BE_InputControl control = g_control.load(std::memory_order_relaxed);
  return control ? control(command, data, value) : INPUTSYS_control(command, data, value);
}

void BE_initInput() {
  calllog::record("BE_initInput");
  std::memset(g_request, 0, sizeof g_request);
  if (!isAttract()) {
    // The pads on a side take the controlled-player slots, and the match is told each slot's side.
    INPUTSEL_assignControlSlots(true);
    BE_inputControl(8, nullptr, 2);
  }
  MATCHEVENT_register(136, 4, onInterruptible);
  MATCHEVENT_register(143, 0, onPracticeControllers);
  g_interruptible = 0;
  g_activityMark = -1;
}

std::int32_t BE_pollInput() {
  if (BE_inputControl(5, nullptr, 0) == 0) return 0;
  if (isAttract()) {
    const std::uint32_t bits = padBits();
    // Only bits that were clear at the last poll count: going from 1 to 3 is a new pad, while
    // unplugging one is not.
    const bool newPad = (bits & ~g_padBits) != 0;
    g_padBits = bits;
    // Sixty seconds in timer ticks, multiplied in 64 bits so that a high frequency cannot
    // overflow.
    const std::int64_t limit = 60 * static_cast<std::int64_t>(TIMER_frequency());
    const bool idle = g_activityMark >= 0 &&
                      static_cast<std::int32_t>(TIMER_ticks() - static_cast<std::uint32_t>(g_activityMark)) > limit;
    if (anyButtonDown() || idle || newPad) {
      BE_setExitCode(BE_EXIT_ATTRACT_USER);
      return 0;
    }
  }
  // An attract match ended in here is reported through the exit code alone; the poll still returns
  // 1.
  processUserInput();
  return 1;
}

// Sets the baseline for the attract tests: idle time counts from now, and pads already present are
// not new. It must follow BE_initInput, which clears the mark.
void BE_beginAttract() {
  calllog::record("BE_beginAttract");
  markActivity();
  g_padBits = padBits();
}

std::int32_t BE_acceptInterrupt(std::int32_t kind) {
  if (Ostrel::TweakerSystem::isActive()) return 0;
  const bool endPhase = MATCH_phaseWord() == 13;
  if (REP_isPlaying()) {
    if (endPhase) return sideTest() ? 1 : 0;
  } else {
    // Kind 1 passes directly when nothing blocks it. Everything else needs the choreography's
    // permission and a kind from 2 to 13, so a blocked kind 1 is refused.
    if (kind != 1 || NIS_isRunning() || CAM_getSituation() == 25 || g_interruptible != 0) {
      if (!(CHOREO_interruptsAllowed() && kind >= 2 && kind <= 13)) return 0;
    }
    const std::int32_t phase2 = MATCH_secondPhaseWord();
    const bool cutScenePhase = (phase2 == 2 || phase2 == 5) && NIS_isRunning();
    if (endPhase || cutScenePhase) {
      if (!sideTest()) return 0;
      // Cleared so that the word does not go on refusing kind 1 after this interrupt. sideTest has
      // already broadcast event 15, hence the return before the broadcast below.
      g_interruptible = 0;
      return 1;
    }
    if ((MATCH_controlWord() & 8) != 0) {
      if (g_request[0] != COMM_control(10, 0, 0)) return 0;
      if ((kind == 11 || kind == 12) && COMM_control(14, 0, 0) != 0) return 0;
    }
  }
  // With USERINTERRUPT_STARTONLY set, kinds other than 1 are still accepted but send no event 15.
  if (!(configInt("USERINTERRUPT_STARTONLY") != 0 && kind != 1)) MATCHEVENT_broadcast(15, nullptr);
  return 1;
}

std::int32_t BE_interruptibleWord() { return g_interruptible; }
std::int32_t BE_attractActivityMark() { return static_cast<std::int32_t>(g_activityMark); }

// --- Replay viewer clock ------------------------------------------------------------

void BE_initReplay(std::uint32_t bufferBytes) {
  calllog::recordf("BE_initReplay %u", bufferBytes);
  g_playing = false;
  g_length = g_position = g_previous = g_speed = 0;
  g_highlights = nullptr;
  REP_init(bufferBytes);
  // Every snapshot keeps the goal net's last contact, so replays move the net again.
  REP_setNetStateHook(RMNET_copyState);
  MATCHEVENT_register(131, 0, onEnterReplay);
  MATCHEVENT_register(125, 0, onLeaveReplay);
}

void BE_shutdownReplay() {
  calllog::record("BE_shutdownReplay");
  // The view stops the recorder's replay, so it has to end before the recorder shuts down.
  BE_stopReplayView();
  REP_shutdown();
  g_highlights = nullptr;
}

namespace {
void startView(std::int32_t frames) {
  g_length = frames > 0 ? frames : 0;
  g_position = lastFrame();
  g_previous = 0;
  g_playing = true;
  g_speed = 0;
  // The position is already the last frame, so this is a move by 0 that brings g_previous to the
  // same place.
  BE_setReplayPercent(100);
  CAM_setSituation(33);
}
}  // namespace

void BE_startReplayView() {
  if (g_playing) return;
  startView(REP_startReplay(nullptr, -1, false));
}

void BE_startReplayViewOfLength(std::int32_t frames) {
  if (g_playing) return;
  startView(frames);
}

void BE_stopReplayView() {
  if (!g_playing) return;
  REP_stopReplay(-1);
  g_playing = false;
  // With the length at 0 both percent queries answer 100, whatever position is left over.
  g_length = 0;
}

void BE_setReplaySpeed(std::int32_t speed) { g_speed = speed; }

std::int32_t BE_replaySpeed() {
  if (BE_isReplay()) return CHOREO_getTimeScale();
  return g_speed;
}

void BE_moveReplay(std::int32_t delta, bool onlyWhilePlaying) {
  if (onlyWhilePlaying && !g_playing) return;
  g_previous = g_position;
  g_position += delta;
  // The recorder steps by 16.16 and answers 1 at either end of the recording
  // (a view without a playing recording keeps its own clock alone).
  const bool hit = REP_isPlaying() && REP_setPlayPosition(delta) != 0;
  // With 100 frames, a step of 1 from 98.5 reaches 99.5, past the last frame 99, so the position
  // becomes 99 and the speed 0. A delta of 0 takes neither branch and keeps the speed.
  if (hit || g_position > lastFrame() || g_position < 0) {
    if (delta > 0) {
      g_position = lastFrame();
      g_speed = 0;
    } else if (delta < 0) {
      g_position = 0;
      g_speed = 0;
    }
  }
}

void BE_setReplayPercent(std::int32_t percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // Needs 64 bits: from 329 frames on, the last position times 100 no longer fits in 32. For 100
  // frames, 50 percent is 49.5 frames.
  const std::int64_t target = static_cast<std::int64_t>(lastFrame()) * percent / 100;
  BE_moveReplay(static_cast<std::int32_t>(target - g_position), false);
}

std::int32_t BE_replayPercent() {
  // A replay of one frame (or none) has no span to divide by: it sits at its end.
  if (g_length <= 1) return 100;
  const std::int64_t percent = static_cast<std::int64_t>(g_position) * 100 / lastFrame();
  return static_cast<std::int32_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

double BE_replayPercentExact() {
  // Also keeps the division below from meeting a last frame of 0. Frame 98 of 100 gives about
  // 98.99 here but 98 in BE_replayPercent.
  if (g_length <= 1) return 100.0;
  const double percent = static_cast<double>(g_position) * 100.0 / lastFrame();
  return percent < 0 ? 0.0 : percent > 100 ? 100.0 : percent;
}

void BE_advanceReplay(std::int32_t stepLength) {
  if (!g_playing || g_speed == 0) return;
  const std::int32_t weight = BE_stepWeight() != 0 ? BE_stepWeight() : 1;
  // Dropping 8 bits from each factor keeps the product in 16.16: speed 1.0 times step 1.0 is 256 *
  // 256 = 65536, one frame, and weight 2 makes it half a frame. A weight of 0 counts as 1 to avoid
  // dividing by zero.
  BE_moveReplay((g_speed >> 8) * (stepLength >> 8) / weight, true);
}

bool BE_isReplayViewPlaying() { return g_playing; }
std::int32_t BE_replayLength() { return g_length; }
std::int32_t BE_replayPosition() { return g_position; }

void BE_markReplayEntered() { g_replayEntered = true; }
bool BE_isReplayEntered() { return g_replayEntered; }
void BE_clearReplayEntered() {
  g_replayEntered = false;
  // The rate word is 16.16, so 25 ticks a second are stored as 1638400.
  BE_setRateWord(MATCH_getTicksPerSecond() << 16);
}
