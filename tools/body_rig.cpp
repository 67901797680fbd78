/*
 * Turns poses given as joint angles into body-animation keys, and evaluates keys into joint
 * positions. toKey chooses the pelvis height and toKeyAt builds the key; where the body has to
 * rest on the ground, a trial key is built at height 0, evaluated and measured by its lowest
 * point. Keys can also be rounded to storage steps or sampled between two neighbours, and the
 * results evaluated in the same way. The functions share only constant tables, so no state passes
 * from one call to the next.
 */
#include "tools/body_rig.h"

#include <cmath>
#include <cstring>

#include "anim/seq_poseengine.h"

namespace tools::rig {
namespace {

// Each parent has a lower index than its child. evaluate relies on this to place all bones in one
// ascending loop.
const int kParent[kBodyBones] = {-1, 0, 1, 2, 3, 4, 3, 6, 7, 8, 9, 10, 3, 12, 13, 14, 15, 16, 0, 18, 19, 20, 0, 22, 23, 24};

// Rest offsets from the parent, figure space (left side at -x).
const float kOffset[kBodyBones][3] = {
    {0.0f, kStandPelvis, 0.0f},                        // 0 pelvis
    {0.0f, 5.0f, 0.0f},     {0.0f, 9.0f, -0.5f},       // 1, 2 spine
    {0.0f, 9.0f, 0.0f},     {0.0f, 11.0f, 0.5f},       // 3 chest, 4 neck
    {0.0f, 6.0f, 0.5f},                                // 5 head
    {-2.5f, 6.0f, 0.0f},    {-6.5f, 0.0f, 0.0f},       // 6 clavicle, 7 shoulder (left)
    {0.0f, -7.0f, 0.0f},    {0.0f, -8.0f, 0.0f},       // 8 upper-arm twist, 9 elbow
    {0.0f, -7.0f, 0.0f},    {0.0f, -6.0f, 0.0f},       // 10 forearm twist, 11 wrist
    {2.5f, 6.0f, 0.0f},     {6.5f, 0.0f, 0.0f},        // 12, 13 (right)
    {0.0f, -7.0f, 0.0f},    {0.0f, -8.0f, 0.0f},       // 14, 15
    {0.0f, -7.0f, 0.0f},    {0.0f, -6.0f, 0.0f},       // 16, 17
    {-5.0f, -3.0f, 0.0f},   {0.0f, -21.0f, 0.5f},      // 18 hip, 19 knee (left)
    {0.0f, -21.0f, -0.5f},  {0.0f, -3.5f, 8.5f},       // 20 ankle, 21 ball of the foot
    {5.0f, -3.0f, 0.0f},    {0.0f, -21.0f, 0.5f},      // 22, 23 (right)
    {0.0f, -21.0f, -0.5f},  {0.0f, -3.5f, 8.5f},       // 24, 25
};

// 1/sqrt 2, which serves both as the axis components of the half turn and as the half-angle sine
// and cosine of the quarter turn.
const float kS = 0.70710678f;
// The root's rest frame: a half turn about (1, 0, -1)/sqrt 2.
const float kRootRest[4] = {kS, 0.0f, -kS, 0.0f};
// Bones 1, 18, 22: a quarter turn about z from the root's frame.
const float kQuarterZ[4] = {0.0f, 0.0f, kS, kS};
const float kIdentity[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Figure space into the frame F (x down, y forward, z left) or the root's frame (x back, y down, z left).
void toF(const float v[3], float out[3]) {
  // The locals let v and out be the same array. Straight down, (0, -1, 0), becomes (1, 0, 0) in F.
  float x = -v[1], y = v[2], z = -v[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
void toRootFrame(const float v[3], float out[3]) {
  float x = -v[2], y = -v[1], z = -v[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void rotX(float q[4], float a) {
  const float ax[3] = {1.0f, 0.0f, 0.0f};
  quatAxis(q, ax, a);
}
void rotY(float q[4], float a) {
  const float ax[3] = {0.0f, 1.0f, 0.0f};
  quatAxis(q, ax, a);
}
void rotZ(float q[4], float a) {
  const float ax[3] = {0.0f, 0.0f, 1.0f};
  quatAxis(q, ax, a);
}

// a ⊗ b ⊗ c.
void mul3(const float a[4], const float b[4], const float c[4], float out[4]) {
  float ab[4];
  quatMul(a, b, ab);
  quatMul(ab, c, out);
}

// The rotation of q applied to a vector, as the pose engine's row-vector matrix does it.
void rotate(const float q[4], const float v[3], float out[3]) {
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  Mat4 m;
  Animation::QuatToMatrix(q, zero, &m);
  // Collected apart from out so that out may be the same array as v.
  float r[3];
  for (int j = 0; j < 3; ++j) r[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j];
  std::memcpy(out, r, sizeof r);
}

// Bend forward, lean right, twist right of a spine bone, in F.
void spineRot(const float a[3], float q[4]) {
  float b[4], l[4], t[4];
  // A positive turn about z carries x (down) toward y (forward). That brings a hanging limb
  // forward but would tip the upright spine back, hence the minus.
  rotZ(b, -a[0]);
  rotY(l, -a[1]);
  rotX(t, -a[2]);
  mul3(b, l, t, q);
}

// Flex, abduct, twist of a ball joint of side sigma (left +1), in F.
void ballJoint(const float a[3], float sigma, float q[4]) {
  float f[4], ab[4], t[4];
  rotZ(f, a[0]);
  // Out and outward twist are opposite turns on the two sides, so sigma flips them; flexing is the
  // same turn on both and needs no sign.
  rotY(ab, -sigma * a[1]);
  rotX(t, sigma * a[2]);
  mul3(f, ab, t, q);
}

// The whole-body tilt in the root's frame.
void tiltInRoot(const float tilt[3], float q[4]) {
  float yaw[4], pitch[4], roll[4], fig[4];
  const float ay[3] = {0.0f, 1.0f, 0.0f}, ax[3] = {1.0f, 0.0f, 0.0f}, az[3] = {0.0f, 0.0f, 1.0f};
  quatAxis(yaw, ay, tilt[2]);
  quatAxis(pitch, ax, tilt[0]);
  quatAxis(roll, az, -tilt[1]);
  mul3(yaw, pitch, roll, fig);
  // The inverse of a unit quaternion is its conjugate. Placing the figure-space tilt between the
  // rest rotation and its inverse expresses the same tilt in the root's axes.
  const float inv[4] = {-kRootRest[0], -kRootRest[1], -kRootRest[2], kRootRest[3]};
  mul3(kRootRest, fig, inv, q);
}

void copy4(float out[4], const float in[4]) { std::memcpy(out, in, 4 * sizeof(float)); }

// Offsets of body points in their bone's rest frame (figure space).
const float kHeel[3] = {0.0f, -4.0f, -3.0f};
// Measured from the toe bone, like kTip; kHeel and kInstep are measured from the ankle.
const float kBall[3] = {0.0f, -0.5f, 0.0f};
const float kTip[3] = {0.0f, -0.5f, 4.0f};
const float kInstep[3] = {0.0f, -1.5f, 5.5f};
const float kPalm[3] = {0.0f, -4.0f, 0.0f};
const float kForehead[3] = {0.0f, 5.0f, 4.5f};

}  // namespace

// A bone out of range gives -1, the same answer as the root.
int parentOf(int bone) { return bone >= 0 && bone < kBodyBones ? kParent[bone] : -1; }
// No range check: bone must be 0 to kBodyBones - 1.
const float* restOffset(int bone) { return kOffset[bone]; }

void toParentFrame(int bone, const float figure[3], float local[3]) {
  // The root has no parent, so its vector stays in figure space; children of the root need the
  // root's own axes, and the other bones use F.
  int parent = parentOf(bone);
  if (parent < 0) {
    std::memcpy(local, figure, 3 * sizeof(float));
  } else if (parent == kRoot) {
    toRootFrame(figure, local);
  } else {
    toF(figure, local);
  }
}

void restRotation(int bone, float q[4]) {
  if (bone == kRoot)
    copy4(q, kRootRest);
  else if (bone == kSpine || bone == kHipL || bone == kHipR)
    copy4(q, kQuarterZ);
  else
    copy4(q, kIdentity);
}

// axis must have unit length, or the quaternion is not a unit one.
void quatAxis(float q[4], const float axis[3], float angle) {
  float s = std::sin(angle * 0.5f);
  q[0] = axis[0] * s;
  q[1] = axis[1] * s;
  q[2] = axis[2] * s;
  q[3] = std::cos(angle * 0.5f);
}

void quatMul(const float q[4], const float r[4], float out[4]) { Animation::QuatMultiply(q, r, out); }

// --- Poses -----------------------------------------------------------------------------------

Pose Pose::mirrored() const {
  Pose m = *this;
  // Only sideways quantities change sign: the pelvis x, and lean and twist of the trunk. Forward
  // bends stay.
  m.pelvis[0] = -pelvis[0];
  for (float* a : {m.tilt, m.spine, m.chest, m.neck, m.head}) {
    a[1] = -a[1];
    a[2] = -a[2];
  }
  // Limb angles count outward as positive on either side, so swapping the sides mirrors them with
  // no change of sign.
  m.side[kLeft] = side[kRight];
  m.side[kRight] = side[kLeft];
  return m;
}

Pose blend(const Pose& a, const Pose& b, float w) {
  auto mix = [w](float x, float y) { return x + w * (y - x); };
  Pose p = a;
  for (int i = 0; i < 3; ++i) {
    p.pelvis[i] = mix(a.pelvis[i], b.pelvis[i]);
    p.tilt[i] = mix(a.tilt[i], b.tilt[i]);
    p.spine[i] = mix(a.spine[i], b.spine[i]);
    p.chest[i] = mix(a.chest[i], b.chest[i]);
    p.neck[i] = mix(a.neck[i], b.neck[i]);
    p.head[i] = mix(a.head[i], b.head[i]);
  }
  p.lift = mix(a.lift, b.lift);
  // Flags cannot be mixed, so they switch over at the middle; w = 0.5 already takes those of b.
  p.grounded = w < 0.5f ? a.grounded : b.grounded;
  p.floor = w < 0.5f ? a.floor : b.floor;
  for (int s = 0; s < 2; ++s) {
    const Limbs &x = a.side[s], &y = b.side[s];
    Limbs& o = p.side[s];
    for (int i = 0; i < 2; ++i) o.clavicle[i] = mix(x.clavicle[i], y.clavicle[i]);
    for (int i = 0; i < 3; ++i) {
      o.shoulder[i] = mix(x.shoulder[i], y.shoulder[i]);
      o.hip[i] = mix(x.hip[i], y.hip[i]);
    }
    o.elbow = mix(x.elbow, y.elbow);
    o.wrist = mix(x.wrist, y.wrist);
    o.knee = mix(x.knee, y.knee);
    o.ankle = mix(x.ankle, y.ankle);
    o.toe = mix(x.toe, y.toe);
  }
  return p;
}

BodyKey toKeyAt(const Frame& f, float pelvisHeight) {
  BodyKey k;
  const float h = f.heading;
  k.heading = h;
  for (int i = 0; i < 3; ++i) k.ground[i] = f.ground[i];
  // The pelvis in the clip's frame: the figure turned by its heading.
  const float pf[3] = {f.pose.pelvis[0], pelvisHeight, f.pose.pelvis[2]};
  const float c = std::cos(2.0f * kPi * h), s = std::sin(2.0f * kPi * h);
  // At heading 0.25, c is 0 and s is 1, so a pelvis offset of 3 forward (z) becomes 3 along x, the
  // way the figure then faces.
  const float pelvis[3] = {pf[0] * c + pf[2] * s, pf[1], -pf[0] * s + pf[2] * c};
  for (int i = 0; i < 3; ++i) {
    k.translation[kRoot][i] = pelvis[i];
    // body holds the pelvis with the ground point added, while the root translation is relative to
    // that point; evaluate adds the ground itself.
    k.body[i] = f.ground[i] + pelvis[i];
  }
  float turn[4];
  // Negative because the root's y axis points down, while the heading grows from +z toward +x
  // about the upward axis.
  rotY(turn, -2.0f * kPi * h);
  quatMul(kRootRest, turn, k.rotation[kRoot]);

  float tilt[4];
  tiltInRoot(f.pose.tilt, tilt);
  // Spine and head.
  float q[4], t[4];
  spineRot(f.pose.spine, q);
  // The same tilt goes in front of the quarter turn here and at both hips, so trunk and legs lean
  // as one while the root keeps the pure heading.
  mul3(tilt, kQuarterZ, q, k.rotation[kSpine]);
  // The upper back is spread over two bones: a bend of 0.4 gives 0.2 to kSpine2 and 0.2 to kChest.
  float half[3] = {f.pose.chest[0] * 0.5f, f.pose.chest[1] * 0.5f, f.pose.chest[2] * 0.5f};
  spineRot(half, k.rotation[kSpine2]);
  spineRot(half, k.rotation[kChest]);
  spineRot(f.pose.neck, k.rotation[kNeck]);
  spineRot(f.pose.head, k.rotation[kHead]);
  // Limbs.
  for (int side = 0; side < 2; ++side) {
    const Limbs& l = f.pose.side[side];
    const float sigma = side == kLeft ? 1.0f : -1.0f;
    const int arm = side == kLeft ? kClavicleL : kClavicleR;
    const int leg = side == kLeft ? kHipL : kHipR;
    float raise[4], fwd[4];
    rotY(raise, -sigma * l.clavicle[0]);
    rotX(fwd, -sigma * l.clavicle[1]);
    quatMul(raise, fwd, k.rotation[arm]);
    // Counted from the clavicle: +1 shoulder, +2 upper-arm twist, +3 elbow, +4 forearm twist, +5
    // wrist. The twist bones stay at rest.
    ballJoint(l.shoulder, sigma, k.rotation[arm + 1]);
    copy4(k.rotation[arm + 2], kIdentity);
    rotZ(k.rotation[arm + 3], l.elbow);
    copy4(k.rotation[arm + 4], kIdentity);
    rotZ(k.rotation[arm + 5], l.wrist);
    ballJoint(l.hip, sigma, t);
    mul3(tilt, kQuarterZ, t, k.rotation[leg]);
    // The knee folds the shin backward, the elbow the forearm forward, so their signs differ.
    rotZ(k.rotation[leg + 1], -l.knee);
    rotZ(k.rotation[leg + 2], l.ankle);
    rotZ(k.rotation[leg + 3], l.toe);
  }
  // The children of the root carry their offsets turned with the body.
  for (int b : {kSpine, kHipL, kHipR}) {
    float local[3];
    toParentFrame(b, kOffset[b], local);
    // Without this the spine and hip joints would keep their upright places while the bones on
    // them lean.
    rotate(tilt, local, k.translation[b]);
  }
  return k;
}

float groundedPelvis(const Frame& f) {
  // Raising the pelvis raises every point by the same amount, so one trial at height 0 is enough.
  // If the lowest point then lies 49 below the ground and lift is 2, the result is 2 + 49 = 51.
  BodyKey k = toKeyAt(f, 0.0f);
  Joints j;
  evaluate(k, &j);
  return f.pose.lift - (lowestPoint(j) - f.ground[1]);
}

BodyKey toKey(const Frame& f) {
  if (f.pose.grounded) return toKeyAt(f, groundedPelvis(f));
  if (!f.pose.floor) return toKeyAt(f, f.pose.pelvis[1]);
  // The lift is dropped so that the limit is the height of plain ground contact. With that at 41,
  // a given pelvis height of 30 becomes 41, and 60 stays 60.
  Frame rest = f;
  rest.pose.lift = 0.0f;
  return toKeyAt(f, std::fmax(f.pose.pelvis[1], groundedPelvis(rest)));
}

// --- Evaluation ------------------------------------------------------------------------------

void Joints::point(int bone, const float figureOffset[3], float out[3]) const {
  // The offset goes into the bone's own rest axes, not its parent's, so kSpine and the hips use F
  // here although toParentFrame gives them the root's axes.
  float local[3];
  if (bone == kRoot)
    toRootFrame(figureOffset, local);
  else
    toF(figureOffset, local);
  for (int j = 0; j < 3; ++j)
    out[j] = at[bone][j] + local[0] * axes[bone][0][j] + local[1] * axes[bone][1][j] + local[2] * axes[bone][2][j];
}

void evaluate(const BodyKey& key, Joints* out) {
  for (int b = 0; b < kBodyBones; ++b) {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    Mat4 local;
    Animation::QuatToMatrix(key.rotation[b], zero, &local);
    const auto& m = local.m;
    // Only the root and its three children take their translation from the key. For the other
    // bones the table offset is used, so a translation set there has no effect on the joints.
    float t[3];
    if (b == kRoot || b == kSpine || b == kHipL || b == kHipR)
      std::memcpy(t, key.translation[b], sizeof t);
    else
      toParentFrame(b, kOffset[b], t);
    const int p = kParent[b];
    if (p < 0) {
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out->axes[b][i][j] = m[i][j];
        out->at[b][i] = t[i] + key.ground[i];
      }
      continue;
    }
    // Row vectors: the bone's local rows are multiplied by the parent's finished axes, which an
    // earlier turn of the loop has filled.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        out->axes[b][i][j] = m[i][0] * out->axes[p][0][j] + m[i][1] * out->axes[p][1][j] + m[i][2] * out->axes[p][2][j];
    for (int j = 0; j < 3; ++j)
      out->at[b][j] = out->at[p][j] + t[0] * out->axes[p][0][j] + t[1] * out->axes[p][1][j] + t[2] * out->axes[p][2][j];
  }
}

BodyKey quantised(const BodyKey& key) {
  auto q = [](float v, float scale) { return std::nearbyint(v * scale) / scale; };
  BodyKey k = key;
  // Steps of 1/1024 turn: 0.3 becomes 307 / 1024, about 0.2998. Positions below use steps of 1/32.
  k.heading = q(key.heading, 1024.0f);
  for (int i = 0; i < 3; ++i) {
    k.ground[i] = q(key.ground[i], 32.0f);
    k.body[i] = q(key.body[i], 32.0f);
  }
  for (int b = 0; b < kBodyBones; ++b) {
    for (int i = 0; i < 3; ++i) k.translation[b][i] = q(key.translation[b][i], 32.0f);
    // The cap keeps the scaled value at 32766; a component of 2.0 would give 32768, one past the
    // top of a signed 16-bit number.
    for (int i = 0; i < 4; ++i) k.rotation[b][i] = q(std::fmin(key.rotation[b][i], 1.9999f), 16384.0f);
  }
  return k;
}

BodyKey sampleKeys(const std::vector<BodyKey>& keys, float time) {
  if (keys.empty()) return BodyKey();
  const int last = static_cast<int>(keys.size()) - 1;
  // Time 10 gives x = 2.5: halfway between keys 2 and 3. Negative times hold the first key.
  float x = time < 0.0f ? 0.0f : time * 0.25f;
  int k0 = static_cast<int>(x);
  float f = x - static_cast<float>(k0);
  // Also catches a run of a single key, and guarantees that k0 + 1 below is a valid index.
  if (k0 >= last) return keys[static_cast<std::size_t>(last)];
  const BodyKey &a = keys[static_cast<std::size_t>(k0)], &b = keys[static_cast<std::size_t>(k0 + 1)];
  auto mix = [f](float u, float v) { return u + f * (v - u); };
  BodyKey k = a;
  float hb = b.heading;
  // Takes the short way round: from 0.9 to 0.1 the target becomes 1.1, so the midpoint is 1.0
  // instead of 0.5. The result is not wrapped back into 0 to 1.
  if (hb - a.heading > 0.5f) hb -= 1.0f;
  if (a.heading - hb > 0.5f) hb += 1.0f;
  k.heading = mix(a.heading, hb);
  for (int i = 0; i < 3; ++i) {
    k.ground[i] = mix(a.ground[i], b.ground[i]);
    k.body[i] = mix(a.body[i], b.body[i]);
  }
  for (int bone = 0; bone < kBodyBones; ++bone) {
    for (int i = 0; i < 3; ++i) k.translation[bone][i] = mix(a.translation[bone][i], b.translation[bone][i]);
    // Mixed by component and not renormalised, so between two different rotations the quaternion
    // can be shorter than unit length.
    for (int i = 0; i < 4; ++i) k.rotation[bone][i] = mix(a.rotation[bone][i], b.rotation[bone][i]);
  }
  return k;
}

void soleHeel(const Joints& j, int side, float out[3]) { j.point(side == kLeft ? kAnkleL : kAnkleR, kHeel, out); }
void soleBall(const Joints& j, int side, float out[3]) { j.point(side == kLeft ? kToeL : kToeR, kBall, out); }
void soleTip(const Joints& j, int side, float out[3]) { j.point(side == kLeft ? kToeL : kToeR, kTip, out); }
void palm(const Joints& j, int side, float out[3]) { j.point(side == kLeft ? kHandL : kHandR, kPalm, out); }
void instep(const Joints& j, int side, float out[3]) { j.point(side == kLeft ? kAnkleL : kAnkleR, kInstep, out); }
void forehead(const Joints& j, float out[3]) { j.point(kHead, kForehead, out); }

// Each joint counts as a ball of flesh: a hip joint at 46 with 6 of flesh reaches down to 40.
// Ankles and toes have 0 and are skipped, since the sole points stand for them.
float lowestPoint(const Joints& j) {
  // Flesh around each joint (the feet are their soles).
  static const float kFlesh[kBodyBones] = {7, 7, 8, 9, 5, 7, 4, 4, 3, 3, 3, 3, 4, 4, 3, 3, 3, 3, 6, 5, 0, 0, 6, 5, 0, 0};
  float low = 1e9f;
  for (int b = 0; b < kBodyBones; ++b)
    if (kFlesh[b] > 0.0f) low = std::fmin(low, j.at[b][1] - kFlesh[b]);
  for (int side = 0; side < 2; ++side) {
    float p[3];
    soleHeel(j, side, p);
    low = std::fmin(low, p[1]);
    soleBall(j, side, p);
    low = std::fmin(low, p[1]);
    soleTip(j, side, p);
    low = std::fmin(low, p[1]);
    palm(j, side, p);
    // The hand reaches 2 units below the palm point.
    low = std::fmin(low, p[1] - 2.0f);
  }
  return low;
}

}  // namespace tools::rig
