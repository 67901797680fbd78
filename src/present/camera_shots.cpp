// The shot layer: presets at the bounds point, their side and half blends,
// timed blends, the replay angles, the free camera, the throw-in camera, the
// stadium pan, and the user's height and zoom in open play.
#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/match.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/camera_presets.h"
#include "present/crowd_excite.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "actions/tackle.h"
#include "match/controller.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "scene/core/sgr.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_taker.h"

namespace {

// Indices into the state's per-layer arrays.
enum { kShot = 2, kTransition = 3 };
constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180.0f;

// The argument carries the address of the name and not a copy, so the string must stay alive as
// long as the layer that holds it.
const char* nameOf(CamArg a) { return reinterpret_cast<const char*>(a); }

// Returns by value because CAM_evaluatePreset reuses one shared view; blending two presets depends
// on these copies. An unknown name yields whatever view was evaluated last.
CameraView presetAt(CamArg name, const float at[3]) { return *CAM_evaluatePreset(CAM_findPreset(nameOf(name)), at); }
std::int32_t kOf(CamArg name) { return CAM_getPresetKValue(CAM_findPreset(nameOf(name))); }

// The weight w belongs to c1: eyes at 100 and 200 with w = 0.25 give 175. Heading and pitch are
// recomputed from the blended points, since averaging angles goes wrong where they wrap around.
void blend(CameraView* out, const CameraView& c1, const CameraView& c2, float w) {
  for (int i = 0; i < 3; ++i) {
    out->eye[i] = c1.eye[i] * w + c2.eye[i] * (1 - w);
    out->target[i] = c1.target[i] * w + c2.target[i] * (1 - w);
  }
  out->fov = c1.fov * w + c2.fov * (1 - w);
  out->roll = c1.roll * w + c2.roll * (1 - w);
  out->nearPlane = c1.nearPlane * w + c2.nearPlane * (1 - w);
  out->farPlane = c1.farPlane * w + c2.farPlane * (1 - w);
  CAM_computeAngles(out);
}

// Reflects the view across the z = 0 plane. A reflection reverses the sense of rotation, so roll
// changes sign as well.
void mirrored(CameraView* c) {
  c->eye[2] = -c->eye[2];
  c->target[2] = -c->target[2];
  c->roll = -c->roll;
  CAM_computeAngles(c);
}
// Turns the view by 180 degrees about the vertical axis. This is a rotation and not a reflection,
// so roll keeps its sign.
void halfTurned(CameraView* c) {
  c->eye[0] = -c->eye[0];
  c->eye[2] = -c->eye[2];
  c->target[0] = -c->target[0];
  c->target[2] = -c->target[2];
  CAM_computeAngles(c);
}

// Leaves the clip planes alone; they hold the defaults that CAM_evaluateShot writes before the
// mode runs.
void fixed(CameraView* out, float ex, float ey, float ez, float tx, float ty, float tz, float fovDeg) {
  out->eye[0] = ex;
  out->eye[1] = ey;
  out->eye[2] = ez;
  out->target[0] = tx;
  out->target[1] = ty;
  out->target[2] = tz;
  out->fov = fovDeg * kDeg;
  out->roll = 0;
  CAM_computeAngles(out);
}

// The direction word of the side that has the ball (live or in the replay frame).
std::int32_t sideWordNow() {
  CameraState& s = CAM_state();
  if (CAM_replaying()) {
    // At a frame blend of 65536 or more, the flags come from frame 1 instead of frame 0.
    const std::uint32_t flags = REP_getFrameFlags(REP_getFrameBlend() >= 65536 ? 1 : 0);
    if ((flags & (1u << 22)) != 0) {
      // Bit 22 says that the frame names a side, and bit 25 then selects team 0 when set, team 1
      // when clear.
      const int side = (flags & (1u << 25)) != 0 ? 0 : 1;
      return g_teams[side].direction;
    }
    return s.sideWord;
  }
  const PlayerRecord* p = g_ball.owner ? g_ball.owner : g_ball.controllingPlayer;
  // With nobody on the ball the last known direction stands, so a loose ball does not swing the
  // camera.
  return p && p->team ? p->team->direction : s.sideWord;
}

// A side weight steps toward its end, or snaps there when the shot was just set.
void stepWeight(float* w, bool up, CamArg param) {
  if (CAM_state().changed[kShot]) {
    *w = up ? 1.0f : 0.0f;
    return;
  }
  // The parameter is in thousandths per evaluation, not per unit of time: 50 moves the weight by
  // 0.05, so a full change of side takes 20 evaluations.
  const float step = static_cast<float>(param) * 0.001f;
  *w = up ? std::min(*w + step, 1.0f) : std::max(*w - step, 0.0f);
}

float replayEnd() { return REPLAYSCRIPT_getDirectionWord() != 0 ? 1.0f : -1.0f; }

bool fovRuleApplies() {
  const std::int32_t t = CAM_state().type;
  return g_matchState.phase == 1 && t != 1 && t != 5 && t != 7 && t != 8;
}

// Holds preset p for a delay, then eases over to preset a. Delay and length come from params 6 and
// 7 in tenths of a clock unit, counted from the start time that CAM_setShot stores.
void mode10(CameraView* out, CamArg p, CamArg a, const float b[3]) {
  CameraState& s = CAM_state();
  const float t = s.clock - s.shotStartTime;
  const float d = static_cast<float>(s.params[6]) * 0.1f, T = static_cast<float>(s.params[7]) * 0.1f;
  // A zero length reaches the end at once.
  const float u = t < d ? 0.0f : T > 0.0f ? std::min((t - d) / T, 1.0f) : 1.0f;
  // Smoothstep, which starts and ends with zero speed. With a delay of 1 and a length of 2, t =
  // 1.5 gives u = 0.25 and a weight of about 0.156 for a; t = 2 gives exactly 0.5.
  const float sm = (3 - 2 * u) * u * u;
  if (sm == 0.0f) {
    *out = presetAt(p, b);
  } else if (sm == 1.0f) {
    *out = presetAt(a, b);
  } else {
    const CameraView c1 = presetAt(a, b);
    const CameraView c2 = presetAt(p, b);
    blend(out, c1, c2, sm);
  }
}

// The zones of the zone camera (strict bounds).
struct Zone {
  float x0, x1, z0, z1;
  const char* preset;
};
// The first match wins. With strict bounds the areas do not overlap, and a point exactly on x =
// 1000 belongs to none of them.
const Zone kZones[3] = {{-1000, 1000, 1500, 5000, "Demo Pos Goal"},
                        {-1000, 1000, -5000, -1500, "Demo Neg Goal"},
                        {1000, 5000, -2000, 2000, "Demo Near Sideline"}};

// A positive grow widens the area on all four sides. Mode 14 enters a zone with 0 but leaves with
// 400, so the first zone, entered above z = 1500, is kept until z drops to 1100; play hovering on
// the edge does not flip the shot.
bool inZone(const Zone& z, const float b[3], float grow) {
  return b[0] > z.x0 - grow && b[0] < z.x1 + grow && b[2] > z.z0 - grow && b[2] < z.z1 + grow;
}

// Expects bIn to have its x already negated when mirror is set, and mirrors only the positions it
// fetches itself. The caller must negate the x of the resulting eye and target.
void throwIn(CameraView* out, const float bIn[3], bool mirror) {
  CameraState& s = CAM_state();
  const PlayerRecord* taker = CAM_setPieceTaker();
  if (!taker) return;
  const float sx = mirror ? -1.0f : 1.0f;
  const float* qp = PLAYER_getPosition(taker);
  const float Qx = qp[0] * sx, Qz = qp[2];
  float rp[3];
  CAM_restartPoint(rp);
  const float rx = rp[0] * sx;
  const bool plus = CAM_teamAttacksPlus(taker);
  const float r = plus ? 0.2f : -0.2f;
  // Rotates the bounds point about the taker by 0.2 radians, in the sense given by the direction
  // of attack.
  const float qx = (bIn[2] - Qz) * std::sin(r) + (bIn[0] - Qx) * std::cos(r) + Qx;
  const float qz = (bIn[2] - Qz) * std::cos(r) - (bIn[0] - Qx) * std::sin(r) + Qz;
  float dz = qz - Qz;
  const float D = std::hypot(rx - Qx, qz - Qz);
  // Runs from 1 down to 0 as the count goes up: at 40 of 80 it is 0.5. The max guards against
  // division by zero. The count advances once per evaluation, so an extra call in a frame would
  // speed up the move.
  const float t = 1.0f - static_cast<float>(s.throwInCount) / static_cast<float>(std::max(s.throwInLength, 1));
  if (s.throwInCount < s.throwInLength) ++s.throwInCount;
  // Folds both attacking directions into one case; the sign is put back where sn is computed.
  if (plus) dz = -dz;
  // A taker on the restart point gives no angle.
  float phi = D > 0.0f ? dz / D * kPi * 0.5f : 0.0f;
  // Since dz is one leg of the triangle whose hypotenuse is D, the ratio stays within 1 and phi
  // within 90 degrees. A ratio of 0.5 gives phi = 45 degrees, cut to 27 below, and adds 8 to the
  // eye distance of 120.
  const float f = phi >= 0.0f && D > 0.0f ? std::fabs(dz) / D * 16.0f : 0.0f;
  if (phi > 0.0f) phi *= 0.6f;
  const float sn = plus ? std::sin(phi) : -std::sin(phi), cs = std::cos(phi);
  out->target[0] = qx;
  out->target[1] = 88.0f;
  out->target[2] = qz;
  out->eye[0] = cs * (f + 120.0f) + Qx + 24.0f * t;
  out->eye[1] = 86.4f - 8.0f * t;
  out->eye[2] = sn * (f + 120.0f) + Qz + 24.0f * t + (plus ? -24.0f : 24.0f);
  out->fov = 52.0f * kDeg;
  out->roll = 0;
  CAM_computeAngles(out);
  s.kValue = -120;
}

// Returns false when the mode keeps its previous shot and skips the adjustment.
bool runMode(std::int32_t mode, CameraView* out, CamArg p, CamArg a) {
  // Each mode writes the view straight into out. Evaluation is not free of side effects: many
  // modes step weights, angles or counters in the shared state, so a shot should be evaluated once
  // per frame.
  CameraState& s = CAM_state();
  float b[3] = {s.boundsPoint[0], s.boundsPoint[1], s.boundsPoint[2]};
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  // Presets describe one side. For the other, a mode evaluates them at this mirrored point and
  // reflects the result, which brings the focus back to its true place with the eye on the
  // opposite side.
  const float mb[3] = {b[0], b[1], -b[2]};
  switch (mode) {
    // Eye and target coincide here and give no direction, so the angles are set explicitly.
    case 0: fixed(out, 0, 0, 0, 0, 0, 0, 22.5f); out->heading = out->pitch = 0; break;
    case 1: fixed(out, b[0], g_pitch.halfWidth * 2.0f / 3.0f, b[2], b[0], b[1], b[2], 22.5f); break;
    case 2: *out = presetAt(p, b); s.kValue = kOf(p); break;
    case 3: {
      s.sideWord = sideWordNow();
      stepWeight(&s.sideWeightA, s.sideWord == 1, s.params[21]);
      const float w = s.sideWeightA;
      if (w >= 1.0f) *out = presetAt(p, b);
      else if (w <= 0.0f) *out = presetAt(a, b);
      else {
        const CameraView c1 = presetAt(p, b);
        blend(out, c1, presetAt(a, b), w);
      }
      break;
    }
    case 4: case 5: {
      if (mode == 4) {
        s.sideWord = sideWordNow();
        stepWeight(&s.sideWeightA, s.sideWord == 1, s.params[21]);
      } else if (const PlayerRecord* taker = CAM_setPieceTaker()) {
        // The set-piece taker's team decides the side in mode 5, with no gradual change. Without a
        // taker the stored side stays.
        s.sideWord = taker->team ? taker->team->direction : s.sideWord;
      }
      s.kValue = kOf(p);
      const float w = mode == 4 ? s.sideWeightA : s.sideWord == 1 ? 1.0f : 0.0f;
      if (w >= 1.0f) {
        *out = presetAt(p, b);
      } else if (w <= 0.0f) {
        *out = presetAt(p, mb);
        mirrored(out);
      } else {
        const CameraView c1 = presetAt(p, b);
        // While the sides are blending in phase 1, a second preset, if given, supplies the
        // mirrored half; type 5 keeps p for both.
        const CamArg q = g_matchState.phase == 1 && s.type != 5 && a != 0 ? a : p;
        CameraView c2 = presetAt(q, mb);
        mirrored(&c2);
        blend(out, c1, c2, w);
      }
      if (fovRuleApplies()) out->fov = 45.0f * kDeg;
      break;
    }
    case 6: {
      stepWeight(&s.sideWeightB, b[2] >= 0.0f, s.params[22]);
      const float w = s.sideWeightB;
      if (w >= 1.0f) *out = presetAt(p, b);
      else if (w <= 0.0f) *out = presetAt(a, b);
      else {
        const CameraView c1 = presetAt(p, b);
        blend(out, c1, presetAt(a, b), w);
      }
      break;
    }
    case 7: {
      stepWeight(&s.sideWeightB, b[2] >= 0.0f, s.params[22]);
      const float w = s.sideWeightB;
      s.kValue = kOf(p);
      if (w >= 1.0f) {
        *out = presetAt(p, b);
      } else {
        CameraView c2 = presetAt(p, mb);
        mirrored(&c2);
        if (w <= 0.0f) *out = c2;
        else blend(out, presetAt(p, b), c2, w);
      }
      break;
    }
    case 8:
      if (b[2] <= 0.0f) {
        // The state's own point is flipped for the duration of the call and then restored from b,
        // which was copied at the top and still holds the original z.
        s.boundsPoint[2] = -b[2];
        mode10(out, p, a, s.boundsPoint);
        s.boundsPoint[2] = b[2];
        out->eye[2] = -out->eye[2];
        out->target[2] = -out->target[2];
        CAM_computeAngles(out);
      } else {
        mode10(out, p, a, b);
      }
      break;
    case 9: {
      const PlayerRecord* taker = CAM_setPieceTaker();
      if (!taker) return false;
      const int side = MATCH_playerSide(taker);
      const CamArg which = side >= 0 && MATCHROSTER_getSlotFlagB(side, taker->playerId) != 0 ? a : p;
      if (CAM_teamAttacksPlus(taker)) {
        // For a taker attacking the plus end, the preset is evaluated at the half-turned point and
        // the view is turned back, so one preset serves both ends.
        const float hb[3] = {-b[0], b[1], -b[2]};
        *out = presetAt(which, hb);
        halfTurned(out);
      } else {
        *out = presetAt(which, b);
      }
      s.kValue = kOf(which);
      break;
    }
    case 10: mode10(out, p, a, b); break;
    case 11:
      mode10(out, p, a, b);
      // Only the target is reflected through the centre; the eye stays where the preset put it.
      if (s.sideWord != 1) {
        out->target[0] = -out->target[0];
        out->target[2] = -out->target[2];
        CAM_computeAngles(out);
      }
      break;
    case 12: {
      const float target = std::clamp(static_cast<float>(s.params[24]) * 0.001f, 0.0f, 1.0f);
      // Moves at most 0.01 per evaluation, so a swing from 0 to 1 takes 100 of them.
      s.weight12 += std::clamp(target - s.weight12, -0.01f, 0.01f);
      // With the ball within 224 of a touch line, or beyond it, the weight drops to 0 at once and
      // preset p takes over without easing.
      if (std::fabs(CAM_ballPosition()[0]) >= hw - 224.0f) s.weight12 = 0.0f;
      const float w = s.weight12;
      if (w <= 0.0f) *out = presetAt(p, b);
      else if (w >= 1.0f) *out = presetAt(a, b);
      else {
        const CameraView c1 = presetAt(a, b);
        blend(out, c1, presetAt(p, b), w);
      }
      break;
    }
    case 13: {
      if (s.frozen) {
        *out = s.frozenCamera;
        break;
      }
      // The side is picked on the first evaluation and then kept until CAM_setShot clears the
      // flag, so the shot does not flip when the ball crosses the middle.
      if (!s.sideChosen) {
        s.sideChosen = true;
        if (CHOREO_isHighlightReelPlaying() && REP_hasCurrentHighlight())
          s.sideSet = REP_getCurrentHighlightKind() != 0;
        else
          s.sideSet = CAM_ballPosition()[2] >= 0.0f;
      }
      s.kValue = kOf(p);
      if (s.sideSet) {
        *out = presetAt(p, b);
      } else {
        *out = presetAt(p, mb);
        mirrored(out);
      }
      float pitch = std::fmod(out->pitch, 2 * kPi);
      // fmod keeps the sign of its argument, so -1.57 becomes about 4.71 here and falls into the
      // band tested next.
      if (pitch < 0) pitch += 2 * kPi;
      // The band is three quarters of a turn, give or take 0.15 radians. Once the pitch enters it,
      // the view is stored and repeated until the shot is set again.
      if (pitch > 4.562389f && pitch < 4.862389f) {
        s.frozenCamera = *out;
        s.frozen = true;
      }
      if (CHOREO_isMatchPaused()) {
        // The distance is measured before the heading changes, so that the target can be placed
        // just as far from the eye afterwards.
        const float d = std::sqrt((out->eye[0] - out->target[0]) * (out->eye[0] - out->target[0]) +
                                  (out->eye[1] - out->target[1]) * (out->eye[1] - out->target[1]) +
                                  (out->eye[2] - out->target[2]) * (out->eye[2] - out->target[2]));
        CAM_computeAngles(out);
        s.orbitAngle += 0.05f;
        out->heading += s.orbitAngle;
        CAM_placeTarget(out, d);
      }
      break;
    }
    case 14: {
      // For the hold time after a zone change, no other zone is considered.
      if (s.zoneHold > 0.0f) {
        s.zoneHold -= s.delta;
      } else if (s.zone < 0 || !inZone(kZones[s.zone], b, 400.0f)) {
        std::int32_t found = -1;
        for (int z = 0; z < 3 && found < 0; ++z)
          if (inZone(kZones[z], b, 0.0f)) found = z;
        if (found != s.zone) {
          // Takes a copy of the transition layer and sets it again, so that a change of zone goes
          // through the configured transition.
          const CamLayer l = s.layers[kTransition];
          CAM_setTransition(0, l.mode, l.arg1, l.arg2);
          s.zone = found;
          s.zoneHold = static_cast<float>(s.params[12]);
        }
      }
      *out = s.zone >= 0 ? presetAt(CAM_name(kZones[s.zone].preset), b) : presetAt(p, b);
      break;
    }
    case 15: CAM_evaluateAnimatedCloseup(out); break;
    case 16: CAM_evaluateComputedCloseup(out); break;
    case 17: {
      const float h = static_cast<float>(s.params[18]) * kPi / 32768.0f + kPi;
      // Angles in params 18 to 20 count 32768 as half a turn. The lower bound of 1.58 sits just
      // above a quarter turn, which keeps the view off the exact vertical.
      const float e = std::max(kPi - static_cast<float>(s.params[19]) * kPi / 32768.0f, 1.58f);
      CameraView tmp{};
      tmp.eye[0] = b[0];
      tmp.eye[1] = std::clamp(b[1], 40.0f, 7200.0f);
      tmp.eye[2] = b[2];
      tmp.heading = h;
      tmp.pitch = e;
      // Places the camera by looking outward from the focus: the point 800 away in the reversed
      // direction becomes the eye, and the angles are turned back by half a turn below.
      CAM_placeTarget(&tmp, 800.0f);
      const float roll = out->roll;
      for (int i = 0; i < 3; ++i) out->eye[i] = tmp.target[i];
      out->target[0] = b[0];
      out->target[1] = std::max(b[1], 40.0f);
      out->target[2] = b[2];
      out->heading = h - kPi;
      out->pitch = e - kPi;
      out->fov = static_cast<float>(s.params[20]) * kPi / 32768.0f;
      out->eye[0] = std::clamp(out->eye[0], -(hw + 32), hw + 32);
      out->eye[2] = std::clamp(out->eye[2], -(hl + 32), hl + 32);
      out->roll = roll;
      break;
    }
    case 18: CAM_getScriptCameraView(out); s.kValue = CHOREO_getKValue(); break;
    case 19: fixed(out, 0, 288, (hl + 720) * replayEnd(), b[0], b[1], b[2], 16); break;
    case 20: fixed(out, b[0] > 0 ? -528.0f : 528.0f, 240, (hl + 384) * replayEnd(), b[0], b[1], b[2], 17); break;
    case 21: fixed(out, 0, 128, (hl - 1120) * replayEnd(), 0, 80, hl * replayEnd(), 30); break;
    case 22: fixed(out, b[0] > 0 ? -112.0f : 112.0f, 32, (hl + 104) * replayEnd(), b[0], b[1] * 1.01f, b[2], 30); break;
    case 23: {
      const float z = (hl - 576) * replayEnd();
      fixed(out, 0, 1440, z, 0, 0, z, 40);
      break;
    }
    case 24: case 28: {
      // The line runs from a point 240 behind the middle of the goal line through the focus. The
      // eye goes 96 or 272 beyond the focus on that line, so the play stands between camera and
      // goal.
      const float gz = (hl + 240) * replayEnd();
      const float ey = mode == 24 ? b[1] : b[1] + 48;
      const float back = mode == 24 ? 96.0f : 272.0f;
      float dx = b[0] - 0.0f, dz = b[2] - gz;
      const float len = std::hypot(dx, dz);
      if (len > 0) {
        dx /= len;
        dz /= len;
      }
      if (mode == 24)
        fixed(out, b[0] + dx * back, ey, b[2] + dz * back, 0, b[1], gz, 23);
      else
        fixed(out, b[0] + dx * back, ey, b[2] + dz * back, 0, ey, gz, 23);
      break;
    }
    case 25: fixed(out, s.replaySide ? b[0] + 272 : b[0] - 272, 64, b[2], b[0], b[1] + 48, b[2], 23); break;
    case 26: {
      float d = 272.0f;
      // The two sign changes cancel each other when both conditions hold.
      if (REPLAYSCRIPT_isReverseKind()) d = -d;
      if (REPLAYSCRIPT_getDirectionWord() == 0) d = -d;
      fixed(out, b[0], 32, b[2] - d, b[0], b[1] + 48, b[2], 23);
      break;
    }
    case 27:
      fixed(out, s.replaySide ? b[0] + 208 : b[0] - 208, 32, REPLAYSCRIPT_getDirectionWord() ? b[2] + 208 : b[2] - 208,
            b[0], b[1] + 48, b[2], 23);
      break;
    case 29: case 30:
      fixed(out, s.replaySide ? hw + 224 : -(hw + 224), mode == 29 ? 320.0f : 800.0f,
            REPLAYSCRIPT_getDirectionWord() ? 320.0f : -320.0f, b[0], b[1], b[2], mode == 29 ? 15.0f : 6.0f);
      break;
    case 31: {
      float sg = REPLAYSCRIPT_isReverseKind() ? -1.0f : 1.0f;
      if (REPLAYSCRIPT_getDirectionWord() == 0) sg = -sg;
      // The angle points from the focus to the spot 240 behind the goal, so the eye sits a little
      // on the goal side of the play and looks back at it.
      const float ang = std::atan2((hl + 240) * sg - b[2], 0.0f - b[0]);
      fixed(out, b[0] + 96 * std::cos(ang), 32, b[2] + 112 * std::sin(ang), b[0], b[1], b[2], 14);
      break;
    }
    case 32: {
      const float th = s.orbitAngle * 2 * kPi / 65536.0f;
      fixed(out, b[0] + 496 * std::cos(th), 128, b[2] + 496 * std::sin(th), b[0], b[1] + 48, b[2], 21);
      // Here orbitAngle counts 65536 to a turn, so 182 is about one degree per evaluation. Mode 13
      // uses the same field in radians; CAM_setShot gives it a fresh value for either mode.
      s.orbitAngle += 182.0f;
      break;
    }
    case 33: case 34: {
      if (!(CAM_restartFocusKind() == 2 || !s.restartLatch)) return false;
      if (!CAM_setPieceTaker()) return false;
      if (mode == 33 || b[0] >= 0.0f) {
        throwIn(out, b, false);
      } else {
        const float nb[3] = {-b[0], b[1], b[2]};
        throwIn(out, nb, true);
        out->eye[0] = -out->eye[0];
        out->target[0] = -out->target[0];
        CAM_computeAngles(out);
      }
      break;
    }
    case 35: {
      // One sweep takes about 6000 evaluations. The sine makes the target swing between x = -2100
      // and 1000 while the eye stays still.
      s.panAngle += 0.0010471976f;
      if (s.panAngle >= 2 * kPi) s.panAngle -= 2 * kPi;
      const float sv = (std::sin(s.panAngle) + 1) * 0.5f;
      out->eye[0] = 1600;
      out->eye[1] = 500;
      out->eye[2] = -2000;
      out->target[0] = 3100 * sv - 2100;
      out->target[1] = 400;
      out->target[2] = 1200 * sv + 1100;
      out->fov = 0.7f;
      out->roll = 0;
      CAM_computeAngles(out);
      break;
    }
    case 37: {
      const ControllerRecord* c = CONTROLLER_findBySide(0, 0);
      // Preset a is shown while button 13 tests true for the controller found; with no controller,
      // p is used.
      const CamArg which = c && CONTROLLER_testButton(c, 13) ? a : p;
      *out = presetAt(which, b);
      s.kValue = kOf(which);
      break;
    }
    default: break;  // 36: hold
  }
  return true;
}

// Applies the user's height and zoom levels, where 5 is neutral for both. Depending on the camera
// type the shift acts along z (type 2) or x, while type 1 has cases of its own.
void openPlayAdjust(CameraView* out) {
  CameraState& s = CAM_state();
  const std::int32_t sit = s.situation, t = s.type;
  if (!(sit == 0 || sit == 34 || (sit == 3 && t != 2))) return;
  const float* ball = CAM_ballPosition();
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  float z = static_cast<float>(s.zoomLevel[t]);
  if (t == 5) {
    const float f = ball[0] < 0 ? 1.0f : std::clamp(1.0f - ball[0] / hw, 0.0f, 1.0f);
    // For type 5 the offset drifts by 0.07 per evaluation, towards 0 while a player owns the ball
    // and towards -8 while nobody does, which widens the view. The factor f fades this out as the
    // ball nears the positive touch line.
    s.zoomOffset = std::clamp(s.zoomOffset + (g_ball.owner ? 0.07f : -0.07f), -8.0f, 0.0f);
    z += f * s.zoomOffset;
  }
  // Level 10 gives h = 1 and raises the eye by a seventh of its height; level 0 gives -1 and
  // lowers it by the same amount.
  const float h = static_cast<float>(s.heightLevel[t] - 5) * 0.2f;
  if (std::fabs(h) > 0.0001f) {
    out->eye[1] += out->eye[1] * h / 7.0f;
    if (h >= 0) {
      if (t == 2) out->target[2] += 200 * h;
      else if (t != 1) out->target[0] += 200 * h;
    } else if (t != 1 && t != 5) {
      // When lowered, the target shift grows with the ball's distance from the middle: at half the
      // pitch length with h = -1 it is -175. On the negative side there is none.
      if (t == 2) {
        if (ball[2] > 0) out->target[2] += ball[2] / hl * h * 350;
      } else if (ball[0] > 0) {
        out->target[0] += ball[0] / hw * h * 350;
      }
    }
  }
  // Situation 3 takes the height setting but not the zoom.
  if (sit == 3 || std::fabs(z - 5) <= 0.0001f) return;
  // The sign is turned round, so a positive k means zooming out: level 0 gives k = 1 and a fov of
  // 1.25 times, level 10 gives -1 and 0.75 times.
  const float k = (z - 5) * -0.2f;
  out->fov += out->fov * 0.25f * k;
  if (k >= 0) {
    if (t == 1) out->target[1] += 120 * k;
    else if (t == 2) out->target[2] -= 325 * k;
    else out->target[0] -= 325 * k;
  } else {
    // Zooming in also pulls the target towards the bounds point by the fraction -k, a fifth of the
    // way at level 6, so the narrower picture keeps the play in view.
    for (int i = 0; i < 3; ++i) out->target[i] += (s.boundsPoint[i] - out->target[i]) * (-k);
    if (t == 1) out->target[1] -= 115 * k;
    else if (t == 2) {
      if (ball[2] > 0) out->target[2] += ball[2] / hl * k * 600;
    } else if (t != 5 && ball[0] > 0) {
      out->target[0] += ball[0] / hw * k * 600;
    }
  }
}

// How far past the lines a preset's eye may stand: the nearest stand front of
// any stadium is 316 past a touch line and 412 past a goal line (the boards'
// distance and thickness and the 200 apron before the first row; see
// data-src/stadium), less a margin of about the near plane.
constexpr float kEyeSide = 288.0f;
constexpr float kEyeEnd = 384.0f;
constexpr float kWidestFov = 100.0f * kDeg;

// A preset's eye is an offset from the play it frames, so play near a touch
// line or a goal line would put a far eye inside or behind the stand, whose
// roof and rows then hide the pitch. The eye is brought back in front of the
// stands at its height, and the lens widened so that the picture still frames
// as much at the target.
void keepEyeBeforeTheStands(CameraView* c) {
  const float limX = g_pitch.halfWidth + kEyeSide, limZ = g_pitch.halfLength + kEyeEnd;
  const float x = std::clamp(c->eye[0], -limX, limX), z = std::clamp(c->eye[2], -limZ, limZ);
  // clamp returns an unchanged value when it is in range, so exact comparison is right here, and
  // an eye within the limits keeps its lens and angles.
  if (x == c->eye[0] && z == c->eye[2]) return;
  // Reads through the pointer at each call, so the second call measures from the moved eye.
  const auto reach = [c] {
    const float dx = c->eye[0] - c->target[0], dy = c->eye[1] - c->target[1], dz = c->eye[2] - c->target[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  const float before = reach();
  c->eye[0] = x;
  c->eye[2] = z;
  const float after = reach();
  // Keeps tan(fov / 2) times distance constant: 40 degrees at 2000 becomes about 72 at 1000. A 60
  // degree lens brought to a third of its distance would need 120 and is held to 100. A lens
  // already wider than the cap is not narrowed.
  if (before > 0.0f && after > 0.0f && c->fov > 0.0f)
    c->fov = std::min(2.0f * std::atan(std::tan(c->fov * 0.5f) * before / after), std::max(c->fov, kWidestFov));
  CAM_computeAngles(c);
}

// The modes that take their view from named presets. The others are left out because some stand
// beyond the limits by design: mode 19 has its eye 720 past the goal line and would be pulled in
// to 384.
bool presetShot(std::int32_t mode) { return (mode >= 2 && mode <= 14) || mode == 37; }

}  // namespace

void CAM_evaluateShot(std::int32_t mode, CameraView* out, CamArg a1, CamArg a2) {
  // Defaults come first because modes built on fixed() do not write the clip planes, while preset
  // views overwrite them.
  out->nearPlane = 25.0f;
  out->farPlane = 25000.0f;
  if (!runMode(mode, out, a1, a2)) return;
  openPlayAdjust(out);
  // Must come after the user's adjustment, as it works from the target and fov that the adjustment
  // may have changed.
  if (presetShot(mode)) keepEyeBeforeTheStands(out);
}

void CAM_setShot(std::int32_t how, std::int32_t mode, CamArg a1, CamArg a2) {
  CameraState& s = CAM_state();
  // This flag and the resets in the switch take effect even when the same shot is set again; the
  // test near the end comes too late to prevent them.
  s.changed[kShot] = true;
  if (mode != 28) SGR_setScreenEffectParam(0, 0);
  switch (mode) {
    case 3: case 4:
      // Starts the weight at its end value, so a new shot opens on the right side instead of
      // drifting there.
      s.sideWord = sideWordNow();
      s.sideWeightA = s.sideWord == 1 ? 1.0f : 0.0f;
      break;
    case 8: case 10: case 11: s.shotStartTime = s.clock; break;
    case 12: s.weight12 = std::clamp(static_cast<float>(s.params[24]) * 0.001f, 0.0f, 1.0f); break;
    case 13:
      s.frozen = false;
      s.sideChosen = false;
      s.orbitAngle = 0;
      break;
    case 14: s.zoneHold = 0; s.zone = -1; break;
    case 15:
      // If the setup for 15 fails, mode 16 is what gets stored in the layer and evaluated from
      // then on.
      if (!CAM_setupCloseupShot(15)) mode = 16;
      break;
    case 16: CAM_setupCloseupShot(16); break;
    case 25: case 27: case 29: case 30: {
      float f[3];
      REPLAYSCRIPT_computeFocusPoint(f);
      // The side is fixed when the shot is set, so the replay camera does not jump across when the
      // play passes the middle.
      s.replaySide = f[0] > 0.0f ? 1 : 0;
      break;
    }
    case 32: {
      // Start the orbit where the current camera sits around the replay focus.
      float f[3];
      REPLAYSCRIPT_computeFocusPoint(f);
      const float ang = std::atan2(s.outputCamera.eye[2] - f[2], s.outputCamera.eye[0] - f[0]);
      // Converts to the units mode 32 steps in: a quarter turn becomes 16384.
      s.orbitAngle = ang * 65536.0f / (2 * kPi);
      break;
    }
    case 35: s.panAngle = 1.5707964f; break;
    default: break;
  }
  CamLayer& l = s.layers[kShot];
  // With how equal to 1, an identical shot leaves the layer as it is and, above all, does not
  // restart the throw-in move below.
  if (how == 1 && l.mode == mode && l.arg1 == a1 && l.arg2 == a2) return;
  l = {mode, a1, a2};
  if (mode == 33 || mode == 34) {
    s.throwInCount = 0;
    s.throwInLength = 80;
  }
}
