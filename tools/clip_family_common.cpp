#include <cmath>

#include "tools/clip_families.h"

namespace tools::clips {
namespace {

constexpr float kBrake = 0.35f;        // units per tick², speeding up or slowing down
constexpr float kLateralGrip = 0.3f;   // units per tick², turning

}  // namespace

Motion keyed(const std::string& name, int ticks, const PoseTrack& poses, const RootPath& root) {
  Motion m;
  m.name = name;
  m.ticks = ticks;
  m.pose = [poses](float t) { return poses(t); };
  m.root = root;
  return m;
}

void footAt(const ClipRef& c, float t, int side, float out[3]) {
  rig::Joints j;
  c.joints(t, &j);
  rig::instep(j, side, out);
}

void ballAtFoot(const ClipRef& c, float t, int side, float heading, float out[3]) {
  float foot[3];
  footAt(c, t, side, foot);
  ballBeyond(foot, heading, 0.0f, out);
  // A ball on the ground rests on it.
  if (out[1] < rig::kBallRadius + 2.0f) out[1] = rig::kBallRadius;
}

void ballAtHead(const ClipRef& c, float t, float out[3]) {
  rig::Joints j;
  c.joints(t, &j);
  float head[3], h;
  rig::forehead(j, head);
  float g[3];
  c.root(t, g, &h);
  ballBeyond(head, h, 0.0f, out);
}

void ballInHands(const ClipRef& c, float t, float out[3]) {
  rig::Joints j;
  c.joints(t, &j);
  handsCentre(j, out);
}

void rootAt(const ClipRef& c, float t, float ground[3], float* heading) { c.root(t, ground, heading); }

AlProperty holdInHands(const ClipRef& c, int from, int to) {
  rig::Joints j;
  c.joints(static_cast<float>(from), &j);
  float ball[3], offset[3];
  handsCentre(j, ball);
  handOffset(j, rig::kHandR, ball, offset);
  return holdRecord(54, from, to, offset);
}

float turnDuration(float vTurn, float turns) {
  const float a = std::fabs(turns);
  // A body turns at most about a quarter turn in 20 ticks even standing; running,
  // the grip on the ground bounds it.
  return std::fmax(6.0f + 60.0f * a, 1.5f * 2.0f * rig::kPi * a * vTurn / kLateralGrip);
}

RootPath turningPath(float v0, float vTurn, float v1, float turns, float turnAt, float ticks) {
  // The turn starts no earlier than the clip, so the clip starts facing 0.
  const float T = turnDuration(vTurn, turns);
  const float t1 = std::fmax(turnAt - 0.5f * T, 0.0f), t2 = t1 + T;
  const float t0 = std::fmax(t1 - std::fabs(v0 - vTurn) / kBrake, 0.0f);
  const float t3 = t2 + std::fabs(v1 - vTurn) / kBrake;
  std::vector<std::pair<float, float>> points = {{0.0f, v0}, {t0, v0}};
  points.push_back({t1, vTurn});
  points.push_back({t2, vTurn});
  points.push_back({t3, v1});
  points.push_back({std::fmax(ticks, t3) + 1.0f, v1});
  RootPath r = speedPath(points);
  r.heading = [=](float t) { return turns * ease((t - t1) / T); };
  return r;
}

float wrapTurn(float a) {
  a = std::fmod(a, 1.0f);
  if (a >= 0.5f) a -= 1.0f;
  if (a < -0.5f) a += 1.0f;
  return a;
}

}  // namespace tools::clips
