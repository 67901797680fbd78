// Tactics-icon data from untrusted files: the input is read as each member of
// "tacicon.big" and as a debug icon file, and, when it is a BIG archive, as
// the archive itself through the match's and the checker's loaders. Every
// reader must stay inside the bytes and give whole runs or none.
#include <cstdint>
#include <cstring>

#include "teamai/tacicon_check.h"
#include "teamai/tacicon_data.h"

namespace {

std::size_t runs(const std::uint8_t* single, std::size_t singleSize, const std::uint8_t* multi,
                 std::size_t multiSize) {
  std::size_t sum = 0;
  TacticsIconSteps steps;
  for (std::int32_t id = -1; id < 6; ++id)
    for (std::int32_t column = 0; column < TACICON_COLUMNS; column += 3)
      if (AI::TacticsIconDataManager::ParsePositions(id, column, single, singleSize, &steps)) sum += steps.size();
  const std::int32_t ids[3] = {0, 1, 2}, columns[3] = {9, 19, 3};
  for (const char* name : {"4_4_2N", "4_D_2N", "3_5_2N"})
    for (std::int32_t count = 2; count <= 3; ++count)
      for (std::int32_t a = 0; a < count; ++a)
        if (AI::TacticsIconDataManager::ParseActions(name, ids[a], ids, columns, count, multi, multiSize, &steps))
          sum += steps.size();
  return sum;
}

std::size_t check(AI::TacticsIconDataCheck* c) {
  c->ParsePermissions();
  std::size_t sum = static_cast<std::size_t>(c->GetPermissionCount());
  for (std::int32_t p = 0; p < 36; p += 5) sum += static_cast<std::size_t>(c->IsPermitted(p, 1, -1));
  const std::int32_t ids[4] = {0, 1, 2, 3};
  for (int s = 0; s < AI::TacticsIconDataCheck::SLOTS; ++s) c->SetSlot(s, 2 + 3 * s, ids, -1);
  for (const char* name : {"4_4_2N", "4_D_2N"}) {
    c->SelectFormation(name);
    c->BuildCombinations();
    sum += static_cast<std::size_t>(c->GetPairCount() + c->GetTripleCount());
    for (std::int32_t i = 0; i < c->GetTripleCount(); ++i) sum += static_cast<std::size_t>(c->GetTripleSlot(i, 2));
  }
  c->Release();
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t sum = runs(data, size, data, size);
  AI::TacticsIconDataCheck members;
  members.SetTables(data, size, data, size);
  sum += check(&members);
  std::int32_t counts[4], positions[4][3], ids[4][3];
  if (AI::TACTICSICON_parseDebugData(data, size, counts, positions, ids)) sum += static_cast<std::size_t>(counts[0]);
  char name[16];
  if (AI::TACTICSICON_debugFormationName(data, size, name)) sum += std::strlen(name);
  // The input as the archive.
  TACTICSICON_setArchive(data, size);
  std::size_t singleSize = 0, multiSize = 0;
  const std::uint8_t* single = TACTICSICON_findMember(TACICON_SINGLE_MEMBER, &singleSize);
  const std::uint8_t* multi = TACTICSICON_findMember(TACICON_MULTI_MEMBER, &multiSize);
  sum += runs(single, singleSize, multi, multiSize);
  AI::TacticsIconDataCheck archive;
  archive.LoadTables();
  sum += check(&archive);
  TACTICSICON_setArchive(nullptr, 0);
  return sum == 0xFFFFFFFF ? 1 : 0;
}
