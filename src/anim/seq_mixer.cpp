/*
 * Plays sequences over time: clips move and turn a figure, and the mixer cross-fades from one
 * instance to another. A clip needs Start before Advance; each Advance then turns a time span into
 * displacement and turn, and GetNext builds the successor once the clip has ended. The mixer keeps
 * two slots whose roles are swapped by pointer, advances both during a fade and takes its own
 * position and heading from the current one. Instances handed out carry a reference for the
 * receiver, and a null one means that none could be made.
 */
#include "anim/seq_mixer.h"

#include <cmath>

#include "anim/seq_poseengine.h"
#include "platform/mathutil.h"

namespace Animation {
namespace {

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Headings are in turns: 0 moves along +z and 0.25 along +x. The height is left alone.
void moveAlong(float position[3], float distance, float heading) {
  float sine, cosine;
  MATH_sinCosRev(heading, &sine, &cosine);
  position[0] += distance * sine;
  position[2] += distance * cosine;
}

// The one-tick window over which a clip measures its starting motion.
void startWindow(float start, float end, float* w0, float* w1) {
  // The window looks back one tick where it can. A start of 0.5 uses 0.5 to 1.5, a start of 5 uses
  // 4 to 5, and a start of 25 in a clip ending at 20 uses 19 to 20.
  if (start < 1.0f) {
    *w0 = start;
    *w1 = start + 1.0f;
  } else if (start <= end) {
    *w0 = start - 1.0f;
    *w1 = start;
  } else {
    *w0 = end - 1.0f;
    *w1 = end;
  }
}

}  // namespace

// --- Transitions -------------------------------------------------------------------------------

void ClipTransition::CreateInstance(SequenceInstance** out) const {
  *out = nullptr;
  if (!bank) return;
  const Sequence* s = bank->GetSequence(target);
  // A target the bank does not have falls back to its sequence 0.
  if (!s) s = bank->GetSequence(0);
  if (!s) return;
  ClipInstance* clip = NewInstance<ClipInstance>(s, 1.0f, startTime, false);
  if (clip) clip->AddRef();
  *out = clip;
}

// --- Mixer -----------------------------------------------------------------------------------

MixerInstance::MixerInstance(AnimPlaybackInterface* pb) : playback(pb), current(&slotA), other(&slotB) {}

MixerInstance::~MixerInstance() {
  empty(&slotA);
  empty(&slotB);
}

void MixerInstance::empty(Slot* slot) {
  // The slot is cleared before the release, so a destructor that runs here no longer finds the
  // instance in it.
  SequenceInstance* old = slot->instance;
  slot->instance = nullptr;
  slot->weight = 0.0f;
  slot->elapsed = 0.0f;
  SequenceInstance::Release(old);
}

// Places the mixer only; the instances in its slots are not restarted.
void MixerInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  heading = h;
  startHeading = 0.0f;
}

void MixerInstance::BlendTo(SequenceInstance* instance, float h, float duration) {
  startHeading = h;
  heading = h;
  // The more visible instance becomes the one that fades out. In a 10-tick blend interrupted at
  // tick 6 the current one, at 0.6, takes that role; at tick 4 it has only 0.4, so it is dropped
  // and the older one goes on fading.
  if (current->weight >= 0.5f) {
    Slot* s = current;
    current = other;
    other = s;
  }
  empty(current);
  current->elapsed = 0.0f;
  current->duration = duration;
  SequenceInstance::Assign(&current->instance, instance);
  if (instance) instance->Start(position, h);
  // Without a duration or anything to fade from, the new instance shows in full at once. Otherwise
  // its weight starts at 0 and grows in Advance.
  if (duration <= 0.0f || !other->instance) {
    current->weight = 1.0f;
    current->duration = 0.0f;
  } else {
    current->weight = clamp01(current->elapsed / duration);
  }
  if (current->weight >= 1.0f) empty(other);
}

// Unlike BlendTo, this leaves the weights and the other slot as they are.
void MixerInstance::SetCurrent(SequenceInstance* instance) {
  SequenceInstance::Assign(&current->instance, instance);
  if (instance) instance->Start(position, heading);
}

SequenceInstance* MixerInstance::GetDominantChild() const {
  // At exactly 0.5 the current instance wins. The caller owns the reference taken below and has to
  // release it.
  SequenceInstance* child = current->weight < 0.5f && other->instance ? other->instance : current->instance;
  if (child) child->AddRef();
  return child;
}

void MixerInstance::Advance(float dt) {
  if (current->instance) current->instance->Advance(dt);
  current->elapsed += dt;
  // The weight grows linearly with elapsed time: 3 ticks into a 12-tick blend it is 0.25. A
  // duration of 0 leaves the weight unchanged.
  if (current->duration > 0.0f) current->weight = clamp01(current->elapsed / current->duration);
  if (current->weight < 1.0f) {
    if (other->instance) {
      other->instance->Advance(dt);
      other->elapsed += dt;
    }
  } else if (other->instance) {
    // The fade is complete, so the outgoing instance is released without a further advance.
    empty(other);
  }
  // The body follows the current instance alone, even early in a fade while the outgoing pose
  // still dominates.
  if (current->instance) {
    const float* p = current->instance->GetPosition();
    position[0] = p[0];
    position[1] = p[1];
    position[2] = p[2];
    heading = current->instance->GetHeading();
  }
}

void MixerInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  if (!current->instance) return;
  current->instance->Evaluate(node, caches, flags);
  if (current->weight >= 1.0f || !other->instance) return;
  // The outgoing pose needs a tree of its own before the two can be blended. If no node can be
  // had, only the current instance is shown.
  PoseNode* fresh = playback ? playback->TakePoseNode(node ? node->owner : nullptr) : nullptr;
  if (!fresh) return;
  other->instance->Evaluate(fresh, caches, flags);
  // The factor is the outgoing instance's share: with a current weight of 0.25 it is 0.75.
  playback->BlendPoseNodes(node, fresh, 1.0f - current->weight);
  playback->ReleasePoseNode(fresh);
}

const SequenceBankEntry* MixerInstance::GetSequence() const {
  return current->instance ? current->instance->GetSequence() : nullptr;
}
float MixerInstance::GetSpeed() const { return current->instance ? current->instance->GetSpeed() : 0.0f; }
float MixerInstance::GetMoveDirection() const {
  return current->instance ? current->instance->GetMoveDirection() : 0.0f;
}
float MixerInstance::GetTime() const { return current->instance ? current->instance->GetTime() : 0.0f; }
std::uint32_t MixerInstance::GetSequenceId() const {
  return current->instance ? current->instance->GetSequenceId() : 0xFFFFFFFFu;
}

// The longer of the two counts, and an empty slot counts as 0.
float MixerInstance::GetTimeRemaining() const {
  float a = current->instance ? current->instance->GetTimeRemaining() : 0.0f;
  float b = other->instance ? other->instance->GetTimeRemaining() : 0.0f;
  return a > b ? a : b;
}

void MixerInstance::SetPosition(const float p[3]) {
  if (current->instance) current->instance->SetPosition(p);
  SequenceInstance::SetPosition(p);
}

void MixerInstance::SetHeading(float h) {
  if (current->instance && other->instance) {
    float relative = WrapAngle(other->instance->GetHeading() - current->instance->GetHeading());
    current->instance->SetHeading(h);
    other->instance->SetHeading(h + relative);
  }
  heading = h;
}

bool MixerInstance::IsFromBank(const SequenceBank* bank) const {
  if (current->instance && !current->instance->IsFromBank(bank)) return false;
  // The outgoing instance matters only while it is still visible. A mixer with no instances
  // returns true for any bank.
  if (current->weight < 1.0f && other->instance && !other->instance->IsFromBank(bank)) return false;
  return true;
}

// --- Clip --------------------------------------------------------------------------------------

ClipInstance::ClipInstance(const Sequence* s, float r, float start, bool m)
    : rate(r), mirror(m), sequence(s), time(start) {
  // Limits the start to the sequence: a start of 30 in one ending at 24 becomes 24. Start later
  // sets time to this limited value.
  float end = s->GetEndTime();
  startTime = start < 0.0f ? 0.0f : (start > end ? end : start);
}

void ClipInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  heading = h;
  startHeading = h;
  time = startTime;
  accumulatedTurn = 0.0f;
  // The turn the sequence makes before its start time. Evaluate subtracts it, so a clip entered
  // midway begins at the requested heading.
  startTurn = sequence->GetTurnBetween(0.0f, startTime, mirror);
  float w0, w1, distance, dir;
  startWindow(startTime, sequence->GetEndTime(), &w0, &w1);
  // Measures one tick of motion, so speed and direction have values before the first Advance.
  sequence->GetDisplacement(w0, w1, w0, mirror, &distance, &dir);
  speed = distance;
  direction = WrapAngle(dir + h);
}

void ClipInstance::Advance(float dt) {
  float t0 = time;
  float t1 = t0 + dt * rate;
  time = t1;
  float distance, dir;
  sequence->GetDisplacement(t0, t1, t0, mirror, &distance, &dir);
  // A step of 0 keeps the last speed and direction, as there is nothing to divide by.
  if (dt > 0.0f) {
    speed = distance / dt;
    direction = dir + heading;
  }
  // The move uses the heading from before this step's turn, so the heading has to be updated after
  // it.
  moveAlong(position, distance, dir + heading);
  accumulatedTurn += sequence->GetTurnBetween(t0, t1, mirror);
  // Rebuilt from the start heading and the whole turn so far, which is why SetHeading adjusts the
  // start heading too.
  heading = accumulatedTurn + startHeading;
}

void ClipInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  sequence->EvaluatePose(WrapAngle(startHeading - startTurn), mirror, time, node, caches,
                         (flags & kEvaluatePoseEvents) != 0);
}

// The successor keeps this clip's rate and mirroring when the target sequence is known; otherwise
// the transition object builds it. Without a transition the same sequence starts again from 0, so
// the clip loops.
void ClipInstance::GetNext(SequenceInstance** out) {
  *out = nullptr;
  if (TransitionObject* object = sequence->GetTransition()) {
    if (const Sequence* target = sequence->GetTargetSequence()) {
      ClipInstance* clip = NewInstance<ClipInstance>(target, rate, sequence->GetTransitionStartTime(), mirror);
      if (clip) clip->AddRef();
      *out = clip;
    } else {
      object->CreateInstance(out);
    }
    return;
  }
  ClipInstance* clip = NewInstance<ClipInstance>(sequence, rate, 0.0f, mirror);
  if (clip) clip->AddRef();
  *out = clip;
}

float ClipInstance::GetBlendOutTime() const {
  // Reads the last segment, so the sequence must have at least one.
  return static_cast<float>(sequence->segments[sequence->segmentCount - 1].blend);
}

float ClipInstance::GetTimeRemaining() const {
  if (rate == 0.0f) return kNeverEnds;
  // Dividing by the rate converts clip time into the caller's time: 4 ticks left at rate 2 last 2.
  // The result goes negative once the clip has run past its end, and CheckRootEnd treats that as
  // 0.
  return (sequence->GetEndTime() - time) / rate;
}

void ClipInstance::SetHeading(float h) {
  heading = h;
  // Takes out the turn already made, so the next Advance continues from the new heading. With 0.1
  // turned so far, setting 0.5 stores 0.4, and a further turn of 0.02 gives 0.52.
  startHeading = h - accumulatedTurn;
}

// --- Clip variant --------------------------------------------------------------------------------

ClipVariantInstance::ClipVariantInstance(const SequenceBlendSet* s, float p, float r, float start, bool m)
    : rate(r), mirror(m), set(s), time(start), parameter(p) {
  // The set's first sequence supplies the end time for the whole variant. Without one the end is
  // 0, and so is the start.
  float end = s->first ? s->first->GetEndTime() : 0.0f;
  startTime = start < 0.0f ? 0.0f : (start > end ? end : start);
}

void ClipVariantInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  heading = h;
  startHeading = h;
  time = startTime;
  accumulatedTurn = 0.0f;
  startTurn = set->GetTurnBetween(parameter, 0.0f, startTime, mirror);
  float distance, dir;
  // The starting speed is measured over the first tick of the set, whatever the start time is.
  set->GetDisplacement(parameter, 0.0f, 1.0f, mirror, &distance, &dir);
  speed = distance;
  direction = WrapAngle(dir + h);
}

void ClipVariantInstance::Advance(float dt) {
  float t0 = time;
  float t1 = t0 + dt * rate;
  time = t1;
  float distance, dir;
  set->GetDisplacement(parameter, t0, t1, mirror, &distance, &dir);
  if (dt > 0.0f) {
    speed = distance / dt;
    direction = dir + heading;
  }
  // As in the plain clip, the move uses the old heading and the turn is added afterwards.
  moveAlong(position, distance, dir + heading);
  accumulatedTurn += set->GetTurnBetween(parameter, t0, t1, mirror);
  heading = accumulatedTurn + startHeading;
}

void ClipVariantInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  set->EvaluatePose(parameter, WrapAngle(startHeading - startTurn), mirror, time, node, caches,
                    (flags & kEvaluatePoseEvents) != 0);
}

void ClipVariantInstance::GetNext(SequenceInstance** out) {
  *out = nullptr;
  if (TransitionObject* object = set->GetTransition()) {
    // A known target is played as a plain clip, so the blend parameter ends with this variant.
    // Without a transition the variant repeats from 0 with the same parameter.
    if (const Sequence* target = set->first ? set->first->GetTargetSequence() : nullptr) {
      float start = set->first->GetTransitionStartTime();
      ClipInstance* clip = NewInstance<ClipInstance>(target, rate, start, mirror);
      if (clip) clip->AddRef();
      *out = clip;
    } else {
      object->CreateInstance(out);
    }
    return;
  }
  ClipVariantInstance* variant = NewInstance<ClipVariantInstance>(set, parameter, rate, 0.0f, mirror);
  if (variant) variant->AddRef();
  *out = variant;
}

float ClipVariantInstance::GetBlendOutTime() const {
  return set->first ? static_cast<float>(set->first->segments[set->first->segmentCount - 1].blend) : 0.0f;
}

float ClipVariantInstance::GetLeadTime() const { return set->first ? set->first->EndTurn() : 0.0f; }

float ClipVariantInstance::GetTimeRemaining() const {
  if (rate == 0.0f) return kNeverEnds;
  // A set without a first sequence has an end of 0, so at a positive rate it is over as soon as it
  // starts.
  float end = set->first ? set->first->GetEndTime() : 0.0f;
  return (end - time) / rate;
}

void ClipVariantInstance::SetHeading(float h) {
  heading = h;
  startHeading = h - accumulatedTurn;
}

}  // namespace Animation
