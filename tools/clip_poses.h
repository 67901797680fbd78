// Poses of the clip library: stances, the locomotion cycle and the pieces the
// families put together (reaches, kicks, lying and kneeling bodies).
#pragma once

#include "tools/body_rig.h"

namespace tools::clips {

using rig::Pose;

// Standing relaxed; in the athletic stance (knees bent, weight forward); the
// keeper's set position (crouch 0 upright .. 1 deep).
Pose stand();
Pose ready();
Pose keeperSet(float crouch = 0.5f);
// The keeper holding the ball at his chest.
Pose keeperHold();

// Ankles turned so that the soles lie flat under the shins.
void flatFeet(Pose& p);
// The arms raised beside the head (both hands up to the sky), slightly spread.
void armsUp(Pose& p, float spread = 0.25f);
// Both arms reaching out toward a direction of the body: elevation (0 down,
// 1.57 level, 3.14 overhead) and the side (-1 left, 0 ahead, +1 right).
void armsReach(Pose& p, float elevation, float side);

// The locomotion cycle.
struct Gait {
  float period = 32.0f;  // ticks per cycle (two steps)
  float stride = 0.4f;   // hip swing amplitude (radians)
  float knee = 0.2f;     // knee bend through the cycle
  float swingKnee = 0.9f;  // extra bend of the swinging leg
  float arms = 0.3f;     // arm swing
  float elbow = 0.3f;
  float lean = 0.05f;    // forward lean of the body
  float flight = 0.0f;   // height of the flight between steps
  float side = 0.0f;     // side steps: +1 to the right, -1 to the left (a shuffle)
  bool backward = false; // stepping backwards
};
// The cycle at a phase (0 the left heel strikes, 0.5 the right).
Pose gait(const Gait& g, float phase);
// The cycle that carries the body at a speed (units per tick) in a direction
// relative to it (0 forward, 0.5 back, +-0.25 sideways), its stride matched
// to the speed so that the feet keep to the ground.
Gait gaitFor(float speed, float travel);

// A body lying on the ground: on its front, its back, its left or right
// side, or on all fours (hands and knees).
enum class Lying { kFront, kBack, kLeftSide, kRightSide, kAllFours, kKneeling, kSitting };
Pose lying(Lying how);

}  // namespace tools::clips

namespace tools::clips {

// Effectors the reach solver moves.
enum class Effector { kPalmLeft, kPalmRight, kHands, kInstepLeft, kInstepRight, kToeLeft, kToeRight, kForehead };
// The effector's point in a pose whose pelvis stands where the pose says
// (not solved onto the ground), facing +z at the origin.
void effectorOf(const Pose& p, Effector e, float out[3]);
// Moves the joints of the effector's limb (shoulder and elbow for a palm,
// both arms for the hands, hip and knee for a foot, the neck for the head)
// so that the effector comes as near the target as it can. Returns the miss.
float reach(Pose& p, Effector e, const float target[3]);

}  // namespace tools::clips
