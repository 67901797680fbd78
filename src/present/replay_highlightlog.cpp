/*
 * Turns match events into a ring of log entries and answers questions about them. The listener
 * passes an event to the switch at the end, which appends entries or adds categories to the newest
 * one. Entries are linked by slot index, so searches can walk from either end. Each category has a
 * weight, and an entry's summed weight decides how long it counts as recent; the selection and the
 * goal rating build on that test. Registration chooses the log to feed and rebuilds the zone
 * table, so the pitch's size must be set before it.
 */
#include "present/replay_highlightlog.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/print.h"
#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/cutscene_engine.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "match/controller.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/teamqueries.h"

namespace Pres {
// Cleared at start-up because plain zeroes would not do: a link of 0 is a valid slot, only -1 ends
// the chain.
HighlightLog g_highlightLog = [] {
  HighlightLog log{};
  HIGHLIGHTLOG_clear(&log);
  return log;
}();
}  // namespace Pres

using Pres::HighlightLog;
using Pres::HighlightLogEntry;

namespace {

// Indexed by category. A weight also sets a lifetime: the recency test compares 0.3 per tick of
// age with the score, so raising a weight keeps its entries recent for longer.
constexpr std::int32_t kWeights[HIGHLIGHTLOG_CATEGORIES] = {100, 100, 70, 80,  120, 120, 90,  60, 60,
                                                            60,  80,  70, 50,  50,  70,  70,  70, 120,
                                                            120, 120, 80, 100, 100, 90,  100, 50};
constexpr std::uint32_t kKicks = 0xF80u;  // categories 7 to 11

// The zone table, built when the listeners are registered.
struct Zone {
  std::int32_t x0, x1, z0, z1;  // inclusive
};
// Zone i is row i / 4 and column i % 4, and is reported as bit i of a zone mask.
Zone g_zones[32];
bool g_zonesBuilt = false;
HighlightLog* g_listenerLog = &Pres::g_highlightLog;

// Cuts the pitch, widened by 160 on all sides, into four columns along x and eight rows along z.
// Row 0 lies at the positive z end, so zs falls while xs rises, and the lower z bound of a row is
// the following element.
void buildZones() {
  const auto hw = static_cast<std::int32_t>(g_pitch.halfWidth);
  const auto hl = static_cast<std::int32_t>(g_pitch.halfLength);
  const std::int32_t xs[5] = {-(hw + 160), -hw / 2, 0, hw / 2, hw + 160};
  const std::int32_t zs[9] = {hl + 160, 3 * hl / 4, hl / 2, hl / 4, 0, -hl / 4, -hl / 2, -3 * hl / 4, -(hl + 160)};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c) g_zones[4 * r + c] = {xs[c], xs[c + 1], zs[r + 1], zs[r]};
  g_zonesBuilt = true;
}

// The cast drops the fraction towards zero, so -3.7 becomes -3.
void truncate3(std::int32_t out[3], const float in[3]) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<std::int32_t>(in[i]);
}


// Entries keep ids instead of pointers, so the player is looked up anew each time. The result is
// null for a bad side or an id that is not in the team now.
PlayerRecord* findInTeam(int side, std::int32_t id) {
  if (side < 0 || side > 1) return nullptr;
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i]->playerId == id) return t.players[i];
  return nullptr;
}

// Stamps the entry with the current match frame. When there is no usable player nothing is
// appended, and the newest entry stays the one from an earlier event.
void record(HighlightLog* log, int category, const PlayerRecord* player) {
  HighlightLogEntry e;
  if (HIGHLIGHTLOG_addEvent(&e, category, g_clock.frameCounter, player)) HIGHLIGHTLOG_append(log, e);
}

// Categories 23 and 24 after a pass or run event (75, 76).
void afterRun(HighlightLog* log, const PlayerRecord* player) {
  // The caller has just appended the entry for this event, so newest is the run itself and p is
  // what happened before it. Both categories need p to be a kick by another player.
  HighlightLogEntry* newest = HIGHLIGHTLOG_getNewest(log);
  HighlightLogEntry* p = HIGHLIGHTLOG_older(log, newest);
  if (!newest || !p || !player || HIGHLIGHTLOG_entryPlayer(p) == player || (p->mask & kKicks) == 0) return;
  const float* at = PLAYER_getPosition(player);
  const float z = at[2];
  const float length = g_pitch.length;
  const float hl = (z >= 0.0f ? 1.0f : -1.0f) * g_pitch.length * 0.5f;
  const auto pz = static_cast<float>(p->position[2]);
  // The player must be further from the halfway line than the kick was, more than a twelfth of the
  // length away from it, and within a third of the length of the nearer goal line. With length
  // 1200, a kick at z 300 and a run at z 500 pass: 200 > 100 and 100 < 400.
  if (std::fabs(z) > std::fabs(pz) && std::fabs(z - pz) > length * 0.0833333358f &&
      std::fabs(hl - z) < length * 0.333333343f)
    HIGHLIGHTLOG_addCategory(newest, 23);
  float scratch[3];
  if (CPUAI_isThroughOnGoal(const_cast<PlayerRecord*>(player), scratch)) HIGHLIGHTLOG_addCategory(newest, 24);
}

// Adds the category only if the newest entry has at least one of the condition's bits; older
// entries are not searched, so otherwise the event leaves no trace.
void addToNewest(HighlightLog* log, std::uint32_t condition, int category) {
  HighlightLogEntry* newest = HIGHLIGHTLOG_getNewest(log);
  if (newest && (newest->mask & condition) != 0) HIGHLIGHTLOG_addCategory(newest, category);
}

}  // namespace

std::int32_t HIGHLIGHTLOG_weight(int category) {
  return category >= 0 && category < HIGHLIGHTLOG_CATEGORIES ? kWeights[category] : 0;
}

void HIGHLIGHTLOG_clear(HighlightLog* log) {
  std::memset(log, 0, sizeof *log);
  // Must follow the memset, which leaves the links at 0, the index of a real slot.
  for (HighlightLogEntry& e : log->entries) e.next = e.previous = -1;
}

void HIGHLIGHTLOG_registerListeners(HighlightLog* log) {
  // Set before registering, since the listener receives no log of its own and reads this pointer.
  // Only one log is fed at a time.
  g_listenerLog = log;
  static const int kEvents[][2] = {{75, 68}, {76, 68}, {78, 68}, {77, 68}, {92, 68}, {93, 68},
                                   {84, 68}, {90, 68}, {65, 68}, {49, 28}, {2, 68},  {79, 40},
                                   {55, 68}, {102, 64}, {60, 24}, {59, 24}};
  // A failed registration only prints an alert; the remaining events are still registered.
  for (const auto& e : kEvents)
    if (MATCHEVENT_register(e[0], e[1], HIGHLIGHTLOG_listener) != 1)
      PRINT_alert("Highlight log: no listener slot left for event %d\n", e[0]);
  buildZones();
}

void HIGHLIGHTLOG_listener(int id, const void* payload) { HIGHLIGHTLOG_onMatchEvent(g_listenerLog, id, payload); }

// Bounds are inclusive on both sides, so a point on a shared edge gets several bits: the centre
// spot (0, 0) sets 13, 14, 17 and 18. A point beyond the 160 margin gets none.
std::uint32_t HIGHLIGHTLOG_zonesAt(std::int32_t x, std::int32_t z) {
  if (!g_zonesBuilt) buildZones();
  std::uint32_t bits = 0;
  for (int i = 0; i < 32; ++i) {
    const Zone& zone = g_zones[i];
    if (x >= zone.x0 && x <= zone.x1 && z >= zone.z0 && z <= zone.z1) bits |= 1u << i;
  }
  return bits;
}

// The category is used as a shift count without a check, so callers must pass 0 to 25.
bool HIGHLIGHTLOG_addEvent(HighlightLogEntry* out, int category, std::int32_t tick, const PlayerRecord* player) {
  const PlayerRecord* main = player;
  const PlayerRecord* second = nullptr;
  // Category 4 ignores the player passed in and takes both players from the foul record; the
  // others pair the player with the nearest opponent.
  if (category == 4) {
    main = g_foulRecord.victim;
    second = g_foulRecord.offender;
  }
  if (!main || !main->team) return false;
  if (category != 4) {
    float distance = 0.0f;
    second = TEAM_findNearestPlayer(PLAYER_getPosition(main), main->team->opponent, -1, &distance);
  }
  HighlightLogEntry e{};
  e.playerId = main->playerId;
  e.secondPlayerId = second ? second->playerId : -1;
  e.team = main->team->side;
  e.tick = tick;
  e.mask = 1u << category;
  e.score = HIGHLIGHTLOG_weight(category);
  truncate3(e.position, PLAYER_getPosition(main));
  truncate3(e.ball, g_ball.position);
  // For categories 0 to 2 the ball's place counts, not the player's. This has to come before the
  // zones are worked out from the position.
  if (category <= 2) std::memcpy(e.position, e.ball, sizeof e.position);
  e.zones = HIGHLIGHTLOG_zonesAt(e.position[0], e.position[2]);
  e.next = e.previous = -1;
  *out = e;
  return true;
}

// Copies the entry in and rewrites its links, so an entry taken from another log can be passed as
// it is. When the ring is full the oldest is overwritten: with first 0 and last 19, first becomes
// 1, last becomes 0, and slots 19 and 0 are linked.
void HIGHLIGHTLOG_append(HighlightLog* log, const HighlightLogEntry& entry) {
  if (log->count <= 0) {
    log->first = log->last = 0;
    log->count = 1;
  } else if (log->count >= Pres::HIGHLIGHTLOG_ENTRIES) {
    log->first = (log->first + 1) % Pres::HIGHLIGHTLOG_ENTRIES;
    log->last = (log->last + 1) % Pres::HIGHLIGHTLOG_ENTRIES;
    // The slot before the new oldest entry is about to be reused for the newest, so this link must
    // be cut or a walk to older entries would never end.
    log->entries[log->first].previous = -1;
  } else {
    ++log->count;
    log->last = (log->last + 1) % Pres::HIGHLIGHTLOG_ENTRIES;
  }
  HighlightLogEntry& slot = log->entries[log->last];
  slot = entry;
  slot.next = -1;
  if (log->first == log->last) {
    slot.previous = -1;
  } else {
    slot.previous = (log->last + Pres::HIGHLIGHTLOG_ENTRIES - 1) % Pres::HIGHLIGHTLOG_ENTRIES;
    log->entries[slot.previous].next = log->last;
  }
}

void HIGHLIGHTLOG_addCategory(HighlightLogEntry* entry, int category) {
  if (!entry || category < 0 || category >= HIGHLIGHTLOG_CATEGORIES) return;
  entry->mask |= 1u << category;
  entry->score += kWeights[category];
}

HighlightLogEntry* HIGHLIGHTLOG_getOldest(HighlightLog* log) {
  return log->count > 0 ? &log->entries[log->first] : nullptr;
}
HighlightLogEntry* HIGHLIGHTLOG_getNewest(HighlightLog* log) {
  return log->count > 0 ? &log->entries[log->last] : nullptr;
}
// Links are indices into their own log, so the entry must belong to the log passed in. A null
// entry or the end of the chain gives null, which ends the callers' loops.
HighlightLogEntry* HIGHLIGHTLOG_newer(HighlightLog* log, const HighlightLogEntry* entry) {
  return entry && entry->next >= 0 && entry->next < Pres::HIGHLIGHTLOG_ENTRIES ? &log->entries[entry->next] : nullptr;
}
HighlightLogEntry* HIGHLIGHTLOG_older(HighlightLog* log, const HighlightLogEntry* entry) {
  return entry && entry->previous >= 0 && entry->previous < Pres::HIGHLIGHTLOG_ENTRIES ? &log->entries[entry->previous]
                                                                                      : nullptr;
}
// The search starts after the given entry, so passing each result back in visits all matches once.
HighlightLogEntry* HIGHLIGHTLOG_findNewer(HighlightLog* log, std::uint32_t mask, const HighlightLogEntry* entry) {
  for (HighlightLogEntry* e = HIGHLIGHTLOG_newer(log, entry); e; e = HIGHLIGHTLOG_newer(log, e))
    if (e->mask & mask) return e;
  return nullptr;
}
HighlightLogEntry* HIGHLIGHTLOG_findOlder(HighlightLog* log, std::uint32_t mask, const HighlightLogEntry* entry) {
  for (HighlightLogEntry* e = HIGHLIGHTLOG_older(log, entry); e; e = HIGHLIGHTLOG_older(log, e))
    if (e->mask & mask) return e;
  return nullptr;
}
// The end entry is tested here first because findNewer skips its starting point. An empty log
// gives null.
HighlightLogEntry* HIGHLIGHTLOG_findOldest(HighlightLog* log, std::uint32_t mask) {
  HighlightLogEntry* e = HIGHLIGHTLOG_getOldest(log);
  return e && (e->mask & mask) ? e : HIGHLIGHTLOG_findNewer(log, mask, e);
}
HighlightLogEntry* HIGHLIGHTLOG_findNewest(HighlightLog* log, std::uint32_t mask) {
  HighlightLogEntry* e = HIGHLIGHTLOG_getNewest(log);
  return e && (e->mask & mask) ? e : HIGHLIGHTLOG_findOlder(log, mask, e);
}

// Works from the bits shared with the mask, not from the stored score: categories 7 and 17
// together give 60 + 120 = 180.
std::int32_t HIGHLIGHTLOG_entryScore(const HighlightLogEntry* entry, std::uint32_t mask) {
  std::int32_t score = 0;
  for (int k = 0; k < HIGHLIGHTLOG_CATEGORIES; ++k)
    if ((entry->mask & mask) & (1u << k)) score += kWeights[k];
  return score;
}

// Swaps row r with row 7 - r and leaves the columns alone, so bit 1 becomes bit 29. Mirroring
// twice restores the mask.
std::uint32_t HIGHLIGHTLOG_mirrorZones(std::uint32_t zoneMask) {
  std::uint32_t out = 0;
  for (int r = 0; r < 8; ++r) out |= ((zoneMask >> (4 * r)) & 0xFu) << (4 * (7 - r));
  return out;
}

// Returns the zones in common, 0 meaning no match. Direction 0 flips the pattern end to end, not
// the entry.
std::uint32_t HIGHLIGHTLOG_entryZoneMatch(const HighlightLogEntry* entry, std::uint32_t zoneMask,
                                          std::int32_t direction) {
  return (direction != 0 ? zoneMask : HIGHLIGHTLOG_mirrorZones(zoneMask)) & entry->zones;
}

PlayerRecord* HIGHLIGHTLOG_entryPlayer(const HighlightLogEntry* entry) {
  return entry ? findInTeam(entry->team, entry->playerId) : nullptr;
}
// The second player is looked up in the opposing team, as the entry stores no side for him.
PlayerRecord* HIGHLIGHTLOG_entrySecondPlayer(const HighlightLogEntry* entry) {
  return entry && (entry->team == 0 || entry->team == 1) ? findInTeam(1 - entry->team, entry->secondPlayerId) : nullptr;
}
// Side 1 starts at 11, so its slot 3 gives 14. A player who cannot be found gives 0, the same as
// slot 0 of side 0.
std::int32_t HIGHLIGHTLOG_entryFigureIndex(const HighlightLogEntry* entry) {
  const PlayerRecord* p = HIGHLIGHTLOG_entryPlayer(entry);
  if (!p) return 0;
  const TeamRecord& t = g_teams[entry->team];
  for (int i = 0; i < TEAM_PLAYERS; ++i)
    if (t.players[i] == p) return entry->team * 11 + i;
  return 0;
}

bool HIGHLIGHTLOG_hasCategories7to11(const HighlightLogEntry* e) { return (e->mask & kKicks) != 0; }
bool HIGHLIGHTLOG_hasCategory9(const HighlightLogEntry* e) { return (e->mask & (1u << 9)) != 0; }
bool HIGHLIGHTLOG_hasCategory18(const HighlightLogEntry* e) { return (e->mask & (1u << 18)) != 0; }
bool HIGHLIGHTLOG_hasCategory3(const HighlightLogEntry* e) { return (e->mask & (1u << 3)) != 0; }
bool HIGHLIGHTLOG_hasCategory17(const HighlightLogEntry* e) { return (e->mask & (1u << 17)) != 0; }
bool HIGHLIGHTLOG_hasCategories11or20to22(const HighlightLogEntry* e) {
  return (e->mask & ((1u << 11) | (7u << 20))) != 0;
}
bool HIGHLIGHTLOG_hasCategories12or13(const HighlightLogEntry* e) { return (e->mask & (3u << 12)) != 0; }
bool HIGHLIGHTLOG_hasCategory0(const HighlightLogEntry* e) { return (e->mask & 1u) != 0; }
bool HIGHLIGHTLOG_hasCategory8(const HighlightLogEntry* e) { return (e->mask & (1u << 8)) != 0; }

// Age is measured from the recorder's frame, not the match clock. A score of 60 lasts just under
// 200 ticks and 120 just under 400, so categories added later prolong an entry's life.
bool HIGHLIGHTLOG_isRecentEntry(const HighlightLogEntry* entry) {
  return entry && static_cast<float>(REP_newerFrameTick() - entry->tick) * 0.3f < static_cast<float>(entry->score);
}

// Only the newest entry matching the mask is tested; an older one with a higher score is not
// considered.
bool HIGHLIGHTLOG_isRecent(HighlightLog* log, std::uint32_t mask) {
  return HIGHLIGHTLOG_isRecentEntry(HIGHLIGHTLOG_findNewest(log, mask));
}

// Copies recent entries, oldest first, into out, which is cleared at the start and so must not be
// the source log. Side 2 takes both sides and ignores the cut-off; otherwise kEitherSide
// categories are kept whichever side they belong to.
void HIGHLIGHTLOG_findByKind(HighlightLog* log, std::int32_t side, std::int32_t withCutoff, HighlightLog* out) {
  HIGHLIGHTLOG_clear(out);
  constexpr std::uint32_t kEitherSide = (1u << 1) | (1u << 4) | (1u << 14) | (1u << 15) | (1u << 16);
  if (side == 2) {
    for (HighlightLogEntry* e = HIGHLIGHTLOG_getOldest(log); e; e = HIGHLIGHTLOG_newer(log, e))
      if (HIGHLIGHTLOG_isRecentEntry(e)) HIGHLIGHTLOG_append(out, *e);
    return;
  }
  bool cut = false;
  std::int32_t cutoff = 0;
  // The cut-off is the other side's latest entry outside kEitherSide, recent or not. With side 0
  // at ticks 100 and 180 and such an entry at 150, only 180 is kept.
  if (withCutoff) {
    for (HighlightLogEntry* e = HIGHLIGHTLOG_getNewest(log); e; e = HIGHLIGHTLOG_older(log, e)) {
      if (e->team != side && (e->mask & kEitherSide) == 0) {
        cut = true;
        cutoff = e->tick;
        break;
      }
    }
  }
  for (HighlightLogEntry* e = HIGHLIGHTLOG_getOldest(log); e; e = HIGHLIGHTLOG_newer(log, e)) {
    if (e->team != side && (e->mask & kEitherSide) == 0) continue;
    if (!HIGHLIGHTLOG_isRecentEntry(e)) continue;
    if (cut && e->tick < cutoff) continue;
    HIGHLIGHTLOG_append(out, *e);
  }
}

bool HIGHLIGHTLOG_recentShotHighlight(int side, std::int32_t ticks) {
  // Works on a local copy, so the match's log is left unchanged. The age limit applies on top of
  // the recency test already made by the selection, and uses the match clock.
  HighlightLog selection{};
  HIGHLIGHTLOG_findByKind(&Pres::g_highlightLog, side, 1, &selection);
  const HighlightLogEntry* newest = HIGHLIGHTLOG_getNewest(&selection);
  return newest && (newest->mask & 0xFu) != 0 && g_clock.frameCounter - newest->tick < ticks;
}

// The chance is added to the side's goals, so the score is rated as if it had gone in, and any
// nonzero chance halves the result. Before the additions for recent entries, 1-0 gives 80, 2-1
// gives 4 + 70 = 74, 2-2 gives 44 and 2-3 gives 54.
std::int32_t HIGHLIGHT_rateGoal(std::int32_t side, std::int32_t chance) {
  const int s = side == 1 ? 1 : 0;
  const std::int32_t own = static_cast<std::int32_t>(g_statistics.scores[s]) + chance;
  const std::int32_t other = static_cast<std::int32_t>(g_statistics.scores[1 - s]);
  std::int32_t r;
  if (own + other == 1) {
    r = 80;
  } else {
    r = 2 * own;
    if (own == other)
      r += 40;
    else if (own == other + 1)
      r += 70;
    else if (own + 1 == other && other > 2)
      r += 50;
    else
      r += 10;
  }
  HighlightLog* log = &Pres::g_highlightLog;
  if (HIGHLIGHTLOG_isRecent(log, 17)) r += 5;
  if (HIGHLIGHTLOG_isRecent(log, 2)) r += 10;
  if (HIGHLIGHTLOG_isRecent(log, 9)) r += 5;
  if (HIGHLIGHTLOG_isRecent(log, 18)) r += 5;
  if (HIGHLIGHTLOG_isRecent(log, 19)) r += 5;
  if (chance) r /= 2;
  return r > 200 ? 200 : r;
}

void HIGHLIGHTLOG_onMatchEvent(HighlightLog* log, int id, const void* payload) {
  PlayerRecord* player = MATCHEVENT_payloadPlayer(payload, 0);
  switch (id) {
    case 49:
      record(log, 0, g_matchState.scorer);
      break;
    case 55:
      // Without a player no entry is made, and category 25 would then land on an earlier event's
      // entry.
      if (!player) break;
      record(log, 1, player);
      if (std::fabs(g_ball.position[0]) < 201.408f && g_ball.position[1] > 136.96f)
        HIGHLIGHTLOG_addCategory(HIGHLIGHTLOG_getNewest(log), 25);
      break;
    case 59:
    case 60:
      if (g_matchState.phase == 9) {
        // Falls back from the controlling player to the owner and then the last owner; if all are
        // null, nothing is recorded.
        const PlayerRecord* p = g_ball.controllingPlayer ? g_ball.controllingPlayer
                                : g_ball.owner           ? g_ball.owner
                                                         : g_ball.lastOwner;
        record(log, 2, p);
      }
      break;
    case 90:
      record(log, 3, player);
      break;
    case 102:
      record(log, 4, g_foulRecord.victim);
      break;
    case 2:
      record(log, 5, player);
      break;
    case 77:
      record(log, 6, player);
      break;
    case 78: {
      // Each flag appends its own entry, so the order decides which ends up newest and receives
      // the categories of later events. Flags 0x5 append 8, then 11.
      const std::uint32_t flags = MATCHEVENT_payloadWord(payload, 2);
      if (flags & 0x2u) record(log, 7, player);
      if (flags & 0x1u) record(log, 8, player);
      if (flags & 0x8u) record(log, 9, player);
      if (flags & 0x800u) record(log, 9, player);
      if (flags & 0x20u) record(log, 10, player);
      if (flags & 0x4u) record(log, 11, player);
      break;
    }
    case 76:
    case 75: {
      // A changed last slot shows that an entry was really appended, even when the ring is full
      // and count stays the same. Otherwise afterRun would treat an older entry as this run.
      const std::int32_t before = log->count > 0 ? log->last : -1;
      record(log, id == 76 ? 12 : 13, player);
      if (log->count > 0 && log->last != before) afterRun(log, player);
      break;
    }
    case 79:
      // The payload's code picks the category; codes not listed are dropped.
      switch (MATCHEVENT_payloadWord(payload, 2)) {
        case 0:
        case 1:
        case 3:
          record(log, 14, player);
          break;
        case 5:
        case 12:
          record(log, 15, player);
          break;
        case 2:
        case 4:
        case 8:
          record(log, 16, player);
          break;
        default:
          break;
      }
      break;
    case 93:
      addToNewest(log, kKicks, 17);
      break;
    case 92:
      addToNewest(log, kKicks, 18);
      break;
    case 84:
      addToNewest(log, kKicks, 19);
      break;
    // Raises the newest entry according to the kick it holds: one with category 9 and score 60
    // gains category 20 and reaches 140.
    case 65: {
      HighlightLogEntry* newest = HIGHLIGHTLOG_getNewest(log);
      if (!newest) break;
      if (newest->mask & (1u << 9)) HIGHLIGHTLOG_addCategory(newest, 20);
      if (newest->mask & (1u << 10)) HIGHLIGHTLOG_addCategory(newest, 21);
      if (newest->mask & (1u << 11)) HIGHLIGHTLOG_addCategory(newest, 22);
      break;
    }
    default:
      break;
  }
}
