// Stand-ins for the presentation's services (director, cut-scenes,
// crowd) that the shell calls, until the presentation exists.
#pragma once

#include <cstdint>

// The director.
#include "present/director.h"

void AiAUDIO_init();

namespace Animation {
class ScriptEngine {
 public:
  // Creates the cut-scene script engine on first use.
  static ScriptEngine* Instance();
};
}  // namespace Animation

bool CHOREO_interruptsAllowed();

// Crowd excitement (its own module).
#include "present/crowd_excite.h"

bool NIS_isRunning();
void NIS_shutdown();
void NIS_update();

// The replay recorder and the highlight store.
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
