// The ground of the match: the stadium render methods (the light blend of the
// stadium model, the crowd nets switch, the clear colour without a sky, the
// adboards and the crowd sections' colours), the pitch (its detail
// transform, the director's K value and the colour of the day's light), the
// pitch lines' switch and the grass shells: six translucent layers of blades
// over the visible part of the pitch near the camera, blended without writing
// depth. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/core/rendermethods.h"

// Every frame, from the scene driver: pitch.detailtransform's diagonal 1, the
// pitch's K value (the director's, -130 when it is 0) and the ground's light.
void PITCH_updateFrame();
// The clear colour by sky kind when the stadium has no sky.
void RMSTADIUM_clearColourForSky(std::int32_t sky, float out[3]);
// The stadium model's light blend variables (null before RMSTADIUM_init found them).
const float* RMSTADIUM_lightMul(int model, int index);

// The grass module's constants.
constexpr int RMGRASS_SHELLS = 6;
constexpr int RMGRASS_TEXTURE = 128;
constexpr float RMGRASS_FADE_DISTANCE = 652.0f;
constexpr float RMGRASS_FADE_START = 0.0f;

struct GrassCorner {
  float position[3];
  float u, v;
  float fade;
};
// The view the shells are clipped with: the eye's world-to-view matrix (row
// vectors; the camera looks along -z), the vertical field of view (radians),
// the aspect ratio, the near plane and the camera's far clip.
struct GrassView {
  float view[16];
  float fov;
  float aspect;
  float nearPlane;
  float farPlane;
};
// The grass area (four corners at 1.1 x half width, 1.12 x half length)
// clipped by the view's side planes, the fade plane (the fade distance past the
// near plane, or the camera's far clip when that is nearer) and the near
// plane, with each corner's fade factor. Empty when fewer than three corners
// remain at any stage or no factor exceeds 0.05.
std::vector<GrassCorner> RMGRASS_clipArea(float halfWidth, float halfLength, const GrassView& view);
// The shell texture's texels (ARGB, 128 x 128) from the module's generator
// seeded with `seed`: 0.36 x 128 x 128 blades on transparent black.
std::vector<std::uint32_t> RMGRASS_makeTexture(std::uint32_t seed);
// Whether the shells are on ("RMGRASS_ENABLED" when the key exists, else on).
bool RMGRASS_enabled();
// The vertices the last frame drew (x, y, z, alpha 0..255) - tests.
const std::vector<float>& RMGRASS_lastVertices();
