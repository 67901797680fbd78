// The role sequences of the set plays: the free-kick shooter's kick chain
// (one kick per foot, with the contact point and the kick's direction), the
// wall's stance, the runners and their markers, and the players who stand
// their ground. Each group of a set play is one placement chain, so the
// manager places every member from the group's spot.
#include <string>

#include "tools/clip_families.h"

namespace tools::clips {
namespace {

const Body* keyedBody(Library& lib, const std::string& name, int ticks, const std::vector<std::pair<float, Pose>>& keys,
                      const RootPath& path = RootPath()) {
  PoseTrack track;
  for (const auto& k : keys) track.at(k.first, k.second);
  return lib.body(keyed(name, ticks, track, path));
}

Pose strike(int side, float hip, float knee) {
  Pose p = ready();
  p.tilt[0] = -0.05f;
  p.side[1 - side].hip[0] = 0.15f;
  p.side[1 - side].knee = 0.4f;
  p.side[side].hip[0] = hip;
  p.side[side].knee = knee;
  p.side[side].ankle = -0.45f;
  p.side[1 - side].shoulder[1] = 0.8f;
  p.side[1 - side].shoulder[0] = 0.5f;
  return p;
}

constexpr int kShotContact = 30;

// A kick chain: one kick per foot, with the contact point, the kick's
// direction and the curve selector (43: 0 straight, 1 and 2 bent).
void addKicker(Library& lib, const char* anim, const char* right, const char* left, std::uint32_t curve) {
  const float c = static_cast<float>(kShotContact);
  const Body* b = keyedBody(lib, anim, kShotContact + 20,
                            {{0.0f, ready()},
                             {c - 12.0f, ready()},
                             {c - 5.0f, strike(rig::kRight, -0.5f, 1.4f)},
                             {c, strike(rig::kRight, 0.35f, 0.3f)},
                             {c + 6.0f, strike(rig::kRight, 1.2f, 0.4f)},
                             {c + 18.0f, ready()}},
                            speedPath({{0.0f, 0.0f}, {8.0f, 2.5f}, {c - 6.0f, 2.5f}, {c, 0.8f}, {c + 10.0f, 0.0f}}));
  // The left-footed kick is the same body mirrored.
  const char* names[2] = {right, left};
  for (int left = 0; left < 2; ++left) {
    const ClipRef clip = ref(b, left == 1);
    NamedEntry& e = lib.sequence(names[left], 0, 0, clip, 6);
    float g[3], h;
    clip.root(c, g, &h);
    float ball[3];
    ballAtFoot(clip, c, left ? rig::kLeft : rig::kRight, h, ball);
    e.entry.properties.push_back(contactRecord(27, kShotContact, ball));
    e.entry.properties.push_back(directionRecord(21, kShotContact, 0.0f, 0.1f, 0.1f));
    e.entry.properties.push_back(wordRecord(43, 0, curve));
    e.entry.properties.push_back(wordRecord(44, 0, left ? 1u : 0u));
    lib.exitTo(e, "PHASE_MOVEGROUP", 0.0f);
  }
  lib.link({{names[0]}, {names[1]}});
}

// A chain of sequences of one body, each member beside the first.
void addChain(Library& lib, const std::string& prefix, int count, const Body* b, float dx, float dz,
              const std::string& exitGroup) {
  std::vector<Library::Member> chain;
  for (int i = 1; i <= count; ++i) {
    const std::string name = prefix + std::to_string(i);
    NamedEntry& e = lib.sequence(name, 0, 0, ref(b), 6);
    lib.exitTo(e, exitGroup, 0.0f);
    chain.push_back({name, dx * static_cast<float>(i - 1), dz * static_cast<float>(i - 1), 0.0f});
  }
  lib.link(chain);
}

void addRunners(Library& lib) {
  // A run into the box: a wait, a sprint of about 250 units, a stop.
  const Body* run = keyedBody(lib, "ASPFKRUN", 90, {{0.0f, ready()}, {30.0f, stand()}, {90.0f, ready()}},
                              speedPath({{0.0f, 0.0f}, {20.0f, 0.0f}, {35.0f, 4.0f}, {75.0f, 4.0f}, {90.0f, 0.0f}}));
  const Body* mark = keyedBody(lib, "ASPFKMRK", 90, {{0.0f, ready()}, {30.0f, stand()}, {90.0f, ready()}},
                               speedPath({{0.0f, 0.0f}, {25.0f, 0.0f}, {40.0f, 3.8f}, {78.0f, 3.8f}, {90.0f, 0.0f}}));
  for (int i = 1; i <= 3; ++i) {
    const std::string runner = "SP_FK_RUN_" + std::to_string(i), marker = "SP_FK_MARK_" + std::to_string(i);
    lib.exitTo(lib.sequence(runner, 0, 0, ref(run, i == 2), 6), "PHASE_MOVEGROUP", 4.0f);
    lib.exitTo(lib.sequence(marker, 0, 0, ref(mark, i == 2), 6), "PHASE_MOVEGROUP", 3.8f);
    // The marker stands goal-side of his runner.
    lib.link({{runner}, {marker, 0.0f, 40.0f, 0.0f}});
    // At a corner or an indirect free kick the marker waits across the box,
    // so that the receiver has room to run at his contact.
    const std::string cRunner = "SP_CK_RUN_" + std::to_string(i), cMarker = "SP_CK_MARK_" + std::to_string(i);
    lib.exitTo(lib.sequence(cRunner, 0, 0, ref(run, i == 2), 6), "PHASE_MOVEGROUP", 4.0f);
    lib.exitTo(lib.sequence(cMarker, 0, 0, ref(mark, i == 2), 6), "PHASE_MOVEGROUP", 3.8f);
    lib.link({{cRunner}, {cMarker, i == 3 ? 360.0f : -360.0f, 120.0f, 0.0f}});
  }
}

// The lay-off taker of an indirect free kick: a short ground pass at the
// contact (27) that reaches the kick taker's ball point (28: the pass time,
// its arrival, the target's direction and distance from the role's spot).
void addLayOff(Library& lib) {
  constexpr int kContact = 20, kArrival = 44;
  constexpr float kPassDistance = 96.0f;
  const float c = static_cast<float>(kContact);
  const Body* b = keyedBody(lib, "ASPLAYOF", kContact + 16,
                            {{0.0f, ready()},
                             {c - 5.0f, strike(rig::kRight, -0.3f, 1.1f)},
                             {c, strike(rig::kRight, 0.2f, 0.3f)},
                             {c + 12.0f, ready()}},
                            speedPath({{0.0f, 0.0f}, {6.0f, 1.2f}, {c, 0.5f}, {c + 8.0f, 0.0f}}));
  const ClipRef clip = ref(b);
  NamedEntry& e = lib.sequence("SP_IFK_LAYOFF", 0, 0, clip, 6);
  float g[3], h;
  clip.root(c, g, &h);
  float ball[3];
  ballAtFoot(clip, c, rig::kRight, h, ball);
  e.entry.properties.push_back(contactRecord(27, kContact, ball));
  // The pass: played at the contact, arriving 24 ticks later 96 across.
  e.entry.properties.push_back(touchRecord(kContact, true, 0.25f, kPassDistance, 0.0f, kArrival));
  lib.exitTo(e, "PHASE_MOVEGROUP", 0.0f);
}

// The standing pairs of a corner: receiver and marker shoulder to shoulder,
// the marker goal-side; the jostle moves them, the role clip does not.
void addStandingPairs(Library& lib) {
  const Body* stand0 = keyedBody(lib, "ASPCKSTD", 32, {{0.0f, ready()}, {16.0f, stand()}, {32.0f, ready()}});
  for (int i = 1; i <= 3; ++i) {
    const std::string att = "SP_CK_STAND_ATT_" + std::to_string(i), def = "SP_CK_STAND_DEF_" + std::to_string(i);
    lib.exitTo(lib.sequence(att, 0, 0, ref(stand0), 6), "PHASE_MOVEGROUP", 0.0f);
    lib.exitTo(lib.sequence(def, 0, 0, ref(stand0, true), 6), "PHASE_MOVEGROUP", 0.0f);
    lib.link({{att}, {def, 0.0f, 40.0f, 0.0f}});
  }
}

}  // namespace

void addSetPlayRoles(Library& lib) {
  addKicker(lib, "ASPFKSHT", "SP_FK_SHOOT", "SP_FK_SHOOT_LF", 0);
  addKicker(lib, "ASPCKKCK", "SP_CK_KICK", "SP_CK_KICK_LF", 1);
  addKicker(lib, "ASPIFKCK", "SP_IFK_KICK", "SP_IFK_KICK_LF", 0);
  addLayOff(lib);
  addStandingPairs(lib);
  const Body* wall = keyedBody(lib, "ASPFKWAL", 40, {{0.0f, stand()}, {20.0f, ready()}, {40.0f, stand()}});
  addChain(lib, "SP_FK_WALL_", 4, wall, 44.0f, 0.0f, "PLAYER_WALK_MG");
  addRunners(lib);
  const Body* wait = keyedBody(lib, "ASPFKWAI", 32, {{0.0f, ready()}, {16.0f, stand()}, {32.0f, ready()}});
  addChain(lib, "SP_FK_ATT_", 6, wait, 120.0f, 0.0f, "PHASE_MOVEGROUP");
  addChain(lib, "SP_FK_DEF_", 3, wait, 150.0f, 0.0f, "PHASE_MOVEGROUP");
  addChain(lib, "SP_CK_DEF_", 7, wait, 100.0f, 0.0f, "PHASE_MOVEGROUP");
}

}  // namespace tools::clips
