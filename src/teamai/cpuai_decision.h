// The computer ball carrier's decisions. Each tick the tables of distances
// and headings from the carrier (or the ball coming to him) to every player,
// the goal, the guarding keeper, the defenders goal-side and whether he is
// through on goal are rebuilt for the player who controls the ball; the
// carrier's task then runs one tick of the decision cycle: over three ticks
// families of evaluators produce scored options, the best is carried out at
// the end of the third, and a fourth tick passes when nothing was.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct TeamRecord;

// Option kinds.
constexpr std::int32_t CPUOPT_SHOT = 0;
constexpr std::int32_t CPUOPT_PASS = 1;
constexpr std::int32_t CPUOPT_THROUGH_BALL = 2;
constexpr std::int32_t CPUOPT_LONG_BALL = 3;
constexpr std::int32_t CPUOPT_DRIBBLE = 4;
constexpr std::int32_t CPUOPT_CROSS = 5;
constexpr std::int32_t CPUOPT_CLEARANCE = 7;

// One scored option. The receiver of every kind that has one (pass, through
// ball, long ball, cross) is in receiver.
struct CpuOption {
  std::int32_t kind;
  float targetX;  // or the heading in turns of a dribble
  std::int32_t variant;  // dribble: 0 ordinary, 1 sprint, 2 knock-on, 3 turn away; long ball: 1 to a player, 2 kill time; cross: target height
  float targetZ;
  PlayerRecord* receiver;
  std::int32_t travelTicks;
  std::int32_t runFlag;
  std::uint8_t lofted;
  float distance;  // through ball: the pass length; ground pass: 1 for a long one
  std::int32_t score;
};

struct CpuTableEntry {
  float distance, dx, dz, heading;
};

struct CpuDecisionTables {
  float origin[3];
  CpuTableEntry opponents[11];
  CpuTableEntry forecast[11];
  CpuTableEntry mates[11];
  CpuTableEntry goal;
  PlayerRecord* guardingKeeper;
  std::int32_t goalSideCount;
  bool breakaway;
  std::int32_t stamp;  // the tick of the last build, -1 none
};
const CpuDecisionTables* CPUAI_decisionTables();

struct CpuDecisionState {
  PlayerRecord* owner;
  CpuOption best;
  std::int32_t phase;
  std::int32_t lastActionClass;  // 0 dribble, 1 ground pass, 2 through ball, 3 other
  bool badDribble;
  bool risk;
  bool longShot;
};
const CpuDecisionState* CPUAI_decisionState();
// Clears the tables and the decision state (match start).
void CPUAI_resetDecisions();

void CPUAI_buildDecisionTables(PlayerRecord* player);
PlayerRecord* CPUAI_findGoalSideDefenders(PlayerRecord* player, const float origin[3], CpuTableEntry* goal,
                                          std::int32_t* count);
// True when no outfield opponent of the side stands in the corridor from the
// point to the goal the side attacks; a keeper in it goes to the slot, each
// outfield opponent adds 1 to the counter.
bool CPUAI_testBreakaway(TeamRecord* team, const float point[3], PlayerRecord** keeper, std::int32_t* counter);
bool CPUAI_getCachedDecision(TeamRecord* team, const float point[3], PlayerRecord** keeper);
bool CPUAI_getCachedDecision(PlayerRecord* player, const float point[3]);
// The narrow corridor.
bool CPUAI_isAreaClear(TeamRecord* team, const float point[3], PlayerRecord** keeper);
bool CPUAI_isAreaClear(int side, const float point[3]);

// One tick of the decision cycle; 0 when the carrier is held or dribbles.
// stage below 2: the ball has only just come to him (the first-time set).
std::int32_t CPUAI_updateBallCarrier(PlayerRecord* carrier, std::int32_t evaluationPermitted, std::int32_t stage,
                                     PlayerRecord* lockedTarget);

// The evaluators and executions the cycle calls (the game's by default; tests
// script them). Each evaluator fills its slot(s) and returns how many options
// it produced.
struct CpuEvaluators {
  int (*longBall)(PlayerRecord* carrier, CpuOption* slot);
  int (*throughBalls)(PlayerRecord* carrier, CpuOption* slot, int firstTime);
  int (*clearance)(PlayerRecord* carrier, CpuOption* slot);
  int (*clearanceFirstTime)(PlayerRecord* carrier, CpuOption* slot);
  int (*shot)(PlayerRecord* carrier, CpuOption* slot, int firstTime);
  int (*crosses)(PlayerRecord* carrier, CpuOption* slots);
  int (*holdUp)(PlayerRecord* carrier, CpuOption* slot);
  int (*groundPasses)(PlayerRecord* carrier, CpuOption* slot, std::int32_t minDistance, std::int32_t maxDistance,
                      int window, PlayerRecord* locked);
  int (*dribble)(PlayerRecord* carrier, CpuOption* slot, int firstTime);
  int (*sprintDribble)(PlayerRecord* carrier, CpuOption* slot, int firstTime);
  int (*knockOn)(PlayerRecord* carrier, CpuOption* slot);
  int (*execute)(PlayerRecord* carrier, const CpuOption* best);
  int (*executeFirstTime)(PlayerRecord* carrier, const CpuOption* best);
};
// Null restores the game's own.
void CPUAI_setEvaluators(const CpuEvaluators* evaluators);
// The most options one tick can produce (the crosses fill one a team-mate).
constexpr int CPUAI_MAX_OPTIONS = 16;
