// Writer of "SHPI" shape archives from PNG images, through the graphics
// library's own shape functions (mip maps, conversions, the DXT encoder).
//
// A list source (data-src/gfx/*.txt) describes an archive, one statement a
// line ('#' starts a comment line):
//
//   directory G354          the 4-character directory id (default "G354")
//   first 32                offset of the first entry (default: the directory's
//                           end rounded up to 16)
//   entry NAME              a new entry named by up to 4 characters; then:
//       image FILE.png      its picture, below the list's folder (required)
//       type T              pixel type: a bit request (4, 8, 15, 16, 24, 32,
//                           555, 565, 1555, 888, 8888, 484, 4444, 6666,
//                           2101010), dxt1, dxt3, dxt5, or a type code 0x60,
//                           0x61, 0x62, 0x64, 0x65, 0x66, 0x68, 0x6A, 0x6D,
//                           0x78, 0x79, 0x7A, 0x7B, 0x7D, 0x7E, 0x7F
//                           (default 32)
//       levels N            levels in all, 1 to 16 (mip maps made by halving)
//       palette BITS        palette entries of 4- and 8-bit types: 15, 16, 18,
//                           24 or 32 bits (default 32)
//       swizzle             store the pixels swizzled
//       packed              store the pixel data as one LZ block
//       indirect            store the pixel data 32 bytes into the block,
//                           behind an offset
//       free SIZE           an 'o' block of SIZE zero bytes
//       metal SIZE [TEXT]   an 'i' block of SIZE data bytes holding TEXT
//       name TEXT           a 'p' block
//       record WORD WORD    one 8-byte record of the 0x7C block (repeatable)
//       layout TEXT         an 'o' block holding the texture-page layout text
//                           (TXLY,<page>,<mode>,<mips>,<width>,<height>,<key>,0)
//       position X Y        the shape's place on its page (0 to 4095 each)
//       subshape NAME X Y W H  a named rectangle of the shape: three records
//                           {name, 0}, {x, y}, {width, height} (repeatable)
//
// Indexed types take their palette from the picture's colours (at most 16 or
// 256 of them); 0x64 keeps the alpha channel; 0x62 gets interpolated alpha
// written here beside the library's colour blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/png_io.h"

namespace tools {

struct FshRecord {
  std::uint32_t first = 0, second = 0;
};

struct FshEntrySpec {
  std::string name;
  std::string image;
  std::uint8_t type = 0x7D;
  int levels = 1;
  int paletteBits = 32;
  bool swizzle = false;
  bool packed = false;
  bool indirect = false;
  int freeSize = -1;   // none
  int metalSize = -1;  // none
  std::string metalText;
  bool named = false;
  std::string nameText;
  std::vector<FshRecord> records;
  std::string layout;
  int x = 0, y = 0;
  int line = 0;
};

struct FshSpec {
  std::string directory = "G354";
  std::uint32_t firstOffset = 0;  // 0: behind the directory
  std::vector<FshEntrySpec> entries;
};

// Parses a list source; where names it in messages ("file:line: ...").
bool parseFshList(const std::string& text, const std::string& where, FshSpec* spec, std::string* error);
// One entry (its whole chain) from its picture.
bool writeFshEntry(const FshEntrySpec& entry, const RgbaImage& image, std::vector<std::uint8_t>* out,
                   std::string* error);
// The archive; images[i] is entry i's picture. The result is checked with
// the library's archive validation before it is returned.
bool writeFsh(const FshSpec& spec, const std::vector<RgbaImage>& images, std::vector<std::uint8_t>* out,
              std::string* error);
// Reads the list source and its pictures and writes the archive.
bool buildFsh(const std::string& listPath, std::vector<std::uint8_t>* out, std::string* error);
// The archive as a C++ source file for the graphics library (the built-in
// archive): a 16-byte aligned array and the functions of gfx/failarchive.h.
std::string fshCppSource(const std::vector<std::uint8_t>& archive);

}  // namespace tools
