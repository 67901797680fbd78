// The highlight event log: the last 20 notable match events (who, what, where
// and when) as categorised entries linked from oldest to newest. Later events
// add categories to the newest entry. The director saves and rates highlights
// from it, the replay scripts match their patterns against a copy of it.
#pragma once

#include <cstdint>

struct PlayerRecord;

namespace Pres {

constexpr int HIGHLIGHTLOG_ENTRIES = 20;

// 60 bytes; stored with highlights, so widths and order are fixed.
struct HighlightLogEntry {
  std::uint32_t mask;  // bit k for each category k
  std::int32_t score;  // summed weights of the categories
  std::uint32_t zones;
  std::int32_t tick;
  std::int32_t team;
  std::int32_t playerId;
  std::int32_t secondPlayerId;
  std::int32_t position[3];
  std::int32_t ball[3];
  std::int32_t next;      // the next newer entry, -1 none
  std::int32_t previous;  // the next older entry, -1 none
};
static_assert(sizeof(HighlightLogEntry) == 60);

struct HighlightLog {
  HighlightLogEntry entries[HIGHLIGHTLOG_ENTRIES];
  std::int32_t first;
  std::int32_t last;
  std::int32_t count;
};
static_assert(sizeof(HighlightLog) == 1212);

extern HighlightLog g_highlightLog;

}  // namespace Pres

constexpr int HIGHLIGHTLOG_CATEGORIES = 26;
std::int32_t HIGHLIGHTLOG_weight(int category);

void HIGHLIGHTLOG_clear(Pres::HighlightLog* log);
void HIGHLIGHTLOG_registerListeners(Pres::HighlightLog* log);
void HIGHLIGHTLOG_listener(int id, const void* payload);
void HIGHLIGHTLOG_onMatchEvent(Pres::HighlightLog* log, int id, const void* payload);
// Fills an entry without linking it; false (entry untouched) without a player.
bool HIGHLIGHTLOG_addEvent(Pres::HighlightLogEntry* out, int category, std::int32_t tick, const PlayerRecord* player);
void HIGHLIGHTLOG_append(Pres::HighlightLog* log, const Pres::HighlightLogEntry& entry);
void HIGHLIGHTLOG_addCategory(Pres::HighlightLogEntry* entry, int category);

Pres::HighlightLogEntry* HIGHLIGHTLOG_getOldest(Pres::HighlightLog* log);
Pres::HighlightLogEntry* HIGHLIGHTLOG_getNewest(Pres::HighlightLog* log);
Pres::HighlightLogEntry* HIGHLIGHTLOG_newer(Pres::HighlightLog* log, const Pres::HighlightLogEntry* entry);
Pres::HighlightLogEntry* HIGHLIGHTLOG_older(Pres::HighlightLog* log, const Pres::HighlightLogEntry* entry);
Pres::HighlightLogEntry* HIGHLIGHTLOG_findOldest(Pres::HighlightLog* log, std::uint32_t mask);
Pres::HighlightLogEntry* HIGHLIGHTLOG_findNewest(Pres::HighlightLog* log, std::uint32_t mask);
Pres::HighlightLogEntry* HIGHLIGHTLOG_findNewer(Pres::HighlightLog* log, std::uint32_t mask,
                                                const Pres::HighlightLogEntry* entry);
Pres::HighlightLogEntry* HIGHLIGHTLOG_findOlder(Pres::HighlightLog* log, std::uint32_t mask,
                                                const Pres::HighlightLogEntry* entry);

std::int32_t HIGHLIGHTLOG_entryScore(const Pres::HighlightLogEntry* entry, std::uint32_t mask);
std::uint32_t HIGHLIGHTLOG_entryZoneMatch(const Pres::HighlightLogEntry* entry, std::uint32_t zoneMask,
                                          std::int32_t direction);
std::uint32_t HIGHLIGHTLOG_mirrorZones(std::uint32_t zoneMask);
std::uint32_t HIGHLIGHTLOG_zonesAt(std::int32_t x, std::int32_t z);
PlayerRecord* HIGHLIGHTLOG_entryPlayer(const Pres::HighlightLogEntry* entry);
PlayerRecord* HIGHLIGHTLOG_entrySecondPlayer(const Pres::HighlightLogEntry* entry);
std::int32_t HIGHLIGHTLOG_entryFigureIndex(const Pres::HighlightLogEntry* entry);

bool HIGHLIGHTLOG_hasCategories7to11(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_hasCategory9(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_hasCategory18(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_hasCategory3(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_hasCategory17(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_hasCategories11or20to22(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_hasCategories12or13(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_hasCategory0(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_hasCategory8(const Pres::HighlightLogEntry* entry);

// Whether an entry counts as recent at the recorder's newer frame.
bool HIGHLIGHTLOG_isRecentEntry(const Pres::HighlightLogEntry* entry);
bool HIGHLIGHTLOG_isRecent(Pres::HighlightLog* log, std::uint32_t mask);
void HIGHLIGHTLOG_findByKind(Pres::HighlightLog* log, std::int32_t side, std::int32_t withCutoff,
                             Pres::HighlightLog* out);
// The corner award's question: the newest entry of the side's selection (with
// the cut-off) has a category 0-3 and is younger than the ticks (match frames).
bool HIGHLIGHTLOG_recentShotHighlight(int side, std::int32_t ticks);
std::int32_t HIGHLIGHT_rateGoal(std::int32_t side, std::int32_t chance);
