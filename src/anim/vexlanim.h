// The animation library: runtime objects that evaluate the data objects of
// animation banks into pose buffers, the skeleton that turns poses into
// matrices, and the private pool all runtime objects come from.
//
// Data objects live in loaded relocatable objects: little-endian bytes whose
// 32-bit pointers the loader has already relocated. Nothing here casts them to
// structs; every field is read with the byte helpers, and a bank is checked
// against the bytes it was loaded into (PrepareBank) before any of its objects
// is used. The data types below (AnimData, AnimationBank, PropertyTable,
// DeltaCurve, Skeleton) are never constructed: their pointers address bytes.
//
// Times are in frames of an animation, as floats. Evaluation is single-precision
// SSE arithmetic in a fixed order, so the same inputs give the same bits.
// Main thread only: the pool and the bank records are plain module state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/objload.h"
#include "platform/vecmath.h"

namespace VexlAnim {

constexpr int kKindCount = 24;
// Masks hold 256 bones; data that addresses a later bone is refused.
constexpr int kMaxBones = 256;
constexpr int kPoseFloats = 12;
// The record buffer of a state track: every field of a key lands inside it.
constexpr int kStateRecordSize = 80;
// Work buffers of this size or more are refused by the pool.
constexpr std::uint32_t kMaxWorkBuffer = 4096;

enum Kind : std::uint16_t {
  kSignature = 0,
  kEventTrack = 1,
  kRawChannel = 2,
  kCurveFrame = 10,
  kCurveFrameQuat = 11,
  kCurveKey = 12,
  kCurveKeyQuat = 13,
  kAngleTrack = 14,
  kGroup = 15,
  kStateTrack = 16,
  kBlockQuat3 = 17,
  kBlockQuat4 = 18,
  kBlockEulerAxis = 19,
  kBlockVec3 = 20,
  kBlockScalar = 21,
  kHalfQuat = 22,
  kScaledVec3 = 23,
};

// --- Poses, masks and the small rotation helpers --------------------------------------

// One bone's local transform. A pose buffer is one record per bone; channels
// address it by bone or by float offset (12 · bone + component).
struct BoneTransform {
  float scale[3];
  float parentScale;  // applied to the x column of the bone's rotation-and-scale part
  float rotation[4];  // quaternion x, y, z, w
  float translation[3];
  float weight;  // 1.0 in the bind pose; not read by the library

  // Rows a·(rotation row 1), b·(row 2), c·(row 3), then the translation; the
  // quaternion is used as it stands.
  Mat4 ToMatrix() const;
};
static_assert(sizeof(BoneTransform) == 48);

// 256 bones: bone i is bit (i mod 32) of word i / 32. A null mask means all bones.
struct BoneMask {
  std::uint32_t words[8];

  void Fill(bool all);
  // Bones outside 0..255 are ignored.
  void Set(int bone, bool on);
  void Or(const BoneMask& other);
  bool Has(int bone) const { return bone >= 0 && bone < kMaxBones && ((words[bone >> 5] >> (bone & 31)) & 1u) != 0; }
};

// Shortest-path normalised linear interpolation: a + t(b - a) when a·b > 0,
// else a - t(a + b); the result divided by its length. out may alias a or b.
void QuatNlerp(float t, const Quat& a, const Quat& b, Quat* out);
// Rotation about x, then y, then z (radians).
Quat EulerToQuat(float x, float y, float z);
// Time to frame number: truncation towards zero, except that a value within
// 0.000001 of the next integer away from zero already gives that integer.
// NaN and values beyond the int range give the lowest int.
int TruncToInt(float v);

// The 4x4 product used by the skeleton (out = a x b, row vectors). Replaceable;
// null restores the default.
using MatrixMultiplyFunction = void (*)(const Mat4* a, const Mat4* b, Mat4* out);
void SetMatrixMultiply(MatrixMultiplyFunction function);

// --- The bytes a loaded object occupies -------------------------------------------------

// Up to four address ranges; pointers found in data must lead inside them.
class BankExtent {
 public:
  bool Add(const void* begin, std::size_t size);
  bool Contains(const void* p, std::uint64_t size) const;

 private:
  struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
  };
  Range ranges_[4] = {};
  int count_ = 0;
};

// --- Skeleton ---------------------------------------------------------------------------

// A skeleton image: 8 unread bytes, the bone count, a pointer to the parent-x
// scales (or null), then 112 bytes per bone {bind scale, parent, bind rotation,
// bind translation, mirror partner, inverse bind matrix}. Parents precede
// their children. Check an image from a file with Validate before using it.
class Skeleton {
 public:
  Skeleton() = delete;

  // True when the image lies inside the extent, holds at most 256 bones whose
  // parents precede them and whose mirror partners are bones of it.
  static bool Validate(const Skeleton* skeleton, const BankExtent& extent);

  static int BoneCount(const Skeleton* skeleton);
  static int Parent(const Skeleton* skeleton, int bone);
  static int MirrorPartner(const Skeleton* skeleton, int bone);

  static void BindPose(const Skeleton* skeleton, BoneTransform* pose, const BoneMask* mask);
  static void ModelMatrices(const Skeleton* skeleton, const BoneTransform* pose, Mat4* matrices, const BoneMask* mask);
  static void SkinMatrices(const Skeleton* skeleton, const BoneTransform* pose, Mat4* matrices, const BoneMask* mask);
  static void SkinFromModel(const Skeleton* skeleton, const Mat4* model, Mat4* skin, const BoneMask* mask);
  static void MakeMask(const Skeleton* skeleton, int bone, bool descendants, BoneMask* mask, int lowest);
};

// --- Data objects, banks and property tables ------------------------------------------

// The first bytes of every data object: u16 kind, u16 id.
class AnimData {
 public:
  AnimData() = delete;
  static std::uint16_t KindOf(const AnimData* data);
  static std::uint16_t IdOf(const AnimData* data);
};

// u32 count m, then m entries {u16 key (ascending), u16 padding, u32 value}.
class PropertyTable {
 public:
  PropertyTable() = delete;
  static bool Find(const PropertyTable* table, std::uint16_t key, std::uint32_t* value);
};

// The symbol "AnimationBank": an unread word, the entry count, the kind word,
// a pointer to the entries' data pointers and one to their names (sorted by
// unsigned bytes). Only banks that PrepareBank accepted are answered.
class AnimationBank {
 public:
  AnimationBank() = delete;

  // The entry whose name equals the given one (exact), or -1.
  static int FindIndex(const AnimationBank* bank, const char* name);
  static int EntryCount(const AnimationBank* bank);
  static std::uint32_t KindWord(const AnimationBank* bank);
  // Null for an index out of range or an entry that PrepareBank refused.
  static const AnimData* Entry(const AnimationBank* bank, int index);
  static const char* Name(const AnimationBank* bank, int index);
};

// The delta-row curve: a set of scalar channels with an initial value each and
// one quantised delta per channel and key (4, 8 or 16 bits).
class DeltaCurve {
 public:
  DeltaCurve() = delete;

  static int ChannelCount(const DeltaCurve* curve);
  // Brings channels first..first+count-1 from key `from` (held in source) to
  // key `to` (written to destination). Going back, to key 0 or from key -1
  // restarts from the initial values.
  static void Decode(const DeltaCurve* curve, int first, int count, int from, int to, const float* source,
                     float* destination);
  // For each output group n (all when items is null, else the listed ones):
  // out[offset(n) + x] = current[g·n + x] + f · (delta of row `key`), x < g.
  static void Interpolate(const DeltaCurve* curve, int key, const float* current, float* out, int groupSize,
                          const std::uint8_t* offsets, float fraction, const std::uint16_t* items, int itemCount);
};

// --- Runtime objects --------------------------------------------------------------------

// Operation 0 of an event handler: called with the time evaluated to, the
// event's 16 bytes {handler index, time, payload} and the caller's context.
class EventHandler {
 public:
  virtual void OnEvent(float time, const std::uint8_t* event, void* context) = 0;

 protected:
  ~EventHandler() = default;
};

// The handlers of an event track's evaluation; an index past count, like a
// null handler, fires nothing.
struct EventHandlerTable {
  EventHandler* const* handlers;
  std::uint32_t count;
};

// Operation 0 of a state predicate: true when the unpacked record is the one sought.
class StatePredicate {
 public:
  virtual bool Test(const std::uint8_t* record) = 0;

 protected:
  ~StatePredicate() = default;
};

// The runtime object of every kind. Operations do nothing (false, 0, null)
// unless the kind says otherwise.
class Anim {
 public:
  Anim(const Anim&) = delete;
  Anim& operator=(const Anim&) = delete;

  // Releases the kind's work buffers to the pool; DestroyInstance returns the block.
  virtual ~Anim();

  std::uint16_t GetId() const;
  virtual void EnableRate(std::uint8_t flag);
  // Every channel at `to` into out (a pose buffer, a float buffer addressed by
  // offsets, a state record, one float, or an EventHandlerTable for event
  // tracks, which fire the events in (from, to]).
  virtual void Evaluate(float from, float to, void* out);
  virtual bool GetDuration(float* frames);
  virtual bool EvaluatePose(float time, BoneTransform* pose, const BoneMask* mask);
  virtual bool EvaluateAt(float time, float* out);
  virtual bool FireEvents(float from, float to, const EventHandlerTable* handlers, void* context);
  // record holds kStateRecordSize bytes.
  virtual bool SampleState(float time, std::uint8_t* record);
  virtual bool FindNextState(StatePredicate* predicate, float time, float* found);
  virtual std::intptr_t GetStatus();
  virtual const PropertyTable* GetProperties() const;
  // Stores the data; kinds reset their caches and take their work buffers
  // here. False when the pool refused a buffer (the object is then unusable).
  virtual bool Bind(const AnimData* data);
  const AnimData* GetData() const { return data_; }
  // Kinds 17 and 19: EvaluatePose with a mask comes here.
  virtual bool EvaluatePoseMasked(float time, const BoneMask* mask, BoneTransform* pose);

  std::uint32_t Kind() const { return kind_; }

 protected:
  explicit Anim(std::uint32_t kind) : kind_(kind) {}
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data_); }

  std::uint32_t reserved_ = 0;
  std::uint32_t kind_;
  const AnimData* data_ = nullptr;
};

// --- The system object and its pool ----------------------------------------------------

// The one system object. Its operations work on module state: the pool block,
// the carve pointer, one free list per kind of object block and one per
// 16-byte class of work buffer.
class System {
 public:
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // Creates the system object through the allocation pair (VEXL::Alloc),
  // makes it the one system, Init(capacity), and registers with the object
  // loader the constructor of symbols qualified "AnimationBank" (PrepareBank
  // on the bank, for objects loaded through LoadObject) and its destructor
  // (ReleaseBank). Null when the object cannot be had.
  static System* Create(std::uint32_t capacity, std::uint32_t unused = 0);
  static System* Get();

  // Operation 0: forgets the object as the system and, with bit 0 of flags,
  // frees it. The pool stays until Shutdown.
  void Destroy(std::uint32_t flags);
  // Allocates the pool "VEXLAnim Memory Pool" (freeing an earlier one), then Reset.
  bool Init(std::uint32_t capacity);
  // Frees the pool; every object and buffer handed out is gone.
  void Shutdown();
  int BytesUsed() const;
  int BytesFree() const;
  // A work buffer of 16·(size / 16) + 16 bytes; null (with a message) for
  // 4096 bytes or more or when the pool is full.
  void* Alloc(std::uint32_t size);
  void Free(void* payload);
  // A block for an object of the kind; null (with a message) for a kind
  // without objects or when the pool is full.
  void* AllocObject(std::uint32_t kind);
  void FreeObject(std::uint32_t kind, void* block);
  // The runtime object for a data object of a prepared bank, bound to it.
  // Kinds 22 and 23 return the one object of their data. Null when the data
  // belongs to no prepared bank or the pool refuses.
  Anim* CreateInstance(const AnimData* data);
  // The kind factory: an object block and the kind's constructor (unbound).
  Anim* Construct(std::uint32_t kind);
  void DestroyInstance(Anim* object);
  // Empties the pool: carve pointer back to the start, every list emptied.
  // The objects of the embedded kinds of prepared banks are made again.
  void Reset();

 private:
  System() = default;
  ~System() = default;
};

// Checks a loaded bank against the bytes it occupies and prepares it: every
// entry whose data (with its children and companion) lies inside the extent,
// addresses only the first `bones` bones of a pose and keeps to its format is
// accepted; a damaged entry is reported and refused (Entry gives null for it,
// CreateInstance refuses its data). False, with a message, when the bank's own
// header or name table is damaged. Outputs are written only inside poses (or
// float buffers) of `bones` records.
bool PrepareBank(AnimationBank* bank, const BankExtent& extent, int bones = kMaxBones);
// Forgets a prepared bank before its memory goes: its embedded objects return
// to the pool. Instances of its data must be destroyed first.
void ReleaseBank(AnimationBank* bank);

// Loads an object holding animation banks: DynamicLoader::Load, with the
// image's bytes made known to the bank constructor, which checks every bank
// against them. A bank in an object loaded otherwise is reported and not used.
bool LoadObject(DynamicLoader* loader, void* image, std::uint32_t size, AddressCallback callback = nullptr,
                int bones = kMaxBones);

}  // namespace VexlAnim
