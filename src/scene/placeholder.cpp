#include "scene/placeholder.h"

#include "platform/calllog.h"

namespace {

RmconfigListener g_listeners[RMCONFIG_MAX_LISTENERS];
int g_listenerCount = 0;
std::int32_t g_quality = 6;

}  // namespace

void FUME_initMatch() { calllog::record("FUME_initMatch"); }

void RMCONFIG_addListener(RmconfigListener listener) {
  if (!listener) return;
  for (int i = 0; i < g_listenerCount; ++i)
    if (g_listeners[i] == listener) return;
  if (g_listenerCount < RMCONFIG_MAX_LISTENERS) g_listeners[g_listenerCount++] = listener;
}

std::int32_t RMCONFIG_getQuality() { return g_quality; }

void RMCONFIG_setQuality(std::int32_t index) {
  calllog::recordf("RMCONFIG_setQuality %d", index);
  g_quality = index;
  for (int i = 0; i < g_listenerCount; ++i) g_listeners[i]();
}

void SGSM_applyMatchOptions() { calllog::record("SGSM_applyMatchOptions"); }
void SGSM_chooseWeather() { calllog::record("SGSM_chooseWeather"); }
void SGSM_initScene() { calllog::record("SGSM_initScene"); }
void SGSM_initSceneSecond() { calllog::record("SGSM_initSceneSecond"); }
void SGSM_loadKitColours() { calllog::record("SGSM_loadKitColours"); }
void SGSM_preInit() {
  calllog::record("SGSM_preInit");
  SGR_init();
  // Until the scene manager draws a scene, the renderer's log is what shows.
  SGR_setTextLogFlags(1);
}
void SGSM_prepareReplayTheatre() { calllog::record("SGSM_prepareReplayTheatre"); }
void SGSM_prepareView(float) {}
void SGSM_refreshPlayerModels() {}
void SGSM_registerMatchListeners() { calllog::record("SGSM_registerMatchListeners"); }
void SGSM_releaseDevice() {
  calllog::record("SGSM_releaseDevice");
  SGR_shutdown();
}
void SGSM_renderFrame() {
  SGR_endFrame();
  FONTBUFFER_beginFrame();
  SGR_beginFrame(1);
  RMFONTBUFFER_render();
}
void SGSM_resetPlayerModels() { calllog::record("SGSM_resetPlayerModels"); }
void SGSM_shutdownScene() { calllog::record("SGSM_shutdownScene"); }
void SGSM_storeProductId() { calllog::record("SGSM_storeProductId"); }

void SKETCHPAD_create() { calllog::record("SKETCHPAD_create"); }
void SKETCHPAD_destroy() { calllog::record("SKETCHPAD_destroy"); }
