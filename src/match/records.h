// The match's shared records: the two teams, the 22 players, the match state,
// the clock block and the period table. Every module of the match reads and
// writes them directly; they are static and have a fixed number of instances.
//
// Units: positions in pitch units (48 to the yard), x across the pitch, y up,
// z along it; headings in turns. Side 0 is the home side, side 1 the away side.
// Pointers are native (the records never leave memory); the state hash turns
// them into indices.
#pragma once

#include <cstdint>

#include "anim/actor.h"

struct PlayerRecord;
struct TeamRecord;
struct ControllerRecord;
struct PlayerStatistics;

constexpr int MATCH_SIDES = 2;
constexpr int TEAM_PLAYERS = 11;
constexpr int MATCH_PLAYERS = MATCH_SIDES * TEAM_PLAYERS;
constexpr int PLAYER_ATTRIBUTE_BYTES = 32;
constexpr int PLAYER_SCRATCH_BYTES = 480;
constexpr int PLAYER_BODY_PARTS = 15;
// Space diagrams: home outfield, away outfield, home with keeper, away with
// keeper, both outfields, both with keepers, and the seed copy of the home
// outfield diagram that the combined ones start from.
constexpr int SPACE_DIAGRAMS = 7;
constexpr int SPACE_CELL_NONE = 255;

// A task's tick function, and the one-shot timed callback of a player.
using PlayerTaskFunction = void (*)(PlayerRecord* player);
using PlayerTimedCallback = void (*)(PlayerRecord* player);

// PlayerRecord flags.
constexpr std::uint32_t PLAYER_INJURED = 0x01;
constexpr std::uint32_t PLAYER_NOT_A_TEAMMATE_CHOICE = 0x02;
constexpr std::uint32_t PLAYER_SET_PIECE_GROUP = 0x04;
constexpr std::uint32_t PLAYER_RESTART_0x08 = 0x08;
constexpr std::uint32_t PLAYER_TASK_SWITCHED = 0x10;
constexpr std::uint32_t PLAYER_WALKING_TO_RESTART = 0x20;
constexpr std::uint32_t PLAYER_IN_CHALLENGE = 0x40;
constexpr std::uint32_t PLAYER_TASK_TABLE_1 = 0x400;
constexpr std::uint32_t PLAYER_NO_BODY_COLLISIONS = 0x800;

struct PlayerRecord {
  std::int32_t teamSlot;       // 0-10 in the team's players
  std::int32_t playerId;       // database id (the roster slot's id)
  std::int32_t role;           // position code of his formation slot; 0 = goalkeeper
  std::int32_t formationSlot;  // 0-10 (0 = keeper)
  TeamRecord* team;
  PlayerStatistics* statistics;
  const std::uint8_t* attributes;  // PLAYER_ATTRIBUTE_BYTES bytes; attribute n is byte n
  std::int32_t cellIndex[SPACE_DIAGRAMS];  // SPACE_CELL_NONE when the diagram took no more points
  std::int32_t calledRun;
  float runTarget[3];
  std::int32_t runState;
  std::int32_t runStamp;
  std::uint8_t calledRunByte;
  std::int32_t runBudget;
  std::int32_t ownerWord;
  std::int32_t looseBallWord;
  std::int32_t stickIdleTicks;
  PlayerRecord* challengeTarget;
  std::int32_t challengeKind;
  std::int32_t challengeCooldown;
  std::int32_t substitutionRequest;
  float energy;
  float recoveryRate;
  float stamina;
  std::int32_t injuryKind;  // 0 none, 1 winded, 2 injured
  PlayerTaskFunction task;
  PlayerTimedCallback timedCallback;
  std::int32_t timedCallbackFrame;  // -1 none
  ControllerRecord* controller;
  std::int32_t handOverFrame;
  std::uint8_t handOverByte;
  float stickRunVelocity[3];
  std::int32_t previousTask;
  std::int32_t taskId;  // 0-59
  std::int32_t taskState;
  std::int32_t taskSubState;
  std::int32_t taskFrame;
  std::int32_t taskParameter[2];
  std::int32_t throwInWord;
  std::uint8_t taskScratch[PLAYER_SCRATCH_BYTES];
  std::int32_t injuryTimer;
  Animation::KOVAActor* actor;
  std::uint8_t bodyPartContact[PLAYER_BODY_PARTS];
  std::int32_t lookMode;
  std::int32_t lookCountdown;
  std::int32_t touchLaunchCount;
  std::int32_t noTouchFrame;
  std::int32_t nextKickFrame;
  std::uint32_t flags;
  std::int32_t pressureWord;
  PlayerRecord* followLink[2];  // followed player, follower
  PlayerRecord* lookTarget[2];  // the marker watching him, his marking target
  std::uint8_t restartByte;
  std::int32_t lastChallengeFrame;
  float teamAiRestartFloat;
  std::int32_t teamAiRestartWord;
  std::uint8_t positioningBytes[2];
  std::uint8_t tenTickByte;
  std::uint8_t keeperStance;
  std::int32_t keeperIdleGroup;
  std::int32_t jostleCooldownFrame;
  std::int32_t lastTouchedBodyPart;  // -1 none
  std::uint8_t shieldByte;
  std::int32_t ballSerialWord;  // the ball's launch count when his jostle test last touched it
  PlayerRecord* closingDefender;
  std::uint8_t detailByte;  // live contact of a standing tackle; the receiving task's trap/run state
  std::int32_t holdWord;  // non-zero while he is held and may not decide
  std::int32_t lastKickTick;  // the ball's launch tick of his last set-piece kick
};

struct TeamRecord {
  std::int32_t side;
  std::int32_t direction;  // 0 defends the goal at negative z, 1 the one at positive z
  TeamRecord* opponent;
  PlayerRecord* players[TEAM_PLAYERS];  // only the first playerCount are in play
  PlayerRecord* keyPlayer;
  PlayerRecord* lastDefender;
  PlayerRecord* rolePicks[4];
  PlayerRecord* ballTouchPlayer;
  PlayerRecord* goalkeeper;
  std::int32_t aiLevel;
  std::int32_t inPossession;
  std::int32_t playerCount;
  std::int32_t humanCount;
  std::int32_t injuryCount;
  std::int32_t teamAiWord;
  std::int32_t formationWord;
  std::int32_t offsideWatch;
  std::int32_t offsideWatchData;
};

// MatchState flags.
constexpr std::uint32_t MATCH_DEAD_BALL = 0x01;
constexpr std::uint32_t MATCH_SET_PIECE_UNDER_WAY = 0x02;
constexpr std::uint32_t MATCH_CONTROLLERS_CHANGED = 0x04;
constexpr std::uint32_t MATCH_RESTART_SET_UP = 0x08;
constexpr std::uint32_t MATCH_PRESENTATION_HOLD = 0x10;
constexpr std::uint32_t MATCH_SHOOT_OUT_SIDE = 0x20;
constexpr std::uint32_t MATCH_SCRIPT_HOLD = 0x40;
constexpr std::uint32_t MATCH_SET_PIECE_ARRANGED = 0x80;

// The pass on its way (set tick 0xff000000 = withdrawn).
struct PendingReceiver {
  std::int32_t active;
  std::int32_t arrivalFrame;
  float arrival[3];
  PlayerRecord* receiver;
  std::uint32_t setTick;
};

struct MatchState {
  std::int32_t phase;  // set only by MATCH_setPhase; 9 = ball in play
  std::int32_t subPhase;
  std::int32_t outcomePhase;
  std::int32_t previousPhase;
  std::int32_t phaseStartFrame;
  std::uint8_t tickParity;
  std::uint8_t practiceScene;
  std::int32_t practiceMode;        // bound to PRACTICE_MODE at MATCH_start
  std::int32_t practicePlayers;     // bound to PRACTICE_PLAYERS
  std::int32_t practiceCpuPlayers;  // bound to PRACTICE_PLAYERS_CPU
  std::int32_t practiceAttemptFrame;
  std::int32_t phaseDirection;
  std::int32_t phaseSide;
  std::int32_t lastPossessingSide;
  std::int32_t goalReplay[MATCH_SIDES];
  std::int32_t possessionTicks;
  std::int32_t periodOutcome;  // 0 none, 1 play continues, 2 the match is over
  std::int32_t resultSide;
  std::uint32_t flags;
  ControllerRecord* storedController;
  PlayerRecord* ownGoalPlayer;
  PlayerRecord* scorer;
  PlayerRecord* restartKicker;
  PlayerRecord* focusPlayer;
  PlayerRecord* stickTarget;
  PlayerRecord* lastTouchPlayer;
  PlayerRecord* shootOutTaker;
  PlayerRecord* previousShootOutTaker;
  PlayerRecord* throwInTaker;
  PlayerRecord* penaltyTaker;
  const float* cameraFocus;  // the ball's position, an owner's body or reference position, the practice target
  std::int32_t aimCursorReset;
  std::int32_t aimCursorMode;
  float aimCursor[3];
  ControllerRecord* aimCursorController;
  PlayerRecord* restartTaker;
  PlayerRecord* restartReceiver;
  std::int32_t setPiece[12];
  std::uint32_t lastRandom;
  std::int32_t restartControl;
  float offsideLine;
  PendingReceiver pendingReceiver;
  float temperature;
  float sideTemperature[MATCH_SIDES];
  std::int32_t directorWords[2];
  std::int32_t cpuAiWord;
  std::int32_t setPlayFrame;          // frame counter when the last set play started
  std::uint8_t practiceSetupDone;     // a practice attempt is set up; cleared for the next
};

// Clock flags.
constexpr std::uint32_t CLOCK_DEAD_BALL = 0x01;
constexpr std::uint32_t CLOCK_STOPPED = 0x02;
constexpr std::uint32_t CLOCK_STOPPAGE_ANNOUNCED = 0x04;
constexpr std::uint32_t CLOCK_HELD = 0x08;
constexpr std::uint32_t CLOCK_PERIOD_END = 0x10;
constexpr std::uint32_t CLOCK_MATCH_STOPPED = 0x20;

struct ClockBlock {
  std::int32_t playLength;      // actual seconds of the current period
  std::int32_t totalSeconds;    // actual seconds played over the match
  std::int32_t elapsedSeconds;  // clock seconds of the current period
  std::int32_t stoppageAllowance;
  std::int32_t subSecondTicks;  // 50 ticks to a clock second
  std::int32_t frameCounter;    // ticks since MATCH_start: the time base of every frame stamp
  std::int32_t ticksThisStep;
  std::int32_t stepAccumulator;  // 16.16 fraction of a tick
  std::int32_t stoppagePool;
  std::int32_t stoppageWarmUp;
  std::int32_t throwInCountdown;
  std::int32_t taskCountdown;
  std::int32_t busyUntilFrame;
  std::int32_t periodKind;
  std::int32_t periodIndex;
  std::uint32_t flags;
};

// Period kinds.
constexpr std::int32_t PERIOD_HALF_TIME = 0;
constexpr std::int32_t PERIOD_DRAW_FINAL = 1;
constexpr std::int32_t PERIOD_DRAW_GOES_ON = 2;
constexpr std::int32_t PERIOD_GOLDEN_GOAL = 3;
constexpr std::int32_t PERIOD_SHOOT_OUT = 4;
constexpr int PERIOD_ENTRIES = 7;

struct PeriodEntry {
  std::int32_t nominalMinutes;  // game minutes shown on the clock
  std::int32_t kind;
  std::int32_t playLength;      // actual seconds of play
  std::int32_t direction;       // given to side 0 at the period start
  std::int32_t kickOffSide;
};

extern PlayerRecord g_players[MATCH_PLAYERS];  // home 0-10, then away 0-10
extern TeamRecord g_teams[MATCH_SIDES];
extern MatchState g_matchState;
extern ClockBlock g_clock;
extern PeriodEntry g_periods[PERIOD_ENTRIES];
extern std::int32_t g_nextPeriod;  // the entry MATCH_startPeriod starts

// Zero-fills the players, points each team's players at its records and gives
// every record an actor of the global sequence bank (tagged as the side's team
// actor, aligned to 16). False as soon as one actor cannot be made; the records
// made so far keep theirs.
bool TEAM_createPlayers();
// Destroys the actor of every player and clears the pointers.
void TEAM_destroyPlayers();

// Index of a player in g_players, or -1 for none or a pointer elsewhere.
int MATCH_playerIndex(const PlayerRecord* player);
// Index of a team in g_teams, or -1.
int MATCH_teamIndex(const TeamRecord* team);
// The player's side (from his team), -1 without a team.
int MATCH_playerSide(const PlayerRecord* player);
// Where a player without an actor stands.
inline constexpr float PLAYER_CENTRE_SPOT[3] = {0.0f, 0.0f, 0.0f};

// The body position of the player's actor; the centre spot when he has none.
// Inline: the match asks for it hundreds of times a tick.
inline const float* PLAYER_getPosition(const PlayerRecord* player) {
  return player && player->actor ? player->actor->BodyPosition() : PLAYER_CENTRE_SPOT;
}
