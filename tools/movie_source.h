// The readable source of a menu movie and its model.
//
// One movie a file (data-src/gui/<path>.movie), one statement a line; '#'
// starts a comment (outside quotes). Names are words without spaces; texts
// are in double quotes ("\"" and "\\" inside). Numbers are decimal (floats
// where a float is stored) or 0x hex. Colours are 0xAARRGGBB words.
//
//   movie WIDTH HEIGHT PERIOD_MS [background COLOUR]
//                              the stage; a background becomes the first
//                              item of frame 0
//   shape NAME rect X0 Y0 X1 Y1 COLOUR
//   shape NAME rounded X0 Y0 X1 Y1 RADIUS COLOUR
//   shape NAME ellipse CX CY RX RY COLOUR
//   shape NAME polygon COLOUR X Y X Y X Y ...
//   shape NAME line X0 Y0 X1 Y1 WIDTH COLOUR
//   shape NAME gradient X0 Y0 X1 Y1 COLOUR_LEFT COLOUR_RIGHT
//   shape NAME bitmap X0 Y0 X1 Y1 IMAGE
//                              (the image character stretched over the box;
//                              a glyph of a sheet font is the form "glyph":
//                              X0 Y0 X1 Y1 in ems, then its cell U0 V0 U1 V1
//                              in the sheet's pixels)
//                              a shape character; its bounds are written
//                              into the image, its triangles are for the
//                              geometry file
//   sound NAME                 a sound character (the host finds it by id;
//                              the sound lookup table gives its index in the
//                              movie's sound bank, in the order of the source)
//   image NAME [FILE.png]      an image character (the host finds it by id);
//                              with a picture (below the source's folder)
//                              it becomes the entry named by its id of the
//                              shape archive "<base>.fsh"
//   morph NAME START END       a morph shape between two shapes (the ratio
//                              of its "place" cross-fades them)
//   font NAME "FAMILY"         a font; its glyphs follow, then "end":
//     glyph "C" SHAPE ADVANCE  the character C drawn by a shape laid out in
//                              ems (1 = the text height), ADVANCE in ems
//   font NAME "FAMILY" sheet FILE.ttf
//                              a font drawn from an outline face (below the
//                              source's folder, or an absolute path); its
//                              glyphs follow, then "end":
//     glyph "C"                the character C: the compiler renders it with
//                              FreeType into the font's glyph sheet (an image
//                              character "NAME/sheet") and makes it a shape
//                              "NAME/<index>", a quad over its cell in ems;
//                              the advance is the face's
//   edittext NAME X0 Y0 X1 Y1 FONT SIZE COLOUR [align left|right|centre]
//            [wrap] [text "INITIAL"] [var VARIABLE]
//                              a text field in the rectangle, drawn in the
//                              font's family at SIZE pixels; bound to the
//                              variable when one is named
//   statictext NAME X0 Y0 X1 Y1 [matrix A B C D TX TY]
//                              fixed text in the bounds; its records follow,
//                              then "end":
//     text FONT X Y HEIGHT COLOUR "TEXT"   the glyphs of TEXT (each one of
//                              the font's) from the baseline point X Y, the
//                              shapes scaled by HEIGHT and tinted by COLOUR
//   import MOVIE SYMBOL NAME   a character that MOVIE exports as SYMBOL
//   export SYMBOL NAME         offers a character to other movies
//   button NAME                a button; its lines follow, then "end":
//     record STATES NAME [at X Y]   a character shown in the states (a sum
//                              of 1 up, 2 over, 4 down, 8 hit test), at the
//                              record's index as depth
//     sounds A B C D           sound characters (or "-") of the transitions
//     action CONDITIONS        actions run on those transitions, until "end"
//     when TRANSITION... { SCRIPT }   a script run on those transitions:
//                              rollOver, rollOut, press, release, dragOut,
//                              dragOver, releaseOutside, key CODE (1 to 127)
//   sprite NAME                a sprite; its frames follow, then "end"
//   frame                      a frame of the enclosing sprite (the movie's
//                              own frames at the top level), until "end":
//     place DEPTH NAME [name INSTANCE] [at X Y] [matrix A B C D TX TY]
//           [colour MULT ADD] [clip DEPTH] [ratio R]
//     move DEPTH [at X Y] [matrix A B C D TX TY] [colour MULT ADD]
//     remove DEPTH
//     label TEXT
//     background COLOUR
//     sound NAME
//     action                   actions run when the frame runs, until "end"
//     action { SCRIPT }        the same written in the script language
//     initaction SPRITE        actions run once for a sprite, until "end"
//     initaction SPRITE { SCRIPT }
//     onclip FLAGS [key K]     a clip action of the last "place" (event
//                              flags, e.g. 0x2 enter frame), until "end"
//     event NAME... { SCRIPT } a clip action of the last "place" in the
//                              script language, for the events named: load,
//                              enterFrame, unload, mouseMove, mouseDown,
//                              mouseUp, keyDown, keyUp, data, initialize,
//                              press, release, releaseOutside, rollOver,
//                              rollOut, dragOver, dragOut, keyPress CODE
//
// A script (tools/movie_script.h gives its language) runs from the '{' to
// the matching '}', over as many lines as it needs; nothing follows that '}'
// on its line.
//
// Action blocks hold the action bytecode, one action a line by its name
// (case ignored, as zymOpcodeName prints them) with its operands:
//   Push VALUE...              "text", 12 (integer), 2.5 (number), true,
//                              false, undefined, r:N (register), c:N (pool)
//   ConstantPool "a" "b" ...   GetURL "url" "target"   SetTarget "path"
//   GotoLabel "label"          GotoFrame N   GotoFrame2 PLAY   StoreRegister N
//   Jump LABEL   If LABEL      With LABEL (the first action after the body)
//   LABEL:                     names the next action
//   function NAME P1 P2 ...    DefineFunction with its body, until "end"
//                              ("function - ..." is anonymous)
// Every other action stands alone.
//
// The writer (tools/movie_writer.h) lays out the movie image and constant
// file the player attaches: character 0 is the movie, the others follow in
// the order of the source (imports included); constant references are
// numbered in the order the player meets them when it attaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/png_io.h"

namespace tools {

struct MovieValue {  // a constant: kind as in the constant table
  std::uint32_t kind = 3;
  std::uint32_t word = 0;
  std::string text;
};

struct MovieOp {
  std::uint8_t code = 0;
  std::vector<MovieValue> values;      // Push, ConstantPool
  std::vector<std::string> texts;      // GetURL, SetTarget, GotoLabel, function name + params
  std::string label;                   // Jump, If, With target; or the label this op defines
  std::int32_t number = 0;             // GotoFrame, GotoFrame2, StoreRegister
  std::vector<MovieOp> body;           // DefineFunction
  bool isLabel = false;                // "NAME:"
};

struct MovieClipAction {
  std::uint32_t flags = 0;
  std::uint32_t key = 0;
  std::vector<MovieOp> actions;
};

struct MovieItem {
  std::uint32_t kind = 0;  // 1 action, 2 label, 3 place, 4 remove, 5 background, 6 sound, 8 init action
  std::uint32_t flags = 0;
  std::int32_t depth = 0;
  std::int32_t character = 0;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  std::uint32_t colourMult = 0xFFFFFFFF, colourAdd = 0;
  float ratio = 0;
  std::string text;  // label or instance name
  std::int32_t clipDepth = -1;
  std::uint32_t colour = 0;
  std::vector<MovieOp> actions;
  std::vector<MovieClipAction> clipActions;
};

struct MovieFrame {
  std::vector<MovieItem> items;
};

struct MovieShape {
  std::string form;  // rect, rounded, ellipse, polygon, line, gradient
  std::vector<float> numbers;
  std::uint32_t colour = 0, colour2 = 0;
  std::int32_t image = 0;  // bitmap: the image character
  float bounds[4] = {0, 0, 0, 0};
};

struct MovieButtonRecord {
  std::uint32_t states = 0;
  std::int32_t character = 0;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
};

struct MovieButtonAction {
  std::uint32_t conditions = 0;
  std::vector<MovieOp> actions;
};

struct MovieGlyph {  // one glyph of a font
  std::string text;  // the character it draws (UTF-8)
  std::int32_t shape = 0;
  float advance = 0;  // ems
};

struct MovieTextRecord {  // one run of static text
  std::int32_t font = 0;
  std::uint32_t colour = 0xFFFFFFFF;
  float x = 0, y = 0, height = 0;
  std::vector<std::int16_t> glyphs, advances;  // glyph indices; advances in twentieths of a pixel
};

struct MovieCharacter {
  std::string name;
  std::vector<MovieButtonRecord> records;  // buttons
  std::vector<MovieButtonAction> buttonActions;
  std::int32_t sounds[4] = {0, 0, 0, 0};
  bool hasSounds = false;
  std::uint32_t kind = 0;  // 1 shape, 2 edit text, 3 font, 4 button, 5 sprite, 6 sound, 7 image,
                           // 8 morph, 9 movie, 10 static text; 0 import target
  MovieShape shape;
  std::vector<MovieFrame> frames;
  // Edit and static texts: bounds; edit text fields; static text matrix and records.
  float bounds[4] = {0, 0, 0, 0};
  std::int32_t font = 0;
  std::uint32_t align = 0, colour = 0;
  float size = 0;
  bool wrap = false;
  std::string text, variable;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  std::vector<MovieTextRecord> textRecords;
  // Fonts: the family name and glyphs. Morphs: the two shapes.
  std::string family;
  std::vector<MovieGlyph> glyphs;
  std::int32_t morphStart = 0, morphEnd = 0;
  // Images: the picture file, and its size once read (by the writer).
  std::string picture;
  std::int32_t pictureWidth = 0, pictureHeight = 0;
  RgbaImage sheet;  // a font's glyph sheet, made by the compiler (no picture file)
};

struct MovieImport {
  std::string movie, symbol;
  std::int32_t character = 0;
};

struct MovieExport {
  std::string symbol;
  std::int32_t character = 0;
};

struct MovieSource {
  std::uint32_t width = 0, height = 0, period = 0;
  std::vector<MovieCharacter> characters;  // [0] is the movie
  std::vector<MovieImport> imports;
  std::vector<MovieExport> exports;
  std::string folder = ".";  // where the pictures of image characters lie
};

// Parses a source; false with a message naming the line at fault.
bool parseMovieSource(const std::string& text, const std::string& where, MovieSource* out, std::string* error);

}  // namespace tools
