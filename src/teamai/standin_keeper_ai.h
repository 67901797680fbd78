// Stand-in for what the keeper asks of the team AI, under its production
// name: the first role-pick player of a team is its player nearest the goal
// the other side defends.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct TeamRecord;

PlayerRecord* TEAM_getFirstRolePick(TeamRecord* team);
