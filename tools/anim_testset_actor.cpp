/*
 * Generates the actor's test clips from formulas. A Motion gives speed and heading over time,
 * rootAt integrates it into a ground path, and makeBody samples that path every four ticks and
 * writes a body animation; bank entries then refer to the bodies by name. A Builder carries the
 * shared body list, bank and error text through the five add functions, which stop at the first
 * failure. Contact records are measured with the same rootAt, so a clip and its record must be
 * built from the same motion numbers.
 */
#include "tools/anim_testset.h"
#include "tools/animlist_names.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "tools/body_pose.h"
#include "tools/bodyanim_writer.h"

namespace tools {
namespace {

using bodypose::kHip;
using bodypose::kPi;
using bodypose::rootHeading;
using bodypose::setQuat;
using bodypose::swing;

constexpr std::uint32_t kStartTurnFlag = 0x100000;

// --- Body animations --------------------------------------------------------------------------

// One gait cycle per period, its swing and bob growing with the speed.
void gait(BodyKey& k, float phase, float speed) {
  // The first limit is reached near speed 10.7 and the second near 8.3: speed 6 gives 0.47 and
  // 1.8, speed 9.5 gives 0.715 and a capped 2.5. Speed 0 still gives 0.05, so standing clips are
  // not quite frozen.
  bodypose::gait(k, phase, std::fmin(0.05f + 0.07f * speed, 0.8f), std::fmin(0.3f * speed, 2.5f));
}

// A root path: speed and heading over time, travel relative to the body.
struct Motion {
  int ticks = 32;        // a multiple of 4 (one key every 4 ticks)
  float period = 32.0f;  // gait period
  // Counted in turns, like the heading: for a body facing 0, a travel of 0.25 moves it towards +x,
  // 0.5 backwards and -0.25 towards -x.
  float travel = 0.0f;   // direction of travel relative to the body heading
  // Ground units per tick, because rootAt multiplies it by ticks: a speed of 6 over 24 ticks
  // covers 144 units.
  std::function<float(float)> speed = [](float) { return 0.0f; };
  std::function<float(float)> heading = [](float) { return 0.0f; };
};

// The root's ground position at t, integrated in quarter ticks.
void rootAt(const Motion& m, float t, float* x, float* z) {
  // Every call integrates again from tick 0, so makeBody and contactRecord get the same position
  // for the same tick. A time of zero or less leaves the root at the origin.
  float px = 0.0f, pz = 0.0f;
  for (int i = 0; static_cast<float>(i) * 0.25f < t; ++i) {
    float s = static_cast<float>(i) * 0.25f;
    // The last step shrinks to what is left, so a time between two quarter ticks is still reached
    // exactly.
    float dt = std::fmin(0.25f, t - s);
    // Sampling the middle of the step makes a linear speed ramp come out right: slowing from 5 to
    // 0 over 24 ticks ends at 60 units, the area under the ramp.
    float mid = s + dt * 0.5f;
    float v = m.speed(mid);
    // Travel is added here but not to the key's heading, which is what lets a body walk sideways
    // or backwards without turning.
    float d = 2.0f * kPi * (m.heading(mid) + m.travel);
    px += v * std::sin(d) * dt;
    pz += v * std::cos(d) * dt;
  }
  *x = px;
  *z = pz;
}

bool makeBody(const std::string& name, const Motion& m, std::vector<BigMember>* out, std::string* error) {
  BodyAnimSource src;
  // Both ends get a key, so 32 ticks give 9 keys. A length that is not a multiple of 4 would lose
  // its tail.
  for (int t = 0; t <= m.ticks; t += 4) {
    BodyKey k;
    bodypose::rest(k);
    float x, z, ft = static_cast<float>(t);
    rootAt(m, ft, &x, &z);
    float h = m.heading(ft);
    k.heading = h;
    k.ground[0] = k.body[0] = x;
    k.ground[2] = k.body[2] = z;
    rootHeading(k, h);
    // When the length equals the period, the last key has phase 1, a whole cycle after the first,
    // so a looping clip closes on its starting pose.
    gait(k, ft / m.period, m.speed(ft));
    src.keys.push_back(k);
  }
  BigMember member{name, {}};
  std::string why;
  // Only a clip that was encoded joins the list; on failure the message names the clip and the
  // list stays as it was.
  if (!writeBodyAnimation(src, &member.bytes, &why)) {
    *error = "body animation " + name + ": " + why;
    return false;
  }
  out->push_back(std::move(member));
  return true;
}

Motion steady(float speed, float travel, int period) {
  Motion m;
  // The period doubles as the length, so a steady clip holds one whole gait cycle; it has to be a
  // multiple of 4 for the keys to reach the end.
  m.ticks = period;
  m.period = static_cast<float>(period);
  m.travel = travel;
  m.speed = [speed](float) { return speed; };
  return m;
}

float smoothstep(float u) {
  // The clamp holds the value at 0 before the start and at 1 after the end. The curve is flat at
  // both ends, so a turn starts and stops without a jump in its rate; 0.25 gives about 0.156 and
  // 0.5 gives 0.5.
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  return u * u * (3.0f - 2.0f * u);
}

// Runs at a speed while the heading turns by `turns` over the first turnTicks.
Motion turning(float speed, float turns, int turnTicks, int ticks, float period) {
  Motion m;
  m.ticks = ticks;
  m.period = period;
  m.speed = [speed](float) { return speed; };
  // A quarter turn over 12 ticks stands at 0.125 at tick 6 and stays at 0.25 from tick 12. The
  // divisor must not be zero, or tick 0 would give a NaN heading.
  m.heading = [turns, turnTicks](float t) { return turns * smoothstep(t / static_cast<float>(turnTicks)); };
  return m;
}

// Slows from a speed to a stand over `stopTicks`.
Motion slowing(float speed, int stopTicks, int ticks) {
  Motion m;
  m.ticks = ticks;
  m.period = 24.0f;
  // The lower limit keeps the root still after the stop instead of letting it run backwards: from
  // 5 over 24 ticks the speed is 2.5 at tick 12 and 0 from tick 24.
  m.speed = [speed, stopTicks](float t) { return speed * std::fmax(1.0f - t / static_cast<float>(stopTicks), 0.0f); };
  return m;
}

// The contact record of a clip: the ball `reach` ahead of the root at the
// contact tick, measured from the clip's start (angle in turns relative to the
// start heading; negated for a mirrored clip).
AlProperty contactRecord(const Motion& m, int contact, float reach, float height, bool mirror) {
  float x, z, t = static_cast<float>(contact);
  rootAt(m, t, &x, &z);
  float h = m.heading(t);
  // The reach is laid along the heading at the contact, not the starting one. A straight run at
  // 4.5 with contact at tick 10 and reach 18 puts the ball 45 + 18 = 63 units ahead.
  x += reach * std::sin(2.0f * kPi * h);
  z += reach * std::cos(2.0f * kPi * h);
  // With x as the first argument, angle 0 lies along +z, the start heading, and grows towards +x;
  // the result stays within half a turn either way.
  float angle = std::atan2(x, z) / (2.0f * kPi);
  float distance = std::sqrt(x * x + z * z);
  AlProperty p;
  p.id = 27;
  p.time = static_cast<std::int16_t>(contact);
  // Mirroring flips the side but not the distance, so the path is measured unmirrored and only the
  // angle changes sign.
  float a = mirror ? -angle : angle;
  std::uint32_t bits;
  std::memcpy(&bits, &a, 4);
  // Distance and height are rounded to whole units and must fit 16 bits without a sign.
  auto d = static_cast<std::uint16_t>(std::lround(distance));
  auto y = static_cast<std::uint16_t>(std::lround(height));
  // f32 direction, u16 distance, u16 height.
  const std::uint8_t body[8] = {static_cast<std::uint8_t>(bits),       static_cast<std::uint8_t>(bits >> 8),
                                static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24),
                                static_cast<std::uint8_t>(d),          static_cast<std::uint8_t>(d >> 8),
                                static_cast<std::uint8_t>(y),          static_cast<std::uint8_t>(y >> 8)};
  p.body.assign(body, body + 8);
  return p;
}

AlSegment segment(const std::string& anim, int length, int blend, bool mirror = false) {
  AlSegment s;
  s.animation = anim;
  s.start = 0;
  s.length = static_cast<std::int16_t>(length);
  s.blend = static_cast<std::int16_t>(blend);
  // Bit 0 plays the segment mirrored, which lets left-hand entries share the body animation of the
  // right-hand ones.
  s.flags = mirror ? 1u : 0u;
  return s;
}

AlEntry sequence(const std::string& name, std::uint16_t category, std::uint32_t flags, const AlSegment& s) {
  AlEntry e;
  e.type = 1;
  e.name = name;
  e.category = category;
  e.flags = flags;
  e.segments = {s};
  return e;
}

AlTransition moveGroupStep(float speed, float phase, float relative, std::uint16_t time, std::uint16_t blend = 0,
                           float turn = 0.0f) {
  AlTransition t;
  t.kind = 5;
  t.speed = speed;
  t.phase = phase;
  t.relativeDirection = relative;
  t.time = time;
  t.extra = blend;
  t.turn = turn;
  return t;
}

AlEntry listOf(std::uint32_t type, const std::string& name) {
  AlEntry e;
  e.type = type;
  e.name = name;
  return e;
}

// --- The actor's animations ------------------------------------------------------------------------

struct Builder {
  std::vector<BigMember>* bodies;
  NamedBank* bank;
  std::string* error;

  bool body(const std::string& name, const Motion& m) { return makeBody(name, m, bodies, error); }

  // A looping locomotion clip.
  void loco(const std::string& name, const std::string& anim, int period, std::vector<AlProperty> properties = {}) {
    // A blend of 0 and the full period as length: a locomotion entry plays exactly one gait cycle
    // of its body.
    AlEntry e = sequence(name, 0, 0, segment(anim, period, 0));
    e.properties = std::move(properties);
    bank->add(e);
  }

  void ladder(const std::string& name, std::vector<std::string> clips) { bank->add(listOf(4, name), std::move(clips)); }

  void group(const std::string& name, std::vector<std::string> ladders, float centre = 0.0f, float range = 0.5f) {
    AlEntry g = listOf(5, name);
    g.centre = centre;
    g.leftRange = g.rightRange = range;
    // The bank being extended may already hold a group of this name. It is then changed in place,
    // with its ladders replaced and not appended to, since a second entry would repeat the name.
    if (NamedEntry* existing = bank->find(name)) {
      existing->entry.centre = centre;
      existing->entry.leftRange = existing->entry.rightRange = range;
      existing->members = std::move(ladders);
      return;
    }
    bank->add(g, std::move(ladders));
  }

  // A clip that ends in a move group and starts from a state given by its default branch.
  NamedEntry& clip(const std::string& name, std::uint16_t category, std::uint32_t flags, const AlSegment& s,
                   const std::string& exitGroup, const AlTransition& exit, const AlTransition* from,
                   const std::string& fromGroup) {
    // The returned reference lets the caller fill in properties; callers do so at once and do not
    // keep it across the next addition.
    NamedEntry& e = bank->add(sequence(name, category, flags, s));
    e.entry.transition = exit;
    e.transitionTarget = exitGroup;
    // Without a starting state the entry gets neither a branch list nor a default branch; the
    // stopping clip and the running traps are added that way.
    if (from) {
      std::uint16_t b = bank->branch(*from, fromGroup);
      e.entry.branchLists = {{1, b}};
      e.entry.defaultBranch = b;
    }
    return e;
  }
};

bool addLocomotion(Builder& b) {
  struct Clip {
    const char* anim;
    const char* name;
    float speed;
    float travel;
    int period;
  };
  // The digits in each name are ten times the speed, and the sign of the travel matches the
  // letter: F is 0, B is 0.5, L is -0.25 and R is 0.25. Periods are multiples of 4.
  static const Clip kClips[] = {
      {"ALWF15", "LOCO_WALK_F15", 1.5f, 0.0f, 36},  {"ALWF30", "LOCO_WALK_F30", 3.0f, 0.0f, 32},
      {"ALRF60", "LOCO_RUN_F60", 6.0f, 0.0f, 24},   {"ALRF80", "LOCO_RUN_F80", 8.0f, 0.0f, 24},
      {"ALRF95", "LOCO_RUN_F95", 9.5f, 0.0f, 20},   {"ALWB12", "LOCO_WALK_B12", 1.2f, 0.5f, 36},
      {"ALRB40", "LOCO_RUN_B40", 4.0f, 0.5f, 24},   {"ALWL15", "LOCO_WALK_L15", 1.5f, -0.25f, 36},
      {"ALWR15", "LOCO_WALK_R15", 1.5f, 0.25f, 36}, {"ALRL50", "LOCO_RUN_L50", 5.0f, -0.25f, 24},
      {"ALRR50", "LOCO_RUN_R50", 5.0f, 0.25f, 24},  {"ALDF60", "LOCO_DRIB_F60", 6.0f, 0.0f, 24},
      {"ALDF85", "LOCO_DRIB_F85", 8.5f, 0.0f, 20},
  };
  if (!b.body("ALSTAND", steady(0.0f, 0.0f, 32))) return false;
  for (const Clip& c : kClips) {
    if (!b.body(c.anim, steady(c.speed, c.travel, c.period))) return false;
    b.loco(c.name, c.anim, c.period);
  }
  // One standing element per direction, each naming its ladder's direction.
  b.loco("LOCO_STAND_F", "ALSTAND", 32, {AlProperty::Words(40, 0, {0})});
  // These words are degrees while travel is in turns: 180 matches 0.5, 270 matches -0.25 and 90
  // matches 0.25. A clip that does not move has no direction of its own to measure.
  b.loco("LOCO_STAND_B", "ALSTAND", 32, {AlProperty::Words(40, 0, {180})});
  b.loco("LOCO_STAND_L", "ALSTAND", 32, {AlProperty::Words(40, 0, {270})});
  b.loco("LOCO_STAND_R", "ALSTAND", 32, {AlProperty::Words(40, 0, {90})});
  // Each ladder starts with the standing element of its direction and then lists its clips by
  // rising speed; keep that order when adding a clip.
  b.ladder("LAD_WALK_F", {"LOCO_STAND_F", "LOCO_WALK_F15", "LOCO_WALK_F30"});
  b.ladder("LAD_WALK_B", {"LOCO_STAND_B", "LOCO_WALK_B12"});
  b.ladder("LAD_WALK_L", {"LOCO_STAND_L", "LOCO_WALK_L15"});
  b.ladder("LAD_WALK_R", {"LOCO_STAND_R", "LOCO_WALK_R15"});
  b.ladder("LAD_RUN_F", {"LOCO_STAND_F", "LOCO_WALK_F30", "LOCO_RUN_F60", "LOCO_RUN_F95"});
  b.ladder("LAD_RUN_B", {"LOCO_STAND_B", "LOCO_WALK_B12", "LOCO_RUN_B40"});
  b.ladder("LAD_RUN_L", {"LOCO_STAND_L", "LOCO_WALK_L15", "LOCO_RUN_L50"});
  b.ladder("LAD_RUN_R", {"LOCO_STAND_R", "LOCO_WALK_R15", "LOCO_RUN_R50"});
  b.ladder("LAD_MARK_F", {"LOCO_STAND_F", "LOCO_WALK_F30", "LOCO_RUN_F60", "LOCO_RUN_F80"});
  b.ladder("LAD_DRIB_F", {"LOCO_STAND_F", "LOCO_WALK_F30", "LOCO_DRIB_F60", "LOCO_DRIB_F85"});
  const std::vector<std::string> sides = {"LAD_RUN_B", "LAD_RUN_L", "LAD_RUN_R"};
  // The fast groups share their back and side ladders and differ only in the forward one, which
  // comes first.
  auto with = [&](const char* forward) {
    std::vector<std::string> v = {forward};
    v.insert(v.end(), sides.begin(), sides.end());
    return v;
  };
  b.group("PLAYER_WALK_MG", {"LAD_WALK_F", "LAD_WALK_B", "LAD_WALK_L", "LAD_WALK_R"});
  b.group("PHASE_MOVEGROUP", with("LAD_RUN_F"));
  b.group("PLAYER_MARKING_MG", with("LAD_MARK_F"));
  for (const char* g : {"DRIBBLE_MOVEGROUP", "DRIBBLE2_MOVEGROUP", "DRIBBLE_JOSTLE_LEFT_MG", "DRIBBLE_JOSTLE_RIGHT_MG"})
    b.group(g, with("LAD_DRIB_F"));
  // Closing down: running at the opponent, or backing off facing him.
  b.group("ORGANIC_FWD_MG", with("LAD_RUN_F"), 0.0f, 0.3f);
  // A centre of 0.5 with a range of 0.3 spans 0.2 to 0.8, and ORGANIC_FWD_MG spans -0.3 to 0.3, so
  // the two overlap between 0.2 and 0.3.
  b.group("ORGANIC_BACK_MG", {"LAD_WALK_F", "LAD_WALK_B", "LAD_WALK_L", "LAD_WALK_R"}, 0.5f, 0.3f);
  b.bank->add(listOf(6, "ORGANIC_DEFENSE_MMG"), {"ORGANIC_FWD_MG", "ORGANIC_BACK_MG"});
  // A marker that hands a clip's end back to the fast run (never played itself).
  b.bank->add(sequence("RUN_REENTRY", 18, 0, segment("ALRF60", 24, 0)));
  return true;
}

bool addStartTurnClips(Builder& b) {
  // Running and walking turns: they leave the run at its speed along the new heading.
  struct Turn {
    const char* anim;
    const char* name;
    float speed;
    float turns;
    int turnTicks, ticks;
    const char* group;
    bool mirrored;
  };
  static const Turn kTurns[] = {
      {"ARTURN90", "RUN_TURN_90", 6.0f, 0.25f, 12, 16, "PHASE_MOVEGROUP", true},
      {"ARTURN18", "RUN_TURN_180", 6.0f, 0.5f, 20, 24, "PHASE_MOVEGROUP", false},
      {"AWTURN90", "WALK_TURN_90", 2.5f, 0.25f, 16, 20, "PLAYER_WALK_MG", true},
  };
  for (const Turn& t : kTurns) {
    if (!b.body(t.anim, turning(t.speed, t.turns, t.turnTicks, t.ticks, 24.0f))) return false;
    // The exit time falls on the tick where the turn is complete: 16 - 4 = 12, 24 - 4 = 20 and 20
    // - 4 = 16 equal the turnTicks of the three rows. Change the two together.
    const std::uint16_t end = static_cast<std::uint16_t>(t.ticks - 4);
    // Only the right-hand body exists; the second pass reuses it with the mirror flag. The half
    // turn gets one side and no side letter, so its names are RUN_TURN_180_A and RUN_TURN_180_B.
    for (int side = 0; side < (t.mirrored ? 2 : 1); ++side) {
      for (int window = 0; window < 2; ++window) {
        std::string name = std::string(t.name) + (t.mirrored ? (side ? "_L" : "_R") : "") + (window ? "_B" : "_A");
        // The A and B entries differ only in the phase they start from, 0 or 0.4 of the gait.
        AlTransition from = moveGroupStep(t.speed, window ? 0.4f : 0.0f, 0.0f, 0, 4);
        b.clip(name, 1, kStartTurnFlag, segment(t.anim, t.ticks, 4, side == 1), t.group,
               moveGroupStep(t.speed, 0.5f, 0.0f, end), &from, t.group);
      }
    }
  }
  return true;
}

bool addIdles(Builder& b) {
  Motion stretch = steady(0.0f, 0.0f, 40);
  Motion chat = steady(0.0f, 0.0f, 32);
  if (!b.body("AIDLSTR", stretch) || !b.body("AIDLCHAT", chat)) return false;
  AlEntry s = sequence("IDLE_STRETCH", 21, 0x6, segment("AIDLSTR", 40, 8));
  s.properties = {AlProperty::Words(38, 0, {2})};
  b.bank->add(s);
  AlEntry c = sequence("IDLE_CHAT", 21, 0x9, segment("AIDLCHAT", 32, 8));
  c.properties = {AlProperty::Words(38, 0, {1})};
  b.bank->add(c);
  return true;
}

bool addDribbleClips(Builder& b) {
  constexpr float kReach = 18.0f;
  // Touches by speed class: the speed they start from (the class of the
  // default branch), the tick of the contact (later for faster runs, whose
  // ball lies farther ahead) and the octants the dribble asks for in that class.
  struct Class {
    int cls;
    float speed;
    int contact;
    std::vector<int> octants;
  };
  const Class kClasses[] = {{1, 4.5f, 10, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, 7.0f, 12, {1, 4, 7}}, {3, 5.0f, 8, {0, 2, 6}}};
  for (const Class& c : kClasses) {
    const int kContact = c.contact;
    // Bodies cover zero to four eighths of a turn. Octants 5, 6 and 7 are played as mirrored 3, 2
    // and 1, so octant 6 of class 1 uses AT12 with an angle of -0.25.
    for (int o = 0; o <= 4; ++o) {
      std::string anim = "AT" + std::to_string(c.cls) + std::to_string(o);
      if (!b.body(anim, turning(c.speed, static_cast<float>(o) / 8.0f, 12, 20, 24.0f))) return false;
    }
    for (int o : c.octants) {
      bool mirror = o > 4;
      int base = mirror ? 8 - o : o;
      std::string anim = "AT" + std::to_string(c.cls) + std::to_string(base);
      // Must repeat the numbers the body was built with above, or the contact record would be
      // measured on a path the clip does not follow.
      Motion m = turning(c.speed, static_cast<float>(base) / 8.0f, 12, 20, 24.0f);
      float angle = (mirror ? -1.0f : 1.0f) * static_cast<float>(base) / 8.0f;
      std::uint32_t flags = 0x2 | (c.cls == 3 ? 0x80u : 0u);
      for (int window = 0; window < 2; ++window) {
        std::string name = "TOUCH_C" + std::to_string(c.cls) + "_O" + std::to_string(o) + (window ? "_B" : "_A");
        AlTransition from = moveGroupStep(c.speed, window ? 0.4f : 0.0f, 0.0f, 0, 4);
        NamedEntry& e = b.clip(name, 20, flags, segment(anim, 20, 4, mirror), "DRIBBLE_MOVEGROUP",
                               moveGroupStep(c.speed, 0.5f, 0.0f, 16), &from, "DRIBBLE_MOVEGROUP");
        // The record holds where the ball is at the contact, while property 21 holds the full turn
        // the touch makes. They differ: in class 1 the contact at tick 10 comes before the turn
        // ends at tick 12.
        e.entry.properties = {contactRecord(m, kContact, kReach, 0.0f, mirror),
                              AlProperty::Floats(21, kContact, {angle, 0.1f, 0.1f})};
      }
    }
  }
  // A knock-on touch straight ahead.
  {
    // Repeats the motion of AT10, the straight class 1 body these entries reuse. The ball lies 30
    // ahead instead of 18, so the distance is 45 + 30 = 75, and the exit speed rises to 6.
    Motion m = turning(4.5f, 0.0f, 12, 20, 24.0f);
    for (int window = 0; window < 2; ++window) {
      AlTransition from = moveGroupStep(4.5f, window ? 0.4f : 0.0f, 0.0f, 0, 4);
      NamedEntry& e = b.clip(window ? "TOUCH_KO_O0_B" : "TOUCH_KO_O0_A", 20, 0x22, segment("AT10", 20, 4),
                             "DRIBBLE_MOVEGROUP", moveGroupStep(6.0f, 0.5f, 0.0f, 16), &from, "DRIBBLE_MOVEGROUP");
      e.entry.properties = {contactRecord(m, 10, 30.0f, 0.0f, false), AlProperty::Floats(21, 10, {0.0f, 0.1f, 0.1f})};
    }
  }
  // Slowing to a stand with the ball.
  {
    // The root stops at tick 24, which is also the exit time, and the last 4 ticks stand still. At
    // the contact on tick 14 it has moved about 49.6 units, so the record stores 80.
    Motion m = slowing(5.0f, 24, 28);
    if (!b.body("ASLOWST", m)) return false;
    NamedEntry& e = b.clip("SLOW_DRIBBLE_TO_STAND", 20, 0, segment("ASLOWST", 28, 4), "PLAYER_WALK_MG",
                           moveGroupStep(0.0f, 0.0f, 0.0f, 24), nullptr, "");
    e.entry.properties = {contactRecord(m, 14, 30.0f, 0.0f, false)};
  }
  // The two traps that take the ball back into the dribble.
  struct Trap {
    const char* anim;
    const char* name;
    float speed;
    int contact, ticks;
    float height;
  };
  static const Trap kTraps[] = {{"ATRCHEST", "S_TRAP_FOOT_FROM_CHEST_0", 1.0f, 10, 28, 50.0f},
                                {"ATRGRND", "S_TRAP_FOOT_FROM_GROUND_0", 1.5f, 8, 24, 0.0f}};
  for (const Trap& t : kTraps) {
    Motion m = steady(t.speed, 0.0f, t.ticks);
    if (!b.body(t.anim, m)) return false;
    // The entry state is a run at 3 although the clips themselves move at 1 and 1.5; the exit
    // returns to 3, four ticks before the end.
    AlTransition from = moveGroupStep(3.0f, 0.0f, 0.0f, 0, 4);
    NamedEntry& e =
        b.clip(t.name, 20, 0x4, segment(t.anim, t.ticks, 4), "DRIBBLE_MOVEGROUP",
               moveGroupStep(3.0f, 0.5f, 0.0f, static_cast<std::uint16_t>(t.ticks - 4)), &from, "DRIBBLE_MOVEGROUP");
    e.entry.properties = {contactRecord(m, t.contact, 15.0f, t.height, false)};
  }
  return true;
}

bool addRunningTraps(Builder& b) {
  Motion straight = steady(3.0f, 0.0f, 20);
  Motion turn = turning(3.0f, 0.25f, 12, 20, 24.0f);
  if (!b.body("AJTR0", straight) || !b.body("AJTR90", turn)) return false;
  struct Member {
    const char* name;
    const char* anim;
    const Motion* motion;
    bool mirror;
    float height;
    float angle;
  };
  const Member kMembers[] = {{"J_TRAP_0_LO", "AJTR0", &straight, false, 0.0f, 0.0f},
                             {"J_TRAP_0_HI", "AJTR0", &straight, false, 40.0f, 0.0f},
                             {"J_TRAP_90R", "AJTR90", &turn, false, 0.0f, 0.25f},
                             {"J_TRAP_90L", "AJTR90", &turn, true, 0.0f, -0.25f}};
  // The low and high members share one body and differ only in the height stored in the contact
  // record and in property 42. The left one is the mirrored right one.
  for (const Member& m : kMembers) {
    NamedEntry& e = b.clip(m.name, 0, 0, segment(m.anim, 20, 4, m.mirror), "DRIBBLE_MOVEGROUP",
                           moveGroupStep(3.0f, 0.5f, 0.0f, 16), nullptr, "");
    e.entry.properties = {contactRecord(*m.motion, 8, 18.0f, m.height, m.mirror),
                          AlProperty::Floats(21, 8, {m.angle, 0.15f, 0.15f}), AlProperty::Floats(42, 0, {m.height})};
  }
  b.bank->add(listOf(3, "J_TRAP_SET_0"), {"J_TRAP_0_LO", "J_TRAP_0_HI"});
  b.bank->add(listOf(3, "J_TRAP_SET_R"), {"J_TRAP_90R"});
  b.bank->add(listOf(3, "J_TRAP_SET_L"), {"J_TRAP_90L"});
  b.bank->add(listOf(6, "J_TRAP_CP"), {"J_TRAP_SET_0", "J_TRAP_SET_R", "J_TRAP_SET_L"});
  // Reuses AJTR0 with an earlier, closer contact: 3 * 6 + 12 = 30 units, against 3 * 8 + 18 = 42
  // for the members above.
  NamedEntry& close = b.clip("J_FOOT_TRAP_0_CLOSE", 0, 0, segment("AJTR0", 20, 4), "DRIBBLE_MOVEGROUP",
                             moveGroupStep(2.0f, 0.5f, 0.0f, 16), nullptr, "");
  close.entry.properties = {contactRecord(straight, 6, 12.0f, 0.0f, false)};
  return true;
}

}  // namespace

bool addTestActorAnimations(std::vector<BigMember>* bodies, AlBank* bank, std::string* error) {
  NamedBank named(*bank);
  Builder b{bodies, &named, error};
  // Bodies are appended as the steps run, so after a failure the list may already hold some of the
  // actor's clips.
  if (!addLocomotion(b) || !addStartTurnClips(b) || !addIdles(b) || !addDribbleClips(b) || !addRunningTraps(b))
    return false;
  return named.finish(bank, error);
}

bool buildTestActorAnimationSet(AnimationSetFiles* files, std::string* error) {
  std::vector<BigMember> bodies;
  AlBank bank = testSequenceBank();
  if (!testBodyAnimations(&bodies, error) || !addTestActorAnimations(&bodies, &bank, error)) return false;
  return writeAnimationSet(testHandFacePoses(), std::move(bodies), bank, files, error);
}

}  // namespace tools
