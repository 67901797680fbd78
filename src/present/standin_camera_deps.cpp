// Stand-in bodies of the camera's later services: no cut-scene runs, the K value is held here, body points sit at fixed
// heights over the player's position, and no controller is read except
// through the test hooks.
#include "present/standin_camera_deps.h"

#include "match/records.h"
#include "match/controller.h"

namespace {
std::int32_t g_stick[2] = {0, 0};
std::uint32_t g_buttons = 0;
std::int32_t g_snapBase = 0;
}  // namespace



PlayerRecord* SETPLAY_getTaskTarget() { return nullptr; }

void PLAYER_getBodyPoint(const PlayerRecord* player, int n, float out[3]) {
  const float* p = PLAYER_getPosition(player);
  out[0] = p[0];
  out[1] = n == 1 ? 72.0f : 60.0f;
  out[2] = p[2];
}

void CONTROLLER_getStick(const ControllerRecord*, std::int32_t* first, std::int32_t* second) {
  *first = g_stick[0];
  *second = g_stick[1];
}
bool CONTROLLER_testButton(const ControllerRecord*, int button) {
  return button >= 0 && button < 32 && (g_buttons >> button & 1u) != 0;
}

void STANDIN_CAMERA_setStick(std::int32_t first, std::int32_t second) {
  g_stick[0] = first;
  g_stick[1] = second;
}
void STANDIN_CAMERA_setButton(int button, bool pressed) {
  if (button < 0 || button >= 32) return;
  if (pressed)
    g_buttons |= 1u << button;
  else
    g_buttons &= ~(1u << button);
}
void STANDIN_CAMERA_reset() {
  CHOREO_setKValue(-130);
  g_stick[0] = g_stick[1] = 0;
  g_buttons = 0;
  g_snapBase = REPI_snapRequests();
}
std::int32_t STANDIN_CAMERA_forcedSnaps() { return REPI_snapRequests() - g_snapBase; }
