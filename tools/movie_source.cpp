/*
 * Turns the text of a movie source into a MovieSource: its characters, the frames and items of the
 * movie and its sprites, and the actions attached to them. The Parser takes one line at a time,
 * splits it into words and lets the innermost open block decide which method reads them. Actions
 * arrive in two ways: one per line up to an "end", or as a '{ ... }' script that is gathered whole
 * and passed to compileMovieScript. A character must be defined above the lines that name it, and
 * its id is its index in the character list. Parsing stops at the first error.
 */
#include "tools/movie_source.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include <strings.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "tools/movie_script.h"
#include "zym/actions.h"

namespace tools {

namespace {

// Splits a line into words; quoted texts keep their spaces and lose the quotes
// (quoted[i] tells which words were texts).
bool split(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted) {
  // Both vectors grow by one entry per word, so an index is good for either. A quoted "" gives an
  // empty word that still counts.
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A '#' begins a comment where a word could start; in the middle of an unquoted word it is an
    // ordinary character.
    if (c == '#') break;
    if (c == '"') {
      std::string t;
      ++i;
      for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        t.push_back(line[i]);
      }
      // The line ended inside the text. Words read so far stay in the vectors, so the caller must
      // drop them when this returns false.
      if (i >= line.size()) return false;
      ++i;
      words->push_back(t);
      quoted->push_back(true);
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    words->push_back(line.substr(i, j - i));
    quoted->push_back(false);
    i = j;
  }
  return true;
}

// Reads a whole word as a number, decimal or 0x hex. The conversion must stop at the word's end:
// "12px" is refused because end points at the 'p'. A double holds a 32-bit colour such as
// 0xFF336699 exactly, which is why colours can pass through here.
bool number(const std::string& w, double* out) {
  if (w.empty()) return false;
  char* end = nullptr;
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    *out = static_cast<double>(std::strtoul(w.c_str() + 2, &end, 16));
  } else {
    *out = std::strtod(w.c_str(), &end);
  }
  return end && *end == 0;
}

// A line-driven parser with a stack of open blocks. MovieOp lists, items and characters live in
// growing vectors, and the parser keeps pointers into some of them while a block or script is
// open. This holds because the lines of such a block go to the innermost list and nothing is
// appended to the vectors around it until the block closes. References into the character list do
// not survive a call of define(), which appends to it.
class Parser {
 public:
  Parser(const std::string& where, MovieSource* out, std::string* error) : where_(where), m_(out), error_(error) {}

  bool run(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The test is <= so that a text ending in a newline gives one last empty line, and an empty
    // text gives one line too; both are harmless, as empty lines are skipped.
    while (start <= text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    for (const std::string& line : lines) {
      ++lineNo_;
      // While a script is open its lines bypass split(), since quotes, '#' and braces follow the
      // script language's rules there. lineNo_ still counts them, which keeps later messages
      // right.
      if (script_.ops) {
        if (!feedScript(line)) return false;
        continue;
      }
      words_.clear();
      quoted_.clear();
      const std::size_t brace = openingBrace(line);
      // Only the part before the '{' is split into words, so script text on the opening line
      // cannot upset the statement's word count.
      if (!split(brace == std::string::npos ? line : line.substr(0, brace), &words_, &quoted_))
        return fail("a text has no closing quote");
      opensScript_ = brace != std::string::npos;
      scriptBegun_ = false;
      if (words_.empty()) {
        if (opensScript_) return fail("a '{' without a statement");
        continue;
      }
      if (!statement()) return false;
      // A statement that accepts a script calls beginScript(), which sets scriptBegun_. A '{'
      // after any other statement ends up here.
      if (opensScript_ && !scriptBegun_) return fail("\"" + words_[0] + "\" takes no script block");
      // The rest of the opening line is script already. With "action { stop(); }" this one call
      // also finds the closing '}' and compiles it.
      if (scriptBegun_ && !feedScript(line.substr(brace + 1))) return false;
    }
    if (script_.ops) {
      // The end of the text says little about a missing '}', so the message names the line where
      // the script was opened.
      lineNo_ = script_.line;
      return fail("a script block has no closing '}'");
    }
    if (!stack_.empty()) return fail("a block has no \"end\"");
    // movieLine() accepts no period below 1, so 0 means that no "movie" statement was read. Past
    // this point the root character at index 0 exists.
    if (m_->period == 0) return fail("no \"movie\" statement");
    // The movie must have at least one frame. A source without "frame" gets an empty one, with the
    // background given on the "movie" line if there was one (kind 5 marks that).
    if (m_->characters[0].frames.empty()) {
      m_->characters[0].frames.emplace_back();
      if (background_.kind == 5) m_->characters[0].frames[0].items.push_back(background_);
    }
    return true;
  }

 private:
  // What an open block expects. Blocks nest in fixed ways: Frame stands in Sprite or at the top,
  // Actions in Frame or Button, and Function in Actions or another Function. Sprite, Button, Font
  // and StaticText open at the top level alone.
  enum class Block { Sprite, Frame, Actions, Function, Button, Font, StaticText };
  // One open block. ops is the list that actionLine() appends to, and is null for blocks that are
  // not Actions or Function.
  struct Open {
    Block block;
    std::vector<MovieOp>* ops;
  };

  // ---- script blocks ----

  // The first '{' outside a quoted text and before a comment, or npos.
  static std::size_t openingBrace(const std::string& line) {
    // Follows the quoting of split(), including the backslash, so that a '{' in a text such as
    // label "a{b" opens no script.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c == '\\') ++i;
        else if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '#') {
        return std::string::npos;
      } else if (c == '{') {
        return i;
      }
    }
    return std::string::npos;
  }

  // The statement's script follows its '{' up to the matching '}'.
  void beginScript(std::vector<MovieOp>* ops) {
    // Starting from a fresh Script sets depth to 1, which stands for the '{' already consumed. ops
    // must stay valid until feedScript() meets the matching '}', so the owner of the list has to
    // be stored in its final place before this call.
    script_ = Script{};
    script_.ops = ops;
    script_.line = lineNo_;
    scriptBegun_ = true;
  }

  // Feeds a line (or the rest of the opening one) to the open script; at its
  // closing '}' the script is compiled.
  bool feedScript(const std::string& text) {
    Script& sc = script_;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const char n = i + 1 < text.size() ? text[i + 1] : 0;
      if (sc.comment) {
        // Stepping over the '/' as well keeps it from being read as the start of another comment.
        if (c == '*' && n == '/') sc.comment = false, ++i;
      } else if (quote) {
        if (c == '\\') ++i;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '/' && n == '/') {
        break;
      } else if (c == '/' && n == '*') {
        sc.comment = true, ++i;
      } else if (c == '{') {
        // An inner block or object literal. In "if (a) { b(); } }" the depth goes 1, 2, 1, 0, and
        // the last '}' is the one that ends the script.
        ++sc.depth;
      } else if (c == '}' && --sc.depth == 0) {
        // The depth drops for every '}' that gets this far, and the branch is entered just for the
        // one that brings it to 0.
        sc.text += text.substr(0, i);
        const std::size_t rest = text.find_first_not_of(" \t\r", i + 1);
        // After the closing brace the line may hold a comment of either language, // or #, but no
        // further statement.
        if (rest != std::string::npos && text.compare(rest, 2, "//") != 0 && text[rest] != '#')
          return fail("text after the '}' that ends a script");
        // sc refers to script_, so what the compiler needs is copied out before the reset. The
        // reset is what makes run() treat the next line as a statement again.
        std::vector<MovieOp>* ops = sc.ops;
        const int line = sc.line;
        const std::string script = sc.text;
        script_ = Script{};
        // The gathered text starts right behind the '{', so its first line is the line of that
        // brace, and the compiler can count from there to give true line numbers. It writes its
        // own message to error_.
        return compileMovieScript(script, where_, line, ops, error_);
      }
    }
    sc.text += text;
    sc.text += '\n';
    return true;
  }

  // Returns false so that a caller can write "return fail(...)". The last message wins: where a
  // statement tests num() and then fails with its usage text, the usage text is what the user
  // sees.
  bool fail(const std::string& why) {
    if (error_) *error_ = where_ + ":" + std::to_string(lineNo_) + ": " + why;
    return false;
  }

  // Reads word i, counted from 0, though the message counts from 1. An index past the last word
  // fails here, so option parsers can ask for the next word without checking the length. A quoted
  // number is a text and is refused.
  bool num(std::size_t i, double* v) {
    if (i >= words_.size() || quoted_[i] || !number(words_[i], v))
      return fail("expected a number as word " + std::to_string(i + 1));
    return true;
  }

  // A character by name; of the given kind when kind is not 0.
  bool character(const std::string& name, std::int32_t* id, std::uint32_t kind = 0) {
    // Looks names up among the characters defined so far, so a forward reference fails. An import
    // has kind 0: it passes where any kind will do, as in "place" or "export", and fails where a
    // certain kind is asked for.
    auto it = names_.find(name);
    if (it == names_.end()) return fail("no character named \"" + name + "\"");
    // Indexed by the kind numbers that define() is called with: 1 shape, 2 edit text, 3 font and
    // so on to 10. A new kind needs its entry here, or the message would read past the table.
    static const char* kinds[] = {"", "shape", "edit text", "font", "button", "sprite", "sound", "image", "morph", "movie", "static text"};
    if (kind && m_->characters[static_cast<std::size_t>(it->second)].kind != kind)
      return fail("\"" + name + "\" is no " + kinds[kind]);
    *id = it->second;
    return true;
  }

  // The glyphs of a font: glyph "C" SHAPE ADVANCE.
  bool glyphLine() {
    // A glyph line has two forms. In a plain font it names a shape defined earlier and gives the
    // advance; in a sheet font it gives the character alone, and glyphSheet() fills in the rest at
    // "end".
    MovieCharacter& f = m_->characters[static_cast<std::size_t>(open_)];
    double advance;
    MovieGlyph g;
    if (!sheetFace_.empty()) {
      if (words_[0] != "glyph" || words_.size() != 2 || !quoted_[1]) return fail("expected: glyph \"C\"");
      g.text = words_[1];
      if (g.text.empty() || utf8Length(g.text) != 1) return fail("a glyph draws one character");
      for (const MovieGlyph& other : f.glyphs)
        if (other.text == g.text) return fail("the font has a glyph for \"" + g.text + "\" already");
      if (f.glyphs.size() >= 0x7FFF) return fail("a font holds at most 32767 glyphs");
      f.glyphs.push_back(g);  // its shape and advance come with the sheet
      return true;
    }
    if (words_[0] != "glyph" || words_.size() != 4 || !quoted_[1]) return fail("expected: glyph \"C\" SHAPE ADVANCE");
    if (!num(3, &advance)) return false;
    if (!character(words_[2], &g.shape, 1)) return false;
    g.text = words_[1];
    if (g.text.empty() || utf8Length(g.text) != 1) return fail("a glyph draws one character");
    for (const MovieGlyph& other : f.glyphs)
      if (other.text == g.text) return fail("the font has a glyph for \"" + g.text + "\" already");
    // Text records store a glyph's index as a signed 16-bit number. With at most 32767 glyphs the
    // highest index is 32766, which fits.
    if (f.glyphs.size() >= 0x7FFF) return fail("a font holds at most 32767 glyphs");
    g.advance = float(advance);
    f.glyphs.push_back(g);
    return true;
  }

  // The glyphs of the open sheet font: each rendered by FreeType at
  // kSheetPixels per em into one sheet (white, the coverage as alpha; cells in
  // rows of at most 512 pixels, a pixel apart), its advance from the face, and
  // its shape a quad over its cell in ems.
  bool glyphSheet() {
    // Runs when a sheet font's block ends, since the number and size of its glyphs are known only
    // then. It works in three passes: render and place the cells, paint them into one image, then
    // define a shape per glyph. The new characters are called NAME/sheet, NAME/0, NAME/1 and so
    // on, and fail like any other name if one exists already.
    static constexpr int kSheetPixels = 48, kSheetWidth = 512;
    const std::string face = sheetFace_;
    sheetFace_.clear();
    const std::size_t fontId = static_cast<std::size_t>(open_);
    // A relative face path starts at the movie source's folder, not at the working directory.
    const std::string path = face[0] == '/' ? face : m_->folder + "/" + face;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return fail("FreeType does not start");
    FT_Face f = nullptr;
    struct Cell {
      int left, top, width, rows, x, y;
      float advance;
      std::vector<std::uint8_t> coverage;
    };
    std::vector<Cell> cells;
    // Errors from here on are collected in why instead of returned at once, so that the face and
    // the library are released on every path.
    std::string why;
    std::error_code ec;
    // FreeType calls return non-zero on failure. f can be set even so, when the face opens but the
    // size is refused, and that is why it is tested again before its release.
    if (!std::filesystem::is_regular_file(path, ec) || FT_New_Face(library, path.c_str(), 0, &f) ||
        FT_Set_Pixel_Sizes(f, 0, kSheetPixels)) {
      why = "cannot open the face " + path;
    } else {
      int x = 1, y = 1, rowHeight = 0;
      for (const MovieGlyph& g : m_->characters[fontId].glyphs) {
        // Coverage is read as one byte per pixel below, so a glyph that comes out in another pixel
        // format, such as one bit per pixel, is refused.
        if (FT_Load_Char(f, utf8Code(g.text), FT_LOAD_RENDER) || f->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
          why = "the face draws no grey glyph for \"" + g.text + "\"";
          break;
        }
        const FT_Bitmap& b = f->glyph->bitmap;
        // FreeType gives the advance in 64ths of a pixel; dividing by 64 and by the 48 pixels of
        // an em turns it into ems. An advance of 1536 is 24 pixels, or 0.5 em.
        Cell c{f->glyph->bitmap_left, f->glyph->bitmap_top, static_cast<int>(b.width), static_cast<int>(b.rows), 0, 0,
               static_cast<float>(f->glyph->advance.x) / 64.0f / kSheetPixels, {}};
        // The widest cell is 510 pixels: from x = 1 it leaves one empty pixel on either side of
        // the 512.
        if (c.width > kSheetWidth - 2) {
          why = "the glyph \"" + g.text + "\" is wider than the sheet";
          break;
        }
        // The face's single glyph slot is overwritten by the next FT_Load_Char, so the pixels are
        // copied now. Rows in the bitmap are pitch bytes apart, which can be more than the width;
        // the copy is packed to the width.
        for (int row = 0; row < c.rows; ++row)
          for (int col = 0; col < c.width; ++col) c.coverage.push_back(b.buffer[row * b.pitch + col]);
        // Starts a new row below the tallest cell of this one. At x = 490 a cell 25 wide would
        // need 490 + 25 + 1 = 516 pixels, so it goes to x = 1 of the next row.
        if (x + c.width + 1 > kSheetWidth) x = 1, y += rowHeight + 1, rowHeight = 0;
        c.x = x, c.y = y;
        x += c.width + 1;
        rowHeight = std::max(rowHeight, c.rows);
        cells.push_back(std::move(c));
      }
      if (why.empty() && y + rowHeight + 1 > 4096) why = "the glyphs do not fit one sheet";
    }
    // The face goes before its library, because FT_Done_FreeType destroys the faces the library
    // still has.
    if (f) FT_Done_Face(f);
    FT_Done_FreeType(library);
    if (!why.empty()) return fail(why);
    RgbaImage sheet;
    sheet.width = kSheetWidth;
    // The height is just enough for the lowest cell and its one-pixel border; 2 is what a font
    // without glyphs gets.
    sheet.height = 2;
    for (const Cell& c : cells) sheet.height = std::max(sheet.height, c.y + c.rows + 1);
    // All pixels start as transparent black, so the gaps between cells stay empty.
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height) * 4, 0);
    for (const Cell& c : cells)
      for (int row = 0; row < c.rows; ++row)
        for (int col = 0; col < c.width; ++col) {
          std::uint8_t* p = &sheet.pixels[(static_cast<std::size_t>(c.y + row) * kSheetWidth + static_cast<std::size_t>(c.x + col)) * 4];
          p[0] = p[1] = p[2] = 255;
          p[3] = c.coverage[static_cast<std::size_t>(row * c.width + col)];
        }
    // A copy, not a reference: the define() calls below grow the character list and may move the
    // font. For the same reason the font is fetched by its index again in each round of the loop.
    const std::string name = m_->characters[fontId].name;
    std::int32_t sheetId = 0;
    if (!define(name + "/sheet", 7, &sheetId)) return false;
    m_->characters[static_cast<std::size_t>(sheetId)].sheet = std::move(sheet);
    // Cells were added in glyph order and any failure has returned by now, so cells[i] belongs to
    // glyphs[i].
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const Cell& c = cells[i];
      std::int32_t shapeId = 0;
      if (!define(name + "/" + std::to_string(i), 1, &shapeId)) return false;
      MovieShape q;
      q.form = "glyph";
      q.image = sheetId;
      q.colour = 0xFFFFFFFFu;
      const float em = kSheetPixels;
      // bitmap_top counts upwards from the baseline while y grows downwards here, hence the minus
      // sign. A cell with left 3, top 36, width 24 and 36 rows gives a quad from (0.0625, -0.75)
      // to (0.5625, 0), standing on the baseline.
      const float x0 = float(c.left) / em, y0 = -float(c.top) / em;
      // Four corner values in ems, then the cell's rectangle in sheet pixels. The order matters:
      // the first four are copied as the shape's bounds.
      q.numbers = {x0, y0, x0 + float(c.width) / em, y0 + float(c.rows) / em, float(c.x), float(c.y),
                   float(c.x + c.width), float(c.y + c.rows)};
      std::copy(q.numbers.begin(), q.numbers.begin() + 4, q.bounds);
      m_->characters[static_cast<std::size_t>(shapeId)].shape = q;
      MovieGlyph& g = m_->characters[fontId].glyphs[i];
      g.shape = shapeId;
      g.advance = c.advance;
    }
    return true;
  }

  // The code point of a one-character UTF-8 text (up to four bytes).
  static FT_ULong utf8Code(const std::string& t) {
    // The lead byte tells the length, and its marker bits are masked off: 0x1F, 0x0F or 0x07
    // remain for two, three or four bytes. "é" is C3 A9: C3 leaves 3, and 3 << 6 | 0x29 is 0xE9. A
    // text shorter than its lead byte promises gives 0.
    const auto b = [&](std::size_t i) { return static_cast<FT_ULong>(static_cast<unsigned char>(t[i])); };
    const FT_ULong lead = b(0);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (t.size() < n) return 0;
    FT_ULong code = n == 1 ? lead : lead & (0x3Fu >> (n - 1));
    for (std::size_t i = 1; i < n; ++i) code = code << 6 | (b(i) & 0x3F);
    return code;
  }

  // Counts characters by counting the bytes that are not continuation bytes (10xxxxxx), so the two
  // bytes of "é" count as one.
  static std::size_t utf8Length(const std::string& t) {
    std::size_t n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n;
  }

  // A record of static text: text FONT X Y HEIGHT COLOUR "TEXT".
  bool textRecordLine() {
    MovieCharacter& t = m_->characters[static_cast<std::size_t>(open_)];
    MovieTextRecord r;
    double d[4];
    if (words_[0] != "text" || words_.size() != 7 || !quoted_[6])
      return fail("expected: text FONT X Y HEIGHT COLOUR \"TEXT\"");
    if (!character(words_[1], &r.font, 3)) return false;
    for (int k = 0; k < 4; ++k)
      if (!num(2 + static_cast<std::size_t>(k), &d[k])) return false;
    r.x = float(d[0]), r.y = float(d[1]), r.height = float(d[2]), r.colour = std::uint32_t(d[3]);
    // The font's block is closed by now, since blocks of characters do not nest, so a sheet font
    // has its advances already.
    const MovieCharacter& font = m_->characters[static_cast<std::size_t>(r.font)];
    const std::string& text = words_[6];
    for (std::size_t i = 0; i < text.size();) {
      // Takes one UTF-8 character: a byte and the continuation bytes behind it. It is matched as
      // text against the glyphs, so each character used must have its glyph in the font.
      std::size_t n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
      const std::string c = text.substr(i, n);
      i += n;
      std::size_t g = 0;
      while (g < font.glyphs.size() && font.glyphs[g].text != c) ++g;
      if (g == font.glyphs.size()) return fail("the font \"" + font.name + "\" has no glyph for \"" + c + "\"");
      // An advance in ems times the text height times 20 is the unit stored. With an advance of
      // 0.5 at height 12 that is 0.5 * 12 * 20 = 120. The range is tested before the conversion to
      // 16 bits.
      const double advance = double(font.glyphs[g].advance) * d[2] * 20.0;
      if (advance < -32768 || advance > 32767) return fail("a glyph advance does not fit 16 bits at this height");
      r.glyphs.push_back(static_cast<std::int16_t>(g));
      // Rounds to the nearest whole number, halves away from zero, because the cast alone would
      // cut towards zero.
      r.advances.push_back(static_cast<std::int16_t>(advance < 0 ? advance - 0.5 : advance + 0.5));
    }
    t.textRecords.push_back(r);
    return true;
  }

  // edittext NAME X0 Y0 X1 Y1 FONT SIZE COLOUR [align A] [wrap] [text "T"] [var V]
  bool editTextLine() {
    const char* usage = "expected: edittext NAME X0 Y0 X1 Y1 FONT SIZE COLOUR [align left|right|centre] [wrap] [text \"T\"] [var NAME]";
    // Values gather in a scratch character, and define() comes last, so that the fields are copied
    // into the stored one once every option has been read.
    MovieCharacter c;
    double d[6];
    if (words_.size() < 9) return fail(usage);
    for (int k = 0; k < 4; ++k)
      if (!num(2 + static_cast<std::size_t>(k), &d[k])) return false;
    if (!character(words_[6], &c.font, 3) || !num(7, &d[4]) || !num(8, &d[5])) return false;
    for (int k = 0; k < 4; ++k) c.bounds[k] = float(d[k]);
    c.size = float(d[4]);
    c.colour = std::uint32_t(d[5]);
    for (std::size_t i = 9; i < words_.size();) {
      const std::string& o = words_[i];
      if (o == "wrap") {
        c.wrap = true;
        ++i;
      } else if (o == "align" && i + 1 < words_.size()) {
        const std::string& a = words_[i + 1];
        if (a == "left") c.align = 0;
        else if (a == "right") c.align = 1;
        else if (a == "centre") c.align = 2;
        else return fail("align is left, right or centre");
        i += 2;
      } else if (o == "text" && i + 1 < words_.size() && quoted_[i + 1]) {
        // The text must be quoted; an unquoted word after "text" fails with the usage message.
        c.text = words_[i + 1];
        i += 2;
      } else if (o == "var" && i + 1 < words_.size()) {
        c.variable = words_[i + 1];
        i += 2;
      } else {
        return fail(usage);
      }
    }
    std::int32_t id = 0;
    if (!define(words_[1], 2, &id)) return false;
    MovieCharacter& t = m_->characters[static_cast<std::size_t>(id)];
    std::copy(c.bounds, c.bounds + 4, t.bounds);
    t.font = c.font, t.size = c.size, t.colour = c.colour, t.align = c.align, t.wrap = c.wrap;
    t.text = c.text, t.variable = c.variable;
    return true;
  }

  // Appends a character and returns its index as its id. Characters are never removed or
  // reordered, so ids stay good for the whole parse. The root movie is added by movieLine() and
  // has no entry in names_, so no statement can refer to it by name.
  bool define(const std::string& name, std::uint32_t kind, std::int32_t* id = nullptr) {
    if (names_.count(name)) return fail("the character \"" + name + "\" exists already");
    if (m_->characters.empty()) return fail("\"movie\" comes first");
    const auto n = static_cast<std::int32_t>(m_->characters.size());
    names_[name] = n;
    MovieCharacter c;
    c.name = name;
    c.kind = kind;
    m_->characters.push_back(c);
    if (id) *id = n;
    return true;
  }

  // The owner of the frames being read: the open sprite, or the movie itself while sprite_ is 0.
  MovieCharacter& currentSprite() { return m_->characters[static_cast<std::size_t>(sprite_)]; }

  // Dispatches by the innermost block first, so the same word can mean different things: "sound"
  // defines a character at the top level and starts one inside a frame.
  bool statement() {
    const std::string& w = words_[0];
    // Action blocks come before the test for "end" because actionLine() closes them itself.
    if (!stack_.empty() && (stack_.back().block == Block::Actions || stack_.back().block == Block::Function))
      return actionLine();
    if (w == "end") {
      if (stack_.empty()) return fail("\"end\" without a block");
      // Frames that follow belong to the movie again.
      if (stack_.back().block == Block::Sprite) sprite_ = 0;
      // The sheet is built while open_ and sheetFace_ still describe this font.
      if (stack_.back().block == Block::Font && !sheetFace_.empty() && !glyphSheet()) return false;
      stack_.pop_back();
      return true;
    }
    if (!stack_.empty() && stack_.back().block == Block::Frame) return frameLine();
    if (!stack_.empty() && stack_.back().block == Block::Button) return buttonLine();
    if (!stack_.empty() && stack_.back().block == Block::Font) return glyphLine();
    if (!stack_.empty() && stack_.back().block == Block::StaticText) return textRecordLine();
    if (w == "movie") return movieLine();
    if (w == "frame") {
      if (m_->characters.empty()) return fail("\"movie\" comes first");
      currentSprite().frames.emplace_back();
      // The background from the "movie" line becomes the first item of the movie's first frame,
      // ahead of whatever the frame's own lines add.
      if (sprite_ == 0 && m_->characters[0].frames.size() == 1 && background_.kind == 5)
        frame().items.push_back(background_);
      stack_.push_back({Block::Frame, nullptr});
      return true;
    }
    // The other block kinds have been handled above, so an open block here is a sprite.
    if (!stack_.empty()) return fail("only \"frame\" and \"end\" inside a sprite");
    if (w == "shape") return shapeLine();
    if (w == "sprite") {
      if (words_.size() != 2) return fail("expected: sprite NAME");
      std::int32_t id = 0;
      if (!define(words_[1], 5, &id)) return false;
      sprite_ = id;
      stack_.push_back({Block::Sprite, nullptr});
      return true;
    }
    if (w == "button") {
      if (words_.size() != 2) return fail("expected: button NAME");
      if (!define(words_[1], 4, &button_)) return false;
      stack_.push_back({Block::Button, nullptr});
      return true;
    }
    if (w == "sound") {
      if (words_.size() != 2) return fail("expected: sound NAME");
      return define(words_[1], 6);
    }
    if (w == "image") {
      if (words_.size() != 2 && words_.size() != 3) return fail("expected: image NAME [FILE.png]");
      std::int32_t id = 0;
      if (!define(words_[1], 7, &id)) return false;
      // Just the file name is kept; the picture is not opened here.
      if (words_.size() == 3) m_->characters[static_cast<std::size_t>(id)].picture = words_[2];
      return true;
    }
    if (w == "morph") {
      MovieCharacter c;
      if (words_.size() != 4) return fail("expected: morph NAME START END");
      if (!character(words_[2], &c.morphStart, 1) || !character(words_[3], &c.morphEnd, 1)) return false;
      std::int32_t id = 0;
      if (!define(words_[1], 8, &id)) return false;
      m_->characters[static_cast<std::size_t>(id)].morphStart = c.morphStart;
      m_->characters[static_cast<std::size_t>(id)].morphEnd = c.morphEnd;
      return true;
    }
    if (w == "font") {
      // The sheet form has five words: font NAME "FAMILY" sheet FILE. Storing an empty sheetFace_
      // for the short form is what tells glyphLine() to expect shapes and advances.
      const bool sheet = words_.size() == 5 && words_[3] == "sheet";
      if ((words_.size() != 3 && !sheet) || !quoted_[2]) return fail("expected: font NAME \"FAMILY\" [sheet FILE.ttf]");
      if (!define(words_[1], 3, &open_)) return false;
      sheetFace_ = sheet ? words_[4] : "";
      m_->characters[static_cast<std::size_t>(open_)].family = words_[2];
      stack_.push_back({Block::Font, nullptr});
      return true;
    }
    if (w == "edittext") return editTextLine();
    if (w == "statictext") {
      double d[6];
      if (words_.size() < 6) return fail("expected: statictext NAME X0 Y0 X1 Y1 [matrix A B C D TX TY]");
      for (int k = 0; k < 4; ++k)
        if (!num(2 + static_cast<std::size_t>(k), &d[k])) return false;
      MovieCharacter c;
      for (int k = 0; k < 4; ++k) c.bounds[k] = float(d[k]);
      // Thirteen words are the six of the short form, "matrix" and its six numbers, which are
      // words 7 to 12. d is reused, so the bounds are copied out before this.
      if (words_.size() == 13 && words_[6] == "matrix") {
        for (int k = 0; k < 6; ++k)
          if (!num(7 + static_cast<std::size_t>(k), &d[k])) return false;
        for (int k = 0; k < 6; ++k) c.matrix[k] = float(d[k]);
      } else if (words_.size() != 6) {
        return fail("expected: statictext NAME X0 Y0 X1 Y1 [matrix A B C D TX TY]");
      }
      if (!define(words_[1], 10, &open_)) return false;
      MovieCharacter& t = m_->characters[static_cast<std::size_t>(open_)];
      std::copy(c.bounds, c.bounds + 4, t.bounds);
      std::copy(c.matrix, c.matrix + 6, t.matrix);
      stack_.push_back({Block::StaticText, nullptr});
      return true;
    }
    if (w == "import") {
      if (words_.size() != 4) return fail("expected: import MOVIE SYMBOL NAME");
      // The imported character gets an id here like any other but has kind 0, as its real kind is
      // not known from this source.
      MovieImport im{words_[1], words_[2], 0};
      if (!define(words_[3], 0, &im.character)) return false;
      m_->imports.push_back(im);
      return true;
    }
    if (w == "export") {
      if (words_.size() != 3) return fail("expected: export SYMBOL NAME");
      MovieExport ex{words_[1], 0};
      if (!character(words_[2], &ex.character)) return false;
      m_->exports.push_back(ex);
      return true;
    }
    return fail("unknown statement \"" + w + "\"");
  }

  bool movieLine() {
    // The character list is empty until the first "movie" line succeeds, and define() relies on
    // that to demand that the line comes first.
    if (!m_->characters.empty()) return fail("a second \"movie\"");
    double w, h, p;
    if (words_.size() < 4 || !num(1, &w) || !num(2, &h) || !num(3, &p)) return fail("expected: movie WIDTH HEIGHT PERIOD");
    if (p < 1 || p > 10000) return fail("the frame period must lie between 1 and 10000 ms");
    m_->width = static_cast<std::uint32_t>(w);
    m_->height = static_cast<std::uint32_t>(h);
    m_->period = static_cast<std::uint32_t>(p);
    MovieCharacter root;
    root.name = "movie";
    root.kind = 9;
    if (words_.size() == 6 && words_[4] == "background") {
      double c;
      if (!num(5, &c)) return false;
      background_.kind = 5;
      background_.colour = static_cast<std::uint32_t>(c);
    } else if (words_.size() != 4) {
      return fail("expected: movie WIDTH HEIGHT PERIOD [background COLOUR]");
    }
    // The root goes in last, at index 0, when the whole line has proved valid.
    m_->characters.push_back(root);
    return true;
  }

  bool shapeLine() {
    if (words_.size() < 3) return fail("expected: shape NAME FORM ...");
    MovieShape s;
    s.form = words_[2];
    std::size_t values = words_.size();
    if (s.form == "bitmap") {
      if (words_.size() != 8) return fail("expected: shape NAME bitmap X0 Y0 X1 Y1 IMAGE");
      if (!character(words_[7], &s.image, 7)) return false;
      // The last word names the image, so just words 3 to 6 are read as numbers.
      values = 7;
    }
    std::vector<double> v;
    for (std::size_t i = 3; i < values; ++i) {
      double d;
      if (!num(i, &d)) return false;
      v.push_back(d);
    }
    // Each form checks its own number of values, so a known form with the wrong count falls
    // through to the same error as an unknown one.
    auto need = [&](std::size_t n) { return v.size() == n; };
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (s.form == "rect" && need(5)) {
      x0 = float(v[0]), y0 = float(v[1]), x1 = float(v[2]), y1 = float(v[3]), s.colour = std::uint32_t(v[4]);
    } else if (s.form == "rounded" && need(6)) {
      x0 = float(v[0]), y0 = float(v[1]), x1 = float(v[2]), y1 = float(v[3]), s.colour = std::uint32_t(v[5]);
    } else if (s.form == "ellipse" && need(5)) {
      // The values are centre and radii: 100 50 30 20 gives bounds from (70, 30) to (130, 70).
      x0 = float(v[0] - v[2]), y0 = float(v[1] - v[3]), x1 = float(v[0] + v[2]), y1 = float(v[1] + v[3]);
      s.colour = std::uint32_t(v[4]);
    } else if (s.form == "polygon" && v.size() >= 7 && v.size() % 2 == 1) {
      // The colour comes first, then pairs of coordinates, so the count is odd, and 7 is the
      // least: a colour and three points. The bounds start at the first point and grow over the
      // rest.
      s.colour = std::uint32_t(v[0]);
      x0 = x1 = float(v[1]), y0 = y1 = float(v[2]);
      for (std::size_t i = 1; i + 1 < v.size(); i += 2) {
        x0 = std::min(x0, float(v[i])), x1 = std::max(x1, float(v[i]));
        y0 = std::min(y0, float(v[i + 1])), y1 = std::max(y1, float(v[i + 1]));
      }
    } else if (s.form == "line" && need(6)) {
      // Bounds grow by half the line's width on all sides. A line from (10, 20) to (110, 20) of
      // width 4 covers x 8 to 112 and y 18 to 22.
      const float half = float(v[4]) / 2;
      x0 = float(std::min(v[0], v[2])) - half, x1 = float(std::max(v[0], v[2])) + half;
      y0 = float(std::min(v[1], v[3])) - half, y1 = float(std::max(v[1], v[3])) + half;
      s.colour = std::uint32_t(v[5]);
    } else if (s.form == "bitmap" && need(4)) {
      x0 = float(v[0]), y0 = float(v[1]), x1 = float(v[2]), y1 = float(v[3]), s.colour = 0xFFFFFFFFu;
    } else if (s.form == "gradient" && need(6)) {
      x0 = float(v[0]), y0 = float(v[1]), x1 = float(v[2]), y1 = float(v[3]);
      s.colour = std::uint32_t(v[4]), s.colour2 = std::uint32_t(v[5]);
    } else {
      return fail("bad shape \"" + s.form + "\" or wrong number of values");
    }
    // The values are kept in the order written, colours included. A float holds 24 significant
    // bits, so colours must be taken from colour and colour2, which come from the doubles.
    for (double d : v) s.numbers.push_back(float(d));
    s.bounds[0] = x0, s.bounds[1] = y0, s.bounds[2] = x1, s.bounds[3] = y1;
    std::int32_t id = 0;
    if (!define(words_[1], 1, &id)) return false;
    m_->characters[static_cast<std::size_t>(id)].shape = s;
    return true;
  }

  bool buttonLine() {
    // This reference stays good for the whole method, as nothing here defines a character.
    MovieCharacter& b = m_->characters[static_cast<std::size_t>(button_)];
    const std::string& w = words_[0];
    double d;
    if (w == "record") {
      MovieButtonRecord r;
      if (words_.size() < 3 || !num(1, &d)) return fail("expected: record STATES NAME [at X Y]");
      r.states = std::uint32_t(d);
      if (!character(words_[2], &r.character)) return false;
      if (words_.size() == 6 && words_[3] == "at") {
        double x, y;
        if (!num(4, &x) || !num(5, &y)) return false;
        // "at" sets the last two matrix values, the translation, and leaves the others at their
        // defaults.
        r.matrix[4] = float(x), r.matrix[5] = float(y);
      } else if (words_.size() != 3) {
        return fail("expected: record STATES NAME [at X Y]");
      }
      b.records.push_back(r);
      return true;
    }
    if (w == "sounds") {
      if (words_.size() != 5) return fail("expected: sounds A B C D");
      for (int i = 0; i < 4; ++i) {
        const std::string& n = words_[static_cast<std::size_t>(i) + 1];
        // A "-" leaves that slot as it is, so a button can have sounds for some of the four only.
        if (n != "-" && !character(n, &b.sounds[i])) return false;
      }
      b.hasSounds = true;
      return true;
    }
    if (w == "action") {
      if (words_.size() != 2 || !num(1, &d)) return fail("expected: action CONDITIONS");
      // The entry is stored first and the block then points into the stored copy. Until its "end",
      // lines go to actionLine(), so buttonActions does not grow under that pointer.
      b.buttonActions.push_back({std::uint32_t(d), {}});
      stack_.push_back({Block::Actions, &b.buttonActions.back().actions});
      return true;
    }
    if (w == "when") {
      if (words_.size() < 2 || !opensScript_) return fail("expected: when TRANSITION... { SCRIPT }");
      MovieButtonAction a;
      for (std::size_t i = 1; i < words_.size(); ++i) {
        if (words_[i] == "key") {
          if (!num(i + 1, &d) || d < 1 || d > 127) return fail("key takes a key code from 1 to 127");
          // The key code sits above the transition bits, from bit 9. "when release key 13" gives
          // 0x008 | 13 << 9 = 0x1A08.
          a.conditions |= std::uint32_t(d) << 9;
          ++i;
          continue;
        }
        const std::uint32_t bit = transition(words_[i]);
        if (!bit) return fail("no button transition \"" + words_[i] + "\"");
        a.conditions |= bit;
      }
      b.buttonActions.push_back(a);
      beginScript(&b.buttonActions.back().actions);
      return true;
    }
    return fail("unknown button line \"" + w + "\"");
  }

  // The newest frame of the current sprite or movie. It needs a frame to exist, which an open
  // Frame block ensures.
  MovieFrame& frame() { return currentSprite().frames.back(); }

  // Options of place and move, from word i on.
  bool placeOptions(std::size_t i, MovieItem* it) {
    // Options may come in any order, and each moves i past its own operands. Name, matrix and
    // colour also set a flag bit that marks the field as given.
    while (i < words_.size()) {
      const std::string& o = words_[i];
      double d[6];
      if (o == "name" && i + 1 < words_.size()) {
        it->text = words_[i + 1];
        it->flags |= 0x20;
        i += 2;
      } else if (o == "at") {
        if (!num(i + 1, &d[0]) || !num(i + 2, &d[1])) return false;
        // Changes the translation alone, so it combines with an earlier matrix: "matrix 2 0 0 2 0
        // 0 at 10 5" gives 2 0 0 2 10 5. In the other order the matrix replaces all six values.
        it->matrix[4] = float(d[0]), it->matrix[5] = float(d[1]);
        it->flags |= 0x04;
        i += 3;
      } else if (o == "matrix") {
        for (int k = 0; k < 6; ++k)
          if (!num(i + 1 + static_cast<std::size_t>(k), &d[k])) return false;
        for (int k = 0; k < 6; ++k) it->matrix[k] = float(d[k]);
        it->flags |= 0x04;
        i += 7;
      } else if (o == "colour") {
        if (!num(i + 1, &d[0]) || !num(i + 2, &d[1])) return false;
        it->colourMult = std::uint32_t(d[0]), it->colourAdd = std::uint32_t(d[1]);
        it->flags |= 0x08;
        i += 3;
      } else if (o == "clip") {
        if (!num(i + 1, &d[0])) return false;
        it->clipDepth = std::int32_t(d[0]);
        i += 2;
      } else if (o == "ratio") {
        if (!num(i + 1, &d[0])) return false;
        it->ratio = float(d[0]);
        i += 2;
      } else {
        return fail("unknown option \"" + o + "\"");
      }
    }
    return true;
  }

  // The last "place" of the frame (null when none).
  MovieItem* lastPlace() {
    // Searches backwards for a kind 3 item with the 0x02 flag. A "move" has 0x01 instead and is
    // passed over, so an event written after it still goes to the place before it.
    for (auto r = frame().items.rbegin(); r != frame().items.rend(); ++r)
      if (r->kind == 3 && (r->flags & 0x02)) return &*r;
    return nullptr;
  }

  // Clip events by name (case ignored); 0 for none.
  static std::uint32_t clipEvent(const std::string& name) {
    // Each event has a bit of its own, so one "event" line can name several and share a script
    // between them.
    static const struct {
      const char* name;
      std::uint32_t flag;
    } events[] = {{"load", 0x1},          {"enterFrame", 0x2},     {"unload", 0x4},        {"mouseMove", 0x8},
                  {"mouseDown", 0x10},    {"mouseUp", 0x20},       {"keyDown", 0x40},      {"keyUp", 0x80},
                  {"data", 0x100},        {"initialize", 0x200},   {"press", 0x400},       {"release", 0x800},
                  {"releaseOutside", 0x1000}, {"rollOver", 0x2000}, {"rollOut", 0x4000},  {"dragOver", 0x8000},
                  {"dragOut", 0x10000},   {"keyPress", 0x20000}};
    for (const auto& e : events)
      if (strcasecmp(e.name, name.c_str()) == 0) return e.flag;
    return 0;
  }

  // Button transitions by name (case ignored); 0 for none.
  static std::uint32_t transition(const std::string& name) {
    static const struct {
      const char* name;
      std::uint32_t bit;
    } transitions[] = {{"rollOver", 0x001}, {"rollOut", 0x002},  {"press", 0x004},          {"release", 0x008},
                       {"dragOut", 0x010},  {"dragOver", 0x020}, {"releaseOutside", 0x040}};
    for (const auto& t : transitions)
      if (strcasecmp(t.name, name.c_str()) == 0) return t.bit;
    return 0;
  }

  bool frameLine() {
    const std::string& w = words_[0];
    MovieItem it;
    double d;
    if (w == "place") {
      if (words_.size() < 3 || !num(1, &d)) return fail("expected: place DEPTH NAME ...");
      it.kind = 3;
      it.flags = 0x02;
      it.depth = std::int32_t(d);
      if (!character(words_[2], &it.character) || !placeOptions(3, &it)) return false;
    } else if (w == "move") {
      if (words_.size() < 2 || !num(1, &d)) return fail("expected: move DEPTH ...");
      it.kind = 3;
      it.flags = 0x01;
      it.depth = std::int32_t(d);
      if (!placeOptions(2, &it)) return false;
    } else if (w == "remove") {
      if (words_.size() != 2 || !num(1, &d)) return fail("expected: remove DEPTH");
      it.kind = 4;
      it.depth = std::int32_t(d);
    } else if (w == "label") {
      if (words_.size() != 2) return fail("expected: label TEXT");
      it.kind = 2;
      it.text = words_[1];
    } else if (w == "background") {
      if (words_.size() != 2 || !num(1, &d)) return fail("expected: background COLOUR");
      it.kind = 5;
      it.colour = std::uint32_t(d);
    } else if (w == "sound") {
      if (words_.size() != 2) return fail("expected: sound NAME");
      it.kind = 6;
      if (!character(words_[1], &it.character)) return false;
    } else if (w == "action" || w == "initaction") {
      // Both forms make an item with a list of actions; kind 8 also names the sprite it belongs
      // to.
      it.kind = w == "action" ? 1 : 8;
      if (it.kind == 8 && (words_.size() != 2 || !character(words_[1], &it.character)))
        return fail("expected: initaction SPRITE");
      // The item is stored before its block or script opens, because the actions are written
      // through a pointer into the stored copy. This is also why the branch returns instead of
      // reaching the push at the end.
      frame().items.push_back(it);
      if (opensScript_) beginScript(&frame().items.back().actions);
      else stack_.push_back({Block::Actions, &frame().items.back().actions});
      return true;
    } else if (w == "event") {
      MovieItem* last = lastPlace();
      MovieClipAction ca;
      if (!last || words_.size() < 2 || !opensScript_) return fail("expected: event NAME... { SCRIPT } after a place");
      for (std::size_t i = 1; i < words_.size(); ++i) {
        const std::uint32_t flag = clipEvent(words_[i]);
        if (!flag) return fail("no clip event \"" + words_[i] + "\"");
        ca.flags |= flag;
        // keyPress takes the next word as its key code, which the loop then skips.
        if (flag == 0x20000) {
          if (!num(i + 1, &d) || d < 1 || d > 127) return fail("keyPress takes a key code from 1 to 127");
          ca.key = std::uint32_t(d);
          ++i;
        }
      }
      // The 0x80 flag marks a placed item that has clip actions.
      last->flags |= 0x80;
      last->clipActions.push_back(ca);
      beginScript(&last->clipActions.back().actions);
      return true;
    } else if (w == "onclip") {
      MovieItem* last = lastPlace();
      if (!last || words_.size() < 2 || !num(1, &d)) return fail("expected: onclip FLAGS [key K] after a place");
      MovieClipAction ca;
      ca.flags = std::uint32_t(d);
      if (words_.size() == 4 && words_[2] == "key" && num(3, &d)) ca.key = std::uint32_t(d);
      last->flags |= 0x80;
      last->clipActions.push_back(ca);
      stack_.push_back({Block::Actions, &last->clipActions.back().actions});
      return true;
    } else {
      return fail("unknown frame item \"" + w + "\"");
    }
    frame().items.push_back(it);
    return true;
  }

  // Picks the value's type from how the word is written. Quotes are tested first, so "true" in
  // quotes is a text and not a truth value.
  bool value(std::size_t i, MovieValue* v) {
    const std::string& w = words_[i];
    if (quoted_[i]) {
      v->kind = 1;
      v->text = w;
    } else if (w == "true" || w == "false") {
      v->kind = 5;
      v->word = w == "true";
    } else if (w == "undefined") {
      v->kind = 3;
    } else if (w.rfind("r:", 0) == 0 || w.rfind("c:", 0) == 0) {
      v->kind = w[0] == 'r' ? 4 : 8;
      v->word = static_cast<std::uint32_t>(std::strtoul(w.c_str() + 2, nullptr, 10));
    } else {
      double d;
      if (!number(w, &d)) return fail("bad value \"" + w + "\"");
      // A decimal point or an exponent makes a 32-bit float, kept as its raw bits; other numbers
      // become integers. 1 is stored as kind 7 with the word 1, and 1.0 as kind 6 with the word
      // 0x3F800000.
      if (w.find('.') != std::string::npos || w.find('e') != std::string::npos) {
        const float f = float(d);
        v->kind = 6;
        std::memcpy(&v->word, &f, 4);
      } else {
        v->kind = 7;
        v->word = static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
      }
    }
    return true;
  }

  bool actionLine() {
    // A reference to the list itself, not to the stack entry, so it survives the push that opens a
    // nested function below.
    std::vector<MovieOp>& ops = *stack_.back().ops;
    const std::string& w = words_[0];
    if (w == "end") {
      stack_.pop_back();
      return true;
    }
    MovieOp op;
    // A single word with a colon at its end, such as "loop:", marks a position that jumps can
    // name. It goes into the list as an entry of its own, without the colon.
    if (words_.size() == 1 && w.size() > 1 && w.back() == ':') {
      op.isLabel = true;
      op.label = w.substr(0, w.size() - 1);
      ops.push_back(op);
      return true;
    }
    if (w == "function") {
      if (words_.size() < 2) return fail("expected: function NAME PARAMS...");
      op.code = 0x9B;
      // The first text is the function's name, empty when written as "-", and the parameters
      // follow it in order.
      op.texts.push_back(words_[1] == "-" ? "" : words_[1]);
      for (std::size_t i = 2; i < words_.size(); ++i) op.texts.push_back(words_[i]);
      ops.push_back(op);
      // The body is a list inside the stored op. The outer list gets nothing more until the
      // function's "end", so the pointer holds, and functions can nest to any depth.
      stack_.push_back({Block::Function, &ops.back().body});
      return true;
    }
    const int code = zymOpcodeFromName(w.c_str());
    if (code <= 0) return fail("unknown action \"" + w + "\"");
    op.code = static_cast<std::uint8_t>(code);
    const std::size_t args = words_.size() - 1;
    double d;
    // Sorts the actions by the operands they take. Those without a case must have none.
    switch (op.code) {
      case 0x96:
      case 0x88:
        for (std::size_t i = 1; i < words_.size(); ++i) {
          MovieValue v;
          if (!value(i, &v)) return false;
          if (op.code == 0x88 && v.kind != 1) return fail("a constant pool holds texts");
          op.values.push_back(v);
        }
        break;
      case 0x83:
        if (args != 2) return fail("expected: GetURL \"url\" \"target\"");
        op.texts = {words_[1], words_[2]};
        break;
      case 0x8B:
      case 0x8C:
        if (args != 1) return fail("expected one text");
        op.texts = {words_[1]};
        break;
      case 0x99:
      case 0x9D:
      case 0x94:
        if (args != 1) return fail("expected a label");
        // The label is kept by name, and whether it exists is not checked here, so a jump may go
        // forward to a label that is still to come.
        op.label = words_[1];
        break;
      case 0x81:
      case 0x87:
      case 0x9F:
        if (args != 1 || !num(1, &d)) return fail("expected a number");
        op.number = std::int32_t(d);
        break;
      case 0x9B: return fail("use \"function\" for DefineFunction");
      default:
        if (args) return fail("\"" + w + "\" takes no operands");
        // An action for which zymOperandWords gives zero or more is refused, as there is no way to
        // write its operands on such a line.
        if (zymOperandWords(op.code) >= 0) return fail("\"" + w + "\" cannot be written here");
    }
    ops.push_back(op);
    return true;
  }

  std::string where_;
  MovieSource* m_;
  std::string* error_;
  int lineNo_ = 0;
  std::vector<std::string> words_;
  std::vector<bool> quoted_;
  // Open blocks, the innermost last; empty at the top level.
  std::vector<Open> stack_;
  std::map<std::string, std::int32_t> names_;
  // Index of the sprite whose frames are being read; 0 is the movie itself.
  std::int32_t sprite_ = 0;
  MovieItem background_;
  std::int32_t button_ = 0;
  std::int32_t open_ = 0;  // the font or static text whose lines follow
  std::string sheetFace_;  // the face file of the open sheet font
  struct Script {
    std::vector<MovieOp>* ops = nullptr;  // where the compiled actions go; null: no script open
    int line = 0;                         // the line of its '{'
    int depth = 1;
    bool comment = false;  // inside /* */
    std::string text;
  };
  // The script being gathered. Its ops pointer doubles as the sign that one is open.
  Script script_;
  bool opensScript_ = false;  // the line holds a '{'
  bool scriptBegun_ = false;  // its statement opened a script
};

}  // namespace

bool parseMovieSource(const std::string& text, const std::string& where, MovieSource* out, std::string* error) {
  // The folder has to outlive the reset below, since relative face paths of sheet fonts are
  // resolved against it. The rest of *out is replaced, and after a failure it holds whatever was
  // read up to the error.
  const std::string folder = out->folder;  // set by the caller that read the file
  *out = MovieSource{};
  out->folder = folder;
  Parser p(where, out, error);
  if (!p.run(text)) return false;
  return true;
}

}  // namespace tools
