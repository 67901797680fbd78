/*
 * Keeps one table, empty at start, that is read in two steps: LINKED_findPlayerEntry marks a
 * player's entry, then LINKED_getEntryValue reads the marked one. The mark lives in the table, so
 * a later search moves it for every reader.
 */
#include "teamai/standin_linked.h"

#include "platform/config.h"

namespace {
LinkedTable g_table{};
}  // namespace

LinkedTable* LINKED_table() { return &g_table; }

bool TRELIS_tacticsEnabled() { return CONFIG_getInt("QEL_TACTICS_ENABLED") != 0; }

bool LINKED_findPlayerEntry(LinkedTable* table, std::int32_t playerId) {
  if (!table) return false;
  bool found = false;
  const int n = table->count < LINKED_ENTRIES ? table->count : LINKED_ENTRIES;
  for (int i = 0; i < n; ++i) {
    LinkedEntry& e = table->entries[i];
    // The loop goes on after a match to wipe old marks; of duplicate ids only the first is marked.
    e.current = !found && e.playerId == playerId;
    found = found || e.current;
  }
  return found;
}

bool LINKED_getEntryValue(const LinkedTable* table, int index, std::int32_t* out) {
  if (!table || !out || index < 0 || index >= LINKED_VALUES) return false;
  const int n = table->count < LINKED_ENTRIES ? table->count : LINKED_ENTRIES;
  for (int i = 0; i < n; ++i) {
    if (!table->entries[i].current) continue;
    *out = table->entries[i].values[index];
    return true;
  }
  return false;
}
