// The graphics-object source: a readable text of render methods, data,
// texture-record templates, shapes, geometry states, geoprims and models,
// assembled into the relocatable object the game loads (tools/elf_writer.h).
// "kova-data rm asm" and "kova-data model make" run it; "rm dis" prints the
// render methods of an object back in it (tools/gfx_dis.h).
//
// One statement a line; '#' starts a comment (also after words). Blocks end
// with "end". Words are numbers (decimal, negative, 0x hex), references
// "@NAME" or "@NAME+N" (the address of a name of the source, or of an
// undefined symbol such as "VEXL::ViewPort::gpModelMatrix"), and the tokens
// "vsM.m" / "psM.m" (shader version tokens), "shader-end", "decl-end",
// "stream:N" and "reg:R:TYPE" (declaration tokens; TYPE float1..float4,
// color, ubyte4, short2, short4) and "f:X" (the bits of a float).
//
//   data NAME [align N]             raw data, its lines until "end":
//       u32|u16|u8 WORDS...           words (u32 also references)
//       f32 NUMBERS...                floats
//       text TEXT                     the rest of the line and a NUL
//   method NAME                     a render method ("RenderMethod" NAME):
//       parameters NAMES...
//       technique-parameter N        (default -1)
//       shared-streams N             (default 0)
//       streams                      its streams become device buffers
//       effect GROUPS [unread W]
//           declaration WORDS...
//           technique GROUP [unread W] [split A B]
//               ASSIGNMENT...        technique assignments
//               pass [unread W W] [split A B]
//                   ASSIGNMENT...    at least three
//               end
//           end
//       end
//       program                      one per technique, in order
//           OP OPERANDS...           a mnemonic (header, slot, ...) or "op N"
//           nested N                 ops 64-67: body ops until "end"
//           words WORDS...           raw words
//       end
//   end
//     ASSIGNMENT: texture STAGE SLOT | state OFFSET VALUE | vertex-shader
//     WORDS... | pixel-shader WORDS... | vertex-format WORDS... | ... "none
//     [N]" for a count of N <= 0 | stage-block [last N] with "set STAGE
//     COLUMN VALUE" lines until "end" (changes from the default block)
//   shape CODE FILE.png TYPE [levels N]   a shape ("SHAPE" shape_CODE) with a
//                                        64-byte metal bin; TYPE as in the
//                                        shape lists (32, 565, dxt1, ...)
//   texture NAME CODE [wrap-u F] [wrap-v F] [anisotropy N]
//                                   a 48-byte texture-record template
//   state NAME TEXT                 a geometry state made at load from TEXT
//                                   (no spaces); NAME is its reference
//   geoprim NAME METHOD             a parameter block:
//       header INDICES VERTICES PRIMITIVES RESIDENT   slot 0
//       slot COUNT WORD              the next slot
//   end
//   model NAME                      a model ("Model" NAME):
//       sphere X Y Z R | matrix 16 FLOATS | instance N
//       group NAME [off]             geoprims after it belong to it
//       geoprim NAME                 a geoprim of the list
//       texture-slot NAME RECORDS...
//       symbol NAME COUNT WORD       an entry of the symbol table
//       child CHAIN MODEL            CHAIN 0, 1 or 2
//       sibling MODEL
//       patch WORD VALUE
//       patch-pass                   the model patch runs at construction
//   end
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Assembles a source; folder is where its pictures lie. False with a message
// naming the line at fault.
bool assembleGfxObject(const std::string& text, const std::string& where, const std::string& folder,
                       std::vector<std::uint8_t>* out, std::string* error);
// Reads the source file and assembles it.
bool buildGfxObject(const std::string& path, std::vector<std::uint8_t>* out, std::string* error);

// The mnemonic of an op ("op N" when it has none) and back.
std::string opMnemonic(std::uint32_t op);
bool opFromMnemonic(const std::string& name, std::uint32_t* op);
// The names of the stage-block columns ("colorop", ...).
const char* stageColumnName(std::uint32_t column);

}  // namespace tools
