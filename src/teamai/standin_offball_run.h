// Stand-ins for what the carrier's options ask of the off-ball positioning,
// until that is built: a receiver's run decision does nothing and nobody is
// counted ahead of the ball (so no hold-up is offered).
#pragma once

#include <cstdint>

struct PlayerRecord;

// The receiver's run onto a pass to the target (run flag: he runs onto it).
void IDCPOS_decideOffsideRun(PlayerRecord* receiver, const float target[3], std::int32_t run, std::int32_t value);
// The defenders and the team-mates of the side in possession ahead of the ball.
void IDCPOS_countPlayersAhead(int side, std::int32_t* defenders, std::int32_t* mates);
