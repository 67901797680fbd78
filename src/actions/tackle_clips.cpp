/*
 * Looks up clips, reads the numbers stored in their properties and branches, and plays them on a
 * player's actor. Lookups by name, branch or link give null unless the entry found is a sequence,
 * and the helpers that take a clip accept that null, so a failed lookup can be passed straight on.
 * The property readers report absence through their result and leave the outputs alone. Nothing is
 * kept here between calls.
 */
#include "actions/tackle_clips.h"

#include <cmath>

#include "anim/actor.h"
#include "anim/seq_instance.h"
#include "anim/seq_setup.h"

namespace tackle {

const Animation::Sequence* findClip(const char* name) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  Animation::SequenceBankEntry* e = bank && name ? bank->FindByName(name) : nullptr;
  return e && e->GetType() == Animation::kEntrySequence ? static_cast<const Animation::Sequence*>(e) : nullptr;
}

// Rounds to the nearest tick, so an end time of 23.6 gives 24; a missing clip lasts 0 ticks.
std::int32_t clipTicks(const Animation::Sequence* clip) {
  return clip ? static_cast<std::int32_t>(std::lround(clip->GetEndTime())) : 0;
}

float defaultBlend(const Animation::SequenceBankEntry* clip) {
  const Animation::TransitionRecord* b = clip ? clip->GetDefaultBranch() : nullptr;
  return b ? static_cast<float>(b->extra) : 8.0f;
}

// The branch's target is looked up in the owner's bank, so the record must come from that same
// owner.
const Animation::Sequence* branchClip(const Animation::SequenceBankEntry* owner, const Animation::TransitionRecord* b) {
  if (!owner || !owner->bank || !b) return nullptr;
  Animation::SequenceBankEntry* e = owner->bank->Entry(b->target);
  return e && e->GetType() == Animation::kEntrySequence ? static_cast<const Animation::Sequence*>(e) : nullptr;
}

const Animation::Sequence* linkedClip(const Animation::SequenceBankEntry* clip, std::uint32_t n) {
  if (!clip || !clip->bank) return nullptr;
  const std::uint32_t handle = clip->bank->GetLinkedEntry(clip, n);
  if (handle == Animation::kNoEntry) return nullptr;
  Animation::SequenceBankEntry* e = nullptr;
  if (!Animation::SequenceBank::ResolveHandle(handle, &e) || !e || e->GetType() != Animation::kEntrySequence)
    return nullptr;
  return static_cast<const Animation::Sequence*>(e);
}

void playClip(PlayerRecord* player, const Animation::Sequence* clip, float heading, float blend, bool mirror) {
  if (!player || !player->actor || !clip) return;
  player->actor->PlayClip(clip, Animation::WrapAngle(heading), 1.0f, 0.0f, blend, mirror, nullptr, 0, 0);
}

bool playsCategory(const PlayerRecord* player, int category) {
  const Animation::KOVAActor* a = player ? player->actor : nullptr;
  if (!a || !a->root || a->root->GetType() != Animation::kInstanceClip) return false;
  const Animation::SequenceBankEntry* e = a->root->GetSequence();
  return e && e->category == category;
}

Animation::SequenceInstance* exitStepInstance(const Animation::Sequence* clip, bool mirror) {
  const Animation::TransitionObject* o = clip ? clip->GetTransition() : nullptr;
  if (!o || o->Kind() != 5) return nullptr;
  // Works on a copy, because the mirrored changes below must not reach the transition stored with
  // the clip.
  Animation::MoveGroupInstanceData step = *static_cast<const Animation::MoveGroupInstanceData*>(o);
  if (mirror) {
    step.phase = Animation::WrapPhase(step.phase + 0.5f);
    step.relativeDirection = -step.relativeDirection;
  }
  Animation::SequenceInstance* instance = nullptr;
  // The caller gives the reference back with Release once the step has been handed on.
  step.CreateInstance(&instance);
  return instance;
}

// On failure the outputs keep their values, so callers set defaults first. Any output pointer may
// be null.
bool contactOf(const Animation::Sequence* clip, float* time, float* angle, float* reach) {
  const Animation::SequenceProperty* p = clip ? clip->FindProperty(27) : nullptr;
  if (!p) return false;
  if (time) *time = static_cast<float>(p->time);
  if (angle) *angle = p->F32At(4);
  if (reach) *reach = static_cast<float>(p->U16At(8));
  return true;
}

// The end is an offset in ticks from the clip's start; callers add the current tick themselves.
bool descriptorOf(const Animation::Sequence* clip, std::int32_t* end, float* heading, float* distance) {
  const Animation::SequenceProperty* p = clip ? clip->FindProperty(28) : nullptr;
  if (!p) return false;
  if (end) *end = static_cast<std::int32_t>(p->U32At(8));
  if (heading) *heading = p->F32At(12);
  if (distance) *distance = static_cast<float>(p->U16At(16));
  return true;
}

}  // namespace tackle
