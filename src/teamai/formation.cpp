/*
 * Turns formation records into a target point on the pitch for each player of both sides. Loading
 * copies an archive, checks its entries and keeps pointers into that copy; a name is split into
 * base, variant and outfield count before the index is searched. Setting a side's formation copies
 * the record's blocks into per-side state, which is then turned to match the direction of play, so
 * the index must be loaded first and the turning must follow the setting. A shape update moves the
 * reference points, picks the attacking side, then blends the attack and defend grids into the
 * shared shape array that the target functions read.
 */
#include "teamai/formation.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/image.h"
#include "db/query.h"
#include "match/ball.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/services.h"
#include "match/pitch.h"
#include "platform/big.h"
#include "platform/calllog.h"
#include "platform/mathutil.h"
#include "platform/print.h"
#include "platform/sort.h"
#include "teamai/aigeometry.h"
#include "teamai/ballview.h"
#include "teamai/offball.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/teammanager.h"

namespace {

// --- The index ----------------------------------------------------------------------

std::vector<std::uint8_t> g_archive;  // the loaded archive; records are read in place
// Pointers into g_archive, so they die with it. They are not const because loading writes each
// record's list position into the record itself.
std::uint8_t* g_index[FORMATION_INDEX_MAX] = {};
// Also points into g_archive, past the index header, and runs parallel to g_index: entry i
// describes g_index[i].
const std::uint8_t* g_entries = nullptr;  // the index member's entries
int g_indexCount = 0;

// --- The name lists -------------------------------------------------------------------

char g_names[FORMATION_NAME_LIST_MAX][FORMATION_NAME_SIZE] = {};
int g_nameCount = 0;
bool g_namesLoaded = false;
// Built from g_names: dashes for underscores, the variant letter dropped and duplicates left out,
// so several listed names can share one entry here.
char g_display[FORMATION_DISPLAY_LIST_MAX][FORMATION_NAME_SIZE] = {};
int g_displayCount = 0;
char g_base[FORMATION_BASE_LIST_MAX][FORMATION_NAME_SIZE] = {};
// Parallel to g_base: true when the base name with an A added finds no record in the index.
bool g_baseLacksA[FORMATION_BASE_LIST_MAX] = {};
int g_baseCount = 0;
bool g_baseBuilt = false;

// --- Per side and the shape ----------------------------------------------------------

struct SideFormation {
  // Indexed by formation slot: 0 is the keeper, whose block is computed, and the outfield blocks
  // follow from slot 1 as copied from the record.
  std::int8_t blocks[TEAM_PLAYERS][FORMATION_BLOCK_SIZE];
  // Points into the archive and is cleared when that is released; the blocks above are copies and
  // outlive it.
  const std::uint8_t* record;
  // Whether the blocks currently hold the half-turned values. It must change together with them,
  // or the next mirroring turns them the wrong way.
  bool turned;
};
SideFormation g_sides[MATCH_SIDES] = {};

// Target points in pitch units by side and formation slot. Most phases rewrite them just when the
// shape is recomputed, so readers see the last update.
float g_shape[MATCH_SIDES][TEAM_PLAYERS][3] = {};
// The point at which each side's grids are sampled. The two sides differ while a keeper holds the
// ball or a goal kick is due.
float g_reference[MATCH_SIDES][3] = {};
// The references at the last recomputation, not at the last call, so that slow drift adds up until
// it passes kMoveThreshold.
float g_lastReference[MATCH_SIDES][3] = {};
PlayerRecord* g_referencePlayer = nullptr;
int g_attackingSide = 0;
std::int32_t g_attackingChangeTick = 0;
// Share of the attack grid for each player, at side * TEAM_PLAYERS + slot: 1 is all attack, 0 all
// defend. Values carry over between updates, which is what makes the change gradual in phase 9.
float g_weights[MATCH_SIDES * TEAM_PLAYERS] = {};

constexpr float kMoveThreshold = 8.0f;
constexpr float kTouchMargin = 96.0f;
constexpr float kPenaltySpotFromLine = 576.0f;
constexpr float kPenaltyKeepOff = 960.0f;
constexpr float kPenaltyAreaDepth = 896.0f;
constexpr float kPenaltyAreaHalfWidth = 1056.0f;
// Pairs of x and z for the end at positive z; z is negated for the other end. The first six go to
// the side defending the penalty, the last six to the side taking it.
constexpr float kPenaltyPoints[12][2] = {{1107, 2425}, {952, 2324},  {430, 2314}, {-245, 2209},
                                        {-750, 2324}, {-1107, 2480}, {1107, 2325}, {1107, 2050},
                                        {530, 2324},  {-346, 2227},  {-677, 2324}, {-1089, 2389}};

// Reads byte by byte, so the pointer needs no alignment. The bytes are widened to unsigned first,
// which keeps the shift by 24 out of the sign bit of an int.
std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The length of a text field that must end within its size; -1 when it does not.
int boundedLength(const std::uint8_t* field, int size) {
  const void* end = std::memchr(field, 0, static_cast<std::size_t>(size));
  return end ? static_cast<int>(static_cast<const std::uint8_t*>(end) - field) : -1;
}

bool validSide(int side) { return side == 0 || side == 1; }

// A null name gives an empty one, and a longer name is cut to FORMATION_NAME_SIZE - 1 characters,
// so the result is ended in either case.
void copyName(char out[FORMATION_NAME_SIZE], const char* in) {
  std::size_t n = 0;
  while (in && in[n] && n + 1 < FORMATION_NAME_SIZE) ++n;
  if (n) std::memcpy(out, in, n);
  out[n] = 0;
}

void set3(float out[3], float x, float z) {
  out[0] = x;
  out[1] = 0.0f;
  out[2] = z;
}

float blockValue(std::int8_t b) { return static_cast<float>(b) * BLOCK_UNIT; }

// A non-null result also proves that the player, his team, the side and the slot are valid;
// callers rely on this when they index g_shape afterwards.
const std::int8_t* playerBlock(const PlayerRecord* p) {
  if (!p || !p->team) return nullptr;
  const int side = p->team->side;
  const int slot = p->formationSlot;
  if (!validSide(side) || slot < 0 || slot >= TEAM_PLAYERS) return nullptr;
  return g_sides[side].blocks[slot];
}

// Falls back to side 0, so the result can index the per-side arrays without a further check.
int restartSide() { return validSide(g_matchState.phaseSide) ? g_matchState.phaseSide : 0; }

bool isShootOut() { return g_clock.periodKind == PERIOD_SHOOT_OUT; }

// A fraction along one axis in 16.16: the node below and the share toward the next.
void gridAxis(float coordinate, float half, float full, int* node, std::int32_t* fraction) {
  // For a full size of 4000, half 2000 and coordinate -500, u is 1500 and q is 1000 (both times
  // 65536), giving node 1 and fraction 32768, one half. Sizes must stay below 32768 for the 16.16
  // value to fit in 32 bits.
  const auto u = static_cast<std::int32_t>((half + coordinate) * 65536.0f);
  const std::int32_t q = static_cast<std::int32_t>(full * 65536.0f) >> 2;
  // A pitch without a size would otherwise lead to a division by zero below.
  if (q <= 0) {
    *node = 0;
    *fraction = 0;
    return;
  }
  const std::int32_t row = u / q;
  // At or beyond the far edge the last interval is used with a full share. Returning the last node
  // itself would make the caller read node + 1 outside the grid.
  if (row >= BLOCK_GRID_ROWS - 1) {
    *node = BLOCK_GRID_ROWS - 2;
    *fraction = 65536;
  } else if (u < 0 || row < 0) {
    *node = 0;
    *fraction = 0;
  } else {
    *node = row;
    // The remainder shifted by 16 needs more than 32 bits, hence the 64-bit step.
    const std::int64_t f = (static_cast<std::int64_t>(u % q) << 16) / q;
    *fraction = f < 0 ? 0 : static_cast<std::int32_t>(f);
  }
}

// Bilinear sample of one grid: rows run along z, columns along x. Grid 0 is the attack grid and
// any other number the defend grid. The result is cut to whole units.
void zonePoint(const std::int8_t* block, int grid, const float reference[3], float out[3]) {
  int row = 0, col = 0;
  std::int32_t fa = 0, fb = 0;
  gridAxis(reference[2], g_pitch.halfLength, g_pitch.length, &row, &fa);
  // gridAxis limits both axes by BLOCK_GRID_ROWS, so the grid needs at least as many columns as
  // rows.
  gridAxis(reference[0], g_pitch.halfWidth, g_pitch.width, &col, &fb);
  const int base = grid == 0 ? BLOCK_GRID_ATTACK : BLOCK_GRID_DEFEND;
  auto node = [&](int r, int c, int k) {
    // Each node is two bytes, x then z, and k selects one of them.
    return blockValue(block[base + r * BLOCK_GRID_ROW_BYTES + c * 2 + k]);
  };
  const float a = static_cast<float>(fa) / 65536.0f, b = static_cast<float>(fb) / 65536.0f;
  // The four shares add up to 1: a = 0.5 and b = 0.25 give 0.375, 0.375, 0.125 and 0.125.
  const float w00 = (1 - a) * (1 - b), w10 = a * (1 - b), w11 = a * b, w01 = (1 - a) * b;
  float v[2];
  for (int k = 0; k < 2; ++k)
    v[k] = std::trunc(w00 * node(row, col, k) + w10 * node(row + 1, col, k) + w11 * node(row + 1, col + 1, k) +
                      w01 * node(row, col + 1, k));
  set3(out, v[0], v[1]);
}

int slotCount(int side) {
  const TeamRecord& t = g_teams[side];
  // While a script holds the players, each slot gets a target whatever the team's player count
  // says.
  const int n = (g_matchState.flags & MATCH_SCRIPT_HOLD) != 0 ? TEAM_PLAYERS : t.playerCount;
  return n < 0 ? 0 : (n > TEAM_PLAYERS ? TEAM_PLAYERS : n);
}

float distance2(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

float clampAbs(float v, float limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

// The corner's mirror: -1 when the restart spot's x times its z is positive.
float cornerSign() {
  const float* spot = g_ball.restartSpot;
  // Diagonally opposite corners share a sign: spots (1000, 2000) and (-1000, -2000) both give -1,
  // the other two corners 1. Callers apply it to x alone.
  return spot[0] * spot[2] > 0.0f ? -1.0f : 1.0f;
}

// Moves outfield targets out of the ring around the penalty spot and then out of the penalty area.
// A negative flip means the penalty is at the negative z end.
void penaltyCorrections(int side, float flip) {
  const TeamRecord& t = g_teams[side];
  const float hl = g_pitch.halfLength;
  const float spotZ = hl - kPenaltySpotFromLine;
  const float endSign = flip < 0.0f ? -1.0f : 1.0f;
  for (int k = 1; k < t.playerCount && k < TEAM_PLAYERS; ++k) {
    float* e = g_shape[side][k];
    const float ax = std::fabs(e[0]);
    // Depth is compared as a magnitude, so the same sums serve both ends; endSign restores the
    // sign when a value is written back.
    float az = std::fabs(e[2]);
    if (ax < 240.0f) {
      const float d = std::sqrt(e[0] * e[0] + (az - spotZ) * (az - spotZ));
      if (d < kPenaltyKeepOff && d > ax) {
        // Keeps x and chooses the depth exactly kPenaltyKeepOff from the spot: with x 0 that is
        // 960 in front of it. The root is real because x is below 240 here.
        az = spotZ - std::sqrt(kPenaltyKeepOff * kPenaltyKeepOff - e[0] * e[0]);
        e[2] = endSign * az;
      }
    }
    const bool atEnd = e[2] * endSign > 0.0f;
    // The depth changed above is the one tested, so a target just moved in front of the ring is
    // not pulled back to the area's edge. The others keep their x and go to that edge.
    if (atEnd && ax < kPenaltyAreaHalfWidth + 16.0f && az > hl - kPenaltyAreaDepth) e[2] = endSign * (hl - kPenaltyAreaDepth);
  }
}

}  // namespace

// --- Loading and lookup -----------------------------------------------------------

void FORMATION_createIndex() {
  calllog::record("FORMATION_createIndex");
  FORMATION_releaseIndex();
}

// Drops the archive together with the pointers into it. The name lists from the database and the
// sides' copied blocks stay.
void FORMATION_releaseIndex() {
  // Swapping with an empty vector gives the memory back, where clear() could keep the capacity.
  std::vector<std::uint8_t>().swap(g_archive);
  for (auto& p : g_index) p = nullptr;
  g_entries = nullptr;
  g_indexCount = 0;
  // The base names were derived from this index, so they have to be rebuilt from the next one.
  g_baseBuilt = false;
  g_baseCount = 0;
  for (SideFormation& s : g_sides) s.record = nullptr;
}

// All or nothing: the old index is released first, and a failure at any entry leaves no formations
// loaded. The archive is copied, so the caller need not keep its buffer.
bool FORMATION_loadIndex(const void* archive, std::size_t size) {
  calllog::record("FORMATION_loadIndex");
  FORMATION_releaseIndex();
  // An entry of -1 stands for a fault of the archive as a whole. Releasing here also clears the
  // g_index pointers stored for earlier entries.
  auto refuse = [](const char* why, int entry) {
    if (entry >= 0)
      PRINT_alert("%s: %s, entry %d: %s; no formations loaded\n", FORMATION_ARCHIVE_NAME, FORMATION_INDEX_MEMBER,
                  entry, why);
    else
      PRINT_alert("%s: %s; no formations loaded\n", FORMATION_ARCHIVE_NAME, why);
    FORMATION_releaseIndex();
    return false;
  };
  if (!archive || size == 0) return refuse("no archive", -1);
  g_archive.assign(static_cast<const std::uint8_t*>(archive), static_cast<const std::uint8_t*>(archive) + size);
  std::uint8_t* image = g_archive.data();
  std::uint32_t offset = 0, length = 0;
  if (!BIG_findEntry(image, size, FORMATION_INDEX_MEMBER, 0, &offset, &length))
    return refuse("the archive has no formindex.kpr", -1);
  if (length < FORMATION_INDEX_HEADER) return refuse("formindex.kpr is shorter than its header", -1);
  const std::uint8_t* index = image + offset;
  std::int32_t count = le32(index + 4);
  if (count < 0) count = 0;
  if (count > FORMATION_INDEX_MAX) return refuse("formindex.kpr lists more than 120 formations", -1);
  // Computed in 64 bits so that the sum cannot wrap before it is compared with the member's
  // length.
  if (static_cast<std::uint64_t>(FORMATION_INDEX_HEADER) + static_cast<std::uint64_t>(count) * FORMATION_INDEX_ENTRY >
      length)
    return refuse("formindex.kpr is shorter than its entries", -1);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = index + FORMATION_INDEX_HEADER + i * FORMATION_INDEX_ENTRY;
    // Zero or less refuses both an empty and an unended name. The base name below may be empty, so
    // its test is for less than zero.
    if (boundedLength(e + FORMATION_ENTRY_MEMBER, FORMATION_ENTRY_MEMBER_SIZE) <= 0)
      return refuse("member name empty or not ended within 24 bytes", i);
    if (boundedLength(e + FORMATION_ENTRY_BASE, FORMATION_ENTRY_BASE_SIZE) < 0)
      return refuse("base name not ended within 12 bytes", i);
    const char* member = reinterpret_cast<const char*>(e + FORMATION_ENTRY_MEMBER);
    std::uint32_t at = 0, bytes = 0;
    // The member name is passed on as a C string, which is possible because its terminator was
    // found above.
    if (!BIG_findEntry(image, size, member, 0, &at, &bytes)) return refuse("its member is missing", i);
    if (bytes < static_cast<std::uint32_t>(FORMATION_RECORD_SIZE)) return refuse("its record is short", i);
    std::uint8_t* record = image + at;
    // Later look-ups compare and copy these two names up to their terminators, so both must end
    // within their fields.
    if (boundedLength(record + FORMATION_REC_NAME, FORMATION_NAME_SIZE) < 0 ||
        boundedLength(record + FORMATION_REC_FEWER, FORMATION_NAME_SIZE) < 0)
      return refuse("a record name is not ended within 12 bytes", i);
    // This count later bounds the loops over the position codes, so a value outside the range
    // would read or write past them.
    const auto slots = static_cast<std::int8_t>(record[FORMATION_REC_SLOT_COUNT]);
    if (slots < 0 || slots > FORMATION_OUTFIELD_SLOTS) return refuse("outfield slot count outside 0 to 10", i);
    g_index[i] = record;
  }
  // A member may serve two entries: the list position is the last entry's.
  for (int i = 0; i < count; ++i) g_index[i][FORMATION_REC_LIST_POSITION] = static_cast<std::uint8_t>(i);
  g_entries = index + FORMATION_INDEX_HEADER;
  // Set last: until each entry has passed, the count is 0 and the look-ups find nothing.
  g_indexCount = count;
  return true;
}

int FORMATION_indexCount() { return g_indexCount; }

FormationRecord FORMATION_getIndexEntry(int i) { return i >= 0 && i < g_indexCount ? g_index[i] : nullptr; }

// Variant, key, outfield count and base name must all match, the name exactly and with case. If
// several entries qualify, the first one wins.
FormationRecord FORMATION_findInIndex(const char* baseName, std::int32_t variant, std::int32_t key,
                                      std::int32_t outfieldCount) {
  if (!baseName) return nullptr;
  for (int i = 0; i < g_indexCount; ++i) {
    const std::uint8_t* e = g_entries + i * FORMATION_INDEX_ENTRY;
    if (static_cast<std::int8_t>(e[FORMATION_ENTRY_VARIANT]) != variant) continue;
    if (le32(e + FORMATION_ENTRY_KEY) != key) continue;
    if (static_cast<std::int8_t>(g_index[i][FORMATION_REC_SLOT_COUNT]) != outfieldCount) continue;
    if (std::strcmp(reinterpret_cast<const char*>(e + FORMATION_ENTRY_BASE), baseName) != 0) continue;
    return g_index[i];
  }
  return nullptr;
}

// Splits a name into what the index is searched by. "4_4_2A" gives base "4_4_2", attacking and 10
// outfield players; "4_4_1M1" gives "4_4_1", special and 10 - 1 = 9.
bool FORMATION_parseName(const char* name, char base[FORMATION_NAME_SIZE], std::int32_t* variant,
                         std::int32_t* count) {
  if (!name) return false;
  copyName(base, name);
  const std::size_t n = std::strlen(base);
  *variant = FORMATION_VARIANT_NORMAL;
  *count = FORMATION_OUTFIELD_SLOTS;
  // Compared as a whole before the suffix rules, because this name has an outfield count of its
  // own.
  if (std::strcmp(base, FORMATION_SMALL_SIDED) == 0) {
    base[n - 1] = 0;
    *variant = FORMATION_VARIANT_SPECIAL;
    *count = FORMATION_SMALL_SIDED_SLOTS;
    return true;
  }
  // An empty name parses as an empty base with the default variant and count; returning here keeps
  // the reads of the last characters in bounds.
  if (n == 0) return true;
  const char last = base[n - 1];
  if (n >= 2 && last >= '0' && last <= '9' && (base[n - 2] == 'M' || base[n - 2] == 'm')) {
    base[n - 2] = 0;
    *variant = FORMATION_VARIANT_SPECIAL;
    *count = FORMATION_OUTFIELD_SLOTS - (last - '0');
    return true;
  }
  switch (last) {
    case 'A':
    case 'a':
      *variant = FORMATION_VARIANT_ATTACKING;
      break;
    case 'N':
    case 'n':
      *variant = FORMATION_VARIANT_NORMAL;
      break;
    case 'D':
    case 'd':
      *variant = FORMATION_VARIANT_DEFENSIVE;
      break;
    default:
      // Without a known letter the whole name is the base and the variant stays normal, so "4_4_2"
      // and "4_4_2N" lead to the same search.
      return true;
  }
  base[n - 1] = 0;
  return true;
}

FormationRecord FORMATION_findByName(const char* name) {
  char base[FORMATION_NAME_SIZE];
  std::int32_t variant = 0, count = 0;
  if (!FORMATION_parseName(name, base, &variant, &count)) return nullptr;
  return FORMATION_findInIndex(base, variant, 0, count);
}

// Follows the record's link to a formation with fewer players, once per absent player: with 9 of
// 11 present it takes two steps. A full team gets the record itself, and a link that finds nothing
// ends in null.
FormationRecord FORMATION_findByNameOffset(FormationRecord record, int playerCount) {
  for (int i = 0; record && i < TEAM_PLAYERS - playerCount; ++i)
    record = FORMATION_findByName(reinterpret_cast<const char*>(record + FORMATION_REC_FEWER));
  return record;
}

// Replaces both lists. The order given matters, since a name's position becomes its list index.
void FORMATION_setNameList(const char* const* names, int count) {
  g_nameCount = 0;
  g_displayCount = 0;
  for (int i = 0; i < count && g_nameCount < FORMATION_NAME_LIST_MAX; ++i) copyName(g_names[g_nameCount++], names[i]);
  // A list read while no database was open stays unloaded: the next use reads it again.
  g_namesLoaded = g_nameCount > 0;
  // Name 0 is left out of the display list; the searches by display entry skip it as well.
  for (int i = 1; i < g_nameCount; ++i) {
    char shown[FORMATION_NAME_SIZE];
    FORMATION_displayName(g_names[i], shown);
    bool seen = false;
    // The variants of one formation collapse here: "4_4_2A", "4_4_2D" and "4_4_2N" all show as
    // "4-4-2" and are stored once.
    for (int k = 0; k < g_displayCount && !seen; ++k) seen = std::strcmp(g_display[k], shown) == 0;
    if (!seen && g_displayCount < FORMATION_DISPLAY_LIST_MAX) copyName(g_display[g_displayCount++], shown);
  }
}

// Drops just an upper-case A, D or N at the end; a suffix such as "M1" remains visible.
void FORMATION_displayName(const char* name, char out[FORMATION_NAME_SIZE]) {
  copyName(out, name);
  std::size_t n = std::strlen(out);
  for (std::size_t k = 0; k < n; ++k)
    if (out[k] == '_') out[k] = '-';
  if (n > 0 && (out[n - 1] == 'A' || out[n - 1] == 'D' || out[n - 1] == 'N')) out[n - 1] = 0;
}

void FORMATION_loadNameList() {
  namespace db = DB::PELUX;
  std::vector<std::string> names;
  if (db::Database* d = db::selectMainDatabase()) {
    db::RecordList list = d->findTable(d->whereTrue(), "teamformationnames").selectAll();
    // The sort fixes the list index: it is the row's rank by formationid, not the id itself.
    list.sortBy("formationid");
    for (std::int32_t i = 0; i < list.size(); ++i) names.emplace_back(list[i].getString("formationname").c_str());
  }
  // Collected in a second pass, once names has stopped growing; pointers taken while it grew could
  // dangle when its strings moved.
  std::vector<const char*> texts;
  for (const std::string& s : names) texts.push_back(s.c_str());
  FORMATION_setNameList(texts.data(), static_cast<int>(texts.size()));
}

void FORMATION_forgetNameList() {
  g_nameCount = 0;
  g_displayCount = 0;
  g_namesLoaded = false;
}

int FORMATION_nameCount() {
  if (!g_namesLoaded) FORMATION_loadNameList();
  return g_nameCount;
}

// Returns a pointer into the static list, whose text changes when the list is loaded again.
const char* FORMATION_getName(std::int32_t listIndex) {
  if (!g_namesLoaded) FORMATION_loadNameList();
  return listIndex >= 0 && listIndex < g_nameCount ? g_names[listIndex] : nullptr;
}

// Goes by name, because a position in the name list and a position in the archive index are
// different numbers.
FormationRecord FORMATION_getByListIndex(std::int32_t listIndex) {
  const char* name = FORMATION_getName(listIndex);
  return name ? FORMATION_findByName(name) : nullptr;
}

// The numbers match the letter order in displayCandidates: 0 for N or no letter, 1 for A, 2 for D.
std::int32_t FORMATION_getVariant(std::int32_t listIndex) {
  const char* name = FORMATION_getName(listIndex);
  const std::size_t n = name ? std::strlen(name) : 0;
  if (n == 0) return 0;
  switch (name[n - 1]) {
    case 'A':
      return 1;
    case 'D':
      return 2;
    default:
      return 0;
  }
}

// Returns 0 both for the first display entry and for a name that was not found, so a caller cannot
// tell the two apart.
std::int32_t FORMATION_getDisplayIndex(std::int32_t listIndex) {
  const char* name = listIndex >= 1 ? FORMATION_getName(listIndex) : nullptr;
  if (!name) return 0;
  char shown[FORMATION_NAME_SIZE];
  FORMATION_displayName(name, shown);
  for (int k = 0; k < g_displayCount; ++k)
    if (std::strcmp(g_display[k], shown) == 0) return k;
  return 0;
}

int FORMATION_displayCount() {
  if (!g_namesLoaded) FORMATION_loadNameList();
  return g_displayCount;
}

const char* FORMATION_getDisplayEntry(std::int32_t i) {
  return i >= 0 && i < FORMATION_displayCount() ? g_display[i] : nullptr;
}

namespace {

// The three names tried for a display entry and front-end variant: with the
// variant's letter, with N, without a letter. False for a bad entry.
bool displayCandidates(std::int32_t displayIndex, std::int32_t variantIndex, char out[3][FORMATION_NAME_SIZE + 1]) {
  const char* shown = FORMATION_getDisplayEntry(displayIndex);
  if (!shown) return false;
  char base[FORMATION_NAME_SIZE];
  copyName(base, shown);
  // Undoes the change made for display, since names in the index and the list are spelled with
  // underscores.
  for (char* c = base; *c; ++c)
    if (*c == '-') *c = '_';
  static const char kLetters[3] = {'N', 'A', 'D'};
  const char letter = variantIndex >= 0 && variantIndex < 3 ? kLetters[variantIndex] : 'N';
  // The buffers hold one character more than a name field, leaving room for the letter after a
  // base of full length.
  std::snprintf(out[0], FORMATION_NAME_SIZE + 1, "%s%c", base, letter);
  std::snprintf(out[1], FORMATION_NAME_SIZE + 1, "%sN", base);
  std::snprintf(out[2], FORMATION_NAME_SIZE + 1, "%s", base);
  return true;
}

}  // namespace

// Returns the first candidate present in the index. For "4-4-2" with variant 1 it tries "4_4_2A",
// then "4_4_2N", then "4_4_2".
FormationRecord FORMATION_findByDisplayEntry(std::int32_t displayIndex, std::int32_t variantIndex) {
  char names[3][FORMATION_NAME_SIZE + 1];
  if (!displayCandidates(displayIndex, variantIndex, names)) return nullptr;
  for (const char* n : names)
    if (FormationRecord r = FORMATION_findByName(n)) return r;
  return nullptr;
}

// Returns the length of the list when nothing matches, so callers must compare the result with
// FORMATION_nameCount before using it. A candidate is sought through the whole list before the
// next is tried, so the wanted variant beats an earlier plain name.
std::int32_t FORMATION_findListIndex(std::int32_t displayIndex, std::int32_t variantIndex) {
  char names[3][FORMATION_NAME_SIZE + 1];
  const int count = FORMATION_nameCount();
  if (!displayCandidates(displayIndex, variantIndex, names)) return count;
  for (const char* n : names)
    for (int i = 1; i < count; ++i)
      if (std::strcmp(g_names[i], n) == 0) return i;
  return count;
}

// Returns how many codes were written, or 0 for an unknown formation. The keeper's code 0 comes
// first, then one per outfield slot, so 10 slots give 11.
int FORMATION_getPositionCodes(std::int32_t listIndex, std::int32_t out[1 + FORMATION_OUTFIELD_SLOTS]) {
  const std::uint8_t* r = FORMATION_getByListIndex(listIndex);
  if (!r || !out) return 0;
  const int n = static_cast<std::int8_t>(r[FORMATION_REC_SLOT_COUNT]);
  out[0] = 0;
  for (int i = 0; i < n; ++i) out[1 + i] = static_cast<std::int8_t>(r[FORMATION_REC_CODES + i]);
  return 1 + n;
}

// Takes the full-strength records with an N in their names and strips the last character, so
// "4_4_2N" adds "4_4_2".
void FORMATION_buildBaseNameList() {
  g_baseCount = 0;
  for (int i = 0; i < g_indexCount; ++i) {
    const std::uint8_t* r = g_index[i];
    if (!r || static_cast<std::int8_t>(r[FORMATION_REC_SLOT_COUNT]) != FORMATION_OUTFIELD_SLOTS) continue;
    const char* name = reinterpret_cast<const char*>(r + FORMATION_REC_NAME);
    if (!std::strchr(name, 'N') || g_baseCount >= FORMATION_BASE_LIST_MAX) continue;
    char* base = g_base[g_baseCount];
    copyName(base, name);
    const std::size_t n = std::strlen(base);
    if (n) base[n - 1] = 0;
    char attacking[FORMATION_NAME_SIZE + 1];
    std::snprintf(attacking, sizeof attacking, "%sA", base);
    // Searches the index, so the list can be built just after loading has finished.
    g_baseLacksA[g_baseCount] = FORMATION_findByName(attacking) == nullptr;
    ++g_baseCount;
  }
  // Set even when no name qualified, which spares later calls the scan until the index is
  // released.
  g_baseBuilt = true;
}

int FORMATION_baseNameCount() { return g_baseCount; }
const char* FORMATION_getBaseName(int i) { return i >= 0 && i < g_baseCount ? g_base[i] : nullptr; }
bool FORMATION_baseNameLacksAttacking(int i) { return i >= 0 && i < g_baseCount && g_baseLacksA[i]; }

// Fits the formation to the number of players first, so the id and codes may belong to a smaller
// formation than the one passed in.
bool FORMATION_variantOfRecord(FormationRecord record, int players, FormationVariant* out) {
  record = FORMATION_findByNameOffset(record, players);
  if (!record || !out) return false;
  // An index position shifted by FORMATION_RECORD_ID, the form that FORMATION_getFitVariant and
  // FORMATION_setTeamFormation turn back into a record.
  out->formationId = FORMATION_RECORD_ID + record[FORMATION_REC_LIST_POSITION];
  out->slotCount = static_cast<std::int8_t>(record[FORMATION_REC_SLOT_COUNT]);
  for (int i = 0; i < FORMATION_OUTFIELD_SLOTS; ++i)
    out->codes[i] = i < out->slotCount ? static_cast<std::int8_t>(record[FORMATION_REC_CODES + i]) : 0;
  return true;
}

// Accepts two kinds of id: from FORMATION_RECORD_ID upward it is an index position, below that a
// row of the name list.
bool FORMATION_getFitVariant(std::int32_t formationId, int players, FormationVariant* out) {
  const FormationRecord record = formationId >= FORMATION_RECORD_ID
                                     ? FORMATION_getIndexEntry(formationId - FORMATION_RECORD_ID)
                                     : FORMATION_getByListIndex(formationId);
  return FORMATION_variantOfRecord(record, players, out);
}

std::int32_t FORMATION_positionClass(std::int32_t code) {
  if (code == 0) return 0;
  if (code >= 1 && code <= 8) return 1;
  if (code >= 9 && code <= 25) return 2;
  if (code >= 26 && code <= 31) return 3;
  return -1;
}

// --- Per match ------------------------------------------------------------------------

void FORMATION_initForMatch() {
  calllog::record("FORMATION_initForMatch");
  std::memset(g_shape, 0, sizeof g_shape);
  // Reads the names again even when a list is already held, unlike the look-ups, which load it on
  // demand.
  FORMATION_loadNameList();
}

void FORMATION_ensureLoaded() {
  if (!g_baseBuilt) FORMATION_buildBaseNameList();
}

// Zeroed last references mean that a first update with both references within kMoveThreshold of
// the centre sees no movement; it then needs force or a change of attacking side to fill the
// shape.
void FORMATION_resetState() {
  std::memset(g_reference, 0, sizeof g_reference);
  std::memset(g_lastReference, 0, sizeof g_lastReference);
  std::memset(g_weights, 0, sizeof g_weights);
  g_referencePlayer = nullptr;
  const int side = restartSide();
  if (side != g_attackingSide) g_attackingChangeTick = g_clock.frameCounter;
  g_attackingSide = side;
}

// An id below FORMATION_RECORD_ID is an index position here too, not a row of the name list as in
// FORMATION_getFitVariant. An unknown id leaves the side's present formation in place.
void FORMATION_setTeamFormation(int side, std::int32_t formationId) {
  if (!validSide(side)) return;
  const std::int32_t position = formationId >= FORMATION_RECORD_ID ? formationId - FORMATION_RECORD_ID : formationId;
  const std::uint8_t* record = FORMATION_getIndexEntry(position);
  if (!record) return;
  SideFormation& s = g_sides[side];
  // The blocks copied below are in their unturned state, so FORMATION_mirrorForDirection has to
  // run afterwards for a side with direction 1.
  s.turned = false;
  const auto k = static_cast<std::int32_t>(g_pitch.halfLength - 160.0f);
  // The keeper stands 160 in front of his line, rounded to steps of 32: a half length of 2880
  // gives k = 2720 and z = -85. k must stay below 4112 for the result to fit in the byte.
  const auto z = static_cast<std::int8_t>(-((k + 16) >> 5));
  std::int8_t* keeper = s.blocks[0];
  std::memset(keeper, 0, FORMATION_BLOCK_SIZE);
  // Each pair keeps the x of 0 from the memset. With the same z in all set pieces and grid nodes,
  // the keeper's point does not depend on where the ball is.
  for (int b = 0; b < BLOCK_SET_PIECE_BYTES; b += 2) keeper[b + 1] = z;
  for (int g : {BLOCK_GRID_ATTACK, BLOCK_GRID_DEFEND})
    for (int n = 0; n < BLOCK_GRID_ROWS * BLOCK_GRID_COLUMNS; ++n) keeper[g + 2 * n + 1] = z;
  std::memcpy(s.blocks[1], record + FORMATION_REC_BLOCKS, FORMATION_OUTFIELD_SLOTS * FORMATION_BLOCK_SIZE);
  s.record = record;
}

// Turns the blocks by half a turn when the side's direction calls for it. The turned flag makes
// repeated calls harmless, and a change of ends turns them back.
void FORMATION_mirrorForDirection() {
  for (int side = 0; side < MATCH_SIDES; ++side) {
    SideFormation& s = g_sides[side];
    const bool wanted = g_teams[side].direction == 1;
    if (s.turned == wanted) continue;
    s.turned = wanted;
    for (std::int8_t* b : s.blocks) {
      for (int k = 0; k < BLOCK_SET_PIECE_BYTES; ++k) b[k] = static_cast<std::int8_t>(-b[k]);
      for (int g : {BLOCK_GRID_ATTACK, BLOCK_GRID_DEFEND}) {
        // Nodes are found by pitch position, so besides changing sign they trade places: the first
        // node takes the negated last one. The separate buffer keeps values from being overwritten
        // before they are read.
        std::int8_t turned[BLOCK_GRID_ROWS * BLOCK_GRID_ROW_BYTES];
        for (int r = 0; r < BLOCK_GRID_ROWS; ++r)
          for (int c = 0; c < BLOCK_GRID_COLUMNS; ++c) {
            const std::int8_t* from = b + g + (BLOCK_GRID_ROWS - 1 - r) * BLOCK_GRID_ROW_BYTES +
                                      (BLOCK_GRID_COLUMNS - 1 - c) * 2;
            turned[r * BLOCK_GRID_ROW_BYTES + c * 2] = static_cast<std::int8_t>(-from[0]);
            turned[r * BLOCK_GRID_ROW_BYTES + c * 2 + 1] = static_cast<std::int8_t>(-from[1]);
          }
        std::memcpy(b + g, turned, sizeof turned);
      }
    }
  }
}

FormationRecord FORMATION_getTeamRecord(int side) { return validSide(side) ? g_sides[side].record : nullptr; }

// Gives the record's position in the archive index, not in the name list, or -1 when the side has
// no record.
std::int32_t FORMATION_getTeamSetup(int side) {
  const std::uint8_t* r = FORMATION_getTeamRecord(side);
  return r ? r[FORMATION_REC_LIST_POSITION] : -1;
}

const std::int8_t* FORMATION_getBlock(int side, int slot) {
  return validSide(side) && slot >= 0 && slot < TEAM_PLAYERS ? g_sides[side].blocks[slot] : nullptr;
}

// --- Targets ------------------------------------------------------------------------

void FORMATION_getZonePoint(int grid, const PlayerRecord* player, const float reference[3], float out[3]) {
  const std::int8_t* block = playerBlock(player);
  if (!block) {
    set3(out, 0.0f, 0.0f);
    return;
  }
  zonePoint(block, grid, reference, out);
}

// Fills just the first slotCount entries; out needs room for TEAM_PLAYERS and later entries keep
// their old values.
void FORMATION_getZoneTargets(int grid, int side, const float reference[3], float out[][3]) {
  if (!validSide(side)) return;
  const int n = slotCount(side);
  for (int k = 0; k < n; ++k) zonePoint(g_sides[side].blocks[k], grid, reference, out[k]);
}

void FORMATION_getBothZoneTargets(int grid0, int grid1, const float points[2][3]) {
  FORMATION_getZoneTargets(grid0, 0, points[0], g_shape[0]);
  FORMATION_getZoneTargets(grid1, 1, points[1], g_shape[1]);
}

// Mixes both grids per player by his weight: with weight 0.25, an attack z of 800 and a defend z
// of 400 the target z is 0.75 * 400 + 0.25 * 800 = 500.
void FORMATION_blendZoneTargets(const float weights[22], const float points[2][3]) {
  for (int s = 0; s < MATCH_SIDES; ++s) {
    const int n = slotCount(s);
    for (int k = 0; k < n; ++k) {
      float a[3], d[3];
      zonePoint(g_sides[s].blocks[k], 0, points[s], a);
      zonePoint(g_sides[s].blocks[k], 1, points[s], d);
      const float w = weights[s * TEAM_PLAYERS + k];
      set3(g_shape[s][k], (1 - w) * d[0] + w * a[0], (1 - w) * d[2] + w * a[2]);
    }
  }
}

// Returns false and leaves out untouched when the player has no block.
bool FORMATION_kickoffPoint(const PlayerRecord* player, bool ownKickOff, float out[3]) {
  const std::int8_t* b = playerBlock(player);
  if (!b) return false;
  const int at = ownKickOff ? BLOCK_KICKOFF_OWN : BLOCK_KICKOFF_OTHER;
  set3(out, blockValue(b[at]), blockValue(b[at + 1]));
  return true;
}

void FORMATION_getTargetPosition(std::int32_t situation, const PlayerRecord* player, float out[3]) {
  // Moves the shared reference points as a side effect but not g_lastReference, so the next shape
  // update still notices the movement.
  FORMATION_updateReferencePoints(situation);
  set3(out, 0.0f, 0.0f);
  const std::int8_t* b = playerBlock(player);
  if (!b) {
    // A player without a usable slot is sent to where he already stands; with no player the result
    // is the centre.
    if (player) {
      const float* at = PLAYER_getPosition(player);
      set3(out, at[0], at[2]);
    }
    return;
  }
  const int side = player->team->side;
  const bool own = side == restartSide();
  switch (situation) {
    case 0:
    case 1:
      FORMATION_kickoffPoint(player, own, out);
      break;
    case 2: {
      const float c = cornerSign();
      const int at = own ? BLOCK_CORNER_OWN : BLOCK_CORNER_DEFEND;
      set3(out, c * blockValue(b[at]), blockValue(b[at + 1]));
      break;
    }
    case 3: {
      const int at = own ? BLOCK_GOALKICK_OWN : BLOCK_GOALKICK_OTHER;
      set3(out, blockValue(b[at]), blockValue(b[at + 1]));
      break;
    }
    case 4:
      // Reads the stored shape, so FORMATION_updateTeamShape must have run for this phase
      // beforehand.
      std::memcpy(out, g_shape[side][player->formationSlot], sizeof(float) * 3);
      break;
    case 6:
      std::memcpy(out, g_shape[side][player->formationSlot], sizeof(float) * 3);
      out[1] = 0.0f;
      // Leaves before the support adjustment below, so the stored point is returned as it is.
      return;
    default:
      // Uses the attacking side of the last update; this function does not decide it anew.
      zonePoint(b, side == g_attackingSide ? 0 : 1, g_reference[side], out);
      break;
  }
  out[1] = 0.0f;
  float adjusted[3];
  PLAYER_adjustSupportPoint(player, out, adjusted);
  set3(out, adjusted[0], adjusted[2]);
}

bool FORMATION_getShapeTarget(const PlayerRecord* player, float out[3]) {
  if (!playerBlock(player)) return false;
  std::memcpy(out, g_shape[player->team->side][player->formationSlot], sizeof(float) * 3);
  out[1] = 0.0f;
  return true;
}

// The pointer leads into the live array, so its values change with the next shape update.
const float* FORMATION_shapeTarget(int side, int slot) {
  return validSide(side) && slot >= 0 && slot < TEAM_PLAYERS ? g_shape[side][slot] : nullptr;
}

bool FORMATION_getGoalKickTarget(const PlayerRecord* player, float out[3]) {
  const std::int8_t* b = playerBlock(player);
  if (!b) return false;
  const int at = player->team->side == restartSide() ? BLOCK_GOALKICK_OWN : BLOCK_GOALKICK_OTHER;
  set3(out, blockValue(b[at]), blockValue(b[at + 1]));
  return true;
}

// --- The shape update -----------------------------------------------------------------

void FORMATION_updateReferencePoints(std::int32_t phase) {
  const float hl = g_pitch.halfLength;
  PlayerRecord* holder = ai::ballOwner();
  const float* ball = ai::ballPosition();
  // Both references go into the half of the side with the ball, deeper for that side: with a half
  // length of 2000 and direction 0 they are at z -600 and -400. Without a holder the earlier
  // references stay.
  if (phase == 3 || ai::ballHeldByKeeper()) {
    g_referencePlayer = nullptr;
    if (holder && holder->team) {
      std::memset(g_reference, 0, sizeof g_reference);
      const int side = holder->team->side;
      const float sign = holder->team->direction == 1 ? 1.0f : -1.0f;
      g_reference[side][2] = sign * 0.3f * hl;
      g_reference[1 - side][2] = sign * 0.2f * hl;
    }
    return;
  }
  if (phase == 5) {
    const int side = restartSide();
    const float goal = g_teams[side].direction == 0 ? hl : -hl;  // the line the restart side attacks
    const float d = std::fabs(goal - ball[2]);
    const float toward = goal > 0.0f ? 1.0f : -1.0f;
    // The two cases meet at 2880 from the goal line: 1280 ahead of the ball is then also 1600 in
    // front of the goal. Nearer than that, the reference stops advancing with the ball.
    const float z = d > 2880.0f ? ball[2] + toward * 1280.0f : goal - toward * 1600.0f;
    for (float* r : g_reference) set3(r, 0.3f * ball[0], z);
    g_referencePlayer = nullptr;
    return;
  }
  // Corner targets come straight from the blocks, so the references are left as they were.
  if (phase == 2) return;
  const PendingReceiver& pending = g_matchState.pendingReceiver;
  // While the ball is loose but meant for someone, both sides form around where it will arrive,
  // not where it is now.
  if (!holder && pending.active && pending.receiver) {
    g_referencePlayer = pending.receiver;
    for (float* r : g_reference) set3(r, pending.arrival[0], pending.arrival[2]);
    return;
  }
  g_referencePlayer = holder;
  const float* predicted = FORMATION_getPredictedBallState();
  const float* at = predicted ? predicted : ball;
  for (float* r : g_reference) set3(r, at[0], at[2]);
}

// Decides in a fixed order: the restart taker outside phase 9, then the player controlling the
// ball, then the half the ball is heading for.
void FORMATION_updateAttackingSide(std::int32_t phase) {
  int side = g_attackingSide;
  PlayerRecord* controller = ai::ballController();
  if (phase != 9 && g_matchState.restartTaker && g_matchState.restartTaker->team) {
    side = g_matchState.restartTaker->team->side;
  } else if (controller && controller->team) {
    side = controller->team->side;
  } else {
    const float* predicted = FORMATION_getPredictedBallState();
    const float z = (predicted ? predicted : ai::ballPosition())[2];
    // Direction 0 attacks +z; z = 0 counts as the positive half.
    const int positiveAttacker = g_teams[0].direction == 0 ? 0 : 1;
    // A ball nobody controls counts for the side attacking that half. This assumes that the two
    // sides play in opposite directions.
    side = z >= 0.0f ? positiveAttacker : 1 - positiveAttacker;
  }
  // Stamped on a change alone, so the tick tells how long the present side has been attacking.
  if (side != g_attackingSide) g_attackingChangeTick = g_clock.frameCounter;
  g_attackingSide = side;
}

int FORMATION_attackingSide() { return g_attackingSide; }
std::int32_t FORMATION_attackingChangeTick() { return g_attackingChangeTick; }
const float* FORMATION_referencePoint(int side) { return validSide(side) ? g_reference[side] : nullptr; }
PlayerRecord* FORMATION_referencePlayer() { return g_referencePlayer; }

// Starts from the defend grid of both sides at the ball, then moves a few players per side to the
// fixed penalty points and clears the rest out of the area.
void FORMATION_setPenaltyTargets() {
  const float* ball = ai::ballPosition();
  const float at[2][3] = {{ball[0], 0.0f, ball[2]}, {ball[0], 0.0f, ball[2]}};
  FORMATION_getBothZoneTargets(1, 1, at);
  const bool flip = ball[2] < 0.0f;
  const int endDirection = ball[2] >= 0.0f ? 1 : 0;  // the side whose goal is at the penalty end
  // At most six per side, and fewer for short teams: 11 players allow 6, 9 allow 5. A value
  // lowered by side 0 also limits side 1.
  int n = 6;
  for (int side = 0; side < MATCH_SIDES; ++side) {
    const TeamRecord& t = g_teams[side];
    const int count = t.playerCount > TEAM_PLAYERS ? TEAM_PLAYERS : t.playerCount;
    if (count - 4 < n) n = count - 4;
    // With fewer than four players the function stops, and this side and any after it keep their
    // grid targets.
    if (n < 0) return;
    std::int32_t keys[TEAM_PLAYERS], entries[TEAM_PLAYERS];
    int m = 0;
    for (int k = 1; k < count; ++k, ++m) {
      const auto z = static_cast<std::int32_t>(g_shape[side][k][2]);
      // The sign makes a larger key mean nearer the penalty end, whichever end that is.
      keys[m] = flip ? -z : z;
      entries[m] = k;
    }
    SORT_shellInts(m, keys, entries);
    std::int32_t xs[TEAM_PLAYERS], chosen[TEAM_PLAYERS];
    for (int i = 0; i < n && i < m; ++i) {
      xs[i] = static_cast<std::int32_t>(g_shape[side][entries[i]][0]);
      chosen[i] = entries[i];
    }
    const int take = n < m ? n : m;
    // The chosen players are sorted again by x, so the points are handed out by their order across
    // the pitch and not by depth.
    SORT_shellInts(take, xs, chosen);
    const int first = t.direction == endDirection ? 0 : 6;
    for (int i = 0; i < take; ++i) {
      const float* p = kPenaltyPoints[first + i];
      set3(g_shape[side][chosen[i]], p[0], flip ? -p[1] : p[1]);
    }
    penaltyCorrections(side, flip ? -1.0f : 1.0f);
  }
}

// Rescales the side's depths linearly: the outfield player nearest his own goal goes to deep, the
// far end of the range to front, and x stays. It works on the shape already written, so the blend
// must come first.
void FORMATION_dropOff(int side) {
  if (!validSide(side)) return;
  const TeamRecord& t = g_teams[side];
  const int count = t.playerCount > TEAM_PLAYERS ? TEAM_PLAYERS : t.playerCount;
  if (count < 2) return;
  // Starting from 0 keeps the halfway line within the range, even if the whole team stands in one
  // half.
  float zmin = 0.0f, zmax = 0.0f;
  for (int k = 1; k < count; ++k) {
    zmin = std::fmin(zmin, g_shape[side][k][2]);
    zmax = std::fmax(zmax, g_shape[side][k][2]);
  }
  const float g = t.direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength;
  const float m = static_cast<float>(TEAM_getMentality(side));
  const float third = g_pitch.length / 6.0f;
  // With the goal at 2400, a length of 4800 and mentality 2, deep is 2400 - 864 - 480 = 1056 and
  // front is -800; a player halfway through the range lands at 128.
  const float deep = g > 0.0f ? g - 864.0f - 240.0f * m : g + 864.0f + 240.0f * m;
  const float front = g > 0.0f ? -third : third;
  const float nearEnd = g > 0.0f ? zmax : zmin, farEnd = g > 0.0f ? zmin : zmax;
  const float span = farEnd - nearEnd;
  // Includes the keeper, who was left out of the range: standing behind the deepest outfield
  // player, he lands behind deep by the same scale.
  for (int k = 0; k < count; ++k) {
    float& z = g_shape[side][k][2];
    z = span == 0.0f ? deep : deep + (z - nearEnd) / span * (front - deep);
  }
}

// Recomputes the targets of both sides for the phase. Outside kick-offs and shoot-outs it returns
// early unless a reference has moved, the attacking side has changed or force is set.
void FORMATION_updateTeamShape(std::int32_t phase, bool force) {
  // Saved before the calls below can change it; the comparison further down depends on the old
  // value.
  const int attackingBefore = g_attackingSide;
  FORMATION_updateReferencePoints(phase);
  FORMATION_updateAttackingSide(phase);
  const int restart = restartSide();
  const float hw = g_pitch.halfWidth;

  if (phase == 0) {
    for (int s = 0; s < MATCH_SIDES; ++s) {
      const int at = s == restart ? BLOCK_KICKOFF_OWN : BLOCK_KICKOFF_OTHER;
      for (int k = 0; k < TEAM_PLAYERS; ++k)
        set3(g_shape[s][k], blockValue(g_sides[s].blocks[k][at]), blockValue(g_sides[s].blocks[k][at + 1]));
    }
    return;
  }
  if (phase == 6 || isShootOut()) {
    const float centre[2][3] = {{0, 0, 0}, {0, 0, 0}};
    // Both sides are sampled as if the ball were on the centre spot, side 0 from the attack grid
    // and side 1 from the defend grid, then halved towards the centre.
    FORMATION_getBothZoneTargets(0, 1, centre);
    for (int s = 0; s < MATCH_SIDES; ++s) {
      const TeamRecord& t = g_teams[s];
      for (int k = 0; k < t.playerCount && k < TEAM_PLAYERS; ++k) {
        float* e = g_shape[s][k];
        const PlayerRecord* p = t.players[k];
        if (p && p->role == 0) {
          set3(e, 0.0f, 0.0f);
          continue;
        }
        set3(e, clampAbs(e[0] * 0.5f, hw - kTouchMargin), e[2] * 0.5f);
      }
    }
    return;
  }
  const bool moved = AI_approxDistance(g_reference[0][0] - g_lastReference[0][0], g_reference[0][2] - g_lastReference[0][2]) >
                         kMoveThreshold ||
                     AI_approxDistance(g_reference[1][0] - g_lastReference[1][0], g_reference[1][2] - g_lastReference[1][2]) >
                         kMoveThreshold;
  if (!moved && g_attackingSide == attackingBefore && !force) return;

  // Stored just when the shape is recomputed; storing it on each call would let a slowly moving
  // ball escape the threshold for good.
  std::memcpy(g_lastReference, g_reference, sizeof g_reference);
  const bool tracking = phase == 9 && !ai::ballHeldByKeeper();
  const float* ball = ai::ballPosition();
  for (int s = 0; s < MATCH_SIDES; ++s) {
    const float aim = s == g_attackingSide ? 1.0f : 0.0f;
    // The keeper's slot switches at once and takes no part in the gradual change below.
    g_weights[s * TEAM_PLAYERS] = aim;
    const TeamRecord& t = g_teams[s];
    for (int j = 1; j < TEAM_PLAYERS; ++j) {
      float& w = g_weights[s * TEAM_PLAYERS + j];
      const PlayerRecord* p = j < t.playerCount ? t.players[j] : nullptr;
      if (tracking && p) {
        const float d = distance2(PLAYER_getPosition(p), ball);
        // The nearer the ball, the faster a player changes over: within 100 units at once, at 400
        // by a quarter of the remaining gap per recomputation, so from 0 towards 1 he goes to
        // 0.25, then 0.4375.
        float f = d > 0.0f ? 100.0f / d : 1.0f;
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        w = (1.0f - f) * w + f * aim;
      } else {
        w = aim;
      }
    }
  }
  // Writes the shape for both sides; the cases below overwrite or rescale it and so must come
  // after.
  FORMATION_blendZoneTargets(g_weights, g_reference);

  switch (phase) {
    case 1: {
      // Both grids are sampled where the ball left the pitch, or at the ball when that point is
      // not known. This replaces the blend with pure attack for the restart side and pure defend
      // for the other.
      const float* spot = ai::ballOutOfPlayPoint();
      const float at[3] = {spot ? spot[0] : ball[0], 0.0f, spot ? spot[2] : ball[2]};
      FORMATION_getZoneTargets(0, restart, at, g_shape[restart]);
      FORMATION_getZoneTargets(1, 1 - restart, at, g_shape[1 - restart]);
      for (auto& side : g_shape)
        for (float* e : side) e[0] = clampAbs(e[0], hw - kTouchMargin);
      break;
    }
    case 2: {
      const float c = cornerSign();
      for (int s = 0; s < MATCH_SIDES; ++s) {
        const int at = s == restart ? BLOCK_CORNER_OWN : BLOCK_CORNER_DEFEND;
        for (int k = 0; k < TEAM_PLAYERS; ++k)
          set3(g_shape[s][k], c * blockValue(g_sides[s].blocks[k][at]), blockValue(g_sides[s].blocks[k][at + 1]));
      }
      break;
    }
    case 4:
      FORMATION_setPenaltyTargets();
      break;
    case 9: {
      const int defending = 1 - g_attackingSide;
      // Asked of the side without the ball alone, and in phase 9 alone.
      if (IDCPOS_shouldDropOff(defending)) FORMATION_dropOff(defending);
      break;
    }
    default:
      break;
  }
}

// --- Kick-offs, prediction and retreat --------------------------------------------------

void FORMATION_findKickoffPair(const TeamRecord* team, PlayerRecord** taker, PlayerRecord** partner) {
  PlayerRecord* best[2] = {nullptr, nullptr};
  float bestD[2] = {0.0f, 0.0f};
  if (team)
    for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) {
      PlayerRecord* p = team->players[i];
      const std::int8_t* b = playerBlock(p);
      if (!b) continue;
      const float x = blockValue(b[BLOCK_KICKOFF_OWN]), z = blockValue(b[BLOCK_KICKOFF_OWN + 1]);
      // Squared distance from the centre spot suffices for ranking, so no root is taken.
      const float d = x * x + z * z;
      if (!best[0] || d < bestD[0]) {
        // The former best moves down to second place first; overwriting it directly would lose the
        // partner. On equal distances the earlier player stays ahead.
        best[1] = best[0];
        bestD[1] = bestD[0];
        best[0] = p;
        bestD[0] = d;
      } else if (!best[1] || d < bestD[1]) {
        best[1] = p;
        bestD[1] = d;
      }
    }
  // Either output may be left out. A team with fewer than two usable players gives null for what
  // is absent.
  if (taker) *taker = best[0];
  if (partner) *partner = best[1];
}

// Can be null, which is why callers here fall back to the ball's position.
const float* FORMATION_getPredictedBallState() { return ai::ballPredictedPoint(); }

// Picks a point at a limited distance along the line to the goal the player's side attacks, bent
// partly towards the ball. Headings are in turns.
bool FORMATION_computeRetreatPoint(const PlayerRecord* player, std::int32_t kind, float out[3]) {
  const float* at = PLAYER_getPosition(player);
  const TeamRecord* t = player ? player->team : nullptr;
  const float goalZ = t && t->direction == 0 ? g_pitch.halfLength : -g_pitch.halfLength;
  const float toGoal = AI_approxDistance(0.0f - at[0], goalZ - at[2]);
  const float e = MATH_atan2Rev(0.0f - at[0], goalZ - at[2]);
  auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
  float distance;
  if (kind == 3) {
    distance = clamp(0.2f * toGoal, 64.0f, 256.0f);
  } else {
    static const float kFactor[3] = {0.3f, 0.25f, 0.2f};
    const float f = kFactor[kind >= 0 && kind < 3 ? kind : 0];
    // For kind 0 with the ball 1000 away and the goal 2000 away, a is 300 and o is 600, and the
    // shorter one is used.
    const float a = clamp(f * distance2(at, ai::ballPosition()), 256.0f, 960.0f);
    const float o = clamp(0.3f * toGoal, 160.0f, 960.0f);
    distance = a < o ? a : o;
  }
  auto wrap = [](float h) {
    h = std::fmod(h, 1.0f);
    if (h >= 0.5f) h -= 1.0f;
    if (h < -0.5f) h += 1.0f;
    return h;
  };
  float h = wrap(PLAYER_getHeadingToBall(player) - e);
  // A ball more than a quarter turn off the goal line is folded to the front on the same side: 0.4
  // becomes 0.1. The bend therefore stays within 0.35 * 0.25 of a turn.
  if (std::fabs(h) > 0.25f) h = (h > 0.0f ? 0.5f : -0.5f) - h;
  const float heading = wrap(e + 0.35f * h);
  const Vec3 from{at[0], at[1], at[2]};
  Vec3 to{};
  MATH_pointAlongHeading(&from, distance, heading, &to);
  set3(out, to.x, to.z);
  return true;
}

PlayerRecord* AI_getBallOrRestartPlayer() {
  // The owner comes first. In phase 9 a ball without an owner gives null, even if a restart taker
  // is still recorded.
  if (PlayerRecord* owner = ai::ballOwner()) return owner;
  return g_matchState.phase != 9 ? g_matchState.restartTaker : nullptr;
}
