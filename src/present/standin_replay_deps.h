// Stand-ins for what the replay recorder, the highlight store and the replay
// scripts call of the scene that is not built yet: the pitch sketch pad (its
// calls are kept in a list a test can read).
// Each keeps its production name; the scene's issues replace them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// --- The sketch pad -----------------------------------------------------------------
// Mark kinds: 0 blue arrow, 1 ring, 2 orange arrow, 3 dashed line.
void SKETCHPAD_clear();
void SKETCHPAD_update(std::int32_t frames);
void SKETCHPAD_addRing(float x, float z, std::int32_t duration);
void SKETCHPAD_addArrow(std::int32_t kind, std::int32_t variant, float x1, float z1, float x2, float z2,
                        std::int32_t duration);
void SKETCHPAD_addLine(float x1, float z1, float x2, float z2, std::int32_t duration);
// The calls since the last reset ("clear", "ring x z", "arrow k x1 z1 x2 z2", "line ...").
const std::vector<std::string>& SKETCHPAD_standinCalls();
void SKETCHPAD_standinReset();
