/*
 * Turns a text list of stadiums and its board file into archive members: model source assembled to
 * objects, flag positions, light settings and shadow coverage maps. parseStadiumSource checks and
 * collects the stadium lines, and the walkers then pair each stadium with the three lightings and
 * skip the pairs for which the model table has no number. layout works out the stands' distances
 * and heights once, and the model, the flags, the lamps and the seats read them from there, so a
 * change to a stand's shape has to keep these in step. Variation comes from a hash of indices, not
 * from a random generator, so the same source gives the same geometry on each run. The board list
 * also supplies the pitch size, which is why a source without it is refused before anything is
 * built.
 */
#include "tools/stadium_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "gfx/shape.h"
#include "scene/setup/wv_setup.h"
#include "tools/fileutil.h"
#include "tools/gfx_source.h"
#include "tools/scene_models.h"

namespace tools {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kMaxCrowdQuads = 5400;  // below the 6,000 a stadium may hold
constexpr float kRowDepth = 40.0f;    // 0.76 m a row
constexpr float kApron = 200.0f;      // between the boards and the first row
// Exclusive upper bound of a stadium number: the parser accepts 0 to 42.
constexpr int kStadiumRows = 43;
constexpr int kSkies = 6;
constexpr float kBoardPage = 1.0f / 3.0f;  // the boards' picture holds three pages, one above the other
// Indexed by sky kind, in the same order as the light table in directLightText; the names become
// part of the member names, as in "direct_od.ini".
const char* const kSkyNames[kSkies] = {"od", "sd", "rd", "cn", "ss", "rn"};

using Vec = std::array<float, 3>;

// Channels are clamped before rounding, so a factor that pushes a colour past 1 saturates and
// cannot spill into the neighbouring channel. The alpha byte comes out as FF.
std::uint32_t argb(float r, float g, float b) {
  auto c = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}
// Ignores the top byte of its input, so plain RRGGBB values from the source can be passed
// directly. A channel of C8 (200) scaled by 0.8 becomes A0 (160).
std::uint32_t scaled(std::uint32_t rgb, float k) {
  return argb(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f * k, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f * k,
              static_cast<float>(rgb & 0xFF) / 255.0f * k);
}

using Mesh = ModelMesh;

// A side's frame: points given as (along, up, out) from the pitch centre.
struct Side {
  int k;  // 0 -x, 1 +x, 2 -z, 3 +z
  // The four cases are pure rotations about the vertical axis, without a mirror, so a quad given
  // in the same corner order faces the same way relative to the pitch on each side. On side 0
  // "along" is z itself, on side 1 it is -z; code that picks a part of a stand by the sign of
  // "along" depends on this.
  Vec at(float along, float up, float out) const {
    switch (k) {
      case 0: return {-out, up, along};
      case 1: return {out, up, -along};
      case 2: return {-along, up, -out};
      default: return {along, up, out};
    }
  }
};

// Deterministic variation: a small hash of integers to 0..1.
float hash01(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  // The three arguments are mixed with different multipliers, so swapping them gives another
  // value. Callers use this to draw unrelated numbers for the position, height and colours of the
  // same person.
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// Light by lighting: day, evening, floodlit night.
float bakedLight(int lighting) { return lighting == 2 ? 0.45f : lighting == 1 ? 0.8f : 1.0f; }

struct SkyColours {
  float horizon[3], zenith[3];
};
// Kinds 1 and 4 share one set, 3 and 5 are the dark ones, and kind 0 as well as a number out of
// range takes the default blue.
SkyColours skyColours(int sky) {
  switch (sky) {
    case 1: case 4: return {{0.95f, 0.72f, 0.5f}, {0.32f, 0.38f, 0.62f}};
    case 2: return {{0.66f, 0.68f, 0.72f}, {0.44f, 0.46f, 0.5f}};
    case 3: return {{0.09f, 0.1f, 0.17f}, {0.01f, 0.01f, 0.05f}};
    case 5: return {{0.07f, 0.07f, 0.1f}, {0.02f, 0.02f, 0.03f}};
    default: return {{0.76f, 0.86f, 0.96f}, {0.33f, 0.53f, 0.86f}};
  }
}

// The geometry of one stadium's stands, shared by the model and the coverage map.
struct StandLayout {
  float front[4];  // the first row's distance from the centre, by side
  float back[4];   // the back wall's
  float top[4];    // the highest row's height
  // Half the stand's length: it runs from -halfSpan to +halfSpan along its side.
  float halfSpan[4];
};

StandLayout layout(const StadiumParams& p, const StadiumBoards& b, float pw, float pl) {
  StandLayout l{};
  // Height gained from one row to the next: a rake of 30 degrees gives 40 * 0.577 = 23.1 units.
  // buildStadium, the flags and the seats repeat this formula, so they must change together.
  const float rise = kRowDepth * std::tan(p.rake * kPi / 180.0f);
  for (int k = 0; k < 4; ++k) {
    // Sides 0 and 1 are measured from half the pitch's width, the ends 2 and 3 from half its
    // length; the boards' thickness and the apron come on top.
    l.front[k] = (k < 2 ? pw * 0.5f + b.touchDistance : pl * 0.5f + b.goalDistance) + b.thickness + kApron;
    float depth = 0.0f, height = 60.0f;
    for (int t = 0; t < p.tiers[k]; ++t) {
      depth += p.rows * kRowDepth * (t == 0 ? 1.0f : 0.6f);
      // The first row lies 60 above the ground and each further tier starts 160 higher than the
      // one below ends. Two tiers of ten rows at 30 degrees reach 60 + 230.9 + 160 + 230.9 =
      // 681.9. The tier loop in buildStadium has to arrive at the same height, because the back
      // wall and roof are placed from this one.
      height += p.rows * rise + (t > 0 ? 160.0f : 0.0f);
    }
    // A side without tiers gets a back equal to its front and a top of 0, so the apron and the
    // pylons can still read its distance.
    l.back[k] = l.front[k] + depth;
    l.top[k] = p.tiers[k] > 0 ? height : 0.0f;
  }
  // Needs a loop of its own: the spans of sides 0 and 1 read the front and back of an end, which
  // the loop above fills in later than the sides.
  for (int k = 0; k < 4; ++k) {
    // Both ends have the same front, since both come from the pitch length, so index 2 serves for
    // either; the corner depth is that of the -z end.
    const int ends = k < 2 ? 2 : 0;  // the sides reach over the ends' fronts; with corners over their depth
    // The ends stop half an apron (100 units) short of the front of the sides, so the two kinds of
    // stand do not run into each other.
    l.halfSpan[k] = k < 2 ? l.front[ends] + (p.corners ? (l.back[2] - l.front[2]) : 0.0f) : l.front[0] - kApron * 0.5f;
  }
  return l;
}

const std::uint32_t kNeutral[] = {0xC83C3C, 0x3C5AC8, 0xE6E6E6, 0x282828, 0xE6C83C, 0x3CA050, 0x8C3CB4, 0xE67828,
                                  0x6E6E6E, 0x50B4DC, 0xB48C64, 0x1E3264, 0xDCDCB4, 0x963228, 0x286E6E, 0xF0A0B4};
const std::uint32_t kSkin[] = {0xE8C0A0, 0xC89470, 0x8C5A3C, 0x5A3C28, 0xF0D2B4, 0x3C2818};

// The parts stay separate because stadiumModelSource gives them different colour factors, and the
// boards a texture; triangles put into the wrong mesh would be tinted with the wrong colour.
struct Built {
  Mesh stands, home, away, neutral, sky, boards;
};

// Depends on nothing but its arguments, so stadiumCounts can build the geometry again and count
// exactly what the model will contain.
Built buildStadium(const StadiumParams& p, const StadiumBoards& b, float pw, float pl, int lighting, int sky) {
  Built m;
  const float light = bakedLight(lighting);
  const float rise = kRowDepth * std::tan(p.rake * kPi / 180.0f);
  const StandLayout l = layout(p, b, pw, pl);
  const std::uint32_t seat = scaled(p.seat, light), seatDark = scaled(p.seat, light * 0.8f);
  const std::uint32_t wall = scaled(p.wall, light), roof = scaled(p.roofColour, light);
  // The apron round the pitch's grass surround, out to the stands' backs.
  const float outer = std::max({l.back[0], l.back[1], l.back[2], l.back[3]}) + 150.0f;
  // Half the size of the rectangle left open in the apron, 288 units beyond the pitch on each
  // side.
  const float gx = pw * 0.5f + 288.0f, gz = pl * 0.5f + 288.0f;
  const std::uint32_t apron = scaled(0x5A6450, light);
  // The first two strips run the full width beyond the open rectangle; the next two fill just the
  // stretch between -gz and gz, so the four meet without overlapping.
  m.stands.quad({-outer, -0.5f, -outer}, {outer, -0.5f, -outer}, {outer, -0.5f, -gz}, {-outer, -0.5f, -gz}, apron);
  m.stands.quad({-outer, -0.5f, gz}, {outer, -0.5f, gz}, {outer, -0.5f, outer}, {-outer, -0.5f, outer}, apron);
  m.stands.quad({-outer, -0.5f, -gz}, {-gx, -0.5f, -gz}, {-gx, -0.5f, gz}, {-outer, -0.5f, gz}, apron);
  m.stands.quad({gx, -0.5f, -gz}, {outer, -0.5f, -gz}, {outer, -0.5f, gz}, {gx, -0.5f, gz}, apron);
  // The boards where the ball's boards stand: dark frames whose faces to the
  // pitch show the advertising pictures ("adbd", one panel of about 6.7
  // yards a picture's width and its first page's height), which the adboard
  // scroller moves down from page to page.
  const std::uint32_t frame = scaled(0x2A2A2E, std::max(light, 0.7f));
  const std::uint32_t face = scaled(0xFFFFFF, std::max(light, 0.7f));
  for (const CollisionObjectSource& o : boardRing(b, pw, pl)) {
    m.stands.box({o.box[0], o.box[1], o.box[2]}, {o.box[3], o.box[4], o.box[5]}, frame);
    // A board box holds its lowest corner in 0 to 2 and its highest in 3 to 5. The longer of the x
    // and z extents tells which way the board runs.
    const bool alongZ = o.box[5] - o.box[2] > o.box[3] - o.box[0];
    const float len = alongZ ? o.box[5] - o.box[2] : o.box[3] - o.box[0];
    // The division is cut to a whole number and the panels stretch to fill the board: 1000 units
    // give three panels of 333.3. A board shorter than 320 still gets one panel over its whole
    // length.
    const int n = std::max(1, static_cast<int>(len / 320.0f));
    // The face toward the pitch's centre, half a unit in front of the frame;
    // its left edge is the one on a viewer's left who faces the board.
    const float toward = alongZ ? (o.box[0] > 0.0f ? o.box[0] - 0.5f : o.box[3] + 0.5f)
                                : (o.box[2] > 0.0f ? o.box[2] - 0.5f : o.box[5] + 0.5f);
    const bool positive = alongZ ? o.box[0] > 0.0f : o.box[2] > 0.0f;
    // Leaves two units of the dark frame visible above and below the picture.
    const float y0 = o.box[1] + 2.0f, y1 = o.box[4] - 2.0f;
    const float from = alongZ ? o.box[2] : o.box[0];
    for (int i = 0; i < n; ++i) {
      // Facing +z the viewer's left is -x; facing +x it is +z (and the
      // opposite for the boards on the negative sides).
      float a = from + static_cast<float>(i) / static_cast<float>(n) * len;
      float c = from + static_cast<float>(i + 1) / static_cast<float>(n) * len;
      // After this, a is the edge on the viewer's left. A board at +z (alongZ false, positive
      // true) keeps its smaller x as a; one at +x (both true) is swapped, so a is its larger z.
      // Without the swap the pictures on two of the four sides would read mirrored.
      if (alongZ == positive) std::swap(a, c);
      const auto at = [&](float along, float y) { return alongZ ? Vec{toward, y, along} : Vec{along, y, toward}; };
      m.boards.texturedQuad({at(a, y1), at(c, y1), at(c, y0), at(a, y0)},
                            {{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, kBoardPage}, {0.0f, kBoardPage}}}, face);
    }
  }
  // The stands and their crowd.
  float crowdLength = 0.0f;
  // Total length of the seat rows over the four sides, the basis for spreading the crowd evenly.
  for (int k = 0; k < 4; ++k) crowdLength += 2.0f * l.halfSpan[k] * static_cast<float>(p.tiers[k] * p.rows);
  // People stand 22 units apart unless that would exceed the limit. 66,000 units of rows keep 22
  // and give about 3,000 people; 216,000 units widen the spacing to 40.01 and give just under
  // 5,400. The added 0.01 and the rounding down in each row keep the sum below the limit.
  const float spacing = std::max(22.0f, crowdLength / static_cast<float>(kMaxCrowdQuads) + 0.01f);
  int crowdQuads = 0;
  for (int k = 0; k < 4; ++k) {
    if (p.tiers[k] == 0) continue;
    const Side s{k};
    const float span = l.halfSpan[k];
    // The front distance and first row's height of the tier being built; both move on at the end
    // of the tier loop.
    float d = l.front[k], h = 60.0f;
    for (int t = 0; t < p.tiers[k]; ++t) {
      // The first tier's front wall goes down to the ground, an upper tier has just an 80-unit
      // face, which leaves the view open for the rows beneath it.
      const float front = t == 0 ? 0.0f : h - 80.0f;
      m.stands.quad(s.at(-span, front, d), s.at(span, front, d), s.at(span, h, d), s.at(-span, h, d), wall);
      for (int r = 0; r < p.rows; ++r) {
        const float y = h + static_cast<float>(r) * rise, z0 = d + static_cast<float>(r) * kRowDepth;
        const std::uint32_t c = r % 2 ? seatDark : seat;
        // The flat tread of the row; alternate rows are a fifth darker so that they can be told
        // apart.
        m.stands.quad(s.at(-span, y, z0), s.at(span, y, z0), s.at(span, y, z0 + kRowDepth),
                      s.at(-span, y, z0 + kRowDepth), c);
        // The riser at the back edge of the tread, up to the level of the next row.
        m.stands.quad(s.at(-span, y, z0 + kRowDepth), s.at(span, y, z0 + kRowDepth),
                      s.at(span, y + rise, z0 + kRowDepth), s.at(-span, y + rise, z0 + kRowDepth), wall);
        // The crowd of the row, standing on the tread and facing the pitch.
        const int people = static_cast<int>(2.0f * span / spacing);
        for (int i = 0; i < people; ++i) {
          // The middle of the person's slot, before the jitter.
          const float along = -span + (static_cast<float>(i) + 0.5f) * spacing;
          // Moves a person by up to a fifth of the spacing either way, so neighbours keep at least
          // 0.6 of it and their order. The factor 64 keeps tier and row apart in the hash, which
          // holds while a tier has fewer than 64 rows; the parser allows 30.
          const float jitter = (hash01(k, t * 64 + r, i) - 0.5f) * spacing * 0.4f;
          const float a = along + jitter, zc = z0 + kRowDepth * 0.45f;
          const float height = 30.0f + 8.0f * hash01(i, r, k + 7);
          // Sections: the end at -z and the near half of the -x side hold the
          // home crowd, the end at +z the away crowd, the rest is neutral.
          Mesh* part = &m.neutral;
          // On side 0 a negative "along" is a negative z, so this half adjoins the home end. The
          // runs in stadiumFlagLocations make the same split, so move both or the flags end up
          // among the wrong supporters.
          if (k == 2 || (k == 0 && a < 0.0f)) part = &m.home;
          else if (k == 3) part = &m.away;
          std::uint32_t shirt;
          // Neutral people get their final shirt colour here. Home and away shirts are just shades
          // of white, 0.6 to 1 times the light, because their meshes carry a crowd colour constant
          // as factor.
          if (part == &m.neutral)
            shirt = scaled(kNeutral[static_cast<int>(hash01(i, r * 3 + t, k) * 15.99f)], light * (0.7f + 0.3f * hash01(r, i, 3)));
          else
            shirt = scaled(0xFFFFFF, light * (0.6f + 0.4f * hash01(i, r, t + 11)));
          // The hash can return exactly 1, and the factor 5.99 then still gives index 5, the last
          // of the six entries; 15.99 does the same for the sixteen neutral shirts.
          const std::uint32_t head = scaled(kSkin[static_cast<int>(hash01(r, i, k * 5 + t) * 5.99f)], light);
          // A person is one upright quad 18 units wide. The two lower corners take the shirt's
          // colour and the two upper ones the head's, so one quad shows both.
          part->quad(s.at(a - 9.0f, y, zc), s.at(a + 9.0f, y, zc), s.at(a + 9.0f, y + height, zc),
                     s.at(a - 9.0f, y + height, zc), shirt, shirt, head, head);
          ++crowdQuads;
        }
      }
      const float depth = p.rows * kRowDepth;
      h += p.rows * rise;
      // The next tier starts at 0.4 of this one's depth and so overhangs the rest: with ten rows,
      // 400 units deep, it begins 160 behind the first tier's front and covers the back 240.
      d += depth * (t + 1 < p.tiers[k] ? 0.4f : 1.0f);
      if (t + 1 < p.tiers[k]) h += 160.0f;
    }
    // The back wall, and the roof over the back three quarters.
    const float back = l.back[k], top = l.top[k];
    // Rises 60 above the highest row; the roof starts at 140, so an 80-unit gap stays open between
    // them.
    m.stands.quad(s.at(-span, 0.0f, back), s.at(span, 0.0f, back), s.at(span, top + 60.0f, back),
                  s.at(-span, top + 60.0f, back), wall);
    if (p.roof != 0) {
      const float roofFront = back - 0.75f * (back - l.front[k]);
      // A flat roof has one height; a cantilever's front edge lies 120 higher than its back.
      const float yBack = top + 140.0f, yFront = p.roof == 2 ? top + 260.0f : yBack;
      m.stands.quad(s.at(-span, yBack, back), s.at(span, yBack, back), s.at(span, yFront, roofFront),
                    s.at(-span, yFront, roofFront), roof);
      // A fascia 30 units high that gives the roof's front edge a visible thickness, since the
      // roof itself is a single quad.
      m.stands.quad(s.at(-span, yFront - 30.0f, roofFront), s.at(span, yFront - 30.0f, roofFront),
                    s.at(span, yFront, roofFront), s.at(-span, yFront, roofFront), scaled(p.roofColour, light * 0.7f));
    }
  }
  // The floodlight pylons of a night stadium, behind the corners.
  if (lighting == 2)
    for (int i = 0; i < std::min(p.pylons, 4); ++i) {
      // The lowest bit of i picks the x side and the next the z side: 0 is (-x, -z), 1 (+x, -z), 2
      // (-x, +z), 3 (+x, +z). Fewer than four pylons fill the corners in this order.
      const float sx = i % 2 ? 1.0f : -1.0f, sz = i / 2 ? 1.0f : -1.0f;
      const float x = sx * (l.back[0] + 120.0f), z = sz * (l.back[2] + 120.0f), height = 1500.0f;
      m.stands.box({x - 25, 0, z - 25}, {x + 25, height, z + 25}, scaled(0x8C8C8C, 0.5f));
      // The lamp box spans heights 1500 to 1620. Its colour is not scaled by the light, because it
      // is itself a light source. stadiumPlaces repeats this position.
      m.stands.box({x - 140, height, z - 20}, {x + 140, height + 120, z + 20}, 0xFFFFFFE6u);
    }
  // The sky dome and the ground beyond the stadium.
  const SkyColours sc = skyColours(sky);
  const float radius = 14000.0f;
  const int rings = 8, segments = 24;
  for (int r = 0; r < rings; ++r)
    for (int sgm = 0; sgm < segments; ++sgm) {
      // Elevations of the ring's lower and upper edge; eight rings divide the quarter circle into
      // steps of 11.25 degrees.
      const float e0 = static_cast<float>(r) / rings * kPi * 0.5f, e1 = static_cast<float>(r + 1) / rings * kPi * 0.5f;
      const float a0 = static_cast<float>(sgm) / segments * 2.0f * kPi, a1 = static_cast<float>(sgm + 1) / segments * 2.0f * kPi;
      // The dome is sunk by 400, so its lower edge lies beneath the land at -2 and no gap shows
      // along the horizon.
      auto pt = [&](float e, float a) {
        return Vec{radius * std::cos(e) * std::cos(a), radius * std::sin(e) - 400.0f, radius * std::cos(e) * std::sin(a)};
      };
      // Blends evenly by elevation, so at 45 degrees the colour is halfway between horizon and
      // zenith. Neighbouring rings share the colour at their common edge and no bands appear.
      auto col = [&](float e) {
        const float t = e / (kPi * 0.5f);
        return argb(sc.horizon[0] + t * (sc.zenith[0] - sc.horizon[0]), sc.horizon[1] + t * (sc.zenith[1] - sc.horizon[1]),
                    sc.horizon[2] + t * (sc.zenith[2] - sc.horizon[2]));
      };
      // In the last ring the upper two corners meet at the zenith, so its quads shrink to
      // triangles.
      m.sky.quad(pt(e0, a0), pt(e0, a1), pt(e1, a1), pt(e1, a0), col(e0), col(e0), col(e1), col(e1));
    }
  const std::uint32_t land = scaled(0x3C4637, light);
  // Lies 1.5 below the apron, so the apron covers it near the stadium.
  m.sky.quad({-radius, -2.0f, -radius}, {radius, -2.0f, -radius}, {radius, -2.0f, radius}, {-radius, -2.0f, radius}, land);
  (void)crowdQuads;
  return m;
}

bool parseHex(const std::string& s, std::uint32_t* out) {
  // The length check comes first, which also keeps the value within 24 bits. On failure *out is
  // left as it was.
  if (s.size() != 6) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (*end != '\0') return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// Returns a pointer into src, valid while its board list is unchanged, or null for a number not
// listed. parseStadiumSource refuses sources in which a stadium has no boards, so the member
// builders use the result without a test.
const StadiumBoards* boardsOf(const StadiumSource& src, int number) {
  for (const StadiumBoards& b : src.boards.stadiums)
    if (b.number == number) return &b;
  return nullptr;
}

bool readSource(const std::string& path, StadiumSource* src, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, &bytes, error)) return false;
  // The board file is looked up beside the source: "data/stadiums.txt" gives "data", a bare file
  // name gives the current folder.
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  return parseStadiumSource(std::string(bytes.begin(), bytes.end()), path, folder, src, error);
}

}  // namespace

bool parseStadiumSource(const std::string& text, const std::string& where, const std::string& folder,
                        StadiumSource* out, std::string* error) {
  // Checked after the whole text is read, so the boards line may stand before or after the stadium
  // lines.
  bool haveBoards = false;
  const bool read = forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&,
                                                             int number, const StatementFail& fail) {
    if (w[0] == "boards") {
      if (w.size() != 2) return fail("expected: boards FILE");
      std::vector<std::uint8_t> b;
      std::string why;
      if (!readFile(folder + "/" + w[1], &b, &why) ||
          !parseBoardSource(std::string(b.begin(), b.end()), folder + "/" + w[1], &out->boards, &why))
        return fail(why);
      haveBoards = true;
      return true;
    }
    // The fixed count of 23 words is what lets the code below index w up to 22 without further
    // checks. A new field has to change this count, the word positions and the message together.
    if (w[0] != "stadium" || w.size() != 23) return fail("expected: stadium N tiers S S E E rows R rake DEG roof KIND corners 0|1 pylons P seat RRGGBB wall RRGGBB roofcolour RRGGBB");
    StadiumParams p;
    // Kept so that errors found after parsing, in the board check or while building a model, can
    // still name the source line.
    p.line = number;
    char* end = nullptr;
    p.number = static_cast<int>(std::strtol(w[1].c_str(), &end, 10));
    // A character left over after the number makes *end non-zero, so "12a" is refused instead of
    // being read as 12.
    if (*end || p.number < 0 || p.number >= kStadiumRows) return fail("a stadium number is 0 to 42");
    // A second entry with the same number would lead to the same models and so to members with
    // equal names.
    for (const StadiumParams& other : out->stadiums)
      if (other.number == p.number) return fail("stadium " + w[1] + " listed twice");
    if (w[2] != "tiers" || w[7] != "rows" || w[9] != "rake" || w[11] != "roof" || w[13] != "corners" ||
        w[15] != "pylons" || w[17] != "seat" || w[19] != "wall" || w[21] != "roofcolour")
      return fail("the words of a stadium line are out of order");
    // The four numbers are in Side order: -x, +x, -z, +z. A 0 leaves that side without a stand.
    for (int k = 0; k < 4; ++k) {
      p.tiers[k] = static_cast<int>(std::strtol(w[3 + k].c_str(), &end, 10));
      if (*end || p.tiers[k] < 0 || p.tiers[k] > 3) return fail("tiers are 0 to 3");
    }
    p.rows = static_cast<int>(std::strtol(w[8].c_str(), &end, 10));
    if (*end || p.rows < 1 || p.rows > 30) return fail("rows are 1 to 30");
    p.rake = std::strtof(w[10].c_str(), &end);
    // These limits correspond to a rise of 10.7 to 33.6 units a row.
    if (*end || p.rake < 15.0f || p.rake > 40.0f) return fail("the rake is 15 to 40 degrees");
    // The -1 marks an unknown word for the test below; 0, 1 and 2 are the values buildStadium
    // compares with.
    p.roof = w[12] == "none" ? 0 : w[12] == "flat" ? 1 : w[12] == "cantilever" ? 2 : -1;
    if (p.roof < 0) return fail("a roof is none, flat or cantilever");
    if (w[14] != "0" && w[14] != "1") return fail("corners are 0 or 1");
    p.corners = w[14] == "1";
    p.pylons = static_cast<int>(std::strtol(w[16].c_str(), &end, 10));
    if (*end || p.pylons < 0 || p.pylons > 4) return fail("pylons are 0 to 4");
    if (!parseHex(w[18], &p.seat) || !parseHex(w[20], &p.wall) || !parseHex(w[22], &p.roofColour))
      return fail("a colour is six hexadecimal digits");
    out->stadiums.push_back(p);
    return true;
  });
  if (!read) return false;
  if (!haveBoards) {
    *error = where + ": no boards line";
    return false;
  }
  // Done last because both lists must be complete before they can be compared.
  for (const StadiumParams& p : out->stadiums)
    if (!boardsOf(*out, p.number)) {
      *error = where + ":" + std::to_string(p.line) + ": the board list has no stadium " + std::to_string(p.number);
      return false;
    }
  return true;
}

std::string stadiumModelSource(const StadiumParams& params, const StadiumBoards& boards, float pw, float pl, int model,
                               int lighting, int sky) {
  Built b = buildStadium(params, boards, pw, pl, lighting, sky);
  // The factors and the texture transform below refer to the variables in vars by name, so for
  // model 7 "@stad7_lightmul1" needs the entry "stad7_lightmul1". Rename them in both places.
  const std::string name = "stad" + std::to_string(model);
  b.stands.factor = "@" + name + "_lightmul1";
  b.home.factor = "@&VEXL::RenderMethodConstants::gCrowdColour0";
  b.away.factor = "@&VEXL::RenderMethodConstants::gCrowdColour1";
  // The boards follow the same light blend as the stands, so both dim together.
  b.boards.factor = b.stands.factor;
  b.boards.textureSlot = "adbd";
  b.boards.textureTransform = "@" + name + "_adboarduv0";
  // The light blend, and the adboard scroller's two texture offsets (u, v).
  const std::vector<ModelVariable> vars = {{"Coordinate4::LightMul0", name + "_lightmul0", {1, 1, 1, 1}},
                                           {"Coordinate4::LightMul1", name + "_lightmul1", {1, 1, 1, 0}},
                                           {"Coordinate4::AdboardUV0", name + "_adboarduv0", {0, 0, 1, 0}, true},
                                           {"Coordinate4::AdboardUV1", name + "_adboarduv1", {0, 0, 1, 0}, true}};
  return partsObjectSource(name, {b.sky, b.stands, b.boards, b.home, b.away, b.neutral}, {0.0f, 0.0f, 0.0f}, 14200.0f, 1,
                           vars);
}

StadiumCounts stadiumCounts(const StadiumParams& params, const StadiumBoards& boards, float pw, float pl, int lighting,
                            int sky) {
  const Built b = buildStadium(params, boards, pw, pl, lighting, sky);
  StadiumCounts c;
  // The three crowd meshes hold nothing but one quad a person, hence half the triangle count is
  // the number of people.
  c.crowdQuads = (b.home.triangles() + b.away.triangles() + b.neutral.triangles()) / 2;
  c.triangles = b.stands.triangles() + b.boards.triangles() + b.sky.triangles();
  return c;
}

std::string stadiumFlagLocations(const StadiumParams& p, const StadiumBoards& b, float pw, float pl, int lighting) {
  const float rise = kRowDepth * std::tan(p.rake * kPi / 180.0f);
  const StandLayout l = layout(p, b, pw, pl);
  const float light = bakedLight(lighting);
  std::string out = "# x y z team r g b: the small flags of the stand sections, in hundreds of pitch units\n";
  // Home flags on the end at -z and the near half of the -x side, away flags
  // on the end at +z, on the first tier's fourth row.
  struct Run {
    int k, team, count;
    float from, to;  // share of the stand's span
  };
  // Shares of the half span, so the runs follow the size of the stand. With stands on these three
  // sides there are 25 flags.
  const Run runs[] = {{2, 1, 10, -0.8f, 0.8f}, {0, 1, 5, -0.8f, -0.1f}, {3, 2, 10, -0.8f, 0.8f}};
  char line[160];
  for (const Run& r : runs) {
    // The flags are on the fourth row, so a stand without tiers or with fewer than four rows gets
    // none.
    if (p.tiers[r.k] == 0 || p.rows < 4) continue;
    const Side side{r.k};
    // The fourth row has index 3: at a rake of 30 degrees y is 60 + 69.3 = 129.3, and the depth is
    // 120 + 18 = 138 behind the stand's front, the same place on the tread as the crowd.
    const float y = 60.0f + 3.0f * rise, depth = l.front[r.k] + 3.0f * kRowDepth + kRowDepth * 0.45f;
    for (int i = 0; i < r.count; ++i) {
      // Runs from 0 to 1 with both ends included; five flags from -0.8 to -0.1 stand at -0.8,
      // -0.625, -0.45, -0.275 and -0.1. The test for one flag avoids a division by zero.
      const float t = r.count > 1 ? static_cast<float>(i) / static_cast<float>(r.count - 1) : 0.5f;
      const Vec at = side.at((r.from + (r.to - r.from) * t) * l.halfSpan[r.k], y, depth);
      std::snprintf(line, sizeof line, "%.2f %.2f %.2f %d %.2f %.2f %.2f\n", at[0] / 100.0f, at[1] / 100.0f,
                    at[2] / 100.0f, r.team, light, light, light);
      out += line;
    }
  }
  return out;
}

namespace {

// Calls `make` for every model of the table whose stadium the source lists,
// with the member's name (the pattern's "%i" the model number); false with
// `make`'s error (or the pattern's or the source's).
bool forEachModel(const std::string& sourcePath, const std::string& namePattern, std::string* error,
                  const std::function<bool(const StadiumSource&, const StadiumParams&, int model, int lighting,
                                           const std::string& name, std::string* why)>& make) {
  // The number is put in by cutting the string, not by a format call: "stad%i.o" with model 7
  // becomes "stad7.o". A further percent sign after it is refused.
  const std::size_t at = namePattern.find("%i");
  if (at == std::string::npos || namePattern.find('%', at + 2) != std::string::npos) {
    *error = "the member name " + namePattern + " needs one %i for the model number";
    return false;
  }
  StadiumSource src;
  if (!readSource(sourcePath, &src, error)) return false;
  for (const StadiumParams& p : src.stadiums)
    for (int lighting = 0; lighting < 3; ++lighting) {
      const int model = WV_stadiumModelCell(p.number, lighting);
      // A negative cell means that the table has no model for this stadium in this lighting, which
      // is not an error.
      if (model < 0) continue;
      const std::string name = namePattern.substr(0, at) + std::to_string(model) + namePattern.substr(at + 2);
      std::string why;
      // The first failure ends the walk, and its message is prefixed with the source line and the
      // member's name.
      if (!make(src, p, model, lighting, name, &why)) {
        *error = sourcePath + ":" + std::to_string(p.line) + ": " + name + ": " + why;
        return false;
      }
    }
  return true;
}

}  // namespace

// The same walk as forEachModel for callers that need no member name; errors carry the model
// number instead.
bool forEachStadiumModel(const std::string& sourcePath, std::string* error,
                         const std::function<bool(const StadiumParams&, const StadiumSource&, int model, int lighting,
                                                  std::string* why)>& make) {
  StadiumSource src;
  if (!readSource(sourcePath, &src, error)) return false;
  for (const StadiumParams& p : src.stadiums)
    for (int lighting = 0; lighting < 3; ++lighting) {
      const int model = WV_stadiumModelCell(p.number, lighting);
      if (model < 0) continue;
      std::string why;
      if (!make(p, src, model, lighting, &why)) {
        *error = sourcePath + ":" + std::to_string(p.line) + ": model " + std::to_string(model) + ": " + why;
        return false;
      }
    }
  return true;
}

StadiumPlaces stadiumPlaces(const StadiumParams& p, const StadiumBoards& b, float pw, float pl, int lighting,
                            int seats) {
  StadiumPlaces out;
  const StandLayout l = layout(p, b, pw, pl);
  // The lamps top the pylons behind the corners (see the model above).
  if (lighting == 2)
    for (int i = 0; i < std::min(p.pylons, 4); ++i) {
      const float sx = i % 2 ? 1.0f : -1.0f, sz = i / 2 ? 1.0f : -1.0f;
      // Half of the 120-unit lamp box above the 1500-unit mast, so the point is the middle of the
      // lamps. It must follow the pylon positions in buildStadium.
      out.lamps.push_back({sx * (l.back[0] + 120.0f), 1560.0f, sz * (l.back[2] + 120.0f)});
    }
  const float rise = kRowDepth * std::tan(p.rake * kPi / 180.0f);
  std::vector<int> stands;
  for (int k = 0; k < 4; ++k)
    if (p.tiers[k] > 0 && p.rows > 0) stands.push_back(k);
  // Leaves with the lamps alone; without a stand the modulo below would divide by zero.
  if (stands.empty()) return out;
  for (int i = 0; i < seats; ++i) {
    // Seats are dealt to the stands in turn, n being the place within the stand and perStand the
    // share rounded up. With ten seats and four stands perStand is 3, and seat 9 goes to the
    // second stand with n = 2.
    const int k = stands[static_cast<std::size_t>(i) % stands.size()];
    const int n = i / static_cast<int>(stands.size());
    const int perStand = (seats + static_cast<int>(stands.size()) - 1) / static_cast<int>(stands.size());
    const int row = static_cast<int>(hash01(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k), 29) * static_cast<float>(p.rows));
    // Each n has its own slice of the middle 90 percent of the stand and the hash places the seat
    // inside it: n = 2 of 3 falls between 0.3 and 0.9 of the half span. This spreads the seats
    // without letting them bunch up.
    const float along = (-0.9f + 1.8f * (static_cast<float>(n) + hash01(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(k), 31)) / static_cast<float>(perStand)) *
                        l.halfSpan[k];
    // Uses the first tier's front and base height, so the places are in the lowest tier, 35 units
    // above the tread.
    const Vec at = Side{k}.at(along, 60.0f + static_cast<float>(row) * rise + 35.0f,
                              l.front[k] + (static_cast<float>(row) + 0.45f) * kRowDepth);
    out.seats.push_back({at[0], at[1], at[2]});
  }
  return out;
}

bool buildFlagLocationMembers(const std::string& sourcePath, const std::string& namePattern,
                              std::vector<BigMember>* members, std::string* error) {
  return forEachModel(sourcePath, namePattern, error,
                      [&](const StadiumSource& src, const StadiumParams& p, int, int lighting, const std::string& name,
                          std::string*) {
                        const std::string text = stadiumFlagLocations(p, *boardsOf(src, p.number), src.boards.pitchWidth,
                                                                      src.boards.pitchLength, lighting);
                        members->push_back(BigMember{name, std::vector<std::uint8_t>(text.begin(), text.end())});
                        return true;
                      });
}

// Stops at the first model that fails to assemble; the members added before it stay in the list.
bool buildStadiumMembers(const std::string& sourcePath, const std::string& namePattern, std::vector<BigMember>* members,
                         std::string* error) {
  return forEachModel(sourcePath, namePattern, error,
                      [&](const StadiumSource& src, const StadiumParams& p, int model, int lighting,
                          const std::string& name, std::string* why) {
                        BigMember m{name, {}};
                        const std::string source = stadiumModelSource(p, *boardsOf(src, p.number), src.boards.pitchWidth,
                                                                      src.boards.pitchLength, model, lighting,
                                                                      WV_skyKind(model));
                        if (!assembleGfxObject(source, m.name, ".", &m.bytes, why)) return false;
                        members->push_back(std::move(m));
                        return true;
                      });
}

// The lights of each sky kind: a key light (sun or the floodlights' sum), a
// fill from the opposite side, a low back light and the ambient. The ground
// is lit by the ambient plus each light by how steeply it falls: about 1.0 by
// day, 0.8 in the evening, 0.55 under floodlights.
std::string directLightText(int sky) {
  struct Light {
    float col[3], dir[3];
  };
  struct Sky {
    Light l[3];
    float ambient[3];
  };
  static const Sky kSkyLights[kSkies] = {
      {{{{1.0f, 0.95f, 0.85f}, {0.3f, -1.0f, 0.4f}}, {{0.4f, 0.4f, 0.45f}, {-0.5f, -0.3f, -0.6f}},
        {{0.2f, 0.2f, 0.22f}, {0.0f, -0.2f, 1.0f}}},
       {0.25f, 0.26f, 0.3f}},
      {{{{0.85f, 0.62f, 0.42f}, {0.7f, -0.55f, 0.3f}}, {{0.3f, 0.3f, 0.42f}, {-0.6f, -0.3f, -0.4f}},
        {{0.15f, 0.14f, 0.18f}, {0.0f, -0.2f, 1.0f}}},
       {0.22f, 0.2f, 0.24f}},
      {{{{0.55f, 0.56f, 0.6f}, {0.2f, -1.0f, 0.3f}}, {{0.3f, 0.31f, 0.34f}, {-0.4f, -0.5f, -0.5f}},
        {{0.15f, 0.15f, 0.17f}, {0.0f, -0.2f, 1.0f}}},
       {0.3f, 0.31f, 0.33f}},
      {{{{0.34f, 0.34f, 0.38f}, {0.25f, -1.0f, 0.25f}}, {{0.14f, 0.14f, 0.16f}, {-0.25f, -1.0f, -0.25f}},
        {{0.08f, 0.08f, 0.1f}, {0.0f, -0.3f, 1.0f}}},
       {0.1f, 0.1f, 0.13f}},
      {{{{0.9f, 0.7f, 0.5f}, {0.75f, -0.45f, 0.35f}}, {{0.3f, 0.28f, 0.4f}, {-0.6f, -0.3f, -0.4f}},
        {{0.15f, 0.13f, 0.16f}, {0.0f, -0.2f, 1.0f}}},
       {0.2f, 0.18f, 0.22f}},
      {{{{0.3f, 0.3f, 0.33f}, {0.25f, -1.0f, 0.25f}}, {{0.12f, 0.12f, 0.14f}, {-0.25f, -1.0f, -0.25f}},
        {{0.07f, 0.07f, 0.09f}, {0.0f, -0.3f, 1.0f}}},
       {0.1f, 0.1f, 0.12f}},
  };
  // A kind out of range takes the nearest row, while the heading of the text still shows the
  // number as it was given.
  const Sky& s = kSkyLights[std::clamp(sky, 0, kSkies - 1)];
  std::ostringstream o;
  o << "// Direct lights of sky kind " << sky << " (" << kSkyNames[std::clamp(sky, 0, kSkies - 1)]
    << "), written by kova-data from tools/stadium_writer.cpp.\n"
    << "// Light 0 is the key light (the sun, or the floodlights together), 1 the fill\n"
    << "// from the other side, 2 a low back light, 3 the ambient; set 1 is set 0 at\n"
    << "// 0.9 for the stadium's second light state.\n[LIGHTS]\n";
  // The second set scales the colours alone and repeats the directions: for kind 0 the key light's
  // red is COL_0_0_0=1 and COL_1_0_0=0.9.
  for (int set = 0; set < 2; ++set) {
    const float k = set == 0 ? 1.0f : 0.9f;
    for (int l = 0; l < 3; ++l)
      for (int c = 0; c < 3; ++c) {
        o << "COL_" << set << '_' << l << '_' << c << '=' << s.l[l].col[c] * k << "\n";
        o << "DIR_" << set << '_' << l << '_' << c << '=' << s.l[l].dir[c] << "\n";
      }
    // The ambient is written as light 3 and has no DIR lines, as it has no direction.
    for (int c = 0; c < 3; ++c) o << "COL_" << set << "_3_" << c << '=' << s.ambient[c] * k << "\n";
  }
  return o.str();
}

// The model number appears just in the '#' line of the text, so a model's file has the same values
// as the general one of its sky kind; -1 writes "any".
std::string irradianceFileText(int sky, int model) {
  static const float kZone[10][3] = {
      {1.0834f, 1.1657f, 1.2327f},    {0.0552f, 0.0450f, 0.0580f},    {-0.0552f, -0.0450f, -0.0580f},
      {0.2590f, 0.3052f, 0.5207f},    {-0.2757f, -0.2839f, -0.2583f}, {-0.0387f, -0.0432f, -0.0726f},
      {0.1081f, 0.1336f, 0.2323f},    {0.1284f, 0.0753f, -0.0934f},   {0.5903f, 0.7081f, 1.0452f},
      {0.3336f, 0.4073f, 0.7217f}};
  const bool night = sky == 3 || sky == 5;
  // Overall brightness by sky kind, which scales the shadow colours and the zone rows alike; at
  // night the red shadow scale is 0.45 * 0.6 = 0.27.
  const float level = night ? 0.6f : sky == 1 || sky == 4 ? 0.8f : sky == 2 ? 0.75f : 1.0f;
  char b[160];
  std::ostringstream o;
  o << "irradMultiplierLow 1.1\nirradMultiplierHigh 0.9\nirradMultiplierLowPos 150\nirradMultiplierHighPos 1500\n";
  o << "rimShadowBias 0.3\n";
  std::snprintf(b, sizeof b, "shadowScaleR %.3f\nshadowScaleG %.3f\nshadowScaleB %.3f\n", 0.45 * level, 0.47 * level,
                0.55 * level);
  o << b << "shadowToneDown " << (night ? 0.3 : 0.55) << "\nirradianceScale " << level << "\n";
  o << "x0 -2000\nx1 2000\nz0 -3400\nz1 0\nz2 3400\n";
  o << "# six zones of ten rows: columns across the pitch, rows along it (model "
    << (model < 0 ? std::string("any") : std::to_string(model)) << ")\n";
  // Zones 0 to 2 are the first column and 3 to 5 the second, each with its middle zone 4 percent
  // brighter. At full level zone 0 has the factor 0.92, zone 1 0.9568 and zone 4 1.04, so the
  // first value of zone 0 is 1.0834 * 0.92 = 0.9967.
  for (int z = 0; z < 6; ++z) {
    // The zones by the main stand (column 0) lie a little darker.
    const float k = level * (z < 3 ? 0.92f : 1.0f) * (z % 3 == 1 ? 1.04f : 1.0f);
    for (int r = 0; r < 10; ++r) {
      // Blue is raised by a tenth at night, which gives the floodlit scene a colder tone.
      std::snprintf(b, sizeof b, "%.4f, %.4f, %.4f\n", kZone[r][0] * k, kZone[r][1] * k,
                    kZone[r][2] * k * (night ? 1.1f : 1.0f));
      o << b;
    }
    o << "--\n";
  }
  for (int r = 0; r < 10; ++r) o << (r == 0 ? "0.6" : "0.3") << "\n";
  return o.str();
}

bool coverageMapFile(const StadiumParams& p, int sky, std::vector<std::uint8_t>* out, std::string* error) {
  constexpr int kWidth = 64, kHeight = 32;  // columns along the pitch, rows across it
  void* shape = SHAPE_create(kWidth, kHeight, 8, 32, 0, 0, 0, 0);
  if (!shape) {
    *error = "no memory for the coverage map";
    return false;
  }
  const bool night = sky == 3 || sky == 5;
  // By day the main stand (side -x) shades a band along its touch line, as deep
  // as its stand is high; under floodlights a faint darkening near every side.
  const float band = std::min(0.45f, 0.06f * static_cast<float>(p.tiers[0] * p.rows) / 10.0f + 0.05f);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Taken at the middle of the pixel, so the map is symmetric and no sample lies exactly on
      // the border.
      const float across = (static_cast<float>(y) + 0.5f) / kHeight, along = (static_cast<float>(x) + 0.5f) / kWidth;
      float lit;
      if (night) {
        // Distance to the nearest border: the light climbs from 0.8 at the edge to 1 at a sixth of
        // the pitch and stays there.
        const float edge = std::min({across, 1.0f - across, along, 1.0f - along});
        lit = 0.8f + 0.2f * std::min(1.0f, edge * 6.0f);
      } else {
        // Full shade is 0.15, followed by a ramp 0.04 wide instead of a hard edge: with a band of
        // 0.29, a pixel at 0.31 gets 0.15 + 0.85 * 0.5 = 0.575.
        lit = across < band ? 0.15f : across < band + 0.04f ? 0.15f + 0.85f * (across - band) / 0.04f : 1.0f;
        // Without a roof the shade is lighter, at least 0.5.
        if (p.roof == 0) lit = std::max(lit, 0.5f);
      }
      // The pixel is a palette index, not a colour: 0.15 is stored as 38.
      SHAPE_setPixel(shape, x, y, 0, static_cast<std::uint32_t>(std::lround(lit * 255.0f)));
    }
  auto* palette = static_cast<std::uint8_t*>(SHAPE_findPalette(shape));
  // A grey ramp in which entry i is the opaque grey i, so the index written above is also the
  // brightness shown.
  if (palette)
    for (int i = 0; i < 256; ++i) {
      std::uint8_t* e = SHAPE_pixelData(palette) + i * 4;
      e[0] = e[1] = e[2] = static_cast<std::uint8_t>(i);
      e[3] = 0xFF;
    }
  const std::size_t entry = static_cast<std::size_t>(SHAPE_getEntrySize(shape));
  // 16 bytes of archive header and one directory entry of 8 put the picture at offset 24, the
  // value written at byte 20 below. A second picture would move it.
  out->assign(24 + entry, 0);
  // Writes the lowest byte first whatever the machine's own byte order: 24 becomes 18 00 00 00.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::memcpy(out->data(), "SHPI", 4);
  put(4, static_cast<std::uint32_t>(out->size()));
  put(8, 1);
  std::memcpy(out->data() + 12, "G354", 4);
  std::memcpy(out->data() + 16, "covm", 4);
  put(20, 24);
  std::memcpy(out->data() + 24, shape, entry);
  // The archive now has its own copy, so the shape is released before the check and both ways out
  // leave nothing allocated.
  SHAPE_release(shape);
  char message[160] = {};
  // Checks the finished bytes as a reader would see them; on failure they stay in *out, so go by
  // the return value.
  if (!SHAPE_validateArchive(out->data(), out->size(), message, sizeof message)) {
    *error = std::string("coverage map: ") + message;
    return false;
  }
  return true;
}

bool buildLightingMembers(const std::string& sourcePath, std::vector<BigMember>* members, std::string* error) {
  StadiumSource src;
  if (!readSource(sourcePath, &src, error)) return false;
  auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // The general files, one pair for each sky kind, are written whatever stadiums the source lists.
  for (int sky = 0; sky < kSkies; ++sky) {
    members->push_back({std::string("direct_") + kSkyNames[sky] + ".ini", text(directLightText(sky))});
    members->push_back({"i_xx_" + std::to_string(sky) + ".irr", text(irradianceFileText(sky, -1))});
  }
  // The same text as "direct_od.ini", the lights of kind 0.
  members->push_back({"baked.ini", text(directLightText(0))});
  for (const StadiumParams& p : src.stadiums)
    for (int lighting = 0; lighting < 3; ++lighting) {
      const int model = WV_stadiumModelCell(p.number, lighting);
      if (model < 0) continue;
      const int sky = WV_skyKind(model);
      // The name joins model and sky kind: model 7 under kind 2 is "i_7_2.irr", and its coverage
      // map is "covmap07.fsh".
      members->push_back({"i_" + std::to_string(model) + "_" + std::to_string(sky) + ".irr",
                          text(irradianceFileText(sky, model))});
      char name[32];
      std::snprintf(name, sizeof name, "covmap%02d.fsh", model);
      BigMember m{name, {}};
      if (!coverageMapFile(p, sky, &m.bytes, error)) return false;
      members->push_back(std::move(m));
    }
  return true;
}

}  // namespace tools
