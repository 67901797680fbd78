#include "actions/keeper_markers.h"

#include <initializer_list>

#include "anim/seq_bank.h"

namespace {

int firstMarker(const Animation::Sequence* clip, std::initializer_list<unsigned> ids, int none) {
  if (!clip) return none;
  for (unsigned id : ids)
    if (const Animation::SequenceProperty* p = clip->FindProperty(id)) return p->time;
  return none;
}

}  // namespace

int KEEPER_getReleaseFrame(const Animation::Sequence* clip) { return firstMarker(clip, {12u, 1u}, 0); }

int KEEPER_getDropFrame(const Animation::Sequence* clip) { return firstMarker(clip, {18u, 0u, 25u}, -1); }
