// Stand-in bodies for the director's unbuilt neighbours (see the header). No
// effect is shown.
#include "present/standin_director_deps.h"

void RMPARTICLES_setRestartFlag(std::int32_t) {}
