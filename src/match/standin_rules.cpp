#include "match/standin_rules.h"

#include <cstring>

#include "anim/actor.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "match/services.h"
#include "match/standin_officials.h"
#include "match/standin_stats.h"
#include "platform/calllog.h"
#include "platform/config.h"

namespace {

constexpr int kPhaseInPlay = 9;
constexpr int kPhaseHalfTime = 14;
constexpr int kPhaseMatchOverDrawn = 15;

void whistle(bool matchOver) {
  PeriodWhistle w{};
  if (g_rules.referee) std::memcpy(w.refereePosition, g_rules.referee->BodyPosition(), sizeof w.refereePosition);
  w.matchOver = matchOver ? 1 : 0;
  MATCHEVENT_broadcast(EVENT_SCRIPT_HOLD);
  MATCHEVENT_broadcast(EVENT_PERIOD_END_WHISTLE, &w, static_cast<int>(sizeof w));
}

// The stamina events of the rules: kind 8 every clock second, kind 5 at the end of a period.
void staminaEvent(std::int32_t kind) {
  for (TeamRecord& t : g_teams) MATCH_tasks().staminaEventTeam(&t, kind);
}

void endPeriod() {
  staminaEvent(5);
  const bool last = g_clock.periodKind != PERIOD_HALF_TIME;
  MATCH_setPhase(last ? kPhaseMatchOverDrawn : kPhaseHalfTime, g_rules.nextPeriodSide);
  g_rules.nextPeriodSide ^= 1;
  g_clock.flags |= CLOCK_DEAD_BALL | CLOCK_MATCH_STOPPED | (last ? CLOCK_PERIOD_END : 0u);
  whistle(last);
}

}  // namespace

void RULES_update() {
  calllog::record("RULES_update");
  if ((g_matchState.flags & MATCH_SCRIPT_HOLD) == 0) {
    RULES_stepClock(1);
    g_rules.ticksInState += static_cast<std::uint32_t>(g_clock.ticksThisStep);
    if (g_rules.stateFunction) g_rules.stateFunction();
  } else if (g_rules.restartMode == RULES_RESTART_NORMAL) {
    RULES_stepClock(1);
  }
  REFEREE_update();
}

void RULES_stepClock(std::int32_t ticks) {
  if ((g_clock.flags & (CLOCK_STOPPED | CLOCK_HELD)) != 0) return;
  if ((g_clock.flags & CLOCK_DEAD_BALL) != 0 && CONFIG_getInt("OPTIONS/CLOCK") == 1) return;
  g_clock.subSecondTicks += ticks;
  while (g_clock.subSecondTicks > 49) {
    g_clock.subSecondTicks -= 50;
    ++g_clock.totalSeconds;
    ++g_clock.elapsedSeconds;
    staminaEvent(8);
  }
  if (g_matchState.phase == kPhaseInPlay && g_clock.elapsedSeconds >= g_clock.playLength &&
      (g_clock.flags & CLOCK_MATCH_STOPPED) == 0)
    endPeriod();
}

void RULES_endMatch() {
  calllog::record("RULES_endMatch");
  g_rules.stateFunction = nullptr;
  g_rules.state = 0;
  MATCHEVENT_broadcast(EVENT_RESULT_SIDE_1);
  g_clock.flags |= CLOCK_MATCH_STOPPED;
}

void RULES_registerListeners() {
  for (int id : {41, 42, 43, 44, 45, 91}) MATCHEVENT_register(id, 0, RULES_onMatchEvent);
}

void RULES_onMatchEvent(int id, const void*) {
  if (id != EVENT_SEQUENCE_ENDED) return;
  const std::int32_t phase = g_matchState.phase;
  if (phase != kPhaseInPlay && phase < kPhaseHalfTime && (g_clock.flags & CLOCK_MATCH_STOPPED) == 0) {
    g_clock.flags &= ~(CLOCK_DEAD_BALL | CLOCK_STOPPED);
    MATCH_setPhase(kPhaseInPlay, g_matchState.phaseSide);
  }
  const std::int32_t deferred = g_rules.deferredClockTicks;
  g_rules.deferredClockTicks = 0;
  if (deferred > 0) RULES_stepClock(deferred);
}

void RULES_beginShootOut() {
  calllog::record("RULES_beginShootOut");
  MATCH_setPhase(kPhaseMatchOverDrawn, g_matchState.phaseSide);
  g_clock.flags |= CLOCK_DEAD_BALL | CLOCK_MATCH_STOPPED | CLOCK_PERIOD_END;
  whistle(true);
}

void RULES_getScores(std::int32_t* home, std::int32_t* away) {
  if (home) *home = static_cast<std::int32_t>(g_statistics.goals[0]);
  if (away) *away = static_cast<std::int32_t>(g_statistics.goals[1]);
}

void RULES_onBallReceived(PlayerRecord*) { calllog::record("RULES_onBallReceived"); }

void RULES_setupPracticeCorner(bool announce) { calllog::recordf("RULES_setupPracticeCorner %d", announce ? 1 : 0); }

void RULES_endPracticeAttempt(std::int32_t result) { calllog::recordf("RULES_endPracticeAttempt %d", result); }
