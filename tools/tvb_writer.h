// Writer of the screen transitions (".tvb" chunk trees, read by
// src/scene/effects/tvb.cpp) from a readable source
// (data-src/scene/transitions/*.txt), '#' starting a comment:
//
//   frames N                 the transition's length in sixtieths of a second
//   camera FOV NEAR FAR      vertical field of view in degrees and the clip
//                            distances; the view matrix is the identity, so
//                            the camera looks down -z with y up
//   texture N name NAME      texture N is NAME of the television page
//   texture N card SIZE BACK FORE
//                            texture N is an embedded logo card of SIZE x SIZE
//                            pixels (a power of two from 8 to 256): a disc of
//                            FORE with a ring of BACK inside it, on BACK;
//                            colours 0xRRGGBBAA
//   object                   a new object (its meshes follow, up to "end")
//     move X0 Y0 X1 Y1 [F0 F1]  the object slides from (X0, Y0) to (X1, Y1)
//                            between frames F0 and F1 (default the first and
//                            the last), standing still outside them
//     quad X0 Y0 X1 Y1 Z COLOUR [texture N] [grab] [alpha A0 A1 [F0 F1]]
//                            a rectangle facing the camera at depth Z of one
//                            colour 0xAARRGGBB, texture coordinates 0 to 1
//                            from its top left; with grab it shows the screen
//                            grab; alpha: its opacity runs from A0 to A1
//                            between frames F0 and F1 (default the whole run)
//   end
//
// Objects without "move" stand still at the origin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

bool writeTransition(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
