/*
 * Checks icon choices against two binary tables: one gives a permission byte for each icon and
 * column, the other lists the pairs and triples of column and icon that belong together in a
 * formation. The table bytes are set first, then ParsePermissions and SelectFormation copy what
 * they need out of them. SetSlot describes the line-up, and BuildCombinations keeps the relation
 * entries that it fulfils. The Get methods read that result, which stays as it was until the next
 * build or Release.
 */
#include "teamai/tacicon_check.h"

#include <cstring>
#include <memory>

#include "platform/print.h"
#include "platform/wstr.h"
#include "teamai/formation.h"
#include "teamai/tacicon_data.h"

namespace AI {

namespace {

std::unique_ptr<TacticsIconDataCheck> g_instance;

// Written with a subtraction because offset + length could wrap round; offset <= size is tested
// first, so size - offset cannot.
bool fits(std::size_t size, std::size_t offset, std::size_t length) {
  return offset <= size && length <= size - offset;
}
std::int32_t le32(const std::uint8_t* p) { return static_cast<std::int32_t>(BYTES_readLE(p, 4)); }

const char* formationNameOf(std::int32_t formationId) {
  const char* name = formationId >= 0 && formationId < FORMATION_nameCount() ? FORMATION_getName(formationId) : nullptr;
  return name ? name : "";
}

}  // namespace

TacticsIconDataCheck* TacticsIconDataCheck::Instance() {
  if (!g_instance) g_instance = std::make_unique<TacticsIconDataCheck>();
  return g_instance.get();
}

// Pointers from Instance are dead after this; the next Instance call makes a new object without
// tables or slots.
void TacticsIconDataCheck::Destroy() {
  if (g_instance) g_instance->Release();
  g_instance.reset();
}

void TacticsIconDataCheck::LoadTables() {
  std::size_t relationsSize = 0, permissionsSize = 0;
  const std::uint8_t* relations = TACTICSICON_findMember(TACICON_RELATION_MEMBER, &relationsSize);
  const std::uint8_t* permissions = TACTICSICON_findMember(TACICON_PERMISSION_MEMBER, &permissionsSize);
  if (!relations || !permissions)
    PRINT_print(PRINT_FILE, "%s: the archive or a member of it is missing: no icon combinations\n", TACICON_ARCHIVE_NAME);
  SetTables(relations, relationsSize, permissions, permissionsSize);
}

// Keeps the pointers and copies nothing, so the bytes must outlive later ParsePermissions and
// SelectFormation calls. Records already parsed stay until those run again.
void TacticsIconDataCheck::SetTables(const std::uint8_t* relations, std::size_t relationsSize,
                                     const std::uint8_t* permissions, std::size_t permissionsSize) {
  relations_ = relations;
  relationsSize_ = relations ? relationsSize : 0;
  permissions_ = permissions;
  permissionsSize_ = permissions ? permissionsSize : 0;
}

bool TacticsIconDataCheck::ParsePermissions() {
  permRecords_.clear();
  if (!permissions_ || permissionsSize_ < static_cast<std::size_t>(TACICON_COUNT)) return true;
  // The count is a signed byte: 0xFF reads as -1, the loop does not run and no records result.
  const std::int32_t count = static_cast<std::int8_t>(permissions_[0]);
  std::size_t at = TACICON_COUNT;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int64_t icon = TACTICSICON_findToken(permissions_, permissionsSize_, at, "ICON", TACICON_TAG, TACICON_TAG);
    if (icon < 0 || !fits(permissionsSize_, static_cast<std::size_t>(icon), TACICON_TABLE)) {
      PRINT_print(PRINT_FILE, "%s: %d records counted, %d found: no permissions\n", TACICON_PERMISSION_MEMBER,
                  static_cast<int>(count), static_cast<int>(i));
      // All or nothing: with the list empty, IsPermitted answers 0 for any icon id.
      permRecords_.clear();
      return true;
    }
    std::array<std::uint8_t, TACICON_COLUMNS> row{};
    std::memcpy(row.data(), permissions_ + icon + TACICON_TAG, TACICON_COLUMNS);
    permRecords_.push_back(row);
    at = static_cast<std::size_t>(icon) + TACICON_TABLE;
  }
  return true;
}

void TacticsIconDataCheck::SelectFormation(const char* name) {
  pairs_.clear();
  triples_.clear();
  if (!relations_ || !name) return;
  const std::int64_t record = TACTICSICON_findToken(relations_, relationsSize_, 0, name, TACICON_NAME, TACICON_NAME);
  if (record < 0 || !fits(relationsSize_, static_cast<std::size_t>(record), TACICON_RELATION_HEADER)) {
    PRINT_print(PRINT_FILE, "%s: no record of the formation %s\n", TACICON_RELATION_MEMBER, name);
    return;
  }
  const std::uint8_t* p = relations_ + record;
  const std::int32_t pairs = static_cast<std::int8_t>(p[TACICON_NAME]);
  const std::int32_t triples = static_cast<std::int8_t>(p[TACICON_NAME + TACICON_COUNT]);
  // A negative count is taken as 0 here, since as size_t it would become huge; the test below then
  // refuses the record.
  const std::size_t length = TACICON_RELATION_HEADER + static_cast<std::size_t>(pairs < 0 ? 0 : pairs) * TACICON_PAIR_ENTRY +
                             static_cast<std::size_t>(triples < 0 ? 0 : triples) * TACICON_TRIPLE_ENTRY;
  if (pairs < 0 || triples < 0 || !fits(relationsSize_, static_cast<std::size_t>(record), length)) {
    PRINT_print(PRINT_FILE, "%s: the record of %s runs past the member\n", TACICON_RELATION_MEMBER, name);
    return;
  }
  const std::uint8_t* e = p + TACICON_RELATION_HEADER;
  // The members of the pairs come first, 8 bytes each, then those of the triples. With 2 pairs and
  // 1 triple, i runs from 0 to 6: 0 to 3 go to pairs_, 4 to 6 to triples_.
  for (std::int32_t i = 0; i < 2 * pairs + 3 * triples; ++i, e += 8) {
    Member m;
    m.column = le32(e);
    m.iconId = le32(e + 4);
    (i < 2 * pairs ? pairs_ : triples_).push_back(m);
  }
}

void TacticsIconDataCheck::SetSlot(int slot, std::int32_t position, const std::int32_t iconIds[4],
                                   std::int32_t formationId) {
  if (slot < 0 || slot >= SLOTS) return;
  Slot& s = slots_[slot];
  // The column follows the formation id given here, not the name SelectFormation was given, so a
  // change of formation needs the slots set again.
  s.column = TACTICSICON_getColumn(position, formationNameOf(formationId));
  for (int e = 0; e < 4; ++e) s.iconIds[e] = iconIds ? iconIds[e] : -1;
}

std::int32_t TacticsIconDataCheck::IsPermitted(std::int32_t position, std::int32_t iconId,
                                               std::int32_t formationId) const {
  if (position < 0 || position > 35 || iconId < 0 || iconId >= GetPermissionCount()) return 0;
  const std::int32_t column = TACTICSICON_getColumn(position, formationNameOf(formationId));
  if (column < 0) return 0;
  return permRecords_[static_cast<std::size_t>(iconId)][static_cast<std::size_t>(column)];
}

// A group of width members is kept only if the line-up holds all of them. The formed copy has the
// slot number in its column field: a wanted column 5 with icon 7, found in slot 2, becomes {2, 7}.
void TacticsIconDataCheck::Build(const std::vector<Member>& entries, int width, const Slot* slots,
                                 std::vector<Member>* out) {
  out->clear();
  for (std::size_t first = 0; first + static_cast<std::size_t>(width) <= entries.size(); first += width) {
    Member formed[3];
    bool all = true;
    for (int m = 0; m < width && all; ++m) {
      const Member& want = entries[first + static_cast<std::size_t>(m)];
      int slot = -1;
      // Only the first slot with the column counts; a second one in the same column is not asked
      // for the icon.
      for (int s = 0; s < SLOTS && slot < 0; ++s)
        if (slots[s].column == want.column) slot = s;
      // An unused icon place is -1 and must not match a relation entry whose id is -1.
      bool holds = false;
      if (slot >= 0)
        for (std::int32_t id : slots[slot].iconIds) holds = holds || (id != -1 && id == want.iconId);
      all = holds;
      formed[m].column = slot;
      formed[m].iconId = want.iconId;
    }
    if (all) out->insert(out->end(), formed, formed + width);
  }
}

void TacticsIconDataCheck::BuildCombinations() {
  Build(pairs_, 2, slots_, &formedPairs_);
  Build(triples_, 3, slots_, &formedTriples_);
}

std::int32_t TacticsIconDataCheck::Get(const std::vector<Member>& list, int width, std::int32_t index,
                                       std::int32_t member, bool slot) {
  // Without the member test, member 3 of triple 0 would read the first member of triple 1.
  if (index < 0 || member < 0 || member >= width) return -1;
  const std::size_t at = static_cast<std::size_t>(index) * static_cast<std::size_t>(width) + static_cast<std::size_t>(member);
  if (at >= list.size()) return -1;
  return slot ? list[at].column : list[at].iconId;
}

std::int32_t TacticsIconDataCheck::GetPairSlot(std::int32_t pair, std::int32_t member) const {
  return Get(formedPairs_, 2, pair, member, true);
}
std::int32_t TacticsIconDataCheck::GetPairIcon(std::int32_t pair, std::int32_t member) const {
  return Get(formedPairs_, 2, pair, member, false);
}
std::int32_t TacticsIconDataCheck::GetTripleSlot(std::int32_t triple, std::int32_t member) const {
  return Get(formedTriples_, 3, triple, member, true);
}
std::int32_t TacticsIconDataCheck::GetTripleIcon(std::int32_t triple, std::int32_t member) const {
  return Get(formedTriples_, 3, triple, member, false);
}

// Swapping with a temporary gives the memory back, which clear would not promise. The table
// pointers, the permission records and the slots stay, so SelectFormation can run again without a
// new load.
void TacticsIconDataCheck::Release() {
  std::vector<Member>().swap(pairs_);
  std::vector<Member>().swap(triples_);
  std::vector<Member>().swap(formedPairs_);
  std::vector<Member>().swap(formedTriples_);
}

}  // namespace AI
