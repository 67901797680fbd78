// The linked tactics table: per-player instructions a linked match carries
// into the match engine. When "QEL_TACTICS_ENABLED" is set, the match scene's
// set-up registers every player of the match, and the computer team AI looks
// a player up before one of its decisions. The table lives for the whole
// process: entries accumulate over matches and are never emptied.
#pragma once

#include <cstdint>

struct TRELIS_TacticsEntry {
  static constexpr int NAME_BYTES = 16;
  static constexpr int VALUES = 12;
  // The player's id; 0 for the whole-team entries.
  std::int32_t playerId;
  // 0 home, 1 away.
  std::int32_t side;
  // "the whole team", or the player's first name text (at most 15 bytes).
  char name[NAME_BYTES];
  // Set by the last select that named this entry's player.
  std::uint8_t selected;
  // Value 0 is a distance limit in yards (30 for a new entry); the others stay 0.
  std::int32_t values[VALUES];
};

struct TRELIS_TacticsTable {
  static constexpr int ENTRIES = 50;
  static constexpr std::int32_t DEFAULT_VALUE = 30;

  // Appends the home and away whole-team entries, once per process.
  static void addWholeTeam();
  // Registers the player from the in-match team records (home first): true
  // when he has an entry (already, or now); false when he is in neither team
  // or the table is full.
  static bool add(std::int32_t playerId);
  // Marks the entries of the player selected and every other unselected; true
  // when any entry matched.
  static bool select(std::int32_t playerId);
  // Value index of the first selected entry (0 when none is selected or the
  // index is outside the values).
  static std::int32_t value(int index);

  static int count();
  // Entry i (null outside the entries in use); callers may set its values.
  static TRELIS_TacticsEntry* entry(int i);
};

// True when the configuration value "QEL_TACTICS_ENABLED" is non-zero (read at every call).
bool TRELIS_tacticsEnabled();
