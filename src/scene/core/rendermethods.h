// The render methods and load callbacks a compiled scene calls by name. A
// render method is called as fn(render object, argument), the argument being
// what the pass binds; load callbacks take nothing. Methods whose module is
// not built yet are stand-ins under their real names (src/scene/standin_rm*.cpp).
#pragma once

struct SgrRenderObject;

using SgsmRenderMethod = void (*)(SgrRenderObject* object, void* argument);
using SgsmCallback = void (*)();

// The one method that does nothing: every purge or callback without a body.
void SGSM_doNothing(SgrRenderObject* object, void* argument);
void SGSM_doNothingCallback();

// Screen effects.
void RMSCREENFX_init(SgrRenderObject* object, void* argument);
void RMSCREENFX_render(SgrRenderObject* object, void* argument);
void RMSCREENFX_renderSkyFog(SgrRenderObject* object, void* argument);
// Player figures.
void RMPLAYER_init(SgrRenderObject* object, void* argument);
void RMPLAYER_render(SgrRenderObject* object, void* argument);
// Indicators.
void RMINDICATOR_init(SgrRenderObject* object, void* argument);
void RMINDICATOR_render(SgrRenderObject* object, void* argument);
void RMINDICATOR_purge(SgrRenderObject* object, void* argument);
void RMINDICATORONFIELD_init(SgrRenderObject* object, void* argument);
void RMINDICATORONFIELD_render(SgrRenderObject* object, void* argument);
// Goal nets.
void RMNET_init(SgrRenderObject* object, void* argument);
void RMNET_render(SgrRenderObject* object, void* argument);
void RMNET_purge(SgrRenderObject* object, void* argument);
// Player shadows.
void RMSOFTSHADOW_init(SgrRenderObject* object, void* argument);
void RMSOFTSHADOW_render(SgrRenderObject* object, void* argument);
void RMSOFTSHADOW_purge(SgrRenderObject* object, void* argument);
// Stadium, pitch, grass and line shells.
void RMGRASS_init(SgrRenderObject* object, void* argument);
void RMGRASS_render(SgrRenderObject* object, void* argument);
void RMGRASS_purge(SgrRenderObject* object, void* argument);
void RMSTADIUM_init(SgrRenderObject* object, void* argument);
void RMSTADIUM_render(SgrRenderObject* object, void* argument);
void RMSTADIUM_purge(SgrRenderObject* object, void* argument);
void RMPITCH_init(SgrRenderObject* object, void* argument);
void RMLINE_init(SgrRenderObject* object, void* argument);
void RMLINE_render(SgrRenderObject* object, void* argument);
// Corner flags, crowd flags and the clock.
void RMFLAG_init(SgrRenderObject* object, void* argument);
void RMFLAG_render(SgrRenderObject* object, void* argument);
void RMCORNER_init(SgrRenderObject* object, void* argument);
void RMCORNER_render(SgrRenderObject* object, void* argument);
void RMCLOCK_init(SgrRenderObject* object, void* argument);
void RMCLOCK_render(SgrRenderObject* object, void* argument);
// Trophy, television and transition textures.
void RMTROPHY_init(SgrRenderObject* object, void* argument);
void RMTROPHY_render(SgrRenderObject* object, void* argument);
void RMTV_Init_Textures(SgrRenderObject* object, void* argument);
void RMTransitions_Init_Textures(SgrRenderObject* object, void* argument);
// On-field drawing.
void RMDRAWONFIELD_init(SgrRenderObject* object, void* argument);
void RMDRAWONFIELD_cleanup(SgrRenderObject* object, void* argument);
// The frame driver's own methods.
void RMBALLSHADOW_render(SgrRenderObject* object, void* argument);
void RMCAMERAOP_setForPitch(SgrRenderObject* object, void* argument);
void RMCAMERAOP_resetToDefault(SgrRenderObject* object, void* argument);
