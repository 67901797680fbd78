// Restarts (kick-offs, throw-ins, penalties), set pieces (stands, corner
// jostles, finishes, walls, pushes, feints) and the officials' signals.
#include <cmath>
#include <functional>

#include "tools/clip_families.h"

namespace tools::clips {
namespace {

// A clip of poses held in turn (each key a pose at a tick) along a path.
const Body* posed(Library& lib, const std::string& name, std::vector<std::pair<float, Pose>> keys,
                  const RootPath& path = RootPath()) {
  PoseTrack track;
  float last = 0.0f;
  for (const auto& k : keys) {
    track.at(k.first, k.second);
    last = std::fmax(last, k.first);
  }
  return lib.body(keyed(name, static_cast<int>(last), track, path));
}

Pose kickPose(int side, float hip, float knee, float lean) {
  Pose p = ready();
  p.tilt[0] = lean;
  p.side[1 - side].hip[0] = 0.15f;
  p.side[1 - side].knee = 0.4f;
  p.side[side].hip[0] = hip;
  p.side[side].knee = knee;
  p.side[side].ankle = -0.45f;
  p.side[1 - side].shoulder[1] = 0.8f;
  p.side[1 - side].shoulder[0] = 0.5f;
  return p;
}

// A standing kick of the right foot: backswing, contact at `contact`, follow-through.
const Body* standingKick(Library& lib, const std::string& name, int contact, float follow, float lean,
                         float runUp = 0.0f) {
  const float c = static_cast<float>(contact);
  std::vector<std::pair<float, Pose>> keys = {{0.0f, ready()},
                                              {c - 12.0f, ready()},
                                              {c - 5.0f, kickPose(rig::kRight, -0.5f, 1.4f, lean)},
                                              {c, kickPose(rig::kRight, 0.35f, 0.3f, lean)},
                                              {c + 6.0f, kickPose(rig::kRight, follow, 0.4f, lean)},
                                              {c + 18.0f, ready()}};
  RootPath path = runUp > 0.0f ? speedPath({{0.0f, 0.0f}, {8.0f, runUp}, {c - 6.0f, runUp}, {c, 0.8f}, {c + 10.0f, 0.0f}})
                               : speedPath({{0.0f, 0.0f}, {c - 10.0f, 0.0f}, {c - 5.0f, 1.2f}, {c, 0.5f}, {c + 8.0f, 0.0f}});
  return posed(lib, name, keys, path);
}

void ballAtRightFoot(const ClipRef& c, int t, float out[3]) {
  float g[3], h;
  c.root(static_cast<float>(t), g, &h);
  ballAtFoot(c, static_cast<float>(t), c.mirror ? rig::kLeft : rig::kRight, h, out);
}

// Both hands up with the ball behind the head (a throw-in), the body turned by an aim.
Pose throwHold(float aim, float back) {
  Pose p = stand();
  p.spine[2] = aim;
  p.tilt[0] = -back;
  for (auto& l : p.side) {
    l.shoulder[0] = 2.7f;
    l.shoulder[1] = -0.05f;
    l.elbow = 1.6f;
    l.wrist = 0.3f;
  }
  return p;
}

}  // namespace

void addRestarts(Library& lib) {
  // The kick-off: the taker passes to his partner, who stands beside him.
  {
    const Body* b = standingKick(lib, "AKICKOFF", 16, 0.7f, 0.05f);
    const ClipRef c = ref(b);
    NamedEntry& e = lib.sequence("KICKOFF_01", 0, 0, c, 6);
    float ball[3];
    ballAtRightFoot(c, 16, ball);
    e.entry.properties.push_back(contactRecord(27, 16, ball));
    // The kick: to the partner's side, 160 along, arriving after 30 ticks.
    e.entry.properties.push_back(touchRecord(16, true, -0.2f, 160.0f, 0.0f, 30));
    lib.exitTo(e, "PLAYER_WALK_MG", 0.0f);
    NamedEntry& p = lib.sequence("KICKOFF_01_2", 0, 0, ref(b, true), 6);
    lib.exitTo(p, "PLAYER_WALK_MG", 0.0f);
    lib.link({{"KICKOFF_01"}, {"KICKOFF_01_2", -60.0f, 24.0f, 0.0f}});
  }
  // The partner's stand, ready to trap the pass at its end.
  {
    Pose trap = ready();
    trap.side[rig::kRight].hip[0] = 0.35f;
    trap.side[rig::kRight].hip[2] = 0.8f;
    trap.side[rig::kRight].knee = 0.35f;
    const Body* b = posed(lib, "AFKSTAND", {{0.0f, ready()}, {20.0f, ready()}, {28.0f, trap}, {32.0f, trap}});
    const ClipRef c = ref(b);
    NamedEntry& e = lib.sequence("FK_STAND", 0, 0, c, 6);
    float ball[3];
    ballAtRightFoot(c, 28, ball);
    e.entry.properties.push_back(contactRecord(27, 28, ball));
    lib.exitTo(e, "PLAYER_WALK_MG", 0.0f);
  }
  // The throw-in: standing with the ball, aiming (a blend set over the aim,
  // 42 from 0 to 10) and the throw, the ball in the hands until the release.
  {
    Pose hold = stand();
    for (auto& l : hold.side) {
      l.shoulder[0] = 0.7f;
      l.shoulder[1] = -0.1f;
      l.elbow = 1.5f;
    }
    const Body* b = posed(lib, "ASTANDWB", {{0.0f, hold}, {32.0f, hold}});
    NamedEntry& e = lib.sequence("M_STAND_WBALL", 0, 0, ref(b), 6);
    float ball[3];
    ballInHands(ref(b), 0.0f, ball);
    e.entry.properties.push_back(handRecord(0, 0, ball));
    e.entry.properties.push_back(holdInHands(ref(b), 0, 32));
    std::vector<std::string> members;
    for (int aim = 0; aim <= 10; aim += 5) {
      const float twist = (static_cast<float>(aim) - 5.0f) * 0.06f;
      const std::string anim = "ATHRA" + std::to_string(aim);
      const Body* a = posed(lib, anim, {{0.0f, throwHold(twist, 0.2f)}, {32.0f, throwHold(twist, 0.25f)}});
      const std::string name = "THROW_IN_AIM_" + std::to_string(aim);
      NamedEntry& m = lib.sequence(name, 0, 0, ref(a), 6);
      m.entry.properties.push_back(valueRecord(42, static_cast<float>(aim)));
      m.entry.properties.push_back(holdInHands(ref(a), 0, 32));
      members.push_back(name);
    }
    AlEntry set;
    set.type = 3;
    set.name = "THROW_IN_COMP";
    lib.add(set, members);
    Pose release = throwHold(0.0f, -0.25f);
    for (auto& l : release.side) {
      l.shoulder[0] = 2.0f;
      l.elbow = 0.1f;
    }
    const Body* t = posed(lib, "ATHROW", {{0.0f, throwHold(0.0f, 0.3f)}, {8.0f, throwHold(0.0f, 0.4f)},
                                          {14.0f, release}, {28.0f, stand()}});
    NamedEntry& th = lib.sequence("KI_THROW_IN", 0, 0, ref(t), 6);
    th.entry.properties.push_back(holdInHands(ref(t), 0, 13));
    th.entry.properties.push_back(marker(12, 14));
    lib.exitTo(th, "PLAYER_WALK_MG", 0.0f);
  }
  // The penalty taker: a run-up from behind the spot and the kick (hard or
  // placed, to the left or the right); 1 gives where the ball lies from the
  // start, 12 the kick's tick.
  for (int hard = 0; hard < 2; ++hard) {
    const int contact = hard ? 40 : 44;
    const Body* b = standingKick(lib, hard ? "APKHARD" : "APKSOFT", contact, hard ? 1.3f : 0.8f, hard ? 0.1f : 0.0f,
                                 hard ? 3.5f : 2.5f);
    for (int right = 0; right < 2; ++right) {
      const ClipRef c = ref(b, right == 0);
      const std::string name = std::string(hard ? "PK_HARD_LF_" : "PK_SOFT_LF_") + (right ? "R" : "L");
      NamedEntry& e = lib.sequence(name, 0, 0, c, 6);
      float ball[3];
      ballAtRightFoot(c, contact, ball);
      e.entry.properties.push_back(handRecord(1, contact, ball));
      e.entry.properties.push_back(marker(12, contact));
      lib.exitTo(e, "PLAYER_WALK_MG", 0.0f);
    }
  }
}

void addSetPieces(Library& lib) {
  // The dead-ball taker before the kick and his three kicks (27 gives the
  // run-up spot, 21 the kick's direction from the body).
  {
    const Body* stand0 = posed(lib, "ASPSTAND", {{0.0f, ready()}, {32.0f, ready()}});
    NamedEntry& s = lib.sequence("SP_KICKOFF_DEFFK_STAND", 0, 0, ref(stand0), 6);
    float ball[3] = {6.0f, rig::kBallRadius, 24.0f};
    s.entry.properties.push_back(contactRecord(27, 16, ball));
    s.entry.properties.push_back(directionRecord(21, 16, 0.0f, 0.1f, 0.1f));
    struct Kick {
      const char* name;
      const char* anim;
      float follow, lean, runUp;
    };
    const Kick kicks[] = {{"SP_KICKOFF_DEFFK_ISF_PASS", "ASPPASS", 0.7f, 0.05f, 2.0f},
                          {"SP_KICKOFF_DEFFK_ISF_MED", "ASPMED", 1.1f, -0.1f, 2.5f},
                          {"SP_KICKOFF_DEFFK_ISF_LONG", "ASPLONG", 1.3f, -0.15f, 3.0f}};
    for (const Kick& k : kicks) {
      const Body* b = standingKick(lib, k.anim, 24, k.follow, k.lean, k.runUp);
      const ClipRef c = ref(b);
      NamedEntry& e = lib.sequence(k.name, 0, 0, c, 6);
      float kick[3];
      ballAtRightFoot(c, 24, kick);
      e.entry.properties.push_back(contactRecord(27, 24, kick));
      e.entry.properties.push_back(directionRecord(21, 24, 0.0f, 0.1f, 0.1f));
      lib.exitTo(e, "PHASE_MOVEGROUP", 2.0f);
    }
  }
  // Standing roles.
  for (const char* name : {"CORNER_KICK_STAND", "SP_STAND_DEFENDER", "SP_STAND_ATTACKER"}) {
    const Body* b = posed(lib, name[0] == 'C' ? "ACKSTAND" : (name[9] == 'D' ? "ASPDEF" : "ASPATT"),
                          {{0.0f, ready()}, {16.0f, stand()}, {32.0f, ready()}});
    lib.sequence(name, 0, 0, ref(b), 6);
  }
  // The wall: a jump and a side step.
  {
    Pose jump = stand();
    for (auto& l : jump.side) {
      l.shoulder[0] = 0.3f;
      l.shoulder[1] = -0.2f;
      l.elbow = 1.6f;
    }
    Pose up = jump;
    up.lift = 16.0f;
    const Body* b = posed(lib, "AWALLJMP", {{0.0f, jump}, {8.0f, ready()}, {16.0f, up}, {24.0f, jump}, {32.0f, jump}});
    NamedEntry& e = lib.sequence("SP_WALL_JUMP", 0, 0, ref(b), 6);
    lib.exitTo(e, "PLAYER_WALK_MG", 0.0f);
    const Body* s = posed(lib, "AWALLSTP", {{0.0f, jump}, {12.0f, jump}, {24.0f, jump}},
                          speedPath({{0.0f, 0.0f}, {6.0f, 2.0f}, {18.0f, 0.0f}}, -0.25f));
    NamedEntry& l = lib.sequence("SP_WALL_LEFT", 0, 0, ref(s), 6);
    lib.exitTo(l, "PLAYER_WALK_MG", 0.0f);
  }
  // Corner jostles and finishes: the ball winner's clip with its contact, the
  // loser's reaction linked to it, and the duel variants as the first branches.
  const Body* loser = posed(lib, "ACJLOSE", {{0.0f, ready()}, {10.0f, ready()}, {20.0f, stand()}});
  // Class bits of the variants: 1 and 4 a receiver beating a late marker, 2 a
  // free header, 8 a stopped run, 16 the marker taking the ball.
  NamedEntry& variant = lib.sequence("SP_DUEL_VARIANT", 0, 0x7, ref(loser), 6);
  variant.entry.properties.push_back(directionRecord(21, 0, 0.0f, 0.25f, 0.25f));
  NamedEntry& variant2 = lib.sequence("SP_DUEL_VARIANT_WIDE", 0, 0xA, ref(loser, true), 6);
  variant2.entry.properties.push_back(directionRecord(21, 0, 0.0f, 0.5f, 0.5f));
  NamedEntry& variant3 = lib.sequence("SP_DUEL_VARIANT_TAKEN", 0, 0x10, ref(loser), 6);
  variant3.entry.properties.push_back(directionRecord(21, 0, 0.0f, 0.5f, 0.5f));
  // Each variant plays the ball on with the finish's strike (51).
  {
    float ball[3];
    ballAtHead(ref(loser), 8.0f, ball);
    const float normal[3] = {0.0f, 0.1f, 1.0f}, velocity[3] = {0.0f, 0.5f, 9.0f};
    for (NamedEntry* v : {&variant, &variant2, &variant3})
      v->entry.properties.push_back(kickRecord(51, 8, ball, normal, velocity, 1.0f, 0.6f, 0.2f));
  }
  // The duel is decided 8 ticks into a finish, 6 before its contact at 14:
  // the ball winner first shows his finish, then the variant the duel gives.
  const std::vector<Library::Branch> duel = {{"SP_DUEL_VARIANT", 8, 6, 0.0f},
                                             {"SP_DUEL_VARIANT_WIDE", 8, 6, 0.0f},
                                             {"SP_DUEL_VARIANT_TAKEN", 8, 6, 0.0f}};
  struct Finish {
    const char* name;
    float jump;     // header lift
    bool volley;
  };
  const Finish finishes[] = {{"SP_B_JUMP_HEADER_FINISH", 20.0f, false},
                             {"SP_B_MID_HEADER_FINISH", 6.0f, false},
                             {"SP_B_LOW_FINISH", 0.0f, true},
                             {"B_JOSTLE_BACK", 10.0f, false},
                             {"B_JOSTLE_FRONT", 10.0f, false},
                             {"B_JOSTLE_LEFT", 10.0f, false},
                             {"B_JOSTLE_RIGHT", 10.0f, false}};
  int n = 0;
  for (const Finish& f : finishes) {
    const std::string anim = "ASPFIN" + std::to_string(n++);
    Pose head = stand();
    head.neck[0] = -0.4f;
    Pose hit = stand();
    hit.neck[0] = 0.3f;
    hit.tilt[0] = 0.2f;
    hit.lift = f.jump;
    for (auto& l : hit.side) {
      l.shoulder[1] = 0.8f;
      l.elbow = 1.0f;
    }
    if (f.volley) hit = kickPose(rig::kRight, 1.1f, 0.3f, -0.1f);
    const Body* b = posed(lib, anim, {{0.0f, ready()}, {8.0f, head}, {14.0f, hit}, {24.0f, stand()}, {28.0f, stand()}},
                          speedPath({{0.0f, 2.0f}, {14.0f, 1.0f}, {24.0f, 0.0f}}));
    const ClipRef c = ref(b);
    NamedEntry& e = lib.sequence(f.name, 0, f.volley ? 0x10u : 0u, c, 6);
    float ball[3];
    if (f.volley)
      ballAtRightFoot(c, 14, ball);
    else
      ballAtHead(c, 14.0f, ball);
    e.entry.properties.push_back(contactRecord(27, 14, ball));
    const bool finish = std::string(f.name).rfind("SP_B_", 0) == 0;
    // Every finish plays the ball (51): the duel's finishes and the jostle's.
    const float normal[3] = {0.0f, 0.1f, 1.0f}, velocity[3] = {0.0f, 0.5f, 9.0f};
    e.entry.properties.push_back(kickRecord(51, 14, ball, normal, velocity, 1.0f, 0.6f, 0.2f));
    lib.branchList(e, duel);
    lib.exitTo(e, "PHASE_MOVEGROUP", 0.0f);
    // The marker's challenges (two for a finish, one reaction for a jostle).
    const int partners = finish ? 2 : 1;
    std::vector<Library::Member> chain = {{f.name}};
    for (int p = 1; p <= partners; ++p) {
      const std::string partner = std::string(f.name) + "_" + std::to_string(p + 1);
      NamedEntry& r = lib.sequence(partner, 0, 0, ref(loser, p == 2), 6);
      lib.branchList(r, duel);
      lib.exitTo(r, "PHASE_MOVEGROUP", 0.0f);
      chain.push_back({partner, p == 2 ? 20.0f : -20.0f, -10.0f, 0.0f});
    }
    lib.link(chain);
  }
  // Corner-jostle moves (category 10): a push forward, a turn away; each with
  // the partner's matching clip linked.
  for (int k = 0; k < 2; ++k) {
    const std::string name = k ? "CJ_TURN_AWAY" : "CJ_PUSH_FORWARD";
    Pose push = ready();
    push.tilt[0] = 0.3f;
    for (auto& l : push.side) {
      l.shoulder[0] = 1.2f;
      l.elbow = 0.6f;
    }
    const Body* b = posed(lib, k ? "ACJTURN" : "ACJPUSH", {{0.0f, ready()}, {10.0f, push}, {24.0f, ready()}},
                          speedPath({{0.0f, 0.0f}, {8.0f, 2.5f}, {20.0f, 0.0f}}, k ? 0.3f : 0.0f));
    NamedEntry& e = lib.sequence(name, 10, k ? 2u : 1u, ref(b), 6);
    e.entry.properties.push_back(directionRecord(21, 0, k ? 0.3f : 0.0f, 0.15f, 0.15f));
    const std::string partner = name + "_2";
    lib.sequence(partner, 0, 0, ref(loser), 6);
    lib.link({{name}, {partner, 0.0f, 20.0f, 0.5f}});
  }
  // Push-offs of a marker against a receiver's run, and the answer.
  for (int k = 0; k < 2; ++k) {
    const std::string name = k ? "RUN_PUSHOFF_45L" : "RUN_PUSHOFF";
    const ClipRef* c = lib.clipOf("CJ_PUSH_FORWARD");
    NamedEntry& e = lib.sequence(name, 0, 0, *c, 6);
    lib.exitTo(e, "PHASE_MOVEGROUP", 3.0f);
    const std::string answer = name + "_ANSWER";
    NamedEntry& a = lib.sequence(answer, 0, 0, ref(loser, k == 1), 6);
    lib.exitTo(a, "PHASE_MOVEGROUP", 3.0f);
    lib.link({{name}, {answer, k ? -16.0f : 0.0f, 18.0f, k ? 0.125f : 0.0f}});
  }
  // Free-kick feints (category 25, flags 1): a dummy over the ball, the
  // marker's answer linked, both with a first branch of matching windows.
  {
    const Body* b = standingKick(lib, "AFKFEINT", 16, 0.0f, 0.0f, 2.0f);
    NamedEntry& e = lib.sequence("SP_FEINT_OVER_BALL", 25, 1, ref(b), 6);
    e.entry.properties.push_back(directionRecord(21, 0, 0.0f, 0.2f, 0.2f));
    // The continuations: breaking to the right beats the marker (class 4),
    // checking back to the left leaves him the lead (class 2); the marker's
    // answer follows either way.
    // Each continuation's default branch: the state it is entered in (from
    // a stand, as its root starts), 16 ticks into the feint (where the
    // feint's branches start it), turned by its own direction; what a
    // computer receiver plans his feint, continuation and final run from.
    NamedEntry& go = lib.sequence("SP_FEINT_BREAK", 0, 0x4, ref(loser), 6);
    go.entry.properties.push_back(directionRecord(21, 0, 0.1666667f, 0.1f, 0.1f));
    lib.exitTo(go, "PHASE_MOVEGROUP", 3.0f);
    lib.enterFrom(go, "PHASE_MOVEGROUP", 0.0f, 0.0f, 0.0f, 0.1666667f, 6, 16);
    NamedEntry& stay = lib.sequence("SP_FEINT_CHECK", 0, 0x2, ref(loser, true), 6);
    stay.entry.properties.push_back(directionRecord(21, 0, -0.1666667f, 0.1f, 0.1f));
    lib.exitTo(stay, "PHASE_MOVEGROUP", 3.0f);
    lib.enterFrom(stay, "PHASE_MOVEGROUP", 0.0f, 0.0f, 0.0f, -0.1666667f, 6, 16);
    NamedEntry& follow = lib.sequence("SP_FEINT_FOLLOW", 0, 0x8, ref(loser), 6);
    follow.entry.properties.push_back(directionRecord(21, 0, 0.0f, 0.5f, 0.5f));
    lib.exitTo(follow, "PHASE_MOVEGROUP", 3.0f);
    lib.branchList(e, {{"SP_FEINT_BREAK", 16, 6, 0.0f}, {"SP_FEINT_CHECK", 16, 6, 0.0f}});
    lib.enterFrom(e, "PHASE_MOVEGROUP", 0.5f);
    NamedEntry& a = lib.sequence("SP_FEINT_OVER_BALL_ANSWER", 0, 4, ref(loser), 6);
    a.entry.properties.push_back(directionRecord(21, 0, 0.0f, 0.2f, 0.2f));
    lib.branchList(a, {{"SP_FEINT_FOLLOW", 16, 6, 0.0f}, {"SP_FEINT_FOLLOW", 16, 6, 0.0f}});
    lib.link({{"SP_FEINT_OVER_BALL"}, {"SP_FEINT_OVER_BALL_ANSWER", 0.0f, 60.0f, 0.5f}});
  }
}

void addOfficials(Library& lib) {
  struct Signal {
    const char* name;
    const char* anim;
    int ticks;
    std::function<void(Pose&)> pose;
  };
  const Signal signals[] = {
      {"REF_WHISTLEHALF", "AREFWHIS", 60,
       [](Pose& p) {
         p.side[rig::kRight].shoulder[0] = 2.0f;
         p.side[rig::kRight].elbow = 2.0f;
         p.side[rig::kLeft].shoulder[0] = 1.6f;
         p.side[rig::kLeft].shoulder[1] = 0.3f;
         p.neck[0] = -0.2f;
       }},
      {"REF_FOULCALL", "AREFFOUL", 56,
       [](Pose& p) {
         p.side[rig::kRight].shoulder[0] = 1.5f;
         p.side[rig::kRight].shoulder[1] = 0.4f;
         p.side[rig::kRight].elbow = 0.05f;
         p.side[rig::kLeft].shoulder[0] = 2.0f;
         p.side[rig::kLeft].elbow = 2.0f;
       }},
      {"REF_ADVANTAGE", "AREFADV", 48,
       [](Pose& p) {
         for (auto& l : p.side) {
           l.shoulder[0] = 1.4f;
           l.shoulder[1] = 0.2f;
           l.elbow = 0.1f;
         }
       }},
      {"LN_POINT_LT", "ALNPOINT", 48,
       [](Pose& p) {
         p.side[rig::kLeft].shoulder[1] = 1.5f;
         p.side[rig::kLeft].elbow = 0.05f;
       }},
      {"LN_SWITCH_HAND_POINT_RT", "ALNSWTCH", 56,
       [](Pose& p) {
         p.side[rig::kRight].shoulder[1] = 1.5f;
         p.side[rig::kRight].elbow = 0.05f;
       }},
      {"LN_FLAG_UP_FROM_LT", "ALNFLAG", 60,
       [](Pose& p) {
         p.side[rig::kLeft].shoulder[0] = 2.9f;
         p.side[rig::kLeft].elbow = 0.05f;
       }},
      {"LN_FLAG_POINT_DOWN", "ALNDOWN", 48,
       [](Pose& p) {
         p.side[rig::kLeft].shoulder[0] = 0.8f;
         p.side[rig::kLeft].shoulder[1] = 0.3f;
         p.side[rig::kLeft].elbow = 0.05f;
         p.tilt[0] = 0.1f;
       }},
  };
  for (const Signal& s : signals) {
    Pose p = stand();
    s.pose(p);
    const float t = static_cast<float>(s.ticks);
    const Body* b = posed(lib, s.anim, {{0.0f, stand()}, {10.0f, p}, {t - 10.0f, p}, {t, stand()}});
    NamedEntry& e = lib.sequence(s.name, 0, 0, ref(b), 8);
    if (s.name[0] == 'R') lib.poseEvent(e, "SHOUT", 2, 4, 20);
    lib.poseEvent(e, s.name[0] == 'R' && s.name[4] == 'F' ? "POINT" : "FIST", 8, 10, s.ticks - 10);
    lib.exitTo(e, "PHASE_MOVEGROUP", 0.0f);
  }
}

}  // namespace tools::clips
