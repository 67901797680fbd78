// The option evaluators of the computer ball carrier: shots, ground passes,
// through balls, long balls, dribbles (ordinary, sprint, knock-on),
// clearances, crosses and the hold-up. Each fills the option slot(s) it is
// given with a scored CpuOption and returns how many it produced; the
// decision cycle (cpuai_decision.h) compares them. They read the decision
// tables of the current carrier and the current option table and attitude
// record of his side.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct CpuOption;

// --- Shots -----------------------------------------------------------------------------

int CPUAI_evaluateShot(PlayerRecord* carrier, CpuOption* slot, int firstTime);
std::int32_t CPUAI_scoreShot(PlayerRecord* carrier, PlayerRecord* keeper, std::int32_t goalSide, int firstTime);

// --- Passes ----------------------------------------------------------------------------

int CPUAI_evaluateGroundPasses(PlayerRecord* carrier, CpuOption* slot, std::int32_t minDistance,
                               std::int32_t maxDistance, int window, PlayerRecord* locked);
struct PassCandidate;
std::int32_t CPUAI_scorePass(const PassCandidate* candidate, PlayerRecord* carrier, PlayerRecord* locked);
int CPUAI_evaluateThroughBalls(PlayerRecord* carrier, CpuOption* slot, int firstTime);
float CPUAI_receiverSafety(const float target[3], const PlayerRecord* receiver);
// The point's octagonal distance to the goal the player attacks; the
// opponents' first player when he is nearer that goal than the point (else
// null) and the number of the other opponents nearer than the point.
float CPUAI_countDefendersNearerGoal(const PlayerRecord* player, const float point[3], PlayerRecord** first,
                                     std::int32_t* count);
int CPUAI_evaluateLongBall(PlayerRecord* carrier, CpuOption* slot);
std::int32_t CPUAI_scoreLongBallTarget(PlayerRecord* carrier, PlayerRecord* mate);
bool CPUAI_isMidfieldZone(const float point[3]);
bool CPUAI_isInShootingZone(const PlayerRecord* player, const float point[3]);
float CPUAI_headingFactor(float turns);

// --- Dribbles --------------------------------------------------------------------------

int CPUAI_evaluateDribble(PlayerRecord* carrier, CpuOption* slot, int firstTime);
float CPUAI_dribbleHeadingFactor(float turns);
float CPUAI_sprintHeadingFactor(float turns);
int CPUAI_evaluateSprintDribble(PlayerRecord* carrier, CpuOption* slot, int firstTime);
bool CPUAI_rollSprintDribble(PlayerRecord* carrier);
int CPUAI_evaluateKnockOn(PlayerRecord* carrier, CpuOption* slot);

// --- Clearances, crosses, hold-up --------------------------------------------------------

int CPUAI_evaluateClearanceFirstTime(PlayerRecord* carrier, CpuOption* slot);
int CPUAI_evaluateClearance(PlayerRecord* carrier, CpuOption* slot);
float CPUAI_playerDistanceOct(const PlayerRecord* a, const PlayerRecord* b);
int CPUAI_evaluateCrosses(PlayerRecord* carrier, CpuOption* slots);
int CPUAI_evaluateHoldUp(PlayerRecord* carrier, CpuOption* slot);
bool CPUAI_isFlankPlayer(const PlayerRecord* player);

// --- Shared ----------------------------------------------------------------------------

// Where the ball is for the decisions: the arrival point of the pass on its
// way while a reception is pending, else the ball.
void CPUAI_getBallPosition(float out[3]);
// The z of the goal line the player's side attacks.
float CPUAI_attackedGoalZ(const PlayerRecord* player);
