// Stand-ins for the parts of the team AI that are not built yet (the CPU
// decisions, the space diagrams). The CPU decides nothing on the ball; a diagram
// gives its points cells in the order they come (32 cells). Replaced by the
// issues of those parts.
#include "teamai/standin_cpuai.h"

#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/services.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/formation.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"

namespace {

constexpr float kThrowInDistance = 192.0f;
constexpr float kRestartDistance = 480.0f;

}  // namespace

void PLAYER_keepRestartDistance(PlayerRecord* player) {
  if (!player || !player->actor || player->role == 0 || player == g_matchState.restartTaker) return;
  const float* spot = g_ball.restartSpot;
  const float keep = g_matchState.phase == 1 ? kThrowInDistance : kRestartDistance;
  const float* t = player->actor->GetMoveTarget();
  float dx = t[0] - spot[0], dz = t[2] - spot[2];
  const float d = std::sqrt(dx * dx + dz * dz);
  if (d >= keep) return;
  if (d == 0.0f) {
    dx = 0.0f;
    dz = player->team && player->team->direction == 0 ? -1.0f : 1.0f;
  } else {
    dx /= d;
    dz /= d;
  }
  // Away from a spot on a line the push turns back onto the pitch.
  if (std::fabs(spot[0] + dx * keep) > g_pitch.halfWidth) dx = -dx;
  if (std::fabs(spot[2] + dz * keep) > g_pitch.halfLength) dz = -dz;
  const float moved[3] = {spot[0] + dx * keep, 0.0f, spot[2] + dz * keep};
  player->actor->SetMoveTarget(moved, true);
}

