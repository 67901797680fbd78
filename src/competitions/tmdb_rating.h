// A player's match rating from 23 counters of his match, and the small card
// helpers of the database bridge and the career: position groups, attribute
// ratings of a card, position weights and the squad entry at a place.
#pragma once

#include <cstdint>

namespace TM {

// The counters of one player's match and the rules that rate them.
struct RatingRecord {
  static constexpr int kCounters = 23;
  std::int32_t counters[kCounters] = {};
  std::int32_t playerId = -1;
  std::int32_t side = -1;
  // 0 attack, 1 midfield, 2 defence, 3 goalkeeper.
  std::int32_t group = 0;

  // The first call on a fresh record sets player, side and group.
  void start(std::int32_t player, std::int32_t sideIndex, std::int32_t positionGroup);
  // Adds value to counter index (an index outside 0..22 is ignored).
  void add(int index, std::int32_t value);
  // Each counter scored by its rule, summed per category of the group, each
  // sum scaled by the group's divisor (rounded up, never below 0), weighted.
  std::int32_t rate() const;
};

// The score of counter index for value x (0 outside 0..22).
std::int32_t ratingRuleScore(int index, std::int32_t x);

// The attribute columns of card indexes 1-18, in card order.
inline constexpr const char* kCardAttributes[18] = {
    "aggression", "awareness",  "balance", "ballcontrol", "dribbling", "heading",
    "longballs",  "marking",    "pace",    "passing",     "reflexes",  "rushing",
    "shotaccuracy", "shotpower", "stamina", "strength",   "tackling",  "throwing",
};

// The group of a card's position: 0 -> 1, 1..8 -> 2, 9..25 -> 3, 26..31 -> 4, others 3.
std::int32_t positionGroup(std::int32_t position);

// The position's weighted rating of the card's attributes (at least 32
// entries), at most 100; stored in attribute 0 and returned.
std::int32_t attributeRating(std::int32_t position, std::int32_t* attributes);

// The two fixed composites, attributes 24 and 25, each at most 100.
void compositeRatings(std::int32_t* attributes);

// The value of the position's class among six, times 0.01 (0 above 32).
float positionWeight(std::int32_t position, const std::int32_t* values);

// One player of a squad list, as the database bridge reads it and the career
// transfers keep it. Every field is a 32-bit word in this order.
struct SquadEntry {
  std::int32_t playerId = 0;
  std::int32_t overall = 0;       // the card's position rating
  std::int32_t growthStatus = 0;  // 0 none, 1-4 by age band
  std::int32_t position = 0;      // preferred position
  std::int32_t age = 0;
  std::int32_t shirtNumber = 0;
  std::int32_t potential = 0;
  std::int32_t transferWords[2] = {};  // kept by the career transfers
  std::int32_t bidTeamId = 0;          // the club interested, 0 none
  std::int32_t bidAmount = 0;          // its offer
  std::int32_t classAmount = 0;        // the star class's amount
  std::int32_t classAmountCopy = 0;
  std::int32_t value = 0;  // market value
  std::int32_t reserved = 0;
  std::int32_t contractStatus = 0;  // 2 in squad, 3 transfer-listed, others stored
};

// A team's squad: at most ENTRIES players.
struct SquadList {
  static constexpr int ENTRIES = 40;
  std::int32_t teamId = 0;
  std::int32_t count = 0;
  SquadEntry entries[ENTRIES] = {};
};

// The entry at a place when the list is sorted by rating, highest first (the
// list is sorted in place); a place outside 0..count-1 gives place 0. Null
// for an empty list.
const SquadEntry* squadEntryAtPlace(SquadEntry* entries, int count, int place);
// The first entry of the player, or the first entry when none; null when empty.
const SquadEntry* squadEntryOf(const SquadEntry* entries, int count, std::int32_t playerId);

}  // namespace TM
