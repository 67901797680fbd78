// Small helpers the receiving task's files share (not for other callers).
#pragma once

#include <cmath>
#include <cstdint>

#include "actions/receive.h"
#include "anim/actor.h"
#include "anim/seq_mixer.h"
#include "anim/actor_tables.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/records.h"

namespace receive {

constexpr float kTwoPi = 6.28318530718f;
constexpr std::int32_t kPhaseDeadBall = 8;
constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::uint32_t kWithdrawn = 0xff000000u;

inline std::int32_t now() { return g_clock.frameCounter; }
inline float wrap(float h) { return Animation::WrapAngle(h); }
inline float headingOf(float dx, float dz) { return std::atan2(dx, dz) / kTwoPi; }
inline float headingFrom(const float a[3], const float b[3]) { return headingOf(b[0] - a[0], b[2] - a[2]); }
inline float distXZ(const float a[3], const float b[3]) { return std::hypot(b[0] - a[0], b[2] - a[2]); }
// The point d along heading h from p (height kept).
inline void along(const float p[3], float h, float d, float out[3]) {
  const float x = p[0] + d * std::sin(kTwoPi * h), z = p[2] + d * std::cos(kTwoPi * h);
  out[0] = x;
  out[1] = p[1];
  out[2] = z;
}
inline const float* body(const PlayerRecord* p) { return PLAYER_getPosition(p); }
inline float facing(const PlayerRecord* p) { return p->actor ? p->actor->GetFacing() : 0.0f; }
// The body's ground speed (its mixer's): the actor's own speed field follows
// move groups only and stands still through a dribble.
inline float bodySpeed(const PlayerRecord* p) { return p->actor && p->actor->body ? p->actor->body->GetSpeed() : 0.0f; }
inline float moveDirection(const PlayerRecord* p) { return p->actor ? p->actor->GetMoveDirection() : 0.0f; }
inline int sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }
inline bool inTask(const PlayerRecord* p, std::int32_t t) { return p && p->taskId == t; }
inline bool isKeeper(const PlayerRecord* p) { return p->role == 0; }
// Goal-line z of the goal the player attacks.
inline float attackedGoalZ(const PlayerRecord* p) {
  const int d = p->team && p->team->opponent ? p->team->opponent->direction : (p->team ? 1 - p->team->direction : 1);
  return g_pitch.goalLineZ[d != 0 ? 1 : 0];
}
inline float ownGoalZ(const PlayerRecord* p) { return g_pitch.goalLineZ[p->team && p->team->direction != 0 ? 1 : 0]; }
// The end index (FIELD_isInSidePenaltyArea) of the goal the player attacks.
inline int attackedEnd(const PlayerRecord* p) { return attackedGoalZ(p) > 0.0f ? 1 : 0; }
// The body z plus the third line of the team's direction lies on the attacked side.
inline bool inAttackingThird(const PlayerRecord* p) {
  const float third = g_pitch.lengthThird * 0.5f;
  const float z = body(p)[2];
  return attackedGoalZ(p) > 0.0f ? z - third > 0.0f : z + third < 0.0f;
}

// A bank entry by name (null when the bank lacks it).
const Animation::SequenceBankEntry* entry(const PlayerRecord* p, const char* name);
const Animation::Sequence* sequence(const PlayerRecord* p, const char* name);
// The first sequence of a sequence list (or the sequence itself).
const Animation::Sequence* firstSequence(const Animation::SequenceBankEntry* e);
// The n-th linked entry of an entry as a sequence, null when none.
const Animation::Sequence* linked(const PlayerRecord* p, const Animation::SequenceBankEntry* e, std::uint32_t n);
// The contact record of a sequence into store; null when it has none.
const Animation::ContactRecord* contactOf(const Animation::Sequence* s, Animation::ContactRecord* store);
// Plays the instance as the player's root with the blend at his facing (none: nothing).
void playRoot(PlayerRecord* p, Animation::SequenceInstance* instance, float blend);
// Brings the body onto the spot over the ticks.
void correctOnto(PlayerRecord* p, const float spot[3], float ticks);
// The ball predicted n ticks ahead (the current ball when there is none); false when none.
bool predict(int n, float out[3], std::uint32_t* flags = nullptr);
// The simulation random number modulo 10001.
std::int32_t random10000();
// The turning foot trap ("J_FOOT_TRAP_45/90/135", mirrored by its first
// linked entry) for a wanted turn g and a trap member's turn angle a; null
// keeps the member.
const Animation::Sequence* turningTrap(PlayerRecord* p, float g, float a);
// Whether a clip whose contact needs speed n (heading r off the movement
// direction) can be played by a body moving at v.
bool speedMeetsBall(float n, float r, float v);
// The categories of the shot searches in order (2 or 3); the chip is not among them.
int shotCategories(const PlayerRecord* p, float power, std::uint32_t out[3]);

}  // namespace receive
