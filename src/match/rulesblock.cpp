/*
 * Holds the rules' shared state; a clear wipes all but the referee, and the ready signal passes on
 * clock ticks and raises the sequence-ended event.
 */
#include "match/rulesblock.h"

#include "match/matchevent.h"
#include "platform/calllog.h"

RulesBlock g_rules;
FoulRecord g_foulRecord;

void RULES_clearBlock() {
  Animation::KOVAActor* referee = g_rules.referee;
  g_rules = RulesBlock{};
  // Zero would name side 0 as the scorer.
  g_rules.scoringSide = 2;
  g_rules.referee = referee;
}

void REFEREE_signalReady(std::int32_t ticks) {
  calllog::recordf("REFEREE_signalReady %d", ticks);
  // Added before the broadcast, so a listener reading the total finds these ticks included.
  g_rules.deferredClockTicks += ticks;
  MATCHEVENT_broadcast(EVENT_SEQUENCE_ENDED);
}
