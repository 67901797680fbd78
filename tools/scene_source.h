// The readable scene source that "kova-data scene make" compiles into a ".cs"
// image (tools/scene_writer.h), and the dump that prints an image back in it.
//
// One statement a line; '#' starts a comment. Names of variables and methods
// are those of the scene binding table ("0" and "-1" are the constant
// slots); a name the table lacks, or a variable where a method is expected
// (and the reverse), is refused with its line.
//
//   groups N                       render groups of the scene (1..32)
//   pass NAME                      a pass, its lines until "end":
//     condition VAR VALUE            created only when VAR holds VALUE
//     visibility VAR                 drawn only while VAR is non-zero
//     pose VAR | matrix VAR          pose buffer, world matrix of the object
//     bounds X Y Z R                 culling sphere (R < 0: never culled)
//     init FN | purge FN             methods at load and at purge
//     render FN GROUP                method drawn in render group GROUP
//     argument VAR                   what the methods receive
//     textures NAME                  a texture set (page set NAME), until "end":
//       shape FILE [VAR...]            a shape file (format text with up to 5
//                                      integer arguments)
//       swap TARGET VAR                texture slot TARGET (4 characters) shows
//                                      the texture whose id VAR holds
//     end
//     model FILE                     a model record, its lines until "end":
//       group N                        render group of the model (default 0)
//       lod NEARVAR FARVAR [SET]       level-of-detail range and set (0..9); -1
//                                      for a limit without a variable (always
//                                      -1.0). Models of one set are drawn one
//                                      at a time, so models drawn together
//                                      stand in sets of their own.
//       arg VAR                        a format argument of FILE (%d), up to 5
//       part NAME VAR                  part NAME shown while VAR is non-zero
//       export NAME VAR                VAR receives the model variable NAME
//       matrix VAR | enable VAR | shadow VAR
//     end
//   end
//   update PASS | callback FN      the update list in order (default: every
//                                  pass in source order)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/scene_writer.h"

namespace tools {

bool parseSceneSource(const std::string& text, const std::string& where, SceneSource* out, std::string* error);
// Reads, parses and compiles a source file.
bool buildSceneFile(const std::string& path, std::vector<std::uint8_t>* out, std::string* error);
// The image in source form (it compiles back to the same image). False with a
// message when the image is not a well-formed scene.
bool dumpCompiledScene(const std::vector<std::uint8_t>& image, std::string* out, std::string* error);

// The C++ source that compiles the built-in "missing_geometry" model into the
// scene library (src/scene/core/missing_geometry_data.cpp).
bool writeMissingGeometrySource(std::string* out, std::string* error);

int sceneCommand(const std::vector<std::string>& args);

}  // namespace tools
