// Stand-ins for the presentation's services (director, cut-scenes,
// replays, crowd) that the shell calls, until the presentation exists.
#pragma once

#include <cstdint>

// The director (a stand-in of its own).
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
bool CHOREO_isMatchPaused();
float CHOREO_replaySpeed();
void CHOREO_setCrowdAttendance();

void EXCITE_init();
void EXCITE_setTickRate(std::int32_t ticksPerSecond);
std::int32_t EXCITE_tickRate();

bool NIS_isRunning();
void NIS_shutdown();
void NIS_update();

void REP_clearHighlights();
void REP_init(std::uint32_t bufferBytes);
bool REP_isPlaying();
void REP_recordTick();
void REP_reset();
// True when playback hit the end moving forward or the start moving backward.
bool REP_setPlayPosition(std::int32_t deltaFrames);
void REP_shutdown();
std::int32_t REP_startReplay();
void REP_stopReplay(std::int32_t which);
