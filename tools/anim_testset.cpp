/*
 * Makes a small animation set by formula, with no motion files to read. The body animations are
 * sampled from functions of time, the sequence bank names them in its segments, and the bank's
 * events refer to the hand and face poses; buildTestAnimationSet hands all three to
 * writeAnimationSet. The parts are tied together by strings and entry indices, so a renamed
 * animation or a moved entry has to be followed up wherever something points to it.
 */
#include "tools/anim_testset.h"

#include <cmath>
#include <functional>

#include "tools/anim_writer.h"
#include "tools/body_pose.h"
#include "tools/bodyanim_writer.h"

namespace tools {
namespace {

using bodypose::gait;
using bodypose::kHip;
using bodypose::kPi;
using bodypose::rootHeading;
using bodypose::setQuat;
using bodypose::swing;

using Fill = std::function<void(float t, BodyKey& k)>;

// Samples fill every 4 ticks with both ends included, so 32 ticks give 9 keys and 0 ticks give
// one; a duration that is no multiple of 4 would lose its last tick. The member joins out only
// once it has been written.
bool make(const std::string& name, int ticks, const Fill& fill, std::vector<BigMember>* out, std::string* error) {
  BodyAnimSource src;
  for (int t = 0; t <= ticks; t += 4) {
    BodyKey k;
    // Each key starts at rest with the hips at standing height, so fill sets only what differs. It
    // runs last so that its values win, such as the lowered hips of TACKLA.
    bodypose::rest(k);
    k.translation[0][1] = kHip;
    k.body[1] = kHip;
    fill(static_cast<float>(t), k);
    src.keys.push_back(k);
  }
  BigMember m{name, {}};
  std::string why;
  if (!writeBodyAnimation(src, &m.bytes, &why)) {
    *error = "body animation " + name + ": " + why;
    return false;
  }
  out->push_back(std::move(m));
  return true;
}

// A straight gait along the animation's own heading (negative speed: backwards).
Fill straight(float speed, float period, float amplitude, float bob) {
  // The values are captured by copy, since this function runs after straight has returned. WALK's
  // 2.5 a tick reaches z = 80 after 32 ticks, while its phase goes from 0 to 1.
  return [=](float t, BodyKey& k) {
    k.ground[2] = speed * t;
    k.body[2] = speed * t;
    gait(k, t / period, amplitude, bob);
  };
}

// Turns by a number of turns over the duration, walking slowly along the arc.
Fill turning(float turns, float duration, float speed) {
  return [=](float t, BodyKey& k) {
    auto heading = [&](float x) {
      float u = x / duration;
      // Eases in and out, with no turning at either end: half the turn is done at half time, so
      // TURN's 0.25 stands at 0.125 at tick 16. The duration must not be 0.
      return turns * u * u * (3.0f - 2.0f * u);
    };
    float x = 0.0f, z = 0.0f;
    // The position is summed anew for each key in steps of one tick, each along the heading at its
    // start, so the path bends with the turn whatever the key spacing.
    for (float s = 0.0f; s < t; s += 1.0f) {
      x += speed * std::sin(2.0f * kPi * heading(s));
      z += speed * std::cos(2.0f * kPi * heading(s));
    }
    float h = heading(t);
    k.heading = h;
    k.ground[0] = k.body[0] = x;
    k.ground[2] = k.body[2] = z;
    rootHeading(k, h);
    gait(k, t / 32.0f, 0.2f, 0.5f);
  };
}

AlSegment segment(const std::string& anim, int start, int length, int blend, float rate = 1.0f,
                  std::uint32_t flags = 0) {
  AlSegment s;
  s.animation = anim;
  s.start = static_cast<std::int16_t>(start);
  s.length = static_cast<std::int16_t>(length);
  s.blend = static_cast<std::int16_t>(blend);
  s.rate = rate;
  s.flags = flags;
  return s;
}

AlEntry sequence(const std::string& name, std::uint16_t category, std::vector<AlSegment> segments) {
  AlEntry e;
  e.type = 1;
  e.name = name;
  e.category = category;
  e.segments = std::move(segments);
  return e;
}

AlTransition clipTo(std::uint16_t target, std::uint16_t time, std::uint16_t start = 0, float turn = 0.0f) {
  AlTransition t;
  t.kind = 1;
  t.target = target;
  t.time = time;
  t.startTime = start;
  t.turn = turn;
  return t;
}

}  // namespace

bool testBodyAnimations(std::vector<BigMember>* out, std::string* error) {
  out->clear();
  // The chain stops at the first failure and leaves the animations made so far in out. Apart from
  // AAAAAA, the names are the ones testSequenceBank uses in its segments.
  return make("AAAAAA", 0, [](float, BodyKey&) {}, out, error) &&
         make("STAND", 32,
              [](float t, BodyKey& k) {
                float sway = 0.02f * std::sin(2.0f * kPi * t / 32.0f);
                swing(k, 2, sway);
                swing(k, 5, -sway);
              },
              out, error) &&
         make("WALK", 32, straight(2.5f, 32.0f, 0.35f, 1.0f), out, error) &&
         make("RUN", 24, straight(6.0f, 24.0f, 0.7f, 2.0f), out, error) &&
         make("WALKB", 32, straight(-1.5f, 32.0f, 0.25f, 0.8f), out, error) &&
         make("TURN", 32, turning(0.25f, 32.0f, 0.5f), out, error) &&
         make("WAVE", 32,
              [](float t, BodyKey& k) {
                swing(k, 13, -2.2f);
                // Two waves in 32 ticks, with the angle between -0.8 and 0. The extremes fall on
                // ticks such as 4 and 12, which are key times.
                swing(k, 15, -0.4f + 0.4f * std::sin(2.0f * kPi * t / 16.0f));
              },
              out, error) &&
         make("TACKLA", 32,
              [](float t, BodyKey& k) {
                float u = t / 32.0f;
                k.ground[2] = k.body[2] = 30.0f * u;
                swing(k, 18, 0.8f * u);
                swing(k, 22, -0.3f * u);
                k.translation[0][1] = k.body[1] = kHip - 20.0f * u;
              },
              out, error) &&
         make("TACKLB", 32,
              [](float t, BodyKey& k) {
                float u = t / 32.0f;
                k.ground[2] = k.body[2] = -10.0f * u;
                swing(k, 1, -0.9f * u);
                k.translation[0][1] = k.body[1] = kHip - 30.0f * u;
              },
              out, error) &&
         make("SHOTLO", 24,
              [](float t, BodyKey& k) {
                float u = t / 24.0f;
                k.ground[2] = k.body[2] = 8.0f * u;
                // Half a sine, so the swing is 0 at both ends and peaks at tick 12, the time given
                // to property 21 of SHOT_LOW.
                swing(k, 22, 1.2f * std::sin(kPi * u));
              },
              out, error) &&
         make("SHOTHI", 24,
              [](float t, BodyKey& k) {
                float u = t / 24.0f;
                k.ground[2] = k.body[2] = 6.0f * u;
                swing(k, 22, 1.8f * std::sin(kPi * u));
                swing(k, 2, -0.3f * std::sin(kPi * u));
              },
              out, error) &&
         make("IDLELOOK", 48,
              [](float t, BodyKey& k) {
                float look = 0.5f * std::sin(2.0f * kPi * t / 48.0f);
                setQuat(k.rotation[5], 1.0f, 0.0f, 0.0f, look);
              },
              out, error);
}

AlBank testSequenceBank() {
  AlBank bank;
  bank.categories = 32;
  // Members, targets and the lines below use positions in this list, so a new entry belongs at the
  // end. They are indices and not kept references, as push_back may move the entries.
  auto& e = bank.entries;
  // Type 1, category 0.
  e.push_back(sequence("M_STAND", 0, {segment("STAND", 0, 32, 0)}));                      // 0
  e.push_back(sequence("WALK_F", 0, {segment("WALK", 0, 32, 0)}));                        // 1
  e.push_back(sequence("RUN_F", 0, {segment("RUN", 0, 24, 0)}));                          // 2
  e.push_back(sequence("WALK_B", 0, {segment("WALKB", 0, 32, 0)}));                       // 3
  e.push_back(sequence("RUN_B", 0, {segment("WALKB", 0, 16, 0, 2.0f)}));                  // 4
  e.push_back(sequence("TURN_90", 0, {segment("TURN", 0, 32, 6)}));                       // 5
  e.push_back(sequence("START_RUN", 0, {segment("WALK", 0, 16, 4), segment("RUN", 12, 24, 4)}));  // 6
  e.push_back(sequence("TACKLE_A", 0, {segment("TACKLA", 0, 32, 4)}));                    // 7
  e.push_back(sequence("TACKLE_B", 0, {segment("TACKLB", 0, 32, 4)}));                    // 8
  e.push_back(sequence("SHOT_LOW", 0, {segment("SHOTLO", 0, 24, 4)}));                    // 9
  e.push_back(sequence("SHOT_HIGH", 0, {segment("SHOTHI", 0, 24, 4)}));                   // 10
  e.push_back(sequence("TURN_90_M", 0, {segment("TURN", 0, 32, 6, 1.0f, 1)}));            // 11
  // Type 1, category 12: the presentation's sequence menu.
  e.push_back(sequence("PRESENT_WAVE", 12, {segment("WAVE", 0, 32, 4)}));                 // 12
  // Bit 19, which the list command would print as 0x80000.
  e.back().flags = 1u << 19;
  // Type 1, category 21: idles.
  e.push_back(sequence("DEFAULT_IDLE", 21, {segment("STAND", 0, 32, 8)}));                // 13
  e.push_back(sequence("IDLE_LOOK", 21, {segment("IDLELOOK", 0, 48, 8)}));                // 14
  e.back().flags = 2;
  // Type 3: the kicks as a blend set over property 42.
  AlEntry set;
  set.type = 3;
  set.name = "SHOT_SET";
  set.members = {9, 10};
  e.push_back(set);  // 15
  // Type 4: speed ladders.
  AlEntry ladder;
  ladder.type = 4;
  ladder.name = "LADDER_F";
  ladder.members = {1, 2};
  e.push_back(ladder);  // 16
  // The ladder is copied in, so the same object can be changed and pushed again; its type carries
  // over.
  ladder.name = "LADDER_B";
  ladder.members = {3, 4};
  e.push_back(ladder);  // 17
  // Type 5: the walking and the fast move group.
  AlEntry group;
  group.type = 5;
  group.name = "PLAYER_WALK_MG";
  group.members = {16, 17};
  group.leftRange = group.rightRange = 0.5f;
  e.push_back(group);  // 18
  // Shares the members and ranges of entry 18; only the name differs.
  group.name = "PHASE_MOVEGROUP";
  e.push_back(group);  // 19
  // Type 6: the idles as a list.
  AlEntry list;
  list.type = 6;
  list.name = "IDLE_LIST";
  list.members = {13, 14};
  e.push_back(list);  // 20

  // Root motion and follow-ups.
  e[5].transition = clipTo(0, 26, 0, 4.25f);  // ends facing a quarter turn from its start
  e[11].transition = clipTo(0, 26);
  e[6].transition = clipTo(2, 32);
  e[6].adjustments.push_back({0, 0, 10, 4.0f, 0.0f, 0});
  // Event names are those of testHandFacePoses without the _face or _hands suffix.
  e[6].events.push_back({"SMILE", 2, 0, 0, 20, 1.0f});
  e[6].events.push_back({"FIST", 8, 4, 4, 16, 1.0f});
  e[6].events.push_back({"FACEDFLT", 2, 10, 10, 30, 1.0f});  // fades in over the smile's last 10 ticks
  e[12].transition = clipTo(0, 28);
  AlTransition toGroup;
  // The kind equals the type of the target entry: 5 for the move group at 19, as clipTo uses 1 for
  // sequences.
  toGroup.kind = 5;
  toGroup.target = 19;
  toGroup.time = 28;
  toGroup.speed = 6.0f;
  e[7].transition = toGroup;
  e[8].transition = toGroup;
  // Ladder speeds and heading offsets.
  e[1].properties.push_back(AlProperty::Words(40, 0, {0}));
  e[3].properties.push_back(AlProperty::Words(40, 0, {180}));
  // The 6 equals the speed RUN is made with in testBodyAnimations.
  e[2].properties.push_back(AlProperty::Words(39, 0, {6}));
  // Kicks: blend parameter and direction.
  e[9].properties.push_back(AlProperty::Floats(42, 0, {0.0f}));
  e[9].properties.push_back(AlProperty::Floats(21, 12, {0.0f, 0.1f, 0.1f}));
  e[10].properties.push_back(AlProperty::Floats(42, 0, {1.0f}));
  e[10].properties.push_back(AlProperty::Floats(21, 12, {0.125f, 0.1f, 0.1f}));
  // Idle weights.
  e[13].properties.push_back(AlProperty::Words(38, 0, {1}));
  // Of a total weight of 4, IDLE_LOOK has 3 and DEFAULT_IDLE has 1.
  e[14].properties.push_back(AlProperty::Words(38, 0, {3}));
  // The two halves of the tackle: B stands 20 across and 30 ahead, facing A.
  e[7].placement = {8, 7, 0.0f, 0.0f, 0.0f, 0.0f};
  // Entry 7 names its other half, 8, while 0xFFFF is no index in this bank of 21 entries. The last
  // value, half a turn, makes B face A.
  e[8].placement = {0xFFFF, 7, 20.0f, 0.0f, 30.0f, 0.5f};
  // Standing branches into the turn and the start.
  bank.branches.push_back(clipTo(5, 16));
  bank.branches.push_back(clipTo(6, 8));
  e[0].branchLists = {{2, 0}};
  e[0].defaultBranch = 0;
  return bank;
}

std::vector<HandFacePose> testHandFacePoses() {
  // The face poses cover bones 26 to 40 and the hand poses 41 to 45, so the two sorts share no
  // bone. SMILE and FIST start at the angles that FACEDFLT and HANDFTL hold, 0 and 0.1; equal ends
  // give a still pose.
  return {{"FACEDFLT_face", 26, 15, 0.0f, 0.0f},
          {"SMILE_face", 26, 15, 0.0f, 0.3f},
          {"HANDFTL_hands", 41, 5, 0.1f, 0.1f},
          {"FIST_hands", 41, 5, 0.1f, 1.2f}};
}

bool buildTestAnimationSet(AnimationSetFiles* out, std::string* error) {
  std::vector<BigMember> bodies;
  if (!testBodyAnimations(&bodies, error)) return false;
  return writeAnimationSet(testHandFacePoses(), std::move(bodies), testSequenceBank(), out, error);
}

}  // namespace tools
