/*
 * Offers a carrier two kinds of option, a shot and a ground pass, and carries out the one chosen.
 * An evaluator returns how many options it wrote: 0 leaves the slot untouched, 1 means it was
 * cleared and filled. Goal and team-mate distances come from the decision tables, so these must
 * already describe this carrier. Scores start from the current option table's maximum, so a shot
 * never scores below a pass. CPUAI_executeOption then turns the option into a receiving-task order
 * or a direct kick.
 */
#include "teamai/standin_cpuai_options.h"

#include <cmath>

#include "actions/receive.h"
#include "actions/tasks.h"
#include "match/kicks.h"
#include "match/pitch.h"
#include "match/records.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"

namespace {

constexpr float kPassReach = 1600.0f;
constexpr float kShotReach = 1200.0f;
constexpr float kBallSpeed = 30.0f;  // units a tick of the stand-in's ground balls

float attackedGoalZ(const PlayerRecord* p) {
  // Only direction 1 attacks the negative end; a player without a team counts as attacking the
  // positive one.
  return p->team && p->team->direction == 1 ? -g_pitch.halfLength : g_pitch.halfLength;
}

std::int32_t topScore() {
  const CpuOptionTable* t = CPUAI_currentOptionTable();
  // Without a table the top score is 0, so pass scores are then zero or negative.
  return t ? t->maxOptionValue : 0;
}

}  // namespace

int CPUAI_evaluateLongBall(PlayerRecord*, CpuOption*) { return 0; }
int CPUAI_evaluateThroughBalls(PlayerRecord*, CpuOption*, int) { return 0; }
int CPUAI_evaluateClearance(PlayerRecord*, CpuOption*) { return 0; }
int CPUAI_evaluateClearanceFirstTime(PlayerRecord*, CpuOption*) { return 0; }
int CPUAI_evaluateCrosses(PlayerRecord*, CpuOption*) { return 0; }
int CPUAI_evaluateHoldUp(PlayerRecord*, CpuOption*) { return 0; }
int CPUAI_evaluateDribble(PlayerRecord*, CpuOption*, int) { return 0; }
int CPUAI_evaluateSprintDribble(PlayerRecord*, CpuOption*, int) { return 0; }
int CPUAI_evaluateKnockOn(PlayerRecord*, CpuOption*) { return 0; }

int CPUAI_evaluateShot(PlayerRecord* carrier, CpuOption* slot, int) {
  const CpuDecisionTables* t = CPUAI_decisionTables();
  if (!carrier || !slot || t->goal.distance >= kShotReach) return 0;
  *slot = CpuOption{};
  slot->kind = CPUOPT_SHOT;
  slot->targetX = 0.0f;
  slot->targetZ = attackedGoalZ(carrier);
  // Truncating and adding one keeps the flight at one tick or more: 600 units give 600 / 30 + 1 =
  // 21 ticks.
  slot->travelTicks = static_cast<std::int32_t>(t->goal.distance / kBallSpeed) + 1;
  slot->score = topScore();
  return 1;
}

// The nearest team-mate ahead (nearer the attacked goal than the origin).
int CPUAI_evaluateGroundPasses(PlayerRecord* carrier, CpuOption* slot, std::int32_t minDistance,
                               std::int32_t maxDistance, int, PlayerRecord* locked) {
  const CpuDecisionTables* t = CPUAI_decisionTables();
  if (!carrier || !slot || !carrier->team) return 0;
  const TeamRecord& team = *carrier->team;
  const float goal = attackedGoalZ(carrier);
  // The caller's maximum can shorten the reach but not stretch it past 1600.
  const float reach = std::fmin(kPassReach, static_cast<float>(maxDistance));
  PlayerRecord* best = nullptr;
  float bestDistance = reach;
  for (int i = 0; i < team.playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* m = team.players[i];
    if (!m || m == carrier || (locked && m != locked)) continue;
    // The distances are read by squad slot, so the table must keep the order of team.players.
    const float d = t->mates[i].distance;
    const float* at = PLAYER_getPosition(m);
    // bestDistance starts at the reach and shrinks, so one test limits the range and keeps the
    // nearest. A mate exactly at the reach is refused, and the first of two equals stays.
    if (d < static_cast<float>(minDistance) || d >= bestDistance) continue;
    if (std::fabs(goal - at[2]) >= std::fabs(goal - t->origin[2])) continue;
    best = m;
    bestDistance = d;
  }
  if (!best) return 0;
  const float* at = PLAYER_getPosition(best);
  *slot = CpuOption{};
  slot->kind = CPUOPT_PASS;
  slot->targetX = at[0];
  slot->targetZ = at[2];
  slot->receiver = best;
  slot->travelTicks = static_cast<std::int32_t>(bestDistance / kBallSpeed) + 1;
  // A pass loses one point per full 16 units: 800 units cost 50 points and take 26 + 1 = 27 ticks.
  slot->score = topScore() - static_cast<std::int32_t>(bestDistance / 16.0f);
  return 1;
}

// A carrier in the receiving task plays through its kick orders (the pass
// with the receiving task's pass timing, the shot as a through ball at the
// goal's centre at power 0.8); anyone else kicks at the target.
int CPUAI_executeOption(PlayerRecord* carrier, const CpuOption* best) {
  if (!carrier || !best) return 1;
  const float target[3] = {best->targetX, 0.0f, best->targetZ};
  if (best->kind != CPUOPT_PASS && best->kind != CPUOPT_SHOT) return 1;
  if (carrier->taskId == TASK_RECEIVE) {
    const float* at = PLAYER_getPosition(carrier);
    const float dx = target[0] - at[0], dz = target[2] - at[2];
    // The through ball's heading is in turns, not radians: 0 points along +z and 0.25 along +x.
    if (best->kind == CPUOPT_PASS)
      RECEIVE_expectPass(carrier, target, RECEIVE_passFrames(std::hypot(dx, dz), target), 0, best->receiver, 0);
    else
      RECEIVE_expectThroughBall(carrier, std::atan2(dx, dz) / 6.28318530718f, 0.8f);
    return 1;
  }
  BALL_kickToPoint(carrier, target, best->travelTicks > 0 ? best->travelTicks : 1, 0);
  return 1;
}

int CPUAI_executeFirstTime(PlayerRecord*, const CpuOption*) { return 0; }
