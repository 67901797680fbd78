/*
 * Turns a text list of textures into one shape archive. Each statement is parsed into a
 * GroundTexture record, each record is drawn texel by texel into an image, and the specs and
 * images go to the archive writer in the same order. The drawing draws on hashes of seed and
 * position instead of a running generator, so the same source gives the same pixels in whatever
 * order texels are visited. The drawing divides by fields such as the cell and the hole count
 * without checking them, so it depends on the ranges the parser enforces.
 */
#include "tools/ground_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/fileutil.h"
#include "tools/fsh_writer.h"

namespace tools {
namespace {

// A texel's hash to 0..1.
float noise(std::uint32_t seed, int x, int y) {
  // Unsigned arithmetic lets the products wrap without undefined behaviour, also for negative
  // coordinates.
  std::uint32_t h = seed * 0x9E3779B1u ^ static_cast<std::uint32_t>(x) * 0x85EBCA77u ^
                    static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
  // The shifts and multiplications carry high bits down, so the 16 bits kept at the end depend on
  // the whole hash.
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// Smooth blotches: the hashes of a grid of `cell` texels, blended between
// grid points; the grid wraps, so the texture tiles without a seam.
float blotch(std::uint32_t seed, int size, int cell, int x, int y) {
  // With size 128 and cell 8 there are 16 cells; texel 127 lies in cell 15, whose right neighbour
  // is 16 % 16 = 0, the column the next tile starts with.
  const int cells = std::max(1, size / cell);
  const float fx = static_cast<float>(x) / static_cast<float>(cell), fy = static_cast<float>(y) / static_cast<float>(cell);
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
  // The curve 3t² - 2t³ is flat at both ends, so no crease shows along the grid lines; a quarter
  // of the way across gives 0.156 instead of 0.25.
  tx = tx * tx * (3.0f - 2.0f * tx);
  ty = ty * ty * (3.0f - 2.0f * ty);
  // The shifted seed keeps the grid's hashes apart from the single-texel grain, which hashes the
  // plain seed at the same small coordinates.
  auto at = [&](int gx, int gy) { return noise(seed + 7u, gx % cells, gy % cells); };
  const float a = at(x0, y0) + tx * (at(x0 + 1, y0) - at(x0, y0));
  const float b = at(x0, y0 + 1) + tx * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1));
  return a + ty * (b - a);
}

// Subtracting 1 and masking clears the lowest set bit, which leaves zero for a single bit: 64
// passes, while 96 & 95 = 64 is refused.
bool powerOfTwo(long v) { return v >= 16 && v <= 512 && (v & (v - 1)) == 0; }

}  // namespace

// The list is emptied first, and a texture is appended after its whole statement has passed, so a
// half-filled record never enters it.
bool parseGroundTextures(const std::string& text, const std::string& where, std::vector<GroundTexture>* out,
                         std::string* error) {
  out->clear();
  return forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&, int number,
                                                  const StatementFail& fail) {
    GroundTexture t;
    t.line = number;
    // The number must use up the whole word, so "12x" fails at the x. The value is stored even
    // when the check fails.
    auto integer = [&](const std::string& s, long lo, long hi, long* v) {
      char* end = nullptr;
      *v = std::strtol(s.c_str(), &end, 10);
      return !s.empty() && *end == '\0' && *v >= lo && *v <= hi;
    };
    // A "nan" that strtof accepts still fails, because both comparisons are false for it.
    auto fraction = [&](const std::string& s, float* v) {
      char* end = nullptr;
      *v = std::strtof(s.c_str(), &end);
      return !s.empty() && *end == '\0' && *v >= 0.0f && *v <= 1.0f;
    };
    long v = 0;
    if (w.size() < 2 || w[1].size() != 4) return fail("expected: detail|net|boards ID ... (an id of four characters)");
    t.id = w[1];
    for (const GroundTexture& other : *out)
      if (other.id == t.id) return fail("texture " + t.id + " listed twice");
    if (w[0] == "detail") {
      // The exact word count comes first, which keeps the indexes used below within the statement;
      // keywords sit at even places and values at odd ones.
      if (w.size() != 12 || w[2] != "size" || w[4] != "cell" || w[6] != "low" || w[8] != "high" || w[10] != "seed")
        return fail("expected: detail ID size N cell C low L high H seed S");
      if (!integer(w[3], 16, 512, &v) || !powerOfTwo(v)) return fail("a size is a power of two, 16 to 512");
      t.size = static_cast<int>(v);
      // The size must be read before the cell, as it is the cell's upper limit; this keeps at
      // least one cell in the grid.
      if (!integer(w[5], 1, t.size, &v)) return fail("a cell is 1 to the size");
      t.cell = static_cast<int>(v);
      if (!fraction(w[7], &t.low) || !fraction(w[9], &t.high) || t.low > t.high)
        return fail("low and high are 0 to 1, low not above high");
      if (!integer(w[11], 0, 0x7FFFFFFF, &v)) return fail("a seed is 0 or more");
      t.seed = static_cast<std::uint32_t>(v);
    } else if (w[0] == "net") {
      if (w.size() != 12 || w[2] != "size" || w[4] != "holes" || w[6] != "thread" || w[8] != "colour" ||
          w[10] != "alpha")
        return fail("expected: net ID size N holes K thread T colour RRGGBB alpha A");
      t.net = true;
      if (!integer(w[3], 16, 512, &v) || !powerOfTwo(v)) return fail("a size is a power of two, 16 to 512");
      t.size = static_cast<int>(v);
      // The range check runs first and keeps zero out of the remainder. For size 128, 32 holes are
      // the limit, and 3 fail because 128 % 3 is 2.
      if (!integer(w[5], 1, t.size / 4, &v) || t.size % v != 0) return fail("holes divide the size, 4 texels each at least");
      t.holes = static_cast<int>(v);
      // At least one clear texel is left in each hole: size 128 with 4 holes repeats every 32
      // texels, so a thread may be 1 to 31 wide.
      if (!integer(w[7], 1, t.size / t.holes - 1, &v)) return fail("a thread is narrower than a hole");
      t.thread = static_cast<int>(v);
      char* end = nullptr;
      t.colour = static_cast<std::uint32_t>(std::strtoul(w[9].c_str(), &end, 16));
      if (w[9].size() != 6 || *end != '\0') return fail("a colour is six hexadecimal digits");
      if (!integer(w[11], 1, 255, &v)) return fail("alpha is 1 to 255");
      t.alpha = static_cast<int>(v);
    } else if (w[0] == "boards") {
      // The name, id, size, each page and the seed all come in pairs, so the count is even; 8
      // words hold exactly one page.
      if (w.size() < 8 || w.size() % 2 != 0 || w[2] != "size" || w[w.size() - 2] != "seed")
        return fail("expected: boards ID size N page BACK/LETTERS ... seed S");
      t.boards = true;
      if (!integer(w[3], 16, 512, &v) || !powerOfTwo(v)) return fail("a size is a power of two, 16 to 512");
      t.size = static_cast<int>(v);
      // The bound stops before the closing seed pair: with 8 words only i = 4 is read as a page.
      for (std::size_t i = 4; i + 2 < w.size(); i += 2) {
        const std::string& c = w[i + 1];
        char* end = nullptr;
        if (w[i] != "page" || c.size() != 13 || c[6] != '/')
          return fail("a page is: page BACK/LETTERS (two colours of six hexadecimal digits)");
        const std::string backText = c.substr(0, 6), lettersText = c.substr(7);
        const std::uint32_t back = static_cast<std::uint32_t>(std::strtoul(backText.c_str(), &end, 16));
        // Kept now, because the next conversion overwrites the end pointer.
        const bool backOk = *end == '\0';
        const std::uint32_t letters = static_cast<std::uint32_t>(std::strtoul(lettersText.c_str(), &end, 16));
        // strtoul would accept a sign, a blank or a 0x prefix, so those characters are refused
        // separately.
        if (!backOk || *end != '\0' || c.find_first_of("+- xX") != std::string::npos)
          return fail("a page is: page BACK/LETTERS (two colours of six hexadecimal digits)");
        t.pages.emplace_back(back, letters);
      }
      if (t.pages.empty() || static_cast<int>(t.pages.size()) * 8 > t.size)
        return fail("a boards texture has one page at least, 8 rows each at least");
      if (!integer(w.back(), 0, 0x7FFFFFFF, &v)) return fail("a seed is 0 or more");
      t.seed = static_cast<std::uint32_t>(v);
    } else {
      return fail("expected: detail|net|boards ID ...");
    }
    out->push_back(t);
    return true;
  });
}

// Page k starts at row k * size / n, rounded down. With 128 rows and 3 pages the starts are 0, 42
// and 85, so the middle page has 43 rows. A row past the end stays on the last page, and an empty
// page list gives page 0.
int groundBoardsPage(const GroundTexture& t, int row) {
  const int n = std::max<int>(1, static_cast<int>(t.pages.size()));
  int page = 0;
  while (page + 1 < n && (page + 1) * t.size / n <= row) ++page;
  return page;
}

RgbaImage groundTextureImage(const GroundTexture& t) {
  RgbaImage image;
  image.resize(t.size, t.size);
  const int pitch = t.net ? t.size / t.holes : 0;
  for (int y = 0; y < t.size; ++y)
    for (int x = 0; x < t.size; ++x) {
      std::uint8_t* p = image.at(x, y);
      if (t.boards) {
        // The page's rows: the outer quarters plain, lettering across the
        // middle half in blocks of a made-up word (letters 3 to 8 texels
        // wide with a texel between, a wider gap between words).
        const int page = groundBoardsPage(t, y), n = static_cast<int>(t.pages.size());
        // This must use the same rounding as groundBoardsPage, or r could fall outside the page's
        // rows.
        const int top = page * t.size / n, rows = (page + 1) * t.size / n - top, r = y - top;
        bool letter = false;
        // For a page of 43 rows the quarter is 10, so lettering fills rows 10 to 32.
        if (r >= rows / 4 && r < rows - rows / 4) {
          // The line of letters is laid out again from the left for each texel. The widths depend
          // on the seed, page and letter number but not on the row, so the letters line up from
          // row to row.
          int at = 2, k = 0;
          while (at <= x) {
            const int width = 3 + static_cast<int>(noise(t.seed + static_cast<std::uint32_t>(page), k, 0) * 6.0f);
            const bool space = noise(t.seed + static_cast<std::uint32_t>(page), k, 1) < 0.15f;
            // A texel in the gap after a letter fails this test; the next letter then starts
            // beyond x and the loop ends on background.
            if (x < at + width) {
              // Each letter a block with a notch, so it reads as a glyph.
              const int lx = x - at, ly = r - rows / 4, lh = rows - 2 * (rows / 4);
              // The notch spares the first and last columns and the upper and lower thirds, so the
              // block keeps its outline.
              const bool notch = lx > 0 && lx < width - 1 && ly > lh / 3 && ly < lh - lh / 3 &&
                                 noise(t.seed, k, 2) < 0.5f;
              letter = !space && !notch;
              break;
            }
            at += width + 1;
            ++k;
          }
        }
        const std::uint32_t c = letter ? t.pages[static_cast<std::size_t>(page)].second : t.pages[static_cast<std::size_t>(page)].first;
        p[0] = static_cast<std::uint8_t>(c >> 16);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c);
        p[3] = 255;
        continue;
      }
      if (t.net) {
        // Threads lie on the left and top edges of each square: pitch 32 and thread 2 give columns
        // 0, 1, 32, 33 and so on. The pitch divides the size, so the pattern continues across
        // tiles.
        const bool thread = x % pitch < t.thread || y % pitch < t.thread;
        // Clear texels get the thread's colour too, so blending across a thread's edge brings in
        // no other colour.
        p[0] = static_cast<std::uint8_t>(t.colour >> 16);
        p[1] = static_cast<std::uint8_t>(t.colour >> 8);
        p[2] = static_cast<std::uint8_t>(t.colour);
        p[3] = thread ? static_cast<std::uint8_t>(t.alpha) : 0;
        continue;
      }
      // Two thirds blotches, one third grain; a faint green cast keeps the
      // lightest texels from bleaching the grass.
      const float k = 0.66f * blotch(t.seed, t.size, t.cell, x, y) + 0.34f * noise(t.seed, x, y);
      // The two weights add up to 1, so k stays within 0 to 1: with low 0.85, high 1 and k 0.5 the
      // grey is 0.925, stored as 236 in green.
      const float grey = t.low + (t.high - t.low) * k;
      const auto channel = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
      p[0] = channel(grey * 0.97f);
      p[1] = channel(grey);
      p[2] = channel(grey * 0.95f);
      p[3] = 255;
    }
  return image;
}

bool buildGroundTextures(const std::string& sourcePath, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(sourcePath, &bytes, error)) return false;
  std::vector<GroundTexture> list;
  if (!parseGroundTextures(std::string(bytes.begin(), bytes.end()), sourcePath, &list, error)) return false;
  FshSpec spec;
  std::vector<RgbaImage> images;
  for (const GroundTexture& t : list) {
    FshEntrySpec e;
    e.name = t.id;
    e.type = 0x7D;
    // A size of 128 gives 7 - 1 = 6 levels: 128, 64, 32, 16, 8 and 4.
    e.levels = static_cast<int>(std::log2(t.size)) - 1;  // down to 4 x 4
    e.metalSize = 64;  // the bin a shared texture record keeps its device texture in
    e.layout = "TXLY," + t.id + ",2,1," + std::to_string(t.size) + "," + std::to_string(t.size) + ",1,0";
    e.line = t.line;
    // The spec and the image are appended together, so entry i describes image i.
    spec.entries.push_back(e);
    images.push_back(groundTextureImage(t));
  }
  return writeFsh(spec, images, out, error);
}

}  // namespace tools
