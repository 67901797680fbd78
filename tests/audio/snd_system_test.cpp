// Ten seconds of 32 voices mixed into memory: nothing is allocated from the
// platform while mixing, no sample leaves 16 bits, and two runs agree.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/snd_voice.h"
#include "platform/memory.h"
#include "snd_fixture.h"

namespace {
// Allocations count only while this is set, so what the test framework and the set-up allocate
// stays out of the total.
std::atomic<bool> g_counting{false};
std::atomic<int> g_platformAllocs{0};
// malloc may return null for 0 bytes, which would look like a failure here, so a request of 0
// becomes 1.
void* countedAlloc(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_platformAllocs.fetch_add(1);
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

// The counting hook on the run-time allocator (every new of the test program).
void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return countedAlloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return countedAlloc(n);
  } catch (...) {
    return nullptr;
  }
}
// The new forms above take their memory from malloc, so each delete form hands it back to
// std::free. Deletes are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Installed as the first and the third memory hook, so a MEM_alloc and a MEM_free add one each.
void countMem(const MemHookRecord*) {
  if (g_counting.load(std::memory_order_relaxed)) g_platformAllocs.fetch_add(1);
}

struct RunResult {
  std::uint64_t hash = 1469598103934665603ull;
  int peak = 0;
  int clipped = 0;
  int allocations = 0;
};

// 32 looping voices at mixed pitches and pans on four outputs; ramps, pitch
// changes and restarts along the way.
RunResult run(int quality) {
  SndSettings s = sndtest::settings(22050, 4, 32);
  s.resamplerQuality = static_cast<std::uint8_t>(quality);
  s.randomSeed = 17;
  sndtest::Core core(s);
  RunResult r;
  // A core that fails to start leaves the peak at 0, so the caller's peak check fails instead of
  // two equal empty hashes passing.
  if (core.result() != 0) return r;
  std::vector<std::int16_t> wave(5000);
  for (int i = 0; i < 5000; ++i)
    wave[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i * 37 % 2001) - 1000);
  std::vector<int> handles;
  // Every value stays in range up to k = 31: the rate peaks at 33025 (k = 22), the loop runs from
  // 131 to 4527 inside the 5000 samples, and the pitch factor is 8155, just under twice the unity
  // of 4096. The azimuth 63488 wraps to -2048 in 16 bits, the same angle.
  auto start = [&](int k) {
    SndLayerStart p = sndtest::pcm(wave);
    p.sampleRate = static_cast<std::uint16_t>(11025 + 1000 * (k % 23));
    p.loopStart = 100 + k;
    p.loopEnd = 4000 + 17 * k;
    p.pitchFactor = static_cast<std::uint16_t>(2048 + 197 * k);
    p.azimuth = static_cast<std::int16_t>(k * 2048);
    p.volume = static_cast<std::uint8_t>(60 + k);
    return SND_voiceStartLayer(p);
  };
  for (int k = 0; k < 32; ++k) handles.push_back(start(k));
  sndtest::TickedRender render;
  // Allocated before counting starts, as are the handles and the wave.
  std::vector<std::int16_t> block(441 * 4);
  MEM_setHooks(countMem, nullptr, countMem, nullptr);
  g_platformAllocs = 0;
  g_counting = true;
  for (int step = 0; step < 500; ++step) {  // 500 x 441 frames = 10 s
    int k = step % 32;
    if (step % 7 == 0) SND_voiceSetPitch(handles[static_cast<std::size_t>(k)], 1500 + 53 * step);
    if (step % 11 == 0) SND_voiceRampVolume(handles[static_cast<std::size_t>(k)], 20, step % 2 ? 20 : 120);
    // Ten restarts, at steps 49, 99 and so on to 499, happen while counting is on, so starting a
    // voice must not allocate either. The new handle replaces the stale one for later steps.
    if (step % 50 == 49) {
      SND_voiceStop(handles[static_cast<std::size_t>(k)]);
      handles[static_cast<std::size_t>(k)] = start(k);
    }
    render(block.data(), 441);
    for (std::int16_t v : block) {
      r.hash = (r.hash ^ static_cast<std::uint16_t>(v)) * 1099511628211ull;
      // The negation is done in int, so -32768 gives 32768 without overflow.
      int a = v < 0 ? -v : v;
      if (a > r.peak) r.peak = a;
      if (v == 32767 || v == -32768) ++r.clipped;
    }
  }
  g_counting = false;
  MEM_setHooks(nullptr, nullptr, nullptr, nullptr);
  r.allocations = g_platformAllocs;
  return r;
}

TEST(SndSystem, TenSecondsOf32VoicesMixWithoutPlatformAllocationAndRepeatExactly) {
  {  // the hooks see both allocators
    if (!HEAP_get(0)) MEM_initDefault();
    MEM_setHooks(countMem, nullptr, countMem, nullptr);
    g_platformAllocs = 0;
    g_counting = true;
    delete new int(1);
    MEM_free(MEM_alloc("test", 64, 0));
    g_counting = false;
    MEM_setHooks(nullptr, nullptr, nullptr, nullptr);
    // One for the new, one for MEM_alloc and one for MEM_free. Without this check, a count of 0
    // below could come from hooks that see nothing.
    ASSERT_EQ(g_platformAllocs, 3);
  }
  // Each run builds a new core with the same seed, so equal hashes mean that nothing carried over
  // from the run before.
  for (int quality : {25, 60}) {
    RunResult a = run(quality);
    RunResult b = run(quality);
    EXPECT_EQ(a.allocations, 0) << quality;
    EXPECT_GT(a.peak, 1000) << quality;  // the voices are heard
    EXPECT_EQ(a.clipped, 0) << quality;  // 32 voices of +-1000 stay inside 16 bits
    EXPECT_EQ(a.hash, b.hash) << quality;
  }
}

}  // namespace
