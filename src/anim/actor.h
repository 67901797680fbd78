// The animation actor of one figure (a player, the referee, a linesman or the
// front end's figure): the animation system's face to the match code.
//
// The match code steers it like a character controller every tick: a target
// position and mode, a desired speed and a facing, a point to look at, and
// instances to play. The actor turns that into locomotion: it switches between
// a walking and a fast move group, damps the turn of its motion, its body
// heading and its lean, limits its speed by the distance to the target and by
// the move group's top speed, keeps the foot cycle's phase, starts idles when
// the figure has stood long enough and inserts start and turn clips on the way
// to far targets. The playing itself (body mixer, root instance, pose buffers,
// root switches) is the base class's.
//
// Each match tick runs two passes: Update(time to the root's end, true) right
// after CheckRootEnd, then Update(the rest, false) from the player's update.
// Every draw comes from the simulation generator.
#pragma once

#include <cstdint>

#include "anim/actor_damper.h"
#include "anim/actor_movegroup.h"
#include "anim/seq_handlelist.h"
#include "anim/seq_mixer.h"

namespace Animation {

// Where an actor without a body stands.
inline constexpr float kBodyOrigin[3] = {0.0f, 0.0f, 0.0f};

class KOVAActor : public ActorAnimHandleList {
 public:
  // Makes an actor in one heap block tagged with the tag (aligned to 16 bytes,
  // flags as for MEM_alloc); null when memory cannot be had.
  static KOVAActor* Create(const char* tag, AnimPlaybackInterface* poseSystem, SequenceBank* bank,
                           std::uint32_t allocFlags = 0);
  static void Destroy(KOVAActor* actor);

  KOVAActor(AnimPlaybackInterface* poseSystem, SequenceBank* bank);
  ~KOVAActor() override;

  // Slot 1: the frame update.
  void Update(float dt, bool transitionPass) override;
  // Slot 2: every new root goes through here.
  void Play(SequenceInstance* instance, float heading, float blendTime, UpdateCallback callback, std::uintptr_t data1,
            std::uintptr_t data2);
  void SetNextRoot(SequenceInstance* instance, float heading, float blendTime, UpdateCallback callback,
                   std::uintptr_t data1, std::uintptr_t data2) override {
    Play(instance, heading, blendTime, callback, data1, data2);
  }
  // Slot 7: the body heading and the facing target.
  void SetHeading(float heading) override;
  // Slot 8: a clip of the sequence.
  void PlayClip(const Sequence* sequence, float heading, float rate, float startTime, float blendTime, bool mirror,
                UpdateCallback callback, std::uintptr_t data1, std::uintptr_t data2);

  void SetMoveTarget(const float position[3], bool arrive);
  const float* GetMoveTarget() const { return targetPosition; }
  void SetMoveTargetMode(bool arrive) { arriveMode = arrive; }
  void SetDesiredSpeed(float speed) { desiredSpeed = speed < maxSpeed ? speed : maxSpeed; }
  float GetDesiredSpeed() const { return desiredSpeed; }
  float GetBaseSpeed() const { return baseSpeed; }
  float GetMaxSpeed() const { return maxSpeed; }
  void SetMaxSpeed(float speed) { maxSpeed = speed; }
  void SetSpeedFactor(float a) { acceleration = a; }
  void SetFacingTarget(float h) { facingTarget = h; }
  float GetFacingTarget() const { return facingTarget; }
  void FaceTowards(const float point[3]);
  float GetFacing() const;
  float GetMoveDirection() const { return root ? root->GetMoveDirection() : 0.0f; }
  float GetRootClipTime() const { return root ? root->GetTime() : 0.0f; }
  // The cycle's phase; the steering's step of it is worked out when first
  // asked for (most ticks nobody asks before the next tick's steering).
  float GetCyclePhase() const;
  bool IsStateFlagSet() const { return clipPlaying; }
  bool IsDribbling() const { return root && root->GetType() == kInstanceDribble; }
  // The root with a new reference when it is a dribble, else null.
  SequenceInstance* GetDribbleInstance() const;
  bool IsRootClipMirrored() const;
  const float* GetVelocity();
  void PredictPosition(float dt, float out[3]) const;
  void LookAt(const float point[3]);
  void SetPositionCorrection(float dx, float dz, float ticks);
  void SetMoveAngleDamperParams(float a, float b, float c);
  void SetBodyAngleDamperParams(float a, float b, float c);
  void SetLeanDamperParams(float a, float b, float c);
  void ResetToWalk(bool restart);
  void ReturnToMoveGroup();
  const Sequence* GetStandSequence() const;

  // The body's position (the mixer's); asked for hundreds of times a tick.
  const float* BodyPosition() const { return body ? body->GetPosition() : kBodyOrigin; }

  float targetSpeed = 0.0f;
  float speed = 0.0f;
  float desiredFacingWrapped = 0.0f;
  float bodyHeading = 0.0f;
  float facingTarget = 0.0f;
  float desiredSpeed = 0.0f;
  BodyAngleDamper* bodyAngleDamper = nullptr;
  // The heading to the move target as of the start of the last update: worked
  // out when first asked for (the steering needs it only on some ticks).
  float HeadingToTarget();
  float moveHeading = 0.0f;
  MoveAngleDamper* moveAngleDamper = nullptr;
  float lean = 0.0f;
  LeanDamper* leanDamper = nullptr;
  SequenceBank* bank;
  // The bank's stand clip as last found (a bank's entries stay as loaded).
  mutable const SequenceBank* standBank = nullptr;
  mutable const Sequence* standClip = nullptr;
  const MoveGroup* currentMoveGroup = nullptr;
  const MoveGroup* walkMoveGroup = nullptr;
  const MoveGroup* fastMoveGroup = nullptr;
  std::int32_t switchCounter = 0;
  std::int32_t standCounter = 0;
  std::int32_t idleDelay = 0;
  SequenceInstance* moveGroupInstance = nullptr;
  SequenceInstance* pendingClip = nullptr;
  bool clipPlaying = false;
  float correctionX = 0.0f;
  float correctionZ = 0.0f;
  float correctionTicks = 0.0f;
  float previousPosition[3] = {0.0f, 0.0f, 0.0f};
  float velocity[3] = {0.0f, 0.0f, 0.0f};
  float targetPosition[3] = {0.0f, 0.0f, 0.0f};
  bool arriveMode = false;
  float baseSpeed = 6.0f;
  float maxSpeed = 9.0f;
  float acceleration = 0.4f;
  bool autoMoveGroups = true;
  std::int32_t idleMask = 0;
  float lookYaw = 0.0f;
  float lookYawTarget = 0.0f;
  float lookPitch = 0.0f;
  float lookPitchTarget = 0.0f;
  bool lookRequested = false;
  // The last request's figures, turned into the targets only when the update
  // honours it (most requests of a tick are not).
  float lookDx = 0.0f, lookDz = 0.0f, lookRise = 0.0f, lookDistance = 0.0f, lookFacing = 0.0f;
  bool lookEnabled = true;   // head tracking on (the match switches it every tick)
  bool lookDisabled = false;  // head tracking disabled outright (a cut-scene's switch)
  std::uint8_t lowDetail = 0;  // the match's level of detail: 1 far from the ball
  bool startClipsEnabled = true;
  bool firstIdle = false;
  float eyeHeight = 96.0f;

  // Chooses an idle (draws: rate, mirror, then the pick when the weights add up
  // to at least 1, then the start time when asked) as a new clip instance with
  // one reference, or null when the pool is exhausted.
  SequenceInstance* ChooseIdle(bool randomStart);

 private:
  mutable float cyclePhase = 0.0f;
  // The steering's step of the phase still to add: dt over the group's cycle
  // at the direction and speed (no group: none due).
  mutable const MoveGroup* phaseStepGroup = nullptr;
  float phaseStepDt = 0.0f, phaseStepDirection = 0.0f, phaseStepSpeed = 0.0f;
  void setCyclePhase(float p) {
    cyclePhase = p;
    phaseStepGroup = nullptr;
  }

  float headingToTarget = 0.0f;
  float targetDx = 0.0f, targetDz = 0.0f;
  bool headingToTargetDue = false;

  void steer(float dt, bool transitionPass);
  void chooseMoveGroup();
  void updateLook();
  // A new instance of the group from the actor's own state, with one reference.
  SequenceInstance* newMoveGroupInstance(const MoveGroup* group) const;
  bool rootPlaysWalkGroup() const;
  static SequenceInstance* idleCallback(ActorAnimHandleList* actor, SequenceInstance* root, RootSwitch* sw,
                                        std::uintptr_t data);
};

// Plays the linked members of a group on several actors at once: actor 0 the
// sequence of the handle (unless skipFirst), actor i the group's member i,
// headed and placed relative to actor 0 (mirrored when asked); each further
// actor is pulled to its place by a position correction over correctionTicks.
void PlayLinkedGroup(KOVAActor* const* actors, int count, std::uint32_t handle, float dx, float dz,
                     float correctionTicks, bool mirror, UpdateCallback callback, std::uintptr_t data, bool skipFirst,
                     float blendTime);

}  // namespace Animation
