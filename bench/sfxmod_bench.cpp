// The effect modules' tick pass: 50 live instances of a class whose tick
// program has 20 steps (counters, shuffles, an envelope, arithmetic), run on
// the null output. Items are instances ticked, so the rate reads as
// instances per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sfxmod_module.h"
#include "audio/sfxmod_registry.h"
#include "audio/sfxbind.h"
#include "audio/snd.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "tools/sfxmod_compiler.h"

namespace {

// The steps pass values through shared records: sum and p are filled, read and then filled again,
// so the order of the steps matters. The limit of 50 matches the number of events posted below.
const char* const kModule = R"(
class busy limit=50
  param args 2
  record n counter min=0 max=9 step=1 enable=1
  record pick shuffle enable=one.a items=0,1,2,3,4,5
  record env envelope gate=one.a start=0 segments=100:1000,100:0 release=1
  record sum nary inputs=3
  record p pair a=3 b=4
  record one pair a=1 b=1
  program
    stepCounter n -> sum.in0
    shufflePick pick -> sum.in1
    envelope env -> sum.in2
    sumOf sum -> p.a
    firstParam args -> p.b
    add p -> sum.in0
    mul p -> sum.in1
    sub p -> sum.in2
    maxOf sum -> p.a
    min2 p -> p.b
  end
)";

void* newBlock(void*, std::uint32_t size, std::uint32_t) { return MEM_alloc("bench module", static_cast<std::int32_t>(size), 0); }

void BM_tickPass(benchmark::State& state) {
  port::audioOutSelect(port::AudioDevice::Null);
  SND_CONFIG c;
  SND_configDefaults(&c);
  c.outputRate = 22050;
  SND_configApply(&c);
  // The library may call this function several times with growing iteration counts, so the heap is
  // set up only if it is not there yet.
  if (!HEAP_get(0)) MEM_initDefault();
  SND_useAudioMutex();
  SFXMOD_createLock();
  // Static, so the registered address stays valid after this function returns.
  static Audio::HeapModuleAllocator allocator;
  SFXMOD_setAllocator(&allocator);
  void* heap = MEM_alloc("SND::heap", 0x40000, 0);
  std::vector<std::uint8_t> iface, module, stream;
  std::string error;
  if (SND_init(heap, 0x40000, 0) != 0 || !tools::compileSfxInterface("event busy\n", &iface, &error) ||
      !tools::compileSfxModule(kModule, ".", &module, &stream, &error)) {
    // A failed SND_init leaves error empty, hence the fixed text; a failed compile supplies its
    // own message.
    state.SkipWithError(error.empty() ? "the sound library did not start" : error.c_str());
    return;
  }
  // The compiled bytes are copied into a block whose address later identifies the interface to
  // SFXMOD_removeInterface.
  auto* bank = static_cast<std::uint8_t*>(MEM_alloc("bench interface", static_cast<std::int32_t>(iface.size()), 0));
  std::memcpy(bank, iface.data(), iface.size());
  SFXMOD_addInterface(bank, static_cast<std::uint32_t>(iface.size()));
  auto* file = static_cast<std::uint8_t*>(MEM_alloc("bench file", static_cast<std::int32_t>(module.size()), 0));
  std::memcpy(file, module.data(), module.size());
  const int id = SFXMOD_loadModule(file, static_cast<std::uint32_t>(module.size()), "", 0, newBlock);
  if (id < 0) {
    state.SkipWithError(SFXMOD_lastError());
    return;
  }
  SfxHandle h;
  // Resolved once; all 50 posts reuse the handle.
  SFXMOD_resolveEventLocked(&h, SfxNameKey{"busy", SFXBIND_BANK_ID, SFXBIND_hash("busy")});
  const std::int32_t params[2] = {5, 6};
  for (int i = 0; i < 50; ++i) {
    std::uint32_t instance = 0;
    SFXMOD_postEventLocked(&h, params, 2, &instance);
  }
  for (auto _ : state) {
    // The lock is taken and released on every pass, so its cost is part of the measured time.
    SND_lock();
    SND_moduleTickAll();
    SND_unlock();
  }
  // The live count is read once, after the loop and before the unload. With all 50 alive, 1,000
  // passes give 50,000 items.
  state.SetItemsProcessed(state.iterations() * SFXMOD_activeInstances());
  // Fetched while the id is still loaded, but freed only after the unload and the shutdown.
  std::uint8_t* resident = SFXMOD_moduleResident(id);
  SND_moduleUnload(id);
  SFXMOD_removeInterface(bank);
  SND_shutdown();
  MEM_free(resident);
  MEM_free(file);
  MEM_free(bank);
  MEM_free(heap);
}
BENCHMARK(BM_tickPass);

}  // namespace

BENCHMARK_MAIN();
