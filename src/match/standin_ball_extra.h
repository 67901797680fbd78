// Stand-in for the ball and pitch queries that the player helpers and the
// player tasks read and the ball and pitch stand-ins lack, under the names of
// their own modules: the pitch's area tests and its clamp, the ball's owner
// and carrier, its landing point and the restart spot. A ball at rest on the
// kick-off spot lands where it lies, and every restart is at the centre spot.
// The ball and pitch issue provides all of these; this file is then deleted
// and the three pitch measures read the pitch record's own fields.
#pragma once

#include <cstdint>

struct PlayerRecord;

// Pitch measures: the penalty-area line's |z| (half length - 864), the goal
// line a direction defends (-half length for 0, +half length for 1) and the
// centre circle's radius.
float PITCH_penaltyLineZ();
float PITCH_goalLineZ(std::int32_t direction);
constexpr float PITCH_CENTRE_CIRCLE = 480.0f;

// |z| beyond the penalty-area line and |x| < 1056.
bool FIELD_isInPenaltyArea(const float p[3]);
// |x| <= half width and |z| <= half length.
bool FIELD_isOnPitch(const float p[3]);
// x within +-(half width - 16), z within +-(half length - 16).
void FIELD_clampToPitch(float p[3]);
// A target of a player near the ball's end that would take him into the
// penalty area is pulled out of it.
void FIELD_keepTargetOutOfPenaltyArea(std::int32_t end, const float position[3], float target[3]);

// Gives the ball to a player (none only updates the flags); inHands bit 0
// sets ball flag 0x20.
void BALL_setOwner(PlayerRecord* player, std::int32_t inHands);
// The owner becomes the ball's carrier.
void BALL_markCarrier(PlayerRecord* player);
// Kind 1 the first landing point, kind 0 the reach point; null otherwise.
const float* BALL_getLandingPoint(std::int32_t kind);
// The player's actor plays the keeper's with-ball move group.
bool BALL_isHeldByKeeper(const PlayerRecord* player);
// The spot of the next restart, the side's last kicker, and the clear of the
// last kick's flags.
const float* BALL_restartSpot();
PlayerRecord* BALL_lastKicker(std::int32_t side);
void BALL_clearLastKickFlags();
