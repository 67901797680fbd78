/*
 * Answers area questions from the pitch record and the ball's position, and keeps the ball's
 * owner, controlling player and in-hands flag together in the ball record. The area tests look at
 * x and z and ignore height.
 */
#include "match/standin_ball_extra.h"

#include <cmath>

#include "anim/actor.h"
#include "match/records.h"
#include "match/standin_ball.h"
#include "match/standin_pitch.h"

namespace {
constexpr float kHalfPenaltyAreaWidth = 1056.0f;
constexpr std::uint32_t kBallInHands = 0x20;
}  // namespace

float PITCH_penaltyLineZ() { return g_pitch.halfLength - 864.0f; }
float PITCH_goalLineZ(std::int32_t direction) { return direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength; }

bool FIELD_isInPenaltyArea(const float p[3]) {
  return std::fabs(p[2]) > PITCH_penaltyLineZ() && std::fabs(p[0]) < kHalfPenaltyAreaWidth;
}

bool FIELD_isOnPitch(const float p[3]) {
  return std::fabs(p[0]) <= g_pitch.halfWidth && std::fabs(p[2]) <= g_pitch.halfLength;
}

void FIELD_clampToPitch(float p[3]) {
  const float x = g_pitch.halfWidth - 16.0f, z = g_pitch.halfLength - 16.0f;
  p[0] = p[0] < -x ? -x : (p[0] > x ? x : p[0]);
  p[2] = p[2] < -z ? -z : (p[2] > z ? z : p[2]);
}

// Looks one short step ahead of the player and moves the target only if that step enters the area
// at the ball's end. With a half length of 2000 the line is at 1136, so nothing happens until he
// is at |z| 992.
void FIELD_keepTargetOutOfPenaltyArea(std::int32_t end, const float position[3], float target[3]) {
  const float line = PITCH_penaltyLineZ();
  const bool ballEnd = (position[2] >= 0.0f) == (g_ball.position[2] >= 0.0f);
  if (!ballEnd || std::fabs(position[2]) < line - 144.0f) return;
  const float dx = target[0] - position[0], dz = target[2] - position[2];
  const float d = std::sqrt(dx * dx + dz * dz);
  // A point 32 units along the way to the target; if he already stands on it, his own position is
  // used, which avoids dividing by zero.
  const float ahead[3] = {d > 0.0f ? position[0] + 32.0f * dx / d : position[0], 0.0f,
                          d > 0.0f ? position[2] + 32.0f * dz / d : position[2]};
  if (std::fabs(ahead[2]) <= line - 32.0f || std::fabs(ahead[0]) >= kHalfPenaltyAreaWidth + 32.0f) return;
  // Just beside the area only x is changed, so he runs along its edge; otherwise z is held 32
  // short of the line.
  if (std::fabs(ahead[0]) >= kHalfPenaltyAreaWidth)
    target[0] = ahead[0] < 0.0f ? -1088.0f : 1088.0f;
  else if (end == 1 && ahead[2] > 0.0f)
    target[2] = line - 32.0f;
  else if (end != 1 && ahead[2] < 0.0f)
    target[2] = -(line - 32.0f);
}

void BALL_setOwner(PlayerRecord* player, std::int32_t inHands) {
  if ((inHands & 1) != 0)
    g_ball.flags |= kBallInHands;
  else
    g_ball.flags &= ~kBallInHands;
  if (!player) return;
  g_ball.owner = player;
  // The carrier is left alone here; BALL_markCarrier sets it, and only for the current owner.
  g_ball.controllingPlayer = player;
}

void BALL_markCarrier(PlayerRecord* player) {
  if (player && g_ball.owner == player) g_ball.carrier = player;
}

const float* BALL_getLandingPoint(std::int32_t kind) { return kind == 0 || kind == 1 ? g_ball.position : nullptr; }

// Compares the playing sequence with the bank's entry by address; a missing actor, root or bank
// counts as not held.
bool BALL_isHeldByKeeper(const PlayerRecord* player) {
  const Animation::KOVAActor* a = player ? player->actor : nullptr;
  if (!a || !a->root || a->root->GetType() != Animation::kInstanceMoveGroup || !a->bank) return false;
  const Animation::SequenceBankEntry* e = a->bank->FindByName("KEEPER_WITH_BALL_MG");
  return e && a->root->GetSequence() == e;
}

const float* BALL_restartSpot() { return g_pitch.centreSpot; }
PlayerRecord* BALL_lastKicker(std::int32_t) { return nullptr; }
void BALL_clearLastKickFlags() {}
