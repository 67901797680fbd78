/*
 * Serves small blocks from one arena that is split into a run of equal blocks per size class.
 * create lays the runs end to end and threads each class's blocks into a free list; alloc takes
 * the head of a list and free pushes the block back. The links are arena offsets kept in the first
 * four bytes of the free blocks themselves. free learns the class from the address alone, so
 * start_ and count_ must describe the arena for as long as it lives.
 */
#include "uihost/smallobj.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/memory.h"
#include "platform/print.h"

namespace GUI {

namespace {

constexpr char kTag[] = "GUI::smallobj";

// Sizes must be multiples of 4 from 4 to 128, as each becomes an index as it stands: 88 lands at
// 88 / 4 - 1 = 21. A size left out keeps a count of 0, so its requests go to the heap.
SmallObjAllocator::Table makeTable(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> sizes) {
  SmallObjAllocator::Table t{};
  for (const auto& [size, count] : sizes) t.counts[size / SmallObjAllocator::kGranule - 1] = count;
  return t;
}

// Measured on the menus of the first start (the title and the loading screen)
// and of the full front end.
const SmallObjAllocator::Table kFirst = makeTable({{4, 275}, {8, 6178}, {12, 315}, {16, 207}, {20, 182},
                                                    {24, 464}, {28, 302}, {32, 3728}, {36, 64}, {44, 181},
                                                    {48, 227}, {64, 86}, {88, 664}, {128, 844}});
const SmallObjAllocator::Table kLater = makeTable({{4, 4096}, {8, 28262}, {12, 6144}, {16, 2048}, {20, 391},
                                                    {24, 214}, {28, 571}, {32, 4928}, {36, 256}, {40, 177},
                                                    {44, 240}, {48, 441}, {52, 140}, {64, 64}, {68, 10},
                                                    {76, 10}, {80, 10}, {88, 1313}, {128, 1471}});

}  // namespace

const SmallObjAllocator::Table& SmallObjAllocator::firstStartTable() { return kFirst; }
const SmallObjAllocator::Table& SmallObjAllocator::laterStartTable() { return kLater; }

int SmallObjAllocator::classOf(std::uint32_t size) {
  if (size > kLargest) return -1;
  if (size == 0) return 0;
  // Rounds up to whole granules: 13 bytes give 16 / 4 - 1 = class 3, whose blocks hold 16.
  return static_cast<int>((size + kGranule - 1) / kGranule) - 1;
}

bool SmallObjAllocator::create(const Table& table) {
  destroy();
  std::uint64_t total = 0;
  for (int c = 0; c < kClasses; ++c) {
    start_[c] = static_cast<std::uint32_t>(total);
    count_[c] = table.counts[c];
    total += static_cast<std::uint64_t>(table.counts[c]) * classStride(c);
  }
  // The sum is kept in 64 bits so that a large table cannot wrap before this test; MEM_alloc is
  // given a signed 32-bit size.
  if (total == 0 || total > 0x7FFFFFFF) return false;
  arena_ = static_cast<std::uint8_t*>(MEM_alloc(kTag, static_cast<std::int32_t>(total), 0));
  if (!arena_) {
    for (int c = 0; c < kClasses; ++c) count_[c] = 0;
    return false;
  }
  arenaBytes_ = static_cast<std::uint32_t>(total);
  for (int c = 0; c < kClasses; ++c) {
    head_[c] = kNone;
    free_[c] = 0;
    // Pushed from the last block so that the list hands them out in order.
    for (std::uint32_t i = count_[c]; i-- > 0;) push(c, start_[c] + i * classStride(c));
  }
  return true;
}

void SmallObjAllocator::destroy() {
  if (arena_) MEM_free(arena_);
  arena_ = nullptr;
  arenaBytes_ = 0;
  for (int c = 0; c < kClasses; ++c) {
    start_[c] = count_[c] = free_[c] = 0;
    head_[c] = kNone;
  }
  heapRequests_ = refusedFrees_ = 0;
}

void SmallObjAllocator::push(int cls, std::uint32_t offset) {
  std::memcpy(arena_ + offset, &head_[cls], sizeof(std::uint32_t));
  head_[cls] = offset;
  ++free_[cls];
}

void* SmallObjAllocator::alloc(std::uint32_t size) {
  const int c = classOf(size);
  if (c >= 0 && arena_ && head_[c] != kNone) {
    const std::uint32_t offset = head_[c];
    // The link has to be read before the block is handed out, since the caller's data will
    // overwrite it.
    std::memcpy(&head_[c], arena_ + offset, sizeof(std::uint32_t));
    --free_[c];
    return arena_ + offset;
  }
  ++heapRequests_;
  return MEM_alloc(kTag, static_cast<std::int32_t>(size == 0 ? 1 : size), 0);
}

bool SmallObjAllocator::inArena(const void* block) const {
  const auto* p = static_cast<const std::uint8_t*>(block);
  return arena_ && p >= arena_ && p < arena_ + arenaBytes_;
}

int SmallObjAllocator::classAt(std::uint32_t offset) const {
  for (int c = 0; c < kClasses; ++c) {
    // An empty class shares its start with the next one and is passed over. In the first-start
    // table class 0 fills 275 x 8 = 2200 bytes, so offset 2208 is the second block of class 1,
    // while 2204 lies inside its first block and gives -1.
    if (count_[c] == 0 || offset < start_[c]) continue;
    const std::uint32_t within = offset - start_[c];
    if (within >= count_[c] * classStride(c)) continue;
    return within % classStride(c) == 0 ? c : -1;
  }
  return -1;
}

void SmallObjAllocator::free(void* block) {
  if (!block) return;
  if (!inArena(block)) {
    MEM_free(block);
    return;
  }
  const auto offset = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(block) - arena_);
  const int c = classAt(offset);
  if (c < 0) {
    // Not a block this allocator handed out: the heap cannot take it either.
    ++refusedFrees_;
    PRINT_print(0, "GUI::smallobj: a free of %p inside the arena at no block boundary is ignored\n", block);
    return;
  }
  push(c, offset);
}

void SmallObjAllocator::freeSized(void* block, std::uint32_t size) {
  if (!block) return;
  // The address decides, not the size: an arena block given with too large a size still goes back
  // to its list.
  if (size > kLargest && !inArena(block)) {
    MEM_free(block);
    return;
  }
  free(block);
}

std::uint32_t SmallObjAllocator::freeBlocks(int cls) const {
  return cls >= 0 && cls < kClasses ? free_[cls] : 0;
}

}  // namespace GUI
