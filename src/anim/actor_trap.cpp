/*
 * Runs a figure to a moving ball and hands over to a trap clip when the ball comes within reach.
 * Until a clip is chosen, Advance either repeats a straight step or solves the interception from
 * the ball's prediction and steers one tick towards it; chooseClip then tests the contact, and
 * GetNext and GetBlendOutTime read the choice. Headings are in turns, and the heading of the
 * motion is kept apart from the body's target heading. The second class wraps a mixer around one
 * move-group child, feeding it a body heading and speed before each advance.
 */
#include "anim/actor_trap.h"

#include <cmath>

#include "anim/actor_ball.h"
#include "anim/seq_mixer.h"
#include "anim/seq_state.h"
#include "platform/mathutil.h"

namespace Animation {
namespace {

constexpr float kTwoPi = 2.0f * 3.14159265358979f;
constexpr float kLargest = 3.4028235e38f;
constexpr std::uint32_t kPredictionEnds = 0x4000000;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Heading 0 points along +z and a quarter turn along +x, matching the sine and cosine used for the
// steps.
float headingTo(const float from[3], const float to[3]) { return MATH_atan2Rev(to[0] - from[0], to[2] - from[2]); }

// The fraction of a tick is cut off, so 7.9 asks for tick 7.
void ballAt(float ticks, float out[3]) { BallPredictPosition(static_cast<int>(ticks), true, out); }

}  // namespace

// The radius of the circle that leaves along the heading and passes through the point, from chord
// = 2 r sin(angle). A point 100 away and a quarter turn aside gives 50. Points almost straight
// ahead or straight behind have a sine near 0 and return the largest float instead of dividing by
// it.
float TurnCircleRadius(const float from[3], float h, const float point[3]) {
  float size = std::fabs(WrapAngle(headingTo(from, point) - h));
  float sine = std::sin(kTwoPi * size);
  if (size < 0.01f || sine <= 1e-6f) return kLargest;
  return DistanceXZ(from, point) / (2.0f * sine);
}

// --- Trap ------------------------------------------------------------------------------------------

TrapInstance::TrapInstance(float s, float p, float earliest, SequenceBank* bank, AnimPlaybackInterface* pose)
    : group(nullptr),
      poseSystem(pose),
      trapList(nullptr),
      closeTrap(nullptr),
      speed(s),
      phase(p),
      earliestTick(earliest) {
  // An entry that is absent or of another type leaves its pointer null; chooseClip tests both
  // clips before using them.
  if (bank) {
    SequenceBankEntry* list = bank->FindByName("J_TRAP_CP");
    if (list && list->GetType() == kEntrySequenceList) trapList = static_cast<const SequenceList*>(list);
    SequenceBankEntry* close = bank->FindByName("J_FOOT_TRAP_0_CLOSE");
    if (close && close->GetType() == kEntrySequence) closeTrap = static_cast<const Sequence*>(close);
    SequenceBankEntry* g = bank->FindByName("PLAYER_MARKING_MG");
    if (g && g->GetType() == kEntryMoveGroup) group = static_cast<const MoveGroup*>(g);
  }
  ReadContact(FindSequence(trapList, 0.0f, 0.0f), &trapContact);
  ReadContact(closeTrap, &closeContact);
}

void TrapInstance::SetSpeedLimit(float s) {
  float top = MoveGroupMaxSpeed(group, 0.0f);
  speedLimit = top > s ? s : top;
}

// The caller receives a reference of its own and must release it; the output is null when no
// instance could be made.
void TrapInstance::MakeMoveGroupInstance(SequenceInstance** out) const {
  MoveGroupInstance* m = NewInstance<MoveGroupInstance>(group, 0.0f, speed, phase);
  if (m) m->AddRef();
  *out = m;
}

void TrapInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  heading = h;
  targetHeading = h;
  headingOffset = 0.0f;
  follow = false;
  early = false;
  chosen = nullptr;
  // With follow cleared and no clip chosen, the first Advance is bound to solve the interception
  // afresh.
  ticksToBall = kLargest;
}

// Adds the time to turn to the time to run, as if done one after the other, with an acceleration
// of 0.4. From speed 2 to a limit of 6 the ramp takes 10 ticks and covers 20 + 20 = 40; a point
// 100 away then needs 60 / 6 = 10 more, 20 in all.
float TrapInstance::ReachTime(const float point[3]) const {
  float d = DistanceXZ(position, point);
  float turn = std::fabs(WrapAngle(headingTo(position, point) - heading));
  float time = turn / GetTurnRateForSpeed(speed);
  float v = speed, top = speedLimit > 0.01f ? speedLimit : 0.01f;
  if (v >= top) return time + d / top;
  float ramp = (top - v) / 0.4f;
  float rampDistance = v * ramp + 0.2f * ramp * ramp;
  // The point lies within the ramp, so the time is the positive root of 0.2 t^2 + v t = d. With v
  // = 2 and d = 15 that is (-2 + 4) / 0.4 = 5 ticks.
  if (d <= rampDistance) return time + (-v + std::sqrt(v * v + 0.8f * d)) / 0.4f;
  return time + ramp + (d - rampDistance) / top;
}

// The interception tick, the earliest tick of the trap and the interception point.
void TrapInstance::solve() {
  float t = 0.0f;
  // Looks for the tick at which the figure needs as long as the ball to get there. Each pass moves
  // by a quarter of the error, at most 5 ticks, which damps swings: an error of 40 moves 5, one of
  // 8 moves 2. After 20 passes the last value is used as it is.
  for (int k = 0; k < 20; ++k) {
    float ball[3];
    ballAt(t, ball);
    float need = ReachTime(ball);
    if (std::fabs(need - t) < 2.0f) break;
    t += clampf((need - t) * 0.25f, -5.0f, 5.0f);
    if (t < 0.0f) t = 0.0f;
  }
  BallView view = BallRead();
  const int contact = static_cast<int>(trapContact.time);
  bool scanned = !view.noTrapScan && BALL_getMaxHeight() >= 16.0f;
  int g = static_cast<int>(t);
  float at[3];
  // The ball is read contact ticks after the arrival, when the clip would meet it. This point also
  // stands if the scan below stops before reading any.
  ballAt(static_cast<float>(g + contact), at);
  float h = 0.0f;
  if (scanned) {
    const int last = g + 480;
    for (; g < last; ++g) {
      float p[3];
      std::uint32_t flags = 0;
      if (!BallPredictState(g + contact, true, p, &flags) || (flags & kPredictionEnds)) break;
      at[0] = p[0];
      at[1] = p[1];
      at[2] = p[2];
      // True when the bearing from the figure to the ball is within 15 degrees of view.heading.
      // While that holds and no landing is counted, the earliest trap tick is pushed back;
      // otherwise the scan ends at the first point no higher than 90.
      bool behind = std::fabs(WrapAngle(headingTo(position, p) - view.heading)) < 1.0f / 24.0f;
      if (behind && BallCountLandings(g) <= 0)
        h = trapContact.time + elapsed + static_cast<float>(g);
      else if (p[1] <= 90.0f)
        break;
    }
  }
  // earliestTick is on the clock of elapsed and only moves later here, while ticksToBall counts
  // from now.
  if (h > earliestTick) earliestTick = h;
  ticksToBall = static_cast<float>(g);
  interception[0] = at[0];
  interception[1] = at[1];
  interception[2] = at[2];
  early = scanned && ReachTime(interception) < ticksToBall;
}

// Turns the body towards the ball by at most 0.03 a tick and no further than 140 degrees from the
// motion. A wanted offset of 0.1 is reached from 0 in four ticks: 0.03, 0.06, 0.09, 0.1.
void TrapInstance::smoothHeading(const float ball[3]) {
  float wanted = WrapAngle(headingTo(position, ball) - heading);
  headingOffset += clampf(WrapAngle(wanted - headingOffset), -0.03f, 0.03f);
  headingOffset = clampf(headingOffset, -0.3888889f, 0.3888889f);
  targetHeading = WrapAngle(heading + headingOffset);
}

void TrapInstance::steer() {
  BallView view = BallRead();
  float now[3];
  BallPredictPosition(0, false, now);
  float aim[3] = {interception[0], interception[1], interception[2]};
  float turn = WrapAngle(headingTo(position, aim) - heading);
  float off = std::fabs(WrapAngle(headingTo(position, now) - heading));
  // The aim is far off the heading, or the ball is close but well to the side: slow down and aim
  // at where the ball will be after the clip's contact time.
  if ((std::fabs(turn) > 0.2f && view.launchSpeed < 5.0f) || (DistanceXZ(position, now) < 48.0f && off > 0.1388889f)) {
    ballAt(trapContact.time, aim);
    turn = WrapAngle(headingTo(position, aim) - heading);
    speed -= 0.4f;
    speedLimit = std::fmin(speedLimit + 0.9f, speedCeiling);
  } else if ((ticksToBall < 50.0f && elapsed + ticksToBall < earliestTick) || early) {
    if (!early) {
      ballAt(earliestTick - elapsed, aim);
      turn = WrapAngle(headingTo(position, aim) - heading);
    }
    float d = DistanceXZ(position, aim);
    // Arriving too soon: the limit falls towards the speed that fills the remaining ticks, but by
    // no more than a tenth a tick. With 60 to go in 20 ticks and both speed and limit at 6, it
    // becomes 5.4 rather than 3.
    speedLimit =
        clampf(std::fmax(d / std::fmax(ticksToBall, 0.01f), 0.9f * std::fmin(speed, speedLimit)), 1.0f, speedCeiling);
    if (speed < 0.5f) speed = 0.5f;
  } else {
    float d = DistanceXZ(position, aim);
    float radius = TurnCircleRadius(position, heading, aim);
    float own = GetTurnRadius(speed, GetTurnRateForSpeed(speed));
    // When the circle the figure can turn at this speed is wider than the one through the aim, it
    // would run past, so it slows down instead of speeding up.
    speed += own > radius ? -0.4f : 0.4f;
    // The limit may rise by a ninth a tick at most: from 5, with 8 needed, it becomes about 5.56.
    speedLimit = clampf(std::fmin(d / std::fmax(ticksToBall, 0.01f), 1.1111112f * speedLimit), 1.0f, speedCeiling);
  }
  // The order matters: the speed is settled first, the turn rate follows from it, and the step
  // uses the new heading.
  speed = clampf(speed, 0.0f, speedLimit);
  float rate = GetTurnRateForSpeed(speed);
  turn = clampf(turn, -rate, rate);
  heading = WrapAngle(heading + turn);
  smoothHeading(now);
  float step[3] = {speed * MATH_sinRev(heading), 0.0f, speed * MATH_cosRev(heading)};
  position[0] += step[0];
  position[2] += step[2];
  // A straight run at the limit repeats itself until the ball is kicked again
  // or its interception tick passes.
  follow = std::fabs(turn) < 0.001f && speed >= speedLimit;
  if (follow) {
    followStep[0] = step[0];
    followStep[1] = 0.0f;
    followStep[2] = step[2];
    followHeading = heading;
    followSerial = view.kickSerial;
  }
}

// A ball nearer the figure than a ball's width lies under his feet: the
// heading to it is noise, so it counts as in front whatever the heading.
// Without this a figure that ran onto a still ball stood on it for ever.
constexpr float kUnderFoot = 12.8f;

// Projects the clip's contact point from the figure and compares it with the ball at contact time.
// The list is tried first, within 32, or 16 when running along view.heading faster than 2. The
// close trap needs the ball within the contact distance and either underfoot or within 30 degrees
// of the heading.
void TrapInstance::chooseClip() {
  float ball[3];
  ballAt(trapContact.time, ball);
  if (ball[1] >= 90.0f) return;
  float contact[3] = {position[0] + trapContact.distance * MATH_sinRev(heading + trapContact.angle), 0.0f,
                      position[2] + trapContact.distance * MATH_cosRev(heading + trapContact.angle)};
  BallView view = BallRead();
  bool aligned = std::fabs(WrapAngle(view.heading - heading)) < 0.1f && speed > 2.0f;
  if (trapList && DistanceXZ(contact, ball) <= (aligned ? 16.0f : 32.0f)) {
    chosen = trapList;
  } else if (closeTrap && DistanceXZ(position, ball) <= trapContact.distance &&
             (DistanceXZ(position, ball) < kUnderFoot ||
              std::fabs(WrapAngle(headingTo(position, ball) - heading)) <= 1.0f / 12.0f)) {
    chosen = closeTrap;
  }
  if (chosen) contactHeight = ball[1];
}

// Once a clip is chosen the figure no longer moves here and only the phase runs on. The step is
// not scaled by dt: each call moves one tick's distance.
void TrapInstance::Advance(float dt) {
  elapsed += dt;
  if (!chosen) {
    BallView view = BallRead();
    // The straight run repeats itself while the ball runs as it did when the
    // run was set; once the tick it aimed at has passed without a trap (the
    // ball rolled slower than foreseen) the interception is solved again.
    if (follow && view.kickSerial == followSerial && ticksToBall > 0.0f) {
      position[0] += followStep[0];
      position[2] += followStep[2];
      heading = followHeading;
      ticksToBall -= 1.0f;
      float now[3];
      BallPredictPosition(0, false, now);
      smoothHeading(now);
    } else {
      follow = false;
      solve();
      steer();
    }
    if (elapsed >= earliestTick) chooseClip();
  }
  // Comes last so that the cycle rate uses this tick's heading and speed.
  phase = WrapPhase(phase + MoveGroupCycleRate(group, WrapAngle(targetHeading - heading), speed));
}

void TrapInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  EvaluateMoveGroup(group, heading, node, speed, phase, WrapAngle(targetHeading - heading), caches, flags);
}

void TrapInstance::GetNext(SequenceInstance** out) {
  *out = nullptr;
  SequenceInstance* next = nullptr;
  if (chosen && chosen->GetType() == kEntrySequenceList) {
    next = NewInstance<MoveGroupMemberInstance>(static_cast<const SequenceList*>(chosen), contactHeight, 0.0f, 1.0f,
                                                0.0f, false);
  } else if (chosen && chosen->GetType() == kEntrySequence) {
    next = NewInstance<ClipInstance>(static_cast<const Sequence*>(chosen), 1.0f, 0.0f, false);
  } else {
    // With no clip chosen the run carries on in a move-group instance at the same relative
    // heading, speed and phase.
    next = NewInstance<MoveGroupInstance>(group, WrapAngle(targetHeading - heading), speed, phase);
  }
  if (next) next->AddRef();
  *out = next;
}

float TrapInstance::GetBlendOutTime() const {
  const Sequence* s = nullptr;
  if (chosen && chosen->GetType() == kEntrySequence) {
    s = static_cast<const Sequence*>(chosen);
  } else if (chosen && chosen->GetType() == kEntrySequenceList) {
    // Looks up the member by the stored contact height, the same value GetNext passes on, so that
    // the blend belongs to the clip that follows.
    const SequenceBlendSet* set = FindMember(static_cast<const SequenceList*>(chosen), contactHeight, 0.0f);
    s = set ? set->first : nullptr;
  }
  return s ? static_cast<float>(s->segments[s->segmentCount - 1].blend) : 0.0f;
}

void TrapInstance::WriteState(StateCursor* cursor) {
  cursor->Word(GetSequenceId());
  cursor->Float(speed);
  cursor->Float(phase);
  cursor->Float(targetHeading);
  cursor->Float(heading);
}

// --- Child blend -------------------------------------------------------------------------------------

ChildBlendInstance::ChildBlendInstance(const MoveGroup* g, AnimPlaybackInterface* pose, float startHeading, float speed)
    : group(g), startHeadingValue(startHeading), startSpeed(speed), poseSystem(pose) {
  // The mixer may be null after a failed allocation, so the methods that use it test it first.
  mixer = NewInstance<MixerInstance>(pose);
  if (mixer) mixer->AddRef();
}

ChildBlendInstance::~ChildBlendInstance() {
  SequenceInstance::Release(child);
  child = nullptr;
  SequenceInstance::Release(mixer);
  mixer = nullptr;
}

void ChildBlendInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  heading = h;
  if (mixer) mixer->Start(p, h);
  // A restart returns to the constructor's values and drops what was set during an earlier run.
  childBodyHeading = startHeadingValue;
  childSpeed = startSpeed;
  MoveGroupInstance* next = NewInstance<MoveGroupInstance>(group, 0.0f, startSpeed, 0.0f);
  // The old child is released only after the new one exists, so a failed allocation leaves it in
  // place.
  if (!next) return;
  next->AddRef();
  SequenceInstance::Release(child);
  child = next;
  if (mixer) mixer->BlendTo(child, h, 0.0f);
}

void ChildBlendInstance::Advance(float dt) {
  if (child) {
    // Set before the mixer advances, so that this tick already runs with the latest body heading
    // and speed.
    child->SetHeadingRaw(childBodyHeading);
    child->SetSpeed(childSpeed);
  }
  if (mixer) {
    mixer->Advance(dt);
    // Overrides any movement the mixer made on its own: this instance's position rules.
    mixer->SetPosition(position);
  }
}

void ChildBlendInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  if (mixer) mixer->Evaluate(node, caches, flags);
}

void ChildBlendInstance::SetPosition(const float p[3]) {
  SequenceInstance::SetPosition(p);
  if (mixer) mixer->SetPosition(p);
}

void ChildBlendInstance::SetHeading(float h) {
  heading = h;
  // Changes only the child's direction of motion; its body heading comes from childBodyHeading at
  // the next Advance.
  if (child) child->SetMoveDirection(h);
}

void ChildBlendInstance::WriteState(StateCursor* cursor) {
  if (mixer)
    mixer->WriteState(cursor);
  else
    cursor->Int(kStateNone);
}

}  // namespace Animation
