// Stand-ins for the team AI's services that the shell calls, until the team
// AI exists. The assignment solver is not among them: it is built for real.
#pragma once

#include <cstdint>

// Writes the default set-play choices into a profile; nothing yet.
void SETPLAY_fillProfileDefaults(void* profile);
