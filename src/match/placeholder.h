// Stand-ins for the match core's services that the shell calls, until the
// match core itself exists. They do nothing a player would see; the command
// stream keeps the last executed frame so tests can read it.
#pragma once

#include <cstdint>
#include <vector>

// The match command stream.
constexpr int AICMD_OPTIONS = 25;
constexpr int AICMD_SEED = 24;
constexpr int AICMD_CONTROL_SLOT = 20;
constexpr int AICMD_END_FRAME = 44;
constexpr std::uint32_t AICMD_FRAME_BYTES = 0x4000;

void AICMD_alloc();
void AICMD_free();
void AICMD_open();
// Queues a command with its payload (dropped when the frame buffer is full);
// command 44 runs the queued commands in order and empties the buffer.
bool AICMD_push(int type, const void* payload, std::uint32_t length);

struct AicmdCommand {
  int type;
  std::vector<std::uint8_t> payload;
};
// The commands that the last command 44 or tick ran, in order (44 itself not included).
const std::vector<AicmdCommand>& AICMD_lastFrame();
// Called with every frame of commands as it runs (tests record the stream).
using AicmdFrameRecorder = void (*)(const std::vector<AicmdCommand>& frame);
void AICMD_setFrameRecorder(AicmdFrameRecorder recorder);

// The pad block of a controlled-player slot: two pad states, the selector.
struct ControllerRecord {
  std::uint8_t pad[2][48];
  std::int32_t selected;
  std::int32_t controlsPlayer;
};
constexpr int MATCH_CONTROLLER_SLOTS = 20;

void MATCH_beginLoop();
ControllerRecord* MATCH_controllerRecord(int slot);
std::int32_t MATCH_getTicksPerSecond();
void MATCH_init();
void MATCH_initTeams();
void MATCH_leaveMatch();
void MATCH_prepareTeams();
void MATCH_rebuildSpaceGrids();
void MATCH_setGridRefresh(bool on);
// (pad, magnitude 0-5, duration in fifteenths of a second)
using MatchRumbleHook = void (*)(int pad, int magnitude, int duration);
void MATCH_setRumbleHook(MatchRumbleHook hook);
MatchRumbleHook MATCH_rumbleHook();
void MATCH_tick(float length, std::int32_t tickSixtieths);
// The flags the shell reads after a tick (0x10 no local input, 0x20 play over,
// 0x40 replay phase) and the mode word.
std::uint32_t MATCH_controlWord();
std::int32_t MATCH_modeWord();
// Ticks run so far (tests read the steps through it), and the arguments of the last.
std::uint32_t MATCH_tickCount();
void MATCH_resetTickCount();
float MATCH_lastTickLength();
// Whether more ticks are pending after the current step.
void MATCH_setMoreTicksPending(bool pending);
// The match clock, the two phase words, the per-side interrupt permission
// (sides 0 and 1) and the ball position.
std::int32_t MATCH_clock();
std::int32_t MATCH_phaseWord();
std::int32_t MATCH_secondPhaseWord();
std::int32_t MATCH_interruptPermission(int side);
void MATCH_ballPosition(float* x, float* y, float* z);
// Sets the words above so that tests can play a match core's part.
struct MatchPlaceholderWords {
  std::uint32_t controlWord;
  std::int32_t modeWord;
  std::int32_t clock;
  std::int32_t phase;
  std::int32_t secondPhase;
  std::int32_t interruptPermission[2];
};
void MATCH_setPlaceholderWords(const MatchPlaceholderWords& words);

// Match events.
using MatchEventListener = void (*)(int eventId, const void* payload);
constexpr int MATCHEVENT_MAX_EVENTS = 256;
constexpr int MATCHEVENT_MAX_LISTENERS = 6;
constexpr int MATCHEVENT_MAX_PAYLOAD = 100;
void MATCHEVENT_broadcast(int eventId, const void* payload);
void MATCHEVENT_clearAll();
int MATCHEVENT_register(int eventId, int payloadSize, MatchEventListener listener);
void MATCHEVENT_registerAll();
int MATCHEVENT_listenerCount(int eventId);
int MATCHEVENT_payloadSize(int eventId);

void MATCHROSTER_reset();
