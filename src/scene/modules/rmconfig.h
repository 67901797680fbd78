// Render quality levels: the render switches and level-of-detail bands of the
// `RMCONFIG_DATA/` family come from "data\cmn\cfg_def.ini" and then the
// level's own file, read line by line with bounds; modules that follow the
// level (the shadows, the baked lighting) register callbacks that run after
// every change. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

using RmconfigCallback = void (*)();
constexpr int RMCONFIG_MAX_CALLBACKS = 32;
constexpr int RMCONFIG_LEVELS = 7;
// The line length the files are read with (longer lines are refused).
constexpr std::size_t RMCONFIG_LINE_MAX = 255;

// The file of a level 0..6 (0 the defaults, 4..6 the PC's low, medium and
// high quality); null outside.
const char* RMCONFIG_levelFile(std::int32_t level);
// Loads the defaults' file and then the level's, remembers the level and runs
// every callback in registration order. A level outside 0..6 changes nothing
// (with a message); a missing file leaves the values as they are.
void RMCONFIG_setLevel(std::int32_t level);
// The level last set (6 before any).
std::int32_t RMCONFIG_getLevel();
// Adds a callback unless it is listed already. Gives its place in the list
// counted from 1; 0 for a null callback or a full list (32 callbacks).
int RMCONFIG_addLevelCallback(RmconfigCallback callback);
void RMCONFIG_clearLevelCallbacks();

// Reads a quality file's text (at most `length` bytes): comments ("//", ";"
// or "#"), the section "[RMCONFIG_DATA]" and KEY=value lines of the family's
// keys, each value read whole as the key's type (switches integers, bands
// floats); "PLAYER_MIPMAP_NAMES_DISABLED" stands before any section. A line
// that is too long, has no '=', names an unknown key or section, or has a
// value that does not read whole gives a message naming the file and line and
// keeps the key's current value. Returns the number of values set.
int RMCONFIG_parseFile(const char* text, std::size_t length, const char* fileName);
