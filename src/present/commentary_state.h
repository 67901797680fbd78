// The commentary's match state, shared by its source files, and the small
// pitch helpers they use. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include <initializer_list>

#include "match/records.h"
#include "match/roster.h"

struct CommentaryKickState {
  PlayerRecord* kicker;
  PlayerRecord* previousKicker;
  std::int32_t kind;
  float position[3];
  std::int32_t crossFlags;
  std::int32_t flightDirection;
  std::int32_t previousFlightDirection;  // 2 at the start
  std::int32_t sequenceCode;
  std::int32_t directionChange;
  std::int32_t directionChangeCopy;
  std::int32_t lastLongBallTick;
  bool lofted;
  bool goalOrOut;
  std::int32_t lastSkillRemarkTick;
  PlayerRecord* nearestOpponent;
};

struct CommentaryWatch {
  std::uint32_t start;
  std::uint32_t interval;
  bool (*callback)();
};

struct CommentaryFoulState {
  std::int32_t startTick;
  PlayerRecord* offender;
  PlayerRecord* fouled;
  std::int32_t severity;  // 4 at the start
  std::int32_t injuryLevel;
  std::int32_t decision;
  bool fouledHadBall;
  bool fouledFlagged;
  bool flag109;
  std::int32_t freeKickWord;
  bool inProgress;
  std::int32_t lastRemarkTick;
  PlayerRecord* rememberedVsKeeper;
  PlayerRecord* rememberedDeep;
};

struct CommentaryPlayState {
  PlayerRecord* trackedOwner;
  bool receptionDone;
  std::int32_t zoneClass;
  std::int32_t zoneTime;
  std::int32_t startZ;
  bool startZValid;
  PlayerRecord* throughBallPlayer;
  PlayerRecord* throughBallCopy;
  std::int32_t chainCounter;
  std::int32_t chainTick;
  std::int32_t lastPassRemarkTick;
  std::int32_t attackTicks[4];
  std::int32_t dribbleTicks[4];  // the 1528, 1541, 1525 and 1542 ticks
  bool keeperPassed, keeperLeft, keeperRight, keeperWide;
  std::int32_t longPassTick;
  bool firstTouch;
  std::int32_t stillTicks;
  bool dribbleOnce1528, dribbleOnce1541, dribbleOnce1542, dribbleOnce1553;
  bool keeperRunOnce;
  PlayerRecord* marker;
  PlayerRecord* event57Mark;
  // The name-call memory.
  PlayerRecord* pendingNamed;
  bool pendingEmphasis;
  bool pendingValid;
  PlayerRecord* lastNamed;
  bool lastEmphasis;
  std::int32_t lastNameTick;
  PlayerRecord* namedBeforeLast;
  // The play listener's copy of the last kick.
  PlayerRecord* playKicker;
  std::int32_t playKind;
  std::int32_t playCrossFlags;
};

struct CommentaryAnalyserState {
  PlayerRecord* carrier;
  PlayerRecord* previousCarrier;
  std::int32_t possessionTicks;
  std::int32_t noCarrierTicks;
  std::int32_t zoneClass;
  std::int32_t zoneClassTicks;
  float lastZ;
  float startZ;
  std::int32_t slowTicks;
  float wideX;
  bool wasWide;
  bool runDescribed, wide, cutInside, beatMan, longRun, wing, through, slowOnce, midOnce, wingLine;
  PlayerRecord* throughSlot;
  PlayerRecord* runSlot;
  PlayerRecord* previousRunSlot;
  PlayerRecord* beatenSlot;
  PlayerRecord* goalSideSlot;
  std::int32_t lastFlags;
  std::int32_t lastValue;
  std::int32_t teamLineTick;
  std::int32_t carrierChangeTick;
  PlayerRecord* marker;
};

// Goal-mouth, goal, story and referee words of the later commentary lines.
struct CommentaryStoryState {
  // Saves and the goal frame.
  std::int32_t lastSaveRemarkTick;
  std::int32_t lastSaveSide;
  std::int32_t consecutiveSaves;
  std::int32_t keptStops;
  bool previousSaveLoose;
  std::int32_t frameTicks[2];  // the last events 59 and 60
  std::int32_t spareRemarkTick;
  // The side a restart or a golden-goal period goes to: 2 neither.
  std::int32_t restartSide;
  // The match story (2 = neither side).
  std::int32_t routedSide, halfTimeGoals, earlyOpenerSide, lateWinnerSide, shortHandedLeadSide, leadAgainstTenSide,
      penaltyLeadSide, ownGoalLeadSide;
  std::uint16_t largestMargin;
  // Grown at each period end by the period's length less the ticks played in it.
  std::int32_t periodCarry;
  bool verdictFlag, closingFlag, matchEnded;
  // The last goal.
  std::int32_t lastGoalTick;
  std::int32_t goalTime;
  std::int32_t previousScoringSide;
  PlayerRecord* goalScorer;
  bool ownGoal;
  std::int32_t scorerRemarkId;
  bool repeatRemarkFlag;
  std::int32_t lastScoreRemarkTick;
  std::int32_t lastLateRemarkTick;
  // The goal call and the cues.
  bool firstCueDone;
  bool goalCallSkip;
  bool goalCallOwnGoal;
  std::int32_t goalFacts[19];
  std::int32_t preMatchFacts[17];
  // Referee decisions and substitutions.
  bool pendingCard;
  bool recentDecision;
  std::int32_t recentDecisionTick;
  PlayerRecord* substitute;
  std::int32_t substituteKind;
  std::int32_t substituteSlotValue;
  std::int32_t lastShootOutKicks;
  // Misses.
  std::int32_t missClass;  // 999 not classified
  std::int32_t missSide;
  std::uint16_t missRun;
  bool event56Mark, early57Mark, late57Mark;
};

struct CommentaryMatchState {
  CommentaryKickState kick;
  CommentaryWatch watch;
  CommentaryFoulState foul;
  CommentaryPlayState play;
  CommentaryAnalyserState analyser;
  std::uint16_t runCounters[2];
  std::int32_t cardValue;
  std::int32_t contextWords[3];  // 1559, 1887, 1887 at the start
  std::int32_t lastSideWords[4];
  std::int32_t randomPick;
  bool timedRemarkFlags[3];
  // Goal-mouth and incident flags of the event table.
  bool goalMouthFlag, nearMissFlag, postSaveFlag, lateMatchFlag;
  std::int32_t shootOutEndingWord;
  bool incident34Flags[2];
  bool goalFlag118;
  std::int32_t hurtCount, injuryCount;
  std::int32_t substitutionPendingWord;
  CommentaryStoryState story;
};

extern CommentaryMatchState g_commentary;

namespace commentary {

std::int32_t now();
float pitchLength();
float pitchWidth();
int sideOf(const PlayerRecord* p);
bool isKeeper(const PlayerRecord* p);
const float* pos(const PlayerRecord* p);
bool inOwnHalf(const PlayerRecord* p);
bool inOwnHalfZ(const PlayerRecord* p, float z);
bool inAttackingThird(const PlayerRecord* p);
bool inDefensiveThird(const PlayerRecord* p);
bool inPenaltyArea(const PlayerRecord* p);
bool inPenaltyAreaAt(const float at[3]);
// The z of the goal line the player defends.
float ownGoalLineZ(const PlayerRecord* p);
float distanceXZ(const float a[3], const float b[3]);
std::int32_t zoneClass(const PlayerRecord* p);  // 0 attacking, 1 defensive, 2 middle third

inline void resetRunCounters() { g_commentary.runCounters[0] = g_commentary.runCounters[1] = 0; }

// The foul record's and the dribble lines' shared clears.
void clearThroughAndDribble();

// An option's value, 0 when the key is missing.
std::int32_t option(const char* key);
// A side's goals in the match (0 for a side outside 0 and 1).
std::int32_t goals(int side);
// A side's competition record.
const MatchRoster::Side::Competition& competition(int side);
const MatchRoster::Side* rosterSide(int side);
bool inShootOut();
bool textLanguageIs(const char* code);
// Ticks since a stamp.
inline std::int32_t since(std::int32_t tick) { return now() - tick; }
// A candidate with its arguments (queue 1 unless named).
void add(std::uint16_t id, std::uint16_t queue, std::int32_t event, std::initializer_list<std::int32_t> args);
void play(std::int32_t event, std::initializer_list<std::int32_t> args);
// The competitions' mode (2 career), a match-context news byte of a side, the manager's flag.
std::int32_t competitionMode();
std::int32_t newsByte(int side, int index);
bool managerFlag();
// Ticks elapsed in the current period.
inline std::int32_t periodTicks() { return g_clock.elapsedSeconds * 50 + g_clock.subSecondTicks; }
// Ticks x scale / the period length in ticks; 0 in a period of length 0.
std::int32_t scaledTicks(std::int32_t ticks, std::int32_t scale);
// The facts of one side's competition position used by the save and shooter remarks.
struct Facts {
  int X, other;
  std::int32_t P, T, bW, bD, bL, wW, wD, wL, N, m, G, d;
  bool level, noShootOut, topThird, bottomHalf;
  std::int32_t firstLeg, otherFirstLeg;
};

Facts factsFor(int side);
// The competition remark of a missed or framed shot (queue 5, line 39).
void shooterCompetitionRemark(int side);

// A remark chosen by a goal difference d: level, one behind, further behind,
// one ahead, further ahead (speech id 0: no remark for that case).
struct ByMargin {
  std::uint16_t id;
  std::int32_t argument;
};
void addByMargin(std::int32_t d, std::uint16_t queue, std::int32_t event, const ByMargin (&remarks)[5]);

// Tick stamps that mean "long ago".
constexpr std::int32_t LONG_AGO = -1000000;

}  // namespace commentary
