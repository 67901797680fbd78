// Duels: shielding and the jostle test's moves, skills and feints, tackles,
// strips, slides, blocks, challenges, falls and hit reactions, and the
// players' reactions at stoppages.
#include <algorithm>
#include <cmath>

#include "tools/clip_families.h"

namespace tools::clips {
namespace {

constexpr float kTwoPi = 2.0f * rig::kPi;

// The ball's centre at a foot's instep at a tick (clip frame), on the ground
// when the foot is low.
void footBall(const ClipRef& c, int t, int side, float out[3]) {
  const int s = c.mirror ? 1 - side : side;
  float h, g[3];
  c.root(static_cast<float>(t), g, &h);
  ballAtFoot(c, static_cast<float>(t), s, h, out);
}

// A pose that leans, stumbles or lies by a hit from a direction (turns from
// the front, positive from the right).
Pose pushed(float from, float amount) {
  Pose p = stand();
  p.tilt[0] = -amount * std::cos(kTwoPi * from);
  p.tilt[1] = -amount * std::sin(kTwoPi * from);
  for (auto& l : p.side) {
    l.shoulder[1] = 0.3f + 0.5f * amount;
    l.elbow = 0.6f;
  }
  return p;
}

// A generic fall: knocked from a direction, down onto the ground, lying for a
// while (the task holds the player for the clip's length).
const Body* fallBody(Library& lib, const std::string& name, float from, float speed, int down, int ticks,
                     bool getsUp) {
  const Lying how = std::fabs(wrapTurn(from)) < 0.25f ? Lying::kBack : Lying::kFront;
  Pose lie = lying(how);
  PoseTrack track;
  Pose run = speed > 0.5f ? gait(gaitFor(speed, 0.0f), 0.0f) : stand();
  track.at(0.0f, run).at(static_cast<float>(down) * 0.4f, pushed(from, 0.5f)).at(static_cast<float>(down), lie);
  if (getsUp) {
    track.at(static_cast<float>(ticks) - 14.0f, lie).at(static_cast<float>(ticks) - 6.0f, lying(Lying::kKneeling));
    track.at(static_cast<float>(ticks), stand());
  } else {
    track.at(static_cast<float>(ticks), lie);
  }
  // Carried on a little along the push, to a stop.
  RootPath path = speedPath({{0.0f, speed}, {static_cast<float>(down), speed * 0.4f + 0.8f},
                             {static_cast<float>(down) + 8.0f, 0.0f}},
                            0.5f + from);
  path.travel = [from](float) { return 0.5f + from; };
  return lib.body(keyed(name, ticks, track, path));
}

NamedEntry& reaction(Library& lib, const std::string& name, std::uint32_t flags, const Body* b, bool mirror,
                     float from) {
  NamedEntry& e = lib.sequence(name, 28, flags, ref(b, mirror), 8);
  e.entry.properties.push_back(directionRecord(20, 0, mirror ? -from : from, 0.125f, 0.125f));
  lib.exitTo(e, "PLAYER_WALK_MG", 0.0f);
  return e;
}

// A gesture: a pose held for a while and back, the body standing (or running
// on at a speed).
const Body* gestureBody(Library& lib, const std::string& name, int ticks, const Pose& pose, float speed = 0.0f,
                        float turn = 0.0f) {
  PoseTrack track;
  track.at(0.0f, stand()).at(8.0f, pose).at(static_cast<float>(ticks) - 8.0f, pose).at(static_cast<float>(ticks), stand());
  RootPath path = speed > 0.0f ? speedPath({{0.0f, speed}, {static_cast<float>(ticks), speed * 0.3f}}) : RootPath();
  if (turn != 0.0f) path.heading = [turn, ticks](float t) { return turn * ease(t / static_cast<float>(ticks)); };
  return lib.body(keyed(name, ticks, track, path));
}

// A move of a shielding or jostling player with the ball: walking or turning
// with it (touches, 28), or laying it off (27).
struct BallMove {
  const char* name;
  const char* anim;
  float speed;
  float travel;    // direction of the walk, turns from the body
  float turn;      // the body's turn
  int ticks;
  std::vector<int> touches;  // ticks of the touches
  float push;      // the direction the ball goes at a touch
};

NamedEntry& ballMove(Library& lib, const BallMove& m, std::uint16_t category, std::uint32_t flags,
                     bool contact27) {
  Pose base = stand();
  for (auto& l : base.side) {
    l.hip[0] = 0.3f;
    l.knee = 0.5f;
    l.shoulder[1] = 0.6f;
    l.elbow = 0.6f;
  }
  flatFeet(base);
  PoseTrack track;
  track.at(0.0f, base);
  // Each touch: the right foot reaches for the ball and pushes it.
  for (int t : m.touches) {
    Pose reachP = base;
    reachP.side[rig::kRight].hip[0] = 0.55f;
    reachP.side[rig::kRight].knee = 0.35f;
    reachP.side[rig::kRight].hip[2] = 0.4f;
    reachP.side[rig::kRight].ankle = 0.0f;
    track.at(static_cast<float>(t) - 4.0f, base).at(static_cast<float>(t), reachP).at(static_cast<float>(t) + 4.0f, base);
  }
  track.at(static_cast<float>(m.ticks), base);
  RootPath path = straightPath(m.speed, m.travel);
  const float turn = m.turn;
  const int ticks = m.ticks;
  path.heading = [turn, ticks](float t) { return turn * ease(t / static_cast<float>(ticks)); };
  const Body* b = lib.body(keyed(m.anim, m.ticks, track, path));
  const ClipRef c = ref(b);
  NamedEntry& e = lib.sequence(m.name, category, flags, c, 6);
  for (std::size_t i = 0; i < m.touches.size(); ++i) {
    const int t = m.touches[i];
    float ball[3];
    footBall(c, t, rig::kRight, ball);
    if (i == 0 && contact27) e.entry.properties.push_back(contactRecord(27, t, ball));
    const Polar p = polarOf(ball);
    const int end = i + 1 < m.touches.size() ? m.touches[i + 1] : m.ticks;
    e.entry.properties.push_back(touchRecord(t, true, wrapTurn(p.angle + m.push), 24.0f, 0.0f, end));
  }
  lib.exitTo(e, "SHIELD_MG", m.speed);
  return e;
}

// The animated close-up's camera track of a celebration ("<clip>_CAMERA", in
// the clip's own space: its frame 0 where the clip's root starts). A camera
// in front of the scorer at head height swings from his right to his left
// while he moves, aimed at his chest, the view narrowing from 0.62 to 0.48
// radians; the keys' tangents follow the neighbouring keys, so the path has
// no corners.
void celebrationCamera(Library& lib, const std::string& clip) {
  const ClipRef* c = lib.clipOf(clip);
  if (!c) {
    lib.fail("no clip \"" + clip + "\" for its camera track");
    return;
  }
  const int frames[3] = {0, static_cast<int>(c->length() / 2.0f), static_cast<int>(c->length())};
  float values[3][8];
  for (int k = 0; k < 3; ++k) {
    float g[3], h = 0.0f;
    c->root(static_cast<float>(frames[k]), g, &h);
    const float swing = 150.0f * (1.0f - static_cast<float>(k));  // +150, 0, -150 across
    const float eye[3] = {g[0] + swing, 165.0f, g[2] + 380.0f};
    const float target[3] = {g[0], 115.0f, g[2]};
    const float fov = 0.62f - 0.07f * static_cast<float>(k);
    const float v[8] = {eye[0], eye[1], eye[2], target[0], target[1], target[2], fov, 0.0f};
    std::copy(v, v + 8, values[k]);
  }
  AlEntry e;
  e.type = 7;
  e.name = clip + "_CAMERA";
  for (int k = 0; k < 3; ++k)
    for (int ch = 0; ch < 8; ++ch) {
      const int a = k > 0 ? k - 1 : k, b = k < 2 ? k + 1 : k;
      AlCameraKey key;
      key.time = static_cast<std::uint16_t>(frames[k]);
      key.channel = static_cast<std::uint16_t>(ch);
      key.arriving = key.leaving = values[k][ch];
      key.tangentIn = key.tangentOut =
          (values[b][ch] - values[a][ch]) / static_cast<float>(std::max(1, frames[b] - frames[a]));
      e.cameraKeys.push_back(key);
    }
  lib.add(e);
}

}  // namespace

void addShielding(Library& lib) {
  // Walking and turning with the ball in the shield.
  const BallMove walks[] = {
      {"SHIELD_WALK_0", "SHW0", 1.5f, 0.0f, 0.0f, 32, {4, 20}, 0.0f},
      {"SHIELD_WALK_180", "SHW180", 1.2f, 0.5f, 0.0f, 32, {4, 20}, 0.5f},
      {"SHIELD_WALK_90R", "SHW90", 1.3f, 0.25f, 0.0f, 32, {4, 20}, 0.25f},
  };
  for (const BallMove& m : walks) ballMove(lib, m, 0, 0, false);
  {
    // The left walk mirrors the right.
    const ClipRef* c = lib.clipOf("SHIELD_WALK_90R");
    NamedEntry& e = lib.sequence("SHIELD_WALK_90L", 0, 0, ref(c->body, true), 6);
    for (int t : {4, 20}) {
      float ball[3];
      footBall(ref(c->body, true), t, rig::kRight, ball);
      e.entry.properties.push_back(touchRecord(t, true, polarOf(ball).angle - 0.25f, 24.0f, 0.0f, t == 4 ? 20 : 32));
    }
    lib.exitTo(e, "SHIELD_MG", 1.3f);
  }
  const BallMove turns[] = {
      {"SHIELD_TURN_180R", "SHT180", 0.8f, 0.0f, 0.5f, 36, {10, 26}, 0.0f},
      {"SHIELD_TURN_90R", "SHT90", 0.8f, 0.0f, 0.25f, 28, {8, 20}, 0.0f},
  };
  for (const BallMove& m : turns) ballMove(lib, m, 0, 0, true);
  for (const char* right : {"SHIELD_TURN_180R", "SHIELD_TURN_90R"}) {
    std::string left = right;
    left.back() = 'L';
    const ClipRef* c = lib.clipOf(right);
    const ClipRef m = ref(c->body, true);
    NamedEntry& e = lib.sequence(left, 0, 0, m, 6);
    const NamedEntry* src = lib.find(right);
    for (const AlProperty& p : src->entry.properties) {
      float ball[3];
      footBall(m, p.time, rig::kRight, ball);
      if (p.id == 27) e.entry.properties.push_back(contactRecord(27, p.time, ball));
      if (p.id == 28) e.entry.properties.push_back(touchRecord(p.time, true, polarOf(ball).angle, 24.0f, 0.0f, p.time + 16));
    }
    lib.exitTo(e, "SHIELD_MG", 0.8f);
  }
  // Lay-offs by direction, each with the marker's reaction linked behind.
  const Body* react = gestureBody(lib, "SHREACT", 28, pushed(0.0f, 0.25f));
  struct Pass {
    const char* name;
    float dir;
  };
  const Pass passes[] = {{"SHIELD_PASS_FWD", 0.0f}, {"SHIELD_PASS_BACK", 0.5f}, {"SHIELD_PASS_RIGHT", 0.25f},
                         {"SHIELD_PASS_LEFT", -0.25f}, {"SHIELD_TRAP", 0.0f}};
  for (const Pass& p : passes) {
    const bool left = p.dir < 0.0f;
    const float dir = std::fabs(p.dir);
    const std::string anim = std::string("SHP") + std::to_string(static_cast<int>(dir * 100.0f));
    PoseTrack track;
    Pose base = stand();
    for (auto& l : base.side) {
      l.hip[0] = 0.3f;
      l.knee = 0.5f;
      l.shoulder[1] = 0.6f;
    }
    flatFeet(base);
    Pose kick = base;
    kick.side[rig::kRight].hip[0] = dir > 0.3f ? -0.4f : 0.5f;
    kick.side[rig::kRight].hip[1] = dir > 0.1f && dir < 0.4f ? -0.2f : 0.0f;
    kick.side[rig::kRight].knee = 0.4f;
    kick.side[rig::kRight].hip[2] = dir > 0.1f && dir < 0.4f ? 0.9f : 0.0f;
    track.at(0.0f, base).at(6.0f, base).at(12.0f, kick).at(18.0f, base).at(28.0f, base);
    const Body* b = lib.body(keyed(std::string(p.name) == "SHIELD_TRAP" ? "SHTRAP" : anim, 28, track, RootPath()));
    const ClipRef c = ref(b, left);
    NamedEntry& e = lib.sequence(p.name, 0, 0, c, 6);
    float ball[3];
    footBall(c, 12, rig::kRight, ball);
    e.entry.properties.push_back(contactRecord(27, 12, ball));
    lib.exitTo(e, "SHIELD_MG", 0.0f);
    const std::string partner = std::string(p.name) + "_2";
    NamedEntry& r = lib.sequence(partner, 0, 0, ref(react), 6);
    lib.exitTo(r, "PLAYER_WALK_MG", 0.0f);
    lib.link({{p.name}, {partner, 0.0f, -24.0f, 0.0f}});
  }
  // The marker's poke from behind: it kicks the ball away (52); the carrier's answer.
  {
    PoseTrack track;
    Pose poke = ready();
    poke.side[rig::kRight].hip[0] = 0.9f;
    poke.side[rig::kRight].knee = 0.2f;
    poke.side[rig::kRight].hip[1] = -0.25f;
    poke.tilt[0] = -0.1f;
    track.at(0.0f, ready()).at(8.0f, poke).at(14.0f, poke).at(26.0f, ready());
    const Body* b = lib.body(keyed("SHPOKE", 26, track, speedPath({{0.0f, 0.0f}, {6.0f, 1.5f}, {12.0f, 0.0f}})));
    const ClipRef c = ref(b);
    NamedEntry& e = lib.sequence("SHIELD_TACKLE_5", 0, 0, c, 6);
    float ball[3];
    footBall(c, 10, rig::kRight, ball);
    e.entry.properties.push_back(contactRecord(27, 10, ball));
    const float normal[3] = {0.0f, 0.2f, 1.0f}, velocity[3] = {0.0f, 0.0f, 4.0f};
    e.entry.properties.push_back(kickRecord(52, 10, ball, normal, velocity, 1.0f, 0.5f, 0.3f));
    lib.exitTo(e, "JOSTLE_TEST_MG", 5.0f);
    NamedEntry& miss = lib.sequence("SHIELD_TACKLE_FAIL", 0, 0, c, 6);
    lib.exitTo(miss, "JOSTLE_TEST_MG", 5.0f);
    const Body* lost = gestureBody(lib, "SHLOST", 30, pushed(0.5f, 0.3f));
    NamedEntry& a = lib.sequence("SHIELD_TACKLE_5_2", 0, 0, ref(lost), 6);
    lib.exitTo(a, "PLAYER_WALK_MG", 0.0f);
    NamedEntry& f = lib.sequence("SHIELD_TACKLE_FAIL_2", 0, 0, ref(react), 6);
    lib.exitTo(f, "JOSTLE_TEST_MG", 5.0f);
  }
  // Stick moves of the shielding player (category 30): a turn out of the
  // shield with the ball, the beaten marker's reaction linked.
  for (int side = 0; side < 2; ++side) {
    const std::string name = side ? "SHIELD_SPIN_LEFT" : "SHIELD_SPIN_RIGHT";
    const ClipRef* c = lib.clipOf("SHIELD_TURN_90R");
    const ClipRef m = ref(c->body, side == 1);
    NamedEntry& e = lib.sequence(name, 30, 0, m, 6);
    float ball[3];
    footBall(m, 8, rig::kRight, ball);
    e.entry.properties.push_back(contactRecord(27, 8, ball));
    e.entry.properties.push_back(touchRecord(8, true, polarOf(ball).angle, 30.0f, 0.0f, 24));
    lib.exitTo(e, "DRIBBLE_MOVEGROUP", 3.0f);
    const std::string beaten = name + "_BEATEN";
    NamedEntry& r = lib.sequence(beaten, 0, 0, ref(react, side == 1), 6);
    lib.exitTo(r, "PLAYER_WALK_MG", 0.0f);
    lib.link({{name}, {beaten, 0.0f, -24.0f, 0.0f}});
  }
  // Skills (category 29): a shielding gesture chained by the stick (47) with
  // its touches, and the feints of a receiver (46, linked from their heads).
  {
    const ClipRef* c = lib.clipOf("SHIELD_WALK_0");
    NamedEntry& e = lib.sequence("SHIELD_DRAGBACK", 29, 0x11, ref(c->body), 6);
    // A forward flick, a back flick, then two recorded ticks (every step
    // needs a required bit: the match walks four steps).
    const std::uint32_t steps[4] = {0x10u << 5, 0x4u << 5, 0x1u << 5, 0x1u << 5};
    e.entry.properties.push_back(gestureRecord(0, 0, steps));
    float ball[3];
    footBall(ref(c->body), 4, rig::kRight, ball);
    e.entry.properties.push_back(contactRecord(27, 4, ball));
    e.entry.properties.push_back(touchRecord(4, true, 0.5f, 20.0f, 0.0f, 20));
    lib.exitTo(e, "DRIBBLE_MOVEGROUP", 2.0f);
  }
  struct Feint {
    const char* head;
    const char* clip;
    float side;  // +1 right
    bool explode;
  };
  const Feint feints[] = {{"FAKE_RIGHTFAR", "FEINT_RIGHT", 1.0f, false},
                          {"FAKE_LEFTFAR", "FEINT_LEFT", -1.0f, false},
                          {"FAKE_RIGHTFAR_EXPLODE", "FEINT_RIGHT_EXPLODE", 1.0f, true},
                          {"FAKE_LEFTFAR_EXPLODE", "FEINT_LEFT_EXPLODE", -1.0f, true}};
  for (const Feint& f : feints) {
    // A dummy: the body drops toward one side and goes the other way.
    Pose dip = ready();
    dip.tilt[1] = 0.35f;
    dip.side[rig::kRight].hip[1] = 0.3f;
    PoseTrack track;
    track.at(0.0f, ready()).at(8.0f, dip).at(16.0f, ready()).at(24.0f, ready());
    const float speed = f.explode ? 6.0f : 3.0f;
    RootPath path = speedPath({{0.0f, 2.0f}, {10.0f, 1.0f}, {24.0f, speed}}, -0.1f);
    const Body* b = lib.body(keyed(f.explode ? "FEINTX" : "FEINT", 24, track, path));
    const bool mirror = f.side < 0.0f;
    NamedEntry& head = lib.sequence(f.head, 0, 0, ref(b, mirror), 6);
    lib.exitTo(head, "DRIBBLE_MOVEGROUP", speed);
    NamedEntry& e = lib.sequence(f.clip, 29, 0x12, ref(b, mirror), 6);
    e.entry.properties.push_back(wordRecord(46, 0, 5));
    lib.exitTo(e, "DRIBBLE_MOVEGROUP", speed);
    lib.link({{f.head}, {f.clip}});
  }
}

void addTackles(Library& lib) {
  // Slide tackles by the approach: the tackler drops onto his left side and
  // slides through the ball with the right leg; the first branch is his
  // get-up. Strips are the keeper's slide onto the ball (he holds it).
  const Body* getUp = [&] {
    PoseTrack track;
    track.at(0.0f, lying(Lying::kLeftSide)).at(10.0f, lying(Lying::kSitting)).at(18.0f, lying(Lying::kKneeling));
    track.at(26.0f, stand());
    return lib.body(keyed("AGETUPSL", 26, track, RootPath()));
  }();
  NamedEntry& up = lib.sequence("TACKLE_GETUP", 0, 0, ref(getUp), 6);
  lib.exitTo(up, "PHASE_MOVEGROUP", 0.0f);
  struct Slide {
    const char* name;
    const char* anim;
    float approach;  // the approach relative to the carrier's run (turns)
    bool keeper;
  };
  const Slide slides[] = {{"SLIDETACKLE_0L", "SLIDE0", 0.0f, false},
                          {"SLIDETACKLE_90L", "SLIDE90", 0.25f, false},
                          {"SLIDETACKLE_180L", "SLIDE180", 0.5f, false},
                          {"STRIP_0L_SUCCESS", "STRIP0", 0.0f, true},
                          {"STRIP_90L_SUCCESS", "STRIP90", 0.25f, true},
                          {"STRIP_180L_SUCCESSFUL", "STRIP180", 0.5f, true}};
  for (const Slide& s : slides) {
    const int contact = 14;
    // Feet first: the body leans back onto its left side, the right leg
    // straight along the ground into the ball, the left folded under.
    Pose slideP = stand();
    slideP.tilt[0] = -1.2f;
    slideP.tilt[1] = -0.45f;
    slideP.neck[0] = 0.5f;
    slideP.side[rig::kRight].hip[0] = 0.35f;
    slideP.side[rig::kRight].knee = 0.1f;
    slideP.side[rig::kRight].ankle = -0.3f;
    slideP.side[rig::kLeft].hip[0] = 0.5f;
    slideP.side[rig::kLeft].hip[1] = 0.8f;
    slideP.side[rig::kLeft].hip[2] = 0.6f;
    slideP.side[rig::kLeft].knee = 1.7f;
    slideP.side[rig::kLeft].shoulder[0] = -0.4f;
    slideP.side[rig::kLeft].shoulder[1] = 0.7f;
    slideP.side[rig::kLeft].elbow = 0.2f;
    slideP.side[rig::kRight].shoulder[0] = 0.9f;
    slideP.side[rig::kRight].shoulder[1] = 0.9f;
    if (s.keeper) {
      slideP = lying(Lying::kLeftSide);
      armsReach(slideP, 1.5f, 0.0f);
    }
    Pose run = gait(gaitFor(6.0f, 0.0f), 0.0f);
    PoseTrack track;
    track.at(0.0f, run).at(6.0f, gait(gaitFor(6.0f, 0.0f), 0.3f)).at(12.0f, slideP).at(30.0f, slideP);
    track.at(40.0f, slideP);
    RootPath path = speedPath({{0.0f, 6.0f}, {10.0f, 7.0f}, {18.0f, 4.0f}, {28.0f, 0.0f}});
    const Body* b = lib.body(keyed(s.anim, 40, track, path));
    const ClipRef c = ref(b);
    NamedEntry& e = lib.sequence(s.name, 0, 0, c, 6);
    float ball[3];
    if (s.keeper) {
      ballInHands(c, static_cast<float>(contact), ball);
    } else {
      footBall(c, contact, rig::kRight, ball);
    }
    e.entry.properties.push_back(contactRecord(27, contact, ball));
    const Polar p = polarOf(ball);
    e.entry.properties.push_back(touchRecord(contact, !s.keeper, p.angle, 60.0f, 0.0f, contact + 12));
    e.entry.properties.push_back(windowRecord(45, contact - 3, contact + 4));
    if (s.keeper) e.entry.properties.push_back(holdInHands(c, contact, 40));
    lib.branchList(e, {{"TACKLE_GETUP", 32, 8, 0.0f}});
    lib.exitTo(e, "PHASE_MOVEGROUP", 0.0f);
  }
  // Standing tackles: a sweep of the leg from a jog, a back-pedal poke, a
  // clumsy miss; each with its miss branches (a stumble on).
  const Body* stumble = fallBody(lib, "ASTUMBLE", 0.5f, 3.0f, 10, 24, true);
  NamedEntry& st = lib.sequence("TACKLE_MISS_STUMBLE", 0, 0, ref(stumble), 6);
  lib.exitTo(st, "PHASE_MOVEGROUP", 2.0f);
  struct Poke {
    const char* name;
    const char* anim;
    float speed;
    float travel;
  };
  const Poke pokes[] = {{"JOSTLE_CONS_SWEEP_LEFT_JOG", "SWEEP", 3.5f, 0.0f},
                        {"JOSTLE_CONS_BACKPEDAL_FWD_JOG", "BACKPED", 2.0f, 0.5f},
                        {"STUPID_TACKLE_MISS", "STUPID", 4.5f, 0.0f}};
  for (const Poke& k : pokes) {
    Pose reachP = ready();
    reachP.side[rig::kLeft].hip[0] = 1.0f;
    reachP.side[rig::kLeft].hip[1] = 0.35f;
    reachP.side[rig::kLeft].knee = 0.15f;
    reachP.side[rig::kRight].knee = 0.9f;
    reachP.side[rig::kRight].hip[0] = 0.6f;
    PoseTrack track;
    Pose start = k.speed > 0.0f ? gait(gaitFor(k.speed, k.travel), 0.0f) : ready();
    track.at(0.0f, start).at(6.0f, ready()).at(12.0f, reachP).at(18.0f, reachP).at(28.0f, ready());
    RootPath path = speedPath({{0.0f, k.speed}, {12.0f, k.speed * 0.5f}, {20.0f, 0.5f}}, k.travel);
    const Body* b = lib.body(keyed(k.anim, 28, track, path));
    const ClipRef c = ref(b);
    NamedEntry& e = lib.sequence(k.name, 0, 0, c, 6);
    for (int t : {12, 14}) {
      float ball[3];
      footBall(c, t, rig::kLeft, ball);
      e.entry.properties.push_back(contactRecord(27, t, ball));
    }
    float ball[3];
    footBall(c, 12, rig::kLeft, ball);
    e.entry.properties.push_back(touchRecord(12, true, polarOf(ball).angle, 30.0f, 0.0f, 24));
    lib.branchList(e, {{"TACKLE_MISS_STUMBLE", 16, 6, 0.1f}, {"TACKLE_MISS_STUMBLE", 16, 6, -0.1f}});
    lib.exitTo(e, "PHASE_MOVEGROUP", 2.0f);
  }
  // The tackler going down after a tackle: hard (speed above 6) and soft.
  for (int soft = 0; soft < 2; ++soft) {
    const Body* b = fallBody(lib, soft ? "ATKFALLS" : "ATKFALL", 0.0f, soft ? 4.0f : 7.0f, soft ? 14 : 10, 48, false);
    NamedEntry& e = lib.sequence(soft ? "TACKLER_FALL_LOW_IMPACT" : "TACKLER_FALL", 0, 0, ref(b), 6);
    lib.exitTo(e, "PLAYER_WALK_MG", 0.0f);
  }
  // Blocks into a kick's line: arms tucked, the body across the ball.
  struct Block {
    const char* name;
    const char* anim;
    float lean;   // sideways
    float crouch;
  };
  const Block blocks[] = {{"DEFEND_BLOCK_CENTER_HIGH", "BLKHI", 0.0f, 0.0f},
                          {"DEFEND_BLOCK_CENTER_LOW", "BLKLO", 0.0f, 1.0f},
                          {"DEFEND_BLOCK_RIGHT", "BLKSIDE", 0.35f, 0.4f},
                          {"DEFEND_BLOCK_LEFT", "BLKSIDE", -0.35f, 0.4f}};
  for (const Block& k : blocks) {
    Pose p = ready();
    p.tilt[1] = std::fabs(k.lean);
    p.side[rig::kRight].hip[1] = std::fabs(k.lean) * 1.2f;
    p.side[rig::kRight].hip[0] = 0.5f * k.crouch + (k.lean != 0.0f ? 0.4f : 0.0f);
    p.side[rig::kRight].knee = 0.2f;
    for (auto& l : p.side) {
      l.shoulder[0] = 0.3f;
      l.shoulder[1] = -0.1f;
      l.elbow = 1.8f;
    }
    if (k.crouch > 0.5f) {
      p.tilt[0] = 0.35f;
      for (auto& l : p.side) {
        l.hip[0] = 0.9f;
        l.knee = 1.2f;
      }
    }
    flatFeet(p);
    const Body* b = gestureBody(lib, k.anim, 30, p);
    NamedEntry& e = lib.sequence(k.name, 0, 0, ref(b, k.lean < 0.0f), 6);
    lib.exitTo(e, "PHASE_MOVEGROUP", 0.0f);
  }
  // The automatic shoulder tackle (14 ticks; the tackler's run goes on into
  // the dribble) and the carrier's stumble.
  {
    Pose lean = gait(gaitFor(6.0f, 0.0f), 0.25f);
    lean.tilt[1] = 0.25f;
    lean.side[rig::kRight].shoulder[1] = 0.1f;
    lean.side[rig::kRight].elbow = 1.5f;
    PoseTrack track;
    track.at(0.0f, gait(gaitFor(6.0f, 0.0f), 0.0f)).at(6.0f, lean).at(12.0f, gait(gaitFor(6.0f, 0.0f), 0.5f));
    const Body* b = lib.body(keyed("AUTOTKL", 12, track, speedPath({{0.0f, 6.0f}, {12.0f, 6.0f}}, 0.03f)));
    NamedEntry& e = lib.sequence("JOSTLE_AUTO_TACKLE_RIGHT_EVEN", 0, 0, ref(b), 2);
    lib.exitTo(e, "DRIBBLE_MOVEGROUP", 6.0f, 0.5f);
    const Body* c = fallBody(lib, "AUTOTKL2", 0.25f, 6.0f, 8, 12, false);
    NamedEntry& e2 = lib.sequence("JOSTLE_AUTO_TACKLE_RIGHT_EVEN_2", 0, 0, ref(c), 2);
    lib.exitTo(e2, "PHASE_MOVEGROUP", 4.0f);
  }
  // Paired challenges from the side: the tackler wins the ball (52) or
  // fouls; the carrier's clip (_2) has the computer's answers as its first
  // branches; the pair placed side by side.
  const Body* answerKeep = gestureBody(lib, "ANSKEEP", 20, pushed(-0.25f, 0.2f), 4.0f);
  const Body* answerTurn = gestureBody(lib, "ANSTURN", 24, pushed(-0.25f, 0.1f), 3.0f, 0.2f);
  const Body* answerFall = fallBody(lib, "ANSFALL", 0.25f, 5.0f, 10, 40, false);
  struct Answer {
    const char* name;
    const Body* body;
    std::uint32_t flags;
  };
  const Answer answers[] = {{"JOSTLE_ANSWER_KEEP", answerKeep, 0x8},
                            {"JOSTLE_ANSWER_TURN", answerTurn, 0x10},
                            {"JOSTLE_ANSWER_FALL", answerFall, 0x20}};
  for (const Answer& a : answers) {
    NamedEntry& e = lib.sequence(a.name, 0, a.flags, ref(a.body), 6);
    lib.exitTo(e, "PHASE_MOVEGROUP", 3.0f);
  }
  for (const char* style : {"CONS", "AGGR"}) {
    const bool aggr = style[0] == 'A';
    for (int foul = 0; foul < 2; ++foul) {
      const std::string anim = std::string(aggr ? "AG" : "CO") + (foul ? "FOUL" : "TKL");
      Pose tackle = ready();
      tackle.tilt[1] = 0.3f;
      tackle.side[rig::kLeft].hip[0] = aggr ? 1.1f : 0.8f;
      tackle.side[rig::kLeft].hip[1] = 0.5f;
      tackle.side[rig::kLeft].knee = foul ? 0.7f : 0.2f;
      tackle.side[rig::kRight].knee = 0.8f;
      PoseTrack track;
      track.at(0.0f, gait(gaitFor(5.0f, 0.0f), 0.0f)).at(8.0f, ready()).at(14.0f, tackle).at(20.0f, tackle);
      track.at(32.0f, ready());
      const Body* b = lib.body(keyed(anim, 32, track, speedPath({{0.0f, 5.0f}, {14.0f, 3.0f}, {24.0f, 0.5f}})));
      const Body* carrier = foul ? answerFall : fallBody(lib, anim + "2", 0.25f, 5.0f, 12, 30, true);
      for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        const std::string name =
            std::string("JOSTLE_") + style + "_TACKLE" + (foul ? "_FOUL" : "") + (left ? "_LEFT" : "_RIGHT");
        const ClipRef c = ref(b, !left);
        NamedEntry& e = lib.sequence(name, 0, foul ? 0x2u : 0x1u, c, 6);
        float ball[3];
        footBall(c, 14, left ? rig::kLeft : rig::kRight, ball);
        e.entry.properties.push_back(contactRecord(27, 14, ball));
        e.entry.properties.push_back(marker(14, 14));
        if (!foul) {
          const float normal[3] = {left ? 1.0f : -1.0f, 0.1f, 0.3f}, velocity[3] = {left ? 3.0f : -3.0f, 0.0f, 1.0f};
          e.entry.properties.push_back(kickRecord(52, 14, ball, normal, velocity, 1.0f, 0.4f, 0.3f));
        }
        lib.exitTo(e, "PHASE_MOVEGROUP", 2.0f);
        const std::string partner = name + "_2";
        NamedEntry& p = lib.sequence(partner, 0, 0, ref(carrier, !left), 6);
        lib.branchList(p, {{"JOSTLE_ANSWER_KEEP", 10, 6, 0.0f},
                           {"JOSTLE_ANSWER_TURN", 10, 6, 0.0f},
                           {"JOSTLE_ANSWER_FALL", 10, 6, 0.0f}});
        lib.exitTo(p, "PHASE_MOVEGROUP", 2.0f);
        // The carrier runs beside the tackler, on his left or right.
        lib.link({{name}, {partner, left ? -22.0f : 22.0f, 8.0f, 0.0f}});
      }
    }
  }
  // Hit by the ball while jogging (the task takes its direction from the
  // displacement up to the contact).
  {
    const Body* b = fallBody(lib, "AHITBALL", 0.0f, 3.0f, 10, 30, true);
    NamedEntry& e = lib.sequence("HIT_W_BALL_FRONT_JOG", 0, 0, ref(b), 6);
    e.entry.properties.push_back(marker(15, 8));
    lib.exitTo(e, "PHASE_MOVEGROUP", 2.0f);
  }
  // The challenge table (category 22): tackles filed by the approach to the
  // partner (its next linked entry), in class 0 (clean) and 1 (foul).
  struct Challenge {
    const char* name;
    float x, z;  // where the partner stands
    std::uint32_t flags;
  };
  const Challenge challenges[] = {{"CHALLENGE_FRONT", 0.0f, 40.0f, 0x201},  {"CHALLENGE_RIGHT", 36.0f, 10.0f, 0x201},
                                  {"CHALLENGE_LEFT", -36.0f, 10.0f, 0x201}, {"CHALLENGE_BEHIND", 0.0f, -30.0f, 0x202},
                                  {"CHALLENGE_FRONT_FOUL", 0.0f, 30.0f, 0x202}};
  const ClipRef* poke = lib.clipOf("JOSTLE_CONS_SWEEP_LEFT_JOG");
  for (const Challenge& ch : challenges) {
    NamedEntry& e = lib.sequence(ch.name, 22, ch.flags, *poke, 6);
    float ball[3];
    footBall(*poke, 12, rig::kLeft, ball);
    e.entry.properties.push_back(contactRecord(27, 12, ball));
    lib.exitTo(e, "PHASE_MOVEGROUP", 2.0f);
    const std::string partner = std::string(ch.name) + "_2";
    NamedEntry& p = lib.sequence(partner, 22, 0x80, ref(answerFall), 6);
    lib.exitTo(p, "PHASE_MOVEGROUP", 2.0f);
    lib.link({{ch.name}, {partner, ch.x, ch.z, 0.5f}});
  }
}

void addFallsAndReactions(Library& lib) {
  // Falls and hit reactions (category 28) by the direction of the hit (20):
  // clean and foul falls, stumbles, injuries light and heavy (lower and
  // upper body), and the tackled player's falls (fast and slow).
  struct Reaction {
    const char* name;
    const char* anim;
    std::uint32_t flags;
    float speed;
    int down, ticks;
    bool getsUp;
  };
  const Reaction kinds[] = {{"FALL_CLEAN", "RFCLN", 0x1 | 0x40, 6.0f, 10, 50, true},
                            {"FALL_FOUL", "RFFOUL", 0x80 | 0x100, 6.0f, 8, 60, true},
                            {"FALL_SLOW", "RFSLOW", 0x40 | 0x100 | 0x200, 3.0f, 12, 48, true},
                            {"STUMBLE", "RSTMB", 0x2, 5.0f, 10, 26, true},
                            {"INJURY_LOWER_LIGHT", "RINJLL", 0x4, 4.0f, 10, 70, false},
                            {"INJURY_LOWER_HEAVY", "RINJLH", 0x8, 5.0f, 8, 90, false},
                            {"INJURY_UPPER_LIGHT", "RINJUL", 0x10, 4.0f, 10, 70, false},
                            {"INJURY_UPPER_HEAVY", "RINJUH", 0x20, 5.0f, 8, 90, false}};
  for (const Reaction& r : kinds) {
    // From the front and from behind; from the right, and its mirror from the left.
    const float dirs[3] = {0.0f, 0.5f, 0.25f};
    const char* tags[3] = {"F", "B", "R"};
    for (int d = 0; d < 3; ++d) {
      const std::string anim = std::string(r.anim) + tags[d];
      const Body* b = fallBody(lib, anim, dirs[d], r.speed, r.down, r.ticks, r.getsUp);
      const std::string base = std::string(r.name) + "_";
      reaction(lib, base + (d == 0 ? "FRONT" : (d == 1 ? "BACK" : "RIGHT")), r.flags, b, false, dirs[d]);
      if (d == 2) reaction(lib, base + "LEFT", r.flags, b, true, dirs[d]);
    }
  }
  // Stoppage reactions (category 12): each flag word the reaction task asks.
  struct Stoppage {
    const char* name;
    const char* anim;
    std::uint32_t flags;
    int kind;  // 0 celebrate, 1 point, 2 protest, 3 dejected, 4 applaud, 5 slow down, 6 wave
    float turn;
    float speed;
  };
  const Stoppage stops[] = {
      {"REACT_THROW_POINT", "RSPOINT", 0x400000, 1, 0.0f, 0.0f},
      {"REACT_FRUSTRATED", "RSFRUST", 0x201000, 3, 0.0f, 0.0f},
      {"REACT_SCORER_KNEES", "RSKNEES", 0x4040200, 0, 0.0f, 4.0f},
      {"REACT_SCORER_ARMS", "RSARMS", 0x4080200, 0, 0.0f, 5.0f},
      {"REACT_SCORER_JUMP", "RSJUMP", 0x4100200, 0, 0.0f, 2.0f},
      {"REACT_PROTEST", "RSPROT", 0x2010000, 2, 0.0f, 0.0f},
      {"REACT_PROTEST_LEFT", "RSPROTT", 0x2010001, 2, -0.25f, 0.0f},
      {"REACT_PROTEST_RIGHT", "RSPROTT", 0x2010002, 2, 0.25f, 0.0f},
      {"REACT_PROTEST_BACK_LEFT", "RSPROTB", 0x2010004, 2, -0.45f, 0.0f},
      {"REACT_PROTEST_BACK_RIGHT", "RSPROTB", 0x2010008, 2, 0.45f, 0.0f},
      {"REACT_RUN_TO_SCORER", "RSRUNTO", 0x800000, 4, 0.0f, 6.0f},
      {"REACT_APPLAUD", "RSCLAP", 0x200, 4, 0.0f, 0.0f},
      {"REACT_DEJECTED", "RSDEJ", 0x1000000, 3, 0.0f, 0.0f},
      {"REACT_MATCH_WON", "RSWAVE", 0xa00, 6, 0.0f, 0.0f},
      {"REACT_MATCH_LOST", "RSLOST", 0x1800, 3, 0.0f, 0.0f},
      {"REACT_SLOW_SPRINT", "RSSLOW9", 0x110, 5, 0.0f, 9.0f},
      {"REACT_SLOW_RUN", "RSSLOW6", 0x120, 5, 0.0f, 6.0f},
      {"REACT_SLOW_JOG", "RSSLOW3", 0x140, 5, 0.0f, 3.5f},
  };
  for (const Stoppage& s : stops) {
    Pose p = stand();
    switch (s.kind) {
      case 0:
        armsUp(p, 0.6f);
        p.neck[0] = -0.4f;
        if (s.flags & 0x40000) {
          p = lying(Lying::kKneeling);
          armsUp(p, 0.8f);
          p.tilt[0] = -0.25f;
        }
        break;
      case 1:
        p.side[rig::kRight].shoulder[0] = 1.5f;
        p.side[rig::kRight].shoulder[1] = 0.3f;
        p.side[rig::kRight].elbow = 0.0f;
        break;
      case 2:
        for (auto& l : p.side) {
          l.shoulder[0] = 0.9f;
          l.shoulder[1] = 0.6f;
          l.elbow = 1.0f;
        }
        p.neck[0] = -0.2f;
        break;
      case 3:
        p.tilt[0] = 0.2f;
        p.neck[0] = 0.6f;
        for (auto& l : p.side) {
          l.shoulder[1] = 0.5f;
          l.shoulder[2] = -0.6f;
          l.elbow = 1.7f;
        }
        break;
      case 4:
        for (auto& l : p.side) {
          l.shoulder[0] = 1.0f;
          l.shoulder[1] = 0.0f;
          l.elbow = 1.0f;
        }
        break;
      case 5:
        p = ready();
        p.tilt[0] = 0.3f;
        break;
      case 6:
        p.side[rig::kRight].shoulder[0] = 2.8f;
        p.side[rig::kRight].elbow = 0.3f;
        break;
    }
    flatFeet(p);
    const float turn = std::fabs(s.turn);
    const Body* b = gestureBody(lib, s.anim, 56, p, s.speed, turn);
    NamedEntry& e = lib.sequence(s.name, 12, s.flags, ref(b, s.turn < 0.0f), 8);
    if (s.kind == 0) lib.poseEvent(e, "SHOUT", 2, 8, 48);
    if (s.kind == 2) lib.poseEvent(e, "GRIMACE", 2, 6, 40);
    lib.exitTo(e, "PLAYER_WALK_MG", 0.0f);
    if (s.kind == 0) celebrationCamera(lib, s.name);
  }
}

}  // namespace tools::clips
