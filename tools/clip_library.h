// The game's clip library: every clip, move group and list the match plays,
// generated from parametric motion families (locomotion, starts and turns,
// idles, dribble touches, traps, passes, shots, headers, tackles, falls,
// restarts, keepers, officials), with the keeper tables measured from the
// keeper clips it made.
//
// Mirrored pairs (left and right) share one body animation through the
// segment's mirror bit; every contact record is measured on the stored keys
// as the pose engine plays them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/anim_set.h"
#include "tools/animlist_names.h"
#include "tools/clip_motion.h"
#include "tools/keeper_tables_writer.h"

namespace tools::clips {

// A body animation as an entry plays it: mirrored or not, at a rate.
struct ClipRef {
  const Body* body = nullptr;
  bool mirror = false;
  float rate = 1.0f;

  // Sequence time to the end of the body.
  float length() const { return body ? static_cast<float>(body->ticks) / rate : 0.0f; }
  void joints(float t, rig::Joints* out) const { jointsAt(*body, t * rate, mirror, out); }
  void root(float t, float ground[3], float* heading) const { rootAt(*body, t * rate, mirror, ground, heading); }
};

class Library {
 public:
  Library();

  // --- Body animations
  // Builds a body animation (a name is built once; asking again returns it).
  const Body* body(const Motion& m);
  const Body* findBody(const std::string& name) const;
  int bodyCount() const { return static_cast<int>(bodies_.size()); }

  // --- Entries
  // A one-segment sequence of a body animation.
  NamedEntry& sequence(const std::string& name, std::uint16_t category, std::uint32_t flags, const ClipRef& clip,
                       int blend = 4);
  NamedEntry& add(AlEntry e, std::vector<std::string> members = {});
  NamedEntry* find(const std::string& name) { return bank_.find(name); }
  const NamedEntry* find(const std::string& name) const { return bank_.find(name); }
  const NamedBank& bank() const { return bank_; }
  const ClipRef* clipOf(const std::string& name) const;

  // Its own transition: a move group entered at a state (at the speed the
  // clip's root has at its end; `speed` serves a clip that cannot tell), or a clip.
  void exitTo(NamedEntry& e, const std::string& group, float speed, float phase = 0.0f, float relative = 0.0f);
  void followBy(NamedEntry& e, const std::string& clip, int startTime = 0);
  // Its default branch: the move-group state it is entered from (at a time
  // of the clip it continues, when it continues one).
  void enterFrom(NamedEntry& e, const std::string& group, float speed, float phase = 0.0f, float relative = 0.0f,
                 float turn = 0.0f, int blend = 4, int time = 0);
  // A branch list of clips (each at a time, with a blend and a turn).
  struct Branch {
    std::string target;
    int time = 0;
    int blend = 6;
    float turn = 0.0f;
  };
  void branchList(NamedEntry& e, const std::vector<Branch>& branches);
  // A placement chain: the first member at the origin, each other at its
  // position (x, z) and heading relative to it.
  struct Member {
    std::string name;
    float x = 0.0f, z = 0.0f, heading = 0.0f;
  };
  void link(const std::vector<Member>& members);

  // --- Hand and face poses
  void handFacePose(const HandFacePose& p) { poses_.push_back(p); }
  void poseEvent(NamedEntry& e, const std::string& name, std::uint8_t channel, int start, int end);

  // --- Keeper tables
  KeeperTablesSource& keeperTables() { return keeper_; }

  // --- Errors
  void fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }
  bool ok() const { return error_.empty(); }

  // Writes the set and the keeper tables.
  bool finish(AnimationSetFiles* set, std::vector<std::uint8_t>* keeperTables, std::string* error);

 private:
  std::vector<BigMember> members_;
  std::map<std::string, std::unique_ptr<Body>> bodies_;
  std::unique_ptr<Body> fallback_;
  std::map<std::string, ClipRef> clips_;
  NamedBank bank_;
  std::vector<HandFacePose> poses_;
  KeeperTablesSource keeper_;
  std::string error_;
};

// --- Property records (their file bodies by id) -------------------------------------------

// The ball's lowest point from its centre.
AlProperty contactRecord(int id, int time, const float ballCentre[3]);        // 24-27, 48: angle, distance, height
AlProperty handRecord(int id, int time, const float point[3]);                 // 0-2: angle, distance, height
AlProperty directionRecord(int id, int time, float angle, float left, float right);  // 20, 21
AlProperty touchRecord(int time, bool kicked, float angle, float distance, float height, int end);  // 28
AlProperty holdRecord(int id, int from, int to, const float offset[3]);        // 53, 54: offset in the hand's frame
AlProperty kickRecord(int id, int time, const float point[3], const float normal[3], const float velocity[3],
                      float timeStep, float restitution, float friction);     // 51, 52
AlProperty windowRecord(int id, int from, int to);                             // 45: contact window
AlProperty marker(int id, int time);                                           // kind 0
AlProperty wordRecord(int id, int time, std::uint32_t value);                  // kind 3
AlProperty valueRecord(int id, float value);                                   // 42
AlProperty gestureRecord(int time, std::uint16_t first, const std::uint32_t steps[4]);  // 47

// The offset of a point in a hand bone's frame (for holdRecord).
void handOffset(const rig::Joints& j, int bone, const float point[3], float out[3]);

// --- The library --------------------------------------------------------------------------

struct ClipLibraryFiles {
  AnimationSetFiles set;
  std::vector<std::uint8_t> keeperTables;
};

// Builds the whole library. False with a message when a family fails.
bool buildClipLibrary(ClipLibraryFiles* out, std::string* error);
// Builds it into a Library (for the tools that draw and list clips).
bool buildClipLibrary(Library* lib, std::string* error);

}  // namespace tools::clips
