/*
 * Keeps a table of body animations, decodes their compressed keys and turns trees of channels into
 * bone poses and matrices. Registering checks an animation's bytes and then points into them, so
 * the memory must stay in place until it is unregistered. To pose an actor, channels are attached
 * to a pose node, pose nodes are blended into trees, and evaluation walks a tree into a pose
 * buffer, from which matrices are built. Nodes, decoding instances and buffers come from linked
 * free lists without locking, so Init must come first and what is taken must be given back.
 * Changes to the table also discard the root figures that sequence playback keeps.
 */
#include "anim/seq_poseengine.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/vexl_bytes.h"
#include "platform/big.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace Animation {

// Every parent has a lower index than its child. BuildBoneMatrices depends on this to finish a
// bone's parent before the bone itself.
const std::int8_t kBodyParent[kBodyBones] = {-1, 0, 1,  2,  3,  4,  3,  6,  7,  8,  9,  10, 3,
                                             12, 13, 14, 15, 16, 0, 18, 19, 20, 0,  22, 23, 24};
// Swaps bones 6-11 with 12-17 and 18-21 with 22-25; the first six map to themselves. Applying it
// twice gives the original bone.
const std::int8_t kBodyMirror[kBodyBones] = {0,  1,  2,  3,  4,  5,  12, 13, 14, 15, 16, 17, 6,
                                             7,  8,  9,  10, 11, 22, 23, 24, 25, 18, 19, 20, 21};

namespace {

constexpr float kPi = 3.14159265358979f;
// One bit for each of the 26 body bones.
constexpr std::uint32_t kBodyMask = 0x3FFFFFFu;
// Shared by every engine and cleared when a registration starts.
char g_error[200] = "";

using VexlAnim::bytes::u16;
using VexlAnim::bytes::u32;

int popcount(std::uint32_t v) { return __builtin_popcount(v); }

// Address of key k's bytes (k >= 0, below the key count).
const std::uint8_t* keyAt(const BodyAnimation* a, int k) {
  // Key 0 has a size of its own and the later keys share one. With key0 = 100, key0Size = 80 and
  // keySize = 30, key 3 starts at 100 + 80 + 60 = 240.
  std::size_t at = a->key0;
  if (k > 0) at += a->key0Size + static_cast<std::size_t>(k - 1) * a->keySize;
  return a->data + at;
}

std::int16_t keyValue(const BodyAnimation* a, int k, int v) {
  // Reads the stored value without decoding. In delta keys that holds for values 0 to 9 alone; the
  // rest are packed bits.
  return static_cast<std::int16_t>(u16(keyAt(a, k) + 2 * v));
}

// Keys k and k + 1 (clamped) and the fraction of a local time.
void keyPair(const BodyAnimation* a, float t, int* k0, int* k1, float* f) {
  // A negative time or NaN plays key 0. Keys are four time units apart, so t = 10 gives keys 2 and
  // 3 with fraction 0.5.
  if (t < 0.0f || !(t == t)) t = 0.0f;
  float kt = t * 0.25f;
  float whole = std::floor(kt);
  int last = a->keyCount - 1;
  // Compared as floats before the conversion to int, which would be undefined for a huge time.
  // With a single key both indices are 0.
  if (whole >= static_cast<float>(last)) {
    *k0 = *k1 = last;
    *f = 0.0f;
    return;
  }
  *k0 = static_cast<int>(whole);
  *k1 = *k0 + 1;
  *f = kt - whole;
}

bool validName(const char* name) {
  // Names with a dot and names with these two prefixes are not taken as body animations; archive
  // registration passes over such members.
  if (!name || !name[0] || std::strchr(name, '.')) return false;
  return std::strncmp(name, "!vexl", 5) != 0 && std::strncmp(name, "!skel", 5) != 0;
}

void identityBone(PoseBone* b) {
  b->scale[0] = b->scale[1] = b->scale[2] = 1.0f;
  b->parentScale = 1.0f;
  b->rotation[0] = b->rotation[1] = b->rotation[2] = 0.0f;
  b->rotation[3] = 1.0f;
  b->translation[0] = b->translation[1] = b->translation[2] = 0.0f;
  b->weight = 1.0f;
}

// Free lists of every item of an array, the first at the head: channel and
// pose nodes cleared, decoding instances unbound, pose buffers as they are.
ChannelNode* freeList(ChannelNode* nodes, int count) {
  ChannelNode* head = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    // Clears without releasing, so a node passed in must no longer own an instance or a child.
    std::memset(&nodes[i], 0, sizeof(ChannelNode));
    nodes[i].kind = kNodeFree;
    nodes[i].nextFree = head;
    head = &nodes[i];
  }
  return head;
}
PoseNode* freeList(PoseNode* nodes, int count) {
  PoseNode* head = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    std::memset(&nodes[i], 0, sizeof(PoseNode));
    nodes[i].nextFree = head;
    head = &nodes[i];
  }
  return head;
}
DecodeInstance* freeList(DecodeInstance* instances, int count) {
  DecodeInstance* head = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    DecodeInstance& d = instances[i];
    d.record = nullptr;
    d.first = -1;
    d.count = 0;
    d.nextFree = head;
    head = &d;
  }
  return head;
}
PoseBuffer* freeList(PoseBuffer* buffers, int count) {
  PoseBuffer* head = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    buffers[i].nextFree = head;
    head = &buffers[i];
  }
  return head;
}

}  // namespace

// --- Quaternions and matrices -------------------------------------------------------------

void QuatMultiply(const float q[4], const float r[4], float out[4]) {
  // Worked out in locals first, so out may be the same array as q or r.
  float x = q[3] * r[0] + q[0] * r[3] + q[1] * r[2] - q[2] * r[1];
  float y = q[3] * r[1] - q[0] * r[2] + q[1] * r[3] + q[2] * r[0];
  float z = q[3] * r[2] + q[0] * r[1] - q[1] * r[0] + q[2] * r[3];
  float w = q[3] * r[3] - q[0] * r[0] - q[1] * r[1] - q[2] * r[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

// Expects a unit quaternion. The translation fills the bottom row, so points are multiplied as row
// vectors and a child's matrix stands to the left of its parent's.
void QuatToMatrix(const float q[4], const float t[3], Mat4* out) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  float (*m)[4] = out->m;
  m[0][0] = 1 - 2 * (y * y + z * z);
  m[0][1] = 2 * (x * y + z * w);
  m[0][2] = 2 * (x * z - y * w);
  m[0][3] = 0;
  m[1][0] = 2 * (x * y - z * w);
  m[1][1] = 1 - 2 * (x * x + z * z);
  m[1][2] = 2 * (y * z + x * w);
  m[1][3] = 0;
  m[2][0] = 2 * (x * z + y * w);
  m[2][1] = 2 * (y * z - x * w);
  m[2][2] = 1 - 2 * (x * x + y * y);
  m[2][3] = 0;
  m[3][0] = t[0];
  m[3][1] = t[1];
  m[3][2] = t[2];
  m[3][3] = 1;
}

void MatMultiply(const Mat4& a, const Mat4& b, Mat4* out) {
  // The local result lets out be one of the inputs, which GetBoneWorldPosition relies on.
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  *out = r;
}

void BlendPoseBuffers(PoseBuffer* p, const PoseBuffer* q, float w, int first, int last) {
  for (int b = first; b <= last; ++b) {
    PoseBone& P = p->bones[b];
    const PoseBone& Q = q->bones[b];
    // Just the root's translation is blended. The other bones keep the translation p already has.
    if (b == 0)
      for (int i = 0; i < 3; ++i) P.translation[i] += w * (Q.translation[i] - P.translation[i]);
    float qr[4] = {Q.rotation[0], Q.rotation[1], Q.rotation[2], Q.rotation[3]};
    float dot = P.rotation[0] * qr[0] + P.rotation[1] * qr[1] + P.rotation[2] * qr[2] + P.rotation[3] * qr[3];
    // q and -q are the same rotation; flipping the sign makes the blend take the shorter way.
    if (dot < 0.0f)
      for (float& c : qr) c = -c;
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = P.rotation[i] + w * (qr[i] - P.rotation[i]);
    float l = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    // Approximates one over the root of l, the squared length, without a square root. Near l = 1
    // one pass is enough; shorter results get one or two more. At l = 0.5 the passes give 1.266,
    // 1.399 and 1.4144, against an exact 1.4142.
    float s = 1.0214351f - (l - 0.959066f) * 0.5325156f;
    if (l <= 0.915212f) {
      s = s * (1.0214351f - (l * s * s - 0.959066f) * 0.5325156f);
      if (l <= 0.6521197f) s = s * (1.0214351f - (l * s * s - 0.959066f) * 0.5325156f);
    }
    for (int i = 0; i < 4; ++i) P.rotation[i] = r[i] * s;
  }
}

// --- Set-up -------------------------------------------------------------------------------

const char* MOPoseEngine::LastError() { return g_error; }

bool MOPoseEngine::Init(int animationCount, int instanceCount, int bufferCount, std::uint32_t allocFlags) {
  ForgetRootFigures();
  // A second call succeeds without looking at the new counts; changing sizes takes a Shutdown
  // first.
  if (records_) return true;
  if (animationCount <= 0) animationCount = kDefaultBodyAnimations;
  if (instanceCount <= 0) instanceCount = 1;
  // One blend node needs two buffers at once.
  if (bufferCount <= 1) bufferCount = 2;
  records_ = static_cast<BodyAnimation*>(
      MEM_alloc("Animation::MO:ANIMS", static_cast<std::int32_t>(sizeof(BodyAnimation) * animationCount), allocFlags));
  instances_ = static_cast<DecodeInstance*>(MEM_alloc(
      "Animation::MO:INSTANCE", static_cast<std::int32_t>(sizeof(DecodeInstance) * instanceCount), allocFlags));
  // One buffer more than asked: the scratch of mirrored hand and face channels.
  buffers_ = static_cast<PoseBuffer*>(
      MEM_allocTagged("Animation::MO:POSES", static_cast<std::int32_t>(sizeof(PoseBuffer) * (bufferCount + 1)), 16,
                      0, allocFlags));
  // Channel nodes and pose nodes share one block, channel nodes first, so freeing nodes_ frees
  // both.
  std::size_t listBytes = sizeof(ChannelNode) * kPoseListNodes + sizeof(PoseNode) * kPoseListPoseNodes;
  auto* lists = static_cast<std::uint8_t*>(MEM_alloc("Animation::MO:POSE", static_cast<std::int32_t>(listBytes), allocFlags));
  names_ = System::HASHTABLE::create(4000, allocFlags);
  if (!records_ || !instances_ || !buffers_ || !lists || !names_) {
    // Freed here because nodes_ does not point at the block yet. With nodes_ null, Shutdown skips
    // the walk over pose nodes that were not set up.
    if (lists) MEM_free(lists);
    nodes_ = nullptr;
    Shutdown();
    if (records_) MEM_free(records_);
    records_ = nullptr;
    return false;
  }
  recordCount_ = animationCount;
  for (int i = 0; i < recordCount_; ++i) {
    std::memset(&records_[i], 0, sizeof(BodyAnimation));
    // A negative slot marks a record as free for takeRecord.
    records_[i].slot = -1;
  }
  cursor_ = 0;
  serial_ = 0;
  instanceCount_ = instanceCount;
  freeInstances_ = freeList(instances_, instanceCount);
  bufferCount_ = bufferCount;
  freeBuffers_ = freeList(buffers_, bufferCount);
  scratch_ = &buffers_[bufferCount];
  // Runs one past bufferCount to include the scratch buffer.
  for (int i = 0; i <= bufferCount; ++i)
    for (PoseBone& b : buffers_[i].bones) identityBone(&b);
  nodes_ = reinterpret_cast<ChannelNode*>(lists);
  poseNodes_ = reinterpret_cast<PoseNode*>(lists + sizeof(ChannelNode) * kPoseListNodes);
  freeNodes_ = freeList(nodes_, kPoseListNodes);
  freePoseNodes_ = freeList(poseNodes_, kPoseListPoseNodes);
  decodedKeys_ = 0;
  return true;
}

void MOPoseEngine::Shutdown() {
  ForgetRootFigures();
  if (nodes_) {
    // Must come before the arrays are freed: clearing a node puts decoding instances back on their
    // list and destroys the hand and face instances it held last.
    for (int i = 0; i < kPoseListPoseNodes; ++i) ClearPoseNode(&poseNodes_[i]);
    MEM_free(nodes_);
  }
  nodes_ = nullptr;
  poseNodes_ = nullptr;
  freeNodes_ = nullptr;
  freePoseNodes_ = nullptr;
  if (names_) names_->destroy();
  names_ = nullptr;
  if (buffers_) MEM_free(buffers_);
  buffers_ = nullptr;
  freeBuffers_ = nullptr;
  scratch_ = nullptr;
  if (instances_) MEM_free(instances_);
  instances_ = nullptr;
  freeInstances_ = nullptr;
  if (records_) MEM_free(records_);
  records_ = nullptr;
  recordCount_ = 0;
  handFace_ = nullptr;
  defaultFace_ = defaultHand_ = -1;
}

// Counts by walking the list. During a loan this and the next two counts describe the lent pools.
int MOPoseEngine::FreeInstanceCount() const {
  int n = 0;
  for (DecodeInstance* d = freeInstances_; d; d = d->nextFree) ++n;
  return n;
}
int MOPoseEngine::FreeNodeCount() const {
  int n = 0;
  for (ChannelNode* c = freeNodes_; c; c = c->nextFree) ++n;
  return n;
}
int MOPoseEngine::FreeBufferCount() const {
  int n = 0;
  for (PoseBuffer* b = freeBuffers_; b; b = b->nextFree) ++n;
  return n;
}

// Swaps the list heads so that later takes come from p, and remembers the engine's own. Releases
// go to whichever list is current, so whatever is taken during a loan must be returned before
// UnlendPools, and nodes of the engine must not be released until then.
bool MOPoseEngine::LendPools(OwnPosePools* p) {
  if (!p || p->lent || !initialised()) return false;
  p->engineNodes = freeNodes_;
  p->enginePoseNodes = freePoseNodes_;
  p->engineInstances = freeInstances_;
  p->engineBuffers = freeBuffers_;
  p->engineScratch = scratch_;
  freeNodes_ = freeList(p->nodes, OwnPosePools::kNodes);
  freePoseNodes_ = freeList(p->poseNodes, OwnPosePools::kPoseNodes);
  // Unbound: an archive may have gone since the last loan.
  freeInstances_ = freeList(p->instances, OwnPosePools::kInstances);
  freeBuffers_ = freeList(p->buffers, OwnPosePools::kBuffers);
  // The buffer array needs one element beyond kBuffers for this.
  scratch_ = &p->buffers[OwnPosePools::kBuffers];
  for (PoseBone& b : scratch_->bones) identityBone(&b);
  p->lent = true;
  return true;
}

// Puts the saved heads back. The state of the lent lists is dropped, because the next loan builds
// them anew.
void MOPoseEngine::UnlendPools(OwnPosePools* p) {
  if (!p || !p->lent) return;
  freeNodes_ = p->engineNodes;
  freePoseNodes_ = p->enginePoseNodes;
  freeInstances_ = p->engineInstances;
  freeBuffers_ = p->engineBuffers;
  scratch_ = p->engineScratch;
  p->lent = false;
}

// --- Body animations ------------------------------------------------------------------------

bool MOPoseEngine::CheckBodyAnimation(const void* data, std::size_t size, BodyAnimation* out, const char** why) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  // The fixed header takes 45 bytes; the delta widths start right after it.
  if (!p || size < 45) return fail("shorter than its header");
  BodyAnimation a{};
  a.data = p;
  a.size = static_cast<std::uint32_t>(size);
  a.key0 = u16(p + 2);
  a.keyCount = u16(p + 6);
  a.whole = (p[15] & 0x80) != 0;
  a.lastValue = u16(p + 16);
  a.translationMask = u32(p + 28);
  a.rotationMask = u32(p + 32);
  if (a.keyCount == 0) return fail("no keys");
  if ((a.translationMask | a.rotationMask) & ~kBodyMask) return fail("a channel mask names a bone beyond the body");
  // Three values for each translated bone and four for each rotated one.
  a.channelValues = static_cast<std::uint16_t>(3 * popcount(a.translationMask) + 4 * popcount(a.rotationMask));
  std::uint32_t values = a.lastValue + 1u;
  // Ten values come before the channels. One translation and 26 rotations make 3 + 104 = 107, so
  // lastValue must be at least 116.
  if (10u + a.channelValues > values) return fail("the channel masks read past the key's last value");
  // An animation whose keys hold more values than a decoded key plays its first key only.
  if (a.lastValue > 256) a.keyCount = 1;
  if (static_cast<std::size_t>(a.key0) + 2 > size) return fail("key 0 lies outside the member");
  // The first value of a key is its size in bytes.
  a.key0Size = u16(p + a.key0);
  if (a.key0Size < 2 * values || static_cast<std::size_t>(a.key0) + a.key0Size > size)
    return fail("key 0 does not fit the member");
  if (a.keyCount > 1) {
    // Key 1 follows key 0 directly, and the size it holds is used for all later keys.
    std::size_t key1 = static_cast<std::size_t>(a.key0) + a.key0Size;
    if (key1 + 2 > size) return fail("key 1 lies outside the member");
    a.keySize = u16(p + key1);
    // The first ten values take 20 bytes and are stored whole in each key.
    if (a.keySize < 20) return fail("a key is shorter than its whole values");
    if (key1 + static_cast<std::size_t>(a.keyCount - 1) * a.keySize > size) return fail("the keys run past the member");
    if (a.whole) {
      if (a.keySize < 2 * values) return fail("a whole key is shorter than its values");
    } else {
      if (45 + (values - 10) > size) return fail("the delta widths run past the member");
      std::size_t bits = 0;
      // Sums the widths of the values from 10 up. 100 deltas of 8 bits take 100 bytes, so the key
      // size must be at least 120. FetchKey reads the stream without checks of its own and depends
      // on this one.
      for (std::uint32_t i = 10; i < values; ++i) {
        std::uint8_t w = p[45 + (i - 10)];
        if (w > 16) return fail("a delta is wider than 16 bits");
        bits += w;
      }
      if (bits > static_cast<std::size_t>(a.keySize - 20) * 8) return fail("a key's deltas run past its size");
    }
  }
  // Copied one by one so that the caller's name, slot, serial and previous data are left alone.
  // With a null out the call is a check and no more.
  if (out) {
    out->data = a.data;
    out->size = a.size;
    out->key0 = a.key0;
    out->keyCount = a.keyCount;
    out->whole = a.whole;
    out->lastValue = a.lastValue;
    out->translationMask = a.translationMask;
    out->rotationMask = a.rotationMask;
    out->channelValues = a.channelValues;
    out->key0Size = a.key0Size;
    out->keySize = a.keySize;
  }
  return true;
}

BodyAnimation* MOPoseEngine::takeRecord() {
  // Searches from the cursor, which moves past the record it hands out, so a record just freed is
  // not reused until the search comes round to it.
  for (int n = 0; n < recordCount_; ++n) {
    int i = (cursor_ + n) % recordCount_;
    if (records_[i].slot >= 0) continue;
    cursor_ = (i + 1) % recordCount_;
    BodyAnimation& r = records_[i];
    std::memset(&r, 0, sizeof r);
    r.slot = i;
    return &r;
  }
  return nullptr;
}

// Channels still holding these instances stay alive but no longer change the pose, since
// SampleBody returns when there is no record.
void MOPoseEngine::unbindAll() {
  for (int i = 0; i < instanceCount_; ++i) {
    instances_[i].record = nullptr;
    instances_[i].first = -1;
    instances_[i].count = 0;
  }
}

bool MOPoseEngine::RegisterAnimation(const char* name, const void* data, std::size_t size) {
  ForgetRootFigures();
  g_error[0] = 0;
  const char* why = "";
  BodyAnimation checked{};
  // The name and the data are checked before the table is touched, so a refusal here changes
  // nothing.
  if (!validName(name) || std::strlen(name) > 8) {
    std::snprintf(g_error, sizeof g_error, "body animation \"%s\": the name is not a body-animation name",
                  name ? name : "");
    return false;
  }
  if (!CheckBodyAnimation(data, size, &checked, &why)) {
    std::snprintf(g_error, sizeof g_error, "body animation \"%s\": %s", name, why);
    return false;
  }
  auto* r = static_cast<BodyAnimation*>(names_->find(name));
  bool overridden = false;
  // A known name is overridden in place: the record keeps its slot, and the bytes in use become
  // the previous ones. One earlier version is remembered, so a further override replaces it.
  if (r && r->slot >= 0 && r->data) {
    r->previous = r->data;
    r->previousSize = r->size;
    r->data = nullptr;
    overridden = true;
  } else {
    r = takeRecord();
    if (!r) {
      std::snprintf(g_error, sizeof g_error, "body animation \"%s\": every record is in use", name);
      return false;
    }
    std::snprintf(r->name, sizeof r->name, "%s", name);
    r->flags &= 0x7F;
  }
  const std::uint8_t* previous = r->previous;
  std::uint32_t previousSize = r->previousSize;
  std::int32_t slot = r->slot;
  // The assignment below overwrites the whole record with the checked header, so the name, slot
  // and previous data are saved first and put back after it.
  char keep[9];
  std::memcpy(keep, r->name, sizeof keep);
  *r = checked;
  std::memcpy(r->name, keep, sizeof keep);
  r->slot = slot;
  r->previous = previous;
  r->previousSize = previousSize;
  // A new serial tells bind that keys decoded from this record earlier are out of date.
  r->serial = ++serial_;
  names_->insert(r->name, r);
  if (overridden) unbindAll();
  return true;
}

bool MOPoseEngine::RegisterArchive(const void* archive, std::size_t archiveSize) {
  ForgetRootFigures();
  g_error[0] = 0;
  if (!records_) return false;
  int count = static_cast<int>(BIG_entryCount(archive, archiveSize));
  // Every member is checked, and a record found for each new name, before any
  // is registered: a refused archive leaves the table as it was.
  int fresh = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      int free = 0;
      for (int i = 0; i < recordCount_; ++i) free += records_[i].slot < 0 ? 1 : 0;
      if (fresh > free) {
        std::snprintf(g_error, sizeof g_error, "%d new body animations, %d records free", fresh, free);
        return false;
      }
    }
    for (int i = 0; i < count; ++i) {
      std::uint32_t offset = 0, size = 0;
      const char* name = BIG_findEntry(archive, archiveSize, nullptr, i, &offset, &size);
      // Such members are skipped, while an otherwise valid name that is too long refuses the whole
      // archive.
      if (!name || !validName(name)) continue;
      const auto* bytes = static_cast<const std::uint8_t*>(archive) + offset;
      if (pass == 0) {
        const char* why = "";
        if (std::strlen(name) > 8) {
          std::snprintf(g_error, sizeof g_error, "body animation \"%s\": names hold at most 8 characters", name);
          return false;
        }
        if (!CheckBodyAnimation(bytes, size, nullptr, &why)) {
          std::snprintf(g_error, sizeof g_error, "body animation \"%s\": %s", name, why);
          return false;
        }
        const auto* r = static_cast<const BodyAnimation*>(names_->find(name));
        // A new name that occurs twice is counted twice, so the number of records needed may come
        // out high but not low.
        if (!r || r->slot < 0 || !r->data) ++fresh;
      } else if (!RegisterAnimation(name, bytes, size)) {
        return false;
      }
    }
  }
  return true;
}

// Reads the archive's own directory and compares addresses inside it, so it has to run while the
// archive is still in memory.
void MOPoseEngine::UnregisterArchive(const void* archive, std::size_t archiveSize) {
  ForgetRootFigures();
  if (!records_) return;
  int count = static_cast<int>(BIG_entryCount(archive, archiveSize));
  for (int i = 0; i < count; ++i) {
    std::uint32_t offset = 0, size = 0;
    const char* name = BIG_findEntry(archive, archiveSize, nullptr, i, &offset, &size);
    if (!name || !validName(name) || std::strlen(name) > 8) continue;
    auto* r = static_cast<BodyAnimation*>(names_->find(name));
    if (!r || r->slot < 0) continue;
    const auto* bytes = static_cast<const std::uint8_t*>(archive) + offset;
    if (r->previous) {
      // If this archive's bytes are in use, the earlier version is checked again and takes over.
      // If this archive holds the version underneath, the record keeps playing and just forgets
      // it.
      if (r->data == bytes || !r->data) {
        BodyAnimation restored{};
        if (CheckBodyAnimation(r->previous, r->previousSize, &restored, nullptr)) {
          r->data = restored.data;
          r->size = restored.size;
          r->key0 = restored.key0;
          r->keyCount = restored.keyCount;
          r->whole = restored.whole;
          r->lastValue = restored.lastValue;
          r->translationMask = restored.translationMask;
          r->rotationMask = restored.rotationMask;
          r->channelValues = restored.channelValues;
          r->key0Size = restored.key0Size;
          r->keySize = restored.keySize;
          r->serial = ++serial_;
        }
      }
      r->previous = nullptr;
      r->previousSize = 0;
    } else {
      // With no earlier version the name goes away, and the negative slot frees the record.
      names_->remove(name);
      r->flags |= 0x80;
      r->data = nullptr;
      r->slot = -1;
    }
  }
  // Instances may still point into the archive's bytes and hold keys decoded from them.
  unbindAll();
}

const BodyAnimation* MOPoseEngine::FindAnimation(const char* name) const {
  if (!names_ || !name) return nullptr;
  auto* r = static_cast<const BodyAnimation*>(names_->find(name));
  // The record found by name must also be in use and have data.
  return r && r->slot >= 0 && r->data ? r : nullptr;
}

// --- Decoding --------------------------------------------------------------------------------

void MOPoseEngine::bind(DecodeInstance* d, const BodyAnimation* r) {
  // Records are reused and overridden in place, so the pointer alone does not prove that the data
  // is the same. When everything matches, the decoded keys are kept; otherwise the count of 0
  // makes FetchKey start over.
  if (d->record == r && r && d->slot == r->slot && d->serial == r->serial && d->data == r->data) return;
  d->record = r;
  d->slot = r ? r->slot : -1;
  d->serial = r ? r->serial : 0;
  d->data = r ? r->data : nullptr;
  d->first = -1;
  d->count = 0;
}

const std::int16_t* MOPoseEngine::FetchKey(DecodeInstance* d, int k) {
  const BodyAnimation* a = d->record;
  if (k < 0) k = 0;
  if (k >= a->keyCount) k = a->keyCount - 1;
  // Key k lives at k % kRingKeys, and first and count say which keys the ring holds now.
  if (d->count > 0 && k >= d->first && k < d->first + d->count) return d->keys[k % kRingKeys];
  int values = a->lastValue + 1 > kKeyValues ? kKeyValues : a->lastValue + 1;
  int next;
  // Deltas build on the key before, so decoding runs forward. If the newest key held is 6, asking
  // for 8 decodes two keys; asking for one older than first begins again at key 0.
  if (d->count > 0 && k >= d->first + d->count) {
    next = d->first + d->count;
  } else {
    // Start again from key 0, which is stored whole.
    const std::uint8_t* key = keyAt(a, 0);
    for (int v = 0; v < values; ++v) d->keys[0][v] = static_cast<std::int16_t>(u16(key + 2 * v));
    d->first = 0;
    d->count = 1;
    ++decodedKeys_;
    next = 1;
  }
  const std::uint8_t* widths = a->data + 45;
  for (; next <= k; ++next) {
    const std::int16_t* prev = d->keys[(next - 1) % kRingKeys];
    std::int16_t* out = d->keys[next % kRingKeys];
    const std::uint8_t* key = keyAt(a, next);
    if (a->whole) {
      for (int v = 0; v < values; ++v) out[v] = static_cast<std::int16_t>(u16(key + 2 * v));
    } else {
      for (int v = 0; v < 10; ++v) out[v] = static_cast<std::int16_t>(u16(key + 2 * v));
      const std::uint8_t* stream = key + 20;
      std::uint32_t bit = 0;
      for (int v = 10; v < values; ++v) {
        int w = widths[v - 10];
        // A width of 0 means the value is unchanged and uses up no bits. It also must not reach
        // the sign extension, where a shift by 32 would be undefined.
        if (w == 0) {
          out[v] = prev[v];
          continue;
        }
        std::uint32_t field = 0;
        for (int b = 0; b < w; ++b, ++bit) {
          // Bits are taken from 16-bit words, highest bit first, and a field may run on into the
          // next word.
          std::uint16_t word = u16(stream + 2 * (bit >> 4));
          field = field << 1 | ((word >> (15 - (bit & 15))) & 1u);
        }
        // Extends the field's top bit as its sign. Five bits 10110 read as 22 and become -10.
        std::int32_t delta = static_cast<std::int32_t>(field << (32 - w)) >> (32 - w);
        out[v] = static_cast<std::int16_t>(static_cast<std::uint16_t>(prev[v] + delta));
      }
    }
    ++decodedKeys_;
    // The ring fills up first; after that each new key pushes out the oldest.
    if (d->count < kRingKeys)
      ++d->count;
    else
      ++d->first;
  }
  return d->keys[k % kRingKeys];
}

void MOPoseEngine::SampleBody(DecodeInstance* d, float time, float heading, bool mirror, PoseBuffer* out) {
  const BodyAnimation* a = d->record;
  // An unbound instance leaves the buffer as it was.
  if (!a || !a->data) return;
  int k0, k1;
  float f;
  keyPair(a, time, &k0, &k1, &f);
  // A is still valid after the second fetch as long as the ring holds at least two keys, because
  // neighbouring keys then use different places.
  const std::int16_t* A = FetchKey(d, k0);
  const std::int16_t* B = FetchKey(d, k1);
  // Value 2 is the root heading in 1/1024 of a turn, so 256 is a quarter turn. Key 0 sets the
  // reference: the animation is turned as a whole, and its own turning during play is kept.
  float h0 = static_cast<float>(keyValue(a, 0, 2)) / 1024.0f;
  if (mirror) h0 = -h0;
  float c = h0 - heading;
  float cs = std::cos(2.0f * kPi * c), sn = std::sin(2.0f * kPi * c);
  // A quaternion holds half the angle, hence pi here and 2 pi for the translation above.
  float turn[4] = {0.0f, std::sin(kPi * c), 0.0f, std::cos(kPi * c)};
  auto lerp = [&](int v) { return static_cast<float>(A[v]) + f * static_cast<float>(B[v] - A[v]); };
  // Channel values are packed without gaps: first the translations, then the rotations, both in
  // bone order. v must therefore advance for each set bit, and the second loop carries on where
  // the first stops.
  int v = 10;
  for (int b = 0; b < kBodyBones; ++b) {
    if (!(a->translationMask >> b & 1u)) continue;
    float x = lerp(v) / 32.0f, y = lerp(v + 1) / 32.0f, z = lerp(v + 2) / 32.0f;
    v += 3;
    // Values are read in the order of the source bones and written to the bone on the other side.
    // Bones whose mask bit is clear keep what the buffer holds.
    int dst = mirror ? kBodyMirror[b] : b;
    if (b == 0) {
      // The root is mirrored in x before it is turned to the heading; the other bones are mirrored
      // in z.
      if (mirror) x = -x;
      float tx = x * cs - z * sn;
      float tz = x * sn + z * cs;
      x = tx;
      z = tz;
    } else if (mirror) {
      z = -z;
    }
    float* t = out->bones[dst].translation;
    t[0] = x;
    t[1] = y;
    t[2] = z;
  }
  for (int b = 0; b < kBodyBones; ++b) {
    if (!(a->rotationMask >> b & 1u)) continue;
    // Rotation components are fixed point with 16384 as 1.
    float q[4] = {lerp(v) / 16384.0f, lerp(v + 1) / 16384.0f, lerp(v + 2) / 16384.0f, lerp(v + 3) / 16384.0f};
    v += 4;
    int dst = mirror ? kBodyMirror[b] : b;
    float* r = out->bones[dst].rotation;
    if (b == 0) {
      if (mirror) {
        float m[4] = {-q[2], q[3], -q[0], q[1]};
        std::memcpy(q, m, sizeof q);
      }
      QuatMultiply(q, turn, r);
    } else {
      if (mirror) {
        q[0] = -q[0];
        q[1] = -q[1];
      }
      std::memcpy(r, q, sizeof q);
    }
  }
}

float MOPoseEngine::GetRootHeading(const BodyAnimation* a, bool mirror, float time) const {
  if (!a || !a->data) return 0.0f;
  int k0, k1;
  float f;
  keyPair(a, time, &k0, &k1, &f);
  float h0 = keyValue(a, k0, 2), h1 = keyValue(a, k1, 2);
  // Takes the short way across the wrap. From 1000 to 20, the second becomes 1044, and halfway
  // gives 1022 / 1024. The result may therefore lie slightly outside one turn.
  if (h1 - h0 > 512.0f) h1 -= 1024.0f;
  if (h0 - h1 > 512.0f) h1 += 1024.0f;
  float h = (h0 + f * (h1 - h0)) / 1024.0f;
  return mirror ? -h : h;
}

namespace {
// Reads three neighbouring values in 1/32 units: the ground track from value 4, the body track
// from value 7. Both lie within the ten whole values, so no decoding instance is needed and times
// may be asked for in any order.
void trackAt(const BodyAnimation* a, bool mirror, float time, int first, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (!a || !a->data) return;
  int k0, k1;
  float f;
  keyPair(a, time, &k0, &k1, &f);
  for (int i = 0; i < 3; ++i) {
    float v0 = keyValue(a, k0, first + i), v1 = keyValue(a, k1, first + i);
    out[i] = (v0 + f * (v1 - v0)) / 32.0f;
  }
  if (mirror) out[0] = -out[0];
}
}  // namespace

void MOPoseEngine::GetGroundPosition(const BodyAnimation* a, bool mirror, float time, float out[3]) const {
  trackAt(a, mirror, time, 4, out);
}

void MOPoseEngine::GetBodyPosition(const BodyAnimation* a, bool mirror, float time, float out[3]) const {
  trackAt(a, mirror, time, 7, out);
}

// --- Pose buffers --------------------------------------------------------------------------

void MOPoseEngine::InitPoseBuffers(const PoseBone* bind, int bindCount) {
  // Includes the scratch buffer, which sits at index bufferCount_.
  for (int i = 0; i <= bufferCount_; ++i) {
    PoseBuffer& p = buffers_[i];
    for (int b = 0; b < kPoseBones; ++b) {
      identityBone(&p.bones[b]);
      // Bones beyond the given ones stay at identity. The rest pose then replaces the body
      // channels it has values for.
      if (bind && b < bindCount) p.bones[b] = bind[b];
    }
    SetRestPose(&p);
  }
}

void MOPoseEngine::SetRestPose(PoseBuffer* buffer) {
  const BodyAnimation* rest = FindAnimation("AAAAAA");
  // Without this animation the buffer keeps the bind pose.
  if (!rest) return;
  // A local instance is used, so the rest pose takes nothing from the free list and can be set
  // when that is empty.
  DecodeInstance d{};
  d.first = -1;
  bind(&d, rest);
  SampleBody(&d, 0.0f, 0.0f, false, buffer);
}

PoseBuffer* MOPoseEngine::TakePoseBuffer() {
  // The buffer comes with whatever it held last, so the caller must fill it before reading. Null
  // means none is left.
  PoseBuffer* b = freeBuffers_;
  if (b) freeBuffers_ = b->nextFree;
  return b;
}

void MOPoseEngine::ReleasePoseBuffer(PoseBuffer* b) {
  // Null is accepted because evaluateChannel gives back both buffers when it got just one.
  if (!b) return;
  b->nextFree = freeBuffers_;
  freeBuffers_ = b;
}

// --- Hand and face ----------------------------------------------------------------------------

void MOPoseEngine::SetHandFaceBank(const VexlAnim::AnimationBank* bank, const VexlAnim::BoneMask* faceSet,
                                   const VexlAnim::BoneMask* handSet) {
  // Keeps the pointers, so the bank and both sets must outlive their use here. LoadDefaultPoses
  // looks the defaults up in this bank and has to be called again after a change.
  handFace_ = bank;
  faceSet_ = faceSet;
  handSet_ = handSet;
}

void MOPoseEngine::LoadDefaultPoses() {
  defaultHand_ = handFace_ ? VexlAnim::AnimationBank::FindIndex(handFace_, "HANDFTL_hands") : -1;
  defaultFace_ = handFace_ ? VexlAnim::AnimationBank::FindIndex(handFace_, "FACEDFLT_face") : -1;
}

bool MOPoseEngine::GetDefaultPose(int channel, PoseRef* out, std::uint32_t* info) const {
  // Channel 2 is the face, and channels 4 and 8 are the two hands, which share one default.
  std::int32_t index = channel == 2 ? defaultFace_ : (channel == 4 || channel == 8) ? defaultHand_ : -1;
  if (index < 0) return false;
  out->body = nullptr;
  out->index = index;
  if (info) *info = 0;
  return true;
}

bool MOPoseEngine::ResolvePoseName(int channel, const char* name, PoseRef* out) const {
  if (channel == 1) {
    const BodyAnimation* a = FindAnimation(name);
    if (!a) return false;
    out->body = a;
    out->index = -1;
    return true;
  }
  if (channel != 2 && channel != 4 && channel != 8) return false;
  if (!handFace_) return false;
  char full[48];
  // The bank keeps faces and hands under one name space, told apart by the suffix: a name X is
  // looked up as X_face or X_hands.
  std::snprintf(full, sizeof full, "%s%s", name, channel == 2 ? "_face" : "_hands");
  std::int32_t index = VexlAnim::AnimationBank::FindIndex(handFace_, full);
  if (index < 0) return false;
  out->body = nullptr;
  out->index = index;
  return true;
}

// --- Channel and pose nodes -------------------------------------------------------------------

ChannelNode* MOPoseEngine::CreateChannelNode(int flag, const PoseRef& animation) {
  ChannelNode* n = freeNodes_;
  // The node leaves the free list after everything else it needs has been found, so a failure
  // leaves the lists unchanged.
  if (!n) return nullptr;
  if (flag == 1) {
    if (!animation.body || !freeInstances_) return nullptr;
    freeNodes_ = n->nextFree;
    std::memset(n, 0, sizeof *n);
    n->kind = kNodeBody;
    DecodeInstance* d = freeInstances_;
    freeInstances_ = d->nextFree;
    d->nextFree = nullptr;
    bind(d, animation.body);
    n->instance = d;
    n->index = -1;
  } else {
    VexlAnim::System* system = VexlAnim::System::Get();
    const VexlAnim::AnimData* data =
        handFace_ && animation.index >= 0 ? VexlAnim::AnimationBank::Entry(handFace_, animation.index) : nullptr;
    VexlAnim::Anim* library = system && data ? system->CreateInstance(data) : nullptr;
    if (!library) return nullptr;
    freeNodes_ = n->nextFree;
    std::memset(n, 0, sizeof *n);
    n->kind = kNodeHandFace;
    n->index = animation.index;
    n->library = library;
    n->flag = flag;
  }
  // This reference belongs to the caller. AttachChannel adds another for the pose node.
  n->refs = 1;
  return n;
}

void MOPoseEngine::releaseNodeTree(ChannelNode* n) {
  if (!n) return;
  switch (n->kind) {
    case kNodeBody:
    case kNodeHandFace:
      // Body and hand or face nodes can be shared and go when the last reference does. Blend and
      // angle nodes have one owner and are freed at once, together with their hold on the
      // children.
      if (--n->refs > 0) return;
      if (n->kind == kNodeBody && n->instance) {
        n->instance->nextFree = freeInstances_;
        freeInstances_ = n->instance;
      }
      if (n->kind == kNodeHandFace && n->library) {
        if (VexlAnim::System* system = VexlAnim::System::Get()) system->DestroyInstance(n->library);
      }
      break;
    case kNodeBlend:
      releaseNodeTree(n->left);
      releaseNodeTree(n->right);
      break;
    case kNodeAngle:
      releaseNodeTree(n->right);
      break;
    default:
      return;  // already free
  }
  std::memset(n, 0, sizeof *n);
  // A freed node is marked, so releasing it again while it is on the list falls into the default
  // case and does nothing.
  n->kind = kNodeFree;
  n->nextFree = freeNodes_;
  freeNodes_ = n;
}

void MOPoseEngine::ReleaseChannelNode(ChannelNode* node) { releaseNodeTree(node); }

PoseNode* MOPoseEngine::TakePoseNode(void* owner) {
  PoseNode* p = freePoseNodes_;
  if (!p) return nullptr;
  freePoseNodes_ = p->nextFree;
  std::memset(p, 0, sizeof *p);
  p->owner = owner;
  return p;
}

void MOPoseEngine::ClearPoseNode(PoseNode* p) {
  if (!p) return;
  // Each slot is emptied after its release, so clearing a node twice does no harm.
  for (ChannelNode*& slot : p->slots) {
    releaseNodeTree(slot);
    slot = nullptr;
  }
}

// The node goes straight back on the list with no check that it is there already, so it must be
// released once for each take.
void MOPoseEngine::ReleasePoseNode(PoseNode* p) {
  if (!p) return;
  ClearPoseNode(p);
  p->owner = nullptr;
  p->nextFree = freePoseNodes_;
  freePoseNodes_ = p;
}

namespace {
// A mirrored hand goes into the other hand's slot, so a pose for channel 4 played mirrored lands
// where channel 8 normally does.
int slotOf(int flag, bool mirror) {
  switch (flag) {
    case 1: return 0;
    case 2: return 1;
    case 4: return mirror ? 3 : 2;
    case 8: return mirror ? 2 : 3;
    default: return -1;
  }
}
// The bones each slot covers: body 0-25, face 26-40, then the two hands 46-50 and 41-45. A blend
// node mixes this range alone.
constexpr int kSlotFirst[4] = {0, 26, 46, 41};
constexpr int kSlotLast[4] = {25, 40, 50, 45};
}  // namespace

void MOPoseEngine::AttachChannel(PoseNode* node, int flag, ChannelNode* channel, float heading, bool mirror,
                                 float time) {
  int slot = slotOf(flag, mirror);
  if (!node || !channel || slot < 0) return;
  // These settings live on the channel itself, so a channel attached to several pose nodes plays
  // with the values set last.
  channel->heading = heading;
  channel->mirror = mirror ? 1 : 0;
  channel->time = time;
  // Counted before the old channel is released: when the slot already holds this same channel, the
  // other order could free it.
  ++channel->refs;
  releaseNodeTree(node->slots[slot]);
  node->slots[slot] = channel;
}

void MOPoseEngine::BlendPoseNodes(PoseNode* target, PoseNode* other, float weight) {
  if (!target || !other) return;
  for (int s = 0; s < 4; ++s) {
    ChannelNode* theirs = other->slots[s];
    if (!theirs) continue;
    // Ownership moves to the target, or the channel is released below; other ends with empty slots
    // in either case.
    other->slots[s] = nullptr;
    ChannelNode* mine = target->slots[s];
    // With nothing to blend against, the target takes the channel whole and the weight has no
    // effect.
    if (!mine) {
      target->slots[s] = theirs;
      continue;
    }
    // The same hand or face pose at practically the same time would blend with itself, so a node
    // is saved.
    if (s > 0 && mine->kind == kNodeHandFace && theirs->kind == kNodeHandFace && mine->index == theirs->index &&
        std::fabs(mine->time - theirs->time) <= 0.001f) {
      releaseNodeTree(theirs);
      continue;
    }
    ChannelNode* blend = freeNodes_;
    if (!blend) {
      // No node left for the blend: the target keeps its own.
      releaseNodeTree(theirs);
      continue;
    }
    freeNodes_ = blend->nextFree;
    std::memset(blend, 0, sizeof *blend);
    blend->kind = kNodeBlend;
    blend->weight = weight;
    blend->left = mine;
    blend->right = theirs;
    blend->firstBone = kSlotFirst[s];
    blend->lastBone = kSlotLast[s];
    target->slots[s] = blend;
  }
}

void MOPoseEngine::WrapChannel(PoseNode* node, float angle) {
  // The wrap is skipped when there is no body channel or no free node, and the pose then stays
  // unturned.
  if (!node || !node->slots[0] || !freeNodes_) return;
  ChannelNode* a = freeNodes_;
  freeNodes_ = a->nextFree;
  std::memset(a, 0, sizeof *a);
  a->kind = kNodeAngle;
  a->weight = angle;
  a->right = node->slots[0];
  node->slots[0] = a;
}

void MOPoseEngine::evaluateChannel(ChannelNode* n, PoseBuffer* buffer, float threshold) {
  switch (n->kind) {
    case kNodeBody:
      if (n->instance) SampleBody(n->instance, n->time, n->heading, n->mirror != 0, buffer);
      break;
    case kNodeHandFace: {
      if (!n->library) break;
      bool mirror = n->mirror != 0;
      // Hand poses from the bank are written to bones 41-45. These cases want exactly that, so
      // they go straight into the buffer; the others pass through the scratch buffer to be
      // mirrored or moved.
      bool direct = (n->flag == 2 && !mirror) || (n->flag == 8 && !mirror) || (n->flag == 4 && mirror);
      auto evaluate = [&](PoseBuffer* into) {
        // The library's time runs at half the rate of the channel's time.
        float t = n->time * 0.5f;
        if (!n->library->EvaluatePose(t, into->bones, nullptr)) n->library->Evaluate(t, t, into->bones);
      };
      if (direct) {
        evaluate(buffer);
        break;
      }
      evaluate(scratch_);
      const VexlAnim::BoneMask* set = n->flag == 2 ? faceSet_ : handSet_;
      if (!set) break;
      // The other hand's bones follow the hand set's five bones.
      int shift = n->flag == 2 ? 0 : 5;
      for (int b = kBodyBones; b < kPoseBones; ++b) {
        if (!set->Has(b) || b + shift >= kPoseBones) continue;
        PoseBone bone = scratch_->bones[b];
        // The same sign change that SampleBody makes for mirrored bones other than the root.
        bone.rotation[0] = -bone.rotation[0];
        bone.rotation[1] = -bone.rotation[1];
        buffer->bones[b + shift] = bone;
      }
      break;
    }
    case kNodeAngle: {
      // The child is evaluated first, because the turn is applied to the root it leaves in the
      // buffer.
      if (n->right) evaluateChannel(n->right, buffer, threshold);
      float phi = -kPi * n->weight;
      float r[4] = {0.0f, std::sin(phi), 0.0f, std::cos(phi)};
      PoseBone& root = buffer->bones[0];
      float q[4];
      QuatMultiply(root.rotation, r, q);
      std::memcpy(root.rotation, q, sizeof q);
      float th = -2.0f * kPi * n->weight;
      // Both are read before either is written, since each new value needs both old ones.
      float x = root.translation[0], z = root.translation[2];
      root.translation[0] = x * std::cos(th) - z * std::sin(th);
      root.translation[2] = z * std::cos(th) + x * std::sin(th);
      break;
    }
    case kNodeBlend: {
      float w = n->weight;
      // A side too light to matter is not evaluated at all, which also saves two buffers.
      if (w < threshold || 1.0f - w < threshold) {
        ChannelNode* only = w >= 0.5f ? n->right : n->left;
        if (only) evaluateChannel(only, buffer, threshold);
        break;
      }
      PoseBuffer* left = TakePoseBuffer();
      PoseBuffer* right = TakePoseBuffer();
      if (!left || !right) {
        // Out of buffers: the heavier side alone.
        ReleasePoseBuffer(left);
        ReleasePoseBuffer(right);
        ChannelNode* only = w >= 0.5f ? n->right : n->left;
        if (only) evaluateChannel(only, buffer, threshold);
        break;
      }
      // Both sides start from the buffer's present pose, so bones that an animation does not drive
      // come out the same on each side.
      std::memcpy(left->bones, buffer->bones, sizeof buffer->bones);
      std::memcpy(right->bones, buffer->bones, sizeof buffer->bones);
      // Scaled so that nested weights are judged by their share of the final pose. With threshold
      // 0.1 and w = 0.6, the left side gets 0.1 / 0.4 = 0.25, so a nested part of weight 0.2,
      // which is 0.08 overall, is skipped.
      if (n->left) evaluateChannel(n->left, left, threshold / (1.0f - w));
      if (n->right) evaluateChannel(n->right, right, threshold / w);
      BlendPoseBuffers(left, right, w, n->firstBone, n->lastBone);
      // Copies back just the slot's own bones, so the other channels' results in the buffer are
      // not disturbed.
      for (int b = n->firstBone; b <= n->lastBone; ++b) buffer->bones[b] = left->bones[b];
      ReleasePoseBuffer(left);
      ReleasePoseBuffer(right);
      break;
    }
    default:
      break;
  }
}

// The buffer must already hold a full pose, since channels write just the bones they drive.
// Without allChannels the walk stops after the first slot that is filled.
void MOPoseEngine::EvaluatePoseNode(PoseNode* node, PoseBuffer* buffer, bool allChannels, float threshold) {
  if (!node || !buffer) return;
  for (ChannelNode* slot : node->slots) {
    if (!slot) continue;
    evaluateChannel(slot, buffer, threshold);
    if (!allChannels) return;
  }
}

// --- Matrices -------------------------------------------------------------------------------

int MOPoseEngine::BuildBoneMatrices(const PoseBuffer* buffer, const float position[3], Mat4 out[kBodyBones]) const {
  Mat4 place{};
  for (int i = 0; i < 4; ++i) place.m[i][i] = 1.0f;
  place.m[3][0] = position[0];
  place.m[3][1] = position[1];
  place.m[3][2] = position[2];
  for (int b = 0; b < kBodyBones; ++b) {
    Mat4 local;
    QuatToMatrix(buffer->bones[b].rotation, buffer->bones[b].translation, &local);
    // The root hangs from the given position, the other bones from a parent matrix finished
    // earlier in this loop.
    MatMultiply(local, b == 0 ? place : out[kBodyParent[b]], &out[b]);
  }
  return kBodyBones;
}

void MOPoseEngine::GetBoneWorldPosition(const PoseBuffer* buffer, int bone, const float position[3],
                                        const float point[3], float out[3], Mat4* matrix) const {
  // An index outside the body is answered with the root.
  if (bone < 0 || bone >= kBodyBones) bone = 0;
  int chain[kBodyBones];
  int n = 0;
  // Collects the bones up to the root, then the loop below multiplies back down. Bone 5 gives the
  // chain 5, 4, 3, 2, 1, 0, so just six matrices are built and not all 26.
  for (int b = bone; b >= 0; b = kBodyParent[b]) chain[n++] = b;
  Mat4 m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  m.m[3][0] = position[0];
  m.m[3][1] = position[1];
  m.m[3][2] = position[2];
  for (int i = n - 1; i >= 0; --i) {
    Mat4 local;
    QuatToMatrix(buffer->bones[chain[i]].rotation, buffer->bones[chain[i]].translation, &local);
    MatMultiply(local, m, &m);
  }
  for (int j = 0; j < 3; ++j)
    out[j] = point[0] * m.m[0][j] + point[1] * m.m[1][j] + point[2] * m.m[2][j] + m.m[3][j];
  if (matrix) *matrix = m;
}

// Turns the pose in the buffer further, so it belongs once after each evaluation; a second call
// would add the look again.
void MOPoseEngine::ApplyLook(PoseBuffer* buffer, float yaw, float pitch) const {
  auto pre = [&](int bone, const float r[4]) {
    float q[4];
    QuatMultiply(r, buffer->bones[bone].rotation, q);
    std::memcpy(buffer->bones[bone].rotation, q, sizeof q);
  };
  // The yaw is shared out, a quarter to bone 3 and the rest to bone 5: a yaw of 0.2 turns gives
  // 0.05 and 0.15. The factors are halved because a quaternion holds half the angle.
  float p3 = -0.25f * kPi * yaw, p5 = -0.75f * kPi * yaw, pp = -kPi * pitch;
  float r3[4] = {std::sin(p3), 0.0f, 0.0f, std::cos(p3)};
  float r5[4] = {std::sin(p5), 0.0f, 0.0f, std::cos(p5)};
  float rp[4] = {0.0f, 0.0f, std::sin(pp), std::cos(pp)};
  // The order matters, since rotations do not commute: on both bones the yaw goes on before the
  // pitch.
  pre(3, r3);
  pre(5, r5);
  pre(3, rp);
  pre(5, rp);
}

}  // namespace Animation
