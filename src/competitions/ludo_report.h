// Text reports of simulated manager-mode matches (the headless runner's).
#pragma once

#include <cstdint>
#include <string>

namespace LUDO {

class SimGameMatch;

// The match's record, one line per event: "GOAL <side> <minute> <kind>
// <scorer> <assist>", "CARD <side> yellow|red <player> <minute>", "INJURY
// <side> <player> <minute>", "SUB <side> <in> <out> <minute>", "RATING <side>
// <player> <minute on> <minutes> <rating>", after a "SCORE" line.
std::string matchRecord(const SimGameMatch& match);

// Totals over many matches.
struct MatchTotals {
  std::int64_t matches = 0, goals = 0, yellows = 0, reds = 0, penalties = 0;
  // Converted goals (kinds 0-5) without a scorer or with one off the pitch at
  // the goal's minute; goals left unconverted; players past 120 minutes;
  // minutes at which a side had more than eleven players on the pitch.
  std::int64_t goalsWithoutScorer = 0, scorersOffPitch = 0, unconverted = 0, overlongPlayers = 0,
               crowdedMinutes = 0;
  void add(const SimGameMatch& match);
};

}  // namespace LUDO
