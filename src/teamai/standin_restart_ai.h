// Stand-ins for what the referee's judgement asks of the CPU decisions and the
// set plays until those are built: no area is ever clear of opponents, no
// decision of the tick is cached, and no free-kick zone gives a shooting
// chance. Replaced by the CPU decision and set-play issues.
#pragma once

struct PlayerRecord;

// No opponent controls the space cells within 40 of the point.
bool CPUAI_isAreaClear(int side, const float point[3]);
// The team AI's decision result for this tick at the point.
bool CPUAI_getCachedDecision(PlayerRecord* player, const float point[3]);
// The shooting-chance value (0-1) of the free-kick zone holding the point.
float SETPLAY_getShootingChance(const float point[3]);
