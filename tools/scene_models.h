// The generated models of the match scene, written as graphics-object sources
// (tools/gfx_source.h) and assembled by the same writer: the pitch with its
// markings at the match's pitch size, the ball, one plain standing figure,
// a goal frame and the small model the scene loader draws in place of a
// model file that cannot be loaded. Every model is coloured geometry drawn by
// one fixed-function method of vertex colours (no lights, no texture).
//
// Units are the match's: 48 to the yard, y up, the pitch's length along z
// and its width along x, centred on the origin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct PitchSize {
  float width = 3600.0f;   // between the touch lines
  float length = 5520.0f;  // between the goal lines
};

std::string pitchModelSource(const PitchSize& size);
// 320 triangles: an icosahedron split twice onto the sphere, its twelve
// pentagon panels dark and the rest white.
std::string ballModelSource();
std::string figureModelSource();
// A goal frame on the goal line at z = 0, opening towards +z (far: the frame
// of the other end, opening towards -z).
std::string goalModelSource(bool far);
std::string missingGeometrySource();

// A model described by a generator source: one line "pitch MATCH_INI" (the
// pitch size from the FIELD_WIDTH and FIELD_LENGTH keys of that tuning file,
// relative to the source's folder), "ball", "figure", "goal", "goal far" or
// "missing_geometry"; '#' starts a comment. False with a message naming the
// line.
bool buildGeneratedModel(const std::string& path, std::vector<std::uint8_t>* out, std::string* error);
// The same for a generator name and its pitch size.
bool assembleGeneratedModel(const std::string& kind, const PitchSize& size, std::vector<std::uint8_t>* out,
                            std::string* error);

}  // namespace tools
