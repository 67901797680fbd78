// The match statistics: the score, counters per side and per player, logs of
// fixed size with clock time and pitch position (goals, cards, shots, fouls and
// tackles, injuries, substitutions), the latest kicks from which a goal's
// position is taken, and the shoot-out record.
//
// One static record, cleared at every match start. The match modules write it
// through the operations below, except the corner count (the rules), a keeper's
// saves and shots, and each player's starting line-up bit and entry pointer
// (the sides' set-up and the substitutions), which their owners raise directly.
// Positions in the logs are turned into the first period's orientation (x and z
// negated while the period index is odd).
#pragma once

#include <cstdint>
#include <string>

struct PlayerRecord;
struct FoulRecord;

constexpr int STATS_SLOTS = 16;
constexpr int STATS_GOAL_LOG = 40;
constexpr int STATS_CARD_LOG = 20;
constexpr int STATS_SHOT_LOG = 120;
constexpr int STATS_INJURY_LOG = 32;
constexpr int STATS_CHALLENGE_LOG = 200;
constexpr int STATS_KICK_LIST = 5;
constexpr int STATS_SUBSTITUTION_LOG = 10;

// PlayerStatistics flags.
constexpr std::uint8_t STATS_BOOKED = 0x01;
constexpr std::uint8_t STATS_CARD_BIT1 = 0x02;  // read by others, never set here
constexpr std::uint8_t STATS_SENT_OFF = 0x04;
constexpr std::uint8_t STATS_NO_PLANNED_SUB = 0x08;  // read by the CPU management, never set here
constexpr std::uint8_t STATS_STARTING = 0x10;
constexpr std::uint8_t STATS_SENT_OFF_SHOWN = 0x20;

// Goal entry flags.
constexpr std::uint8_t GOAL_SIDE = 0x01;
constexpr std::uint8_t GOAL_OWN = 0x02;
constexpr std::uint8_t GOAL_PENALTY = 0x04;
constexpr std::uint8_t GOAL_SHOOT_OUT = 0x08;

// Shot entry kinds (bit 7 the side).
constexpr std::uint8_t SHOT_ON_TARGET = 0;
constexpr std::uint8_t SHOT_OFF_TARGET = 1;
constexpr std::uint8_t SHOT_LOB = 2;

struct GoalEntry {
  std::uint8_t flags;
  std::int32_t playerId;  // the scorer, or the own-goal player
  std::uint16_t seconds;
  std::uint8_t homeScore;
  std::uint8_t awayScore;
  float position[3];
  std::int32_t tick;  // the match tick of the goal
};

struct CardEntry {
  std::uint8_t flags;  // bit 0 side, bit 1 red, bit 2 straight red
  std::int32_t playerId;
  std::uint16_t seconds;
  float position[3];
};

struct ShotEntry {
  std::uint8_t kind;  // bit 7 side; 0 on target, 1 off target, 2 assisted lob
  std::int32_t playerId;
  std::uint16_t seconds;
  float position[3];
};

struct InjuryEntry {
  std::uint8_t side;
  std::uint8_t slot;      // roster slot
  std::uint8_t severity;  // 1-3
  std::uint16_t seconds;
};

struct ChallengeEntry {
  std::uint8_t kind;  // bit 7 side; 0 foul, 1 tackle made
  std::uint8_t slot;  // roster slot of the offender or tackler
  std::uint16_t seconds;
  float position[3];
  std::uint8_t foulType;
};

struct KickEntry {
  PlayerRecord* player;
  std::uint32_t kickFlags;
  float position[3];  // the kicker's, not turned
  bool shotLogged;    // the shot code logged this kick as a shot
  bool shotOnTarget;  // ... and on target
};

struct SubstitutionEntry {
  std::uint32_t sideAndSeconds;  // side in bit 31, clock seconds in bits 0-30
  std::int32_t inId;
  std::int32_t outId;
};

struct PlayerStatistics {
  std::uint8_t shots;
  std::uint8_t shotsOnTarget;
  std::uint8_t offsides;
  std::uint8_t foulsCommitted;
  std::uint8_t foulsSuffered;
  std::uint8_t goals;
  std::uint8_t ownGoals;
  std::uint16_t passesAttempted;
  std::uint16_t passesCompleted;
  std::uint16_t lobs;
  std::uint16_t tacklesMade;
  std::uint16_t tacklesAttempted;
  std::uint16_t touches;
  std::int32_t possessionTicks[3];  // attacking, middle, own third
  float stamina;                    // copied in by the per-player update
  std::uint8_t injuryType;          // 0 lower body, 1 upper body
  std::uint8_t injurySeverity;      // 0 none, 1-3
  std::uint8_t flags;               // STATS_BOOKED, STATS_SENT_OFF, ...
  std::int32_t sentOffFrame;
};

struct SideStatistics {
  std::int32_t shots;
  std::int32_t saves;
  std::int32_t shotsOnTarget;
  std::int32_t corners;
  std::int32_t bookings;
  std::int32_t fouls;
  std::int32_t offsides;
  std::int32_t possessionTicks[3];  // attacking, middle, own third
  std::uint16_t passesAttempted;
  std::uint16_t passesCompleted;
  std::uint16_t lobs;
  std::uint16_t tacklesMade;
  std::uint16_t touches;
  std::int32_t flags;  // bit 0 forfeited
  PlayerStatistics players[STATS_SLOTS];
  std::int32_t saveRolls;  // the side's keeper's save rolls (shots on his goal he read or misread)
};

constexpr int SHOOT_OUT_ROUNDS = 5;

// Shoot-out record flags.
constexpr std::int32_t SHOOTOUT_SIDE_TO_KICK = 0x01;
constexpr std::int32_t SHOOTOUT_KICK_WINS = 0x02;
constexpr std::int32_t SHOOTOUT_MUST_SCORE = 0x04;
constexpr std::int32_t SHOOTOUT_DECIDED = 0x20;

// Shoot-out results.
constexpr std::int32_t SHOOTOUT_NONE = 0;
constexpr std::int32_t SHOOTOUT_MISSED = 1;
constexpr std::int32_t SHOOTOUT_SCORED = 2;
constexpr std::int32_t SHOOTOUT_NEXT = 3;

struct ShootOutRecord {
  std::int32_t results[2][SHOOT_OUT_ROUNDS];
  std::int32_t goals[2];
  std::int32_t remaining[2];
  std::int32_t takerIndex[2];
  std::int32_t round;
  std::int32_t firstSide;
  std::int32_t flags;
  std::int32_t resultSide;  // the winner once decided
  std::int32_t orderCount[2];
  std::int32_t order[2][11];  // indices within the team, from the last of the team list
};

struct MatchStatistics {
  std::uint32_t scores[2];
  std::int32_t goalCount;
  std::int32_t cardCount;
  std::int32_t finalClock;
  std::int32_t tacklesMade;
  std::int32_t periodsPlayed;
  std::int32_t shotCount;
  std::int32_t challengeCount;
  std::int32_t injuryCount;
  GoalEntry goalLog[STATS_GOAL_LOG];
  CardEntry cardLog[STATS_CARD_LOG];
  ShotEntry shotLog[STATS_SHOT_LOG];
  InjuryEntry injuryLog[STATS_INJURY_LOG];
  ChallengeEntry challengeLog[STATS_CHALLENGE_LOG];
  SideStatistics sides[2];
  ShootOutRecord shootOut;
  std::int32_t kickCount;
  KickEntry kickList[STATS_KICK_LIST];
  std::int32_t substitutionCount;
  SubstitutionEntry substitutionLog[STATS_SUBSTITUTION_LOG];
  std::int32_t manOfTheMatchSide;
  std::int32_t manOfTheMatchSlot;
};

extern MatchStatistics g_statistics;
// Set when a card sends a player off; cleared when it has been shown.
extern std::uint8_t g_cardShownPending;

// Clears the record; every player starts with the stamina the competition
// left him ((100 - fatigue) x 0.01), or fresh outside any competition.
void STATS_reset();
// The competitions' stored fatigue (0-100) of the player in a roster slot, or
// a negative value for a match outside any competition. Without a source
// every player starts fresh.
using StatsStaminaFigureSource = std::int32_t (*)(int side, int slot);
void STATS_setStaminaFigureSource(StatsStaminaFigureSource source);
// The entry of a side's roster slot; null outside the table.
PlayerStatistics* STATS_getEntry(int side, int slot);
void STATS_recordKick(PlayerRecord* player, std::uint32_t kickFlags);
void STATS_logShot(std::int32_t side, std::int32_t playerId, bool onTarget);
void STATS_logShotAt(std::int32_t side, std::int32_t playerId, const float position[3], bool onTarget);
void STATS_logLob(std::int32_t side, std::int32_t playerId);
void STATS_countPassLost(std::int32_t side, std::int32_t playerId);
void STATS_countPassCompleted(std::int32_t side, std::int32_t playerId);
void STATS_countTouch(std::int32_t side, std::int32_t playerId);
void STATS_countTackle(std::int32_t side, std::int32_t playerId);
void STATS_countTackleMade(std::int32_t side, std::int32_t playerId);
// The foul of the record: counters and a challenge entry, when it has both an
// offender and a victim.
void STATS_logFoul(const FoulRecord* foul);
// The offside of the foul record's offender.
void STATS_countOffside();
// Card 1 yellow (a second one sends off), 2 red.
void STATS_addCard(std::int32_t side, std::int32_t playerId, std::int32_t card);
void STATS_logCard(std::int32_t side, std::int32_t playerId, bool red, std::int32_t seconds, bool straightRed);
bool STATS_isBooked(const PlayerRecord* player);
void STATS_markSentOffShown();
void STATS_logInjury(const PlayerRecord* player, std::int32_t severity);
void STATS_logSubstitution(std::int32_t side, std::int32_t inId, std::int32_t outId);
// Possession of this step: side 2 and id -1 when nobody has the ball.
void STATS_addPossession(std::int32_t ticks, std::int32_t side, std::int32_t playerId, std::int32_t ballZ);
std::int32_t STATS_getPossessionPercent(int side);
std::int32_t STATS_getPassPercent(int side);
// A goal: the scorer and own-goal player are the match state's words, which
// the rules set just before. For a shoot-out kick the rules pass missed as
// ownGoal and the round in place of the seconds; nothing is logged then.
void STATS_recordGoal(std::int32_t side, std::int32_t playerId, bool ownGoal, bool penalty, std::int32_t seconds,
                      bool shootOut);
void STATS_forfeit(std::int32_t side);
bool STATS_isSideShort(int side);
void STATS_storeFinalClock();
void STATS_setManOfTheMatch(std::int32_t side, std::int32_t slot);

// The match's figures as text, one line per item, for the end of a headless
// pass: a "STATS" line per side (goals, shots, shots on target, fouls, yellow
// and red cards, corners, offsides, possession percent, passes played and completed, the
// keeper's save rolls), a "GOAL" line per goal
// of the log (side credited, scorer, minute, own goal, penalty) and an "INPLAY" line
// (ticks with the ball in play, owned or loose, of the clock's ticks of the
// periods played).
std::string STATS_summaryText();
