// The figures' kit textures: the kit template "tp00", whose areas the
// figure drawing recolours with a kit's three shirt colours, and the fixed
// clothes of the kit swaps ("crwd" the crowd's top, "strk" the streaker's
// skin), made from a paint list (data-src/scene/kittextures.txt) into one
// shape archive of 1:5:5:5 textures, each its own page with its mip levels.
// The same paint lists make the soft shadows' spot ("soft",
// data-src/scene/shadowtextures.txt).
//
// Source lines ('#' starts a comment):
//   texture ID size N [alpha]
//                            starts a texture of N x N texels (a power of
//                            two, 16 to 256), cleared to opaque black; with
//                            "alpha" it keeps 8 bits of alpha (8:8:8:8)
//   blob                     the current texture's alpha a round soft spot:
//                            opaque at the middle, fading to clear at the
//                            edge (colours kept)
//   clear                    (a texture with alpha) every texel clear
//   splash SEED COUNT RADIUS RRGGBB
//                            (a texture with alpha) COUNT drops of the
//                            colour at places and sizes hashed from SEED,
//                            the first of RADIUS texels near the middle,
//                            the rest smaller and spread about
//   fill X Y W H RRGGBB [grain G]
//                            paints a rectangle of the current texture in a
//                            colour, each texel's lightness scaled by 1 - G/255
//                            to 1 + G/255 (G 0-255) by a fixed hash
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
  bool alpha = false;  // 8:8:8:8 instead of 1:5:5:5
  RgbaImage image;
  int line = 0;
};

bool parseKitTextures(const std::string& text, const std::string& where, std::vector<KitTexture>* out,
                      std::string* error);
// The shape archive of the textures (mip levels down to 4 x 4).
bool buildKitTextures(const std::string& sourcePath, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
