// The player figures' module: the generic-kit recolouring of 1:5:5:5 pixels
// and compressed blocks, the kit text's characters, the mud that contacts
// leave and the pose policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "match/foulreport.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/crtrand.h"
#include "platform/memory.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/modules/rmconfig.h"
#include "scene/modules/rmplayer.h"
#include "scene/modules/shadow.h"
#include "anim/vexlanim.h"
#include "port/addr32.h"
#include "scene/core/rendermethods.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgr_text.h"
#include "scene/core/sgr_textlog.h"
#include "scene/setup/wv_kits.h"
#include "tools/anim_writer.h"
#include "tools/skeleton_writer.h"

namespace {

std::uint32_t scaled(std::uint32_t colour, int lightness) {
  const auto ch = [&](int s) { return ((colour >> s) & 0xFFu) * static_cast<std::uint32_t>(lightness) / 255u; };
  return ch(16) << 16 | ch(8) << 8 | ch(0);
}

TEST(KitRecolour, AreasFollowTheirHue) {
  const KitColours kit{{0xFF80C0FFu, 0xFF20A040u, 0xFFF0E010u}};
  const struct {
    std::uint32_t in, out;
  } kCases[] = {
      {0xFFFFFF, scaled(kit.colour[0], 255)},  // white: colour 1 at full lightness
      {0x808080, scaled(kit.colour[0], 128)},  // grey
      {0x8C7878, scaled(kit.colour[0], 130)},  // dull (difference 20)
      {0xC80000, scaled(kit.colour[1], 100)},  // red
      {0xC86400, scaled(kit.colour[1], 100)},  // orange (hue 30) counts as red
      {0x0000C8, scaled(kit.colour[2], 100)},  // blue
      {0x00C8C8, scaled(kit.colour[2], 100)},  // cyan (hue 180)
      {0x00C800, 0x00C800},                    // green stays
      {0x800080, 0x800080},                    // purple stays
  };
  for (const auto& c : kCases) EXPECT_EQ(RMPLAYER_recolourRgb(c.in, kit), c.out) << std::hex << c.in;

  // 1:5:5:5 pixels: expanded, recoloured, alpha bit set.
  const KitColours white{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
  EXPECT_EQ(RMPLAYER_recolour1555(0x7C00, white), 0x8000 | 15 << 10 | 15 << 5 | 15);  // red at lightness 127
  EXPECT_EQ(RMPLAYER_recolour1555(0x03E0, white), 0x83E0);                            // green kept, now opaque
}

struct Block {
  std::uint16_t first, second, lo, hi;
};

Block recoloured(Block b, const KitColours& kit) {
  std::uint8_t bytes[8];
  const std::uint16_t words[4] = {b.first, b.second, b.lo, b.hi};
  for (int i = 0; i < 4; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(words[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  RMPLAYER_recolourBlock(bytes, kit);
  const auto at = [&](int i) { return static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  return {at(0), at(1), at(2), at(3)};
}

TEST(KitRecolour, CompressedBlocksKeepTheirIndicesMeaningful) {
  // Colour 1 white, colour 2 black: grey ends stay grey, red ends turn black.
  const KitColours kit{{0xFFFFFFFFu, 0xFF000000u, 0xFF000000u}};
  constexpr std::uint16_t kRed = 0xF800, kDarkRed = 0x8000, kGrey = 0x8410, kGreen = 0x07E0, kDarkGreen = 0x0400;
  const struct {
    const char* what;
    Block in, out;
  } kCases[] = {
      // Four colours whose order turns: ends swapped, every index word XOR 0x5555.
      {"four, swapped", {kRed, kGrey, 0xE4E4, 0x1B1B}, {kGrey, 0, 0xE4E4 ^ 0x5555, 0x1B1B ^ 0x5555}},
      // Four colours that become one: every pixel takes the first end.
      {"four, equal", {kRed, kDarkRed, 0xE4E4, 0xFFFF}, {0, 0, 0, 0}},
      // Three colours whose order turns: indices 0 and 1 exchanged, 2 and 3 (transparent) kept.
      {"three, swapped", {kGrey, kRed, 0xE4E4, 0xFFFF}, {0, kGrey, 0xE1E1, 0xFFFF}},
      // Three colours that become one stay in three-colour mode: transparent pixels stay transparent.
      {"three, equal", {kDarkRed, kRed, 0xE4E4, 0xFFFF}, {0, 0, 0xE4E4, 0xFFFF}},
      // Ends that do not change leave the block as it is.
      {"unchanged", {kGreen, kDarkGreen, 0x1234, 0x5678}, {kGreen, kDarkGreen, 0x1234, 0x5678}},
  };
  for (const auto& c : kCases) {
    const Block b = recoloured(c.in, kit);
    EXPECT_EQ(b.first, c.out.first) << c.what;
    EXPECT_EQ(b.second, c.out.second) << c.what;
    EXPECT_EQ(b.lo, c.out.lo) << c.what;
    EXPECT_EQ(b.hi, c.out.hi) << c.what;
  }
}

TEST(KitRecolour, TexturesCountPartialBlocksAndStopAtTheirBytes) {
  const KitColours kit{{0xFFFFFFFFu, 0xFF000000u, 0xFF000000u}};
  // A 6 x 6 compressed texture: 2 x 2 blocks, then its 3 x 3 level (one block); 40 bytes.
  std::vector<std::uint8_t> tex(40);
  for (std::size_t i = 0; i < tex.size(); i += 8) {
    tex[i + 1] = 0xF8;  // first end red, second end 0
  }
  std::vector<std::uint8_t> copy = tex;
  EXPECT_EQ(RMPLAYER_recolourKitTexture(copy.data(), copy.size(), 6, 6, 8, true, kit), 2);
  for (std::size_t i = 0; i < copy.size(); i += 8) EXPECT_EQ(copy[i + 1], 0) << i;  // every block recoloured
  // One byte short: the second level is left alone, nothing is written past the buffer.
  copy = tex;
  EXPECT_EQ(RMPLAYER_recolourKitTexture(copy.data(), 39, 6, 6, 8, true, kit), 1);
  EXPECT_EQ(copy[33], 0xF8);
  // 16-bit levels halve while both sides are at least 5: 8 x 8, 4 x 4.
  std::vector<std::uint8_t> pixels((64 + 16) * 2, 0);
  for (std::size_t i = 0; i < pixels.size(); i += 2) pixels[i + 1] = 0x7C;  // red
  EXPECT_EQ(RMPLAYER_recolourKitTexture(pixels.data(), pixels.size(), 8, 8, 4, false, kit), 2);
  for (std::size_t i = 0; i < pixels.size(); i += 2) EXPECT_EQ(pixels[i + 1], 0x80) << i;  // black, opaque
}

class KitText : public ::testing::Test {
 protected:
  void SetUp() override {
    ownHeap_ = MEM_initDefault() != 0;
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
  }
  void TearDown() override { CONFIG_destroy(); }
  bool ownHeap_ = false;
};

TEST_F(KitText, NamesAreUpperCasedAndNumbersSized) {
  CONFIG_setInt("TOUPPER/0153", 0x0152);
  const struct {
    std::u16string in, out;
  } kCases[] = {
      {u"m\u00fcller", u"M\u00dcLLER"},     // the single-byte rule covers the accented letters
      {u"\u0153uvre", u"\u0152UVRE"},       // a key names the upper case of a wider character
      {u"stra\u00dfe \u00f7", u"STRA\u00dfE \u00f7"},  // sharp s and the division sign stay
      {u"\u00ff\u0107", u"\u00ff\u0107"},   // no single-byte upper case, no key: unchanged
  };
  for (const auto& c : kCases) EXPECT_TRUE(RMPLAYER_kitName(c.in) == c.out);
  EXPECT_TRUE(RMPLAYER_fitKitName(u"ABCDEFGHIJ", 4) == u"ABCD");
  EXPECT_TRUE(RMPLAYER_fitKitName(u"AB", 4) == u"AB");

  const struct {
    int number, jersey, doubleDigit, size;
  } kSizes[] = {{7, 60, 47, 60}, {9, 60, 47, 60}, {10, 60, 47, 47}, {7, 200, 47, 3}, {12, 60, 2, 3}};
  for (const auto& s : kSizes)
    EXPECT_EQ(RMPLAYER_numberFontSize(s.number, s.jersey, s.doubleDigit), s.size) << s.number;
}

// A text renderer of boxes: every character 10 pixels wide at size 2 (a
// name too wide even at the smallest size), the height the size.
void tenPixelCharacters(std::int32_t, const std::uint16_t* text, std::int32_t size, std::int32_t, std::int32_t,
                        std::int32_t, std::uint8_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t* w,
                        std::int32_t* h) {
  std::int32_t n = 0;
  while (text[n]) ++n;
  *w = n * 5 * size;
  *h = size;
}

TEST_F(KitText, ShirtNamesAreReadAsUtf8AndCutAtTheNameField) {
  // The record's UTF-8 name, upper-cased; a broken sequence is skipped, the
  // record's bytes end the name even without a terminator.
  const char name[] = "m\xc3\xbcller\xff-\xc5\x93z";
  EXPECT_TRUE(RMPLAYER_shirtName(name, sizeof name) == u"M\u00dcLLER-\u0153Z");
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_TRUE(RMPLAYER_shirtName(unterminated, 3) == u"ABC");
  EXPECT_TRUE(RMPLAYER_shirtName(nullptr, 8).empty());

  SGR_setTextRenderer(tenPixelCharacters);
  const struct {
    std::u16string in, out;
  } kCases[] = {
      {u"SHORT", u"SHORT"},                  // 50 pixels: whole
      {u"ABCDEFGHIJK", u"ABCDEFGHIJK"},      // 110: the longest that fits the 120 of the field
      {u"ABCDEFGHIJKL", u"ABCDEFGHIJK"},     // 120 reaches the field's edge
      {u"ABCDEFGHIJKLMNOP", u"ABCDEFGHIJK"}, // far past it
      {u"", u""},
  };
  for (const auto& c : kCases) EXPECT_TRUE(RMPLAYER_cutKitName(c.in, 0, RMPLAYER_NAME_WIDTH - 8) == c.out);
  // Without a text renderer nothing is measured, so nothing is cut.
  SGR_setTextRenderer(nullptr);
  EXPECT_TRUE(RMPLAYER_cutKitName(u"ABCDEFGHIJKL", 0, 10) == u"ABCDEFGHIJKL");
}

// A font registry that hands out numbers from 7 (or refuses) and keeps what it was given.
struct FakeFonts {
  static inline bool refuse = false;
  static inline std::vector<std::vector<std::uint8_t>> added;
  static inline std::vector<const void*> images;
  static inline std::vector<std::int32_t> removed;
  static std::int32_t add(const void* image, std::uint32_t size) {
    if (refuse) return -1;
    const auto* b = static_cast<const std::uint8_t*>(image);
    added.emplace_back(b, b + size);
    images.push_back(image);
    return 6 + static_cast<std::int32_t>(added.size());
  }
  static void remove(std::int32_t font) { removed.push_back(font); }
};

int fontMessages() {
  int n = 0;
  for (int i = 0; i < SGR_logLineCount(); ++i)
    if (std::strstr(SGR_logLine(i), "RMPLAYER: kit font") != nullptr) ++n;
  return n;
}

TEST_F(KitText, KitFontsJoinTheTextFontsAndAFailedOneLeavesTheShirtsBlankWithOneMessage) {
  std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
  SGR_setFontRegistry(FakeFonts::add, FakeFonts::remove);
  FakeFonts::added.clear(), FakeFonts::images.clear(), FakeFonts::removed.clear();
  FakeFonts::refuse = false;
  SGR_clearTextLog();
  // Two sides, two fonts; no loader takes the requests: one message for both.
  g_sceneVars.kit[WV_KIT_HOME].kitfont = 3;
  g_sceneVars.kit[WV_KIT_AWAY].kitfont = 5;
  RMPLAYER_loadKitFonts();
  EXPECT_EQ(fontMessages(), 1);
  EXPECT_EQ(RMPLAYER_kitFont(0), -1);
  EXPECT_EQ(RMPLAYER_kitFont(1), -1);
  // The away font arrives: its own copy of the file joins the fonts.
  std::vector<std::uint8_t> file = {'t', 't', 'f', 1, 2, 3};
  RMPLAYER_onKitFontLoaded(file.data(), static_cast<std::int32_t>(file.size()), 1, reinterpret_cast<void*>(1));
  EXPECT_EQ(RMPLAYER_kitFont(1), 7);
  EXPECT_EQ(RMPLAYER_kitFont(0), -1);
  ASSERT_EQ(FakeFonts::added.size(), 1u);
  EXPECT_EQ(FakeFonts::added[0], file);
  EXPECT_NE(FakeFonts::images[0], static_cast<const void*>(file.data()));
  // The home font cannot be opened: still one message.
  FakeFonts::refuse = true;
  RMPLAYER_onKitFontLoaded(file.data(), static_cast<std::int32_t>(file.size()), 2, nullptr);
  RMPLAYER_onKitFontLoaded(nullptr, 0, 3, nullptr);
  EXPECT_EQ(RMPLAYER_kitFont(0), -1);
  EXPECT_EQ(fontMessages(), 1);
  RMPLAYER_freeKitFonts();
  EXPECT_EQ(FakeFonts::removed, std::vector<std::int32_t>{7});
  EXPECT_EQ(RMPLAYER_kitFont(1), -1);

  // One font for both sides: loaded once, shared, removed once.
  FakeFonts::refuse = false;
  FakeFonts::removed.clear();
  g_sceneVars.kit[WV_KIT_AWAY].kitfont = 3;
  RMPLAYER_loadKitFonts();
  RMPLAYER_onKitFontLoaded(file.data(), static_cast<std::int32_t>(file.size()), 1, nullptr);
  EXPECT_EQ(RMPLAYER_kitFont(0), 8);
  EXPECT_EQ(RMPLAYER_kitFont(1), 8);
  RMPLAYER_freeKitFonts();
  EXPECT_EQ(FakeFonts::removed, std::vector<std::int32_t>{8});
  SGR_setFontRegistry(nullptr, nullptr);
  // Without a registry no face can be added.
  EXPECT_EQ(SGR_addFont(file.data(), static_cast<std::uint32_t>(file.size())), -1);
}

TEST_F(KitText, SceneSetUpBindsTheBandsFollowsTheQualityAndTheLink) {
  std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
  WvAllPlayers& a = g_sceneVars.allplayers;
  a.high = {-1.0f, 1.0f};
  a.medium = {1.2f, 0.5f};
  a.shadowLow = {-0.8f, 0.0f};
  // A band key present before the scene overrides the set-up's band; absent ones leave it.
  CONFIG_setFloat("RMCONFIG_DATA/PLAYER_LOD_MED_FAR", 0.45f);
  CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 1);
  CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_USELOWENDSOFTSHADOWS", 1);
  SceneServices linked = SCENE_services();
  linked.linkConnected = [] { return true; };
  SCENE_setServices(&linked);
  RMCONFIG_clearLevelCallbacks();
  RMPLAYER_setupScene();
  SCENE_setServices(nullptr);
  EXPECT_FLOAT_EQ(a.medium.fFar, 0.45f);
  EXPECT_FLOAT_EQ(a.medium.fNear, 1.2f);
  EXPECT_FLOAT_EQ(a.high.fFar, 1.0f);
  EXPECT_FLOAT_EQ(a.shadowLow.fNear, -0.8f);
  // The shadow choice ran once: the low-end soft shadow with foot blobs.
  EXPECT_EQ(g_sceneVars.general.nShadowLights, 0);
  EXPECT_EQ(g_sceneVars.general.shadowWords[0], 1);
  EXPECT_EQ(g_sceneVars.general.shadowWords[1], 1);
  const PosePolicy& p = RMPLAYER_posePolicy();
  EXPECT_TRUE(p.networkGame);
  EXPECT_FLOAT_EQ(p.nearBallRadius, 250.0f * SGR_getScreenWidth() / 640.0f);
  EXPECT_FLOAT_EQ(p.marginY, 0.1f * SGR_getScreenHeight());
  EXPECT_FLOAT_EQ(p.speedThreshold, 4.0f);

  // Later values reach the bands through the binding, and a quality change
  // runs the shadow choice again.
  CONFIG_setFloat("RMCONFIG_DATA/PLAYER_LOD_HIGH_FAR", 0.9f);
  EXPECT_FLOAT_EQ(a.high.fFar, 0.9f);
  CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 0);
  RMCONFIG_setLevel(5);
  EXPECT_EQ(g_sceneVars.general.shadowWords[0], 0);
  EXPECT_EQ(g_sceneVars.general.shadowWords[1], 0);
  // Without a link the figures share the posing.
  RMPLAYER_setupScene();
  EXPECT_FALSE(RMPLAYER_posePolicy().networkGame);
  EXPECT_EQ(RMCONFIG_addLevelCallback(SHADOW_apply), 1);  // registered once
  RMCONFIG_clearLevelCallbacks();
  std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
}

class Mud : public KitText {
 protected:
  void SetUp() override {
    KitText::SetUp();
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    for (int s = 0; s < 3; ++s) teams_[s].side = s;
  }
  void TearDown() override {
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    KitText::TearDown();
  }
  // Raises a contact for the player of side s, team slot k.
  void contact(int event, int side, int slot, std::int32_t intent = 0) {
    PlayerRecord p{};
    p.teamSlot = slot;
    p.team = &teams_[side];
    FoulReport r;
    r.offender = &p;
    r.intent = intent;
    RMPLAYER_onContact(event, &r);
  }
  TeamRecord teams_[3] = {};  // side 2 names no figure
};

TEST_F(Mud, TexturesNameVariantAndLevel) {
  const struct {
    std::int32_t value;
    const char* name;
  } kCases[] = {{0, "blnk"}, {2, "blnk"}, {0 | 1 << 2, "DT11"}, {0 | 2 << 2, "DT12"},
                {1 | 1 << 2, "DT21"}, {1 | 2 << 2, "DT22"}, {2 | 1 << 2, "DT31"}, {2 | 2 << 2, "DT32"}};
  for (const auto& c : kCases) EXPECT_EQ(RMPLAYER_mudTextureName(c.value), c.name) << c.value;
  EXPECT_STREQ(RMPLAYER_mudTarget(0), "dlbs");
  EXPECT_STREQ(RMPLAYER_mudTarget(7), "drfs");
  EXPECT_EQ(RMPLAYER_mudTarget(8), nullptr);
}

TEST_F(Mud, LayersRiseToTwoAndKeepTheirFirstVariant) {
  RMPLAYER_seedMud(99);
  CrtRand mirror(99);
  MudBlock block;
  RMPLAYER_initFlagBlock(&block);
  int firstVariant[RMPLAYER_MUD_SLOTS];
  int hits[RMPLAYER_MUD_SLOTS] = {};
  for (int i = 0; i < 64; ++i) {
    RMPLAYER_addMud(&block);
    const int slot = mirror.next() & 7;
    const int variant = mirror.next() % 3;
    if (hits[slot]++ == 0) firstVariant[slot] = variant;
  }
  for (int s = 0; s < RMPLAYER_MUD_SLOTS; ++s) {
    const int level = hits[s] >= 2 ? 2 : hits[s];
    EXPECT_EQ((block.slot[s] >> 2) & 3, level) << s;
    if (hits[s] > 0) {
      EXPECT_EQ(block.slot[s] & 3, firstVariant[s]) << s;
    }
  }
  MudBlock copy;
  RMPLAYER_copyFlagBlock(&copy, &block);
  EXPECT_EQ(std::memcmp(&copy, &block, sizeof block), 0);
}

TEST_F(Mud, ContactsDrawTheirChanceAndAlwaysTwoNumbersMore) {
  // A scripted stream: each contact draws one number for the chance, two for
  // the mud when it lands, and one more in every case.
  const struct {
    int event, side, slot;
    std::int32_t intent;
    int weather;
    int percent;  // chance of mud
  } kStream[] = {
      {24, 0, 3, 0, 0, 40},    {111, 1, 0, 0, 0, 40},  {71, 0, 9, 0, 0, 25}, {76, 1, 10, 0, 0, 25},
      {121, 0, 5, 0, 0, 50},   {107, 1, 4, 0, 0, 50},  {107, 1, 4, 1, 0, 0},  // a standing challenge: never
      {24, 0, 2, 0, 1, 80},                                                   // rain doubles the chance
      {24, 2, 2, 0, 0, -1},    {24, 0, 11, 0, 0, -1},  // no figure: nothing, but the numbers are drawn
  };
  RMPLAYER_seedMud(7);
  CrtRand mirror(7);
  MudBlock expected[WV_FIGURES] = {};
  for (int round = 0; round < 40; ++round)
    for (const auto& c : kStream) {
      CONFIG_setInt("OPTIONS/WEATHER", c.weather);
      contact(c.event, c.side, c.slot, c.intent);
      const int n = mirror.next() % 100;
      if (c.percent > 0 && n < c.percent) {
        MudBlock& b = expected[c.side * 11 + c.slot];
        const int slot = mirror.next() & 7;
        const int variant = mirror.next() % 3;
        const int level = (b.slot[slot] >> 2) & 3;
        b.slot[slot] = (level == 0 ? variant : (b.slot[slot] & 3)) | (level < 2 ? level + 1 : 2) << 2;
      }
      mirror.next();
    }
  for (int f = 0; f < WV_FIGURES; ++f)
    EXPECT_EQ(std::memcmp(RMPLAYER_mudBlock(f), &expected[f], sizeof(MudBlock)), 0) << f;
  EXPECT_EQ(RMPLAYER_mudRandomState(), mirror.state());
  EXPECT_NE((g_sceneVars.player[3].flagBlock[0] | g_sceneVars.player[3].flagBlock[1] |
             g_sceneVars.player[3].flagBlock[2] | g_sceneVars.player[3].flagBlock[3] |
             g_sceneVars.player[3].flagBlock[4] | g_sceneVars.player[3].flagBlock[5] |
             g_sceneVars.player[3].flagBlock[6] | g_sceneVars.player[3].flagBlock[7]),
            0);  // figure 3 went to ground often enough
  EXPECT_TRUE(RMPLAYER_takeMudChange(3));
  EXPECT_FALSE(RMPLAYER_takeMudChange(3));
  EXPECT_FALSE(RMPLAYER_takeMudChange(25));
  EXPECT_EQ(RMPLAYER_mudBlock(-1), nullptr);
  const std::uint32_t digest = RMPLAYER_mudDigest();
  RMPLAYER_resetAllMud();
  EXPECT_NE(RMPLAYER_mudDigest(), digest);
  const MudBlock clean{};
  for (int f = 0; f < WV_FIGURES; ++f) EXPECT_EQ(std::memcmp(RMPLAYER_mudBlock(f), &clean, sizeof clean), 0);
}

// A figure is posed from its actor's drawn pose: the skin matrices in its
// pose buffer move the bent leg's bones, and only those, rigidly about the
// knee; the figure's pose address names that buffer.
TEST(Posing, TheDrawnPoseMovesOnlyTheBentBonesRigidly) {
  tools::RelocImage image;
  std::string error;
  ASSERT_TRUE(tools::writeSkeleton(tools::standardSkeleton(), &image, &error)) << error;
  tools::PlacedImage placed(image);
  ASSERT_TRUE(placed.ok());
  SgrRenderObject object{};
  object.skeleton = placed.base() + image.symbol;
  object.enabled = true;
  object.modelCount = 1;
  object.cullMode = 2;  // never culled
  constexpr int kFigure = 4, kKnee = 19, kAnkle = 20;
  // An away player in slot 2: the actor asked for is the replay order's 13.
  g_sceneVars.player[kFigure].nSide = 1;
  g_sceneVars.player[kFigure].nSlot = 2;
  RMPLAYER_init(&object, &g_sceneVars.player[kFigure]);
  ASSERT_NE(object.poseBuffer, nullptr);
  EXPECT_EQ(port::toAddr32(object.poseBuffer), g_sceneVars.player[kFigure].pose);
  // The knee bent a quarter turn about its lateral axis (z of every body bone).
  static int posedFigure = -1;
  SceneServices services = SCENE_services();
  services.figurePose = [](int figure, void* bones) {
    posedFigure = figure;
    auto* b = static_cast<VexlAnim::BoneTransform*>(bones);
    const float s = 0.70710678f;
    b[kKnee].rotation[0] = b[kKnee].rotation[1] = 0.0f;
    b[kKnee].rotation[2] = s;
    b[kKnee].rotation[3] = s;
    return true;
  };
  SCENE_setServices(&services);
  RMPLAYER_render(&object, &g_sceneVars.player[kFigure]);
  SCENE_setServices(nullptr);
  EXPECT_EQ(posedFigure, 13);
  // Skin matrices keep their translation in the fourth column.
  const auto moved = [&](int bone, const float p[3], float out[3]) {
    const float* m = object.poseBuffer + 16 * bone;
    for (int k = 0; k < 3; ++k) out[k] = p[0] * m[4 * k] + p[1] * m[4 * k + 1] + p[2] * m[4 * k + 2] + m[4 * k + 3];
  };
  const auto distance = [](const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  };
  // Rest places (model space): the left knee and ankle joints.
  const float knee[3] = {-5.0f, 25.0f, 0.5f}, ankle[3] = {-5.0f, 4.0f, 0.0f};
  float out[3];
  moved(kKnee, knee, out);
  EXPECT_LT(distance(out, knee), 0.01f) << "the knee turns about itself";
  moved(kAnkle, ankle, out);
  EXPECT_GT(distance(out, ankle), 20.0f) << "the shin swings";
  EXPECT_NEAR(distance(out, knee), distance(ankle, knee), 0.01f) << "and keeps its length";
  EXPECT_NEAR(out[1], knee[1], 1.0f) << "a quarter turn lifts the ankle to the knee's height";
  for (int bone : {0, 5, 11, 23, 24}) {
    const float probe[3] = {1.0f, 2.0f, 3.0f};
    moved(bone, probe, out);
    EXPECT_LT(distance(out, probe), 0.001f) << "bone " << bone << " stays at rest";
  }
}

// A figure's head ids pick its head: the database's 24 head types each a
// different head shape and skin tone pair (25 wraps onto the first), hair types
// 1..10 wrap onto the hair shapes with bald every fourth, hair colours 1..5
// each their own; ids beyond the data (the referee's 448, 501, 503) wrap,
// ids of 0 or below count as 1; a record without a hair colour (a player's
// own face) takes one from its head id.
TEST(HeadLook, IdsWrapOntoTheShapesAndColoursTheModelsHold) {
  std::vector<int> seen;
  for (std::int32_t id = 1; id <= 24; ++id) {
    const HeadLook l = RMPLAYER_headLook(id, 1, 1, 4, 4);
    ASSERT_TRUE(l.head >= 0 && l.head < 4 && l.skinTone >= 0 && l.skinTone < RMPLAYER_SKIN_TONES) << id;
    const int pair = l.head * RMPLAYER_SKIN_TONES + l.skinTone;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), pair), 0) << id;
    seen.push_back(pair);
  }
  const struct {
    std::int32_t head, hair, colour;
    int heads, hairs;
    HeadLook want;
  } kCases[] = {
      {1, 1, 1, 4, 4, {0, 1, 0, 0}},     {2, 2, 2, 4, 4, {1, 2, 0, 1}},   {5, 3, 5, 4, 4, {0, 3, 1, 4}},
      {25, 4, 6, 4, 4, {0, 0, 0, 0}},    {24, 10, 3, 4, 4, {3, 2, 5, 2}}, {448, 1, 0, 4, 4, {3, 1, 3, 2}},
      {501, 1, 0, 4, 4, {0, 1, 5, 0}},   {503, 1, 0, 4, 4, {2, 1, 5, 2}}, {19, 1, 1, 4, 4, {2, 1, 4, 0}},
      {0, 0, 0, 4, 4, {0, 0, 0, 0}},     {-7, -3, -2, 4, 4, {0, 0, 0, 0}}, {9, 7, 2, 2, 3, {0, 1, 4, 1}},
      {2147483647, 2147483647, 2147483647, 4, 4, {2, 3, 1, 1}},
      // Models without shapes: one head, no hair.
      {3, 5, 1, 0, 0, {0, 0, 2, 0}},
  };
  for (const auto& c : kCases) {
    const HeadLook l = RMPLAYER_headLook(c.head, c.hair, c.colour, c.heads, c.hairs);
    EXPECT_EQ(l.head, c.want.head) << c.head;
    EXPECT_EQ(l.hair, c.want.hair) << c.head << " hair " << c.hair;
    EXPECT_EQ(l.skinTone, c.want.skinTone) << c.head;
    EXPECT_EQ(l.hairColour, c.want.hairColour) << c.head << " colour " << c.colour;
  }
  EXPECT_NE(RMPLAYER_skinTone(0), RMPLAYER_skinTone(5));
  EXPECT_EQ(RMPLAYER_skinTone(6), RMPLAYER_skinTone(0));
  EXPECT_EQ(RMPLAYER_hairColour(-1), RMPLAYER_hairColour(4));
}

TEST(PosePolicy, FarSuperLowFiguresShareTheWorkOverTwoFrames) {
  PosePolicy p;
  RMPLAYER_setupPosePolicy(&p, 640.0f, 480.0f, false);
  EXPECT_FLOAT_EQ(p.nearBallRadius, 250.0f);
  EXPECT_FLOAT_EQ(p.marginX, 64.0f);
  const float ball[2] = {320.0f, 240.0f};
  const float near[2] = {330.0f, 250.0f};
  const float far[2] = {620.0f, 20.0f};  // in the margin
  // Not super-low, or near the ball and fast: always posed.
  EXPECT_TRUE(RMPLAYER_shouldUpdatePose(&p, RMPLAYER_LOD_LOW, far, ball, 0.0f, true));
  EXPECT_TRUE(RMPLAYER_shouldUpdatePose(&p, RMPLAYER_LOD_SUPERLOW, near, ball, 5.0f, true));
  EXPECT_EQ(p.superLowThisFrame, 0);
  // A frame of six far super-low figures (posed before), after a frame that counted six: three skipped.
  p.superLowThisFrame = 6;
  RMPLAYER_beginPoseFrame(&p);
  int posed = 0;
  for (int i = 0; i < 6; ++i) posed += RMPLAYER_shouldUpdatePose(&p, RMPLAYER_LOD_SUPERLOW, far, ball, 0.0f, true);
  EXPECT_EQ(posed, 3);
  EXPECT_EQ(p.skippedThisFrame, 3);
  // Five counted: half is three. A never-posed figure is posed at once; near but slow counts as far.
  p.superLowThisFrame = 5;
  RMPLAYER_beginPoseFrame(&p);
  EXPECT_TRUE(RMPLAYER_shouldUpdatePose(&p, RMPLAYER_LOD_SUPERLOW, far, ball, 0.0f, false));
  posed = 0;
  for (int i = 0; i < 4; ++i) posed += RMPLAYER_shouldUpdatePose(&p, RMPLAYER_LOD_SUPERLOW, near, ball, 3.0f, true);
  EXPECT_EQ(posed, 1);
  // A network game poses everyone.
  RMPLAYER_setupPosePolicy(&p, 640.0f, 480.0f, true);
  p.superLowPrevious = 10;
  EXPECT_TRUE(RMPLAYER_shouldUpdatePose(&p, RMPLAYER_LOD_SUPERLOW, far, ball, 0.0f, true));
  EXPECT_EQ(RMPLAYER_boneCount(RMPLAYER_LOD_HIGH, false), 51);
  EXPECT_EQ(RMPLAYER_boneCount(RMPLAYER_LOD_MEDIUM, true), 51);
  EXPECT_EQ(RMPLAYER_boneCount(RMPLAYER_LOD_MEDIUM, false), 26);
}

}  // namespace
