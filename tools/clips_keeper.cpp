// The keeper: step clips, saves (catches, deflections, misses), no-chance
// dives, interceptions, get-ups, distribution, smothers and the penalty
// keeper; and the keeper tables measured from these clips.
#include <cmath>
#include <array>
#include <cstdint>

#include "actions/keeper_tables.h"
#include "tools/clip_families.h"

namespace tools::clips {
namespace {

constexpr float kTwoPi = 2.0f * rig::kPi;
constexpr float kNaN = -1e9f;

enum class End { kLeftSide, kRightSide, kStanding, kAllFours };
const char* endPoseName(End e) {
  switch (e) {
    case End::kLeftSide: return "ON_LEFTSIDE";
    case End::kRightSide: return "ON_RIGHTSIDE";
    case End::kAllFours: return "ALLFOURS";
    default: return "STANDING";
  }
}

// A save's motion: the keeper from his set stance meets the ball (its centre
// given in the clip's frame) with both hands at the contact tick.
struct DiveSpec {
  std::string anim;
  float target[3] = {0.0f, 50.0f, 0.0f};
  int contact = 12;
  float runIn = 0.0f;            // speed he arrives with (interceptions)
  float end[2] = {kNaN, kNaN};   // where the root ends (x, z); else where he lands
  bool hold = true;              // a catch brings the ball in
};

struct DiveMade {
  const Body* body = nullptr;
  int contact = 0;
  int rest = 0;  // the tick the body has come to rest (the get-up frame)
  End end = End::kStanding;
  float reach = 0.0f;  // how far the hands miss the target (authoring)
};

float len2(float x, float z) { return std::sqrt(x * x + z * z); }

// The hands' offset from the pelvis in a pose (pelvis at the origin).
void handsFromPelvis(Pose p, float out[3]) {
  p.grounded = false;
  p.floor = false;
  p.pelvis[0] = p.pelvis[2] = 0.0f;
  p.pelvis[1] = 0.0f;
  effectorOf(p, Effector::kHands, out);
}

// The pose at the contact and where the pelvis must be for the hands to meet
// the target: a leap with the arms up, a dive along the line to the ball, or
// a crouched gather of a ball in front.
Pose contactPose(const float T[3], float pelvis[3], End* end) {
  const float horiz = len2(T[0], T[2]);
  Pose p = stand();
  p.grounded = false;
  p.floor = true;
  const bool gather = (horiz < 45.0f && T[1] < 100.0f && T[2] > -20.0f) ||
                      (T[1] < 35.0f && T[2] > 0.0f && std::fabs(T[0]) < T[2] && horiz < 110.0f);
  if (gather) {
    // Crouch behind the ball, arms forward and down to it.
    p = keeperSet(0.8f);
    p.grounded = false;
    p.floor = true;
    pelvis[0] = T[0] * 0.5f;
    const bool kneel = T[1] < 25.0f;
    pelvis[1] = kneel ? 24.0f : std::fmax(22.0f, std::fmin(44.0f, 20.0f + T[1] * 0.45f));
    pelvis[2] = T[2] - 16.0f;
    p.tilt[0] = std::fmax(0.2f, std::fmin(1.3f, 1.3f - T[1] * 0.02f));
    if (kneel)
      for (auto& l : p.side) {
        // Down on the knees behind a ball on the ground.
        l.hip[0] = 1.1f;
        l.knee = 1.7f;
        l.ankle = -0.4f;
      }
    p.pelvis[0] = 0.0f;
    p.pelvis[2] = 0.0f;
    p.pelvis[1] = pelvis[1];
    Pose moved = p;
    moved.pelvis[0] = pelvis[0];
    moved.pelvis[2] = pelvis[2];
    armsReach(moved, 1.4f, 0.0f);
    reach(moved, Effector::kHands, T);
    moved.pelvis[0] = moved.pelvis[2] = 0.0f;
    *end = T[1] < 25.0f && T[2] > 15.0f ? End::kAllFours : End::kStanding;
    return moved;
  }
  // The line from the pelvis to the ball sets the body's lean; three passes
  // settle the pelvis where the hands meet the ball.
  float Q[3] = {T[0] * (horiz > 40.0f ? 1.0f - 40.0f / horiz : 0.0f), std::fmax(12.0f, std::fmin(T[1] - 35.0f, 70.0f)),
                T[2] * (horiz > 40.0f ? 1.0f - 40.0f / horiz : 0.0f)};
  for (int pass = 0; pass < 3; ++pass) {
    const float v[3] = {T[0] - Q[0], T[1] - Q[1], T[2] - Q[2]};
    const float pitch = std::atan2(v[2], std::fmax(v[1], 1.0f));
    const float roll = std::atan2(v[0], std::sqrt(v[1] * v[1] + v[2] * v[2]));
    p = stand();
    p.grounded = false;
    p.floor = true;
    p.tilt[0] = std::fmax(-1.4f, std::fmin(1.4f, pitch));
    p.tilt[1] = std::fmax(-1.57f, std::fmin(1.57f, roll));
    armsUp(p, 0.12f);
    for (auto& l : p.side) {
      l.knee = 0.35f;
      l.hip[0] = 0.15f;
    }
    // The leg on the dive's side leads.
    p.side[v[0] < 0.0f ? rig::kLeft : rig::kRight].hip[1] = 0.3f;
    float h[3];
    handsFromPelvis(p, h);
    for (int i = 0; i < 3; ++i) Q[i] = T[i] - h[i];
  }
  std::copy(Q, Q + 3, pelvis);
  p.pelvis[1] = Q[1];
  if (T[1] >= 105.0f && horiz < 120.0f)
    *end = End::kStanding;
  else if (T[0] < -35.0f)
    *end = End::kLeftSide;
  else if (T[0] > 35.0f)
    *end = End::kRightSide;
  else
    *end = T[2] > 0.0f ? End::kAllFours : End::kStanding;
  return p;
}

Pose restPose(End e, bool hold) {
  Pose p;
  switch (e) {
    case End::kLeftSide: p = lying(Lying::kLeftSide); break;
    case End::kRightSide: p = lying(Lying::kRightSide); break;
    case End::kAllFours: p = lying(Lying::kKneeling); break;
    default: p = keeperSet(0.3f); break;
  }
  if (hold) {
    // The ball hugged to the chest.
    for (auto& l : p.side) {
      l.shoulder[0] = 0.9f;
      l.shoulder[1] = -0.15f;
      l.shoulder[2] = -0.3f;
      l.elbow = 1.7f;
    }
  }
  p.grounded = false;
  p.floor = true;
  p.pelvis[1] = 0.0f;
  return p;
}

// Cubic Hermite through points at times (x and z), the end at rest.
struct Spline {
  std::vector<float> t, x, z, mx, mz;
  void at(float time, float* ox, float* oz) const {
    if (time <= t.front()) {
      const float d = time - t.front();
      *ox = x.front() + mx.front() * d;
      *oz = z.front() + mz.front() * d;
      return;
    }
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (time <= t[i]) {
        const float h = t[i] - t[i - 1], u = (time - t[i - 1]) / h;
        const float h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u, h01 = -2 * u * u * u + 3 * u * u,
                    h11 = u * u * u - u * u;
        *ox = h00 * x[i - 1] + h10 * h * mx[i - 1] + h01 * x[i] + h11 * h * mx[i];
        *oz = h00 * z[i - 1] + h10 * h * mz[i - 1] + h01 * z[i] + h11 * h * mz[i];
        return;
      }
    }
    *ox = x.back();
    *oz = z.back();
  }
};

Spline spline(const std::vector<std::array<float, 3>>& points, float startSpeedX, float startSpeedZ) {
  Spline s;
  for (const auto& p : points) {
    s.t.push_back(p[0]);
    s.x.push_back(p[1]);
    s.z.push_back(p[2]);
  }
  const std::size_t n = s.t.size();
  s.mx.assign(n, 0.0f);
  s.mz.assign(n, 0.0f);
  s.mx[0] = startSpeedX;
  s.mz[0] = startSpeedZ;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const float dt = s.t[i + 1] - s.t[i - 1];
    s.mx[i] = (s.x[i + 1] - s.x[i - 1]) / dt;
    s.mz[i] = (s.z[i + 1] - s.z[i - 1]) / dt;
  }
  return s;
}

DiveMade makeDive(Library& lib, const DiveSpec& d) {
  DiveMade out;
  float Q[3];
  const Pose contact = contactPose(d.target, Q, &out.end);
  const float c = static_cast<float>(d.contact);
  const float horiz = len2(Q[0], Q[2]);
  // Flight: longer for a long dive; a gather takes the last few ticks.
  const float flight = std::fmin(c - 1.0f, std::fmax(3.0f, std::fmin(12.0f, horiz / 12.0f + 3.0f)));
  const float takeoff = c - flight;
  const bool lying = out.end == End::kLeftSide || out.end == End::kRightSide;
  const float land = lying ? 9.0f : 7.0f;
  // Where the root goes: a load step toward the ball, the pelvis's ground
  // point at the contact, a slide on after it, and the end.
  float landX = Q[0], landZ = Q[2];
  if (lying && horiz > 1.0f) {
    landX += 14.0f * Q[0] / horiz;
    landZ += 14.0f * Q[2] / horiz;
  }
  const float rest = c + land + 12.0f;
  int ticks = static_cast<int>(std::ceil((rest + (lying ? 10.0f : 4.0f)) / 4.0f)) * 4;
  // The contact is held across the keys around it (the pose engine lerps
  // key to key), the root passing the contact point at the contact tick.
  const float c0 = std::floor(c / 4.0f) * 4.0f, c1 = std::ceil(c / 4.0f) * 4.0f;
  const float flightSpeed = horiz / std::fmax(flight, 1.0f);
  const float ux = horiz > 1.0f ? Q[0] / horiz : 0.0f, uz = horiz > 1.0f ? Q[2] / horiz : 0.0f;
  std::vector<std::array<float, 3>> pts;
  pts.push_back({0.0f, 0.0f, 0.0f});
  if (takeoff > 2.0f && takeoff < c0 - 1.0f) pts.push_back({takeoff, Q[0] * 0.12f, Q[2] * 0.12f});
  if (c0 < c) pts.push_back({c0, Q[0] - ux * flightSpeed * (c - c0), Q[2] - uz * flightSpeed * (c - c0)});
  pts.push_back({c, Q[0], Q[2]});
  if (c1 > c) pts.push_back({c1, Q[0] + ux * flightSpeed * (c1 - c), Q[2] + uz * flightSpeed * (c1 - c)});
  pts.push_back({c1 + land, landX, landZ});
  if (d.end[0] > kNaN / 2.0f) {
    // An interception runs on to its end point.
    const float far = len2(d.end[0] - landX, d.end[1] - landZ);
    const float more = std::fmax(8.0f, far / 5.0f);
    ticks = std::max(ticks, static_cast<int>(std::ceil((c1 + land + more + 4.0f) / 4.0f)) * 4);
    pts.push_back({c1 + land + more, d.end[0], d.end[1]});
  } else {
    pts.push_back({std::fmax(rest, c1 + land + 1.0f), landX, landZ});
  }
  const float dirX = horiz > 1.0f ? Q[0] / horiz : 0.0f, dirZ = horiz > 1.0f ? Q[2] / horiz : 0.0f;
  const Spline path = spline(pts, d.runIn * dirX, d.runIn * dirZ);
  const Pose set = [&] {
    Pose p = keeperSet(0.5f);
    p.grounded = false;
    p.floor = true;
    p.pelvis[1] = 0.0f;
    return p;
  }();
  Pose load = keeperSet(0.95f);
  load.grounded = false;
  load.floor = true;
  load.pelvis[1] = 0.0f;
  if (d.runIn > 0.5f) load = set;
  const Pose down = restPose(out.end, d.hold);
  PoseTrack track;
  track.at(0.0f, set).at(std::fmax(std::fmin(takeoff - 1.0f, c0 - 1.0f), 0.0f), load).at(c0, contact);
  track.at(std::fmax(c1, c0 + 1.0f), contact).at(c1 + land, down).at(static_cast<float>(ticks), down);
  const float peak = Q[1];
  Motion m;
  m.name = d.anim;
  m.ticks = ticks;
  m.pose = [track, c0, c1, land, takeoff, peak](float t) {
    Pose p = track(t);
    // The pelvis: on the ground (the floor rule rests it) but in the flight,
    // where it rises to the contact, stays through its keys and falls after.
    if (t >= c0 && t <= c1) {
      p.pelvis[1] = peak;
    } else if (t > takeoff && t < c1 + land) {
      const float u = t < c0 ? (t - takeoff) / std::fmax(c0 - takeoff, 1.0f) : 1.0f - (t - c1) / land;
      p.pelvis[1] = peak * std::sqrt(std::fmax(u, 0.0f)) + (t < c0 ? 4.0f * std::sin(rig::kPi * u) : 0.0f);
    } else {
      p.pelvis[1] = 0.0f;
    }
    return p;
  };
  m.root.position = [path](float t, float* x, float* z) { path.at(t, x, z); };
  out.body = lib.body(m);
  out.contact = d.contact;
  out.rest = static_cast<int>(rest);
  float hands[3];
  ballInHands(ref(out.body), c, hands);
  out.reach = std::sqrt((hands[0] - d.target[0]) * (hands[0] - d.target[0]) +
                        (hands[1] - d.target[1]) * (hands[1] - d.target[1]) +
                        (hands[2] - d.target[2]) * (hands[2] - d.target[2]));
  return out;
}

// The properties of a save clip: the contact (25), the ball held (53/54) or
// deflected (51).
enum class SaveKind { kCatch = 0, kDeflect = 1, kMiss = 2, kNoChance = 3 };

void saveProperties(NamedEntry& e, const ClipRef& c, int contact, SaveKind kind, int length) {
  float hands[3];
  ballInHands(c, static_cast<float>(contact), hands);
  e.entry.properties.push_back(contactRecord(25, contact, hands));
  if (kind == SaveKind::kCatch) e.entry.properties.push_back(holdInHands(c, contact, length));
  if (kind == SaveKind::kDeflect) {
    // The hands turn the ball out past the post on their own side: the surface
    // faces up the pitch (+z, the way the keeper faces) and outward, and moves
    // outward as the arm sweeps. A shot at the goal (z speed -25, the ball toward
    // the keeper) leaves at about (12 outward, 9 up, 0 along): wide of the
    // post. The surface facing the goal (z -0.6) met every shot from behind,
    // so no parry ever turned a ball and the shot went on into the net.
    const float side = hands[0] < 0.0f ? -1.0f : 1.0f;
    const float normal[3] = {side * 0.5f, 0.4f, 0.75f}, velocity[3] = {side * 2.0f, 2.0f, 1.0f};
    e.entry.properties.push_back(kickRecord(51, contact, hands, normal, velocity, 1.0f, 0.55f, 0.3f));
  }
}

// --- The save clips by name ------------------------------------------------------------------

struct Save {
  std::string left, right;  // right: mirror of left (or empty for a clip of its own)
  SaveKind kind;
  float target[3];          // for the left clip
  int contact;
};

// Spreads a family's numbers over heights and distances (deterministic).
float pick(int n, int salt, float lo, float hi) {
  std::uint32_t x = static_cast<std::uint32_t>(n * 2654435761u) ^ static_cast<std::uint32_t>(salt * 40503u);
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return lo + (hi - lo) * static_cast<float>(x % 1000u) / 999.0f;
}

// A target by direction letters: S to the side, F forward, B back, with the
// side distance and height given; left is -x.
void target(const std::string& dir, float side, float height, float out[3]) {
  float x = -side, z = 0.0f;
  if (dir == "S") {  // straight at the keeper: near, in front
    x = -side * 0.25f;
    z = 10.0f;
  } else if (dir == "F") {
    x = -side * 0.2f;
    z = side;
  } else if (dir == "FL" || dir == "FS" || dir == "LF" || dir == "SF") {
    z = side * (dir == "FL" || dir == "LF" ? 0.55f : 0.35f);
    x = -side * (dir == "FL" || dir == "LF" ? 0.8f : 0.9f);
  } else if (dir == "B") {
    x = -side * 0.5f;
    z = -side * 0.4f;
  }
  out[0] = x;
  out[1] = height + rig::kBallRadius;
  out[2] = z;
}

std::vector<Save> saveList() {
  std::vector<Save> out;
  auto add = [&](const std::string& left, const std::string& right, SaveKind kind, const std::string& dir, float side,
                 float height, int contact) {
    Save s{left, right, kind, {}, contact};
    target(dir, side, height, s.target);
    out.push_back(s);
  };
  // Catches.
  const int saves[] = {1, 3, 4, 10, 11, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
  int k = 0;
  for (int n : saves) {
    const float side = 35.0f + 9.0f * static_cast<float>(k);
    const float height = static_cast<float>((k * 37) % 120);
    add("KEEPER_SAVE_" + std::to_string(n) + "_LEFT_SL", "KEEPER_SAVE_" + std::to_string(n) + "_RIGHT_SR",
        SaveKind::kCatch, "SL", side, height, 5 + static_cast<int>(side / 9.0f));
    ++k;
  }
  add("KEEPER_SAVE_2_S", "", SaveKind::kCatch, "S", 0.0f, 45.0f, 5);
  add("KEEPER_SAVE_6_F", "", SaveKind::kCatch, "F", 40.0f, 2.0f, 9);
  add("KEEPER_SAVE_7_LEFT_F", "KEEPER_SAVE_7_RIGHT_F", SaveKind::kCatch, "FL", 55.0f, 20.0f, 10);
  add("KEEPER_SAVE_12_LEFT_F", "KEEPER_SAVE_12_RIGHT_F", SaveKind::kCatch, "FL", 75.0f, 60.0f, 12);
  add("KEEPER_SAVE_27_LEFT_B", "KEEPER_SAVE_27_RIGHT_B", SaveKind::kCatch, "B", 45.0f, 120.0f, 12);
  // Deflections by their direction letters.
  struct Group {
    const char* left;
    const char* right;
    std::vector<int> numbers;
    float sideLo, sideHi;
  };
  const Group groups[] = {{"SL", "SR", {1, 10, 24}, 150.0f, 190.0f},
                          {"L", "R", {2, 3, 4, 8, 9, 13, 16, 20, 21, 22, 27, 35, 36}, 50.0f, 170.0f},
                          {"FL", "FR", {5, 40, 41, 42, 43, 44, 45, 46, 48, 49, 50, 51, 52, 53, 54, 55}, 50.0f, 160.0f},
                          {"FS", "FS", {6, 47}, 40.0f, 90.0f},
                          {"S", "S", {14, 15, 17, 18, 23, 25}, 10.0f, 60.0f},
                          {"LF", "RF", {28, 38}, 60.0f, 120.0f},
                          {"SF", "SF", {29, 30, 31, 32, 33, 34, 37}, 60.0f, 150.0f},
                          {"F", "F", {39}, 50.0f, 50.0f}};
  for (const Group& g : groups) {
    int index = 0;
    for (int n : g.numbers) {
      const std::string dir = g.left;
      const float side = pick(n, 1, g.sideLo, g.sideHi);
      const float height = pick(n, 2, 0.0f, 150.0f);
      // Reflex saves at the body come at once; a long dive to a high ball takes longest.
      const int contact = dir == "S" ? (n == 25 ? 3 : 4 + index)
                                     : 5 + static_cast<int>(side / 8.0f + height / 40.0f);
      add("KEEPER_DEFLECT_" + std::to_string(n) + "_LEFT_" + g.left,
          "KEEPER_DEFLECT_" + std::to_string(n) + "_RIGHT_" + g.right, SaveKind::kDeflect, dir, side, height, contact);
      ++index;
    }
  }
  // Misses: dives that reach the point but do not stop the ball.
  for (int n = 1; n <= 18; ++n) {
    const float side = pick(n, 3, 40.0f, 190.0f);
    const float height = pick(n, 4, 0.0f, 140.0f);
    add("KEEPER_MISS" + std::to_string(n) + "_LEFT_NOSCORE_SL", "KEEPER_MISS" + std::to_string(n) + "_RIGHT_NOSCORE_SR",
        SaveKind::kMiss, "SL", side, height, 5 + static_cast<int>(side / 8.0f + height / 40.0f));
  }
  return out;
}

// The step clips: from a stance (S set, L left, R right, F forward, B back)
// into a move toward one, and the set shuffles of a few ticks.
struct Step {
  std::string name;
  const Body* body;
  float rate;
};

const float* stanceShift(char c) {
  static const float kS[2] = {0.0f, 0.0f}, kL[2] = {-24.0f, 0.0f}, kR[2] = {24.0f, 0.0f}, kF[2] = {0.0f, 22.0f},
                     kB[2] = {0.0f, -18.0f};
  switch (c) {
    case 'L': return kL;
    case 'R': return kR;
    case 'F': return kF;
    case 'B': return kB;
    default: return kS;
  }
}

std::vector<Step> addSteps(Library& lib) {
  std::vector<Step> steps;
  const char kStances[] = "SLRFB";
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b) {
      const char from = kStances[a], to = kStances[b];
      const int ticks = 8 + 5 * a + (to == 'S' ? 0 : 6);
      const float* shift = stanceShift(to);
      Pose set = keeperSet(0.5f), hop = keeperSet(0.3f);
      hop.lift = 3.0f;
      PoseTrack track;
      track.at(0.0f, set).at(static_cast<float>(ticks) * 0.5f, hop).at(static_cast<float>(ticks), set);
      const float sx = shift[0], sz = shift[1];
      RootPath path;
      path.position = [sx, sz, ticks](float t, float* x, float* z) {
        const float u = ease(t / static_cast<float>(ticks));
        *x = sx * u;
        *z = sz * u;
      };
      const std::string name = std::string("KEEPER_MV_") + from + to;
      const Body* body = lib.body(keyed(std::string("KMV") + from + to, ticks, track, path));
      NamedEntry& e = lib.sequence(name, 0, 0, ref(body), 0);
      lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
      steps.push_back({name, body, 1.0f});
    }
  for (int n : {2, 4, 6, 8}) {
    const int ticks = n <= 4 ? 4 : 8;
    const Body* body = lib.body(keyed("KSHUF" + std::to_string(ticks), ticks,
                                      PoseTrack().at(0.0f, keeperSet(0.5f)).at(static_cast<float>(ticks), keeperSet(0.5f)),
                                      RootPath()));
    const float rate = static_cast<float>(ticks) / static_cast<float>(n);
    const std::string name = "GOALIE_MOVE_SS" + std::to_string(n);
    NamedEntry& e = lib.sequence(name, 0, 0, ref(body, false, rate), 0);
    lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
    steps.push_back({name, body, rate});
  }
  return steps;
}

// --- Measuring the tables -----------------------------------------------------------------

// A save entry: the step (if any) then the save clip, measured from the start
// of the move, facing 0.
SaveMoveSource measure(const ClipRef& save, const std::string& clip, int contact, const Step* step, SaveKind kind,
                       int getUp, End end, int mask) {
  float origin[3] = {0.0f, 0.0f, 0.0f}, heading = 0.0f;
  int delay = 0;
  if (step) {
    const ClipRef s = ref(step->body, false, step->rate);
    delay = static_cast<int>(std::lround(s.length()));
    s.root(static_cast<float>(delay), origin, &heading);
  }
  float hands[3], at[3];
  ballInHands(save, static_cast<float>(contact), hands);
  place(origin, heading, hands, at);
  float g[3], h, endAt[3];
  save.root(save.length(), g, &h);
  place(origin, heading, g, endAt);
  SaveMoveSource m;
  const Polar reach = polarOf(at), leave = polarOf(endAt);
  m.reachHeading = reach.angle;
  m.reachDistance = reach.distance;
  m.reachHeight = std::fmax(0.0f, at[1] - rig::kBallRadius);
  m.endHeading = leave.distance > 0.5f ? leave.angle : 0.0f;
  m.endDistance = leave.distance;
  m.clip = clip;
  m.stepClip = step ? step->name : "";
  m.stanceMask = mask;
  m.kind = static_cast<std::int32_t>(kind);
  const float y = m.reachHeight;
  switch (kind) {
    case SaveKind::kCatch: m.endCode = y < 20.0f ? 11 : (y < 100.0f ? 2 : 3); break;
    case SaveKind::kDeflect: m.endCode = y < 30.0f ? 4 : (y < 100.0f ? 5 : 6); break;
    default: m.endCode = 13; break;
  }
  m.getUpFrame = getUp;
  m.endPose = endPoseName(end);
  m.contact = delay + contact;
  return m;
}

// The stances from which a save is used without a step: set, and moving the
// way it dives.
int stanceMask(const float target[3]) {
  if (target[1] > 140.0f || len2(target[0], target[2]) < 30.0f) return 1;
  if (target[2] > std::fabs(target[0])) return 9;
  if (target[2] < -std::fabs(target[0]) * 0.5f) return 1;
  return target[0] < 0.0f ? 3 : 5;
}


// The interception table's rows: the reach and end each clip is authored to.
struct FreeRow {
  const char* clip;
  float reachHeading, reachDistance, endHeading, endDistance, height;
  std::uint32_t flags;
  int contact, endCode;
};

const FreeRow kFreeRows[] = {
    {"GOALIE_FREE_NOHANDS", -0.0638f, 12, 0, 0, 0, 0x0, 10, 10},
    {"KEEPER_FREESAVE1_LEFT_L", -0.0749f, 124, -0.0477f, 297, 36, 0x5, 20, 2},
    {"KEEPER_FREESAVE1_RIGHT_R", 0.0858f, 104, 0.048f, 297, 27, 0x5, 17, 2},
    {"KEEPER_FREESAVE2_LEFT_L", -0.2194f, 78, -0.1906f, 151, 109, 0x1, 19, 2},
    {"KEEPER_FREESAVE2_RIGHT_R", 0.2194f, 78, 0.1902f, 151, 109, 0x1, 19, 2},
    {"KEEPER_FREESAVE3_LEFT_L", -0.133f, 63, -0.159f, 86, 117, 0x1, 20, 2},
    {"KEEPER_FREESAVE3_RIGHT_R", 0.1322f, 62, 0.1614f, 85, 116, 0x1, 20, 2},
    {"KEEPER_FREESAVE5_LEFT_L", -0.1292f, 89, -0.063f, 207, 12, 0x5, 16, 9},
    {"KEEPER_FREESAVE5_RIGHT_R", 0.1286f, 89, 0.0549f, 203, 10, 0x5, 16, 9},
    {"KEEPER_FREESAVE5_LEFT_L", -0.1292f, 89, -0.063f, 207, 12, 0x45, 16, 9},
    {"KEEPER_FREESAVE5_RIGHT_R", 0.1286f, 89, 0.0549f, 203, 10, 0x45, 16, 9},
    {"KEEPER_FREESAVE6_LEFT_L", -0.1668f, 57, -0.1941f, 144, 26, 0x1, 16, 2},
    {"KEEPER_FREESAVE6_RIGHT_R", 0.1752f, 61, 0.1952f, 142, 27, 0x1, 16, 2},
    {"KEEPER_FREESAVE7_LEFT_L", -0.0938f, 49, -0.1444f, 88, 38, 0x1, 14, 2},
    {"KEEPER_FREESAVE7_RIGHT_R", 0.0891f, 47, 0.1476f, 88, 39, 0x1, 14, 2},
    {"KEEPER_FREESAVE8_LEFT_L", -0.023f, 48, -0.0813f, 102, 0, 0x1, 17, 11},
    {"KEEPER_FREESAVE8_RIGHT_R", 0.023f, 48, 0.0766f, 102, 0, 0x1, 17, 11},
    {"KEEPER_FREESAVE9_LEFT_L", -0.1011f, 116, -0.0857f, 202, 137, 0x1, 30, 2},
    {"KEEPER_FREESAVE9_RIGHT_R", 0.1027f, 115, 0.0851f, 202, 137, 0x1, 30, 2},
    {"KEEPER_FREESAVE10_LEFT_B", 0.0094f, 87, 0.0068f, 274, 29, 0x5, 18, 2},
    {"KEEPER_FREESAVE10_RIGHT_B", -0.054f, 96, -0.055f, 274, 34, 0x5, 20, 2},
    {"KEEPER_FREESAVE11_LEFT_B", -0.0314f, 105, -0.03f, 194, 13, 0x5, 27, 9},
    {"KEEPER_FREESAVE11_RIGHT_CLOSE", -0.1226f, 45, -0.1813f, 93, 0, 0x5, 10, 9},
    {"KEEPER_FREESAVE11_LEFT_CLOSE", 0.1226f, 45, 0.1821f, 98, 0, 0x5, 10, 9},
    {"KEEPER_FREESAVE11_RIGHT_B", 0.0322f, 108, 0.0382f, 193, 11, 0x5, 27, 9},
    {"KEEPER_FREESAVE12_LEFT_B", 0.0319f, 123, 0.0216f, 221, 133, 0x1, 40, 2},
    {"KEEPER_FREESAVE12_RIGHT_B", -0.0308f, 123, -0.0222f, 217, 133, 0x1, 40, 2},
    {"KEEPER_FREESAVE13_LEFT_B", -0.3355f, 49, -0.2251f, 95, 107, 0x1, 22, 2},
    {"KEEPER_FREESAVE13_RIGHT_B", 0.3556f, 51, 0.2566f, 95, 106, 0x1, 21, 2},
    {"KEEPER_FREESAVE14_LEFT_B", -0.1657f, 46, -0.2005f, 89, 38, 0x1, 23, 2},
    {"KEEPER_FREESAVE14_RIGHT_B", 0.1845f, 43, 0.2093f, 89, 39, 0x1, 23, 2},
    {"KEEPER_FREESAVE15_LEFT_B", -0.2341f, 54, -0.2001f, 130, 18, 0x1, 22, 2},
    {"KEEPER_FREESAVE15_RIGHT_B", 0.2337f, 66, 0.2111f, 139, 20, 0x1, 22, 2},
    {"KEEPER_FREESAVE16_LEFT_B", -0.1688f, 45, -0.1771f, 69, 116, 0x1, 21, 2},
    {"KEEPER_FREESAVE16_RIGHT_B", 0.1589f, 46, 0.1869f, 69, 118, 0x1, 21, 2},
    {"KEEPER_FREESAVE18_LEFT_B", -0.0738f, 58, -0.0809f, 114, 0, 0x1, 20, 11},
    {"KEEPER_FREESAVE18_RIGHT_B", 0.0738f, 58, 0.0809f, 114, 0, 0x1, 20, 11},
    {"KEEPER_FREESAVE19_LEFT_B", -0.2962f, 85, -0.3226f, 177, 143, 0x1, 23, 2},
    {"KEEPER_FREESAVE19_RIGHT_B", 0.2957f, 86, 0.3195f, 179, 142, 0x1, 23, 2},
    {"KEEPER_FREESAVE21_LEFT_F", 0.0367f, 88, 0.0361f, 283, 28, 0x5, 11, 2},
    {"KEEPER_FREESAVE21_RIGHT_F", -0.0328f, 87, -0.0368f, 279, 25, 0x5, 11, 2},
    {"KEEPER_FREESAVE22_LEFT_F", -0.0075f, 91, -0.0097f, 216, 15, 0x5, 11, 9},
    {"KEEPER_FREESAVE22_RIGHT_F", 0.0076f, 89, 0.0135f, 215, 15, 0x5, 11, 9},
    {"KEEPER_FREESAVE23_LEFT_F", 0.0f, 112, 0.0018f, 225, 143, 0x1, 26, 2},
    {"KEEPER_FREESAVE23_RIGHT_F", 0.0f, 112, -0.0028f, 228, 143, 0x1, 26, 2},
    {"KEEPER_FREESAVE25_LEFT_F", -0.0973f, 79, -0.1181f, 95, 115, 0x1, 21, 2},
    {"KEEPER_FREESAVE25_RIGHT_F", 0.0961f, 78, 0.1198f, 95, 117, 0x1, 21, 2},
    {"KEEPER_FREESAVE30", 0.0382f, 77, 0.0243f, 144, 15, 0x5, 8, 9},
    {"KEEPER_FREESAVE31", -0.0162f, 49, -0.0735f, 109, 0, 0x1, 14, 11},
    {"KEEPER_FREESAVE31", -0.0162f, 49, -0.0735f, 109, 0, 0x41, 14, 11},
    {"KEEPER_FREESAVEB_1_BACK", -0.0387f, 163, 0, 0, 142, 0x11, 35, 1},
    {"KEEPER_FREESAVEB_1_LEFT", 0.0968f, 173, 0, 0, 145, 0x11, 32, 1},
    {"KEEPER_FREESAVEB_1_RIGHT", -0.0979f, 174, 0, 0, 142, 0x11, 32, 1},
    {"KEEPER_FREESAVEB_1_FWD", -0.0021f, 163, 0, 0, 143, 0x11, 29, 1},
    {"KEEPER_FREESAVEB_2_BACK", 0.0284f, 148, 0, 0, 138, 0x11, 34, 1},
    {"KEEPER_FREESAVEB_2_LEFT", 0.1313f, 121, 0, 0, 136, 0x11, 22, 1},
    {"KEEPER_FREESAVEB_2_RIGHT", -0.1345f, 122, 0, 0, 137, 0x11, 22, 1},
    {"KEEPER_FREESAVEB_2_FWD", 0.0447f, 104, 0, 0, 135, 0x11, 18, 1},
    {"KEEPER_FREESAVEC_1_BACK", 0.1227f, 64, 0, 0, 134, 0x21, 30, 3},
    {"KEEPER_FREESAVEC_1_LEFT", 0.2609f, 89, 0, 0, 133, 0x21, 22, 3},
    {"KEEPER_FREESAVEC_1_RIGHT", -0.2592f, 90, 0, 0, 133, 0x21, 22, 3},
    {"KEEPER_FREESAVEC_1_FWD", 0.4251f, 37, 0, 0, 135, 0x21, 32, 3},
    {"KEEPER_FREESAVEC_2_BACK", 0.4915f, 91, 0, 0, 151, 0x21, 21, 1},
    {"KEEPER_FREESAVEC_2_LEFT", 0.2486f, 125, 0, 0, 152, 0x21, 27, 0},
    {"KEEPER_FREESAVEC_2_RIGHT", -0.2493f, 126, 0, 0, 152, 0x21, 27, 0},
    {"KEEPER_FREESAVEC_2_FWD", -0.4891f, 63, 0, 0, 152, 0x21, 29, 1},
};

// An interception: the keeper runs onto the ball along the row's line, meets
// it at the row's point and frame (both hands; or the feet without them), and
// runs on to the row's end.
void addInterceptions(Library& lib) {
  KeeperTablesSource& tables = lib.keeperTables();
  int n = 0;
  for (const FreeRow& row : kFreeRows) {
    const bool hands = row.flags & 0x1;
    const bool high = row.flags & 0x30;
    const std::string clip = row.clip;
    if (!lib.clipOf(clip)) {
      const float a = kTwoPi * row.reachHeading;
      DiveSpec d;
      d.anim = "KFS" + std::to_string(n);
      d.target[0] = row.reachDistance * std::sin(a);
      d.target[1] = row.height + rig::kBallRadius;
      d.target[2] = row.reachDistance * std::cos(a);
      d.contact = row.contact;
      d.runIn = high ? 0.0f : std::fmin(8.0f, row.reachDistance / static_cast<float>(row.contact));
      if (row.endDistance > 0.0f) {
        d.end[0] = row.endDistance * std::sin(kTwoPi * row.endHeading);
        d.end[1] = row.endDistance * std::cos(kTwoPi * row.endHeading);
      }
      d.hold = hands && !high;
      const Body* body;
      int contact = row.contact;
      if (!hands) {
        // Without hands: the ball taken at the feet as the keeper runs on.
        Pose run = gait(gaitFor(5.0f, 0.0f), 0.0f);
        Pose trap = run;
        trap.side[rig::kRight].hip[0] = 0.35f;
        trap.side[rig::kRight].hip[2] = 0.8f;
        trap.side[rig::kRight].knee = 0.35f;
        const float c = static_cast<float>(row.contact);
        body = lib.body(keyed(d.anim, 24, PoseTrack().at(0.0f, run).at(c - 4.0f, run).at(c, trap).at(c + 6.0f, run),
                              speedPath({{0.0f, 2.0f}, {c, 1.0f}, {24.0f, 0.0f}}, row.reachHeading)));
      } else {
        const DiveMade made = makeDive(lib, d);
        body = made.body;
        contact = made.contact;
      }
      const ClipRef c = ref(body);
      NamedEntry& e = lib.sequence(clip, 0, 0, c, 4);
      float ball[3];
      if (hands) {
        ballInHands(c, static_cast<float>(contact), ball);
        saveProperties(e, c, contact, high ? SaveKind::kDeflect : SaveKind::kCatch, static_cast<int>(c.length()));
      } else {
        ballAtFoot(c, static_cast<float>(contact), rig::kRight, row.reachHeading, ball);
        e.entry.properties.push_back(contactRecord(27, contact, ball));
      }
      lib.exitTo(e, hands && !high ? "KEEPER_WITH_BALL_MG" : "KEEPER_NO_BALL_MG", 0.0f);
    }
    ++n;
    // The row as measured on the clip.
    const ClipRef* c = lib.clipOf(clip);
    float ball[3], g[3], h;
    if (hands)
      ballInHands(*c, static_cast<float>(row.contact), ball);
    else
      ballAtFoot(*c, static_cast<float>(row.contact), rig::kRight, row.reachHeading, ball);
    c->root(c->length(), g, &h);
    FreeSaveSource f;
    f.clip = clip;
    const Polar reach = polarOf(ball), leave = polarOf(g);
    f.reachHeading = reach.angle;
    f.reachDistance = reach.distance;
    f.height = std::fmax(0.0f, ball[1] - rig::kBallRadius);
    f.endHeading = leave.distance > 0.5f ? leave.angle : 0.0f;
    f.endDistance = leave.distance;
    f.flags = row.flags;
    f.contactFrame = row.contact;
    f.endCode = row.endCode;
    tables.freeSaves.push_back(f);
  }
}

// Get-ups from the end poses of the saves: a celebration, a jump of upset, a
// relaxed stand, or a stand turned toward the ball. A suffix L turns toward
// larger headings (the keeper's right), as the save task names them.
void addGetUps(Library& lib) {
  struct Suffix {
    const char* name;
    float turn;
    int mood;  // 0 stand, 1 celebrate, 2 upset, 3 relax
  };
  const Suffix suffixes[] = {{"CELEB", 0.0f, 1},       {"CELEB_180", 0.5f, 1},     {"UPSET", 0.0f, 2},
                             {"STAND_RELAX", 0.0f, 3}, {"STAND", 0.0f, 0},         {"STAND_45L", 0.125f, 0},
                             {"STAND_45R", -0.125f, 0}, {"STAND_90L", 0.25f, 0},   {"STAND_90R", -0.25f, 0},
                             {"STAND_135L", 0.375f, 0}, {"STAND_135R", -0.375f, 0}, {"STAND_180", 0.5f, 0}};
  struct Start {
    const char* name;
    const char* code;
    End end;
  };
  const Start starts[] = {{"ON_LEFTSIDE", "L", End::kLeftSide},
                          {"STANDING", "S", End::kStanding},
                          {"ALLFOURS", "A", End::kAllFours}};
  for (const Start& st : starts) {
    for (const Suffix& sf : suffixes) {
      Pose from = restPose(st.end, false);
      Pose up = keeperSet(0.2f);
      up.grounded = false;
      up.floor = true;
      up.pelvis[1] = 0.0f;
      Pose mood = up;
      if (sf.mood == 1) armsUp(mood, 0.5f);
      if (sf.mood == 2)
        for (auto& l : mood.side) {
          l.shoulder[0] = 2.4f;
          l.elbow = 2.2f;
        }
      if (sf.mood == 3) mood = stand();
      mood.grounded = false;
      mood.floor = true;
      mood.pelvis[1] = 0.0f;
      const float rise = st.end == End::kStanding ? 4.0f : 16.0f;
      const float turn = sf.turn;
      // A turn of the body takes its time (a quarter in 15 ticks).
      const int ticks = static_cast<int>(rise) + 16 + static_cast<int>(60.0f * std::fabs(turn));
      PoseTrack track;
      track.at(0.0f, from).at(rise, up).at(rise + 8.0f, mood).at(static_cast<float>(ticks), mood);
      RootPath path;
      path.heading = [turn, rise, ticks](float t) { return turn * ease((t - rise) / (static_cast<float>(ticks) - rise)); };
      // Body names: "KGU", the start, the suffix's index.
      const std::string anim = std::string("KGU") + st.code + std::to_string(&sf - suffixes);
      const Body* b = lib.body(keyed(anim, ticks, track, path));
      const std::string name = std::string("GETUP_") + st.name + "_" + sf.name;
      NamedEntry& e = lib.sequence(name, 0, 0, ref(b), 6);
      lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
      if (st.end == End::kLeftSide) {
        // From the right side: the mirror, which turns the other way.
        std::string suffix = sf.name;
        if (suffix.back() == 'L')
          suffix.back() = 'R';
        else if (suffix.back() == 'R' && suffix != "STAND_RELAX" && suffix != "STAND")
          suffix.back() = 'L';
        NamedEntry& m = lib.sequence(std::string("GETUP_ON_RIGHTSIDE_") + suffix, 0, 0, ref(b, true), 6);
        lib.exitTo(m, "KEEPER_NO_BALL_MG", 0.0f);
      }
    }
  }
}

// Distribution: throws and rolls release at 12 (the ball in the hands until
// then); punts drop the ball (18) from the hands (0) and kick it (1) at the release.
void addDistribution(Library& lib) {
  struct Throw {
    const char* name;
    const char* anim;
    float turn;     // the body's turn before the release
    int release;
    int style;      // 0 overarm, 1 low throw, 2 roll, 3 punt
    float runUp;
  };
  const Throw throws[] = {{"KEEPER_TURN_RIGHT_THROW_FWD", "KTHRTR", 0.2f, 24, 0, 0.0f},
                          {"KEEPER_THROW_FWD", "KTHRF", 0.0f, 22, 0, 1.5f},
                          {"KEEPER_THROW_HIGH_NO_TRANSLATION", "KTHRH", 0.0f, 22, 0, 0.0f},
                          {"KEEPER_TURN_LEFT_THROW_LOW", "KTHLTL", -0.2f, 20, 1, 0.0f},
                          {"KEEPER_TURN_RIGHT_THROW_LOW", "KTHLTL", 0.2f, 20, 1, 0.0f},
                          {"KEEPER_THROW_FWD_LOW", "KTHLF", 0.0f, 20, 1, 1.0f},
                          {"KEEPER_TURN_LEFT_ROLL_FWD", "KROLLT", -0.2f, 22, 2, 0.0f},
                          {"KEEPER_TURN_RIGHT_ROLL_FWD", "KROLLT", 0.2f, 22, 2, 0.0f},
                          {"KEEPER_ROLL_FWD", "KROLLF", 0.0f, 22, 2, 0.8f},
                          {"KEEPER_THROW_FWD_LOW_TOP_OF_BOX", "KTHLF", 0.0f, 20, 1, 1.0f},
                          {"KEEPER_STAND_SIDE_PUNT_FWD_HARD", "KPUNTS", 0.0f, 26, 3, 1.5f},
                          {"KEEPER_JOG_PUNT_FWD_HARD", "KPUNTJ", 0.0f, 22, 3, 3.5f},
                          {"KEEPER_STAND_TOP_OF_18_SIDE_PUNT_FWD_HARD", "KPUNTS", 0.0f, 26, 3, 1.5f}};
  for (const Throw& t : throws) {
    const bool mirror = t.turn < 0.0f;
    const float turn = std::fabs(t.turn);
    const float r = static_cast<float>(t.release);
    Pose hold = keeperHold();
    Pose wind = hold, out = stand();
    switch (t.style) {
      case 0:  // overarm: the right arm back over the shoulder, then forward
        wind.side[rig::kRight].shoulder[0] = 2.6f;
        wind.side[rig::kRight].shoulder[1] = 0.5f;
        wind.side[rig::kRight].elbow = 1.6f;
        wind.tilt[0] = -0.15f;
        out.side[rig::kRight].shoulder[0] = 1.6f;
        out.side[rig::kRight].elbow = 0.1f;
        out.tilt[0] = 0.25f;
        break;
      case 1:  // underarm, low
      case 2:  // bowled along the ground
        wind.side[rig::kRight].shoulder[0] = -0.7f;
        wind.side[rig::kRight].elbow = 0.2f;
        wind.tilt[0] = t.style == 2 ? 0.5f : 0.2f;
        for (auto& l : wind.side) {
          l.hip[0] = t.style == 2 ? 0.9f : 0.4f;
          l.knee = t.style == 2 ? 1.1f : 0.5f;
        }
        out = wind;
        out.side[rig::kRight].shoulder[0] = 0.9f;
        break;
      case 3:  // punt: hands drop the ball onto the right foot swinging up
        wind = hold;
        wind.side[rig::kRight].hip[0] = -0.4f;
        wind.side[rig::kRight].knee = 1.0f;
        out = stand();
        out.side[rig::kRight].hip[0] = 1.5f;
        out.side[rig::kRight].knee = 0.1f;
        out.tilt[0] = -0.15f;
        for (auto& l : out.side) l.shoulder[1] = 0.9f;
        break;
    }
    flatFeet(wind);
    PoseTrack track;
    track.at(0.0f, hold).at(r - 8.0f, wind).at(r, out).at(r + 6.0f, out).at(r + 18.0f, stand());
    RootPath path = t.runUp > 0.0f ? speedPath({{0.0f, t.runUp}, {r, t.runUp}, {r + 12.0f, 0.0f}}) : RootPath();
    path.heading = [turn, r](float x) { return turn * ease(x / (r - 4.0f)); };
    const Body* b = lib.body(keyed(t.anim, static_cast<int>(r) + 18, track, path));
    const ClipRef c = ref(b, mirror);
    NamedEntry& e = lib.sequence(t.name, 0, 0, c, 6);
    e.entry.properties.push_back(holdInHands(c, 0, t.style == 3 ? t.release - 6 : t.release - 1));
    e.entry.properties.push_back(marker(12, t.release));
    if (t.style == 3) {
      float hands[3], foot[3];
      ballInHands(c, r - 6.0f, hands);
      footAt(c, r, mirror ? rig::kLeft : rig::kRight, foot);
      e.entry.properties.push_back(handRecord(0, t.release - 6, hands));
      e.entry.properties.push_back(handRecord(1, t.release, foot));
      e.entry.properties.push_back(marker(18, t.release - 6));
    }
    lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
  }
}

// Smothers (category 17): a dive at the feet of a forward up the pitch, near
// and far, to the left and the right (27), clearing at the release (12).
void addSmothers(Library& lib) {
  for (int far = 0; far < 2; ++far) {
    DiveSpec d;
    d.anim = far ? "KSMOTHF" : "KSMOTHN";
    d.target[0] = far ? -40.0f : -20.0f;
    d.target[1] = rig::kBallRadius;
    d.target[2] = far ? 90.0f : 50.0f;
    d.contact = far ? 14 : 10;
    d.runIn = 4.0f;
    const DiveMade made = makeDive(lib, d);
    for (int mirror = 0; mirror < 2; ++mirror) {
      const std::string name = std::string("KEEPER_SMOTHER_") + (far ? "FAR_" : "NEAR_") + (mirror ? "RIGHT" : "LEFT");
      const ClipRef c = ref(made.body, mirror != 0);
      NamedEntry& e = lib.sequence(name, 17, 0, c, 6);
      float ball[3];
      ballInHands(c, static_cast<float>(made.contact), ball);
      ball[1] = rig::kBallRadius;
      e.entry.properties.push_back(contactRecord(27, made.contact, ball));
      e.entry.properties.push_back(holdInHands(c, made.contact, made.rest));
      e.entry.properties.push_back(marker(12, made.rest));
      lib.exitTo(e, "KEEPER_WITH_BALL_MG", 0.0f);
    }
  }
}

// The penalty keeper: dives to the five zones of the goal (A high and B low
// to his left, C the middle, D high and E low to his right); a block
// deflects (51), a beaten dive carries where the ball passes (27).
void addPenaltyKeeper(Library& lib) {
  auto zone = [](char z, float out[3]) {
    const float x = z == 'A' || z == 'B' ? -150.0f : (z == 'D' || z == 'E' ? 150.0f : (z == 'L' ? -110.0f : (z == 'R' ? 110.0f : 0.0f)));
    const float y = z == 'A' || z == 'D' ? 110.0f : (z == 'B' || z == 'E' ? 12.0f : 50.0f);
    out[0] = x;
    out[1] = y + rig::kBallRadius;
    out[2] = 12.0f;
  };
  int n = 0;
  for (const char* zz : {"AA", "BB", "CC", "DD", "EE"})
    for (int v = 0; v < 3; ++v) {
      DiveSpec d;
      d.anim = "KPKB" + std::to_string(n++);
      zone(zz[0], d.target);
      d.target[0] *= 1.0f - 0.12f * static_cast<float>(v);
      d.target[1] += 10.0f * static_cast<float>(v);
      d.contact = 16 + 2 * v;
      d.hold = false;
      const DiveMade made = makeDive(lib, d);
      const std::string name = std::string("PK_") + zz + "_BLOCK" + (v ? "_" + std::to_string(v) : "");
      NamedEntry& e = lib.sequence(name, 0, 0, ref(made.body), 4);
      saveProperties(e, ref(made.body), made.contact, SaveKind::kDeflect, static_cast<int>(ref(made.body).length()));
      lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
    }
  for (const char* zz : {"AA", "BB", "CC", "DD", "EE", "AB", "BA", "DE", "ED", "LC", "LR", "CL", "CR", "RL", "RC"}) {
    DiveSpec d;
    d.anim = std::string("KPKM") + zz;
    zone(zz[1], d.target);
    d.contact = 16;
    d.hold = false;
    const DiveMade made = makeDive(lib, d);
    const std::string name = std::string("PK_") + zz + "_MISS";
    NamedEntry& e = lib.sequence(name, 0, 0, ref(made.body), 4);
    float ball[3];
    zone(zz[0], ball);
    ball[2] = 0.0f;
    e.entry.properties.push_back(contactRecord(27, made.contact, ball));
    lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
  }
}

}  // namespace

void addKeepers(Library& lib) {
  KeeperTablesSource& tables = lib.keeperTables();
  const std::vector<Step> steps = addSteps(lib);
  // Saves of the save-move table; each pair's right clip mirrors the left.
  int n = 0;
  for (const Save& s : saveList()) {
    DiveSpec d;
    d.anim = "KSV" + std::to_string(n++);
    std::copy(s.target, s.target + 3, d.target);
    d.contact = s.contact;
    d.hold = s.kind == SaveKind::kCatch;
    const DiveMade made = makeDive(lib, d);
    for (int mirror = 0; mirror < (s.right.empty() || s.right == s.left ? 1 : 2); ++mirror) {
      const std::string& name = mirror ? s.right : s.left;
      const ClipRef c = ref(made.body, mirror != 0);
      NamedEntry& e = lib.sequence(name, 0, 0, c, 4);
      saveProperties(e, c, made.contact, s.kind, static_cast<int>(c.length()));
      lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
      End end = made.end;
      if (mirror && end == End::kLeftSide) end = End::kRightSide;
      else if (mirror && end == End::kRightSide) end = End::kLeftSide;
      float t[3] = {mirror ? -s.target[0] : s.target[0], s.target[1], s.target[2]};
      tables.saves.push_back(measure(c, name, made.contact, nullptr, s.kind, made.rest, end, stanceMask(t)));
      // With the step clips: the set shuffles before every save, and the
      // steps that lead the way the save goes.
      for (const Step& st : steps) {
        const char to = st.name.size() == 12 ? st.name[11] : 'S';
        const bool shuffle = st.name.rfind("GOALIE_MOVE_SS", 0) == 0;
        const bool lead = (to == 'L' && t[0] < -20.0f) || (to == 'R' && t[0] > 20.0f) || (to == 'F' && t[2] > 20.0f) ||
                          (to == 'B' && t[1] > 100.0f) || to == 'S';
        if (!shuffle && !lead) continue;
        SaveMoveSource m = measure(c, name, made.contact, &st, s.kind, made.rest, end, -1);
        if (m.contact < KeeperTables::kSlots) tables.saves.push_back(m);
      }
    }
  }
  // The no-chance dives: late dives, low, mid, far, wrong-footed, high; and
  // two forward collapses for a shot already on him.
  struct NoChance {
    int n;
    float side, height;
    int contact;
  };
  const NoChance chances[] = {{1, 110.0f, 8.0f, 14}, {2, 110.0f, 60.0f, 14}, {3, 175.0f, 40.0f, 18},
                              {4, 90.0f, 30.0f, 12},  {6, 70.0f, 40.0f, 11}, {7, 150.0f, 130.0f, 18}};
  for (const NoChance& c : chances) {
    DiveSpec d;
    d.anim = "KNC" + std::to_string(c.n);
    target("SL", c.side, c.height, d.target);
    d.contact = c.contact;
    d.hold = false;
    const DiveMade made = makeDive(lib, d);
    for (int mirror = 0; mirror < 2; ++mirror) {
      const std::string name =
          "KEEPER_NOCHANCE" + std::to_string(c.n) + (mirror ? "_RIGHT_SR" : "_LEFT_SL");
      const ClipRef r = ref(made.body, mirror != 0);
      NamedEntry& e = lib.sequence(name, 0, 0, r, 4);
      saveProperties(e, r, made.contact, SaveKind::kNoChance, static_cast<int>(r.length()));
      lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
      End end = mirror ? End::kRightSide : End::kLeftSide;
      tables.noChance.push_back(measure(r, name, made.contact, nullptr, SaveKind::kNoChance, made.rest, end, -1));
    }
  }
  for (int n : {8, 9}) {
    DiveSpec d;
    d.anim = "KNC" + std::to_string(n);
    target("F", 30.0f, n == 8 ? 10.0f : 40.0f, d.target);
    d.contact = 4;
    d.hold = false;
    const DiveMade made = makeDive(lib, d);
    const std::string name = "KEEPER_NOCHANCE" + std::to_string(n) + "_F";
    NamedEntry& e = lib.sequence(name, 0, 0, ref(made.body), 4);
    saveProperties(e, ref(made.body), made.contact, SaveKind::kNoChance, static_cast<int>(ref(made.body).length()));
    lib.exitTo(e, "KEEPER_NO_BALL_MG", 0.0f);
    tables.noChance.push_back(
        measure(ref(made.body), name, made.contact, nullptr, SaveKind::kNoChance, made.rest, made.end, -1));
  }
  for (const char* name : {"KEEPER_DEFLECT_1_LEFT_SL", "KEEPER_DEFLECT_1_RIGHT_SR"}) {
    for (const SaveMoveSource& m : tables.saves)
      if (m.clip == name && m.stepClip.empty()) {
        SaveMoveSource c = m;
        c.stanceMask = -1;
        c.kind = 3;
        c.endCode = 13;
        tables.noChance.push_back(c);
        break;
      }
  }
  addInterceptions(lib);
  addGetUps(lib);
  addDistribution(lib);
  addSmothers(lib);
  addPenaltyKeeper(lib);
}

}  // namespace tools::clips
