// Player ratings: points per roster slot collected during the match (by
// commentary, goal and attempt rules and a full-time bonus); the slot with
// the most is the man of the match.
#pragma once

#include <cstdint>

struct PlayerRecord;

struct RatingSlot {
  std::int32_t counter[2];
  std::uint8_t touchMark;  // the passing move's mark
  std::uint8_t tookPart;   // the player was on the pitch at some time
};

// Adds points to counter 0 (counter 0) or 1 (else) of the player's slot;
// the slot's index 3 x (slot + 16 x side), 0 for no player.
std::int32_t RATING_addPoints(std::int32_t points, std::int32_t counter, const PlayerRecord* player);
// The slot with the highest sum among players who took part; later and side-1
// slots win ties. False (outputs side 1, slot 15) when nobody took part.
bool RATING_getManOfTheMatch(int* side, int* slot);
void RATING_rateGoal(const PlayerRecord* conceding, const PlayerRecord* scorer, float shotDistance);
void RATING_rateAttempt(std::int32_t kind, const PlayerRecord* attacker, const PlayerRecord* defender,
                        std::int32_t outcome);
void RATING_addFullTimeBonus();
// Zeroes every counter, mark and participation flag.
void RATING_reset();
// Marks every player on the pitch as having taken part (each tick).
void RATING_markParticipants();
RatingSlot* RATING_slot(int side, int slot);
