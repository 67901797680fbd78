// Stand-in bodies for the director's unbuilt neighbours (see the header). No
// effect or replay screen is shown.
#include "present/standin_director_deps.h"

void FEREPLAY_enterReplayScreen() {}
