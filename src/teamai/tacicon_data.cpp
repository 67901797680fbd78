/*
 * Finds scripted runs in the archive's members by searching for tags, and copies them into the
 * data manager's blocks, one block per direction. Init must come first, as it stores the counts,
 * positions and icon ids that Load works from. Load then fetches the members from the archive set
 * beforehand, and LoadFrom sends a block with one participant to the single-player reader and a
 * block with two or three to the combination reader. Both end in readSteps, which hands over a
 * whole run or none. The debug-file parser supplies the same three arrays that Init takes.
 */
#include "teamai/tacicon_data.h"

#include <bit>
#include <cstring>

#include "match/records.h"
#include "platform/big.h"
#include "platform/print.h"
#include "platform/wstr.h"
#include "teamai/teammanager.h"

namespace {

// Borrowed, not owned: the archive must stay in memory while it is set here and while pointers
// from TACTICSICON_findMember are in use.
const void* g_archive = nullptr;
std::size_t g_archiveSize = 0;

std::int32_t le32(const std::uint8_t* p) { return static_cast<std::int32_t>(BYTES_readLE(p, 4)); }
float leFloat(const std::uint8_t* p) { return std::bit_cast<float>(BYTES_readLE(p, 4)); }
// Signed, so a byte of 0x80 or more comes out negative, and the callers refuse it by testing the
// lower bound.
std::int32_t countByte(const std::uint8_t* p) { return static_cast<std::int8_t>(p[0]); }
bool fits(std::size_t size, std::size_t offset, std::size_t length) {
  return offset <= size && length <= size - offset;
}

void report(const char* member, const char* what) { PRINT_print(PRINT_FILE, "%s: %s\n", member, what); }

}  // namespace

bool TacticsIconStep::has(std::int32_t type) const { return find(type) != nullptr; }

// The first condition of the type wins. The pointer leads into this step's own vector and is lost
// when the conditions are reassigned.
const TacticsIconCondition* TacticsIconStep::find(std::int32_t type) const {
  for (const TacticsIconCondition& c : conditions)
    if (c.type == type) return &c;
  return nullptr;
}

// --- Positions and columns ------------------------------------------------------------

std::int32_t TACTICSICON_findPositionByName(const char* name) {
  // Only the known name's characters up to its first blank or null are compared, so a longer name
  // that begins with them matches as well, and the first match in table order wins. A name that
  // ends too early differs at its null, which stops the loop before anything behind it is read.
  if (!name) return -1;
  for (int i = 0; i < TACICON_POSITIONS; ++i) {
    const char* known = TACICON_POSITION_NAMES[i];
    bool match = true;
    for (int c = 0; c < TACICON_TAG; ++c) {
      if (known[c] == ' ' || known[c] == '\0') break;
      if (name[c] != known[c]) {
        match = false;
        break;
      }
    }
    if (match) return i;
  }
  return -1;
}

bool TACTICSICON_isAlternativeFormation(const char* formationName) {
  if (!formationName) return false;
  for (const char* name : TACICON_ALTERNATIVE_FORMATIONS)
    if (std::strcmp(name, formationName) == 0) return true;
  return false;
}

std::int32_t TACTICSICON_getColumn(std::int32_t position, const char* formationName) {
  if (position < 0 || position >= TACICON_POSITIONS) return -1;
  return TACTICSICON_isAlternativeFormation(formationName) ? TACICON_COLUMN_ALTERNATIVE[position]
                                                           : TACICON_COLUMN[position];
}

// The multi-player member files three formations under shorter names; others pass through
// unchanged. The result may be the argument itself, so it lives no longer than that.
// TACTICSICON_debugFormationName maps the other way and must be kept in step.
const char* TACTICSICON_multiName(const char* formationName) {
  if (!formationName) return "";
  if (std::strcmp(formationName, "4_1_2_1_2N") == 0) return "4_D_2N";
  if (std::strcmp(formationName, "4_1_2_1_2A") == 0) return "4_D_2A";
  if (std::strcmp(formationName, "4_1_2_1_2D") == 0) return "4_D_2D";
  return formationName;
}

void TACTICSICON_setArchive(const void* archive, std::size_t size) {
  g_archive = archive && size > 0 ? archive : nullptr;
  g_archiveSize = g_archive ? size : 0;
}

const std::uint8_t* TACTICSICON_findMember(const char* name, std::size_t* size) {
  *size = 0;
  // The size is already 0 at this point, so a caller that gets null also gets an empty length.
  if (!g_archive) return nullptr;
  std::uint32_t offset = 0, length = 0;
  if (!BIG_findEntry(g_archive, g_archiveSize, name, 0, &offset, &length)) return nullptr;
  *size = length;
  return static_cast<const std::uint8_t*>(g_archive) + offset;
}

// --- Token readers -----------------------------------------------------------------------

bool TACTICSICON_tokenMatches(const std::uint8_t* data, std::size_t size, std::size_t offset, const char* text,
                              int width) {
  if (!data || !text || !fits(size, offset, static_cast<std::size_t>(width))) return false;
  // A match is settled early by the end of the text or by a blank in the data, so padding is never
  // compared. The data "4_3 " therefore matches the text "4_3_3": three characters agree, then the
  // blank ends the test. A null byte in the data gets no such treatment and counts as a
  // difference.
  for (int i = 0; i < width; ++i) {
    if (text[i] == '\0') return true;
    const char c = static_cast<char>(data[offset + static_cast<std::size_t>(i)]);
    if (c == ' ') return true;
    if (c != text[i]) return false;
  }
  return true;
}

std::int64_t TACTICSICON_findToken(const std::uint8_t* data, std::size_t size, std::size_t from, const char* text,
                                   int width, int stride) {
  if (!data || stride <= 0) return -1;
  // Only offsets a whole number of strides away from the start are tried: from 4 with stride 4
  // these are 4, 8, 12, and a token at 10 is passed over. The start thus fixes the alignment of
  // the search.
  for (std::size_t at = from; fits(size, at, static_cast<std::size_t>(width)); at += static_cast<std::size_t>(stride))
    if (TACTICSICON_tokenMatches(data, size, at, text, width)) return static_cast<std::int64_t>(at);
  return -1;
}

std::int64_t TACTICSICON_readStep(const std::uint8_t* data, std::size_t size, std::size_t offset,
                                  TacticsIconStep* out) {
  if (!fits(size, offset, TACICON_STEP_HEADER)) return -1;
  const std::uint8_t* p = data + offset;
  const std::size_t n = p[12];  // only the low byte of the count sizes the record
  const std::size_t length = TACICON_STEP_HEADER + n * TACICON_CONDITION;
  if (!fits(size, offset, length)) return -1;
  // The output is written only after both size checks, so a record cut short leaves the caller's
  // step untouched.
  out->x = leFloat(p);
  out->z = leFloat(p + 4);
  out->mode = le32(p + 8);
  out->conditions.assign(n, TacticsIconCondition{});
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* c = p + TACICON_STEP_HEADER + i * TACICON_CONDITION;
    TacticsIconCondition& k = out->conditions[i];
    k.type = le32(c);
    k.value = leFloat(c + 4);
    // For this type the same four bytes hold two signed 16-bit numbers instead of a float: 02 00
    // 01 00 gives partner column 2 and partner step 1. The value read above has no meaning of its
    // own then.
    if (k.type == TACICON_COND_PARTNER) {
      k.partnerColumn = static_cast<std::int16_t>(BYTES_readLE(c + 4, 2));
      k.partnerStep = static_cast<std::int16_t>(BYTES_readLE(c + 6, 2));
    }
  }
  return static_cast<std::int64_t>(offset + length);
}

namespace {

// n step items "PINT" + record from `from` on; false (and no steps) when one
// of them is not found whole.
bool readSteps(const std::uint8_t* data, std::size_t size, std::size_t from, std::int32_t n, const char* member,
               TacticsIconSteps* out) {
  out->clear();
  if (n < 1) {
    report(member, "a run without steps");
    return false;
  }
  // Built aside and moved to the output only when the last step has been read, so a failure part
  // way leaves the output empty.
  TacticsIconSteps steps(static_cast<std::size_t>(n));
  std::size_t at = from;
  for (TacticsIconStep& step : steps) {
    // The search moves by whole tags, so a start off the grid would miss later items. That is why
    // the end of each record is rounded up below: 45 becomes 48, while 48 stays.
    const std::int64_t tag = TACTICSICON_findToken(data, size, at, "PINT", TACICON_TAG, TACICON_TAG);
    const std::int64_t end = tag < 0 ? -1 : TACTICSICON_readStep(data, size, static_cast<std::size_t>(tag) + 4, &step);
    if (end < 0) {
      report(member, "a step lies past the end of the member");
      return false;
    }
    // The next item starts on the next 4-byte boundary.
    at = (static_cast<std::size_t>(end) + 3) & ~static_cast<std::size_t>(3);
  }
  *out = std::move(steps);
  return true;
}

// The offset of the n-th (1-based) token from `from` on; -1 when fewer exist.
std::int64_t findNth(const std::uint8_t* data, std::size_t size, std::size_t from, const char* tag, std::int32_t n) {
  std::int64_t at = -1;
  std::size_t next = from;
  // Each search resumes right behind the tag just found, so no record length has to be known. With
  // n below 1 the loop does not run and the result is -1.
  for (std::int32_t i = 0; i < n; ++i) {
    at = TACTICSICON_findToken(data, size, next, tag, TACICON_TAG, TACICON_TAG);
    if (at < 0) return -1;
    next = static_cast<std::size_t>(at) + TACICON_TAG;
  }
  return at;
}

}  // namespace

namespace AI {

namespace {
TacticsIconDataManager* g_managers[MATCH_SIDES] = {nullptr, nullptr};
}

// Returns 1 with steps, 0 when the icon has no run for the column, and -1 when a record is missing
// or damaged; LoadSingle treats the last two differently. The icon's table turns the column into
// the index of a run: for icon 2 and column 5 the third ICON record is taken, and if its byte for
// column 5 is 1, the second POSI behind that table is read.
std::int32_t TacticsIconDataManager::ReadPositions(std::int32_t iconId, std::int32_t column, const std::uint8_t* data,
                                                   std::size_t size, TacticsIconSteps* out) {
  out->clear();
  if (!data || iconId < 0 || column < 0 || column >= TACICON_COLUMNS) return -1;
  const std::int64_t icon = findNth(data, size, 0, "ICON", iconId + 1);
  if (icon < 0 || !fits(size, static_cast<std::size_t>(icon), TACICON_TABLE)) {
    report(TACICON_SINGLE_MEMBER, "no record of the icon");
    return -1;
  }
  const std::int32_t b = static_cast<std::int8_t>(data[icon + TACICON_TAG + column]);
  if (b < 0 || b >= TACICON_COLUMNS) return 0;  // the icon has no run for the column
  const std::int64_t posi = findNth(data, size, static_cast<std::size_t>(icon) + TACICON_TABLE, "POSI", b + 1);
  if (posi < 0 || !fits(size, static_cast<std::size_t>(posi), TACICON_TAG + TACICON_COUNT)) {
    report(TACICON_SINGLE_MEMBER, "no run record of the column");
    return -1;
  }
  return readSteps(data, size, static_cast<std::size_t>(posi) + TACICON_TAG + TACICON_COUNT,
                   countByte(data + posi + TACICON_TAG), TACICON_SINGLE_MEMBER, out)
             ? 1
             : -1;
}

bool TacticsIconDataManager::ParsePositions(std::int32_t iconId, std::int32_t column, const std::uint8_t* data,
                                            std::size_t size, TacticsIconSteps* out) {
  return ReadPositions(iconId, column, data, size, out) > 0;
}

// Narrows the search in four stages: the formation's name, the group for two or three players, the
// ICON record that fits the participants' columns, and in it the ACTI item of this participant's
// icon. The name is compared over its full width but sought in steps of one tag.
bool TacticsIconDataManager::ParseActions(const char* formationName, std::int32_t iconId,
                                          const std::int32_t iconIds[3], const std::int32_t columns[3],
                                          std::int32_t count, const std::uint8_t* data, std::size_t size,
                                          TacticsIconSteps* out) {
  out->clear();
  if (!data || !formationName || (count != 2 && count != 3)) return false;
  const std::int64_t name = TACTICSICON_findToken(data, size, 0, formationName, TACICON_NAME, TACICON_TAG);
  if (name < 0) {
    report(TACICON_MULTI_MEMBER, "no runs of the formation");
    return false;
  }
  const std::int64_t group = TACTICSICON_findToken(data, size, static_cast<std::size_t>(name) + TACICON_NAME,
                                                   count == 2 ? "DBLE" : "TRPL", TACICON_TAG, TACICON_TAG);
  if (group < 0) {
    report(TACICON_MULTI_MEMBER, "no group of the formation");
    return false;
  }
  std::size_t at = static_cast<std::size_t>(group) + TACICON_TAG;
  std::int64_t icon = -1;
  // Ends because each round starts behind the last ICON found, until one fits or the data runs
  // out.
  for (;;) {
    icon = TACTICSICON_findToken(data, size, at, "ICON", TACICON_TAG, TACICON_TAG);
    if (icon < 0 || !fits(size, static_cast<std::size_t>(icon), TACICON_TABLE)) {
      report(TACICON_MULTI_MEMBER, "no record of the combination");
      return false;
    }
    bool matches = true;
    for (std::int32_t p = 0; p < count && matches; ++p) {
      const std::int32_t c = columns[p];
      if (c < 0 || c >= TACICON_COLUMNS) {
        matches = false;
        break;
      }
      const std::int32_t b = static_cast<std::int8_t>(data[icon + TACICON_TAG + c]);
      bool held = false;
      // The byte may equal any icon id of the group, not just this participant's own. With ids 7
      // and 9 in columns 3 and 5, a record holding 9 at column 3 and 7 at column 5 fits too. The
      // test for b >= 0 keeps an empty table place from matching an unset id of -1.
      for (std::int32_t q = 0; q < count; ++q) held = held || (b >= 0 && b == iconIds[q]);
      matches = held;
    }
    if (matches) break;
    at = static_cast<std::size_t>(icon) + TACICON_TAG;
  }
  at = static_cast<std::size_t>(icon) + TACICON_TABLE;
  // Looks at no more than count + 2 items, so 4 for a pair and 5 for a triple. The first count
  // field of an item is the icon id it belongs to, the second its number of steps.
  for (std::int32_t met = 0; met < count + 2; ++met) {
    const std::int64_t acti = TACTICSICON_findToken(data, size, at, "ACTI", TACICON_TAG, TACICON_TAG);
    if (acti < 0 || !fits(size, static_cast<std::size_t>(acti), TACICON_TAG + 2 * TACICON_COUNT)) break;
    if (countByte(data + acti + TACICON_TAG) == iconId)
      return readSteps(data, size, static_cast<std::size_t>(acti) + TACICON_TAG + 2 * TACICON_COUNT,
                       countByte(data + acti + TACICON_TAG + TACICON_COUNT), TACICON_MULTI_MEMBER, out);
    at = static_cast<std::size_t>(acti) + TACICON_TAG;
  }
  report(TACICON_MULTI_MEMBER, "no run of the participant's icon");
  return false;
}

void TacticsIconDataManager::MarkUnused(TacticsIconBlock* block, int k) {
  block->position[k] = block->column[k] = block->iconId[k] = -1;
  block->player[k] = nullptr;
  block->steps[k].clear();
}

void TacticsIconDataManager::ClearBlock(TacticsIconBlock* block) {
  for (int k = 0; k < TACICON_PARTICIPANTS; ++k) MarkUnused(block, k);
}

// Players, columns and steps are left empty for LoadFrom to fill. The count is stored as given,
// but no more than three participants are copied.
void TacticsIconDataManager::Init(const std::int32_t counts[TACICON_ICONS],
                                  const std::int32_t positions[TACICON_ICONS][3],
                                  const std::int32_t iconIds[TACICON_ICONS][3]) {
  for (int j = 0; j < TACICON_ICONS; ++j) {
    TacticsIconBlock& b = blocks[j];
    ClearBlock(&b);
    b.count = counts[j];
    for (int k = 0; k < TACICON_PARTICIPANTS && k < b.count; ++k) {
      b.position[k] = positions[j][k];
      b.iconId[k] = iconIds[j][k];
    }
  }
}

namespace {
// The side's player (in team order, at most eleven) holding the position code.
PlayerRecord* playerAt(int side, std::int32_t position) {
  if (side < 0 || side >= MATCH_SIDES || position < 0) return nullptr;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i]->role == position) return t.players[i];
  return nullptr;
}
}  // namespace

void TacticsIconDataManager::LoadSingle(TacticsIconBlock* block, int side, const char* formation,
                                        const std::uint8_t* data, std::size_t size) {
  for (int k = 1; k < TACICON_PARTICIPANTS; ++k) MarkUnused(block, k);
  PlayerRecord* player = playerAt(side, block->position[0]);
  const std::int32_t column = TACTICSICON_getColumn(block->position[0], formation);
  // The participants are cleared but the count stays, unlike after the failed read below, which
  // also sets it to 0.
  if (!player || column < 0) {
    ClearBlock(block);
    return;
  }
  // A missing member or record clears the icon; a column the icon has no
  // run for leaves the player without steps.
  if (ReadPositions(block->iconId[0], column, data, size, &block->steps[0]) < 0) {
    ClearBlock(block);
    block->count = 0;
    return;
  }
  // Reached with an empty run too, when the icon has none for the column;
  // TacticsIconAction::CanRun then turns the player down.
  block->player[0] = player;
  block->column[0] = column;
}

void TacticsIconDataManager::LoadFormationSet(TacticsIconBlock* block, int, const char* formation,
                                              const std::int32_t columns[3], const std::uint8_t* data,
                                              std::size_t size) {
  const char* name = TACTICSICON_multiName(formation);
  // One participant without a run empties the whole icon, including steps already read for those
  // before him.
  for (int k = 0; k < block->count; ++k)
    if (!ParseActions(name, block->iconId[k], block->iconId, columns, block->count, data, size, &block->steps[k])) {
      // A missing member or record clears the icon.
      ClearBlock(block);
      block->count = 0;
      return;
    }
}

void TacticsIconDataManager::LoadFrom(int side, const char* formationName, const std::uint8_t* single,
                                      std::size_t singleSize, const std::uint8_t* multi, std::size_t multiSize) {
  for (TacticsIconBlock& b : blocks) {
    if (b.count == 1) {
      LoadSingle(&b, side, formationName, single, singleSize);
    } else if (b.count == 2 || b.count == 3) {
      // Kept apart from the block's columns because the combination is looked up by all its
      // columns. If a player is missing, the block gets -1 for him, but his column still goes into
      // the search and the others can have their runs. A position without a column makes the
      // search fail.
      std::int32_t columns[3] = {-1, -1, -1};
      for (int k = 0; k < b.count; ++k) {
        PlayerRecord* player = playerAt(side, b.position[k]);
        columns[k] = TACTICSICON_getColumn(b.position[k], formationName);
        if (player && columns[k] >= 0) {
          b.player[k] = player;
          b.column[k] = columns[k];
        } else {
          b.player[k] = nullptr;
          b.column[k] = -1;
        }
      }
      // Taken before the call, which sets the count to 0 when it fails.
      const bool pair = b.count == 2;
      LoadFormationSet(&b, side, formationName, columns, multi, multiSize);
      if (pair) MarkUnused(&b, 2);
    } else {
      ClearBlock(&b);
    }
  }
}

void TacticsIconDataManager::Load(int side) {
  std::size_t singleSize = 0, multiSize = 0;
  const std::uint8_t* single = TACTICSICON_findMember(TACICON_SINGLE_MEMBER, &singleSize);
  const std::uint8_t* multi = TACTICSICON_findMember(TACICON_MULTI_MEMBER, &multiSize);
  // Loading goes on regardless: the readers refuse a null member, so only the icons that depend on
  // it are emptied.
  if (!single || !multi) report(TACICON_ARCHIVE_NAME, "the archive or a member of it is missing: icons without runs");
  const char* formation = TEAM_getCurrentFormationName(side);
  LoadFrom(side, formation ? formation : "", single, singleSize, multi, multiSize);
}

// Gives back the memory of the steps only; counts, ids and player pointers stay in the blocks.
void TacticsIconDataManager::Free() {
  for (TacticsIconBlock& b : blocks)
    for (TacticsIconSteps& s : b.steps) TacticsIconSteps().swap(s);
}

TacticsIconDataManager* TACTICSICON_dataManager(int side) {
  return side >= 0 && side < MATCH_SIDES ? g_managers[side] : nullptr;
}

// Stores the pointer without taking ownership; a manager registered earlier is not freed.
void TACTICSICON_setDataManager(int side, TacticsIconDataManager* manager) {
  if (side >= 0 && side < MATCH_SIDES) g_managers[side] = manager;
}

bool TACTICSICON_parseDebugData(const std::uint8_t* data, std::size_t size, std::int32_t counts[TACICON_ICONS],
                                std::int32_t positions[TACICON_ICONS][3], std::int32_t iconIds[TACICON_ICONS][3]) {
  // Everything starts empty, so a direction that is absent or damaged simply has count 0, and the
  // result is still true.
  for (int j = 0; j < TACICON_ICONS; ++j) {
    counts[j] = 0;
    for (int k = 0; k < 3; ++k) positions[j][k] = iconIds[j][k] = -1;
  }
  if (!data || size < static_cast<std::size_t>(TACICON_NAME)) return false;
  static const char* const kTags[TACICON_ICONS] = {"UUUU", "RRRR", "DDDD", "LLLL"};
  for (int j = 0; j < TACICON_ICONS; ++j) {
    // Each tag is sought from just behind the formation name, so the directions may come in any
    // order in the file. The index in kTags decides which icon they fill.
    const std::int64_t tag = TACTICSICON_findToken(data, size, TACICON_NAME, kTags[j], TACICON_TAG, TACICON_TAG);
    if (tag < 0 || !fits(size, static_cast<std::size_t>(tag), TACICON_TAG + TACICON_COUNT)) continue;
    const std::int32_t c = countByte(data + tag + TACICON_TAG);
    const std::size_t first = static_cast<std::size_t>(tag) + TACICON_TAG + TACICON_COUNT;
    if (c < 0 || c > TACICON_PARTICIPANTS ||
        !fits(size, first, static_cast<std::size_t>(c) * TACICON_PARTICIPANT)) {
      report("tactics-icon debug file", "a direction record is cut short or counts too many participants");
      continue;
    }
    counts[j] = c;
    for (int k = 0; k < c; ++k) {
      const std::uint8_t* p = data + first + static_cast<std::size_t>(k) * TACICON_PARTICIPANT;
      char name[5] = {static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2]),
                      static_cast<char>(p[3]), '\0'};
      // An unknown name gives -1 and the participant still counts; the missing player and column
      // show up when the block is loaded.
      positions[j][k] = TACTICSICON_findPositionByName(name);
      iconIds[j][k] = countByte(p + 4);
    }
  }
  return true;
}

bool TACTICSICON_debugFormationName(const std::uint8_t* data, std::size_t size, char out[16]) {
  out[0] = '\0';
  if (!data || size < static_cast<std::size_t>(TACICON_NAME)) return false;
  int n = 0;
  while (n < TACICON_NAME && data[n] != ' ' && data[n] != '\0') {
    out[n] = static_cast<char>(data[n]);
    ++n;
  }
  out[n] = '\0';
  // Turns the short names back into the full ones. These are longer, 10 characters instead of 6,
  // and need 11 bytes of the caller's buffer with the null.
  if (std::strcmp(out, "4_D_2N") == 0) std::strcpy(out, "4_1_2_1_2N");
  if (std::strcmp(out, "4_D_2A") == 0) std::strcpy(out, "4_1_2_1_2A");
  if (std::strcmp(out, "4_D_2D") == 0) std::strcpy(out, "4_1_2_1_2D");
  return true;
}

}  // namespace AI
