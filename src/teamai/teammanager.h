// The team settings each side plays with, a mentality (0 holding a lead at all
// costs to 4 all-out attack), a pressing setting (0 drop off, 1 normal, 2
// press high) and a play style (0 long ball, 1 normal, 2 wing), and the
// management of a computer side: mentality from score, time and strength,
// the formation to match, planned and injury substitutions, the pressing
// roll and the side's difficulty factor. A side with human controllers takes
// its settings from the roster.
#pragma once

#include <cstdint>

struct PlayerRecord;

// Match start of one side (clears the one-shot substitution flags of both).
void TEAM_initCpuManager(int side);

// The current competition's id (73: a match outside any competition), asked
// of the competition manager; start-up installs it, a null source restores the
// default, which answers 73.
constexpr std::int32_t TEAM_NO_COMPETITION = 73;
using TeamCompetitionIdSource = std::int32_t (*)();
void TEAM_setCompetitionIdSource(TeamCompetitionIdSource source);
TeamCompetitionIdSource TEAM_competitionIdSource();
std::int32_t TEAM_competitionId();
std::int32_t TEAM_getMentality(int side);
std::int32_t TEAM_getPressing(int side);
std::int32_t TEAM_getPlayStyle(int side);
// strength[a] / strength[b]; when strength[b] is 0: 1 if both are, else 4.
float TEAM_getStrengthRatio(int a, int b);
std::int32_t TEAM_getStrength(int side);
// Sets a side's values directly (tests, scripted set-ups).
void TEAM_setCpuSettings(int side, std::int32_t mentality, std::int32_t pressing, std::int32_t playStyle);
// The full name of the side's formation the manager starts from.
const char* TEAM_getCurrentFormationName(int side);

// The formation for a mentality and play style (see teammanager.cpp); true
// when one was found and installed.
bool TEAM_switchFormation(int side, std::int32_t mentality, std::int32_t playStyle);
void TEAM_reapplyFormation(int side);
// The formation switches a side's mentality and tactics changes made since
// its match start (a refit after a substitution is none).
std::int32_t TEAM_formationSwitches(int side);

// Per tick for both sides (TEAM_updateCpuManager) and its steps.
void TEAM_updateCpuManager();
void TEAM_replaceInjured(int side);
// The planned substitutions every 1200 ticks, then, for a full CPU side
// when the ball is about to go out of play, the mentality reconsidered.
void TEAM_cpuSubstitutions(int side);
// The mentality from score and time (and its formation, event and
// substitution), without the moment's conditions.
void TEAM_reconsiderMentality(int side);
bool TEAM_chooseCpuMentality(int side, std::int32_t diff);
bool TEAM_chooseCpuMentalityLate(int side, std::int32_t diff);
void TEAM_rollPressing(int side);
// The side's difficulty factor 0-1 from the strength ratio and how far it
// trails for the time left; TEAM_updateCpuEffort sets it for a CPU side.
float TEAM_cpuEffort(int side);
void TEAM_updateCpuEffort(int side);
inline void TEAM_updateDifficultyFactor(int side) { TEAM_updateCpuEffort(side); }
void TEAM_updateHumanTactics(int side);
// Planned substitutions; each kind at most once a match.
bool TEAM_subLeastInvolved(int side, std::int32_t diff, std::int32_t positionClass);
bool TEAM_subForAttack(int side, std::int32_t diff);
bool TEAM_subForDefence(int side, std::int32_t diff);
bool TEAM_subForAllOut(int side, std::int32_t diff);

// The share of normal time played: 0 at kick-off, 1 at the end of normal
// time; 0 while the half length is 0.
float TEAM_matchTime();
