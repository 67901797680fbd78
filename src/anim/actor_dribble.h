// The dribble: one instance (type 4) that is both the animation of a player
// running with the ball and its controller. It runs the figure behind the
// ball with a dribble move group, predicts the ball, plans each touch (when,
// with which clip, to which point), blends the touch clip in and kicks the
// ball through the match core's ball services (actor_ball.h) when the touch
// comes. The dribble task steers it (direction, speed, tiers, jostle) and is
// called back at every plan and after every touch.
#pragma once

#include <cstdint>

#include "anim/actor_ball.h"
#include "anim/actor_movegroup.h"
#include "anim/actor_tables.h"
#include "anim/seq_instance.h"

namespace Animation {

class DribbleInstance;
class MixerInstance;

using DribbleTouchCallback = void (*)(DribbleInstance* dribble, PlayerRecord* player);
using DribblePlanCallback = void (*)(DribbleInstance* dribble, PlayerRecord* player, const float touchPoint[3],
                                     float touchHeading, int touchTick, SequenceInstance** touchClip);

class DribbleInstance final : public SequenceInstance {
 public:
  // A dribble from a run at a speed.
  DribbleInstance(float speed, float targetSpeed, float phase, DribbleTouchCallback afterTouch,
                  DribblePlanCallback plan, PlayerRecord* player, SequenceBank* bank,
                  AnimPlaybackInterface* poseSystem);
  // A dribble that takes over from a clip that ends in one (a trap or a
  // reception); the playing clip instance, or a new one of the clip when null.
  DribbleInstance(SequenceInstance* playing, const Sequence* clip, DribbleTouchCallback afterTouch,
                  DribblePlanCallback plan, PlayerRecord* player, SequenceBank* bank,
                  AnimPlaybackInterface* poseSystem);
  ~DribbleInstance() override;

  void Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) override;
  void Advance(float dt) override;
  void Start(const float position[3], float heading) override;
  const SequenceBankEntry* GetSequence() const override;
  float GetSpeed() const override;
  float GetMoveDirection() const override;
  float GetTime() const override;
  std::uint32_t GetSequenceId() const override;
  int GetKind() const override { return 5; }
  int GetType() const override { return kInstanceDribble; }
  void SetPosition(const float p[3]) override;
  void WriteState(StateCursor* cursor) override;
  bool IsFromBank(const SequenceBank* bank) const override;

  void SetTargetSpeed(float s);
  void SetTargetDirection(float d);
  void SetDribble2Blend(float x);
  void SetJostle(bool on, float side);
  void SetSkillTier(int tier) { skillTier = tier; }
  void SetTouchTier(int tier) { touchTier = tier; }
  void SetNextClip(const Sequence* clip) {
    nextClip = clip;
    nextClipAsked = true;
  }
  float GetTicksToTouch() const;
  // runChild when set, else touchClip (with a new reference).
  void GetCurrentChild(SequenceInstance** out) const;
  // A fresh copy of what the mixer plays most: a move-group instance, a clip or
  // a member instance (with one reference); null for other types.
  void Clone(SequenceInstance** out) const;

  // --- State ---
  MixerInstance* mixer = nullptr;
  const MoveGroup* moveGroup = nullptr;
  SequenceInstance* touchClip = nullptr;
  MoveGroupInstance* runChild = nullptr;
  DribbleTouchCallback afterTouchCallback;
  DribblePlanCallback planCallback;
  const Sequence* touchSequence = nullptr;
  const Sequence* nextClip = nullptr;
  ContactRecord touchTiming = {0.0f, 0.0f, 0.0f, 0.0f};
  PlayerRecord* player;
  float minSpeed = 0.0f;
  float speedCap = kNeverEnds;
  std::int32_t speedClass = 0;
  float acceleration = 0.4f;
  float speed = 0.0f;
  float elapsed = 0.0f;
  float touchVelocity[3] = {0.0f, 0.0f, 0.0f};
  float plannedHeading = 0.0f;
  float coastHeading = 0.0f;
  float contactPoint[3] = {0.0f, 0.0f, 0.0f};
  float endPoint[3] = {0.0f, 0.0f, 0.0f};
  float coastEnd[3] = {0.0f, 0.0f, 0.0f};
  float pushDistance = 0.0f;
  float plannedSpeed = 0.0f;
  bool coasting = false;
  float phase = 0.0f;
  std::int32_t reachTick = 0;
  float reachBall[3] = {0.0f, 0.0f, 0.0f};
  bool reachable = false;
  float lookAheadDistance = 0.0f;
  std::int32_t touchTick = 0;
  float touchPoint[3] = {0.0f, 0.0f, 0.0f};
  bool delayedTouch = false;
  bool highBall = false;
  bool knockOn = false;
  std::int32_t turnCountdown = 0;
  float ticksToTouch = kNeverEnds;
  float startSpeed = 0.0f;
  float targetDirection = 0.5f;
  float targetSpeed = 0.0f;
  float dribble2Blend = 0.0f;
  bool jostling = false;
  float jostleSide = 0.0f;
  std::int32_t skillTier = 2;
  std::int32_t touchTier = 2;
  std::int32_t turnOctant = 0;
  float pendingTrapTime = kNeverEnds;
  const Sequence* pendingTrapClip = nullptr;
  bool stopping = false;
  bool fastStart = false;
  bool replan = false;
  std::int32_t touchCount = 0;
  SequenceBank* bank;
  AnimPlaybackInterface* poseSystem;
  bool nextClipAsked = false;

  // The run ahead: distance, speed and phase gain t ticks from now.
  struct RunPrediction {
    float distance;
    float speed;
    float phaseGain;
  };
  RunPrediction PredictRun(float t) const;
  // Searches the reach tick again (reachTick, reachBall, reachable).
  void FindReachTick();
  // The touch choice draw for touchTier: shortTouch and knockOn.
  void DrawTouchChoice(bool* shortTouch, bool* knockOnOut) const;
  // The turn delay of the plan (may draw).
  int TurnDelay() const;
  // Plans the touch; with the touch choice a high ball may be met by a trap
  // or a delayed or knock-on touch.
  void PlanTouch(bool withChoice, const float figure[3]);

 private:
  void reset(float speed, float targetSpeed, float phase);
  bool chooseMoveGroup();
  void replaceRunChild(float relative, float blend);
  void dropTouchClip();
  void startTouchClip(const Sequence* clip, float blend);
  void touch();
  void decideTouch();
  float lookAheadTicks() const;
  float reachDistance(int cls) const;
  float touchRange() const;
  float touchLead() const;
};

}  // namespace Animation
