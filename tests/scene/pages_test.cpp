// Texture pages built from shape archives that the data writer makes: the
// layout text, pages of modes 0, 1 and 2, sharing and reloading, the
// conversions and their cache, the pool's placement and compaction, mip
// reduction per type, and archives and layouts that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/shape.h"
#include "platform/memory.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"
#include "scene/modules/rmda.h"
#include "tools/fsh_writer.h"
#include "tools/team_logos.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Shape {
  Shape(std::string n, std::string l, int w = 64, int h = 64, int px = 0, int py = 0, std::uint32_t colour = 0xFF808080u,
        std::string t = "8888", std::vector<std::string> subs = {})
      : name(std::move(n)), layout(std::move(l)), width(w), height(h), x(px), y(py), argb(colour), type(std::move(t)),
        subshapes(std::move(subs)) {}
  std::string name;
  std::string layout;
  int width, height;
  int x, y;
  std::uint32_t argb;
  std::string type;
  std::vector<std::string> subshapes;  // "NAME X Y W H"
};

// One archive of the shapes, through the data writer's list language.
Bytes archive(const std::vector<Shape>& shapes) {
  std::string list;
  std::vector<tools::RgbaImage> images;
  for (const Shape& s : shapes) {
    list += "entry " + s.name + "\n  image x.png\n  type " + s.type + "\n";
    if (!s.layout.empty()) list += "  layout " + s.layout + "\n";
    list += "  position " + std::to_string(s.x) + " " + std::to_string(s.y) + "\n  metal 64\n";
    for (const std::string& sub : s.subshapes) list += "  subshape " + sub + "\n";
    tools::RgbaImage image;
    image.resize(s.width, s.height);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        std::uint8_t* p = image.at(x, y);
        p[0] = static_cast<std::uint8_t>(s.argb >> 16);
        p[1] = static_cast<std::uint8_t>(s.argb >> 8);
        p[2] = static_cast<std::uint8_t>(s.argb);
        p[3] = static_cast<std::uint8_t>(s.argb >> 24);
      }
    images.push_back(image);
  }
  tools::FshSpec spec;
  std::string error;
  EXPECT_TRUE(tools::parseFshList(list, "test", &spec, &error)) << error;
  Bytes out;
  EXPECT_TRUE(tools::writeFsh(spec, images, &out, &error)) << error;
  return out;
}

// Archives live in the platform heap, as loaded files do.
class Pages : public testing::Test {
 protected:
  void SetUp() override {
    heapOwned_ = MEM_initDefault() != 0;
    ASSERT_TRUE(SGRTEX_createPool(1));
    SGRTEX_setDecodeDxt(1);
    SGRTEX_setHalfSize(0);
    SGRTEX_setNo32Bit(0);
    SGR_clearTextLog();
  }
  void TearDown() override {
    SGRTEX_freePool();
    for (void* b : blocks_) MEM_free(b);
    SGRTEX_setNo32Bit(0);
    SGRTEX_setHalfSize(0);
    if (heapOwned_) MEM_teardown();
  }
  SgrShapeFile load(const Bytes& bytes) {
    void* b = MEM_alloc("test archive", static_cast<std::int32_t>(bytes.size()), 0);
    std::memcpy(b, bytes.data(), bytes.size());
    blocks_.push_back(b);
    return {b, bytes.size()};
  }
  SgrPageSet* pages(const char* name, const std::vector<Shape>& shapes) {
    const SgrShapeFile file = load(archive(shapes));
    return SGRTEX_createPages(name, 1, &file);
  }
  static bool logged(const std::string& text) {
    for (int i = 0; i < SGR_logLineCount(); ++i)
      if (std::string(SGR_logLine(i)).find(text) != std::string::npos) return true;
    return false;
  }
  static std::uint32_t id(const char* s) { return SGRTEX_packId(s); }
  static std::uint32_t pixel(const SgrPage* p, int x, int y, int level = 0) { return SHAPE_getPixel(p->shape, x, y, level); }

  std::vector<void*> blocks_;
  bool heapOwned_ = false;
};

TEST(Layout, TheTextReadsItsFieldsAndRefusesWhatIsNotOne) {
  SgrLayout l{};
  const char good[] = "TXLY,kit0,0,1,256,128,0x1F,0";
  ASSERT_TRUE(SGRTEX_parseLayout(good, sizeof good, &l));
  EXPECT_EQ(l.pageId, SGRTEX_packId("kit0"));
  EXPECT_EQ(l.pageId >> 24, static_cast<std::uint32_t>('k'));
  EXPECT_EQ(l.width, 256);
  EXPECT_EQ(l.height, 128);
  EXPECT_EQ(l.key, 0x1Fu);
  EXPECT_EQ(l.mips, 1);
  struct Mode {
    const char* text;
    int copy, build;
  } modes[] = {{"TXLY,abcd,0,0,8,8,5,0", 0, 1}, {"TXLY,abcd,1,0,8,8,5,0", 1, 1}, {"TXLY,abcd,2,7,8,8,5", 1, 0}};
  for (const Mode& m : modes) {
    ASSERT_TRUE(SGRTEX_parseLayout(m.text, std::strlen(m.text), &l)) << m.text;
    EXPECT_EQ(l.copy, m.copy);
    EXPECT_EQ(l.build, m.build);
  }
  for (const char* bad : {"", "TXLX,abcd,0,0,8,8,5,0", "TXLY,abc,0,0,8,8,5,0", "TXLY,abcde,0,0,8,8,5,0",
                          "TXLY,abcd,3,0,8,8,5,0", "TXLY,abcd,0,0,8a,8,5,0", "TXLY,abcd,0,0,0,8,5,0",
                          "TXLY,abcd,0,0,8,5000,5,0", "TXLY,abcd,0,0,8,8", "TXLY,abcd,0,0,8,8,0x,0",
                          "TXLY,abcd,0,0,8,8,99999999999,0", "TXLY,abcd,-1,0,8,8,5,0"})
    EXPECT_FALSE(SGRTEX_parseLayout(bad, std::strlen(bad), &l)) << bad;
  // The length given bounds the text: a cut layout is no layout.
  EXPECT_FALSE(SGRTEX_parseLayout(good, 12, &l));
}

// Two 64 x 64 shapes naming one page of 256 x 256 with mips, at (0, 0) and
// (64, 0): one page, both side by side, 8 reduced levels, in the pool on a
// 128-byte boundary.
TEST_F(Pages, ModeZeroPlacesShapesOnOnePageWithMipLevels) {
  SgrPageSet* set = pages("Stadium", {{"aaaa", "TXLY,pgA0,0,1,256,256,1,0", 64, 64, 0, 0, 0xFFFF0000u},
                                      {"bbbb", "TXLY,pgA0,0,1,256,256,2,0", 64, 64, 64, 0, 0xFF0000FFu}});
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->name, "Sta");
  ASSERT_EQ(set->count, 1);
  SgrPage* page = SGRTEX_getTexture(set, id("pgA0"));
  ASSERT_NE(page, nullptr);
  std::int32_t w = 0, h = 0;
  SGRTEX_getShapeSize(page, &w, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  EXPECT_EQ(page->entryCount, 2);
  EXPECT_EQ(page->entries[0].name, id("bbbb"));  // sorted by name, descending
  EXPECT_EQ(pixel(page, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(pixel(page, 100, 10), 0xFF0000FFu);
  EXPECT_EQ(pixel(page, 200, 10), 0u);
  EXPECT_EQ(static_cast<std::uint8_t*>(page->shape)[15] >> 4, 8);
  // Level 1 halves: the red block is 32 wide, the blue one follows; level 8 is 1 x 1.
  EXPECT_EQ(pixel(page, 10, 10, 1), 0xFFFF0000u);
  EXPECT_EQ(pixel(page, 40, 10, 1), 0xFF0000FFu);
  EXPECT_NE(SHAPE_getPixelAddress(page->shape, 0, 0, 8), nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(SHAPE_pixelData(page->shape)) % 128u, 0u);
  EXPECT_GT(SGRTEX_poolUsed(), 256u * 256u * 4u);
}

TEST_F(Pages, ModeOneCopiesIntoThePoolAndModeTwoIsTheShapeItself) {
  const SgrShapeFile file = load(archive({{"copy", "TXLY,cpy1,1,0,8,8,0,0", 16, 16, 0, 0, 0xFF00FF00u},
                                         {"self", "TXLY,own2,2,0,8,8,0,0", 16, 16, 0, 0, 0xFF112233u}}));
  SgrPageSet* set = SGRTEX_createPages("Kit", 1, &file);
  ASSERT_EQ(set->count, 2);
  SgrPage* copy = SGRTEX_getTexture(set, id("cpy1"));
  SgrPage* self = SGRTEX_getTexture(set, id("own2"));
  ASSERT_TRUE(copy && self);
  EXPECT_TRUE(copy->inPool);
  EXPECT_EQ(pixel(copy, 3, 3), 0xFF00FF00u);
  EXPECT_FALSE(self->inPool);
  EXPECT_EQ(self->shape, SHAPE_getEntry(file.data, 1));
  const std::size_t used = SGRTEX_poolUsed();
  EXPECT_GT(used, 0u);
  EXPECT_LT(used, 16u * 16u * 4u + 300u);  // the copy alone
}

// Two sets of the same entries share a page; reloading one with a changed
// shape gives it a new page and leaves the other set's page as it was.
TEST_F(Pages, IdenticalPagesAreSharedAndAReloadLeavesTheOtherSetIntact) {
  const std::vector<Shape> shapes = {{"ball", "TXLY,pgB0,0,0,64,64,7,0", 32, 32, 0, 0, 0xFFFFFFFFu}};
  SgrPageSet* a = pages("One", shapes);
  SgrPageSet* b = pages("Two", shapes);
  SgrPage* page = SGRTEX_getTexture(a, id("pgB0"));
  ASSERT_EQ(page, SGRTEX_getTexture(b, id("pgB0")));
  EXPECT_EQ(page->useCount, 2);
  const SgrShapeFile changed = load(archive({{"ball", "TXLY,pgB0,0,0,64,64,8,0", 32, 32, 0, 0, 0xFF000000u}}));
  SGRTEX_reloadPages(b, 1, &changed);
  SgrPage* reloaded = SGRTEX_getTexture(b, id("pgB0"));
  ASSERT_NE(reloaded, page);
  EXPECT_EQ(page->useCount, 1);
  EXPECT_EQ(SGRTEX_getTexture(a, id("pgB0")), page);
  EXPECT_EQ(pixel(page, 5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(reloaded, 5, 5), 0xFF000000u);
  // Reloading with the same shapes keeps the page.
  SGRTEX_reloadPages(b, 1, &changed);
  EXPECT_EQ(SGRTEX_getTexture(b, id("pgB0")), reloaded);
  EXPECT_EQ(reloaded->useCount, 1);
}

// Freeing a page in the middle of the pool moves the later pages down;
// their pictures and alignment survive.
TEST_F(Pages, FreeingAPageCompactsThePool) {
  SgrPageSet* set = pages("Cmp", {{"aaaa", "TXLY,pg01,1,0,8,8,0,0", 40, 8, 0, 0, 0xFF0000FFu},
                                  {"bbbb", "TXLY,pg02,1,0,8,8,0,0", 24, 24, 0, 0, 0xFF00FF00u},
                                  {"cccc", "TXLY,pg03,1,0,8,8,0,0", 16, 16, 0, 0, 0xFFFF0000u}});
  ASSERT_EQ(set->count, 3);
  SgrPage* last = SGRTEX_getTexture(set, id("pg03"));
  void* before = last->shape;
  const std::size_t used = SGRTEX_poolUsed();
  SGRTEX_releasePage(SGRTEX_getTexture(set, id("pg01")));
  EXPECT_LT(last->shape, before);
  EXPECT_LT(SGRTEX_poolUsed(), used);
  EXPECT_EQ(pixel(last, 7, 7), 0xFFFF0000u);
  EXPECT_EQ(pixel(SGRTEX_getTexture(set, id("pg02")), 20, 20), 0xFF00FF00u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(SHAPE_pixelData(last->shape)) % 128u, 0u);
  EXPECT_EQ(SGRTEX_pagesInUse(), 2);
}

// DXT1 shapes are decoded to 16-bit 1555 once, and a reload takes the cached
// conversion; 32-bit shapes become 4444 where the device has no 32-bit format;
// copied pages are halved when asked.
TEST_F(Pages, ConversionsAreMadeOnceAndHalfSizeHalvesCopies) {
  const SgrShapeFile packed = load(archive({Shape{"grss", "TXLY,grs0,2,0,8,8,9,0", 16, 16, 0, 0, 0xFF20A040u, "dxt1"}}));
  SgrPageSet* set = SGRTEX_createPages("Grs", 1, &packed);
  SgrPage* page = SGRTEX_getTexture(set, id("grs0"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(*static_cast<std::uint8_t*>(page->shape), SHAPE_ARGB1555);
  EXPECT_EQ(SGRTEX_conversionsCached(), 1);
  SGRTEX_reloadPages(set, 1, &packed);
  EXPECT_EQ(SGRTEX_conversionsCached(), 1);

  SGRTEX_setNo32Bit(1);
  SgrPageSet* deep = pages("Dep", {{"deep", "TXLY,dp00,0,0,32,32,3,0", 32, 32, 0, 0, 0xFFFFFFFFu}});
  EXPECT_EQ(*static_cast<std::uint8_t*>(SGRTEX_getTexture(deep, id("dp00"))->shape), SHAPE_ARGB4444);
  SGRTEX_setNo32Bit(0);

  SGRTEX_setHalfSize(1);
  SgrPageSet* half = pages("Hlf", {{"half", "TXLY,hf00,1,0,8,8,3,0", 32, 16, 0, 0, 0xFFFFFFFFu},
                                   {"thin", "TXLY,hf01,1,0,8,8,3,0", 1, 4, 0, 0, 0xFFFFFFFFu}});
  std::int32_t w = 0, h = 0;
  SGRTEX_getShapeSize(SGRTEX_getTexture(half, id("hf00")), &w, &h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  SGRTEX_getShapeSize(SGRTEX_getTexture(half, id("hf01")), &w, &h);
  EXPECT_EQ(w, 1);  // a side of 1 stays 1
  EXPECT_EQ(h, 2);
}

// Every figure builds its own set of the same kit file: with half size on,
// each of the file's shapes is halved once, every set gets its pages (the
// cache never runs out), and a DXT1 shape decoded from the cache is still
// halved. A file loaded where another lay is not taken for it.
TEST_F(Pages, HalvedCopiesAreMadeOncePerShapeHoweverManySetsAreBuilt) {
  SGRTEX_setHalfSize(1);
  const SgrShapeFile kit = load(archive({{"tp00", "TXLY,tp00,2,1,64,64,1,0", 64, 64, 0, 0, 0xFFFFFFFFu, "1555"},
                                        {"crwd", "TXLY,crwd,2,1,32,32,1,0", 32, 32, 0, 0, 0xFF808080u, "1555"},
                                        {"strk", "TXLY,strk,2,0,16,16,1,0", 16, 16, 0, 0, 0xFF20A040u, "dxt1"}}));
  for (int figure = 0; figure < 40; ++figure) {
    SgrPageSet* set = SGRTEX_createPages("kit", 1, &kit);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 3) << "figure " << figure;
    for (const auto& [name, side] : {std::pair{"tp00", 32}, std::pair{"crwd", 16}, std::pair{"strk", 8}}) {
      std::int32_t w = 0, h = 0;
      SGRTEX_getShapeSize(SGRTEX_getTexture(set, id(name)), &w, &h);
      EXPECT_EQ(w, side) << name << " figure " << figure;
      EXPECT_EQ(h, side) << name << " figure " << figure;
    }
  }
  EXPECT_EQ(SGRTEX_conversionsCached(), 4);  // three halvings and one decoding
  EXPECT_FALSE(logged("no room"));

  // A shape of key 0 is known by its place and bytes: another picture loaded
  // in the same memory is halved anew.
  const Bytes white = archive({{"tp00", "TXLY,tp01,2,1,64,64,0,0", 64, 64, 0, 0, 0xFFFFFFFFu, "1555"}});
  const Bytes black = archive({{"tp00", "TXLY,tp01,2,1,64,64,0,0", 64, 64, 0, 0, 0xFF000000u, "1555"}});
  const SgrShapeFile file = load(white);
  const std::uint32_t whitePixel = pixel(SGRTEX_getTexture(SGRTEX_createPages("kt0", 1, &file), id("tp01")), 5, 5);
  std::memcpy(const_cast<void*>(file.data), black.data(), black.size());
  const std::uint32_t blackPixel = pixel(SGRTEX_getTexture(SGRTEX_createPages("kt1", 1, &file), id("tp01")), 5, 5);
  EXPECT_EQ(whitePixel, 0xFFFFu);
  EXPECT_EQ(blackPixel, 0x8000u);
}

// The teams' logo files, as the scene loads them: a file named by a scene
// variable goes back to the loader once its set is built, and the next file
// may take its memory. Each side's page keeps its own team's picture, and
// the same team in two sets shares one page.
TEST_F(Pages, LogoPagesKeepTheirTeamAfterTheFileIsGone) {
  tools::TeamLogoStyle style;
  std::string error;
  ASSERT_TRUE(tools::parseTeamLogoStyle("size 64\nface /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf\n"
                                        "letters 22\nrim 4\nlanguage eng\ngeneric 9098A8 3A4250\n",
                                        "logos", &style, &error))
      << error;
  const tools::TeamEmblem home{4, "", {200, 16, 32}, {255, 255, 255}}, away{6, "", {16, 40, 200}, {255, 255, 255}};
  Bytes homeFile, awayFile;
  ASSERT_TRUE(tools::writeTeamLogoFile(style, home, &homeFile, &error)) << error;
  ASSERT_TRUE(tools::writeTeamLogoFile(style, away, &awayFile, &error)) << error;
  ASSERT_EQ(homeFile.size(), awayFile.size());
  // One buffer, as the loader hands the memory of a released file on.
  const SgrShapeFile file = load(homeFile);
  SgrPageSet* homeSet = SGRTEX_createPages("tlh", 1, &file);
  std::memcpy(const_cast<void*>(file.data), awayFile.data(), awayFile.size());
  SgrPageSet* awaySet = SGRTEX_createPages("tla", 1, &file);
  std::memset(const_cast<void*>(file.data), 0, awayFile.size());
  ASSERT_EQ(homeSet->count, 1);
  ASSERT_EQ(awaySet->count, 1);
  ASSERT_NE(homeSet->pages[0], awaySet->pages[0]);
  // The field's colour in the middle left of the disc (A, R, G, B).
  EXPECT_EQ(pixel(homeSet->pages[0], 16, 20), 0xFFC81020u);
  EXPECT_EQ(pixel(awaySet->pages[0], 16, 20), 0xFF1028C8u);
  const SgrShapeFile again = load(homeFile);
  SgrPageSet* replay = SGRTEX_createPages("tlr", 1, &again);
  EXPECT_EQ(replay->pages[0], homeSet->pages[0]);
}

// What comes from the files is checked: a shape outside its page, a broken
// archive and a set beyond 64 pages are reported and left out.
TEST_F(Pages, BadPlacementsArchivesAndTooManyPagesAreLeftOut) {
  SgrPageSet* set = pages("Bad", {{"inne", "TXLY,pgC0,0,0,64,64,1,0", 32, 32, 0, 0, 0xFFFFFFFFu},
                                  {"outs", "TXLY,pgC0,0,0,64,64,2,0", 32, 32, 48, 0, 0xFFFFFFFFu}});
  ASSERT_EQ(set->count, 1);
  EXPECT_EQ(set->pages[0]->entryCount, 1);
  EXPECT_TRUE(logged("lies outside page 'pgC0'"));

  Bytes bytes = archive({{"cut1", "TXLY,pgD0,1,0,8,8,1,0", 8, 8}});
  bytes.resize(bytes.size() - 20);
  const SgrShapeFile cut = load(bytes);
  SgrPageSet* none = SGRTEX_createPages("Cut", 1, &cut);
  EXPECT_EQ(none->count, 0);
  EXPECT_TRUE(logged("ERROR: no texture pages created in 'Cut'"));

  std::vector<Shape> many;
  for (int i = 0; i < 65; ++i) {
    char pid[8];
    std::snprintf(pid, sizeof pid, "m%03d", i % 1000);
    many.push_back({std::string("s") + (pid + 1), std::string("TXLY,") + pid + ",2,0,8,8,1,0", 4, 4});
  }
  SgrPageSet* full = pages("Ful", many);
  EXPECT_EQ(full->count, 64);
  EXPECT_TRUE(logged("page 'm064' is left out"));
}

TEST_F(Pages, AMissingPageOrSubShapeIsReportedByName) {
  SgrPageSet* set = pages("Sub", {{"flag", "TXLY,flg0,2,0,8,8,1,0", 32, 32, 0, 0, 0xFFFFFFFFu, "8888",
                                   {"cfl1 0 0 16 32", "cfl2 16 0 16 32"}}});
  EXPECT_EQ(SGRTEX_getTexture(set, id("none")), nullptr);
  EXPECT_TRUE(logged("couldn't SGRTEX_getTexture on 'none'"));
  std::int32_t x = -1, y = -1, w = -1, h = -1;
  SgrPage* page = SGRTEX_getTexture(set, id("flg0"));
  ASSERT_TRUE(SGRTEX_findSubShape(page, "cfl2", &x, &y, &w, &h));
  EXPECT_EQ(x, 16);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 32);
  x = -1;
  EXPECT_FALSE(SGRTEX_findSubShape(page, "cfl9", &x, &y, &w, &h));
  EXPECT_EQ(x, -1);
  EXPECT_TRUE(logged("warning: couldn't find shape 'cfl9' in texture 'flg0'"));
}

// A sub-shape's rectangle in the page's texture coordinates.
TEST_F(Pages, SubShapeUVsAreTheRectangleOverThePageSize) {
  SgrPageSet* set = pages("Sub", {{"flag", "TXLY,flg0,2,0,8,8,1,0", 32, 32, 0, 0, 0xFFFFFFFFu, "8888",
                                   {"cfl1 0 0 16 32", "cfl2 16 8 8 16"}}});
  SgrPage* page = SGRTEX_getTexture(set, id("flg0"));
  float uv[4] = {-1, -1, -1, -1};
  ASSERT_TRUE(SGRTEX_getSubShapeUV(page, id("cfl2"), uv));
  EXPECT_EQ(uv[0], 0.5f);   // left u
  EXPECT_EQ(uv[1], 0.75f);  // right u
  EXPECT_EQ(uv[2], 0.25f);  // top v
  EXPECT_EQ(uv[3], 0.75f);  // bottom v
  uv[0] = -1;
  EXPECT_FALSE(SGRTEX_getSubShapeUV(page, id("cfl9"), uv));
  EXPECT_FALSE(SGRTEX_getSubShapeUV(nullptr, id("cfl2"), uv));
  EXPECT_EQ(uv[0], -1.0f);
}

// One 2 x 2 block per type, reduced to one texel.
TEST(MipLevels, EachTypeReducesByItsRule) {
  struct Case {
    std::uint8_t type;
    std::vector<std::uint8_t> block;  // four texels, row by row
    std::vector<std::uint8_t> want;
  } cases[] = {
      {SHAPE_ARGB8888, {0, 0, 0, 255, 4, 8, 12, 255, 8, 16, 24, 0, 0, 0, 0, 0}, {3, 6, 9, 128}},
      {SHAPE_A8, {0, 100, 200, 100}, {100}},
      {SHAPE_ARGB4444, {0x00, 0xF0, 0x44, 0xF4, 0x88, 0x08, 0x00, 0x00}, {0x33, 0x83}},
      {SHAPE_RGB565, {0x1F, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x10, 0x00}},
      // Alpha bits 1, 1, 1, 0: set; 1, 0, 0, 0 would clear it.
      {SHAPE_ARGB1555, {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00}, {0x00, 0x80}},
      {SHAPE_P8, {7, 9, 11, 13}, {7}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.want.size(), 0xEE);
    ASSERT_TRUE(SGRTEX_reduceLevel(c.type, c.block.data(), 2, 2, out.data())) << int(c.type);
    EXPECT_EQ(out, c.want) << int(c.type);
  }
  // 4-bit: a row of four indices (two bytes) and a second row; first index low.
  const std::uint8_t p4[4] = {0x31, 0x00, 0x53, 0x00};  // indices 1 3 0 0 / 3 5 0 0
  std::uint8_t out4[1] = {0};
  ASSERT_TRUE(SGRTEX_reduceLevel(SHAPE_P4, p4, 4, 2, out4));
  EXPECT_EQ(out4[0], 0x03);  // (1+3+3+5)/4 = 3, then (0+0+0+0) = 0
  // A side of one keeps one texel: 1 x 4 becomes 1 x 2.
  const std::uint8_t column[4] = {10, 20, 30, 50};
  std::uint8_t half[2] = {};
  ASSERT_TRUE(SGRTEX_reduceLevel(SHAPE_A8, column, 1, 4, half));
  EXPECT_EQ(half[0], 15);
  EXPECT_EQ(half[1], 40);
  EXPECT_FALSE(SGRTEX_reduceLevel(SHAPE_DXT1, column, 1, 4, half));
}

}  // namespace
