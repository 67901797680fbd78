// Locomotion: the looping cycles, their speed ladders and the move groups;
// the hand and face poses of the pose events.
#include <cmath>
#include <functional>

#include "tools/clip_families.h"

namespace tools::clips {
namespace {

using Style = std::function<void(Pose&, float phase)>;

void plain(Pose&, float) {}

void dribbling(Pose& p, float) {
  p.neck[0] += 0.3f;
  p.tilt[0] += 0.04f;
  for (auto& l : p.side) {
    l.shoulder[1] += 0.25f;
    l.shoulder[0] *= 0.7f;
    l.elbow += 0.2f;
  }
}

void armUp(Pose& p, float) {
  rig::Limbs& r = p.side[rig::kRight];
  r.shoulder[0] = 2.85f;
  r.shoulder[1] = 0.15f;
  r.elbow = 0.15f;
  r.wrist = 0.0f;
  p.head[2] = 0.0f;
}

void limpLower(Pose& p, float phase) {
  // The left leg kept straight and short of stride; the body dips onto the right.
  rig::Limbs& l = p.side[rig::kLeft];
  l.hip[0] *= 0.5f;
  l.knee = 0.12f;
  flatFeet(p);
  p.tilt[1] = 0.08f * std::sin(2.0f * rig::kPi * phase);
  p.lift = 0.0f;
}

void limpUpper(Pose& p, float) {
  rig::Limbs& l = p.side[rig::kLeft];
  l.shoulder[0] = 0.7f;
  l.shoulder[1] = -0.2f;
  l.shoulder[2] = -0.4f;
  l.elbow = 2.0f;
  p.tilt[0] += 0.1f;
  p.neck[0] += 0.25f;
}

void shielding(Pose& p, float) {
  p.tilt[0] -= 0.06f;
  for (auto& l : p.side) {
    l.shoulder[0] = 0.2f;
    l.shoulder[1] = 0.7f;
    l.elbow = 0.6f;
    l.knee += 0.3f;
    l.hip[0] += 0.2f;
    l.hip[1] += 0.08f;
  }
  flatFeet(p);
}

// Leaning a shoulder into a player at the figure's left.
void shoulderLeft(Pose& p, float) {
  p.tilt[1] -= 0.16f;
  rig::Limbs& l = p.side[rig::kLeft];
  l.shoulder[0] = 0.1f;
  l.shoulder[1] = 0.3f;
  l.elbow = 0.9f;
  p.side[rig::kRight].shoulder[1] += 0.15f;
}

void keeperRun(Pose& p, float) {
  p.tilt[0] += 0.12f;
  for (auto& l : p.side) {
    l.shoulder[0] = 0.6f;
    l.shoulder[1] = 0.45f;
    l.elbow = 0.8f;
    l.hip[0] += 0.25f;
    l.knee += 0.35f;
    l.hip[1] += 0.08f;
  }
  flatFeet(p);
}

void keeperCrouch(Pose& p, float phase) {
  keeperRun(p, phase);
  p.tilt[0] += 0.1f;
  for (auto& l : p.side) {
    l.hip[0] += 0.2f;
    l.knee += 0.3f;
  }
  flatFeet(p);
}

void keeperBall(Pose& p, float) {
  const Pose hold = keeperHold();
  for (int s = 0; s < 2; ++s) {
    p.side[s].shoulder[0] = hold.side[s].shoulder[0];
    p.side[s].shoulder[1] = hold.side[s].shoulder[1];
    p.side[s].shoulder[2] = hold.side[s].shoulder[2];
    p.side[s].elbow = hold.side[s].elbow;
    p.side[s].wrist = hold.side[s].wrist;
  }
  p.spine[2] = 0.0f;
}

// A stand that breathes and shifts its weight (one cycle of 32 ticks).
Pose standing(float phase, const Style& style) {
  Pose p = stand();
  const float s = std::sin(2.0f * rig::kPi * phase);
  p.tilt[1] = 0.02f * s;
  p.pelvis[0] = 0.6f * s;
  p.chest[0] = 0.02f * std::cos(4.0f * rig::kPi * phase);
  style(p, phase);
  return p;
}

int roundTo4(float v) { return static_cast<int>(std::lround(v / 4.0f)) * 4; }

const Body* cycleBody(Library& lib, const std::string& name, float speed, float travel, const Style& style,
                      float periodScale = 1.0f) {
  Gait g = gaitFor(speed, travel);
  const int period = speed > 0.0f ? roundTo4(g.period * periodScale) : 32;
  g.period = static_cast<float>(period);
  Motion m;
  m.name = name;
  m.ticks = period;
  m.root = straightPath(speed, travel);
  if (speed > 0.0f) {
    // The stride that keeps the stance foot still for this period.
    const Gait fit = gaitFor(speed * periodScale, travel);
    g.stride = fit.stride;
    m.pose = [g, style, period](float t) {
      const float phase = t / static_cast<float>(period);
      Pose p = gait(g, phase);
      style(p, phase);
      return p;
    };
  } else {
    m.pose = [style](float t) { return standing(t / 32.0f, style); };
  }
  return lib.body(m);
}

// A looping clip of a cycle. A mirrored cycle starts half a cycle in, so that
// phase 0 is the left heel's strike in every clip.
NamedEntry& cycleClip(Library& lib, const std::string& name, const Body* body, bool mirror,
                      std::vector<AlProperty> properties = {}) {
  NamedEntry& e = lib.sequence(name, 0, 0, ref(body, mirror), 0);
  if (mirror && body && body->ticks > 0) {
    const auto half = static_cast<std::int16_t>(body->ticks / 2);
    AlSegment a = e.entry.segments[0];
    a.start = static_cast<std::int16_t>(-half);
    a.in = half;
    a.length = static_cast<std::int16_t>(body->ticks);
    a.blend = 0;
    AlSegment b = a;
    b.start = half;
    b.in = 0;
    b.length = half;
    e.entry.segments = {a, b};
  }
  e.entry.properties = std::move(properties);
  return e;
}

void ladder(Library& lib, const std::string& name, std::vector<std::string> clips) {
  AlEntry e;
  e.type = 4;
  e.name = name;
  lib.add(e, std::move(clips));
}

void group(Library& lib, const std::string& name, std::vector<std::string> ladders, float centre = 0.0f,
           float left = 0.5f, float right = 0.5f) {
  AlEntry e;
  e.type = 5;
  e.name = name;
  e.centre = centre;
  e.leftRange = left;
  e.rightRange = right;
  lib.add(e, std::move(ladders));
}

// A family of ladders in the four directions of one style: forward clips at
// the given speeds, backward and sideways at theirs; the left side mirrors
// the right. Returns the ladder names (forward, back, right, left).
std::vector<std::string> ladders(Library& lib, const std::string& tag, const std::string& code, const std::string& stand,
                                 const Style& style,
                                 const std::vector<float>& forward, const std::vector<float>& back,
                                 const std::vector<float>& side, float periodScale = 1.0f) {
  const Body* still = cycleBody(lib, stand, 0.0f, 0.0f, style);
  const char* dirs[4] = {"F", "B", "R", "L"};
  const int degrees[4] = {0, 180, 90, 270};
  std::vector<std::string> names;
  for (int d = 0; d < 4; ++d) {
    const std::string standClip = "LOCO_" + tag + "_STAND_" + dirs[d];
    cycleClip(lib, standClip, still, false, {wordRecord(40, 0, static_cast<std::uint32_t>(degrees[d]))});
    std::vector<std::string> clips = {standClip};
    const std::vector<float>& speeds = d == 0 ? forward : (d == 1 ? back : side);
    const float travel = d == 0 ? 0.0f : (d == 1 ? 0.5f : 0.25f);
    for (float v : speeds) {
      const int tenths = static_cast<int>(std::lround(v * 10.0f));
      // Body names: a code of the style, the direction and the speed in tenths ("RUNF60").
      const std::string anim = code + (d == 3 ? "R" : dirs[d]) + std::to_string(tenths);
      const Body* b = cycleBody(lib, anim, v, travel, style, periodScale);
      const std::string clip = "LOCO_" + tag + "_" + dirs[d] + std::to_string(tenths);
      cycleClip(lib, clip, b, d == 3);
      clips.push_back(clip);
    }
    const std::string name = "LAD_" + tag + "_" + dirs[d];
    ladder(lib, name, clips);
    names.push_back(name);
  }
  return names;
}

// An in-place ladder whose "speed" is a balance value (property 39): the
// jostle test pushes against a partner in one of four directions.
std::vector<std::string> balanceLadders(Library& lib) {
  std::vector<std::string> names;
  const char* dirs[4] = {"F", "B", "R", "L"};
  const int degrees[4] = {0, 180, 90, 270};
  for (int d = 0; d < 4; ++d) {
    std::vector<std::string> clips;
    for (int balance : {0, 5, 10}) {
      // 0: pushed off balance, 10: firm; the body leans into the partner.
      const float lean = 0.05f + 0.02f * static_cast<float>(balance);
      const std::string anim = std::string("JTST") + dirs[d] + std::to_string(balance);
      const Body* b = lib.body(keyed(anim, 32,
                                     PoseTrack().at(0.0f, [&] {
                                       Pose p = ready();
                                       const float dir = static_cast<float>(degrees[d]) / 360.0f;
                                       p.tilt[0] += lean * std::cos(2.0f * rig::kPi * dir);
                                       p.tilt[1] += lean * std::sin(2.0f * rig::kPi * dir);
                                       p.side[rig::kLeft].shoulder[1] = 0.5f;
                                       p.side[rig::kRight].shoulder[1] = 0.5f;
                                       return p;
                                     }()),
                                     RootPath()));
      const std::string clip = std::string("JOSTLE_TEST_") + dirs[d] + std::to_string(balance);
      std::vector<AlProperty> props = {wordRecord(39, 0, static_cast<std::uint32_t>(balance))};
      if (balance == 0) props.push_back(wordRecord(40, 0, static_cast<std::uint32_t>(degrees[d])));
      cycleClip(lib, clip, b, false, props);
      clips.push_back(clip);
    }
    const std::string name = std::string("LAD_JOSTLE_TEST_") + dirs[d];
    ladder(lib, name, clips);
    names.push_back(name);
  }
  return names;
}

}  // namespace

void addHandFacePoses(Library& lib) {
  // Each pose turns its bones about their own z (for a finger: a curl; for a
  // face bone: a nod of the feature).
  const HandFacePose poses[] = {
      {"FACEDFLT_face", 26, 15, 0.0f, 0.0f},  {"SMILE_face", 26, 15, 0.0f, 0.3f},
      {"SHOUT_face", 26, 15, 0.0f, 0.5f},     {"GRIMACE_face", 26, 15, 0.0f, -0.35f},
      {"HANDFTL_hands", 41, 5, 0.1f, 0.1f},   {"FIST_hands", 41, 5, 0.1f, 1.3f},
      {"OPEN_hands", 41, 5, 0.1f, -0.2f},     {"GRIP_hands", 41, 5, 0.1f, 0.7f},
      {"POINT_hands", 42, 4, 0.1f, 1.2f},
  };
  for (const HandFacePose& p : poses) lib.handFacePose(p);
}

void addLocomotion(Library& lib) {
  // Players: the walk and the run in four directions.
  const auto walk = ladders(lib, "WALK", "WAL", "LSTAND", plain, {1.5f, 3.0f}, {1.2f}, {1.5f});
  const auto run = ladders(lib, "RUN", "RUN", "LSTAND", plain, {3.0f, 4.5f, 6.0f, 8.0f, 9.8f}, {1.2f, 3.5f}, {1.5f, 4.5f});
  const auto mark = ladders(lib, "MARK", "MAR", "LSTAND", plain, {3.0f, 6.0f, 8.0f}, {1.2f, 3.5f}, {1.5f, 4.5f});
  const auto drib = ladders(lib, "DRIB", "DRI", "LSTAND", dribbling, {3.0f, 6.0f, 8.5f}, {1.2f}, {1.5f});
  const auto up = ladders(lib, "ARMUP", "ARM", "LSTANDUP", armUp, {3.0f, 6.0f, 9.0f}, {1.2f}, {1.5f});
  const auto limpL = ladders(lib, "LIMPLO", "LLO", "LSTANDLL", limpLower, {1.5f, 3.5f}, {1.0f}, {1.0f}, 1.2f);
  const auto limpU = ladders(lib, "LIMPUP", "LUP", "LSTANDLU", limpUpper, {1.5f, 4.0f}, {1.0f}, {1.0f});
  const auto shield = ladders(lib, "SHIELD", "SHI", "LSTANDSH", shielding, {1.5f, 3.0f}, {1.2f}, {1.5f});
  const auto jostle = ladders(lib, "SHLEFT", "SHL", "LSTANDSL", shoulderLeft, {3.0f, 5.5f, 7.5f}, {1.2f}, {1.5f});
  group(lib, "PLAYER_WALK_MG", walk);
  group(lib, "PHASE_MOVEGROUP", run);
  group(lib, "PHASE_FORWARD", run);
  group(lib, "PLAYER_AGRO_1_MG", run);
  group(lib, "PLAYER_MARKING_MG", mark);
  group(lib, "DRIBBLE_MOVEGROUP", drib);
  group(lib, "DRIBBLE2_MOVEGROUP", drib);
  group(lib, "PLAYER_ARM_UP_MG", up);
  group(lib, "PLAYER_INJURY_LOWER_MG", limpL);
  group(lib, "PLAYER_INJURY_UPPER_MG", limpU);
  group(lib, "SHIELD_MG", shield);
  group(lib, "FREEKICK_MG", walk);
  group(lib, "CORNER_KICK_MG", walk);
  // Shoulder to shoulder: the left groups lean into a player on the left; the
  // right groups are their mirror (a second family of mirrored clips).
  group(lib, "DRIBBLE_JOSTLE_LEFT_MG", jostle);
  group(lib, "TACKLE_JOSTLE_LEFT_MG", jostle);
  {
    const Style right = [](Pose& p, float phase) {
      Pose m = p.mirrored();
      shoulderLeft(m, phase);
      p = m.mirrored();
    };
    const auto jostleRight = ladders(lib, "SHRIGHT", "SHR", "LSTANDSR", right, {3.0f, 5.5f, 7.5f}, {1.2f}, {1.5f});
    group(lib, "DRIBBLE_JOSTLE_RIGHT_MG", jostleRight);
    group(lib, "TACKLE_JOSTLE_RIGHT_MG", jostleRight);
  }
  group(lib, "JOSTLE_TEST_MG", balanceLadders(lib));
  // Closing down: running at the opponent, or backing off facing him.
  group(lib, "ORGANIC_FWD_MG", run, 0.0f, 0.3f, 0.3f);
  group(lib, "ORGANIC_BACK_MG", walk, 0.5f, 0.3f, 0.3f);
  AlEntry organic;
  organic.type = 6;
  organic.name = "ORGANIC_DEFENSE_MMG";
  lib.add(organic, {"ORGANIC_FWD_MG", "ORGANIC_BACK_MG"});

  // Keepers: the ready shuffle without the ball, a more crouched one, the set
  // position, the walk with the ball and the plain stand.
  const auto keeper = ladders(lib, "KEEP", "KEE", "KSTAND", keeperRun, {1.5f, 4.0f, 7.0f}, {1.2f, 3.0f}, {1.5f, 4.0f});
  const auto crouch = ladders(lib, "KCROUCH", "KCR", "KSTANDC", keeperCrouch, {1.5f, 4.0f}, {1.2f}, {1.5f, 3.5f});
  const auto ball = ladders(lib, "KBALL", "KBA", "KSTANDB", keeperBall, {1.5f, 3.0f}, {1.2f}, {1.5f});
  group(lib, "KEEPER_NO_BALL_MG", keeper);
  group(lib, "KEEPER_NO_BALL_AGGRESSIVE_MG", crouch);
  group(lib, "KEEPER_NO_BALL_SET_MG", crouch);
  group(lib, "KEEPER_WITH_BALL_MG", ball);
  group(lib, "G_STAND", walk);
  // The alert stance by the direction of the ball: set facing it, shuffling across.
  group(lib, "KEEPER_ALERT_FRONT_MG", keeper, 0.0f, 0.3f, 0.3f);
  group(lib, "KEEPER_ALERT_SIDE_MG", crouch, 0.5f, 0.3f, 0.3f);
  AlEntry alert;
  alert.type = 6;
  alert.name = "KEEPER_ALERT_MMG";
  lib.add(alert, {"KEEPER_ALERT_FRONT_MG", "KEEPER_ALERT_SIDE_MG"});
}

}  // namespace tools::clips
