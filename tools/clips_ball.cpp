// Clips that meet the ball with the feet, thigh, chest or head: dribble
// touches, passes, lofted passes, crosses, shots, chips, volleys, traps,
// headers, and the named lists of receiving.
#include <cmath>

#include "tools/clip_families.h"

namespace tools::clips {
namespace {

constexpr float kTwoPi = 2.0f * rig::kPi;

enum class Kick { kTouch, kPass, kLoft, kShot, kChip, kTrap, kThigh, kChest, kHeader, kVolley };

struct KickSpec {
  std::string anim;
  Kick kind = Kick::kTouch;
  float speed = 0.0f;     // approach speed (0: from a stand)
  float exitSpeed = 0.0f;
  float phase0 = 0.0f;    // gait phase at the start
  float direction = 0.0f; // where the ball goes, from the start heading (turns)
  int contact = 10;       // tick of the contact
  float jump = 0.0f;      // lift at the contact (headers)
  int side = -1;          // the foot (-1: the one swinging at the contact)
};

struct KickMade {
  const Body* body = nullptr;
  int contact = 0;
  int side = 0;
  float exitPhase = 0.0f;
  int length = 0;
};

// How far the body turns for a kick in a direction: fully up to 45 degrees,
// then the foot plays the ball across the body.
float bodyTurn(float direction) {
  const float a = std::fabs(direction);
  const float t = a <= 0.125f ? a : 0.125f + 0.75f * (a - 0.125f);
  return direction < 0.0f ? -t : t;
}

int roundUp4(float v) { return static_cast<int>(std::ceil(v / 4.0f)) * 4; }

void chestFront(const rig::Joints& j, float out[3]) {
  const float offset[3] = {0.0f, 0.0f, 8.0f};
  j.point(rig::kChest, offset, out);
}
void thighTop(const rig::Joints& j, int side, float out[3]) {
  const float offset[3] = {0.0f, -12.0f, 5.0f};
  j.point(side == rig::kLeft ? rig::kHipL : rig::kHipR, offset, out);
}

// The motion of a kick: the approach (a run's cycle or the ready stance), the
// body turning toward the ball's direction, the kicking leg's backswing,
// contact and follow-through, and the run (or stand) after it.
KickMade makeKick(Library& lib, const KickSpec& k) {
  KickMade out;
  const bool running = k.speed > 0.5f;
  const float turn = bodyTurn(k.direction);
  const float vTurn =
      running ? std::fmax(1.2f, k.speed * (std::fabs(turn) <= 0.15f ? 0.9f : 1.0f - 1.3f * std::fabs(turn))) : 0.0f;
  const float T = turnDuration(vTurn, turn);
  const float brake = running ? std::fabs(k.speed - vTurn) / 0.35f : 0.0f;
  int contact = std::max(k.contact, static_cast<int>(std::ceil(brake + 0.5f * T + 2.0f)));
  // Standing, the body turns to the ball before the kick (the turn's own time).
  if (!running) contact = std::max(contact, static_cast<int>(std::ceil(T + 2.0f)));
  if (k.kind == Kick::kHeader && k.jump > 0.0f) contact = std::max(contact, 12);
  const float accel = running ? std::fabs(k.exitSpeed - vTurn) / 0.35f : 0.0f;
  const int length = roundUp4(static_cast<float>(contact) + 0.5f * T + accel + 10.0f);
  Gait g = gaitFor(std::fmax(k.speed, 0.01f), 0.0f);
  const int period = static_cast<int>(std::lround(g.period / 4.0f)) * 4;
  g.period = static_cast<float>(period);
  // The kicking foot: the one swinging forward at the contact.
  int side = k.side;
  if (side < 0) {
    const float ph = std::fmod(k.phase0 + static_cast<float>(contact) / static_cast<float>(period), 1.0f);
    side = running ? (ph > 0.5f ? rig::kLeft : rig::kRight) : rig::kRight;
  }
  const int support = 1 - side;
  RootPath path;
  if (running) {
    path = turningPath(k.speed, vTurn, k.exitSpeed, turn, static_cast<float>(contact) - 2.0f,
                       static_cast<float>(length));
  } else {
    // From a stand: a step into the ball while turning to it, then a step on.
    const float c = static_cast<float>(contact);
    path = speedPath({{0.0f, 0.0f}, {c - 10.0f, 0.0f}, {c - 5.0f, 1.2f}, {c, 0.6f}, {c + 6.0f, 0.4f},
                      {c + 12.0f, k.exitSpeed}, {static_cast<float>(length) + 1.0f, k.exitSpeed}});
    path.heading = [turn, c](float t) { return turn * ease(t / std::fmax(c - 2.0f, 1.0f)); };
  }
  const float c = static_cast<float>(contact);
  const float across = (k.direction - turn) * kTwoPi;  // the ball's direction from the body at the contact
  const Kick kind = k.kind;
  const float jump = k.jump;
  const float phase0 = k.phase0;
  const Pose base = running ? Pose() : ready();
  Motion m;
  m.name = k.anim;
  m.ticks = length;
  m.root = path;
  m.pose = [=](float t) {
    Pose p = running ? gait(g, phase0 + t / static_cast<float>(period)) : base;
    // The kick's weight: in over 8 ticks before the contact, out after it.
    float w = ramp(t, c - 9.0f, c - 4.0f, 0.0f, 1.0f) * ramp(t, c + 5.0f, c + 12.0f, 1.0f, 0.0f);
    if (kind == Kick::kHeader || kind == Kick::kChest) w = ramp(t, c - 10.0f, c - 2.0f, 0.0f, 1.0f) * ramp(t, c + 3.0f, c + 10.0f, 1.0f, 0.0f);
    Pose q = p;
    rig::Limbs& kl = q.side[side];
    rig::Limbs& sl = q.side[support];
    // The support leg takes the weight beside the ball.
    sl.hip[0] = 0.15f;
    sl.hip[1] = 0.08f;
    sl.knee = 0.4f;
    const float u = (t - c) / 4.0f;  // -1 at the backswing, 0 at the contact, 1 in the follow-through
    float hip = 0.0f, knee = 0.0f, ankle = 0.0f, twist = 0.0f;
    float follow = 0.6f;
    switch (kind) {
      case Kick::kTouch: follow = 0.45f; break;
      case Kick::kPass: follow = 0.7f; twist = 0.6f; break;
      case Kick::kLoft: follow = 1.2f; q.tilt[0] = -0.12f; break;
      case Kick::kShot: follow = 1.3f; q.tilt[0] = 0.12f; break;
      case Kick::kChip: follow = 0.7f; q.tilt[0] = -0.2f; break;
      case Kick::kVolley: follow = 1.1f; q.tilt[1] = side == rig::kRight ? -0.35f : 0.35f; break;
      default: break;
    }
    if (u < 0.0f) {
      const float b = std::fmin(-u, 1.0f);
      hip = 0.3f - 0.8f * b;
      knee = 0.35f + 1.0f * b;
      ankle = -0.45f;
    } else {
      const float f = std::fmin(u, 1.0f);
      hip = 0.3f + (follow - 0.3f) * f;
      knee = 0.35f - 0.1f * f;
      ankle = -0.45f;
    }
    if (kind == Kick::kVolley) {
      hip += 0.9f;
      knee *= 0.6f;
    }
    if (kind == Kick::kTouch) ankle = -0.1f;
    kl.hip[0] = hip;
    kl.knee = knee;
    kl.ankle = ankle;
    kl.hip[2] = twist + (side == rig::kRight ? -across : across) * 0.6f;
    kl.hip[1] = 0.05f;
    // Arms out for balance, the support side's forward.
    q.side[support].shoulder[0] = 0.5f;
    q.side[support].shoulder[1] = 0.7f;
    q.side[support].elbow = 0.6f;
    kl.shoulder[0] = -0.3f;
    kl.shoulder[1] = 0.5f;
    // Receiving with the thigh, the chest or the head, and heading.
    if (kind == Kick::kTrap) {
      kl.hip[0] = 0.35f - 0.15f * std::fmax(u, 0.0f);
      kl.knee = 0.35f;
      kl.ankle = 0.15f;
      kl.hip[2] = 0.8f;  // the inside of the foot toward the ball
    } else if (kind == Kick::kThigh) {
      kl.hip[0] = 1.25f - 0.3f * std::fmax(u, 0.0f);
      kl.knee = 1.3f;
      kl.ankle = -0.2f;
    } else if (kind == Kick::kChest || kind == Kick::kHeader) {
      q.side[side] = p.side[side];
      q.side[support] = p.side[support];
      q.tilt[0] = kind == Kick::kChest ? -0.3f : -0.25f + 0.45f * ease(std::fmin(std::fmax(u + 0.5f, 0.0f), 1.0f));
      q.neck[0] = kind == Kick::kHeader ? -0.35f + 0.6f * ease(std::fmin(std::fmax(u + 0.5f, 0.0f), 1.0f)) : 0.2f;
      for (auto& l : q.side) {
        l.shoulder[0] = 0.4f;
        l.shoulder[1] = 0.8f;
        l.elbow = 1.0f;
        if (jump > 0.0f) {
          l.knee = 0.5f;
          l.hip[0] = 0.3f;
        }
      }
      flatFeet(q);
      if (jump > 0.0f) q.lift = jump * std::fmax(0.0f, 1.0f - std::fabs(t - c) / 9.0f);
    }
    return rig::blend(p, q, w);
  };
  out.body = lib.body(m);
  out.contact = contact;
  out.side = side;
  out.length = length;
  out.exitPhase = std::fmod(k.phase0 + static_cast<float>(length) / static_cast<float>(period), 1.0f);
  return out;
}

// Where the ball is at the contact, by the part of the body that meets it.
void contactBall(const ClipRef& c, const KickMade& k, Kick kind, float direction, float out[3]) {
  rig::Joints j;
  c.joints(static_cast<float>(k.contact), &j);
  const int side = c.mirror ? 1 - k.side : k.side;
  const float dir = c.mirror ? -direction : direction;
  float surface[3];
  switch (kind) {
    case Kick::kThigh:
      thighTop(j, side, surface);
      ballBeyond(surface, 0.0f, 0.0f, out);
      out[1] += rig::kBallRadius;
      return;
    case Kick::kChest: {
      float h;
      float g[3];
      c.root(static_cast<float>(k.contact), g, &h);
      chestFront(j, surface);
      ballBeyond(surface, h, 0.0f, out);
      return;
    }
    case Kick::kHeader: {
      float h;
      float g[3];
      c.root(static_cast<float>(k.contact), g, &h);
      rig::forehead(j, surface);
      ballBeyond(surface, h, 0.0f, out);
      return;
    }
    default:
      rig::instep(j, side, surface);
      ballBeyond(surface, dir, 0.0f, out);
      if (kind != Kick::kVolley && out[1] < rig::kBallRadius + 3.0f) out[1] = rig::kBallRadius;
      return;
  }
}

// A kick entry: its contact (27), direction (21) and the run's states.
NamedEntry& kickEntry(Library& lib, const std::string& name, std::uint16_t category, std::uint32_t flags,
                      const KickMade& k, const KickSpec& spec, bool mirror, const std::string& group,
                      float window = 0.1f) {
  const ClipRef c = ref(k.body, mirror);
  NamedEntry& e = lib.sequence(name, category, flags, c, 6);
  float ball[3];
  contactBall(c, k, spec.kind, spec.direction, ball);
  const float dir = mirror ? -spec.direction : spec.direction;
  e.entry.properties.push_back(contactRecord(27, k.contact, ball));
  e.entry.properties.push_back(directionRecord(21, k.contact, dir, window, window));
  // The displacement up to the contact (48).
  float g[3], h;
  c.root(static_cast<float>(k.contact), g, &h);
  e.entry.properties.push_back(contactRecord(48, k.contact, g));
  const float entryPhase = std::fmod(spec.phase0 + (mirror ? 0.5f : 0.0f), 1.0f);
  const float exitPhase = std::fmod(k.exitPhase + (mirror ? 0.5f : 0.0f), 1.0f);
  lib.exitTo(e, group, spec.exitSpeed, exitPhase, 0.0f);
  lib.enterFrom(e, group, spec.speed, entryPhase, 0.0f);
  return e;
}

// A family of library clips in every octant: standing (speed 0) and running
// (entered in and outside the phase window). Octants 5 to 7 mirror 3 to 1,
// and a mirrored clip enters half a cycle on.
struct Family {
  const char* tag;    // body names: tag + S|A|B + octant (6 characters at most)
  const char* name;   // entry names: name + _S_O#, _R_O#_A|B
  Kick kind;
  std::vector<std::uint32_t> flags;  // one set of entries per flag word (bodies shared)
  std::vector<const char*> names;
  float speed;
  int contact;
  bool standing = true;
  bool running = true;
};

void libraryFamily(Library& lib, const Family& f) {
  // Standing: the right foot; octants 0-4, mirrored for 5-7.
  std::vector<KickMade> stand(5), runA(5), runB(5);
  std::vector<KickSpec> standSpec(5), runSpecA(5), runSpecB(5);
  for (int o = 0; o <= 4; ++o) {
    const float dir = static_cast<float>(o) / 8.0f;
    if (f.standing) {
      KickSpec s;
      s.anim = std::string(f.tag) + "S" + std::to_string(o);
      s.kind = f.kind;
      s.direction = dir;
      s.contact = f.contact + 2;
      s.side = rig::kRight;
      standSpec[static_cast<std::size_t>(o)] = s;
      stand[static_cast<std::size_t>(o)] = makeKick(lib, s);
    }
    for (int b = 0; b < 2 && f.running; ++b) {
      if (b == 1 && (o == 0 || o == 4)) continue;  // the mirror of the A clip serves
      KickSpec r;
      r.anim = std::string(f.tag) + (b ? "B" : "A") + std::to_string(o);
      r.kind = f.kind;
      r.speed = f.speed;
      r.exitSpeed = f.speed * 0.8f;
      r.phase0 = b ? 0.45f : 0.0f;
      r.direction = dir;
      r.contact = f.contact;
      (b ? runSpecB : runSpecA)[static_cast<std::size_t>(o)] = r;
      (b ? runB : runA)[static_cast<std::size_t>(o)] = makeKick(lib, r);
    }
  }
  for (std::size_t w = 0; w < f.flags.size(); ++w) {
    const std::string base = f.names[w];
    for (int o = 0; o < 8; ++o) {
      const bool mirror = o > 4;
      const std::size_t at = static_cast<std::size_t>(mirror ? 8 - o : o);
      if (f.standing)
        kickEntry(lib, base + "_S_O" + std::to_string(o), 20, f.flags[w], stand[at], standSpec[at], mirror,
                  "PLAYER_WALK_MG");
      for (int window = 0; window < 2 && f.running; ++window) {
        // Entered outside the phase window (A) or in it (B); a mirrored body
        // enters half a cycle on.
        const bool useB = mirror ? window == 0 : window == 1;
        const bool selfMirror = at == 0 || at == 4;
        const KickMade* made;
        const KickSpec* spec;
        bool flip = mirror;
        if (useB && selfMirror) {
          made = &runA[at];
          spec = &runSpecA[at];
          flip = !mirror;
        } else {
          made = useB ? &runB[at] : &runA[at];
          spec = useB ? &runSpecB[at] : &runSpecA[at];
        }
        KickSpec s = *spec;
        if (flip != mirror) s.direction = -s.direction;  // the mirror of the octant's own clip
        kickEntry(lib, base + "_R_O" + std::to_string(o) + (window ? "_B" : "_A"), 20, f.flags[w], *made, *spec,
                  flip, "PHASE_MOVEGROUP");
      }
    }
  }
}

}  // namespace

void addDribbleTouches(Library& lib) {
  // Touch clips by the dribble's speed classes: 1 (4.5) in every octant, also
  // as knock-ons; 2 (7) in octants 1, 4, 7; the jostle class (5) in 0, 2, 6.
  struct Class {
    const char* tag;
    const char* name;
    std::uint32_t flags;
    float speed;
    std::vector<int> octants;
    const char* group;
  };
  const Class kClasses[] = {{"TC1", "TOUCH_C1", 0x2, 4.5f, {0, 1, 2, 3, 4, 5, 6, 7}, "DRIBBLE_MOVEGROUP"},
                            {"TC1", "TOUCH_KO", 0x22, 4.5f, {0, 1, 2, 3, 4, 5, 6, 7}, "DRIBBLE_MOVEGROUP"},
                            {"TC2", "TOUCH_C2", 0x2, 7.0f, {1, 4, 7}, "DRIBBLE_MOVEGROUP"},
                            {"TC3", "TOUCH_J", 0x82, 5.0f, {0, 2, 6}, "DRIBBLE_JOSTLE_LEFT_MG"}};
  for (const Class& cl : kClasses) {
    for (int o : cl.octants) {
      const bool mirror = o > 4;
      const int at = mirror ? 8 - o : o;
      for (int window = 0; window < 2; ++window) {
        // The body entered at phase 0 (A) or 0.45 (B); a mirrored body enters half a cycle on.
        bool bodyB = mirror ? window == 0 : window == 1;
        bool flip = mirror;
        if (bodyB && (at == 0 || at == 4)) {
          bodyB = false;
          flip = !mirror;
        }
        KickSpec s;
        s.anim = std::string(cl.tag) + (bodyB ? "B" : "A") + std::to_string(at);
        s.kind = Kick::kTouch;
        s.speed = cl.speed;
        s.exitSpeed = cl.speed;
        s.phase0 = bodyB ? 0.45f : 0.0f;
        s.direction = static_cast<float>(at) / 8.0f;
        s.contact = 10;
        const KickMade k = makeKick(lib, s);
        const std::string name = std::string(cl.name) + "_O" + std::to_string(o) + (window ? "_B" : "_A");
        kickEntry(lib, name, 20, cl.flags, k, s, flip, cl.group);
      }
    }
  }
  // Slowing to a stand with the ball: a quick step onto it and the sole stops
  // it. A figure dribbling at 5 keeps the ball 33-40 ahead, rolling at about
  // 4.7 a tick, so 14 ticks on (the contact) it lies 100-107 ahead of him; the
  // dribble takes this clip only when the ball then lies within its contact
  // distance. Entered at 7.5 (6.75 through the contact) the body covers about
  // 95 before the sole meets the ball, a contact distance of 111; entered at
  // the dribble's own 5 it was 80, and a dribbler told to stop never could.
  {
    KickSpec s;
    s.anim = "ASLOWST";
    s.kind = Kick::kTrap;
    s.speed = 7.5f;
    s.exitSpeed = 0.0f;
    s.contact = 14;
    const KickMade k = makeKick(lib, s);
    NamedEntry& e = kickEntry(lib, "SLOW_DRIBBLE_TO_STAND", 20, 0, k, s, false, "PLAYER_WALK_MG");
    lib.exitTo(e, "PLAYER_WALK_MG", 0.0f);
  }
  // The two traps that take the ball back into the dribble.
  {
    KickSpec chest;
    chest.anim = "ATRCHEST";
    chest.kind = Kick::kChest;
    chest.speed = 1.0f;
    chest.exitSpeed = 3.0f;
    chest.contact = 10;
    const KickMade k = makeKick(lib, chest);
    kickEntry(lib, "S_TRAP_FOOT_FROM_CHEST_0", 20, 0, k, chest, false, "DRIBBLE_MOVEGROUP");
    KickSpec ground = chest;
    ground.anim = "ATRGRND";
    ground.kind = Kick::kTrap;
    ground.contact = 8;
    const KickMade g = makeKick(lib, ground);
    kickEntry(lib, "S_TRAP_FOOT_FROM_GROUND_0", 20, 0, g, ground, false, "DRIBBLE_MOVEGROUP");
  }
}

void addKicks(Library& lib) {
  // The library of first-time kicks: standing passes (the dribble touches
  // serve the running ones), lofted passes and crosses, shots and chips.
  libraryFamily(lib, {"PS", "PASS", Kick::kPass, {0x2}, {"PASS"}, 4.5f, 10, true, false});
  libraryFamily(lib, {"LF", "LOFT", Kick::kLoft, {0x4, 0x10}, {"LOFT", "CROSS"}, 5.5f, 12, true});
  libraryFamily(lib, {"SH", "SHOT", Kick::kShot, {0x8}, {"SHOT"}, 5.5f, 12, true});
  libraryFamily(lib, {"CH", "CHIP", Kick::kChip, {0x28}, {"CHIP"}, 5.5f, 12, true});
  // A pass behind while jogging away (its own clip; the receiving code treats it apart).
  {
    KickSpec s;
    s.anim = "AJOG180";
    s.kind = Kick::kPass;
    s.speed = 4.0f;
    s.exitSpeed = 3.0f;
    s.direction = 0.5f;
    s.contact = 12;
    const KickMade k = makeKick(lib, s);
    kickEntry(lib, "JOG_PASS_180", 20, 0x42, k, s, false, "PHASE_MOVEGROUP");
  }
}

namespace {

// A blend set of clips over their contact height (42).
void blendSet(Library& lib, const std::string& name, const std::vector<std::string>& members) {
  AlEntry e;
  e.type = 3;
  e.name = name;
  lib.add(e, members);
}

void list(Library& lib, const std::string& name, const std::vector<std::string>& members) {
  AlEntry e;
  e.type = 6;
  e.name = name;
  lib.add(e, members);
}

// One member of a receiving list: a kick of a kind at a turn, with its
// contact height as the blend value.
NamedEntry& member(Library& lib, const std::string& name, const std::string& anim, Kick kind, float speed,
                   float turn, bool mirror, float height, const std::string& group, float exitSpeed = -1.0f,
                   std::uint16_t category = 0, std::uint32_t flags = 0, float jump = 0.0f) {
  KickSpec s;
  s.anim = anim;
  s.kind = kind;
  s.speed = speed;
  s.exitSpeed = exitSpeed < 0.0f ? std::fmax(speed, 3.0f) : exitSpeed;
  s.direction = turn;
  s.contact = kind == Kick::kHeader ? 12 : 10;
  s.jump = jump;
  s.side = speed > 0.5f ? -1 : rig::kRight;
  const KickMade k = makeKick(lib, s);
  NamedEntry& e = kickEntry(lib, name, category, flags, k, s, mirror, group, 0.2f);
  e.entry.properties.push_back(valueRecord(42, height));
  return e;
}

}  // namespace

void addTraps(Library& lib) {
  // The running trap list: by the turn, a foot trap and a thigh trap.
  for (const char* dir : {"0", "90R", "90L"}) {
    const bool mirror = std::string(dir).back() == 'L';
    const float turn = dir[0] == '0' ? 0.0f : 0.25f;
    const std::string tag = dir[0] == '0' ? "0" : "9";
    const std::string lo = std::string("J_TRAP_") + dir + "_LO", hi = std::string("J_TRAP_") + dir + "_HI";
    member(lib, lo, "JTRL" + tag, Kick::kTrap, 3.0f, turn, mirror, 0.0f, "DRIBBLE_MOVEGROUP");
    member(lib, hi, "JTRH" + tag, Kick::kThigh, 3.0f, turn, mirror, 40.0f, "DRIBBLE_MOVEGROUP");
    blendSet(lib, std::string("J_TRAP_SET_") + dir, {lo, hi});
  }
  list(lib, "J_TRAP_CP", {"J_TRAP_SET_0", "J_TRAP_SET_90R", "J_TRAP_SET_90L"});
  // The close trap, the run-on foot traps by turn (each linked to its mirror)
  // and the standing reception.
  {
    KickSpec s;
    s.anim = "AJTRCLS";
    s.kind = Kick::kTrap;
    s.speed = 2.0f;
    s.exitSpeed = 2.5f;
    s.contact = 6;
    const KickMade k = makeKick(lib, s);
    kickEntry(lib, "J_FOOT_TRAP_0_CLOSE", 0, 0, k, s, false, "DRIBBLE_MOVEGROUP");
  }
  for (int deg : {0, 45, 90, 135}) {
    KickSpec s;
    s.anim = "AJFT" + std::to_string(deg);
    s.kind = Kick::kTrap;
    s.speed = 4.0f;
    s.exitSpeed = 3.5f;
    s.direction = static_cast<float>(deg) / 360.0f;
    s.contact = 8;
    const KickMade k = makeKick(lib, s);
    const std::string name = "J_FOOT_TRAP_" + std::to_string(deg);
    kickEntry(lib, name, 0, 0, k, s, false, "DRIBBLE_MOVEGROUP");
    if (deg > 0) {
      kickEntry(lib, name + "_M", 0, 0, k, s, true, "DRIBBLE_MOVEGROUP");
      lib.link({{name}, {name + "_M"}});
    }
  }
  {
    KickSpec s;
    s.anim = "ASTRAP0";
    s.kind = Kick::kTrap;
    s.side = rig::kRight;
    s.exitSpeed = 0.0f;
    s.contact = 10;
    const KickMade k = makeKick(lib, s);
    kickEntry(lib, "S_TRAP_0R", 0, 0, k, s, false, "PLAYER_WALK_MG");
  }
  // The standing trap list for high balls: by the turn, foot, thigh and chest.
  for (const char* dir : {"0", "90R", "90L", "180"}) {
    const bool mirror = std::string(dir).back() == 'L';
    const float turn = dir[0] == '0' ? 0.0f : (dir[0] == '9' ? 0.25f : 0.5f);
    const std::string tag = dir[0] == '0' ? "0" : (dir[0] == '9' ? "9" : "H");
    std::vector<std::string> members;
    const struct {
      const char* suffix;
      const char* code;
      Kick kind;
      float height;
    } kParts[] = {{"_LO", "L", Kick::kTrap, 5.0f}, {"_MID", "M", Kick::kThigh, 35.0f}, {"_HI", "H", Kick::kChest, 58.0f}};
    for (const auto& part : kParts) {
      const std::string name = std::string("S_TRAP_") + dir + part.suffix;
      member(lib, name, "STR" + std::string(part.code) + tag, part.kind, 0.0f, turn, mirror, part.height,
             "DRIBBLE_MOVEGROUP", 2.0f);
      members.push_back(name);
    }
    blendSet(lib, std::string("S_TRAP_SET_") + dir, members);
  }
  list(lib, "S_TRAP_CP", {"S_TRAP_SET_0", "S_TRAP_SET_90R", "S_TRAP_SET_90L", "S_TRAP_SET_180"});
  // The ready stance of a receiver and its branches: ground traps by the turn
  // (category 6, flags 4), headers standing (16) and jumping (32), volleys (64).
  NamedEntry& stand = lib.sequence("TRAP_STAND", 0, 0, ref(lib.body(keyed("ATRAPST", 32, PoseTrack().at(0.0f, ready()),
                                                                            RootPath()))),
                                   4);
  (void)stand;
  std::vector<Library::Branch> ground, standing, jumping, volleys;
  for (int o = 0; o < 8; ++o) {
    const bool mirror = o > 4;
    const int at = mirror ? 8 - o : o;
    KickSpec s;
    s.anim = "TRG" + std::to_string(at);
    s.kind = Kick::kTrap;
    s.side = rig::kRight;
    s.exitSpeed = 3.0f;
    s.direction = static_cast<float>(at) / 8.0f;
    s.contact = 10;
    const KickMade k = makeKick(lib, s);
    const std::string name = "TRAP_G_O" + std::to_string(o);
    kickEntry(lib, name, 6, 4, k, s, mirror, "DRIBBLE_MOVEGROUP", 0.0625f);
    ground.push_back({name, 0, 4, 0.0f});
  }
  for (int o : {0, 1, 7}) {
    const bool mirror = o == 7;
    const float dir = o == 0 ? 0.0f : 0.125f;
    const std::string n = std::to_string(o);
    const std::string tag = o == 0 ? "0" : "1";
    member(lib, "HEAD_S_O" + n, "HDS" + tag, Kick::kHeader, 0.0f, dir, mirror, 62.0f, "PHASE_MOVEGROUP", 2.0f, 6, 16);
    member(lib, "HEAD_J_O" + n, "HDJ" + tag, Kick::kHeader, 0.0f, dir, mirror, 85.0f, "PHASE_MOVEGROUP", 2.0f, 6, 32,
           22.0f);
    member(lib, "VOLLEY_O" + n, "VLY" + tag, Kick::kVolley, 0.0f, dir, mirror, 30.0f, "PHASE_MOVEGROUP", 2.0f, 6, 64);
    standing.push_back({"HEAD_S_O" + n, 0, 4, 0.0f});
    jumping.push_back({"HEAD_J_O" + n, 0, 4, 0.0f});
    volleys.push_back({"VOLLEY_O" + n, 0, 4, 0.0f});
  }
  NamedEntry* t = lib.find("TRAP_STAND");
  lib.branchList(*t, ground);
  lib.branchList(*t, standing);
  lib.branchList(*t, jumping);
  lib.branchList(*t, volleys);

  // The named first-time lists: passes and shots, running and standing, with
  // a volley (category 7, flag 0x10) and a header member for higher balls.
  struct CpList {
    const char* list;
    const char* code;  // body names: code + kind letter + turn tag
    Kick ground;
    float speed;
  };
  const CpList kLists[] = {{"J_PASS", "JP", Kick::kPass, 5.0f},
                           {"S_PASS", "SP", Kick::kPass, 0.0f},
                           {"J_SHOT", "JS", Kick::kShot, 5.0f},
                           {"S_SHOT", "SS", Kick::kShot, 0.0f}};
  for (const CpList& l : kLists) {
    std::vector<std::string> sets;
    for (const char* dir : {"0", "90R", "90L"}) {
      const bool mirror = std::string(dir).back() == 'L';
      const float turn = dir[0] == '0' ? 0.0f : 0.25f;
      const std::string tag = dir[0] == '0' ? "0" : "9";
      const std::string base = std::string(l.list) + "_" + dir;
      const std::string group = l.speed > 0.0f ? "PHASE_MOVEGROUP" : "PLAYER_WALK_MG";
      member(lib, base + "_GROUND", std::string(l.code) + "G" + tag, l.ground, l.speed, turn, mirror, 0.0f, group);
      member(lib, base + "_VOLLEY", std::string(l.code) + "V" + tag, Kick::kVolley, l.speed, turn, mirror, 30.0f,
             group, -1.0f, 7, l.ground == Kick::kShot ? 0x14u : 0x10u);
      member(lib, base + "_HEADER", std::string(l.code) + "H" + tag, Kick::kHeader, l.speed, turn * 0.5f, mirror,
             62.0f, group, -1.0f, 7, 0x10);
      blendSet(lib, base + "_SET", {base + "_GROUND", base + "_VOLLEY", base + "_HEADER"});
      sets.push_back(base + "_SET");
    }
    list(lib, std::string(l.list) + "_CP", sets);
  }
}

void addHeaders(Library& lib) {
  // A diving header and its mirror.
  {
    Motion m;
    m.name = "ADIVEHD";
    m.ticks = 40;
    m.root = speedPath({{0.0f, 5.0f}, {8.0f, 6.0f}, {16.0f, 5.0f}, {24.0f, 1.0f}, {30.0f, 0.0f}});
    PoseTrack track;
    Gait g = gaitFor(5.0f, 0.0f);
    Pose run = gait(g, 0.0f);
    Pose fly = stand();
    fly.tilt[0] = 1.35f;
    fly.neck[0] = -0.9f;
    fly.grounded = false;
    fly.pelvis[1] = 38.0f;
    for (auto& l : fly.side) {
      l.shoulder[0] = 1.2f;
      l.shoulder[1] = 0.6f;
      l.elbow = 0.7f;
      l.hip[0] = -0.1f;
      l.knee = 0.5f;
    }
    Pose down = lying(Lying::kFront);
    track.at(0.0f, run).at(6.0f, run).at(12.0f, fly).at(18.0f, fly).at(28.0f, down).at(40.0f, down);
    m.pose = [track](float t) { return track(t); };
    const Body* b = lib.body(m);
    KickMade k;
    k.body = b;
    k.contact = 14;
    k.side = rig::kRight;
    KickSpec s;
    s.kind = Kick::kHeader;
    s.speed = 5.0f;
    for (int mirror = 0; mirror < 2; ++mirror) {
      const std::string name = mirror ? "DIVE_HEADER_M" : "DIVE_HEADER";
      NamedEntry& e = lib.sequence(name, 0, 0, ref(b, mirror != 0), 6);
      float ball[3];
      contactBall(ref(b, mirror != 0), k, Kick::kHeader, 0.0f, ball);
      e.entry.properties.push_back(contactRecord(27, k.contact, ball));
      e.entry.properties.push_back(directionRecord(21, k.contact, 0.0f, 0.1f, 0.1f));
      lib.exitTo(e, "PHASE_MOVEGROUP", 0.0f);
    }
    lib.link({{"DIVE_HEADER"}, {"DIVE_HEADER_M"}});
  }
  // The two-player header: the winner heads the ball, the other role jumps
  // with him shoulder to shoulder; the two placed side by side.
  {
    KickSpec s;
    s.anim = "A2PHDW";
    s.kind = Kick::kHeader;
    s.jump = 20.0f;
    s.exitSpeed = 0.0f;
    s.contact = 12;
    const KickMade win = makeKick(lib, s);
    kickEntry(lib, "2PLAYER_HEADER_JOSTLE", 0, 0x80, win, s, false, "PHASE_MOVEGROUP");
    s.anim = "A2PHDL";
    s.jump = 14.0f;
    const KickMade lose = makeKick(lib, s);
    kickEntry(lib, "2PLAYER_HEADER_JOSTLE_2", 0, 0x80, lose, s, false, "PHASE_MOVEGROUP");
    lib.link({{"2PLAYER_HEADER_JOSTLE"}, {"2PLAYER_HEADER_JOSTLE_2", 18.0f, -6.0f, 0.0f}});
    // The two-player header groups: the won and the lost header by height.
    for (int won = 0; won < 2; ++won) {
      std::vector<std::string> members;
      for (int h : {60, 85}) {
        const std::string name = std::string(won ? "S_2PW" : "S_2PL") + "_HEAD_" + std::to_string(h);
        NamedEntry& e = member(lib, name, std::string(won ? "2PW" : "2PL") + std::to_string(h), Kick::kHeader, 0.0f,
                               0.0f, false, static_cast<float>(h), "PHASE_MOVEGROUP", 0.0f, 0, 0x80,
                               h > 70 ? 20.0f : 8.0f);
        (void)e;
        members.push_back(name);
      }
      // The partner's role of each pair clip is the other group's clip.
      blendSet(lib, std::string(won ? "S_2PW" : "S_2PL") + "_SET", members);
      list(lib, std::string(won ? "S_2PW_PASS_CP" : "S_2PL_PASS_CP"), {std::string(won ? "S_2PW" : "S_2PL") + "_SET"});
    }
    for (int h : {60, 85}) {
      lib.link({{"S_2PW_HEAD_" + std::to_string(h)}, {"S_2PL_HEAD_" + std::to_string(h), 18.0f, -6.0f, 0.0f}});
    }
  }
}

}  // namespace tools::clips
