// The pose engine: compact body animations, their decoding, the tree of
// channel nodes that instances build per actor, blending, and the bone
// matrices of the body.
//
// A body animation is an archive member keyed every 4 ticks. Header (bytes,
// little-endian): u16 at 2 the offset of key 0; u16 at 6 the key count; bit 7
// of byte 15 set when every key is stored whole; u16 at 16 e, the index of a
// key's last 16-bit value; u32 at 28 the translation mask and u32 at 32 the
// rotation mask (bit b: bone b has that channel); from byte 45 one delta width
// in bits per key value from value 10 on. A key is 16-bit values: [0] its byte
// size, [2] the root heading (1/1024 turn), [4..6] the ground track and
// [7..9] the body track (1/32 unit), then the channels: translations (3 values,
// 1/32 unit) of the masked bones in bone order, then rotations (4 values,
// x y z w at 1/16384). Key 0 is whole; later keys are whole or hold values
// 0-9 whole followed by a most-significant-bit-first stream of signed deltas
// against the previous key. All keys after key 0 have one size.
//
// Members come from disk: a body animation whose header, keys or bit streams
// do not fit its bytes is refused at registration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/seq_bank.h"
#include "anim/vexlanim.h"
#include "platform/containers.h"
#include "platform/vecmath.h"

namespace Animation {

constexpr int kBodyBones = 26;
constexpr int kPoseBones = 51;
constexpr int kKeyValues = 257;  // values 0 to 256 of a decoded key
constexpr int kRingKeys = 4;

// One bone of a pose buffer: the animation library's bone record.
using PoseBone = VexlAnim::BoneTransform;

struct PoseBuffer {
  PoseBone bones[kPoseBones];
  PoseBuffer* nextFree;
};

// Matrices are the platform's 4x4 floats (row vectors).
using Mat4 = ::Mat4;

// The parent of each body bone (-1 for the root) and its mirror partner.
extern const std::int8_t kBodyParent[kBodyBones];
extern const std::int8_t kBodyMirror[kBodyBones];

// A registered body animation and its checked header.
struct BodyAnimation {
  char name[9];
  std::int32_t slot;
  std::uint32_t serial;
  std::uint8_t flags;  // bit 7: withdrawn
  const std::uint8_t* data;
  std::uint32_t size;
  const std::uint8_t* previous;  // kept while a later archive overrides the name
  std::uint32_t previousSize;
  // From the header.
  std::uint16_t keyCount;
  std::uint16_t key0;
  std::uint16_t key0Size;
  std::uint16_t keySize;
  std::uint16_t lastValue;  // e
  std::uint16_t channelValues;  // values the masks read, from 10 on
  bool whole;
  std::uint32_t translationMask;
  std::uint32_t rotationMask;
};

struct DecodeInstance {
  DecodeInstance* nextFree;
  const BodyAnimation* record;
  std::int32_t slot;
  std::uint32_t serial;
  const std::uint8_t* data;
  std::int32_t first;  // key index of ring slot 0's key; -1: empty
  std::int32_t count;  // keys held
  std::int32_t head;   // ring slot of the oldest key
  std::int16_t keys[kRingKeys][kKeyValues];
};

enum ChannelKind : std::int32_t { kNodeFree = 1, kNodeBody = 2, kNodeHandFace = 3, kNodeBlend = 4, kNodeAngle = 5 };

struct ChannelNode {
  std::int32_t kind;
  // body: decoding instance; hand or face: the bank index and its library instance.
  DecodeInstance* instance;
  std::int32_t index;
  VexlAnim::Anim* library;
  float heading;     // body
  std::int32_t flag; // hand or face: channel flag
  std::int32_t mirror;
  float time;
  std::int32_t refs;
  float weight;  // blend weight, or the angle of an angle node
  ChannelNode* left;
  ChannelNode* right;  // angle node: the child
  std::int32_t firstBone;
  std::int32_t lastBone;
  ChannelNode* nextFree;
};

struct PoseNode {
  void* owner;
  ChannelNode* slots[4];
  PoseNode* nextFree;
};

// Pools of an evaluation that must leave the engine exactly as it found it
// (drawing's): while lent to the engine, every channel node, pose node,
// decoding instance and pose buffer an evaluation takes comes from here and
// goes back here, and the scratch of hand and face is this one's. The
// engine's own buffers keep the bones they last held, which later
// evaluations read where their channels write none, so nobody else may
// write them.
struct OwnPosePools {
  static constexpr int kNodes = 96;
  static constexpr int kPoseNodes = 24;
  static constexpr int kInstances = 24;
  static constexpr int kBuffers = 12;
  ChannelNode nodes[kNodes];
  PoseNode poseNodes[kPoseNodes];
  DecodeInstance instances[kInstances];
  PoseBuffer buffers[kBuffers + 1];  // the last: the scratch
  // The engine's lists and scratch while these are lent.
  ChannelNode* engineNodes;
  PoseNode* enginePoseNodes;
  DecodeInstance* engineInstances;
  PoseBuffer* engineBuffers;
  PoseBuffer* engineScratch;
  bool lent;
};

class MOPoseEngine {
 public:
  // Tables for the given counts (950 animations when not above 0); false when
  // memory cannot be had.
  bool Init(int animationCount, int instanceCount, int bufferCount, std::uint32_t allocFlags);
  void Shutdown();

  // Registers every body animation of an archive; false (with LastError) when
  // a member is not a sound body animation or no record is free.
  bool RegisterArchive(const void* archive, std::size_t archiveSize);
  void UnregisterArchive(const void* archive, std::size_t archiveSize);
  // Registers one body animation under its name.
  bool RegisterAnimation(const char* name, const void* data, std::size_t size);
  // Checks a body animation's bytes; fills the header fields of out.
  static bool CheckBodyAnimation(const void* data, std::size_t size, BodyAnimation* out, const char** why);
  static const char* LastError();

  // The bind pose (kPoseBones records; null: identity) then the first key of
  // "AAAAAA" into every buffer.
  void InitPoseBuffers(const PoseBone* bindPose, int bindCount);
  void SetRestPose(PoseBuffer* buffer);
  const BodyAnimation* FindAnimation(const char* name) const;

  // The hand-and-face bank (a bank the animation library prepared) and the
  // bone sets of the face and of one hand; without it hand and face channels
  // have no animations.
  void SetHandFaceBank(const VexlAnim::AnimationBank* bank, const VexlAnim::BoneMask* faceSet,
                       const VexlAnim::BoneMask* handSet);
  void LoadDefaultPoses();

  bool initialised() const { return records_ != nullptr; }
  int FreeInstanceCount() const;
  int FreeNodeCount() const;
  int FreeBufferCount() const;

  // Lends `pools` (filled afresh: every node, instance and buffer free) in
  // place of the engine's own until Unlend; a second lend is refused.
  // Whatever the evaluation still holds at Unlend stays with the pools.
  bool LendPools(OwnPosePools* pools);
  void UnlendPools(OwnPosePools* pools);

  // --- What the playback interface forwards ---
  bool ResolvePoseName(int channel, const char* name, PoseRef* out) const;
  ChannelNode* CreateChannelNode(int flag, const PoseRef& animation);
  void ReleaseChannelNode(ChannelNode* node);
  PoseNode* TakePoseNode(void* owner);
  void ReleasePoseNode(PoseNode* node);
  void ClearPoseNode(PoseNode* node);
  void AttachChannel(PoseNode* node, int flag, ChannelNode* channel, float heading, bool mirror, float time);
  void BlendPoseNodes(PoseNode* target, PoseNode* other, float weight);
  void WrapChannel(PoseNode* node, float angle);
  void EvaluatePoseNode(PoseNode* node, PoseBuffer* buffer, bool allChannels, float threshold);
  PoseBuffer* TakePoseBuffer();
  void ReleasePoseBuffer(PoseBuffer* buffer);
  float GetRootHeading(const BodyAnimation* anim, bool mirror, float time) const;
  void GetGroundPosition(const BodyAnimation* anim, bool mirror, float time, float out[3]) const;
  void GetBodyPosition(const BodyAnimation* anim, bool mirror, float time, float out[3]) const;
  int BuildBoneMatrices(const PoseBuffer* buffer, const float position[3], Mat4 out[kBodyBones]) const;
  void GetBoneWorldPosition(const PoseBuffer* buffer, int bone, const float position[3], const float point[3],
                            float out[3], Mat4* matrix) const;
  void ApplyLook(PoseBuffer* buffer, float yaw, float pitch) const;
  bool GetDefaultPose(int channel, PoseRef* out, std::uint32_t* info) const;

  // Samples a body animation into the body bones of a buffer.
  void SampleBody(DecodeInstance* instance, float time, float heading, bool mirror, PoseBuffer* out);
  // Key k of a bound instance (decoding forward through the ring).
  const std::int16_t* FetchKey(DecodeInstance* instance, int k);
  // Statistics for tests: keys decoded since Init.
  std::uint32_t decodedKeys() const { return decodedKeys_; }

 private:
  BodyAnimation* takeRecord();
  void unbindAll();
  void bind(DecodeInstance* instance, const BodyAnimation* record);
  void evaluateChannel(ChannelNode* node, PoseBuffer* buffer, float threshold);
  void releaseNodeTree(ChannelNode* node);

  BodyAnimation* records_ = nullptr;
  int recordCount_ = 0;
  int cursor_ = 0;
  std::uint32_t serial_ = 0;
  System::HASHTABLE* names_ = nullptr;
  DecodeInstance* instances_ = nullptr;
  DecodeInstance* freeInstances_ = nullptr;
  int instanceCount_ = 0;
  PoseBuffer* buffers_ = nullptr;
  PoseBuffer* freeBuffers_ = nullptr;
  int bufferCount_ = 0;
  ChannelNode* nodes_ = nullptr;
  ChannelNode* freeNodes_ = nullptr;
  PoseNode* poseNodes_ = nullptr;
  PoseNode* freePoseNodes_ = nullptr;
  PoseBuffer* scratch_ = nullptr;
  std::uint32_t decodedKeys_ = 0;
  // Hand and face.
  const VexlAnim::AnimationBank* handFace_ = nullptr;
  const VexlAnim::BoneMask* faceSet_ = nullptr;
  const VexlAnim::BoneMask* handSet_ = nullptr;
  std::int32_t defaultFace_ = -1;
  std::int32_t defaultHand_ = -1;
};

// Lends pools to an engine for the life of the object.
class PoolLoan {
 public:
  PoolLoan(MOPoseEngine* engine, OwnPosePools* pools)
      : engine_(engine && engine->LendPools(pools) ? engine : nullptr), pools_(pools) {}
  ~PoolLoan() {
    if (engine_) engine_->UnlendPools(pools_);
  }
  PoolLoan(const PoolLoan&) = delete;
  PoolLoan& operator=(const PoolLoan&) = delete;
  bool lent() const { return engine_ != nullptr; }

 private:
  MOPoseEngine* engine_;
  OwnPosePools* pools_;
};

constexpr int kPoseListNodes = 600;
constexpr int kPoseListPoseNodes = 75;
constexpr int kDefaultBodyAnimations = 950;

// What the rest of the system calls: every operation forwards to the engine.
class AnimPlaybackInterface {
 public:
  explicit AnimPlaybackInterface(MOPoseEngine* engine) : engine_(engine) {}
  MOPoseEngine* engine() const { return engine_; }

  bool ResolvePoseName(int channel, const char* name, PoseRef* out) const {
    return engine_->ResolvePoseName(channel, name, out);
  }
  ChannelNode* CreateChannelNode(int flag, const PoseRef& animation) {
    return engine_->CreateChannelNode(flag, animation);
  }
  void ReleaseChannelNode(ChannelNode* node) { engine_->ReleaseChannelNode(node); }
  PoseNode* TakePoseNode(void* owner = nullptr) { return engine_->TakePoseNode(owner); }
  void ReleasePoseNode(PoseNode* node) { engine_->ReleasePoseNode(node); }
  void ClearPoseNode(PoseNode* node) { engine_->ClearPoseNode(node); }
  void AttachChannel(PoseNode* node, int flag, ChannelNode* channel, float heading, bool mirror, float time) {
    engine_->AttachChannel(node, flag, channel, heading, mirror, time);
  }
  void BlendPoseNodes(PoseNode* target, PoseNode* other, float weight) {
    engine_->BlendPoseNodes(target, other, weight);
  }
  void WrapChannel(PoseNode* node, float angle) { engine_->WrapChannel(node, angle); }
  void EvaluatePoseNode(PoseNode* node, PoseBuffer* buffer, bool allChannels, float threshold) {
    engine_->EvaluatePoseNode(node, buffer, allChannels, threshold);
  }
  PoseBuffer* TakePoseBuffer() { return engine_->TakePoseBuffer(); }
  void ReleasePoseBuffer(PoseBuffer* buffer) { engine_->ReleasePoseBuffer(buffer); }
  float GetRootHeading(const BodyAnimation* anim, bool mirror, float time) const {
    return engine_->GetRootHeading(anim, mirror, time);
  }
  void GetGroundPosition(const BodyAnimation* anim, bool mirror, float time, float out[3]) const {
    engine_->GetGroundPosition(anim, mirror, time, out);
  }
  void GetBodyPosition(const BodyAnimation* anim, bool mirror, float time, float out[3]) const {
    engine_->GetBodyPosition(anim, mirror, time, out);
  }
  int BuildBoneMatrices(const PoseBuffer* buffer, const float position[3], Mat4 out[kBodyBones]) const {
    return engine_->BuildBoneMatrices(buffer, position, out);
  }
  void GetBoneWorldPosition(const PoseBuffer* buffer, int bone, const float position[3], const float point[3],
                            float out[3], Mat4* matrix) const {
    engine_->GetBoneWorldPosition(buffer, bone, position, point, out, matrix);
  }
  void ApplyLook(PoseBuffer* buffer, float yaw, float pitch) const { engine_->ApplyLook(buffer, yaw, pitch); }
  bool GetDefaultPose(int channel, PoseRef* out, std::uint32_t* info) const {
    return engine_->GetDefaultPose(channel, out, info);
  }

 private:
  MOPoseEngine* engine_;
};

// Blends two pose buffers for bones first..last into p (weight w towards q).
void BlendPoseBuffers(PoseBuffer* p, const PoseBuffer* q, float w, int first, int last);
// q ⊗ r for quaternions stored x, y, z, w.
void QuatMultiply(const float q[4], const float r[4], float out[4]);
void QuatToMatrix(const float q[4], const float t[3], Mat4* out);
void MatMultiply(const Mat4& a, const Mat4& b, Mat4* out);

}  // namespace Animation
