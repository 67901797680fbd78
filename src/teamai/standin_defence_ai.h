// Stand-in for the off-ball positioning's close-down advice, until its tables
// exist: the outfield player of a side nearest the opposing player in
// control of the ball closes him down (move class 1), marks him within 160
// and hurries within 480; every other player has no defensive job (move
// class 0). No anchor offset. Replaced by the off-ball positioning.
#pragma once

struct PlayerRecord;
struct CloseDownAdvice;

bool IDCPOS_getCloseDownAdvice(const PlayerRecord* player, CloseDownAdvice* out);
// The player (a CPU player) is the one the stand-in advice sends at the carrier.
bool IDCPOS_closesDownCarrier(const PlayerRecord* player);
