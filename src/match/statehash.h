// A hash of the whole simulation state: the match records, the ball, the
// rules block, the controllers, every actor's position and both random
// generators. Pointers enter as indices (a player's index, a team's side, a
// controller's number), so two processes that play one match from one seed
// give one sequence of hashes.
#pragma once

#include <cstdint>

std::uint64_t MATCH_stateHash();

// The state in parts, to say where two runs part: each player's record (with
// his actor), each team, the match state, the clock, the ball, the players'
// task state, the presentation's and the commentary's digests and the two
// generators, each hashed alone. Fills at most capacity entries and returns
// how many there are (MATCH_STATE_HASH_PARTS).
struct StateHashPart {
  char name[16];
  std::uint64_t hash;
};
constexpr int MATCH_STATE_HASH_PARTS = 22 + 2 + 10;
int MATCH_stateHashParts(StateHashPart* out, int capacity);
