// Stands, idles, the re-entry marker, and the start and turn clips.
#include <cmath>

#include "tools/clip_families.h"

namespace tools::clips {
namespace {

constexpr std::uint32_t kStartTurn = 0x100000;

// A standing clip that holds a pose with a little breathing.
const Body* standBody(Library& lib, const std::string& name, int ticks, const Pose& base) {
  Motion m;
  m.name = name;
  m.ticks = ticks;
  m.pose = [base, ticks](float t) {
    Pose p = base;
    p.chest[0] += 0.03f * std::sin(2.0f * rig::kPi * t / static_cast<float>(ticks));
    return p;
  };
  return lib.body(m);
}

struct Idle {
  const char* name;
  const char* anim;
  std::uint32_t flags;  // bit 0: only when the situation allows restricted idles
  int weight;
  int ticks;
  std::function<Pose(float u)> pose;  // u from 0 to 1 over the clip
};

Pose lookAround(float u) {
  Pose p = stand();
  p.neck[2] = 0.5f * std::sin(2.0f * rig::kPi * u);
  p.head[2] = 0.3f * std::sin(2.0f * rig::kPi * u);
  p.spine[2] = 0.1f * std::sin(2.0f * rig::kPi * u);
  return p;
}

Pose stretchLegs(float u) {
  Pose p = stand();
  const float w = std::sin(rig::kPi * u);
  // A lunge onto the right leg, the left stretched out sideways.
  p.side[rig::kRight].hip[0] = 0.3f * w;
  p.side[rig::kRight].knee = 0.9f * w;
  p.side[rig::kLeft].hip[1] = 0.45f * w;
  p.tilt[1] = 0.2f * w;
  p.tilt[0] = 0.25f * w;
  for (auto& l : p.side) {
    l.shoulder[0] = 0.6f * w;
    l.elbow = 0.4f + 0.6f * w;
  }
  flatFeet(p);
  return p;
}

Pose handsOnHips(float u) {
  Pose p = stand();
  const float w = ease(std::fmin(u * 4.0f, 1.0f)) * ease(std::fmin((1.0f - u) * 4.0f, 1.0f));
  for (auto& l : p.side) {
    l.shoulder[1] = 0.1f + 0.5f * w;
    l.shoulder[2] = -0.6f * w;
    l.elbow = 0.2f + 1.6f * w;
  }
  p.neck[0] = 0.15f * w;
  return p;
}

Pose tiredBent(float u) {
  Pose p = stand();
  const float w = ease(std::fmin(u * 3.0f, 1.0f)) * ease(std::fmin((1.0f - u) * 3.0f, 1.0f));
  p.tilt[0] = 0.55f * w;
  for (auto& l : p.side) {
    l.hip[0] = 0.45f * w;
    l.knee = 0.45f * w;
    l.shoulder[0] = 0.6f * w;
    l.elbow = 0.5f * w;
  }
  p.neck[0] = -0.4f * w;
  flatFeet(p);
  return p;
}

Pose bounce(float u) {
  Pose p = ready();
  p.lift = 2.5f * std::fabs(std::sin(4.0f * rig::kPi * u));
  for (auto& l : p.side) l.ankle -= 0.2f * std::fabs(std::sin(4.0f * rig::kPi * u));
  return p;
}

Pose rollShoulders(float u) {
  Pose p = stand();
  for (int s = 0; s < 2; ++s) {
    p.side[s].clavicle[0] = 0.25f * std::sin(2.0f * rig::kPi * (2.0f * u + 0.5f * static_cast<float>(s)));
    p.side[s].clavicle[1] = 0.2f * std::cos(2.0f * rig::kPi * 2.0f * u);
  }
  p.neck[1] = 0.2f * std::sin(2.0f * rig::kPi * u);
  return p;
}

Pose clap(float u) {
  Pose p = stand();
  const float c = 0.5f + 0.5f * std::cos(2.0f * rig::kPi * 3.0f * u);
  for (auto& l : p.side) {
    l.shoulder[0] = 0.9f;
    l.shoulder[1] = -0.1f + 0.35f * c;
    l.elbow = 1.2f;
  }
  return p;
}

}  // namespace

void addStandsAndIdles(Library& lib) {
  // The rest pose the pose engine starts every buffer from.
  lib.body(keyed("AAAAAA", 0, PoseTrack().at(0.0f, stand()), RootPath()));
  const Body* still = standBody(lib, "ASTAND", 32, stand());
  // The stand a carrier shows while a move group plays: properties 4 and 5
  // let a defender jostle him (within 48 from any side, within 64 from the
  // side he does not face the ball with).
  NamedEntry& mStand = lib.sequence("M_STAND", 0, 0, ref(still), 8);
  mStand.entry.properties.push_back(wordRecord(4, 0, 0));
  mStand.entry.properties.push_back(wordRecord(5, 0, 0));
  static const Idle kIdles[] = {
      {"DEFAULT_IDLE", "AIDLDEF", 0x3E, 1, 48, lookAround},
      {"IDLE_LOOK_AROUND", "AIDLLOOK", 0x16, 3, 64, lookAround},
      {"IDLE_STRETCH_LEGS", "AIDLSTR", 0x22, 2, 56, stretchLegs},
      {"IDLE_HANDS_ON_HIPS", "AIDLHIP", 0x0D, 2, 72, handsOnHips},
      {"IDLE_TIRED_BENT", "AIDLTIRE", 0x09, 4, 64, tiredBent},
      {"IDLE_BOUNCE", "AIDLBNCE", 0x24, 2, 40, bounce},
      {"IDLE_ROLL_SHOULDERS", "AIDLROLL", 0x12, 2, 48, rollShoulders},
      {"IDLE_CLAP", "AIDLCLAP", 0x14, 1, 48, clap},
  };
  for (const Idle& i : kIdles) {
    const int ticks = i.ticks;
    auto pose = i.pose;
    Motion m;
    m.name = i.anim;
    m.ticks = ticks;
    m.pose = [pose, ticks](float t) { return pose(t / static_cast<float>(ticks)); };
    NamedEntry& e = lib.sequence(i.name, 21, i.flags, ref(lib.body(m)), 8);
    e.entry.properties.push_back(wordRecord(38, 0, static_cast<std::uint32_t>(i.weight)));
  }
  // A clip's end back into the run: never played, it hands its end time
  // (a run cycle) to the actor, which restarts the fast group in phase.
  if (const Body* cycle = lib.findBody("RUNF60")) lib.sequence("RUN_REENTRY", 18, 0, ref(cycle), 0);
}

void addStartsAndTurns(Library& lib) {
  // Speed classes of the start/turn table: walking, jogging, running.
  struct Class {
    const char* tag;
    float speed;
    std::vector<int> octants;  // turn magnitudes in eighths (right turns; left turns are their mirrors)
  };
  const Class kClasses[] = {{"W", 2.2f, {2, 4}}, {"J", 4.5f, {1, 2, 3, 4}}, {"R", 6.5f, {1, 2, 3, 4}}};
  for (const Class& c : kClasses) {
    const Gait g = gaitFor(c.speed, 0.0f);
    const int period = static_cast<int>(std::lround(g.period / 4.0f)) * 4;
    for (int m : c.octants) {
      const float turns = static_cast<float>(m) / 8.0f;
      const float vTurn = m == 4 ? 1.5f : std::fmax(c.speed * (1.0f - 0.18f * static_cast<float>(m)), 1.5f);
      const float turnAt = 6.0f + std::fabs(c.speed - vTurn) / 0.35f + 0.5f * turnDuration(vTurn, turns);
      const float ticks = turnAt + 0.5f * turnDuration(vTurn, turns) + std::fabs(c.speed - vTurn) / 0.35f + 6.0f;
      const int length = static_cast<int>(std::ceil(ticks / 4.0f)) * 4;
      for (int start = 0; start < 2; ++start) {
        // Entered with the left foot down (phase 0) or the right (phase 0.5).
        const float phase0 = 0.5f * static_cast<float>(start);
        const std::string anim = std::string("T") + c.tag + std::to_string(m) + (start ? "B" : "A");
        RootPath path = turningPath(c.speed, vTurn, c.speed, turns, turnAt, static_cast<float>(length));
        Gait gg = g;
        gg.period = static_cast<float>(period);
        const RootPath pathCopy = path;
        Motion mo;
        mo.name = anim;
        mo.ticks = length;
        mo.root = path;
        mo.pose = [gg, phase0, period, pathCopy](float t) {
          Pose p = gait(gg, phase0 + t / static_cast<float>(period));
          // Lean into the turn as the turn's pull asks.
          const float dh = (pathCopy.heading(t + 0.5f) - pathCopy.heading(t - 0.5f)) * 2.0f * rig::kPi;
          p.tilt[1] = std::fmax(-0.35f, std::fmin(0.35f, 2.5f * pathCopy.speed(t) * dh));
          return p;
        };
        const Body* b = lib.body(mo);
        const float endPhase = std::fmod(phase0 + static_cast<float>(length - 4) / static_cast<float>(period), 1.0f);
        for (int mirror = 0; mirror < (m == 4 ? 1 : 2); ++mirror) {
          // A mirrored clip turns left and swaps its feet: phase half a cycle on.
          const int octant = mirror ? 8 - m : m;
          const float entry = std::fmod(phase0 + (mirror ? 0.5f : 0.0f), 1.0f);
          const bool window = entry > 0.13f && entry <= 0.63f;
          const std::string name = std::string("TURN_") + c.tag + "_O" + std::to_string(octant) + (window ? "_B" : "_A");
          NamedEntry& e = lib.sequence(name, 1, kStartTurn, ref(b, mirror != 0), 4);
          const float exitPhase = std::fmod(endPhase + (mirror ? 0.5f : 0.0f), 1.0f);
          lib.exitTo(e, "PHASE_MOVEGROUP", c.speed, exitPhase, 0.0f);
          lib.enterFrom(e, "PHASE_MOVEGROUP", c.speed, window ? 0.4f : 0.0f, 0.0f);
        }
      }
    }
  }
}

}  // namespace tools::clips
