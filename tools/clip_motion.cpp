/*
 * Samples a motion's pose and root path into keys 4 ticks apart, corrects and rounds those keys,
 * and then measures joints and root positions on the result. Building integrates the path first,
 * makes the keys, fixes quaternion signs, lifts the pelvis where feet would sink, and writes the
 * archive bytes last. The measuring functions read the rounded keys, so that contacts match what
 * is played. Angles of heading and travel are in turns, with 0 along +z and 0.25 along +x.
 */
#include "tools/clip_motion.h"

#include <cmath>
#include <cstring>

namespace tools::clips {
namespace {

constexpr float kTwoPi = 2.0f * rig::kPi;

// Swaps left and right bones by number: 7 gives 13 and 13 gives 7, 18 gives 22, and bones outside
// the paired ranges give themselves. It relies on the rig's bone order and has to change with it.
int partnerOf(int bone) {
  if (bone >= 6 && bone <= 11) return bone + 6;
  if (bone >= 12 && bone <= 17) return bone - 6;
  if (bone >= 18 && bone <= 21) return bone + 4;
  if (bone >= 22 && bone <= 25) return bone - 4;
  return bone;
}

// The root path in quarter ticks: heading and ground point at each.
struct PathTable {
  std::vector<float> heading, x, z;
};

// Fills ticks * 4 + 1 entries, so tick t is found at index 4 * t; 32 ticks give 129.
PathTable integrate(const RootPath& r, int ticks) {
  PathTable p;
  const int steps = ticks * 4;
  p.heading.resize(static_cast<std::size_t>(steps) + 1);
  p.x.resize(p.heading.size());
  p.z.resize(p.heading.size());
  float x = 0.0f, z = 0.0f;
  for (int i = 0; i <= steps; ++i) {
    const float t = static_cast<float>(i) * 0.25f;
    p.heading[static_cast<std::size_t>(i)] = r.heading(t);
    if (r.position) {
      r.position(t, &x, &z);
    } else if (i > 0) {
      // Speed and direction are taken at the middle of each quarter tick, which follows a turning
      // path more closely than either end would. At a speed of 4 one step adds 1 unit.
      const float mid = t - 0.125f;
      const float v = r.speed(mid);
      const float d = kTwoPi * (r.heading(mid) + r.travel(mid));
      x += v * std::sin(d) * 0.25f;
      z += v * std::cos(d) * 0.25f;
    }
    p.x[static_cast<std::size_t>(i)] = x;
    p.z[static_cast<std::size_t>(i)] = z;
  }
  return p;
}

}  // namespace

// Clamps first, so values outside 0 to 1 hold the ends. The slope is zero at both ends, which lets
// eased pieces join without a jerk; 0.25 gives 0.15625.
float ease(float u) {
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  return u * u * (3.0f - 2.0f * u);
}

float ramp(float t, float t0, float t1, float a, float b) {
  // An empty or reversed interval becomes a step at t0, which also avoids dividing by zero.
  if (t1 <= t0) return t < t0 ? a : b;
  return a + (b - a) * ease((t - t0) / (t1 - t0));
}

// Keys are appended and not sorted, so they must be added in rising time.
PoseTrack& PoseTrack::at(float time, const Pose& pose) {
  keys_.push_back({time, pose});
  return *this;
}

// Looks for the first key at or after t and blends from the one before it. Two keys at the same
// time make a jump: at that time the earlier one shows, just after it the later one. A track
// without keys gives the default pose.
Pose PoseTrack::operator()(float t) const {
  if (keys_.empty()) return Pose();
  if (t <= keys_.front().time) return keys_.front().pose;
  for (std::size_t i = 1; i < keys_.size(); ++i) {
    if (t <= keys_[i].time) {
      const Key &a = keys_[i - 1], &b = keys_[i];
      const float span = b.time - a.time;
      return rig::blend(a.pose, b.pose, span > 0.0f ? ease((t - a.time) / span) : 1.0f);
    }
  }
  return keys_.back().pose;
}

RootPath straightPath(float speed, float travel) {
  RootPath r;
  r.speed = [speed](float) { return speed; };
  r.travel = [travel](float) { return travel; };
  return r;
}

// The points are copied into the function, so the path outlives the caller's list. They must be in
// rising time; outside them the end speeds hold, and without points the speed is 0. From (0, 2) to
// (8, 6), time 2 gives 3.
RootPath speedPath(std::vector<std::pair<float, float>> points, float travel) {
  RootPath r;
  r.speed = [points](float t) {
    if (points.empty()) return 0.0f;
    if (t <= points.front().first) return points.front().second;
    for (std::size_t i = 1; i < points.size(); ++i) {
      if (t <= points[i].first) {
        const auto &a = points[i - 1], &b = points[i];
        const float span = b.first - a.first;
        return span > 0.0f ? a.second + (b.second - a.second) * (t - a.first) / span : b.second;
      }
    }
    return points.back().second;
  };
  r.travel = [travel](float) { return travel; };
  return r;
}

bool buildBody(const Motion& m, Body* out, std::vector<std::uint8_t>* bytes, std::string* error) {
  if (m.name.empty() || m.name.size() > 8 || m.name.find('.') != std::string::npos) {
    *error = "the body animation name \"" + m.name + "\" is not 1 to 8 characters without a dot";
    return false;
  }
  // Rounds up to a multiple of 4, so 30 becomes 32 and the motion's pose and path are asked for
  // times a little past its own end.
  const int ticks = (m.ticks + 3) / 4 * 4;
  const PathTable path = integrate(m.root, ticks);
  BodyAnimSource src;
  src.translationMask = 1u << rig::kRoot | 1u << rig::kSpine | 1u << rig::kHipL | 1u << rig::kHipR;
  out->name = m.name;
  out->ticks = ticks;
  out->keys.clear();
  for (int t = 0; t <= ticks; t += 4) {
    const std::size_t i = static_cast<std::size_t>(t) * 4;
    rig::Frame f;
    f.heading = path.heading[i] - path.heading[0];
    f.ground[0] = path.x[i];
    f.ground[2] = path.z[i];
    f.pose = m.pose(static_cast<float>(t));
    BodyKey k = rig::toKey(f);
    if (!src.keys.empty()) {
      const BodyKey& prev = src.keys.back();
      for (int b = 0; b < rig::kBodyBones; ++b) {
        float dot = 0.0f;
        // A quaternion and its negative are the same rotation, but values are interpolated one by
        // one. A negative dot product with the previous key would send the blend the long way
        // round, so the sign is flipped.
        for (int c = 0; c < 4; ++c) dot += prev.rotation[b][c] * k.rotation[b][c];
        if (dot < 0.0f)
          for (float& c : k.rotation[b]) c = -c;
      }
    }
    src.keys.push_back(k);
  }
  // The pose engine interpolates every value between keys on its own, which
  // can swing a foot through the floor between two keys that rest on it: the
  // pelvis of both keys is raised until no tick between them goes below.
  auto lowestBetween = [&](std::size_t k) {
    // Works on rounded copies because those are what gets played. The pair forms a small clip of
    // its own, with keys at 0 and 4, so ticks 1 to 3 are the ones in between.
    const std::vector<BodyKey> pair = {rig::quantised(src.keys[k]), rig::quantised(src.keys[k + 1])};
    float low = 1e9f;
    for (int t = 1; t < 4; ++t) {
      rig::Joints j;
      rig::evaluate(rig::sampleKeys(pair, static_cast<float>(t)), &j);
      low = std::fmin(low, rig::lowestPoint(j));
    }
    return low;
  };
  // Raising a key also moves the pair next to it, and rounding can shift the result slightly, so
  // the pairs are measured again in up to three passes.
  for (int pass = 0; pass < 3; ++pass)
    for (std::size_t k = 0; k + 1 < src.keys.size(); ++k) {
      const float low = lowestBetween(k);
      if (low >= 0.0f) continue;
      for (std::size_t i : {k, k + 1}) {
        // low is negative here, so subtracting raises: at -0.3 both keys go up by 0.35, leaving a
        // margin of 0.05. The root's translation and the body position must move by the same
        // amount to stay in step.
        src.keys[i].translation[rig::kRoot][1] -= low - 0.05f;
        src.keys[i].body[1] -= low - 0.05f;
      }
    }
  for (const BodyKey& k : src.keys) out->keys.push_back(rig::quantised(k));
  std::string why;
  if (!writeBodyAnimation(src, bytes, &why)) {
    *error = "body animation " + m.name + ": " + why;
    return false;
  }
  return true;
}

void jointsAt(const Body& b, float t, bool mirror, rig::Joints* out) {
  rig::Joints j;
  rig::evaluate(rig::sampleKeys(b.keys, t), &j);
  if (!mirror) {
    *out = j;
    return;
  }
  for (int bone = 0; bone < rig::kBodyBones; ++bone) {
    const int p = partnerOf(bone);
    out->at[p][0] = -j.at[bone][0];
    out->at[p][1] = j.at[bone][1];
    out->at[p][2] = j.at[bone][2];
    for (int row = 0; row < 3; ++row) {
      // Reflecting alone would turn a right-handed set of axes into a left-handed one. Negating
      // the third row as well keeps the mirrored axes a proper rotation.
      const float sign = row == 2 ? -1.0f : 1.0f;
      out->axes[p][row][0] = -sign * j.axes[bone][row][0];
      out->axes[p][row][1] = sign * j.axes[bone][row][1];
      out->axes[p][row][2] = sign * j.axes[bone][row][2];
    }
  }
}

// Mirroring negates x and the heading, while height and z stay. heading may be null when the
// caller needs the ground point alone.
void rootAt(const Body& b, float t, bool mirror, float ground[3], float* heading) {
  const BodyKey k = rig::sampleKeys(b.keys, t);
  ground[0] = mirror ? -k.ground[0] : k.ground[0];
  ground[1] = k.ground[1];
  ground[2] = k.ground[2];
  if (heading) *heading = mirror ? -k.heading : k.heading;
}

// The angle lies between -0.5 and 0.5 turns: a point on +x gives 0.25 and one on -x gives -0.25.
// The distance ignores height.
Polar polarOf(const float p[3]) {
  Polar r;
  r.angle = std::atan2(p[0], p[2]) / kTwoPi;
  r.distance = std::hypot(p[0], p[2]);
  r.height = p[1];
  return r;
}

// Turns the ground part about the vertical and then adds the origin; heights simply add. With
// heading 0.25 a point 10 along +z ends up 10 along +x.
void place(const float origin[3], float heading, const float p[3], float out[3]) {
  const float c = std::cos(kTwoPi * heading), s = std::sin(kTwoPi * heading);
  const float x = p[0] * c + p[2] * s, z = -p[0] * s + p[2] * c;
  out[0] = origin[0] + x;
  out[1] = origin[1] + p[1];
  out[2] = origin[2] + z;
}

void handsCentre(const rig::Joints& j, float out[3]) {
  float l[3], r[3];
  rig::palm(j, rig::kLeft, l);
  rig::palm(j, rig::kRight, r);
  for (int i = 0; i < 3; ++i) out[i] = 0.5f * (l[i] + r[i]);
}

// The push is level with the ground, so any change in height has to come through lift.
void ballBeyond(const float surface[3], float heading, float lift, float out[3]) {
  out[0] = surface[0] + rig::kBallRadius * std::sin(kTwoPi * heading);
  out[1] = surface[1] + lift;
  out[2] = surface[2] + rig::kBallRadius * std::cos(kTwoPi * heading);
}

}  // namespace tools::clips
