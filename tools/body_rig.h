// The body of the generated animations: the skeleton's proportions and bone
// frames, poses given as joint angles, their body-animation keys, and the
// skeleton's joints as the pose engine places them.
//
// Figure space: x to the figure's right, y up, z forward (heading 0 faces +z,
// heading 0.25 faces +x); pitch units (a player stands 96 high).
//
// Bone frames. The pose engine mirrors a clip by giving a body bone its
// partner's rotation with x and y negated and its translation with z negated,
// and by reading the root rotation (x, y, z, w) as (-z, w, -x, y). That is a
// reflection of the figure when every bone's local z is the body's lateral
// axis and the root's rest frame is unchanged by the remap. So:
//   - every bone but the root has the frame F: x down, y forward, z to the
//     figure's left;
//   - the root has x back, y down, z left (a half turn about (1, 0, -1)/sqrt 2).
//     Its y axis is vertical, so the heading turn the engine adds about the
//     root's y axis is a turn about the vertical, and the root carries nothing
//     but the heading: every tilt of the body goes to its children 1, 18, 22;
//   - bones 1, 18 and 22 are turned a quarter about z from the root's frame to
//     F; every other bone rests with the identity rotation.
// The look of the actor turns bones 3 and 5 about x of their parents (down:
// yaw) and about z (left: pitch), which this frame makes a turn of the head.
#pragma once

#include <vector>

#include "tools/bodyanim_writer.h"

namespace tools::rig {

constexpr float kPi = 3.14159265358979f;
constexpr float kBallRadius = 5.7f;   // a 22 cm ball at 48 units to the yard
constexpr float kStandPelvis = 49.0f;  // pelvis height of the rest pose

enum Bone {
  kRoot = 0, kSpine = 1, kSpine2 = 2, kChest = 3, kNeck = 4, kHead = 5,
  kClavicleL = 6, kShoulderL = 7, kElbowL = 9, kHandL = 11,
  kClavicleR = 12, kShoulderR = 13, kElbowR = 15, kHandR = 17,
  kHipL = 18, kKneeL = 19, kAnkleL = 20, kToeL = 21,
  kHipR = 22, kKneeR = 23, kAnkleR = 24, kToeR = 25,
};
constexpr int kBodyBones = 26;
constexpr int kLeft = 0, kRight = 1;

// The parent of a body bone (-1 for the root).
int parentOf(int bone);
// The rest offset of a body bone from its parent, in figure space.
const float* restOffset(int bone);
// A figure-space vector in the frame of a bone's parent (at rest).
void toParentFrame(int bone, const float figure[3], float local[3]);
// The rest rotation of a bone relative to its parent (x, y, z, w).
void restRotation(int bone, float q[4]);

// --- Poses ----------------------------------------------------------------------------------

// Joint angles in radians. Signs: bends and flexions forward positive, leans
// and twists toward the figure's right positive (for the limbs: outward and
// outward-turning positive on either side).
struct Limbs {
  float clavicle[2] = {0.0f, 0.0f};          // raise, forward
  float shoulder[3] = {0.0f, 0.0f, 0.0f};    // flex (arm forward), abduct (out), twist (out)
  float elbow = 0.0f;                        // flex
  float wrist = 0.0f;                        // flex (palm toward the forearm's front)
  float hip[3] = {0.0f, 0.0f, 0.0f};         // flex (leg forward), abduct (out), twist (out)
  float knee = 0.0f;                         // flex (heel back)
  float ankle = 0.0f;                        // lift of the toes
  float toe = 0.0f;                          // lift of the toe tip
};

struct Pose {
  // The pelvis relative to the ground point, figure space. With `grounded`
  // its height is solved so that the lowest point of the body rests on the
  // ground, `lift` above it.
  float pelvis[3] = {0.0f, kStandPelvis, 0.0f};
  bool grounded = true;
  float lift = 0.0f;
  // With the height given (not grounded): never lower than the height that
  // rests the body on the ground.
  bool floor = false;
  float tilt[3] = {0.0f, 0.0f, 0.0f};   // the whole body about the pelvis: pitch forward, roll right, yaw right
  float spine[3] = {0.0f, 0.0f, 0.0f};  // lower back: bend forward, lean right, twist right
  float chest[3] = {0.0f, 0.0f, 0.0f};  // upper back
  float neck[3] = {0.0f, 0.0f, 0.0f};
  float head[3] = {0.0f, 0.0f, 0.0f};
  Limbs side[2];                        // left, right

  // The pose reflected left to right.
  Pose mirrored() const;
};

// Linear blend of every angle and offset (w = 0: a, 1: b).
Pose blend(const Pose& a, const Pose& b, float w);

// One key of a clip: the root's heading and ground point in the clip's frame.
struct Frame {
  float heading = 0.0f;
  float ground[3] = {0.0f, 0.0f, 0.0f};
  Pose pose;
};

// The body-animation key of a frame (the pelvis height solved first).
BodyKey toKey(const Frame& frame);
// The same key with the pelvis height given as solved (no solving).
BodyKey toKeyAt(const Frame& frame, float pelvisHeight);
// The pelvis height that puts the frame's lowest point on the ground (+ lift).
float groundedPelvis(const Frame& frame);

// --- The skeleton as the pose engine places it ---------------------------------------------

struct Joints {
  float at[kBodyBones][3];       // origin of each bone, clip frame
  float axes[kBodyBones][3][3];  // rows: each bone's local x, y, z in the clip frame (scaled as evaluated)
  // A point given in a bone's figure-space rest offsets (its own frame at rest).
  void point(int bone, const float figureOffset[3], float out[3]) const;
};

// The joints of a key evaluated as the pose engine does: rotations taken as
// they stand (not normalised), the root at the key's ground point.
void evaluate(const BodyKey& key, Joints* out);

// A key as it is stored (every value rounded to its 16-bit step).
BodyKey quantised(const BodyKey& key);
// The key at a time of a run of keys 4 ticks apart, interpolated value by
// value as the pose engine does (times beyond the last key hold it).
BodyKey sampleKeys(const std::vector<BodyKey>& keys, float time);

// Points of the body (clip frame).
void soleHeel(const Joints& j, int side, float out[3]);
void soleBall(const Joints& j, int side, float out[3]);
void soleTip(const Joints& j, int side, float out[3]);
void palm(const Joints& j, int side, float out[3]);     // the palm's centre
void instep(const Joints& j, int side, float out[3]);   // the top of the foot
void forehead(const Joints& j, float out[3]);
// The lowest point of the body: soles, joints less their flesh.
float lowestPoint(const Joints& j);

// --- Small helpers --------------------------------------------------------------------------

void quatAxis(float q[4], const float axis[3], float angle);
void quatMul(const float a[4], const float b[4], float out[4]);
inline float radians(float degrees) { return degrees * kPi / 180.0f; }

}  // namespace tools::rig
