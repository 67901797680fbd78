/*
 * Plays an actor's animation forward in time, switches its root instance at the point inside a
 * step where it ends, and produces poses on demand. StepFrontEnd drives this: CheckRootEnd splits
 * the step at the root's end, a first Update plays up to that point and switches, and a second
 * plays the rest and retires the current pose. The body mixer does the playing and blending and
 * holds its own reference to the root. Pose queries fill the one shared pose node, evaluate it and
 * clear it again, while the caches keep channel nodes alive between queries.
 */
#include "anim/seq_handlelist.h"

#include <cstring>
#include <new>

#include "anim/seq_mixer.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace Animation {
namespace {
std::uint32_t g_actorSerial = 0;
}

// --- Cache -------------------------------------------------------------------------------------

void AnimHandleCache::Init(AnimPlaybackInterface* pb, int channelFlag) {
  playback = pb;
  channel = channelFlag;
  for (Slot& s : slots) s = Slot();
  used = 0;
}

// A slot matches only if its age is not 0, that is, if it was not already handed out since the
// last Tick. The same animation asked for twice between two ticks therefore gets a second node
// instead of sharing one. Without a match an empty slot is filled first, then the oldest one is
// replaced.
ChannelNode* AnimHandleCache::Get(const PoseRef& animation) {
  for (Slot& s : slots) {
    if (s.key == animation && s.age != 0) {
      s.age = 0;
      return s.node;
    }
  }
  Slot* victim = nullptr;
  for (Slot& s : slots) {
    if (s.key.empty()) {
      victim = &s;
      break;
    }
  }
  if (!victim) {
    victim = &slots[0];
    for (Slot& s : slots)
      if (s.age > victim->age) victim = &s;
  }
  if (victim->node && playback) playback->ReleaseChannelNode(victim->node);
  if (!victim->key.empty()) --used;
  victim->node = playback ? playback->CreateChannelNode(channel, animation) : nullptr;
  // A failed creation leaves the key empty, so the slot counts as free and used stays equal to the
  // number of slots with a key.
  victim->key = victim->node ? animation : PoseRef();
  if (!victim->key.empty()) ++used;
  victim->age = 0;
  return victim->node;
}

void AnimHandleCache::Tick(bool expire) {
  if (used == 0) return;
  for (Slot& s : slots) {
    if (s.key.empty()) continue;
    ++s.age;
    // A node untouched for 21 ticks is released: age 20 still stays, age 21 goes. StepFrontEnd
    // ticks twice, so this is about half as many steps.
    if (expire && s.age > kExpireAge) {
      if (s.node && playback) playback->ReleaseChannelNode(s.node);
      s = Slot();
      --used;
    }
  }
}

void AnimHandleCache::Clear() {
  for (Slot& s : slots) {
    if (s.node && playback) playback->ReleaseChannelNode(s.node);
    s = Slot();
  }
  used = 0;
}

// --- Handle list ---------------------------------------------------------------------------------

ActorAnimHandleList::ActorAnimHandleList(AnimPlaybackInterface* pb) : playback(pb), serial(++g_actorSerial) {
  body = NewInstance<MixerInstance>(pb);
  if (body) {
    // NewInstance hands out the object with a count of 0, so this reference is what the destructor
    // later releases.
    body->AddRef();
    // The body mixer's item keeps the tag -1.
    if (SequenceInstanceMemPool* pool = SequenceInstanceMemPool::Global()) pool->SetItemType(body, 0xFFFFFFFFu);
  }
  poseNode = pb ? pb->TakePoseNode(this) : nullptr;
  void* block = MEM_alloc("Animation::ActorAnimHandleList", static_cast<std::int32_t>(sizeof(AnimHandleCache) * kActorCaches), 0);
  if (block) {
    caches = static_cast<AnimHandleCache*>(block);
    static const int kFlags[kActorCaches] = {1, 2, 4, 8};
    for (int i = 0; i < kActorCaches; ++i) {
      // The block is raw memory, so each cache has to be constructed in place before Init assigns
      // to its slots.
      new (&caches[i]) AnimHandleCache();
      caches[i].Init(pb, kFlags[i]);
    }
  }
}

ActorAnimHandleList::~ActorAnimHandleList() {
  if (playback && poseNode) playback->ReleasePoseNode(poseNode);
  poseNode = nullptr;
  if (caches) {
    // The nodes belong to the playback engine, so they go back to it before the memory that
    // records them is freed.
    for (int i = 0; i < kActorCaches; ++i) caches[i].Clear();
    MEM_free(caches);
    caches = nullptr;
  }
  if (playback && localPose) playback->ReleasePoseBuffer(localPose);
  localPose = nullptr;
  SequenceInstance::Release(body);
  body = nullptr;
  SequenceInstance::Release(pending.instance);
  pending.instance = nullptr;
  SequenceInstance::Release(root);
  root = nullptr;
}

void ActorAnimHandleList::SetUpdateCallback(UpdateCallback cb, std::uintptr_t data) {
  callback = cb;
  callbackData[0] = data;
}

void ActorAnimHandleList::SetPosition(const float p[3]) {
  if (body) body->SetPosition(p);
}

float ActorAnimHandleList::GetBodyParameter() const { return body ? body->startHeading : 0.0f; }

void ActorAnimHandleList::SetHeading(float h) {
  if (body) body->SetHeading(h);
}

// Puts the instance in place without a blend: the mixer starts it at the body's present position
// and heading. Both the root and the mixer take a reference, and the caller keeps its own.
void ActorAnimHandleList::SetRoot(SequenceInstance* instance, UpdateCallback cb, std::uintptr_t data1,
                                  std::uintptr_t data2) {
  SequenceInstance::Assign(&root, instance);
  if (body) body->SetCurrent(instance);
  callback = cb;
  callbackData[0] = data1;
  callbackData[1] = data2;
}

// Leaves the switch's next callback alone. The returned instance carries a reference for the
// caller, and it is null without a root or when GetNext yields nothing.
SequenceInstance* ActorAnimHandleList::NextRootDefault(ActorAnimHandleList* actor, SequenceInstance* r,
                                                       RootSwitch* sw) {
  sw->heading = actor->body ? actor->body->GetHeading() : 0.0f;
  sw->blendTime = r ? r->GetBlendOutTime() : 0.0f;
  SequenceInstance* next = nullptr;
  if (r) r->GetNext(&next);
  return next;
}

void ActorAnimHandleList::SetNextRoot(SequenceInstance* instance, float heading, float blendTime, UpdateCallback cb,
                                      std::uintptr_t data1, std::uintptr_t data2) {
  // During the callback the switch is only recorded, because Update is still using the old root
  // and decides afterwards whether this request is taken. The pending slot holds its own reference
  // until then.
  if (inCallback) {
    SequenceInstance::Assign(&pending.instance, instance);
    pending.heading = heading;
    pending.blendTime = blendTime;
    pending.callback = cb;
    pending.data[0] = data1;
    pending.data[1] = data2;
    pending.set = true;
    return;
  }
  callback = cb;
  // The root takes its reference before BlendTo, which may drop a mixer slot that held the last
  // other one.
  SequenceInstance::Assign(&root, instance);
  if (body) body->BlendTo(instance, heading, blendTime);
  callbackData[0] = data1;
  callbackData[1] = data2;
}

// Splits a step at the root's end. With 0.3 left and a step of 1.0, timeToEnd is 0.3 and remaining
// is 0.7. With exactly 1.0 left the root has not ended yet; the next step finds 0 left and
// switches before it advances. A root already past its end counts as 0 left.
void ActorAnimHandleList::CheckRootEnd(float step) {
  float left = root ? root->GetTimeRemaining() : kNeverEnds;
  if (left < step) {
    if (left < 0.0f) left = 0.0f;
    timeToEnd = left;
    remaining = step - left;
    rootEnded = true;
  } else {
    timeToEnd = 0.0f;
    remaining = step;
    rootEnded = false;
  }
}

void ActorAnimHandleList::StepFrontEnd(float step) {
  CheckRootEnd(step);
  // The switch has to come between the two advances, so that the new root receives only the time
  // after the old one ended. When nothing ends, this call advances by 0 and the next one takes the
  // whole step.
  Update(timeToEnd, true);
  Update(remaining, false);
}

void ActorAnimHandleList::Update(float dt, bool doSwitch) {
  if (caches) {
    // The first cache ages but does not expire; its nodes are given up only when Get replaces them
    // or Clear runs.
    caches[0].Tick(false);
    for (int i = 1; i < kActorCaches; ++i) caches[i].Tick(true);
  }
  if (dt > 0.0f && body) body->Advance(dt);
  if (!doSwitch) {
    // Only the second half of a step shifts the poses, so a split step still counts as one. If no
    // pose was asked for since the last shift, there is no previous pose either.
    if (currentPose) {
      std::memcpy(previousPoseStore, currentPoseStore, sizeof previousPoseStore);
      previousPose = previousPoseStore;
    } else {
      previousPose = nullptr;
    }
    currentPose = nullptr;
    return;
  }
  if (!rootEnded) return;
  RootSwitch sw{body ? body->GetHeading() : 0.0f, root ? root->GetBlendOutTime() : 0.0f, nullptr};
  std::uintptr_t data1 = callbackData[0], data2 = callbackData[1];
  SequenceInstance* next = nullptr;
  if (callback) {
    inCallback = true;
    next = callback(this, root, &sw, callbackData[0]);
    inCallback = false;
  }
  // An instance returned by the callback wins over one it queued through SetNextRoot; the queued
  // one is then released. A queued null instance falls through to the default successor but keeps
  // its queued callback and data.
  if (!next && pending.set) {
    next = pending.instance;  // the pending reference passes to this switch
    pending.instance = nullptr;
    sw.heading = pending.heading;
    sw.blendTime = pending.blendTime;
    sw.next = pending.callback;
    data1 = pending.data[0];
    data2 = pending.data[1];
  } else if (pending.set) {
    SequenceInstance::Release(pending.instance);
    pending.instance = nullptr;
  }
  pending.set = false;
  if (!next) next = NextRootDefault(this, root, &sw);
  if (!next) {
    // No instance to switch to (the pool is exhausted): the root plays on.
    if (refusedSwitches++ == 0) PRINT_alert("Animation: no instance for the next root (the pool is exhausted)");
    return;
  }
  SetNextRoot(next, sw.heading, sw.blendTime, sw.next, data1, data2);
  // SetNextRoot took its own references, so the one that came with the instance is dropped here.
  SequenceInstance::Release(next);
}

// --- Poses -------------------------------------------------------------------------------------

PoseNode* ActorAnimHandleList::BuildPoseTree(std::uint32_t flags) {
  if (!poseNode || !playback) return nullptr;
  playback->ClearPoseNode(poseNode);
  if (body) body->Evaluate(poseNode, caches, flags);
  return poseNode;
}

void ActorAnimHandleList::ClearPoseTree() {
  if (poseNode && playback) playback->ClearPoseNode(poseNode);
}

// The result is kept until the second Update of the next step resets currentPose. A failure is not
// remembered, so the next call tries again.
const Mat4* ActorAnimHandleList::GetPoseBuffer() {
  if (currentPose) return currentPose;
  PoseNode* node = BuildPoseTree(0);
  PoseBuffer* buffer = playback && node ? playback->TakePoseBuffer() : nullptr;
  if (!buffer) {
    ClearPoseTree();
    return nullptr;
  }
  playback->EvaluatePoseNode(node, buffer, false, 0.05f);
  playback->BuildBoneMatrices(buffer, body->GetPosition(), currentPoseStore);
  playback->ReleasePoseBuffer(buffer);
  ClearPoseTree();
  currentPose = currentPoseStore;
  return currentPose;
}

PoseBuffer* ActorAnimHandleList::GetLocalPose(std::uint32_t flags) {
  if (!playback) return nullptr;
  // This buffer is taken once and kept until the destructor, so the returned pointer stays the
  // same and its contents change with later calls.
  if (!localPose) localPose = playback->TakePoseBuffer();
  PoseNode* node = BuildPoseTree(flags);
  if (localPose && node) playback->EvaluatePoseNode(node, localPose, (flags & kEvaluatePoseEvents) != 0, 0.0f);
  ClearPoseTree();
  return localPose;
}

// Evaluates a tree of its own and neither uses nor fills the stored current pose. Without a node
// or a buffer the output stays at zero.
void ActorAnimHandleList::GetBoneWorldPosition(int bone, const float point[3], float out[3], Mat4* matrix) {
  out[0] = out[1] = out[2] = 0.0f;
  PoseNode* node = BuildPoseTree(0);
  PoseBuffer* buffer = playback && node ? playback->TakePoseBuffer() : nullptr;
  if (buffer) {
    playback->EvaluatePoseNode(node, buffer, false, 0.05f);
    playback->GetBoneWorldPosition(buffer, bone, body->GetPosition(), point, out, matrix);
    playback->ReleasePoseBuffer(buffer);
  }
  ClearPoseTree();
}

}  // namespace Animation
