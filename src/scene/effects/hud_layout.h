// The HUD layout "indctors.hud": a chunk tree whose root holds one "GR  " node
// per element, each with the entries "Name" (the element's name, NUL-ended),
// "TRAN" (its anchor x, y on the 640 x 480 virtual screen, origin at the
// centre, y upwards) and "PR" + n (n = 0, 1, ... without gaps, 124-byte
// primitives, see hud_primitive.h). The loader resolves the 32 element slots
// by name and reads every field with bounds: an element whose entries do not
// fit the file, whose name has no terminator, or one of whose primitives holds
// a pointer field not 0 or a font outside the table, is refused with a message
// and stays empty. Also the anchor placement on the real screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/effects/hud_behaviours.h"
#include "scene/effects/hud_primitive.h"

constexpr int HUD_MAX_PRIMITIVES = 32;
constexpr int HUD_FONTS = 2;  // the indicators' fonts: 0 the plain face, 1 the bold one
constexpr float HUD_DEFAULT_POINT_SIZE = 13.0f;
constexpr std::uint32_t HUD_ELEMENT_TAG = 0x47522020u;  // "GR  "
constexpr std::uint32_t HUD_NAME_TAG = 0x4E616D65u;     // "Name"
constexpr std::uint32_t HUD_TRAN_TAG = 0x5452414Eu;     // "TRAN"
constexpr std::uint32_t HUD_PRIMITIVE_TAG = 0x50520000u;  // "PR" + the 16-bit index

// The slot names, by slot index (slots 28 to 31 repeat "hd_PC1").
extern const char* const HUD_ELEMENT_NAMES[HUD_ELEMENTS];

struct HudElement {
  bool present = false;  // found in the file with its anchor
  bool atlas = false;    // its text fields come from the string atlas
  float fileAnchor[2] = {};
  float anchor[2] = {};  // screen pixels
  int count = 0;
  HudPrimitive primitives[HUD_MAX_PRIMITIVES];
  HudText texts[HUD_MAX_PRIMITIVES];
};

struct HudLayout {
  HudElement elements[HUD_ELEMENTS];
  std::vector<std::string> cells;  // the cell names, entered once each, lower case
};

// Reads the layout from a loaded file. The block must lie in the low heaps (the
// tree is relocated in place). `pointSize` replaces a text field's point size
// (0 gives HUD_DEFAULT_POINT_SIZE). False when the tree itself is refused (then
// every element is empty); refused elements are reported and left empty.
bool HUD_loadLayout(void* block, std::size_t size, float pointSize, HudLayout* out);

struct HudSafeFrame {
  float left, top, width, height;
};
// The screen anchor of a file anchor (x, y) on a width x height screen.
void HUD_placeAnchor(float x, float y, float width, float height, const HudSafeFrame& safe, float out[2]);
