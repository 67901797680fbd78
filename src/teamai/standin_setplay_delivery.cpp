// Stand-ins for the set-piece delivery (the kick taker of corners and
// indirect free kicks, task 54, and the lay-off taker, task 53) until that
// issue: the manager never starts them, because corners and indirect free
// kicks are played as plain restarts meanwhile. Should one be started, the
// kick taker takes the restart as a dead-ball taker and the lay-off taker
// stands in his role.
#include "teamai/setplay_roles.h"
#include "teamai/setplay_taker.h"

#include "actions/tasks.h"

void SETPLAY_startKickTaker(PlayerRecord* player) { SETPLAY_startDeadBallTaker(player); }
void SETPLAY_updateKickTaker(PlayerRecord* player) { PLAYER_endTask(player); }
void SETPLAY_startLayOffTaker(PlayerRecord* player) { SETPLAY_startStandingRole(player); }
void SETPLAY_updateLayOffTaker(PlayerRecord* player) { PLAYER_endTask(player); }
