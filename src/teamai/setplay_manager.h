// The set-piece manager: the set-piece zones in front of each goal, the
// set-play choice table, and the turning of a corner or a free kick near goal
// into a set play for every outfield player: roles built from a set play of
// the library (mirrored into the ball's quarter), players matched to them at
// least cost, and the role tasks started. When no set play serves, the
// restart is played plain by a dead-ball taker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "teamai/setplay_library.h"

struct PlayerRecord;
namespace GUI {
class Profile;
}

struct SetPieceZone {
  float outerX, outerZ, width, depth;
  std::int32_t id;
  std::int32_t group;
  float weight;
};
constexpr int SETPLAY_ZONES = 13;
constexpr int SETPLAY_SITUATIONS = 8;
constexpr std::int32_t SETPLAY_FIXED_FREE_KICK = SETPLAY_code(SETPLAY_KIND_DIRECT, 3);

struct SetPlayChoiceRow {
  std::int32_t situation;
  std::int32_t defaultEntry;
  std::int32_t defaultChoices[3];
  std::int32_t codes[10];
};
extern const SetPlayChoiceRow kSetPlayChoiceRows[SETPLAY_SITUATIONS];

struct SetPieceRole {
  float spot[3];
  float heading;
  bool mirrored;
  const SetPlayElement* element;
  const SetPlayGroup* group;
};

struct SetPlayTuning {
  std::int32_t kickTakerCountdownJostle;
  std::int32_t kickTakerCountdownRun;
  float jostleMaxSpeed;
  float jostleMinSpeed;
  float jostleStrengthMultiplier;
  std::int32_t jostlersTimeout;
  float jostlersBonusMultiplier;
  float jostlersBonusDetractor;
  float jostlersFulcrum;
  std::int32_t jostleCpuMoveTimer;
  std::int32_t jostleGoalieStunTime;
  float runMinSpeed;
  float cpuJostleAggressionMultiplier;
  float goalieSkillCpuMultiplier;
};
extern SetPlayTuning g_setPlayTuning;

// The wall the roles put up (both ends and the centre, y = 0).
struct SetPieceWall {
  float greatestX[3];
  float leastX[3];
  float centre[3];
  bool standing;
};

// --- Life cycle and the team driver's entry --------------------------------------------

void SETPLAY_initManager();
// The start-up files the library reads at match start (not owned; null: missing).
void SETPLAY_setLibraryFiles(const void* index, std::size_t indexSize, const void* archive, std::size_t archiveSize);
void SETPLAY_initLibrary();
void SETPLAY_shutdownLibrary();
// The set-piece path of a corner or a free kick of the side: a set play when
// one serves, else the plain restart.
void SETPLAY_runSetPiecePath(int side, const float spot[3]);
// The plain restart: a dead-ball taker (at a corner the designated corner
// taker, else the nearest player) and every other player in normal play.
void SETPLAY_startPlainRestart(int side, const float spot[3]);

// --- The manager -----------------------------------------------------------------------

const SetPlay* SETPLAY_chooseSetPlay();
void SETPLAY_buildRoles(const SetPlay* play, const float spot[3]);
void SETPLAY_matchPlayersToRoles(int restartSide);
void SETPLAY_startRoles();
// Whether the built roles can serve: each side has at least as many roles as
// the team's outfield players, at most ten, and every element a sequence.
bool SETPLAY_rolesServe(int restartSide);
const SetPieceRole* SETPLAY_getRole(const PlayerRecord* player);
PlayerRecord* SETPLAY_getPartner(const PlayerRecord* player);
bool SETPLAY_isForcedTaker(const PlayerRecord* player, const SetPieceRole* role);
std::int32_t SETPLAY_roleCost(const PlayerRecord* player, const SetPieceRole* role);
const SetPlay* SETPLAY_currentSetPlay();
int SETPLAY_roleCount(int row);
const SetPieceRole* SETPLAY_roleAt(int row, int i);
// The role index (row x 10 + position) of a role, -1 for none; and back.
std::int32_t SETPLAY_roleIndex(const SetPieceRole* role);
const SetPieceRole* SETPLAY_roleByIndex(std::int32_t index);
const SetPieceWall& SETPLAY_getWall();
bool SETPLAY_mirrorX();
bool SETPLAY_mirrorZ();

// --- Zones and choices -----------------------------------------------------------------

const SetPieceZone* SETPLAY_findZone(const float point[3]);
bool SETPLAY_isInZone(const float point[3]);
std::int32_t SETPLAY_getZoneSituation(const float point[3]);
bool SETPLAY_getZoneCentre(const float point[3], float out[3]);
float SETPLAY_getZoneWeight(const float point[3]);
// The zone's weight under the name the rules know it by.
inline float SETPLAY_getShootingChance(const float point[3]) { return SETPLAY_getZoneWeight(point); }
// The bounds of a practice zone (a zone group query, see SETPLAY_getZoneGroupBounds), y 0.
bool SETPLAY_getPracticeZone(int zone, float outMin[3], float outMax[3]);
void SETPLAY_getZoneGroupBounds(int query, float* minX, float* minZ, float* maxX, float* maxZ);
std::int32_t SETPLAY_getChoiceCode(const GUI::Profile* profile, int situation, int slot);
std::int32_t SETPLAY_getChoiceTextId(const GUI::Profile* profile, int situation, int slot);
void SETPLAY_setProfileDefaults(GUI::Profile* profile);
// The choice the presentation hands the next restart (slot 0-3, the human
// taker's profile or none).
void SETPLAY_setChoice(int slot, const GUI::Profile* profile);
// The handed choice is for one restart only: the team's restart set-up spends
// it, whether the restart became a set play or not (a penalty, a side short of
// players), so it never holds back the next foul's scenes.
void SETPLAY_spendChoice();
// The rules' grant of the team's chosen set play for the coming free kick.
void SETPLAY_setChosenSetPlayGranted(bool granted);

// Any player of either team in tasks 52 to 58.
bool SETPLAY_isSetPieceInProgress();

// --- What the presentation's director asks ----------------------------------------------

// 1 while the roles of a set play run (a set play was built for this
// restart), 0 otherwise.
std::int32_t SETPLAY_getManagerState();
// A choice was handed for the coming restart and not yet used.
bool SETPLAY_isSetPlayChosen();
// The choice row (situation) of a free kick at the spot; 0 in no zone.
std::int32_t SETPLAY_zoneForSpot(const float spot[3]);
// The spot lies in a set-piece zone, so a free kick there becomes a set play.
bool SETPLAY_acceptsSpot(const float spot[3]);
// The code of the set play the profile (none: the row's defaults) offers as
// option 0-3 of a row; -1 for a row that is none or an option outside 0-3.
std::int32_t SETPLAY_profileOption(const GUI::Profile* profile, std::int32_t zone, std::int32_t option);
