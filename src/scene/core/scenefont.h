// Scene fonts: six font slots through which callers name a font by number
// (0-3 the callers', 4 the built-in font, 5 never filled), and the text
// buffer that holds slot 0's texts while a scene frame is built, to be drawn
// where the scene's RMFONTBUFFER_render pass stands.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int SCENEFONT_SLOTS = 6;
constexpr int SCENEFONT_BUILTIN = 4;
constexpr int FONTBUFFER_ENTRIES = 40;
constexpr int FONTBUFFER_TEXT = 50;       // 8-bit texts keep 49 characters and the terminator
constexpr int FONTBUFFER_WIDE_TEXT = 50;  // 16-bit texts: 49 characters and the terminator

void SCENEFONT_startup();
void SCENEFONT_shutdown();
// Loads the file into slot 0-3 (read once per name), or gives the slot the
// built-in font when the name is null; the slot becomes current. A slot out of
// range is refused.
void SCENEFONT_load(const char* name, std::int32_t slot);
void SCENEFONT_clearInUse();
void SCENEFONT_freeUnused();
void SCENEFONT_free(std::int32_t slot);
void SCENEFONT_freeAll();
void SCENEFONT_select(std::int32_t slot);
std::int32_t SCENEFONT_current();
void* SCENEFONT_font(std::int32_t slot);
bool SCENEFONT_inUse(std::int32_t slot);
float SCENEFONT_measureWide(std::int32_t slot, const std::uint16_t* text);
void SCENEFONT_drawText(float x, float y, std::uint32_t colour, const char* text);
void SCENEFONT_drawWideText(float x, float y, std::uint32_t colour, const std::uint16_t* text);
// The name hash of the slot's file (h = h * 33 + byte from 5381).
std::uint32_t SCENEFONT_hash(const char* name);
// How many font files were read (tests).
std::int32_t SCENEFONT_filesRead();

void FONTBUFFER_beginFrame();
bool FONTBUFFER_queueText(const char* text, std::uint32_t colour, std::int32_t x, std::int32_t y);
bool FONTBUFFER_queueWideText(const std::uint16_t* text, std::uint32_t colour, std::int32_t x, std::int32_t y);
std::int32_t FONTBUFFER_count(bool wide);
// An entry of a queue (tests); null beyond the count.
const char* FONTBUFFER_text(std::int32_t index);
const std::uint16_t* FONTBUFFER_wideText(std::int32_t index);
void RMFONTBUFFER_init();
void RMFONTBUFFER_render();

// The draw the slots hand their texts to (the font library's string drawing
// unless replaced, for tests): font, x, y, colour, 8-bit or 16-bit text.
using SceneFontDraw = void (*)(void* font, float x, float y, std::uint32_t colour, const char* text,
                               const std::uint16_t* wide);
void SCENEFONT_setDrawHook(SceneFontDraw draw);
// Reads a font file whole into memory from MEM_alloc (tests replace it);
// null when it cannot be read.
using SceneFontReader = void* (*)(const char* name, std::size_t* size);
void SCENEFONT_setReader(SceneFontReader reader);
// A whole file through the installed reader (a platform heap block the caller
// frees with MEM_free); null without a reader or a file.
void* SCENEFONT_readFile(const char* name, std::size_t* size);
