#include "match/standin_stats.h"

#include "platform/calllog.h"

MatchStatistics g_statistics;

void STATS_reset() {
  calllog::record("STATS_reset");
  g_statistics = MatchStatistics{};
  g_statistics.manOfTheMatchSide = -1;
  g_statistics.manOfTheMatchSlot = -1;
  for (auto& side : g_statistics.players)
    for (PlayerStatistics& p : side) p.staminaMirror = 1.0f;
}

PlayerStatistics* STATS_getEntry(int side, int slot) {
  if (side < 0 || side > 1 || slot < 0 || slot >= STATS_SLOTS) return nullptr;
  return &g_statistics.players[side][slot];
}

void STATS_addPossession(std::int32_t ticks, std::int32_t side, std::int32_t, std::int32_t) {
  calllog::record("STATS_addPossession");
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
