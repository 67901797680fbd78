/*
 * Builds one shape file for each team of the world, plus a plain emblem for id 0.
 * buildTeamLogoMembers reads the style source and gathers an id, initials and two shirt colours
 * per team; each emblem is then painted texel by texel and wrapped as a texture file. Outline and
 * pattern follow from the id alone, so a team keeps its look from run to run. The drawing code
 * relies on the ranges parseTeamLogoStyle enforces. Work stops at the first failure, with the
 * reason in error.
 */
#include "tools/team_logos.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "tools/db_writer.h"
#include "tools/fileutil.h"
#include "tools/fsh_writer.h"
#include "tools/world.h"

namespace tools {
namespace {

// Team 7, for example, finds its name under text id 30000072.
constexpr std::int64_t kTeamLongName = 30000002;  // + 10 x id: the 15-character name

// The whole word must be a number: strtol stops at the first foreign character, so anything but
// the terminator at end is refused. The empty string needs its own test, as end would then point
// at the terminator too. *v is written even when the result is false.
bool integer(const std::string& s, long lo, long hi, long* v) {
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && *end == '\0' && *v >= lo && *v <= hi;
}

// Six hex digits are read as one number and split by shifts: 1A2B3C gives r 0x1A, g 0x2B and b
// 0x3C, the casts dropping the higher bits. *out changes only on success.
bool colour(const std::string& s, Rgb* out) {
  if (s.size() != 6) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (*end != '\0') return false;
  *out = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  return true;
}

// Weighted brightness from 0 to 255; the weights add up to 1000. Pure red gives 255 * 299 / 1000 =
// 76, so it counts as dark against the thresholds in drawTeamLogo.
int lightness(const Rgb& c) { return (c.r * 299 + c.g * 587 + c.b * 114) / 1000; }

// Sum of the three channel differences, from 0 (equal) to 765 (black against white).
int distance(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The result points into the given vector, so it holds only while that vector is left unchanged.
const DbTable* tableOf(const std::vector<DbTable>& tables, const std::string& name) {
  for (const DbTable& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

int columnOf(const DbTable& t, const std::string& name) {
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].name == name) return static_cast<int>(i);
  return -1;
}

// Coverage (0..1) of a texel by the emblem's outline, sampled 4 x 4; the
// outline is a disc or a shield (straight top and sides, a point below) of
// the given inset from the texture's edge.
float coverage(bool shield, float size, float inset, int x, int y) {
  int inside = 0;
  // Positions are measured from the texture's centre with y growing downward, so a negative py
  // lies in the upper half.
  const float half = size / 2.0f, r = half - inset;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      // Samples sit in the middle of their quarter texel, at 0.125, 0.375, 0.625 and 0.875.
      const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f - half;
      const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f - half;
      bool in = false;
      if (!shield) {
        in = px * px + py * py <= r * r;
      } else {
        // For a 64-texel shield with inset 0.5, r is 31.5 and the straight sides end about 4.7
        // texels below the centre.
        const float top = -r, shoulder = r * 0.15f, bottom = r;
        if (py >= top && py <= bottom && std::fabs(px) <= r) {
          // Below the shoulder the sides curve in to the point.
          if (py <= shoulder) {
            in = true;
          } else {
            // t runs from 0 at the shoulder to 1 at the point, and the half width follows a
            // quarter ellipse: full at t = 0, so the curve meets the sides without a step, 0.8 r
            // at t = 0.6, and nothing at t = 1. The max keeps a rounding error from reaching the
            // square root as a negative number.
            const float t = (py - shoulder) / (bottom - shoulder);
            in = std::fabs(px) <= r * std::sqrt(std::max(0.0f, 1.0f - t * t));
          }
        }
      }
      inside += in;
    }
  return static_cast<float>(inside) / 16.0f;
}

// Moves the texel's colour toward c by the share a: 0 leaves it, 1 replaces it, and 0 toward 255
// at 0.5 gives 128. With a between 0 and 1 the result stays within a byte. The alpha byte p[3] is
// not touched.
void blend(std::uint8_t* p, const Rgb& c, float a) {
  p[0] = static_cast<std::uint8_t>(std::lround(p[0] + (c.r - p[0]) * a));
  p[1] = static_cast<std::uint8_t>(std::lround(p[1] + (c.g - p[1]) * a));
  p[2] = static_cast<std::uint8_t>(std::lround(p[2] + (c.b - p[2]) * a));
}

// The initials as an alpha mask of size x size, centred on the emblem.
bool initialsMask(const TeamLogoStyle& style, const std::string& text, std::vector<float>* mask, std::string* error) {
  const int n = style.size;
  mask->assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0f);
  // The mask is already cleared here, so an emblem without initials gets an all-zero mask and
  // never opens the face.
  if (text.empty()) return true;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) {
    *error = "FreeType does not start";
    return false;
  }
  // face starts as null so that the clean-up below can tell whether it was opened. The pixel size
  // is set only after a successful open; width 0 tells FreeType to use the height for both.
  FT_Face face = nullptr;
  bool ok = FT_New_Face(library, style.face.c_str(), 0, &face) == 0 &&
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(style.letters)) == 0;
  if (!ok) *error = "cannot open the face " + style.face;
  // FreeType reuses one glyph slot for each load, so the pixels and metrics are copied out before
  // the next letter is loaded.
  struct Glyph {
    int left, top, width, rows, advance;
    std::vector<std::uint8_t> alpha;
  };
  std::vector<Glyph> glyphs;
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    // The copy below takes one byte a pixel, which holds for the 8-bit grey format alone; other
    // pixel modes are refused.
    if (FT_Load_Char(face, static_cast<unsigned char>(text[i]), FT_LOAD_RENDER) ||
        face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
      *error = std::string("the face draws no grey glyph for '") + text[i] + "'";
      ok = false;
      break;
    }
    // The advance comes in 1/64 pixels, hence the shift by 6. A bitmap row may be padded to its
    // pitch, while the copy is packed to width bytes a row, which the drawing loop below relies
    // on.
    const FT_Bitmap& b = face->glyph->bitmap;
    Glyph g{face->glyph->bitmap_left, face->glyph->bitmap_top, static_cast<int>(b.width), static_cast<int>(b.rows),
            static_cast<int>(face->glyph->advance.x >> 6), {}};
    for (int row = 0; row < g.rows; ++row)
      for (int col = 0; col < g.width; ++col) g.alpha.push_back(b.buffer[row * b.pitch + col]);
    glyphs.push_back(std::move(g));
  }
  // A failed letter leaves the loop by break rather than returning, so the face and the library
  // are released on every path.
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (!ok) return false;
  // The line's ink box: from the first glyph's left edge to the last one's
  // right edge, from the highest top to the lowest bottom.
  int pen = 0, left = 1 << 20, right = -(1 << 20), top = -(1 << 20), bottom = 1 << 20;
  // Glyph metrics count y upward from the baseline, so top is a maximum and bottom a minimum. The
  // box starts with extreme values that the first glyph replaces.
  for (const Glyph& g : glyphs) {
    left = std::min(left, pen + g.left);
    right = std::max(right, pen + g.left + g.width);
    top = std::max(top, g.top);
    bottom = std::min(bottom, g.top - g.rows);
    pen += g.advance;
  }
  // Centres the ink rather than the advance widths: with left 1, right 31 and n 64 the origin is
  // 17 - 1 = 16, so the ink covers columns 17 to 46 with 17 free on either side.
  const int originX = (n - (right - left)) / 2 - left;
  // Here y counts downward: with top 20 and bottom -4 the baseline is 44 - 4 = 40, which puts the
  // ink in rows 20 to 43.
  const int baseline = (n + (top - bottom)) / 2 + bottom;
  pen = 0;
  for (const Glyph& g : glyphs) {
    for (int row = 0; row < g.rows; ++row)
      for (int col = 0; col < g.width; ++col) {
        const int x = originX + pen + g.left + col, y = baseline - g.top + row;
        // Letters wider or taller than the texture are clipped at its edges.
        if (x < 0 || y < 0 || x >= n || y >= n) continue;
        float& m = (*mask)[static_cast<std::size_t>(y) * static_cast<std::size_t>(n) + static_cast<std::size_t>(x)];
        // Neighbouring glyph boxes may overlap, and the maximum keeps the stronger coverage where
        // a plain store would let a later box's empty pixels erase a letter.
        m = std::max(m, static_cast<float>(g.alpha[static_cast<std::size_t>(row * g.width + col)]) / 255.0f);
      }
    pen += g.advance;
  }
  return true;
}

}  // namespace

bool parseTeamLogoStyle(const std::string& text, const std::string& where, TeamLogoStyle* out, std::string* error) {
  *out = TeamLogoStyle{};
  // Counts statements by keyword; it catches repeats while parsing and missing statements
  // afterwards.
  std::map<std::string, int> seen;
  const bool ok = forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&,
                                                           int, const StatementFail& fail) {
    if (++seen[w[0]] > 1) return fail(w[0] + " given twice");
    long v = 0;
    if (w[0] == "size") {
      // A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64 and
      // is refused.
      if (w.size() != 2 || !integer(w[1], 32, 128, &v) || (v & (v - 1)) != 0)
        return fail("expected: size N (a power of two, 32 to 128)");
      out->size = static_cast<int>(v);
      return true;
    }
    if (w[0] == "face") {
      if (w.size() != 2) return fail("expected: face PATH");
      out->face = w[1];
      return true;
    }
    if (w[0] == "letters" || w[0] == "rim") {
      // Only a loose range can be tested here, because size may come later in the source; the
      // limits that depend on it are checked once all statements are read.
      if (w.size() != 2 || !integer(w[1], 1, 1024, &v)) return fail("expected: " + w[0] + " N");
      (w[0] == "letters" ? out->letters : out->rim) = static_cast<int>(v);
      return true;
    }
    if (w[0] == "language") {
      if (w.size() != 2) return fail("expected: language CODE");
      out->language = w[1];
      return true;
    }
    if (w[0] == "generic") {
      if (w.size() != 3 || !colour(w[1], &out->genericField) || !colour(w[2], &out->genericRim))
        return fail("expected: generic RRGGBB RRGGBB");
      return true;
    }
    return fail("expected: size, face, letters, rim, language or generic");
  });
  if (!ok) return false;
  for (const char* need : {"size", "face", "letters", "rim", "language", "generic"})
    if (!seen.count(need)) {
      *error = where + ": no " + need + " statement";
      return false;
    }
  // For size 64 this allows letters from 8 to 32 and, below, a rim of up to 8; the lower bound of
  // the rim was already checked when its statement was read.
  if (out->letters < 8 || out->letters > out->size / 2) {
    *error = where + ": letters must lie from 8 to size / 2";
    return false;
  }
  if (out->rim > out->size / 8) {
    *error = where + ": rim must lie from 1 to size / 8";
    return false;
  }
  return true;
}

std::string teamInitials(const std::string& name) {
  std::vector<std::string> words;
  std::string word;
  // The added space closes the last word. Other characters, such as an apostrophe, neither add a
  // letter nor end the word, so "St. John's Town" splits into ST, JOHNS and TOWN and gives "SJT".
  // The empty test keeps ". " from producing an empty word, so each word has a first letter to
  // take.
  for (char c : name + " ") {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') {
      word += c;
    } else if (c == ' ' || c == '-' || c == '.') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    }
  }
  if (words.empty()) return "";
  if (words.size() == 1) return words[0].substr(0, 2);
  std::string initials;
  for (std::size_t i = 0; i < words.size() && i < 3; ++i) initials += words[i][0];
  return initials;
}

bool teamEmblems(const World& world, const std::string& language, std::vector<TeamEmblem>* out, std::string* error) {
  out->clear();
  const DbTable* teams = tableOf(world.main, "teams");
  const DbTable* kits = tableOf(world.main, "teamkits");
  const DbTable* colours = tableOf(world.main, "coloridtorgb");
  const std::vector<DbTable>* texts = world.languageTables(language);
  const DbTable* names = texts ? tableOf(*texts, "language") : nullptr;
  if (!teams || !kits || !colours || !names) {
    *error = "the world lacks the teams, their kits, the colour table or the texts of " + language;
    return false;
  }
  const int teamId = columnOf(*teams, "teamid"), kitTeam = columnOf(*kits, "teamid"),
            kitType = columnOf(*kits, "kittype"), first = columnOf(*kits, "jerseycolor1"),
            second = columnOf(*kits, "jerseycolor2"), colourId = columnOf(*colours, "colorid"),
            red = columnOf(*colours, "red"), green = columnOf(*colours, "green"), blue = columnOf(*colours, "blue"),
            textId = columnOf(*names, "textid"), string = columnOf(*names, "string");
  // A missing column is -1, so the smallest index reveals it before any index is used on a row.
  if (std::min({teamId, kitTeam, kitType, first, second, colourId, red, green, blue, textId, string}) < 0) {
    *error = "a column the team logos read is missing";
    return false;
  }
  std::map<std::int64_t, Rgb> rgb;
  for (const auto& row : colours->rows)
    rgb[row[static_cast<std::size_t>(colourId)].i] = {static_cast<std::uint8_t>(row[static_cast<std::size_t>(red)].i),
                                                     static_cast<std::uint8_t>(row[static_cast<std::size_t>(green)].i),
                                                     static_cast<std::uint8_t>(row[static_cast<std::size_t>(blue)].i)};
  // Only rows of kit type 0 count; a later row for the same team replaces an earlier one.
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> homeKit;
  for (const auto& row : kits->rows)
    if (row[static_cast<std::size_t>(kitType)].i == 0)
      homeKit[row[static_cast<std::size_t>(kitTeam)].i] = {row[static_cast<std::size_t>(first)].i,
                                                           row[static_cast<std::size_t>(second)].i};
  std::map<std::int64_t, std::string> text;
  for (const auto& row : names->rows) text[row[static_cast<std::size_t>(textId)].i] = row[static_cast<std::size_t>(string)].s;
  for (const auto& row : teams->rows) {
    const std::int64_t id = row[static_cast<std::size_t>(teamId)].i;
    // Id 0 belongs to the plain emblem, and an emblem stores its id in 32 bits.
    if (id <= 0 || id > 0x7FFFFFFF) {
      *error = "team " + std::to_string(id) + " has no kit id a logo can carry";
      return false;
    }
    const auto kit = homeKit.find(id);
    const auto name = text.find(kTeamLongName + 10 * id);
    // Both colours are looked up before use, so the rgb[] accesses below find existing entries and
    // cannot add black ones.
    if (kit == homeKit.end() || name == text.end() || !rgb.count(kit->second.first) || !rgb.count(kit->second.second)) {
      *error = "team " + std::to_string(id) + " lacks a home kit in the colour table or a name";
      return false;
    }
    out->push_back({static_cast<std::int32_t>(id), teamInitials(name->second), rgb[kit->second.first],
                    rgb[kit->second.second]});
  }
  std::sort(out->begin(), out->end(), [](const TeamEmblem& a, const TeamEmblem& b) { return a.id < b.id; });
  return true;
}

bool drawTeamLogo(const TeamLogoStyle& style, const TeamEmblem& emblem, RgbaImage* out, std::string* error) {
  const int n = style.size;
  out->resize(n, n);
  // Shape and pattern repeat every six ids: 5 is a shield with a band, 6 a plain disc, 7 a plain
  // shield and 8 a disc in halves.
  const bool shield = emblem.id % 2 == 1;
  const int pattern = (emblem.id / 2) % 3;  // 0 plain, 1 halves, 2 band
  const Rgb field = emblem.primary;
  // A rim as near the field as to vanish gives way to black or white.
  Rgb rim = emblem.secondary;
  // For a field of (200,0,0) and a rim of (220,20,20) the distance is 60, so the rim is replaced;
  // the field's lightness is 59, so it turns light. The outline is chosen after this, from the
  // final rim colour.
  if (distance(rim, field) < 120) rim = lightness(field) > 128 ? Rgb{24, 24, 24} : Rgb{240, 240, 240};
  const Rgb outline = lightness(rim) > 128 ? Rgb{24, 24, 24} : Rgb{240, 240, 240};
  std::vector<float> letters;
  if (!initialsMask(style, emblem.initials, &letters, error)) return false;
  const Rgb ink = lightness(field) > 150 ? Rgb{16, 16, 16} : Rgb{255, 255, 255};
  const Rgb inkEdge = lightness(ink) > 128 ? Rgb{16, 16, 16} : Rgb{255, 255, 255};
  const float size = static_cast<float>(n), rimWidth = static_cast<float>(style.rim);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      std::uint8_t* p = out->at(x, y);
      // outer covers the whole emblem and inner the part within the rim; line is a ring one texel
      // wide in the middle of the rim, the difference of two shapes whose insets differ by 1.
      const float outer = coverage(shield, size, 0.5f, x, y);
      const float inner = coverage(shield, size, 0.5f + rimWidth, x, y);
      const float line = coverage(shield, size, 0.5f + rimWidth * 0.5f, x, y) - coverage(shield, size, 1.5f + rimWidth * 0.5f, x, y);
      p[0] = outline.r, p[1] = outline.g, p[2] = outline.b;
      // The factor 1.5 hides the outline wherever two thirds or more of the texel is covered. It
      // shows only at the edge: half coverage mixes 75% rim with 25% outline.
      blend(p, rim, std::min(1.0f, outer * 1.5f));
      Rgb inside = field;
      if (pattern == 1 && x >= n / 2) inside = rim;
      // For size 64 the band fills rows 40 to 47, below the middle.
      if (pattern == 2 && y >= n * 5 / 8 && y < n * 3 / 4) inside = rim;
      blend(p, inside, inner);
      blend(p, outline, std::max(0.0f, line) * 0.6f);
      // The initials with a one-texel edge in the other ink.
      float edge = 0.0f;
      // The largest mask value among the texel and its eight neighbours widens the letters by one
      // texel.
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int sx = x + dx, sy = y + dy;
          if (sx >= 0 && sy >= 0 && sx < n && sy < n)
            edge = std::max(edge, letters[static_cast<std::size_t>(sy * n + sx)]);
        }
      // The edge goes down first and the letter over it; the other order would cover the strokes.
      // Multiplying by inner keeps both off the rim.
      blend(p, inkEdge, edge * inner);
      blend(p, ink, letters[static_cast<std::size_t>(y * n + x)] * inner);
      // The shape's soft border lives in the alpha alone; texels outside it hold the outline
      // colour with alpha 0.
      p[3] = static_cast<std::uint8_t>(std::lround(outer * 255.0f));
    }
  return true;
}

// Four digits are a minimum: id 12 gives "tlogo0012.fsh" and a longer id widens the name. The
// buffer holds the longest 32-bit value.
std::string teamLogoName(std::int32_t id) {
  char name[24];
  std::snprintf(name, sizeof name, "tlogo%04d.fsh", static_cast<int>(id));
  return name;
}

bool writeTeamLogoFile(const TeamLogoStyle& style, const TeamEmblem& emblem, std::vector<std::uint8_t>* out,
                       std::string* error) {
  RgbaImage image;
  if (!drawTeamLogo(style, emblem, &image, error)) return false;
  FshSpec spec;
  FshEntrySpec entry;
  entry.name = "tlgo";
  entry.type = 0x7D;  // 8:8:8:8, the rim's soft edge in the alpha
  // The parser admits only powers of two, so the logarithm is whole: 32, 64 and 128 give 4, 5 and
  // 6.
  entry.levels = static_cast<int>(std::log2(style.size)) - 1;
  entry.metalSize = 64;
  // Mode 1: the page is a copy in the texture pool, as the scene lets the
  // file of a shape named by a scene variable go once its pages are built.
  // The key is the kit id + 1: pages of one name share only when they are
  // the same team's (key 0 would tell them apart by the file's address,
  // which the next file may take).
  entry.layout = "TXLY,tlgo,1,1," + std::to_string(style.size) + "," + std::to_string(style.size) + "," +
                 std::to_string(static_cast<std::int64_t>(emblem.id) + 1) + ",0";
  // The id was widened to 64 bits before adding 1, since teamEmblems admits the largest 32-bit id.
  spec.entries.push_back(entry);
  return writeFsh(spec, {image}, out, error);
}

bool buildTeamLogoMembers(const std::string& sourcePath, const World& world, std::vector<BigMember>* out,
                          std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(sourcePath, &bytes, error)) return false;
  TeamLogoStyle style;
  if (!parseTeamLogoStyle(std::string(bytes.begin(), bytes.end()), sourcePath, &style, error)) return false;
  std::vector<TeamEmblem> emblems;
  if (!teamEmblems(world, style.language, &emblems, error)) return false;
  // Team ids are above 0, so putting id 0 in front keeps the list in id order. Its empty initials
  // leave the emblem without letters.
  emblems.insert(emblems.begin(), TeamEmblem{0, "", style.genericField, style.genericRim});
  out->clear();
  for (const TeamEmblem& e : emblems) {
    // The member is added first and its bytes are written in place; after a failure out still
    // holds the members made so far.
    out->push_back(BigMember{teamLogoName(e.id), {}});
    std::string why;
    if (!writeTeamLogoFile(style, e, &out->back().bytes, &why)) {
      *error = sourcePath + ": " + teamLogoName(e.id) + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace tools
