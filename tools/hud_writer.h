// Writer of the HUD layout "indctors.hud" (a chunk tree, read by
// src/scene/effects/hud_layout.cpp) from a readable source.
//
// The source (data-src/scene/hud.txt), '#' starting a comment:
//   element <name> <x> <y>
//       an element and its anchor on the 640 x 480 virtual screen (origin at
//       the centre, y upwards); the lines up to "end" are its primitives
//   quad <kind> <cell> <x> <y> <width> <height> <colour> [mirror] [fillend]
//       a textured quad of the HUD page's cell (four characters), its centre's
//       offset from the anchor, one colour 0xRRGGBBAA for its four corners
//   text <kind> <x> <y> <width> <height> <font> <colour>
//       a text field (the behaviour of the element gives its text), font 0
//       or 1, its text colour 0xRRGGBBAA
//   end
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

bool writeHudLayout(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
