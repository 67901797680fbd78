// The match event bus: numbered events (0-174), up to six listeners each,
// called at once and in registration order on the raising thread. A listener
// registers with the payload size it expects; a raise hands over the raiser's
// payload and its size, and every listener receives its own copy of it, cut or
// zero-filled to the largest size registered for the id (at most 100 bytes).
// The whole table is cleared when the back end is left.
#pragma once

#include <cstdint>
#include <cstring>

struct PlayerRecord;

constexpr int MATCHEVENT_COUNT = 175;
constexpr int MATCHEVENT_LISTENERS = 6;
constexpr int MATCHEVENT_MAX_PAYLOAD = 100;

// Ids that the match core raises or hears itself.
constexpr int EVENT_PERIOD_END_WHISTLE = 4;
constexpr int EVENT_PAUSE_REQUEST = 15;
constexpr int EVENT_FIRST_PERIOD = 25;
constexpr int EVENT_PERIOD_START = 26;
constexpr int EVENT_SCRIPT_HOLD = 41;
constexpr int EVENT_SEQUENCE_ENDED = 42;
constexpr int EVENT_TRIPLE = 158;
constexpr int EVENT_RESULT_SIDE_0 = 170;
constexpr int EVENT_RESULT_SIDE_1 = 171;
constexpr int EVENT_WORD = 164;

using MatchEventListener = void (*)(int id, const void* payload);

// 1 when the listener is (already) registered for the id, 0 when its six
// slots hold other listeners or the id is outside 0-174. The id's size becomes
// the larger of its size and min(size, 100).
int MATCHEVENT_register(int id, int size, MatchEventListener listener);
// Raises the event. With a payload, size bytes of it (at most the registered
// size) are copied and the rest of the registered size is zero-filled; the copy
// also becomes the scratch block. Without a payload, listeners of an id with a
// positive registered size receive the scratch block (the last payload copied
// for any id); with size 0 they receive what was given. Ids outside 0-174 do nothing.
void MATCHEVENT_broadcast(int id, const void* payload = nullptr, int size = 0);

// A watcher beside the listeners (the headless run's event lines): it sees
// every raise before the listeners, with the raiser's payload and size, takes
// no listener slot and stays across clearAll; null removes it. It must only read.
using MatchEventWatcher = void (*)(int id, const void* payload, int size);
void MATCHEVENT_setWatcher(MatchEventWatcher watcher);

// Event 158's payload.
struct MatchEventTriple {
  std::int32_t code;
  const void* data;
  PlayerRecord* player;
};
void MATCHEVENT_broadcastTriple(std::int32_t code, const void* data, PlayerRecord* player);
// Event 164 with the word as its payload.
void MATCHEVENT_broadcastWord(std::int32_t word);

// Registers the listeners of the excitement model, the linesmen and the rules,
// in that order (back-end entry).
void MATCHEVENT_registerCoreListeners();
// Empties every entry (no listeners, size 0).
void MATCHEVENT_clearAll();

int MATCHEVENT_listenerCount(int id);
int MATCHEVENT_payloadSize(int id);

// Reading a listener's payload: the 32-bit word at byte 4 x index, and the
// player pointer stored at byte 4 x index (0 and null without a payload).
inline std::int32_t MATCHEVENT_payloadWord(const void* payload, int index) {
  if (!payload) return 0;
  std::int32_t w;
  std::memcpy(&w, static_cast<const char*>(payload) + 4 * index, sizeof w);
  return w;
}
inline PlayerRecord* MATCHEVENT_payloadPlayer(const void* payload, int index) {
  if (!payload) return nullptr;
  PlayerRecord* p;
  std::memcpy(&p, static_cast<const char*>(payload) + 4 * index, sizeof p);
  return p;
}
