// Special movements that the player-action code hands to an actor as its root:
// the run/turn instance (type 5), a planned run from the figure's motion to a
// target heading and speed at a distance and bearing, along a turning arc, a
// straight and a second arc with a speed profile (optionally arriving at a
// given time); its planning operations also serve as time estimates.
#pragma once

#include <cstdint>

#include "anim/actor_movegroup.h"
#include "anim/seq_instance.h"

namespace Animation {

// The motion state at either end of a run.
struct RunState {
  float heading;          // body heading
  float motionDirection;  // heading of the ground motion
  float phase;
  float speed;
};

// The real roots of a x^2 + b x + c = 0 in the solver's order; returns their count (0 to 2).
int SolveQuadratic(float a, float b, float c, float roots[2]);

// One phase of a speed profile (times relative to its step's start).
struct ProfilePhase {
  float startTime;
  float duration;
  float startSpeed;
  float acceleration;
  float startDistance;
};

// The speed profile of a straight of a length from speed s to speed w under
// a cap: a ramp, a cruise and a ramp (accelerations of 0.4). With an arrival
// time above 0 the straight lasts that time less the arcs' duration. False
// when no profile fits; a straight of some length never takes no time.
bool FitStraightProfile(float s, float w, float cap, float length, float arrivalTime, float arcsDuration,
                        ProfilePhase phases[3], float* cruiseSpeed);

class RunTurnInstance final : public SequenceInstance {
 public:
  using BodyHeadingFunction = float (*)(RunTurnInstance* instance, std::uintptr_t data);

  struct Step {
    std::uint8_t kind;  // 1 arc, 0 straight
    std::uint8_t side;
    float point[3];  // arc: the centre; straight: the start point (relative to the run's start)
    float angle;     // arc: the start angle on the circle; straight: the direction
    float radius;
    float turn;  // signed, turns
    float length;
    float speed;  // the straight's speed cap
    float startTime;
    float duration;
    ProfilePhase phases[3];
    std::int32_t phaseCount;
  };

  RunTurnInstance(const MoveGroup* group, AnimPlaybackInterface* poseSystem, std::uintptr_t data);

  // Plans from start to target at distance along bearing, arriving after
  // arrivalTime ticks when it is above 0; false when no path fits.
  bool Plan(const RunState& start, const RunState& target, float distance, float bearing, float arrivalTime,
            std::uint8_t flag);
  // The duration of a plan without an arrival time; 0 when planning fails.
  float PlanTime(const RunState& start, const RunState& target, float distance, float bearing);
  // The target from the sequence's default transition (its phase, speed and
  // relative direction) at the heading; the sequence follows the run.
  bool PlanToSequence(const RunState& start, const Sequence* sequence, float heading, float distance, float bearing,
                      float arrivalTime);
  float PlanTimeToSequence(const RunState& start, const Sequence* sequence, float heading, float distance,
                           float bearing, float arrivalTime);
  float GetPlannedTime() const { return planned ? plannedDuration : 0.0f; }
  bool HasSharpStep() const;
  void MakeMoveGroupInstance(SequenceInstance** out) const;
  // The class-specific operation: the body heading (the actor copies it).
  float BodyHeading() const { return bodyHeading; }

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  void GetNext(SequenceInstance** out) override;
  float GetBlendOutTime() const override;
  const SequenceBankEntry* GetSequence() const override { return group; }
  float GetSpeed() const override { return speed; }
  float GetMoveDirection() const override { return motionDirection; }
  float GetTime() const override { return elapsed; }
  std::uint32_t GetSequenceId() const override { return group ? group->handle : kNoEntry; }
  float GetTimeRemaining() const override;
  int GetKind() const override { return 5; }
  int GetType() const override { return kInstanceRunTurn; }
  void SetPosition(const float p[3]) override;
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override { return group && group->bank == bank; }

  BodyHeadingFunction bodyHeadingFunction = nullptr;
  std::uintptr_t data;
  bool planned = false;
  std::uint8_t flag = 0;
  RunState start = {0.0f, 0.0f, 0.0f, 0.0f};
  RunState target = {0.0f, 0.0f, 0.0f, 0.0f};
  const MoveGroup* group;
  AnimPlaybackInterface* poseSystem;
  const Sequence* targetSequence = nullptr;
  float motionDirection = 0.0f;
  float bodyHeading = 0.0f;
  float elapsed = 0.0f;
  float phase = 0.0f;
  float speed = 0.0f;
  float animationSpeed = 0.0f;
  float distance = 0.0f;
  float bearing = 0.0f;
  Step steps[4];
  std::int32_t stepCount = 0;
  float totalLength = 0.0f;
  float plannedDuration = 0.0f;
  float phaseGain = 0.0f;
  float cruiseSpeed = 0.0f;
  float phaseCorrection = 0.0f;
  float maxSpeed = 10.0f;
  float offsets[3] = {0.0f, 0.0f, 0.0f};
  std::int32_t bodyHeadingMode = 0;  // 0: turn with the motion; 1: turn on its own; 2: the function's heading

 private:
  bool plan(float arrivalTime);
  float straightCap(float targetMotion) const;
  float runStartPosition[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace Animation
