// Shared inside the animation library: the pool as the kinds use it, the
// kind factory's pieces, the common key-search rules and the data checks.
#pragma once

#include <cstdint>

#include "anim/vexl_bytes.h"
#include "anim/vexlanim.h"

namespace VexlAnim::detail {

// --- Pool -------------------------------------------------------------------------------

void* poolAlloc(std::uint32_t size);
void poolFree(void* payload);
// A work buffer of count floats (null when refused; count 0 still gives a block).
inline float* allocFloats(std::uint32_t count) { return static_cast<float*>(poolAlloc(count * 4)); }
Anim* createInstance(const AnimData* data);
void destroyInstance(Anim* object);

// --- Kind factory (one part per source file) ---------------------------------------------

// Bytes of an object block of the kind (0: the kind has no objects).
std::uint32_t basicKindSize(std::uint32_t kind);
std::uint32_t curveKindSize(std::uint32_t kind);
std::uint32_t blockKindSize(std::uint32_t kind);
// Constructs the kind's object in the block (null for another kind).
Anim* constructBasicKind(std::uint32_t kind, void* block);
Anim* constructCurveKind(std::uint32_t kind, void* block);
Anim* constructBlockKind(std::uint32_t kind, void* block);

// The embedded kinds 22 and 23: one object per data object, made when the
// bank is prepared. The kind-22 object drives its companion's object.
void linkCompanion(Anim* halfQuat, Anim* companion);

// Prints "Bad signature channel type\n" for each unknown code of kind-0 data.
void reportSignatureCodes(const std::uint8_t* data);

// --- Common evaluation rules --------------------------------------------------------------

// Where a time falls among the keys: the key, and the fraction towards the next
// key when there is one to interpolate to.
struct KeyPos {
  int key;
  bool interpolate;
  float fraction;
};

// One key per frame: k = frame number clamped to [0, n-1], interpolation when
// the time is not on a frame (before 0 too: extrapolation from keys 0 and 1).
KeyPos keyPerFrame(float t, int n);
// Key times (n-1 ascending u16 values, key 0 at frame 0 unstored): the search
// starts one below the cached key. compareTime: the first stored time is
// compared with t itself rather than its frame number.
KeyPos keyWithTimes(float t, const std::uint8_t* times, int n, int cachedKey, bool compareTime);
// Duration in frames: n, or the last stored key time + 1 (1 without one).
float keyDuration(const std::uint8_t* times, int n);

inline float* poseFloats(void* pose) { return static_cast<float*>(pose); }
inline float* poseFloats(BoneTransform* pose) { return reinterpret_cast<float*>(pose); }
inline bool inMask(const BoneMask* mask, int bone) { return !mask || mask->Has(bone); }

// Hamilton product a ⊗ b.
Quat quatMul(const Quat& a, const Quat& b);

// --- Data checks ---------------------------------------------------------------------------

// Walks a data object and everything it reaches (group children, companions),
// checking every field against the extent and the format's rules. Each data
// object found sound is handed to visit (again only when it is met deeper
// than before). Results are remembered, so objects shared by many parents are
// checked once.
class Checker {
 public:
  using Visit = void (*)(void* context, const std::uint8_t* data);

  Checker(const BankExtent& extent, int bones, Visit visit, void* context)
      : extent_(extent), bones_(bones), visit_(visit), context_(context) {}
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  bool has(const std::uint8_t* p, std::uint64_t size) const { return p && extent_.Contains(p, size); }
  // Bones the data may address: the outputs' pose buffers hold this many.
  int bones() const { return bones_; }
  bool data(const std::uint8_t* p, int depth);
  // Counts the fields a check reads; a bank whose walk reads too much (shared
  // children walked again and again) is refused. False once over the limit.
  bool spend(std::uint64_t units) {
    work_ += units;
    return work_ <= kWorkLimit;
  }

  static constexpr std::uint64_t kWorkLimit = std::uint64_t{1} << 26;

 private:
  // A checked object: sound at every depth up to ok, damaged at every depth
  // from bad on (a group may fit only when it is not nested too deep).
  struct Result {
    const std::uint8_t* data;
    int ok;
    int bad;
  };
  Result* find(const std::uint8_t* d);
  void remember(const std::uint8_t* d, bool sound, int depth);

  const BankExtent& extent_;
  int bones_;
  Visit visit_;
  void* context_;
  std::uint64_t work_ = 0;
  Result* results_ = nullptr;  // open addressing, a power of two slots
  std::uint32_t capacity_ = 0;
  std::uint32_t used_ = 0;
};

bool checkBasicKind(Checker& c, const std::uint8_t* d, int depth);
bool checkCurveKind(Checker& c, const std::uint8_t* d, int depth);
bool checkBlockKind(Checker& c, const std::uint8_t* d);

// Key times: null (one key per frame), or n-1 strictly ascending values
// inside the extent, the first above 0.
bool checkKeyTimes(Checker& c, const std::uint8_t* times, int n);
// A property table: null, or its count and entries inside the extent.
bool checkProperties(const Checker& c, const std::uint8_t* table);
// count destination float offsets (u16) at p, each with `width` floats inside
// a pose of the checker's bones.
bool checkOffsets(Checker& c, const std::uint8_t* p, std::uint32_t count, int width);
// count bone index bytes at p, each a bone of the checker's.
bool checkBones(Checker& c, const std::uint8_t* p, std::uint32_t count);

}  // namespace VexlAnim::detail
