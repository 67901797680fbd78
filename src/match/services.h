// What the match core drives in the subsystems built on top of it: the team
// AI, the player tasks, the presentation and the scene. Those libraries read
// and write the match records, so the match reaches them through tables of
// functions that start-up installs (one table per subsystem; each entry is
// named after the operation it stands for). Until a table is installed, and
// for every entry a table leaves null, a safe default runs: nothing happens
// and every query answers "none" (0, false or null).
#pragma once

#include <cstdint>

struct PlayerRecord;
struct TeamRecord;

// The team AI and set plays.
struct MatchTeamServices {
  // Set-up and shutdown.
  void (*prepareFormations)();                // the formation service's match preparation
  void (*initSetPlayLibrary)();               // AI::SetPlayLibrary::Init with the start-up index and archive
  void (*shutdownSetPlayLibrary)();
  void (*initSpaceDiagrams)();                // VORONOI_initAll
  void (*releaseSpaceDiagrams)();
  std::int32_t (*teamSetup)(int side);        // the formation index's per-side entry
  // Match start.
  void (*setupForMatch)(int side, int players);  // TEAM_setupForMatch
  void (*loadFormations)();                   // FORMATION_ensureLoaded
  void (*setAiLevel)(int side);               // TEAM_setAiLevel
  void (*resetFormationState)();              // FORMATION_resetState
  void (*resetCpuDecisions)();                // CPUAI_init
  void (*loadCpuOptionValues)(int side);      // CPUAI_loadOptionValues
  void (*clearChosenReceiver)();              // CPUAI_clearChosenReceiver
  void (*resetOffBallPositioning)();          // IDCPOS_init
  void (*resetSetPieceManager)();             // SETPLAY_initManager
  void (*createTacticsIcons)();               // AI::TacticsIconManager::Create, when enabled
  void (*createSupportAttack)();              // AI::SupportAttackManager::Instance, when enabled
  void (*destroyTacticsIcons)();
  void (*destroySupportAttack)();
  // Period start and phase changes.
  void (*setupForPeriod)(int side, int direction, int phase);  // TEAM_setupSecondHalf
  void (*mirrorFormation)(int side);          // FORMATION_mirrorForDirection
  void (*setupRestart)(int side);             // TEAM_setupRestart
  // The tick.
  void (*updateTeamShape)(int phase);         // FORMATION_updateTeamShape (phase, 0)
  void (*updateOffBall)();                    // IDCPOS_update and automatic control switching
  void (*updateTacticsIcons)();               // when enabled
  void (*updateSupportAttack)();              // AI::SupportAttackManager::Update, when enabled
  bool (*lobAssistActive)();
  PlayerRecord* (*lobAssistPasser)();
  void (*endLobAssist)();
  bool (*setPlayHoldsPlayers)();              // the set-play-active test
  bool (*hasPredictedTarget)();               // IDCPOS_hasPredictedTarget
  void (*updateKeyPlayers)(int side);         // TEAM_updateKeyPlayers
  void (*updatePlayerAnimations)(int side);   // TEAM_updatePlayerAnimations
  void (*updatePositioning)(int side);        // TEAM_updatePositioning
  void (*updatePlayers)(int side);            // TEAM_updatePlayers
  void (*updateCpuManager)();                 // TEAM_updateCpuManager
  // Queries.
  PlayerRecord* (*findNearestCpuPlayer)(const float point[3], TeamRecord* team, int skipRole, int outfieldOnly);
  // The space diagrams (Voronoi partitions): reset to the pitch half-sizes in
  // 16.16, insert a player (his cell index, 255 when the diagram is full),
  // copy one diagram onto another, close a diagram.
  void (*resetDiagram)(int diagram, std::int32_t halfWidth16, std::int32_t halfLength16);
  std::int32_t (*buildDiagram)(int diagram, float x, float z, PlayerRecord* player);
  void (*copyDiagram)(int from, int to);
  void (*finishDiagram)(int diagram);
  // Possession (entries added later start as null, so older tables still
  // compile; the defaults fill them): CPUAI_isThroughOnGoal,
  // TEAM_updatePossession (1 a touch, 0 a loose ball), and the sniper mode's
  // target, cleared on every change of owner.
  bool (*isThroughOnGoal)(PlayerRecord* player, float out[3]) = nullptr;
  void (*updatePossession)(PlayerRecord* player, int touched) = nullptr;
  void (*clearSniperTarget)() = nullptr;
};

// The player tasks (subsystem 5) the match calls by itself.
struct MatchPlayerServices {
  void (*updateDetail)(PlayerRecord* player);  // PLAYERANIM_updateDetail: level of detail, head tracking
  void (*resetKeeperState)();                  // KEEPER_resetState
  void (*buildChallengeTables)();              // TACKLE_buildChallengeTables
  void (*startReception)(PlayerRecord* player);  // RECEIVE_start for a loose ball
  // The keepers' words a change of owner clears (KEEPER_setStepAcross,
  // KEEPER_setAlertFlag) and PLAYER_endTask.
  void (*setKeeperStepAcross)(PlayerRecord* keeper, int value) = nullptr;
  void (*setKeeperAlertFlag)(PlayerRecord* keeper, int value) = nullptr;
  void (*endTask)(PlayerRecord* player) = nullptr;
};

// The presentation.
struct MatchPresentationServices {
  void (*updateScript)();                  // NIS_update
  bool (*isBallLocked)();                  // NIS_isBallLocked
  void (*stepHighlightLog)();              // HIGHLIGHTLOG_step
  void (*stepCommentary)();                // COMMENTARY_matchStep
  void (*resetExcitement)();               // EXCITE_init
  void (*registerExcitementListeners)();   // EXCITE_registerListeners
  bool (*manOfTheMatch)(int* side, int* slot);  // RATING_getManOfTheMatch; false when none
};

// The scene.
struct MatchSceneServices {
  // The player id shown by scene player record i (home 0-10, away 11-21); -1 none.
  std::int32_t (*scenePlayerId)(int index);
  // SCENESETUP_getStadiumModel: the stadium model of the scene settings.
  std::int32_t (*stadiumModel)() = nullptr;
};

// Install a table (copied); null restores the defaults.
void MATCH_setTeamServices(const MatchTeamServices* services);
void MATCH_setPlayerServices(const MatchPlayerServices* services);
void MATCH_setPresentationServices(const MatchPresentationServices* services);
void MATCH_setSceneServices(const MatchSceneServices* services);

// The installed tables with every null entry filled by its default.
const MatchTeamServices& MATCH_team();
const MatchPlayerServices& MATCH_playerTasks();
const MatchPresentationServices& MATCH_presentation();
const MatchSceneServices& MATCH_scene();
