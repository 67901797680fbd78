// The commentary's match state, shared by its source files, and the small
// pitch helpers they use. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "match/records.h"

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

// Payload views: a player pointer at byte 4 x word, a 32-bit word at byte 4 x word.
PlayerRecord* payloadPlayer(const void* payload, int word);
std::int32_t payloadWord(const void* payload, int word);

// The foul record's and the dribble lines' shared clears.
void clearThroughAndDribble();

}  // namespace commentary
