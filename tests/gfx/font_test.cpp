// FNTF fonts: the built-in font against its source, glyph look-up with case
// folding and the fallback, kerning in both record forms, newlines, measuring,
// the renderer's batch, the sheet conversion, and the check that refuses bad
// fonts before anything reads them.
#include "gfx/font.h"

#include <cmath>
#include <cstring>

#include "gfx/shape.h"
#include "gfx_fixture.h"
#include "platform/big.h"
#include "tools/fileutil.h"
#include "tools/fntf_writer.h"

namespace gfxtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads n bytes, at most four, with the lowest first: it starts at the highest byte and shifts, so
// 60 01 gives 0x160. Going byte by byte makes it independent of alignment and of the host's byte
// order.
std::uint32_t le(const void* p, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<const std::uint8_t*>(p)[at + i];
  return v;
}
// The bits are copied rather than cast, which would break the aliasing rules.
float leFloat(const void* p, std::size_t at) {
  const std::uint32_t bits = le(p, at, 4);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
// The reverse of le for four bytes: 0x40000000 is stored as 00 00 00 40. The bytes at to at + 3
// must already exist.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What the layout hands the renderer.
struct Placed {
  // The character code stands for the glyph, so expected values need no record addresses.
  std::uint32_t code;
  float x, y;
  // Compares the floats exactly, which works because the test positions are small whole numbers.
  bool operator==(const Placed&) const = default;
};
// The recording callbacks are plain functions that ignore their context argument, so they reach
// the running test's list through this pointer. It is set only between SetUp and TearDown of
// FontLayout; a recorded glyph outside that span would go through null.
std::vector<Placed>* g_placed = nullptr;
int g_begins = 0;

// A glyph record starts with its two-byte code in both record forms, so one recorder serves narrow
// and wide fonts.
void recordGlyph(void*, const std::uint8_t* glyph, float x, float y) {
  g_placed->push_back({le(glyph, 0, 2), x, y});
}
void recordBegin(void*) { ++g_begins; }
// The last three operations stay null, so tests drawing through this table also depend on the
// layout coping without them.
const FONT_Ops kRecordingOps{recordGlyph, recordBegin, nullptr, nullptr, nullptr};

// A font of 4 x 6 glyphs advancing 5 (or the advance given), kerning pairs
// as given.
Bytes makeFont(const std::vector<std::uint16_t>& codes, const std::vector<tools::FntfKern>& kerning = {},
               bool wide = false, std::uint8_t ascent = 7, std::uint8_t descent = 3) {
  // The default ascent of 7 and descent of 3 add up to the 10 units per line that the newline and
  // measuring tests count on.
  tools::FntfSource s;
  s.wideRecords = wide;
  s.ascent = ascent;
  s.descent = descent;
  for (std::uint16_t c : codes) {
    tools::FntfGlyph g;
    g.code = c;
    g.width = 4;
    g.height = 6;
    g.advance = 5;
    // The offsets of 1 and 2 keep the ink apart from the pen: drawing reports the pen at 0, 0
    // while measuring starts at 1, 2.
    g.offsetX = 1;
    g.offsetY = 2;
    // One alpha byte per pixel, 4 x 6 = 24; a change of the glyph size has to change this too.
    g.alpha.assign(24, 255);
    s.glyphs.push_back(g);
  }
  s.kerning = kerning;
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeFntf(s, &out, &error)) << error;
  return out;
}

class FontLayout : public testing::Test {
 protected:
  void SetUp() override {
    g_placed = &placed;
    g_begins = 0;
    // The table is global to the font code, so TearDown must take it out again before the list
    // behind g_placed goes away.
    FONT_setOps(&kRecordingOps);
  }
  void TearDown() override {
    FONT_setOps(nullptr);
    g_placed = nullptr;
  }
  // Loads the font on every call and draws from the same bytes, hence the non-const reference:
  // loading writes run-time fields into them. The load must return the buffer it was given. The
  // result is a copy, so the next call may clear the list.
  std::vector<Placed> Draw(Bytes& font, const char* text, float x = 0, float y = 0) {
    placed.clear();
    EXPECT_EQ(FONT_load(font.data(), font.size()), font.data());
    FONT_drawString(font.data(), x, y, text);
    return placed;
  }
  std::vector<Placed> placed;
};

TEST_F(FontLayout, MissingCharactersFoldCaseOrFallBack) {
  // Code 232 is the lower-case partner of 200, 32 higher, as with the ASCII letters.
  Bytes lower = makeFont({'a', 'b', 232});
  EXPECT_EQ(Draw(lower, "Ab"), (std::vector<Placed>{{'a', 0, 0}, {'b', 5, 0}})) << "A folds to a";
  EXPECT_EQ(Draw(lower, "\xC8"), (std::vector<Placed>{{232, 0, 0}})) << "200 folds to 232";
  Bytes upper = makeFont({'B'});
  EXPECT_EQ(Draw(upper, "b"), (std::vector<Placed>{{'B', 0, 0}}));
  Bytes withBox = makeFont({'x', 127});
  // "?" has no other case to fold to, so glyph 127 takes its place and its advance of 5 moves the
  // next x to 10.
  EXPECT_EQ(Draw(withBox, "x?x"), (std::vector<Placed>{{'x', 0, 0}, {127, 5, 0}, {'x', 10, 0}}));
  // Nothing at all: nothing placed, nothing measured.
  EXPECT_EQ(Draw(upper, "??"), std::vector<Placed>{});
  // Counts the five Draw calls above, including the one that placed nothing.
  EXPECT_EQ(g_begins, 5) << "every string is begun";
  const std::uint16_t text[] = {'?', '?', 0};
  // Starting from ones shows that the zeros are really written when no glyph is found.
  float m[4] = {1, 1, 1, 1};
  FONT_measureStringW(upper.data(), text, &m[0], &m[1], &m[2], &m[3]);
  EXPECT_EQ(std::vector<float>(m, m + 4), std::vector<float>({0, 0, 0, 0}));
}

TEST_F(FontLayout, KerningAppliesInBothRecordFormsButNotAcrossANewline) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "16-byte records" : "12-byte records");
    // Two pairs share the second character b but differ in the first, so a look-up that ignored
    // the previous character would give a wrong position.
    Bytes font = makeFont({'a', 'b', 'c'}, {{'a', 'b', -3}, {'c', 'b', 2}, {'a', 'c', 1}}, wide);
    // Each step is the advance of 5 plus the pair's kerning: a at 10, b at 10 + 5 - 3 = 12, c at
    // 12 + 5 = 17 as b-c has no pair, and the last b at 17 + 5 + 2 = 24.
    EXPECT_EQ(Draw(font, "abcb", 10, 20),
              (std::vector<Placed>{{'a', 10, 20}, {'b', 12, 20}, {'c', 17, 20}, {'b', 24, 20}}));
    // A newline moves the pen down by the line height times the vertical
    // scale, back to the start; "a" before it does not kern "b".
    put32(font, FONT::kScaleY, 0x40000000u);  // 2.0
    // The line height of 10 times 2.0 takes y from 20 to 40. If the pair a-b were applied across
    // the newline, b would land at 7 instead of 10.
    EXPECT_EQ(Draw(font, "a\nb", 10, 20), (std::vector<Placed>{{'a', 10, 20}, {'b', 10, 40}}));
  }
}

TEST_F(FontLayout, MeasuringUnitesTheGlyphRectangles) {
  Bytes font = makeFont({'a', 'b'}, {{'a', 'b', -2}});
  ASSERT_NE(FONT_load(font.data(), font.size()), nullptr);
  const std::uint16_t text[] = {'a', 'b', '\n', 'a', 0};
  float left, top, width, height;
  FONT_measureStringW(font.data(), text, &left, &top, &width, &height);
  // a at 0: x 1..5; b at 5 - 2 = 3: x 4..8; the second line's a lies 10 lower.
  EXPECT_EQ(left, 1.0f);
  // The first line sets the top through the glyphs' vertical offset of 2.
  EXPECT_EQ(top, 2.0f);
  // From the first a's left edge at 1 to the b's right edge at 8.
  EXPECT_EQ(width, 7.0f);
  // The second line's glyph ends at 10 + 2 + 6 = 18, and the top of 2 comes off.
  EXPECT_EQ(height, 16.0f);
  // Any result may be left out by passing null; here all four are.
  FONT_measureStringW(font.data(), text, nullptr, nullptr, nullptr, nullptr);
}

TEST(FontCheck, BadFontsAreRefusedBeforeAnythingReadsThem) {
  const Bytes good = makeFont({'a', 'b', 'c'}, {{'a', 'b', -3}});
  const Bytes wide = makeFont({'a', 'b', 'c'}, {{'a', 'b', -3}}, true);
  char why[240];
  ASSERT_TRUE(FONT_validate(good.data(), good.size(), why, sizeof why)) << why;
  ASSERT_TRUE(FONT_validate(wide.data(), wide.size(), why, sizeof why)) << why;
  // The damage functions need real positions, which are taken from the intact narrow font. The
  // wide case reuses the glyph table position, as the table starts at the same place in both
  // forms.
  const std::uint32_t glyphs = le(good.data(), FONT::kGlyphTable, 4), sheet = le(good.data(), FONT::kSheet, 4);
  const std::uint32_t kerning = le(good.data(), FONT::kKerningTable, 4);
  struct Case {
    const char* what;
    bool wideFont;
    // Takes the bytes by reference so that a case can shorten the font as well as overwrite parts
    // of it.
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  // Each row spoils one thing and names a piece of the message that its check gives, so a refusal
  // for another reason fails the test. The row that lays kerning over the sheet counts enough
  // four-byte entries to fill the gap up to the sheet, then ten more, so the list runs into it.
  const Case cases[] = {
      {"a short header", false, [](Bytes& b) { b.resize(100); }, "hold no header"},
      {"another tag", false, [](Bytes& b) { b[0] = 'X'; }, "no \"FNTF\" tag"},
      {"a size past the bytes", false, [](Bytes& b) { put32(b, FONT::kSize, static_cast<std::uint32_t>(b.size() + 1)); },
       "does not lie in"},
      {"too many glyphs", false, [](Bytes& b) { b[FONT::kGlyphCount] = 200; }, "leave the font"},
      {"glyphs over the header", false, [](Bytes& b) { put32(b, FONT::kGlyphTable, 64); }, "leave the font"},
      {"a sheet past the end", false, [](Bytes& b) { put32(b, FONT::kSheet, static_cast<std::uint32_t>(b.size())); },
       "outside the font"},
      {"a damaged sheet", false, [sheet](Bytes& b) { b[sheet + 5] = 0x7F; }, "the sheet is refused"},
      {"a glyph outside the sheet", false, [glyphs](Bytes& b) { b[glyphs + 12 + FONT::kSheetX] = 0xFF; },
       "rectangle leaves"},
      {"a kerning count past the font", false, [kerning](Bytes& b) { put32(b, kerning, 0x01000000); },
       "kerning entries up to"},
      {"kerning over the sheet", false, [kerning, sheet](Bytes& b) { put32(b, kerning, (sheet - kerning) / 4 + 10); },
       "shares bytes with the sheet"},
      {"glyphs over the sheet", false, [sheet](Bytes& b) { put32(b, FONT::kGlyphTable, sheet); }, "share bytes"},
      {"a wide glyph's kerning past the font", true,
       [glyphs](Bytes& b) {
         // Wide records are 16 bytes long, so this is the second glyph; both bytes of the index
         // become 0xFF, giving 65535 as its first kerning entry.
         b[glyphs + 16 + FONT::kKerningFirst] = 0xFF;
         b[glyphs + 16 + FONT::kKerningFirst + 1] = 0xFF;
       },
       "kerning entries up to"},
  };
  VEXL::SetReportFunction(captureReport);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = c.wideFont ? wide : good;
    c.damage(b);
    // Cleared so that a message left by the previous case cannot satisfy the search below.
    why[0] = 0;
    EXPECT_FALSE(FONT_validate(b.data(), b.size(), why, sizeof why));
    EXPECT_NE(std::strstr(why, c.message), nullptr) << why;
    // Clears earlier reports, so the text found next comes from this FONT_load. The load has to
    // refuse the same bytes by itself, without a prior call of FONT_validate.
    reports().clear();
    EXPECT_EQ(FONT_load(b.data(), b.size()), nullptr);
    EXPECT_NE(reports().find("a font is refused"), std::string::npos);
  }
  VEXL::SetReportFunction(nullptr);
}

// --- The built-in font and the renderer ---------------------------------------------------------

class FontRender : public Gfx {
 protected:
  // The base set-up comes first because the display is made on what it prepares. The font bytes
  // are saved before any test can load them, and the final take() drops the calls of the device's
  // start, leaving each test a log of its own.
  void SetUp() override {
    Gfx::SetUp();
    // Loading writes the font's run-time fields: the compiled bytes are put
    // back after the test.
    saved.assign(FONT_defaultFontData(), FONT_defaultFontData() + FONT_defaultFontSize());
    display = makeDisplay(3);
    ASSERT_EQ(display->InitDevice(), 1);
    FONT_setOps(FONT_rendererOps());
    rec->take();
  }
  void TearDown() override {
    // The default font is shut down while the renderer's operations are still installed, and
    // before the saved bytes return, since shutting down writes to the font as well. The base
    // class goes last.
    FONT_shutdownDefault();
    FONT_setOps(nullptr);
    // A sheet type set by a test would otherwise carry over to the next one.
    FONT_setSheetType(0);
    std::copy(saved.begin(), saved.end(), FONT_defaultFontData());
    Gfx::TearDown();
  }
  Bytes saved;
  VEXL::Display* display = nullptr;
};

TEST(BuiltInFont, CompiledBytesAreTheWritersOutput) {
  Bytes written;
  std::string error;
  ASSERT_TRUE(tools::buildFont8x8(KOVA_DATA_SRC "/gfx/font8x8.txt", &written, &error)) << error;
  EXPECT_EQ(written, Bytes(FONT_defaultFontData(), FONT_defaultFontData() + FONT_defaultFontSize()))
      << "run: kova-data fntf make8x8 data-src/gfx/font8x8.txt src/gfx/font8x8_data.cpp";
  Bytes source;
  ASSERT_TRUE(tools::readFile(KOVA_SOURCE_DIR "/gfx/font8x8_data.cpp", &source, &error)) << error;
  EXPECT_EQ(std::string(source.begin(), source.end()), tools::fntfCppSource(written));

  const std::uint8_t* f = FONT_defaultFontData();
  EXPECT_EQ(le(f, FONT::kField8, 2), 0x160u);
  // Codes 32 to 142 inclusive make 142 - 32 + 1 = 111 glyphs.
  EXPECT_EQ(le(f, FONT::kGlyphCount, 2), 111u);
  EXPECT_EQ(le(f, FONT::kFlags, 4) & FONT::kWideRecords, 0u);
  for (std::uint32_t code = 32; code <= 142; ++code) EXPECT_NE(FONT_findGlyph(f, code), nullptr) << code;
  const std::uint8_t* sheet = f + le(f, FONT::kSheet, 4);
  EXPECT_EQ(sheet[0], SHAPE_P4);
  EXPECT_EQ(le(sheet, 4, 2), 128u);
  EXPECT_EQ(le(sheet, 6, 2), 91u);
  std::uint32_t palette[256];
  const auto* block = static_cast<const std::uint8_t*>(SHAPE_findPalette(sheet));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], SHAPE_PALETTE_ARGB32);
  EXPECT_EQ(le(block, 4, 2), 16u);
  // Only the 16 entries the block declares are copied, 16 x 4 = 64 bytes; the rest of the array
  // stays unset and is not read.
  std::memcpy(palette, SHAPE_pixelData(block), 64);
  // White throughout, with alpha rising in steps of 17: entry 0 is fully transparent, entry 15 has
  // 15 x 17 = 255.
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(palette[i], (17 * i) << 24 | 0xFFFFFF);
  const std::uint8_t* space = FONT_findGlyph(f, ' ');
  EXPECT_EQ(FONT_advance(f, space), 8);
  // The sum of two unsigned bytes is zero only when both are, so the space has an advance but no
  // ink.
  EXPECT_EQ(space[FONT::kWidth] + space[FONT::kHeight], 0);
  // Records here are the narrow 12-byte ones in code order, so 127 lies 127 - 32 = 95 records
  // behind the space.
  EXPECT_EQ(FONT_findGlyph(f, 127), FONT_findGlyph(f, 32) + 95 * 12) << "the fallback at index 95";
}

TEST_F(FontRender, TheBuiltInFontIsConvertedToAPowerOfTwoSheetAndDraws) {
  void* font = FONT_initDefault();
  ASSERT_EQ(font, FONT_defaultFontData()) << reports();
  // A second call must hand back the same font and not convert it again.
  EXPECT_EQ(FONT_initDefault(), font) << "once";
  EXPECT_EQ(leFloat(font, FONT::kInverseHeight), 1.0f / 128.0f) << "91 rows become 128";
  EXPECT_EQ(leFloat(font, FONT::kInverseWidth), 1.0f / 128.0f);
  const std::vector<std::string> built = rec->take();
  EXPECT_GE(indexOf(built, "CreateTexture 128x128"), 0);
  EXPECT_EQ(FONT_drawString(font, 10, 20, "A b"), 0);
  const std::vector<std::string> log = rec->take();
  // Three characters give 3 x 4 = 12 vertices and 3 x 2 = 6 triangles: the space is drawn as a
  // quad too, though it has no ink.
  for (const char* call : {"SetVertexShader 0x144", "SetTexture 0 tex", "DrawIndexedPrimitiveUP 4 0 12 6 "})
    EXPECT_GE(indexOf(log, call), 0) << call;
  EXPECT_EQ(rec->renderState(gfx::RS_ZWRITEENABLE), 0u) << "depth mode 0";
  EXPECT_EQ(rec->renderState(gfx::RS_ZFUNC), gfx::CMP_ALWAYS);
  EXPECT_EQ(rec->stageState(0, gfx::TSS_COLOROP), gfx::TOP_MODULATE);
  EXPECT_EQ(rec->stageState(0, gfx::TSS_MINFILTER), 1u) << "point filtering";
  // The batch form lays the quads out as the string does.
  const FONT_PlacedGlyph entries[] = {{FONT_findGlyph(font, 'A'), 10, 20}, {FONT_findGlyph(font, ' '), 18, 20},
                                      {FONT_findGlyph(font, 'b'), 26, 20}};
  // The batch call must stand between begin and end. Its pen positions are spelled out, 8 apart
  // like the glyphs' advances, and have to produce the same single draw call.
  FONT_rendererOps()->begin(font);
  FONT_rendererDrawGlyphs(font, entries, 3);
  FONT_rendererOps()->end(font);
  EXPECT_EQ(only(rec->take(), {"DrawIndexedPrimitiveUP"}), std::vector<std::string>{"DrawIndexedPrimitiveUP 4 0 12 6 101 28"});
  FONT_shutdownDefault();
  // Shutting down clears the font's loaded record, which lets the font be set up anew later.
  EXPECT_EQ(le(FONT_defaultFontData(), FONT::kLoadedRecord, 4), 0u);
}

TEST_F(FontRender, ALongStringGoesOnInNewBatches) {
  void* font = FONT_initDefault();
  ASSERT_NE(font, nullptr);
  const std::string text(3000, 'x');
  FONT_drawString(font, 0, 0, text.c_str());
  // 3,000 glyphs split into 1,024 + 1,024 + 952, and the last batch has 952 x 4 = 3,808 vertices
  // and 952 x 2 = 1,904 triangles.
  EXPECT_EQ(only(rec->take(), {"DrawIndexedPrimitiveUP"}),
            (std::vector<std::string>{"DrawIndexedPrimitiveUP 4 0 4096 2048 101 28", "DrawIndexedPrimitiveUP 4 0 4096 2048 101 28",
                                      "DrawIndexedPrimitiveUP 4 0 3808 1904 101 28"}))
      << "1,024 glyphs a batch";
}

TEST_F(FontRender, ConversionKeepsTheRowsOfTheConvertedType) {
  const std::uint8_t* f = FONT_defaultFontData();
  const std::uint8_t* sheet = f + le(f, FONT::kSheet, 4);
  const std::uint8_t* bang = FONT_findGlyph(f, '!');
  const int bx = static_cast<int>(le(bang, FONT::kSheetX, 2)), by = static_cast<int>(le(bang, FONT::kSheetY, 2));
  // The display's 32-bit type, and a 16-bit override.
  for (std::uint8_t type : {std::uint8_t{0}, SHAPE_ARGB4444}) {
    SCOPED_TRACE(static_cast<int>(type));
    FONT_setSheetType(type);
    auto* converted = static_cast<std::uint8_t*>(FONT_convertshapetype(sheet));
    ASSERT_NE(converted, nullptr);
    // Type 0 means no override, so the result takes the display's 32-bit format.
    EXPECT_EQ(converted[0], type ? type : SHAPE_ARGB8888);
    EXPECT_EQ(le(converted, 4, 2), 128u);
    EXPECT_EQ(le(converted, 6, 2), 128u);
    const std::uint32_t row = static_cast<std::uint32_t>(SHAPE_getRowBytes(converted));
    // 128 pixels a row at two bytes give 256, at four bytes 512.
    EXPECT_EQ(row, type ? 256u : 512u);
    // The pixels start at byte 16 and fill 128 rows, so the block that follows them must begin
    // exactly there. Rows counted in the wrong pixel size would put the tag elsewhere.
    EXPECT_EQ(std::memcmp(converted + 16 + 128 * row, "CSHP", 4), 0);
    // "!" has ink at its column 3, rows 0-4; the added rows are empty.
    const std::uint32_t ink = SHAPE_getPixel(converted, bx + 3, by + 1, 0);
    EXPECT_EQ(ink, type ? 0xFFFFu : 0xFFFFFFFFu);
    // The shift leaves only the alpha, the top 4 bits of the 16-bit type or the top 8 of the
    // 32-bit one; the colour bits may be anything.
    EXPECT_EQ(SHAPE_getPixel(converted, bx, by + 1, 0) >> (type ? 12 : 24), 0u) << "transparent";
    // Row 120 lies below the 91 rows of the source sheet, in the part added to reach 128.
    EXPECT_EQ(SHAPE_getPixel(converted, 5, 120, 0), 0u);
    FONT_freeConvertedSheet(converted);
  }
}

TEST_F(FontRender, MeasuresOfTheShippedSmallFontFollowTheFacesMetrics) {
  Bytes archive;
  std::string error;
  ASSERT_TRUE(tools::readFile(KOVA_GAME_DATA "/cmn/gfx/fonts.big", &archive, &error)) << error;
  std::uint32_t offset = 0, size = 0;
  ASSERT_NE(BIG_findEntry(archive.data(), archive.size(), "small.fnt", 0, &offset, &size), nullptr);
  // The entry is copied out of the archive because loading writes into the font's bytes.
  Bytes font(archive.begin() + offset, archive.begin() + offset + size);
  ASSERT_EQ(FONT_load(font.data(), font.size()), font.data()) << reports();
  EXPECT_NE(le(font.data(), FONT::kKerningTable, 4), 0u) << "the face kerns";

  // The writer's own glyphs and pairs, from the same face.
  Bytes list;
  ASSERT_TRUE(tools::readFile(KOVA_DATA_SRC "/gfx/fonts.txt", &list, &error)) << error;
  std::vector<tools::FntfFaceSpec> specs;
  ASSERT_TRUE(tools::parseFontList(std::string(list.begin(), list.end()), "fonts.txt", &specs, &error)) << error;
  tools::FntfSource source;
  // The first face of the list has to be the one small.fnt is made from, or the comparison below
  // has no meaning.
  ASSERT_TRUE(tools::renderFace(specs[0], &source, &error)) << error;
  const auto glyph = [&](std::uint16_t code) -> const tools::FntfGlyph& {
    for (const tools::FntfGlyph& g : source.glyphs)
      if (g.code == code) return g;
    // An unknown code falls back to the first glyph, so the returned reference is good as long as
    // source holds at least one glyph.
    return source.glyphs[0];
  };
  int checked = 0;
  for (const tools::FntfKern& k : source.kerning) {
    if (k.previous < 'A' || k.previous > 'z' || k.current < 'A' || k.current > 'z') continue;
    const tools::FntfGlyph &a = glyph(k.previous), &b = glyph(k.current);
    const std::uint16_t text[] = {k.previous, k.current, 0};
    float left, top, width, height;
    FONT_measureStringW(font.data(), text, &left, &top, &width, &height);
    // The second glyph's pen stands at the first one's advance plus the kerning, and its ink
    // begins offsetX further on. With an advance of 5, kerning of -2 and an offset of 1 that is 4.
    const float bLeft = static_cast<float>(a.advance + k.amount + b.offsetX);
    // Strong negative kerning can pull the second glyph's ink left of the first one's, so both
    // edges need a comparison instead of taking a for the left and b for the right.
    const float l = std::min<float>(static_cast<float>(a.offsetX), bLeft);
    const float r = std::max<float>(static_cast<float>(a.offsetX + a.width), bLeft + static_cast<float>(b.width));
    EXPECT_EQ(left, l) << k.previous << k.current;
    EXPECT_EQ(width, r - l) << k.previous << k.current;
    // Twenty letter pairs are enough; the loop ends there.
    if (++checked == 20) break;
  }
  // Without this the test would pass even if no pair had survived the filter.
  EXPECT_GT(checked, 0);
  // Released while the bytes it was loaded from still exist.
  FONT_release(font.data());
}

}  // namespace
}  // namespace gfxtest
