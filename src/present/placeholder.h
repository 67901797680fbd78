// Stand-ins for the presentation's services (director, cut-scenes,
// replays, crowd) that the shell calls, until the presentation exists.
#pragma once

#include <cstdint>

// The director.
#include "present/director.h"

// The cut-scene engine.
#include "present/cutscene_engine.h"

bool CHOREO_interruptsAllowed();

// Crowd excitement (its own module).
#include "present/crowd_excite.h"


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
