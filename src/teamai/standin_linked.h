// Stand-in for the link feature's linked per-player instructions, until that
// feature exists: the switch that applies them and the table the link feature
// imports. Nothing imports a table yet, so it stays empty; tests fill it.
#pragma once

#include <cstdint>

// Per-player values of a linked instruction; value 0 is the shooting range in yards.
constexpr int LINKED_VALUES = 4;
constexpr int LINKED_ENTRIES = 32;

struct LinkedEntry {
  std::int32_t playerId;
  std::int32_t values[LINKED_VALUES];
  bool current;
};

struct LinkedTable {
  LinkedEntry entries[LINKED_ENTRIES];
  std::int32_t count;
};

// The match's linked-instructions table.
LinkedTable* LINKED_table();
// True when the switch "QEL_TACTICS_ENABLED" is set.
bool TRELIS_tacticsEnabled();
// True when an entry has the player id; that entry becomes the current one
// and every other entry loses the mark.
bool LINKED_findPlayerEntry(LinkedTable* table, std::int32_t playerId);
// The current entry's value; false without a current entry or index.
bool LINKED_getEntryValue(const LinkedTable* table, int index, std::int32_t* out);
