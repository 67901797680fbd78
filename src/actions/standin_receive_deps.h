// Stand-ins for what the receiving task calls of Parts built elsewhere: the
// shielding tasks, organic defence and the jostle tackle, the headers and
// aerial contacts, and the user's buttons. Nobody is ever shielding or
// defending organically, no aerial first-time contact is found, and no button
// is held.
// Each is replaced by the issue that builds its Part.
#pragma once

#include <cstdint>

#include "actions/defence.h"
#include "actions/jostle.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_read.h"
#include "actions/keeper_state.h"
#include "match/records.h"
#include "match/useraction.h"

// Shielding (tasks 47 and 48).
void SHIELD_passFromShield(PlayerRecord* player, const float target[3], std::int32_t frames, PlayerRecord* next);
void SHIELD_passFromJostleTest(PlayerRecord* player, const float target[3], std::int32_t frames, PlayerRecord* next);
// Puts the player into shielding with the ball; false (he keeps his dribble) meanwhile.
bool SHIELD_startShield(PlayerRecord* player, std::int32_t mode);
void SHIELD_startTrap(PlayerRecord* player, const float target[3], std::int32_t frames);


// Headers and aerial first-time contacts.
bool RECEIVE_tryAerialFirstTime(PlayerRecord* player, std::int32_t flags);
PlayerRecord* RECEIVE_startHeaderJostle(PlayerRecord* player, std::int32_t frame, const float spot[3], float heading);
bool RECEIVE_resolveHeaderDuel(PlayerRecord* player);
void RECEIVE_releasePartner(PlayerRecord* player);
// Sub-states 8 and 9: wait for the contact tick, then a new reception.
void RECEIVE_aerialStep(PlayerRecord* player);

// The user's buttons: none is held.
bool USERACTION_isShieldHeld(const PlayerRecord* player);
