// The rules: the match clock with its stoppage allowance, the ball leaving the
// pitch or entering a goal, the awards of throw-ins, corners, goal kicks and
// kick-offs, the end of periods and of the match with extra time, golden goal
// and the penalty shoot-out, and the practice set-ups.
//
// Every stoppage runs through a small table of rule states (RULES_setState).
// The rules never move players: they set the game phase, place the ball at the
// restart spot and leave the takers to the team code, whose restart handler
// runs at every phase change. They talk to the presentation only through match
// events: an award waits for the sequence-ended signal (event 42) before the
// restart is set up.
#pragma once

#include <cstdint>

struct PlayerRecord;

// Rule states.
constexpr int RULESTATE_NONE = 0;
constexpr int RULESTATE_DEAD_BALL = 1;
constexpr int RULESTATE_RESTART_SETUP = 2;
constexpr int RULESTATE_FOUL_CALL = 3;
constexpr int RULESTATE_SENDING_OFF = 4;
constexpr int RULESTATE_OFFSIDE_CALL = 5;
constexpr int RULESTATE_GOAL = 6;
constexpr int RULESTATE_PERIOD_END = 7;
constexpr int RULESTATE_SHOOT_OUT_KICK = 11;
constexpr int RULESTATE_AFTER_BREAK = 14;
constexpr int RULESTATE_RESTART_AWARDED = 15;
constexpr int RULESTATE_MATCH_OVER = 16;
constexpr int RULESTATE_ADVANTAGE = 17;
constexpr int RULESTATE_COUNT = 18;

// Pending actions (what the next event 42 does).
constexpr int PENDING_RESTART = 1;
constexpr int PENDING_SUBSTITUTIONS = 7;
constexpr int PENDING_PERIOD_END = 8;
constexpr int PENDING_DECIDED = 9;

// Game phases.
constexpr int PHASE_KICK_OFF = 0;
constexpr int PHASE_THROW_IN = 1;
constexpr int PHASE_CORNER = 2;
constexpr int PHASE_GOAL_KICK = 3;
constexpr int PHASE_PENALTY = 4;
constexpr int PHASE_FREE_KICK = 5;
constexpr int PHASE_SHOOT_OUT_KICK = 6;
constexpr int PHASE_SHOOT_OUT_FLIGHT = 7;
constexpr int PHASE_DEAD_BALL = 8;
constexpr int PHASE_IN_PLAY = 9;
constexpr int PHASE_FOUL = 10;
constexpr int PHASE_OFFSIDE = 11;
constexpr int PHASE_BEFORE_KICK_OFF = 12;
constexpr int PHASE_GOAL_CELEBRATION = 13;
constexpr int PHASE_HALF_TIME = 14;
constexpr int PHASE_DRAWN = 15;
constexpr int PHASE_NO_WINNER = 16;
constexpr int PHASE_WON = 17;
constexpr int PHASE_ABANDONED = 18;

// Events the rules raise and hear.
constexpr int EVENT_PLAY_RESUMED = 0;
constexpr int EVENT_END_OF_TIME = 3;
constexpr int EVENT_SUBSTITUTION_WINDOW = 5;
constexpr int EVENT_BREAK_OVER = 7;
constexpr int EVENT_RESTART_READY = 8;
constexpr int EVENT_SHOOT_OUT_MISSED = 16;
constexpr int EVENT_PUT_OUT_NEAR_GOAL = 17;
constexpr int EVENT_NEAR_MISS_GOAL_KICK = 29;
constexpr int EVENT_CORNER_AFTER_SAVE = 30;
constexpr int EVENT_CORNER = 31;
constexpr int EVENT_CORNER_SIDE_0 = 32;
constexpr int EVENT_PLAIN_GOAL_KICK = 34;
constexpr int EVENT_THROW_IN = 35;
constexpr int EVENT_GOAL = 36;
constexpr int EVENT_SHOOT_OUT_GOAL = 37;
constexpr int EVENT_SHOOT_OUT_KICK_DONE = 38;
constexpr int EVENT_TIME_UP = 43;
constexpr int EVENT_PLAY_ON = 44;
constexpr int EVENT_SHOOT_OUT_KICK_TAKEN = 45;
constexpr int EVENT_OUT_GOAL_KICK = 46;
constexpr int EVENT_OUT_CORNER = 47;
constexpr int EVENT_OUT_THROW_IN = 48;
constexpr int EVENT_OUT_GOAL = 49;
constexpr int EVENT_THROW_IN_AT_REFEREE = 56;
constexpr int EVENT_CORNER_AT_BALL = 57;
constexpr int EVENT_CORNER_AT_REFEREE = 58;
constexpr int EVENT_SET_PLAY_STARTS = 91;
constexpr int EVENT_ADDED_TIME = 96;
constexpr int EVENT_RESTART_WHISTLE = 97;
constexpr int EVENT_GOAL_AGAIN = 115;
constexpr int EVENT_GOAL_SIDE_0 = 116;
constexpr int EVENT_THROW_IN_INTO_GOAL = 118;
constexpr int EVENT_SEQUENCE_MAY_END = 129;

// Events 3 and 4.
struct PeriodWhistle {
  float refereePosition[3];
  std::uint8_t matchOver;
};

// Events 46-49 and 118 share one layout of 28 bytes: the restart kind at +8 and
// the side at +16 (a goal also writes the side at +20).
struct OutOfPlayEvent {
  std::int32_t reserved0[2];
  std::int32_t kind;
  std::int32_t reserved12;
  std::int32_t side;
  std::int32_t sideAgain;
  std::int32_t reserved24;
};
static_assert(sizeof(OutOfPlayEvent) == 28);

// Event 17: how far wide and how far over the bar, in sixteenths.
struct PutOutNearGoalEvent {
  std::int32_t wide;
  std::int32_t over;
};

// Events 56-58 and 97: a position.
struct PositionEvent {
  float position[3];
};

// Events 36, 37 and 115.
struct GoalEvent {
  PlayerRecord* concedingKeeper;
  PlayerRecord* scorer;
  std::int32_t scorerIndex;
  std::uint8_t scorerHome;
  std::uint8_t ownGoal;
  std::int32_t opponentsDirection;
  std::uint8_t opponentsHuman;
};

void RULES_update();
void RULES_setState(int state);
void RULES_stepClock(std::int32_t ticks);
void RULES_registerListeners();
void RULES_onMatchEvent(int id, const void* payload);
void RULES_onPlayEvent(int id, const void* payload);
void RULES_classifyOutOfPlay();
void RULES_awardThrowIn();
void RULES_awardCorner();
void RULES_awardGoalKick();
void RULES_awardGoal();
void RULES_computeRestartSpot(int kind);
void RULES_decidePeriodEnd(std::int32_t* kind, std::int32_t* nextPhase, std::int32_t* side);
void RULES_processEndHalf();
bool RULES_mustPlayOn();
void RULES_endByGoal(std::int32_t side);
// The tie decision of a match with the MLS option.
void RULES_decideMlsTie();
void RULES_setOutcome(std::int32_t kind, std::int32_t phase, std::int32_t side);
// The match is over: the state machine idles until a period starts.
void RULES_endMatch();
void RULES_getScores(std::int32_t* home, std::int32_t* away);
// 0 or 1 the winner by the roster's goal targets, 2 none.
std::int32_t RULES_getAggregateWinner(std::int32_t home, std::int32_t away);
bool RULES_isFoulCallActive();
void RULES_keepersReleaseBall();

// The penalty shoot-out.
void RULES_beginShootOut();
// Records the kick of the side to kick: the winner 0 or 1, or 2 while undecided.
std::int32_t RULES_recordShootOutKick(bool scored);

// Practice: one set piece repeated for the user.
void RULES_setupPracticeCorner(bool announce);
void RULES_setupPracticeFreeKick(bool announce);
