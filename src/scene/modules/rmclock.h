// The match clock's texts: the clock ("m:ss"), the score ("h - a") and the two
// teams' names, kept up to date every frame from the overlay words for the
// indicator pages that draw them. Main thread only.
#pragma once

#include <cstdint>

constexpr int CLOCK_TEXT_CHARS = 6;  // "100:00"
constexpr int CLOCK_SCORE_CHARS = 7;  // " 2 - 1 "
constexpr int CLOCK_NAME_CHARS = 20;

// The clock text of `seconds`: minutes in one digit under 600 seconds, two
// under 6000, else three (the last three), a colon and two digits of seconds.
// Negative seconds count as 0. `out` holds CLOCK_TEXT_CHARS + 1.
void CLOCK_formatClock(std::int32_t seconds, char* out);
// The score text: the home score right-aligned in two places, " - ", the away
// score left-aligned in two places (each taken modulo 100; negative counts
// as 0). `out` holds CLOCK_SCORE_CHARS + 1.
void CLOCK_formatScore(std::int32_t home, std::int32_t away, char* out);

// Forgets the shown clock and scores (the next update writes both texts) and
// takes the teams' names: `names` are the 8-bit names, widened and cut to
// CLOCK_NAME_CHARS (null: empty).
void CLOCK_reset(const char* homeName, const char* awayName);
// One frame: nothing while the clock switch is off; otherwise the texts follow
// the overlay's clock seconds and scores, and the score-changed flag tells
// whether the scores changed in this update.
void CLOCK_update(const std::int32_t* overlay);

const char* CLOCK_getClockText();
const char* CLOCK_getScoreText();
bool CLOCK_scoreChanged();
// Side 0 home, 1 away; any other side gives an empty text.
const char16_t* CLOCK_getTeamName(int side);
