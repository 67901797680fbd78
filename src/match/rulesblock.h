// The rules block: the rules' static state beside the match records (cleared
// when the referee is created and reset at every period start), and the
// referee's signal that the presentation's sequence has ended.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct ControllerRecord;

namespace Animation {
class KOVAActor;
}

// A rule state's tick function; none when the state only waits for events.
using RuleStateFunction = void (*)();

constexpr std::int32_t RULES_RESTART_NORMAL = 0;
constexpr std::int32_t RULES_RESTART_SHOOT_OUT = 2;

struct RulesBlock {
  std::int32_t restartMode;  // 0 normal play, 2 the current period is a shoot-out
  std::int32_t lastOutKind;
  std::int32_t lastOutSide;
  RuleStateFunction stateFunction;
  std::int32_t state;  // 0-17
  std::int32_t step;
  std::uint32_t ticksInState;
  std::int32_t firstTick;
  std::int32_t pendingAction;  // what the next event 42 does
  std::int32_t sendingOffPending;
  std::int32_t busy;
  std::int32_t timeUpAnnounced;
  std::int32_t scoringSide;  // 2 none
  std::int32_t endAtOnce;
  std::int32_t nextPeriodSide;
  std::uint8_t dangerousFreeKick;
  std::int32_t kickOffWord;
  std::int32_t pendingDecision;    // a foul or offside decision waits
  std::int32_t savedScores[2];     // the first leg of a best-of-three final
  std::int32_t deferredClockTicks;  // handed in with REFEREE_signalReady
  float refereeBallPoint[3];
  float refereeTarget[3];
  float refereeDistanceLast;
  float refereeDistanceNow;
  Animation::KOVAActor* referee;
};

extern RulesBlock g_rules;

// The foul record: the last foul or offside judged, and where the free kick is
// taken from (also the spot of a practice free kick).
struct FoulRecord {
  PlayerRecord* offender;
  PlayerRecord* victim;
  float spot[3];
  std::int32_t foulType;  // 0-2
  std::int32_t card;      // 0 none, 1 yellow, 2 red
  std::int32_t dangerous;
  std::int32_t secondYellow;  // 1 when a second yellow turned into red
  std::int32_t penalty;       // 1 when the free kick is a penalty
  std::int32_t frame;         // frame counter at the judgement (or the offside snapshot)
  std::int32_t intent;
  std::int32_t straightRed;   // the red card came from the judgement itself
  ControllerRecord* offenderController;
  ControllerRecord* victimController;
};

extern FoulRecord g_foulRecord;

// Clears every field but the referee's actor.
void RULES_clearBlock();
// The sequence has ended: the deferred clock ticks grow by ticks, then event 42.
void REFEREE_signalReady(std::int32_t ticks);
