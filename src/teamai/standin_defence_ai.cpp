/*
 * Decides which CPU player goes to the opposing ball carrier and how urgently.
 * IDCPOS_getCloseDownAdvice relies on IDCPOS_closesDownCarrier, which searches the side again on
 * every call, so the job can pass between players as they move.
 */
#include "teamai/standin_defence_ai.h"

#include <cmath>

#include "match/ball.h"
#include "match/records.h"
#include "match/services.h"

namespace {

float groundDistance(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

// The outfield player of the team nearest the carrier (the first found wins a tie).
const PlayerRecord* nearestTo(const TeamRecord* team, const PlayerRecord* carrier) {
  const PlayerRecord* best = nullptr;
  float bestDistance = 0.0f;
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) {
    const PlayerRecord* p = team->players[i];
    if (!p || p == team->goalkeeper) continue;
    const float d = groundDistance(PLAYER_getPosition(p), PLAYER_getPosition(carrier));
    if (!best || d < bestDistance) {
      best = p;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

bool IDCPOS_closesDownCarrier(const PlayerRecord* player) {
  const PlayerRecord* carrier = g_ball.controllingPlayer;
  // A player with a controller is refused here but still counted by nearestTo, so while he is the
  // nearest no team-mate gets the job.
  if (!player || !player->team || player->controller) return false;
  if (!carrier || !carrier->team || carrier->team == player->team) return false;
  return nearestTo(player->team, carrier) == player;
}

bool IDCPOS_getCloseDownAdvice(const PlayerRecord* player, CloseDownAdvice* out) {
  if (!player || !out) return false;
  *out = CloseDownAdvice{};
  // Having no job is a valid answer, so this returns true with cleared advice; false is kept for
  // null arguments.
  if (!IDCPOS_closesDownCarrier(player)) return true;
  const float d = groundDistance(PLAYER_getPosition(player), PLAYER_getPosition(g_ball.controllingPlayer));
  out->moveClass = 1;
  out->mark = d <= 160.0f;
  // At 300 units he hurries without marking; at 160 or less he does both.
  out->hurry = d <= 480.0f;
  return true;
}
