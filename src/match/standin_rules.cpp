#include "match/standin_rules.h"

#include "match/rulesblock.h"
#include "platform/calllog.h"

RuleStateFunction RULES_foulStateFunction(int) { return nullptr; }

void RULES_onFoulEvent(int id, const void*) { calllog::recordf("RULES_onFoulEvent %d", id); }

void RULES_resetOfficiating() {}

void RULES_clearFoulPlayers() {
  g_foulRecord.offender = nullptr;
  g_foulRecord.victim = nullptr;
}

void RULES_onBallReceived(PlayerRecord*) { calllog::record("RULES_onBallReceived"); }

void RULES_endPracticeAttempt(std::int32_t result) { calllog::recordf("RULES_endPracticeAttempt %d", result); }

bool RULES_recentSaveHighlight(int, std::int32_t) { return false; }
