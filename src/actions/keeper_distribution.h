// The goalkeeper with the ball: the hold task (22) that waits, walks and
// picks a throw or a kick, the starts that choose target, receiver and clip,
// and the distribution task (24) that drops the ball from the hands at the
// clip's drop marker and sends it off at its release marker.
#pragma once

#include <cstdint>

#include "actions/keeper_state.h"

struct PlayerRecord;
namespace Animation {
class Sequence;
}

// Distribution kinds (the keeper state's distributionKind).
constexpr std::int32_t KEEPER_DIST_LONG_LEFT = 0;
constexpr std::int32_t KEEPER_DIST_LONG_RIGHT = 1;
constexpr std::int32_t KEEPER_DIST_LONG = 2;
constexpr std::int32_t KEEPER_DIST_LOW_LEFT = 3;
constexpr std::int32_t KEEPER_DIST_LOW_RIGHT = 4;
constexpr std::int32_t KEEPER_DIST_LOW = 5;
constexpr std::int32_t KEEPER_DIST_ROLL_LEFT = 6;
constexpr std::int32_t KEEPER_DIST_ROLL_RIGHT = 7;
constexpr std::int32_t KEEPER_DIST_ROLL = 8;
constexpr std::int32_t KEEPER_DIST_PUNT = 10;
constexpr std::int32_t KEEPER_DIST_CLEARANCE = 11;

constexpr std::int32_t TASK_KEEPER_HOLD = 22;
constexpr std::int32_t TASK_KEEPER_DISTRIBUTE = 24;

void KEEPER_taskHoldBall(PlayerRecord* keeper);    // 22
void KEEPER_taskDistribute(PlayerRecord* keeper);  // 24
// Pick a throw (or a kick when no team-mate is free) and start its clip;
// nothing while a clip plays or task 24 runs.
void KEEPER_startThrow(PlayerRecord* keeper);
void KEEPER_startKick(PlayerRecord* keeper);
// The free team-mate up the pitch between dmin and dmax with the most space
// (at least smin to his nearest opponent); false when none qualifies.
bool KEEPER_findThrowTarget(PlayerRecord* keeper, float dmin, float dmax, float smin, KeeperDistributionPlan* plan);
// The target with the keeper's throwing or kicking error added (draws r, then h and e when it scatters).
void KEEPER_scatterThrowTarget(const PlayerRecord* keeper, float out[3], const float target[3]);
void KEEPER_scatterKickTarget(const PlayerRecord* keeper, float out[3], const float target[3]);
// 1: an opponent right in front of him up the pitch; 2: one within 160; 0: none.
int KEEPER_opponentsNear(const PlayerRecord* keeper);
// The ball's move from the hands (property 0) to the foot (property 1) in
// the keeper's frame: distance, heading, height; the ticks between them, or
// -1 when the clip lacks either marker.
int KEEPER_getHandToFootOffset(const Animation::Sequence* clip, bool mirror, float* distance, float* heading,
                               float* height);
