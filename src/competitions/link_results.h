// The results export of a linked match: the score, the match statistics and
// every goal, booking, substitution, injury, chance and playing time, with
// each player named by his club-manager id.
#pragma once

#include <cstdint>

#include "competitions/link_file.h"

struct MatchStatistics;

// The results text is at most this many units long (its block holds a 0 unit after it).
constexpr std::size_t TRELIS_RESULTS_MAX_UNITS = 32767;

// Writes the results file of the statistics into the writer and returns the
// text. Sections that would take the text past TRELIS_RESULTS_MAX_UNITS are
// left out whole; skipped counts them.
Trelis::Text TRELIS_writeResults(Trelis::Writer& writer, const MatchStatistics& stats, const Trelis::Text& fileType,
                                 const Trelis::Text& title, int* skipped = nullptr);
// Goals credited to the side up to and including the time (own goals count
// for the other side; shoot-out goals do not count).
std::int32_t TRELIS_goalsUpTo(const MatchStatistics& stats, int side, std::int32_t time);
// Seconds the slot's player spent on the pitch; 0 when he did not take part.
std::int32_t TRELIS_playTime(const MatchStatistics& stats, int side, int slot);
// True when the slot's player took part: he started, came on, or his
// statistics say so.
bool TRELIS_tookPart(const MatchStatistics& stats, int side, int slot);
// The club-manager id of the slot's player (0 when he was not imported).
std::int32_t TRELIS_qelIdOfSlot(int side, int slot);
