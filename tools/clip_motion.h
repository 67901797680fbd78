// Motions of the generated clip library: a pose and a root path over time,
// sampled every 4 ticks into a body animation, and the measurements taken on
// the stored keys as the pose engine evaluates them (contacts, hand points,
// root positions).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/body_rig.h"
#include "tools/bodyanim_writer.h"

namespace tools::clips {

using rig::Pose;

// Ease in and out over [0, 1].
float ease(float u);
// A value that moves from a to b between times t0 and t1 (eased), held outside.
float ramp(float t, float t0, float t1, float a, float b);

// Poses joined by eased blends; the pose holds before the first key and after the last.
class PoseTrack {
 public:
  PoseTrack& at(float time, const Pose& pose);
  Pose operator()(float t) const;
  bool empty() const { return keys_.empty(); }

 private:
  struct Key {
    float time;
    Pose pose;
  };
  std::vector<Key> keys_;
};

// The root's path in the clip's frame, starting at the origin facing 0.
struct RootPath {
  // Speed (units per tick), body heading (turns) and direction of travel
  // relative to the body heading, integrated over time.
  std::function<float(float)> speed = [](float) { return 0.0f; };
  std::function<float(float)> heading = [](float) { return 0.0f; };
  std::function<float(float)> travel = [](float) { return 0.0f; };
  // When set, the ground point instead (x, z), and the speed is unused.
  std::function<void(float, float*, float*)> position;
};

// A straight path at a constant speed.
RootPath straightPath(float speed, float travel = 0.0f);
// A path whose speed follows a curve through (time, speed) points, linear between them.
RootPath speedPath(std::vector<std::pair<float, float>> points, float travel = 0.0f);

struct Motion {
  std::string name;  // the body animation (at most 8 characters)
  int ticks = 32;    // keys at 0, 4, ... up to ticks rounded up to a multiple of 4
  std::function<Pose(float)> pose;
  RootPath root;
};

// A body animation built from a motion: its stored (quantised) keys.
struct Body {
  std::string name;
  int ticks = 0;
  std::vector<BodyKey> keys;
};

// Builds the keys (pelvis solved, quaternion signs kept continuous from key
// to key) and the archive member. False with a message when a value does not
// fit.
bool buildBody(const Motion& m, Body* out, std::vector<std::uint8_t>* bytes, std::string* error);

// --- Measurements (clip frame: the clip's start at the origin facing +z) -----------------

// The joints at a time; mirrored: reflected across x = 0, sides swapped.
void jointsAt(const Body& b, float t, bool mirror, rig::Joints* out);
// The root's ground point and heading at a time.
void rootAt(const Body& b, float t, bool mirror, float ground[3], float* heading);

// A point's direction (turns, from +z toward +x), ground distance and height
// from the origin.
struct Polar {
  float angle = 0.0f;
  float distance = 0.0f;
  float height = 0.0f;
};
Polar polarOf(const float p[3]);
// A point of the clip frame turned and moved into a frame that starts at
// `origin` facing `heading` (for clips that follow each other).
void place(const float origin[3], float heading, const float p[3], float out[3]);

// The ball's centre held in both hands, or touched by a foot: the contact
// surfaces of the body.
void handsCentre(const rig::Joints& j, float out[3]);
// The ball's centre in front of a surface point, pushed out by its radius
// along a ground heading (turns).
void ballBeyond(const float surface[3], float heading, float lift, float out[3]);

}  // namespace tools::clips
