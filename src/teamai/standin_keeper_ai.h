// Stand-ins for what the keeper asks of the team AI, under their production
// names, until the CPU decisions are built: every shot is to be saved with a
// margin of 50, and the first role-pick player of a team is its player
// nearest the goal the other side defends.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct TeamRecord;

bool CPUAI_rollSaveOutcome(PlayerRecord* keeper, const float point[3], std::int32_t* margin, float a, float b);
PlayerRecord* TEAM_getFirstRolePick(TeamRecord* team);
