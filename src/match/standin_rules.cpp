/*
 * Writes the result of a practice attempt to the call log.
 */
#include "match/standin_rules.h"

#include "platform/calllog.h"

void RULES_endPracticeAttempt(std::int32_t result) { calllog::recordf("RULES_endPracticeAttempt %d", result); }
