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
  // The assisted through-ball and lob mode (the sniper mode): whether it
  // runs, its passer, its end.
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
  // A digest of the tactics icons' state for the state hash (0 without).
  std::uint64_t (*tacticsIconStateHash)() = nullptr;
  // A hash of the team AI's own records that affect play (sniper mode,
  // support runs) for the state hash.
  std::uint64_t (*aiStateHash)() = nullptr;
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
  // The keeper against a shot: whether he can react at all, his reading of a
  // shot of the kind (0 read, 1 unread, 2 unread at a penalty; high: it would
  // leave over the crossbar) as the point and ticks it is re-aimed through
  // (false: he declines; the default), and the cancel of both keepers'
  // reaction frames when a deflection fails.
  bool (*keeperCanReact)(PlayerRecord* keeper) = nullptr;
  bool (*keeperReadShot)(PlayerRecord* keeper, int kind, float target[3], int* ticks, bool high) = nullptr;
  void (*cancelKeeperReactions)() = nullptr;
  // KEEPER_decideSave (true: the default), the reset of the keeper's shot
  // state before a reading, and the stamp of his plan with the re-aimed
  // shot's launch.
  bool (*keeperDecideSave)(PlayerRecord* keeper, float a, float b) = nullptr;
  void (*keeperPrepareForShot)(PlayerRecord* keeper) = nullptr;
  void (*keeperShotReaimed)(PlayerRecord* keeper) = nullptr;
  // Releases what the keeper loaded for the match (MATCH_shutdown).
  void (*shutdownKeeper)() = nullptr;
  // A hash of the player tasks' own records that affect play (the keepers'
  // state blocks, the penalty record), for the state hash; 0 by default.
  std::uint64_t (*taskStateHash)() = nullptr;
};

// The presentation.
struct MatchPresentationServices {
  void (*updateScript)();                  // NIS_update
  bool (*isBallLocked)();                  // NIS_isBallLocked
  void (*stepHighlightLog)();              // HIGHLIGHTLOG_step
  void (*stepCommentary)();                // COMMENTARY_matchStep
  void (*resetExcitement)();               // EXCITE_resetMatch
  void (*registerExcitementListeners)();   // EXCITE_registerListeners
  bool (*manOfTheMatch)(int* side, int* slot);  // RATING_getManOfTheMatch; false when none
  void (*stepCamera)(float seconds) = nullptr;   // CAM_update after every match step
  // CHOREO_stateDigest: the director's state that decides when play resumes,
  // for the per-tick state hash (0 by default).
  std::uint32_t (*presentationDigest)() = nullptr;
  // COMMENTARY_stateDigest: what commentary keeps that later choices read
  // (the use counts and last line, the ratings, the general generator), 0 by default.
  std::uint32_t (*commentaryDigest)() = nullptr;
  // Whether the side's newest highlight-log entry (its own and either side's
  // shots and saves) is a goal, shot, frame hit or block younger than the
  // ticks: a corner then follows a save. False by default.
  bool (*recentShotHighlight)(int side, std::int32_t ticks) = nullptr;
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

// --- The player tasks and the team AI as the match's player helpers,
// injuries and substitutions and the player tasks themselves call them -------
//
// The task switch lives with the player tasks (actions), which sit above the
// match; the helpers, injuries and substitutions of the match reach it here.
// The player tasks sit below the team AI, so they and the match's helpers ask
// the team AI's formation, positioning and CPU queries through the second
// table. Start-up installs both (System::runGame); test fixtures do the same.
struct MatchTaskServices {
  void (*setTask)(PlayerRecord* player, std::int32_t task, bool runNow, bool force, std::int32_t p1, std::int32_t p2);
  void (*endTask)(PlayerRecord* player);  // PLAYER_endTask
  // PLAYER_resetForRestart: position null = his formation target of the restart kind.
  void (*resetForRestart)(PlayerRecord* player, const float* position, std::int32_t kind, bool full);
  void (*refreshSpeeds)(PlayerRecord* player);                      // PLAYER_refreshSpeeds
  float (*staminaEvent)(PlayerRecord* player, std::int32_t kind);   // PLAYERANIM_staminaEvent
  void (*staminaEventTeam)(TeamRecord* team, std::int32_t kind);    // PLAYERANIM_staminaEventTeam
  std::int32_t (*findSwitchTarget)(PlayerRecord* player, bool handOver);  // PLAYERANIM_findSwitchTarget
  void (*feedbackToController)(PlayerRecord* player, std::int32_t strength, float heading, std::int32_t duration);
  void (*startOrganicDefence)(PlayerRecord* player);                // DEFENCE_startOrganicDefence
  void (*initBaseTasks)();                                          // the base tasks' set-up at match initialisation
};

// A formation for a number of players: its id, its outfield slot count and
// the position codes (0-31) of those slots.
struct FormationVariant {
  std::int32_t formationId;
  std::int32_t slotCount;
  std::int32_t codes[10];
};

// What the off-ball positioning tables say about a player in play.
struct PositioningAdvice {
  float target[3];
  float facing[3];    // the point he faces
  float urgency;      // 0-9; below 0.5 he stands
  float speed;        // desired speed
  float speedFactor;  // the actor's speed factor
  bool arrive;        // the move target's mode
  bool assigned;      // placed by the positioning assignment
  bool defend;        // marked for defence, or his move class asks for it
};

// The off-ball positioning's word on a CPU defender closing the ball down:
// mark (a challenge is wanted), the move class (0: no defensive job), hurry
// (the urgency is above 6) and his anchor offset from the player in control.
struct CloseDownAdvice {
  bool mark;
  std::uint8_t moveClass;
  bool hurry;
  float point[3];
};

struct MatchTeamQueries {
  // Formations: the variant of a formation id for a player count (false: none),
  // installing a side's formation, a player's formation target of a situation,
  // his entries of the formation restart table and of the phase-3 table.
  bool (*formationVariant)(std::int32_t formationId, int players, FormationVariant* out);
  void (*setTeamFormation)(int side, std::int32_t formationId);            // FORMATION_setTeamFormation
  void (*getTargetPosition)(std::int32_t situation, const PlayerRecord* player, float out[3]);  // FORMATION_getTargetPosition
  bool (*restartTarget)(const PlayerRecord* player, float out[3]);
  bool (*phase3Target)(const PlayerRecord* player, float out[3]);
  // ASSIGN_solve: n x n row-major costs, the column of each row; false when
  // the budget ran out (rows then keep their order).
  bool (*assign)(const std::int32_t* cost, int n, std::int32_t* rowsol, std::int32_t budget);
  // Players of a team.
  PlayerRecord* (*findNearestPlayer)(const float point[3], TeamRecord* team, int skipRole, float* outDistance);
  PlayerRecord* (*findSecondNearestToLine)(float z, TeamRecord* team, int skipRole);
  float (*offsideLine)(int side);                 // TEAM_getOffsideLine
  void (*rebuildCpuPlan)(int side);               // TEAM_rebuildCpuPlan
  void (*lowerArm)(PlayerRecord* player);         // PLAYER_lowerArm
  PlayerRecord* (*ballOrRestartPlayer)();         // AI_getBallOrRestartPlayer
  // Off-ball positioning and the CPU.
  int (*attackingSide)();                         // IDCPOS_attackingSide
  bool (*switchControlToBest)(PlayerRecord* player, int mode, float factor);  // IDCPOS_switchControlToBest
  bool (*isRecentSwitch)(const PlayerRecord* player);                         // IDCPOS_isRecentSwitch
  bool (*positioning)(const PlayerRecord* player, PositioningAdvice* out);    // false: no advice
  bool (*evaluateOptions)(PlayerRecord* player);  // CPUAI_evaluateOptions: true when it started something
  bool (*isInsidePitch)(const float point[3], float margin);                  // CPUAI_isInsidePitch
  // Runs of the support-attack manager, the tactics icons and the lob assist:
  // whether the manager wants one of the player (or has one for him), its
  // target and speed; watchOwner: face the ball owner rather than the ball
  // (for a support run: it is sprinting, and he faces his target).
  bool (*supportRunWanted)(PlayerRecord* player);
  void (*createSupportRun)(PlayerRecord* player);
  bool (*supportRun)(const PlayerRecord* player, float target[3], float* speed, bool* watchOwner);
  bool (*tacticsIconRun)(const PlayerRecord* player, float target[3], float* speed, bool* watchOwner);
  bool (*lobAssistRun)(const PlayerRecord* player, float target[3], float* speed);  // the mode's runner
  bool (*isSniperRunner)(const PlayerRecord* player);
  // The player is told to run to his target (a speed parameter of the run).
  void (*runToTarget)(PlayerRecord* player, float speedParameter);
  void (*leaveSetPlayRole)(PlayerRecord* player);  // SETPLAY_leaveRole: a set-play role pair ends
  // The referee's advantage and free-kick judgement (entries added later
  // start as null; the defaults fill them): no opponent controls the space
  // within 40 of the point (CPUAI_isAreaClear), the team AI's decision of this
  // tick for the point succeeds (CPUAI_getCachedDecision), the shooting
  // chance 0-1 of the free-kick zone holding the point (SETPLAY_getShootingChance).
  bool (*isAreaClear)(int side, const float point[3]) = nullptr;
  bool (*cachedDecision)(PlayerRecord* player, const float point[3]) = nullptr;
  float (*shootingChance)(const float point[3]) = nullptr;
  // The keeper's questions of the team AI: the save model (CPUAI_rollSaveOutcome:
  // keeper, the ball's point, out margin 0-100, the two values of the shot;
  // default: a save with margin 50) and the player in a team's first
  // role-pick slot (default: none).
  bool (*rollSaveOutcome)(PlayerRecord* keeper, const float point[3], std::int32_t* margin, float a, float b) = nullptr;
  PlayerRecord* (*firstRolePick)(TeamRecord* team) = nullptr;
  // SETPLAY_runTask: the set-play tasks 51 to 58 (by default the task ends).
  void (*runSetPlayTask)(PlayerRecord* player) = nullptr;
  // Organic defence (entries added later start as null; the defaults fill
  // them): the close-down advice (false: none; point = the anchor offset),
  // the defending-third test IDCPOS_computeLineDepth, and the CPU's chosen
  // pass receiver.
  bool (*closeDownAdvice)(const PlayerRecord* player, CloseDownAdvice* out) = nullptr;
  bool (*lineDepth)(int side) = nullptr;
  PlayerRecord* (*chosenPassReceiver)() = nullptr;
  // The kick services' questions (null: the stand-in answers of the kick
  // services): the ticks the player needs to turn and run to the point
  // (PASSASSIST_scoreReceiver), the CPU's locked action (CPUAI_isActionLocked)
  // and its forced-action test.
  float (*scoreReceiver)(const PlayerRecord* player, const float point[3], float topSpeed, float distance) = nullptr;
  bool (*actionLocked)(const PlayerRecord* player) = nullptr;
  bool (*forcedAction)(const PlayerRecord* player) = nullptr;
  // The keeper's lone-threat test (null: 0, no window): the width of the goal
  // line the player's space cell opens within the width, and the widest of
  // his neighbouring team-mates'.
  float (*goalWindow)(const PlayerRecord* player, float width) = nullptr;
  float (*neighbourGoalWindow)(const PlayerRecord* player, float width) = nullptr;
  // The keeper's distribution (null: none): the players owning the cells
  // next to the player's cell of the diagram of everybody (up to max into
  // out; the count), the opponent whose cell holds the player (else the
  // nearest opponent), and the team-mate likely to take a ball played to the
  // point (CPUAI_findOpenTeammate; the point may be clamped onto the pitch;
  // advantage favours team-mates; it may name an opponent).
  int (*cellNeighbours)(const PlayerRecord* player, PlayerRecord** out, int max) = nullptr;
  PlayerRecord* (*opponentInCell)(const PlayerRecord* player) = nullptr;
  PlayerRecord* (*findOpenTeammate)(PlayerRecord* kicker, float point[3], bool advantage) = nullptr;
};

void MATCH_setTaskServices(const MatchTaskServices* services);
void MATCH_setTeamQueries(const MatchTeamQueries* queries);
const MatchTaskServices& MATCH_tasks();
const MatchTeamQueries& MATCH_teamQueries();
