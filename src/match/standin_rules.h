// Stand-in for what the rules still call of later Parts: the end of a practice
// attempt is only logged. Replaced by the practice modes' issue.
#pragma once

#include <cstdint>

// Practice: the attempt ends with a result.
void RULES_endPracticeAttempt(std::int32_t result);
