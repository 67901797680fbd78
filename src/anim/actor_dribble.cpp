/*
 * Moves a figure that runs with the ball and times its touches. Advance alternates between a run
 * child, whose position, speed and phase are worked out here, and a touch clip, whose motion comes
 * back from the mixer. When turnCountdown runs out during the run, Advance picks a clip or a plain
 * touch, and PlanTouch works out where the ball goes and how the figure follows it. touch() then
 * kicks once ticksToTouch reaches zero, and the figure coasts or runs until the next decision. A
 * ticksToTouch of kNeverEnds means that no touch is scheduled, and a null runChild marks the clip
 * phase.
 */
#include "anim/actor_dribble.h"

#include <cmath>

#include "anim/seq_mixer.h"
#include "anim/seq_state.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace Animation {
namespace {

constexpr float kLowBall = 8.0f;
// These four tables are indexed by speed class 0 to 3. A knock-on in class 1 replaces its range,
// lead and look-ahead in the accessors further down.
constexpr float kReach[4] = {25.0f, 25.0f, 30.0f, 25.0f};
constexpr float kRange[4] = {60.0f, 60.0f, 120.0f, 60.0f};
constexpr int kLead[4] = {6, 6, 10, 6};
constexpr int kLookAhead[4] = {3, 3, 5, 3};
// The touch choice by touchTier, in 1/10000: short and plain, short knock-on,
// long and plain, long knock-on.
constexpr int kChoice[4][4] = {
    {0, 2000, 4000, 4000}, {1000, 3000, 4000, 2000}, {2000, 4000, 3000, 1000}, {5000, 3000, 2000, 0}};
// The chance of the long turn delay in class 2 by skillTier, in 1/10000.
constexpr int kLongDelay[4] = {1500, 1000, 500, 0};
const char* const kTurnDelayKeys[4] = {"DRIBBLE_TURN_DELAY_POOR", "DRIBBLE_TURN_DELAY_AVG", "DRIBBLE_TURN_DELAY_GOOD",
                                       "DRIBBLE_TURN_DELAY_EX"};

int clampClass(int c) { return c < 0 ? 0 : (c > 3 ? 3 : c); }
int clampTier(int t) { return t < 0 ? 0 : (t > 3 ? 3 : t); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Headings are in turns: 0 points along +z and 0.25 along +x. The height is copied. out may be the
// same array as from, as Advance does with position, because each component is read before it is
// written.
void along(const float from[3], float distance, float heading, float out[3]) {
  out[0] = from[0] + distance * MATH_sinRev(heading);
  out[1] = from[1];
  out[2] = from[2] + distance * MATH_cosRev(heading);
}

float headingTo(const float from[3], const float to[3]) { return MATH_atan2Rev(to[0] - from[0], to[2] - from[2]); }

const MoveGroup* groupNamed(SequenceBank* bank, const char* name) {
  SequenceBankEntry* e = bank ? bank->FindByName(name) : nullptr;
  return e && e->GetType() == kEntryMoveGroup ? static_cast<const MoveGroup*>(e) : nullptr;
}

// The sequence a touch clip instance plays.
const Sequence* sequenceOf(const SequenceInstance* clip) {
  if (!clip) return nullptr;
  if (clip->GetType() == kInstanceClip) return static_cast<const ClipInstance*>(clip)->sequence;
  if (clip->GetType() == kInstanceMoveGroupMember) {
    const auto* m = static_cast<const MoveGroupMemberInstance*>(clip);
    // A group member holds no single sequence, so the one it plays is looked up again from the
    // speed and direction it was asked for.
    return FindSequence(m->list, m->askedSpeed, m->askedDirection);
  }
  return nullptr;
}

// The result of the prediction is ignored: without a table the height is 0, which counts as a low
// ball.
float ballHeight(int ticks) {
  float b[3];
  BallPredictPosition(ticks, true, b);
  return b[1];
}

}  // namespace

// --- Construction ------------------------------------------------------------------------------------

DribbleInstance::DribbleInstance(float s, float target, float p, DribbleTouchCallback afterTouch,
                                 DribblePlanCallback plan, PlayerRecord* pl, SequenceBank* b,
                                 AnimPlaybackInterface* pose)
    : afterTouchCallback(afterTouch), planCallback(plan), player(pl), bank(b), poseSystem(pose) {
  // Must come before replaceRunChild, which needs the mixer, the move group, the speed and the
  // phase set here.
  reset(s, target, p);
  // Until the first plan sets another floor, the run aims for at least 5 even if the target speed
  // is lower.
  minSpeed = target > 5.0f ? target : 5.0f;
  replaceRunChild(0.0f, 6.0f);
}

DribbleInstance::DribbleInstance(SequenceInstance* playing, const Sequence* clip, DribbleTouchCallback afterTouch,
                                 DribblePlanCallback plan, PlayerRecord* pl, SequenceBank* b,
                                 AnimPlaybackInterface* pose)
    : afterTouchCallback(afterTouch), planCallback(plan), player(pl), bank(b), poseSystem(pose) {
  // The run after the clip starts from the speed and phase that the clip's own transition names,
  // so they serve as the starting state here; a clip without one starts from zero.
  const MoveGroupInstanceData* t = OwnMoveGroupTransition(clip);
  reset(t ? t->speed : 0.0f, t ? t->speed : 0.0f, t ? t->phase : 0.0f);
  minSpeed = 0.0f;
  touchSequence = clip;
  ReadContact(clip, &touchTiming);
  if (clip) ticksToTouch = touchTiming.time;
  // An instance that is already playing is kept and gets a reference of its own; only without one
  // is a new instance made from the clip. The touch is timed here but planned in Start, once
  // position and heading are known.
  SequenceInstance* c = playing;
  if (c) {
    c->AddRef();
  } else if (clip) {
    c = NewInstance<ClipInstance>(clip, 1.0f, 0.0f, false);
    if (c) c->AddRef();
  }
  touchClip = c;
  if (mixer && touchClip) mixer->BlendTo(touchClip, 0.0f, 6.0f);
}

DribbleInstance::~DribbleInstance() {
  SequenceInstance::Release(touchClip);
  touchClip = nullptr;
  SequenceInstance::Release(runChild);
  runChild = nullptr;
  SequenceInstance::Release(mixer);
  mixer = nullptr;
}

void DribbleInstance::reset(float s, float target, float p) {
  SequenceInstance::Release(mixer);
  mixer = NewInstance<MixerInstance>(poseSystem);
  if (mixer) mixer->AddRef();
  phase = p;
  startSpeed = speed = s;
  targetSpeed = target;
  targetDirection = 0.5f;
  replan = true;
  acceleration = 0.4f;
  skillTier = touchTier = 2;
  speedClass = DribbleSpeedClass(s, jostling);
  coasting = delayedTouch = highBall = knockOn = stopping = fastStart = false;
  reachable = false;
  reachTick = touchTick = turnCountdown = 0;
  plannedHeading = coastHeading = plannedSpeed = pushDistance = lookAheadDistance = elapsed = 0.0f;
  for (int i = 0; i < 3; ++i)
    touchVelocity[i] = contactPoint[i] = endPoint[i] = coastEnd[i] = reachBall[i] = touchPoint[i] = 0.0f;
  turnOctant = 0;
  pendingTrapClip = nullptr;
  // No speed limit, no touch and no trap are pending.
  speedCap = ticksToTouch = pendingTrapTime = kNeverEnds;
  chooseMoveGroup();
}

// Returns true only when the group really changes, which tells the callers to rebuild the run
// child. An unknown name keeps the old group. A jostle side other than 0 outranks the dribble2
// choice; side 0 leaves that choice in force.
bool DribbleInstance::chooseMoveGroup() {
  const char* name = dribble2Blend > 0.5f ? "DRIBBLE2_MOVEGROUP" : "DRIBBLE_MOVEGROUP";
  if (jostling && jostleSide > 0.0f) name = "DRIBBLE_JOSTLE_LEFT_MG";
  if (jostling && jostleSide < 0.0f) name = "DRIBBLE_JOSTLE_RIGHT_MG";
  const MoveGroup* g = groupNamed(bank, name);
  if (!g || g == moveGroup) return false;
  moveGroup = g;
  return true;
}

void DribbleInstance::replaceRunChild(float relative, float blend) {
  // Speed and phase carry over, so the new child goes on in the same stride. If it can't be made,
  // the old child stays.
  DribbleMoveGroupInstance* child = NewInstance<DribbleMoveGroupInstance>(moveGroup, relative, speed, phase);
  if (!child) return;
  child->AddRef();
  SequenceInstance::Release(runChild);
  runChild = child;
  if (mixer) mixer->BlendTo(runChild, heading, blend);
}

void DribbleInstance::dropTouchClip() {
  SequenceInstance::Release(touchClip);
  touchClip = nullptr;
  // The velocity belongs to the dropped clip's approach to the ball. touchSequence is left alone.
  for (float& v : touchVelocity) v = 0.0f;
}

void DribbleInstance::startTouchClip(const Sequence* clip, float blend) {
  ClipInstance* c = NewInstance<ClipInstance>(clip, 1.0f, 0.0f, false);
  if (!c) return;
  SequenceInstance::Assign(&touchClip, c);
  // Dropping the run child switches Advance to the clip phase, where the mixer moves the figure.
  SequenceInstance::Release(runChild);
  runChild = nullptr;
  if (mixer) mixer->BlendTo(touchClip, heading, blend);
}

// --- Instance interface --------------------------------------------------------------------------

void DribbleInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  if (mixer) mixer->Evaluate(node, caches, flags);
}
const SequenceBankEntry* DribbleInstance::GetSequence() const { return mixer ? mixer->GetSequence() : nullptr; }
float DribbleInstance::GetSpeed() const { return mixer ? mixer->GetSpeed() : 0.0f; }
float DribbleInstance::GetMoveDirection() const { return mixer ? mixer->GetMoveDirection() : 0.0f; }
float DribbleInstance::GetTime() const { return mixer ? mixer->GetTime() : 0.0f; }
std::uint32_t DribbleInstance::GetSequenceId() const { return mixer ? mixer->GetSequenceId() : 0xFFFFFFFFu; }
void DribbleInstance::WriteState(StateCursor* cursor) {
  if (mixer)
    mixer->WriteState(cursor);
  else
    cursor->Int(kStateNone);
}
bool DribbleInstance::IsFromBank(const SequenceBank* b) const { return !mixer || mixer->IsFromBank(b); }

void DribbleInstance::SetPosition(const float p[3]) {
  SequenceInstance::SetPosition(p);
  if (mixer) mixer->SetPosition(p);
}

void DribbleInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  heading = h;
  if (mixer) {
    mixer->SetPosition(p);
    if (SequenceInstance* c = mixer->CurrentChild()) c->SetHeading(h);
    mixer->SetHeading(h);
  }
  if (!touchClip) return;
  bool present = false;
  // A clip with a direction turns the planned ball line by that angle from the start heading;
  // without one the ball goes straight on.
  float angle = DirectionAngle(touchSequence, &present);
  plannedHeading = present ? WrapAngle(h + angle) : h;
  turnOctant = present ? Octant(angle) : 0;
  // Passes true, unlike the calls in Advance, so this plan may schedule a trap or a high-ball
  // touch.
  PlanTouch(true, position);
}

// --- Steering from the task ------------------------------------------------------------------------

void DribbleInstance::SetTargetSpeed(float s) {
  // Compared with the stored target, which is not updated for small changes, so a slow drift adds
  // up until it counts.
  if (std::fabs(s - targetSpeed) < 0.001f) return;
  targetSpeed = s;
  if (runChild) replan = true;
}

void DribbleInstance::SetTargetDirection(float d) {
  // Changes below 1/72 turn, 5 degrees, are ignored. Wrapping the difference keeps two directions
  // on either side of the wrap point close together.
  if (std::fabs(WrapAngle(targetDirection - d)) < 1.0f / 72.0f) return;
  targetDirection = d;
  if (runChild) replan = true;
}

void DribbleInstance::SetDribble2Blend(float x) {
  dribble2Blend = clampf(x, 0.0f, 1.0f);
  // During a touch clip the group is not chosen here; Advance does so when the clip ends.
  if (runChild && chooseMoveGroup()) {
    replaceRunChild(0.0f, 8.0f);
    dropTouchClip();
    replan = true;
  }
}

void DribbleInstance::SetJostle(bool on, float side) {
  jostling = on;
  jostleSide = side;
  if (runChild && chooseMoveGroup()) {
    replaceRunChild(0.0f, 8.0f);
    dropTouchClip();
    replan = true;
  }
  speedClass = on ? 3 : DribbleSpeedClass(speed);
}

float DribbleInstance::GetTicksToTouch() const {
  // With no touch scheduled this is an estimate from the last reach tick, and it can fall below
  // zero.
  return ticksToTouch < kNeverEnds ? ticksToTouch : static_cast<float>(reachTick) - elapsed;
}

void DribbleInstance::GetCurrentChild(SequenceInstance** out) const {
  SequenceInstance* c = runChild ? static_cast<SequenceInstance*>(runChild) : touchClip;
  // The caller gets a reference of its own and must release it; the result can be null.
  if (c) c->AddRef();
  *out = c;
}

void DribbleInstance::Clone(SequenceInstance** out) const {
  *out = nullptr;
  // Copies what is mainly playing, not the dribble itself, so the copy doesn't steer or kick. The
  // caller owns one reference to it; the result is null for a child of another type.
  SequenceInstance* c = mixer ? mixer->GetDominantChild() : nullptr;
  if (!c) return;
  SequenceInstance* copy = nullptr;
  if (MoveGroupInstanceBase* m = AsMoveGroupInstance(c)) {
    copy = NewInstance<MoveGroupInstance>(m->GetMoveGroup(), 0.0f, m->GetSpeed(), m->GetPhase());
  } else if (c->GetType() == kInstanceClip) {
    auto* clip = static_cast<ClipInstance*>(c);
    copy = NewInstance<ClipInstance>(clip->sequence, clip->rate, clip->time, clip->mirror);
  } else if (c->GetType() == kInstanceMoveGroupMember) {
    auto* m = static_cast<MoveGroupMemberInstance*>(c);
    copy = NewInstance<MoveGroupMemberInstance>(m->list, m->askedSpeed, m->askedDirection, m->rate, m->time, m->mirror);
  }
  // Released only now, since the copy is built from its fields.
  SequenceInstance::Release(c);
  if (copy) copy->AddRef();
  *out = copy;
}

// --- Tables by speed class -------------------------------------------------------------------------

float DribbleInstance::reachDistance(int cls) const { return kReach[clampClass(cls)]; }
float DribbleInstance::touchRange() const {
  // A knock-on in class 1 reaches 90 instead of 60, with 10 ticks of lead instead of 6 and a
  // look-ahead of 10 instead of 3.
  return speedClass == 1 && knockOn ? 90.0f : kRange[clampClass(speedClass)];
}
float DribbleInstance::touchLead() const {
  return static_cast<float>(speedClass == 1 && knockOn ? 10 : kLead[clampClass(speedClass)]);
}
float DribbleInstance::lookAheadTicks() const {
  return static_cast<float>(speedClass == 1 && knockOn ? 10 : kLookAhead[clampClass(speedClass)]);
}

// --- Prediction ----------------------------------------------------------------------------------

DribbleInstance::RunPrediction DribbleInstance::PredictRun(float t) const {
  // Speeds up or slows down evenly for f ticks, then holds the target. From speed 4 to 6 at 0.4
  // per tick, f is 5 and covers 25; by tick 10 another 5 ticks at 6 bring the distance to 55.
  float target = targetSpeed > minSpeed ? targetSpeed : minSpeed;
  float a = target >= speed ? acceleration : -acceleration;
  // With no acceleration f is 0, which avoids the division and puts the run at its target from the
  // first step.
  float f = acceleration > 0.0f ? std::fabs(target - speed) / acceleration : 0.0f;
  RunPrediction r;
  if (t <= f) {
    r.distance = t * (speed + a * t * 0.5f);
    r.speed = speed + a * t;
    r.phaseGain = PhaseDelta(moveGroup, speed, r.speed);
  } else {
    r.distance = f * (speed + a * f * 0.5f) + target * (t - f);
    r.speed = target;
    r.phaseGain = PhaseDelta(moveGroup, speed, target) + (t - f) * MoveGroupCycleRate(moveGroup, 0.0f, target);
  }
  return r;
}

// Finds the first tick at which the figure comes back within reach of the ball after the ball has
// been out of reach. With a reach of 25, a ball 100 away after a run of 70 leaves 30 and is out,
// while 104 after 82 leaves 22 and is in. If none of the 100 ticks fits, reachable is false and
// the old reachTick and reachBall stay.
void DribbleInstance::FindReachTick() {
  reachable = false;
  bool wasOut = false;
  for (int i = 0; i < 100; ++i) {
    float ball[3];
    BallPredictPosition(i, true, ball);
    RunPrediction r = PredictRun(static_cast<float>(i));
    // A figure that has all but stopped closes no more distance, so the search ends.
    if (r.speed < 0.04f) break;
    bool within = DistanceXZ(position, ball) - r.distance <= reachDistance(DribbleSpeedClass(r.speed, jostling));
    if (!within) {
      wasOut = true;
    } else if (wasOut) {
      reachTick = i;
      for (int k = 0; k < 3; ++k) reachBall[k] = ball[k];
      reachable = true;
      return;
    }
  }
}

void DribbleInstance::DrawTouchChoice(bool* shortTouch, bool* knockOnOut) const {
  // The draw runs from 0 to 10000 and each row sums to 10000, so some entry is always found. In
  // row 2 a draw of 5500 passes 2000 and stops at 6000, the second entry: a short knock-on.
  int r = static_cast<int>(MATH_simRandom() % 10001u);
  const int* row = kChoice[clampTier(touchTier)];
  int i = 3, sum = 0;
  for (int k = 0; k < 4; ++k) {
    sum += row[k];
    if (sum >= r) {
      i = k;
      break;
    }
  }
  *shortTouch = i <= 1;
  *knockOnOut = i == 1 || i == 3;
}

// A category 29 clip brings its own delay, or 5 without the property. Otherwise class 1 reads the
// configuration, class 2 draws 20 or 30 ticks unless the turn is octant 4, and the rest get 0. The
// call may use up a random draw, so PlanTouch asks once and keeps the answer.
int DribbleInstance::TurnDelay() const {
  if (touchSequence && touchSequence->category == 29) {
    const SequenceProperty* p = touchSequence->FindProperty(46);
    return p ? p->S32At(4) : 5;
  }
  if (speedClass == 1) return CONFIG_getInt(kTurnDelayKeys[clampTier(skillTier)]);
  if (speedClass == 2 && turnOctant != 4) {
    int r = static_cast<int>(MATH_simRandom() % 10001u);
    return r < kLongDelay[clampTier(skillTier)] ? 30 : 20;
  }
  return 0;
}

// --- Planning --------------------------------------------------------------------------------------

void DribbleInstance::PlanTouch(bool withChoice, const float figure[3]) {
  // Plans from the coming touch onward. reachBall is the ball at that touch, touchPoint is where
  // the kick sends it, and touchTick counts from the touch until it arrives there. The coast
  // fields describe the figure's run in between. The caller must have set ticksToTouch,
  // touchSequence and speedClass.
  const DribbleClips& clips = GetDribbleClips();
  const float ahead = ticksToTouch < kNeverEnds ? ticksToTouch : 0.0f;
  reachTick = static_cast<std::int32_t>(ahead);
  BallPredictPosition(reachTick, true, reachBall);
  reachable = true;
  delayedTouch = highBall = knockOn = false;
  pendingTrapTime = kNeverEnds;
  pendingTrapClip = nullptr;
  stopping = touchSequence && touchSequence == clips.slowToStand;
  fastStart = speedClass == 2;
  float range = touchRange();
  int lead = static_cast<int>(touchLead());

  float end = 0.0f, moveDistance = 0.0f, moveDirection = 0.0f, adjustedEnd = 0.0f;
  if (touchSequence) {
    if (touchClip && touchClip->GetType() == kInstanceMoveGroupMember) {
      const auto* m = static_cast<const MoveGroupMemberInstance*>(touchClip);
      end = m->EndTime();
      if (m->set) m->set->GetDisplacement(m->askedSpeed, 0.0f, end, false, &moveDistance, &moveDirection);
    } else {
      end = touchSequence->GetEndTime();
      touchSequence->GetDisplacement(0.0f, end, 0.0f, false, &moveDistance, &moveDirection);
    }
    // The clip's end plus 6 ticks of run, counted from now. With an end of 20, a touch in 8 ticks
    // and a lead of 6, adjustedEnd is 26 and touchTick is 26 - 8 + 6 = 24.
    adjustedEnd = end + 6.0f;
    touchTick = static_cast<std::int32_t>(adjustedEnd - ahead) + lead;
  }

  auto scheduleTrap = [&](const Sequence* clip) {
    if (!clip) return;
    ContactRecord c;
    ReadContact(clip, &c);
    pendingTrapClip = clip;
    // Starts the trap early enough for its contact to meet the ball's arrival: 24 ticks after a
    // touch that is 8 ticks away, less a contact time of 10, gives a start in 22 ticks.
    pendingTrapTime = static_cast<float>(touchTick) + ahead - c.time;
  };

  int delay = 0;
  if (withChoice && touchSequence && reachBall[1] > 48.0f) {
    BallView ball = BallRead();
    int firstLanding = BallTicksToLanding(ball.position[1], ball.velocity[1], 1);
    int secondLanding = BallTicksToLanding(ball.position[1], ball.velocity[1], 2);
    bool shortTouch = false, knock = false;
    DrawTouchChoice(&shortTouch, &knock);
    if (speedClass == 0) {
      scheduleTrap(clips.chestTrap);
    } else {
      if (shortTouch) {
        // A short touch comes 5 ticks sooner but not before the first landing; a long one waits at
        // least for the second. With touchTick 24 and landings at 21 and 35, the short touch gives
        // 21 and the long one 35.
        touchTick = touchTick - 5 > firstLanding ? touchTick - 5 : firstLanding;
        delayedTouch = false;
      } else {
        touchTick = touchTick > secondLanding ? touchTick : secondLanding;
        delayedTouch = true;
      }
      // Worked back from the new touchTick, so the run still ends a full lead before the ball
      // arrives.
      adjustedEnd = ahead + static_cast<float>(touchTick - lead);
      if (knock) {
        knockOn = true;
        // touchLead is asked again because knockOn changes its answer in class 1: 10 instead of 6
        // moves the arrival 4 ticks later, while the run ends as before.
        touchTick = static_cast<int>(touchLead()) + static_cast<std::int32_t>(adjustedEnd - ahead);
        range = 90.0f;
      }
    }
    highBall = true;
  } else {
    if (withChoice && speedClass == 0 && turnOctant == 0)
      scheduleTrap(reachBall[1] < kLowBall ? clips.groundTrap : clips.chestTrap);
    delay = TurnDelay();
    // The arrival and the end of the run move by the same delay, which keeps the lead between
    // them.
    touchTick += delay;
    adjustedEnd += static_cast<float>(delay);
  }

  if (touchSequence) {
    // The figure has to stand back from the ball by the clip's contact distance and angle. The
    // clip's own displacement from there gives endPoint.
    along(reachBall, -touchTiming.distance, touchTiming.angle + heading, contactPoint);
    contactPoint[1] = 0.0f;
    along(contactPoint, moveDistance, moveDirection + heading, endPoint);
    const MoveGroupInstanceData* exit = OwnMoveGroupTransition(touchSequence);
    float exitSpeed = exit ? exit->speed : 0.0f;
    float after = adjustedEnd - end;
    float runDistance = after * exitSpeed;
    // The signed distance of the end point from the line the ball is to take.
    float sx = 10.0f * MATH_sinRev(plannedHeading), sz = 10.0f * MATH_cosRev(plannedHeading);
    float vx = endPoint[0] - reachBall[0], vz = endPoint[2] - reachBall[2];
    float m = (vx * sz - vz * sx) * 0.1f;
    // The run must be at least as long as the sideways gap, or no heading could bring the figure
    // onto the ball's line.
    if (runDistance < std::fabs(m)) runDistance = std::fabs(m);
    float theta = 0.0f;
    if (runDistance > 0.0f) {
      // Gives the angle off the ball's line that closes the gap exactly. A run of 50 with a gap of
      // 30 has a cosine of 40 / 50 = 0.8, so theta is about 0.102 turns. fmax keeps rounding from
      // putting a negative number under the root.
      float c = std::sqrt(std::fmax(runDistance * runDistance - m * m, 0.0f)) / runDistance;
      theta = std::acos(clampf(c, -1.0f, 1.0f)) / (2.0f * 3.14159265358979f);
    }
    // A positive m lies on the +x side when the planned heading is 0, so the run bends the other
    // way.
    coastHeading = m > 0.0f ? WrapAngle(plannedHeading - theta) : WrapAngle(plannedHeading + theta);
    along(endPoint, runDistance, coastHeading, coastEnd);
    plannedSpeed = after > 0.0f ? std::fmin(runDistance / after, exitSpeed) : exitSpeed;
    along(coastEnd, range, plannedHeading, touchPoint);
    touchPoint[1] = 0.0f;
    turnCountdown = static_cast<std::int32_t>(adjustedEnd) - (touchSequence == clips.slowToStand ? 6 : 0);
  } else {
    // Without a clip the figure runs straight ahead for 15 ticks, plus the drawn delay in class 2.
    // The other classes cover a fixed 75, which is 5 per tick.
    turnCountdown = 15 + (speedClass == 2 ? delay : 0);
    float runDistance = speedClass == 2 ? static_cast<float>(turnCountdown) * targetSpeed : 75.0f;
    along(figure, runDistance, plannedHeading, coastEnd);
    plannedSpeed = turnCountdown > 0 ? runDistance / static_cast<float>(turnCountdown) : 0.0f;
    coastHeading = plannedHeading;
    along(figure, runDistance + range, plannedHeading, touchPoint);
    touchPoint[1] = 0.0f;
    touchTick = turnCountdown + lead;
    // touchTick counts from the touch but turnCountdown from now, so the ticks until the touch are
    // added only here, after the speed has been worked out.
    turnCountdown += static_cast<std::int32_t>(ahead);
  }

  // The planned speed is a floor that keeps the figure up with the ball; a stop or trap lowers it
  // to 0 so that the run can slow down fully.
  minSpeed = stopping || (speedClass == 0 && pendingTrapClip) ? 0.0f : plannedSpeed;
  speedCap = highBall ? plannedSpeed : kNeverEnds;
  pushDistance = DistanceXZ(touchPoint, reachBall);
  // Called last, when the plan is complete. It gets the address of touchClip, so the clip may be
  // another one afterwards.
  if (planCallback) planCallback(this, player, touchPoint, plannedHeading, touchTick, &touchClip);
}

// --- Advance ---------------------------------------------------------------------------------------

void DribbleInstance::Advance(float dt) {
  // The counters below drop by one per call whatever dt is, so one call stands for one tick.
  elapsed += dt;
  turnCountdown -= 1;
  if (ticksToTouch < kNeverEnds) ticksToTouch -= 1.0f;
  if (pendingTrapTime < kNeverEnds) pendingTrapTime -= 1.0f;

  // The pending trap starts now.
  if (pendingTrapTime < kNeverEnds && pendingTrapTime <= 0.0f) {
    const Sequence* clip = pendingTrapClip;
    pendingTrapTime = kNeverEnds;
    pendingTrapClip = nullptr;
    if (clip) {
      ContactRecord c;
      ReadContact(clip, &c);
      float ball[3], target[3];
      BallPredictPosition(static_cast<int>(c.time), true, ball);
      along(ball, -c.distance, c.angle + heading, target);
      // At least one tick, so the division below holds for a contact at time 0. A gap of 12 over 8
      // ticks slides the figure 1.5 per tick.
      float ticks = c.time > 1.0f ? c.time : 1.0f;
      touchVelocity[0] = (target[0] - position[0]) / ticks;
      touchVelocity[1] = 0.0f;
      touchVelocity[2] = (target[2] - position[2]) / ticks;
      touchSequence = clip;
      touchTiming = c;
      startTouchClip(clip, 4.0f);
      // Makes the coming touch lay the ball at rest instead of kicking it.
      stopping = true;
      ticksToTouch = c.time;
    }
  }

  // The touch clip ends: back to the run.
  if (touchClip && touchClip->GetTimeRemaining() < dt) {
    const MoveGroupInstanceData* exit = OwnMoveGroupTransition(sequenceOf(touchClip));
    float relative = 0.0f;
    if (exit) {
      phase = exit->phase;
      speed = exit->speed;
      relative = exit->relativeDirection;
    }
    // Picks up a jostle or dribble2 change made while the clip was playing.
    chooseMoveGroup();
    // Must come before the clip is dropped, since the clip supplies the blend time.
    replaceRunChild(relative, touchClip->GetBlendOutTime());
    dropTouchClip();
    replan = true;
  }

  float ballNow[3];
  BallPredictPosition(0, false, ballNow);
  if (runChild) {
    if (coasting) {
      // While coasting, the figure faces the ball but travels along coastHeading at the planned
      // speed, until the countdown ends.
      speed = plannedSpeed;
      phase = WrapPhase(phase + MoveGroupCycleRate(moveGroup, 0.0f, speed));
      heading = headingTo(position, ballNow);
      along(position, speed, coastHeading, position);
      if (turnCountdown < 1) {
        coasting = false;
        replan = true;
      }
    } else {
      float target = targetSpeed > minSpeed ? targetSpeed : minSpeed;
      float delta = clampf(target - speed, -acceleration, acceleration);
      // Moving at the mean of the old and new speed matches PredictRun: from 4 towards 6 at 0.4,
      // this tick covers 4.2 and ends at 4.4.
      float mid = speed + delta * 0.5f;
      phase = WrapPhase(phase + MoveGroupCycleRate(moveGroup, 0.0f, mid));
      speed += delta;
      heading = headingTo(position, ballNow);
      along(position, mid, heading, position);
    }
    if (replan) {
      FindReachTick();
      replan = false;
    }
    speedClass = DribbleSpeedClass(targetSpeed, jostling);
    // The wanted class is held within one step of the class actually run, so a figure in class 0
    // asked for class 2 works with class 1. speedCap limits it further until the countdown has
    // gone below zero.
    if (!jostling) {
      int own = DribbleSpeedClass(speed);
      int capClass = turnCountdown < 0 ? 2 : DribbleSpeedClass(speedCap);
      int hi = own + 1 < capClass ? own + 1 : capClass;
      if (speedClass < own - 1) speedClass = own - 1;
      if (speedClass > hi) speedClass = hi;
      speedClass = clampClass(speedClass);
    }
    float ahead[3];
    BallPredictPosition(static_cast<int>(lookAheadTicks()), true, ahead);
    lookAheadDistance = DistanceXZ(position, ahead);
    BallView ball = BallRead();
    // A low, slower ball already within reach ends the countdown early, so the decision below
    // falls in this same tick.
    if (DistanceXZ(position, ballNow) < reachDistance(speedClass) && ball.launchSpeed < speed &&
        ballNow[1] < kLowBall && turnCountdown > 0)
      turnCountdown = 0;
  }

  // The touch decision.
  bool decided = false;
  const Sequence* chosen = nullptr;
  if (runChild && !(ticksToTouch < kNeverEnds) && turnCountdown < 1) {
    decided = true;
    float wanted = WrapAngle(targetDirection - heading);
    turnOctant = Octant(wanted);
    auto smallTurn = [&] {
      // A plain touch turns the ball by at most 1/16 turn: a wish of 0.2 becomes 0.0625. The
      // octant is then taken from the limited turn.
      plannedHeading = WrapAngle(heading + clampf(wanted, -0.0625f, 0.0625f));
      turnOctant = Octant(plannedHeading - heading);
    };
    ContactRecord asked;
    if (DistanceXZ(position, ballNow) < reachDistance(speedClass)) {
      smallTurn();
    } else if (nextClipAsked && nextClip && ReadContact(nextClip, &asked) &&
               ballHeight(static_cast<int>(asked.time)) < kLowBall) {
      chosen = nextClip;
      float angle = DirectionAngle(nextClip);
      plannedHeading = WrapAngle(heading + angle);
      turnOctant = Octant(angle);
      // The request is used up only when its clip is chosen; if the ball would be too high at
      // contact, it stays for a later decision.
      nextClip = nullptr;
      nextClipAsked = false;
    } else {
      float ahead[3];
      BallPredictPosition(static_cast<int>(lookAheadTicks()), true, ahead);
      bool turnWanted = turnOctant != 0;
      if (ahead[1] < kLowBall && DistanceXZ(position, ahead) <= touchRange() + 6.0f &&
          (turnWanted || (speedClass == 1 && ballNow[1] > 16.0f))) {
        int o = turnOctant;
        if (speedClass == 3) {
          // Turns are folded onto fewer directions. Class 3 keeps 0, 2 and 6; class 2 turns 1 and
          // 2 into 1, 3 to 5 into 4, and 6 and 7 into 7. Octant 0 can't get here in class 2,
          // because going straight needs class 1 and a ball above 16.
          o = (o == 2 || o == 3) ? 2 : ((o == 5 || o == 6) ? 6 : 0);
        } else if (speedClass == 2) {
          o = (o == 1 || o == 2) ? 1 : (o < 6 ? 4 : 7);
        } else {
          speedClass = 1;
        }
        turnOctant = o;
        chosen = FindTouchClip(knockOn, speedClass, static_cast<float>(o) / 8.0f, phase);
        plannedHeading = WrapAngle(heading + static_cast<float>(o) / 8.0f);
      } else {
        smallTurn();
      }
    }
  }

  // The figure's run and the mixer.
  if (runChild) {
    // The run child is told where it is rather than moving this instance, so these values go in
    // before the mixer advances.
    runChild->SetPosition(position);
    runChild->SetMoveDirection(heading);
    runChild->SetHeadingRaw(heading);
    runChild->SetSpeed(speed);
    runChild->SetPhase(phase);
    if (mixer) mixer->Advance(dt);
  } else if (mixer) {
    mixer->Advance(dt);
    // Slides the figure towards its contact place only until the touch; after it ticksToTouch is
    // kNeverEnds and the clip moves alone.
    if (touchClip && ticksToTouch < kNeverEnds && ticksToTouch > 0.0f &&
        (touchVelocity[0] != 0.0f || touchVelocity[2] != 0.0f)) {
      const float* at = mixer->GetPosition();
      float moved[3] = {at[0] + touchVelocity[0] * dt, at[1], at[2] + touchVelocity[2] * dt};
      mixer->SetPosition(moved);
    }
    SequenceInstance::SetPosition(mixer->GetPosition());
    heading = mixer->GetHeading();
  }

  // Slowing to a stand.
  const Sequence* slow = GetDribbleClips().slowToStand;
  // Applies when the figure still runs in class 1 but class 0 is wanted, and it may take the place
  // of a plain touch decided above. A ball with almost no launch speed is left alone.
  if (!chosen && runChild && !(ticksToTouch < kNeverEnds) && slow && DribbleSpeedClass(speed) == 1 && speedClass == 0) {
    BallView ball = BallRead();
    ContactRecord c;
    ReadContact(slow, &c);
    float at[3];
    BallPredictPosition(static_cast<int>(c.time), true, at);
    if (ball.launchSpeed > 0.1f && at[1] < kLowBall &&
        (DistanceXZ(position, at) <= c.distance || DistanceXZ(position, ballNow) < reachDistance(speedClass))) {
      chosen = slow;
      decided = true;
    }
  }

  if (chosen) {
    ContactRecord c;
    ReadContact(chosen, &c);
    float ball[3], target[3];
    BallPredictPosition(static_cast<int>(c.time), true, ball);
    along(ball, -c.distance, c.angle + heading, target);
    float ticks = c.time > 1.0f ? c.time : 1.0f;
    float v[3] = {(target[0] - position[0]) / ticks, 0.0f, (target[2] - position[2]) / ticks};
    // Going straight in class 2 the clip plays without any slide.
    if (speedClass == 2 && turnOctant == 0) v[0] = v[2] = 0.0f;
    // A slide of 5 or more per tick on either axis is refused, such as a gap of 48 in 8 ticks. In
    // class 0 it is still accepted when the ball is already closer than the contact distance;
    // otherwise the plain touch below takes over.
    bool fits = std::fabs(v[0]) < 5.0f && std::fabs(v[2]) < 5.0f;
    if (fits || (DistanceXZ(position, ballNow) < c.distance && speedClass == 0)) {
      for (int i = 0; i < 3; ++i) touchVelocity[i] = v[i];
      touchSequence = chosen;
      touchTiming = c;
      const TransitionRecord* branch = chosen->GetDefaultBranch();
      startTouchClip(chosen, branch ? static_cast<float>(branch->extra) : 0.0f);
      // Set before PlanTouch, which predicts the ball for this time.
      ticksToTouch = c.time;
      PlanTouch(false, position);
    } else {
      chosen = nullptr;
    }
  }
  if (decided && !chosen) {
    // A null sequence sends PlanTouch down its straight run, measured from where the figure will
    // be at the touch.
    touchSequence = nullptr;
    ticksToTouch = lookAheadTicks();
    float figure[3];
    along(position, PredictRun(ticksToTouch).distance, heading, figure);
    PlanTouch(false, figure);
  }

  // Comes last, so a touch due at once uses the plan made in this tick.
  if (ticksToTouch < kNeverEnds && ticksToTouch <= 0.0f) touch();
}

void DribbleInstance::touch() {
  BallView ball = BallRead();
  if (stopping) {
    BallPlace(ball.position, true);
  } else if (highBall) {
    BallPassToPoint(player, touchPoint, touchTick, 0, 1, delayedTouch, 0);
  } else {
    if (ball.ownerWanted) BallSetOwner(player, 0);
    BallKickToPoint(player, touchPoint, touchTick, 0);
    // Read again because the kick has set a new launch velocity, on which the lift is based.
    BallView kicked = BallRead();
    float vy = kicked.launchVelocity[1];
    float lift = 0.0f;
    // Going straight or turning half round keeps half of the kick's vertical speed, other turns
    // three quarters: 2 becomes 1 or 1.5.
    if (vy > 0.1f || vy < -0.1f) lift = vy * (turnOctant == 0 || turnOctant == 4 ? 0.5f : 0.75f);
    if (fastStart && kicked.position[1] < kLowBall) {
      lift += 1.8f;
      fastStart = false;
    }
    if (touchCount == 0) {
      float playerSpeed = player ? GetPlayerSpeed(player) : speed;
      float dvx = kicked.velocity[0] - playerSpeed * MATH_sinRev(heading);
      float dvy = kicked.velocity[1];
      float dvz = kicked.velocity[2] - playerSpeed * MATH_cosRev(heading);
      float relative = std::sqrt(dvx * dvx + dvy * dvy + dvz * dvz);
      // On the first touch, a ball fast relative to the figure gets a minimum lift: 12 gives (12 -
      // 8) * 0.33 = 1.32, and the cap applies from about 16.5. When ball and figure both move
      // faster than 3 and the ball leaves more than 30 degrees off the plan, a touchTier of 2 adds
      // another third and a tier of 3 nothing.
      float least = std::fmin((relative - 8.0f) * 0.33f, 2.78971f);
      float ballSpeed = Length2D(kicked.velocity[0], kicked.velocity[2]);
      if (ballSpeed > 3.0f && playerSpeed > 3.0f &&
          std::fabs(WrapAngle(kicked.heading - plannedHeading)) > 1.0f / 12.0f)
        least += 1.0f - std::fmin(static_cast<float>(touchTier) / 3.0f, 1.0f);
      // Only a lift: a ball that meets the foot slowly needs no minimum.
      if (least > 0.0f && std::fabs(lift) < least) lift = least;
    }
    // Only the vertical speed is replaced. With a smaller lift the kick stays as it was.
    if (std::fabs(lift) > 0.1f)
      BallLaunch(kicked.launchVelocity[0], lift, kicked.launchVelocity[2], kicked.spin, heading);
  }
  BallSetLastTouchKind(30);
  // Runs before touchCount rises, so the callback sees the number of earlier touches.
  if (afterTouchCallback) afterTouchCallback(this, player);
  ++touchCount;
  elapsed = 0.0f;
  replan = true;
  stopping = false;
  // After a turn or a high ball the figure follows the planned coast line; otherwise it runs
  // straight at the ball.
  coasting = turnOctant != 0 || highBall;
  ticksToTouch = kNeverEnds;
}

}  // namespace Animation
