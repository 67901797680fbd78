// Text drawn into texture pages (the names and numbers on kits): the user
// interface host renders a 16-bit text as coverage into an 8-bit picture
// whose palette is an alpha ramp of the text's colour; the renderer fits the
// text into the page (one size smaller at a time), centres it and converts
// the picture into the page's type.
//
// Main thread only.
#pragma once

#include <cstdint>

struct SgrPage;
struct SgrPageSet;

// The host's text picture: renders text at (x, y) of an 8-bit picture of
// width x height (pitch bytes a row), each pixel the text's coverage (0-255,
// kept where it is larger than what is there), and reports the rendered
// text's width and height.
using SgrTextRenderer = void (*)(std::int32_t font, const std::uint16_t* text, std::int32_t size,
                                 std::int32_t style, std::int32_t x, std::int32_t y, std::uint8_t* pixels,
                                 std::int32_t width, std::int32_t height, std::int32_t pitch, std::int32_t* renderedWidth,
                                 std::int32_t* renderedHeight);
// Null (the default): no text is drawn. The game installs the menu host's
// (ZymAuxVEXLKORV) at start-up.
void SGR_setTextRenderer(SgrTextRenderer renderer);
// One text through the installed renderer into an 8-bit coverage picture
// (false, and 0 x 0, when none is installed).
bool SGR_renderTextCoverage(std::int32_t font, const std::uint16_t* text, std::int32_t size, std::int32_t x,
                            std::int32_t y, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                            std::int32_t pitch, std::int32_t* renderedWidth, std::int32_t* renderedHeight);

// The host's font registry for the scene's own faces (the kits' fonts): a
// TrueType file image (kept by the caller until it is removed) becomes a font
// number the text renderer draws with, or -1 when it cannot be opened.
using SgrFontAdd = std::int32_t (*)(const void* image, std::uint32_t size);
using SgrFontRemove = void (*)(std::int32_t font);
// Null (the default): no face can be added. The game installs the menu
// host's at start-up.
void SGR_setFontRegistry(SgrFontAdd add, SgrFontRemove remove);
std::int32_t SGR_addFont(const void* image, std::uint32_t size);
void SGR_removeFont(std::int32_t font);

// Fills the pixel data: type 19 with 0x00FF00FF, type 109 (16-bit 4444) with
// transparent pixels of the colour's top 4 bits of red, green and blue,
// anything else with 0.
void SGR_clearShape(void* shape, std::uint32_t colour);
// The 256 entries of a 32-bit palette block: the colour's red, green and
// blue with alpha 128 + i in entry i (1-126) and 255 from 127 on; entry 0
// transparent black.
void SGR_fillAlphaRamp(void* palette, std::uint32_t colour);
// Renders the text into the 8-bit shape, one size smaller while it does not
// fit the box (with the allowances), the size is at least 3 and shrink is 1,
// then once more centred in the box. Returns the size it was drawn at.
std::int32_t SGR_fitText(std::int32_t font, const std::uint16_t* text, std::int32_t size, std::int32_t style,
                         std::int32_t widthAllowance, std::int32_t heightAllowance, std::int32_t boxWidth,
                         std::int32_t boxHeight, void* shape, std::uint32_t colour, std::int32_t shrink);
// Renders the text into the page's shape: a size outside 3-120 becomes 3;
// x and y both -1 fit and centre it, else it is drawn once at (x, y). The
// page's mip levels of 8-bit and 4-bit indexed types are made again.
void SGR_renderTextToTexture(SgrPage* page, std::int32_t font, std::int32_t size, std::int32_t x, std::int32_t y,
                             std::int32_t style, std::int32_t widthAllowance, std::int32_t heightAllowance,
                             const std::uint16_t* text, std::uint32_t colour, std::int32_t shrink);
