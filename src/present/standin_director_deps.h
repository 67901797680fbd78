// Stand-ins for what the director calls of subsystems not built yet: the
// front end's replay screen. Each is named as its own module will name it;
// the bodies keep just enough state for the director to run a whole match
// headless.
#pragma once

#include <cstdint>

// --- Front end -----------------------------------------

void FEREPLAY_enterReplayScreen();
