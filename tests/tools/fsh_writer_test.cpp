// The shape-archive writer: every type it writes comes back through the
// library's check and conversion, its options land in the chain, and its
// lists and pictures are checked.
#include "tools/fsh_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "platform/wstr.h"
#include "tools_fixture.h"

namespace {

using tooltest::Bytes;
using tooltest::text;
using tooltest::writeAll;

// Gives converted shapes back to the library that made them; unique_ptr does not call it for null.
struct Release {
  void operator()(void* s) const { SHAPE_release(s); }
};
using ShapePtr = std::unique_ptr<void, Release>;

std::uint32_t le(const void* p, int n) { return BYTES_readLE(p, n); }

// Pictures by kind of content.
enum class Content { Smooth, Alpha, Grey, Few, Binary, GentleBinary, GentleAlpha };

// Gives a pixel as 0xAARRGGBB from its position alone, so the picture written and the value
// expected after the round trip come from the same formula. The alpha steps of 85 (0, 85, 170,
// 255) survive 2, 4 and 6 bits unchanged: in 4 bits 85 becomes 5, and 5 * 17 is 85 again.
std::uint32_t colourAt(Content c, int x, int y) {
  const std::uint32_t r = static_cast<std::uint32_t>(x * 37 + y * 11) & 255, g = static_cast<std::uint32_t>(x * 5 + y * 29) & 255;
  const std::uint32_t b = static_cast<std::uint32_t>(128 + x * 3 - y * 4) & 255;
  switch (c) {
    case Content::Smooth: return 0xFF000000u | r << 16 | g << 8 | b;
    case Content::Alpha: return static_cast<std::uint32_t>((x + y) % 4) * 85u << 24 | r << 16 | g << 8 | b;
    case Content::Grey: return static_cast<std::uint32_t>((x * 3 + y) % 4) * 85u << 24 | r << 16 | r << 8 | r;
    // Twelve colours, to fit a 16-entry palette. The largest step count, 11, gives 11 * 0x15 = 231
    // and 11 * 0x10 = 176, so no channel carries into the next.
    case Content::Few: return 0xFF000000u | static_cast<std::uint32_t>((x + 2 * y) % 12) * 0x151015u;
    // A checkerboard of clear and opaque, which a single alpha bit can hold.
    case Content::Binary: return ((x ^ y) & 1 ? 0xFF000000u : 0u) | r << 16 | g << 8 | b;
    // Slopes that 4 × 4 blocks of two end colours can follow.
    case Content::GentleBinary:
    case Content::GentleAlpha: {
      const std::uint32_t a = c == Content::GentleBinary ? ((x ^ y) & 1 ? 255u : 0u) : static_cast<std::uint32_t>((x + y) % 4) * 85u;
      // In a 16 x 8 picture the slopes reach 120, 112 and 160, so no channel overflows or wraps
      // inside a block.
      return a << 24 | static_cast<std::uint32_t>(x * 8) << 16 | static_cast<std::uint32_t>(y * 16) << 8 |
             static_cast<std::uint32_t>(100 + x * 4);
    }
  }
  return 0;
}

tools::RgbaImage pictureOf(Content c, int w, int h) {
  tools::RgbaImage image;
  image.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = colourAt(c, x, y);
      // colourAt has alpha in the top byte, the image has it last: the order in memory is red,
      // green, blue, alpha.
      std::uint8_t* p = image.at(x, y);
      p[0] = static_cast<std::uint8_t>(v >> 16);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v);
      p[3] = static_cast<std::uint8_t>(v >> 24);
    }
  return image;
}

class FshWriter : public tooltest::ScratchTest {};

// Takes each type from list text through the parser and the writer, then has the library check the
// archive, convert the entry to 0x7D and read it pixel by pixel. The comparison allows for what
// the type cannot hold: a colour error per channel and a rule for alpha.
TEST_F(FshWriter, EveryTypeRoundTripsThroughTheLibrary) {
  // How alpha must come back: unchanged, 255 for types without it, alone over white, cut to 0 or
  // 255 at 0x60, reduced to its upper four bits, or within 20.
  enum Alpha { kExact, kOpaque, kOnly, kCut, kNibble, kNear };
  struct Case {
    const char* type;
    int palette;
    Content content;
    // The largest difference allowed in a channel; -1 means the colour is not compared. A 5-bit
    // channel drops three bits, so 7 is allowed for 565, and 4444 drops four, so 15.
    int colourError;
    Alpha alpha;
    bool swizzle, packed, indirect;
  };
  const Case cases[] = {
      {"4", 32, Content::Few, 0, kExact, false, false, false},
      {"4", 24, Content::Few, 0, kOpaque, true, false, false},
      {"4", 18, Content::Few, 4, kOpaque, false, true, false},
      {"0x7A", 16, Content::Few, 7, kOpaque, false, false, true},
      {"8", 15, Content::Few, 7, kOpaque, true, true, true},
      {"8", 32, Content::Few, 0, kExact, false, false, false},
      {"32", 0, Content::Alpha, 0, kExact, true, true, false},
      {"1555", 0, Content::Binary, 7, kExact, true, false, false},
      {"565", 0, Content::Smooth, 7, kOpaque, true, false, true},
      {"888", 0, Content::Smooth, 0, kOpaque, false, true, false},
      {"4444", 0, Content::Alpha, 15, kExact, true, false, false},
      {"2101010", 0, Content::Alpha, 0, kExact, true, false, false},
      {"6666", 0, Content::Alpha, 3, kExact, false, false, true},
      {"484", 0, Content::Grey, 17, kOpaque, false, false, false},
      {"0x65", 0, Content::Grey, 0, kExact, true, false, false},
      {"0x64", 0, Content::Alpha, -1, kOnly, true, false, false},
      {"dxt1", 0, Content::GentleBinary, 24, kCut, false, false, false},
      {"dxt3", 0, Content::GentleAlpha, 16, kNibble, false, true, false},
      {"dxt5", 0, Content::GentleAlpha, 16, kNear, false, false, true},
  };
  // Swizzled entries need sides that are powers of two, and the three levels are 16 x 8, 8 x 4 and
  // 4 x 2.
  const int w = 16, h = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.swizzle ? " swizzled" : "") + (c.packed ? " packed" : "") +
                 (c.indirect ? " indirect" : ""));
    std::string list = "entry pic\n image p.png\n type " + std::string(c.type) + "\n levels 3\n";
    if (c.palette) list += " palette " + std::to_string(c.palette) + "\n";
    if (c.swizzle) list += " swizzle\n";
    if (c.packed) list += " packed\n";
    if (c.indirect) list += " indirect\n";
    tools::FshSpec spec;
    std::string error;
    ASSERT_TRUE(tools::parseFshList(list, "list", &spec, &error)) << error;
    Bytes archive;
    ASSERT_TRUE(tools::writeFsh(spec, {pictureOf(c.content, w, h)}, &archive, &error)) << error;
    char why[256];
    ASSERT_TRUE(SHAPE_validateArchive(archive.data(), archive.size(), why, sizeof why)) << why;
    const auto* entry = static_cast<const std::uint8_t*>(SHAPE_getEntry(archive.data(), 0));
    EXPECT_EQ((entry[0] & 0x80) != 0, c.packed);
    EXPECT_EQ((le(entry + 12, 4) & 0x2000) != 0, c.swizzle);
    EXPECT_EQ((le(entry + 12, 4) & 0x1000) != 0, c.indirect);
    // The top four bits count the levels below the full picture, so levels 3 is stored as 2.
    EXPECT_EQ(le(entry + 12, 4) >> 28, 2u);
    ShapePtr back(SHAPE_converttype(entry, 0x7D, 1, 0, -1));
    ASSERT_TRUE(back);
    // The conversion must carry the smaller levels along, not just the first.
    EXPECT_EQ(le(static_cast<std::uint8_t*>(back.get()) + 12, 4) >> 28, 2u);
    // The worst difference is gathered over the picture and checked once, so a bad type gives one
    // figure instead of a failure per channel.
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint32_t want = colourAt(c.content, x, y), got = SHAPE_getPixel(back.get(), x, y, 0);
        const std::uint32_t wa = want >> 24, ga = got >> 24;
        switch (c.alpha) {
          case kExact: EXPECT_EQ(ga, wa); break;
          case kOpaque: EXPECT_EQ(ga, 255u); break;
          case kOnly: EXPECT_EQ(got, wa << 24 | 0xFFFFFFu); break;
          case kCut: EXPECT_EQ(ga, wa < 0x60 ? 0u : 255u); break;
          // A four-bit alpha is spread back by 17: 170 becomes 10, then 170 again.
          case kNibble: EXPECT_EQ(ga, (wa >> 4) * 17); break;
          case kNear: EXPECT_LE(std::abs(int(ga) - int(wa)), 20); break;
        }
        // A pixel that dxt1 cuts to clear has no colour of its own to compare.
        if (c.colourError < 0 || (c.alpha == kCut && wa < 0x60)) continue;
        for (int s = 0; s < 24; s += 8) {
          const int d = std::abs(int((got >> s) & 255) - int((want >> s) & 255));
          if (d > worst) worst = d;
        }
      }
    EXPECT_LE(worst, c.colourError < 0 ? 0 : c.colourError);
  }
}

// Attaches palette, free data, metal bin text, name and records to one entry and finds them again
// with the library; the second entry takes the defaults and has no attachments.
TEST_F(FshWriter, AttachmentsAndArchiveLayout) {
  const std::string list =
      "# a test archive\n"
      "directory ABCD\n"
      "first 64\n"
      "entry one\n"
      "    image a.png\n"
      "    type 8\n"
      "    palette 24\n"
      "    free 12\n"
      "    metal 64 a shared text\n"
      "    name the first one\n"
      "    record 1 0x22\n"
      "    record 0xFFFFFFFF 4\n"
      "entry 2\n"
      "    image b.png\n";
  tools::FshSpec spec;
  std::string error;
  ASSERT_TRUE(tools::parseFshList(list, "list", &spec, &error)) << error;
  Bytes a;
  // The pictures stand in the order of the list's entries.
  ASSERT_TRUE(tools::writeFsh(spec, {pictureOf(Content::Few, 5, 3), pictureOf(Content::Smooth, 2, 2)}, &a, &error))
      << error;
  EXPECT_EQ(std::memcmp(a.data(), "SHPI", 4), 0);
  EXPECT_EQ(le(a.data() + 4, 4), a.size());
  EXPECT_EQ(std::memcmp(a.data() + 12, "ABCD", 4), 0);
  // Directory entries of 8 bytes follow the 16-byte header, with the offset in their second word:
  // at 20 for the first entry and 28 for the second.
  EXPECT_EQ(le(a.data() + 20, 4), 64u);
  EXPECT_EQ(le(a.data() + 28, 4) % 16, 0u);
  const void* one = SHAPE_findEntry(a.data(), "one");
  ASSERT_EQ(one, a.data() + 64);
  EXPECT_EQ(static_cast<const std::uint8_t*>(SHAPE_findPalette(one))[0], 0x24);
  const auto* free = static_cast<const std::uint8_t*>(SHAPE_findFreeData(one));
  ASSERT_TRUE(free);
  // The word before the data holds its size.
  EXPECT_EQ(le(free - 4, 4), 12u);
  EXPECT_STREQ(static_cast<const char*>(SHAPE_findMetalBin(one)), "a shared text");
  EXPECT_STREQ(SHAPE_getName(one), "the first one");
  const auto* records = static_cast<const std::uint8_t*>(SHAPE_findRecordList(one));
  ASSERT_TRUE(records);
  EXPECT_EQ(le(records - 4, 4), 2u);
  // A record is 8 bytes, a number and its value: 0x22 belongs to record 1, and the next record
  // starts at 8.
  EXPECT_EQ(le(records + 4, 4), 0x22u);
  EXPECT_EQ(le(records + 8, 4), 0xFFFFFFFFu);
  // Every block starts on 16 bytes from the entry.
  for (const void* b = one; b; b = SHAPE_nextBlock(b))
    EXPECT_EQ((static_cast<const std::uint8_t*>(b) - static_cast<const std::uint8_t*>(one)) % 16, 0);
  const void* two = SHAPE_findEntry(a.data(), "2");
  ASSERT_TRUE(two);
  EXPECT_EQ(static_cast<const std::uint8_t*>(two)[0], 0x7D);
  EXPECT_EQ(SHAPE_nextBlock(two), nullptr);
}

// The texture-page attachments: the layout text in an 'o' block, the place on
// the page in the position fields, named rectangles as three records each.
TEST_F(FshWriter, PageLayoutPositionAndSubShapes) {
  const std::string list =
      "entry pg\n"
      "    image a.png\n"
      "    layout TXLY,kit0,0,1,256,128,0x1F,0\n"
      "    position 64 32\n"
      "    subshape left 1 2 3 4\n";
  tools::FshSpec spec;
  std::string error;
  ASSERT_TRUE(tools::parseFshList(list, "list", &spec, &error)) << error;
  Bytes a;
  ASSERT_TRUE(tools::writeFsh(spec, {pictureOf(Content::Smooth, 8, 8)}, &a, &error)) << error;
  ASSERT_TRUE(SHAPE_validateArchive(a.data(), a.size()));
  const auto* entry = static_cast<const std::uint8_t*>(SHAPE_findEntry(a.data(), "pg"));
  ASSERT_TRUE(entry);
  // The position fields are 12 bits wide and share their words with flags and the level count, so
  // the mask is needed; the width is also why 4096 is refused in a list.
  EXPECT_EQ(le(entry + 12, 2) & 0xFFFu, 64u);
  EXPECT_EQ(le(entry + 14, 2) & 0xFFFu, 32u);
  const auto* text = static_cast<const char*>(SHAPE_findFreeData(entry));
  ASSERT_TRUE(text);
  EXPECT_STREQ(text, "TXLY,kit0,0,1,256,128,0x1F,0");
  const auto* records = static_cast<const std::uint8_t*>(SHAPE_findRecordList(entry));
  ASSERT_TRUE(records);
  // One rectangle takes three 8-byte records, 24 bytes: 8 for the name, then four words, here 1 to
  // 4.
  EXPECT_EQ(le(records - 4, 4), 3u);
  EXPECT_EQ(std::memcmp(records, "left", 4), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(le(records + 8 + 4 * i, 4), static_cast<std::uint32_t>(i + 1));
}

// Faults the parser can see without opening a picture. A line number counts from 1; an entry
// without an image is reported at the line of its entry statement, since the lack is known only
// when the entry ends. The expected texts are fragments, so a message may say more.
TEST_F(FshWriter, ListFaultsNameTheirLine) {
  struct Case {
    const char* list;
    const char* expect;
  };
  const Case cases[] = {
      {"image a.png\n", "list:1: 'image' needs an entry line"},
      {"entry toolong\n", "list:1: expected: entry"},
      {"entry a\n image a.png\nentry a\n", "list:3: entry listed twice"},
      {"entry a\n image ../a.png\n", "list:2: expected: image"},
      {"entry a\n image /tmp/a.png\n", "list:2: expected: image"},
      {"entry a\n type 17\n", "list:2: unknown pixel type 17"},
      {"entry a\n type 0x01\n", "list:2: unknown pixel type"},
      {"entry a\n levels 17\n", "list:2: expected: levels"},
      {"entry a\n palette 12\n", "list:2: expected: palette"},
      {"entry a\n swizzle now\n", "list:2: 'swizzle' takes no value"},
      {"entry a\n metal 4 too long a text\n", "list:2: the metal bin text is longer"},
      {"entry a\n metal 0\n", "list:2: expected: metal"},
      {"entry a\n record 1\n", "list:2: expected: record"},
      {"entry a\n colour red\n", "list:2: unknown statement 'colour'"},
      {"entry a\n layout TXLX,abcd\n", "list:2: expected: layout"},
      {"entry a\n position 4096 0\n", "list:2: expected: position"},
      {"entry a\n subshape toolong 0 0 1 1\n", "list:2: expected: subshape"},
      {"entry a\n subshape ab 0 0 1\n", "list:2: expected: subshape"},
      {"directory TOOLONG\n", "list:1: expected: directory"},
      {"first 8\n", "list:1: expected: first"},
      {"entry a\n type 8\n", "list:1: entry a has no image"},
  };
  for (const Case& c : cases) {
    tools::FshSpec spec;
    std::string error;
    EXPECT_FALSE(tools::parseFshList(c.list, "list", &spec, &error)) << c.list;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.list << ": " << error;
  }
}

// These lists parse without error, and the fault lies in the picture or in how the type, options
// and picture fit together, so writeFsh reports it under the entry's name instead of a line.
TEST_F(FshWriter, PicturesThatCannotBeWritten) {
  struct Case {
    const char* list;
    tools::RgbaImage image;
    const char* expect;
  };
  const Case cases[] = {
      {"entry a\n image a.png\n type 4\n", pictureOf(Content::Smooth, 8, 8), "more than 16 colours"},
      {"entry a\n image a.png\n type 888\n swizzle\n", pictureOf(Content::Smooth, 8, 8), "not swizzled"},
      {"entry a\n image a.png\n type dxt1\n swizzle\n", pictureOf(Content::Smooth, 8, 8), "DXT blocks are not swizzled"},
      {"entry a\n image a.png\n swizzle\n", pictureOf(Content::Smooth, 6, 8), "powers of two"},
      {"entry a\n image a.png\n levels 4\n", pictureOf(Content::Smooth, 8, 4), "4 levels are more than"},
      {"entry a\n image a.png\n", tools::RgbaImage{}, "a picture of 0 x 0"},
  };
  for (const Case& c : cases) {
    tools::FshSpec spec;
    std::string error;
    ASSERT_TRUE(tools::parseFshList(c.list, "list", &spec, &error)) << error;
    Bytes out;
    EXPECT_FALSE(tools::writeFsh(spec, {c.image}, &out, &error)) << c.list;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.list << ": " << error;
    EXPECT_NE(error.find("entry a: "), std::string::npos) << error;
  }
  // The first entry cannot lie inside the directory.
  tools::FshSpec spec;
  std::string error;
  // One entry makes the directory end at 16 + 8 = 24, so a first entry at 16 would overlap it.
  ASSERT_TRUE(tools::parseFshList("first 16\nentry a\n image a.png\n", "list", &spec, &error)) << error;
  Bytes out;
  EXPECT_FALSE(tools::writeFsh(spec, {pictureOf(Content::Smooth, 2, 2)}, &out, &error));
  EXPECT_NE(error.find("inside the directory"), std::string::npos) << error;
}

// Picture paths are taken from the folder of the list file: pics/a.png is found in gfx/pics.
TEST_F(FshWriter, BuildReadsTheListAndItsPictures) {
  std::string error;
  ASSERT_TRUE(tools::writePng((dir_ / "gfx/pics/a.png").string(), pictureOf(Content::Few, 4, 4), &error)) << error;
  writeAll(dir_ / "gfx/list.txt", text("entry a\n image pics/a.png\n type 8\n"));
  Bytes out;
  ASSERT_TRUE(tools::buildFsh((dir_ / "gfx/list.txt").string(), &out, &error)) << error;
  EXPECT_TRUE(SHAPE_validateArchive(out.data(), out.size()));
  writeAll(dir_ / "gfx/list.txt", text("entry a\n image missing.png\n"));
  EXPECT_FALSE(tools::buildFsh((dir_ / "gfx/list.txt").string(), &out, &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
  // The 4 x 4 picture has ten colours, which type 4 can hold, so the level count is the fault that
  // shows.
  writeAll(dir_ / "gfx/list.txt", text("entry a\n image pics/a.png\n type 4\n levels 5\n"));
  EXPECT_FALSE(tools::buildFsh((dir_ / "gfx/list.txt").string(), &out, &error));
  EXPECT_NE(error.find("list.txt: entry a: 5 levels"), std::string::npos) << error;
}

}  // namespace
