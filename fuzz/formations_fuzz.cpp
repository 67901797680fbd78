// Formation archives from untrusted files: the loader must stay inside the
// image and refuse what does not fit it whole; an archive that loads must be
// walkable by every lookup (names of the index, their one-player-fewer
// chains, the base-name list) and installable as a side's formation.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "match/records.h"
#include "match/services.h"
#include "teamai/formation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!FORMATION_loadIndex(data, size)) return 0;
  std::size_t sum = 0;
  for (int i = 0; i < FORMATION_indexCount(); ++i) {
    FormationRecord r = FORMATION_getIndexEntry(i);
    const char* name = reinterpret_cast<const char*>(r + FORMATION_REC_NAME);
    sum += std::strlen(name);
    if (FORMATION_findByName(name)) ++sum;
    for (int players = 11; players >= 7; --players)
      if (FORMATION_findByNameOffset(r, players)) ++sum;
    FormationVariant v{};
    if (FORMATION_variantOfRecord(r, 11, &v)) sum += static_cast<std::size_t>(v.slotCount);
    FORMATION_setTeamFormation(0, i);
  }
  for (const char* name : {"4_2_0N", "4_4_2", "4_4_2M1", "Win_4A", "x", ""})
    if (FORMATION_findByName(name)) ++sum;
  FORMATION_buildBaseNameList();
  for (int i = 0; i < FORMATION_baseNameCount(); ++i) sum += std::strlen(FORMATION_getBaseName(i));
  FORMATION_releaseIndex();
  return sum == 0xFFFFFFFF ? 1 : 0;
}
