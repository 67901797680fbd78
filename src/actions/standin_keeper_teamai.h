// Stand-ins for the team AI's space-diagram and open-team-mate answers the
// keeper's distribution asks for, until the team AI serves them through its
// queries: the diagram neighbours of a player are his team-mates within 1600,
// nearest first; the opponent in a player's cell is the nearest opponent; the
// open team-mate for a pass is the team-mate nearest the point.
#pragma once

#include <cstdint>

struct PlayerRecord;

// VORONOI_beginNeighbours / VORONOI_nextNeighbour of the combined diagram:
// up to max players into out; the count.
int KEEPERAI_diagramNeighbours(const PlayerRecord* player, PlayerRecord** out, int max);
// VORONOI_findNearestTeammate: the opponent whose cell holds the player (null: none).
PlayerRecord* KEEPERAI_opponentInCell(const PlayerRecord* player);
// CPUAI_findOpenTeammate (passer, point, ticks, mode): null when none.
PlayerRecord* KEEPERAI_findOpenTeammate(const PlayerRecord* passer, const float point[3], std::int32_t ticks,
                                        std::int32_t mode);
