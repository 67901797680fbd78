// Chant tables from untrusted files: only whole records inside the image are
// read, stems are cut at their field's end, records of unknown types and
// categories are skipped, and the lists a match builds from the table against
// a fixture roster stay within their 40 entries and point at kept records.
#include <cstdint>
#include <cstring>
#include <memory>

#include "audio/chants.h"
#include "match/roster.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!HEAP_get(0)) MEM_initDefault();
  if (size > (1u << 20)) return 0;
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < ROSTER_SLOTS; ++k) MATCHROSTER_getSide(s)->slots[k].playerId = 100 * s + k;
  CHANTS_setTable(copy.get(), static_cast<std::int32_t>(size));
  const int n = CHANTS_recordCount();
  if (n < 0 || static_cast<std::size_t>(n) * CHANTS_RECORD > size) __builtin_trap();
  for (int r = 0; r < n; ++r)
    if (std::strlen(CHANTS_recordStem(r)) > 11) __builtin_trap();
  // Keys of the first records as the teams and groups, so that lists fill.
  std::int32_t keys[4] = {1, 2, 3, 4};
  if (size >= 16) std::memcpy(keys, copy.get(), 16);
  CHANTS_buildLists(keys[0], keys[1], keys[2], keys[3], false);
  for (int s = 0; s < 2; ++s)
    for (int c = 0; c < CHANTS_CATEGORIES; ++c) {
      const int count = CHANTS_listCount(s, c);
      if (count < 0 || count > CHANTS_LIST) __builtin_trap();
      for (int i = 0; i < count; ++i)
        if (CHANTS_listEntry(s, c, i) < 0 || CHANTS_listEntry(s, c, i) >= n) __builtin_trap();
    }
  CHANTS_setTable(nullptr, 0);
  return 0;
}
