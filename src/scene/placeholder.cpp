#include "scene/placeholder.h"

#include "platform/calllog.h"

namespace {

SgrDeviceInfo g_device = {32, false, false, false, false, false, false, false};
SgrDisplayMode g_modes[SGR_DISPLAY_MODES] = {
    {0, 640, 480, 16},  {0, 800, 600, 16},  {0, 1024, 768, 16},  {0, 1280, 1024, 16},  {0, 1600, 1200, 16},
    {0, 640, 480, 32},  {0, 800, 600, 32},  {0, 1024, 768, 32},  {0, 1280, 1024, 32},  {0, 1600, 1200, 32},
};
SgrSettings g_settings = {};
SgrVideoMode g_mode = {};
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

void SGR_drawTextf(float, float, const char*, ...) {}
void SGR_flushTextureCache() { calllog::record("SGR_flushTextureCache"); }
float SGR_getScreenWidth() { return g_mode.width > 0 ? g_mode.width : 640.0f; }
float SGR_getScreenHeight() { return g_mode.height > 0 ? g_mode.height : 480.0f; }
bool SGR_isDeviceUp() { return false; }

SgrDeviceInfo& SGR_deviceInfo() { return g_device; }
SgrDisplayMode* SGR_displayModes() { return g_modes; }

void SGR_probeDevice() {
  calllog::record("SGR_probeDevice");
  g_device = {128, true, true, false, true, false, true, false};
  for (SgrDisplayMode& mode : g_modes) mode.available = 1;
}

void SGR_releaseDevice() { calllog::record("SGR_releaseDevice"); }
void SGR_setAppName(const char* name) { g_settings.appName = name; }
void SGR_setHalfSizeTextures(std::int32_t on) { g_settings.halfSizeTextures = on; }
void SGR_setMenuMode(std::int32_t menu) { g_settings.menuMode = menu; }
void SGR_setServiceFunction(SgrServiceFunction function) { g_settings.service = function; }
void SGR_setTextureBudget(std::int32_t bytes) { g_settings.textureBudget = bytes; }

void SGR_setVideoMode(const SgrVideoMode& mode) {
  calllog::record("SGR_setVideoMode");
  g_mode = mode;
}
const SgrVideoMode& SGR_videoMode() { return g_mode; }
void SGR_setVsync(std::int32_t on) { g_settings.vsync = on; }
void SGR_setWindow(void* window) { g_settings.window = window; }
void SGR_setResizeCallback(SgrResizeCallback callback) { g_settings.resize = callback; }
void SGR_setWindowed(std::int32_t windowed) { g_settings.windowed = windowed; }
void SGR_setDirectionalLightsOnly(std::int32_t on) { g_settings.directionalLightsOnly = on; }
void SGR_setBakedLighting(std::int32_t on) { g_settings.bakedLighting = on; }
std::int32_t SGR_stencilBits() { return 8; }
const SgrSettings& SGR_settings() { return g_settings; }

void SGSM_applyMatchOptions() { calllog::record("SGSM_applyMatchOptions"); }
void SGSM_chooseWeather() { calllog::record("SGSM_chooseWeather"); }
void SGSM_clearFontSlots() { calllog::record("SGSM_clearFontSlots"); }
void SGSM_setFontSlot(const char*, std::int32_t slot) { calllog::recordf("SGSM_setFontSlot %d", slot); }
void SGSM_freeUnusedFontSlots() { calllog::record("SGSM_freeUnusedFontSlots"); }
void SGSM_freeFontSlots() { calllog::record("SGSM_freeFontSlots"); }
void SGSM_releaseFonts() { calllog::record("SGSM_releaseFonts"); }
void SGSM_initFontSlots() { calllog::record("SGSM_initFontSlots"); }
void SGSM_initScene() { calllog::record("SGSM_initScene"); }
void SGSM_initSceneSecond() { calllog::record("SGSM_initSceneSecond"); }
void SGSM_loadKitColours() { calllog::record("SGSM_loadKitColours"); }
void SGSM_preInit() { calllog::record("SGSM_preInit"); }
void SGSM_prepareReplayTheatre() { calllog::record("SGSM_prepareReplayTheatre"); }
void SGSM_prepareView(float) {}
void SGSM_refreshPlayerModels() {}
void SGSM_registerMatchListeners() { calllog::record("SGSM_registerMatchListeners"); }
void SGSM_releaseDevice() { calllog::record("SGSM_releaseDevice"); }
void SGSM_renderFrame() {}
void SGSM_resetPlayerModels() { calllog::record("SGSM_resetPlayerModels"); }
void SGSM_shutdownScene() { calllog::record("SGSM_shutdownScene"); }
void SGSM_storeProductId() { calllog::record("SGSM_storeProductId"); }

void SKETCHPAD_create() { calllog::record("SKETCHPAD_create"); }
void SKETCHPAD_destroy() { calllog::record("SKETCHPAD_destroy"); }
