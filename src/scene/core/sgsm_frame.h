// The scene frame driver's own state and rules: the safe frame, the full-update
// flag, the render switches bound to configuration keys, the camera-type rule
// for the crowd nets, the clip planes of a frame and the adboard scroller that
// the stadium render methods drive. Main thread only.
#pragma once

#include <cstdint>

struct SafeFrame {
  float left, top, width, height;
};

// {20, 20, width - 40, height - 40} of the given screen.
void SGSM_setSafeFrame(float screenWidth, float screenHeight);
const SafeFrame* SGSM_getSafeFrame();

void SGSM_requestFullUpdate();
// The flag's value, cleared (the frame takes the full update once).
bool SGSM_takeFullUpdate();
bool SGSM_fullUpdateRequested();

// Binds each render switch key (created with 0 when missing) to its variable
// of the scene block, so that every later set of the key reaches it.
void SGSM_bindRenderConfig();
// The particle system's disable switch ("RMPARTICLES_DISABLED").
const std::int32_t* SGSM_particlesDisabledSwitch();
// A camera of type 2 turns the crowd nets off, any other on; either way the
// next frame takes the full update.
void SGSM_applyCameraType(std::int32_t cameraType);

// The frame's near and far planes from the camera's and the stadium's: near
// at least 5, far the smaller of the two far clips; with a depth buffer of
// fewer than 24 bits near at least 40 and far at most 150000.
void SGSM_clipPlanes(float cameraNear, float cameraFar, float stadiumFar, std::int32_t depthBits, float* nearOut,
                     float* farOut);

// The adboards scroll to the next of `pages` texture pages over `scrollTicks`
// and start the next scroll `holdTicks` after the previous one began.
struct AdboardScroller {
  float* uvA;  // {u, v} of the boards' two scrolling texture offsets
  float* uvB;
  std::int32_t mode;
  std::int32_t state;  // 0 start, 1 scrolling, 2 holding
  std::int32_t pages;
  std::int32_t startTick;
  std::int32_t scrollTicks;
  std::int32_t holdTicks;
  std::int32_t page;
};

// Takes the offsets the adboard model exported into rmad.pVarItarUVOffset0/1.
void RMADBOARDS_init();
// One step at the clock (match ticks, or the replay's while one plays).
void RMADBOARDS_update(std::int32_t clock);
void RMADBOARDS_purge();
AdboardScroller* RMADBOARDS_get();
