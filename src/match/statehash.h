// A hash of the whole simulation state: the match records, the ball, the
// rules block, the controllers, every actor's position and both random
// generators. Pointers enter as indices (a player's index, a team's side, a
// controller's number), so two processes that play one match from one seed
// give one sequence of hashes.
#pragma once

#include <cstdint>

std::uint64_t MATCH_stateHash();
