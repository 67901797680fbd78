/*
 * Implements the life cycle of sequence instances and the fixed pool they live in, plus small
 * angle and movement helpers. Unused items form a linked list threaded through their own first
 * bytes, so Alloc and Free take constant time, and a parallel info array records type and serial.
 * Release ties the two halves together: it destroys an instance whose count runs out and returns
 * its item to the global pool. That pool therefore has to exist before the first instance and
 * outlive the last one.
 */
#include "anim/seq_instance.h"

#include <cmath>
#include <cstring>

#include "platform/memory.h"
#include "platform/print.h"

namespace Animation {
namespace {
SequenceInstanceMemPool* g_pool = nullptr;
}

// --- Reference counting --------------------------------------------------------------------

void SequenceInstance::Release(SequenceInstance* instance) {
  if (!instance) return;
  // A count of 0 before the call also ends here, so an instance nobody ever referenced can be
  // disposed of with one Release.
  if (--instance->refs > 0) return;
  // The destructor may release further instances, as a mixer does with its two slots, so this can
  // recurse. The item goes back only afterwards, since Free overwrites its first bytes.
  instance->~SequenceInstance();
  if (g_pool) g_pool->Free(instance);
}

void SequenceInstance::Assign(SequenceInstance** slot, SequenceInstance* instance) {
  // Taking the new reference first matters when the slot already holds this instance: its count
  // goes from 1 to 2 and back to 1 instead of touching 0.
  if (instance) instance->AddRef();
  SequenceInstance* old = *slot;
  *slot = instance;
  Release(old);
}

// --- Pool ------------------------------------------------------------------------------------

SequenceInstanceMemPool* SequenceInstanceMemPool::Create(std::uint32_t count, std::uint32_t itemSize) {
  if (itemSize < sizeof(void*)) itemSize = sizeof(void*);
  // Rounds up to a multiple of 16 to match the block's alignment, so 1000 becomes 1008. The
  // minimum above leaves room for the free-list link.
  itemSize = (itemSize + 15u) / 16u * 16u;
  // The product is taken in 64 bits so that it cannot wrap, and the limit keeps it within the
  // signed 32-bit size the allocator takes.
  if (count == 0 || static_cast<std::uint64_t>(count) * itemSize > 0x7FFFFFF0u) return nullptr;
  void* at = MEM_alloc("Animation::SequenceInstanceMemPool", static_cast<std::int32_t>(sizeof(SequenceInstanceMemPool)), 0);
  if (!at) return nullptr;
  auto* pool = new (at) SequenceInstanceMemPool();
  pool->items_ = static_cast<std::uint8_t*>(MEM_allocTagged(
      "Animation::KOVAANIM:SequenceInstancePool", static_cast<std::int32_t>(count * itemSize), 16, 0, 0));
  pool->info_ = static_cast<ItemInfo*>(MEM_alloc("Animation::KOVAANIM:SequenceInstancePool:Info",
                                                 static_cast<std::int32_t>(sizeof(ItemInfo) * count), 0));
  if (!pool->items_ || !pool->info_) {
    if (pool->items_) MEM_free(pool->items_);
    if (pool->info_) MEM_free(pool->info_);
    MEM_free(at);
    return nullptr;
  }
  pool->count_ = count;
  pool->itemSize_ = itemSize;
  std::memset(pool->info_, 0, sizeof(ItemInfo) * count);
  // Linked in address order; the last link is null.
  for (std::uint32_t i = 0; i < count; ++i) {
    void* next = i + 1 < count ? pool->items_ + static_cast<std::size_t>(i + 1) * itemSize : nullptr;
    std::memcpy(pool->items_ + static_cast<std::size_t>(i) * itemSize, &next, sizeof next);
  }
  pool->free_ = pool->items_;
  return pool;
}

SequenceInstanceMemPool* SequenceInstanceMemPool::Global() { return g_pool; }

// Replaces an existing pool, so its instances must all have been released before. If creation
// fails there is no global pool, and NewInstance returns null.
bool CreateSequenceInstancePool(std::uint32_t count) {
  if (g_pool) g_pool->Destroy();
  g_pool = SequenceInstanceMemPool::Create(count);
  return g_pool != nullptr;
}

void DestroySequenceInstancePool() {
  if (g_pool) g_pool->Destroy();
}

// Frees the memory without running the destructors of instances still in use. The pool object was
// built in allocated memory, hence the explicit destructor call before its own block is freed.
void SequenceInstanceMemPool::Destroy() {
  if (info_) MEM_free(info_);
  if (items_) MEM_free(items_);
  info_ = nullptr;
  items_ = nullptr;
  if (g_pool == this) g_pool = nullptr;
  this->~SequenceInstanceMemPool();
  MEM_free(this);
}

bool SequenceInstanceMemPool::Owns(const void* item) const {
  auto* p = static_cast<const std::uint8_t*>(item);
  if (!p || p < items_ || p >= items_ + static_cast<std::size_t>(count_) * itemSize_) return false;
  // A pointer into the middle of an item is refused: with 1024-byte items, offset 2048 is an item
  // and offset 2064 is not.
  return static_cast<std::size_t>(p - items_) % itemSize_ == 0;
}

// Takes the item freed last, whose first bytes hold the link to the next free one. Serials start
// at 1 and tell successive uses of the same item apart.
void* SequenceInstanceMemPool::Alloc(std::uint32_t type) {
  if (!free_) return nullptr;
  void* item = free_;
  std::memcpy(&free_, item, sizeof free_);
  std::size_t index = static_cast<std::size_t>(static_cast<std::uint8_t*>(item) - items_) / itemSize_;
  info_[index] = {type, ++serial_};
  if (++inUse_ > peak_) peak_ = inUse_;
  return item;
}

void SequenceInstanceMemPool::Free(void* item) {
  if (!Owns(item)) {
    PRINT_alert("Animation: an instance that is not an item of the pool was freed");
    return;
  }
  std::memcpy(item, &free_, sizeof free_);
  free_ = item;
  --inUse_;
}

void SequenceInstanceMemPool::SetItemType(const void* item, std::uint32_t type) {
  if (!Owns(item)) return;
  info_[static_cast<std::size_t>(static_cast<const std::uint8_t*>(item) - items_) / itemSize_].type = type;
}

// The record survives Free, so for a free item it still describes the last use; an item never used
// shows zeros.
const SequenceInstanceMemPool::ItemInfo* SequenceInstanceMemPool::InfoOf(const void* item) const {
  if (!Owns(item)) return nullptr;
  return &info_[static_cast<std::size_t>(static_cast<const std::uint8_t*>(item) - items_) / itemSize_];
}

// --- Free functions ----------------------------------------------------------------------

float Length2D(float a, float b) { return std::sqrt(a * a + b * b); }

float DistanceXZ(const float a[3], const float b[3]) { return Length2D(a[0] - b[0], a[2] - b[2]); }

// A speed of exactly 4 still gets the higher rate.
float GetTurnRateForSpeed(float speed) { return speed > 4.0f ? 0.02f : 0.06f; }

// Speed divided by turns per unit of time is the circumference of the circle, and dividing by 2 pi
// gives its radius. Speed 6 at rate 0.02 gives 300 and a radius of about 47.7. The rate must not
// be 0.
float GetTurnRadius(float speed, float turnRate) { return speed / turnRate / (2.0f * 3.14159265358979f); }

int Octant(float angle) {
  // Adding half an octant centres each octant on a multiple of 1/8. A wrapped angle of 0.95 gives
  // 1.0125 x 8 = 8.1, and so octant 0.
  int o = static_cast<int>(std::floor((WrapPhase(angle) + 0.0625f) * 8.0f)) % 8;
  return o < 0 ? o + 8 : o;
}

bool InPhaseWindow(float p) {
  float w = WrapPhase(p);
  return 0.13f < w && w <= 0.63f;
}

// Walks the branch lists list by list: a type-1 entry of the category (and,
// with flags, sharing a flag bit) whose property-21 angle lies in the asked
// angle's octant wins at once; otherwise the nearest angle (the first of equals).
const Sequence* FindBranchByAngle(const Sequence* sequence, const SequenceBank* bank, float angle,
                                  std::uint16_t category, std::uint32_t flags) {
  if (!sequence || !bank) return nullptr;
  int octant = Octant(angle);
  const Sequence* best = nullptr;
  float bestDiff = 0.0f;
  for (std::uint32_t i = 0; i < sequence->GetBranchListCount(); ++i) {
    for (std::uint32_t j = 0; j < sequence->GetBranchCount(i); ++j) {
      const TransitionRecord* branch = sequence->GetBranch(i, j);
      if (!branch) continue;
      const Sequence* s = bank->GetSequence(branch->target);
      if (!s || s->category != category) continue;
      if (flags != 0 && (s->flags & flags) == 0) continue;
      const SequenceProperty* p = s->GetProperty21();
      if (!p) continue;
      float a = p->F32At(4);
      // The octant match beats a nearer angle. Asked for 0.06, which is octant 0, a branch at
      // -0.05 wins over one at 0.07, which lies in octant 1.
      if (Octant(a) == octant) return s;
      float diff = std::fabs(WrapAngle(a - angle));
      if (!best || diff < bestDiff) {
        best = s;
        bestDiff = diff;
      }
    }
  }
  return best;
}

}  // namespace Animation
