/*
 * Checks the sound library's low-level helpers: its block heap, linked list, random generator,
 * fixed-point arithmetic and processor detection. The heap tests share a fixture that sets the
 * heap up on a fresh platform block and resets it before giving the block back. Heap, generator
 * and processor probe are library-wide state, so each test sets its own starting point, and the
 * probe is put back at the end. Expected values are mostly exact; tolerances appear where tables
 * or series approximate a function.
 */
#include "audio/snd_heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/dsp_resample.h"
#include "platform/memory.h"
#include "port/addr32.h"

namespace {

// Gives each test an empty 256 KB heap. The heap's entry table lies inside the same block as its
// data, growing down from the end while blocks fill upward.
class SndHeap : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kSize = 0x40000;
  void SetUp() override {
    if (!HEAP_get(0)) MEM_initDefault();
    block_ = static_cast<std::uint8_t*>(MEM_alloc("SND::heap", kSize, 0));
    ASSERT_NE(block_, nullptr);
    std::memset(block_, 0, kSize);
    SND_heapInit(block_, kSize);
  }
  void TearDown() override {
    SND_heapReset();
    MEM_free(block_);
  }
  // The address of the lowest table entry in use (the table grows down).
  std::uintptr_t lowestEntry() const {
    const SndHeapHeader* h = SND_heapHeader();
    // The count is minus the number of live blocks and an entry takes 8 bytes. One block gives
    // entryTable itself and three give entryTable - 16; an empty heap gives the address just past
    // the table's first entry.
    return h->entryTable + 8 * static_cast<std::intptr_t>(h->count + 1);
  }
  std::uint8_t* block_ = nullptr;
};

TEST_F(SndHeap, FreshHeapFillsToItsLimitWithoutTheTableTouchingTheLastBlock) {
  const SndHeapHeader* h = SND_heapHeader();
  EXPECT_EQ(h->arenaBase % 16, 0u);
  EXPECT_EQ(h->entryTable, port::toAddr32(block_ + kSize - 8));
  // For 262144 bytes the limit is 262097 and lowestFree is 262129.
  EXPECT_EQ(h->limit, static_cast<std::int32_t>(kSize) - 47);
  EXPECT_EQ(h->lowestFree, static_cast<std::int32_t>(kSize) - 15);
  EXPECT_EQ(h->count, 0);

  std::vector<std::uint8_t*> blocks;
  for (std::uint32_t size : {4000u, 16u}) {  // big blocks first, then fill the rest with small ones
    // Each size is requested until the heap returns null. The 16-byte pass then uses up what was
    // too small for another 4000, which brings data and table as close together as they can get.
    while (auto* p = static_cast<std::uint8_t*>(SND_heapAlloc(size))) {
      if (!blocks.empty()) {
        EXPECT_GT(p, blocks.back());  // first fit on an unfragmented heap: ascending
      }
      blocks.push_back(p);
      // The last block ends below the lowest table entry.
      ASSERT_LE(reinterpret_cast<std::uintptr_t>(p) + ((size + 15) & ~15u), lowestEntry()) << blocks.size();
    }
  }
  EXPECT_EQ(h->count, -static_cast<std::int32_t>(blocks.size()));
  EXPECT_EQ(SND_heapAlloc(16), nullptr);
  EXPECT_GE(SND_heapPeakUse(), 99);
  // Writing every block in full leaves the table intact: every block frees.
  for (auto* p : blocks) std::memset(p, 0xAB, 16);
  // Blocks are freed in the order they were allocated, lowest address first. The count and the
  // limit must both return to their fresh values, so no table entry may be left behind.
  for (auto* p : blocks) SND_heapFree(p);
  EXPECT_EQ(h->count, 0);
  EXPECT_EQ(h->limit, static_cast<std::int32_t>(kSize) - 47);
}

TEST_F(SndHeap, FreedMiddleBlockIsRefilledAtTheSameAddressAndBadFreesChangeNothing) {
  void* a = SND_heapAlloc(100);
  void* b = SND_heapAlloc(200);
  void* c = SND_heapAlloc(300);
  ASSERT_TRUE(a && b && c);
  SND_heapFree(b);
  // Sizes round up to multiples of 16, so 200 already occupied 208 bytes and the gap fits exactly.
  EXPECT_EQ(SND_heapAlloc(208), b);  // equal size after rounding
  SND_heapFree(b);
  EXPECT_EQ(SND_heapAlloc(1), b);  // smaller fits the gap too
  // The gap left after b is under 208 bytes, so 1000 bytes can only go above c.
  void* big = SND_heapAlloc(1000);
  EXPECT_GT(big, c);

  SndHeapHeader before = *SND_heapHeader();
  // The last 64 bytes hold eight table entries, enough to cover the four live blocks a, b, c and
  // big.
  std::vector<std::uint8_t> table(block_ + kSize - 64, block_ + kSize);
  int onStack = 0;
  // A free must match the start of a live block. No block starts at b + 16, so the header and the
  // table have to stay as they were.
  SND_heapFree(static_cast<std::uint8_t*>(b) + 16);  // inside a live block
  SND_heapFree(&onStack);                            // not in the heap at all
  SND_heapFree(block_);                              // below the arena
  SND_heapFree(nullptr);
  EXPECT_EQ(std::memcmp(&before, SND_heapHeader(), sizeof before), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(block_ + kSize - 64, block_ + kSize), table);
}

TEST_F(SndHeap, PeakUseRemembersTheHighWaterMark) {
  void* p = SND_heapAlloc(kSize / 2);
  ASSERT_NE(p, nullptr);
  int peak = SND_heapPeakUse();
  // Peak use is a percentage, so taking half the heap must show at least 50.
  EXPECT_GE(peak, 50);
  SND_heapFree(p);
  EXPECT_EQ(SND_heapPeakUse(), peak);
  SND_heapReset();
  // With no heap set up, peak use reads -10. The heap is then set up again so that TearDown finds
  // it as SetUp left it.
  EXPECT_EQ(SND_heapPeakUse(), -10);
  SND_heapInit(block_, kSize);
}

TEST(SndList, PushPopAndRemoveKeepBothEndsAndTheCount) {
  SndList list;
  SND_listInit(&list);
  SndNode n[4];
  SND_listPushBack(&list, &n[1]);
  SND_listPushFront(&list, &n[0]);
  SND_listPushBack(&list, &n[2]);
  SND_listPushBack(&list, &n[3]);
  EXPECT_EQ(list.count, 4);
  // The list is n0, n1, n2, n3 here. Removing n2 tests an inner node, and removing n3 tests the
  // tail, which must fall back to n1 with its next pointer cleared.
  SND_listRemove(&list, &n[2]);
  SND_listRemove(&list, &n[3]);
  EXPECT_EQ(list.tail, &n[1]);
  EXPECT_EQ(n[1].next, nullptr);
  EXPECT_EQ(SND_listPopFront(&list), &n[0]);
  EXPECT_EQ(SND_listPopFront(&list), &n[1]);
  // Popping an empty list returns null and must not push the count below 0.
  EXPECT_EQ(SND_listPopFront(&list), nullptr);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.count, 0);
}

TEST(SndRandom, FirstTenDrawsFollowTheSixWordGenerator) {
  // Worked out by hand from the generator's rule (add with carries through
  // words 4 to 1, then count up word 5 with carry into the higher words).
  struct Case {
    std::int32_t seed;
    std::uint32_t draws[10];
  };
  const Case cases[] = {
      {0,
       {0x559A51EDu, 0x274EA7F5u, 0xE827F7E0u, 0x76B65632u, 0x7F1B3FEBu, 0xEAE8D5EEu, 0x5101186Fu, 0x6575225Au,
        0x696464C0u, 0x9ADBE245u}},
      {999,
       {0x559A6957u, 0x274EF9E8u, 0xE828D268u, 0x76B841E4u, 0x7F1F174Fu, 0xEAEFE0D0u, 0x510D2B17u, 0x6588C0ABu,
        0x6982E93Eu, 0x9B09A902u}},
  };
  for (const Case& c : cases) {
    // Seeding restarts the sequence, and the draws must then be taken in order because each one
    // advances the shared state.
    SND_randomSeed(c.seed);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(SND_random(), c.draws[i]) << "seed " << c.seed << " draw " << i;
  }
}

TEST(SndRandom, SpreadIsZeroForZeroAndCappedAt0x10000) {
  SND_randomSeed(5);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(SND_randomSpread(0), 0);
  std::vector<int> capped, big;
  SND_randomSeed(7);
  for (int i = 0; i < 50; ++i) capped.push_back(SND_randomSpread(0x10000));
  SND_randomSeed(7);
  for (int i = 0; i < 50; ++i) big.push_back(SND_randomSpread(0x7FFFFFFF));
  // Both runs start from seed 7 and so see the same draws. Equal results show that a spread of
  // 0x7FFFFFFF is treated as 0x10000. The range includes -65536 but not 65536.
  EXPECT_EQ(big, capped);
  for (int v : capped) {
    EXPECT_GE(v, -0x10000);
    EXPECT_LT(v, 0x10000);
  }
}

TEST(SndArithmetic, CentsToPitch) {
  const struct {
    int cents, pitch;
  } cases[] = {{0, 4096}, {1200, 8192}, {-1200, 2048}, {2400, 16384}, {-2400, 1024}, {100000, 0x7FFFFFFF}};
  // 4096 is unchanged pitch and each 1200 cents doubles or halves it. 100000 cents is over 83
  // octaves, so it stops at the largest 32-bit signed value.
  for (auto c : cases) EXPECT_EQ(SND_centsToPitch(c.cents), c.pitch) << c.cents;
  // Between octaves the table follows 2^(cents / 1200) to within its 1/256 steps.
  for (int cents : {-1100, -600, -1, 1, 100, 700, 1900}) {
    double want = 4096.0 * std::exp2(cents / 1200.0);
    // One step of 1/256 octave is about 0.27 percent, so 0.006 allows two steps.
    EXPECT_NEAR(SND_centsToPitch(cents), want, want * 0.006) << cents;
  }
  EXPECT_EQ(SND_centsToPitch(-100000), 0);
}

TEST(SndArithmetic, SineLookupAndSeries) {
  EXPECT_EQ(SND_sineLookup(0), 0);
  EXPECT_EQ(SND_sineLookup(256), 65535);
  EXPECT_EQ(SND_sineLookup(512), 0);
  EXPECT_EQ(SND_sineLookup(768), -65535);
  EXPECT_NEAR(SND_sineLookup(128), 65535 * std::sqrt(0.5), 1);
  // A turn is 1024 steps, so 1664 wraps to 640, an eighth of a turn past the half: -65535 *
  // 0.7071, about -46340.
  EXPECT_NEAR(SND_sineLookup(1024 + 640), -65535 * std::sqrt(0.5), 1);
  // The series serve table building over the first quarter turn; above 2 pi
  // the argument is brought back by whole turns.
  for (float x : {0.0f, 0.5f, 0.7853982f, 1.5707963f, 3.0f, 7.0f}) {
    // An argument of 7.0 is past 2 pi and comes back as about 0.717.
    EXPECT_NEAR(SND_sine(x), std::sin(x), 2e-3) << x;
    EXPECT_NEAR(SND_cosine(x), std::cos(x), 2e-3) << x;
  }
}

TEST(SndArithmetic, VolumeToAttenuationAndLongDivision) {
  EXPECT_EQ(SND_volumeToAttenuation(0), -10000);
  EXPECT_EQ(SND_volumeToAttenuation(64), -601);
  EXPECT_EQ(SND_volumeToAttenuation(127), 0);
  // Volumes above 127 are held at 127, and volume 0 gives the floor of -10000 rather than minus
  // infinity.
  EXPECT_EQ(SND_volumeToAttenuation(500), 0);
  EXPECT_EQ(SND_volumeToAttenuationF(0.5f), -601);  // round(63.5) = 64
  EXPECT_EQ(SND_mul32(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFE00000001ull);
  // The product, 123456789000, needs more than 32 bits. The quotient is cut down to a whole
  // number, 2799473.
  EXPECT_EQ(SND_div64(SND_mul32(123456789u, 1000u), 44100u), 123456789ull * 1000 / 44100);
  EXPECT_EQ(SND_div64(0xFFFFFFFFull * 7, 7), 0xFFFFFFFFu);
  // Division by zero gives all ones instead of trapping.
  EXPECT_EQ(SND_div64(5, 0), 0xFFFFFFFFu);
}

TEST(SndProcessor, DetectionTable) {
  // Bit 0 is set in every row, SSE adds 2 and the extension adds 4. The oldest system loses only
  // SSE, so having both there gives 5, not 7. Feature bits are ignored when the identity
  // instruction is absent or its highest leaf is 0.
  struct Case {
    const char* what;
    SndProcessorAnswers answers;
    std::uint32_t flags;
  };
  constexpr std::uint32_t sse = 1u << 25, ext = 1u << 31;
  static const Case cases[] = {
      {"no identity instruction", {false, 5, sse, ext, false}, 1},
      {"highest leaf 0", {true, 0, sse, ext, false}, 1},
      {"plain processor", {true, 1, 0, 0, false}, 1},
      {"SSE", {true, 1, sse, 0, false}, 3},
      {"SSE on the oldest system", {true, 1, sse, 0, true}, 1},
      {"SSE and the extension", {true, 1, sse, ext, false}, 7},
      {"both on the oldest system", {true, 1, sse, ext, true}, 5},
      {"extension only", {true, 1, 0, ext, false}, 5},
  };
  // Static so that the probe lambda can reach it without a capture. It must point at the case
  // before SND_detectProcessor runs the probe.
  static const Case* current = nullptr;
  for (const Case& c : cases) {
    current = &c;
    SND_setProcessorProbe([] { return current->answers; });
    EXPECT_EQ(SND_detectProcessor(), c.flags) << c.what;
    EXPECT_EQ(static_cast<std::uint32_t>(SND_cpuFeatures()), c.flags) << c.what;
  }
  // Null restores the built-in probe, so later calls ask the real processor and not a case from
  // this table.
  SND_setProcessorProbe(nullptr);
#if defined(__x86_64__)
  EXPECT_EQ(SND_detectProcessor(), 3u);  // SSE, never the other vendor's extension
#endif
}

}  // namespace
