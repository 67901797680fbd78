// Stand-ins for the team AI's services that later parts of it provide: the
// CPU decisions and attitude files, the off-ball positioning and control
// switching, the space diagrams,
// the arm raise, and the keep-away of players from a restart spot. Each is
// under its production name; standin_cpuai.cpp says what each does meanwhile.
#pragma once

#include <cstdint>

#include "teamai/cpuai_challenge.h"  // CPUAI_isThroughOnGoal for the callers of this header

struct PlayerRecord;
struct PositioningAdvice;

// The sniper mode's target, cleared on every change of owner (no sniper mode yet).
void SNIPER_clearTarget();

void IDCPOS_init();
// The decision tables of the player who controls the ball (open play).
void IDCPOS_update();
// The separation step of a player (nothing yet).
void IDCPOS_separate(PlayerRecord* player);
// The defending side drops off toward its goal (never yet).
bool IDCPOS_shouldDropOff(int side);
bool IDCPOS_switchControlToBest(PlayerRecord* player, int mode, float factor);
bool IDCPOS_isRecentSwitch(const PlayerRecord* player);
// The positioning advice for a player in play: his shape target at a jog, facing the ball.
bool IDCPOS_getAdvice(const PlayerRecord* player, PositioningAdvice* out);

// The player's move target keeps the restart distance from the restart spot.
void PLAYER_keepRestartDistance(PlayerRecord* player);
void PLAYER_lowerArm(PlayerRecord* player);
