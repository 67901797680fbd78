// Stand-ins for the parts of the team AI that are not built yet (the CPU
// decisions, the off-ball positioning, the space diagrams). The CPU decides
// nothing on the ball; a player in play jogs to his formation shape target
// facing the ball; no separation step and no drop-off; a diagram
// gives its points cells in the order they come (32 cells). Replaced by the
// issues of those parts.
#include "teamai/standin_cpuai.h"
#include "teamai/standin_defence_ai.h"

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

constexpr float kJog = 6.0f;
constexpr float kUrgency = 5.0f;
constexpr float kThrowInDistance = 192.0f;
constexpr float kRestartDistance = 480.0f;

}  // namespace

void SNIPER_clearTarget() {}

void IDCPOS_init() {}
// Only the first step: the carrier's decision tables for the player who
// controls the ball in open play.
void IDCPOS_update() {
  PlayerRecord* p = g_ball.controllingPlayer;
  if (g_matchState.phase != 9 || !p || !p->team) return;
  CPUAI_selectDecisionTables(p, p->team->side);
  CPUAI_buildDecisionTables(p);
}
void IDCPOS_separate(PlayerRecord*) {}
bool IDCPOS_shouldDropOff(int) { return false; }
bool IDCPOS_switchControlToBest(PlayerRecord*, int, float) { return false; }
bool IDCPOS_isRecentSwitch(const PlayerRecord*) { return false; }

bool IDCPOS_getAdvice(const PlayerRecord* player, PositioningAdvice* out) {
  if (!out || !FORMATION_getShapeTarget(player, out->target)) return false;
  std::memcpy(out->facing, g_ball.position, sizeof out->facing);
  out->urgency = kUrgency;
  out->speed = kJog;
  out->speedFactor = 0.4f;
  out->arrive = true;
  out->assigned = true;
  out->defend = IDCPOS_closesDownCarrier(player);
  return true;
}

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

void PLAYER_lowerArm(PlayerRecord*) {}
