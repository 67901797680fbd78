// Locomotion from move groups: speed ladders (looping clips of one direction
// ordered by speed), move groups (ladders ordered by the direction in which
// they move, relative to the body) and the instances that play them.
//
// A bank's ladders and groups are prepared once (PrepareLocomotion): each
// ladder element gets its cycle length and its speed, the elements are sorted
// by speed, each ladder gets the heading offset of its motion, each group its
// members' directions (sorted, with the first repeated one turn up so that the
// members wrap around the circle) and its phase table. Elements and members
// whose entries are missing or of the wrong type are dropped.
//
// Directions: a move-group instance is made with a relative direction =
// motion heading - body heading; the group's selection, top speed and cycle
// length are asked with the opposite, body heading - motion heading.
#pragma once

#include <cstdint>

#include "anim/seq_bank.h"
#include "anim/seq_instance.h"

namespace Animation {

class MixerInstance;

constexpr float kPhaseTableStep = 0.4f;
constexpr int kPhaseTableEntries = 128;

// --- Preparation -----------------------------------------------------------------------

// Prepares the ladders and groups of a bank (once per bank; later calls do
// nothing). False when memory cannot be had.
bool PrepareLocomotion(SequenceBank* bank);
// Forgets the prepared data of every bank (the banks themselves are not touched).
void ReleaseLocomotion();

// --- Ladders -------------------------------------------------------------------------------

struct LadderSelection {
  int lower = 0;
  int upper = 0;
  float weight = 0.0f;
};
LadderSelection LadderSelect(const SpeedLadder* ladder, float speed);
float LadderCycleDuration(const SpeedLadder* ladder, float speed);
float LadderMinSpeed(const SpeedLadder* ladder);
float LadderMaxSpeed(const SpeedLadder* ladder);
// The speed of the element holding the clip, -1 when none does.
float LadderClipSpeed(const SpeedLadder* ladder, const Sequence* clip);

// --- Move groups ---------------------------------------------------------------------------

struct GroupSelection {
  int lower = 0;
  int upper = 1;
  float weight = 0.0f;
};
// False for a group without members (such a group plays nothing).
bool GroupUsable(const MoveGroup* group);
GroupSelection SelectByDirection(const MoveGroup* group, float direction);
float MoveGroupMinSpeed(const MoveGroup* group, float direction);
float MoveGroupMaxSpeed(const MoveGroup* group, float direction);  // the top speed
float MoveGroupCycleLength(const MoveGroup* group, float direction, float speed);
// 1 / cycle length: the phase gained per tick.
float MoveGroupCycleRate(const MoveGroup* group, float direction, float speed);
// The phase a cycle gains while its speed ramps from 0 to s at 0.4 per tick.
float PhaseAtSpeed(const MoveGroup* group, float speed);
// |PhaseAtSpeed(b) - PhaseAtSpeed(a)|: the phase gained while the speed ramps from a to b.
float PhaseDelta(const MoveGroup* group, float a, float b);
// The group's pose: the two ladders that bracket the relative direction, each
// at the speed and phase, blended, the motion along motionDirection.
void EvaluateMoveGroup(const MoveGroup* group, float motionDirection, PoseNode* node, float speed, float phase,
                       float relative, AnimHandleCache* caches, std::uint32_t flags);

// Rebuilds the pose of a move-group state record {group handle, speed, phase,
// heading, motion direction} (the record the move-group instances write);
// false when the handle names no move group.
bool EvaluateMoveGroupState(std::uint32_t handle, float speed, float phase, float heading, float motionDirection,
                            PoseNode* node, AnimHandleCache* caches, std::uint32_t flags);

// --- Instances -------------------------------------------------------------------------------

// The eight operations shared by the move-group instance classes.
class MoveGroupInstanceBase : public SequenceInstance {
 public:
  int GetType() const override { return kInstanceMoveGroup; }
  int GetKind() const override { return 5; }
  virtual void SetSpeed(float speed) = 0;
  virtual void SetHeadingRaw(float heading) = 0;
  virtual void SetMoveDirection(float direction) = 0;
  virtual void SetPhase(float phase) = 0;
  virtual float GetTopSpeed(float direction) const = 0;
  virtual float GetPhase() const = 0;
  virtual float GetBodyHeading() const = 0;
  virtual const MoveGroup* GetMoveGroup() const = 0;
};

// The instance of a root that is a move group (type 3), or null.
MoveGroupInstanceBase* AsMoveGroupInstance(SequenceInstance* instance);

class MoveGroupInstance : public MoveGroupInstanceBase {
 public:
  MoveGroupInstance(const MoveGroup* group, float relativeDirection, float speed, float phase);

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  const SequenceBankEntry* GetSequence() const override { return group; }
  float GetSpeed() const override { return speed; }
  float GetMoveDirection() const override { return motionDirection; }
  std::uint32_t GetSequenceId() const override { return group ? group->handle : kNoEntry; }
  void SetHeading(float h) override {
    heading = h;
    SetHeadingRaw(h);
  }
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override { return group && group->bank == bank; }

  void SetSpeed(float s) override { speed = s; }
  void SetHeadingRaw(float h) override { heading = h; }
  void SetMoveDirection(float d) override { motionDirection = d; }
  void SetPhase(float p) override { phase = p; }
  float GetTopSpeed(float direction) const override { return MoveGroupMaxSpeed(group, direction); }
  float GetPhase() const override { return phase; }
  float GetBodyHeading() const override { return heading; }
  const MoveGroup* GetMoveGroup() const override { return group; }

  const MoveGroup* group;
  float startPhase;
  float startSpeed;
  float relativeDirection;
  float phase;
  float speed;
  float motionDirection = 0.0f;
};

// A move-group instance whose own clock stands still: the dribble drives its
// speed, heading, direction and phase.
class DribbleMoveGroupInstance final : public MoveGroupInstance {
 public:
  using MoveGroupInstance::MoveGroupInstance;
  void Advance(float) override {}
};

// Chooses among the move groups of a list by direction, behind a mixer of its own.
class MoveGroupBlendInstance final : public MoveGroupInstanceBase {
 public:
  MoveGroupBlendInstance(const SequenceList* list, AnimPlaybackInterface* playback, float relativeDirection,
                         float speed, float phase);
  ~MoveGroupBlendInstance() override;

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  const SequenceBankEntry* GetSequence() const override { return list; }
  float GetSpeed() const override;
  float GetMoveDirection() const override;
  std::uint32_t GetSequenceId() const override;
  void SetPosition(const float p[3]) override;
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override;

  void SetSpeed(float s) override;
  void SetHeadingRaw(float h) override { SetHeading(h); }
  void SetMoveDirection(float d) override { motionTarget = d; }
  void SetPhase(float p) override;
  float GetTopSpeed(float direction) const override;
  float GetPhase() const override;
  float GetBodyHeading() const override;
  const MoveGroup* GetMoveGroup() const override;

  // The list's group whose centre lies nearest the direction, or one that
  // reaches the speed better within its range.
  const MoveGroup* ChooseGroup(float speed, float direction) const;

  float startPhase;
  float relativeDirection;
  float startSpeed;
  const SequenceList* list;
  MixerInstance* mixer = nullptr;
  AnimPlaybackInterface* playback;
  MoveGroupInstance* child = nullptr;
  float motionTarget = 0.0f;
  float askedSpeed;

 private:
  void replaceChild(MoveGroupInstance* next, float blend);
};

// Plays the blend set of a list that best fits a speed and a direction (type 11).
class MoveGroupMemberInstance final : public SequenceInstance {
 public:
  MoveGroupMemberInstance(const SequenceList* list, float speed, float direction, float rate, float startTime,
                          bool mirror);

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  void GetNext(SequenceInstance** out) override;
  float GetBlendOutTime() const override;
  float GetRate() const override { return rate; }
  const SequenceBankEntry* GetSequence() const override { return list; }
  float GetSpeed() const override { return speed; }
  float GetMoveDirection() const override { return motionDirection; }
  float GetTime() const override { return time; }
  std::uint32_t GetSequenceId() const override;
  float GetTimeRemaining() const override;
  int GetKind() const override { return 1; }
  int GetType() const override { return kInstanceMoveGroupMember; }
  void SetHeading(float h) override {
    heading = h;
    baseHeading = h - accumulatedTurn;
  }
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override { return list && list->bank == bank; }

  // The set's first sequence's end time (0 without a set).
  float EndTime() const;

  float rate;
  bool mirror;
  const SequenceList* list;
  const SequenceBlendSet* set;
  float startTurn = 0.0f;
  float time;
  float baseHeading = 0.0f;
  float startTime;
  float accumulatedTurn = 0.0f;
  float speed = 0.0f;
  float motionDirection = 0.0f;
  float askedSpeed;
  float askedDirection;
};

// The blend set of a list that best fits the speed and direction; inRange
// (when given) tells whether the direction lies inside the set's tolerances
// and the speed near the list's range.
const SequenceBlendSet* FindMember(const SequenceList* list, float speed, float direction, bool* inRange = nullptr);
// The member sequence of FindMember's set for the speed.
const Sequence* FindSequence(const SequenceList* list, float speed, float direction);

}  // namespace Animation
