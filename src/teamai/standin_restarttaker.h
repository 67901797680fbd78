// Stand-in for the restart tasks and set plays until they are built: the
// taker of each restart takes it 50 ticks after the rules' set-up has ended.
// In play he raises event 44 with the ball on the pitch (a throw-in's spot
// pulled inside the touch line); a shoot-out taker kicks at the goal, into it
// three times in four by one simulation draw, and raises event 45. Also the
// rules' restart services of the team AI (none but the set-piece takers: the
// side's player nearest the ball). Replaced by the kick-off, throw-in and
// penalty tasks' issue and the team AI's.
#pragma once

struct MatchRestartServices;

// Arms the taker of the phase side when a restart phase begins.
void TEAM_setupRestart(int side);
// Per tick: the armed taker takes his restart when its time has come.
void TEAM_updateCpuManager();
const MatchRestartServices* TEAM_restartServices();
