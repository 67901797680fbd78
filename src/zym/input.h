// Input: queued pointer moves and button events become clip events, button
// state changes with their actions, handlers and sounds, and moves of the
// one focused object between instances named on a grid ("b2_3": column 2,
// row 3), with per-clip overrides "_left", "_right", "_up" and "_down".
#pragma once

#include <cstdint>

#include "zym/display.h"

// Key codes of the player.
constexpr std::int32_t ZYM_KEY_SELECT = 0;  // and the mouse button
constexpr std::int32_t ZYM_KEY_LEFT = 1;
constexpr std::int32_t ZYM_KEY_RIGHT = 2;
constexpr std::int32_t ZYM_KEY_UP = 14;
constexpr std::int32_t ZYM_KEY_DOWN = 15;

// Handles every queued input word in order and empties the queue.
void zymProcessInput();
// A button transition (bit of the button action conditions): its actions,
// handler, sound, then the action queue runs.
void zymTransition(ZymDisplayObject* button, std::uint32_t bit);
// The grid position of a name ending in "<x>_<y>"; false when it has none.
bool zymGridPosition(const char* name, std::int32_t* x, std::int32_t* y);
// The object grid navigation reaches from `from` (null: entering container)
// in the direction of a key; null when none.
ZymDisplayObject* zymGridNavigate(std::int32_t key, ZymDisplayObject* container, ZymDisplayObject* from);
