/*
 * Finds the team's player nearest the centre of the opponent's goal line, or null without a team
 * or opponent.
 */
#include "teamai/standin_keeper_ai.h"

#include "match/pitch.h"
#include "match/records.h"
#include "teamai/teamqueries.h"

PlayerRecord* TEAM_getFirstRolePick(TeamRecord* team) {
  if (!team || !team->opponent) return nullptr;
  const float goal[3] = {0.0f, 0.0f, team->opponent->direction != 0 ? g_pitch.halfLength : -g_pitch.halfLength};
  return TEAM_findNearestToPoint(goal, team, 0, nullptr);
}
