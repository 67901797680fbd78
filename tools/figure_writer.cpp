/*
 * Builds skinned model sources for a blocky body and for a set of heads with fitted hair, both
 * from line-based text. The body parser turns boxes, limbs and decals into quads, and the head
 * parser samples a deformed ellipsoid into triangles. Either way the result is a list of
 * ModelPart, from which a culling sphere is taken before the match skeleton is attached and the
 * source text written. The body's quads take their bone and texture area from two file-wide
 * variables that must be set before each piece is added; the head code uses neither. Parsing stops
 * at the first bad line and reports its place.
 */
#include "tools/figure_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "tools/body_rig.h"
#include "tools/skeleton_writer.h"

namespace tools {
namespace {

// Several regions may share a part: shirt and sleeves both go to part 0. Template areas are kept
// by region and not by part, so the two can still show different pieces of the kit texture.
struct Region {
  const char* name;
  int part;             // index into the body's parts
  std::uint32_t colour;  // vertex colour (white for kit regions)
};

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// Parts 0..3 carry the kit colours of the same number; 4 keeps its own
// colours; 5 and 6 are white, drawn in the figure's skin tone and hair colour.
const Region kRegions[] = {
    {"shirt", 0, kWhite},  {"sleeves", 0, kWhite}, {"collar", 1, kWhite}, {"shorts", 2, kWhite},
    {"socks", 3, kWhite},  {"skin", kSkinPart, kWhite}, {"hair", kHairPart, kWhite}, {"boots", 4, 0xFF101010u},
};
constexpr int kParts = 7;
// The part of the regions that a "uv" line places on the kit template.
constexpr int kTexturedPart = 7;

using Rect = std::array<float, 4>;  // u0 v0 u1 v1

using Vec = std::array<float, 3>;

// The bone the next vertices follow, and the template area of the next
// faces (null: untextured).
std::uint8_t g_bone = 0;
// Not owned. The Rect it points at must outlive the addQuad calls that read it.
const Rect* g_uv = nullptr;

// Adds four vertices of its own and the triangles a-b-c and a-c-d. Nothing is shared with
// neighbouring quads, so each face can have its own colour and texture corners. Texture corners
// are written only while g_uv is set, so one part must be filled wholly with it or wholly without
// it, or uvs would no longer run parallel to positions.
void addQuad(ModelPart& m, const Vec& a, const Vec& b, const Vec& c, const Vec& d, std::uint32_t colour) {
  // Indices are 16 bits wide, so a part's vertex count has to stay within that range; the parser's
  // triangle limit bounds it.
  const auto base = static_cast<std::uint16_t>(m.positions.size());
  for (const Vec* v : {&a, &b, &c, &d}) {
    m.positions.push_back(*v);
    m.colours.push_back(colour);
    m.bones.push_back(g_bone);
  }
  if (g_uv) {
    // Each face shows the whole area, its first edge at the area's foot.
    const Rect& r = *g_uv;
    m.uvs.insert(m.uvs.end(), {{r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}, {r[0], r[1]}});
  }
  m.indices.insert(m.indices.end(), {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                                     base, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3)});
}

// Six quads, which makes 24 vertices and 12 triangles, the number the parser adds to its count for
// a box.
void addBox(ModelPart& m, const Vec& lo, const Vec& hi, std::uint32_t colour) {
  const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
  addQuad(m, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, colour);
  addQuad(m, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, colour);
  addQuad(m, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}, colour);
  addQuad(m, {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, colour);
  addQuad(m, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, colour);
  addQuad(m, {x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, colour);
}

// A box around the segment from a to b: `halfWidth` across the body (x), `halfDepth` front to back.
void addLimb(ModelPart& m, const Vec& a, const Vec& b, float halfWidth, float halfDepth, std::uint32_t colour) {
  // The two ends must lie apart, because the axis is divided by its length. The parser's demand
  // for a span that runs forward serves this.
  Vec axis{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (float& c : axis) c /= length;
  // Across: the body's x made square to the axis (y for a segment along x).
  Vec across = std::fabs(axis[0]) > 0.9f ? Vec{0.0f, 1.0f, 0.0f} : Vec{1.0f, 0.0f, 0.0f};
  // Takes the part along the axis out of across, then brings it back to length 1. For an axis of
  // (0.6, -0.8, 0), d is 0.6 and across becomes (0.64, 0.48, 0), of length 0.8, so (0.8, 0.6, 0).
  // An axis close to x would leave almost nothing to scale up, hence the switch to y above 0.9.
  const float d = across[0] * axis[0] + across[1] * axis[1] + across[2] * axis[2];
  for (std::size_t i = 0; i < 3; ++i) across[i] -= d * axis[i];
  const float l = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
  for (float& c : across) c /= l;
  // The cross product of two unit vectors at right angles already has length 1, so it needs no
  // scaling.
  const Vec depth{axis[1] * across[2] - axis[2] * across[1], axis[2] * across[0] - axis[0] * across[2],
                  axis[0] * across[1] - axis[1] * across[0]};
  auto corner = [&](const Vec& end, float u, float v) {
    return Vec{end[0] + u * halfWidth * across[0] + v * halfDepth * depth[0],
               end[1] + u * halfWidth * across[1] + v * halfDepth * depth[1],
               end[2] + u * halfWidth * across[2] + v * halfDepth * depth[2]};
  };
  // The digits give the signs across and in depth: a10 is the corner at end a on the positive
  // across side and the negative depth side.
  const Vec a00 = corner(a, -1, -1), a10 = corner(a, 1, -1), a11 = corner(a, 1, 1), a01 = corner(a, -1, 1);
  const Vec b00 = corner(b, -1, -1), b10 = corner(b, 1, -1), b11 = corner(b, 1, 1), b01 = corner(b, -1, 1);
  addQuad(m, a00, a10, b10, b00, colour);
  addQuad(m, a10, a11, b11, b10, colour);
  addQuad(m, a11, a01, b01, b11, colour);
  addQuad(m, a01, a00, b00, b01, colour);
  addQuad(m, a00, a01, a11, a10, colour);
  addQuad(m, b00, b10, b11, b01, colour);
}

// The body bones by name, in the skeleton's order (tools/body_rig.h).
const char* const kBoneNames[rig::kBodyBones] = {
    "pelvis",     "spine",      "spine2",  "chest",   "neck",       "head",       "clavicle_l", "shoulder_l", "arm_l",
    "elbow_l",    "forearm_l",  "hand_l",  "clavicle_r", "shoulder_r", "arm_r",    "elbow_r",    "forearm_r",  "hand_r",
    "hip_l",      "knee_l",     "ankle_l", "toe_l",   "hip_r",      "knee_r",     "ankle_r",    "toe_r"};

// The position in the table is the bone index stored in the vertices, so the table's order has to
// follow the rig's. An unknown word gives -1.
int boneByName(const std::string& word) {
  for (int b = 0; b < rig::kBodyBones; ++b)
    if (word == kBoneNames[b]) return b;
  return -1;
}

// A joint's place in the rest pose (model space).
Vec jointAt(int bone) {
  // Adds up the offsets from the bone to the root, whose parent is negative. Only offsets are
  // summed, with no rotation, so this holds for the rest pose alone.
  Vec p{0.0f, 0.0f, 0.0f};
  for (int b = bone; b >= 0; b = rig::parentOf(b))
    for (std::size_t i = 0; i < 3; ++i) p[i] += rig::restOffset(b)[i];
  return p;
}

// Accepts a word only if it is a number to its last character, is finite and lies within the
// figure's reach. On failure the output keeps its old value.
bool number(const std::string& word, float* out) {
  char* end = nullptr;
  const float v = std::strtof(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > kFigureReach) return false;
  *out = v;
  return true;
}

// The culling sphere of parts in the rest pose: around their box, and at
// least as wide as a posed body reaches (a dive, a slide or a raised arm).
void posedSphere(const std::vector<ModelPart>& parts, Vec* centre, float* radius) {
  // The box starts inside out, so the first vertex pulls both bounds to itself and parts without
  // vertices have no effect.
  Vec lo{kFigureReach, kFigureReach, kFigureReach}, hi{-kFigureReach, -kFigureReach, -kFigureReach};
  for (const ModelPart& p : parts)
    for (const auto& v : p.positions)
      for (std::size_t i = 0; i < 3; ++i) {
        lo[i] = std::fmin(lo[i], v[i]);
        hi[i] = std::fmax(hi[i], v[i]);
      }
  *centre = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
  // The sum of the squared half sides, 0.25 being one half squared. A box of 6 by 8 by 24 gives 9
  // + 16 + 144 = 169, so a radius of 13 before the posed reach is applied as a lower bound.
  float squared = 0.0f;
  for (std::size_t i = 0; i < 3; ++i) squared += (hi[i] - lo[i]) * (hi[i] - lo[i]) * 0.25f;
  *radius = std::fmax(std::sqrt(squared), kFigurePosedReach);
}

// A source line's words, without its comment ('#' on).
std::vector<std::string> lineWords(std::string row) {
  // Without a '#', find gives npos and substr keeps the whole row.
  row = row.substr(0, row.find('#'));
  std::istringstream words(row);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  return w;
}

// The match skeleton as a skinned model carries it.
bool matchSkeleton(const std::string& where, ModelSkeleton* skeleton, std::string* error) {
  RelocImage image;
  // ModelSkeleton receives the image's bytes and symbol but no list of pointers, so an image that
  // needs pointers can't be carried and is refused.
  if (!writeSkeleton(standardSkeleton(), &image, error) || !image.pointers.empty()) {
    // A message already written by writeSkeleton is kept. The caller's error string must therefore
    // be empty on entry, or an old text would hide this one.
    if (error->empty()) *error = where + ": the skeleton image holds pointers";
    return false;
  }
  skeleton->image = image.bytes;
  skeleton->symbol = image.symbol;
  skeleton->boneCount = kSkeletonBones;
  // Smaller in meaning than the bone count: the palette serves the vertices, and boneByName gives
  // only indices below kBodyBones.
  skeleton->paletteEntries = rig::kBodyBones;
  return true;
}

}  // namespace

// Reads the text twice, so a "uv" line may follow the pieces it applies to. The result holds eight
// fixed parts, some perhaps empty, followed by one part for each decal. Each piece is checked and
// counted against the triangle limit before its geometry is added.
bool parseFigureSource(const std::string& text, const std::string& where, std::vector<ModelPart>* parts,
                       std::string* error) {
  parts->assign(kParts + 1, ModelPart{});
  // The first four parts take the kit colour of their own index; the other parts keep ModelPart's
  // default for it.
  for (int k = 0; k < 4; ++k) (*parts)[static_cast<std::size_t>(k)].kitColour = k;
  (*parts)[kSkinPart].factor = kSkinFactor;
  (*parts)[kHairPart].factor = kHairFactor;
  (*parts)[kTexturedPart].textureSlot = kKitTemplateSlot;
  // The template areas of the kit regions ("uv" lines, wherever they stand).
  Rect areas[std::size(kRegions)] = {};
  bool textured[std::size(kRegions)] = {};
  int triangles = 0;
  // Two readings: the areas first, then the pieces.
  for (int reading = 0; reading < 2; ++reading) {
  std::istringstream in(text);
  // Counting starts again with each reading, so messages in both name the true source line.
  int line = 0;
  for (std::string row; std::getline(in, row);) {
    ++line;
    const std::vector<std::string> w = lineWords(row);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      *error = where + ":" + std::to_string(line) + ": " + why;
      return false;
    };
    // The first reading handles "uv" lines and the second all others. Decals pass this test both
    // times and leave the first reading in their own branch. A bad "uv" line is thus reported
    // before a bad piece that stands above it.
    if ((w[0] == "uv") != (reading == 0) && w[0] != "decal") continue;
    if (w[0] == "uv") {
      if (w.size() != 6) return fail("expected: uv REGION U0 V0 U1 V1");
      std::size_t r = 0;
      while (r < std::size(kRegions) && w[1] != kRegions[r].name) ++r;
      // Only parts 0 to 3 may be textured. Skin and hair would lose their colour factor in the
      // textured part, and boots keep their own vertex colour. The bound is tested first, so
      // kRegions is not read past its end.
      if (r == std::size(kRegions) || kRegions[r].part > 3)
        return fail("'" + w[1] + "' is not a kit region (shirt, sleeves, collar, shorts, socks)");
      if (textured[r]) return fail("region '" + w[1] + "' is placed twice");
      for (std::size_t i = 0; i < 4; ++i) {
        char* end = nullptr;
        areas[r][i] = std::strtof(w[2 + i].c_str(), &end);
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too.
        if (*end != '\0' || !(areas[r][i] >= 0.0f && areas[r][i] <= 1.0f))
          return fail("a template place is a fraction from 0 to 1");
      }
      if (!(areas[r][0] < areas[r][2] && areas[r][1] < areas[r][3])) return fail("a template area must not be empty");
      textured[r] = true;
      continue;
    }
    if (w[0] == "decal") {
      if (reading == 0) continue;
      // decal SLOT X0 Y0 X1 Y1 Z BONE: a quad of the plane z = Z facing away
      // from the body (backwards for a negative Z), textured whole by SLOT.
      if (w.size() != 8) return fail("expected: decal SLOT X0 Y0 X1 Y1 Z BONE");
      if (w[1].size() != 4) return fail("a decal's texture slot has four characters");
      // Decals start behind the fixed parts, at index 8. Each has a part of its own because its
      // texture slot belongs to the part, and a slot may be used once.
      for (std::size_t k = kParts + 1; k < parts->size(); ++k)
        if ((*parts)[k].textureSlot == w[1]) return fail("decal '" + w[1] + "' is placed twice");
      float c[5] = {};
      for (std::size_t i = 0; i < 5; ++i)
        if (!number(w[2 + i], &c[i])) return fail("a decal's corner is not a number within the figure's reach");
      // Strict on both axes, so a decal can't be mirrored by swapped corners or shrink to a line.
      if (!(c[0] < c[2] && c[1] < c[3])) return fail("a decal's first corner must lie below and left of the second");
      if (c[4] == 0.0f) return fail("a decal lies in front of (Z > 0) or behind (Z < 0) the body");
      const int bone = boneByName(w[7]);
      if (bone < 0) return fail("unknown bone '" + w[7] + "'");
      // Counted before the quad is built, so a piece that would pass the limit is never added.
      triangles += 2;
      if (triangles > kFigureTriangleLimit)
        return fail("the body holds more than " + std::to_string(kFigureTriangleLimit) + " triangles");
      ModelPart decal;
      decal.textureSlot = w[1];
      decal.cutout = true;
      // The texture upright and unmirrored to an eye facing the decal: seen
      // from behind the body's +x is on the left.
      const bool back = c[4] < 0.0f;
      // For corners X0 = -5 and X1 = 5 with Z = -4, left is 5 and right is -5. The quad then
      // starts at the lower corner on the viewer's left, where addQuad puts the texture's bottom
      // left.
      const float left = back ? c[2] : c[0], right = back ? c[0] : c[2];
      const Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
      // The rectangle lives only in this branch, so the pointer is taken back right after the quad
      // is added.
      g_uv = &whole;
      g_bone = static_cast<std::uint8_t>(bone);
      addQuad(decal, {left, c[1], c[4]}, {right, c[1], c[4]}, {right, c[3], c[4]}, {left, c[3], c[4]}, kWhite);
      g_uv = nullptr;
      parts->push_back(std::move(decal));
      continue;
    }
    const bool limb = w[0] == "limb";
    // A limb has 6 words, or 8 with a span; a box has 8, or 9 with a bone. Any other first word
    // fails here as well.
    if (limb ? (w.size() != 6 && w.size() != 8) : (w[0] != "box" || (w.size() != 8 && w.size() != 9)))
      return fail("expected: box REGION X0 Y0 Z0 X1 Y1 Z1 [BONE] or limb REGION FROM TO HALFWIDTH HALFDEPTH [T0 T1]");
    const Region* region = nullptr;
    for (const Region& r : kRegions)
      if (w[1] == r.name) region = &r;
    if (!region) return fail("unknown region '" + w[1] + "' (shirt, sleeves, collar, shorts, socks, skin, hair, boots)");
    const auto index = static_cast<std::size_t>(region - kRegions);
    // A textured region leaves its usual part for the shared textured one. This keeps faces with
    // and without texture corners in separate parts, as addQuad needs.
    g_uv = textured[index] ? &areas[index] : nullptr;
    const std::size_t part = g_uv ? kTexturedPart : static_cast<std::size_t>(region->part);
    if (limb) {
      const int from = boneByName(w[2]), to = boneByName(w[3]);
      if (from < 0 || to < 0) return fail("unknown bone '" + (from < 0 ? w[2] : w[3]) + "'");
      // The start must be the parent of the end bone, or two or three steps up the chain. Joints
      // in between are allowed, but the limb stays a straight box between its two ends.
      if (rig::parentOf(to) != from && rig::parentOf(rig::parentOf(to)) != from &&
          rig::parentOf(rig::parentOf(rig::parentOf(to))) != from)
        return fail("'" + w[3] + "' does not hang from '" + w[2] + "'");
      // The span counts in lengths from joint to joint, 0 at the first and 1 at the second;
      // without the two extra words the limb runs exactly between them. With joints at heights 40
      // and 20, a span starting at -0.1 begins at 40 + -0.1 * -20 = 42, a little beyond the first
      // joint.
      float size[2] = {}, span[2] = {0.0f, 1.0f};
      for (std::size_t i = 0; i < 2; ++i)
        if (!number(w[4 + i], &size[i]) || !(size[i] > 0.0f)) return fail("a half size is not a positive number");
      if (w.size() == 8)
        for (std::size_t i = 0; i < 2; ++i)
          if (!number(w[6 + i], &span[i]) || span[i] < -1.0f || span[i] > 2.0f)
            return fail("a limb's span is not a number from -1 to 2");
      // An equal pair would give addLimb a segment of no length to divide by.
      if (!(span[0] < span[1])) return fail("a limb's span must run forward");
      const Vec a = jointAt(from), b = jointAt(to);
      auto along = [&](float t) { return Vec{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])}; };
      triangles += 12;
      if (triangles > kFigureTriangleLimit)
        return fail("the body holds more than " + std::to_string(kFigureTriangleLimit) + " triangles");
      // All vertices follow the upper bone, so the limb moves rigidly and does not bend at its far
      // joint.
      g_bone = static_cast<std::uint8_t>(from);
      addLimb((*parts)[part], along(span[0]), along(span[1]), size[0], size[1],
              region->colour);
      continue;
    }
    // A box without a bone word follows bone 0, the pelvis.
    int bone = 0;
    if (w.size() == 9 && (bone = boneByName(w[8])) < 0) return fail("unknown bone '" + w[8] + "'");
    Vec lo{}, hi{};
    for (int i = 0; i < 3; ++i)
      if (!number(w[2 + static_cast<std::size_t>(i)], &lo[static_cast<std::size_t>(i)]) ||
          !number(w[5 + static_cast<std::size_t>(i)], &hi[static_cast<std::size_t>(i)]))
        return fail("a corner is not a number within " + std::to_string(static_cast<int>(kFigureReach)) + " units");
    // Swapped corners would turn the faces inside out, and equal ones would flatten the box.
    for (std::size_t i = 0; i < 3; ++i)
      if (!(lo[i] < hi[i])) return fail("the first corner must lie below the second on every axis");
    triangles += 12;
    if (triangles > kFigureTriangleLimit)
      return fail("the body holds more than " + std::to_string(kFigureTriangleLimit) + " triangles");
    g_bone = static_cast<std::uint8_t>(bone);
    addBox((*parts)[part], lo, hi, region->colour);
  }
  }
  g_uv = nullptr;
  // Limbs and decals count too, so this refuses only a text that added no piece at all.
  if (triangles == 0) {
    *error = where + ": the body holds no box";
    return false;
  }
  return true;
}

// The shadow model comes from the same parts, sphere and skeleton as the figure; only the writer
// called, the name and the number of copies differ. The output is written last, so a failure
// leaves it untouched.
bool figureObjectSource(const std::string& text, const std::string& where, std::string* out, std::string* error,
                        bool shadow) {
  std::vector<ModelPart> parts;
  if (!parseFigureSource(text, where, &parts, error)) return false;
  Vec centre;
  float radius = 0.0f;
  posedSphere(parts, &centre, &radius);
  ModelSkeleton skeleton;
  if (!matchSkeleton(where, &skeleton, error)) return false;
  *out = shadow ? skinnedShadowSource("figshadow", parts, centre, radius, kFigureShadowCopies, skeleton)
                : skinnedObjectSource("figure", parts, centre, radius, kFigureCopies, skeleton);
  return true;
}

}  // namespace tools

namespace tools {
namespace {

// Half sizes run from the centre. Jaw multiplies the width towards the bottom of the head, with 1
// leaving it as it is; chin is a distance by which the lower front is pushed forward.
struct HeadShape {
  float half[3];  // width, height, depth
  float jaw, chin;
};
// Front and back say how far down the hair reaches, as the cosine of the polar angle: 1 is the
// crown, 0 the middle of the head and -1 its underside. The thickness is a distance from the
// head's surface.
struct HairShape {
  bool none;
  float front, back, thickness;
};

// With k at -1 this subtracts b from a.
Vec add(const Vec& a, const Vec& b, float k = 1.0f) { return {a[0] + k * b[0], a[1] + k * b[1], a[2] + k * b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A vector of no length gives straight up, so callers never divide by zero.
Vec unit(const Vec& a) {
  const float l = std::sqrt(dot(a, a));
  return l > 0.0f ? Vec{a[0] / l, a[1] / l, a[2] / l} : Vec{0.0f, 1.0f, 0.0f};
}

// A head's surface at polar angle theta (0 at the crown) and azimuth phi (0
// facing forward, +z), with its outward normal.
struct HeadSurface {
  // The single source of the head's form: skin, face features and hair all place themselves
  // through at(), so a change of shape moves them together.
  HeadShape shape;
  Vec centre;
  void at(float theta, float phi, Vec* p, Vec* n) const {
    const float ux = std::sin(theta) * std::sin(phi), uy = std::cos(theta), uz = std::sin(theta) * std::cos(phi);
    // Zero over the whole upper half and growing to 1 at the very bottom, so jaw and chin act
    // without a step at the middle. With a jaw of 0.8, a point at uy = -0.5 is 1 - 0.2 * 0.5 = 0.9
    // times as wide.
    const float below = uy < 0.0f ? -uy : 0.0f;
    const float narrow = 1.0f + (shape.jaw - 1.0f) * below;
    // The chin moves only points in front of the centre, leaving the back of the head round. The
    // normal ignores both jaw and chin and is that of the plain ellipsoid, which is enough for the
    // shading and for telling outside from inside.
    const Vec local{ux * shape.half[0] * narrow, uy * shape.half[1],
                    uz * shape.half[2] + shape.chin * below * (uz > 0.0f ? uz : 0.0f)};
    *p = add(centre, local);
    *n = unit({ux / shape.half[0], uy / shape.half[1], uz / shape.half[2]});
  }
};

// A grey from the light over the front's shoulder: the shading the colour factor tints.
std::uint32_t shade(const Vec& n, float base) {
  // A surface turned away from the light still gets 0.66 of its base: with a base of 1, that is a
  // grey of 168. The three channels are equal, so the colour factor alone decides the hue.
  const Vec light = unit({0.35f, 0.75f, 0.55f});
  const float lit = std::fmin(1.0f, base * (0.66f + 0.34f * std::fmax(0.0f, dot(n, light))));
  const auto g = static_cast<std::uint32_t>(lit * 255.0f + 0.5f);
  return 0xFF000000u | g << 16 | g << 8 | g;
}

// Triangles on the head bone, wound as the body's faces for an eye on the outward side.
void headTriangle(ModelPart& m, Vec a, Vec b, Vec c, const Vec& outward, std::uint32_t ca, std::uint32_t cb,
                  std::uint32_t cc) {
  // Puts the corners in the order whose cross product points against outward, as addBox lists its
  // faces. Callers may pass corners in either order, but outward must not lie in the triangle's
  // plane. The colours are swapped along with their corners.
  if (dot(cross(add(b, a, -1.0f), add(c, a, -1.0f)), outward) > 0.0f) {
    std::swap(b, c);
    std::swap(cb, cc);
  }
  // Each triangle gets three vertices of its own, so a corner can have a different shade in
  // neighbouring triangles.
  const auto base = static_cast<std::uint16_t>(m.positions.size());
  for (const auto& [v, col] : {std::pair{a, ca}, std::pair{b, cb}, std::pair{c, cc}}) {
    m.positions.push_back(v);
    m.colours.push_back(col);
    m.bones.push_back(static_cast<std::uint8_t>(kHeadBone));
  }
  m.indices.insert(m.indices.end(), {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
}

// A flat quad on the surface at (theta, phi): `w` across, `h` up, lifted off it.
void featureQuad(ModelPart& m, const HeadSurface& s, float theta, float phi, float w, float h, float lift,
                 std::uint32_t colour) {
  // Builds a frame on the surface: up is the vertical with its share along the normal removed, and
  // side is square to both. The quad is flat while the head curves, so the lift must be large
  // enough to keep it from sinking in.
  Vec p, n;
  s.at(theta, phi, &p, &n);
  const Vec up = unit(add({0.0f, 1.0f, 0.0f}, n, -n[1]));
  const Vec side = unit(cross(up, n));
  const Vec c = add(p, n, lift);
  const Vec a0 = add(add(c, side, -w / 2), up, -h / 2), a1 = add(add(c, side, w / 2), up, -h / 2);
  const Vec a2 = add(add(c, side, w / 2), up, h / 2), a3 = add(add(c, side, -w / 2), up, h / 2);
  headTriangle(m, a0, a1, a2, n, colour, colour, colour);
  headTriangle(m, a0, a2, a3, n, colour, colour, colour);
}

int headTriangles(const ModelPart& m) { return static_cast<int>(m.indices.size() / 3); }

}  // namespace

// Reads all lines first and builds afterwards, so the order of lines matters only for the
// numbering of heads and hairs. Only the asked level sets the grid, though the other levels are
// checked as well. The build makes the skin and features of each head, then each hair shape fitted
// to that head.
bool parseHeadSource(const std::string& text, const std::string& where, const std::string& level,
                     std::vector<ModelPart>* parts, std::string* error) {
  std::vector<HeadShape> heads;
  std::vector<HairShape> hairs;
  Vec centre{0.0f, 0.0f, 0.0f};
  bool centred = false;
  // Zero columns marks a level not yet found; an accepted level has at least 4.
  int around = 0, rows = 0;
  std::istringstream in(text);
  int line = 0;
  for (std::string row; std::getline(in, row);) {
    ++line;
    const std::vector<std::string> w = lineWords(row);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      *error = where + ":" + std::to_string(line) + ": " + why;
      return false;
    };
    std::vector<float> v;
    // Words that are not numbers are left out instead of failing here, since a level name or
    // "none" is valid. Comparing both the word count and the number count below then shows that
    // each word was a number.
    for (std::size_t i = 1; i < w.size(); ++i) {
      float f = 0.0f;
      if (number(w[i], &f)) v.push_back(f);
    }
    const std::size_t numbers = v.size();
    if (w[0] == "level") {
      if (w.size() != 4) return fail("expected: level NAME AROUND ROWS");
      if (w[1] != "high" && w[1] != "medium" && w[1] != "low") return fail("a level is high, medium or low");
      // A word without leading digits reads as 0, which the lower limits refuse.
      const int a = std::atoi(w[2].c_str()), r = std::atoi(w[3].c_str());
      if (a < 4 || a > 32 || r < 2 || r > 24) return fail("a level has 4 to 32 columns and 2 to 24 rows");
      if (w[1] == level) around = a, rows = r;
    } else if (w[0] == "centre") {
      if (w.size() != 4 || numbers != 3) return fail("expected: centre X Y Z");
      centre = {v[0], v[1], v[2]};
      centred = true;
    } else if (w[0] == "head") {
      if (w.size() != 6 || numbers != 5) return fail("expected: head HALFWIDTH HALFHEIGHT HALFDEPTH JAW CHIN");
      // The lower limit also keeps the divisions by the half sizes in the surface normal away from
      // zero.
      if (!(v[0] >= 2.0f && v[0] <= 10.0f && v[1] >= 2.0f && v[1] <= 10.0f && v[2] >= 2.0f && v[2] <= 10.0f))
        return fail("a head's half sizes lie from 2 to 10");
      if (!(v[3] >= 0.4f && v[3] <= 1.2f) || !(v[4] >= 0.0f && v[4] <= 2.0f))
        return fail("a jaw lies from 0.4 to 1.2, a chin from 0 to 2");
      if (heads.size() == static_cast<std::size_t>(kHeadShapeLimit))
        return fail("more than " + std::to_string(kHeadShapeLimit) + " head shapes");
      heads.push_back({{v[0], v[1], v[2]}, v[3], v[4]});
    } else if (w[0] == "hair") {
      if (hairs.size() == static_cast<std::size_t>(kHairShapeLimit))
        return fail("more than " + std::to_string(kHairShapeLimit) + " hair shapes");
      // An entry is stored even for no hair, so the indices in the group names still follow the
      // order of the hair lines.
      if (w.size() == 2 && w[1] == "none") {
        hairs.push_back({true, 0.0f, 0.0f, 0.0f});
        continue;
      }
      if (w.size() != 4 || numbers != 3) return fail("expected: hair FRONT BACK THICKNESS or hair none");
      if (!(v[0] >= -1.0f && v[0] <= 1.0f && v[1] >= -1.0f && v[1] <= 1.0f) || !(v[2] > 0.0f && v[2] <= 3.0f))
        return fail("hair reaches from -1 to 1 and is up to 3 thick");
      hairs.push_back({false, v[0], v[1], v[2]});
    } else {
      return fail("expected: level, centre, head or hair");
    }
  }
  if (around == 0) {
    *error = where + ": no level '" + level + "'";
    return false;
  }
  if (!centred || heads.empty()) {
    *error = where + ": the heads need a centre and at least one head";
    return false;
  }
  constexpr float kPi = 3.14159265f;
  // With fewer than six columns the head is a bare egg, without eyes, brows, ears, mouth or nose.
  const bool features = around >= 6;
  parts->clear();
  // The first shape that has hair, or -1 if there is none, in which case no hair group starts
  // switched on.
  int firstHair = -1;
  for (std::size_t j = 0; j < hairs.size() && firstHair < 0; ++j)
    if (!hairs[j].none) firstHair = static_cast<int>(j);
  for (std::size_t k = 0; k < heads.size(); ++k) {
    const HeadSurface surface{heads[k], centre};
    const std::string group = "head" + std::to_string(k);
    // Split by tint: skin takes the skin factor, brows take the hair factor, and fixed keeps the
    // vertex colours of eyes and mouth.
    ModelPart skin, fixed, brows;
    skin.factor = kSkinFactor;
    brows.factor = kHairFactor;
    // The egg, row by row from the crown; the rows at the crown and chin close as fans.
    for (int r = 0; r < rows; ++r)
      for (int a = 0; a < around; ++a) {
        // Row edges run from the crown to the chin, and columns once around from the front. Eight
        // columns and six rows give 8 * (2 * 6 - 2) = 80 triangles.
        const float t0 = kPi * static_cast<float>(r) / static_cast<float>(rows);
        const float t1 = kPi * static_cast<float>(r + 1) / static_cast<float>(rows);
        const float p0 = 2.0f * kPi * static_cast<float>(a) / static_cast<float>(around);
        const float p1 = 2.0f * kPi * static_cast<float>(a + 1) / static_cast<float>(around);
        Vec v[4], n[4];
        surface.at(t0, p0, &v[0], &n[0]);
        surface.at(t0, p1, &v[1], &n[1]);
        surface.at(t1, p1, &v[2], &n[2]);
        surface.at(t1, p0, &v[3], &n[3]);
        const Vec out = unit(add(add(n[0], n[1]), add(n[2], n[3])));
        // In the first row v[0] and v[1] are both the crown, and in the last v[2] and v[3] are
        // both the lowest point. The triangle that would have no area is left out in each case.
        if (r > 0) headTriangle(skin, v[0], v[1], v[2], out, shade(n[0], 1.0f), shade(n[1], 1.0f), shade(n[2], 1.0f));
        if (r + 1 < rows)
          headTriangle(skin, v[0], v[2], v[3], out, shade(n[0], 1.0f), shade(n[2], 1.0f), shade(n[3], 1.0f));
      }
    if (features) {
      for (const float side : {-1.0f, 1.0f}) {
        // The arc cosine lets heights be given as a share of the half height. On a head with a
        // half height of 5, the eyes sit 0.12 * 5 = 0.6 above the centre and the brows 1.65.
        featureQuad(fixed, surface, std::acos(0.12f), side * 0.42f, 0.8f, 0.45f, 0.08f, 0xFF1C1C1Cu);
        featureQuad(brows, surface, std::acos(0.33f), side * 0.42f, 1.2f, 0.3f, 0.1f, 0xFFFFFFFFu);
        // An ear: a flat wedge standing off the side of the head.
        Vec p, n;
        surface.at(kPi * 0.53f, side * kPi * 0.5f, &p, &n);
        const Vec tip = add(add(p, n, 0.7f), {0.0f, 0.0f, -0.5f});
        const Vec top = add(p, {0.0f, 1.0f, -0.3f}), low = add(p, {0.0f, -1.0f, 0.0f}), back = add(p, {0.0f, 0.0f, -1.0f});
        const std::uint32_t ear = shade(n, 0.92f);
        // The same triangle is added twice with opposite outward directions, so the flat front of
        // the ear has a face on both sides.
        headTriangle(skin, top, low, tip, {0.0f, 0.0f, 1.0f}, ear, ear, ear);
        headTriangle(skin, top, low, tip, {0.0f, 0.0f, -1.0f}, ear, ear, ear);
        headTriangle(skin, top, back, tip, {0.0f, 1.0f, 0.0f}, ear, ear, ear);
        headTriangle(skin, low, back, tip, {0.0f, -1.0f, 0.0f}, ear, ear, ear);
      }
      featureQuad(fixed, surface, std::acos(-0.5f), 0.0f, 1.6f, 0.32f, 0.08f, 0xFF6E3A34u);
      // The nose: a pyramid from the face, its tip forward and down.
      Vec p, n;
      surface.at(std::acos(-0.1f), 0.0f, &p, &n);
      // The two lower corners stand wider apart than the upper ones, which lie slightly further
      // back. The base itself gets no face because it rests against the head.
      const Vec base[4] = {add(p, {-0.55f, -0.7f, 0.0f}), add(p, {0.55f, -0.7f, 0.0f}), add(p, {0.3f, 0.9f, -0.2f}),
                           add(p, {-0.3f, 0.9f, -0.2f})};
      const Vec tip = add(add(p, n, 1.1f), {0.0f, -0.5f, 0.0f});
      for (int e = 0; e < 4; ++e) {
        const Vec& b0 = base[e];
        const Vec& b1 = base[(e + 1) % 4];
        // The sum of the three corners; a third of it is the middle of the side, and the direction
        // from p to that point serves as outward.
        const Vec mid = add(add(b0, b1), tip);
        const Vec out = unit(add({mid[0] / 3.0f, mid[1] / 3.0f, mid[2] / 3.0f}, p, -1.0f));
        const std::uint32_t c = shade(out, 0.95f);
        headTriangle(skin, b0, b1, tip, out, c, c, c);
      }
    }
    // Must be taken before the loop below, which moves the parts away. Where features are built
    // they add 22 triangles: 4 for the eyes, 4 for the brows, 8 for the ears, 2 for the mouth and
    // 4 for the nose.
    const int headCount = headTriangles(skin) + headTriangles(fixed) + headTriangles(brows);
    for (ModelPart* part : {&skin, &fixed, &brows}) {
      part->group = group;
      // The parts of a head share one group name so they can be switched as one; only head 0
      // starts switched on.
      part->groupOff = k != 0;
      // Without features the fixed and brow parts are empty and are not passed on.
      if (!part->indices.empty()) parts->push_back(std::move(*part));
    }
    // Each hair shape fitted to this head: a shell over the crown down to a
    // line from the forehead to the nape, closed at its edge against the head.
    for (std::size_t j = 0; j < hairs.size(); ++j) {
      const HairShape& h = hairs[j];
      if (h.none) continue;
      ModelPart hair;
      hair.factor = kHairFactor;
      hair.group = "hair" + std::to_string(j) + "_" + std::to_string(k);
      // Hair is built for each pair of hair and head, so "hair2_1" is shape 2 on head 1. Only the
      // first real hair on head 0 starts on, matching the head that does.
      hair.groupOff = !(k == 0 && static_cast<int>(j) == firstHair);
      // The shell covers less of the head than the egg, so it gets two thirds of the rows: 4 for
      // 6, and never fewer than 2.
      const int hairRows = std::max(2, rows * 2 / 3);
      auto reach = [&](float phi) {
        // The cosine of the azimuth blends the hairline smoothly from front to back, with the
        // sides at the average. A front of 0.5 and a back of -0.5 give 60 degrees at the forehead,
        // 90 at the sides and 120 at the nape.
        const float f = h.back + (h.front - h.back) * (std::cos(phi) + 1.0f) * 0.5f;
        // The clamp keeps the edge just off both poles, so a front or back of 1 does not shrink
        // the shell to a point there.
        return std::acos(std::fmax(-0.999f, std::fmin(0.999f, f)));
      };
      auto shell = [&](float phi, int r, Vec* p, Vec* n) {
        // Each column divides its own reach evenly, so all columns have the same number of rows
        // though they end at different heights. The thickness falls to 0.85 of its value halfway
        // down and to 0.4 at the edge.
        const float theta = reach(phi) * static_cast<float>(r) / static_cast<float>(hairRows);
        surface.at(theta, phi, p, n);
        // Thinner towards the edge, so the hair lies against the head there.
        const float t = static_cast<float>(r) / static_cast<float>(hairRows);
        *p = add(*p, *n, h.thickness * (1.0f - 0.6f * t * t));
      };
      for (int a = 0; a < around; ++a) {
        const float p0 = 2.0f * kPi * static_cast<float>(a) / static_cast<float>(around);
        const float p1 = 2.0f * kPi * static_cast<float>(a + 1) / static_cast<float>(around);
        for (int r = 0; r < hairRows; ++r) {
          Vec v[4], n[4];
          shell(p0, r, &v[0], &n[0]);
          shell(p1, r, &v[1], &n[1]);
          shell(p1, r + 1, &v[2], &n[2]);
          shell(p0, r + 1, &v[3], &n[3]);
          const Vec out = unit(add(add(n[0], n[1]), add(n[2], n[3])));
          // The crown row drops its empty triangle as the egg does. The last row keeps both,
          // because it ends at an open edge and not at a pole.
          if (r > 0) headTriangle(hair, v[0], v[1], v[2], out, shade(n[0], 1.0f), shade(n[1], 1.0f), shade(n[2], 1.0f));
          headTriangle(hair, v[0], v[2], v[3], out, shade(n[0], 1.0f), shade(n[2], 1.0f), shade(n[3], 1.0f));
        }
        // The edge: from the shell's last row in to the head's surface.
        Vec e0, e1, s0, s1, n0, n1;
        shell(p0, hairRows, &e0, &n0);
        shell(p1, hairRows, &e1, &n1);
        // The same angles as the shell's last row but without thickness, so each edge point is
        // joined to the head point directly beneath it.
        surface.at(reach(p0), p0, &s0, &n0);
        surface.at(reach(p1), p1, &s1, &n1);
        // Points inward and down, the way the underside of the hair's edge faces; the extra -1
        // keeps it downward where the normals are level.
        const Vec down = unit({-(n0[0] + n1[0]), -(n0[1] + n1[1]) - 1.0f, -(n0[2] + n1[2])});
        const std::uint32_t c = shade(n0, 0.7f);
        headTriangle(hair, e0, e1, s1, down, c, c, c);
        headTriangle(hair, e0, s1, s0, down, c, c, c);
      }
      // Head and hair are seen together, so the limit applies to their sum. Eight columns and six
      // rows give 102 for the head with features and 8 * 9 = 72 for the hair, 174 in all.
      if (headCount + headTriangles(hair) > kHeadTriangleLimit) {
        *error = where + ": head " + std::to_string(k) + " with hair " + std::to_string(j) + " holds more than " +
                 std::to_string(kHeadTriangleLimit) + " triangles at level " + level;
        return false;
      }
      parts->push_back(std::move(hair));
    }
    // Needed for a source without real hair, where the check inside the hair loop never runs.
    if (headCount > kHeadTriangleLimit) {
      *error = where + ": head " + std::to_string(k) + " holds more than " + std::to_string(kHeadTriangleLimit) +
               " triangles at level " + level;
      return false;
    }
  }
  return true;
}

// Takes the same steps as the body, with the sphere drawn around all heads and hairs, including
// those whose group starts off. The output is written only when parsing and skeleton have both
// succeeded.
bool headObjectSource(const std::string& text, const std::string& where, const std::string& level,
                      std::string* out, std::string* error) {
  std::vector<ModelPart> parts;
  if (!parseHeadSource(text, where, level, &parts, error)) return false;
  Vec centre;
  float radius = 0.0f;
  posedSphere(parts, &centre, &radius);
  ModelSkeleton skeleton;
  if (!matchSkeleton(where, &skeleton, error)) return false;
  *out = skinnedObjectSource("head", parts, centre, radius, kFigureCopies, skeleton);
  return true;
}

}  // namespace tools
