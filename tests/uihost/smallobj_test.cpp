/*
 * Checks an allocator that serves small requests from an arena split into size classes and passes
 * the rest to the heap. A table gives the number of blocks per class; create lays them out, alloc
 * takes from the matching class, and both frees put a block back by its address. Tests follow this
 * through inArena, freeBlocks and the counters.
 */
#include "uihost/smallobj.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/exit.h"
#include "platform/memory.h"

namespace {

class SmallObj : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(MEM_initDefault(), 0); }
  // The arena is given back before the heap is checked, and the heap goes last.
  void TearDown() override {
    allocator_.destroy();
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }
  GUI::SmallObjAllocator allocator_;
};

TEST_F(SmallObj, SizesRoundUpToTheirClassAndUnlistedClassesUseTheHeap) {
  struct Case {
    std::uint32_t size;
    int cls;
  };
  // Class c holds blocks of 4 * (c + 1) bytes: 5 rounds up to 8 and gives class 1, 90 to 92 and
  // class 22. Size 0 shares class 0, and above 128 there is no class.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{4, 0}, Case{5, 1}, Case{90, 22}, Case{92, 22}, Case{128, 31},
                        Case{129, -1}})
    EXPECT_EQ(GUI::SmallObjAllocator::classOf(c.size), c.cls) << c.size;
  // The 92-byte class has no blocks in either table.
  EXPECT_EQ(GUI::SmallObjAllocator::firstStartTable().counts[22], 0u);
  EXPECT_EQ(GUI::SmallObjAllocator::laterStartTable().counts[22], 0u);
  ASSERT_TRUE(allocator_.create(GUI::SmallObjAllocator::laterStartTable()));
  void* ninety = allocator_.alloc(90);
  EXPECT_FALSE(allocator_.inArena(ninety));
  EXPECT_EQ(allocator_.heapRequests(), 1u);
  void* big = allocator_.alloc(300);
  EXPECT_FALSE(allocator_.inArena(big));
  void* eight = allocator_.alloc(8);
  EXPECT_TRUE(allocator_.inArena(eight));
  // Only the requests for 90 and 300 bytes went to the heap; the 8-byte one is not counted.
  EXPECT_EQ(allocator_.heapRequests(), 2u);
  allocator_.free(ninety);
  allocator_.freeSized(big, 300);
  allocator_.freeSized(eight, 8);
}

TEST_F(SmallObj, BlocksReturnToTheirClassAndAnEmptyClassFallsBackToTheHeap) {
  GUI::SmallObjAllocator::Table table{};
  table.counts[1] = 3;   // 8 bytes
  table.counts[21] = 2;  // 88 bytes
  ASSERT_TRUE(allocator_.create(table));
  EXPECT_EQ(allocator_.arenaBytes(), 3u * 8u + 2u * 88u);
  // A class whose size is not a multiple of 8 keeps its blocks 8-aligned.
  GUI::SmallObjAllocator odd;
  GUI::SmallObjAllocator::Table oddTable{};
  oddTable.counts[2] = 3;  // 12 bytes
  ASSERT_TRUE(odd.create(oddTable));
  // Each 12-byte block takes up 16 bytes, so three need 48.
  EXPECT_EQ(odd.arenaBytes(), 3u * 16u);
  void* first = odd.alloc(12);
  void* second = odd.alloc(12);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 8, 0u);
  odd.free(first);
  odd.free(second);
  odd.destroy();
  std::vector<void*> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(allocator_.alloc(7));
  EXPECT_EQ(allocator_.freeBlocks(1), 0u);
  for (void* b : blocks) EXPECT_TRUE(allocator_.inArena(b));
  // Blocks do not overlap and are handed out in order.
  EXPECT_EQ(static_cast<char*>(blocks[1]) - static_cast<char*>(blocks[0]), 8);
  // The 8-byte class is used up. The request goes to the heap although 88-byte blocks are free: a
  // larger class is not borrowed from.
  void* fromHeap = allocator_.alloc(8);
  EXPECT_FALSE(allocator_.inArena(fromHeap));
  allocator_.free(blocks[1]);
  EXPECT_EQ(allocator_.freeBlocks(1), 1u);
  // The block just freed is the only one in its class, so it must be the one handed out.
  EXPECT_EQ(allocator_.alloc(6), blocks[1]);
  void* a = allocator_.alloc(88);
  void* b = allocator_.alloc(85);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 88);
  // A block goes back by its place in the arena, whatever size it is freed with.
  allocator_.freeSized(b, 8);
  EXPECT_EQ(allocator_.freeBlocks(21), 1u);
  EXPECT_EQ(allocator_.freeBlocks(1), 0u);
  allocator_.free(a);
  // blocks[1] is in use again since the alloc(6), so each block is freed exactly once here.
  for (void* p : blocks) allocator_.free(p);
  allocator_.free(fromHeap);
  // The heap block did not join the class, which is back at its original three.
  EXPECT_EQ(allocator_.freeBlocks(1), 3u);
  EXPECT_EQ(allocator_.freeBlocks(21), 2u);
}

TEST_F(SmallObj, APointerInsideTheArenaOffABlockBoundaryIsNeverListed) {
  GUI::SmallObjAllocator::Table table{};
  table.counts[3] = 4;  // 16 bytes
  ASSERT_TRUE(allocator_.create(table));
  char* block = static_cast<char*>(allocator_.alloc(16));
  allocator_.free(block + 4);
  allocator_.freeSized(block + 12, 16);
  EXPECT_EQ(allocator_.refusedFrees(), 2u);
  // One block is still out and neither refused pointer was added; a wrongly listed one would raise
  // this count.
  EXPECT_EQ(allocator_.freeBlocks(3), 3u);
  // The lists still hand out whole, distinct blocks.
  std::vector<char*> rest;
  for (int i = 0; i < 3; ++i) rest.push_back(static_cast<char*>(allocator_.alloc(16)));
  for (char* p : rest) {
    EXPECT_TRUE(allocator_.inArena(p));
    EXPECT_EQ((p - block) % 16, 0);
    EXPECT_NE(p, block);
  }
  // All four blocks are out now, so a fifth request must reach the heap. Had a refused pointer
  // been listed, it would be handed out here.
  void* beyond = allocator_.alloc(16);
  EXPECT_FALSE(allocator_.inArena(beyond));
  allocator_.free(beyond);
}

}  // namespace
