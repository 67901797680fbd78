// The calendar's simulation up to a chosen day: what the confirmation and
// the start leave for the polls.
#pragma once

#include <cstdint>

struct CareerSimulation {
  std::int32_t weeksToPass;  // whole weeks from the season's date to the confirmed day
  std::int32_t scoreFrames;  // score pairs in each poll's count-up
  std::int32_t targetGame;   // the game index games are simulated up to
  std::int32_t gamesInRun;   // the polls the page makes
};
const CareerSimulation& CAREER_simulation();
void CAREER_resetSimulation();

// The count-up of a final score over frames pairs (at most 8): 0 to 0 first,
// the final score last, each pair between one goal more for every side still
// short of its count.
void CAREER_scoreCountUp(std::int32_t home, std::int32_t away, std::int32_t frames, std::int32_t out[][2]);
