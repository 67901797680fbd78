/*
 * Holds small per-frame state in file variables: a safe rectangle, a one-shot update flag and one
 * scrolling adboard. Setters run at scene start and on camera changes; the frame then takes the
 * flag, asks for its clip planes and steps the scroller by the clock it is given. The scroller is
 * a three-state machine that writes through two addresses taken from g_sceneVars, so its init has
 * to run once those are filled and its purge before their memory goes.
 */
#include "scene/core/sgsm_frame.h"

#include <algorithm>

#include "platform/config.h"
#include "port/addr32.h"
#include "scene/core/scenevars.h"

namespace {

SafeFrame g_safeFrame = {20, 20, 600, 440};
bool g_fullUpdate = false;
std::int32_t g_particlesDisabled = 0;
AdboardScroller g_adboards[1];
std::int32_t g_adboardCount = 0;

}  // namespace

void SGSM_setSafeFrame(float screenWidth, float screenHeight) {
  g_safeFrame = {20.0f, 20.0f, screenWidth - 40.0f, screenHeight - 40.0f};
}

const SafeFrame* SGSM_getSafeFrame() { return &g_safeFrame; }

void SGSM_requestFullUpdate() { g_fullUpdate = true; }

// Reading clears the flag, so two requests made before the next frame merge into one update.
bool SGSM_takeFullUpdate() {
  const bool was = g_fullUpdate;
  g_fullUpdate = false;
  return was;
}

bool SGSM_fullUpdateRequested() { return g_fullUpdate; }

void SGSM_bindRenderConfig() {
  WvStadium& s = g_sceneVars.stadium;
  CONFIG_bindInt("RMCONFIG_DATA/PITCH_DETAIL_RENDER", &s.nPitchDetailEnable);
  CONFIG_bindInt("RMCONFIG_DATA/SKY_RENDER", &s.nSkyEnable);
  CONFIG_bindInt("RMCONFIG_DATA/PITCH_SHADOW_RENDER", &s.nPitchShadowEnable);
  CONFIG_bindInt("RMCONFIG_DATA/TRACK_RENDER", &s.nTrackEnable);
  CONFIG_bindInt("RMCONFIG_DATA/CROWD_NETS_RENDER", &s.nCrowdNetsEnable);
  CONFIG_bindInt("RMCONFIG_DATA/CROWD_ANIMATION", &s.nCrowdAnimation);
  CONFIG_bindInt("RMCONFIG_DATA/SIDELINE_ELEMENT_RENDER", &s.nSLEEnable);
  CONFIG_bindInt("RMCONFIG_DATA/CROWD_RENDER", &s.nCrowdEnable);
  CONFIG_bindInt("RMPARTICLES_DISABLED", &g_particlesDisabled);
}

const std::int32_t* SGSM_particlesDisabledSwitch() { return &g_particlesDisabled; }

void SGSM_applyCameraType(std::int32_t cameraType) {
  g_sceneVars.stadium.nCrowdNetsEnable = cameraType == 2 ? 0 : 1;
  g_fullUpdate = true;
}

void SGSM_clipPlanes(float cameraNear, float cameraFar, float stadiumFar, std::int32_t depthBits, float* nearOut,
                     float* farOut) {
  float nearPlane = std::max(cameraNear, 5.0f);
  float farPlane = std::min(stadiumFar, cameraFar);
  // Camera near 1, camera far 200000 and stadium far 180000 give 40 and 150000 with 16 bits, but 5
  // and 180000 with 24.
  if (depthBits < 24) {
    nearPlane = std::max(nearPlane, 40.0f);
    farPlane = std::min(farPlane, 150000.0f);
  }
  *nearOut = nearPlane;
  *farOut = farPlane;
}

void RMADBOARDS_init() {
  g_adboardCount = 1;
  AdboardScroller& a = g_adboards[0];
  a = AdboardScroller{};
  a.uvA = port::fromAddr32<float>(g_sceneVars.rmadUVOffset[0]);
  a.uvB = port::fromAddr32<float>(g_sceneVars.rmadUVOffset[1]);
  a.mode = 1;
  a.pages = 3;
  a.page = 0;
  a.state = 0;
}

void RMADBOARDS_update(std::int32_t clock) {
  for (int i = 0; i < g_adboardCount; ++i) {
    AdboardScroller& a = g_adboards[i];
    if (!a.uvA || !a.uvB) continue;
    if (a.state == 0) {
      a.startTick = clock;
      a.scrollTicks = 120;
      a.holdTicks = 900;
      a.uvA[0] = a.uvB[0] = 0.0f;
      a.state = 1;
    }
    // Not an else: a scroll started above takes its first step in the same call, with t = 0.
    if (a.state == 1) {
      // With no pages or no scroll time there is nothing to scroll.
      if (a.pages <= 0 || a.scrollTicks <= 0) {
        a.state = 2;
        continue;
      }
      const float step = 1.0f / static_cast<float>(a.pages);
      const float t = static_cast<float>(clock - a.startTick) / static_cast<float>(a.scrollTicks);
      // With three pages, page 1 and t = 0.5, the offset is (0.5 + 1) / 3 = 0.5.
      a.uvA[1] = (t + static_cast<float>(a.page)) * step;
      if (t > 1.0f) {
        // The overshoot is cut to the page edge; after the last page the offset rests at 1 and the
        // count returns to page 0.
        a.uvA[1] = static_cast<float>(a.page + 1) * step;
        a.page = a.page + 1 >= a.pages ? 0 : a.page + 1;
        a.state = 2;
      } else if (t < 0.0f) {
        a.uvA[1] = static_cast<float>(a.page) * step;
        a.state = 2;
      }
      a.uvB[1] = a.uvA[1];
    } else if (a.state == 2) {
      // Counted from the start of the scroll: with 120 and 900 ticks the page rests for about 780.
      if (clock - a.startTick > a.holdTicks) a.state = 0;
    }
  }
}

void RMADBOARDS_purge() { g_adboardCount = 0; }

AdboardScroller* RMADBOARDS_get() { return g_adboardCount > 0 ? &g_adboards[0] : nullptr; }
