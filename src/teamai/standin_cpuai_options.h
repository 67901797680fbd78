// Stand-ins for the carrier's option evaluators and their execution, until
// the carrier-options issue builds them: a ground pass to the nearest
// team-mate ahead within 1600 and a shot within 1200 of the attacked goal are
// offered, both played as ground balls; every other family offers nothing.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct CpuOption;

int CPUAI_evaluateLongBall(PlayerRecord* carrier, CpuOption* slot);
int CPUAI_evaluateThroughBalls(PlayerRecord* carrier, CpuOption* slot, int firstTime);
int CPUAI_evaluateClearance(PlayerRecord* carrier, CpuOption* slot);
int CPUAI_evaluateClearanceFirstTime(PlayerRecord* carrier, CpuOption* slot);
int CPUAI_evaluateShot(PlayerRecord* carrier, CpuOption* slot, int firstTime);
int CPUAI_evaluateCrosses(PlayerRecord* carrier, CpuOption* slots);
int CPUAI_evaluateHoldUp(PlayerRecord* carrier, CpuOption* slot);
int CPUAI_evaluateGroundPasses(PlayerRecord* carrier, CpuOption* slot, std::int32_t minDistance,
                               std::int32_t maxDistance, int window, PlayerRecord* locked);
int CPUAI_evaluateDribble(PlayerRecord* carrier, CpuOption* slot, int firstTime);
int CPUAI_evaluateSprintDribble(PlayerRecord* carrier, CpuOption* slot, int firstTime);
int CPUAI_evaluateKnockOn(PlayerRecord* carrier, CpuOption* slot);
int CPUAI_executeOption(PlayerRecord* carrier, const CpuOption* best);
int CPUAI_executeFirstTime(PlayerRecord* carrier, const CpuOption* best);
