// Stand-in for the restart tasks and set plays until they are built: the
// taker of each restart but the kick-off and the throw-in (their tasks take
// those) takes it 50 ticks after the rules' set-up has ended.
// In play he raises event 44 with the ball on the pitch (a throw-in's spot
// pulled inside the touch line); a shoot-out taker kicks at the goal, into it
// three times in four by one simulation draw, and raises event 45. The team
// AI's drivers call it after their own restart set-up and CPU management.
// Replaced by the kick-off, throw-in and penalty tasks' issue and the set
// plays'.
#pragma once

// Arms the taker of the phase side when a restart phase begins.
void RESTARTTAKER_arm(int side);
// Per tick: the armed taker takes his restart when its time has come.
void RESTARTTAKER_update();
