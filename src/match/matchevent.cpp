/*
 * Delivers numbered events to listeners held in a fixed table, entirely inside the raising call.
 * Registration fills an entry's listener slots from the front and grows its payload size; a
 * broadcast shows the raw payload to the watcher, builds a private copy of the registered size,
 * then walks the slots in order. The scratch block is shared by all ids, so a raise without a
 * payload depends on what was raised before it. The triple and word helpers go through the same
 * path.
 */
#include "match/matchevent.h"

#include <cstring>

#include "match/services.h"
#include "match/officials.h"
#include "match/rules.h"
#include "match/standin_rules.h"

namespace {

struct Entry {
  std::int16_t id;  // -1 when cleared
  std::int16_t size;
  MatchEventListener listeners[MATCHEVENT_LISTENERS];
};

Entry g_table[MATCHEVENT_COUNT];
std::uint8_t g_scratch[MATCHEVENT_MAX_PAYLOAD];
MatchEventWatcher g_watcher = nullptr;

bool validId(int id) { return id >= 0 && id < MATCHEVENT_COUNT; }

}  // namespace

int MATCHEVENT_register(int id, int size, MatchEventListener listener) {
  if (!validId(id) || !listener) return 0;
  Entry& e = g_table[id];
  // Slots fill from the front without gaps, which lets a raise and the listener count stop at the
  // first null. A listener already present is found again and rewritten in its own slot, so
  // registering twice does not call it twice.
  int slot = 0;
  while (slot < MATCHEVENT_LISTENERS && e.listeners[slot] && e.listeners[slot] != listener) ++slot;
  if (slot == MATCHEVENT_LISTENERS) return 0;
  e.listeners[slot] = listener;
  e.id = static_cast<std::int16_t>(id);
  if (size > e.size) e.size = static_cast<std::int16_t>(size < MATCHEVENT_MAX_PAYLOAD ? size : MATCHEVENT_MAX_PAYLOAD);
  return 1;
}

void MATCHEVENT_broadcast(int id, const void* payload, int size) {
  if (!validId(id)) return;
  if (g_watcher) g_watcher(id, payload, size);
  const Entry& e = g_table[id];
  // Each raise keeps its own copy: a listener that raises another event
  // overwrites the scratch block, not the payload of the listeners after it.
  // Bytes past the registered size read as zero, never as stack leftovers.
  std::uint8_t copy[MATCHEVENT_MAX_PAYLOAD] = {};
  const void* handed = payload;
  if (e.size > 0) {
    if (payload) {
      // With a registered size of 68, a raise giving 12 bytes copies 12 and zeroes 56; a negative
      // size copies none.
      const int n = size < 0 ? 0 : (size < e.size ? size : e.size);
      std::memcpy(copy, payload, static_cast<std::size_t>(n));
      std::memset(copy + n, 0, static_cast<std::size_t>(e.size - n));
      std::memcpy(g_scratch, copy, static_cast<std::size_t>(e.size));
    } else {
      std::memcpy(copy, g_scratch, static_cast<std::size_t>(e.size));
    }
    handed = copy;
  }
  for (MatchEventListener listener : e.listeners) {
    if (!listener) break;
    listener(id, handed);
  }
}

void MATCHEVENT_setWatcher(MatchEventWatcher watcher) { g_watcher = watcher; }

void MATCHEVENT_broadcastTriple(std::int32_t code, const void* data, PlayerRecord* player) {
  const MatchEventTriple triple{code, data, player};
  MATCHEVENT_broadcast(EVENT_TRIPLE, &triple, static_cast<int>(sizeof triple));
}

void MATCHEVENT_broadcastWord(std::int32_t word) {
  MATCHEVENT_broadcast(EVENT_WORD, &word, static_cast<int>(sizeof word));
}

void MATCHEVENT_registerCoreListeners() {
  MATCH_presentation().registerExcitementListeners();
  LINESMAN_registerListener();
  RULES_registerListeners();
}

void MATCHEVENT_clearAll() {
  for (Entry& e : g_table) {
    e.id = -1;
    e.size = 0;
    for (MatchEventListener& l : e.listeners) l = nullptr;
  }
}

int MATCHEVENT_listenerCount(int id) {
  if (!validId(id)) return 0;
  int n = 0;
  while (n < MATCHEVENT_LISTENERS && g_table[id].listeners[n]) ++n;
  return n;
}

int MATCHEVENT_payloadSize(int id) { return validId(id) ? g_table[id].size : 0; }
