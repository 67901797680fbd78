// Balls played into space: the team-mate nearest the chosen direction, nine
// run targets around him, and the first he reaches before any opponent
// through a lane free of nearer opponents. With a chance set by the
// difficulty the computer inverts the safety tests and plays a poor ball.
// Also the safety of a pass to a point, for the option scoring, the
// reception and the set pieces.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct CpuTableEntry;

constexpr int CPUAI_RUN_CANDIDATES = 9;

PlayerRecord* CPUAI_findThroughBall(PlayerRecord* carrier, PlayerRecord* fallback, float angleLimit, float heading,
                                    float speedSpread, float ballSpeed, float target[3], float* time);
void CPUAI_getRunCandidates(const PlayerRecord* carrier, const PlayerRecord* mate, float ballSpeed,
                            float out[CPUAI_RUN_CANDIDATES][3]);
bool CPUAI_checkRunTarget(const PlayerRecord* carrier, const PlayerRecord* mate, const float point[3],
                          float upperSpeed, float* time, bool bad);
bool CPUAI_isTargetSafe(const PlayerRecord* mate, const float point[3], float time, float margin, bool bad);
bool CPUAI_isLaneClear(const PlayerRecord* carrier, const PlayerRecord* mate, const float point[3], float distance,
                       float time, const CpuTableEntry* opponents, bool bad);
// Angular clearance of the lane per distance to the team-mate (0 when the two
// stand together).
float CPUAI_laneClearanceScore(const PlayerRecord* carrier, const PlayerRecord* mate, const float point[3]);
bool CPUAI_rollBadPass(const PlayerRecord* carrier);
// 0 to 1, higher safer.
float CPUAI_passSafety(const float from[3], const float target[3], float ticks, const PlayerRecord* passer,
                       float angleLimit);
inline float CPUAI_passInterceptRisk(const float from[3], const float target[3], float ticks,
                                     const PlayerRecord* passer, float angleLimit) {
  return CPUAI_passSafety(from, target, ticks, passer, angleLimit);
}
