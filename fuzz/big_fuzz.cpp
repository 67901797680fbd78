// BIG archive directories from untrusted bytes: every look-up must stay inside
// the buffer and return only members that lie inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/big.h"
#include "platform/print.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = [] {
    PRINT_setChannel(PRINT_FILE, false);
    return true;
  }();
  (void)quiet;
  // An exact-size copy, so a read past the end is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const std::uint8_t* a = copy.get();

  BIG_kind(a, size);
  BIG_entryCount(a, size);
  std::uint32_t end = BIG_headerLength(a, size);
  if (end > size) std::abort();
  int number;
  std::uint32_t value;
  BIG_trailer(a, size, &number, &value);

  char name[256];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t offset, length;
    const char* entry = BIG_findEntry(a, size, nullptr, i, &offset, &length);
    if (!entry) break;
    if (std::uint64_t{offset} + length > size) std::abort();
    if (entry < reinterpret_cast<const char*>(a) || entry >= reinterpret_cast<const char*>(a) + end) std::abort();
    if (BIG_entryData(a, size, i) != a + offset) std::abort();
    if (BIG_entryName(a, size, i, name, sizeof name)) {
      // The same name finds an entry (the first of that name) inside the buffer.
      std::uint32_t o2, l2;
      if (!BIG_findEntry(a, size, name, 0, &o2, &l2) || std::uint64_t{o2} + l2 > size) std::abort();
    }
  }
  const void* slots[3];
  BIG_findList(a, size, "a,data\\cmn\\match.ini,", slots, 3);
  BIG_findOffset(a, size, "A");
  return 0;
}
