// A random hook-up file over the shipped interface: loaded when its records
// and names hold (or refused whole), every event posted, then unloaded.
#include "sfx_fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  sfxfuzz::Setup setup;
  if (!setup.addInterface(sfxfuzz::shippedInterface())) std::abort();
  sfxfuzz::Low file(std::vector<std::uint8_t>(data, data + size));
  if (SFXMOD_loadHookups(file.p, file.size) != 0) return 0;
  setup.postEverything(static_cast<std::uint32_t>(size));
  if (SFXMOD_unloadHookups() != 0) std::abort();
  return 0;
}
