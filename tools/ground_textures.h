// The ground's textures: the pitch's two detail textures ("detl" on the
// playing surface, "dtl2" on the surround beyond the lines) and the goal
// nets' mesh ("nett"), made from a parameter list (data-src/stadium/
// textures.txt) into one shape archive, each texture its own page.
//
// Source lines ('#' starts a comment):
//   detail ID size N cell C low L high H seed S
//       an opaque grey detail texture of N x N texels (a power of two, 16 to
//       512): a fine grain of single texels over soft blotches of C texels,
//       its grey between L and H (0 to 1), which the pitch's colours are
//       multiplied by
//   net ID size N holes K thread T colour RRGGBB alpha A
//       a net's mesh: K x K square holes a tile, threads T texels wide in
//       colour RRGGBB with alpha A (1 to 255), clear between them
//   boards ID size N page BACK/LETTERS page BACK/LETTERS ... seed S
//       the advertising boards' pictures: one page a board shows at a time,
//       stacked from the top (each a share of the height), the scroller
//       moving the boards' texture down from one to the next; a page is its
//       background colour BACK (RRGGBB) with a line of made-up lettering in
//       LETTERS across its middle half, the outer quarters plain
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/png_io.h"

namespace tools {

struct GroundTexture {
  std::string id;  // four characters, the page id
  bool net = false;
  int size = 128;
  // Detail.
  int cell = 8;
  float low = 0.85f, high = 1.0f;
  std::uint32_t seed = 1;
  // Boards: each page's background and lettering colours.
  bool boards = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;
  // Net.
  int holes = 4, thread = 2;
  std::uint32_t colour = 0xF0F0F0;
  int alpha = 230;
  int line = 0;
};

bool parseGroundTextures(const std::string& text, const std::string& where, std::vector<GroundTexture>* out,
                         std::string* error);
RgbaImage groundTextureImage(const GroundTexture& t);
// Which page of a boards texture the row lies in.
int groundBoardsPage(const GroundTexture& t, int row);
// The shape archive of the listed textures, each with its mip levels and a
// page layout of its own id.
bool buildGroundTextures(const std::string& sourcePath, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
