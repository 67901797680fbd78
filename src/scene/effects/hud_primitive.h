// One primitive of a HUD element: a textured quad or a text field placed on the
// 640 x 480 virtual screen. The file "indctors.hud" stores it in 124 bytes
// (HUD_PRIMITIVE_BYTES, the field offsets below); the loader reads those
// bytes into this record field by field, and the element drawing hands a
// copy of it to the element's behaviour every time the element is drawn.
#pragma once

#include <cstdint>

constexpr int HUD_PRIMITIVE_BYTES = 124;
// File offsets of the fields the loader reads.
enum HudPrimitiveOffset {
  HUD_OFF_X = 0,
  HUD_OFF_Y = 4,
  HUD_OFF_WIDTH = 8,
  HUD_OFF_HEIGHT = 12,
  HUD_OFF_FILL = 16,
  HUD_OFF_SCALE = 24,
  HUD_OFF_COLOURS = 32,
  HUD_OFF_CELL = 48,
  HUD_OFF_CELL_INDEX = 52,
  HUD_OFF_FLAGS = 56,
  HUD_OFF_ARGUMENT = 60,
  HUD_OFF_KIND = 64,
  HUD_OFF_TEXT_RECORD = 68,
  HUD_OFF_TEXT_CHANGED = 72,
  HUD_OFF_ANCHOR = 76,
  HUD_OFF_ROTATION = 84,
  HUD_OFF_CENTRED = 88,
  HUD_OFF_STRING_SLOT = 92,
  HUD_OFF_POINT_SIZE = 96,
  HUD_OFF_FONT = 100,
  HUD_OFF_TEXT_COLOUR = 104,
};

// Primitive flags.
constexpr std::uint32_t HUD_MIRRORED = 1u << 0;
constexpr std::uint32_t HUD_HIDDEN = 1u << 1;
constexpr std::uint32_t HUD_FILL_FROM_END = 1u << 2;  // a partly filled quad keeps its right and bottom edges

// The longest text a field holds (one more character would leave no room for
// the terminator).
constexpr int HUD_TEXT_CHARS = 127;

// A text field's text: a text id of the language tables (0: none) or the
// characters a behaviour wrote.
struct HudText {
  std::int32_t textId = 0;
  char16_t chars[HUD_TEXT_CHARS + 1] = {};
};

struct HudPrimitive {
  float x = 0, y = 0;  // the centre's offset from the anchor (y upwards)
  float width = 0, height = 0;
  float fill[2] = {1, 1};   // horizontal and vertical, 0..1
  float scale[2] = {1, 1};  // u and v scale of the cell
  std::uint32_t colour[4] = {};  // corners, 0xRRGGBBAA
  char cell[4] = {};
  std::int32_t cellIndex = 0;
  std::uint32_t flags = 0;
  std::int32_t argument = 0;  // the frame's first argument
  std::int32_t kind = 0;
  HudText* text = nullptr;  // text fields only
  std::int32_t textChanged = 0;
  float anchor[2] = {};  // screen pixels
  float rotation = 0;    // turns about the centre
  std::int32_t centred = 0;
  std::int32_t stringSlot = -1;  // the string texture in use, -1 none
  float pointSize = 0;
  std::int32_t font = 0;
  float textColour[4] = {};
};

// Writes a text into the field (cut to HUD_TEXT_CHARS) and marks it changed;
// a primitive without text record keeps nothing.
void HUD_setText(HudPrimitive* p, const char16_t* text);
void HUD_setTextAscii(HudPrimitive* p, const char* text);
void HUD_setTextId(HudPrimitive* p, std::int32_t id);
