// Off-ball positioning: where every outfield player without the ball runs,
// what he faces, how fast he goes and whether he engages the carrier. The
// module fills per-player tables (move target, look point, desired speed,
// speed factor, target mode, engage and close-down flags, carrier offset);
// the base off-ball tasks read them every tick. The side in possession is
// evaluated in a two-tick cycle (zone runs, support points, spacing), the
// defending side in a three-tick cycle (defender list and jobs, the 10 x 10
// marking assignment, carrying the jobs out). The separation step pushes
// apart players who stand on one spot.
//
// All state is module data, cleared by IDCPOS_init at match start.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct TeamRecord;
struct PositioningAdvice;
struct CloseDownAdvice;

// A defensive job: 0 none, 1 press the carrier, 2 double the carrier, 3 cover
// the carrier's run, 4 mark an attacker, 5 cover an attacker's space. Lower
// weights are more dangerous; 1.0 is neutral.
struct IDCPOS_MarkRecord {
  std::int32_t kind;
  float weight;
  float point[3];
  std::int32_t side;
  std::int32_t slot;
};

struct IDCPOS_DefenderEntry {
  std::int32_t side;
  std::int32_t slot;
  float distance;
};

constexpr int IDCPOS_JOBS = 10;
constexpr float IDCPOS_SEPARATION_RADIUS = 40.0f;

// --- Life cycle and driver -------------------------------------------------------------
void IDCPOS_init();
// Once per simulation tick in open play.
void IDCPOS_update();
void IDCPOS_updateTeam();
// The side in possession the driver keeps (the team shape's).
int IDCPOS_attackingSide();
// The cycle counters (attacking 0-1, defending 0-2).
int IDCPOS_attackingCycle();
int IDCPOS_defendingCycle();

// --- Tables -----------------------------------------------------------------------------
void IDCPOS_getMoveTarget(int side, int slot, float out[3]);
void IDCPOS_getLookPoint(int side, int slot, float out[3]);
void IDCPOS_getCarrierOffset(int side, int slot, float out[3]);
float IDCPOS_getDesiredSpeed(int side, int slot);
float IDCPOS_getSpeedFactor(int side, int slot);
std::uint8_t IDCPOS_getTargetMode(int side, int slot);
std::int32_t IDCPOS_getEngageFlag(int side, int slot);
std::uint8_t IDCPOS_getCloseDownFlag(int side, int slot);
void IDCPOS_getZonePoint(int side, int slot, float out[3]);
// The current job of a defender's slot.
IDCPOS_MarkRecord IDCPOS_getAssignment(int side, int slot);
bool IDCPOS_isPlayerAssigned(const PlayerRecord* player);
void IDCPOS_getStoredPoints(float a[3], float b[3], std::int32_t* value);
// Other pieces' names of the same getters.
inline void IDCPOS_getMarkingPoint(int side, int slot, float out[3]) { IDCPOS_getMoveTarget(side, slot, out); }
inline void IDCPOS_getTargetPoint(int side, int slot, float out[3]) { IDCPOS_getLookPoint(side, slot, out); }
inline float IDCPOS_getUrgency(int side, int slot) { return IDCPOS_getDesiredSpeed(side, slot); }
inline float IDCPOS_getPlayerWeight(int side, int slot) { return IDCPOS_getSpeedFactor(side, slot); }
inline std::uint8_t IDCPOS_getPlayerByteFlag(int side, int slot) { return IDCPOS_getTargetMode(side, slot); }
inline std::int32_t IDCPOS_getPlayerFlag(int side, int slot) { return IDCPOS_getEngageFlag(side, slot); }
inline std::uint8_t IDCPOS_getMoveClass(int side, int slot) { return IDCPOS_getCloseDownFlag(side, slot); }
inline void IDCPOS_getAnchorPoint(float out[3], int side, int slot) { IDCPOS_getCarrierOffset(side, slot, out); }

// Writers (the evaluators'): the move target (and the offset from the ball
// carrier when one exists), look point, speeds, mode and flags.
void IDCPOS_setMoveTarget(const PlayerRecord* player, const float point[3]);
void IDCPOS_setLookPoint(const PlayerRecord* player, const float point[3]);
void IDCPOS_setDesiredSpeed(const PlayerRecord* player, float speed);
void IDCPOS_raiseDesiredSpeed(const PlayerRecord* player, float atLeast);
void IDCPOS_setSpeedFactor(const PlayerRecord* player, float factor);
void IDCPOS_setTargetMode(const PlayerRecord* player, std::uint8_t mode);
void IDCPOS_setEngageFlag(const PlayerRecord* player, std::int32_t flag);
void IDCPOS_setCloseDownFlag(const PlayerRecord* player, std::uint8_t flag);
void IDCPOS_setCarrierOffset(const PlayerRecord* player, const float offset[3]);

// The base task's view of the tables (false: the player's entry was never written).
bool IDCPOS_getAdvice(const PlayerRecord* player, PositioningAdvice* out);
bool IDCPOS_getCloseDownAdvice(const PlayerRecord* player, CloseDownAdvice* out);

// --- Shared measures ------------------------------------------------------------------
// Where the ball is going: the pending pass's arrival point, else the ball.
void IDCPOS_getBallPoint(float out[3]);
float IDCPOS_getDefensiveLineZ();
float IDCPOS_offsideLine();
// The z of the goal line the team defends.
float IDCPOS_goalLineZ(const TeamRecord* team);
void IDCPOS_refreshZonePoints(int side);
bool IDCPOS_shouldDropOff(int side);
inline bool IDCPOS_computeLineDepth(int side) { return IDCPOS_shouldDropOff(side); }
bool IDCPOS_shouldPressHigh(int side);

// --- Separation -------------------------------------------------------------------------
void IDCPOS_separatePlayer(PlayerRecord* player);
inline void IDCPOS_separate(PlayerRecord* player) { IDCPOS_separatePlayer(player); }
float IDCPOS_findPlayersWithinRadius(const PlayerRecord* player, float radius, PlayerRecord** out, float* distances,
                                     int* count, bool onlyYielding);
void IDCPOS_clampToRadius(const float centre[3], float point[3], float radius);
// Whether a player yields to the separation push (he is in an ordinary movement task).
bool IDCPOS_yields(const PlayerRecord* player);

// --- Attacking shape --------------------------------------------------------------------
void IDCPOS_countAheadOfBall(int side);
std::int32_t IDCPOS_getAttackersAhead();
std::int32_t IDCPOS_getDefendersAhead();
void IDCPOS_holdZonesOnside(int side);
void IDCPOS_placeSupportRuns(int side);
int IDCPOS_findSupportPoints(const PlayerRecord* carrier, float out[3][3]);
void IDCPOS_getSupportPoint(int i, float out[3], bool* taken);
void IDCPOS_zoneRun(PlayerRecord* player);
bool IDCPOS_mayTakeSupportPoint(const PlayerRecord* player, float zoneZ, int direction);
float IDCPOS_zoneRunSpeed(const PlayerRecord* player, const float zone[3], float base, float maxv, float dB, float d);
float IDCPOS_capTiredSpeed(const PlayerRecord* player, float speed, float maxv);
float IDCPOS_zoneRunSpeedFactor(const PlayerRecord* player, const float zone[3]);
void IDCPOS_spaceAttackers(int side);
void IDCPOS_giveWay(const PlayerRecord* player, const PlayerRecord* other, float radius);
// The support-run claim of a slot of the side in possession: 0 none, 1 support point, 2 run in behind.
std::int32_t IDCPOS_getRunClaim(int side, int slot);
void IDCPOS_setRunClaim(int side, int slot, std::int32_t claim);

// --- Defence -----------------------------------------------------------------------------
int IDCPOS_buildDefenderList(IDCPOS_DefenderEntry out[IDCPOS_JOBS]);
void IDCPOS_buildMarkRecords(IDCPOS_MarkRecord out[IDCPOS_JOBS]);
std::int32_t IDCPOS_markCost(const IDCPOS_DefenderEntry& defender, IDCPOS_MarkRecord* record, std::int32_t fallback);
float IDCPOS_threatWeight(const PlayerRecord* attacker);
float IDCPOS_markDistance(const PlayerRecord* defender, const PlayerRecord* attacker, float goalZ);
bool IDCPOS_isInShootingRange(const PlayerRecord* carrier);
void IDCPOS_runMarkingJob(const IDCPOS_DefenderEntry& defender, IDCPOS_MarkRecord* record, float lineZ);
float IDCPOS_challengeIfClose(PlayerRecord* defender, PlayerRecord* attacker);
bool IDCPOS_goalRate(float* rate);
void IDCPOS_holdZone(const IDCPOS_DefenderEntry& defender, float lineZ);
float IDCPOS_holdZoneSpeed(const PlayerRecord* player, const float zone[3], float lo, float hi, float dB, float dZ);
void IDCPOS_doubleCarrier(const IDCPOS_DefenderEntry& doubler, const IDCPOS_DefenderEntry* presser,
                          IDCPOS_MarkRecord* record, float lineZ);
void IDCPOS_pressHigh(const PlayerRecord* presser);
float IDCPOS_getLineDepthZ(const PlayerRecord* player);
void IDCPOS_spaceDefenders(int side);
void IDCPOS_checkVacatedZones(int side);

// --- Control switching --------------------------------------------------------------------
void IDCPOS_autoSwitch();
bool IDCPOS_switchControlToBest(PlayerRecord* player, int isAuto, float factor);
float IDCPOS_scoreSwitchCandidate(const PlayerRecord* candidate, const IDCPOS_MarkRecord& record,
                                  const PlayerRecord* current);
bool IDCPOS_isRecentSwitch(const PlayerRecord* player);
bool IDCPOS_decideChallenge(PlayerRecord* defender, PlayerRecord* opponent, bool humanCheck);
bool IDCPOS_mayTackle(PlayerRecord* defender, PlayerRecord* opponent);

// --- The defending cycle's working lists (read by tests and tools) -------------------
int IDCPOS_getDefenderCount();
IDCPOS_DefenderEntry IDCPOS_getDefender(int i);
IDCPOS_MarkRecord IDCPOS_getCandidate(int j);
std::int32_t IDCPOS_getCostCell(int i, int j);
std::int32_t IDCPOS_getAssignedColumn(int i);
