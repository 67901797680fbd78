// A watchdog over the players' tasks for headless runs and soaks: while the
// ball is in play, a player who stays in one task, task state and sub-state
// for more than a limit of ticks is stuck, unless the task is one a player
// lives in (the outfield play and base tasks, the keeper's positioning,
// organic defence), which no limit fits, or a person's carrier dribbling
// (he keeps the ball for as long as the person likes). Every stoppage starts
// the counts again. Not part of the simulation: it only reads the records.
#pragma once

#include <cstdint>

#include "match/records.h"

// A minute of play. The longest stays in one step of a task that ends are a
// carrier's dribble in the receiving task (an uncontested carrier may run up
// the pitch and back: up to 1714 ticks over the 100 seeds of the soak) and a
// jostle tackle beside him (900); everything else stays below 250 ticks.
constexpr std::int32_t TASKWATCH_LIMIT = 3000;

// True for the tasks a player may stay in for any time.
bool TASKWATCH_isRestingTask(std::int32_t task);

class TaskWatch {
 public:
  // Call after every tick: the index (0 .. MATCH_PLAYERS - 1) of the first
  // player stuck for more than limit ticks of play, else -1.
  int step(std::int32_t limit = TASKWATCH_LIMIT);
  // The ticks of play the player has spent in his current task step.
  std::int32_t ticksInStep(int player) const;
  // The longest stay seen in one step of each task that ends (ticks).
  std::int32_t longest(std::int32_t task) const;
  void reset();

 private:
  struct Entry {
    std::int32_t task, state, sub, since;
  };
  Entry entries_[MATCH_PLAYERS] = {};
  std::int32_t longest_[64] = {};
  std::int32_t lastFrame_ = -1;
};
