// The jostle opportunity test and the block into a planned first-time kick.
#include <cmath>

#include "actions/receive.h"
#include "actions/tackle.h"
#include "actions/tackle_clips.h"
#include "actions/tackle_geometry.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/playerhelpers.h"

using namespace tackle;

// Two ways lead to a yes. Out to 64 the owner needs has5, with the defender at least a sixth of a
// turn off the ball's side and facing the matching way; within 48 either property is enough. At
// distance 60 with relative 0.25 and facingDiff 0.05, has5 gives true and has4 alone gives false.
bool TACKLE_jostleOpportunity(float distance, float relative, float facingDiff, float sideDiff, bool has4,
                               bool has5) {
  if (distance < 64.0f && std::fabs(relative) >= 1.0f / 6.0f && has5 &&
      (signOf(facingDiff) == signOf(sideDiff) || std::fabs(facingDiff) < 0.125f))
    return true;
  return distance <= 48.0f && (has4 || has5);
}

bool TACKLE_canJostle(const PlayerRecord* defender, const PlayerRecord* owner) {
  if (!defender || !owner || !owner->actor) return false;
  const float* a = PLAYER_getPosition(defender);
  const float* o = PLAYER_getPosition(owner);
  // The angle at the owner between defender and ball: 0 when the defender stands on the ball's
  // side, half a turn when the owner is between them.
  const float relative = wrap(headingTo(o, a) - headingTo(o, g_ball.position));
  const Animation::Sequence* stand = owner->actor->GetStandSequence();
  const float ownerFacing = owner->actor->GetFacing();
  const float m = wrap((defender->actor ? defender->actor->GetFacing() : 0.0f) - ownerFacing);
  const float n = wrap(headingTo(a, o) - ownerFacing);
  // An owner without a stand sequence passes false for both properties, which refuses the jostle
  // at any distance.
  return TACKLE_jostleOpportunity(approxDistance(a, o), relative, m, n, stand && stand->FindProperty(4),
                                  stand && stand->FindProperty(5));
}

namespace {

// Where segments ab and cd cross in the ground plane.
bool crossing(const float a[3], const float b[3], const float c[3], const float d[3], float out[3]) {
  const float rx = b[0] - a[0], rz = b[2] - a[2], sx = d[0] - c[0], sz = d[2] - c[2];
  const float den = rx * sz - rz * sx;
  // Parallel segments count as not crossing, even when they overlap, and out keeps its old
  // content.
  if (den == 0.0f) return false;
  const float qx = c[0] - a[0], qz = c[2] - a[2];
  const float t = (qx * sz - qz * sx) / den, u = (qx * rz - qz * rx) / den;
  if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return false;
  out[0] = a[0] + t * rx;
  out[1] = 0.0f;
  out[2] = a[2] + t * rz;
  return true;
}

}  // namespace

// The defender is treated as a barrier 96 long to each side of him, square to his facing, and the
// kick as a line of 320. Where they cross picks the clip: under 40 from him the centre, further
// out a side. A crossing 60 away on the facing + 0.25 side gives the left clip.
const char* TACKLE_chooseBlockClip(const float at[3], float facing, const float ball[3], const float kickFrom[3],
                                   float kickHeading, std::int32_t kickKind) {
  if (groundDistance(at, ball) > 240.0f) return nullptr;
  // A defender who faces less than a quarter turn from the kick's own direction is not facing into
  // it.
  if (std::fabs(wrap(facing - kickHeading)) < 0.25f) return nullptr;
  if (std::fabs(wrap(headingTo(at, ball) - facing)) >= 0.25f) return nullptr;
  float to[3], left[3], right[3], hit[3];
  pointAlong(kickFrom, 320.0f, kickHeading, to);
  pointAlong(at, 96.0f, facing + 0.25f, left);
  pointAlong(at, 96.0f, facing - 0.25f, right);
  if (!crossing(kickFrom, to, left, right, hit)) return nullptr;
  const float dist = groundDistance(at, hit);
  if (dist < 40.0f)
    return kickKind == 1 || kickKind == 4 ? "DEFEND_BLOCK_CENTER_HIGH" : "DEFEND_BLOCK_CENTER_LOW";
  if (dist < 96.0f) return wrap(headingTo(at, hit) - facing) > 0.0f ? "DEFEND_BLOCK_LEFT" : "DEFEND_BLOCK_RIGHT";
  return nullptr;
}

bool TACKLE_tryBlock(PlayerRecord* defender) {
  PlayerRecord* owner = g_ball.owner;
  if (!defender || !defender->actor || !owner) return false;
  float kickHeading = 0.0f;
  std::int32_t kind = 0;
  if (!RECEIVE_isContactPending(owner, nullptr, &kickHeading, &kind)) return false;
  // The kick line starts where the pass on its way arrives.
  float from[3] = {g_ball.position[0], 0.0f, g_ball.position[2]};
  float arrival[3];
  if (RECEIVE_getPendingReceiver(nullptr, nullptr, arrival)) {
    from[0] = arrival[0];
    from[2] = arrival[2];
  }
  const float facing = defender->actor->GetFacing();
  // findClip accepts the null of a refused block, so a refusal returns before the defender's task
  // or clip has been touched.
  const Animation::Sequence* clip =
      findClip(TACKLE_chooseBlockClip(PLAYER_getPosition(defender), facing, g_ball.position, from, kickHeading, kind));
  if (!clip) return false;
  playClip(defender, clip, facing, defaultBlend(clip), false);
  PLAYER_endTask(defender);
  PLAYER_setTask(defender, TASK_HOLD, true, false, clipTicks(clip), 0);
  return true;
}
