// The CPU services the receiving task asks for. Still stand-ins here: the
// carrier passes after 50 ticks on the ball to the nearest team-mate ahead
// within 1600, shoots within 1200 of the goal, else refuses; his dribble
// heads for the attacked goal and the shot is kicked at (0, 60, goal line);
// no receiver is chosen and the sniper mode is off. The real decision cycle
// (CPUAI_updateBallCarrier with the option evaluators of cpuai_options and the
// execution of cpuai_execute), the virtual stick's CPUAI_dribbleHeading and
// the strike CPUAI_decideShot exist; installing them here waits until a
// carrier's ordered kick survives his next decisions (see docs/architecture.md).
#pragma once

// Hands the receiving task the table of these services (CPUAI_init runs it).
void CPUAI_installReceiveServices();
