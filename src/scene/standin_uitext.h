// Stand-in for the user interface host's text picture, which the scene's
// text in textures calls until the menu player's host exists: FreeType with
// the face the data set's "small.fnt" is rendered from ("small.ttf" of
// "data\cmn\gfx\fonts.big", read through the scene fonts' file reader).
// Every font number and style draws with that one face.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The default text renderer of SGR_setTextRenderer (see scene/core/sgr_text.h):
// the glyphs' coverage at (x, y) of the picture, the first line's top at y;
// the rendered width is the pen's advance, the height the face's line height.
// Nothing is drawn (and 0 x 0 reported) without a face.
void UITEXT_renderText(std::int32_t font, const std::uint16_t* text, std::int32_t size, std::int32_t style,
                       std::int32_t x, std::int32_t y, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                       std::int32_t pitch, std::int32_t* renderedWidth, std::int32_t* renderedHeight);
// Uses the face bytes given (they must stay until UITEXT_shutdown); null
// goes back to reading the data set's face at the next use.
bool UITEXT_setFace(const void* face, std::size_t size);
// Closes the face and frees what was read.
void UITEXT_shutdown();
