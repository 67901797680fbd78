// Stand-in for the player helpers until they are built: the two team-AI
// decision words that the tick counts down, the attribute thresholds and a
// player's reference position. Replaced by the player helpers' issue.
#pragma once

#include <cstdint>

struct PlayerRecord;

// The team-AI decision words; the tick lowers the second by its ticks.
extern std::int32_t g_decisionTimers[2];
void PLAYER_clearDecisionTimers();
// Binds ATTRIBUTE_EX, ATTRIBUTE_GOOD and ATTRIBUTE_AVG (match initialisation).
void PLAYER_readAttributeLevels();
// The point the camera follows for an owner holding the ball high: his actor's
// position of the previous tick.
const float* PLAYER_getReferencePosition(const PlayerRecord* player);
