// Text textures: layout decisions of the outline-font text (line breaks,
// alignment, counted and drawn lines, texture sizes, baselines), the records
// and the deferred destruction of their textures.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "aux_fixture.h"
#include "gfx/shape.h"
#include "zym/draw.h"

namespace auxtest {
namespace {

// Widens each char to one 16-bit unit and appends the terminating 0. ZYMAUX_layoutText is given no
// length, so without that 0 it could not tell where the text ends. The texts here are plain ASCII;
// a char above 127 could be sign-extended into a wrong unit.
std::vector<std::uint16_t> units(const std::string& text) {
  std::vector<std::uint16_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// The outcome of one layout. `lines` counts every line of the text, but `starts` holds the left
// edge of the drawn lines only, so the two differ once the text is scrolled.
struct Layout {
  std::int32_t lines = 0;
  std::vector<std::int32_t> starts;
  std::vector<std::uint8_t> pixels;
  float usedWidth = 0, usedHeight = 0, baseline = 0;
};

// Lays the text out with a margin of 2 into a zeroed buffer of fixed size, 512 x 256 at one byte a
// pixel. The fixed size lets tests compare two layouts byte for byte.
Layout layOut(const std::string& text, std::int32_t maxWidth, std::int32_t alignment, std::int32_t wrap,
              std::int32_t firstLine = 0, float size = 20.0f) {
  Layout l;
  const std::int32_t w = 512, h = 256;
  l.pixels.assign(static_cast<std::size_t>(w * h), 0);
  const auto u = units(text);
  l.lines = ZYMAUX_layoutText(0, u.data(), size, w, h, l.pixels.data(), &l.usedWidth, &l.usedHeight, &l.baseline,
                              2, 0, 0, wrap, maxWidth, alignment, firstLine);
  // The starts belong to the latest layout, so they are fetched before another call can replace
  // them. At most 16 are asked for, and the returned count bounds the copy.
  std::int32_t starts[16];
  l.starts.assign(starts, starts + ZYMAUX_lastLineStarts(starts, 16));
  return l;
}

// The bare width of the text. The used width includes the margin of 2 on both sides, hence the 4
// taken off; 4000 units of room without wrapping keep the text on one line.
std::int32_t widthOf(const std::string& text) {
  const Layout l = layOut(text, 4000, 0, 0);
  return static_cast<std::int32_t>(l.usedWidth) - 4;
}

class TextTest : public AuxTest {};

TEST_F(TextTest, PowerOfTwoSidesNeverFallBelowTwo) {
  const struct {
    std::int32_t n;
    std::uint32_t side;
  } cases[] = {{-5, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {63, 64}, {64, 64}, {65, 128}};
  // Exact powers stay as they are and others go up to the next one: 64 gives 64, 65 gives 128.
  // Zero and negative counts give 2.
  for (const auto& c : cases) EXPECT_EQ(ZYMAUX_powerOfTwo(c.n), c.side) << c.n;
}

TEST_F(TextTest, FamilyNameIsReadFromTheNameTable) {
  startMenuFont();
  EXPECT_STREQ(registry_.english[0], "DejaVu Sans");
  EXPECT_EQ(ZYMAUX_findFont("DejaVu Sans"), 0);
  EXPECT_EQ(ZYMAUX_findFont("No Such Family"), 0) << "an unknown name falls back to font 0";
}

TEST_F(TextTest, LinesBreakAtEveryLineEndAndWrapAtSpaces) {
  startMenuFont();
  // A "\r\n" pair counts as one break, and an empty line between two breaks still counts as a
  // line. With wrap 0 the three words stay on one line although they exceed the room.
  const struct {
    const char* text;
    std::int32_t wrap;
    std::int32_t lines;
  } cases[] = {
      {"one", 0, 1},           {"one\r\ntwo", 0, 2},     {"one\rtwo", 0, 2},
      {"one\ntwo\nthree", 0, 3}, {"one\n\nthree", 0, 3},  {"alpha beta gamma", 0, 1},
      {"alpha beta gamma", 1, 3},
  };
  // Room for the widest word and a bit, not for two words.
  const std::int32_t room = widthOf("gamma") + 4 + 8;
  for (const auto& c : cases) {
    const Layout l = layOut(c.text, room, 0, c.wrap);
    EXPECT_EQ(l.lines, c.lines) << c.text << " wrap " << c.wrap;
  }
  // The space at a wrap is dropped: the second line starts at the margin with "beta".
  const Layout wrapped = layOut("alpha beta", room, 0, 1);
  // The explicit break has no space to drop, so it serves as the reference: a space kept at the
  // wrap would shift "beta" to the right and the pixels would differ.
  const Layout alone = layOut("alpha\nbeta", room, 0, 0);
  EXPECT_EQ(wrapped.pixels, alone.pixels);
}

TEST_F(TextTest, AWordWiderThanTheLineBreaksBetweenCharactersAndAFirstCharacterThatCannotFitEndsTheLayout) {
  startMenuFont();
  // Room is the text width plus 4 for both margins. 2 * w + 5 therefore holds two W's with 1 to
  // spare, giving two lines of two, while w / 2 + 4 leaves only half a W.
  const std::int32_t w = widthOf("W");
  // Two W's fit, the third goes on the next line.
  EXPECT_EQ(layOut("WWWW", 2 * w + 4 + 1, 0, 1).lines, 2);
  // Not even one W fits: nothing is laid out.
  const Layout none = layOut("WW", w / 2 + 4, 0, 1);
  EXPECT_EQ(none.lines, 0);
  EXPECT_EQ(std::count(none.pixels.begin(), none.pixels.end(), 0), static_cast<long>(none.pixels.size()));
}

TEST_F(TextTest, AlignmentOffsetsAreNeverNegative) {
  startMenuFont();
  const std::int32_t w = widthOf("Hello");
  // The free room is maxWidth - 4 - w. Were w 50, a width of 200 would leave 146: right alignment
  // starts at 2 + 146 = 148, centring at 2 + 73 = 75. With a width of w / 2 the free room is
  // negative and counts as 0.
  const struct {
    std::int32_t maxWidth, alignment, start;
  } cases[] = {
      {200, 0, 2},
      {200, 1, 2 + 200 - 4 - w},
      {200, 2, 2 + (200 - 4 - w) / 2},
      {w / 2, 1, 2},  // a right-aligned line wider than its room starts at the margin
      {w / 2, 2, 2},
  };
  for (const auto& c : cases) {
    const Layout l = layOut("Hello", c.maxWidth, c.alignment, 0);
    ASSERT_EQ(l.starts.size(), 1u);
    EXPECT_EQ(l.starts[0], c.start) << "width " << c.maxWidth << " alignment " << c.alignment;
  }
}

TEST_F(TextTest, LinesBeforeTheFirstVisibleLineAreCountedNotDrawn) {
  startMenuFont();
  // Scrolled by one line: the second line is the first visible one.
  const Layout scrolled = layOut("first\nsecond\nthird", 300, 0, 0, 1);
  EXPECT_EQ(scrolled.lines, 3);
  EXPECT_EQ(scrolled.starts.size(), 2u);
  // What is drawn is exactly lines 2 and 3 from the top.
  const Layout rest = layOut("second\nthird", 300, 0, 0);
  EXPECT_EQ(scrolled.pixels, rest.pixels);
  // Two empty pictures would also compare equal, so this makes sure that something was drawn.
  EXPECT_GT(std::count_if(rest.pixels.begin(), rest.pixels.end(), [](std::uint8_t p) { return p > 0; }), 50);
  // Grey levels of an anti-aliased face, kept below the palette's transparent entries.
  EXPECT_LE(*std::max_element(rest.pixels.begin(), rest.pixels.end()), 126);
  EXPECT_GT(std::count_if(rest.pixels.begin(), rest.pixels.end(), [](std::uint8_t p) { return p > 0 && p < 100; }),
            0);
}

TEST_F(TextTest, FirstBaselineIsMarginPlusAscent) {
  startMenuFont();
  // Two sizes show that only the ascent scales: about 21.1 is expected at size 20 and 39.7 at size
  // 40, the margin staying 2.
  const Layout a = layOut("x", 100, 0, 0, 0, 20.0f), b = layOut("x", 100, 0, 0, 0, 40.0f);
  // DejaVu Sans rises about 0.93 of the size above its baseline.
  EXPECT_NEAR(a.baseline, 2 + 0.93f * 20 + 0.5f, 1.5f);
  EXPECT_NEAR(b.baseline, 2 + 0.93f * 40 + 0.5f, 1.5f);
}

// Fields not set here are zero. The request keeps the pointer to the text, so the text must
// outlive it; the string literals used here do.
ZymTextRequest request(const char* text, float size, float x1 = 100, float y1 = 40) {
  ZymTextRequest r{};
  r.fontName = "DejaVu Sans";
  r.rect[0] = 0;
  r.rect[1] = 0;
  r.rect[2] = x1;
  r.rect[3] = y1;
  r.colour = 0xFF8000;
  r.fontSize = size;
  r.text = text;
  return r;
}

TEST_F(TextTest, TextsOfSize64AndAboveAreRasterisedAtHalfSize) {
  startMenuFont();
  std::int32_t lines = 0;
  ZymTextRequest small = request("Go", 63), large = request("Go", 64);
  auto* a = static_cast<ZymTextTexture*>(ZYMAUX_makeTextTexture(&small, &lines));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(lines, 1);
  auto* b = static_cast<ZymTextTexture*>(ZYMAUX_makeTextTexture(&large, &lines));
  ASSERT_NE(b, nullptr);
  // The rectangle grown by 2 on each side: 104 x 44, at half size 52 x 22.
  EXPECT_EQ(a->textureWidth, 128);
  EXPECT_EQ(a->textureHeight, 64);
  EXPECT_EQ(b->textureWidth, 64);
  EXPECT_EQ(b->textureHeight, 32);
  EXPECT_EQ(a->x0, -2);
  EXPECT_EQ(a->x1, 102);
  EXPECT_EQ(b->x1, 50) << "half the rectangle; drawing pushes it out once more";
  ZYMAUX_releaseTextTexture(a);
  ZYMAUX_releaseTextTexture(b);
}

TEST_F(TextTest, TextPicturesCarryTheColourInTheirAlpha) {
  startMenuFont();
  std::int32_t lines = 0;
  ZymTextRequest r = request("Hello", 24, 200, 40);
  auto* t = static_cast<ZymTextTexture*>(ZYMAUX_makeTextTexture(&r, &lines));
  ASSERT_NE(t, nullptr);
  int opaque = 0, partial = 0;
  for (int y = 0; y < static_cast<int>(t->textureHeight); ++y)
    for (int x = 0; x < static_cast<int>(t->textureWidth); ++x) {
      const std::uint32_t p = SHAPE_getPixel(t->texture, x, y, 0);
      if (!p) continue;
      // The low 12 bits hold the top four bits of each channel, so 0xFF8000 becomes 0xF80. The
      // alpha sits in the four bits above them.
      EXPECT_EQ(p & 0xFFF, 0xF80u) << "the text's colour, four bits a channel";
      const std::uint32_t alpha = p >> 12;
      opaque += alpha >= 14 ? 1 : 0;
      partial += alpha > 0 && alpha < 14 ? 1 : 0;
    }
  EXPECT_GT(opaque, 20);
  EXPECT_GT(partial, 20) << "anti-aliased edges";
  ZYMAUX_releaseTextTexture(t);
}

TEST_F(TextTest, ReleasedTexturesAreDestroyedAtTheThirdStep) {
  startMenuFont();
  std::int32_t lines = 0;
  ZymTextRequest r = request("a", 12);
  void* t = ZYMAUX_makeTextTexture(&r, &lines);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ZYMAUX_textRecordsInUse(), 1);
  ZYMAUX_releaseTextTexture(t);
  // The record is free again at once; only the texture waits for the later steps.
  EXPECT_EQ(ZYMAUX_textRecordsInUse(), 0);
  EXPECT_EQ(ZYMAUX_deferredTextures(), 1);
  ZYMAUX_deferredFreeStep();
  ZYMAUX_deferredFreeStep();
  EXPECT_EQ(ZYMAUX_deferredTextures(), 1);
  ZYMAUX_deferredFreeStep();
  EXPECT_EQ(ZYMAUX_deferredTextures(), 0);
}

TEST_F(TextTest, AFullDeferredListFreesFurtherTexturesAtOnce) {
  startMenuFont();
  std::int32_t lines = 0;
  ZymTextRequest r = request("", 12, 4, 4);
  // No step runs inside the loop, so the list fills up and the last three releases find no place.
  // The message is still printed only once for all three.
  for (int i = 0; i < ZYMAUX_DEFERRED_CAPACITY + 3; ++i) {
    void* t = ZYMAUX_makeTextTexture(&r, &lines);
    ASSERT_NE(t, nullptr) << i;
    ZYMAUX_releaseTextTexture(t);
  }
  EXPECT_EQ(ZYMAUX_deferredTextures(), ZYMAUX_DEFERRED_CAPACITY);
  EXPECT_EQ(countPrinted("deferred texture list is full"), 1);
  // One step for each list is enough to empty them all.
  for (int step = 0; step < ZYMAUX_DEFERRED_LISTS; ++step) ZYMAUX_deferredFreeStep();
  EXPECT_EQ(ZYMAUX_deferredTextures(), 0);
}

TEST_F(TextTest, WithoutAFontNoTextureIsMadeAndThatIsSaidOnce) {
  registry_ = GUI::Font{};
  ASSERT_TRUE(ZYMAUX_startRender(registry_, nullptr, 0));
  // Starts at 7 so that the check for 0 proves a refused call still writes the line count.
  std::int32_t lines = 7;
  ZymTextRequest r = request("a", 12);
  EXPECT_EQ(ZYMAUX_makeTextTexture(&r, &lines), nullptr);
  EXPECT_EQ(ZYMAUX_makeTextTexture(&r, &lines), nullptr);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(countPrinted("no font"), 1);
}

TEST_F(TextTest, AllRecordsInUseRefuseTheNextTextOnce) {
  startMenuFont();
  std::vector<void*> made;
  std::int32_t lines = 0;
  ZymTextRequest r = request("", 12, 4, 4);
  // Nothing is released here, so each picture keeps its record and the next request finds none.
  for (int i = 0; i < ZYMAUX_TEXT_RECORDS; ++i) made.push_back(ZYMAUX_makeTextTexture(&r, &lines));
  EXPECT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
  EXPECT_EQ(ZYMAUX_makeTextTexture(&r, &lines), nullptr);
  EXPECT_EQ(ZYMAUX_makeTextTexture(&r, &lines), nullptr);
  EXPECT_EQ(countPrinted("256 text pictures"), 1);
  // Shutdown hands every record and texture back and leaves the font heap empty.
  ZYMAUX_shutdown();
  EXPECT_EQ(ZYMAUX_textRecordsInUse(), 0);
  EXPECT_EQ(ZYMAUX_deferredTextures(), 0);
  EXPECT_FALSE(FONTHEAP_ready());
}

TEST_F(TextTest, StoppingTheEngineGivesEveryFontHeapBlockBack) {
  startMenuFont();
  std::int32_t lines = 0;
  ZymTextRequest r = request("Heap", 30);
  ZYMAUX_releaseTextTexture(ZYMAUX_makeTextTexture(&r, &lines));
  // The texture is already released, yet font blocks are still live, so the stop has something to
  // give back.
  EXPECT_GT(FONTHEAP_liveBlocks(), 0);
  ZYMAUX_stopText();
  EXPECT_EQ(FONTHEAP_liveBlocks(), 0);
  EXPECT_EQ(FONTHEAP_inUse(), 0u);
}

TEST_F(TextTest, TextRendersIntoACallersBuffer) {
  startMenuFont();
  std::vector<std::uint16_t> pixels(128 * 32, 0);
  std::int32_t w = 0, h = 0;
  EXPECT_EQ(ZYMINTEGRATION_renderTextToBuffer(0, "Score", 16, 128, 32, pixels.data(), 128, 0xFFFFFFFF, &w, &h), 1);
  EXPECT_GT(w, 20);
  EXPECT_LT(w, 128);
  EXPECT_GT(h, 10);
  EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](std::uint16_t p) { return p != 0; }), 30);
  // A width of 0 is refused with a return of 0.
  EXPECT_EQ(ZYMINTEGRATION_renderTextToBuffer(0, "x", 16, 0, 32, pixels.data(), 128, 0xFFFFFFFF, &w, &h), 0);
}

}  // namespace
}  // namespace auxtest
