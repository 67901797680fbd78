#include "scene/core/sgsm_driver.h"

#include <cmath>
#include <cstring>
#include <string>

#include "match/matchevent.h"
#include "platform/asynchloader.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/print.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenefont.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgr_object.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_binding.h"
#include "scene/core/sgsm_frame.h"
#include "scene/core/sgsm_scene.h"
#include "scene/effects/particles.h"
#include "scene/effects/rmindicator.h"
#include "scene/effects/screenfx.h"
#include "scene/effects/transitions.h"
#include "scene/modules/lighting.h"
#include "scene/modules/rmconfig.h"
#include "scene/modules/rmda.h"
#include "scene/modules/rmflags.h"
#include "scene/modules/rmplayer.h"
#include "scene/modules/rmstadium.h"
#include "scene/modules/shadow.h"
#include "scene/placeholder.h"

namespace {

constexpr float kDegreesPerRadian = 57.2958f;
constexpr int kCameraTypeEvent = 157;
constexpr float kDefaultStadiumFar = 25000.0f;
// The ball's share of the light the figures get.
constexpr float kBallLightScale = 0.652f;

SGSM::Scene* g_scene = nullptr;
void* g_image = nullptr;
std::string g_fileName;
std::int32_t g_statsDisabled = 0;
bool g_statsBound = false;


// Defaults of the seam: nothing hidden, calm, no camera, nothing recorded.
const SceneServices kDefaults = {
    [] { return false; },
    [] { return 0.0f; },
    [] { return std::int32_t{0}; },
    [](SceneCamera*) { return false; },
    [](SceneCamera*) { return false; },
    [] { return false; },
    [] { return std::int32_t{0}; },
    [](SceneObjects*) { return false; },
    [] { return std::int32_t{0}; },
    [](std::int32_t rates[3]) { rates[0] = rates[1] = rates[2] = 0; },
    [](const std::int32_t*) {},
    [] { return false; },
    [] { return std::int32_t{0}; },
    []() -> const std::uint32_t* { return nullptr; },
    [](std::int32_t* tick, std::int32_t* fraction) { *tick = *fraction = 0; },
    [](int, void*) { return false; },
    [] { return std::int32_t{0}; },
    [](bool, SceneCamera*) {},
    [] {},
    [] {},
    [] { return std::int32_t{0}; },
    [] { return false; },
    [] {},
};
const SceneServices* g_services = &kDefaults;

void onSceneFileLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data || size <= 0) {
    PRINT_print(PRINT_GRAPHICS, "SGSM: scene '%s' could not be loaded\n", g_fileName.c_str());
    return;
  }
  g_image = data;
  std::string error;
  g_scene = SGSM_loadSceneFirst(data, static_cast<std::uint32_t>(size), SGSM_resolveVariable, SGSM_resolveFunction,
                                &error);
}

// The view matrix of the camera block: the eye looks along the heading (0
// looks towards -z) tilted by the pitch (negative looks down) and turned by
// the roll about the line of sight. Rows are the camera's axes (row vectors).
void viewMatrix(const WvGeneral& g, float out[16]) {
  const float ch = std::cos(g.heading), sh = std::sin(g.heading);
  const float cp = std::cos(g.pitch), sp = std::sin(g.pitch);
  // The backward axis (the eye looks down its negative).
  const float z[3] = {sh * cp, -sp, ch * cp};
  float x[3] = {z[2], 0.0f, -z[0]};
  const float xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
  if (xl > 0.0f) {
    x[0] /= xl;
    x[2] /= xl;
  } else {
    x[0] = 1.0f;
  }
  float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  // Roll turns x and y about z.
  const float cr = std::cos(g.roll), sr = std::sin(g.roll);
  float rx[3], ry[3];
  for (int i = 0; i < 3; ++i) {
    rx[i] = cr * x[i] + sr * y[i];
    ry[i] = -sr * x[i] + cr * y[i];
  }
  std::memset(out, 0, sizeof(float) * 16);
  for (int i = 0; i < 3; ++i) {
    out[i * 4 + 0] = rx[i];
    out[i * 4 + 1] = ry[i];
    out[i * 4 + 2] = z[i];
  }
  const float* e = g.eye;
  out[12] = -(rx[0] * e[0] + rx[1] * e[1] + rx[2] * e[2]);
  out[13] = -(ry[0] * e[0] + ry[1] * e[1] + ry[2] * e[2]);
  out[14] = -(z[0] * e[0] + z[1] * e[1] + z[2] * e[2]);
  out[15] = 1.0f;
}

void registerCameraListener() { MATCHEVENT_register(kCameraTypeEvent, 0, SGSM_onCameraTypeChanged); }

}  // namespace

void SCENE_setServices(const SceneServices* services) { g_services = services ? services : &kDefaults; }
const SceneServices& SCENE_services() { return *g_services; }

void SGSM_startup() {
  calllog::record("SGSM_startup");
  SGR_init();
  SGSM_setSafeFrame(SGR_getScreenWidth(), SGR_getScreenHeight());
  if (g_sceneVars.stadium.fFarClip <= 0.0f) g_sceneVars.stadium.fFarClip = kDefaultStadiumFar;
  registerCameraListener();
}

void SGSM_shutdown() {
  calllog::record("SGSM_shutdown");
  SGR_shutdown();
}

void SGSM_initScene() {
  calllog::record("SGSM_initScene");
  SGRTEX_createPool(1);
  SGSM_buildBindingHash();
  const char* user = CONFIG_exists("USER_DEFINED_SCENE") ? CONFIG_getString("USER_DEFINED_SCENE") : nullptr;
  g_fileName = user && *user ? user : "data/BEsceneZ.cs";
  SGSM_bindRenderConfig();
  SGSM_setSafeFrame(SGR_getScreenWidth(), SGR_getScreenHeight());
  if (g_sceneVars.stadium.fFarClip <= 0.0f) g_sceneVars.stadium.fFarClip = kDefaultStadiumFar;
  // The event bus is emptied when a match is left, so each match listens anew.
  registerCameraListener();
  // The presentation times its steps by the transitions' frame counts, so
  // their files load in every run, drawn or not.
  TRANSITION_loadFiles();
  // Without a renderer (a headless run) nothing is drawn and no model could
  // be built: the scene is not loaded.
  if (!SGR_isInitialised()) return;
  // The figures' bands, pose policy and shadow choice (applied again at every
  // quality change), then the shadows' tuning of the sky.
  RMPLAYER_setupScene();
  RMPLAYER_loadKitFonts();
  SHADOW_loadTuning();
  FLAGS_loadLocations(g_sceneVars.stadium.nWhichStadium);
  RMSCREENFX_requestFile();
  RMINDICATOR_requestLayout();
  LIGHTING_load();
  RMPARTICLES_requestFile();
  const bool requested = System::AsynchLoader::request("SGSM", g_fileName.c_str(), 5, 0, onSceneFileLoaded, nullptr) != 0;
  if (!requested) PRINT_print(PRINT_GRAPHICS, "SGSM: scene '%s' was not requested\n", g_fileName.c_str());
}

void SGSM_finishSceneLoad() {
  calllog::record("SGSM_finishSceneLoad");
  SGSM_loadSceneSecond(g_scene);
  if (SGR_isInitialised()) FLAGS_setup();
  SGSM_freeBindingHash();
  if (g_services->resetDebugCamera) g_services->resetDebugCamera();
  SGSM_requestFullUpdate();
  SGR_setDefaultViewport();
  if (!g_scene && SGR_isInitialised()) SGR_print("scene not loaded\n");
}

void SGSM_renderFrame() {
  const SceneServices& s = *g_services;
  if (s.sceneHidden()) {
    SGR_endFrame();
    SGR_beginFrame(1);
    RMSCREENFX_drawColourQuad(0.0f, 0.0f, static_cast<float>(static_cast<int>(SGR_getScreenWidth())),
                              static_cast<float>(static_cast<int>(SGR_getScreenHeight())), 0xFF000000u, nullptr,
                              nullptr);
    SGR_endFrame();
    return;
  }
  RMPARTICLES_setFlashLevel(s.exciteLevel());
  // Asked every frame: the keys are found once.
  static ConfigKey widescreen{"OPTIONS/WIDESCREEN"}, metrics{"DISPLAY_SGRMETRICS"};
  SGR_setWidescreen(CONFIG_getInt(widescreen));
  PITCH_updateFrame();
  const WvGeneral& g = g_sceneVars.general;
  float nearPlane = 5.0f, farPlane = kDefaultStadiumFar;
  SGSM_clipPlanes(g.nearPlane, g.farPlane, g_sceneVars.stadium.fFarClip, SGR_depthBits(), &nearPlane, &farPlane);
  float view[16];
  viewMatrix(g, view);
  SGR_setViewMatrix(view);
  SGR_setPerspective(g.fov * kDegreesPerRadian, nearPlane, farPlane);
  SGR_endFrame();
  if (s.perfUpdate) s.perfUpdate();
  if (SGSM_takeFullUpdate()) SGSM_updateSceneFirst(g_scene);
  else SGSM_updateScene(g_scene);
  SGR_selectViewport(0);
  SGR_beginFrame(1);
  FONTBUFFER_beginFrame();
  if (g_scene) SGSM_renderScene(g_scene);
  else SGR_setTextLogFlags(1);
  RMFONTBUFFER_render();
  if (g_sceneVars.overlay[WV_OVERLAY_INDICATORS_ON] != 0) {
    RMSCREENFX_begin2D();
    RMSCREENFX_end2D();
  }
  TRANSITION_update();
  if (!g_statsBound) {
    if (!CONFIG_exists("SGR_DISABLE_PERFORMANCE_STATS")) CONFIG_setInt("SGR_DISABLE_PERFORMANCE_STATS", 0);
    CONFIG_bindInt("SGR_DISABLE_PERFORMANCE_STATS", &g_statsDisabled);
    g_statsBound = true;
  }
  if (!g_statsDisabled) SGR_drawTextf(SGR_getScreenWidth() - 255.0f, 30.0f, "Game: %i", s.gameCounter());
  SGR_showStats(g_statsDisabled ? 0 : 1);
  if (CONFIG_getInt(metrics) == 1 && s.perfDraw) s.perfDraw();
}

void SGSM_shutdownScene() {
  calllog::record("SGSM_shutdownScene");
  SGR_endFrame();
  TRANSITION_release();
  RMPARTICLES_shutdown();
  SGR_flushTextureCache();
  SGR_deleteObjects();
  SGSM_purgeScene(g_scene);
  g_scene = nullptr;
  LIGHTING_free();
  RMPLAYER_freeKitFonts();
  if (g_image) System::AsynchLoader::releaseBuffer(g_image);
  g_image = nullptr;
  // The match's quality callbacks go with its scene (the front end adds its own again).
  RMCONFIG_clearLevelCallbacks();
  SGRTEX_freePool();
}

void SGSM_onCameraTypeChanged(int, const void*) { SGSM_applyCameraType(g_services->cameraType()); }

SGSM::Scene* SGSM_scene() { return g_scene; }
const char* SGSM_sceneFileName() { return g_fileName.c_str(); }
bool SGSM_statisticsDisabled() { return g_statsBound && g_statsDisabled != 0; }

void RMCAMERAOP_setForPitch(SgrRenderObject*, void*) {
  const WvGeneral& g = g_sceneVars.general;
  SGR_setPerspective(g.fov * kDegreesPerRadian, 20.0f, g.farPlane);
}

void RMCAMERAOP_resetToDefault(SgrRenderObject*, void*) {
  const WvGeneral& g = g_sceneVars.general;
  SGR_setPerspective(g.fov * kDegreesPerRadian, g.nearPlane, g.farPlane);
}

// The ball's hard shadows along each light in use, and its light block at
// its place on the pitch.
void RMBALLSHADOW_render(SgrRenderObject* object, void*) {
  WvBall& b = g_sceneVars.ball;
  for (int i = 0; i < 4; ++i)
    if (b.bDrawShadow[i]) SHADOW_buildMatrix(i, b.position, b.shadowTransform[i].m);
  if (object) SGR_setObjectLights(object, LIGHTING_evaluate(b.position), kBallLightScale);
}
