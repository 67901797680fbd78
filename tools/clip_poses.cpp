/*
 * Makes the poses that motions are built from: fixed stances, a walking and running cycle, bodies
 * on the ground, and a solver that bends a limb until a hand, foot or forehead meets a point.
 * Joint angles are in radians, while gait phase and travel are in turns. Stances set tilt, hips
 * and knees first and level the feet last, since the ankle depends on the other three. gaitFor
 * turns a speed into the settings that gait plays at a given phase, and reach adjusts an existing
 * pose in place.
 */
#include "tools/clip_poses.h"

#include <cmath>

#include "tools/clip_motion.h"

namespace tools::clips {
namespace {

constexpr float kTwoPi = 2.0f * rig::kPi;
constexpr float kLegLength = 44.0f;  // hip to the sole, nearly straight

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

Pose stand() {
  Pose p;
  for (int s = 0; s < 2; ++s) {
    p.side[s].hip[0] = 0.04f;
    p.side[s].hip[1] = 0.04f;
    p.side[s].knee = 0.08f;
    p.side[s].shoulder[0] = 0.05f;
    p.side[s].shoulder[1] = 0.1f;
    p.side[s].elbow = 0.2f;
  }
  flatFeet(p);
  return p;
}

// The neck bends back against the forward lean of tilt and spine, which keeps the head up. With
// the feet levelled the ankles come to 0.18 + 0.6 - 0.45 = 0.33.
Pose ready() {
  Pose p;
  p.tilt[0] = 0.18f;
  p.spine[0] = 0.1f;
  p.neck[0] = -0.2f;
  for (int s = 0; s < 2; ++s) {
    p.side[s].hip[0] = 0.45f;
    p.side[s].hip[1] = 0.1f;
    p.side[s].knee = 0.6f;
    p.side[s].shoulder[0] = 0.35f;
    p.side[s].shoulder[1] = 0.25f;
    p.side[s].elbow = 0.9f;
  }
  flatFeet(p);
  return p;
}

// crouch runs from 0, nearly upright, to 1, deep; it isn't clamped. The knee goes from 0.35 to
// 0.95 and the levelled ankle from 0.22 to 0.55, within the range flatFeet allows.
Pose keeperSet(float crouch) {
  Pose p;
  p.tilt[0] = 0.12f + 0.18f * crouch;
  p.spine[0] = 0.08f;
  p.neck[0] = -0.15f - 0.2f * crouch;
  for (int s = 0; s < 2; ++s) {
    p.side[s].hip[0] = 0.25f + 0.45f * crouch;
    p.side[s].hip[1] = 0.18f;
    p.side[s].hip[2] = 0.15f;
    p.side[s].knee = 0.35f + 0.6f * crouch;
    p.side[s].shoulder[0] = 0.5f + 0.3f * crouch;
    p.side[s].shoulder[1] = 0.45f;
    p.side[s].elbow = 0.7f;
    p.side[s].wrist = -0.3f;
  }
  flatFeet(p);
  return p;
}

// Changes the arms alone, so the ankles that stand() levelled still fit.
Pose keeperHold() {
  Pose p = stand();
  for (int s = 0; s < 2; ++s) {
    p.side[s].shoulder[0] = 0.55f;
    p.side[s].shoulder[1] = -0.15f;
    p.side[s].shoulder[2] = -0.3f;
    p.side[s].elbow = 1.75f;
    p.side[s].wrist = 0.2f;
  }
  return p;
}

// Cancels the pitch that tilt, hip and knee pass down to the foot, within what an ankle can bend.
// Call it again after changing one of those three; it overwrites the ankles, so any extra ankle
// angle must be added afterwards. Sideways tilt is not taken into account.
void flatFeet(Pose& p) {
  for (int s = 0; s < 2; ++s) {
    rig::Limbs& l = p.side[s];
    l.ankle = clampf(p.tilt[0] + l.knee - l.hip[0], -0.8f, 0.9f);
  }
}

void armsUp(Pose& p, float spread) {
  for (int s = 0; s < 2; ++s) {
    p.side[s].shoulder[0] = 2.9f;
    p.side[s].shoulder[1] = spread;
    p.side[s].shoulder[2] = 0.0f;
    p.side[s].elbow = 0.15f;
    p.side[s].clavicle[0] = 0.25f;
  }
}

// elevation is measured from straight down, so 0 hangs and half of pi points level. side runs from
// -1 to 1, a quarter turn either way, with positive values to the right. Elevation of half pi with
// side 0 gives a flex of half pi and no sideways swing.
void armsReach(Pose& p, float elevation, float side) {
  const float alpha = clampf(side, -1.0f, 1.0f) * 0.5f * rig::kPi;
  // The direction in the chest's frame F (x down, y forward, z left).
  const float dx = std::cos(elevation), dy = std::sin(elevation) * std::cos(alpha);
  const float dz = -std::sin(elevation) * std::sin(alpha);
  // Rounding can push the product just past 1, where asin would give NaN, hence the clamp.
  const float theta = std::asin(clampf(-dz, -1.0f, 1.0f));
  const float flex = std::atan2(dy, dx);
  for (int s = 0; s < 2; ++s) {
    // The sideways angle opens each arm away from the body, so one direction needs opposite signs
    // on the two arms.
    const float sigma = s == rig::kLeft ? 1.0f : -1.0f;
    // Each arm leans a little toward the other so that the hands meet.
    p.side[s].shoulder[0] = flex;
    p.side[s].shoulder[1] = -sigma * theta - 0.12f;
    p.side[s].shoulder[2] = 0.0f;
    p.side[s].elbow = 0.2f;
    p.side[s].wrist = -0.2f;
  }
}

// One cycle runs over phase 0 to 1. At phase 0 going forward the left leg is furthest ahead and
// the right furthest back, with the arms the other way round. The spine twists with the stride and
// the head turns back by the same amount.
Pose gait(const Gait& g, float phase) {
  Pose p;
  const float c = std::cos(kTwoPi * phase), s = std::sin(kTwoPi * phase);
  const float dir = g.backward ? -1.0f : 1.0f;
  p.tilt[0] = g.lean;
  p.spine[2] = 0.12f * g.arms * c;
  p.head[2] = -0.12f * g.arms * c;
  p.neck[0] = -0.5f * g.lean;
  // A leg swings while its hip moves in the direction of travel. Going forward the left hip
  // follows the cosine, so it advances while the sine is negative, peaking at phase 0.75; backward
  // the signs swap.
  const float swingL = g.backward ? std::fmax(0.0f, s) : std::fmax(0.0f, -s);
  const float swingR = g.backward ? std::fmax(0.0f, -s) : std::fmax(0.0f, s);
  rig::Limbs& l = p.side[rig::kLeft];
  rig::Limbs& r = p.side[rig::kRight];
  if (g.side == 0.0f) {
    l.hip[0] = 0.05f + dir * g.stride * c;
    r.hip[0] = 0.05f - dir * g.stride * c;
    l.hip[1] = r.hip[1] = 0.04f;
  } else {
    // A shuffle: the leading leg steps out, the other closes to it.
    const float lead = g.side > 0.0f ? 1.0f : -1.0f;
    l.hip[0] = r.hip[0] = 0.25f;
    l.hip[1] = 0.06f + g.stride * std::fmax(0.0f, -lead * c);
    r.hip[1] = 0.06f + g.stride * std::fmax(0.0f, lead * c);
    // Set before flatFeet below so that the ankles allow for the extra lean.
    p.tilt[0] = g.lean + 0.1f;
  }
  // Squaring the swing lets the knee bend start and end smoothly; in stance it stays at the base
  // bend.
  l.knee = g.knee + g.swingKnee * swingL * swingL;
  r.knee = g.knee + g.swingKnee * swingR * swingR;
  l.shoulder[0] = -g.arms * c * dir;
  r.shoulder[0] = g.arms * c * dir;
  l.shoulder[1] = r.shoulder[1] = 0.12f;
  l.elbow = r.elbow = g.elbow;
  flatFeet(p);
  // These come after flatFeet, which would overwrite them.
  l.ankle += 0.25f * swingL;
  r.ankle += 0.25f * swingR;
  // Peaks twice a cycle, at phases 0.25 and 0.75, and is 0 for the half of the cycle around 0 and
  // 0.5, when the legs are furthest apart.
  const float f = std::fmax(0.0f, std::cos(2.0f * kTwoPi * (phase - 0.25f)));
  p.lift = g.flight * f * f;
  return p;
}

// travel is in turns relative to the body. Only values within 0.01 of a quarter turn to either
// side give a shuffle, beyond 0.375 the gait runs backward, and the rest use the forward stride.
Gait gaitFor(float speed, float travel) {
  Gait g;
  const float v = std::fabs(speed);
  const bool side = std::fabs(std::fabs(travel) - 0.25f) < 0.01f;
  g.backward = std::fabs(travel) > 0.375f;
  if (side) g.side = travel > 0.0f ? 1.0f : -1.0f;
  // Cycle length: long and slow for a walk, short and quick for a sprint.
  g.period = v < 0.05f ? 32.0f : clampf(44.0f - 2.6f * v, 20.0f, 40.0f);
  // Each foot is on the ground for about half the cycle and must move back
  // under the body by the distance travelled meanwhile.
  const float perStance = v * g.period * 0.5f;
  // Half the step over the leg length is the sine of the hip angle. At speed 2 the period is 38.8
  // and a stance covers 38.8 units, so 38.8 / 88 = 0.44 gives a stride of 0.46. The inner clamp
  // keeps asin within its domain at high speeds.
  g.stride = clampf(std::asin(clampf(perStance / (2.0f * kLegLength), 0.0f, 0.9f)), 0.0f, side ? 0.45f : 0.7f);
  if (side) g.stride = clampf(perStance / (2.0f * kLegLength), 0.0f, 0.45f);
  g.knee = 0.15f + 0.04f * v;
  g.swingKnee = 0.4f + 0.16f * v;
  g.arms = clampf(0.15f + 0.09f * v, 0.1f, 0.95f);
  g.elbow = clampf(0.25f + 0.16f * v, 0.25f, 1.6f);
  g.lean = g.backward ? -0.02f : 0.02f + 0.018f * v;
  // There is no airborne phase up to 4.5; from there the height grows with speed, 1.6 at 6.5.
  g.flight = v > 4.5f ? 0.8f * (v - 4.5f) : 0.0f;
  return g;
}

// Starts from stand() and doesn't level the feet again, so a case that leaves the ankles alone
// keeps their small standing angle. Fields a case doesn't set stay as in the stance.
Pose lying(Lying how) {
  Pose p = stand();
  switch (how) {
    case Lying::kFront:
      p.tilt[0] = 1.5f;
      p.neck[0] = -0.6f;
      for (auto& l : p.side) {
        l.shoulder[0] = 1.9f;
        l.shoulder[1] = 0.4f;
        l.elbow = 1.6f;
        l.ankle = -0.6f;
      }
      break;
    case Lying::kBack:
      p.tilt[0] = -1.5f;
      p.neck[0] = 0.4f;
      for (auto& l : p.side) {
        l.shoulder[1] = 0.35f;
        l.elbow = 0.4f;
        l.hip[0] = 0.2f;
        l.knee = 0.4f;
      }
      break;
    case Lying::kLeftSide:
    case Lying::kRightSide: {
      const bool left = how == Lying::kLeftSide;
      // The sign of the tilt picks the side the body lies on, and the neck bends the other way.
      // The upper leg is drawn up further than the lower one.
      p.tilt[1] = left ? -1.45f : 1.45f;
      p.neck[1] = left ? 0.3f : -0.3f;
      rig::Limbs& top = p.side[left ? rig::kRight : rig::kLeft];
      rig::Limbs& under = p.side[left ? rig::kLeft : rig::kRight];
      top.hip[0] = 0.5f;
      top.knee = 0.7f;
      under.hip[0] = 0.1f;
      under.knee = 0.3f;
      under.shoulder[0] = 1.6f;
      under.shoulder[1] = 0.8f;
      under.elbow = 1.0f;
      top.shoulder[0] = 0.6f;
      top.elbow = 1.2f;
      break;
    }
    case Lying::kAllFours:
      p.tilt[0] = 1.45f;
      p.neck[0] = -1.0f;
      for (auto& l : p.side) {
        // Hips and shoulders bend by as much as the trunk is tilted, which brings thighs and arms
        // back to vertical under it.
        l.hip[0] = 1.45f;
        l.knee = 1.55f;
        l.ankle = -0.5f;
        l.shoulder[0] = 1.45f;
        l.shoulder[1] = 0.1f;
        l.elbow = 0.1f;
        l.wrist = -1.2f;
      }
      break;
    case Lying::kKneeling:
      p.tilt[0] = 0.1f;
      for (auto& l : p.side) {
        l.hip[0] = 0.1f;
        l.knee = 1.6f;
        l.ankle = -0.6f;
      }
      break;
    case Lying::kSitting:
      p.tilt[0] = -0.35f;
      for (auto& l : p.side) {
        l.hip[0] = 1.5f;
        l.knee = 0.5f;
        l.shoulder[0] = -0.6f;
        l.elbow = 0.2f;
      }
      break;
  }
  return p;
}

// --- Reaching -------------------------------------------------------------------------------

void effectorOf(const Pose& p, Effector e, float out[3]) {
  rig::Frame f;
  f.pose = p;
  rig::Joints j;
  rig::evaluate(rig::toKeyAt(f, p.pelvis[1]), &j);
  switch (e) {
    case Effector::kPalmLeft: rig::palm(j, rig::kLeft, out); break;
    case Effector::kPalmRight: rig::palm(j, rig::kRight, out); break;
    case Effector::kHands: handsCentre(j, out); break;
    case Effector::kInstepLeft: rig::instep(j, rig::kLeft, out); break;
    case Effector::kInstepRight: rig::instep(j, rig::kRight, out); break;
    case Effector::kToeLeft: rig::soleTip(j, rig::kLeft, out); break;
    case Effector::kToeRight: rig::soleTip(j, rig::kRight, out); break;
    case Effector::kForehead: rig::forehead(j, out); break;
  }
}

// Bends the few joints that move the effector until it comes within about 0.1 of the target, in at
// most 40 tries. p is changed in place and keeps the best pose found even when the target is out
// of reach, so the caller has to judge the returned distance.
float reach(Pose& p, Effector e, const float target[3]) {
  // The joints each effector moves.
  std::vector<float*> q;
  auto arm = [&](int s) {
    q.push_back(&p.side[s].shoulder[0]);
    q.push_back(&p.side[s].shoulder[1]);
    q.push_back(&p.side[s].elbow);
  };
  auto leg = [&](int s) {
    q.push_back(&p.side[s].hip[0]);
    q.push_back(&p.side[s].hip[1]);
    q.push_back(&p.side[s].knee);
  };
  switch (e) {
    case Effector::kPalmLeft: arm(rig::kLeft); break;
    case Effector::kPalmRight: arm(rig::kRight); break;
    case Effector::kHands:
      arm(rig::kLeft);
      arm(rig::kRight);
      q.push_back(&p.chest[0]);
      break;
    case Effector::kInstepLeft:
    case Effector::kToeLeft: leg(rig::kLeft); break;
    case Effector::kInstepRight:
    case Effector::kToeRight: leg(rig::kRight); break;
    case Effector::kForehead:
      q.push_back(&p.neck[0]);
      q.push_back(&p.chest[0]);
      q.push_back(&p.chest[1]);
      break;
  }
  // Damped least squares on the effector's miss; both hands also keep a
  // ball's width apart.
  auto miss = [&](float r[4]) {
    float at[3];
    effectorOf(p, e, at);
    for (int i = 0; i < 3; ++i) r[i] = at[i] - target[i];
    // The fourth value is the gap between the palms less the ball's diameter. It stays 0 for the
    // other effectors and so has no pull on them.
    r[3] = 0.0f;
    if (e == Effector::kHands) {
      float a[3], b[3];
      effectorOf(p, Effector::kPalmLeft, a);
      effectorOf(p, Effector::kPalmRight, b);
      r[3] = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2])) -
             2.0f * rig::kBallRadius;
    }
  };
  const std::size_t n = q.size();
  float r[4];
  miss(r);
  // The damping: large values give short, cautious steps and small ones nearly full steps. It
  // halves after a step that helps and grows fourfold after one that doesn't.
  float lambda = 10.0f;
  for (int iter = 0; iter < 40; ++iter) {
    const float err = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    if (err < 0.01f) break;
    // Estimates how each joint moves the miss by nudging it 0.001 and measuring again; the joint
    // is put back before the next. Each joint has four values in a row.
    std::vector<float> jac(n * 4);
    for (std::size_t k = 0; k < n; ++k) {
      const float keep = *q[k];
      *q[k] = keep + 1e-3f;
      float r2[4];
      miss(r2);
      *q[k] = keep;
      for (int i = 0; i < 4; ++i) jac[k * 4 + static_cast<std::size_t>(i)] = (r2[i] - r[i]) / 1e-3f;
    }
    // (J^T J + lambda I) dq = -J^T r, solved by a few Gauss-Seidel sweeps.
    std::vector<float> a(n * n), b(n), dq(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < n; ++k) {
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c) sum += jac[i * 4 + static_cast<std::size_t>(c)] * jac[k * 4 + static_cast<std::size_t>(c)];
        // The damping on the diagonal keeps it above zero, so the division in the sweeps holds
        // even for a joint that doesn't move the effector; such a joint gets a step of 0.
        a[i * n + k] = sum + (i == k ? lambda : 0.0f);
      }
      float sum = 0.0f;
      for (int c = 0; c < 4; ++c) sum += jac[i * 4 + static_cast<std::size_t>(c)] * r[c];
      b[i] = -sum;
    }
    for (int sweep = 0; sweep < 30; ++sweep)
      for (std::size_t i = 0; i < n; ++i) {
        float sum = b[i];
        for (std::size_t k = 0; k < n; ++k)
          if (k != i) sum -= a[i * n + k] * dq[k];
        dq[i] = sum / a[i * n + i];
      }
    // Remembers the joints before the step, which is limited to 0.4 radians a try because the
    // estimate holds only close to the current pose.
    std::vector<float> keep(n);
    for (std::size_t k = 0; k < n; ++k) {
      keep[k] = *q[k];
      *q[k] += clampf(dq[k], -0.4f, 0.4f);
    }
    // Joints stay within what a body does.
    for (int s = 0; s < 2; ++s) {
      // Applies to both sides, including limbs the effector doesn't use, so a pose that arrives
      // outside these limits can be altered there as well. Hips, neck and chest have no limit
      // here.
      p.side[s].elbow = clampf(p.side[s].elbow, 0.0f, 2.5f);
      p.side[s].knee = clampf(p.side[s].knee, 0.0f, 2.4f);
      p.side[s].shoulder[1] = clampf(p.side[s].shoulder[1], -0.9f, 2.9f);
    }
    float r2[4];
    miss(r2);
    const float err2 = r2[0] * r2[0] + r2[1] * r2[1] + r2[2] * r2[2] + r2[3] * r2[3];
    if (err2 < err) {
      std::copy(r2, r2 + 4, r);
      lambda = std::fmax(lambda * 0.5f, 1e-3f);
    } else {
      // A step that doesn't reduce the miss is undone, and r still describes the restored joints,
      // so the next try starts from the same place with more damping.
      for (std::size_t k = 0; k < n; ++k) *q[k] = keep[k];
      lambda *= 4.0f;
    }
  }
  // Leaves out the palm gap, so for both hands a small result tells where their midpoint is and
  // not how far apart they are.
  return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

}  // namespace tools::clips
