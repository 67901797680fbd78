// The transition layer (cut, smoothing, follow with cross-fades, free-kick
// swing, hand-held shake), the near-plane limit and the shake itself.
#include <algorithm>
#include <cmath>

#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/mathutil.h"
#include "present/camera_core.h"
#include "actions/tackle.h"
#include "match/controller.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_taker.h"
#include "anim/seq_bank.h"

namespace {

// Index of this layer in both CameraState::changed and CameraState::layers.
enum { kTransition = 3 };

void clearBlend(CamBlend* b) { *b = CamBlend{}; }

// The nine followed values: eye, target, near, far, field of view.
void toNine(const CameraView& c, float v[9]) {
  // The order here must match fromNine. Roll is not among the nine, so follow sets it to zero
  // itself.
  for (int i = 0; i < 3; ++i) {
    v[i] = c.eye[i];
    v[3 + i] = c.target[i];
  }
  v[6] = c.nearPlane;
  v[7] = c.farPlane;
  v[8] = c.fov;
}
void fromNine(const float v[9], CameraView* c) {
  for (int i = 0; i < 3; ++i) {
    c->eye[i] = v[i];
    c->target[i] = v[3 + i];
  }
  c->nearPlane = v[6];
  c->farPlane = v[7];
  c->fov = v[8];
}

// x = a * u + x * (1 - u) over eye, target, field of view, roll, near, far.
void mixInto(CameraView* x, const CameraView& a, float u) {
  for (int i = 0; i < 3; ++i) {
    x->eye[i] = a.eye[i] * u + x->eye[i] * (1 - u);
    x->target[i] = a.target[i] * u + x->target[i] * (1 - u);
  }
  x->fov = a.fov * u + x->fov * (1 - u);
  x->roll = a.roll * u + x->roll * (1 - u);
  x->nearPlane = a.nearPlane * u + x->nearPlane * (1 - u);
  x->farPlane = a.farPlane * u + x->farPlane * (1 - u);
}

// Weight of the blend's start camera, falling from 1 to 0 as remaining runs down. Without linear
// it is eased at both ends: 0.25 becomes (3 - 0.5) * 0.0625 = 0.156. The division holds because
// remaining starts equal to duration and follow calls this only while remaining is above zero.
float shapeOf(const CamBlend& b) {
  float u = b.remaining / b.duration;
  if (!b.linear) u = (3 - 2 * u) * u * u;
  return u;
}

// Builds the wanted view x from the shot and any running blend, then lets the filter state in
// CamFollow chase it, so the output trails x instead of copying it.
void follow(CameraView* out) {
  CameraState& s = CAM_state();
  CamFollow& f = s.follow;
  const float step = s.delta * f.rate;
  if (f.rate < 10.0f) f.rate += 0.05f;
  CameraView x = s.shotCamera;
  if (s.blendA.remaining > 0.0f) {
    CamBlend& b = s.blendA;
    const float u = shapeOf(b);
    if (u < 1.0f) {
      mixInto(&x, b.start, u);
      s.kValue = static_cast<std::int32_t>(static_cast<float>(b.startK) * u + static_cast<float>(s.kValue) * (1 - u));
      CAM_computeAngles(&x);
    } else {
      x = b.start;
    }
    // Done after mixing, because the limit depends on where the blended eye ended up.
    CAM_limitNearPlane(&x);
    // Lowered after use, so the first call sees a weight of 1 and shows the start camera whole.
    b.remaining -= s.delta;
  } else if (s.blendB.remaining > 0.0f) {
    CamBlend& b = s.blendB;
    const float u = shapeOf(b);
    // Computed on the first call, when the shot's eye is known, and then kept. Each leg gets time
    // in proportion to its ground distance: with d1 = 30 and d2 = 10 the split is 0.75, so start
    // to middle takes the first quarter.
    if (!b.splitComputed) {
      const float d1 = std::hypot(b.middle.eye[0] - x.eye[0], b.middle.eye[2] - x.eye[2]);
      const float d2 = std::hypot(b.start.eye[0] - b.middle.eye[0], b.start.eye[2] - b.middle.eye[2]);
      // Coinciding eyes leave no distance to split: halfway.
      b.split = d1 + d2 > 0.0f ? d1 / (d1 + d2) : 0.5f;
      b.splitComputed = true;
    }
    if (u < 1.0f) {
      const float k = b.split;
      float kk;
      // Second leg, middle to shot: u = 0.3 with k = 0.75 gives 40% middle. A split of 0 never
      // gets here, so u / k is defined.
      if (u < k) {
        const float w = u / k;
        mixInto(&x, b.middle, w);
        kk = static_cast<float>(s.kValue);
      } else {
        // First leg, start to middle: u = 0.9 with k = 0.75 gives 60% start. A split of 1 cannot
        // reach this division, since u is below 1.
        const float w = (u - k) / (1 - k);
        CameraView m = b.middle;
        mixInto(&m, b.start, w);
        x = m;
        kk = static_cast<float>(b.startK) * w + static_cast<float>(s.kValue) * (1 - w);
      }
      s.kValue = static_cast<std::int32_t>(kk);
      CAM_computeAngles(&x);
    } else {
      x = b.start;
    }
    CAM_limitNearPlane(&x);
    b.remaining -= s.delta;
  }
  float X[9];
  toNine(x, X);
  // A new transition puts the filter at rest on the wanted view, so no motion from the previous
  // one leaks in.
  if (s.changed[kTransition]) {
    for (int i = 0; i < 9; ++i) {
      f.d[i] = 0;
      f.y[i] = X[i];
      f.p[i] = X[i];
      f.v[i] = 0;
    }
  } else if (step > 0.0f) {
    for (int i = 0; i < 9; ++i) {
      // Needs a non-zero step; a zero step leaves positions and the previous input as they are.
      f.d[i] = (X[i] - f.p[i]) * (-1.0f / step);
      f.p[i] = X[i];
      const float e = X[i] - f.y[i];
      // Coefficients of a cubic that leaves y with slope v and would reach X with slope d after
      // one unit of scaled time; only step of it is travelled. From rest with e = 10, d = 0 and
      // step = 0.2, y moves 1.04.
      const float a = 3 * e - f.d[i] - 2 * f.v[i];
      const float bb = (f.v[i] + f.d[i] - 2 * e) * step;
      f.y[i] += ((a + bb) * step + f.v[i]) * step;
      f.v[i] += (3 * bb + 2 * a) * step;
    }
  }
  // Damping per call, not scaled by elapsed time.
  for (float& v : f.v) v *= 0.9f;
  *out = x;
  fromNine(f.y, out);
  out->roll = 0;
  CAM_computeAngles(out);
}

// Eases an angle towards the taker's aim, then turns follow's result about boundsPoint by it. The
// turn is applied to the output only, so it does not build up in the filter.
void swing(CameraView* out) {
  CameraState& s = CAM_state();
  float phi = 0.0f;
  const PlayerRecord* taker = CAM_setPieceTaker();
  if (taker) {
    if (s.situation == 22) {
      // The last target found is kept when a later call returns none; CAM_setTransition clears it.
      if (PlayerRecord* t = SETPLAY_getTaskTarget()) s.swingTarget = t;
      if (!s.swingTarget) {
        std::int32_t first = 0, second = 0;
        if (taker->controller) {
          CONTROLLER_getStick(taker->controller, &first, &second);
          phi = -static_cast<float>(second) * 0.0078125f * 0.07853982f;
        }
      } else {
        // Reads the view passed in, before follow overwrites it below.
        const Vec3 eye{out->eye[0], out->eye[1], out->eye[2]};
        const Vec3 tgt{out->target[0], out->target[1], out->target[2]};
        const float* sp = PLAYER_getPosition(s.swingTarget);
        const Vec3 st{sp[0], sp[1], sp[2]};
        float d, h1, h2;
        MATH_vec2DiffDistHeading(&eye, &tgt, &d, &h1);
        MATH_vec2DiffDistHeading(&eye, &st, &d, &h2);
        phi = Animation::WrapAngle(h2 - h1) * 3.14159f;
      }
    } else {
      phi = Animation::WrapAngle(SETPLAY_getTakerAimHeading(taker) - s.swingReference);
    }
  }
  // Closes 4% of the gap per call: towards 1 it goes 0, 0.04, 0.0784. With no taker phi is 0 and
  // the swing fades out.
  s.swingOffset += (phi - s.swingOffset) * 0.04f;
  follow(out);
  const Vec3 b{s.boundsPoint[0], s.boundsPoint[1], s.boundsPoint[2]};
  // Eye and target turn by the same angle and keep their heights.
  for (float* p : {out->eye, out->target}) {
    const Vec3 q{p[0], p[1], p[2]};
    float d, h;
    MATH_vec2DiffDistHeading(&b, &q, &d, &h);
    Vec3 r;
    MATH_pointAlongHeading(&b, d, h + s.swingOffset, &r);
    p[0] = r.x;
    p[2] = r.z;
  }
  CAM_computeAngles(out);
}

}  // namespace

// Starts a transition: how 2 blends from the current output, 3 does so through a middle shot, any
// other value cuts. The filter restart and blend clearing come first, so they apply even to a
// repeated request.
void CAM_setTransition(std::int32_t how, std::int32_t mode, CamArg a1, CamArg a2) {
  CameraState& s = CAM_state();
  s.changed[kTransition] = true;
  if (mode == 1) {
    // A percentage: 25 gives 0.25, 150 is held at 1, and 0 selects 0.1.
    s.smoothFactor = a1 == 0 ? 0.1f : std::clamp(static_cast<float>(a1) * 0.01f, 0.001f, 1.0f);
  }
  if (mode == 3) s.transitionStart = s.clock;
  if (mode == 3 || mode == 4) {
    s.swingOffset = 0;
    s.swingReference = 0;
    s.swingTarget = nullptr;
    if (const PlayerRecord* taker = CAM_setPieceTaker()) s.swingReference = SETPLAY_getTakerAimHeading(taker);
  }
  if (mode >= 2 && mode <= 4) s.follow.rate = 10.0f;
  clearBlend(&s.blendA);
  clearBlend(&s.blendB);
  CamLayer& l = s.layers[kTransition];
  if (how == 1) {
    // A repeated request raises no cut event.
    if (l.mode == mode && l.arg1 == a1 && l.arg2 == a2) return;
    l = {mode, a1, a2};
    s.cutPending = true;
    return;
  }
  l = {mode, a1, a2};
  if (how == 2) {
    CamBlend& b = s.blendA;
    // Given in tenths: 50 lasts 5.0 in the units of delta.
    b.duration = static_cast<float>(s.params[1]) * 0.1f;
    b.remaining = b.duration;
    b.linear = static_cast<std::int32_t>(s.params[2]);
    b.start = s.outputCamera;
    b.startK = CHOREO_getKValue();
    return;
  }
  if (how == 3) {
    CamBlend& b = s.blendB;
    b.duration = static_cast<float>(s.params[4]) * 0.1f;
    b.remaining = b.duration;
    b.linear = static_cast<std::int32_t>(s.params[5]);
    b.start = s.outputCamera;
    b.startK = CHOREO_getKValue();
    b.split = 0.5f;
    b.splitComputed = false;
    // Evaluated once, so the middle view stays fixed during the blend.
    CAM_evaluateShot(4, &b.middle, s.params[3], 0);
    return;
  }
  s.cutPending = true;
}

void CAM_evaluateTransition(std::int32_t mode, CameraView* out, CamArg a1, CamArg a2) {
  CameraState& s = CAM_state();
  const CameraView& shot = s.shotCamera;
  switch (mode) {
    case 1:
      if (s.changed[kTransition]) {
        s.smoothed = shot;
      } else {
        CameraView x = s.smoothed;
        // Applied per call: at 0.25, a value of 100 heading for 200 goes to 125, then 143.75.
        const float f = s.smoothFactor;
        CameraView m = shot;
        // smoothed = f * shot + (1 - f) * smoothed
        mixInto(&x, m, f);
        s.smoothed = x;
        CAM_computeAngles(&s.smoothed);
      }
      *out = s.smoothed;
      break;
    case 2: follow(out); break;
    case 3:
      follow(out);
      if (s.clock - s.transitionStart >= static_cast<float>(a1) / 60.0f) {
        // The parameters a how-2 blend reads, set before the situation changes: duration 5.0,
        // eased.
        s.params[1] = 50;
        s.params[2] = 0;
        CAM_setSituation(static_cast<std::int32_t>(a2), 2);
      }
      break;
    case 4: swing(out); break;
    case 5:
      *out = shot;
      if (s.params[15] != 0) {
        CAM_applyShake(out, s.params[16] != 0, static_cast<float>(s.params[17]));
        // The restart request is used up by one call.
        s.params[16] = 0;
      }
      break;
    default: *out = shot; break;
  }
  if (s.cutPending) {
    MATCHEVENT_broadcast(CAM_EVENT_CUT);
    s.cutPending = false;
  }
}

// For eyes up to 160 high, keeps the near plane no farther than the ground distance to the pitch
// rectangle widened by 160, and never under 5. An eye 300 outside one sideline is limited to 140;
// one inside the margin gets 5.
void CAM_limitNearPlane(CameraView* c) {
  if (c->eye[1] > 160.0f) return;
  const float dx = std::max(std::fabs(c->eye[0]) - (g_pitch.halfWidth + 160.0f), 0.0f);
  const float dz = std::max(std::fabs(c->eye[2]) - (g_pitch.halfLength + 160.0f), 0.0f);
  c->nearPlane = std::max(std::min(c->nearPlane, std::sqrt(dx * dx + dz * dz)), 5.0f);
}

void CAM_applyShake(CameraView* c, bool restart, float strength) {
  CameraState& st = CAM_state();
  // Each draw advances the generator, so the number and order of draws matter.
  auto r = [](std::uint32_t n) { return static_cast<float>(MATH_simRandom() % n); };
  if (restart) {
    for (CamShakeAxis& a : st.shake) {
      // Forces a new segment below, where the fresh ampTo becomes its starting amplitude.
      a.counter = -1;
      a.ampTo = r(2000) * 0.001f - 1.0f;
    }
  }
  // Scales with field of view: strength 10 at 40 gives 2.
  const float s = strength * st.shotCamera.fov * 0.005f;
  const float dx = c->eye[0] - c->target[0], dy = c->eye[1] - c->target[1], dz = c->eye[2] - c->target[2];
  const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  for (int axis = 0; axis < 2; ++axis) {
    CamShakeAxis& a = st.shake[axis];
    if (a.counter <= 0) {
      // A segment lasts 10 to 109 counts, so the division by period is defined.
      a.period = r(100) + 10;
      a.counter = a.period;
      a.rateFrom = r(1000) * 0.00015f;
      a.rateTo = r(1000) * a.rateFrom * 0.001f;
      // Starting from the old end amplitude keeps the shake continuous across segments.
      a.ampFrom = a.ampTo;
      a.ampTo = r(2000) * 0.001f - 1.0f;
    } else {
      a.counter -= 1;
    }
    const float k = (a.period - a.counter) / a.period;
    a.phase += a.rateFrom + k * (a.rateTo - a.rateFrom);
    const float v = std::sin(a.phase) * (a.ampFrom + k * (a.ampTo - a.ampFrom)) * s;
    if (axis == 0)
      c->heading += v;
    else
      c->pitch += v;
  }
  // Puts the target back at its earlier distance along the shaken angles.
  CAM_placeTarget(c, dist);
}
