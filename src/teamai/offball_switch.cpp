// Human control switching (automatic and on request) and the call for a
// second defender.
#include "actions/receive.h"
#include "anim/actor.h"
#include "match/controller.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "match/playerhelpers.h"
#include "teamai/aigeometry.h"
#include "teamai/offball_internal.h"
#include "teamai/offball_switch.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/teamqueries.h"

using namespace offball;

namespace {

// Moves human control to a better-placed team-mate and sends a second defender at the carrier.
// IDCPOS_autoSwitch drives both for the side that is not attacking: the second-defender call goes
// first, and while its button is held no switch is tried. Candidates are ranked by
// IDCPOS_scoreSwitchCandidate, where lower is better. A switch leaves its tick and stick heading
// in g; the tick spaces out automatic switches, and IDCPOS_isRecentSwitch uses both.
IDCPOS_StickReader g_stickReader = nullptr;
IDCPOS_ButtonReader g_secondDefenderReader = nullptr;

bool stickHeading(const PlayerRecord* p, float* h) {
  if (!p || !p->controller) return false;
  return g_stickReader ? g_stickReader(p, h) : CONTROLLER_getStickHeading(p->controller, h);
}
bool secondDefenderHeld(const PlayerRecord* p) {
  if (!p || !p->controller) return false;
  return g_secondDefenderReader ? g_secondDefenderReader(p) : USERACTION_showCallSecondDefender(p);
}

std::int32_t autoSwitchLevel(int side) {
  return CONFIG_getInt(side == 1 ? "OPTIONS/AWAY_AUTO_SWITCH_LEVEL" : "OPTIONS/HOME_AUTO_SWITCH_LEVEL");
}

bool taskIn(const PlayerRecord* p, std::int32_t a, std::int32_t b, std::int32_t c) {
  return p->taskId == a || p->taskId == b || p->taskId == c;
}

}  // namespace

// Passing null for either one brings back the normal controller or button read.
void IDCPOS_setControlReaders(IDCPOS_StickReader stick, IDCPOS_ButtonReader secondDefender) {
  g_stickReader = stick;
  g_secondDefenderReader = secondDefender;
}

std::int32_t IDCPOS_lastSwitchTick() { return g.switchTick; }

// Rates Q by his distance to T, a point 100 from the ball (or a loose ball's pending pass point)
// along the carrier's heading to the goal Q defends. Results lie in 0 to 1, except 100000 for a Q
// over 5000 away; that is still below the caller's starting best, so a far player can be chosen
// when nobody is nearer.
float IDCPOS_scoreSwitchCandidate(const PlayerRecord* Q, const IDCPOS_MarkRecord& R, const PlayerRecord* P) {
  const PlayerRecord* k = g_ball.owner ? g_ball.owner : playerAt(R.side, R.slot);
  const float qGoal = goalZ(Q->team);
  const float G[3] = {0.0f, 0.0f, 0.9f * qGoal};
  const float h = k ? heading(pos(k), G) : heading(g_ball.position, G);
  float B[3];
  copy3(B, g_ball.position);
  float X[3];
  if (!g_ball.owner && pendingPass(nullptr, X)) copy3(B, X);
  float T[3];
  along(B, 100.0f, h, T);
  const float dQ = std::fabs(pos(Q)[0] - T[0]) + std::fabs(pos(Q)[2] - T[2]);
  if (dQ > 5000.0f) return 100000.0f;
  float s = dQ / (2.0f * (g_pitch.halfWidth + g_pitch.halfLength));
  if (P) {
    const float dP = std::fabs(pos(P)[0] - T[0]) + std::fabs(pos(P)[2] - T[2]);
    if (std::fabs(pos(Q)[2] - qGoal) > std::fabs(pos(P)[2] - qGoal) && dQ > dP) s *= 1.5f;
  }
  const PlayerRecord* owner = g_ball.owner;
  bool forward = !owner;
  if (owner && owner->actor && owner->actor->speed > 3.0f) {
    const float tz = owner->actor->GetMoveTarget()[2] - pos(owner)[2];
    forward = signOf(tz) == signOf(qGoal);
  }
  // When P is beyond the ball, candidates also beyond it are penalised, 0.1 becoming 0.3, and
  // goal-side ones are not. P's own score takes the penalty too, which favours switching to a
  // goal-side player.
  if (forward && P) {
    const float bz = std::fabs(g_ball.position[2] - qGoal);
    if (std::fabs(pos(P)[2] - qGoal) > bz && std::fabs(pos(Q)[2] - qGoal) > bz) s = (s + 0.05f) * 2.0f;
  }
  // Headings are in turns. The angle is 0 when Q stands between the goal point and T; half a turn
  // adds 0.01 to the score, or 0.05 after tick 6700.
  float a = AI_headingDelta(heading(G, T) - heading(pos(Q), T));
  if (a > 0.5f) a = 1.0f - a;
  s += now() > 6700 ? a * 2.0f * 5.0f * 0.01f : a * 2.0f * 0.01f;
  return clampf(s, 0.0f, 1.0f);
}

bool IDCPOS_switchControlToBest(PlayerRecord* P, int isAuto, float factor) {
  // 1.
  PlayerRecord* k = carrier();
  if (!P || !P->team || P->taskId == 58 || !k || !k->team) return false;
  // 2.
  const IDCPOS_MarkRecord R{1, 1.0f, {g_ball.position[0], g_ball.position[1], g_ball.position[2]}, k->team->side,
                            k->teamSlot};
  PlayerRecord* chosen = nullptr;
  float best = 1000000.0f;
  TeamRecord* team = P->team;
  for (int i = 1; i < playerCount(team); ++i) {
    PlayerRecord* c = team->players[i];
    if (!c || c == P || c->controller) continue;
    const float s = IDCPOS_scoreSwitchCandidate(c, R, P);
    if (s < best) {
      best = s;
      chosen = c;
    }
  }
  const float own = IDCPOS_scoreSwitchCandidate(P, R, P);
  const std::int32_t since = now() - P->handOverFrame;
  if (isAuto) {
    // 3.
    if (P->taskId == 35 || P->taskId == 47) return false;
    std::int32_t arrival = 0;
    if (pendingPass(&arrival, nullptr) && arrival - now() > 10) return false;
    // At factor 0.5 an own score of 0.3 needs a candidate at 0.15 or lower.
    if (own * factor < best) return false;
    // A lower factor also waits longer: 15 ticks at 0.5, 10 at 1.0.
    if (static_cast<float>(now() - g.switchTick) < (2.0f - factor) * 10.0f) return false;
    if (P->handOverByte == 0 && since < 10) return false;
  } else if (P->handOverByte != 0 && since < 20 && own < best) {
    // 4.
    return false;
  }
  // 5.
  if (!chosen) return false;
  float h = 0.0f;
  // Read before the hand-over, since stickHeading answers only for a player with a controller.
  g.switchHeading = stickHeading(P, &h) ? h : 0.0f;
  PLAYER_handOverControl(P, chosen, true, isAuto ? 1 : 0);
  g.switchTick = now();
  return true;
}

bool IDCPOS_isRecentSwitch(const PlayerRecord* player) {
  if (!player) return false;
  const std::int32_t e = now() - g.switchTick;
  if (e > 25 || now() < g.switchTick) return false;
  if (!player->controller) return false;
  float h = 0.0f;
  if (stickHeading(player, &h)) {
    // 0.0611 turns is 22 degrees. Holding the stick as it was at the switch keeps the switch
    // recent for up to 25 ticks; turning it further clears the tick, which the automatic switch's
    // wait also counts from.
    if (AI_headingDelta(h - g.switchHeading) < 0.06111111f) return true;
    g.switchTick = 0;
    return false;
  }
  return e < 10 && e > 0;
}

// A null result does not mean nothing changed: the last test, on S's own options, comes after the
// outputs are filled and S's close-down, offset and engage settings may have been made.
PlayerRecord* IDCPOS_pickSecondDefender(PlayerRecord* P, float target[3], float look[3], float* speed) {
  PlayerRecord* O = g_ball.owner ? g_ball.owner : carrier();
  if (!O || !O->team || O->team == P->team) return nullptr;
  if (O->role == 0 && O->taskId != 35 && O->taskId != 47) return nullptr;
  PlayerRecord* S = TEAM_findBestGoalSideDefender(P->team, -1);
  if (!S) return nullptr;
  copy3(target, isCentralDefender(S) ? pos(O) : g_ball.position);
  copy3(look, g_ball.position);
  *speed = 9.0f;
  if (AI_planarDistance(pos(S), g_ball.position) < 320.0f) IDCPOS_setCloseDownFlag(S, 1);
  if (IDCPOS_decideChallenge(S, O, false)) {
    const float goal[3] = {0.0f, 0.0f, goalZ(S->team)};
    float at[3];
    // A spot 54 from the carrier on the way to S's goal, stored relative to the carrier's
    // position.
    along(pos(O), 54.0f, heading(pos(O), goal), at);
    const float offset[3] = {at[0] - pos(O)[0], 0.0f, at[2] - pos(O)[2]};
    IDCPOS_setCarrierOffset(S, offset);
    IDCPOS_setEngageFlag(S, 1);
  }
  if (CPUAI_evaluateOptions(S)) return nullptr;
  return S;
}

void IDCPOS_callSecondDefender(PlayerRecord* P, int A) {
  auto usable = [](const PlayerRecord* p) { return p && taskIn(p, 4, 42, 47); };
  if (!usable(P)) {
    P = TEAM_getFirstHumanPlayer(&g_teams[A]);
    if (!usable(P)) return;
  }
  if (!secondDefenderHeld(P)) return;
  float target[3], look[3], speed = 0.0f;
  PlayerRecord* S = IDCPOS_pickSecondDefender(P, target, look, &speed);
  if (!S) return;
  IDCPOS_setMoveTarget(S, target);
  IDCPOS_setLookPoint(S, g_ball.position);
  IDCPOS_setDesiredSpeed(S, 9.0f);
  IDCPOS_setSpeedFactor(S, 0.4f);
  IDCPOS_setTargetMode(S, 1);
}

void IDCPOS_autoSwitch() {
  const int A = IDCPOS_attackingSide();
  PlayerRecord* P = TEAM_getFirstHumanPlayer(&g_teams[1 - A]);
  if (!P) return;
  IDCPOS_callSecondDefender(P, A);
  if (secondDefenderHeld(P)) return;
  // Level 5 at scale 1 gives 0.5. Level 0 gives 0, which only a candidate scoring exactly 0 can
  // meet.
  const float factor = static_cast<float>(autoSwitchLevel(P->team->side)) * g.autoSwitchScale * 0.1f;
  IDCPOS_switchControlToBest(P, 1, factor);
}
