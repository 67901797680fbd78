// Stand-ins for the scene services the shell calls whose modules are not built
// yet (weather and match options, the replay theatre); each
// records its call.
#pragma once

#include <cstdint>

// The frame driver and the match scene set-up the shell calls.
#include "scene/core/sgsm_driver.h"
#include "scene/setup/wv_setup.h"
// The renderer, its text log and the scene fonts the shell calls.
#include "scene/core/scenefont.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_textlog.h"
// The sketch pad the back end makes and destroys.
#include "scene/effects/sketchpad.h"
// The particle effects the match entry sets up.
#include "scene/effects/particles.h"

void SGSM_applyMatchOptions();
void SGSM_chooseWeather();
void SGSM_prepareReplayTheatre();
void SGSM_registerMatchListeners();
