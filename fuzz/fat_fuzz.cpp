// The archive index from untrusted bytes: it loads or is refused, and a loaded
// index gives names and entries that are consistent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/big.h"
#include "platform/memory.h"
#include "platform/print.h"

// Aborts if a loaded index breaks a rule; a refused load is a normal result and returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    PRINT_setChannel(PRINT_ALERT, false);
    PRINT_setChannel(PRINT_FILE, false);
    return MEM_initDefault() != 0;
  }();
  if (!ready) std::abort();
  // Sized to the input, so a read past its end leaves the allocation.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);

  System::FAT fat;
  if (fat.load(copy.get(), size)) {
    for (int i = 0; i < fat.archiveCount(); ++i) {
      const char* name = fat.archiveName(i);
      // The name's NUL must also lie in the copy: with size 100, a NUL at offset 99 passes and one
      // at 100 aborts.
      if (!name || name < reinterpret_cast<const char*>(copy.get()) ||
          name + std::strlen(name) >= reinterpret_cast<const char*>(copy.get()) + size)
        std::abort();
    }
    for (int i = 0; i < fat.entryCount() && i < 1000; ++i) {
      const FatEntry* e = fat.entryAt(i);
      if (e->archive >= fat.archiveCount()) std::abort();
    }
  }
  // Outside the if, so these lookups also run after a refused load.
  fat.find("match.ini");
  fat.find("");
  fat.archiveName(0);
  return 0;
}
