/*
 * Holds one table of function pointers through which the rules reach the team AI. Installing a
 * table copies its non-null entries over the defaults, so a caller of MATCH_restart can call an
 * entry without testing it for null.
 */
#include "match/restartservices.h"

#include "match/controller.h"

namespace {

const MatchRestartServices kDefaults = {
    [](int) {},
    [](int, int, bool) {},
    [](int) {},
    [] {},
    [](int, int) -> PlayerRecord* { return nullptr; },
    [](float*) { return false; },
    [](int) { return 0.0f; },
    [](int) { return 0.0f; },
    [](int, float*, float*) { return false; },
    // The controllers' own hand-over: each to his team's nearest free player to the ball.
    CONTROLLER_reassignToBall,
};

MatchRestartServices g_restart = kDefaults;

// The target slot keeps what it had when given is null, so it must already hold a default.
template <class F>
void take(F* slot, F given) {
  if (given) *slot = given;
}

}  // namespace

void MATCH_setRestartServices(const MatchRestartServices* s) {
  // Back to the defaults first, or entries of an earlier table would survive where the new one is
  // null.
  g_restart = kDefaults;
  if (!s) return;
  take(&g_restart.updateFormation, s->updateFormation);
  take(&g_restart.setFormationTargets, s->setFormationTargets);
  take(&g_restart.startWalking, s->startWalking);
  take(&g_restart.updateLastDefenders, s->updateLastDefenders);
  take(&g_restart.setPieceTaker, s->setPieceTaker);
  take(&g_restart.snapToFreeKickZone, s->snapToFreeKickZone);
  take(&g_restart.defensiveLine, s->defensiveLine);
  take(&g_restart.formationLine, s->formationLine);
  take(&g_restart.practiceZone, s->practiceZone);
  take(&g_restart.passHumansToNearest, s->passHumansToNearest);
}

const MatchRestartServices& MATCH_restart() { return g_restart; }
