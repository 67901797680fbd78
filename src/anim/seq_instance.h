// Sequence instances: everything that plays animation on a figure, and the
// one fixed pool they all live in.
//
// An instance is a small reference-counted object in an item of the instance
// pool. Constructors leave the count at 0; the first holder's store makes it
// 1; a holder that drops it releases it, and at 0 it is destroyed (releasing
// whatever it holds) and its item returns to the pool. A function that hands
// out an instance returns it with one reference taken, which the caller owns.
// The pool is fixed: when it is exhausted a creator gets null, and every
// caller goes on without the instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "anim/seq_bank.h"

namespace Animation {

class AnimHandleCache;
struct PoseNode;
struct StateCursor;

// Type codes (GetType).
enum InstanceType : int {
  kInstanceMixer = 1,
  kInstanceClip = 2,
  kInstanceMoveGroup = 3,
  kInstanceDribble = 4,
  kInstanceRunTurn = 5,
  kInstanceTrap = 6,
  kInstanceChildBlend = 9,
  kInstanceClipVariant = 10,
  kInstanceMoveGroupMember = 11,
};

// Evaluate's flags: bit 0 adds the pose events (hand and face) to the tree.
constexpr std::uint32_t kEvaluatePoseEvents = 1;
constexpr float kNeverEnds = 3.4028235e38f;

class SequenceInstance {
 public:
  SequenceInstance() = default;
  SequenceInstance(const SequenceInstance&) = delete;
  SequenceInstance& operator=(const SequenceInstance&) = delete;
  virtual ~SequenceInstance() = default;

  virtual void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) = 0;
  virtual void Advance(float dt) = 0;
  virtual void Start(const float position[3], float heading) = 0;
  virtual void GetNext(SequenceInstance** out) { *out = nullptr; }
  virtual float GetBlendOutTime() const { return 0.0f; }
  virtual float GetLeadTime() const { return 0.0f; }
  virtual float GetRate() const { return 1.0f; }
  virtual const SequenceBankEntry* GetSequence() const = 0;
  virtual float GetSpeed() const = 0;
  virtual float GetMoveDirection() const = 0;
  virtual float GetTime() const { return 0.0f; }
  virtual std::uint32_t GetSequenceId() const = 0;
  virtual float GetTimeRemaining() const { return kNeverEnds; }
  virtual int GetKind() const = 0;
  virtual int GetType() const = 0;
  virtual const float* GetPosition() const { return position; }
  virtual float GetHeading() const { return heading; }
  virtual void SetPosition(const float p[3]) {
    position[0] = p[0];
    position[1] = p[1];
    position[2] = p[2];
  }
  virtual void SetHeading(float h) { heading = h; }
  virtual void WriteState(StateCursor* cursor) = 0;
  virtual bool IsFromBank(const SequenceBank* bank) const = 0;

  void AddRef() { ++refs; }
  // Drops one reference; at zero the instance is destroyed and its item freed.
  static void Release(SequenceInstance* instance);
  // Takes a reference on the new instance first, then releases the old one.
  static void Assign(SequenceInstance** slot, SequenceInstance* instance);

  float position[3] = {0.0f, 0.0f, 0.0f};
  float heading = 0.0f;
  std::int32_t refs = 0;
};

// Every instance class fits one item; the size is computed from the classes.
constexpr std::size_t kInstanceItemSize = 1024;
constexpr std::uint32_t kDefaultInstanceItems = 200;

class SequenceInstanceMemPool {
 public:
  struct ItemInfo {
    std::uint32_t type;
    std::uint32_t serial;
  };

  // The global pool of count items; null (and no global) when memory cannot be had.
  static SequenceInstanceMemPool* Create(std::uint32_t count, std::uint32_t itemSize = kInstanceItemSize);
  static SequenceInstanceMemPool* Global();
  void Destroy();

  // An item tagged with the type; null when every item is in use.
  void* Alloc(std::uint32_t type);
  void Free(void* item);
  void SetItemType(const void* item, std::uint32_t type);
  const ItemInfo* InfoOf(const void* item) const;
  bool Owns(const void* item) const;

  std::uint32_t Count() const { return count_; }
  std::uint32_t InUse() const { return inUse_; }
  std::uint32_t Peak() const { return peak_; }
  std::uint32_t ItemSize() const { return itemSize_; }

 private:
  void* free_ = nullptr;
  std::uint8_t* items_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t itemSize_ = 0;
  std::uint32_t peak_ = 0;
  std::uint32_t inUse_ = 0;
  std::uint32_t serial_ = 0;
  ItemInfo* info_ = nullptr;
};

bool CreateSequenceInstancePool(std::uint32_t count);
void DestroySequenceInstancePool();

// A new instance of class T in a pool item, or null when the pool is
// exhausted (or not there). Its constructor tags the item with its type.
template <class T, class... Args>
T* NewInstance(Args&&... args) {
  static_assert(sizeof(T) <= kInstanceItemSize, "an instance class must fit one pool item");
  SequenceInstanceMemPool* pool = SequenceInstanceMemPool::Global();
  void* item = pool ? pool->Alloc(0) : nullptr;
  if (!item) return nullptr;
  T* instance = new (item) T(std::forward<Args>(args)...);
  pool->SetItemType(item, static_cast<std::uint32_t>(instance->GetType()));
  return instance;
}

// --- Free functions (angles in turns) ----------------------------------------------------

float Length2D(float a, float b);
float DistanceXZ(const float a[3], const float b[3]);
float GetTurnRateForSpeed(float speed);
float GetTurnRadius(float speed, float turnRate);
// floor((WrapPhase(angle) + 0.0625) x 8) reduced into 0 to 7.
int Octant(float angle);
// 0.13 < WrapPhase(p) <= 0.63.
bool InPhaseWindow(float p);
// The branch of a sequence that best fits an angle (see the implementation).
const Sequence* FindBranchByAngle(const Sequence* sequence, const SequenceBank* bank, float angle,
                                  std::uint16_t category, std::uint32_t flags);

}  // namespace Animation
