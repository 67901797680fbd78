// How a computer ball carrier weighs his options, as data: per side and
// attitude level (SAFE, CONTAIN, NORMAL, ATTACK, DESPERATE) the shares he
// gives to dribbling, passing and shooting and how far out he shoots, and per
// side the weights the option evaluators score with. Both come from the AI
// archive "aicpu.big" ("default.ini", then the member of the side's attack
// style) and from the loose per-team "tm<id>.ini" and per-player "pl<id>.ini"
// files, parsed into the configuration store when a match starts.
//
// The store is global: a key only a team or player file sets stays there for
// every later read until another file sets it again, so "default.ini" sets
// every key this module reads.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlayerRecord;
struct CpuOption;

constexpr int CPUAI_LEVELS = 5;
constexpr int CPUAI_LEVEL_SAFE = 0;
constexpr int CPUAI_LEVEL_CONTAIN = 1;
constexpr int CPUAI_LEVEL_NORMAL = 2;
constexpr int CPUAI_LEVEL_ATTACK = 3;
constexpr int CPUAI_LEVEL_DESPERATE = 4;
// The section name of a level; null outside 0-4.
const char* CPUAI_levelName(int level);

struct CpuAttitudeRecord {
  std::int32_t dribblePercent;
  std::int32_t passPercent;
  std::int32_t shotShare;  // 100 - dribble - pass
  std::int32_t sprintDribblePercent;
  std::int32_t ordinaryDribbleShare;  // 100 - sprint dribble
  std::int32_t dribbleSafePercent;
  std::int32_t dribbleForwardShare;  // 100 - dribble safe
  std::int32_t shotDistance;
  std::int32_t shotAngle;
  std::int32_t lobPassPercent;
  std::int32_t throughPassPercent;
  std::int32_t clearancePercent;
  std::int32_t groundPassShare;  // 100 - clearance - lob - through
  std::int32_t groundPassSafePercent;
  std::int32_t groundPassForwardShare;  // 100 - ground pass safe
  std::int32_t ownerId;                 // team id or player database id
};

// The 31 option weights of a side, in the order of their keys.
constexpr int CPUAI_OPTION_VALUES = 31;
struct CpuOptionTable {
  std::int32_t maxOptionValue;
  std::int32_t shotDist;
  std::int32_t shotAngle;
  std::int32_t shotNumDef;
  std::int32_t clearance;
  std::int32_t cross;
  std::int32_t dribbleForward;
  std::int32_t dribbleSafe;
  std::int32_t dribble;
  std::int32_t dribbleBreakaway;
  std::int32_t dribbleMomentum;
  std::int32_t sprintDribble;
  std::int32_t sprintDribbleNetDist;
  std::int32_t sprintDribbleSafe;
  std::int32_t cross45Degree;
  std::int32_t longPassKillTime;
  std::int32_t lobPassForward;
  std::int32_t lobRecvSafe;
  std::int32_t minLobPassDist;
  std::int32_t maxLobPassDist;
  std::int32_t passForward;
  std::int32_t passSafe;
  std::int32_t recvSafe;
  std::int32_t minPassDist;
  std::int32_t maxGroundPassDist;
  std::int32_t maxPassDist;
  std::int32_t throughPassForward;
  std::int32_t throughPassSafe;
  std::int32_t minThroughPassDist;
  std::int32_t maxThroughPassDist;
  std::int32_t wallPass;
};
// The key of option value i (0-30), null outside.
const char* CPUAI_optionKey(int i);

// The AI archive the match support loader brought in (null when there is
// none); the archive stays the caller's. Members it lacks read as empty
// texts, each reported once by name.
void CPUAI_setArchive(const void* archive, std::size_t size);
// Loads a loose file by name into a block the caller frees with MEM_free (its
// size through size); null when there is none. Start-up installs the game's
// file search; a null loader (the default) finds no loose files.
using CpuAiFileLoader = void* (*)(const char* name, std::int32_t* size);
void CPUAI_setFileLoader(CpuAiFileLoader loader);
CpuAiFileLoader CPUAI_fileLoader();

// Match start: clears the tables and the decision state.
void CPUAI_init();
// The side's files, its option table (made current) and its team management
// set-up.
void CPUAI_loadOptionValues(int side);
void CPUAI_loadTeamStyleIni(int side, std::int32_t teamId);
void CPUAI_loadAttitudeLevels(CpuAttitudeRecord* record, std::int32_t ownerId, int level);
// Makes the side's option table and the player's record for the side's
// current level the current selection; a player who was not on the pitch
// when the files were read takes his side's team record.
void CPUAI_selectDecisionTables(PlayerRecord* player, int side);
// Scales one scored option by the carrier's (and receiver's) attributes.
void CPUAI_applyAttackStyleLimit(const PlayerRecord* carrier, CpuOption* option);

const CpuOptionTable* CPUAI_currentOptionTable();
// The decision code's fixed amounts that must keep their weight against the
// option scores (the through-ball run's 5,000 threshold: only the best balls
// send a runner in behind; the 100,000 of a first-time pass back to the
// passer, of a pass back to the ball's last owner and of a pass under a
// jostle: each overrides the rest of a score) are written for a top score of
// CPUAI_FIXED_AMOUNT_SCALE and follow the table's "MAX_OPTION_VALUE": the
// amount times MAX_OPTION_VALUE / CPUAI_FIXED_AMOUNT_SCALE (the amount itself
// without a table).
constexpr std::int32_t CPUAI_FIXED_AMOUNT_SCALE = 10000;
std::int32_t CPUAI_fixedAmount(const CpuOptionTable* table, std::int32_t amount);
const CpuAttitudeRecord* CPUAI_currentAttitude();
// Forgets the current selection (the next decision selects again).
void CPUAI_clearSelection();
const CpuOptionTable* CPUAI_optionTable(int side);
const CpuAttitudeRecord* CPUAI_teamAttitude(int side, int level);
const CpuAttitudeRecord* CPUAI_playerAttitude(int index, int side, int level);
// The side's current attitude level, 0-4.
int CPUAI_attitudeLevel(int side);
