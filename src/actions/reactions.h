// The players' reactions when play stops (dead ball, foul or offside called,
// goal, end of a period): task 33 waits a moment, then plays a short reaction
// of the animation bank's reaction category chosen by what just happened and
// by the player's part in it (the scorer celebrates, team-mates run to him or
// cheer from afar, the offender turns to the referee, the man of the match
// reacts at the final whistle, a player still running slows down). Task 59 is
// the plain variant: a random wait, the current clip finished, the end.
#pragma once

#include <cstdint>

struct PlayerRecord;

namespace Animation {
class Sequence;
}

constexpr std::int32_t TASK_REACTION = 33;
constexpr std::int32_t TASK_PLAIN_REACTION = 59;
constexpr std::int32_t REACTION_CATEGORY = 12;
constexpr int EVENT_REACTION_STARTS = 156;

// Task 33's scratch.
struct ReactionScratch {
  std::int32_t wait;      // ticks before reacting
  std::int32_t limit;     // ticks the reaction may last; 0: until the stand sequence is reached
  std::int32_t category;  // -1: none chosen
  std::uint32_t flags;    // wanted flag bits; a low nibble of 0xf asks for the direction bits
  std::int32_t clip;      // the chosen reaction: its bank entry index + 1, 0 when nothing matched
  float target[3];        // the point the direction bits refer to
  std::uint8_t announce;  // 1: event 156 when the reaction starts
};

// The scratch holds no pointers: it is part of the state hash.
ReactionScratch REACTION_scratch(const PlayerRecord* player);
// The chosen reaction clip, or none.
const Animation::Sequence* REACTION_clipOf(const ReactionScratch& s);
void REACTION_setScratch(PlayerRecord* player, const ReactionScratch& s);

void REACTION_task(PlayerRecord* player);
void REACTION_plainTask(PlayerRecord* player);

// False when the player gets no reaction (he is sent to the task he needs).
bool REACTION_mayReact(PlayerRecord* player);
// Category, flags, wait and announce by the situation.
void REACTION_choose(PlayerRecord* player);
// A player still running slows down.
void REACTION_chooseByRunning(PlayerRecord* player);
// The clip of the chosen flags, dropping the fallback masks in order.
void REACTION_pickClip(PlayerRecord* player);
// A sequence of the category whose flags hold every wanted bit, each match
// equally likely (of the global sequence bank); null when none.
const Animation::Sequence* REACTION_findClip(std::int32_t category, std::uint32_t flags);
