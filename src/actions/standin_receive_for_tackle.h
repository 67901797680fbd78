// Stand-ins for the receiving services the challenge, defence and jostle code
// calls, under their production names, until receiving is built: the pending
// pass read from the match record, no reception in its contact phase, the
// closing-defender link, a dribble jostle that takes hold whenever the
// carrier runs a move group, and a dribble start that gives the player the
// ball and the receiving task. Replaced by the receiving code.
#pragma once

#include <cstdint>

struct PlayerRecord;
namespace Animation {
class SequenceInstance;
}

// The pass on its way: true while one is active and not yet past its arrival.
bool RECEIVE_getPendingReceiver(PlayerRecord** player, std::int32_t* frame, float point[3]);
// The player's reception is in its contact phase with a planned kick (never yet).
bool RECEIVE_isContactPending(const PlayerRecord* player, std::int32_t* contactTick, float* heading,
                              std::int32_t* planKind);
void RECEIVE_setClosingDefender(PlayerRecord* player, PlayerRecord* defender);
bool RECEIVE_setDribbleJostle(PlayerRecord* player, bool on, std::int32_t side, PlayerRecord* partner);
// The player (who has the ball) dribbles on from the move-group instance.
void RECEIVE_startDribble(PlayerRecord* player, Animation::SequenceInstance* instance, bool runNow);
