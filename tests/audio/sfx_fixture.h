// The sound library on the clocked output with the effect-module registry
// over the audio mutex, and helpers that compile effect sources with the
// module compiler (samples from data-src/audio) and drive them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/sfxbind.h"
#include "audio/sfxmod_module.h"
#include "audio/sfxmod_registry.h"
#include "audio/sfxmod_voice.h"
#include "audio/snd.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "tools/fileutil.h"
#include "tools/sfxmod_compiler.h"

namespace sfxtest {

inline std::string sourceFolder() { return std::string(KOVA_TEST_DATA) + "/../../data-src/audio"; }

// What listener nodes heard, by the slot in their user data.
struct Heard {
  int calls = 0;
  std::vector<std::int32_t> words;
};
// These slots are shared by the whole process and outlive a test, so a test clears the ones it
// uses before it adds its nodes.
inline Heard g_heard[8];
inline void hear(std::uint32_t, const std::int32_t* w, int n, std::uint32_t user) {
  // The remainder keeps the index inside the array; user data 3 and 11 would share slot 3.
  Heard& h = g_heard[user % 8];
  ++h.calls;
  // Each call replaces the words of the one before, so a test sees the total count but just the
  // latest words.
  h.words.assign(w, w + n);
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // The heap and the file system are set up when absent and are not taken down in TearDown, so
    // later tests in the process reuse them.
    if (!HEAP_get(0)) MEM_initDefault();
    if (!FILESYS_initialised()) FILESYS_init(0, 0);  // stream sections are read from files
    // The process id keeps test processes that run side by side from writing to each other's
    // files.
    const std::string stem = ::testing::TempDir() + "sfx_test_" + std::to_string(::getpid());
    wav_ = stem + ".wav";
    ast_ = stem + ".ast";
    port::audioOutSelect(port::AudioDevice::Clocked, wav_);
    SND_resetForTest();
    SND_CONFIG c;
    SND_configDefaults(&c);
    // One channel at 22050 Hz makes an advance of 20 ms 441 samples, and lets samples() read the
    // file without separating channels.
    c.outputRate = 22050;
    c.outputChannels = 1;
    SND_configApply(&c);
    SND_useAudioMutex();
    SFXMOD_createLock();
    SFXMOD_resetForTest();
    SFXMOD_setAllocator(&allocator_);
    SFXBIND_resetHandles();
    heap_ = low(0x40000);
    ASSERT_EQ(SND_init(heap_, 0x40000, 0), 0);
  }
  void TearDown() override {
    // Modules, hook-ups and interface banks go before the blocks are freed, because the library's
    // heap, the bank copies and the listener nodes live in those blocks.
    for (int id : modules_) SND_moduleUnload(id);
    SFXMOD_unloadHookups();
    for (void* bank : interfaces_) SFXMOD_removeInterface(bank);
    SND_shutdown();
    for (void* p : blocks_) MEM_free(p);
    port::audioOutSelect(port::AudioDevice::Null);
    SND_resetForTest();
    std::remove(wav_.c_str());
    std::remove(ast_.c_str());
  }

  // A zeroed block below 4 GB, freed after the library stops.
  std::uint8_t* low(std::size_t bytes) {
    auto* p = static_cast<std::uint8_t*>(MEM_alloc("sfx test", static_cast<std::int32_t>(bytes), 0));
    std::memset(p, 0, bytes);
    blocks_.push_back(p);
    return p;
  }
  std::uint8_t* lowCopy(const std::vector<std::uint8_t>& b) {
    // The four spare bytes give even an empty vector a block of its own.
    std::uint8_t* p = low(b.size() + 4);
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
    return p;
  }

  void addInterface(const std::string& text) {
    std::vector<std::uint8_t> b;
    std::string error;
    ASSERT_TRUE(tools::compileSfxInterface(text, &b, &error)) << error;
    std::uint8_t* p = lowCopy(b);
    ASSERT_EQ(SFXMOD_addInterface(p, static_cast<std::uint32_t>(b.size())), 0) << SFXMOD_lastError();
    // Reached after a successful registration, so TearDown removes no bank that was refused.
    interfaces_.push_back(p);
  }
  std::vector<std::uint8_t> compile(const std::string& text) {
    std::vector<std::uint8_t> module, stream;
    std::string error;
    // EXPECT is used because the fatal ASSERT forms cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(tools::compileSfxModule(text, sourceFolder(), &module, &stream, &error)) << error;
    if (!stream.empty()) {
      // There is one stream file per fixture, so a second module with stream data overwrites that
      // of the first.
      EXPECT_TRUE(tools::writeFile(ast_, stream, &error)) << error;
    }
    return module;
  }
  static void* newBlock(void*, std::uint32_t size, std::uint32_t) {
    return MEM_alloc("sfx module", static_cast<std::int32_t>(size), 0);
  }
  // Loads a compiled module; the resident block is freed with the fixture.
  int load(const std::vector<std::uint8_t>& module, SfxModuleAllocate allocate = newBlock) {
    std::uint8_t* file = lowCopy(module);
    const int id = SFXMOD_loadModule(file, static_cast<std::uint32_t>(module.size()), ast_.c_str(), 0, allocate);
    if (id >= 0) {
      modules_.push_back(id);
      // An allocator may hand back the file block itself, which lowCopy has already listed;
      // listing it again would free it twice.
      if (SFXMOD_moduleResident(id) != file) blocks_.push_back(SFXMOD_moduleResident(id));
    }
    return id;
  }
  int loadText(const std::string& text) { return load(compile(text)); }

  static SfxNameKey key(const char* name) { return {name, SFXBIND_BANK_ID, SFXBIND_hash(name)}; }
  std::uint32_t post(const char* name, std::vector<std::int32_t> params = {}) {
    SfxHandle h;
    std::uint32_t instance = 0;
    EXPECT_EQ(SFXMOD_resolveEventLocked(&h, key(name)), 0) << name;
    EXPECT_EQ(SFXMOD_postEventLocked(&h, params.data(), static_cast<int>(params.size()), &instance), 0);
    return instance;
  }
  void set(const char* name, std::int32_t value) {
    SfxHandle h;
    ASSERT_EQ(SFXMOD_resolveVariableLocked(&h, key(name)), 0) << name;
    ASSERT_EQ(SFXMOD_setVariableLocked(&h, &value), 0);
  }
  static void advance(std::uint32_t ms) { SND_clockedAdvance(ms); }

  // Every sample written so far (the library stops).
  std::vector<int> samples() {
    for (int id : modules_) SND_moduleUnload(id);
    // Emptied so that TearDown does not unload the same ids again.
    modules_.clear();
    SND_shutdown();
    std::ifstream in(wav_, std::ios::binary);
    std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int> s;
    // Skips the 44-byte WAV header and joins each pair low byte first; bytes 00 80 give 0x8000,
    // which the cast turns into -32768. A missing or shorter file gives no samples.
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
    return s;
  }

  Audio::HeapModuleAllocator allocator_;
  std::string wav_, ast_;
  void* heap_ = nullptr;
  std::vector<void*> blocks_, interfaces_;
  std::vector<int> modules_;
};

}  // namespace sfxtest
