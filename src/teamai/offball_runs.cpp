// Runs in behind the defence: the through-ball receiver's run, the crossing
// runs into the box, one random run at a time, the onside timing and the
// raised arm.
#include <algorithm>

#include "actions/playeranim.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/playerhelpers.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_options.h"
#include "teamai/offball_internal.h"
#include "teamai/offball_runs.h"
#include "teamai/teamqueries.h"

using namespace offball;

namespace {

// Chooses which team-mates of the ball carrier break forward and starts their runs.
// IDCPOS_runToReceiverPoint follows up the through-ball option, IDCPOS_runsInBehind starts
// crossing runs or a random one, and both end in IDCPOS_decideOffsideRun, which stores runTarget
// and puts the player in task 2. Those two fields are the shared state: the lane and one-at-a-time
// checks read them back to keep runs apart. g.offsideLine must be current beforehand, as distances
// to it decide who may go.
constexpr std::int32_t kRunTask = 2;
constexpr const char* kArmUp = "PLAYER_ARM_UP_MG";
constexpr const char* kLocomotion = "PHASE_MOVEGROUP";

// Run weights by position code.
float runWeight(std::int32_t code) {
  static constexpr float kFirst[9] = {0.0f, 0.0f, 0.8f, 0.3f, 0.0f, 0.0f, 0.0f, 0.3f, 0.8f};
  if (code < 0 || code > 31) return 0.0f;
  if (code < 9) return kFirst[code];
  if (code <= 13) return 0.4f;
  if (code <= 20) return 0.6f;
  if (code <= 25) return 0.8f;
  return 1.0f;
}

bool anyInRun(const TeamRecord* t) {
  for (int i = 0; i < playerCount(t); ++i)
    if (t->players[i] && t->players[i]->taskId == kRunTask) return true;
  return false;
}

}  // namespace

bool IDCPOS_isRunLaneFree(const PlayerRecord* P, const float point[3], float width) {
  const TeamRecord* t = P->team;
  for (int i = 0; i < playerCount(t); ++i) {
    const PlayerRecord* q = t->players[i];
    if (!q || q == P || q->taskId != kRunTask) continue;
    if (std::fabs(q->runTarget[0] - point[0]) < width) return false;
  }
  return true;
}

// Each nearby player multiplies what is left of a, so one side's result can be passed on as the
// next side's start: two players on the point at w = 0.5 leave 0.25.
float IDCPOS_openness(const float point[3], float a, int side, float w) {
  const TeamRecord* t = &g_teams[side];
  for (int i = 0; i < playerCount(t); ++i) {
    const PlayerRecord* p = t->players[i];
    if (!p) continue;
    const float dx = std::fabs(pos(p)[0] - point[0]), dz = std::fabs(pos(p)[2] - point[2]);
    const float d = dx + dz - std::min(dx, dz) * 0.5f;
    if (d > 600.0f) continue;
    // Falls to 0 just at the 600 cut-off, so there is no jump there: d = 300 gives 1 + 0.025 -
    // 0.2625 = 0.7625.
    const float l = clampf(1.0f + d * 0.00008333333f - d * d * 0.0000029166665f, 0.0f, 1.0f);
    a *= 1.0f - l * w;
  }
  return a;
}

// Tries x offsets -s, -s/2, 0, s/2 and s; a dist of 1200 gives s = 300. If no point has openness
// above 0 it returns 0 and leaves out untouched, so the caller fills out first.
float IDCPOS_bestPointOnLine(const PlayerRecord* P, float out[3], float dist, float lineZ) {
  const float s = clampf(dist * 0.25f, 200.0f, 500.0f);
  float best = 0.0f;
  const int own = P->team->side;
  for (int i = 0; i < 5; ++i) {
    float c[3] = {pos(P)[0] - s + s * 0.5f * static_cast<float>(i), 0.0f, lineZ};
    CPUAI_clampToPitch(&c[0], &c[2], 400.0f);
    float o = IDCPOS_openness(c, 1.0f, own, 1.0f);
    o = IDCPOS_openness(c, o, 1 - own, 0.5f);
    if (o > best) {
      best = o;
      copy3(out, c);
    }
  }
  return best;
}

float IDCPOS_runValue(const PlayerRecord* P, float k, float out[3]) {
  const float L = g.offsideLine;
  const float gap = std::fabs(pos(P)[2] - L);
  if (gap < 400.0f) return 0.0f;
  if (std::fabs(pos(P)[0]) < 0.66f * g_pitch.halfWidth && gap > 3000.0f) return 0.0f;
  out[0] = pos(P)[0];
  out[1] = 0.0f;
  out[2] = L;
  const float e = IDCPOS_bestPointOnLine(P, out, gap, L);
  // The clamp keeps 38400 / o between 1 and 3, favouring players near the ball. With k = 100,
  // openness 0.5, the ball within 12800 and role weight 1, the value is 100 * 0.5 * 3 = 150.
  const float o = clampf(AI_planarDistance(pos(P), g_ball.position), 12800.0f, 38400.0f);
  return k * (e / o * 38400.0f * runWeight(P->role));
}

void IDCPOS_decideOffsideRun(PlayerRecord* P, const float target[3]) {
  if (!P || !P->team || g_matchState.phase != 9) return;
  if (isHuman(P) || P->role == 0) return;
  const std::int32_t t = P->taskId;
  if (t == 35 || t == 47 || t == 8 || t == 9) return;
  // 2. (The side's offside tactic is not a setting of this game's rosters: off.)
  const int a = P->attributes ? P->attributes[2] : 0;
  // A percentage chance: attribute 0 gives 40, 50 gives 60 and 100 gives 80.
  const std::int32_t onside = a * 40 / 100 + 40;
  const std::int32_t r = MATH_simRandomRange(0, 100);
  float T[3];
  copy3(T, target);
  // 3.
  if (CONFIG_getInt("CPURUNOFFSIDE") == 0 || r < onside) {
    float L = 0.0f;
    TEAM_getOffsideLine(P->team->side, &L);
    // 96 short of the line on the halfway side at either end: L = -3000 gives -2904.
    const float gz = (std::fabs(L) - 96.0f) * signOf(L);
    if (std::fabs(T[2]) >= std::fabs(gz) && signOf(T[2]) == signOf(attackedGoalZ(P->team)) && t == 5) T[2] = gz;
  }
  // 4.
  if (AI_planarDistance(pos(P), T) < 48.0f) return;
  // 5.
  copy3(P->runTarget, T);
  P->calledRun = 1;
  P->runState = 3;
  P->runBudget = a * 60 / 100;
  // The delay is 5 to 34 ticks, in which the ball can change sides, so the callback tests the
  // owner again.
  if (g_ball.owner && g_ball.owner->team == P->team)
    PLAYER_setTimedCallback(P, PLAYER_raiseArmCallback,
                            static_cast<std::int32_t>(MATH_simRandom() % 30u) + 5);
  if (P->actor) {
    P->actor->SetMoveTargetMode(true);
    P->actor->SetMoveTarget(target, true);
  }
  // Comes after runTarget is stored, because task 2 is what makes IDCPOS_isRunLaneFree read this
  // player's target.
  PLAYER_setTask(P, kRunTask, false, false, 0, 0);
}

void IDCPOS_runToReceiverPoint() {
  PlayerRecord* k = carrier();
  if (!k) return;
  CpuOption option{};
  const int result = CPUAI_evaluateThroughBalls(k, &option, 0);
  PlayerRecord* R = option.receiver;
  if (!R || !R->team || result < 1 ||
      option.score <= CPUAI_fixedAmount(CPUAI_optionTable(R->team->side), 5000))
    return;
  if (std::fabs(pos(R)[2] - g.offsideLine) < 400.0f) return;
  const float T[3] = {option.targetX, 0.0f, option.targetZ};
  IDCPOS_setRunClaim(R->team->side, R->teamSlot, 2);
  IDCPOS_setMoveTarget(R, T);
  IDCPOS_setLookPoint(R, T);
  IDCPOS_setDesiredSpeed(R, 6.0f);
  IDCPOS_setSpeedFactor(R, 0.4f);
  // The receiver keeps the new move target even if no run starts here, either because he is
  // already in one or because another run ends within 240 of this x.
  if (R->taskId != kRunTask && IDCPOS_isRunLaneFree(R, T, 240.0f)) IDCPOS_decideOffsideRun(R, T);
}

bool IDCPOS_isCarrierInCrossingZone(const PlayerRecord* k) {
  if (!k || !k->team || g_matchState.phase != 9) return false;
  float T[3];
  if (!pendingPass(nullptr, T)) copy3(T, pos(k));
  // A held sprint moves the tested point 540 further along the heading from the carrier to the
  // pass point; the half is still judged from the carrier's own position.
  if (USERACTION_isSprintHeld(k)) along(T, 540.0f, heading(pos(k), T), T);
  const bool attackedHalf = signOf(pos(k)[2]) == signOf(attackedGoalZ(k->team));
  return std::fabs(T[0]) > g_pitch.penaltyAreaWidth * 0.5f - 320.0f &&
         std::fabs(T[2]) > g_pitch.halfLength - g_pitch.penaltyAreaDepth - 480.0f && attackedHalf;
}

// Needs a carrier with a team. Players already bound for the box or near the offside line are sped
// up; of the rest, the one nearest the opposing goalkeeper may be sent to join them.
void IDCPOS_crossingRuns(const PlayerRecord* k) {
  const TeamRecord* t = k->team;
  const int end = attackedGoalZ(t) < 0.0f ? 0 : 1;
  int boxRunners = 0;
  PlayerRecord* best = nullptr;
  float bestD = g_pitch.halfLength;
  const PlayerRecord* keeper = TEAM_getGoalkeeper(&g_teams[1 - t->side]);
  for (int i = 0; i < playerCount(t); ++i) {
    PlayerRecord* p = t->players[i];
    if (!p || p == k) continue;
    float mt[3];
    IDCPOS_getMoveTarget(t->side, i, mt);
    if (FIELD_isInSidePenaltyArea(end, mt) || std::fabs(pos(p)[2] - g.offsideLine) < 320.0f) {
      ++boxRunners;
      IDCPOS_raiseDesiredSpeed(p, 7.5f);
      IDCPOS_setSpeedFactor(p, 0.4f);
      IDCPOS_setTargetMode(p, 1);
      continue;
    }
    if (!keeper) continue;
    const float d = AI_approxDistance(pos(p)[0] - pos(keeper)[0], pos(p)[2] - pos(keeper)[2]);
    if (d < bestD) {
      bestD = d;
      best = p;
    }
  }
  if (boxRunners > 2 || !best) return;
  if (std::fabs(pos(best)[2] - g.offsideLine) < 320.0f) return;
  float T[3];
  IDCPOS_getMoveTarget(t->side, best->teamSlot, T);
  T[2] = (g_pitch.halfLength - 576.0f) * signOf(T[2]);
  if (best->taskId == 4 && IDCPOS_isRunLaneFree(best, T, 160.0f)) IDCPOS_decideOffsideRun(best, T);
}

void IDCPOS_runsInBehind() {
  PlayerRecord* k = carrier();
  if (!k || !k->team) return;
  if (IDCPOS_isCarrierInCrossingZone(k)) {
    IDCPOS_crossingRuns(k);
    return;
  }
  const TeamRecord* t = k->team;
  if (anyInRun(t)) return;
  const int count = playerCount(t);
  if (count < 2) return;
  // Slot 0 is left out, and an unsuitable player ends the attempt, as there is no second draw in
  // the same call.
  PlayerRecord* q = t->players[MATH_simRandomRange(1, count - 1)];
  if (!q || q->taskId != 4 || q->stamina < 0.75f) return;
  // A smaller c means likelier runs, as the draw below goes up to c * 100: a value of 150 wins
  // about 1.2% of draws at c = 120 and 7% at c = 20. Past 750 ticks c climbs from 120 to 239, then
  // starts again at 120.
  const std::int32_t e = possessionTicks();
  std::int32_t c;
  if (e <= 100)
    c = 120;
  else if (e <= 250)
    c = 60;
  else if (e <= 500)
    c = 30;
  else if (e <= 750)
    c = 20;
  else
    c = ((e % 750) + 750) * 120 / 750;
  if (g.attackersAhead >= 3) c *= g.attackersAhead;
  float out[3] = {0.0f, 0.0f, 0.0f};
  const float v = IDCPOS_runValue(q, 100.0f, out);
  const std::int32_t r = MATH_simRandomRange(10, c * 100);
  if (static_cast<float>(r) < v && IDCPOS_isRunLaneFree(q, out, 480.0f)) IDCPOS_decideOffsideRun(q, out);
}

void PLAYER_raiseArmCallback(PlayerRecord* P) {
  if (!P || !P->actor || P->taskId == 35) return;
  if (!g_ball.owner || g_ball.owner->team != P->team) return;
  if (PLAYERANIM_isPlaying(P->actor, kArmUp)) return;
  PLAYER_raiseArm(P);
}

void PLAYER_raiseArm(PlayerRecord* P) {
  // Starting only out of locomotion keeps the gesture from cutting off another animation.
  if (!P || !P->actor || !PLAYERANIM_isPlaying(P->actor, kLocomotion)) return;
  if (PLAYERANIM_playMoveGroup(P->actor, kArmUp, P->actor->speed, 20.0f)) PLAYER_setTimedCallback(P, PLAYER_lowerArm, 60);
}

void PLAYER_lowerArm(PlayerRecord* P) {
  // If another animation has replaced the raised arm during the 60 ticks, it is left to play on.
  if (!P || !P->actor || !PLAYERANIM_isPlaying(P->actor, kArmUp)) return;
  PLAYERANIM_playMoveGroup(P->actor, kLocomotion, P->actor->speed, 20.0f);
}
