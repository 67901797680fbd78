// Stand-ins for the receiving calls the keeper makes, under their production
// names, until the receiving code is merged: no header partner is ever
// known; ending a reception ends the player's task; a started reception is
// recorded and changes nothing.
#pragma once

#include <cstdint>

struct PlayerRecord;

bool RECEIVE_hasHeaderPartner(const PlayerRecord* player);
void RECEIVE_end(PlayerRecord* player);
void RECEIVE_start(PlayerRecord* player, std::int32_t frame);
