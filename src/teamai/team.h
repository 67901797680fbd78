// The team AI's services that the match core drives, by their own names, and
// the match's table of them (installed at start-up).
#pragma once

#include <cstdint>

struct MatchTeamQueries;
struct MatchTeamServices;
struct PositioningAdvice;
struct FormationVariant;
struct PlayerRecord;
struct TeamRecord;

// Fills the side's team record and its first n players from the match
// roster, lines them up on the halfway line, gives every player task 4 and
// refits the formation.
void TEAM_setupForMatch(int side, int players);
// Re-initialises the side for a period start: key-player words, and every
// player reset where he stands and kept out of the team logic while he walks
// to his kick-off place.
void TEAM_setupSecondHalf(int side, int direction, int phase);
void TEAM_setAiLevel(int side);
void TEAM_setupRestart(int side);
// Adds the step's ticks to every player's task ticks and takes them off his
// injury timer; an outfield player in a task of table bit 0x001, not walking
// to a restart, has his default task reviewed (PLAYER_updateDefaultTask).
void TEAM_updateKeyPlayers(int side);
// Each player's level of detail, then his idle move groups and movement pass.
void TEAM_updatePlayerAnimations(int side);
void TEAM_updatePositioning(int side);
// The keeper's update for the side's keeper, the outfield update for the others.
void TEAM_updatePlayers(int side);
void TEAM_updateCpuManager();
// The nearest outfield player without a controller, else the nearest player
// without one of any role (role skipRole excluded), or none.
PlayerRecord* TEAM_findNearestCpuPlayer(const float point[3], TeamRecord* team, int skipRole, int outfieldOnly);
// The player nearest the point (players flagged 0x01 or 0x02 and those of role
// skipRole left out; -1 skips none), the distance into outDistance (1e15 none).
PlayerRecord* TEAM_findNearestPlayer(const float point[3], TeamRecord* team, int skipRole, float* outDistance);
// The player whose z is second nearest the line.
PlayerRecord* TEAM_findSecondNearestToLine(float z, TeamRecord* team, int skipRole);
// The z of the offside line against the side: the opponents' last defender, or their goal line.
float TEAM_getOffsideLine(int side);
void TEAM_rebuildCpuPlan(int side);
PlayerRecord* TEAM_getGoalkeeper(const TeamRecord* team);
void TEAM_setPlayerFlagBit5(int side, bool on);
PlayerRecord* AI_getBallOrRestartPlayer();
void PLAYER_lowerArm(PlayerRecord* player);

void FORMATION_prepareForMatch();
void FORMATION_ensureLoaded();
void FORMATION_resetState();
void FORMATION_updateTeamShape(int phase, int flags);
void FORMATION_mirrorForDirection(int side);
// The fixed formation until formations load: its variant for a player count,
// installing it, a player's target of a situation (his formation point), his
// entries of the restart and phase-3 tables.
bool FORMATION_getVariant(std::int32_t formationId, int players, FormationVariant* out);
void FORMATION_setTeamFormation(int side, std::int32_t formationId);
void FORMATION_getTargetPosition(std::int32_t situation, const PlayerRecord* player, float out[3]);
bool FORMATION_getRestartTarget(const PlayerRecord* player, float out[3]);
std::int32_t FORMATION_getTeamSetup(int side);
void CPUAI_init();
void CPUAI_loadOptionValues(int side);
void CPUAI_clearChosenReceiver();
void IDCPOS_init();
void IDCPOS_update();
bool IDCPOS_hasPredictedTarget();
int IDCPOS_attackingSide();
bool IDCPOS_switchControlToBest(PlayerRecord* player, int mode, float factor);
bool IDCPOS_isRecentSwitch(const PlayerRecord* player);
// The positioning tables' advice for a player in play: his formation point at a jog, facing the ball.
bool IDCPOS_getAdvice(const PlayerRecord* player, PositioningAdvice* out);
bool CPUAI_evaluateOptions(PlayerRecord* player);
bool CPUAI_isInsidePitch(const float point[3], float margin);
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
const MatchTeamQueries* TEAM_matchQueries();
