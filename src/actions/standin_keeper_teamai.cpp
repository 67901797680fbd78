/*
 * Answers player queries by walking a team's player list and comparing squared distances, so no
 * root is needed and each limit is squared too. Nothing is remembered between calls; every answer
 * comes from the positions at that moment.
 */
#include "actions/standin_keeper_teamai.h"

#include "actions/keeper_geometry.h"
#include "match/records.h"

namespace {

// The nearest player strictly inside limit2; on a tie the earlier one in team order wins. A null
// team gives null.
PlayerRecord* nearestOf(const TeamRecord* team, const PlayerRecord* skip, const float point[3], float limit2) {
  PlayerRecord* best = nullptr;
  float bestD = limit2;
  for (int i = 0; team && i < team->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = team->players[i];
    if (!q || q == skip) continue;
    const float d = KEEPER_distanceSquared(point, PLAYER_getPosition(q));
    if (d < bestD) {
      bestD = d;
      best = q;
    }
  }
  return best;
}

}  // namespace

int KEEPERAI_diagramNeighbours(const PlayerRecord* player, PlayerRecord** out, int max) {
  if (!player || !player->team) return 0;
  const float* p = PLAYER_getPosition(player);
  const TeamRecord* team = player->team;
  int n = 0;
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = team->players[i];
    if (!q || q == player || KEEPER_distanceSquared(p, PLAYER_getPosition(q)) > 1600.0f * 1600.0f) continue;
    // Insertion by distance; equal distances keep team order.
    const float d = KEEPER_distanceSquared(p, PLAYER_getPosition(q));
    int at = n < max ? n : max - 1;
    if (n < max) ++n;
    // Farther entries move up one place until the new one fits: with 300 and 900 listed and room
    // left, 500 moves 900 to slot 2 and takes slot 1.
    while (at > 0 && KEEPER_distanceSquared(p, PLAYER_getPosition(out[at - 1])) > d) {
      out[at] = out[at - 1];
      --at;
    }
    if (at < max) out[at] = q;
  }
  return n;
}

PlayerRecord* KEEPERAI_opponentInCell(const PlayerRecord* player) {
  if (!player || !player->team) return nullptr;
  // The limit is too large to rule out a player on the pitch.
  return nearestOf(player->team->opponent, nullptr, PLAYER_getPosition(player), 1e30f);
}

PlayerRecord* KEEPERAI_findOpenTeammate(const PlayerRecord* passer, const float point[3], std::int32_t, std::int32_t) {
  if (!passer || !passer->team) return nullptr;
  return nearestOf(passer->team, passer, point, 1e30f);
}
