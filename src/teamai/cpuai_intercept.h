// While a pass is in flight: which player, if any, should go for the ball
// before it reaches its addressed receiver. The ball's predicted path is
// walked in 5-tick steps and the first point some eligible player reaches in
// time is taken, weighed against the players already receiving on either side.
#pragma once

#include <cstdint>

struct PlayerRecord;

PlayerRecord* CPUAI_updateChosenReceiver();
PlayerRecord* CPUAI_findInterceptor(int side);
// Bonus ticks of the side's interceptors at the point: 10, 5 or 0.
std::int32_t CPUAI_interceptUrgency(int side, const float point[3]);
// o stands nearer the ball point than q (whose distance to it is dq) and
// within 22 degrees of q's line to o; o's distance to the point goes to out.
bool CPUAI_isScreenedBy(const PlayerRecord* q, float dq, const PlayerRecord* o, const float point[3], float* out);
PlayerRecord* CPUAI_getChosenReceiver();
void CPUAI_clearChosenReceiver();
