// Injuries: the roll a challenge makes for the player it tackles, and the
// start of a winded or injured spell (the on-the-ground task 6). An injured
// player stays marked for the rest of the match and runs no faster than 4.0.
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr std::int32_t INJURY_NONE = 0;
constexpr std::int32_t INJURY_WINDED = 1;
constexpr std::int32_t INJURY_INJURED = 2;
constexpr std::int32_t INJURY_MAX_PER_SIDE = 3;

// 0 none, 1 winded, 2 injured. Never for a goalkeeper on either side, a
// victim inside his own defensive third or one already injured; otherwise
// INJURY_PERCENTAGE decides whether, INJURY_CHANCE_OF_WINDING x his energy
// how badly. type (0 lower, 1 upper body) and severity (1-3) are drawn when asked.
std::int32_t INJURY_roll(const PlayerRecord* tackler, const PlayerRecord* victim, std::int32_t* type,
                         std::int32_t* severity);
// Starts the injury when OPTIONS/INJURIES is on, the victim is not already
// injured and his side has started fewer than three: he goes to task 6.
void INJURY_start(std::int32_t kind, PlayerRecord* victim, std::int32_t type, std::int32_t severity);
