// The commentary's own small match statistics (shots, saves, substitutes per
// roster slot, a few side counters) and the lines that say a count.
#include "match/records.h"
#include "match/roster.h"
#include "present/commentary.h"
#include "teamai/formation.h"

namespace {

// Keeps shot outcomes for each side, by roster slot. The count functions add to one outcome of a
// player's entry, found through his team side and player id, and the shot totals are summed from
// those outcomes on request, so no stored total has to be kept in step. A player without a team on
// side 0 or 1 gets no entry and is not counted.
CommentarySideStats g_sides[2] = {};

int sideIndex(const PlayerRecord* p) { return p && p->team && (p->team->side == 0 || p->team->side == 1) ? p->team->side : -1; }

// Nothing is counted while the ball's flight still has a predicted target.
bool predictionHoldsTarget() { return FORMATION_getPredictedBallState() != nullptr; }

}  // namespace

void COMMENTARY_clearSideStats(int side) {
  if (side != 0 && side != 1) return;
  // The player count is carried over the wipe because COMMENTARY_onRestart refreshes it in period
  // 0 alone.
  const std::uint16_t players = g_sides[side].playerCount;
  g_sides[side] = CommentarySideStats{};
  g_sides[side].playerCount = players;
}

CommentarySideStats* COMMENTARY_sideStats(int side) { return side == 0 || side == 1 ? &g_sides[side] : nullptr; }

CommentaryPlayerStats* COMMENTARY_playerStats(const PlayerRecord* p) {
  const int side = sideIndex(p);
  if (side < 0) return nullptr;
  return &g_sides[side].players[MATCHROSTER_findSlotIndex(side, p->playerId)];
}

void COMMENTARY_countSaved(const PlayerRecord* p) {
  CommentaryPlayerStats* s = COMMENTARY_playerStats(p);
  if (s && !predictionHoldsTarget()) ++s->saved;
}

void COMMENTARY_countBlocked(const PlayerRecord* p) {
  CommentaryPlayerStats* s = COMMENTARY_playerStats(p);
  // A blocked shot goes into offTarget, so it shows in both the off-target and the shot totals.
  if (s && !predictionHoldsTarget()) ++s->offTarget;
}

void COMMENTARY_countGoal(const PlayerRecord* p) {
  CommentaryPlayerStats* s = COMMENTARY_playerStats(p);
  // Nothing is credited while an own-goal player is set; unlike the other two counts, the ball
  // prediction plays no part.
  if (s && !g_matchState.ownGoalPlayer) ++s->goals;
}

std::int32_t COMMENTARY_playerShots(const PlayerRecord* p) {
  const CommentaryPlayerStats* s = COMMENTARY_playerStats(p);
  return s ? s->goals + s->offTarget + s->saved : 0;
}

std::int32_t COMMENTARY_sideShots(int side) {
  if (side != 0 && side != 1) return 0;
  std::int32_t n = 0;
  for (const CommentaryPlayerStats& s : g_sides[side].players) n += s.goals + s.offTarget + s.saved;
  return n;
}

std::int32_t COMMENTARY_sideOffTarget(int side) {
  if (side != 0 && side != 1) return 0;
  std::int32_t n = 0;
  for (const CommentaryPlayerStats& s : g_sides[side].players) n += s.offTarget;
  return n;
}

CountLine COMMENTARY_lineForCount(std::int32_t n) {
  static const std::int32_t kCounts[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 25, 30, 40, 50};
  // The index gives both the speech id and the bit: 12 is entry 9, so id 1409 and bit 512. A count
  // not listed, such as 13, gives id -1.
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(sizeof kCounts / sizeof kCounts[0]); ++i)
    if (kCounts[i] == n) return CountLine{1400 + i, 13, 1 << i};
  return CountLine{-1, 0, 0};
}
