// The task services and the team queries (services.h): their defaults and
// their installation.
#include "match/records.h"
#include "match/services.h"

namespace {

// The entries fill the struct by position, so their order has to follow its members: swapping two
// with the same signature, such as the ones that take just a player, would still compile. Each
// entry is a callable function, so a caller needs no null test. The stamina entry gives back the
// player's current stamina unchanged, or 0 without a player.
const MatchTaskServices kTaskDefaults = {
    [](PlayerRecord*, std::int32_t, bool, bool, std::int32_t, std::int32_t) {},
    [](PlayerRecord*) {},
    [](PlayerRecord*, const float*, std::int32_t, bool) {},
    [](PlayerRecord*) {},
    [](PlayerRecord* p, std::int32_t) { return p ? p->stamina : 0.0f; },
    [](TeamRecord*, std::int32_t) {},
    [](PlayerRecord*, bool) -> std::int32_t { return 0; },
    [](PlayerRecord*, std::int32_t, float, std::int32_t) {},
    [](PlayerRecord*) {},
    [] {},
};

// These entries are positional too and mostly answer "no", "nobody" or 0. The null entry is
// runSetPlayTask, which MATCH_setTeamQueries fills in. The list ends before the struct does:
// members after the last entry hold null unless the struct itself initialises them, so calling one
// depends on an installed query.
const MatchTeamQueries kQueryDefaults = {
    [](std::int32_t, int, FormationVariant*) { return false; },
    [](int, std::int32_t) {},
    [](std::int32_t, const PlayerRecord* p, float out[3]) {
      // The target is the place where the player already stands, so by default he has nowhere to
      // go.
      const float* at = PLAYER_getPosition(p);
      out[0] = at[0];
      // The height is dropped, so a player at (300, 12, -500) gets the target (300, 0, -500).
      out[1] = 0.0f;
      out[2] = at[2];
    },
    [](const PlayerRecord*, float*) { return false; },
    [](const PlayerRecord*, float*) { return false; },
    [](const std::int32_t*, int, std::int32_t*, std::int32_t) { return false; },
    [](const float*, TeamRecord*, int, float* d) -> PlayerRecord* {
      // The huge distance goes with the null player, so a caller that compares distances finds
      // nobody near. The out pointer may be null.
      if (d) *d = 1e15f;
      return nullptr;
    },
    [](float, TeamRecord*, int) -> PlayerRecord* { return nullptr; },
    [](int) { return 0.0f; },
    [](int) {},
    [](PlayerRecord*) {},
    []() -> PlayerRecord* { return nullptr; },
    [] { return 0; },
    [](PlayerRecord*, int, float) { return false; },
    [](const PlayerRecord*) { return false; },
    [](const PlayerRecord*, PositioningAdvice*) { return false; },
    [](PlayerRecord*) { return false; },
    [](const float*, float) { return true; },
    [](PlayerRecord*) { return false; },
    [](PlayerRecord*) {},
    [](const PlayerRecord*, float*, float*, bool*) { return false; },
    [](const PlayerRecord*, float*, float*, bool*) { return false; },
    [](const PlayerRecord*, float*, float*) { return false; },
    [](const PlayerRecord*) { return false; },
    [](PlayerRecord*, float) {},
    [](PlayerRecord*) {},
    [](int, const float*) { return false; },
    [](PlayerRecord*, const float*) { return false; },
    [](const float*) { return 0.0f; },
    [](PlayerRecord*, const float*, std::int32_t* margin, float, float) {
      // The result is fixed, with no dice rolled: true, with a margin of 50 if the caller asked
      // for one.
      if (margin) *margin = 50;
      return true;
    },
    [](TeamRecord*) -> PlayerRecord* { return nullptr; },
    nullptr,
    [](const PlayerRecord*, CloseDownAdvice*) { return false; },
    [](int) { return false; },
    []() -> PlayerRecord* { return nullptr; },
};

// Starting as a copy of the defaults makes the table usable before anything is installed.
MatchTaskServices g_tasks = kTaskDefaults;
MatchTeamQueries g_queries = kQueryDefaults;

// Looks up endTask when it is called, so a task service installed after the queries is still the
// one that runs.
void endSetPlayTask(PlayerRecord* p) { g_tasks.endTask(p); }

// F is deduced from both arguments, so a slot and the function offered for it must have exactly
// the same pointer type or the call does not compile. A null function leaves the slot as it was.
template <class F>
void take(F* slot, F given) {
  if (given) *slot = given;
}

}  // namespace

// Each install starts again from the defaults, so nothing survives from an earlier table and null
// simply restores them. The table may be partly filled, and since its pointers are copied it need
// not outlive the call.
void MATCH_setTaskServices(const MatchTaskServices* services) {
  // This reset comes before the argument is read, so passing the table that MATCH_tasks returns
  // would only install the defaults.
  g_tasks = kTaskDefaults;
  if (!services) return;
  // A member added to the struct needs its own line here, or an installed function for it is
  // ignored.
  take(&g_tasks.setTask, services->setTask);
  take(&g_tasks.endTask, services->endTask);
  take(&g_tasks.resetForRestart, services->resetForRestart);
  take(&g_tasks.refreshSpeeds, services->refreshSpeeds);
  take(&g_tasks.staminaEvent, services->staminaEvent);
  take(&g_tasks.staminaEventTeam, services->staminaEventTeam);
  take(&g_tasks.findSwitchTarget, services->findSwitchTarget);
  take(&g_tasks.feedbackToController, services->feedbackToController);
  take(&g_tasks.startOrganicDefence, services->startOrganicDefence);
  take(&g_tasks.initBaseTasks, services->initBaseTasks);
}

void MATCH_setTeamQueries(const MatchTeamQueries* queries) {
  g_queries = kQueryDefaults;
  // Set before the null check, so the fallback that ends the task is in place even when no queries
  // are given; a supplied runSetPlayTask replaces it below.
  g_queries.runSetPlayTask = endSetPlayTask;
  if (!queries) return;
  take(&g_queries.formationVariant, queries->formationVariant);
  take(&g_queries.setTeamFormation, queries->setTeamFormation);
  take(&g_queries.getTargetPosition, queries->getTargetPosition);
  take(&g_queries.restartTarget, queries->restartTarget);
  take(&g_queries.phase3Target, queries->phase3Target);
  take(&g_queries.assign, queries->assign);
  take(&g_queries.findNearestPlayer, queries->findNearestPlayer);
  take(&g_queries.findSecondNearestToLine, queries->findSecondNearestToLine);
  take(&g_queries.offsideLine, queries->offsideLine);
  take(&g_queries.rebuildCpuPlan, queries->rebuildCpuPlan);
  take(&g_queries.lowerArm, queries->lowerArm);
  take(&g_queries.ballOrRestartPlayer, queries->ballOrRestartPlayer);
  take(&g_queries.attackingSide, queries->attackingSide);
  take(&g_queries.switchControlToBest, queries->switchControlToBest);
  take(&g_queries.isRecentSwitch, queries->isRecentSwitch);
  take(&g_queries.positioning, queries->positioning);
  take(&g_queries.evaluateOptions, queries->evaluateOptions);
  take(&g_queries.isInsidePitch, queries->isInsidePitch);
  take(&g_queries.supportRunWanted, queries->supportRunWanted);
  take(&g_queries.createSupportRun, queries->createSupportRun);
  take(&g_queries.supportRun, queries->supportRun);
  take(&g_queries.tacticsIconRun, queries->tacticsIconRun);
  take(&g_queries.lobAssistRun, queries->lobAssistRun);
  take(&g_queries.isSniperRunner, queries->isSniperRunner);
  take(&g_queries.runToTarget, queries->runToTarget);
  take(&g_queries.leaveSetPlayRole, queries->leaveSetPlayRole);
  take(&g_queries.isAreaClear, queries->isAreaClear);
  take(&g_queries.cachedDecision, queries->cachedDecision);
  take(&g_queries.shootingChance, queries->shootingChance);
  take(&g_queries.rollSaveOutcome, queries->rollSaveOutcome);
  take(&g_queries.firstRolePick, queries->firstRolePick);
  take(&g_queries.runSetPlayTask, queries->runSetPlayTask);
  take(&g_queries.closeDownAdvice, queries->closeDownAdvice);
  take(&g_queries.lineDepth, queries->lineDepth);
  take(&g_queries.chosenPassReceiver, queries->chosenPassReceiver);
  take(&g_queries.scoreReceiver, queries->scoreReceiver);
  take(&g_queries.actionLocked, queries->actionLocked);
  take(&g_queries.forcedAction, queries->forcedAction);
  take(&g_queries.goalWindow, queries->goalWindow);
  take(&g_queries.neighbourGoalWindow, queries->neighbourGoalWindow);
  take(&g_queries.cellNeighbours, queries->cellNeighbours);
  take(&g_queries.opponentInCell, queries->opponentInCell);
  take(&g_queries.findOpenTeammate, queries->findOpenTeammate);
}

// Both getters return the live table, so a reference kept by a caller sees later installs.
const MatchTaskServices& MATCH_tasks() { return g_tasks; }
const MatchTeamQueries& MATCH_teamQueries() { return g_queries; }
