// Between the sequence bank and the actor: the per-channel caches of playback
// nodes, and the actor's base class that owns the body mixer, the root
// instance and the pose buffers, switches roots when they end and turns the
// instance tree into bone matrices.
#pragma once

#include <cstdint>

#include "anim/seq_instance.h"
#include "anim/seq_poseengine.h"

namespace Animation {

class MixerInstance;

// Four slots of recently played animations of one channel, so that an
// animation that plays on from one update to the next keeps its node (and its
// decoded keys).
class AnimHandleCache {
 public:
  static constexpr int kSlots = 4;
  static constexpr std::uint32_t kExpireAge = 20;
  struct Slot {
    PoseRef key;
    std::uint32_t age = 0;
    ChannelNode* node = nullptr;
  };

  void Init(AnimPlaybackInterface* playback, int channelFlag);
  // The node for the animation; null when the engine has no node left.
  ChannelNode* Get(const PoseRef& animation);
  void Tick(bool expire);
  // Releases every node.
  void Clear();

  Slot slots[kSlots];
  AnimPlaybackInterface* playback = nullptr;
  std::int32_t channel = 0;
  // Slots holding an animation: a cache with none (the usual case while no
  // pose is drawn) has nothing to age.
  std::int32_t used = 0;
};

constexpr int kActorCaches = 4;  // body, face, hand (4), hand (8)

class ActorAnimHandleList;
struct RootSwitch;
// Chooses the next root when the current one ends. It may change the switch's
// heading, blend time and next callback; it returns the instance (with a
// reference taken for the caller) or null.
using UpdateCallback = SequenceInstance* (*)(ActorAnimHandleList* actor, SequenceInstance* root, RootSwitch* sw,
                                            std::uintptr_t data);
struct RootSwitch {
  float heading;
  float blendTime;
  UpdateCallback next;  // the callback of the following switch (null: the default)
};

class ActorAnimHandleList {
 public:
  explicit ActorAnimHandleList(AnimPlaybackInterface* playback);
  ActorAnimHandleList(const ActorAnimHandleList&) = delete;
  ActorAnimHandleList& operator=(const ActorAnimHandleList&) = delete;
  virtual ~ActorAnimHandleList();

  virtual void Update(float dt, bool doSwitch);
  virtual void SetNextRoot(SequenceInstance* instance, float heading, float blendTime, UpdateCallback callback,
                           std::uintptr_t data1, std::uintptr_t data2);
  virtual PoseNode* BuildPoseTree(std::uint32_t flags);
  virtual PoseBuffer* GetLocalPose(std::uint32_t flags);
  virtual void ClearPoseTree();
  virtual void GetBoneWorldPosition(int bone, const float point[3], float out[3], Mat4* matrix);
  virtual void SetHeading(float heading);

  // False when the body or the pose node could not be had.
  bool Valid() const { return body != nullptr && poseNode != nullptr; }
  void SetUpdateCallback(UpdateCallback callback, std::uintptr_t data);
  void SetPosition(const float p[3]);
  float GetBodyParameter() const;
  void SetRoot(SequenceInstance* instance, UpdateCallback callback, std::uintptr_t data1, std::uintptr_t data2);
  void CheckRootEnd(float step);
  void StepFrontEnd(float step);
  // The current pose: 26 bone matrices, evaluated at most once per update.
  const Mat4* GetPoseBuffer();
  const Mat4* GetPreviousPose() const { return previousPose; }

  // Heading of the body, blend-out time and next instance of the root.
  static SequenceInstance* NextRootDefault(ActorAnimHandleList* actor, SequenceInstance* root, RootSwitch* sw);

  MixerInstance* body = nullptr;
  AnimPlaybackInterface* playback;
  std::uint32_t serial;
  PoseNode* poseNode = nullptr;
  PoseBuffer* localPose = nullptr;
  AnimHandleCache* caches = nullptr;
  SequenceInstance* root = nullptr;
  UpdateCallback callback = nullptr;
  std::uintptr_t callbackData[2] = {0, 0};
  bool inCallback = false;
  struct Pending {
    float heading = 0.0f;
    float blendTime = 0.0f;
    SequenceInstance* instance = nullptr;
    UpdateCallback callback = nullptr;
    std::uintptr_t data[2] = {0, 0};
    bool set = false;
  } pending;
  float timeToEnd = 0.0f;
  float remaining = 0.0f;
  bool rootEnded = false;
  Mat4 currentPoseStore[kBodyBones];
  Mat4 previousPoseStore[kBodyBones];
  const Mat4* currentPose = nullptr;
  const Mat4* previousPose = nullptr;
  // Root switches refused for want of an instance (pool exhausted).
  std::uint32_t refusedSwitches = 0;
};

}  // namespace Animation
