// The trap instance (type 6): runs a figure with the marking move group to
// meet a moving ball, choosing the tick and the place of the interception from
// the ball's prediction, and hands over to a trap clip when the ball is there.
// And the child-blend instance (type 9): a move group played in place behind a
// mixer of its own.
#pragma once

#include <cstdint>

#include "anim/actor_movegroup.h"
#include "anim/actor_tables.h"
#include "anim/seq_instance.h"

namespace Animation {

class MixerInstance;

// The radius of the circle that leaves `from` along the heading and passes
// through the point; the largest float for a point within 0.01 turn of the
// heading (either side: the size of the turn counts).
float TurnCircleRadius(const float from[3], float heading, const float point[3]);

class TrapInstance final : public SequenceInstance {
 public:
  TrapInstance(float speed, float phase, float earliestTick, SequenceBank* bank, AnimPlaybackInterface* poseSystem);

  void SetSpeedLimit(float s);
  float GetTrapTime() const { return trapContact.time + ticksToBall; }
  const float* GetInterceptionPoint() const { return interception; }
  void MakeMoveGroupInstance(SequenceInstance** out) const;
  // The class-specific operation: the phase (the actor copies it).
  float Phase() const { return phase; }

  // The time the figure needs to reach a point: a turn at its speed's rate,
  // then a run accelerating by 0.4 per tick up to the speed limit.
  float ReachTime(const float point[3]) const;

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  void GetNext(SequenceInstance** out) override;
  float GetBlendOutTime() const override;
  const SequenceBankEntry* GetSequence() const override { return group; }
  float GetSpeed() const override { return speed; }
  float GetMoveDirection() const override { return heading; }
  std::uint32_t GetSequenceId() const override { return group ? group->handle : kNoEntry; }
  float GetTimeRemaining() const override { return chosen ? 0.0f : kNeverEnds; }
  int GetKind() const override { return 5; }
  int GetType() const override { return kInstanceTrap; }
  void SetPosition(const float p[3]) override {
    SequenceInstance::SetPosition(p);
    follow = false;
  }
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override { return group && group->bank == bank; }

  const MoveGroup* group;
  AnimPlaybackInterface* poseSystem;
  const SequenceBankEntry* chosen = nullptr;  // the trap list or the close trap, once chosen
  const SequenceList* trapList;
  ContactRecord trapContact = {0.0f, 0.0f, 0.0f, 0.0f};
  const Sequence* closeTrap;
  ContactRecord closeContact = {0.0f, 0.0f, 0.0f, 0.0f};
  float speed;
  float phase;
  float targetHeading = 0.0f;  // the body's heading
  float headingOffset = 0.0f;  // body heading - motion heading
  float elapsed = 0.0f;
  float ticksToBall = kNeverEnds;
  float speedLimit = 7.0f;
  float speedCeiling = 7.0f;
  float interception[3] = {0.0f, 0.0f, 0.0f};
  float earliestTick;
  bool follow = false;
  float followStep[3] = {0.0f, 0.0f, 0.0f};
  float followHeading = 0.0f;
  std::uint32_t followSerial = 0;
  float contactHeight = 0.0f;
  bool early = false;

 private:
  void solve();
  void steer();
  void smoothHeading(const float ball[3]);
  void chooseClip();
};

class ChildBlendInstance final : public SequenceInstance {
 public:
  ChildBlendInstance(const MoveGroup* group, AnimPlaybackInterface* poseSystem, float startHeading, float startSpeed);
  ~ChildBlendInstance() override;

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  const SequenceBankEntry* GetSequence() const override { return group; }
  float GetSpeed() const override { return 0.0f; }
  float GetMoveDirection() const override { return heading; }
  std::uint32_t GetSequenceId() const override { return group ? group->handle : kNoEntry; }
  int GetKind() const override { return 5; }
  int GetType() const override { return kInstanceChildBlend; }
  void SetPosition(const float p[3]) override;
  void SetHeading(float h) override;
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override { return group && group->bank == bank; }

  const MoveGroup* group;
  MoveGroupInstance* child = nullptr;
  MixerInstance* mixer = nullptr;
  float startHeadingValue;
  float startSpeed;
  AnimPlaybackInterface* poseSystem;
  float childBodyHeading = 0.0f;  // the callers steer these two
  float childSpeed = 0.0f;
};

}  // namespace Animation
