// The player module's kit textures: the generic-kit recolouring and the
// kit text's characters.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/config.h"
#include "scene/modules/rmplayer.h"

namespace {

// Recolours a generic kit texture in place with a team's three colours, and prepares the
// characters and font size of kit text. RMPLAYER_recolourKitTexture walks the mip levels and
// passes each compressed block to RMPLAYER_recolourBlock or each 16-bit pixel to
// RMPLAYER_recolour1555. Both widen to 24-bit RGB and let RMPLAYER_recolourRgb choose the colour.
// The text functions stand apart from that path, and nothing here keeps state between calls.
std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
std::uint32_t expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }

std::uint32_t rgbOf565(std::uint16_t c) {
  return expand5((c >> 11) & 31u) << 16 | expand6((c >> 5) & 63u) << 8 | expand5(c & 31u);
}
std::uint16_t to565(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 19) & 31u) << 11 | ((rgb >> 10) & 63u) << 5 | ((rgb >> 3) & 31u));
}

// Shades a kit colour by the old pixel's lightness, rounding down: a channel of 200 at lightness
// 128 gives 100.
std::uint32_t scaled(std::uint32_t colour, int lightness) {
  const auto ch = [&](int shift) { return ((colour >> shift) & 0xFFu) * static_cast<std::uint32_t>(lightness) / 255u; };
  return ch(16) << 16 | ch(8) << 8 | ch(0);
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::uint32_t RMPLAYER_recolourRgb(std::uint32_t rgb, const KitColours& colours) {
  const int r = static_cast<int>((rgb >> 16) & 0xFFu);
  const int g = static_cast<int>((rgb >> 8) & 0xFFu);
  const int b = static_cast<int>(rgb & 0xFFu);
  const int mx = std::max({r, g, b});
  const int mn = std::min({r, g, b});
  const int lightness = (mx + mn) / 2;
  const int d = mx - mn;
  int saturation = 0;
  // Neither divisor can be zero: a sum of 0 or 510 needs mx == mn, which is excluded.
  if (mx != mn) saturation = lightness < 128 ? d * 255 / (mx + mn) : d * 255 / (510 - mx - mn);
  // Greyish or bright pixels take the first colour. Leaving here at small d also keeps the hue
  // divisions below away from zero.
  if (d <= 32 || lightness >= 192 || saturation < 64) return scaled(colours.colour[0], lightness);
  int hue;
  if (mx == r)
    hue = (g - b) * 60 / d;
  else if (mx == g)
    hue = (b - r) * 60 / d + 120;
  else
    hue = (r - g) * 60 / d + 240;
  // Only the red case goes negative, when blue exceeds green: (200, 0, 100) gives -30, so 330.
  if (hue < 0) hue += 360;
  // These two hue bands are not kit colour and pass through unchanged.
  if ((hue >= 45 && hue <= 161) || (hue >= 251 && hue <= 315)) return rgb & 0xFFFFFFu;
  if (hue >= 162 && hue <= 250) return scaled(colours.colour[2], lightness);
  return scaled(colours.colour[1], lightness);
}

std::uint16_t RMPLAYER_recolour1555(std::uint16_t pixel, const KitColours& colours) {
  const std::uint32_t rgb = expand5((pixel >> 10) & 31u) << 16 | expand5((pixel >> 5) & 31u) << 8 | expand5(pixel & 31u);
  const std::uint32_t out = RMPLAYER_recolourRgb(rgb, colours);
  // The top bit is set whatever the input had, so every pixel comes out opaque.
  return static_cast<std::uint16_t>(0x8000u | ((out >> 19) & 31u) << 10 | ((out >> 11) & 31u) << 5 | ((out >> 3) & 31u));
}

void RMPLAYER_recolourBlock(std::uint8_t* block, const KitColours& colours) {
  const std::uint16_t oldFirst = get16(block);
  const std::uint16_t oldSecond = get16(block + 2);
  const std::uint16_t newFirst = to565(RMPLAYER_recolourRgb(rgbOf565(oldFirst), colours));
  const std::uint16_t newSecond = to565(RMPLAYER_recolourRgb(rgbOf565(oldSecond), colours));
  // 565 survives the trip through 24 bits exactly, so a block whose two colours were both kept is
  // left untouched.
  if (newFirst == oldFirst && newSecond == oldSecond) return;
  std::uint16_t lo = get16(block + 4);
  std::uint16_t hi = get16(block + 6);
  std::uint16_t first = newFirst;
  std::uint16_t second = newSecond;
  // The order of the two colours selects the block's mode, so it must be the same after
  // recolouring as before.
  if (oldFirst > oldSecond) {  // four colours
    if (newSecond > newFirst) {
      std::swap(first, second);
      // Flipping the low bit of each 2-bit index exchanges 0 with 1 and 2 with 3, matching the
      // swapped colours.
      lo ^= 0x5555u;
      hi ^= 0x5555u;
    } else if (newSecond == newFirst) {
      // Equal colours would select the three-colour mode, where index 3 is transparent; index 0
      // everywhere keeps the block solid.
      lo = hi = 0;
    }
  } else if (newFirst > newSecond) {  // three colours and transparent: keep 2 and 3, exchange 0 and 1
    std::swap(first, second);
    const auto flip = [](std::uint16_t word) {
      std::uint16_t out = 0;
      for (int i = 0; i < 8; ++i) {
        std::uint16_t index = (word >> (2 * i)) & 3u;
        if (index < 2) index ^= 1u;
        out = static_cast<std::uint16_t>(out | index << (2 * i));
      }
      return out;
    };
    lo = flip(lo);
    hi = flip(hi);
  }
  put16(block, first);
  put16(block + 2, second);
  put16(block + 4, lo);
  put16(block + 6, hi);
}

int RMPLAYER_recolourKitTexture(std::uint8_t* data, std::size_t bytes, int width, int height, int levels,
                                bool compressed, const KitColours& colours) {
  std::size_t offset = 0;
  int done = 0;
  for (int level = 0; level < levels && width > 0 && height > 0; ++level) {
    if (compressed) {
      const std::size_t blocks =
          static_cast<std::size_t>((width + 3) / 4) * static_cast<std::size_t>((height + 3) / 4);
      // A level that does not fit whole is not started. The offset moves only past levels that
      // fitted, so the subtraction cannot wrap.
      if (blocks * 8 > bytes - offset) break;
      for (std::size_t i = 0; i < blocks; ++i) RMPLAYER_recolourBlock(data + offset + i * 8, colours);
      offset += blocks * 8;
    } else {
      const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
      if (pixels * 2 > bytes - offset) break;
      for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* p = data + offset + i * 2;
        put16(p, RMPLAYER_recolour1555(get16(p), colours));
      }
      offset += pixels * 2;
    }
    ++done;
    // The level with a side under 5 is the last one done: 256x128 stops after 8x4, its sixth
    // level.
    if (width < 5 || height < 5) break;
    width /= 2;
    height /= 2;
  }
  return done;
}

std::u16string RMPLAYER_kitName(const std::u16string& name) {
  std::u16string out;
  out.reserve(name.size());
  for (char16_t c : name) {
    char key[16];
    std::snprintf(key, sizeof key, "TOUPPER/%04X", static_cast<unsigned>(c));
    // A configured mapping wins over the built-in rule; é, for example, is looked up as
    // TOUPPER/00E9.
    if (CONFIG_exists(key)) {
      out.push_back(static_cast<char16_t>(CONFIG_getInt(key)));
    } else if (c < 256) {
      // The single-byte rule: ASCII letters and the accented letters of the
      // upper half (0xE0-0xFE but 0xF7) move down by 0x20.
      if (c >= u'a' && c <= u'z')
        out.push_back(static_cast<char16_t>(c - 0x20));
      else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        out.push_back(static_cast<char16_t>(c - 0x20));
      else
        out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::int32_t RMPLAYER_numberFontSize(std::int32_t number, std::int32_t jerseySize, std::int32_t doubleDigitSize) {
  const std::int32_t size = number > 9 ? doubleDigitSize : jerseySize;
  // Sizes outside 3 to 120 fall to 3 rather than to the nearer limit, so 130 also gives 3.
  return size < 3 || size > 120 ? 3 : size;
}

std::u16string RMPLAYER_fitKitName(const std::u16string& name, std::size_t field) {
  return name.size() > field ? name.substr(0, field) : name;
}
