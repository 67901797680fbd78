/*
 * Collects the match counters and event logs in one global record. STATS_reset puts it into its
 * starting state, the count and log calls then add to it, and STATS_getEntry hands out pointers
 * into it. Calls with a side outside the range are dropped by the counters, and a full log ignores
 * further entries.
 */
#include "match/standin_stats.h"

#include "match/match.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/calllog.h"

MatchStatistics g_statistics;

void STATS_reset() {
  calllog::record("STATS_reset");
  g_statistics = MatchStatistics{};
  // Zero is a real side and slot, so -1 marks that nobody is chosen yet.
  g_statistics.manOfTheMatchSide = -1;
  g_statistics.manOfTheMatchSlot = -1;
  for (auto& side : g_statistics.players)
    for (PlayerStatistics& p : side) p.staminaMirror = 1.0f;
}

// The pointer refers to the global record itself, so a later STATS_reset changes what it shows.
PlayerStatistics* STATS_getEntry(int side, int slot) {
  if (side < 0 || side > 1 || slot < 0 || slot >= STATS_SLOTS) return nullptr;
  return &g_statistics.players[side][slot];
}

void STATS_addPossession(std::int32_t ticks, std::int32_t side, std::int32_t, std::int32_t) {
  calllog::record("STATS_addPossession");
  // Index 2 is valid here, unlike in the per-side counters, because it collects the time when
  // nobody has the ball.
  if (side >= 0 && side <= 2) g_statistics.possessionTicks[side] += ticks;
}

void STATS_setManOfTheMatch(std::int32_t side, std::int32_t slot) {
  g_statistics.manOfTheMatchSide = side;
  g_statistics.manOfTheMatchSlot = slot;
}

void STATS_storeFinalClock(std::int32_t seconds, std::int32_t stoppage) {
  g_statistics.finalSeconds = seconds;
  g_statistics.finalStoppage = stoppage;
}

void STATS_logInjury(const PlayerRecord* player, std::int32_t severity) {
  const int side = MATCH_playerSide(player);
  // The side is checked before the player is dereferenced below.
  if (side < 0 || g_statistics.injuryCount >= STATS_LOG_ENTRIES) return;
  std::int32_t seconds = 0;
  MATCH_getClock(&seconds, nullptr);
  g_statistics.injuries[g_statistics.injuryCount++] = {side, MATCHROSTER_findSlotIndex(side, player->playerId),
                                                       severity, seconds};
}

void STATS_logSubstitution(std::int32_t side, std::int32_t inId, std::int32_t outId) {
  if (g_statistics.substitutionCount >= STATS_LOG_ENTRIES) return;
  std::int32_t seconds = 0;
  MATCH_getClock(&seconds, nullptr);
  // Side 1 at 65 seconds gives 0x80000041; masking the seconds keeps them out of the side bit.
  const std::uint32_t stamp = (static_cast<std::uint32_t>(seconds) & 0x7FFFFFFFu) | (side != 0 ? 0x80000000u : 0u);
  g_statistics.substitutions[g_statistics.substitutionCount++] = {stamp, inId, outId};
}

namespace {

bool validSide(std::int32_t side) { return side == 0 || side == 1; }

}  // namespace

void STATS_countTouch(std::int32_t side, std::int32_t) {
  calllog::record("STATS_countTouch");
  if (validSide(side)) ++g_statistics.touches[side];
}

void STATS_countPassLost(std::int32_t side, std::int32_t) {
  calllog::record("STATS_countPassLost");
  if (validSide(side)) ++g_statistics.passesAttempted[side];
}

// Raises both counters, while a lost pass raises only the attempts, so completed passes cannot
// outnumber attempts.
void STATS_countPassCompleted(std::int32_t side, std::int32_t) {
  calllog::record("STATS_countPassCompleted");
  if (!validSide(side)) return;
  ++g_statistics.passesAttempted[side];
  ++g_statistics.passesCompleted[side];
}

void STATS_recordKick(PlayerRecord* player, std::uint32_t) {
  calllog::record("STATS_recordKick");
  const int side = MATCH_playerSide(player);
  if (validSide(side)) ++g_statistics.kicks[side];
}
