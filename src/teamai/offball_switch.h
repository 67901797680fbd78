// Control switching's extra entry points: the second-defender call and the
// readers of the human's stick and second-defender button (tests script
// them; null restores the controllers' own answers).
#pragma once

#include <cstdint>

struct PlayerRecord;

using IDCPOS_StickReader = bool (*)(const PlayerRecord* player, float* heading);
using IDCPOS_ButtonReader = bool (*)(const PlayerRecord* player);

void IDCPOS_setControlReaders(IDCPOS_StickReader stick, IDCPOS_ButtonReader secondDefender);
std::int32_t IDCPOS_lastSwitchTick();
// A CPU team-mate of the human player sent to press the ball (out: his
// target, look point and speed), or null.
PlayerRecord* IDCPOS_pickSecondDefender(PlayerRecord* player, float target[3], float look[3], float* speed);
void IDCPOS_callSecondDefender(PlayerRecord* player, int sideInPossession);
