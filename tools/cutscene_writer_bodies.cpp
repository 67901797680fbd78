// The cut-scenes' own body animations: a small motion family built with the
// clip library's poses and motions, one archive member each, carried by the
// shot archives that play them (the engine registers them with the pose
// engine while the shot is resident). Every body runs 160 ticks, longer than
// any shot, and its names start with 'N' so that none of them shadows a body
// animation of the global bank.
#include <cmath>
#include <functional>

#include "tools/clip_families.h"
#include "tools/cutscene_writer.h"

namespace tools {
namespace {

using clips::Motion;
using clips::Pose;
using clips::PoseTrack;
using clips::RootPath;

constexpr int kTicks = 160;
constexpr float kPi = rig::kPi;

// A walk (units per tick) and a celebration run.
constexpr float kWalkSpeed = 1.5f;
constexpr float kRunSpeed = 4.0f;

float wave(float t, float period) { return std::sin(2.0f * kPi * t / period); }

Pose breathing(float t) {
  Pose p = clips::stand();
  p.chest[0] += 0.03f * wave(t, 80.0f);
  return p;
}

Pose lookAround(float t) {
  Pose p = clips::stand();
  p.neck[2] = 0.5f * wave(t, 100.0f);
  p.head[2] = 0.3f * wave(t, 100.0f);
  p.spine[2] = 0.1f * wave(t, 100.0f);
  return p;
}

Pose bounce(float t) {
  Pose p = clips::ready();
  const float b = std::fabs(wave(t, 40.0f));
  p.lift = 2.5f * b;
  for (auto& l : p.side) l.ankle -= 0.2f * b;
  return p;
}

Pose cheer(float t) {
  Pose p = clips::stand();
  clips::armsUp(p, 0.3f + 0.15f * wave(t, 30.0f));
  const float b = std::fabs(wave(t, 30.0f));
  p.lift = 6.0f * b;
  p.neck[0] = -0.3f;
  return p;
}

Pose kneel(float t) {
  Pose p = clips::lying(clips::Lying::kKneeling);
  clips::armsUp(p, 0.5f);
  p.tilt[0] -= 0.15f + 0.05f * wave(t, 60.0f);
  p.neck[0] = -0.4f;
  return p;
}

Pose hug(float t) {
  Pose p = clips::stand();
  clips::armsReach(p, 1.4f + 0.1f * wave(t, 50.0f), 0.0f);
  for (auto& l : p.side) l.elbow = 0.9f;
  p.lift = 2.0f * std::fabs(wave(t, 50.0f));
  return p;
}

Pose clap(float t) {
  Pose p = clips::stand();
  const float c = 0.5f + 0.5f * std::cos(2.0f * kPi * t / 16.0f);
  for (auto& l : p.side) {
    l.shoulder[0] = 0.9f;
    l.shoulder[1] = -0.1f + 0.35f * c;
    l.elbow = 1.2f;
  }
  return p;
}

Pose waveArm(float t) {
  Pose p = clips::stand();
  auto& r = p.side[rig::kRight];
  r.shoulder[0] = 2.6f;
  r.shoulder[1] = 0.4f + 0.35f * wave(t, 40.0f);
  r.elbow = 0.5f;
  return p;
}

Pose handshake(float t) {
  Pose p = clips::stand();
  auto& r = p.side[rig::kRight];
  r.shoulder[0] = 0.9f;
  r.elbow = 0.5f + 0.1f * wave(t, 12.0f);
  p.tilt[0] = 0.08f;
  return p;
}

Pose dejected(float t) {
  Pose p = clips::stand();
  for (auto& l : p.side) {
    l.shoulder[1] = 0.5f;
    l.shoulder[2] = -0.6f;
    l.elbow = 1.8f;
  }
  p.neck[0] = 0.5f + 0.05f * wave(t, 90.0f);
  return p;
}

Pose appeal(float t) {
  Pose p = clips::stand();
  for (auto& l : p.side) {
    l.shoulder[1] = 1.2f + 0.2f * wave(t, 36.0f);
    l.elbow = 0.4f;
  }
  p.neck[0] = -0.15f;
  return p;
}

// The referee: the whistle to the mouth, then a card held high, then a point to the spot.
Pose whistle(float t) {
  Pose p = clips::stand();
  auto& r = p.side[rig::kRight];
  const float w = clips::ramp(t, 0.0f, 12.0f, 0.0f, 1.0f) * clips::ramp(t, 60.0f, 76.0f, 1.0f, 0.0f);
  r.shoulder[0] = 2.0f * w;
  r.elbow = 2.0f * w;
  p.neck[0] = -0.2f * w;
  return p;
}

Pose showCard(float t) {
  Pose p = clips::stand();
  auto& r = p.side[rig::kRight];
  const float w = clips::ramp(t, 10.0f, 24.0f, 0.0f, 1.0f) * clips::ramp(t, 100.0f, 120.0f, 1.0f, 0.0f);
  r.shoulder[0] = 3.0f * w;
  r.elbow = 0.05f;
  p.neck[0] = -0.25f * w;
  return p;
}

Pose pointSpot(float t) {
  Pose p = clips::stand();
  auto& r = p.side[rig::kRight];
  const float w = clips::ramp(t, 0.0f, 16.0f, 0.0f, 1.0f);
  r.shoulder[0] = 1.3f * w;
  r.shoulder[1] = 0.3f * w;
  r.elbow = 0.05f;
  return p;
}

Pose flagUp(float t) {
  Pose p = clips::stand();
  auto& l = p.side[rig::kLeft];
  const float w = clips::ramp(t, 0.0f, 14.0f, 0.0f, 1.0f) * clips::ramp(t, 120.0f, 140.0f, 1.0f, 0.0f);
  l.shoulder[0] = 2.9f * w;
  l.elbow = 0.05f;
  return p;
}

Pose walking(float t) {
  const clips::Gait g = clips::gaitFor(kWalkSpeed, 0.0f);
  return clips::gait(g, t / g.period);
}

Pose celebrationRun(float t) {
  const clips::Gait g = clips::gaitFor(kRunSpeed, 0.0f);
  Pose p = clips::gait(g, t / g.period);
  // Arms spread like wings.
  for (auto& l : p.side) {
    l.shoulder[1] = 1.3f;
    l.elbow = 0.2f;
  }
  return p;
}

struct Family {
  const char* name;
  std::function<Pose(float)> pose;
  float speed;  // units per tick along the body's heading
};

const std::vector<Family>& family() {
  static const std::vector<Family> kFamily = {
      {"NSTAND", breathing, 0.0f},     {"NLOOK", lookAround, 0.0f},   {"NBOUNCE", bounce, 0.0f},
      {"NCHEER", cheer, 0.0f},         {"NKNEE", kneel, 0.0f},        {"NHUG", hug, 0.0f},
      {"NCLAP", clap, 0.0f},           {"NWAVE", waveArm, 0.0f},      {"NSHAKE", handshake, 0.0f},
      {"NDEJECT", dejected, 0.0f},     {"NAPPEAL", appeal, 0.0f},     {"NRWHIS", whistle, 0.0f},
      {"NRCARD", showCard, 0.0f},      {"NRPOINT", pointSpot, 0.0f},  {"NLFLAG", flagUp, 0.0f},
      {"NWALK", walking, kWalkSpeed},  {"NRUN", celebrationRun, kRunSpeed},
  };
  return kFamily;
}

}  // namespace

std::vector<std::string> cutsceneBodyNames() {
  std::vector<std::string> names;
  for (const Family& f : family()) names.emplace_back(f.name);
  return names;
}

bool cutsceneBody(const std::string& name, std::vector<std::uint8_t>* bytes, std::string* error) {
  for (const Family& f : family()) {
    if (name != f.name) continue;
    Motion m;
    m.name = f.name;
    m.ticks = kTicks;
    m.pose = f.pose;
    m.root = f.speed > 0.0f ? clips::straightPath(f.speed) : RootPath();
    clips::Body body;
    return clips::buildBody(m, &body, bytes, error);
  }
  *error = "no cut-scene body animation \"" + name + "\"";
  return false;
}

}  // namespace tools
