// A random module bank over the shipped interface: loaded when it holds
// together (or refused whole), every event posted with random parameters,
// 100 tick passes on the null output, then unloaded. No step of a loaded tick
// program reads or writes outside its instance's data area.
#include "sfx_fuzz_core.h"

namespace {
void* newBlock(void*, std::uint32_t size, std::uint32_t) {
  return size < (1u << 22) ? MEM_alloc("sfx fuzz module", static_cast<std::int32_t>(size), 0) : nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 18) return 0;
  sfxfuzz::Setup setup;
  if (!setup.addInterface(sfxfuzz::shippedInterface())) std::abort();
  void* block = nullptr;
  int id;
  {
    sfxfuzz::Low file(std::vector<std::uint8_t>(data, data + size));
    id = SFXMOD_loadModule(file.p, file.size, "", 0, newBlock);
    if (id >= 0) block = SFXMOD_moduleResident(id);
  }
  if (id < 0) return 0;
  setup.postEverything(static_cast<std::uint32_t>(size) * 2654435761u);
  sfxfuzz::Setup::tick(100);
  if (SND_moduleUnload(id) != 0) std::abort();
  if (SFXMOD_activeInstances() != 0) std::abort();
  MEM_free(block);
  return 0;
}
