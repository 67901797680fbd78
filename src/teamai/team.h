// The team AI's drivers of the match: the team-level entry points the match
// core calls at set-up, at each period start, at each change of phase and
// every tick, and the tables of them that start-up hands the match
// (match/services.h).
//
// The drivers keep the team-level words of the two TeamRecords current (the
// key players, possession, the attacking flag, the AI level), give every
// player the task a restart calls for and run each side's per-player updates
// in a fixed order. The TeamRecord belongs to the match; the team AI's names
// for the words it keeps there are the accessors of namespace ai below.
#pragma once

#include <cstdint>

#include "match/records.h"
#include "match/rules.h"

struct MatchRestartServices;
struct MatchTeamQueries;
struct MatchTeamServices;
struct PositioningAdvice;
struct FormationVariant;

namespace ai {

// The TeamRecord's role picks, ball-touch player and team-AI words under the
// team AI's names.
inline PlayerRecord*& frontPlayer(TeamRecord& t) { return t.rolePicks[0]; }
inline PlayerRecord*& chaseCandidate(TeamRecord& t) { return t.rolePicks[1]; }
inline PlayerRecord*& chaser(TeamRecord& t) { return t.rolePicks[2]; }
inline PlayerRecord*& challenger(TeamRecord& t) { return t.rolePicks[3]; }
inline PlayerRecord*& passTarget(TeamRecord& t) { return t.ballTouchPlayer; }
inline std::int32_t& setPlayCount(TeamRecord& t) { return t.teamAiWord; }
inline std::int32_t& attackingFlag(TeamRecord& t) { return t.formationWord; }
inline PlayerRecord* frontPlayer(const TeamRecord& t) { return t.rolePicks[0]; }
inline PlayerRecord* chaseCandidate(const TeamRecord& t) { return t.rolePicks[1]; }
inline PlayerRecord* chaser(const TeamRecord& t) { return t.rolePicks[2]; }
inline PlayerRecord* challenger(const TeamRecord& t) { return t.rolePicks[3]; }
inline PlayerRecord* passTarget(const TeamRecord& t) { return t.ballTouchPlayer; }
inline std::int32_t setPlayCount(const TeamRecord& t) { return t.teamAiWord; }
inline std::int32_t attackingFlag(const TeamRecord& t) { return t.formationWord; }

// The player words the team AI keeps: the marker byte the keeper-save and
// tackle code set, the offside mark, the partner link and its back link, the
// nearest-neighbour distance and the tick of the last separation step, and
// the mark of a player the CPU management has had replaced.
inline std::int32_t& markerByte(PlayerRecord& p) { return p.looseBallWord; }
inline std::int32_t& offsideMark(PlayerRecord& p) { return p.pressureWord; }
inline PlayerRecord*& partner(PlayerRecord& p) { return p.followLink[0]; }
inline PlayerRecord*& partnerBackLink(PlayerRecord& p) { return p.followLink[1]; }
inline float& neighbourDistance(PlayerRecord& p) { return p.teamAiRestartFloat; }
inline std::int32_t& separationTick(PlayerRecord& p) { return p.teamAiRestartWord; }
inline std::int32_t& replaced(PlayerRecord& p) { return p.substitutionRequest; }

}  // namespace ai

// Game phases the drivers tell apart (the others are the rules' own).
constexpr std::int32_t PHASE_END_OF_PERIOD = PHASE_DEAD_BALL;

// --- Set-up, periods and phases ---------------------------------------------------

// Match set-up of one side (11 players): fills its record and players from
// the roster, puts each at the tunnel, gives him task 4 and refits the formation.
void TEAM_setupForMatch(int side, int playerCount);
// Start of every period: the direction, the key-player words, and every
// player reset at the tunnel (first two periods), at his kick-off place
// (later periods) or at his shoot-out place (practice).
void TEAM_setupSecondHalf(int side, int direction);
// The side's AI level 0-3 from the difficulty option and who has humans;
// then every player's speeds are re-applied.
void TEAM_setAiLevel(int side);
// A new phase: the tasks of the restart for the side.
void TEAM_setupRestart(int side);
void TEAM_clearOffsideWatch(int side);

// --- The tick ---------------------------------------------------------------------

// The key players, the attacking flag (on alternate ticks per side), every
// player's timers and his task review.
void TEAM_updateKeyPlayers(int side);
void TEAM_updatePlayerAnimations(int side);
// The separation step of each player that needs it.
void TEAM_updatePositioning(int side);
// The keeper update for keepers, the outfield update for the others.
void TEAM_updatePlayers(int side);
void TEAM_updateCpuManager();
// 1 while the side counts as attacking.
std::int32_t TEAM_computeAttackingFlag(const TeamRecord& team);
void TEAM_updateLastDefenders();
// A touch (touched) or a release of the ball by the player.
void TEAM_updatePossession(PlayerRecord* player, int touched);

// --- Restart helpers ---------------------------------------------------------------

// Every player but the match's restart taker gets the move target of the
// formation situation (situation 1 reads the kick-off table); with
// keepDistance the targets keep off the restart spot.
void TEAM_setFormationTargets(int side, std::int32_t situation, bool keepDistance);
// Places every player at his move target and restarts his walk.
void TEAM_startWalkToTargets(int side);
// Every player whose task is not keptTask and whose position code is not
// skippedRole ends his task and starts the task (255: keep or skip nobody).
void TEAM_setTaskForAll(TeamRecord* team, std::int32_t task, std::int32_t keptTask, std::int32_t skippedRole);
void TEAM_setRestartHold(int side, bool on);
bool TEAM_isRestartHeld(int side);
inline void TEAM_setPlayerFlagBit5(int side, bool on) { TEAM_setRestartHold(side, on); }
void TEAM_clearPartnerLinks(TeamRecord* team);

// The tunnel point of a direction: beside the touch line at the halfway line.
void TEAM_tunnelPoint(std::int32_t direction, float out[3]);

// The tables start-up hands the match.
const MatchTeamServices* TEAM_matchServices();
const MatchTeamQueries* TEAM_matchQueries();
const MatchRestartServices* TEAM_restartServices();
