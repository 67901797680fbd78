// The mixer (the body of every actor: a cross-fade of two children) and the
// clip instances that play one sequence, or one blend set at a parameter.
#pragma once

#include <cstdint>

#include "anim/seq_instance.h"

namespace Animation {

class AnimPlaybackInterface;

// Both slots are members, and current and other are pointers without a default, so the constructor
// has to set them before anything else runs. The inline getters read through these pointers
// without a check, while the instance a slot holds may be null.
class MixerInstance final : public SequenceInstance {
 public:
  // One side of the cross-fade. The members start at zero, so a slot without a child has a null
  // instance and no weight.
  struct Slot {
    SequenceInstance* instance = nullptr;
    float weight = 0.0f;
    float duration = 0.0f;
    float elapsed = 0.0f;
  };

  explicit MixerInstance(AnimPlaybackInterface* playback);
  ~MixerInstance() override;

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  const SequenceBankEntry* GetSequence() const override;
  float GetSpeed() const override;
  float GetMoveDirection() const override;
  float GetTime() const override;
  std::uint32_t GetSequenceId() const override;
  float GetTimeRemaining() const override;
  // The mixer answers -1 where both clip classes below answer 1; GetType tells the three classes
  // apart.
  int GetKind() const override { return -1; }
  int GetType() const override { return kInstanceMixer; }
  void SetPosition(const float p[3]) override;
  void SetHeading(float h) override;
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override;

  void BlendTo(SequenceInstance* instance, float heading, float duration);
  void SetCurrent(SequenceInstance* instance);
  // The child that dominates the blend, with a reference taken (null without one).
  SequenceInstance* GetDominantChild() const;

  // Unlike GetDominantChild, this getter and the next hand out the slot's pointer without taking a
  // reference, so a caller that keeps it must take its own.
  SequenceInstance* CurrentChild() const { return current->instance; }
  SequenceInstance* OtherChild() const { return other->instance; }
  float CurrentWeight() const { return current->weight; }
  float StartHeading() const { return startHeading; }

  AnimPlaybackInterface* playback;
  float startHeading = 0.0f;
  float look[2] = {0.0f, 0.0f};  // head yaw and pitch, carried first by the state record
  Slot* current;
  Slot* other;
  Slot slotA;
  Slot slotB;

 private:
  static void empty(Slot* slot);
};

// The sequence is a plain pointer that the inline getters dereference without a check, so it must
// not be null and must outlive the instance. Speed, direction and time are returned as last
// stored; the getters work nothing out.
class ClipInstance final : public SequenceInstance {
 public:
  ClipInstance(const Sequence* sequence, float rate, float startTime, bool mirror);
  ~ClipInstance() override = default;

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  void GetNext(SequenceInstance** out) override;
  float GetBlendOutTime() const override;
  float GetLeadTime() const override { return sequence->EndTurn(); }
  float GetRate() const override { return rate; }
  const SequenceBankEntry* GetSequence() const override { return sequence; }
  float GetSpeed() const override { return speed; }
  float GetMoveDirection() const override { return direction; }
  float GetTime() const override { return time; }
  std::uint32_t GetSequenceId() const override { return sequence->handle; }
  float GetTimeRemaining() const override;
  int GetKind() const override { return 1; }
  int GetType() const override { return kInstanceClip; }
  void SetHeading(float h) override;
  void WriteState(StateCursor* cursor) override;
  // Compares bank pointers, so a sequence from another bank object with equal contents does not
  // match.
  bool IsFromBank(const SequenceBank* bank) const override { return sequence->bank == bank; }

  float rate;
  bool mirror;
  const Sequence* sequence;
  float startTurn = 0.0f;
  float time;
  float startHeading = 0.0f;
  float startTime;
  float accumulatedTurn = 0.0f;
  float speed = 0.0f;
  float direction = 0.0f;
};

// Holds a set and a parameter in place of one sequence. GetSequence, GetSequenceId and IsFromBank
// answer for the set as a whole, while CurrentSequence gives the member that the parameter
// selects.
class ClipVariantInstance final : public SequenceInstance {
 public:
  ClipVariantInstance(const SequenceBlendSet* set, float parameter, float rate, float startTime, bool mirror);
  ~ClipVariantInstance() override = default;

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  void GetNext(SequenceInstance** out) override;
  float GetBlendOutTime() const override;
  float GetLeadTime() const override;
  float GetRate() const override { return rate; }
  const SequenceBankEntry* GetSequence() const override { return set; }
  float GetSpeed() const override { return speed; }
  float GetMoveDirection() const override { return direction; }
  float GetTime() const override { return time; }
  std::uint32_t GetSequenceId() const override { return set->handle; }
  float GetTimeRemaining() const override;
  int GetKind() const override { return 1; }
  int GetType() const override { return kInstanceClipVariant; }
  void SetHeading(float h) override;
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override { return set->bank == bank; }

  // Stores the value as given. The set limits it to its own range at each lookup, so a value out
  // of range stays here unchanged.
  void SetParameter(float value) { parameter = value; }
  // The member sequence the parameter picks.
  const Sequence* CurrentSequence() const { return set->Pick(parameter); }

  float rate;
  bool mirror;
  const SequenceBlendSet* set;
  float startTurn = 0.0f;
  float time;
  float startHeading = 0.0f;
  float startTime;
  float accumulatedTurn = 0.0f;
  float speed = 0.0f;
  float direction = 0.0f;
  float parameter;
};

}  // namespace Animation
