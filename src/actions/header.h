// Headers and contacts in the air: a receiver with a first-time plan who
// meets a high or bouncing ball searches the ball's flight for the frame and
// the clip of a header or volley, moves onto it and plays it at the contact
// tick (sub-state 8 of task 35); an opponent may be pulled into a two-player
// header, and the duel between the two decides who heads the ball. The
// diving header prepared for a next receiver waits in sub-state 9.
#pragma once

#include <cstdint>

#include "match/records.h"

namespace Animation {
class Sequence;
}

// Search flags of the aerial contact.
constexpr std::int32_t AERIAL_SHORT = 1;     // selector 16
constexpr std::int32_t AERIAL_MEDIUM = 2;    // selector 32
constexpr std::int32_t AERIAL_SHOT = 4;      // selector 64 (shot) or 128 (kick by type)
constexpr std::int32_t AERIAL_NO_HEADER = 8;  // a volley, not a header
constexpr std::int32_t AERIAL_PAIR_WON = 16;  // "S_2PW_PASS_CP"
constexpr std::int32_t AERIAL_PAIR_LOST = 32;  // "S_2PL_PASS_CP"

// The search for a contact in the air with the player's first-time plan;
// true when one was found (the plan is then locked).
bool RECEIVE_tryAerialFirstTime(PlayerRecord* player, std::int32_t flags);
// The searches of the high and ground ball steps (sub-states 6 and 7), in
// their order for the plan; true at the first success.
bool RECEIVE_tryAerialForTrap(PlayerRecord* player);
// The steps of sub-states 8 (the contact in the air) and 9 (the diving header).
void RECEIVE_aerialContactStep(PlayerRecord* player);
void RECEIVE_divingHeaderStep(PlayerRecord* player);
// Pulls the nearest opponent into a header challenge at the spot; the
// opponent, or null when nobody can get there in the frames.
PlayerRecord* RECEIVE_startHeaderJostle(PlayerRecord* player, std::int32_t frames, const float spot[3], float heading);
// Whether the player heads the ball (false: he lost the duel and waits in sub-state 0).
bool RECEIVE_resolveHeaderDuel(PlayerRecord* player);
// Lets the header partner go: he plays the other role of the pair clip (or
// the trap stand), moved by the offset over the frames, and ends his reception.
void RECEIVE_releasePartner(PlayerRecord* player, const Animation::Sequence* partnerClip = nullptr, const float* offset = nullptr,
                            std::int32_t frames = 0);
