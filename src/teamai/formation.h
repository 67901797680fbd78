// Formations: where each of a team's players stands at kick-offs, corners and
// goal kicks and, in open play, as a function of where the ball is, with one
// grid of positions for when the team has the ball and one for when it has
// not (layout in teamai/formation_format.h).
//
// The module owns the formation index (up to 120 records of "formdata.big",
// kept in a copy of the archive), the formation name list of the database
// with the lists built from it for the front end, each side's working copy of
// its formation (eleven slot blocks, turned by half a turn for a team that
// defends +z), and the shape target table: a target point per side and
// formation slot that the per-tick shape update fills from blocks, ball and
// phase, and that the positioning, the restarts and the set pieces read.
//
// Two encodings of a formation's variant exist and must not be mixed: the
// index's (FORMATION_VARIANT_*: D 0, N 1, A 2, special 3) and the front end's
// (FORMATION_getVariant: N 0, A 1, D 2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "teamai/formation_format.h"

struct PlayerRecord;
struct TeamRecord;
struct FormationVariant;

constexpr int FORMATION_NAME_LIST_MAX = 60;
constexpr int FORMATION_DISPLAY_LIST_MAX = 20;
constexpr int FORMATION_BASE_LIST_MAX = 35;

using FormationRecord = const std::uint8_t*;

// Formation ids of the match's line-up fit (SUBS_fitFormation): below this,
// a name-list index (the roster's formation); from it on, the index entry
// FORMATION_RECORD_ID + list position (a formation the team AI switched to).
constexpr std::int32_t FORMATION_RECORD_ID = 1000;

// --- Loading and lookup -----------------------------------------------------------

// Empties the index (start-up).
void FORMATION_createIndex();
// Reads the index of the archive image (a copy is kept; the caller may free
// its buffer). Every entry must name a member the archive holds and every
// count, name and size must fit: a bad archive is refused whole with a message
// on the alert channel, and the index is then empty. False when refused.
bool FORMATION_loadIndex(const void* archive, std::size_t size);
// Empties the index and frees its copy of the archive.
void FORMATION_releaseIndex();
// Entries in the index.
int FORMATION_indexCount();
// The record of index entry i (its list position), null outside the index.
FormationRecord FORMATION_getIndexEntry(int i);

// The first entry whose variant, key, outfield slot count and base name
// (exact) all match; null when none does.
FormationRecord FORMATION_findInIndex(const char* baseName, std::int32_t variant, std::int32_t key,
                                      std::int32_t outfieldCount);
// The name's suffix selects variant and slot count: "4_2_0N" is base 4_2_0,
// special, 6 slots; a final A, N or D (either case) the variant with 10 slots;
// M or m and a digit d special with 10 - d slots; any other name is looked up
// whole as normal with 10 slots.
FormationRecord FORMATION_findByName(const char* name);
// The split FORMATION_findByName makes: base name, index variant, outfield
// slot count. False for a null name.
bool FORMATION_parseName(const char* name, char base[FORMATION_NAME_SIZE], std::int32_t* variant,
                         std::int32_t* count);
// Follows the one-player-fewer names 11 - playerCount times.
FormationRecord FORMATION_findByNameOffset(FormationRecord record, int playerCount);

// The database's formation names (table "teamformationnames" by
// "formationid"), and the display list built from names 1 on (dashes for
// underscores, no variant letter, each once).
void FORMATION_loadNameList();
// Fills the name list (and its display list) from the names given, as the
// database load does; forgetting it makes the next use load it again.
void FORMATION_setNameList(const char* const* names, int count);
void FORMATION_forgetNameList();
// A name as the front end shows it: dashes for underscores, a final A, D or N dropped.
void FORMATION_displayName(const char* name, char out[FORMATION_NAME_SIZE]);
int FORMATION_nameCount();
const char* FORMATION_getName(std::int32_t listIndex);
FormationRecord FORMATION_getByListIndex(std::int32_t listIndex);
// The front end's variant of a name: 0 for N, 1 for A, 2 for D, 0 otherwise.
std::int32_t FORMATION_getVariant(std::int32_t listIndex);
// The display-list index of a name (list index 1 or more); 0 when not listed.
std::int32_t FORMATION_getDisplayIndex(std::int32_t listIndex);
int FORMATION_displayCount();
const char* FORMATION_getDisplayEntry(std::int32_t i);
// The record of display entry and front-end variant (N, A, D): that name, else
// with N, else with no letter.
FormationRecord FORMATION_findByDisplayEntry(std::int32_t displayIndex, std::int32_t variantIndex);
inline FormationRecord FORMATION_findIndexForFrontEnd(std::int32_t displayIndex, std::int32_t variantIndex) {
  return FORMATION_findByDisplayEntry(displayIndex, variantIndex);
}
// The list index of the same three names among names 1 on; the name count
// when none matches.
std::int32_t FORMATION_findListIndex(std::int32_t displayIndex, std::int32_t variantIndex);
inline std::int32_t FORMATION_getForFrontEnd(std::int32_t displayIndex, std::int32_t variantIndex) {
  return FORMATION_findListIndex(displayIndex, variantIndex);
}
// out[0] = 0 (the keeper), out[1..n] the codes of the n outfield slots; the
// number written (0 when the index holds no record for the name).
int FORMATION_getPositionCodes(std::int32_t listIndex, std::int32_t out[1 + FORMATION_OUTFIELD_SLOTS]);
// The base names of the normal ten-outfield formations (once per process).
void FORMATION_buildBaseNameList();
int FORMATION_baseNameCount();
const char* FORMATION_getBaseName(int i);
bool FORMATION_baseNameLacksAttacking(int i);

// The formation variant the line-up fit uses: the record of the formation id
// (see FORMATION_RECORD_ID) followed down to the player count
// (FORMATION_findByNameOffset); false when none.
bool FORMATION_getFitVariant(std::int32_t formationId, int players, FormationVariant* out);
// The same from a record.
bool FORMATION_variantOfRecord(FormationRecord record, int players, FormationVariant* out);

// The position class of a code: 0 keeper, 1 defender (1-8), 2 midfielder
// (9-25), 3 forward (26-31), -1 other codes.
std::int32_t FORMATION_positionClass(std::int32_t code);

// --- Per match and per tick ---------------------------------------------------------

// Clears the shape target table and reloads the name list (match preparation).
void FORMATION_initForMatch();
// Builds the base-name list unless built.
void FORMATION_ensureLoaded();
// Clears the reference points, weights and stored values of the shape
// update; the shape's attacking side becomes the restart side.
void FORMATION_resetState();
// Installs index entry listPosition (or FORMATION_RECORD_ID + it) as the
// side's formation (blocks not turned); the keeper's block is built.
void FORMATION_setTeamFormation(int side, std::int32_t listPosition);
// The side's working block of a formation slot (turned with the side).
const std::int8_t* FORMATION_getBlock(int side, int slot);
// Turns the blocks of each side whose turned flag disagrees with its direction.
void FORMATION_mirrorForDirection();
// The side's current record; null when none is installed.
FormationRecord FORMATION_getTeamRecord(int side);
// The list position of the side's current record, -1 when none.
std::int32_t FORMATION_getTeamSetup(int side);

// The target of a player in a formation situation: 0 kick-off, 2 corner,
// 3 goal kick, 4 the shape table, 6 the shape table as it stands, any other
// the zone point at the side's reference point; corrected against the offside
// line (but for 6).
void FORMATION_getTargetPosition(std::int32_t situation, const PlayerRecord* player, float out[3]);
// The shape target table entry of the player's side and formation slot; false without one.
bool FORMATION_getShapeTarget(const PlayerRecord* player, float out[3]);
const float* FORMATION_shapeTarget(int side, int slot);
// The kick-off point of the player's block, for his own side's kick-off or the other's.
bool FORMATION_kickoffPoint(const PlayerRecord* player, bool ownKickOff, float out[3]);
// The goal-kick point of the player's block.
bool FORMATION_getGoalKickTarget(const PlayerRecord* player, float out[3]);
// The per-tick shape update; force recomputes even when the reference points
// have not moved.
void FORMATION_updateTeamShape(std::int32_t phase, bool force);
void FORMATION_updateReferencePoints(std::int32_t phase);
void FORMATION_updateAttackingSide(std::int32_t phase);
int FORMATION_attackingSide();
std::int32_t FORMATION_attackingChangeTick();
PlayerRecord* FORMATION_referencePlayer();
const float* FORMATION_referencePoint(int side);

// Zone points of grid (0 attacking, 1 defending) at the reference point.
void FORMATION_getZonePoint(int grid, const PlayerRecord* player, const float reference[3], float out[3]);
void FORMATION_getZoneTargets(int grid, int side, const float reference[3], float out[][3]);
void FORMATION_getBothZoneTargets(int grid0, int grid1, const float points[2][3]);
void FORMATION_blendZoneTargets(const float weights[22], const float points[2][3]);
void FORMATION_setPenaltyTargets();
// The side's entries' z mapped linearly so that the one nearest its own goal
// lands 864 + 240 x its mentality in front of the goal line and the farthest
// on its third line (the drop-off of a defending side in play).
void FORMATION_dropOff(int side);

// The player whose own-side kick-off point is nearest the centre spot and,
// among the others, the next nearest.
void FORMATION_findKickoffPair(const TeamRecord* team, PlayerRecord** taker, PlayerRecord** partner);
// The ball's predicted point at the look-ahead frame; null while the
// prediction is empty.
const float* FORMATION_getPredictedBallState();
// A point to fall back to, towards the goal the player's team attacks
// (kinds 0-3); true.
bool FORMATION_computeRetreatPoint(const PlayerRecord* player, std::int32_t kind, float out[3]);
// The player holding the ball; when nobody holds it outside play, the
// match's restart taker (none when none).
PlayerRecord* AI_getBallOrRestartPlayer();
