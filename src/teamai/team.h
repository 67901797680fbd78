// The team AI's services that the match core drives, by their own names, and
// the match's table of them (installed at start-up).
#pragma once

#include <cstdint>

struct MatchTeamServices;
struct PlayerRecord;
struct TeamRecord;

// Fills the side's team record and its first n players from the match
// roster, gives every player task 4 and refits the formation.
void TEAM_setupForMatch(int side, int players);
// Re-initialises the side for a period start: key-player words, player resets
// and their places for the kick-off in the given direction.
void TEAM_setupSecondHalf(int side, int direction, int phase);
void TEAM_setAiLevel(int side);
void TEAM_setupRestart(int side);
// Adds the step's ticks to every player's task ticks and takes them off his injury timer.
void TEAM_updateKeyPlayers(int side);
void TEAM_updatePlayerAnimations(int side);
void TEAM_updatePositioning(int side);
// The keeper's update for the side's keeper, the outfield update for the others.
void TEAM_updatePlayers(int side);
void TEAM_updateCpuManager();
// The nearest outfield player without a controller, else the nearest player
// without one of any role (role skipRole excluded), or none.
PlayerRecord* TEAM_findNearestCpuPlayer(const float point[3], TeamRecord* team, int skipRole, int outfieldOnly);

void FORMATION_prepareForMatch();
void FORMATION_ensureLoaded();
void FORMATION_resetState();
void FORMATION_updateTeamShape(int phase, int flags);
void FORMATION_mirrorForDirection(int side);
std::int32_t FORMATION_getTeamSetup(int side);
void CPUAI_init();
void CPUAI_loadOptionValues(int side);
void CPUAI_clearChosenReceiver();
void IDCPOS_init();
void IDCPOS_update();
bool IDCPOS_hasPredictedTarget();
void SETPLAY_initManager();
bool SETPLAY_isSetPieceInProgress();
// Possession: the carrier is through on goal (out: toward the goal), both
// teams' possession flags after a touch (1) or a loose ball (0), and the
// sniper mode's target, cleared on every change of owner.
bool CPUAI_isThroughOnGoal(PlayerRecord* player, float out[3]);
void TEAM_updatePossession(PlayerRecord* player, int touched);
void SNIPER_clearTarget();
void SETPLAY_initLibrary();
void SETPLAY_shutdownLibrary();

// The space diagrams.
void VORONOI_initAll();
void VORONOI_releaseAll();
void VORONOI_reset(int diagram, std::int32_t halfWidth16, std::int32_t halfLength16);
std::int32_t VORONOI_build(int diagram, float x, float z, PlayerRecord* player);
void VORONOI_copy(int from, int to);
void VORONOI_finish(int diagram);

const MatchTeamServices* TEAM_matchServices();
