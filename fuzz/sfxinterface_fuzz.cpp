// A random interface bank: registered when its counts and names hold (or
// refused whole), then every event posted and every variable set, and the
// bank removed; handles into it go stale.
#include "sfx_fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  sfxfuzz::Setup setup;
  const std::vector<std::uint8_t> bank(data, data + size);
  if (!setup.addInterface(bank)) return 0;
  setup.postEverything(static_cast<std::uint32_t>(size));
  return 0;
}
