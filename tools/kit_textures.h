// The figures' kit textures: the kit template "tp00", whose areas the
// figure drawing recolours with a kit's three shirt colours, and the fixed
// clothes of the kit swaps ("crwd" the crowd's top, "strk" the streaker's
// skin), made from a paint list (data-src/scene/kittextures.txt) into one
// shape archive of 1:5:5:5 textures, each its own page with its mip levels.
//
// Source lines ('#' starts a comment):
//   texture ID size N        starts a texture of N x N texels (a power of
//                            two, 16 to 256), cleared to black
//   fill X Y W H RRGGBB [grain G]
//                            paints a rectangle of the current texture in a
//                            colour, each texel's lightness varied by up to
//                            G (0-64) either way by a fixed hash
// Rectangles must lie within their texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/png_io.h"

namespace tools {

struct KitTexture {
  std::string id;
  int size = 64;
  RgbaImage image;
  int line = 0;
};

bool parseKitTextures(const std::string& text, const std::string& where, std::vector<KitTexture>* out,
                      std::string* error);
// The shape archive of the textures (type 1:5:5:5, mip levels down to 4 x 4).
bool buildKitTextures(const std::string& sourcePath, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
