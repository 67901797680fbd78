// Stand-ins for the presentation's services (director, cut-scenes,
// crowd) that the shell calls, until the presentation exists.
#pragma once

#include <cstdint>

// The director.
#include "present/director.h"

// The cut-scene engine.
#include "present/cutscene_engine.h"

bool CHOREO_interruptsAllowed();

// Crowd excitement (its own module).
#include "present/crowd_excite.h"


// The replay recorder and the highlight store.
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
