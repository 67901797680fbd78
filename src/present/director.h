// The presentation director as the match and the game flow meet it: its
// set-up at match entry, its step once per simulation step and its end.
#pragma once

#include <cstdint>

void CHOREO_init();
void CHOREO_update(std::int32_t sixtieths);
void CHOREO_leaveMatch();
// Whether the rules wait for the presentation: no rule-state function, phase 8
// or 10-18, and the match not stopped (clock flag 0x20 clear).
bool CHOREO_rulesWait();

constexpr std::int32_t DIRECTOR_ANSWER_TICKS = 50;
constexpr std::int32_t DIRECTOR_WATCHDOG_TICKS = 500;
