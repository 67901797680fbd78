/*
 * Moves a ball by looking up a table of precomputed one-tick states, and steers it with the timed
 * keys and events of a track. The controller's start places the model at rest; each step then runs
 * down a hold or applies what the track holds for the frames passed, and takes the ball's place
 * from the model, from a bone, or leaves it alone. Changes to the model's motion take effect
 * through rebuild, which refills the table from position, velocity and spin, so these must be set
 * first. The model's output is where its ball is now, while velocity is the launch velocity of the
 * table.
 */
#include "present/cutscene_ball.h"

#include <cmath>
#include <cstring>

#include "anim/seq_bank.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Rebounds slower than this are cut to zero, which ends the bouncing.
constexpr float kRestBounce = 0.05f;
constexpr float kBounceKeep = 0.984375f;
// Spin at or below this size does not bend the path. With a decay of 0.976, a spin of 0.01 curves
// the ball for 29 ticks.
constexpr float kCurveThreshold = 0.005f;
constexpr float kContactRadius = 5.85f;
constexpr float kSpinLimit = 0.01f;

void copy3(float* d, const float* s) { std::memcpy(d, s, 3 * sizeof(float)); }
float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Distance covered over n ticks by a speed that keeps (1 - k) of itself each
// tick, per unit of launch speed.
float geometricSum(float k, float n) {
  if (k == 0.0f) return n;
  // Closed form of 1 + (1 - k) + (1 - k)^2 and so on over n terms; k = 0 is handled above because
  // it would divide by zero. For k = 0.1 and n = 3 both ways give 2.71.
  return (1.0f - std::pow(1.0f - k, n)) / k;
}

}  // namespace

// Only stores the constants; a table already built keeps the old ones until the next rebuild.
void ScriptBallModel::configure(float air, float vertical, float gravityPerTick, float roll, float curveFactor,
                                float decay) {
  airDrag = air;
  verticalDrag = vertical;
  gravity = gravityPerTick;
  rollLoss = roll;
  curve = curveFactor;
  spinDecay = decay;
}

// Simulates the flight from position and velocity so that entry i holds the state after i ticks,
// and restarts time at 0.
void ScriptBallModel::rebuild() {
  time = 0.0f;
  float p[3], v[3];
  copy3(p, position);
  copy3(v, velocity);
  for (int i = 0; i < SCRIPT_BALL_TABLE; ++i) {
    Entry& e = table[i];
    copy3(e.position, p);
    copy3(e.velocity, v);
    e.tick = i;
    // The ball moves before drag and gravity act, so the first tick covers the full launch
    // velocity. The sums in kickTo rely on this order.
    for (int a = 0; a < 3; ++a) p[a] += v[a];
    // Gravity is added, so a downward pull is a negative value. At height 0 only the rolling loss
    // applies, which lets a ball without vertical speed stay on the ground.
    if (p[1] > 0.0f) {
      v[0] -= v[0] * airDrag;
      v[2] -= v[2] * airDrag;
      v[1] -= v[1] * verticalDrag;
      v[1] += gravity;
    } else {
      v[0] *= 1.0f - rollLoss;
      v[2] *= 1.0f - rollLoss;
    }
    if (std::fabs(spin) > kCurveThreshold) {
      v[0] += spin * curve * v[2];
      // Uses the x speed already changed by the line before, so swapping the two lines changes the
      // path.
      v[2] -= spin * curve * v[0];
    }
    spin *= spinDecay;
    if (p[1] < 0.0f) {
      p[1] = 0.0f;
      v[0] *= kBounceKeep;
      v[2] *= kBounceKeep;
      const float s = std::fabs(v[1]);
      // Harder impacts keep a larger share: falling at 2 gives c = 0.75 and a rebound of 1.125,
      // while falling at 0.2 gives about 0.011, which is cut to zero.
      const float c = 1.5f * s / (1.5f * s + 1.0f);
      v[1] = -v[1] * c * c;
      if (v[1] < kRestBounce) v[1] = 0.0f;
    }
  }
  copy3(output, position);
}

// Blends linearly between neighbouring entries: t = 2.25 lies a quarter of the way from entry 2 to
// entry 3. Times outside the table give its first or last state, and a null p or v skips that
// half.
void ScriptBallModel::sample(float t, float p[3], float v[3]) const {
  if (t < 0.0f) t = 0.0f;
  int i = static_cast<int>(t);
  // Leaves room for entry i + 1.
  if (i > SCRIPT_BALL_TABLE - 2) i = SCRIPT_BALL_TABLE - 2;
  float f = t - static_cast<float>(i);
  if (f > 1.0f) f = 1.0f;
  const Entry& a = table[i];
  const Entry& b = table[i + 1];
  for (int k = 0; k < 3; ++k) {
    if (p) p[k] = a.position[k] + (b.position[k] - a.position[k]) * f;
    if (v) v[k] = a.velocity[k] + (b.velocity[k] - a.velocity[k]) * f;
  }
}

void ScriptBallModel::setPosition(const float p[3]) {
  copy3(position, p);
  rebuild();
}

void ScriptBallModel::setVelocity(const float v[3]) {
  // The new flight starts where the ball is now.
  copy3(position, output);
  copy3(velocity, v);
  rebuild();
}

void ScriptBallModel::advance(float dt) {
  time += dt;
  sample(time, output, nullptr);
  copy3(position, output);
  if (static_cast<int>(time) > SCRIPT_BALL_TABLE - 2) {
    // Far enough into the table: start a new one from where the ball is.
    sample(time, nullptr, velocity);
    // Resets time and overwrites the table, so the velocity has to be sampled before it.
    rebuild();
  }
}

void ScriptBallModel::velocityAt(float out[3]) const { sample(time, nullptr, out); }

float ScriptBallModel::speed() const {
  float v[3];
  velocityAt(v);
  return std::sqrt(dot3(v, v));
}

// Solves for the launch velocity by dividing the distance by the sum of the speed kept each tick.
// With a loss of 0.1, 3 ticks and a distance of 271, the launch speed is 100, covering 100 + 90 +
// 81. The result counts on a path without bounces or curve.
void ScriptBallModel::kickTo(const float target[3], float ticks, bool ground) {
  if (ticks < 0.0f) return;
  if (ticks == 0.0f) {
    // No time to fly: the ball is at the target.
    velocity[0] = velocity[1] = velocity[2] = 0.0f;
    setPosition(target);
    return;
  }
  const float dx = target[0] - output[0];
  const float dz = target[2] - output[2];
  // Heading 0 points along +z, hence sine for x and cosine for z below.
  const float heading = std::atan2(dx, dz);
  const float distance = std::sqrt(dx * dx + dz * dz);
  float v[3] = {};
  float horizontal;
  if (ground) {
    // The vertical speed stays 0 here, so the target's height plays no part.
    horizontal = distance / geometricSum(rollLoss, ticks);
  } else {
    horizontal = distance / geometricSum(airDrag, ticks);
    // Height after T ticks: vy0 * S + the sum of what gravity added, where
    // each tick keeps (1 - verticalDrag) of the vertical speed.
    const float s = geometricSum(verticalDrag, ticks);
    // Gravity first shows in the second tick: without drag, 3 ticks add 0 + 1 + 2 = 3 times
    // gravity, which is 3 x 2 / 2.
    const float fromGravity = verticalDrag == 0.0f ? gravity * ticks * (ticks - 1.0f) * 0.5f
                                                   : gravity / verticalDrag * (ticks - s);
    v[1] = (target[1] - output[1] - fromGravity) / s;
  }
  v[0] = horizontal * std::sin(heading);
  v[2] = horizontal * std::cos(heading);
  setVelocity(v);
}

// Works on the ball's speed relative to the moving part at the contact point, including spin. The
// normal n must have unit length and point from the part towards the ball, as r runs from the
// ball's centre against it.
void ScriptBallModel::bodyContact(const float n[3], const float u[3], float dt, float e, float f) {
  float v[3];
  velocityAt(v);
  const float r[3] = {-kContactRadius * n[0], -kContactRadius * n[1], -kContactRadius * n[2]};
  const float s[3] = {10.0f * spin * -r[2], 0.0f, 10.0f * spin * r[0]};
  float w[3];
  for (int k = 0; k < 3; ++k) w[k] = v[k] - dt * u[k] - s[k];
  const float normal = dot3(w, n);
  // The ball is already moving away, so it keeps its path and its table.
  if (normal > 0.0f) return;
  float wt[3], nv[3];
  for (int k = 0; k < 3; ++k) {
    wt[k] = w[k] - normal * n[k];
    // An approach at 10 with e = 0.5 adds 15 along n, so the ball leaves at 5 relative to the
    // part. The factor f is the share of sliding speed kept: 1 leaves it alone, 0 removes it.
    nv[k] = v[k] - (1.0f + e) * normal * n[k] - (1.0f - f) * wt[k];
  }
  // Spin must be settled before setVelocity, which builds the curve into the table.
  spin -= 0.0015f * (1.0f - f) * (r[2] * wt[0] - r[0] * wt[2]);
  if (spin > kSpinLimit) spin = kSpinLimit;
  if (spin < -kSpinLimit) spin = -kSpinLimit;
  setVelocity(nv);
}

void ScriptBallModel::surfaceContact(const float n[3], const float u[3], float dt, float e, float f) {
  float v[3];
  velocityAt(v);
  float w[3];
  for (int k = 0; k < 3; ++k) w[k] = v[k] - dt * u[k];
  float normal = dot3(w, n);
  // Unlike bodyContact, a separating ball is not skipped: it still takes on the surface's
  // horizontal speed below, only without a rebound.
  if (normal > 0.0f) normal = 0.0f;
  const float nv[3] = {dt * u[0], v[1] - (1.0f + e) * normal * n[1] - (1.0f - f) * (w[1] - normal * n[1]),
                       dt * u[2]};
  setVelocity(nv);
}

// --- The controller -------------------------------------------------------------------

void ScriptBallController::start(const Animation::BallTrack* ballTrack, bool mirrored, const float placement[3],
                                 float heading, const float sceneOffset[3], const void* carrier) {
  track = ballTrack;
  mirror = mirrored;
  copy3(startPosition, placement);
  startHeading = heading;
  copy3(offset, sceneOffset);
  copy3(current, placement);
  actor = carrier;
  frame = 0.0f;
  eventFrom = 0.0f;
  mode = 0;
  holdTicks = 0.0f;
  boneOffset[0] = boneOffset[1] = 0.0f;
  boneAngle = 0.0f;
  active = true;
  // Velocity and spin are cleared first because setPosition rebuilds from them. The model's
  // constants and the bone look-up are left as they were set.
  model.velocity[0] = model.velocity[1] = model.velocity[2] = 0.0f;
  model.spin = 0.0f;
  model.setPosition(placement);
}

// Looks at times from eventFrom up to, but not including, frame, and applies one entry at most. A
// kick goes first, then ids 50 to 54 in order; within a kind the latest wins, and on equal times
// the one later in the list. Returns whether anything was applied.
bool ScriptBallController::applyEvents() {
  if (!track) return false;
  const float from = eventFrom;
  const float to = frame;
  const Animation::BallKey* kick = nullptr;
  for (int i = 0; i < track->keyCount && track->keys; ++i) {
    const Animation::BallKey& k = track->keys[i];
    if (k.time >= from && k.time < to && (!kick || k.time >= kick->time)) kick = &k;
  }
  const Animation::SequenceProperty* typed[5] = {};
  for (int i = 0; i < track->eventCount && track->events; ++i) {
    const Animation::SequenceProperty* e = track->events[i];
    if (!e || e->id < 50 || e->id > 54) continue;
    if (e->time < from || e->time >= to) continue;
    // A reference to the array element, so assigning slot below fills typed.
    const Animation::SequenceProperty*& slot = typed[e->id - 50];
    if (!slot || e->time >= slot->time) slot = e;
  }
  if (kick) {
    // Angles are in whole turns, and mirroring reverses the key's direction: heading 0.25 with
    // direction 0.1 gives 0.35, or 0.15 mirrored.
    const float turn = mirror ? startHeading - kick->direction : kick->direction + startHeading;
    const float target[3] = {startPosition[0] + kick->distance * std::sin(turn * kTwoPi),
                             startPosition[1] + kick->height,
                             startPosition[2] + kick->distance * std::cos(turn * kTwoPi)};
    if (kick->time == kick->arrival) {
      model.velocity[0] = model.velocity[1] = model.velocity[2] = 0.0f;
      model.setPosition(target);
    } else {
      model.velocity[0] = model.velocity[1] = model.velocity[2] = 0.0f;
      // The model does not advance while the ball is held or carried, so it is first moved to the
      // current place; kickTo launches from there.
      model.setPosition(current);
      model.kickTo(target, static_cast<float>(kick->arrival) - static_cast<float>(kick->time), kick->path != 0);
    }
    mode = 0;
    return true;
  }
  auto holdFor = [&](const Animation::SequenceProperty* e) {
    const float until = static_cast<float>(e->U16At(4));
    const float begin = static_cast<float>(e->time);
    // An event noticed late gets only the time left. A hold from 10 to 20 lasts 10 when seen at
    // frame 11, but 20 - 13 = 7 when seen at frame 14.
    holdTicks = frame - 1.0f > begin ? until - (frame - 1.0f) : until - begin;
  };
  if (typed[0]) {
    holdFor(typed[0]);
    mode = 1;
    return true;
  }
  for (int t = 1; t <= 2; ++t) {
    const Animation::SequenceProperty* e = typed[t];
    if (!e) continue;
    float n[3], u[3];
    for (int k = 0; k < 3; ++k) {
      n[k] = e->F32At(4 + 4 * k);
      u[k] = e->F32At(16 + 4 * k);
    }
    const float dt = e->F32At(28), restitution = e->F32At(32), friction = e->F32At(36);
    if (t == 1)
      model.bodyContact(n, u, dt, restitution, friction);
    else
      model.surfaceContact(n, u, dt, restitution, friction);
    mode = 0;
    return true;
  }
  for (int t = 3; t <= 4; ++t) {
    const Animation::SequenceProperty* e = typed[t];
    if (!e) continue;
    holdFor(e);
    const std::uint32_t packed = e->U32At(8);
    // Each half is a signed 16-bit number in steps of 1/1024, low half first; the cast keeps the
    // sign, so 0xFC00 becomes -1.
    boneOffset[0] = static_cast<float>(static_cast<std::int16_t>(packed & 0xFFFFu)) / 1024.0f;
    boneOffset[1] = static_cast<float>(static_cast<std::int16_t>(packed >> 16)) / 1024.0f;
    const float angle = static_cast<float>(e->S32At(12)) / 1024.0f;
    // Event 53 holds the ball on the right-hand bone, 54 on the left; the
    // mirror swaps them and turns the angle the other way.
    const bool first = (t == 3) != mirror;
    mode = first ? 2 : 3;
    boneAngle = mirror ? -angle : angle;
    return true;
  }
  return false;
}

void ScriptBallController::step(float frames) {
  if (!active) return;
  frame += frames;
  if (holdTicks > 0.0f) {
    holdTicks -= frames;
    // When the hold runs out, the ball is set free at rest where it was last placed, and the
    // events below may move it on in the same step.
    if (holdTicks <= 0.0f && mode != 0) {
      model.velocity[0] = model.velocity[1] = model.velocity[2] = 0.0f;
      model.setPosition(current);
      mode = 0;
    }
  }
  // During a hold eventFrom stands still, so entries passed meanwhile are still in the range
  // searched once it ends.
  if (holdTicks <= 0.0f) {
    applyEvents();
    eventFrom = frame;
  }
  switch (mode) {
    case 0:
      model.advance(frames);
      copy3(current, model.output);
      break;
    case 1:
      // Held: the ball stays at the point where it was taken.
      break;
    default: {
      float bone[3], heading = 0.0f;
      // If there is no look-up or actor, or the look-up fails, the ball keeps its last place.
      if (bones && actor && bones(actor, mode == 2 ? 11 : 17, bone, &heading)) {
        const float turn = (heading + boneAngle) * kTwoPi;
        // Turns the offset about the vertical axis: at turn 0 its parts lie along +x and +z, at a
        // quarter turn along -z and +x.
        current[0] = bone[0] + boneOffset[0] * std::cos(turn) + boneOffset[1] * std::sin(turn);
        // Goes from the ball's centre down to the track's point, which is what current holds.
        current[1] = bone[1] - SCRIPT_BALL_LIFT;
        current[2] = bone[2] - boneOffset[0] * std::sin(turn) + boneOffset[1] * std::cos(turn);
      }
      break;
    }
  }
}
