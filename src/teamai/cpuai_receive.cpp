/*
 * Fills a table of callbacks with the computer player's decision, pass, sniper and team routines
 * and hands it to the reception code, which can then call them through the table. Routines that
 * already fit a slot are assigned directly; the rest are wrapped in lambdas that convert or drop
 * arguments.
 */
#include "teamai/cpuai_receive.h"

#include "actions/receive_cpu.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_execute.h"
#include "teamai/cpuai_intercept.h"
#include "teamai/cpuai_shot.h"
#include "teamai/cpuai_throughball.h"
#include "teamai/offball.h"
#include "teamai/passassist.h"
#include "teamai/sniper.h"
#include "teamai/teamqueries.h"
#include "teamai/voronoi.h"

void CPUAI_installReceiveServices() {
  // Value-initialised, so a plain pointer slot left unassigned below is null, not indeterminate.
  ReceiveCpuServices s{};
  // The flag goes in as 1 or 0, and any nonzero result, even 2 or -1, comes back as true.
  s.updateBallCarrier = [](PlayerRecord* player, bool attackingThird, std::int32_t touches, PlayerRecord* partner) {
    return CPUAI_updateBallCarrier(player, attackingThird ? 1 : 0, touches, partner) != 0;
  };
  s.dribbleHeading = CPUAI_dribbleHeading;
  s.decideShot = CPUAI_decideShot;
  s.setPendingAction = CPUAI_setPendingAction;
  s.setDecisionFlags = CPUAI_setDecisionFlags;
  // The player is ignored: the mark is set without reference to him.
  s.markDecisionTick = [](PlayerRecord*) { CPUAI_markDecisionTick(); };
  s.passInterceptRisk = [](const float* from, const float* point, std::int32_t frames, PlayerRecord* receiver,
                           float spread) {
    return CPUAI_passInterceptRisk(from, point, static_cast<float>(frames), receiver, spread);
  };
  // The third argument is dropped, so it cannot affect which receiver is found.
  s.findReceiverNear = [](PlayerRecord* kicker, const float* point, std::int32_t) {
    return PASSASSIST_findReceiverNear(kicker, point);
  };
  s.checkOptionInRange = [](PlayerRecord* player, float speed) { return CPUAI_isBallContested(player, speed); };
  // Whole ticks are widened to float, 30 becoming 30.0f.
  s.findNearestOpponentOutfielder = [](const PlayerRecord* player, const float* point, std::int32_t ticks) {
    return PASSASSIST_findNearestOpponentOutfielder(player, point, static_cast<float>(ticks));
  };
  s.nearestOpponent = [](const PlayerRecord* player) { return VORONOI_findNearestTeammate(player); };
  s.sniperActive = SNIPER_isActive;
  s.sniperUpdate = SNIPER_update;
  s.sniperRunner = SNIPER_getSelectedRunner;
  s.updateChosenReceiver = CPUAI_updateChosenReceiver;
  s.clearChosenReceiver = CPUAI_clearChosenReceiver;
  s.giveControlToTeammate = [](PlayerRecord* player) { TEAM_giveControlToTeammate(player); };
  s.isPlayerAssigned = IDCPOS_isPlayerAssigned;
  RECEIVE_setCpuServices(&s);
}
