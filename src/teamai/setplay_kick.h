// What the kick takers and the roles share about the kick: the kick sequence
// by foot and variant, where the taker starts his run-up, the ball point, the
// lay-off target, the common clock that ends every role animation when the
// ball arrives, the kick stamp, and the skill rolls a role player makes when
// his role starts.
#pragma once

#include <cstdint>

struct PlayerRecord;
namespace Animation {
class Sequence;
}

const Animation::Sequence* SETPLAY_chooseKickSequence(const Animation::Sequence* sequence, std::int32_t foot,
                                                      std::int32_t variant);
// Chooses the kick sequence of the player's role and the spot it starts
// from so that the kick goes from the ball point toward the target.
const Animation::Sequence* SETPLAY_setupKickRunUp(PlayerRecord* player, std::int32_t variant, const float target[3]);
void SETPLAY_getKickBallPoint(float out[3]);
bool SETPLAY_getLayOffTarget(const PlayerRecord* player, float out[3], std::int32_t* flight);
void SETPLAY_placeAtKickStart(PlayerRecord* player, const float ball[3]);
void SETPLAY_timeRoleAnimations(std::int32_t ticksToKick, std::int32_t flight);
void SETPLAY_timeLayOffTaker(std::int32_t ticksToKick);
void SETPLAY_stampKickTick(std::int32_t tick);
bool SETPLAY_isKickTakerWaiting(const PlayerRecord* player);
const Animation::Sequence* SETPLAY_getFinishMoveGroup(std::int32_t kind);
void SETPLAY_rollSetPieceSkills(PlayerRecord* player, float p1, float p2);
// The start delay and playback rate that end a sequence of end time c when
// the ball arrives after ticksToKick + flight: a late start waits, a long
// sequence starts at once and plays faster (a total of 0 or less: rate 1).
void SETPLAY_timeToArrival(float c, std::int32_t ticksToKick, std::int32_t flight, std::int32_t* delay, float* rate);
