/*
 * Compresses 32-bit pixels into 4x4 DXT blocks and turns packed or DXT shapes back into plain
 * ones. Packing makes the source 32-bit and linear, then walks the levels and hands the encoder 16
 * pixels at a time with a mask of those that exist. The encoder reduces a block to its distinct
 * 5-6-5 colours and searches for the best pair among them. Unpacking walks the same level order
 * and lets the decoder fill 16 pixels per block. The order of a block's two colours selects its
 * palette, so encoder and decoder must agree on it.
 */
#include "gfx/dxt.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "gfx/pixel.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "gfx/shape_internal.h"
#include "platform/pack.h"

using namespace shapeimpl;

namespace {

struct Colour {
  int r = 0, g = 0, b = 0;  // 5, 6, 5 bits
};

Colour split(std::uint32_t c565) {
  return {static_cast<int>(c565 >> 11), static_cast<int>((c565 >> 5) & 63), static_cast<int>(c565 & 31)};
}
// Sums the field differences without weights, to choose the palette index of an entry. Pairs are
// ranked by weightedError instead.
int distance(const Colour& a, const Colour& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
std::uint64_t weightedError(const Colour& a, const Colour& b) {
  // The factors bring the fields to 8-bit steps before squaring: one step of red or blue costs 64,
  // one step of green 16.
  const std::int64_t dr = (a.r - b.r) * 8, dg = (a.g - b.g) * 4, db = (a.b - b.b) * 8;
  return static_cast<std::uint64_t>(dr * dr + dg * dg + db * db);
}

// One distinct colour of a block and the number of pixels that have it. At most one entry is
// transparent, and its colour fields stay zero and unused.
struct Entry {
  std::uint32_t c565 = 0;
  Colour colour;
  int count = 0;
  bool transparent = false;
};

// The smallest non-zero value in every field.
constexpr std::uint32_t kSmallestColour = 0x0821;

struct Choice {
  std::uint32_t colour0 = 0, colour1 = 0;
  // Indexed by entry, not by pixel; the encoder goes through pixelEntry to reach it.
  std::uint8_t entryIndex[16] = {};  // index of each entry
};

// Tries the pair (a, b) of opaque entries; returns its error and the indices.
std::uint64_t tryPair(const Entry* entries, int n, const Entry& ea, const Entry& eb, bool transparent, Choice* choice) {
  // Opaque entries differ in c565, so one of the two is strictly larger. Colour 0 below colour 1
  // tells the decoder to use three colours and a transparent index 3, colour 0 above colour 1 to
  // use four colours; the assignments below depend on this ordering.
  const Entry& big = ea.c565 > eb.c565 ? ea : eb;
  const Entry& small = ea.c565 > eb.c565 ? eb : ea;
  const Colour A = big.colour, B = small.colour;
  std::uint64_t error = 0;
  if (transparent) {
    const Colour M{(A.r + B.r) / 2, (A.g + B.g) / 2, (A.b + B.b) / 2};
    choice->colour0 = small.c565;
    choice->colour1 = big.c565;
    for (int e = 0; e < n; ++e) {
      if (entries[e].transparent) {
        choice->entryIndex[e] = 3;
        continue;
      }
      const Colour& c = entries[e].colour;
      const int dA = distance(c, A), dB = distance(c, B), dM = distance(c, M);
      const Colour* chosen;
      // The midpoint must be strictly nearer than both ends, and a tie between the ends goes to
      // index 0, the smaller colour.
      if (dM < dA && dM < dB) {
        choice->entryIndex[e] = 2;
        chosen = &M;
      } else if (dA < dB) {
        choice->entryIndex[e] = 1;
        chosen = &A;
      } else {
        choice->entryIndex[e] = 0;
        chosen = &B;
      }
      error += static_cast<std::uint64_t>(entries[e].count) * weightedError(c, *chosen);
    }
    return error;
  }
  // Divides 2a + b by 3 in fixed point, rounding down. For a = 31 and b = 0 the sum is 62, and 62
  // * 43690 + 21845 = 2730625, which shifted by 17 gives 20.
  auto third = [](int a, int b) { return static_cast<int>((static_cast<std::int64_t>(2 * a + b) * 43690 + 21845) >> 17); };
  const Colour M1{third(A.r, B.r), third(A.g, B.g), third(A.b, B.b)};
  const Colour M2{third(B.r, A.r), third(B.g, A.g), third(B.b, A.b)};
  choice->colour0 = big.c565;
  choice->colour1 = small.c565;
  for (int e = 0; e < n; ++e) {
    const Colour& c = entries[e].colour;
    const int dA = distance(c, A), dB = distance(c, B), d1 = distance(c, M1), d2 = distance(c, M2);
    const Colour* chosen;
    // The palette is walked from A over M1 and M2 to B, comparing neighbours, and the first test
    // that holds wins. The indices along that walk are 0, 2, 3, 1, because the two end colours are
    // stored first.
    if (dA <= d1) {
      choice->entryIndex[e] = 0;
      chosen = &A;
    } else if (d1 < d2) {
      choice->entryIndex[e] = 2;
      chosen = &M1;
    } else if (d2 < dB) {
      choice->entryIndex[e] = 3;
      chosen = &M2;
    } else {
      choice->entryIndex[e] = 1;
      chosen = &B;
    }
    error += static_cast<std::uint64_t>(entries[e].count) * weightedError(c, *chosen);
  }
  return error;
}

// 4-bit explicit alpha, 16 bits per row, pixel 0 in the lowest nibble.
void writeExplicitAlpha(const std::uint32_t pixels[16], std::uint32_t present, std::uint8_t* out) {
  std::uint64_t alpha = 0;
  for (int p = 0; p < 16; ++p)
    if (present & (1u << p)) alpha |= static_cast<std::uint64_t>(pixels[p] >> 28) << (4 * p);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(alpha >> (8 * i));
}

// Expands the fields to 8 bits by shifting; extraR is added to blue as well as red. With extras 4
// and 2 the fields 31, 63, 31 become 252, 254, 252, with extras 0 they become 248, 252, 248.
std::uint32_t widened(std::uint32_t c565, int extraR, int extraG) {
  const Colour c = split(c565);
  return pixel::argb(255, static_cast<std::uint32_t>((c.r << 3) + extraR), static_cast<std::uint32_t>((c.g << 2) + extraG),
                    static_cast<std::uint32_t>((c.b << 3) + extraR));
}

}  // namespace

void SHAPE_dxtEncodeBlock(const std::uint32_t pixels[16], std::uint32_t present, int mode, int quality,
                          std::uint8_t* out) {
  // Sixteen entries suffice because a pixel adds at most one.
  Entry entries[16];
  int n = 0, transparentEntry = -1;
  std::uint8_t pixelEntry[16] = {};
  for (int p = 0; p < 16; ++p) {
    if (!(present & (1u << p))) continue;
    const std::uint32_t c = pixels[p];
    int e = -1;
    // The transparent pixels share one entry whatever their colour. Other modes don't enter here,
    // so their blocks get no transparent entry and colour 0 is not below colour 1.
    if (mode == 1 && (c >> 24) < 0x60) {
      if (transparentEntry < 0) {
        transparentEntry = n++;
        entries[transparentEntry].transparent = true;
      }
      e = transparentEntry;
    } else {
      // Drops the low bits of the channels: grey 0x808080 gives fields 16, 32, 16, which is
      // 0x8410. Pixels that differ only in the dropped bits fall into the same entry.
      const std::uint32_t q = ((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31);
      for (int k = 0; k < n && e < 0; ++k)
        if (!entries[k].transparent && entries[k].c565 == q) e = k;
      if (e < 0) {
        e = n++;
        entries[e].c565 = q;
        entries[e].colour = split(q);
      }
    }
    ++entries[e].count;
    pixelEntry[p] = static_cast<std::uint8_t>(e);
  }
  const bool transparent = transparentEntry >= 0;

  // When present is 0, n stays 0 and the colours and indices are written as zeros.
  Choice best;
  // Colour 0 stays 0, below colour 1, so index 3 decodes as transparent.
  if (n == 1 && transparent) {
    best.colour1 = kSmallestColour;
    best.entryIndex[0] = 3;
  } else if (n == 1) {
    best.colour0 = entries[0].c565;
  } else if (n == 2 && transparent) {
    const Entry& opaque = entries[transparentEntry == 0 ? 1 : 0];
    best.entryIndex[transparentEntry] = 3;
    if (opaque.c565 == 0) {
      // Black keeps colour 0 and index 0; colour 1 must stay above it so the
      // block decodes with a transparent index 3.
      best.colour1 = kSmallestColour;
    } else {
      // Colour 0 stays 0 and the opaque colour goes into colour 1. That keeps the transparent
      // palette and lets index 1 reproduce the opaque entry.
      best.colour1 = opaque.c565;
      best.entryIndex[transparentEntry == 0 ? 1 : 0] = 1;
    }
  } else if (n == 2) {
    // Two opaque colours are both stored as they are, the larger first so that the block has the
    // four-colour palette.
    const int big = entries[0].c565 > entries[1].c565 ? 0 : 1;
    best.colour0 = entries[big].c565;
    best.colour1 = entries[1 - big].c565;
    best.entryIndex[1 - big] = 1;
  } else if (n >= 3) {
    // Limits for ending the pair search early. Quality 50 gives t1 = 5242850, t2 = 12 and t3 =
    // 10000; at quality 100 t3 is 0, which no error can be below, so the search tries every opaque
    // pair.
    const int t1 = quality * 104857, t2 = 8 + static_cast<int>(quality * 0.08), t3 = (100 - quality) * 200;
    std::int64_t spread = 0;
    for (int e = 0; e < n; ++e) {
      if (entries[e].transparent) continue;
      const Colour& c = entries[e].colour;
      spread += std::llabs(spread - 8 * c.r) + 4 * c.g + 8 * c.b;
    }
    std::uint64_t bestError = std::numeric_limits<std::uint64_t>::max();
    bool stop = false;
    // At least three entries with at most one transparent leave two opaque ones, so a pair is
    // tried and best gets filled. Sixteen opaque entries make 120 pairs.
    for (int i = 0; i < n && !stop; ++i) {
      if (entries[i].transparent) continue;
      for (int j = i + 1; j < n && !stop; ++j) {
        if (entries[j].transparent) continue;
        Choice c;
        const std::uint64_t error = tryPair(entries, n, entries[i], entries[j], transparent, &c);
        if (error < bestError) {
          bestError = error;
          best = c;
        }
        // The search ends early when three things hold together: the spread exceeds t1, the block
        // has more than t2 entries, and the best error so far is below t3.
        stop = spread > t1 && n > t2 && bestError < static_cast<std::uint64_t>(t3 < 0 ? 0 : t3);
      }
    }
  }

  // With explicit alpha the block is 16 bytes, alpha first and the colour part in the second half.
  std::uint8_t* colour = out;
  if (mode != 1) {
    writeExplicitAlpha(pixels, present, out);
    colour = out + 8;
  }
  wr16(colour, best.colour0);
  wr16(colour + 2, best.colour1);
  std::uint32_t indices = 0;
  // Two bits per pixel with pixel 0 lowest; pixels that are not present keep index 0.
  for (int p = 0; p < 16; ++p)
    if (present & (1u << p)) indices |= static_cast<std::uint32_t>(best.entryIndex[pixelEntry[p]]) << (2 * p);
  wr32(colour + 4, indices);
}

void SHAPE_dxtDecodeBlock(const std::uint8_t* block, std::uint8_t type, bool colourOnly, std::uint32_t pixels[16]) {
  const std::uint8_t* colour = type == SHAPE_DXT1 ? block : block + 8;
  const std::uint32_t c0 = rd16(colour), c1 = rd16(colour + 2);
  std::uint32_t palette[4];
  palette[0] = widened(c0, 4, 2);
  palette[1] = widened(c1, 4, 2);
  // The mixed colours start from the plain shifted fields, without the offsets that palette
  // entries 0 and 1 carry.
  const std::uint32_t p0 = widened(c0, 0, 0), p1 = widened(c1, 0, 0);
  auto mix = [&](int w0, int w1, int total) {
    std::uint32_t r = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const std::uint32_t a = (p0 >> shift) & 255, b = (p1 >> shift) & 255;
      r |= ((a * static_cast<std::uint32_t>(w0) + b * static_cast<std::uint32_t>(w1)) / static_cast<std::uint32_t>(total))
           << shift;
    }
    return r;
  };
  // Equal colours take the four-colour branch, so a black block with both colours 0 stays opaque.
  if (c0 < c1) {
    palette[2] = mix(1, 1, 2);
    palette[3] = 0;
  } else {
    // The inner colours are mixed 5:3 and 3:5. Red fields 31 and 0 widen to 248 and 0 and give 155
    // and 93.
    palette[2] = mix(5, 3, 8);
    palette[3] = mix(3, 5, 8);
  }
  const std::uint32_t indices = rd32(colour + 4);
  for (int p = 0; p < 16; ++p) pixels[p] = palette[(indices >> (2 * p)) & 3];
  if (type == SHAPE_DXT1 || colourOnly) return;

  if (type == SHAPE_DXT3) {
    for (int p = 0; p < 16; ++p) {
      // Even pixels take the low nibble of their byte, odd ones the high nibble. Multiplying by 17
      // spreads 0 to 15 over 0 to 255: 8 becomes 136 and 15 becomes 255.
      const std::uint32_t a = (block[p / 2] >> ((p & 1) * 4)) & 15;
      pixels[p] = (pixels[p] & 0xFFFFFFu) | (a * 17) << 24;
    }
    return;
  }
  const std::uint32_t a0 = block[0], a1 = block[1];
  std::uint32_t alpha[8] = {a0, a1};
  // The order of the two alphas selects the table. Here four steps lie between them and codes 6
  // and 7 mean 0 and 255: with 0 and 255 stored, code 2 gives (255 + 2) / 5 = 51. Otherwise six
  // steps are used: with 255 and 0, code 2 gives (6 * 255 + 3) / 7 = 219.
  if (a1 >= a0) {
    for (std::uint32_t k = 1; k <= 4; ++k) alpha[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  } else {
    for (std::uint32_t k = 1; k <= 6; ++k) alpha[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
  }
  // The 48 bits of codes are read as two groups of three bytes, each holding 3-bit codes for eight
  // pixels.
  for (int group = 0; group < 2; ++group) {
    const std::uint32_t codes = rd24(block + 2 + 3 * group);
    for (int k = 0; k < 8; ++k) {
      const int p = group * 8 + k;
      pixels[p] = (pixels[p] & 0xFFFFFFu) | alpha[(codes >> (3 * k)) & 7] << 24;
    }
  }
}

namespace {

int roundUp4(int v) { return (v + 3) & ~3; }

// Every alpha part of a DXT3 or DXT5 level says opaque.
bool levelOpaque(const std::uint8_t* level, std::uint8_t type, std::uint64_t blocks) {
  for (std::uint64_t k = 0; k < blocks; ++k) {
    // The stride of 16 bytes fits blocks with an alpha part, so the caller must rule out DXT1
    // first.
    const std::uint8_t* b = level + 16 * k;
    if (type == SHAPE_DXT3) {
      for (int i = 0; i < 8; ++i)
        if (b[i] != 0xFF) return false;
    } else if (b[0] != 0xFF || b[1] != 0xFF) {
      return false;
    }
  }
  return true;
}

void* unpackLz(const std::uint8_t* s) {
  const std::uint8_t type = typeOf(s);
  const std::uint64_t pixels = SHAPE_computeImageBytes(type, widthOf(s), heightOf(s), mipsOf(s), isSwizzled(s));
  if (!pixels) return nullptr;
  // The computed size includes the header, which is not part of the packed data.
  const std::uint64_t bytesNeeded = pixels - SHAPE_HEADER_SIZE;
  const std::uint64_t blockSize = SHAPE_getBlockSize(s);
  if (!blockSize) return nullptr;
  const std::uint8_t* data = SHAPE_pixelData(s);
  const std::uint64_t packedLength = blockSize - static_cast<std::uint64_t>(data - s);
  std::uint8_t* r = makeShape(s, type, bytesNeeded, "unShp", false);
  if (!r) return nullptr;
  // A result of another length counts as damaged data, and the half-filled shape is released.
  if (PACK_unpack(data, packedLength, r + SHAPE_HEADER_SIZE, bytesNeeded) != bytesNeeded) {
    release(r);
    return nullptr;
  }
  return r;
}

void* decodeDxt(const std::uint8_t* s) {
  const std::uint8_t type = typeOf(s);
  const int w = widthOf(s), h = heightOf(s), mips = mipsOf(s);
  const int w4 = roundUp4(w), h4 = roundUp4(h);
  // The rounded sides go into 16-bit header fields, and 32767 is the largest value a signed one
  // can hold.
  if (w4 > 32767 || h4 > 32767) return nullptr;
  std::uint64_t total = 0;
  for (int i = 0; i <= mips; ++i) total += levelBytes(SHAPE_ARGB8888, levelSide(w4, i), levelSide(h4, i));
  std::uint8_t* r = makeShape(s, SHAPE_ARGB8888, total, "undxt", false);
  if (!r) return nullptr;
  wr16(r + 4, static_cast<std::uint32_t>(w4));
  wr16(r + 6, static_cast<std::uint32_t>(h4));
  // The pixels below are written row by row, so the result must not claim a swizzled order.
  setFlags(r, flagsOf(r) & ~SHAPE_FLAG_SWIZZLED);
  // A rounded level can be wider than the blocks the source has for it. If level 1 halves 9 to 4
  // and 12 to 6, one block covers four columns and the last two keep this zero.
  std::memset(r + SHAPE_HEADER_SIZE, 0, total);
  const std::uint8_t* src = SHAPE_pixelData(s);
  std::uint8_t* dst = r + SHAPE_HEADER_SIZE;
  const int blockBytes = dxtBlockBytes(type);
  for (int i = 0; i <= mips; ++i) {
    // Blocks as the source lays them out; pixels written only inside the
    // result's level.
    const int bw = (levelSide(w, i) + 3) / 4, bh = (levelSide(h, i) + 3) / 4;
    const int lw = levelSide(w4, i), lh = levelSide(h4, i);
    const bool colourOnly = type != SHAPE_DXT1 && levelOpaque(src, type, static_cast<std::uint64_t>(bw) * bh);
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        std::uint32_t px[16];
        SHAPE_dxtDecodeBlock(src + (static_cast<std::uint64_t>(by) * bw + bx) * blockBytes, type, colourOnly, px);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            const int X = 4 * bx + x, Y = 4 * by + y;
            if (X < lw && Y < lh) wr32(dst + (static_cast<std::uint64_t>(Y) * lw + X) * 4, px[4 * y + x]);
          }
      }
    // The source advances by its own block count and the result by its rounded level size; the two
    // can differ.
    src += static_cast<std::uint64_t>(bw) * bh * blockBytes;
    dst += levelBytes(SHAPE_ARGB8888, lw, lh);
  }
  return r;
}

}  // namespace

void* SHAPE_unpack(const void* shape) {
  const std::uint8_t* s = bytes(shape);
  if (!s) return nullptr;
  // The packed test comes first, so one call undoes one layer: a packed shape of a DXT type comes
  // back with that type and needs a second call to become pixels.
  if (isPacked(s)) return unpackLz(s);
  if (isDxt(typeOf(s))) return decodeDxt(s);
  return SHAPE_duplicate(s);
}

void* SHAPE_dxtPack(const void* shape, int mode, int quality) {
  const std::uint8_t* s = bytes(shape);
  if (!s) return nullptr;
  // Owns the working copy, if one was needed, and is released on the way out. From then on s
  // points into it rather than into the caller's shape.
  void* converted = nullptr;
  if (s[0] != SHAPE_ARGB8888) {
    converted = SHAPE_convertToBits(s, 32);
    if (!converted) return nullptr;
    s = bytes(converted);
  }
  if (isSwizzled(s)) {
    void* linear = SHAPE_unswizzledCopy(s);
    // The old copy can go only after the linear one is made, since s still points into it.
    // Releasing before the null test also covers the failure path.
    release(converted);
    if (!linear) return nullptr;
    converted = linear;
    s = bytes(converted);
  }
  const std::uint8_t type = mode == 1 ? SHAPE_DXT1 : SHAPE_DXT3;
  const int w = widthOf(s), h = heightOf(s), mips = mipsOf(s);
  const int w4 = roundUp4(w), h4 = roundUp4(h);
  std::uint64_t total = 0;
  for (int i = 0; i <= mips; ++i) total += levelBytes(type, levelSide(w4, i), levelSide(h4, i));
  std::uint8_t* r = w4 > 32767 || h4 > 32767 ? nullptr : makeShape(s, type, total, "dxtpacked", true);
  if (!r) {
    release(converted);
    return nullptr;
  }
  wr16(r + 4, static_cast<std::uint32_t>(w4));
  wr16(r + 6, static_cast<std::uint32_t>(h4));
  const std::uint8_t* src = SHAPE_pixelData(s);
  std::uint8_t* out = r + SHAPE_HEADER_SIZE;
  const int blockBytes = dxtBlockBytes(type);
  for (int i = 0; i <= mips; ++i) {
    const int sw = levelSide(w, i), sh = levelSide(h, i);
    // Blocks are counted from the rounded sides, as in total above, so the writes match the space
    // that was sized for them.
    const int bw = (levelSide(w4, i) + 3) / 4, bh = (levelSide(h4, i) + 3) / 4;
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        std::uint32_t px[16] = {};
        std::uint32_t present = 0;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            const int X = 4 * bx + x, Y = 4 * by + y;
            // Pixels beyond the source edge stay out of present and don't influence the colours.
            // For a source 5 wide, the second block of a full row has just its first column,
            // present = 0x1111.
            if (X >= sw || Y >= sh) continue;
            px[4 * y + x] = rd32(src + (static_cast<std::uint64_t>(Y) * sw + X) * 4);
            present |= 1u << (4 * y + x);
          }
        SHAPE_dxtEncodeBlock(px, present, mode, quality, out);
        out += blockBytes;
      }
    // The source steps by its unrounded level size, unlike the output.
    src += levelBytes(SHAPE_ARGB8888, sw, sh);
  }
  release(converted);
  return r;
}
