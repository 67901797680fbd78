// Stand-ins for the CPU's decisions on the ball that the receiving task asks
// for, until the CPU decision Parts are built: no chosen receiver; the
// carrier passes after 50 ticks on the ball to the nearest team-mate ahead
// within 1600, shoots within 1200 of the goal, else refuses; the dribble
// heads for the attacked goal; the shot is kicked at (0, 60, goal line); a
// pass scores 0.5; the assisted-pass search takes the nearest team-mate; the
// sniper mode is off.
#pragma once

#include <cstdint>

struct PlayerRecord;

bool CPUAI_updateBallCarrier(PlayerRecord* player, bool attackingThird, std::int32_t touches, PlayerRecord* partner);
float CPUAI_dribbleHeading(PlayerRecord* player);
std::uint32_t CPUAI_decideShot(PlayerRecord* player, float heading, float power, std::uint32_t shotFlags, float aim);
float CPUAI_passInterceptRisk(const float from[3], const float point[3], std::int32_t frames, PlayerRecord* receiver,
                              float spread);
PlayerRecord* PASSASSIST_findReceiverNear(PlayerRecord* kicker, const float point[3], std::int32_t frames);
// Hands the receiving task the table of these services (CPUAI_init runs it).
void CPUAI_installReceiveServices();
