/*
 * Turns motions into body animations, wraps them in named entries, joins those entries with
 * transitions, branches and placement chains, and writes the result out. A family asks for a body
 * first, makes a sequence from it, then hangs transitions and property records on the entry it
 * gets back. Targets are given by name. Errors don't stop the work: the first message is kept and
 * makes the final write return false. Hand and face poses have to be in before an event names one,
 * which is why they are built first.
 */
#include "tools/clip_library.h"

#include <cmath>
#include <cstring>

#include "tools/byte_out.h"
#include "tools/clip_families.h"

namespace tools::clips {
namespace {

constexpr float kTwoPi = 2.0f * rig::kPi;

// Rounds to the nearest whole number and clamps instead of wrapping: -3.2 gives 0, 12.5 gives 13
// and 70000 gives 65535.
std::uint16_t u16Of(float v) {
  const long r = std::lround(v);
  return static_cast<std::uint16_t>(r < 0 ? 0 : (r > 0xFFFF ? 0xFFFF : r));
}
std::int16_t s16Of(float v) {
  const long r = std::lround(v);
  return static_cast<std::int16_t>(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
}

// The id and time are narrowed by plain casts, not clamped like the values in the body, so a time
// has to fit in 16 signed bits.
AlProperty record(int id, int time, std::vector<std::uint8_t> body) {
  AlProperty p;
  p.id = static_cast<std::uint16_t>(id);
  p.time = static_cast<std::int16_t>(time);
  p.body = std::move(body);
  return p;
}

// Angle, distance and height of a point: the first 8 bytes of kinds 1, 2 and 17.
void putPoint(std::vector<std::uint8_t>& b, const float point[3], float height) {
  const Polar p = polarOf(point);
  putF(b, p.angle);
  put16(b, u16Of(p.distance));
  put16(b, u16Of(height));
}

}  // namespace

// --- Property records ------------------------------------------------------------------------

AlProperty contactRecord(int id, int time, const float ball[3]) {
  // A ball resting on the ground has its centre one radius up and so gets height 0; a centre lower
  // than that is held at 0 too.
  std::vector<std::uint8_t> b;
  putPoint(b, ball, std::fmax(0.0f, ball[1] - rig::kBallRadius));
  return record(id, time, b);
}

// The same 8 bytes as a contact, but with the point's own height, followed by three zero words
// that keep the body at its full 20 bytes.
AlProperty handRecord(int id, int time, const float point[3]) {
  std::vector<std::uint8_t> b;
  putPoint(b, point, std::fmax(0.0f, point[1]));
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  return record(id, time, b);
}

AlProperty directionRecord(int id, int time, float angle, float left, float right) {
  return AlProperty::Floats(static_cast<std::uint16_t>(id), static_cast<std::int16_t>(time), {angle, left, right});
}

// Takes angle and distance already measured, so it can't go through putPoint; the flag word also
// comes before them here. Distance and height are rounded and held to 0 to 65535.
AlProperty touchRecord(int time, bool kicked, float angle, float distance, float height, int end) {
  std::vector<std::uint8_t> b;
  put32(b, kicked ? 1u : 0u);
  putF(b, angle);
  put16(b, u16Of(distance));
  put16(b, u16Of(height));
  put32(b, static_cast<std::uint32_t>(end));
  return record(28, time, b);
}

// The record's time is the start of the hold and its body opens with the end. The offset is fixed
// point with 1024 steps to a unit: 0.5 is stored as 512 and -0.5 as -512, written as its 16-bit
// pattern 0xFE00. Offsets from about 32 units up are clamped.
AlProperty holdRecord(int id, int from, int to, const float offset[3]) {
  std::vector<std::uint8_t> b;
  put16(b, static_cast<std::uint32_t>(to));
  for (int i = 0; i < 3; ++i) put16(b, static_cast<std::uint16_t>(s16Of(offset[i] * 1024.0f)));
  put16(b, 0);
  return record(id, from, b);
}

// The point is the ball's centre, as in contactRecord, so the radius comes off the height. Nine
// floats follow the 8 point bytes, in the order normal, velocity, then the three scalars, which
// makes 44 bytes.
AlProperty kickRecord(int id, int time, const float point[3], const float normal[3], const float velocity[3],
                      float timeStep, float restitution, float friction) {
  std::vector<std::uint8_t> b;
  putPoint(b, point, std::fmax(0.0f, point[1] - rig::kBallRadius));
  for (int i = 0; i < 3; ++i) putF(b, normal[i]);
  for (int i = 0; i < 3; ++i) putF(b, velocity[i]);
  putF(b, timeStep);
  putF(b, restitution);
  putF(b, friction);
  return record(id, time, b);
}

// The start goes in as the record's time and the end as its one 16-bit value.
AlProperty windowRecord(int id, int from, int to) {
  return AlProperty::Half(static_cast<std::uint16_t>(id), static_cast<std::int16_t>(from),
                          static_cast<std::uint16_t>(to));
}

AlProperty marker(int id, int time) { return record(id, time, {}); }

AlProperty wordRecord(int id, int time, std::uint32_t value) {
  return AlProperty::Words(static_cast<std::uint16_t>(id), static_cast<std::int16_t>(time), {value});
}

AlProperty valueRecord(int id, float value) { return AlProperty::Floats(static_cast<std::uint16_t>(id), 0, {value}); }

// Reads exactly four steps, so the caller's array must hold four even when fewer matter.
AlProperty gestureRecord(int time, std::uint16_t first, const std::uint32_t steps[4]) {
  std::vector<std::uint8_t> b;
  put16(b, first);
  for (int i = 0; i < 4; ++i) put32(b, steps[i]);
  return record(47, time, b);
}

// Projects the vector from the bone to the point on each of the bone's axes. Dividing by the
// squared length gives the result in units of that axis: with an axis of length 2 and a point 6
// along it, 12 / 4 = 3. An axis of zero length gives 0 rather than a division by zero.
void handOffset(const rig::Joints& j, int bone, const float point[3], float out[3]) {
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = point[i] - j.at[bone][i];
  for (int r = 0; r < 3; ++r) {
    const float* a = j.axes[bone][r];
    const float len2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    out[r] = len2 > 0.0f ? (d[0] * a[0] + d[1] * a[1] + d[2] * a[2]) / len2 : 0.0f;
  }
}

// --- The library ------------------------------------------------------------------------------

Library::Library() : bank_(32) {}

// The name alone is the key: a second motion under a used name gets the first body back and is not
// built. Bodies are held by unique_ptr, so the pointers handed out stay good while the map grows,
// for as long as the library lives.
const Body* Library::body(const Motion& m) {
  auto it = bodies_.find(m.name);
  if (it != bodies_.end()) return it->second.get();
  auto b = std::make_unique<Body>();
  BigMember member{m.name, {}};
  std::string why;
  if (!buildBody(m, b.get(), &member.bytes, &why)) {
    // The error ends the build; a still body lets the families go on meanwhile.
    fail(why);
    // One fallback is shared by all failed motions. It has a single key and 0 ticks, so clips on
    // it have length 0, and it goes into neither bodies_ nor members_.
    if (!fallback_) {
      fallback_ = std::make_unique<Body>();
      fallback_->name = "AAAAAA";
      fallback_->keys.push_back(rig::quantised(rig::toKey(rig::Frame())));
    }
    return fallback_.get();
  }
  members_.push_back(std::move(member));
  const Body* out = b.get();
  bodies_.emplace(m.name, std::move(b));
  return out;
}

const Body* Library::findBody(const std::string& name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : it->second.get();
}

// Length is in sequence time, so the rate shortens it: 32 ticks at rate 2 become 16. A missing
// body or a repeated name is recorded as an error, yet an entry is still returned so that the
// caller can carry on.
NamedEntry& Library::sequence(const std::string& name, std::uint16_t category, std::uint32_t flags,
                              const ClipRef& clip, int blend) {
  AlEntry e;
  e.type = 1;
  e.name = name;
  e.category = category;
  e.flags = flags;
  AlSegment s;
  s.animation = clip.body ? clip.body->name : "";
  s.length = static_cast<std::int16_t>(std::lround(clip.length()));
  s.blend = static_cast<std::int16_t>(blend);
  s.rate = clip.rate;
  s.flags = clip.mirror ? 1u : 0u;
  e.segments = {s};
  if (!clip.body) fail("\"" + name + "\" has no body animation");
  // This has to come before the add below, which would otherwise make the name find itself.
  if (bank_.find(name)) fail("the entry \"" + name + "\" is made twice");
  clips_[name] = clip;
  return bank_.add(e);
}

// Remembers no clip for the entry, so exitTo falls back on the caller's speed and a time of 0 for
// it.
NamedEntry& Library::add(AlEntry e, std::vector<std::string> members) {
  if (bank_.find(e.name)) fail("the entry \"" + e.name + "\" is made twice");
  return bank_.add(std::move(e), std::move(members));
}

const ClipRef* Library::clipOf(const std::string& name) const {
  auto it = clips_.find(name);
  return it == clips_.end() ? nullptr : &it->second;
}

void Library::exitTo(NamedEntry& e, const std::string& group, float speed, float phase, float relative) {
  AlTransition t;
  t.kind = 5;
  // The group takes over at the speed the root has at the clip's end.
  if (const ClipRef* c = clipOf(e.entry.name)) {
    const AlSegment& last = e.entry.segments.back();
    // Measures over the last 4 ticks before the blend out begins. With length 32 and blend 4 the
    // root is read at 24 and 28, and 20 units between them give a speed of 5. Entries with several
    // segments, or too short for this, keep the speed passed in.
    const float end = static_cast<float>(last.start + last.length - last.blend);
    if (end >= 4.0f && e.entry.segments.size() == 1) {
      float a[3], b[3], h;
      c->root(end - 4.0f, a, &h);
      c->root(end, b, &h);
      speed = std::hypot(b[0] - a[0], b[2] - a[2]) / 4.0f;
    }
  }
  t.speed = speed;
  t.phase = phase;
  t.relativeDirection = relative;
  const ClipRef* c = clipOf(e.entry.name);
  // The transition time is the clip's full length, blend included, unlike the point where the
  // speed is measured.
  t.time = static_cast<std::uint16_t>(c ? std::lround(c->length()) : 0);
  e.entry.transition = t;
  e.transitionTarget = group;
}

// startTime is a time in the clip that follows; the time at which this entry hands over is its own
// length, or 0 when it has no clip.
void Library::followBy(NamedEntry& e, const std::string& clip, int startTime) {
  AlTransition t;
  t.kind = 1;
  t.startTime = static_cast<std::uint16_t>(startTime);
  const ClipRef* c = clipOf(e.entry.name);
  t.time = static_cast<std::uint16_t>(c ? std::lround(c->length()) : 0);
  e.entry.transition = t;
  e.transitionTarget = clip;
}

// Replaces whatever default branch the entry had, while branchList fills it only when unset. The
// state given here therefore wins whichever of the two is called first.
void Library::enterFrom(NamedEntry& e, const std::string& group, float speed, float phase, float relative,
                        float turn, int blend, int time) {
  AlTransition t;
  t.kind = 5;
  t.time = static_cast<std::uint16_t>(time);
  t.speed = speed;
  t.phase = phase;
  t.relativeDirection = relative;
  t.turn = turn;
  t.extra = static_cast<std::uint16_t>(blend);
  e.entry.defaultBranch = bank_.branch(t, group);
}

// An entry keeps a count and the index of the first branch, so the branches of one list must lie
// in a row in the bank: add no others inside this loop. An empty list changes nothing.
void Library::branchList(NamedEntry& e, const std::vector<Branch>& branches) {
  if (branches.empty()) return;
  std::uint16_t first = 0;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    AlTransition t;
    t.kind = 1;
    t.time = static_cast<std::uint16_t>(branches[i].time);
    t.extra = static_cast<std::uint16_t>(branches[i].blend);
    t.turn = branches[i].turn;
    const std::uint16_t at = bank_.branch(t, branches[i].target);
    if (i == 0) first = at;
  }
  e.entry.branchLists.push_back({static_cast<std::uint16_t>(branches.size()), first});
  // 0xFFFF marks an entry with no default branch yet.
  if (e.entry.defaultBranch == 0xFFFF) e.entry.defaultBranch = first;
}

// Every member stores the first one's name as its group and the following one's as its next: for
// A, B, C the group is A, with A leading to B and B to C. A missing name ends the chain there,
// with the earlier members already changed.
void Library::link(const std::vector<Member>& members) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    NamedEntry* e = bank_.find(members[i].name);
    if (!e) {
      fail("a link names the missing entry \"" + members[i].name + "\"");
      return;
    }
    e->entry.placement.x = members[i].x;
    e->entry.placement.z = members[i].z;
    e->entry.placement.heading = members[i].heading;
    e->placementGroup = members[0].name;
    e->placementNext = i + 1 < members.size() ? members[i + 1].name : "";
  }
}

void Library::poseEvent(NamedEntry& e, const std::string& name, std::uint8_t channel, int start, int end) {
  AlPoseEvent ev;
  ev.name = name;
  ev.channel = channel;
  ev.word = static_cast<std::uint16_t>(start);
  ev.start = static_cast<std::uint16_t>(start);
  ev.end = static_cast<std::uint16_t>(end);
  e.entry.events.push_back(ev);
  // The bank holds face and hand poses under suffixed names, while the event stores the bare one.
  // Channel 2 means the face and any other value the hands.
  const std::string full = name + (channel == 2 ? "_face" : "_hands");
  for (const HandFacePose& p : poses_)
    if (p.name == full) return;
  fail("the pose event \"" + full + "\" of \"" + e.entry.name + "\" is not in the hand-and-face bank");
}

// Runs from the cheap checks to the writers and stops at the first failure. The set is written
// before the keeper tables, so after a false return the outputs may be partly filled and should
// not be used.
bool Library::finish(AnimationSetFiles* set, std::vector<std::uint8_t>* keeperTables, std::string* error) {
  if (!ok()) {
    *error = error_;
    return false;
  }
  if (members_.size() > 950) {
    *error = std::to_string(members_.size()) + " body animations, the pose engine holds 950";
    return false;
  }
  AlBank bank;
  if (!bank_.finish(&bank, error)) return false;
  if (!writeAnimationSet(poses_, members_, bank, set, error)) return false;
  return writeKeeperTables(keeper_, keeperTables, error);
}

// --- Building ---------------------------------------------------------------------------------

bool buildClipLibrary(Library* lib, std::string* error) {
  // Must stay first, because poseEvent looks its pose up at the moment an event is added.
  addHandFacePoses(*lib);
  addLocomotion(*lib);
  addStartsAndTurns(*lib);
  addStandsAndIdles(*lib);
  addDribbleTouches(*lib);
  addTraps(*lib);
  addKicks(*lib);
  addHeaders(*lib);
  addShielding(*lib);
  addTackles(*lib);
  addFallsAndReactions(*lib);
  addRestarts(*lib);
  addSetPieces(*lib);
  addSetPlayRoles(*lib);
  addKeepers(*lib);
  addOfficials(*lib);
  // finish is called here just to hand over the stored message: it returns on its first check,
  // before touching the two empty outputs.
  if (!lib->ok()) {
    std::vector<std::uint8_t> none;
    AnimationSetFiles set;
    return lib->finish(&set, &none, error);
  }
  return true;
}

// The library lives only for this call, so nothing that points into it may outlast the write.
bool buildClipLibrary(ClipLibraryFiles* out, std::string* error) {
  Library lib;
  if (!buildClipLibrary(&lib, error)) return false;
  return lib.finish(&out->set, &out->keeperTables, error);
}

}  // namespace tools::clips
