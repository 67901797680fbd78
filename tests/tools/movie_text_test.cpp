// The movie compiler's fonts, edit texts, morphs and static texts, and the
// sound lookup table: written as the player reads them, drawn through the
// host, and given back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/big.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "port/addr32.h"
#include "tools/movie_host.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/bytes.h"
#include "zym/movie.h"
#include "zym/player.h"

namespace {

// Characters: 1 bar, 2 ring, 3 red, 4 blue, 5 digits, 6 fade, 7 score,
// 8 title, 9 click, 10 beep.
const char* kTextMovie = R"(
movie 320 240 40
shape bar rect 0 0 1 0.1 0xFFFFFFFF
shape ring ellipse 0.5 0.5 0.4 0.4 0xFFFFFFFF
shape red rect 0 0 10 10 0xFFFF0000
shape blue ellipse 5 5 5 5 0xFF0000FF
font digits "Kova Sans"
  glyph "0" ring 0.6
  glyph "1" bar 0.4
end
morph fade red blue
edittext score 10 10 110 30 digits 18 0xFFFFFF00 align centre wrap text "0" var points
statictext title 0 0 100 20 matrix 1 0 0 1 5 5
  text digits 0 16 16 0xFF00FF00 "10"
  text digits 0 40 10 0xFFFFFFFF "1"
end
sound click
sound beep
frame
  place 1 fade ratio 0.25
  place 2 score name field
  place 3 title
end
)";

// Runs both stages of the compiler, and writes only what parsed, so the text in e comes from the
// first stage that failed. Without an error argument a failure fails the calling test; with one,
// the caller gets the text and judges it, and a refused source is no test failure by itself.
tools::MovieFiles compile(const std::string& source, std::string* error = nullptr) {
  tools::MovieSource parsed;
  tools::MovieFiles files;
  std::string e;
  const bool ok = tools::parseMovieSource(source, "text.movie", &parsed, &e) && tools::writeMovie(parsed, &files, &e);
  if (error) *error = e;
  else EXPECT_TRUE(ok) << e;
  return files;
}

// Reads the 32-bit field at a byte offset. What a link field holds depends on the image: in a
// compiled file it is an offset from the start of the image, in a loaded movie it has to go
// through zymAt to become a pointer.
std::uint32_t rd(const std::uint8_t* p, std::uint32_t at) { return zym::rd32(p + at); }

}  // namespace

TEST(MovieText, CharactersAreLaidOutResolvedDrawnAndGivenBack) {
  const tools::MovieFiles f = compile(kTextMovie);
  tools::MovieHost host;
  ASSERT_TRUE(ZYM_init());
  host.addMovie("text", f.image, f.constFile);
  ZymMovie* movie = nullptr;
  ZYM_registerMovie(&movie, "text");
  ZYM_loadMovie("text", "_level0");
  // One update that advances no time is enough to finish the load, and the assertion on the state
  // has to hold before the root is followed.
  ZYM_update(0);
  ASSERT_EQ(movie->state, ZYM_MOVIE_READY);
  const std::uint8_t* root = movie->root;
  // Ids follow the order of the definitions in kTextMovie.
  auto at = [&](std::int32_t id) { return zymCharacterById(root, id); };

  // The edit text as the player reads it.
  const std::uint8_t* score = at(7);
  EXPECT_EQ(zymKind(score), ZYM_CHAR_EDITTEXT);
  EXPECT_EQ(zym::rdF32(score + 8), 10.0f);
  EXPECT_EQ(zym::rdF32(score + 20), 30.0f);
  // The font stays an id in the edit text, here 5 for digits, while the two texts further down are
  // links.
  EXPECT_EQ(rd(score, 24), 5u);
  EXPECT_EQ(rd(score, 28), 2u);  // centre
  EXPECT_EQ(rd(score, 32), 0xFFFFFF00u);
  EXPECT_EQ(zym::rdF32(score + 36), 18.0f);
  EXPECT_EQ(rd(score, 44), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(zymAt(rd(score, 52))), "0");
  EXPECT_STREQ(reinterpret_cast<const char*>(zymAt(rd(score, 56))), "points");
  // Once ready, the font's glyphs and the morph's shapes are the characters.
  const std::uint8_t* font = at(5);
  EXPECT_STREQ(reinterpret_cast<const char*>(zymAt(rd(font, 8))), "Kova Sans");
  ASSERT_EQ(rd(font, 12), 2u);
  // The glyph table keeps the order of the source: entry 0 is "0", drawn by ring (2), and entry 1
  // is "1", drawn by bar (1).
  EXPECT_EQ(zymAt(rd(zymAt(rd(font, 16)), 0)), at(2));
  EXPECT_EQ(zymAt(rd(zymAt(rd(font, 16)), 4)), at(1));
  EXPECT_EQ(zymAt(rd(at(6), 8)), at(3));
  EXPECT_EQ(zymAt(rd(at(6), 12)), at(4));

  // Drawing: the morph cross-fades its shapes at 0.75 and 0.25; the static
  // text draws each glyph's shape at the record's height from its point,
  // moved on by the glyph advances (0.4 and 0.6 of the height).
  host.calls.clear();
  ZYM_render();
  // The host logs a shape's geometry by its 32-bit address, which is known only once the movie is
  // loaded, so the expected text is built from the link at offset 24 of the character.
  auto geometry = [&](std::int32_t id) { return std::to_string(port::toAddr32(zymAt(rd(at(id), 24)))); };
  std::vector<std::string> draws;
  for (std::size_t i = 0; i < host.calls.size(); ++i) {
    const std::string& c = host.calls[i];
    // Each draw is paired with the call logged just before it, the last state set for that draw:
    // the colour transform for a morph's shape, the transform for a glyph.
    if (c.rfind("drawShape", 0) == 0) draws.push_back(host.calls[i - 1] + " | " + c);
  }
  // The title's matrix moves everything by (5, 5), so the first record at (0, 16) starts at (5,
  // 21) and the second at (0, 40) starts at (5, 45). In "10" the bar comes first and advances 0.4
  // × 16 = 6.4, which puts the ring at x 11.4. The edit text adds no drawShape of its own.
  const std::vector<std::string> expected = {
      "setColorTransform 0.75 1 1 1 0 0 0 0 | drawShape " + geometry(3) + " 0",
      "setColorTransform 0.25 1 1 1 0 0 0 0 | drawShape " + geometry(4) + " 0",
      "setTransform 16 0 0 16 5 21 | drawShape " + geometry(1) + " 0",
      "setTransform 16 0 0 16 11.4 21 | drawShape " + geometry(2) + " 0",
      "setTransform 10 0 0 10 5 45 | drawShape " + geometry(1) + " 0",
  };
  EXPECT_EQ(draws, expected);

  // Loading an empty name empties the level before the movie is unloaded. Links were resolved
  // inside the image while it was in use, so the comparison shows that unloading turns each of
  // them back into the value the file had. The image pointer is taken beforehand, so the check
  // does not depend on what the unload leaves in the movie.
  ZYM_loadMovie("", "_level0");
  ZYM_update(0);
  const std::uint8_t* image = movie->image;
  zymUnloadMovie(movie);
  EXPECT_TRUE(std::equal(f.image.begin(), f.image.end(), image));
  ZYM_releaseMovie(movie);
}

TEST(MovieText, StaticTextRecordsHoldTheirGlyphsAdvancesAndColour) {
  const tools::MovieFiles f = compile(kTextMovie);
  const std::uint8_t* img = f.image.data();
  // Nothing is loaded here, so every link is followed by hand as an offset into the image,
  // starting from the root's offset at byte 20 of the constant file.
  const std::uint32_t root = zym::rd32(f.constFile.data() + 20);
  // The root's field at 24 leads to the character table, four bytes for each id; title is id 8.
  const std::uint32_t title = rd(img, rd(img, root + 24) + 4 * 8);
  ASSERT_EQ(rd(img, title), ZYM_CHAR_STATICTEXT);
  EXPECT_EQ(zym::rdF32(img + title + 24 + 16), 5.0f);  // matrix tx
  ASSERT_EQ(rd(img, title + 48), 2u);
  const std::uint32_t r0 = rd(img, title + 52);
  EXPECT_EQ(rd(img, r0), 5u);
  // Multipliers come in the order alpha, red, green, blue, followed by four added terms that stay
  // 0.
  const float colour[8] = {1, 0, 1, 0, 0, 0, 0, 0};  // 0xFF00FF00 as multipliers
  for (int k = 0; k < 8; ++k) EXPECT_EQ(zym::rdF32(img + r0 + 4 + 4 * k), colour[k]) << k;
  EXPECT_EQ(zym::rdF32(img + r0 + 40), 16.0f);
  EXPECT_EQ(zym::rdF32(img + r0 + 44), 16.0f);
  ASSERT_EQ(rd(img, r0 + 48), 2u);
  // "1" is glyph 1 advancing 0.4 × 16 px = 128 twentieths; "0" glyph 0, 192.
  EXPECT_EQ(rd(img, rd(img, r0 + 52)), 1u | 128u << 16);
  EXPECT_EQ(rd(img, rd(img, r0 + 52) + 4), 0u | 192u << 16);
}

TEST(MovieText, SoundLookupTableListsEachSoundWithItsBankIndex) {
  const tools::MovieFiles f = compile(kTextMovie);
  // Little-endian words: the count, then twelve bytes for each sound, whose second word is the
  // character id (9 and 10) and whose third is the bank index, counted from 0 in source order.
  const std::vector<std::uint8_t> lut = {2, 0, 0, 0,                                 // count
                                         0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0,        // click
                                         0, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0};      // beep
  EXPECT_EQ(f.soundTable, lut);
  std::vector<std::uint8_t> archive;
  std::string error;
  ASSERT_TRUE(tools::writeMovieArchive("text", f, &archive, &error)) << error;
  std::uint32_t offset = 0, size = 0;
  ASSERT_NE(BIG_findEntry(archive.data(), archive.size(), "text_lut", 0, &offset, &size), nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(archive.begin() + offset, archive.begin() + offset + size), lut);
  // A movie without sounds has an empty table.
  EXPECT_EQ(compile("movie 10 10 33\n").soundTable, std::vector<std::uint8_t>(4, 0));
  // The check refuses an archive whose table misses a sound.
  tools::MovieFiles cut = f;
  // Four bytes of count and one entry of twelve keep click and drop beep. The count is lowered to
  // match, so the table is consistent in itself and only the missing sound can be reported.
  cut.soundTable.resize(16);
  cut.soundTable[0] = 1;
  ASSERT_TRUE(tools::writeMovieArchive("text", cut, &archive, &error)) << error;
  std::string report;
  EXPECT_FALSE(tools::checkMovieArchive("text.big", archive, 2, &report));
  EXPECT_NE(report.find("no entry for every sound"), std::string::npos) << report;
}

TEST(MovieText, BadTextSourcesNameTheirLine) {
  const char* head = "movie 100 100 33\nshape s rect 0 0 1 1 0xFFFFFFFF\nsprite sp\nend\n";
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"font f \"F\"\n  glyph \"a\" s 0.5\nend\nstatictext t 0 0 1 1\n  text f 0 0 10 0xFFFFFFFF \"ab\"\nend\n",
       "text.movie:9: the font \"f\" has no glyph for \"b\""},
      {"font f \"F\"\n  glyph \"ab\" s 0.5\nend\n", "text.movie:6: a glyph draws one character"},
      {"font f \"F\"\n  glyph \"a\" sp 0.5\nend\n", "text.movie:6: \"sp\" is no shape"},
      {"font f \"F\"\n  glyph \"a\" s 0.5\n  glyph \"a\" s 0.7\nend\n", "text.movie:7: the font has a glyph for \"a\" already"},
      {"morph m s sp\n", "text.movie:5: \"sp\" is no shape"},
      {"edittext e 0 0 10 10 s 12 0xFFFFFFFF\n", "text.movie:5: \"s\" is no font"},
      {"font f \"F\"\nend\nedittext e 0 0 10 10 f 12 0xFFFFFFFF align middle\n", "text.movie:7: align is left"},
      {"font f \"F\"\n  glyph \"a\" s 100\nend\nstatictext t 0 0 1 1\n  text f 0 0 100 0xFFFFFFFF \"a\"\nend\n",
       "text.movie:9: a glyph advance does not fit 16 bits"},
      {"font f \"F\" sheet absent.ttf\n  glyph \"a\"\nend\n", "text.movie:7: cannot open the face ./absent.ttf"},
      {"font f \"F\" sheet absent.ttf\n  glyph \"a\" s 0.5\nend\n", "text.movie:6: expected: glyph \"C\""},
      {"font f \"F\" page absent.ttf\nend\n", "text.movie:5: expected: font NAME \"FAMILY\" [sheet FILE.ttf]"},
      {"shape b bitmap 0 0 1 1 s\n", "text.movie:5: \"s\" is no image"},
      {"image i\nshape b bitmap 0 0 1 1 i\n", "shape b: its image has no picture"},
      {"image i absent.png\n", "image i: "},
  };
  for (const Case& c : cases) {
    std::string error;
    compile(std::string(head) + c.source, &error);
    // Only the start of the error is compared, so a case may give just the telling part of a long
    // message.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

namespace {

// Parsing alone already draws the sheet and fills in the advances, so the first part looks at the
// parsed source and only the end writes the movie. The font file has to be at the path given in
// the source.
TEST(MovieText, ASheetFontDrawsItsGlyphsFromOnePictureWithTheFacesAdvances) {
  tools::MovieSource source;
  std::string error;
  ASSERT_TRUE(tools::parseMovieSource("movie 100 100 33\n"
                                      "font f \"DejaVu Sans\" sheet /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
                                      "  glyph \"i\"\n  glyph \"W\"\n  glyph \" \"\nend\n",
                                      "sheet.movie", &source, &error))
      << error;
  const tools::MovieCharacter& font = source.characters[1];
  ASSERT_EQ(font.glyphs.size(), 3u);
  // The face's advances in ems (DejaVu Sans: i 0.278, W 0.989, space 0.318).
  const float advances[3] = {0.278f, 0.989f, 0.318f};
  // The sheet is a character that the parser adds under the font's name plus "/sheet"; it is
  // looked up by name, and -1 stops the test before it is used as an index.
  std::int32_t sheetId = -1;
  for (std::size_t i = 0; i < source.characters.size(); ++i)
    if (source.characters[i].name == "f/sheet") sheetId = static_cast<std::int32_t>(i);
  ASSERT_GE(sheetId, 0);
  const tools::RgbaImage& sheet = source.characters[static_cast<std::size_t>(sheetId)].sheet;
  ASSERT_EQ(sheet.width, 512);
  for (std::size_t g = 0; g < 3; ++g) {
    EXPECT_NEAR(font.glyphs[g].advance, advances[g], 0.01f) << g;
    // A glyph refers to a shape whose numbers 0 to 3 are the quad in ems, left, top, right and
    // bottom with y growing downwards, and 4 to 7 the cell in sheet pixels, its right and bottom
    // edges excluded.
    const tools::MovieShape& quad = source.characters[static_cast<std::size_t>(font.glyphs[g].shape)].shape;
    EXPECT_EQ(quad.form, "glyph");
    EXPECT_EQ(quad.image, sheetId);
    ASSERT_EQ(quad.numbers.size(), 8u);
    // Its cell of the sheet: full and partial coverage in the alpha, white colour.
    int full = 0, partial = 0;
    for (int y = static_cast<int>(quad.numbers[5]); y < static_cast<int>(quad.numbers[7]); ++y)
      for (int x = static_cast<int>(quad.numbers[4]); x < static_cast<int>(quad.numbers[6]); ++x) {
        const std::uint8_t* p = &sheet.pixels[static_cast<std::size_t>((y * sheet.width + x) * 4)];
        full += p[3] == 255 && p[0] == 255 ? 1 : 0;
        partial += p[3] > 0 && p[3] < 255 ? 1 : 0;
      }
    // The space has its advance checked above but no ink, so its quad has no width and the
    // coverage checks below would fail for it.
    if (g == 2) {
      EXPECT_EQ(quad.numbers[0], quad.numbers[2]) << "a space draws nothing";
      continue;
    }
    EXPECT_GT(full, 10) << g;
    EXPECT_GT(partial, 4) << g;
    // The quad in ems: the glyph stands on the baseline, about 0.73 em high.
    EXPECT_NEAR(quad.numbers[3] - quad.numbers[1], 0.73f, 0.06f) << g;
    EXPECT_NEAR(quad.numbers[3], 0.0f, 0.03f) << g;
  }
  // The sheet becomes the shape member's entry of its id (made on the heap).
  const bool ownHeap = !HEAP_get(0);
  // A heap is made only if there is none yet, so the test runs alone as well as after tests that
  // left one in place.
  if (ownHeap) {
    ASSERT_GT(MEM_initDefault(), 0);
  }
  tools::MovieFiles files;
  // EXPECT rather than ASSERT from here on, since an early return would skip the teardown of the
  // heap.
  EXPECT_TRUE(tools::writeMovie(source, &files, &error)) << error;
  EXPECT_FALSE(files.shapes.empty());
  if (ownHeap) {
    MEM_teardown();
    // The teardown has just been done by hand, so it is taken off the exit handlers and does not
    // run a second time when the process ends.
    EXIT_removeHandler(MEM_teardown);
  }
}

}  // namespace
