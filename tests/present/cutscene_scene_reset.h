// Puts back what the cut-scene engine sets in the scene, between tests: the
// figure records' card and flag switches, the kit swaps and height scaling,
// the fixed light block, the screen-effect parameters and the particle passes.
#pragma once

#include "scene/effects/particles.h"
#include "scene/core/sgr.h"
#include "scene/modules/lighting.h"
#include "scene/modules/rmplayer.h"
#include "scene/setup/wv_setup.h"

inline void resetCutsceneScene() {
  for (int i = 0; i < WV_FIGURES; ++i) {
    WvFigure* f = WV_figure(i);
    f->bRedCardLeft = f->bRedCardRight = f->bYellowCardLeft = f->bYellowCardRight = 0;
    f->bFlagLeft = f->bFlagRight = 0;
  }
  RMPLAYER_resetKits();
  LIGHTING_clearFixedBlock();
  constexpr float kEffectDefaults[6] = {0.0f, 0.0f, 500.0f, 1.0f, 3500.0f, 1.0f};
  for (int i = 0; i < 6; ++i) SGR_setScreenEffectParam(i, kEffectDefaults[i]);
  RMPARTICLES_enablePass1Layers(1);
  RMPARTICLES_enablePass2(1);
}
