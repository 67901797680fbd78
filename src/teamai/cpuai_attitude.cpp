/*
 * Fills the tables a computer ball carrier decides with, and hands out the pair in force. Text
 * from the AI archive and loose files is parsed into the global configuration store, then copied
 * into a per-side weight table and into attitude records per level for each side and player slot.
 * CPUAI_init clears all of that, so it comes before CPUAI_loadOptionValues, and the archive and
 * file loader have to be set before loading. At decision time CPUAI_selectDecisionTables points
 * the current selection at one table and one record, which the accessors return until it is
 * cleared.
 */
#include "teamai/cpuai_attitude.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "match/records.h"
#include "match/roster.h"
#include "platform/big.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/cpuai_decision.h"
#include "teamai/passassist.h"
#include "teamai/sniper.h"
#include "teamai/cpuai_receive.h"
#include "teamai/teammanager.h"

namespace {

// Indexed by level, and also the section part of every attitude key, so renaming an entry changes
// which keys are read from the ini texts.
constexpr const char* kLevelNames[CPUAI_LEVELS] = {"SAFE", "CONTAIN", "NORMAL", "ATTACK", "DESPERATE"};

// Entry i names the i-th field of CpuOptionTable. The table is filled by position, so both lists
// have to be kept in the same order.
constexpr const char* kOptionKeys[CPUAI_OPTION_VALUES] = {
    "MAX_OPTION_VALUE",
    "OPTION_VALUE_SHOT_DIST",
    "OPTION_VALUE_SHOT_ANGLE",
    "OPTION_VALUE_SHOT_NUMDEF",
    "OPTION_VALUE_CLEARRANCE",
    "OPTION_VALUE_CROSS",
    "OPTION_VALUE_DRIBBLE_FORWARD",
    "OPTION_VALUE_DRIBBLE_SAFE",
    "OPTION_VALUE_DRIBBLE",
    "OPTION_VALUE_DRIBBLE_BREAKAWAY",
    "OPTION_VALUE_DRIBBLE_MOMENTUM",
    "OPTION_VALUE_SPRINTDRIBBLE",
    "OPTION_VALUE_SPRINTDRIBBLE_NETDIST",
    "OPTION_VALUE_SPRINTDRIBBLE_SAFE",
    "OPTION_VALUE_45DEGREE_CROSS",
    "OPTION_VALUE_LONGPASS_KILLTIME",
    "OPTION_VALUE_LOB_PASS_FORWARD",
    "OPTION_VALUE_LOB_RECV_SAFE",
    "OPTION_VALUE_MIN_LOB_PASS_DIST",
    "OPTION_VALUE_MAX_LOB_PASS_DIST",
    "OPTION_VALUE_PASS_FORWARD",
    "OPTION_VALUE_PASS_SAFE",
    "OPTION_VALUE_RECV_SAFE",
    "OPTION_VALUE_MIN_PASS_DIST",
    "OPTION_VALUE_MAX_GROUND_PASS_DIST",
    "OPTION_VALUE_MAX_PASS_DIST",
    "OPTION_VALUE_THROUGH_PASS_FORWARD",
    "OPTION_VALUE_THROUGH_PASS_SAFE",
    "OPTION_VALUE_MIN_THROUGH_PASS_DIST",
    "OPTION_VALUE_MAX_THROUGH_PASS_DIST",
    "OPTION_VALUE_WALLPASS",
};
// CPUAI_loadOptionValues writes the table as a flat run of integers. A field added without a key,
// or a key without a field, stops the build here; a swapped order does not.
static_assert(sizeof(CpuOptionTable) == CPUAI_OPTION_VALUES * sizeof(std::int32_t));

// Attribute bytes of the player's attribute block.
constexpr int kAwareness = 2;
constexpr int kBallControl = 4;
constexpr int kHeading = 6;
constexpr int kPassing = 10;
constexpr int kShotAccuracy = 13;

// The two current pointers refer to entries of the arrays in this same object, or are null when
// nothing is selected.
struct State {
  CpuAttitudeRecord team[2][CPUAI_LEVELS];
  CpuAttitudeRecord player[TEAM_PLAYERS][2][CPUAI_LEVELS];
  CpuOptionTable options[2];
  const CpuOptionTable* currentOptions;
  const CpuAttitudeRecord* currentAttitude;
};
State g_state{};

const void* g_archive = nullptr;
std::size_t g_archiveSize = 0;
CpuAiFileLoader g_loader = nullptr;
// Members already reported missing (a bit per name of kMembers).
constexpr const char* kMembers[] = {"aicpu.big", "default.ini", "dribble.ini", "longball.ini", "pass.ini"};
unsigned g_reported = 0;

void reportOnce(int which) {
  if (g_reported & (1u << which)) return;
  g_reported |= 1u << which;
  PRINT_alert("AI tuning: %s is missing; its keys read as absent", kMembers[which]);
}

// The member's text and length; null (reported once) when it is missing.
const char* member(int which, std::uint32_t* length) {
  *length = 0;
  // Without an archive the alert names the archive itself, and its bit keeps the later member
  // lookups quiet.
  if (!g_archive) {
    reportOnce(0);
    return nullptr;
  }
  std::uint32_t offset = 0, size = 0;
  if (!BIG_findEntry(g_archive, g_archiveSize, kMembers[which], 0, &offset, &size)) {
    reportOnce(which);
    return nullptr;
  }
  *length = size;
  // The text is used in place inside the archive, so it lives only as long as the caller's block
  // and has to be read by its length.
  return static_cast<const char*>(g_archive) + offset;
}

void parse(const char* text, std::size_t length) {
  if (text && length > 0) CONFIG_parseIni(text, length, nullptr);
}

// Owns one loose file for the length of a scope. Without a loader, or without such a file, the
// block stays null and parseInto does nothing, so callers need no test of their own.
struct LooseFile {
  void* block = nullptr;
  std::int32_t size = 0;
  explicit LooseFile(const char* name) {
    if (g_loader) block = g_loader(name, &size);
    if (size < 0) size = 0;
  }
  ~LooseFile() {
    if (block) MEM_free(block);
  }
  // A copy would free the same block a second time.
  LooseFile(const LooseFile&) = delete;
  LooseFile& operator=(const LooseFile&) = delete;
  void parseInto() const {
    if (block) parse(static_cast<const char*>(block), static_cast<std::size_t>(size));
  }
};

// A missing player or attribute block reads as 0, which gives the lowest scaling factor rather
// than a neutral one.
std::int32_t attribute(const PlayerRecord* p, int k) {
  return p && p->attributes ? static_cast<std::int32_t>(p->attributes[k]) : 0;
}

int playerIndex(const PlayerRecord* p, int side) {
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < TEAM_PLAYERS; ++i)
    if (t.players[i] == p) return i;
  return -1;
}

}  // namespace

const char* CPUAI_levelName(int level) { return level >= 0 && level < CPUAI_LEVELS ? kLevelNames[level] : nullptr; }
const char* CPUAI_optionKey(int i) { return i >= 0 && i < CPUAI_OPTION_VALUES ? kOptionKeys[i] : nullptr; }

// Clearing the reported bits lets a newly set archive raise its own alerts. The size is forced to
// 0 with a null archive.
void CPUAI_setArchive(const void* archive, std::size_t size) {
  g_archive = archive;
  g_archiveSize = archive ? size : 0;
  g_reported = 0;
}

void CPUAI_setFileLoader(CpuAiFileLoader loader) { g_loader = loader; }
CpuAiFileLoader CPUAI_fileLoader() { return g_loader; }

// The archive and the loader are held outside the state, so they survive this reset.
void CPUAI_init() {
  g_state = State{};
  CPUAI_resetDecisions();
  CPUAI_resetChallenges();
  PASSASSIST_setAddressedReceiver(nullptr);
  CPUAI_installReceiveServices();
}

// Reads keys of the form "SAFE/CPU_PASS_PERCENT" from whatever the store holds now, so the files
// of the owner must have been parsed just before. The shares are what the percentages leave of
// 100: dribble 30 and pass 50 give a shot share of 20.
void CPUAI_loadAttitudeLevels(CpuAttitudeRecord* r, std::int32_t ownerId, int level) {
  const char* name = CPUAI_levelName(level);
  if (!r || !name) return;
  auto read = [name](const char* key) {
    char full[96];
    std::snprintf(full, sizeof full, "%s/%s", name, key);
    return CONFIG_getInt(full);
  };
  r->dribblePercent = read("CPU_DRIBBLE_PERCENT");
  r->passPercent = read("CPU_PASS_PERCENT");
  r->sprintDribblePercent = read("CPU_SPRINTDRIBBLE_PERCENT");
  r->dribbleSafePercent = read("CPU_DRIBBLE_SAFE_PERCENT");
  r->shotDistance = read("CPU_SHOT_DIST");
  r->shotAngle = read("CPU_SHOT_ANGLE");
  r->lobPassPercent = read("CPU_LOBPASS_PERCENT");
  r->throughPassPercent = read("CPU_THROUGHPASS_PERCENT");
  r->clearancePercent = read("CPU_CLEARANCE_PERCENT");
  r->groundPassSafePercent = read("CPU_GROUNDPASS_SAFE_PERCENT");
  r->shotShare = 100 - r->dribblePercent - r->passPercent;
  r->ordinaryDribbleShare = 100 - r->sprintDribblePercent;
  r->dribbleForwardShare = 100 - r->dribbleSafePercent;
  r->groundPassShare = 100 - r->clearancePercent - r->lobPassPercent - r->throughPassPercent;
  r->groundPassForwardShare = 100 - r->groundPassSafePercent;
  r->ownerId = ownerId;
}

void CPUAI_loadTeamStyleIni(int side, std::int32_t teamId) {
  if (side != 0 && side != 1) return;
  std::uint32_t defaultLength = 0, styleLength = 0;
  const char* defaults = member(1, &defaultLength);
  // The attack style: 0 dribbling, 1 long ball, 2 passing.
  const std::int32_t style = MATCHROSTER_getSide(side)->current.values[2];
  // Style 0 maps to member 2, "dribble.ini", and style 2 to member 4, "pass.ini". Any other style
  // leaves only the defaults.
  const char* styled = style >= 0 && style <= 2 ? member(2 + style, &styleLength) : nullptr;
  // General texts go in before specific ones, since a later file replaces the keys it shares with
  // an earlier one.
  parse(defaults, defaultLength);
  parse(styled, styleLength);
  char name[32];
  std::snprintf(name, sizeof name, "tm%d.ini", teamId);
  const LooseFile teamFile(name);
  teamFile.parseInto();
  for (int level = 0; level < CPUAI_LEVELS; ++level)
    CPUAI_loadAttitudeLevels(&g_state.team[side][level], teamId, level);
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i) {
    const PlayerRecord* p = t.players[i];
    // An empty slot is still loaded, under id 0.
    const std::int32_t id = p ? p->playerId : 0;
    std::snprintf(name, sizeof name, "pl%d.ini", id);
    const LooseFile playerFile(name);
    // The whole chain is parsed again for each player, so that the defaults overwrite what the
    // previous player's file had set in the global store.
    parse(defaults, defaultLength);
    parse(styled, styleLength);
    teamFile.parseInto();
    playerFile.parseInto();
    for (int level = 0; level < CPUAI_LEVELS; ++level)
      CPUAI_loadAttitudeLevels(&g_state.player[i][side][level], id, level);
  }
}

void CPUAI_loadOptionValues(int side) {
  if (side != 0 && side != 1) return;
  // This parses the side's files into the store, so the reads of the option keys have to follow
  // it.
  CPUAI_loadTeamStyleIni(side, MATCHROSTER_getSide(side)->teamId);
  std::int32_t* values = &g_state.options[side].maxOptionValue;
  for (int i = 0; i < CPUAI_OPTION_VALUES; ++i) values[i] = CONFIG_getInt(kOptionKeys[i]);
  g_state.currentOptions = &g_state.options[side];
  // At 0 the scores lose their scale or no ground pass is ever long enough.
  for (const char* key : {"MAX_OPTION_VALUE", "OPTION_VALUE_MAX_PASS_DIST"})
    if (CONFIG_getInt(key) == 0) PRINT_alert("AI tuning: %s is missing or 0; computer carriers will not pass", key);
  TEAM_initCpuManager(side);
  SNIPER_end();
}

int CPUAI_attitudeLevel(int side) {
  // A mentality outside the levels is clamped, so the result can index the tables directly.
  const std::int32_t level = TEAM_getMentality(side);
  return level < 0 ? 0 : (level >= CPUAI_LEVELS ? CPUAI_LEVELS - 1 : level);
}

void CPUAI_selectDecisionTables(PlayerRecord* player, int side) {
  if (!player || (side != 0 && side != 1)) return;
  const int level = CPUAI_attitudeLevel(side);
  g_state.currentOptions = &g_state.options[side];
  const int i = playerIndex(player, side);
  // A player who is not in the side's list has no slot of his own and shares the team's record.
  if (i < 0) {
    g_state.currentAttitude = &g_state.team[side][level];
    return;
  }
  CpuAttitudeRecord& r = g_state.player[i][side][level];
  // A different owner id means the slot was loaded for someone else, such as a player since
  // replaced. The team's record is copied over it for this level only; other levels are handled
  // when they are selected. The copy carries the team's id, so a later selection normally repeats
  // the copy.
  if (r.ownerId != player->playerId) r = g_state.team[side][level];
  g_state.currentAttitude = &r;
}

void CPUAI_applyAttackStyleLimit(const PlayerRecord* carrier, CpuOption* option) {
  if (!option) return;
  const char* key = nullptr;
  // Used by kinds without a case of their own: 40 gives a factor of 0.95.
  std::int32_t a = 40;
  switch (option->kind) {
    case CPUOPT_DRIBBLE:
      key = "TEAM_ATTACKSTYLE_GOOD_DRIBBLE_LIMIT";
      a = attribute(carrier, kBallControl);
      break;
    case CPUOPT_SHOT:
      key = "TEAM_ATTACKSTYLE_GOOD_SHOT_LIMIT";
      a = attribute(carrier, kShotAccuracy);
      break;
    // A through ball has no limit key, so it is scaled whatever its score. A lofted one weighs the
    // receiver's heading, one along the ground his ball control.
    case CPUOPT_THROUGH_BALL:
      a = (attribute(carrier, kPassing) + attribute(carrier, kAwareness) +
           attribute(option->receiver, option->lofted ? kHeading : kBallControl)) /
          3;
      break;
    case CPUOPT_PASS:
      key = "TEAM_ATTACKSTYLE_GOOD_PASS_LIMIT";
      a = (attribute(option->receiver, kBallControl) + attribute(carrier, kPassing)) / 2;
      break;
    default:
      break;
  }
  // Scores below the configured limit stay as they are; only options that are already good are
  // spread by ability.
  if (key && option->score < CONFIG_getInt(key)) return;
  if (a < 0) a = 0;
  if (a > 100) a = 100;
  // Maps 0 to 100 onto 0.75 to 1.25, with 50 leaving the score unchanged. A pass with passing 90
  // and receiver ball control 60 averages 75, so the factor is 1.125 and a score of 800 becomes
  // 900.
  const double factor = 0.75 + 0.5 * a / 100.0;
  option->score = static_cast<std::int32_t>(option->score * factor);
}

const CpuOptionTable* CPUAI_currentOptionTable() { return g_state.currentOptions; }

std::int32_t CPUAI_fixedAmount(const CpuOptionTable* table, std::int32_t amount) {
  if (!table || table->maxOptionValue <= 0) return amount;
  // The product is formed in 64 bits because amount times the maximum can exceed 32. With a
  // maximum of 2,000, an amount of 5,000 becomes 1,000. The clamp to a quarter of the range leaves
  // room to add the result to a score.
  const std::int64_t v = static_cast<std::int64_t>(amount) * table->maxOptionValue / CPUAI_FIXED_AMOUNT_SCALE;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN / 4, INT32_MAX / 4));
}
const CpuAttitudeRecord* CPUAI_currentAttitude() { return g_state.currentAttitude; }
// Both accessors return null from here until the next selection, so readers have to allow for
// that.
void CPUAI_clearSelection() {
  g_state.currentAttitude = nullptr;
  g_state.currentOptions = nullptr;
}
const CpuOptionTable* CPUAI_optionTable(int side) { return side == 0 || side == 1 ? &g_state.options[side] : nullptr; }
const CpuAttitudeRecord* CPUAI_teamAttitude(int side, int level) {
  return (side == 0 || side == 1) && level >= 0 && level < CPUAI_LEVELS ? &g_state.team[side][level] : nullptr;
}
const CpuAttitudeRecord* CPUAI_playerAttitude(int index, int side, int level) {
  return index >= 0 && index < TEAM_PLAYERS && (side == 0 || side == 1) && level >= 0 && level < CPUAI_LEVELS
             ? &g_state.player[index][side][level]
             : nullptr;
}
