/*
 * Looks up event frames in animation clips by trying property ids in order of preference, and
 * turns a clip's kick record into a ball contact rotated to the player's heading.
 */
#include "actions/keeper_markers.h"

#include <initializer_list>

#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/kicks.h"

namespace {

int firstMarker(const Animation::Sequence* clip, std::initializer_list<unsigned> ids, int none) {
  if (!clip) return none;
  // The first id found wins, even if a later one marks an earlier frame.
  for (unsigned id : ids)
    if (const Animation::SequenceProperty* p = clip->FindProperty(id)) return p->time;
  return none;
}

}  // namespace

int KEEPER_getReleaseFrame(const Animation::Sequence* clip) { return firstMarker(clip, {12u, 1u}, 0); }

int KEEPER_getDropFrame(const Animation::Sequence* clip) { return firstMarker(clip, {18u, 0u, 25u}, -1); }

void KEEPER_kickRecordContact(const Animation::SequenceProperty* record, float c, float s, bool mirror,
                              BallContact* contact) {
  float* out[2] = {contact->normal, contact->surfaceVelocity};
  for (int v = 0; v < 2; ++v) {
    // The vectors lie 12 bytes apart: v = 0 reads bytes 12 to 20, v = 1 reads 24 to 32.
    float lx = record->F32At(12 + 12 * v);
    const float ly = record->F32At(16 + 12 * v), lz = record->F32At(20 + 12 * v);
    if (mirror) lx = -lx;
    out[v][0] = lx * c + lz * s;
    out[v][1] = ly;
    out[v][2] = lz * c - lx * s;
  }
  contact->speedScale = 1.0f;
  contact->bounciness = record->F32At(40);
  contact->friction = record->F32At(44);
  contact->targetHeading = BALL_NO_HEADING;
}
