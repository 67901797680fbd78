// The jostle opportunity test and the block into a planned first-time kick.
#include <cmath>

#include "actions/standin_receive_for_tackle.h"
#include "actions/tackle.h"
#include "actions/tackle_clips.h"
#include "actions/tackle_geometry.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/playerhelpers.h"

using namespace tackle;

bool TACKLE_canJostle(const PlayerRecord* defender, const PlayerRecord* owner) {
  if (!defender || !owner) return false;
  const float* a = PLAYER_getPosition(defender);
  const float* o = PLAYER_getPosition(owner);
  const float d = approxDistance(a, o);
  const float r = wrap(headingTo(o, a) - headingTo(o, g_ball.position));
  const Animation::Sequence* stand = owner->actor ? owner->actor->GetStandSequence() : nullptr;
  const bool p4 = stand && stand->FindProperty(4);
  const bool p5 = stand && stand->FindProperty(5);
  if (d < 64.0f && std::fabs(r) >= 1.0f / 6.0f && p5) {
    const float ownerFacing = owner->actor->GetFacing();
    const float m = wrap((defender->actor ? defender->actor->GetFacing() : 0.0f) - ownerFacing);
    const float n = wrap(headingTo(a, o) - ownerFacing);
    if (signOf(m) == signOf(n) || std::fabs(m) < 0.125f) return true;
  }
  return d <= 48.0f && (p4 || p5);
}

namespace {

// Where segments ab and cd cross in the ground plane.
bool crossing(const float a[3], const float b[3], const float c[3], const float d[3], float out[3]) {
  const float rx = b[0] - a[0], rz = b[2] - a[2], sx = d[0] - c[0], sz = d[2] - c[2];
  const float den = rx * sz - rz * sx;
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

bool TACKLE_tryBlock(PlayerRecord* defender) {
  PlayerRecord* owner = g_ball.owner;
  if (!defender || !defender->actor || !owner) return false;
  float kickHeading = 0.0f;
  std::int32_t kind = 0;
  if (!RECEIVE_isContactPending(owner, nullptr, &kickHeading, &kind)) return false;
  const float* at = PLAYER_getPosition(defender);
  const float facing = defender->actor->GetFacing();
  if (groundDistance(at, g_ball.position) > 240.0f) return false;
  if (std::fabs(wrap(facing - kickHeading)) < 0.25f) return false;
  if (std::fabs(wrap(PLAYER_getHeadingToBall(defender) - facing)) >= 0.25f) return false;
  float from[3] = {g_ball.position[0], 0.0f, g_ball.position[2]};
  float arrival[3];
  if (RECEIVE_getPendingReceiver(nullptr, nullptr, arrival)) {
    from[0] = arrival[0];
    from[2] = arrival[2];
  }
  float to[3], left[3], right[3], hit[3];
  pointAlong(from, 320.0f, kickHeading, to);
  pointAlong(at, 96.0f, facing + 0.25f, left);
  pointAlong(at, 96.0f, facing - 0.25f, right);
  if (!crossing(from, to, left, right, hit)) return false;
  const float dist = groundDistance(at, hit);
  const float side = wrap(headingTo(at, hit) - facing);
  const char* name = nullptr;
  if (dist < 40.0f)
    name = kind == 1 || kind == 4 ? "DEFEND_BLOCK_CENTER_HIGH" : "DEFEND_BLOCK_CENTER_LOW";
  else if (dist < 96.0f)
    name = side > 0.0f ? "DEFEND_BLOCK_LEFT" : "DEFEND_BLOCK_RIGHT";
  else
    return false;
  const Animation::Sequence* clip = findClip(name);
  if (!clip) return false;
  playClip(defender, clip, facing, defaultBlend(clip), false);
  PLAYER_endTask(defender);
  PLAYER_setTask(defender, TASK_HOLD, true, false, clipTicks(clip), 0);
  return true;
}
