// The action census: how often each kind of action happened for each side in
// the match, for the headless program's "ACTIONS" lines and the soak's table.
// The counts only watch play: nothing of the simulation reads them, so they
// never change a match. Cleared with the statistics at every match start.
#pragma once

#include <cstdint>
#include <string>

struct PlayerRecord;

enum CensusKind : int {
  CENSUS_CROSS,
  CENSUS_THROUGH_BALL,
  // A keeper's interception dive that reached the ball (a shot or another ball),
  // then the saves of shots by their kind (catch, parry, at the feet, the body
  // in the way of a goal-bound ball).
  CENSUS_SAVE_DIVE,
  CENSUS_SAVE_CATCH,
  CENSUS_SAVE_PARRY,    // deflected, low or high
  CENSUS_SAVE_SMOTHER,  // taken at the feet
  CENSUS_SAVE_BODY,
  CENSUS_CHARGE_SMOTHER,  // a charging keeper took a loose ball at a forward's feet
  CENSUS_KEEPER_CLAIM,  // a keeper who caught a cross
  CENSUS_INTERCEPTION,  // a pass taken by the other side
  CENSUS_STANDING_TRIED,
  CENSUS_STANDING_WON,
  CENSUS_SLIDE_TRIED,
  CENSUS_SLIDE_WON,
  CENSUS_STRIP_TRIED,
  CENSUS_STRIP_WON,
  CENSUS_PAIRED_TRIED,  // a paired table challenge
  CENSUS_PAIRED_WON,
  CENSUS_PAIRED_WAIT,   // ... that waited for the meeting first
  CENSUS_JOSTLE,
  CENSUS_SHIELD,
  CENSUS_HEADER_SHORT,
  CENSUS_HEADER_MEDIUM,
  CENSUS_HEADER_SHOT,
  CENSUS_HEADER_PASS,  // a header of a pass plan (the pass contact group)
  CENSUS_HEADER_PAIR,  // the winner's header of a two-player pair clip
  CENSUS_HEADER_DUEL,  // two players rolled for one header
  CENSUS_THROW_IN,
  CENSUS_CORNER,
  CENSUS_FREE_KICK_DIRECT,
  CENSUS_FREE_KICK_INDIRECT,
  CENSUS_PENALTY,
  CENSUS_GOAL_KICK,
  CENSUS_FOUL_SLIDE,     // fouls reported by the kind of challenge that made them
  CENSUS_FOUL_STANDING,
  CENSUS_FOUL_PAIRED,
  CENSUS_FOUL_OTHER,
  CENSUS_KINDS
};

void CENSUS_reset();
// One more of the kind for the side (0 home, 1 away); other sides are ignored.
void CENSUS_count(int side, CensusKind kind);
// ... for the side of the player (nobody: nothing).
void CENSUS_countFor(const PlayerRecord* player, CensusKind kind);
std::int32_t CENSUS_get(int side, CensusKind kind);
// The key of a kind in the "ACTIONS" line.
const char* CENSUS_name(CensusKind kind);
// One "ACTIONS <side>" line per side: the statistics' passes (tried,
// completed), shots and offsides, then every census kind, as key-value pairs.
std::string CENSUS_text();
