/*
 * Turns what a body's mixer plays into a run of words, and such runs back into pose nodes. Writing
 * starts at WriteBodyState and goes down through the mixer and its clips, which append to one
 * shared cursor, so the order of the calls is the layout. Reading starts at BuildReplayPose, which
 * strips the look words and passes the mixer states to InterpolateState or BuildState; these
 * measure a state with ChildStateSize before reading its fields, and recurse through
 * BuildMixerStates. Pose nodes borrowed for blending go back to the playback object right after
 * use.
 */
#include "anim/seq_state.h"

#include <cmath>
#include <cstring>

#include "anim/actor_movegroup.h"
#include "anim/seq_handlelist.h"
#include "anim/seq_mixer.h"
#include "anim/seq_poseengine.h"
#include "anim/vexl_bytes.h"

namespace Animation {
namespace {

// Records are little-endian words, whatever the machine.
std::uint32_t word(const std::uint8_t* p) { return VexlAnim::bytes::u32(p); }
float fword(const std::uint8_t* p) { return VexlAnim::bytes::f32(p); }
void putWord(std::uint8_t* p, std::uint32_t v) { VexlAnim::bytes::putU32(p, v); }

// The entry type that a state's first word names (0 when none).
std::uint32_t handleType(std::uint32_t handle) {
  SequenceBankEntry* entry = nullptr;
  if (!SequenceBank::ResolveHandle(handle, &entry) || !entry) return 0;
  return entry->GetType();
}

struct ClipState {
  std::uint32_t handle;
  std::uint32_t mirror;
  float time;
  float heading;
  float parameter;
};

// A move-group record: {handle, speed, phase, heading, motion direction}.
struct MoveGroupState {
  std::uint32_t handle;
  float speed;
  float phase;
  float heading;
  float motionDirection;
};

MoveGroupState readMoveGroup(const StateRecord& s) {
  return {word(s.data), fword(s.data + 4), fword(s.data + 8), fword(s.data + 12), fword(s.data + 16)};
}

void buildMoveGroup(PoseNode* node, const MoveGroupState& m, const StateContext& ctx) {
  EvaluateMoveGroupState(m.handle, m.speed, m.phase, m.heading, m.motionDirection, node, ctx.caches, ctx.flags);
}

// The state has been measured by its entry type: only a blend set's 20 bytes hold a word at 16, so
// variant must be false for a plain sequence, whose parameter stays 0.
ClipState readClip(const StateRecord& s, bool variant) {
  ClipState c{word(s.data), word(s.data + 4), fword(s.data + 8), fword(s.data + 12), 0.0f};
  if (variant) c.parameter = fword(s.data + 16);
  return c;
}

void buildClip(PoseNode* node, const ClipState& c, std::uint32_t type, const StateContext& ctx) {
  SequenceBankEntry* entry = nullptr;
  // The casts below choose the class from type alone, so the entry must resolve and report that
  // same type; otherwise the node is left untouched.
  if (!SequenceBank::ResolveHandle(c.handle, &entry) || !entry || entry->GetType() != type) return;
  bool events = (ctx.flags & kEvaluatePoseEvents) != 0;
  if (type == kEntrySequence)
    static_cast<const Sequence*>(entry)->EvaluatePose(c.heading, c.mirror != 0, c.time, node, ctx.caches, events);
  else
    static_cast<const SequenceBlendSet*>(entry)->EvaluatePose(c.parameter, c.heading, c.mirror != 0, c.time, node,
                                                             ctx.caches, events);
}

// Builds one child state and, when there is a second, blends it in.
void buildMixerSide(PoseNode* node, const ParsedMixerState& m, const StateContext& ctx) {
  if (m.children == 0) return;
  BuildState(node, m.child[0], ctx);
  // Without a playback object, or when it has no node to lend, the first child alone is the
  // result.
  if (m.children < 2 || !ctx.playback) return;
  PoseNode* fresh = ctx.playback->TakePoseNode(node->owner);
  if (!fresh) return;
  BuildState(fresh, m.child[1], ctx);
  // The stored weight is the first child's share, so the second gets the rest: 0.75 stored blends
  // by 0.25.
  ctx.playback->BlendPoseNodes(node, fresh, 1.0f - m.weight);
  ctx.playback->ReleasePoseNode(fresh);
}

}  // namespace

// --- Writing ----------------------------------------------------------------------------------

void StateCursor::Word(std::uint32_t v) {
  // Overflow latches: once a word does not fit, later ones are dropped too, so no word is ever
  // written after a gap. The last test covers bytes beyond capacity, where the unsigned
  // subtraction wraps to a large number.
  if (overflow || capacity - bytes < 4 || bytes > capacity) {
    overflow = true;
    return;
  }
  putWord(data + bytes, v);
  bytes += 4;
}

void StateCursor::Float(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  Word(bits);
}

// Does nothing unless the whole word lies within what was written; it neither moves the write
// position nor sets overflow.
void StateCursor::Patch(std::uint32_t offset, std::uint32_t v) {
  if (offset <= bytes && bytes - offset >= 4) putWord(data + offset, v);
}

// The look words must come first: BuildReplayPose reads them at offsets 0 and 4 and takes the
// mixer's state from 8.
void WriteBodyState(MixerInstance* body, StateCursor* cursor) {
  cursor->Float(body->look[0]);
  cursor->Float(body->look[1]);
  body->WriteState(cursor);
}

// The size is known only once the children are out, so a zero holds its place until the patch at
// the end. A mixer with one plain sequence gives -1, 20, the clip's 16 bytes and -2: the 20 counts
// the clip and the closing word, 28 bytes in all.
void MixerInstance::WriteState(StateCursor* cursor) {
  cursor->Int(kStateMixer);
  std::uint32_t sizeAt = cursor->bytes;
  cursor->Word(0);
  if (current->instance) {
    current->instance->WriteState(cursor);
    // At a weight of 1 the other child would be blended in by 0, so it is left out and -2 closes
    // the state.
    if (other->instance && current->weight < 1.0f) {
      other->instance->WriteState(cursor);
      cursor->Float(current->weight);
    } else {
      cursor->Int(kStateNone);
    }
  } else {
    cursor->Int(kStateNone);
  }
  // After an overflow the state is cut short and its size stays 0, so the writer's caller has to
  // look at overflow before using the bytes.
  if (!cursor->overflow) cursor->Patch(sizeAt, cursor->bytes - sizeAt - 4);
}

// ChildStateSize and readClip depend on these four words and their order. The unnamed argument is
// the parameter, which a plain sequence does not store.
void Sequence::WriteStateValue(StateCursor* cursor, bool mirror, float time, float heading, float) const {
  cursor->Word(handle);
  cursor->Word(mirror ? 1u : 0u);
  cursor->Float(time);
  cursor->Float(heading);
}

void SequenceBlendSet::WriteStateValue(StateCursor* cursor, bool mirror, float time, float heading,
                                       float parameter) const {
  cursor->Word(handle);
  cursor->Word(mirror ? 1u : 0u);
  cursor->Float(time);
  cursor->Float(heading);
  cursor->Float(parameter);
}

void ClipInstance::WriteState(StateCursor* cursor) {
  sequence->WriteStateValue(cursor, mirror, time, startHeading - startTurn, 0.0f);
}

void ClipVariantInstance::WriteState(StateCursor* cursor) {
  set->WriteStateValue(cursor, mirror, time, startHeading - startTurn, parameter);
}

// --- Reading ----------------------------------------------------------------------------------

std::uint32_t ChildStateSize(const std::uint8_t* data, std::uint32_t size) {
  if (!data || size < 4) return 0;
  auto first = static_cast<std::int32_t>(word(data));
  if (first == kStateNone) return 4;
  if (first == kStateMixer) {
    if (size < 8) return 0;
    std::uint32_t body = word(data + 4);
    // Compared with size - 8, not by adding 8 to body first, because a huge count would wrap past
    // 32 bits. Only the extent is checked here; the children are measured when ParseMixerState
    // walks them.
    return body <= size - 8 ? body + 8 : 0;
  }
  std::uint32_t need = 0;
  switch (handleType(static_cast<std::uint32_t>(first))) {
    case kEntrySequence: need = 16; break;
    case kEntryBlendSet: need = 20; break;
    case kEntryMoveGroup: need = 20; break;
    default: return 0;
  }
  return need <= size ? need : 0;
}

bool ParseMixerState(const StateRecord& state, ParsedMixerState* out) {
  *out = ParsedMixerState();
  std::uint32_t total = ChildStateSize(state.data, state.size);
  if (total < 8 || static_cast<std::int32_t>(word(state.data)) != kStateMixer) return false;
  const std::uint8_t* p = state.data + 8;
  std::uint32_t left = total - 8;
  for (int i = 0; i < 2; ++i) {
    // Running out of bytes before the first child makes the state unreadable; after it, that
    // counts as having no second child, just as -2 does.
    if (left < 4) return i > 0;
    if (static_cast<std::int32_t>(word(p)) == kStateNone) return true;
    std::uint32_t n = ChildStateSize(p, left);
    if (n == 0) return false;
    out->child[i] = {p, n};
    out->children = i + 1;
    p += n;
    left -= n;
    if (i == 1) {
      // On this failure out already lists both children, so callers must go by the returned value
      // and not by out.
      if (left < 4) return false;
      out->weight = fword(p);
    }
  }
  return true;
}

// Decides whether two children can be interpolated instead of cross-blended: the same handle and,
// for clips, the same mirror word, which has no halfway value. Two mixers match whatever they
// hold, since BuildMixerStates compares their children one level down. Two empty states do not
// match.
bool SameStateShape(const StateRecord& a, const StateRecord& b) {
  if (a.size < 4 || b.size < 4) return false;
  std::uint32_t fa = word(a.data), fb = word(b.data);
  if (fa != fb || static_cast<std::int32_t>(fa) == kStateNone) return false;
  if (static_cast<std::int32_t>(fa) == kStateMixer) return true;
  std::uint32_t type = handleType(fa);
  if ((type == kEntrySequence || type == kEntryBlendSet) && a.size >= 8 && b.size >= 8)
    return word(a.data + 4) == word(b.data + 4);
  return true;
}

// --- Building --------------------------------------------------------------------------------

void BuildState(PoseNode* node, const StateRecord& state, const StateContext& ctx) {
  if (!node || ChildStateSize(state.data, state.size) == 0) return;
  auto first = static_cast<std::int32_t>(word(state.data));
  if (first == kStateMixer) {
    ParsedMixerState parsed;
    if (ParseMixerState(state, &parsed)) BuildMixerStates(node, parsed, nullptr, 0.0f, ctx);
    return;
  }
  if (first == kStateNone) return;
  std::uint32_t type = handleType(static_cast<std::uint32_t>(first));
  if (type == kEntrySequence || type == kEntryBlendSet)
    buildClip(node, readClip(state, type == kEntryBlendSet), type, ctx);
  else if (type == kEntryMoveGroup)
    buildMoveGroup(node, readMoveGroup(state), ctx);
}

void InterpolateState(PoseNode* node, const StateRecord& a, const StateRecord& b, float x, const StateContext& ctx) {
  if (!node || ChildStateSize(a.data, a.size) == 0) return;
  // With different first words there are no common fields to interpolate, so A is built unchanged,
  // whatever x is.
  if (ChildStateSize(b.data, b.size) == 0 || word(a.data) != word(b.data)) {
    BuildState(node, a, ctx);
    return;
  }
  auto first = static_cast<std::int32_t>(word(a.data));
  if (first == kStateMixer) {
    ParsedMixerState sa, sb;
    if (!ParseMixerState(a, &sa)) return;
    if (ParseMixerState(b, &sb))
      BuildMixerStates(node, sa, &sb, x, ctx);
    else
      BuildMixerStates(node, sa, nullptr, 0.0f, ctx);
    return;
  }
  std::uint32_t type = handleType(static_cast<std::uint32_t>(first));
  if (type == kEntryMoveGroup) {
    // The speed linearly, the phase and the two headings the short way round.
    const MoveGroupState ma = readMoveGroup(a), mb = readMoveGroup(b);
    MoveGroupState m = ma;
    m.speed = ma.speed + x * (mb.speed - ma.speed);
    m.phase = WrapAngle(ma.phase + x * WrapAngle(mb.phase - ma.phase));
    m.heading = WrapAngle(ma.heading + x * WrapAngle(mb.heading - ma.heading));
    m.motionDirection = WrapAngle(ma.motionDirection + x * WrapAngle(mb.motionDirection - ma.motionDirection));
    buildMoveGroup(node, m, ctx);
    return;
  }
  if (type != kEntrySequence && type != kEntryBlendSet) return;
  bool variant = type == kEntryBlendSet;
  ClipState ca = readClip(a, variant), cb = readClip(b, variant);
  SequenceBankEntry* entry = nullptr;
  SequenceBank::ResolveHandle(ca.handle, &entry);
  // A blend set takes its loop length from its first sequence.
  const Sequence* timeline = variant ? static_cast<const SequenceBlendSet*>(entry)->first
                                     : static_cast<const Sequence*>(entry);
  ClipState c = ca;
  if (ca.time > cb.time && timeline) {
    // The clip looped between the records: forward through its end.
    float length = timeline->GetEndTime();
    // With length 30, A at 28, B at 2 and x 0.75, t is 28 + 0.75 * 4 = 31, which wraps to 1.
    float t = ca.time + x * (length + cb.time - ca.time);
    c.time = length > 0.0f ? std::fmod(t, length) : t;
  } else {
    c.time = ca.time + x * (cb.time - ca.time);
  }
  c.heading = WrapAngle(ca.heading + x * WrapAngle(cb.heading - ca.heading));
  c.parameter = ca.parameter + x * (cb.parameter - ca.parameter);
  buildClip(node, c, type, ctx);
}

void BuildMixerStates(PoseNode* node, const ParsedMixerState& s, const ParsedMixerState* t, float x,
                      const StateContext& ctx) {
  // Matching children are interpolated field by field, so their clips keep moving between the
  // records. Anything else, x of 1 or more included, falls through to building each side whole and
  // blending the two poses.
  if (x < 1.0f && t && s.children > 0 && t->children > 0 && SameStateShape(s.child[0], t->child[0])) {
    if (s.children == 1 && t->children == 1) {
      InterpolateState(node, s.child[0], t->child[0], x, ctx);
      return;
    }
    if (s.children == 2 && t->children == 2 && SameStateShape(s.child[1], t->child[1]) && ctx.playback) {
      InterpolateState(node, s.child[0], t->child[0], x, ctx);
      PoseNode* fresh = ctx.playback->TakePoseNode(node->owner);
      if (!fresh) return;
      InterpolateState(fresh, s.child[1], t->child[1], x, ctx);
      // Weights 0.75 and 0.25 at x 0.5 give the first child 0.5, so the second is blended in by
      // 0.5.
      ctx.playback->BlendPoseNodes(node, fresh, 1.0f - (s.weight + x * (t->weight - s.weight)));
      ctx.playback->ReleasePoseNode(fresh);
      return;
    }
  }
  buildMixerSide(node, s, ctx);
  // Without a second state the node already holds the whole result; otherwise x is the second
  // side's share of the blend.
  if (!t || !ctx.playback) return;
  PoseNode* fresh = ctx.playback->TakePoseNode(node->owner);
  if (!fresh) return;
  buildMixerSide(fresh, *t, ctx);
  ctx.playback->BlendPoseNodes(node, fresh, x);
  ctx.playback->ReleasePoseNode(fresh);
}

void BuildReplayPose(PoseBuffer* buffer, const StateRecord& a, const StateRecord* b, float fraction,
                     AnimHandleCache* caches, AnimPlaybackInterface* playback, std::uint32_t flags, float threshold) {
  if (!buffer || !playback || a.size < 8) return;
  PoseNode* node = playback->TakePoseNode(nullptr);
  if (!node) return;
  bool haveB = b && b->size >= 8;
  float yaw = fword(a.data), pitch = fword(a.data + 4);
  if (haveB) {
    yaw += fraction * (fword(b->data) - yaw);
    pitch += fraction * (fword(b->data + 4) - pitch);
  }
  StateContext ctx{caches, playback, flags};
  StateRecord bodyA{a.data + 8, a.size - 8};
  if (fraction < 1.0f && haveB) {
    InterpolateState(node, bodyA, StateRecord{b->data + 8, b->size - 8}, fraction, ctx);
  } else {
    // At 1 or beyond B is built directly, because InterpolateState falls back to A when the first
    // words differ.
    BuildState(node, haveB ? StateRecord{b->data + 8, b->size - 8} : bodyA, ctx);
  }
  playback->EvaluatePoseNode(node, buffer, (flags & kEvaluatePoseEvents) != 0, threshold);
  playback->ReleasePoseNode(node);
  // The look acts on the finished buffer, so it has to follow EvaluatePoseNode.
  playback->ApplyLook(buffer, yaw, pitch);
}

}  // namespace Animation
