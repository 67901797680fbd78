// The loose-ball evaluation: while the ball is loose in open play, which
// outfield players can get to it and in what order.
//
// The predicted ball (ballpredict.h, never extended here) is walked up to 180
// ticks ahead against a best-case and a worst-case reach radius of each
// outfield player growing with time: a coarse pass every 9 ticks finds who
// could be first, a fine pass every 3 ticks (with the time a player needs to
// turn toward the ball in the worst case) times them. Players who can be there
// in the best case before anybody is sure to be there in the worst case are
// listed, earliest first.
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr int EVALBALL_MAX_ENTRIES = 22;
// Entry flags: the best-case and the worst-case reach are still open.
constexpr std::int32_t EVALBALL_BEST_OPEN = 0x1;
constexpr std::int32_t EVALBALL_WORST_OPEN = 0x2;

struct EvalBallEntry {
  std::int32_t flags;
  float x, z;  // the player when the evaluation starts
  std::int32_t bestFrame;  // starts at the largest int
  std::int32_t worstFrame;  // starts at 999
  float facing;  // turns
  PlayerRecord* player;
};

// Recomputes the records and the ordered list (tuning "EVALBALL_*" read each time).
void EVALBALL_evaluate();
// Players listed by the last evaluation.
int EVALBALL_getCount();
// The i-th listed player's record; null beyond the count.
const EvalBallEntry* EVALBALL_getEntry(int i);
// The match tick of the last evaluation.
std::int32_t EVALBALL_getTick();
