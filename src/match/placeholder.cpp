/*
 * Holds a queue of match commands, a table of event listeners and a set of plain values that are
 * handed back when the state of a match is asked for. Pushed commands wait in g_stream until
 * command 44 or MATCH_tick runs them as one frame; that frame then becomes the last one and goes
 * to the recorder. Events are independent of this queue: a broadcast calls its listeners at once.
 * Many of the remaining calls only log their name.
 */
#include "match/placeholder.h"

#include <cstring>

#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/calllog.h"

namespace {

struct Stream {
  bool allocated = false;
  bool open = false;
  // Bytes taken in the current frame, counting 8 for each command besides its payload.
  std::uint32_t used = 0;
  std::vector<AicmdCommand> queued;
  std::vector<AicmdCommand> last;
};
Stream g_stream;

ControllerRecord g_controllers[MATCH_CONTROLLER_SLOTS];
MatchRumbleHook g_rumble = nullptr;
std::int32_t g_gameSpeed = 0;

// Listeners sit packed from index 0 in the order they registered; payloadSize is the largest size
// asked for, capped at 100.
struct EventSlot {
  MatchEventListener listeners[MATCHEVENT_MAX_LISTENERS];
  int count;
  int payloadSize;
};
EventSlot g_events[MATCHEVENT_MAX_EVENTS];

void runCommand(const AicmdCommand& command) {
  // Only a seed with at least 4 payload bytes has an effect, and it restarts both random
  // generators from the same value; other commands just pass through to the recorded frame.
  if (command.type == AICMD_SEED && command.payload.size() >= 4) {
    std::uint32_t seed = 0;
    std::memcpy(&seed, command.payload.data(), 4);
    MATH_seedRandom(seed);
    MATH_seedSimRandom(seed);
  }
}

AicmdFrameRecorder g_recorder = nullptr;

// Runs the queued commands in order: the frame of one tick marker.
void runQueued() {
  for (const AicmdCommand& command : g_stream.queued) runCommand(command);
  // Swapping keeps the executed frame readable while the queue takes over the older buffer. The
  // recorder is called after the queue is emptied, so a command it pushes belongs to the next
  // frame.
  g_stream.last.swap(g_stream.queued);
  g_stream.queued.clear();
  g_stream.used = 0;
  if (g_recorder) g_recorder(g_stream.last);
}

}  // namespace

void AICMD_setFrameRecorder(AicmdFrameRecorder recorder) { g_recorder = recorder; }

void AICMD_alloc() {
  calllog::record("AICMD_alloc");
  g_stream.allocated = true;
}

void AICMD_free() {
  calllog::record("AICMD_free");
  g_stream = Stream{};
}

void AICMD_open() {
  calllog::record("AICMD_open");
  // A second open while the stream is open must not throw away commands already queued.
  if (g_stream.open) return;
  g_stream.open = true;
  g_stream.used = 0;
  g_stream.queued.clear();
}

bool AICMD_push(int type, const void* payload, std::uint32_t length) {
  calllog::recordf("AICMD_push %d", type);
  if (type == AICMD_END_FRAME) {
    runQueued();
    return true;
  }
  if (!payload) length = 0;
  const std::uint32_t need = 8 + length;
  // The length is tested by itself first because 8 + length can wrap: 0xFFFFFFFC would give a need
  // of 4 and pass the second test. The largest payload that fits an empty frame is 16376 bytes.
  if (length > AICMD_FRAME_BYTES || g_stream.used + need > AICMD_FRAME_BYTES) return false;
  AicmdCommand command{type, {}};
  if (length) {
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    command.payload.assign(bytes, bytes + length);
  }
  g_stream.queued.push_back(std::move(command));
  g_stream.used += need;
  return true;
}

// The reference is to the live vector, so its contents change with the next frame that runs.
const std::vector<AicmdCommand>& AICMD_lastFrame() { return g_stream.last; }

void MATCH_beginLoop() { calllog::record("MATCH_beginLoop"); }

ControllerRecord* MATCH_controllerRecord(int slot) {
  if (slot < 0 || slot >= MATCH_CONTROLLER_SLOTS) return nullptr;
  return &g_controllers[slot];
}

// A missing option counts as 1, the base speed. With a base of 30, option 0 gives 27, 1 gives 30,
// and 2 or 3 give 33. The base stays 0 until MATCH_init has read it.
std::int32_t MATCH_getTicksPerSecond() {
  std::int32_t speed = CONFIG_exists("OPTIONS/GAME_SPEED") ? CONFIG_getInt("OPTIONS/GAME_SPEED") : 1;
  if (speed == 0) return g_gameSpeed - 3;
  if (speed == 2 || speed == 3) return g_gameSpeed + 3;
  return g_gameSpeed;
}

void MATCH_init() {
  calllog::record("MATCH_init");
  g_gameSpeed = CONFIG_exists("GAME_SPEED") ? CONFIG_getInt("GAME_SPEED") : 0;
}

void MATCH_initTeams() { calllog::record("MATCH_initTeams"); }
void MATCH_leaveMatch() { calllog::record("MATCH_leaveMatch"); }
void MATCH_prepareTeams() { calllog::record("MATCH_prepareTeams"); }
void MATCH_rebuildSpaceGrids() { calllog::record("MATCH_rebuildSpaceGrids"); }
void MATCH_setGridRefresh(bool) { calllog::record("MATCH_setGridRefresh"); }

void MATCH_setRumbleHook(MatchRumbleHook hook) {
  calllog::record("MATCH_setRumbleHook");
  g_rumble = hook;
}
MatchRumbleHook MATCH_rumbleHook() { return g_rumble; }

namespace {
std::uint32_t g_tickCount = 0;
float g_lastTickLength = 0.0f;
MatchPlaceholderWords g_words = {0, 0, 0, 0, 0, {1, 1}};
}  // namespace

void MATCH_tick(float length, std::int32_t) {
  calllog::record("MATCH_tick");
  // A tick closes the frame just as command 44 does, so commands pushed without an end marker
  // still run here.
  runQueued();
  ++g_tickCount;
  g_lastTickLength = length;
}
std::uint32_t MATCH_tickCount() { return g_tickCount; }
void MATCH_resetTickCount() { g_tickCount = 0; }
float MATCH_lastTickLength() { return g_lastTickLength; }
void MATCH_setMoreTicksPending(bool) {}
std::uint32_t MATCH_controlWord() { return g_words.controlWord; }
std::int32_t MATCH_modeWord() { return g_words.modeWord; }
std::int32_t MATCH_clock() { return g_words.clock; }
std::int32_t MATCH_phaseWord() { return g_words.phase; }
std::int32_t MATCH_secondPhaseWord() { return g_words.secondPhase; }
std::int32_t MATCH_interruptPermission(int side) {
  return side == 0 || side == 1 ? g_words.interruptPermission[side] : 1;
}
void MATCH_ballPosition(float* x, float* y, float* z) {
  if (x) *x = 0.0f;
  if (y) *y = 0.0f;
  if (z) *z = 0.0f;
}
void MATCH_setPlaceholderWords(const MatchPlaceholderWords& words) { g_words = words; }

void MATCHEVENT_broadcast(int eventId, const void* payload) {
  if (eventId < 0 || eventId >= MATCHEVENT_MAX_EVENTS) return;
  const EventSlot& slot = g_events[eventId];
  // The count is read again on each pass, so a listener that registers for this event during the
  // broadcast is called too, and clearing the table ends the loop.
  for (int i = 0; i < slot.count; ++i) slot.listeners[i](eventId, payload);
}

void MATCHEVENT_clearAll() {
  calllog::record("MATCHEVENT_clearAll");
  for (EventSlot& slot : g_events) slot = EventSlot{};
}

// Returns 1 when the listener is in place afterwards, also if it was there before, in which case
// the payload size is left as it was. A bad id, a null listener or a seventh listener gives 0.
int MATCHEVENT_register(int eventId, int payloadSize, MatchEventListener listener) {
  if (eventId < 0 || eventId >= MATCHEVENT_MAX_EVENTS || !listener) return 0;
  EventSlot& slot = g_events[eventId];
  for (int i = 0; i < slot.count; ++i)
    if (slot.listeners[i] == listener) return 1;
  if (slot.count >= MATCHEVENT_MAX_LISTENERS) return 0;
  slot.listeners[slot.count++] = listener;
  if (payloadSize > MATCHEVENT_MAX_PAYLOAD) payloadSize = MATCHEVENT_MAX_PAYLOAD;
  if (payloadSize > slot.payloadSize) slot.payloadSize = payloadSize;
  return 1;
}

void MATCHEVENT_registerAll() { calllog::record("MATCHEVENT_registerAll"); }

int MATCHEVENT_listenerCount(int eventId) {
  return eventId >= 0 && eventId < MATCHEVENT_MAX_EVENTS ? g_events[eventId].count : 0;
}

int MATCHEVENT_payloadSize(int eventId) {
  return eventId >= 0 && eventId < MATCHEVENT_MAX_EVENTS ? g_events[eventId].payloadSize : 0;
}

void MATCHROSTER_reset() { calllog::record("MATCHROSTER_reset"); }
