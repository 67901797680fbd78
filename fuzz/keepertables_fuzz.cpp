// Keeper tables from untrusted files: the reader must stay inside the image
// and refuse what does not fit it; tables that load must be walkable.
#include <cstdint>
#include <cstring>
#include <memory>

#include "actions/keeper_tables.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heap = MEM_initDefault() > 0;
  (void)heap;
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  KeeperTables::Tables* t = KeeperTables::Load(copy.get(), size);
  if (!t) return 0;
  std::size_t sum = 0;
  for (const KeeperTables::Slot& s : t->slots)
    for (int i = 0; i < s.count; ++i) sum += std::strlen(s.entries[i].clip) + std::strlen(s.entries[i].endPose);
  for (int i = 0; i < t->noChanceCount; ++i) t->FindNoChance(t->noChance[i].clip);
  for (int i = 0; i < t->freeSaveCount; ++i) sum += std::strlen(t->freeSaves[i].clip);
  KeeperTables::Release(t);
  return sum == 0xFFFFFFFF ? 1 : 0;
}
