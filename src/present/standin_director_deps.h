// Stand-ins for what the director calls of subsystems not built yet: the
// effects' restart flag (the particle renderer). Each is named as its own
// module will name it; the bodies keep just enough state for the director to
// run a whole match headless.
#pragma once

#include <cstdint>

// --- Effects -----------------------------------------------------

void RMPARTICLES_setRestartFlag(std::int32_t flag);
