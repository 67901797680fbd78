#include "anim/actor_runturn.h"

#include <cmath>

#include "anim/actor_tables.h"
#include "anim/seq_mixer.h"
#include "anim/seq_state.h"
#include "platform/mathutil.h"

namespace Animation {
namespace {

constexpr float kTwoPi = 2.0f * 3.14159265358979f;
constexpr float kRamp = 0.4f;

void vecAlong(const float from[3], float distance, float heading, float out[3]) {
  out[0] = from[0] + distance * MATH_sinRev(heading);
  out[1] = from[1];
  out[2] = from[2] + distance * MATH_cosRev(heading);
}

float radiusOf(float speed) { return GetTurnRadius(speed, GetTurnRateForSpeed(speed)); }

// An arc from angle `from` to angle `to` on its circle, run on its side.
void fillArc(RunTurnInstance::Step* step, const float centre[3], float radius, int side, float from, float to,
             float speed) {
  float fraction = side ? WrapPhase(from - to) : WrapPhase(to - from);
  step->kind = 1;
  step->side = static_cast<std::uint8_t>(side);
  step->point[0] = centre[0];
  step->point[1] = 0.0f;
  step->point[2] = centre[2];
  step->angle = from;
  step->radius = radius;
  step->turn = side ? -fraction : fraction;
  step->length = fraction * radius * kTwoPi;
  step->speed = speed;
  step->duration = std::fabs(step->turn) / GetTurnRateForSpeed(speed);
  step->phaseCount = 1;
  step->phases[0] = {0.0f, step->duration, speed, 0.0f, 0.0f};
}

}  // namespace

int SolveQuadratic(float a, float b, float c, float roots[2]) {
  if (a != 0.0f) {
    if (b < 0.0f) {
      a = -a;
      b = -b;
      c = -c;
    }
    float d = b * b - 4.0f * a * c;
    if (d < 0.0f) return 0;
    float q = -b - std::sqrt(d);
    roots[0] = q / (2.0f * a);
    if (d == 0.0f || q == 0.0f) return 1;
    roots[1] = 2.0f * c / q;
    return 2;
  }
  if (b != 0.0f) {
    roots[0] = -c / b;
    return 1;
  }
  return 0;
}

bool FitStraightProfile(float s, float w, float cap, float length, float arrivalTime, float arcsDuration,
                        ProfilePhase phases[3], float* cruiseSpeed) {
  float j = 0.0f, k = 0.0f, o = 0.0f, p = s, a1 = kRamp, a2 = -kRamp;
  if (arrivalTime <= 0.0f) {
    a1 = s < cap ? kRamp : -kRamp;
    a2 = cap > w ? -kRamp : kRamp;
    bool fallback = false;
    if (length > 0.0f) {
      const float ramp = (w * w - s * s) / (2.0f * (s > w ? -kRamp : kRamp));
      if (length < ramp) {
        a2 = (w * w - s * s) / (2.0f * length);
        o = (w - s) / a2;
      } else {
        const float d1 = (cap * cap - s * s) / (2.0f * a1);
        const float d2 = (w * w - cap * cap) / (2.0f * a2);
        if (length + 0.001f < d1 + d2) {
          float roots[2];
          int n = SolveQuadratic(a2 * (a1 - a2), 2.0f * w * (a2 - a1), s * s - w * w + 2.0f * length * a1, roots);
          bool taken = false, any = false;
          for (int i = 0; i < n && !taken; ++i) {
            if (roots[i] < 0.0f) continue;
            any = true;
            o = roots[i];
            j = (w - s - a2 * o) / a1;
            taken = j >= -0.001f && o >= -0.001f;
          }
          if (any) {
            p = s + a1 * j;
            if (j <= 0.0f) j = 0.0f;
            if (o <= 0.0f) o = 0.0f;
          } else {
            fallback = true;
          }
        } else {
          p = cap;
          j = (cap - s) / a1;
          k = (length - d1 - d2) / cap;
          o = (w - cap) / a2;
        }
      }
      // A straight of some length never takes no time.
      if (!(j + k + o > 0.0f) || !std::isfinite(j + k + o)) fallback = true;
    }
    if (fallback) {
      // One ramp from the start speed to the target speed over the whole straight.
      if (!(s + w > 0.0f)) return false;
      j = k = 0.0f;
      p = s;
      o = 2.0f * length / (s + w);
      a2 = (w - s) / o;
    }
  } else {
    const float ts = arrivalTime - arcsDuration;
    if (ts < 0.0f) return false;
    static const float kPairs[4][2] = {{-kRamp, -kRamp}, {-kRamp, kRamp}, {kRamp, -kRamp}, {kRamp, kRamp}};
    bool taken = false;
    for (int pair = 0; pair < 4 && !taken; ++pair) {
      a1 = kPairs[pair][0];
      a2 = kPairs[pair][1];
      float roots[2];
      int n = SolveQuadratic(a1 * a2 - a2 * a2, 2.0f * a2 * (w - s) - 2.0f * a1 * a2 * ts,
                             2.0f * a1 * ts * w - 2.0f * a1 * length - (w - s) * (w - s), roots);
      for (int i = 0; i < n && !taken; ++i) {
        float oo = roots[i];
        float jj = (w - s - a2 * oo) / a1;
        float kk = ts - jj - oo;
        float pp = s + a1 * jj;
        if (jj >= 0.0f && kk >= 0.0f && oo > 0.0f && pp >= 0.0f && pp <= cap) {
          j = jj;
          k = kk;
          o = oo;
          p = pp;
          taken = true;
        }
      }
    }
    if (!taken) return false;
  }
  *cruiseSpeed = p;
  const float d1 = (s + a1 * j * 0.5f) * j;
  phases[0] = {0.0f, j, s, a1, 0.0f};
  phases[1] = {j, k, p, 0.0f, d1};
  phases[2] = {j + k, o, p, a2, d1 + p * k};
  return true;
}

RunTurnInstance::RunTurnInstance(const MoveGroup* g, AnimPlaybackInterface* pose, std::uintptr_t d)
    : data(d), group(g), poseSystem(pose) {
  for (Step& s : steps) s = Step{};
}

float RunTurnInstance::straightCap(float targetMotion) const {
  float cap = MoveGroupMaxSpeed(group, WrapAngle(target.heading - targetMotion));
  return cap < maxSpeed ? cap : maxSpeed;
}

bool RunTurnInstance::Plan(const RunState& s, const RunState& t, float d, float b, float arrivalTime, std::uint8_t f) {
  start = s;
  target = t;
  if (start.speed < 0.1f) start.motionDirection = b;
  distance = d;
  bearing = b;
  flag = f;
  planned = plan(arrivalTime);
  targetSequence = nullptr;
  return planned;
}

float RunTurnInstance::PlanTime(const RunState& s, const RunState& t, float d, float b) {
  return Plan(s, t, d, b, 0.0f, 0) ? plannedDuration : 0.0f;
}

bool RunTurnInstance::PlanToSequence(const RunState& s, const Sequence* sequence, float h, float d, float b,
                                     float arrivalTime) {
  const MoveGroupInstanceData* m = MoveGroupTransitionOf(sequence ? sequence->GetDefaultBranch() : nullptr);
  RunState t = {h, WrapAngle(h + (m ? m->relativeDirection : 0.0f)), m ? m->phase : 0.0f, m ? m->speed : 0.0f};
  bool ok = Plan(s, t, d, b, arrivalTime, 0);
  targetSequence = sequence;
  return ok;
}

float RunTurnInstance::PlanTimeToSequence(const RunState& s, const Sequence* sequence, float h, float d, float b,
                                          float arrivalTime) {
  return PlanToSequence(s, sequence, h, d, b, arrivalTime) ? plannedDuration : 0.0f;
}

bool RunTurnInstance::plan(float arrivalTime) {
  stepCount = 0;
  plannedDuration = totalLength = phaseGain = cruiseSpeed = phaseCorrection = 0.0f;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  float goal[3];
  vecAlong(origin, distance, bearing, goal);
  Step arcA{}, straight{}, arcB{};
  if (distance < 10.0f || (start.speed == 0.0f && target.speed == 0.0f)) {
    fillArc(&arcA, origin, 0.0f, 0, 0.0f, 0.0f, start.speed);
    straight.kind = 0;
    straight.angle = bearing;
    straight.length = distance;
    straight.speed = straightCap(target.motionDirection);
    fillArc(&arcB, goal, 0.0f, 0, 0.0f, 0.0f, target.speed);
  } else {
    const float rs = radiusOf(start.speed);
    const float re = radiusOf(target.speed);
    bool found = false;
    float bestTotal = 0.0f, bestMotion = target.motionDirection;
    for (int candidate = 0; candidate < 4; ++candidate) {
      const int ss = candidate >> 1, es = candidate & 1;
      float motion = target.motionDirection;
      const float startAngle = start.motionDirection + (ss ? 0.25f : -0.25f);
      float cs[3], ce[3];
      vecAlong(origin, rs, startAngle + 0.5f, cs);
      vecAlong(goal, re, motion + (es ? 0.25f : -0.25f) + 0.5f, ce);
      const float dx = ce[0] - cs[0], dz = ce[2] - cs[2];
      const float d = Length2D(dx, dz);
      const float g = ss == es ? rs - re : rs + re;
      if (d < std::fabs(g) || d <= 0.0f) continue;
      // The tangent point's angle on the start circle: the straight leaves it
      // a quarter turn on, along its side's direction of travel.
      const float psi = MATH_atan2Rev(dx, dz);
      float c = g / d;
      c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
      const float alpha = std::acos(c) / kTwoPi;
      const float phi = WrapAngle(ss ? psi + alpha : psi - alpha);
      const float direction = WrapAngle(ss ? phi - 0.25f : phi + 0.25f);
      const float length = std::sqrt(std::fmax(d * d - g * g, 0.0f));
      if (re == 0.0f) motion = direction;
      const float endAngle = motion + (es ? 0.25f : -0.25f);
      Step a{}, s{}, b{};
      fillArc(&a, cs, rs, ss, startAngle, phi, start.speed);
      s.kind = 0;
      vecAlong(cs, rs, phi, s.point);
      s.point[1] = 0.0f;
      s.angle = direction;
      s.length = length;
      s.speed = straightCap(motion);
      fillArc(&b, ce, re, es, ss == es ? phi : WrapAngle(phi + 0.5f), endAngle, target.speed);
      const float total = a.length + s.length + b.length;
      if (!found || total < bestTotal) {
        found = true;
        bestTotal = total;
        bestMotion = motion;
        arcA = a;
        straight = s;
        arcB = b;
      }
    }
    if (!found) return false;
    // The run ends along the straight it chose.
    target.motionDirection = bestMotion;
  }
  straight.phaseCount = 3;
  if (!FitStraightProfile(start.speed, target.speed, straight.speed, straight.length, arrivalTime,
                          arcA.duration + arcB.duration, straight.phases, &cruiseSpeed))
    return false;
  straight.duration = straight.phases[2].startTime + straight.phases[2].duration;
  steps[0] = arcA;
  steps[1] = straight;
  steps[2] = arcB;
  stepCount = 3;
  float time = 0.0f;
  for (int i = 0; i < stepCount; ++i) {
    steps[i].startTime = time;
    time += steps[i].duration;
    totalLength += steps[i].length;
  }
  plannedDuration = time;
  float gain = 0.0f;
  for (int i = 0; i < stepCount; ++i) {
    for (int k = 0; k < steps[i].phaseCount; ++k) {
      const ProfilePhase& p = steps[i].phases[k];
      if (p.acceleration != 0.0f)
        gain += PhaseDelta(group, p.startSpeed, p.startSpeed + p.acceleration * p.duration);
      else
        gain += MoveGroupCycleRate(group, 0.0f, p.startSpeed) * p.duration;
    }
  }
  phaseGain = WrapPhase(gain);
  float c = WrapAngle(target.phase - WrapPhase(start.phase + phaseGain));
  if (c < -0.35f) c += 1.0f;
  phaseCorrection = plannedDuration > 0.0f ? c / plannedDuration : 0.0f;
  return true;
}

bool RunTurnInstance::HasSharpStep() const {
  for (int i = 0; i < stepCount; ++i)
    if (steps[i].kind == 1 && std::fabs(steps[i].turn) > 0.7f) return true;
  return false;
}

void RunTurnInstance::MakeMoveGroupInstance(SequenceInstance** out) const {
  MoveGroupInstance* m =
      NewInstance<MoveGroupInstance>(group, WrapAngle(motionDirection - heading), animationSpeed, phase);
  if (m) m->AddRef();
  *out = m;
}

// --- Playing -------------------------------------------------------------------------------------------

void RunTurnInstance::Start(const float p[3], float) {
  for (int i = 0; i < 3; ++i) {
    runStartPosition[i] = p[i];
    position[i] = p[i];
    offsets[i] = 0.0f;
  }
  elapsed = 0.0f;
  if (!planned) {
    heading = bodyHeading = motionDirection = speed = animationSpeed = phase = 0.0f;
    return;
  }
  phase = start.phase;
  speed = animationSpeed = start.speed;
  motionDirection = start.motionDirection;
  bodyHeading = start.heading;
  heading = bodyHeadingMode == 2 ? motionDirection : bodyHeading;
}

void RunTurnInstance::Advance(float dt) {
  elapsed += dt;
  if (!planned || stepCount == 0) {
    heading = bodyHeading = motionDirection = speed = animationSpeed = phase = 0.0f;
    return;
  }
  int at = 0;
  for (int i = 0; i < stepCount; ++i)
    if (steps[i].startTime <= elapsed) at = i;
  const Step& st = steps[at];
  float local[3] = {0.0f, 0.0f, 0.0f};
  float profileSpeed = st.speed;
  if (st.kind == 1) {
    float f = st.duration > 0.0f ? (elapsed - st.startTime) / st.duration : 1.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    float angle = st.angle + f * st.turn;
    vecAlong(st.point, st.radius, angle, local);
    motionDirection = WrapAngle(st.side ? angle - 0.25f : angle + 0.25f);
  } else {
    float a = elapsed - st.startTime;
    int k = 0;
    for (int i = 0; i < st.phaseCount; ++i)
      if (st.phases[i].startTime <= a) k = i;
    const ProfilePhase& ph = st.phases[k];
    float into = a - ph.startTime;
    if (into > ph.duration) into = ph.duration;
    if (into < 0.0f) into = 0.0f;
    float travelled = ph.startDistance + (ph.startSpeed + ph.acceleration * into * 0.5f) * into;
    vecAlong(st.point, travelled, st.angle, local);
    motionDirection = WrapAngle(st.angle);
    profileSpeed = ph.startSpeed + ph.acceleration * into;
  }
  position[0] = runStartPosition[0] + local[0] + offsets[0];
  position[1] = runStartPosition[1] + offsets[1];
  position[2] = runStartPosition[2] + local[2] + offsets[2];
  if (bodyHeadingMode == 2) {
    bodyHeading = WrapAngle(bodyHeadingFunction ? bodyHeadingFunction(this, data) : motionDirection);
    heading = motionDirection;
  } else if (bodyHeadingMode == 1) {
    float d = WrapAngle(target.heading - start.heading);
    float t = std::fmin(std::fabs(d) / 0.02f, plannedDuration);
    float f = t > 0.0f ? std::fmin(elapsed / t, 1.0f) : 1.0f;
    bodyHeading = WrapAngle(start.heading + f * d);
    heading = bodyHeading;
  } else {
    float h0 = WrapAngle(start.heading - start.motionDirection);
    float c = WrapAngle(WrapAngle(target.heading - target.motionDirection) - h0);
    float t = std::fmin(std::fabs(c) / 0.02f, plannedDuration);
    float f = t > 0.0f ? std::fmin(elapsed / t, 1.0f) : 1.0f;
    bodyHeading = WrapAngle(motionDirection + h0 + f * c);
    heading = bodyHeading;
  }
  speed = animationSpeed = profileSpeed;
  float rate = MoveGroupCycleRate(group, WrapAngle(bodyHeading - motionDirection), speed);
  if (bodyHeadingMode == 2) {
    phase = WrapPhase(phase + rate);
  } else {
    phase = WrapPhase(phase + rate + phaseCorrection);
    float sum = rate + phaseCorrection;
    float factor = sum > 0.0f ? rate / sum : 2.0f;
    factor = factor < 0.5f ? 0.5f : (factor > 2.0f ? 2.0f : factor);
    animationSpeed = speed * factor;
  }
}

void RunTurnInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  if (planned)
    EvaluateMoveGroup(group, motionDirection, node, animationSpeed, phase, WrapAngle(bodyHeading - motionDirection),
                      caches, flags);
  else
    EvaluateMoveGroup(group, 0.0f, node, 0.0f, 0.0f, 0.0f, caches, flags);
}

void RunTurnInstance::GetNext(SequenceInstance** out) {
  *out = nullptr;
  if (targetSequence) {
    ClipInstance* clip = NewInstance<ClipInstance>(targetSequence, 1.0f, 0.0f, false);
    if (clip) clip->AddRef();
    *out = clip;
    return;
  }
  MoveGroupInstance* m =
      NewInstance<MoveGroupInstance>(group, WrapAngle(motionDirection - bodyHeading), animationSpeed, phase);
  if (m) m->AddRef();
  *out = m;
}

float RunTurnInstance::GetBlendOutTime() const {
  return targetSequence ? static_cast<float>(targetSequence->segments[targetSequence->segmentCount - 1].blend) : 0.0f;
}

float RunTurnInstance::GetTimeRemaining() const {
  if (!planned) return 0.0f;
  // Ends within half a tick of the planned duration, or once past it (a run
  // stepped by more than a tick could otherwise step over that window).
  return elapsed >= plannedDuration - 0.5f ? 0.0f : kNeverEnds;
}

void RunTurnInstance::SetPosition(const float p[3]) {
  for (int i = 0; i < 3; ++i) {
    offsets[i] += p[i] - position[i];
    position[i] = p[i];
  }
}

void RunTurnInstance::WriteState(StateCursor* cursor) {
  cursor->Word(GetSequenceId());
  cursor->Float(animationSpeed);
  cursor->Float(phase);
  cursor->Float(bodyHeading);
  cursor->Float(motionDirection);
}

}  // namespace Animation
