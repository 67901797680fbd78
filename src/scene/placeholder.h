// Stand-ins for the scene manager's services that the shell calls, until the
// scene manager exists. Start-up starts the renderer and process end stops it;
// each match frame closes the previous frame and opens a cleared one for the
// shell's overlays; nothing of the scene is drawn.
#pragma once

#include <cstdint>

// The scene player records (a stand-in of their own).
#include "scene/sceneplayers.h"
// The renderer, its text log and the scene fonts the shell calls.
#include "scene/core/scenefont.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_textlog.h"

void FUME_initMatch();

using RmconfigListener = void (*)();
constexpr int RMCONFIG_MAX_LISTENERS = 32;
void RMCONFIG_addListener(RmconfigListener listener);
std::int32_t RMCONFIG_getQuality();
void RMCONFIG_setQuality(std::int32_t index);

void SGSM_applyMatchOptions();
void SGSM_chooseWeather();
void SGSM_initScene();
void SGSM_initSceneSecond();
void SGSM_loadKitColours();
void SGSM_preInit();
void SGSM_prepareReplayTheatre();
void SGSM_prepareView(float fraction);
void SGSM_refreshPlayerModels();
void SGSM_registerMatchListeners();
void SGSM_releaseDevice();
void SGSM_renderFrame();
void SGSM_resetPlayerModels();
void SGSM_shutdownScene();
void SGSM_storeProductId();

void SKETCHPAD_create();
void SKETCHPAD_destroy();
