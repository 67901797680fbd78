/*
 * Lets the match core call the team AI, player tasks, presentation and scene without linking to
 * them, through four live tables of function pointers. The live tables start as copies of constant
 * defaults, so the match can run with nothing installed. Each setter first puts the defaults back
 * and then lays the given table over them entry by entry, and the getters hand out the live tables
 * by const reference. Start-up therefore installs a subsystem's table before the match needs its
 * real behaviour.
 */
#include "match/services.h"

#include "match/records.h"

namespace {

// The defaults: nothing happens, queries answer none.
const MatchTeamServices kTeamDefaults = {
    [] {},
    [] {},
    [] {},
    [] {},
    [] {},
    [](int) -> std::int32_t { return 0; },
    [](int, int) {},
    [] {},
    [](int) {},
    [] {},
    [] {},
    [](int) {},
    [] {},
    [] {},
    [] {},
    [] {},
    [] {},
    [] {},
    [] {},
    [](int, int, int) {},
    [](int) {},
    [](int) {},
    [](int) {},
    [] {},
    [] {},
    [] {},
    [] { return false; },
    []() -> PlayerRecord* { return nullptr; },
    [] {},
    [] { return false; },
    [] { return false; },
    [](int) {},
    [](int) {},
    [](int) {},
    [](int) {},
    [] {},
    [](const float*, TeamRecord*, int, int) -> PlayerRecord* { return nullptr; },
    [](int, std::int32_t, std::int32_t) {},
    [](int, float, float, PlayerRecord*) -> std::int32_t { return SPACE_CELL_NONE; },
    [](int, int) {},
    [](int) {},
    [](PlayerRecord*, float*) { return false; },
    [](PlayerRecord*, int) {},
    [] {},
    nullptr,
    []() -> std::uint64_t { return 0; },
};

// The entries are matched to the struct's fields by position, so their order must follow
// MatchPlayerServices; a swap of two with the same signature would still compile. Two queries
// answer true here: the keeper can react, and his save decision succeeds. His shot reading answers
// false and leaves the target and ticks unwritten.
const MatchPlayerServices kPlayerDefaults = {
    [](PlayerRecord*) {},
    [] {},
    [] {},
    [](PlayerRecord*) {},
    [](PlayerRecord*, int) {},
    [](PlayerRecord*, int) {},
    [](PlayerRecord*) {},
    [](PlayerRecord*) { return true; },
    [](PlayerRecord*, int, float*, int*, bool) { return false; },
    [] {},
    [](PlayerRecord*, float, float) { return true; },
    [](PlayerRecord*) {},
    [](PlayerRecord*) {},
    [] {},
    []() -> std::uint64_t { return 0; },
};

// The man-of-the-match query answers false without writing side or slot, so a caller must test the
// result before reading them. The ball counts as not locked.
const MatchPresentationServices kPresentationDefaults = {
    [] {},
    [] { return false; },
    [] {},
    [] {},
    [] {},
    [] {},
    [](int*, int*) { return false; },
    [](float) {},
    []() -> std::uint32_t { return 0; },
    []() -> std::uint32_t { return 0; },
    [](int, std::int32_t) { return false; },
};

// The player id answers -1 for none, while the stadium model answers 0.
const MatchSceneServices kSceneDefaults = {
    [](int) -> std::int32_t { return -1; },
    []() -> std::int32_t { return 0; },
};

// The getters refer to these objects, so a reference taken earlier sees a later installation too.
MatchTeamServices g_team = kTeamDefaults;
MatchPlayerServices g_playerTasks = kPlayerDefaults;
MatchPresentationServices g_presentation = kPresentationDefaults;
MatchSceneServices g_scene = kSceneDefaults;

// An entry of the given table replaces the default when it is set.
template <class F>
void take(F* slot, F given) {
  // Skipping null keeps the default already in the slot. Both parameters share the type F, so
  // pairing entries of different signatures fails to compile.
  if (given) *slot = given;
}

}  // namespace

void MATCH_setTeamServices(const MatchTeamServices* services) {
  // Starting from the defaults keeps entries of an earlier table from surviving: install one that
  // sets only setAiLevel, then one that sets only updatePlayers, and setAiLevel does nothing
  // again. The argument must not be the live table itself, since this line would overwrite it
  // before it is read.
  g_team = kTeamDefaults;
  if (!services) return;
  // Every field needs its own line here; a field added to the struct without one would be ignored
  // even when the caller sets it.
  take(&g_team.prepareFormations, services->prepareFormations);
  take(&g_team.initSetPlayLibrary, services->initSetPlayLibrary);
  take(&g_team.shutdownSetPlayLibrary, services->shutdownSetPlayLibrary);
  take(&g_team.initSpaceDiagrams, services->initSpaceDiagrams);
  take(&g_team.releaseSpaceDiagrams, services->releaseSpaceDiagrams);
  take(&g_team.teamSetup, services->teamSetup);
  take(&g_team.setupForMatch, services->setupForMatch);
  take(&g_team.loadFormations, services->loadFormations);
  take(&g_team.setAiLevel, services->setAiLevel);
  take(&g_team.resetFormationState, services->resetFormationState);
  take(&g_team.resetCpuDecisions, services->resetCpuDecisions);
  take(&g_team.loadCpuOptionValues, services->loadCpuOptionValues);
  take(&g_team.clearChosenReceiver, services->clearChosenReceiver);
  take(&g_team.resetOffBallPositioning, services->resetOffBallPositioning);
  take(&g_team.resetSetPieceManager, services->resetSetPieceManager);
  take(&g_team.createTacticsIcons, services->createTacticsIcons);
  take(&g_team.createSupportAttack, services->createSupportAttack);
  take(&g_team.destroyTacticsIcons, services->destroyTacticsIcons);
  take(&g_team.destroySupportAttack, services->destroySupportAttack);
  take(&g_team.setupForPeriod, services->setupForPeriod);
  take(&g_team.mirrorFormation, services->mirrorFormation);
  take(&g_team.setupRestart, services->setupRestart);
  take(&g_team.updateTeamShape, services->updateTeamShape);
  take(&g_team.updateOffBall, services->updateOffBall);
  take(&g_team.updateTacticsIcons, services->updateTacticsIcons);
  take(&g_team.updateSupportAttack, services->updateSupportAttack);
  // Entries are filled singly, so a table that sets lobAssistActive but not lobAssistPasser can
  // report the mode as running while the passer is null.
  take(&g_team.lobAssistActive, services->lobAssistActive);
  take(&g_team.lobAssistPasser, services->lobAssistPasser);
  take(&g_team.endLobAssist, services->endLobAssist);
  take(&g_team.setPlayHoldsPlayers, services->setPlayHoldsPlayers);
  take(&g_team.hasPredictedTarget, services->hasPredictedTarget);
  take(&g_team.updateKeyPlayers, services->updateKeyPlayers);
  take(&g_team.updatePlayerAnimations, services->updatePlayerAnimations);
  take(&g_team.updatePositioning, services->updatePositioning);
  take(&g_team.updatePlayers, services->updatePlayers);
  take(&g_team.updateCpuManager, services->updateCpuManager);
  take(&g_team.findNearestCpuPlayer, services->findNearestCpuPlayer);
  take(&g_team.resetDiagram, services->resetDiagram);
  // Until this is set, inserting a player answers SPACE_CELL_NONE, so callers must cope with a
  // player who has no cell.
  take(&g_team.buildDiagram, services->buildDiagram);
  take(&g_team.copyDiagram, services->copyDiagram);
  take(&g_team.finishDiagram, services->finishDiagram);
  take(&g_team.isThroughOnGoal, services->isThroughOnGoal);
  take(&g_team.updatePossession, services->updatePossession);
  take(&g_team.clearSniperTarget, services->clearSniperTarget);
  take(&g_team.tacticsIconStateHash, services->tacticsIconStateHash);
  take(&g_team.aiStateHash, services->aiStateHash);
}

void MATCH_setPlayerServices(const MatchPlayerServices* services) {
  // As for the team table, a null argument stops after this reset and so uninstalls the player
  // tasks.
  g_playerTasks = kPlayerDefaults;
  if (!services) return;
  take(&g_playerTasks.updateDetail, services->updateDetail);
  take(&g_playerTasks.resetKeeperState, services->resetKeeperState);
  take(&g_playerTasks.buildChallengeTables, services->buildChallengeTables);
  take(&g_playerTasks.startReception, services->startReception);
  take(&g_playerTasks.setKeeperStepAcross, services->setKeeperStepAcross);
  take(&g_playerTasks.setKeeperAlertFlag, services->setKeeperAlertFlag);
  take(&g_playerTasks.endTask, services->endTask);
  take(&g_playerTasks.keeperCanReact, services->keeperCanReact);
  // Left unset, the keeper declines every shot reading, even if the table supplies keeperCanReact.
  take(&g_playerTasks.keeperReadShot, services->keeperReadShot);
  take(&g_playerTasks.cancelKeeperReactions, services->cancelKeeperReactions);
  take(&g_playerTasks.keeperDecideSave, services->keeperDecideSave);
  take(&g_playerTasks.keeperPrepareForShot, services->keeperPrepareForShot);
  take(&g_playerTasks.keeperShotReaimed, services->keeperShotReaimed);
  take(&g_playerTasks.shutdownKeeper, services->shutdownKeeper);
  take(&g_playerTasks.taskStateHash, services->taskStateHash);
}

void MATCH_setPresentationServices(const MatchPresentationServices* services) {
  g_presentation = kPresentationDefaults;
  if (!services) return;
  take(&g_presentation.updateScript, services->updateScript);
  take(&g_presentation.isBallLocked, services->isBallLocked);
  take(&g_presentation.stepHighlightLog, services->stepHighlightLog);
  take(&g_presentation.stepCommentary, services->stepCommentary);
  take(&g_presentation.resetExcitement, services->resetExcitement);
  take(&g_presentation.registerExcitementListeners, services->registerExcitementListeners);
  take(&g_presentation.manOfTheMatch, services->manOfTheMatch);
  take(&g_presentation.stepCamera, services->stepCamera);
  take(&g_presentation.presentationDigest, services->presentationDigest);
  take(&g_presentation.commentaryDigest, services->commentaryDigest);
  // Left unset, no corner is reported as following a save.
  take(&g_presentation.recentShotHighlight, services->recentShotHighlight);
}

void MATCH_setSceneServices(const MatchSceneServices* services) {
  g_scene = kSceneDefaults;
  if (!services) return;
  take(&g_scene.scenePlayerId, services->scenePlayerId);
  take(&g_scene.stadiumModel, services->stadiumModel);
}

// The reference is const, so entries change only through the setters. Those rewrite the table in
// place without a lock, so no other thread may be reading it meanwhile.
const MatchTeamServices& MATCH_team() { return g_team; }
const MatchPlayerServices& MATCH_playerTasks() { return g_playerTasks; }
const MatchPresentationServices& MATCH_presentation() { return g_presentation; }
const MatchSceneServices& MATCH_scene() { return g_scene; }
