// Stand-in for what the rules still call of later Parts: the end of a practice
// attempt is only logged, and the corner after a save needs the presentation's
// highlight log: none is recent. Replaced by the practice modes' and the
// presentation's issues.
#pragma once

#include <cstdint>

// Practice: the attempt ends with a result.
void RULES_endPracticeAttempt(std::int32_t result);
// The defending side's newest save highlight is younger than the ticks.
bool RULES_recentSaveHighlight(int side, std::int32_t ticks);
