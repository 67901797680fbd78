// The sound library on the null output with the effect-module registry, the
// shipped interface bank (or none) and a stream pool, for the effect fuzz
// targets; posts every event of the registered interface with random
// parameters and runs tick passes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sfxmod_bytes.h"
#include "audio/sfxmod_module.h"
#include "audio/sfxmod_registry.h"
#include "audio/sfxmod_voice.h"
#include "audio/snd.h"
#include "audio/snd_output.h"
#include "platform/memory.h"
#include "port/audioout.h"

namespace sfxfuzz {

// A copy of bytes below 4 GB (the registry and the loader patch in place).
struct Low {
  std::uint8_t* p = nullptr;
  std::uint32_t size = 0;
  explicit Low(const std::vector<std::uint8_t>& b) : size(static_cast<std::uint32_t>(b.size())) {
    p = static_cast<std::uint8_t*>(MEM_alloc("sfx fuzz", static_cast<std::int32_t>(b.size() + 4), 0));
    if (!p) std::abort();
    std::memset(p, 0, b.size() + 4);
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
  }
  ~Low() { MEM_free(p); }
  Low(const Low&) = delete;
  Low& operator=(const Low&) = delete;
};

inline std::vector<std::uint8_t> shippedInterface() {
  std::vector<std::uint8_t> b;
  if (std::FILE* f = std::fopen(KOVA_GAME_DATA "/audio/effects.csi", "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  return b;
}

class Setup {
 public:
  Setup() {
    port::audioOutSelect(port::AudioDevice::Null);
    SND_resetForTest();
    SND_CONFIG c;
    SND_configDefaults(&c);
    c.outputRate = 22050;
    c.outputChannels = 1;
    SND_configApply(&c);
    if (!HEAP_get(0)) MEM_initDefault();
    SND_useAudioMutex();
    SFXMOD_createLock();
    SFXMOD_resetForTest();
    SFXMOD_setAllocator(&allocator_);
    heap_ = MEM_alloc("SND::heap", kHeap, 0);
    pool_ = MEM_alloc("Audio::SND-AEMS stream", kPool, 0);
    if (SND_init(heap_, kHeap, 0) != 0) std::abort();
    if (SFXMOD_initStreamPool(pool_, kPool, 2) < 0) std::abort();
  }
  ~Setup() {
    if (interface_) SFXMOD_removeInterface(interface_->p);
    delete interface_;
    SND_shutdown();
    MEM_free(pool_);
    MEM_free(heap_);
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  // Registers bytes as the interface bank: false when refused.
  bool addInterface(const std::vector<std::uint8_t>& bank) {
    interface_ = new Low(bank);
    SFXMOD_lock();
    const int r = SFXMOD_addInterface(interface_->p, interface_->size);
    SFXMOD_unlock();
    if (r < 0) {
      delete interface_;
      interface_ = nullptr;
    }
    return r == 0;
  }

  // Posts every event of the interface (and sets every variable) with
  // parameters from a generator seeded by seed; ends every posted instance.
  void postEverything(std::uint32_t seed) {
    if (!interface_) return;
    const std::uint8_t* bank = interface_->p;
    const std::uint32_t events = sfx::rd16(bank + 0x0C), variables = sfx::rd16(bank + 0x0E);
    std::vector<std::uint32_t> instances;
    for (std::uint32_t i = 0; i < events + variables; ++i) {
      const bool variable = i >= events;
      SfxHandle h;
      h.entry = variable ? sfx::rd32(bank + 0x1C) + 16 * (i - events) : sfx::rd32(bank + 0x18) + 12 * i;
      h.generation = sfx::rds32(sfx::at(h.entry) + (variable ? 12 : 8));
      std::int32_t params[8];
      for (std::int32_t& p : params) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<std::int32_t>(seed >> 8) - 0x400000;
      }
      SFXMOD_lock();
      std::uint32_t instance = 0;
      if (variable) SFXMOD_setVariable(&h, params);
      else if (SFXMOD_postEvent(&h, params, 1 + static_cast<int>(seed % 8), &instance) == 0) instances.push_back(instance);
      SFXMOD_unlock();
    }
    tick(10);
    for (std::uint32_t instance : instances) SFXMOD_endInstanceLocked(instance);
  }

  // Tick passes, with the control ticks and mixing between them.
  static void tick(int n) {
    std::vector<std::int16_t> out(441);
    for (int k = 0; k < n; ++k) {
      SND_runServices();
      SND_lock();
      SND_renderTicked(out.data(), 441);
      SND_unlock();
    }
  }

 private:
  static constexpr std::uint32_t kHeap = 0x40000, kPool = 0x30000;
  Audio::HeapModuleAllocator allocator_;
  void* heap_ = nullptr;
  void* pool_ = nullptr;
  Low* interface_ = nullptr;
};

}  // namespace sfxfuzz
