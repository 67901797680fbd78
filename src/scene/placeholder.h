// Stand-ins for the scene renderer's services that the shell calls, until the
// scene renderer exists. Nothing is drawn; the device probe reports a plausible
// card (usable, shader-capable, 128 MB, every display mode offered) and the
// renderer's settings are kept so that the shell can read them back.
#pragma once

#include <cstdint>

// The scene player records (a stand-in of their own).
#include "scene/sceneplayers.h"

void FUME_initMatch();

using RmconfigListener = void (*)();
constexpr int RMCONFIG_MAX_LISTENERS = 32;
void RMCONFIG_addListener(RmconfigListener listener);
std::int32_t RMCONFIG_getQuality();
void RMCONFIG_setQuality(std::int32_t index);

void SGR_drawTextf(float x, float y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SGR_flushTextureCache();
float SGR_getScreenWidth();
float SGR_getScreenHeight();
bool SGR_isDeviceUp();

// The device description the probe fills.
struct SgrDeviceInfo {
  std::int32_t videoMemoryMB;
  bool usable;
  bool shaders;
  bool lowEnd;
  bool playerShadows;
  bool halfSizeTexturesAdvised;
  bool vsync;
  bool noHardwareLights;
};
// The renderer's display-mode table: 640x480 .. 1600x1200 at 16 bits (0-4),
// the same at 32 bits (5-9); all unavailable until the probe marks them.
struct SgrDisplayMode {
  std::uint8_t available;
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitsPerPixel;
};
constexpr int SGR_DISPLAY_MODES = 10;
SgrDeviceInfo& SGR_deviceInfo();
SgrDisplayMode* SGR_displayModes();
void SGR_probeDevice();

void SGR_releaseDevice();
void SGR_setAppName(const char* name);
void SGR_setHalfSizeTextures(std::int32_t on);
void SGR_setMenuMode(std::int32_t menu);
using SgrServiceFunction = void (*)();
void SGR_setServiceFunction(SgrServiceFunction function);
void SGR_setTextureBudget(std::int32_t bytes);

struct SgrVideoMode {
  float width;
  float height;
  std::int32_t colourDepth;
  std::int32_t backBufferDepth;
  std::int32_t depthBits;
  std::int32_t windowed;
};
void SGR_setVideoMode(const SgrVideoMode& mode);
const SgrVideoMode& SGR_videoMode();
void SGR_setVsync(std::int32_t on);
using SgrResizeCallback = void (*)(std::int32_t width, std::int32_t height);
void SGR_setWindow(void* window);
void SGR_setResizeCallback(SgrResizeCallback callback);
void SGR_setWindowed(std::int32_t windowed);
void SGR_setDirectionalLightsOnly(std::int32_t on);
void SGR_setBakedLighting(std::int32_t on);
std::int32_t SGR_stencilBits();

// What the shell's start-up and video code handed the renderer, for tests.
struct SgrSettings {
  const char* appName;
  std::int32_t halfSizeTextures;
  std::int32_t menuMode;
  std::int32_t textureBudget;
  std::int32_t vsync;
  std::int32_t windowed;
  std::int32_t directionalLightsOnly;
  std::int32_t bakedLighting;
  void* window;
  SgrServiceFunction service;
  SgrResizeCallback resize;
};
const SgrSettings& SGR_settings();

void SGSM_applyMatchOptions();
void SGSM_chooseWeather();
void SGSM_clearFontSlots();
void SGSM_setFontSlot(const char* name, std::int32_t slot);
void SGSM_freeUnusedFontSlots();
void SGSM_freeFontSlots();
void SGSM_releaseFonts();
void SGSM_initFontSlots();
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
