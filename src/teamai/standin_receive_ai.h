// The CPU services the receiving task asks for: pass safety and the
// assisted-pass search are the team AI's own; until the carrier-options Parts
// are built the carrier passes after 50 ticks on the ball to the nearest
// team-mate ahead within 1600, shoots within 1200 of the goal, else refuses
// (the three-tick decision cycle waits for the real option evaluators); the
// dribble heads for the attacked goal, the shot is kicked at (0, 60, goal
// line), no receiver is chosen and the sniper mode is off.
#pragma once

#include <cstdint>

struct PlayerRecord;

float CPUAI_dribbleHeading(PlayerRecord* player);
std::uint32_t CPUAI_decideShot(PlayerRecord* player, float heading, float power, std::uint32_t shotFlags, float aim);
// Hands the receiving task the table of these services (CPUAI_init runs it).
void CPUAI_installReceiveServices();
