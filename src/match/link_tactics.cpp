// The linked tactics table (see the header).
#include "match/link_tactics.h"

#include <cstdio>
#include <cstring>

#include "match/records.h"
#include "match/roster.h"
#include "platform/config.h"

namespace {

// All of the table's state, zeroed at program start. count grows by one per append and never
// passes ENTRIES, so the loops below need no other bound.
struct Table {
  TRELIS_TacticsEntry entries[TRELIS_TacticsTable::ENTRIES];
  std::int32_t count;
  std::uint8_t wholeTeamAdded;
};

Table g_table{};

// Drops the entry silently when the table is full, so a caller that reports success checks for
// room first. The name is cut to 15 bytes and its terminator.
void append(std::int32_t playerId, std::int32_t side, const char* name, bool selected) {
  if (g_table.count >= TRELIS_TacticsTable::ENTRIES) return;
  TRELIS_TacticsEntry& e = g_table.entries[g_table.count++];
  e = TRELIS_TacticsEntry{};
  e.playerId = playerId;
  e.side = side;
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  e.selected = selected ? 1 : 0;
  e.values[0] = TRELIS_TacticsTable::DEFAULT_VALUE;
}

}  // namespace

bool TRELIS_tacticsEnabled() { return CONFIG_getInt("QEL_TACTICS_ENABLED") != 0; }

void TRELIS_TacticsTable::addWholeTeam() {
  if (g_table.wholeTeamAdded) return;
  g_table.wholeTeamAdded = 1;
  // Both team entries carry id 0, so select(0) marks the two together. The home entry starts
  // selected, which lets value() answer 30 for index 0 before the first select.
  append(0, 0, "the whole team", true);
  append(0, 1, "the whole team", false);
}

bool TRELIS_TacticsTable::add(std::int32_t playerId) {
  addWholeTeam();
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.entries[i].playerId == playerId) return true;
  for (int side = 0; side < MATCH_SIDES; ++side) {
    const TeamRecord& team = g_teams[side];
    for (int i = 0; i < team.playerCount && i < TEAM_PLAYERS; ++i) {
      const PlayerRecord* p = team.players[i];
      if (!p || p->playerId != playerId) continue;
      // Tested here because append gives no sign of a full table and the function would return
      // true.
      if (g_table.count >= ENTRIES) return false;
      const MatchRoster::Slot* slot = MATCHROSTER_findSlotOrNull(side, playerId);
      append(playerId, side, slot ? slot->names[0].c_str() : "", false);
      return true;
    }
  }
  return false;
}

bool TRELIS_TacticsTable::select(std::int32_t playerId) {
  bool any = false;
  for (int i = 0; i < g_table.count; ++i) {
    TRELIS_TacticsEntry& e = g_table.entries[i];
    // An id without an entry leaves nothing selected, and value() then returns 0 rather than the
    // default 30.
    e.selected = e.playerId == playerId ? 1 : 0;
    any = any || e.selected;
  }
  return any;
}

std::int32_t TRELIS_TacticsTable::value(int index) {
  if (index < 0 || index >= TRELIS_TacticsEntry::VALUES) return 0;
  // Table order decides between several selected entries: after select(0) the home team's values
  // are read.
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.entries[i].selected) return g_table.entries[i].values[index];
  return 0;
}

int TRELIS_TacticsTable::count() { return g_table.count; }

TRELIS_TacticsEntry* TRELIS_TacticsTable::entry(int i) {
  return i >= 0 && i < g_table.count ? &g_table.entries[i] : nullptr;
}
