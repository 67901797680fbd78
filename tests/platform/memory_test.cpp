/*
 * Exercises a heap that lives inside one caller-supplied memory block, checking it from outside by
 * decoding raw header bytes as well as through its own queries. Blocks form an address-ordered
 * chain of 16-byte headers between a low and a high sentinel, linked by 32-bit addresses, so heap
 * memory has to lie below 4 GB. Most tests build a TestHeap, allocate, resize or free, then
 * compare spans and totals and run the heap's checker. Freeing everything has to restore the first
 * free span exactly. Hooks, default flags and heap 0 are process-wide, so tests that change them
 * put them back.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/checksum.h"
#include "platform/exit.h"
#include "platform/print.h"
#include "port/addr32.h"

namespace {

using Byte = unsigned char;

// Copying with memcpy keeps the read valid at any address; a header can lie off the 16-byte grid
// and the bytes belong to no uint32_t object.
std::uint32_t word(const void* a) {
  std::uint32_t v;
  std::memcpy(&v, a, 4);
  return v;
}
std::uint16_t half(const void* a) {
  std::uint16_t v;
  std::memcpy(&v, a, 2);
  return v;
}
std::uintptr_t addrOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
// Narrows a pointer to the 32-bit form the headers store, so link fields can be compared with real
// block addresses.
std::uint32_t a32(const void* p) { return port::toAddr32(p); }

// Header fields, addressed by header.
Byte* hdr(void* data) { return static_cast<Byte*>(data) - MEM_HEADER_SIZE; }
std::string magic(const Byte* h) { return std::string(reinterpret_cast<const char*>(h), 2); }
std::uint16_t flagsAt(const Byte* h) { return half(h + 2); }
std::int32_t lengthAt(const Byte* h) { return static_cast<std::int32_t>(word(h + 4)); }
std::uint32_t nextAt(const Byte* h) { return word(h + 8); }
std::uint32_t prevAt(const Byte* h) { return word(h + 12); }
// Distance from this block's header to the next one. It therefore counts the header, the data, the
// extra bytes and any slack. It must be read while the block's next link is still current, that is
// before a free that may merge it.
std::int64_t span(void* data) { return static_cast<std::int64_t>(nextAt(hdr(data))) - a32(hdr(data)); }

// Works only when n is a power of two, since n - 1 is used as a bit mask. For example a = 100, n =
// 16 gives 115 & ~15 = 112, and a multiple of n stays as it is.
std::uintptr_t roundUp(std::uintptr_t a, std::uintptr_t n) { return (a + n - 1) & ~(n - 1); }

// A heap of its own in a free slot, over low memory; destroyed at scope end.
struct TestHeap {
  // The parameters a and b are the heap's two default alignments and x its extra bytes per block.
  // A refused creation shows up only as firstSpan 0, so tests that depend on the layout compare
  // against firstSpan.
  explicit TestHeap(std::int32_t size_ = 1 << 20, std::int32_t a = 16, std::int32_t b = 128, std::int32_t x = 0,
                    bool guard = false, bool second = false, bool locked = true)
      : size(size_), extra(x) {
    // The block has to come from low memory because HEAP_create refuses anything reaching past 4
    // GB.
    mem = static_cast<Byte*>(port::lowAlloc(static_cast<std::size_t>(size)));
    slot = HEAP_findFreeSlot();
    firstSpan = HEAP_create(slot, "test", mem, size, a, b, x, guard, second, locked);
  }
  ~TestHeap() {
    // A test may already have destroyed this slot; the second call then finds it empty and returns
    // false. The heap goes before its memory is given back, since its descriptor and headers lie
    // inside that memory.
    HEAP_destroy(slot);
    port::lowFree(mem, static_cast<std::size_t>(size));
  }
  TestHeap(const TestHeap&) = delete;
  TestHeap& operator=(const TestHeap&) = delete;

  // The slot number occupies the low bits of the flags word, so OR-ing it with option bits both
  // picks the heap and sets the options.
  std::uint32_t flags(std::uint32_t options = 0) const { return static_cast<std::uint32_t>(slot) | options; }
  void* alloc(std::int32_t length, std::uint32_t options = 0) { return MEM_alloc("test::block", length, flags(options)); }
  void* allocAligned(std::int32_t length, std::int32_t alignment, std::int32_t offset, std::uint32_t options = 0) {
    return MEM_allocTagged("test::block", length, alignment, offset, flags(options));
  }
  // Address of the high sentinel's header, 48 bytes plus the extra bytes below the end. With size
  // 65536 and extra 8 that is mem + 65480.
  Byte* high() const { return mem + size - extra - 48; }
  std::int32_t largest() const { return MEM_largestFree(slot); }
  std::int32_t total() const { return MEM_totalFree(slot); }
  bool check() const { return MEM_checkHeap(slot); }

  Byte* mem;
  std::int32_t size;
  std::int32_t extra;
  int slot;
  // Span of the single free block right after creation, header included. It is the reference value
  // for proving that everything was given back.
  std::int32_t firstSpan;
};

// The free list, followed up from the lowest free block, must meet exactly the
// free blocks of the chain in address order, no two of them adjacent, and end at
// the list head.
bool freeListMatchesChain(const TestHeap& h) {
  // First pass walks the next links from the low sentinel and collects the free blocks in address
  // order. Two free blocks in a row mean a merge was missed.
  std::vector<Byte*> chain;
  bool lastFree = false;
  for (Byte* b = h.mem; b != h.high(); b = port::fromAddr32<Byte>(nextAt(b))) {
    bool isFree = (flagsAt(b) & MEM_FREE_BLOCK) != 0;
    if (isFree && lastFree) return false;
    if (isFree) chain.push_back(b);
    lastFree = isFree;
  }
  // Without free blocks there is no list to start from, so the reported largest size has to be 0
  // instead.
  if (chain.empty()) return h.largest() == 0;
  Byte* b = chain.front();
  for (Byte* expected : chain) {
    if (b != expected) return false;
    // A free block keeps its upward list link in the first data word, 16 bytes past its header.
    // The link is read only from a block that has just matched the chain, so a wrong link ends the
    // walk at the next comparison.
    b = port::fromAddr32<Byte>(word(b + 16));
  }
  // After the topmost free block the link leads to the list head, which looks like a sentinel and
  // does not carry the free bit.
  return magic(b) == "SB" && !(flagsAt(b) & MEM_FREE_BLOCK);
}

// Simple deterministic generator for workloads.
struct Rng {
  std::uint32_t s;
  // A 32-bit xorshift step. The state must start nonzero, because zero maps to itself and would
  // give zeros forever. A fixed seed replays the same workload on each run.
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Yields 0 to n - 1; n must not be 0, so callers make sure a list is not empty before picking an
  // index from it.
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Writes seed, seed + 7, seed + 14 and so on modulo 256. As 7 is odd, the pattern repeats only
// after 256 bytes, so data shifted by a smaller distance is noticed by filled().
void fill(void* p, std::int32_t n, std::uint8_t seed) {
  auto* b = static_cast<Byte*>(p);
  for (std::int32_t i = 0; i < n; ++i) b[i] = static_cast<Byte>(seed + i * 7);
}
bool filled(const void* p, std::int32_t n, std::uint8_t seed) {
  auto* b = static_cast<const Byte*>(p);
  for (std::int32_t i = 0; i < n; ++i)
    if (b[i] != static_cast<Byte>(seed + i * 7)) return false;
  return true;
}

}  // namespace

// Builds a heap with every layout option set and an unlocked slot, then checks each header field
// of the three blocks a new heap consists of: low sentinel, one free block, high sentinel.
TEST(HeapCreate, LaysOutSentinelsAndOneFreeBlock) {
  TestHeap h(64 * 1024, 16, 128, 8, true, true, false);
  ASSERT_GT(h.firstSpan, 0);
  const std::uint16_t options = MEM_GUARD | MEM_SECOND_OPTION | static_cast<std::uint16_t>(h.slot);

  Byte* low = h.mem;
  EXPECT_EQ(magic(low), "SB");
  EXPECT_EQ(flagsAt(low), options | MEM_SENTINEL);
  EXPECT_EQ(prevAt(low), 0u);
  // The low sentinel's length field holds the size of the heap descriptor stored right behind its
  // header, and the expected start of the first free block is computed from it.
  std::int32_t descriptor = lengthAt(low);
  ASSERT_GT(descriptor, 0);

  // The first free block's data starts at a multiple of B past the descriptor, 48 and X.
  Byte* first = reinterpret_cast<Byte*>(roundUp(addrOf(low) + 16 + descriptor + 48 + 8, 128) - 16);
  EXPECT_EQ(nextAt(low), a32(first));
  EXPECT_EQ(magic(first), "FB");
  EXPECT_TRUE(flagsAt(first) & MEM_FREE_BLOCK);
  EXPECT_EQ(prevAt(first), a32(low));
  EXPECT_EQ(nextAt(first), a32(h.high()));
  EXPECT_EQ(lengthAt(first), h.firstSpan);
  EXPECT_EQ(h.high() - first, h.firstSpan);

  Byte* high = h.high();
  EXPECT_EQ(magic(high), "SB");
  EXPECT_EQ(flagsAt(high), options | MEM_SENTINEL | MEM_FROM_TOP);
  EXPECT_EQ(lengthAt(high), 0);
  EXPECT_EQ(nextAt(high), 0u);
  EXPECT_EQ(prevAt(high), a32(first));

  EXPECT_EQ(h.largest(), h.firstSpan);
  // The two queries count differently: largest is a whole span with its header, while total leaves
  // out 16 header bytes for each free block.
  EXPECT_EQ(h.total(), h.firstSpan - 16);
  EXPECT_TRUE(h.check());

  ASSERT_NE(HEAP_get(h.slot), nullptr);
  // Destroying empties the slot, and a second destroy reports false instead of failing. The
  // fixture's destructor relies on that here.
  EXPECT_TRUE(HEAP_destroy(h.slot));
  EXPECT_EQ(HEAP_get(h.slot), nullptr);
  EXPECT_FALSE(HEAP_destroy(h.slot));
}

// Feeds one bad argument per case into the same slot. The slot must still be empty after each
// refusal, which is also what lets the next case reuse it.
TEST(HeapCreate, RefusesBadArgumentsAndMemoryAbove4Gb) {
  const std::int32_t size = 64 * 1024;
  Byte* mem = static_cast<Byte*>(port::lowAlloc(size));
  ASSERT_NE(mem, nullptr);
  int slot = HEAP_findFreeSlot();
  ASSERT_LT(slot, MEM_HEAP_SLOTS);
  struct Case {
    const char* what;
    void* memory;
    std::int32_t size, a, b, x;
  };
  // The last two rows use addresses that are not mapped by this test. The straddling one ends at
  // 0xFFFFF000 + 0x2000 = 0x100001000, just past 4 GB, although it starts below.
  const Case cases[] = {
      {"null memory", nullptr, size, 16, 128, 0},
      {"size 0", mem, 0, 16, 128, 0},
      {"too small for a free block", mem, 200, 16, 128, 0},
      {"A not a power of two", mem, size, 12, 128, 0},
      {"B zero", mem, size, 16, 0, 0},
      {"negative extra", mem, size, 16, 128, -4},
      {"misaligned memory", mem + 4, size - 4, 16, 128, 0},
      // Never touched: the refusal comes before any write.
      {"above 4 GB", reinterpret_cast<void*>(std::uintptr_t{1} << 44), size, 16, 128, 0},
      {"straddling 4 GB", reinterpret_cast<void*>(std::uintptr_t{0xFFFFF000}), 0x2000, 16, 128, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HEAP_create(slot, "bad", c.memory, c.size, c.a, c.b, c.x, false, false, true), 0) << c.what;
    EXPECT_EQ(HEAP_get(slot), nullptr) << c.what;
  }
  EXPECT_EQ(HEAP_get(-1), nullptr);
  EXPECT_EQ(HEAP_get(MEM_HEAP_SLOTS), nullptr);
  EXPECT_FALSE(HEAP_destroy(MEM_HEAP_SLOTS));
  port::lowFree(mem, size);
}

// Fills slots with small heaps until the finder returns MEM_HEAP_SLOTS, its value for "none free".
// It hands out nothing below slot 2, so the loop leaves through the break and one 4096-byte slice
// per slot is more than enough memory.
TEST(HeapCreate, FindFreeSlotSkipsLowSlotsAndReportsFull) {
  const std::int32_t each = 4096;
  Byte* mem = static_cast<Byte*>(port::lowAlloc(each * MEM_HEAP_SLOTS));
  ASSERT_NE(mem, nullptr);
  std::vector<int> made;
  for (int i = 0; i < MEM_HEAP_SLOTS; ++i) {
    int slot = HEAP_findFreeSlot();
    if (slot == MEM_HEAP_SLOTS) break;
    EXPECT_GE(slot, 2);
    ASSERT_GT(HEAP_create(slot, "slot", mem + i * each, each, 16, 16, 0, false, false, false), 0);
    made.push_back(slot);
  }
  EXPECT_EQ(HEAP_findFreeSlot(), MEM_HEAP_SLOTS);
  EXPECT_TRUE(MEM_checkAllHeaps());
  for (int slot : made) EXPECT_TRUE(HEAP_destroy(slot));
  EXPECT_LT(HEAP_findFreeSlot(), MEM_HEAP_SLOTS);
  port::lowFree(mem, each * MEM_HEAP_SLOTS);
}

TEST(HeapAlloc, BadArgumentsYieldNullAndChangeNothing) {
  TestHeap h;
  TestHeap other;
  // Creating a second heap and destroying it gives a slot number that is in range yet names no
  // heap.
  int emptySlot = other.slot;
  HEAP_destroy(other.slot);  // a slot known to be empty
  struct Case {
    const char* what;
    std::int32_t length, alignment, offset;
    std::uint32_t flags;
  };
  // An offset may equal the length but not exceed it, hence 17 for length 16. With INT32_MAX the
  // padding and header no longer fit in a signed 32-bit sum, so a need that wrapped to a small
  // number would wrongly find a block.
  const Case cases[] = {
      {"negative length", -1, 0, 0, h.flags()},
      {"alignment 3", 16, 3, 0, h.flags()},
      {"negative alignment", 16, -8, 0, h.flags()},
      {"negative offset", 16, 16, -1, h.flags()},
      {"offset past length", 16, 16, 17, h.flags()},
      {"empty slot", 16, 0, 0, static_cast<std::uint32_t>(emptySlot)},
      {"larger than any block", INT32_MAX, 0, 0, h.flags()},
      {"alignment larger than the heap", 16, 1 << 30, 0, h.flags()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MEM_allocTagged("bad", c.length, c.alignment, c.offset, c.flags), nullptr) << c.what;
    EXPECT_EQ(h.total(), h.firstSpan - 16) << c.what;
  }
  EXPECT_TRUE(h.check());

  EXPECT_TRUE(MEM_free(nullptr));
  // A header naming an empty slot: false, nothing changes.
  void* p = h.alloc(40);
  ASSERT_NE(p, nullptr);
  std::int32_t before = h.total();
  std::uint16_t flags = flagsAt(hdr(p));
  // Replaces only the slot bits of the header flags, because MEM_free finds the heap from the
  // block itself and not from an argument.
  std::uint16_t wrongSlot = static_cast<std::uint16_t>((flags & ~MEM_SLOT_MASK) | static_cast<unsigned>(emptySlot));
  std::memcpy(hdr(p) + 2, &wrongSlot, 2);
  EXPECT_FALSE(MEM_free(p));
  EXPECT_EQ(h.total(), before);
  // The true flags have to be back before the real free, which again reads the slot from them.
  std::memcpy(hdr(p) + 2, &flags, 2);
  EXPECT_TRUE(MEM_free(p));
  EXPECT_EQ(h.total(), h.firstSpan - 16);
}

TEST(HeapAlloc, ExactFitAndSplitThreshold) {
  // need = length + (A - 1) + 16 with A 16; a block is split only when its span
  // exceeds the need by more than A + 47.
  struct Case {
    std::int32_t surplus;
    bool splits;
  };
  for (const Case c : {Case{0, false}, Case{63, false}, Case{64, true}}) {
    TestHeap h(64 * 1024);
    // Chosen so that the need, length + 31, equals firstSpan - surplus. The limit for leaving a
    // block whole is 16 + 47 = 63, so 63 and 64 test both sides of it.
    std::int32_t length = h.firstSpan - 31 - c.surplus;
    void* p = h.alloc(length);
    ASSERT_NE(p, nullptr) << c.surplus;
    // The reported size is the requested length even when the block also keeps the surplus it was
    // not split from.
    EXPECT_EQ(MEM_blockSize(p), length);
    EXPECT_TRUE(h.check());
    if (c.splits) {
      EXPECT_GT(h.largest(), 0) << c.surplus;
      EXPECT_EQ(span(p) + h.largest(), h.firstSpan) << c.surplus;
    } else {
      EXPECT_EQ(h.largest(), 0) << c.surplus;
      // Unsplit, the surplus stays inside the block's span: the next header is the high sentinel
      // and no free block is left.
      EXPECT_EQ(span(p), h.firstSpan) << c.surplus;
      EXPECT_EQ(nextAt(hdr(p)), a32(h.high()));
    }
    EXPECT_TRUE(MEM_free(p));
    EXPECT_EQ(h.largest(), h.firstSpan);
  }
}

TEST(HeapAlloc, AlignmentOffsetAndFlagsPlacement) {
  TestHeap h(256 * 1024);
  // Occupies the start of the heap and is released last, so none of the tested blocks sits
  // directly behind the low sentinel.
  void* anchor = h.alloc(20);
  ASSERT_NE(anchor, nullptr);
  struct Case {
    std::int32_t length, alignment, offset;
    std::uint32_t options;
    std::uintptr_t expectAligned;
  };
  // What gets aligned is data + offset, not data: with alignment 64 and offset 4 the pointer is 60
  // modulo 64. Alignment 0 selects the heap's first default, 16, or with MEM_ALT_ALIGN the second,
  // 128. Offset 77 with length 77 aligns the end of the data.
  const Case cases[] = {
      {100, 64, 4, 0, 64},          {100, 64, 4, MEM_FROM_TOP, 64}, {10, 4096, 0, 0, 4096},
      {13, 1, 0, MEM_FROM_TOP, 1},  {3, 8, 3, 0, 8},                {50, 0, 0, MEM_ALT_ALIGN, 128},
      {50, 0, 0, 0, 16},            {77, 32, 77, MEM_LARGEST, 32},  {33, 0, 0, MEM_ALT_ALIGN | MEM_FROM_TOP, 128},
  };
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    void* p = h.allocAligned(c.length, c.alignment, c.offset, c.options);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ((addrOf(p) + c.offset) % c.expectAligned, 0u) << i;
    EXPECT_EQ(MEM_blockSize(p), c.length) << i;
    // The header keeps the request's option bits next to the slot number, so the flags read back
    // equal those passed in.
    EXPECT_EQ(MEM_blockFlags(p), h.flags(c.options)) << i;
    EXPECT_EQ(MEM_blockEnd(p), static_cast<Byte*>(p) + c.length);
    EXPECT_EQ(MEM_blockName(p), nullptr);
    // Each block gets its own pattern over its full length. Checking them only after all blocks
    // exist shows that no later allocation wrote into an earlier one.
    fill(p, c.length, static_cast<std::uint8_t>(i));
    EXPECT_TRUE(h.check()) << i;
    blocks.push_back(p);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
    EXPECT_TRUE(filled(blocks[i], cases[i].length, static_cast<std::uint8_t>(i))) << i;

  // Released in a scattered order, every byte comes back, slack included.
  for (std::size_t i : {3u, 0u, 7u, 5u, 1u, 8u, 2u, 6u, 4u}) {
    EXPECT_TRUE(MEM_free(blocks[i]));
    EXPECT_TRUE(h.check()) << i;
  }
  EXPECT_TRUE(MEM_free(anchor));
  EXPECT_EQ(h.largest(), h.firstSpan);
  EXPECT_EQ(h.total(), h.firstSpan - 16);
}

TEST(HeapAlloc, LengthZeroReservesEightBytes) {
  TestHeap h;
  void* a = h.alloc(0);
  void* b = h.alloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The length reads back as 0. The reserved eight bytes are what a freed block needs at the start
  // of its data for its free-list links.
  EXPECT_EQ(MEM_blockSize(a), 0);
  // 16 header bytes + 8 data bytes, rounded up to A.
  EXPECT_EQ(span(a), 32);
  EXPECT_EQ(static_cast<Byte*>(b) - static_cast<Byte*>(a), 32);
  EXPECT_TRUE(MEM_free(a));
  EXPECT_TRUE(MEM_free(b));
  EXPECT_EQ(h.largest(), h.firstSpan);
}

TEST(HeapAlloc, FromTopTakesTheHighEndAndLeavesTheLowPartFree) {
  TestHeap h(64 * 1024);
  // The free block's address is not exposed, so a throwaway allocation from the low end reveals
  // it; freeing that allocation restores the single free block.
  Byte* first = hdr(h.alloc(0));  // where the free block starts
  MEM_free(first + 16);
  void* p = h.alloc(100, MEM_FROM_TOP);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(nextAt(hdr(p)), a32(h.high()));
  EXPECT_EQ(addrOf(p) % 16, 0u);
  EXPECT_LE(static_cast<Byte*>(p) + 100, h.high());
  EXPECT_GT(static_cast<Byte*>(p) + 100 + 16, h.high());  // as high as alignment allows
  EXPECT_EQ(magic(first), "FB");
  // The remaining free block keeps its header and list position at the low end; only its length
  // and its next link change.
  EXPECT_EQ(nextAt(first), a32(hdr(p)));
  EXPECT_EQ(h.largest(), h.firstSpan - span(p));
  void* q = h.alloc(100);
  EXPECT_EQ(hdr(q), first);
  EXPECT_TRUE(h.check());
}

// Each 100-byte block spans 16 + 100 rounded up to 128. Block d stays in use so that the merge of
// a, b and c cannot run on into the tail.
TEST(HeapFree, CoalescesWithBothNeighbours) {
  TestHeap h;
  void* a = h.alloc(100);
  void* b = h.alloc(100);
  void* c = h.alloc(100);
  void* d = h.alloc(100);
  std::int64_t all = span(a) + span(b) + span(c);
  std::int32_t tail = h.largest();
  EXPECT_TRUE(MEM_free(a));
  EXPECT_TRUE(MEM_free(c));
  // Freed apart, a and c are two more free blocks beside the tail, and each costs a header: 112 +
  // 112 bytes gained.
  EXPECT_EQ(h.total(), tail - 16 + (span(a) - 16) + (span(c) - 16));
  EXPECT_TRUE(MEM_free(b));
  EXPECT_EQ(magic(hdr(a)), "FB");
  // Freeing b joins all three under a's header, 384 bytes long. Two headers become usable space,
  // so the total now gains 384 - 16 = 368 bytes over the tail.
  EXPECT_EQ(lengthAt(hdr(a)), all);
  EXPECT_EQ(nextAt(hdr(a)), a32(hdr(d)));
  EXPECT_EQ(prevAt(hdr(d)), a32(hdr(a)));
  // Headers swallowed by a merge are re-marked, so a stale pointer to b or c no longer finds a
  // live block's magic there.
  EXPECT_EQ(magic(hdr(b)), "OB");
  EXPECT_EQ(magic(hdr(c)), "OB");
  EXPECT_EQ(h.total(), tail - 16 + all - 16);
  EXPECT_TRUE(h.check());
  EXPECT_TRUE(MEM_free(d));
  EXPECT_EQ(h.largest(), h.firstSpan);
}

TEST(HeapFree, ReturnsAlignmentSlackButNeverMovesAFreedBlockUp) {
  {
    TestHeap h;
    void* a = h.alloc(20);
    void* b = h.allocAligned(40, 256, 0);
    void* c = h.alloc(40);
    // Block a starts on a 128-byte boundary, so b lands 128 or 256 bytes above it. The gap in
    // between belongs to a's span, as slack, for as long as b is in use.
    ASSERT_GT(static_cast<Byte*>(b) - static_cast<Byte*>(a), 64);
    EXPECT_TRUE(MEM_free(b));
    // a's minimal extent: 16 + 20 rounded up to 16 = 48 bytes from its header.
    Byte* freed = hdr(a) + 48;
    EXPECT_EQ(magic(freed), "FB");
    EXPECT_EQ(nextAt(hdr(a)), a32(freed));
    EXPECT_EQ(lengthAt(freed), hdr(c) - freed);
    EXPECT_TRUE(h.check());
  }
  {
    // x's header is 4 bytes off the alignment grid: 16 + 12 bytes reach the
    // next block, while its minimal extent rounds to 32. Freeing y must keep
    // y's start, not move it 4 bytes up.
    TestHeap h;
    // The aligned address is x + 12, so x itself is 4 modulo 16 and its header as well. The next
    // header can sit right at x + 12, only 28 bytes past x's header.
    void* x = h.allocAligned(12, 16, 12);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(addrOf(x) % 16, 4u);
    void* y = h.alloc(8);
    void* z = h.alloc(8);
    EXPECT_EQ(hdr(y), static_cast<Byte*>(x) + 12);
    EXPECT_TRUE(MEM_free(y));
    EXPECT_EQ(magic(hdr(y)), "FB");
    EXPECT_EQ(nextAt(hdr(x)), a32(hdr(y)));
    EXPECT_TRUE(h.check());
    EXPECT_TRUE(MEM_free(z));
    EXPECT_TRUE(MEM_free(x));
    EXPECT_TRUE(h.check());
  }
}

TEST(HeapAlloc, LargestModeTiesAndItsStricterFit) {
  TestHeap h(64 * 1024);
  void* a = h.alloc(200);
  void* s1 = h.alloc(8);
  void* b = h.alloc(200);
  void* s2 = h.alloc(8);
  // With 31 bytes for header and padding the need equals the whole tail, so no free block remains
  // except those made by freeing a and b. The 8-byte blocks between them keep these two from
  // merging.
  void* rest = h.alloc(h.largest() - 31);  // takes the tail whole
  ASSERT_NE(rest, nullptr);
  ASSERT_EQ(h.largest(), 0);
  EXPECT_TRUE(MEM_free(a));
  EXPECT_TRUE(MEM_free(b));
  const std::int64_t freeSpan = hdr(s1) - hdr(a);
  ASSERT_EQ(hdr(s2) - hdr(b), freeSpan);

  void* low = h.alloc(10, MEM_LARGEST);
  EXPECT_EQ(low, a);  // first met walking up
  EXPECT_TRUE(MEM_free(low));
  void* top = h.alloc(10, MEM_LARGEST | MEM_FROM_TOP);
  EXPECT_GT(hdr(top), hdr(b));  // first met walking down, placed at its high end
  EXPECT_EQ(nextAt(hdr(top)), a32(hdr(s2)));
  EXPECT_TRUE(MEM_free(top));

  // The largest mode wants the need plus a header: span - 16 >= need.
  std::int32_t fits = static_cast<std::int32_t>(freeSpan - 16 - 31);
  // Each hole spans 16 + 200 rounded up to 224, so fits is 224 - 16 - 31 = 177. A length of 178
  // needs 209 bytes, over the 208 that the largest mode accepts, while a plain request may use all
  // 224.
  EXPECT_EQ(h.alloc(fits + 1, MEM_LARGEST), nullptr);
  void* plain = h.alloc(fits + 1);
  EXPECT_NE(plain, nullptr);
  EXPECT_TRUE(MEM_free(plain));
  void* largest = h.alloc(fits, MEM_LARGEST);
  EXPECT_NE(largest, nullptr);
  EXPECT_TRUE(h.check());
}

TEST(HeapBlock, UserWordAndGuardStayInsideTheirBlock) {
  // With X 0 the words still get room of their own; with X 8 the extra bytes hold them.
  for (std::int32_t x : {0, 8}) {
    TestHeap h(64 * 1024, 16, 16, x);
    void* u = h.alloc(20, MEM_USER_WORD);
    void* n1 = h.alloc(32);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(MEM_blockUserWord(u), 0u);
    EXPECT_TRUE(MEM_setBlockUserWord(u, 0x11223344));
    // Overwrites the whole neighbour to prove that the user word lies in u's own span and not in
    // the next block.
    std::memset(n1, 0xFF, 32);
    EXPECT_EQ(MEM_blockUserWord(u), 0x11223344u) << x;
    // For a 20-byte block the user word sits at offset 24, not directly behind the data.
    EXPECT_EQ(word(static_cast<Byte*>(u) + 24), 0x11223344u);

    void* plain = h.alloc(20);
    // A block allocated without MEM_USER_WORD has no place for the word: setting it reports false,
    // and reading gives 0.
    EXPECT_FALSE(MEM_setBlockUserWord(plain, 5));
    EXPECT_EQ(MEM_blockUserWord(plain), 0u);

    auto* g = static_cast<Byte*>(h.alloc(20, MEM_GUARD));
    auto* n2 = static_cast<Byte*>(h.alloc(32));
    auto* n3 = h.alloc(32);
    // The guard is four bytes directly behind the data, here at offset 20, with no rounding of the
    // length.
    EXPECT_EQ(std::memcmp(g + 20, "BEND", 4), 0);
    std::memset(n2, 0xEE, 32);
    EXPECT_TRUE(h.check()) << x;
    // The free block made behind the guarded block leaves the guard alone.
    EXPECT_TRUE(MEM_free(n2));
    EXPECT_TRUE(h.check()) << x;
    // Changes just the second guard byte, 'E', to show that the checker compares the guard itself;
    // writing 'E' back must make the heap pass again.
    g[21] = 'X';
    EXPECT_FALSE(h.check()) << x;
    g[21] = 'E';
    EXPECT_TRUE(h.check()) << x;
    MEM_free(n3);
    MEM_free(g);
    MEM_free(plain);
    MEM_free(n1);
    MEM_free(u);
    EXPECT_EQ(h.largest(), h.firstSpan);
  }
}

TEST(HeapResize, GrowsShrinksAndMovesTheExtraBytes) {
  TestHeap h(64 * 1024, 16, 16, 4);
  auto* a = static_cast<Byte*>(h.alloc(100, MEM_GUARD));
  fill(a, 100, 1);
  std::int32_t freeBefore = h.total();

  // Resizing works in place and returns the same pointer. The free space behind a is absorbed, and
  // the guard has to move from offset 100 to offset 300.
  EXPECT_EQ(MEM_resize(a, 300), a);
  EXPECT_EQ(MEM_blockSize(a), 300);
  EXPECT_TRUE(filled(a, 100, 1));
  EXPECT_EQ(std::memcmp(a + 300, "BEND", 4), 0);
  EXPECT_LT(h.total(), freeBefore);
  EXPECT_GT(h.largest(), 0);
  EXPECT_TRUE(h.check());

  EXPECT_EQ(MEM_resize(a, 50), a);
  EXPECT_EQ(std::memcmp(a + 50, "BEND", 4), 0);
  EXPECT_TRUE(filled(a, 50, 1));
  EXPECT_TRUE(h.check());
  auto* b = static_cast<Byte*>(h.alloc(100));
  ASSERT_NE(b, nullptr);
  // No room behind a: the length is clamped to the space up to b's header less the extra bytes.
  EXPECT_EQ(MEM_resize(a, 1000), a);
  // A request that does not fit still succeeds with a shorter length, so callers must read the
  // size back. The 4 bytes taken off are the extra bytes, which hold the guard.
  EXPECT_EQ(MEM_blockSize(a), (b - 16) - a - 4);
  EXPECT_EQ(std::memcmp(a + MEM_blockSize(a), "BEND", 4), 0);
  EXPECT_TRUE(h.check());

  // -1 takes all that fits; here b is freed first so a absorbs the rest of the heap.
  EXPECT_TRUE(MEM_free(b));
  EXPECT_EQ(MEM_resize(a, -1), a);
  // With the rest of the heap absorbed no free block is left, and data plus extra bytes end
  // exactly at the high sentinel.
  EXPECT_EQ(h.largest(), 0);
  EXPECT_EQ(a + MEM_blockSize(a) + 4, h.high());
  EXPECT_TRUE(h.check());

  // Of the negative lengths tested, -1 has a meaning of its own while -2 is refused; the refusal
  // leaves a valid, as the free below shows.
  EXPECT_EQ(MEM_resize(a, -2), nullptr);
  EXPECT_EQ(MEM_resize(nullptr, 10), nullptr);
  EXPECT_TRUE(MEM_free(a));
  EXPECT_EQ(h.largest(), h.firstSpan);
}

TEST(HeapResize, SplitsOffOnlyMoreThan768Bytes) {
  TestHeap h(64 * 1024);
  void* c = h.alloc(1008);  // span 1024
  // An in-use neighbour keeps c from touching the free tail, so any change in the free total comes
  // from splitting c alone.
  void* d = h.alloc(8);
  ASSERT_EQ(span(c), 1024);
  std::int32_t freeBefore = h.total();
  // 1008 - 512 = 496 bytes would remain: kept in the block.
  EXPECT_EQ(MEM_resize(c, 500), c);
  EXPECT_EQ(h.total(), freeBefore);
  EXPECT_EQ(span(c), 1024);
  // Shrinking to 100: 896 bytes remain behind 112, a free block of its own.
  EXPECT_EQ(MEM_resize(c, 100), c);
  EXPECT_EQ(span(c), 128);
  // Length 100 needs 16 + 100 rounded up to 128, leaving 1024 - 128 = 896 bytes. The new free
  // block spends 16 of them on its header, so 880 become free.
  EXPECT_EQ(h.total(), freeBefore + 896 - 16);
  EXPECT_TRUE(h.check());
  MEM_free(d);
  MEM_free(c);
  EXPECT_EQ(h.largest(), h.firstSpan);
}

TEST(HeapFreeAll, ReleasesEveryBlockInUse) {
  TestHeap h;
  Rng rng{12345};
  std::vector<void*> kept;
  for (int i = 0; i < 200; ++i) {
    std::uint32_t options = (i % 3 == 0) ? MEM_FROM_TOP : 0;
    void* p = h.alloc(static_cast<std::int32_t>(rng.below(2000)), options);
    // Even 200 blocks of nearly 2000 bytes take only about 400 KB of the 1 MB heap, so a null here
    // is an error and not exhaustion.
    ASSERT_NE(p, nullptr);
    if (rng.below(3) == 0)
      MEM_free(p);
    else
      kept.push_back(p);
  }
  // Every block is released without its pointer being passed in; the pointers in kept are dangling
  // from here on and are not used again.
  MEM_freeAll(h.slot);
  EXPECT_EQ(h.largest(), h.firstSpan);
  EXPECT_TRUE(h.check());
  MEM_freeAll(h.slot);  // nothing left to release
  EXPECT_EQ(h.largest(), h.firstSpan);
}

namespace {
// One entry per hook call, with a letter for the kind: lower case before the operation, upper case
// after. The record is stored by value so it can be examined after the hook has returned.
std::vector<std::pair<char, MemHookRecord>> g_hookCalls;
void beforeAllocHook(const MemHookRecord* r) { g_hookCalls.push_back({'a', *r}); }
void afterAllocHook(const MemHookRecord* r) { g_hookCalls.push_back({'A', *r}); }
void beforeFreeHook(const MemHookRecord* r) {
  // The memory log's use: clear the data before it returns to the free list.
  std::memset(r->data, 0, static_cast<std::size_t>(r->length));
  g_hookCalls.push_back({'f', *r});
}
void afterFreeHook(const MemHookRecord* r) { g_hookCalls.push_back({'F', *r}); }
}  // namespace

TEST(HeapHooks, SeeEveryAllocationAndRelease) {
  TestHeap h;
  g_hookCalls.clear();
  // The hooks are not tied to a heap, so they stay in force for all later allocations until the
  // last line of this test removes them.
  MEM_setHooks(beforeAllocHook, afterAllocHook, beforeFreeHook, afterFreeHook);
  auto* p = static_cast<Byte*>(MEM_allocTagged("System::HASHTABLE", 40, 64, 8, h.flags()));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(g_hookCalls.size(), 2u);
  // These references point into the vector and stay valid only until it is cleared or grows, so
  // all checks on them come before the next allocation.
  const MemHookRecord& before = g_hookCalls[0].second;
  EXPECT_EQ(g_hookCalls[0].first, 'a');
  EXPECT_STREQ(before.tag, "System::HASHTABLE");
  // Before an allocation there is no block yet: header, span and data are empty while the
  // request's own values are already filled in. The after record adds the block.
  EXPECT_EQ(before.header, nullptr);
  EXPECT_EQ(before.span, 0);
  EXPECT_EQ(before.alignment, 64);
  EXPECT_EQ(before.offset, 8);
  EXPECT_EQ(before.flags, h.flags());
  EXPECT_EQ(before.data, nullptr);
  EXPECT_EQ(before.length, 40);
  const MemHookRecord& after = g_hookCalls[1].second;
  EXPECT_EQ(g_hookCalls[1].first, 'A');
  EXPECT_STREQ(after.tag, "System::HASHTABLE");
  EXPECT_EQ(after.header, hdr(p));
  EXPECT_EQ(after.span, span(p));
  EXPECT_EQ(after.data, p);
  EXPECT_EQ(after.length, 40);

  // A failed allocation is seen before, not after.
  g_hookCalls.clear();
  EXPECT_EQ(h.alloc(INT32_MAX - 100), nullptr);
  ASSERT_EQ(g_hookCalls.size(), 1u);
  EXPECT_EQ(g_hookCalls[0].first, 'a');

  g_hookCalls.clear();
  std::memset(p, 0xAB, 40);
  // Taken before the free, because merging with a neighbour can change the header that span()
  // reads.
  std::int64_t blockSpan = span(p);
  EXPECT_TRUE(MEM_free(p));
  ASSERT_EQ(g_hookCalls.size(), 2u);
  for (const auto& [kind, r] : g_hookCalls) {
    // Releases carry no tag, alignment or offset. With both free hooks installed, the after record
    // equals the before one even though the block is gone by then.
    EXPECT_EQ(r.tag, nullptr);
    EXPECT_EQ(r.header, hdr(p));
    EXPECT_EQ(r.span, blockSpan);
    EXPECT_EQ(r.alignment, 0);
    EXPECT_EQ(r.offset, 0);
    EXPECT_EQ(r.flags, h.flags());
    EXPECT_EQ(r.data, p);
    EXPECT_EQ(r.length, 40);
  }
  EXPECT_EQ(g_hookCalls[0].first, 'f');
  EXPECT_EQ(g_hookCalls[1].first, 'F');
  EXPECT_EQ(p[39], 0);  // cleared by the hook (the free-list links overwrite the first 8 bytes)

  // Without a before-free hook the after-free hook gets a zeroed record carrying p.
  MEM_setHooks(nullptr, nullptr, nullptr, afterFreeHook);
  g_hookCalls.clear();
  void* q = h.alloc(16);
  EXPECT_TRUE(g_hookCalls.empty());
  EXPECT_TRUE(MEM_free(q));
  ASSERT_EQ(g_hookCalls.size(), 1u);
  // The after-free record depends on the before-free hook: without one only the data pointer is
  // filled in, so an after-free hook alone cannot learn the block's length.
  EXPECT_EQ(g_hookCalls[0].second.data, q);
  EXPECT_EQ(g_hookCalls[0].second.header, nullptr);
  EXPECT_EQ(g_hookCalls[0].second.length, 0);
  MEM_setHooks(nullptr, nullptr, nullptr, nullptr);
}

// Damages one field at a time and expects the checker to notice. Undoing the damage must make the
// heap pass again, so each case starts from a sound heap.
TEST(HeapCheck, CatchesDamagedHeadersAndLinks) {
  TestHeap h(64 * 1024, 16, 128, 4);
  auto* a = static_cast<Byte*>(h.alloc(40, MEM_GUARD));
  void* b = h.alloc(40);
  void* c = h.alloc(40);
  void* d = h.alloc(40);
  void* e = h.alloc(40);
  void* f = h.alloc(40);
  MEM_free(b);  // free blocks between a and c, d and f, and the tail
  MEM_free(e);
  // The tail has no pointer of its own, so it is reached through the link of the last block in
  // use.
  Byte* tail = port::fromAddr32<Byte>(nextAt(hdr(f)));
  ASSERT_EQ(magic(hdr(b)), "FB");
  ASSERT_EQ(magic(tail), "FB");
  ASSERT_TRUE(h.check());
  ASSERT_TRUE(freeListMatchesChain(h));
  struct Case {
    const char* what;
    Byte* at;
    std::uint32_t value;
    int width;
  };
  // Values are stored low byte first, so 0x444E4558 puts "XEND" where "BEND" was. Pointing b's up
  // link at the tail leaves out e, a fault that only comparing the list with the chain can show,
  // since the target is a real free block.
  const Case cases[] = {
      {"block magic", hdr(a), 0x4258, 2},                              // "XB"
      {"block next link", hdr(a) + 8, a32(hdr(d)), 4},                 // skips a block
      {"block prev link outside the heap", hdr(c) + 12, 0x10, 4},
      {"free up link outside the heap", hdr(b) + 16, 0x10, 4},
      {"free up link to itself", hdr(b) + 16, a32(hdr(b)), 4},
      {"free up link skipping a free block", hdr(b) + 16, a32(tail), 4},
      {"free bit cleared", hdr(b) + 2, static_cast<std::uint32_t>(flagsAt(hdr(b)) & ~MEM_FREE_BLOCK), 2},
      {"sentinel bit cleared", h.high() + 2, static_cast<std::uint32_t>(flagsAt(h.high()) & ~MEM_SENTINEL), 2},
      {"guard word", a + 40, 0x444E4558, 4},
  };
  for (const auto& c2 : cases) {
    Byte saved[4];
    std::memcpy(saved, c2.at, static_cast<std::size_t>(c2.width));
    // Copies just the field's width; for the 2-byte fields that is the low half of the value, and
    // the neighbouring field stays untouched.
    std::memcpy(c2.at, &c2.value, static_cast<std::size_t>(c2.width));
    EXPECT_FALSE(h.check()) << c2.what;
    EXPECT_FALSE(MEM_checkAllHeaps()) << c2.what;
    std::memcpy(c2.at, saved, static_cast<std::size_t>(c2.width));
    EXPECT_TRUE(h.check()) << c2.what;
  }
  EXPECT_TRUE(MEM_checkHeap(MEM_HEAP_SLOTS));  // no heap there: nothing unsound
}

TEST(HeapDump, PrintsTheBlockTable) {
  // The dump writes through the print module, so that module is put into a known state before
  // stdout is captured and reset again at the end.
  PRINT_reset();
  PRINT_init();
  const std::string dashes = std::string(86, '-') + "\n";
  const std::string title = "Name                                Address        Size      Actual Type  CRC Sentinel\n";
  {
    // Made only to learn a slot number that is surely empty once the heap is destroyed.
    TestHeap empty;
    int slot = empty.slot;
    HEAP_destroy(slot);
    testing::internal::CaptureStdout();
    MEM_dumpHeap(slot);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), title + dashes + "Not initialized\n");
  }

  TestHeap h(4096, 16, 16, 8);
  auto* a = static_cast<Byte*>(h.alloc(5, MEM_USER_WORD));
  std::memcpy(a, "hello", 5);
  MEM_setBlockUserWord(a, 0x00474154);  // "TAG"
  auto* b = static_cast<Byte*>(h.alloc(0));
  // The zero-length block spans 32 bytes, so the remaining free block's header follows directly
  // behind it.
  Byte* f = hdr(b) + 32;  // the rest is free
  ASSERT_EQ(magic(f), "FB");

  // Formats one expected row. The address column shows the data address, not the header's, so
  // sentinels and free blocks are passed in as header + 16.
  auto line = [](const char* name, const void* data, unsigned long size, unsigned long actual, unsigned flags,
                 unsigned crc, const char* status, const char* text) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%-34.34s %08lx %11lu %11lu %04x %04x %3s %s\n", name,
                  static_cast<unsigned long>(addrOf(data)), size, actual, flags, crc, status, text);
    return std::string(buffer);
  };
  std::int64_t freeSpan = h.high() - f;
  std::string expected = title + dashes;
  // For the low sentinel the size column is the descriptor's length and the actual column the
  // distance to the first block's header.
  expected += line("", h.mem + 16, static_cast<unsigned long>(lengthAt(h.mem)),
                   static_cast<unsigned long>(hdr(a) - h.mem), flagsAt(h.mem), 0, "ok", "");
  expected += line("", a, 5, static_cast<unsigned long>(span(a)), h.flags(MEM_USER_WORD),
                   CRC_crc16("hello", 5, CRC_SEED), "ok", "TAG");
  // A block without data shows checksum 0 in its row.
  expected += line("", b, 0, 32, h.flags(), 0, "ok", "");
  // The checksum of a free block starts 24 bytes in, skipping the header and the 8 bytes of list
  // links, and so covers freeSpan - 24 bytes.
  expected += line("   SPACE ", f + 16, static_cast<unsigned long>(freeSpan), static_cast<unsigned long>(freeSpan),
                   flagsAt(f), CRC_crc16(f + 24, static_cast<std::size_t>(freeSpan - 24), CRC_SEED), "ok", "");
  expected += line("", h.high() + 16, 0, 0, flagsAt(h.high()), 0, "ok", "");
  char total[96];
  // This total is the full span with its header, 16 more than MEM_totalFree reports for the same
  // single free block.
  std::snprintf(total, sizeof total, "\nTOTAL FREE MEMORY: %ld ($%08lx)\n", static_cast<long>(freeSpan),
                static_cast<unsigned long>(freeSpan));
  expected += total + dashes;

  testing::internal::CaptureStdout();
  MEM_dumpHeap(h.slot);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

  // The default heap's dump follows the default flags.
  std::uint32_t savedDefault = MEM_defaultFlags();
  MEM_setDefaultFlags(h.flags());
  // Only the magic is spoiled, so the row must keep its values and differ in the status alone,
  // which becomes BAD.
  hdr(a)[0] = 'X';  // damaged: reported, not followed
  testing::internal::CaptureStdout();
  MEM_dumpDefaultHeap();
  std::string damaged = testing::internal::GetCapturedStdout();
  // The default flags are process-wide, so they are restored before the checks.
  MEM_setDefaultFlags(savedDefault);
  hdr(a)[0] = 'M';
  EXPECT_NE(damaged.find(line("", a, 5, static_cast<unsigned long>(span(a)), h.flags(MEM_USER_WORD),
                              CRC_crc16("hello", 5, CRC_SEED), "BAD", "TAG")),
            std::string::npos)
      << damaged;
  PRINT_reset();
}

TEST(HeapExhaustion, ReturnsNullAndStaysSound) {
  TestHeap h(64 * 1024);
  std::vector<void*> blocks;
  for (;;) {
    // Alternating low and high placement closes in on the middle from both ends, so the last hole
    // lies between blocks in use.
    void* p = h.alloc(1000, blocks.size() % 2 ? MEM_FROM_TOP : 0);
    if (!p) break;
    blocks.push_back(p);
  }
  // Each block spans 16 + 1000 rounded up to 1024, so a 64 KB heap holds somewhat under 64 of them
  // after its own overhead.
  EXPECT_GT(blocks.size(), 50u);
  EXPECT_EQ(h.alloc(1000, MEM_LARGEST), nullptr);
  EXPECT_TRUE(h.check());
  for (void* p : blocks) EXPECT_TRUE(MEM_free(p));
  EXPECT_EQ(h.largest(), h.firstSpan);
}

// Mixes about half allocations, three tenths frees and two tenths resizes, and keeps its own
// record of what each block should contain. Contents are verified before each free and after each
// resize; the structure is checked every tenth step.
TEST(HeapStress, RandomWorkloadKeepsStructureAndData) {
  TestHeap h(512 * 1024, 16, 64, 4);
  void* anchor = h.alloc(8);  // keeps the heap start free of alignment slack
  struct Live {
    Byte* p;
    std::int32_t length;
    std::uint8_t seed;
    std::uint32_t user;
  };
  std::vector<Live> live;
  Rng rng{0xC0FFEE};
  const std::uint32_t optionSet[] = {0, 0, MEM_FROM_TOP, MEM_LARGEST, MEM_ALT_ALIGN, MEM_GUARD, MEM_USER_WORD,
                                     MEM_GUARD | MEM_USER_WORD | MEM_FROM_TOP};
  const std::int32_t alignments[] = {0, 0, 0, 4, 8, 64, 256};
  for (int step = 0; step < 4000; ++step) {
    std::uint32_t op = rng.below(10);
    if (op < 5 || live.empty()) {
      std::int32_t length = static_cast<std::int32_t>(rng.below(rng.below(8) == 0 ? 20000 : 600));
      std::int32_t alignment = alignments[rng.below(std::size(alignments))];
      // The bound is length + 1, so the offset can equal the length, the largest value allowed.
      std::int32_t offset = alignment ? static_cast<std::int32_t>(rng.below(static_cast<std::uint32_t>(length) + 1)) : 0;
      std::uint32_t options = optionSet[rng.below(std::size(optionSet))];
      auto* p = static_cast<Byte*>(h.allocAligned(length, alignment, offset, options));
      // Running out of space is acceptable in this workload; the step is then dropped without
      // recording a block.
      if (!p) continue;
      if (alignment) {
        ASSERT_EQ((addrOf(p) + offset) % alignment, 0u);
      }
      Live l{p, length, static_cast<std::uint8_t>(step), rng.next()};
      fill(p, length, l.seed);
      if (options & MEM_USER_WORD) {
        ASSERT_TRUE(MEM_setBlockUserWord(p, l.user));
      }
      live.push_back(l);
    } else if (op < 8) {
      std::size_t i = rng.below(static_cast<std::uint32_t>(live.size()));
      ASSERT_TRUE(filled(live[i].p, live[i].length, live[i].seed)) << step;
      ASSERT_TRUE(MEM_free(live[i].p));
      // Removes the entry by moving the last one into its place, which is cheap and harmless as
      // the order of live has no meaning.
      live[i] = live.back();
      live.pop_back();
    } else {
      Live& l = live[rng.below(static_cast<std::uint32_t>(live.size()))];
      std::int32_t n = rng.below(6) == 0 ? -1 : static_cast<std::int32_t>(rng.below(3000));
      ASSERT_EQ(MEM_resize(l.p, n), l.p);
      // The block may end up shorter than asked, and -1 gives no length in advance, so the size is
      // read back before it is used.
      std::int32_t now = MEM_blockSize(l.p);
      if (n >= 0) {
        EXPECT_LE(now, n);
      }
      // Only the part common to the old and new length has to survive; bytes gained by growing
      // have no defined content, hence the refill of the whole block afterwards.
      ASSERT_TRUE(filled(l.p, std::min(now, l.length), l.seed)) << step;
      l.length = now;
      fill(l.p, now, l.seed);
    }
    if (step % 10 == 0) {
      ASSERT_TRUE(h.check()) << step;
      ASSERT_TRUE(freeListMatchesChain(h)) << step;
    }
  }
  for (const Live& l : live) {
    EXPECT_TRUE(filled(l.p, l.length, l.seed));
    if (MEM_blockFlags(l.p) & MEM_USER_WORD) {
      // The word was set once after allocation, so a match here also shows that resizes in between
      // carried it along.
      EXPECT_EQ(MEM_blockUserWord(l.p), l.user);
    }
    MEM_free(l.p);
  }
  MEM_free(anchor);
  EXPECT_TRUE(h.check());
  EXPECT_EQ(h.largest(), h.firstSpan);
}

// Four threads share one locked heap, each checking only blocks it owns. Corruption is recorded in
// a flag per thread and evaluated after the joins, when the heap structure can be inspected
// without other threads changing it.
TEST(HeapConcurrency, LockedHeapServesSeveralThreads) {
  TestHeap h(1 << 20);
  std::uint32_t flags = h.flags();
  auto worker = [flags](std::uint32_t seed, bool* ok) {
    Rng rng{seed};
    std::vector<std::pair<Byte*, std::int32_t>> mine;
    for (int i = 0; i < 3000; ++i) {
      // Caps each thread at 32 blocks of under 500 bytes, so all four together use well below a
      // tenth of the heap.
      if (mine.size() < 32 && (mine.empty() || rng.below(2) == 0)) {
        auto n = static_cast<std::int32_t>(rng.below(500));
        auto* p = static_cast<Byte*>(MEM_alloc("thread", n, flags | (rng.below(2) ? MEM_FROM_TOP : 0)));
        if (!p) continue;
        std::memset(p, static_cast<int>(seed & 0xFF), static_cast<std::size_t>(n));
        mine.push_back({p, n});
      } else {
        std::size_t i2 = rng.below(static_cast<std::uint32_t>(mine.size()));
        for (std::int32_t k = 0; k < mine[i2].second; ++k)
          if (mine[i2].first[k] != static_cast<Byte>(seed & 0xFF)) *ok = false;
        MEM_free(mine[i2].first);
        mine[i2] = mine.back();
        mine.pop_back();
      }
    }
    for (auto& m : mine) MEM_free(m.first);
  };
  bool ok[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  // The seeds 0x1000 + t * 77 have the low bytes 0, 77, 154 and 231, so each thread fills with its
  // own value and a block handed to two threads would be seen.
  for (std::uint32_t t = 0; t < 4; ++t) threads.emplace_back(worker, 0x1000u + t * 77u, &ok[t]);
  for (auto& t : threads) t.join();
  for (bool o : ok) EXPECT_TRUE(o);
  EXPECT_TRUE(h.check());
  EXPECT_TRUE(freeListMatchesChain(h));
  EXPECT_EQ(h.largest(), h.firstSpan);
}

// Heap 0 is process-wide: this test makes it, uses it and takes it down again.
TEST(HeapZero, InitDefaultFlagsAndTeardown) {
  if (HEAP_get(0)) GTEST_SKIP() << "heap 0 is already up";
  EXPECT_EQ(MEM_init(0), 0);
  EXPECT_EQ(MEM_init(-5), 0);
  EXPECT_EQ(HEAP_get(0), nullptr);

  std::int32_t span0 = MEM_init(1 << 20);
  ASSERT_GT(span0, 0);
  ASSERT_NE(HEAP_get(0), nullptr);
  // A second call is refused with 0 and leaves the running heap alone, as the unchanged largest
  // span confirms.
  EXPECT_EQ(MEM_init(1 << 20), 0);  // heap 0 is already there
  EXPECT_EQ(MEM_largestFree(0), span0);

  auto* p = static_cast<Byte*>(MEM_alloc("test::zero", 100, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MEM_blockFlags(p) & MEM_SLOT_MASK, 0u);
  EXPECT_EQ(addrOf(p) % 16, 0u);
  EXPECT_EQ(addrOf(MEM_allocTagged("x", 10, 0, 0, MEM_ALT_ALIGN)) % 128, 0u);  // B = 128
  void* g = MEM_allocGlobal("GlobalNew", 24, 0);
  EXPECT_EQ(MEM_blockFlags(g), 0u);

  // The default flags decide where flag-less requests go.
  MEM_setDefaultFlags(MEM_FROM_TOP);
  // This call takes no flags at all, so the block's placement and its recorded flags both come
  // from the default set just before.
  auto* top = static_cast<Byte*>(MEM_allocUntagged(10));
  EXPECT_GT(top, p);
  EXPECT_EQ(MEM_blockFlags(top), MEM_FROM_TOP);

  // A heap laid over a block of heap 0, in a slot of its own.
  const std::int32_t subSize = 64 * 1024;
  void* subMemory = MEM_alloc("test::pool", subSize, 0);  // flags 0: the default, from the top
  int sub = HEAP_findFreeSlot();
  std::int32_t subSpan = HEAP_create(sub, "pool", subMemory, subSize, 16, 16, 4, false, true, false);
  ASSERT_GT(subSpan, 0);
  MEM_setDefaultFlags(static_cast<std::uint32_t>(sub));
  void* inSub = MEM_allocUntagged(10);
  EXPECT_EQ(MEM_blockFlags(inSub) & MEM_SLOT_MASK, static_cast<std::uint32_t>(sub));
  // Slot 0 passed to these queries stands for the heap named by the default flags, so both calls
  // of each pair look at the sub-heap.
  EXPECT_EQ(MEM_largestFree(0), MEM_largestFree(sub));
  EXPECT_EQ(MEM_totalFree(0), MEM_totalFree(sub));
  // Back to heap 0; otherwise the following allocations with flags 0 would land in the sub-heap.
  MEM_setDefaultFlags(0);
  // Slot 63 holds a heap over heap 0's memory as well; another slot names the
  // same descriptor as a lower one (a second heap laid over the same block).
  ASSERT_EQ(HEAP_get(MEM_HEAP_SLOTS - 1), nullptr);
  void* lastMemory = MEM_alloc("test::last", subSize, 0);
  ASSERT_GT(HEAP_create(MEM_HEAP_SLOTS - 1, "last", lastMemory, subSize, 16, 16, 0, false, false, true), 0);
  void* aliasMemory = MEM_alloc("test::alias", subSize, 0);
  int alias = HEAP_findFreeSlot();
  int aliasTwin = alias + 1;
  ASSERT_LT(aliasTwin, MEM_HEAP_SLOTS - 1);
  ASSERT_GT(HEAP_create(alias, "alias", aliasMemory, subSize, 16, 16, 0, false, false, true), 0);
  ASSERT_GT(HEAP_create(aliasTwin, "alias", aliasMemory, subSize, 16, 16, 0, false, false, true), 0);
  // The descriptor lives at the start of the heap's memory, so two slots laid over the same block
  // share it. The teardown below has to cope with meeting it twice.
  EXPECT_EQ(HEAP_get(alias), HEAP_get(aliasTwin));
  EXPECT_TRUE(MEM_checkAllHeaps());

  // MEM_init registered the teardown: the exit handlers take every heap down.
  EXIT_runHandlers();
  for (int slot = 0; slot < MEM_HEAP_SLOTS; ++slot) EXPECT_EQ(HEAP_get(slot), nullptr) << slot;

  std::int32_t big = MEM_initDefault();
  // The default heap is about 64 MB; less than 4096 bytes may go to the descriptor, sentinels and
  // alignment.
  EXPECT_GT(big, (64 << 20) - 4096);
  EXPECT_NE(MEM_alloc("test::big", 32 << 20, 0), nullptr);
  MEM_teardown();
  EXPECT_EQ(HEAP_get(0), nullptr);
  MEM_teardown();  // nothing left: harmless
  // Takes the teardown out of the exit handlers so that this test leaves no registration behind.
  EXIT_removeHandler(MEM_teardown);
}

// Maps three adjacent pages and lowers the rights of the second and third, so that ranges can
// cross from read-write to read-only and from read-only to no access.
TEST(MemIsReadable, FollowsTheMappings) {
  const long page = sysconf(_SC_PAGESIZE);
  auto* map = static_cast<Byte*>(mmap(nullptr, static_cast<std::size_t>(3 * page), PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  Byte* rw = map;
  Byte* ro = map + page;
  Byte* none = map + 2 * page;
  ASSERT_EQ(mprotect(ro, static_cast<std::size_t>(page), PROT_READ), 0);
  ASSERT_EQ(mprotect(none, static_cast<std::size_t>(page), PROT_NONE), 0);
  int local = 0;
  struct Case {
    const char* what;
    const void* p;
    std::size_t length;
    bool writable, expected;
  };
  // A range passes only if every page it touches allows the access: rw + 8 with one page of length
  // reaches 8 bytes into the read-only page, and ro + page - 4 with length 8 reaches 4 bytes into
  // the closed one. An empty range passes, while one whose end wraps around the address space does
  // not.
  const Case cases[] = {
      {"stack word", &local, sizeof local, true, true},
      {"read-write page", rw, static_cast<std::size_t>(page), true, true},
      {"read-only page, read", ro, static_cast<std::size_t>(page), false, true},
      {"read-only page, write", ro, static_cast<std::size_t>(page), true, false},
      {"rw then ro, read", rw + 8, static_cast<std::size_t>(page), false, true},
      {"rw then ro, write", rw + 8, static_cast<std::size_t>(page), true, false},
      {"no-access page", none, 1, false, false},
      {"ro running into no-access", ro + page - 4, 8, false, false},
      {"null", nullptr, 4, false, false},
      {"empty range", rw, 0, true, true},
      {"wrapping range", rw, ~std::size_t{0}, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MEM_isReadable(c.p, c.length, c.writable), c.expected) << c.what;
  munmap(map, static_cast<std::size_t>(3 * page));
}
