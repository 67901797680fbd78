// The teams' logos as the menus show them while a match is loaded: the logo
// textures the screen transitions carry, drawn as a textured quad.
#pragma once

#include <cstdint>

// The logo of a side (0 home, any other value away); null when no match
// scene holds one.
void* SCENE_teamLogo(std::int32_t side);
// Draws the logo over the rectangle (x, y, width, height) in the units of
// the current view and immediate matrix, modulated by the colour (ARGB; -1
// is white). A rectangle of no area, or no logo, draws nothing.
void SCENE_drawTeamLogo(float x, float y, float width, float height, std::int32_t colour, void* logo);
