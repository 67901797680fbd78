/*
 * Paints small textures from a list of statements and packs them into one shape archive. A texture
 * statement opens a new image, and the painting statements after it work on the latest one, so
 * their order decides the result. Colour and alpha are largely handled apart: some statements
 * shape the alpha, while a fill on a texture with alpha changes colour alone. The build step
 * reads, parses and hands the finished images to the archive writer, stopping at the first
 * failure.
 */
#include "tools/kit_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/fileutil.h"
#include "tools/fsh_writer.h"

namespace tools {
namespace {

// A texel's hash to -1..1.
float grain(int x, int y) {
  // There is no seed here; a caller wanting another pattern shifts the coordinates, as splash
  // does.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x85EBCA77u ^ static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFF) / 32767.5f - 1.0f;
}

// The whole word must be a number. One too large for a long is clamped by strtol and then fails
// the range, as the limits passed here are far smaller.
bool integer(const std::string& s, long lo, long hi, long* v) {
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && *end == '\0' && *v >= lo && *v <= hi;
}

// Drops of a colour thrown at the texture: each a round spot of its own
// size at a hashed place, opaque inside and fading over its last texel;
// where drops overlap the most opaque wins. The colour's lightness varies a
// little from texel to texel.
void splash(KitTexture* t, int seed, int count, float radius, std::uint32_t colour) {
  for (int d = 0; d < count; ++d) {
    // The factor 131 is above the limit of 64 drops, so drops of neighbouring seeds do not share
    // hash rows. The k values 1, 2 and 3 pick the place across, the place down and the size.
    const auto at = [&](int k) { return (grain(seed * 131 + d, k) + 1.0f) * 0.5f; };  // 0..1
    // The first drop sits near the middle; the rest spread over the texture.
    const float spread = d == 0 ? 0.25f : 0.8f;
    // On a texture of 128 the first centre falls between 48 and 80, the others between 12.8 and
    // 115.2.
    const float cx = static_cast<float>(t->size) * (0.5f + spread * (at(1) - 0.5f));
    const float cy = static_cast<float>(t->size) * (0.5f + spread * (at(2) - 0.5f));
    // The first drop has the full radius, the others 0.3 to 0.8 of it.
    const float r = radius * (d == 0 ? 1.0f : 0.3f + 0.5f * at(3));
    for (int y = 0; y < t->size; ++y)
      for (int x = 0; x < t->size; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
        // With a radius of 10 a texel centre up to 9 away is opaque, one at 9.5 gets alpha 128,
        // and from 10 on nothing is drawn.
        const float edge = std::clamp(r - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        std::uint8_t* p = t->image.at(x, y);
        const auto alpha = static_cast<std::uint8_t>(std::lround(255.0f * edge));
        // This also passes over texels outside the drop, whose alpha is 0. A new texture is opaque
        // throughout, so drops show only where a clear or blob has lowered the alpha first.
        if (alpha <= p[3]) continue;
        const float k = 1.0f + 0.08f * grain(x + 977 * seed, y);
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<std::uint8_t>(
              std::lround(std::clamp(static_cast<float>((colour >> (16 - 8 * c)) & 0xFF) * k, 0.0f, 255.0f)));
        p[3] = alpha;
      }
  }
}

}  // namespace

bool parseKitTextures(const std::string& text, const std::string& where, std::vector<KitTexture>* out,
                      std::string* error) {
  out->clear();
  return forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&, int number,
                                                  const StatementFail& fail) {
    long v = 0;
    if (w[0] == "texture") {
      if ((w.size() != 4 && !(w.size() == 5 && w[4] == "alpha")) || w[1].size() != 4 || w[2] != "size")
        return fail("expected: texture ID size N [alpha] (an id of four characters)");
      for (const KitTexture& other : *out)
        if (other.id == w[1]) return fail("texture " + w[1] + " listed twice");
      if (!integer(w[3], 16, 256, &v) || (v & (v - 1)) != 0) return fail("a size is a power of two, 16 to 256");
      KitTexture t;
      t.id = w[1];
      t.size = static_cast<int>(v);
      t.line = number;
      t.alpha = w.size() == 5;
      t.image.resize(t.size, t.size);
      // Each texture starts opaque, also one with alpha, until a statement lowers it.
      for (int y = 0; y < t.size; ++y)
        for (int x = 0; x < t.size; ++x) t.image.at(x, y)[3] = 255;
      out->push_back(std::move(t));
      return true;
    }
    if (w[0] != "fill" && w[0] != "blob" && w[0] != "clear" && w[0] != "splash")
      return fail("expected: texture ID size N, fill X Y W H RRGGBB [grain G], blob, clear or splash SEED COUNT RADIUS RRGGBB");
    // Checked before the painting statements, since they all take the last texture of the list.
    if (out->empty()) return fail("a " + w[0] + " before the first texture");
    if (w[0] == "clear" || w[0] == "splash") {
      KitTexture& t = out->back();
      if (!t.alpha) return fail("a " + w[0] + " needs a texture with alpha");
      if (w[0] == "clear") {
        if (w.size() != 1) return fail("expected: clear");
        for (int y = 0; y < t.size; ++y)
          for (int x = 0; x < t.size; ++x) t.image.at(x, y)[3] = 0;
        return true;
      }
      long seed = 0, count = 0, radius = 0;
      if (w.size() != 5 || !integer(w[1], 0, 65535, &seed) || !integer(w[2], 1, 64, &count) ||
          !integer(w[3], 1, t.size / 2, &radius))
        return fail("expected: splash SEED COUNT RADIUS RRGGBB (seed 0-65535, 1-64 drops, a radius within half the texture)");
      char* end = nullptr;
      const auto colour = static_cast<std::uint32_t>(std::strtoul(w[4].c_str(), &end, 16));
      if (w[4].size() != 6 || *end != '\0') return fail("a colour is six hexadecimal digits");
      splash(&t, static_cast<int>(seed), static_cast<int>(count), static_cast<float>(radius), colour);
      return true;
    }
    if (w[0] == "blob") {
      if (w.size() != 1) return fail("expected: blob");
      KitTexture& t = out->back();
      const float half = static_cast<float>(t.size) / 2.0f;
      for (int y = 0; y < t.size; ++y)
        for (int x = 0; x < t.size; ++x) {
          const float dx = (static_cast<float>(x) + 0.5f - half) / half, dy = (static_cast<float>(y) + 0.5f - half) / half;
          const float fade = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
          // With d the distance from the centre, fade * (2 - fade) equals 1 - d², so the alpha
          // falls slowly at first and reaches 0 at the edge: halfway out it is 191. The colour is
          // left alone.
          t.image.at(x, y)[3] = static_cast<std::uint8_t>(std::lround(255.0f * fade * (2.0f - fade)));
        }
      return true;
    }
    if (w.size() != 6 && !(w.size() == 8 && w[6] == "grain"))
      return fail("expected: fill X Y W H RRGGBB [grain G]");
    KitTexture& t = out->back();
    long r[4] = {};
    // The first two numbers are the place and may be 0; the last two are width and height and must
    // be at least 1.
    for (int i = 0; i < 4; ++i)
      if (!integer(w[1 + static_cast<std::size_t>(i)], i < 2 ? 0 : 1, t.size, &r[i]))
        return fail("a rectangle's place and size are numbers within the texture");
    // Each number alone fits the texture, but the sum may not: x 100 with width 40 is refused at
    // size 128.
    if (r[0] + r[2] > t.size || r[1] + r[3] > t.size) return fail("the rectangle reaches past the texture");
    char* end = nullptr;
    const auto colour = static_cast<std::uint32_t>(std::strtoul(w[5].c_str(), &end, 16));
    if (w[5].size() != 6 || *end != '\0') return fail("a colour is six hexadecimal digits");
    // Without a grain the amount stays 0, the factor is exactly 1 and the colour is stored
    // unchanged.
    long amount = 0;
    if (w.size() == 8 && !integer(w[7], 0, 255, &amount)) return fail("a grain is 0 to 255");
    for (long y = r[1]; y < r[1] + r[3]; ++y)
      for (long x = r[0]; x < r[0] + r[2]; ++x) {
        // The grain scales the colour, so hue and saturation stay and only
        // the lightness the recolouring keeps varies.
        const float k = 1.0f + static_cast<float>(amount) / 255.0f * grain(static_cast<int>(x), static_cast<int>(y));
        std::uint8_t* p = t.image.at(static_cast<int>(x), static_cast<int>(y));
        for (int c = 0; c < 3; ++c) {
          // A grain of 51 gives factors from 0.8 to 1.2, so a channel of 200 varies between 160
          // and 240; 230 could reach 276 and is clamped, since the cast to a byte would wrap.
          const float channel = static_cast<float>((colour >> (16 - 8 * c)) & 0xFF) * k;
          p[c] = static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0f, 255.0f)));
        }
        // A texture with alpha keeps what it had, so a fill can recolour a blob or splash without
        // changing its shape.
        p[3] = t.alpha ? p[3] : 255;
      }
    return true;
  });
}

bool buildKitTextures(const std::string& sourcePath, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(sourcePath, &bytes, error)) return false;
  std::vector<KitTexture> list;
  if (!parseKitTextures(std::string(bytes.begin(), bytes.end()), sourcePath, &list, error)) return false;
  // A source of nothing but comments parses without error, so the empty list is refused here.
  if (list.empty()) {
    *error = sourcePath + ": no texture";
    return false;
  }
  FshSpec spec;
  std::vector<RgbaImage> images;
  for (const KitTexture& t : list) {
    FshEntrySpec e;
    e.name = t.id;
    e.type = t.alpha ? 0x7D : 0x7E;  // 1:5:5:5, the type the kit recolouring reads
    // A size of 256 gives 8 - 1 = 7 levels, 256 down to 4.
    e.levels = static_cast<int>(std::log2(t.size)) - 1;  // down to 4 x 4
    e.metalSize = 64;
    e.layout = "TXLY," + t.id + ",2,1," + std::to_string(t.size) + "," + std::to_string(t.size) + ",1,0";
    e.line = t.line;
    // Specs and images grow in step, so both lists keep the same order for the writer.
    spec.entries.push_back(e);
    images.push_back(t.image);
  }
  return writeFsh(spec, images, out, error);
}

}  // namespace tools
