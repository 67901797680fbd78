// The kit template: the shipped template, recoloured by the kit rules, puts
// a kit's colours wherever the figure bodies place their shirt, sleeves and
// collar; its paint list refuses what it cannot paint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/modules/rmplayer.h"
#include "tools/figure_writer.h"
#include "tools/fileutil.h"
#include "tools/kit_textures.h"

namespace {

std::string readText(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(tools::readFile(path, &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// A template texel as the game holds it (1:5:5:5), recoloured, back to 0xRRGGBB.
std::uint32_t recolouredTexel(const tools::KitTexture& t, float u, float v, const KitColours& kit) {
  const int x = std::clamp(static_cast<int>(u * static_cast<float>(t.size)), 0, t.size - 1);
  const int y = std::clamp(static_cast<int>(v * static_cast<float>(t.size)), 0, t.size - 1);
  const std::uint8_t* p = t.image.at(x, y);
  const auto pixel = static_cast<std::uint16_t>(0x8000 | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
  const std::uint16_t out = RMPLAYER_recolour1555(pixel, kit);
  auto expand = [](int c) { return static_cast<std::uint32_t>(c << 3 | c >> 2); };
  return expand(out >> 10 & 31) << 16 | expand(out >> 5 & 31) << 8 | expand(out & 31);
}

// The share of a kit colour a texel holds (its lightness), or -1 when it is
// not that colour scaled.
float shareOf(std::uint32_t texel, std::uint32_t colour) {
  float share = -1.0f;
  for (float k = 0.5f; k <= 1.0001f; k += 0.005f) {
    bool near = true;
    for (int c = 0; c < 3; ++c) {
      const float want = static_cast<float>(colour >> (16 - 8 * c) & 0xFF) * k;
      near = near && std::fabs(static_cast<float>(texel >> (16 - 8 * c) & 0xFF) - want) <= 9.0f;
    }
    if (near) share = k;
  }
  return share;
}

TEST(KitTemplate, TheFiguresShowTheKitsThreeColoursWhereverTheTemplateIsPlaced) {
  std::vector<tools::KitTexture> textures;
  std::string error;
  ASSERT_TRUE(tools::parseKitTextures(readText(KOVA_DATA_SRC "/scene/kittextures.txt"), "kittextures", &textures,
                                      &error))
      << error;
  const auto templ = std::find_if(textures.begin(), textures.end(), [](const auto& t) { return t.id == "tp00"; });
  ASSERT_NE(templ, textures.end());
  for (const char* id : {"crwd", "strk"})
    EXPECT_TRUE(std::any_of(textures.begin(), textures.end(), [&](const auto& t) { return t.id == id; })) << id;

  // Colours no template area holds: a navy shirt with yellow and red trims.
  const std::uint32_t colours[3] = {0x142878, 0xFAD214, 0xC81020};
  const KitColours kit{{0xFF000000u | colours[0], 0xFF000000u | colours[1], 0xFF000000u | colours[2]}};
  for (const char* body : {"figures.txt", "officials.txt"}) {
    std::vector<tools::ModelPart> parts;
    ASSERT_TRUE(tools::parseFigureSource(readText(std::string(KOVA_DATA_SRC "/scene/") + body), body, &parts, &error))
        << error;
    // Shirt, sleeves and collar are all on the template; shorts and socks keep their kit colours.
    EXPECT_TRUE(parts[0].indices.empty() && parts[1].indices.empty()) << body;
    EXPECT_FALSE(parts[2].indices.empty() || parts[3].indices.empty()) << body;
    const auto textured = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.textureSlot == "tp00"; });
    ASSERT_NE(textured, parts.end()) << body;
    const tools::ModelPart& kitPart = *textured;
    ASSERT_FALSE(kitPart.uvs.empty()) << body;
    // Every face shows an area of the template: its texels all take one of
    // the kit's colours (none keeps the template's own), the middle of most
    // faces the shirt's first colour at nearly full strength, and the second
    // and third colours show somewhere.
    int faces = 0, firstColourMiddles = 0, texels = 0, strays = 0, shown[3] = {0, 0, 0};
    for (std::size_t q = 0; q + 4 <= kitPart.uvs.size(); q += 4) {
      float u[2] = {1, 0}, v[2] = {1, 0};
      for (std::size_t k = q; k < q + 4; ++k) {
        u[0] = std::min(u[0], kitPart.uvs[k][0]), u[1] = std::max(u[1], kitPart.uvs[k][0]);
        v[0] = std::min(v[0], kitPart.uvs[k][1]), v[1] = std::max(v[1], kitPart.uvs[k][1]);
      }
      ++faces;
      if (shareOf(recolouredTexel(*templ, (u[0] + u[1]) / 2, (v[0] + v[1]) / 2, kit), colours[0]) >= 0.93f)
        ++firstColourMiddles;
      for (float s = u[0]; s < u[1]; s += 1.0f / static_cast<float>(templ->size))
        for (float t = v[0]; t < v[1]; t += 1.0f / static_cast<float>(templ->size)) {
          const std::uint32_t texel = recolouredTexel(*templ, s, t, kit);
          ++texels;
          int which = -1;
          for (int c = 0; c < 3 && which < 0; ++c)
            if (shareOf(texel, colours[c]) >= 0.7f) which = c;
          if (which < 0) ++strays;
          else ++shown[which];
        }
    }
    EXPECT_EQ(strays, 0) << body << ": " << strays << " of " << texels;
    EXPECT_GE(firstColourMiddles * 10, faces * 7) << body << ": " << firstColourMiddles << " of " << faces;
    EXPECT_GT(shown[0], texels / 2) << body;
    EXPECT_GT(shown[1], 0) << body;
    EXPECT_GT(shown[2], 0) << body;
  }
}

// The shipped kit texts and mud: every target the figure module binds is a
// decal of the shipped body and starts as a clear page of the kit textures;
// "blnk" is clear; each mud texture the blocks can name ("DT11" .. "DT32")
// is there, splashed in part and clear elsewhere, its heavy level covering
// more than its light one, and the three variants differ.
TEST(KitTemplate, EveryKitTextAndMudTargetIsADecalAndEveryMudTextureIsShipped) {
  std::vector<tools::KitTexture> textures;
  std::string error;
  ASSERT_TRUE(tools::parseKitTextures(readText(KOVA_DATA_SRC "/scene/kittextures.txt"), "kittextures", &textures,
                                      &error))
      << error;
  const auto find = [&](const std::string& id) -> const tools::KitTexture* {
    for (const tools::KitTexture& t : textures)
      if (t.id == id) return &t;
    return nullptr;
  };
  const auto cover = [](const tools::KitTexture& t) {
    int opaque = 0;
    for (int y = 0; y < t.size; ++y)
      for (int x = 0; x < t.size; ++x) opaque += t.image.at(x, y)[3] > 16;
    return static_cast<double>(opaque) / (t.size * t.size);
  };
  std::vector<tools::ModelPart> parts;
  ASSERT_TRUE(tools::parseFigureSource(readText(KOVA_DATA_SRC "/scene/figures.txt"), "figures", &parts, &error)) << error;
  std::vector<std::string> targets = {"Tnme", "Lnme", "bnmb", "fnmb", "rnmb", "lnmb"};
  for (int s = 0; s < RMPLAYER_MUD_SLOTS; ++s) targets.push_back(RMPLAYER_mudTarget(s));
  for (const std::string& target : targets) {
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                            [&](const tools::ModelPart& p) { return p.textureSlot == target && p.cutout; }))
        << target;
    const tools::KitTexture* t = find(target);
    ASSERT_NE(t, nullptr) << target;
    EXPECT_TRUE(t->alpha) << target;
    EXPECT_EQ(cover(*t), 0.0) << target;
  }
  const tools::KitTexture* blank = find(RMPLAYER_mudTextureName(0));
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(cover(*blank), 0.0);
  std::vector<std::vector<std::uint8_t>> light;
  for (std::int32_t variant = 0; variant < 3; ++variant) {
    const tools::KitTexture* one = find(RMPLAYER_mudTextureName(variant | 1 << 2));
    const tools::KitTexture* two = find(RMPLAYER_mudTextureName(variant | 2 << 2));
    ASSERT_TRUE(one && two) << variant;
    EXPECT_GT(cover(*one), 0.05) << variant;
    EXPECT_LT(cover(*two), 0.9) << variant;
    EXPECT_GT(cover(*two), cover(*one)) << variant;
    light.push_back(one->image.pixels);
  }
  EXPECT_NE(light[0], light[1]);
  EXPECT_NE(light[1], light[2]);
}

TEST(KitTemplate, ThePaintListRefusesWhatItCannotPaint) {
  std::vector<tools::KitTexture> textures;
  std::string error;
  ASSERT_TRUE(tools::parseKitTextures("texture tp00 size 16\nfill 0 0 16 8 FF8080\nfill 0 8 16 8 F8F8F8 grain 8\n",
                                      "kit", &textures, &error))
      << error;
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].image.at(3, 2)[0], 0xFF);
  EXPECT_EQ(textures[0].image.at(3, 2)[1], 0x80);
  // The grain varies the lightness only: every channel by the same factor.
  bool varied = false;
  for (int x = 0; x < 16; ++x) {
    const std::uint8_t* p = textures[0].image.at(x, 12);
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[3] == 255) << x;
    EXPECT_NEAR(p[0], 248, 8) << x;
    varied = varied || p[0] != 248;
  }
  EXPECT_TRUE(varied);

  const struct {
    const char* text;
    const char* why;
  } kBad[] = {
      {"fill 0 0 1 1 FFFFFF\n", "kit:1: a fill before the first texture"},
      {"texture tp0 size 16\n", "kit:1: expected: texture ID size N"},
      {"texture tp00 size 48\n", "kit:1: a size is a power of two"},
      {"texture tp00 size 512\n", "kit:1: a size is a power of two"},
      {"texture tp00 size 16\ntexture tp00 size 16\n", "kit:2: texture tp00 listed twice"},
      {"texture tp00 size 16\nfill 8 0 9 1 FFFFFF\n", "kit:2: the rectangle reaches past the texture"},
      {"texture tp00 size 16\nfill 0 0 0 1 FFFFFF\n", "kit:2: a rectangle's place and size"},
      {"texture tp00 size 16\nfill -1 0 1 1 FFFFFF\n", "kit:2: a rectangle's place and size"},
      {"texture tp00 size 16\nfill 0 0 1 1 FFFFF\n", "kit:2: a colour is six hexadecimal digits"},
      {"texture tp00 size 16\nfill 0 0 1 1 FFFFFF grain 256\n", "kit:2: a grain is 0 to 255"},
      {"texture tp00 size 16\nfill 0 0 1 1 FFFFFF shade 6\n", "kit:2: expected: fill"},
      {"paint tp00\n", "kit:1: expected: texture ID size N, fill"},
      {"blob\n", "kit:1: a blob before the first texture"},
      {"texture soft size 16 alpha\nblob 3\n", "kit:2: expected: blob"},
      {"texture soft size 16 opaque\n", "kit:1: expected: texture ID size N [alpha]"},
      {"texture mud1 size 16\nclear\n", "kit:2: a clear needs a texture with alpha"},
      {"texture mud1 size 16 alpha\nclear 1\n", "kit:2: expected: clear"},
      {"texture mud1 size 16 alpha\nsplash 1 2 9 5C4026\n", "kit:2: expected: splash SEED COUNT RADIUS"},
      {"texture mud1 size 16 alpha\nsplash 1 0 4 5C4026\n", "kit:2: expected: splash SEED COUNT RADIUS"},
      {"texture mud1 size 16 alpha\nsplash 1 2 4 5C402\n", "kit:2: a colour is six hexadecimal digits"},
  };
  for (const auto& c : kBad) {
    error.clear();
    EXPECT_FALSE(tools::parseKitTextures(c.text, "kit", &textures, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.why, 0), 0u) << error;
  }
}

}  // namespace
