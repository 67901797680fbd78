// The heads-up display's render methods: the layout "indctors.hud" requested at
// scene set-up, and each frame the elements drawn over the finished picture
// (the score-and-clock bar, the radar, the shoot-out board, the watermark)
// through their behaviours; the pitch markers the match posts (throw-in spots
// and the wall line) drawn flat on the pitch. Main thread only.
#pragma once

#include <cstdint>

#include "scene/effects/hud_layout.h"

// Queues "indctors.hud" in the loader's open batch (scene set-up).
void RMINDICATOR_requestLayout();
// The free-kick panel's ball-marker point (x, y, 0, 1).
const float* RMINDICATOR_ballMarker();
void RMINDICATOR_onFileLoaded(void* data, std::int32_t size, std::int32_t requestId, void* user);
// The layout in use (tests look at it).
const HudLayout& RMINDICATOR_layout();
// The match state the behaviours read, gathered for this frame.
void RMINDICATOR_gatherInputs(HudInputs* in);
// Draws element `index` at its anchor (or at the screen point `at`) with the
// four arguments: each primitive goes through the element's behaviour, then
// becomes a quad or a queued text unless hidden, smaller than a pixel or
// filled less than 1 %.
void RMINDICATOR_drawElement(int index, const float args[4], const HudInputs& in, const float* at = nullptr);
