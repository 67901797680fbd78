/*
 * Draws a team's logo, looked up through the transitions module, as a textured quad of four
 * vertices, setting the render state it needs itself and leaving no texture bound afterwards.
 */
#include "scene/effects/teamlogo.h"

#include "scene/core/sgr.h"
#include "scene/effects/transitions.h"

namespace {
constexpr std::int32_t kTriangleStrip = 2;
constexpr std::int32_t kAlphaBlend = 3;
}  // namespace

void* SCENE_teamLogo(std::int32_t side) { return TRANSITION_getTeamLogo(side); }

void SCENE_drawTeamLogo(float x, float y, float width, float height, std::int32_t colour, void* logo) {
  // The negated comparisons also turn away a NaN size, which a plain "less than or equal to zero"
  // test would let through.
  if (!logo || !(width > 0.0f) || !(height > 0.0f) || !SGR_isInitialised()) return;
  SGR_setDepthTest(0);
  SGR_setCullEnable(0);
  SGR_setBlendMode(kAlphaBlend);
  SGR_setTextureAddress(0);
  SGR_setTextureFilter(2);
  SGR_setTexture(logo);
  SGR_setColour(static_cast<std::uint32_t>(colour));
  const float corners[4][4] = {
      {x, y, 0, 0}, {x + width, y, 1, 0}, {x, y + height, 0, 1}, {x + width, y + height, 1, 1}};
  SGR_beginPrims(kTriangleStrip);
  for (const auto& c : corners) {
    SGR_setUV(c[2], c[3], 0, 1);
    const float p[3] = {c[0], c[1], 0.0f};
    SGR_vertex(p);
  }
  SGR_endPrims();
  SGR_setTexture(nullptr);
}
