#include "actions/taskwatch.h"

#include "actions/receive.h"
#include "actions/tasks.h"
#include "match/rules.h"
#include "match/rulesblock.h"

bool TASKWATCH_isRestingTask(std::int32_t task) {
  switch (task) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 49:
    case 50:  // outfield play and base tasks
    case 15:  // the keeper's positioning
    case 42:  // organic defence
      return true;
    default:
      return false;
  }
}

namespace {

// A player sent off stands outside his side's count and waits out the match.
bool dismissed(const PlayerRecord& p) { return p.team && p.teamSlot >= p.team->playerCount; }

// A person's carrier keeps the ball for as long as the person wants: a side
// with a person on it sends no computer player to close him down, so one who
// leaves the pad alone dribbles on until the clock runs out.
bool heldByAPerson(const PlayerRecord& p) {
  return p.controller && p.taskId == TASK_RECEIVE && p.taskSubState == RECEIVE_DRIBBLE;
}

}  // namespace

int TaskWatch::step(std::int32_t limit) {
  const std::int32_t now = g_clock.frameCounter;
  const bool newMatch = now < lastFrame_;
  lastFrame_ = now;
  const bool inPlay = g_matchState.phase == 9 && g_rules.state != RULESTATE_MATCH_OVER;
  int stuck = -1;
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    const PlayerRecord& p = g_players[i];
    Entry& e = entries_[i];
    if (newMatch || !inPlay || p.taskId != e.task || p.taskState != e.state || p.taskSubState != e.sub) {
      e = {p.taskId, p.taskState, p.taskSubState, now};
      continue;
    }
    if (!p.actor || TASKWATCH_isRestingTask(p.taskId) || dismissed(p) || heldByAPerson(p)) continue;
    const std::int32_t ticks = now - e.since;
    if (p.taskId >= 0 && p.taskId < 64 && ticks > longest_[p.taskId]) longest_[p.taskId] = ticks;
    if (ticks > limit && stuck < 0) stuck = i;
  }
  return stuck;
}

std::int32_t TaskWatch::ticksInStep(int player) const {
  if (player < 0 || player >= MATCH_PLAYERS) return 0;
  return g_clock.frameCounter - entries_[player].since;
}

std::int32_t TaskWatch::longest(std::int32_t task) const { return task >= 0 && task < 64 ? longest_[task] : 0; }

void TaskWatch::reset() { *this = TaskWatch{}; }
