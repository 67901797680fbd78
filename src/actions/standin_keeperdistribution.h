// Stand-ins for the keeper's distribution and charging until they are built:
// holding the ball (task 22) he waits GOALIE_TIME_BEFORE_CPU_KICK ticks,
// passes it along the ground to the nearest outfield team-mate and goes back
// to his guard task; he never charges.
#pragma once

struct PlayerRecord;

void KEEPER_taskHoldBall(PlayerRecord* keeper);  // 22
bool KEEPER_shouldCharge(PlayerRecord* keeper, float scale);
