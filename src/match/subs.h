// Substitutions and position swaps of both sides: a swap of two players on
// the pitch at once, a substitution from the bench queued and applied at the
// next stoppage the rules choose; the fit of a side's players to the slots of
// its formation (a least-cost assignment between position codes) and the
// removal of a dismissed player.
#pragma once

#include <cstdint>

constexpr int SUBS_QUEUE = 20;
constexpr std::int32_t SUBS_PER_SIDE = 3;

struct SubstitutionRequest {
  std::uint8_t active;
  std::int32_t side;
  std::int32_t outId;
  std::int32_t inId;
};

struct SubstitutionState {
  std::int32_t remaining[2];
  std::uint8_t pending;
  SubstitutionRequest queue[SUBS_QUEUE];
};
extern SubstitutionState g_substitutions;

struct FormationVariant;

// Match start: three substitutions a side, nothing queued.
void SUBS_reset();
std::int32_t SUBS_getRemaining(int side);
bool SUBS_isPending();
// Two players on the pitch swap roles and formation slots; one on the pitch
// and one off queue a substitution. A request is refused (nothing changes)
// while all 20 entries are active or the side has no substitution left.
void SUBS_request(int side, std::int32_t a, std::int32_t b);
// Withdraws the side's queued substitution of that player and gives it back.
void SUBS_cancel(int side, std::int32_t outId);
// Applies the queue (the rules, at a stoppage).
void SUBS_applyPending();
// The out player's record is reused for the in player.
void SUBS_apply(int side, std::int32_t outId, std::int32_t inId);
// Fits the side's players to the formation's slots for their number.
void SUBS_fitFormation(int side, std::int32_t formationId);
// SUBS_fitFormation with the side's current formation in the roster.
void SUBS_refitFormation(int side);
// A dismissal: the player moves to the end of the side's players, the count
// falls; false when fewer than 7 are left (no refit then).
bool SUBS_removePlayer(int side, std::int32_t playerId);

// The line group (0-6) and lane class (0-4) of a position code 0-31.
std::int32_t SUBS_positionGroup(std::int32_t code);
std::int32_t SUBS_positionLane(std::int32_t code);
// The cost of playing a player of code d in a slot of code s; the line-up
// fitter's playing cost (ROSTER_setPlayingCost) is this.
std::int32_t SUBS_positionCost(std::int32_t d, std::int32_t s);
