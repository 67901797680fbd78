#include "tools/figure_writer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "tools/body_rig.h"
#include "tools/skeleton_writer.h"

namespace tools {
namespace {

struct Region {
  const char* name;
  int part;             // index into the body's parts
  std::uint32_t colour;  // vertex colour (white for kit regions)
};

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// Parts 0..3 carry the kit colours of the same number; 4.. keep their own.
const Region kRegions[] = {
    {"shirt", 0, kWhite},        {"sleeves", 0, kWhite},     {"collar", 1, kWhite},
    {"shorts", 2, kWhite},       {"socks", 3, kWhite},       {"skin", 4, 0xFFE0B090u},
    {"hair", 4, 0xFF3A2A1Au},    {"boots", 4, 0xFF101010u},
};
constexpr int kParts = 5;
// The part of the regions that a "uv" line places on the kit template.
constexpr int kTexturedPart = 5;

using Rect = std::array<float, 4>;  // u0 v0 u1 v1

using Vec = std::array<float, 3>;

// The bone the next vertices follow, and the template area of the next
// faces (null: untextured).
std::uint8_t g_bone = 0;
const Rect* g_uv = nullptr;

void addQuad(ModelPart& m, const Vec& a, const Vec& b, const Vec& c, const Vec& d, std::uint32_t colour) {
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
  Vec axis{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (float& c : axis) c /= length;
  // Across: the body's x made square to the axis (y for a segment along x).
  Vec across = std::fabs(axis[0]) > 0.9f ? Vec{0.0f, 1.0f, 0.0f} : Vec{1.0f, 0.0f, 0.0f};
  const float d = across[0] * axis[0] + across[1] * axis[1] + across[2] * axis[2];
  for (std::size_t i = 0; i < 3; ++i) across[i] -= d * axis[i];
  const float l = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
  for (float& c : across) c /= l;
  const Vec depth{axis[1] * across[2] - axis[2] * across[1], axis[2] * across[0] - axis[0] * across[2],
                  axis[0] * across[1] - axis[1] * across[0]};
  auto corner = [&](const Vec& end, float u, float v) {
    return Vec{end[0] + u * halfWidth * across[0] + v * halfDepth * depth[0],
               end[1] + u * halfWidth * across[1] + v * halfDepth * depth[1],
               end[2] + u * halfWidth * across[2] + v * halfDepth * depth[2]};
  };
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

int boneByName(const std::string& word) {
  for (int b = 0; b < rig::kBodyBones; ++b)
    if (word == kBoneNames[b]) return b;
  return -1;
}

// A joint's place in the rest pose (model space).
Vec jointAt(int bone) {
  Vec p{0.0f, 0.0f, 0.0f};
  for (int b = bone; b >= 0; b = rig::parentOf(b))
    for (std::size_t i = 0; i < 3; ++i) p[i] += rig::restOffset(b)[i];
  return p;
}

bool number(const std::string& word, float* out) {
  char* end = nullptr;
  const float v = std::strtof(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > kFigureReach) return false;
  *out = v;
  return true;
}

}  // namespace

bool parseFigureSource(const std::string& text, const std::string& where, std::vector<ModelPart>* parts,
                       std::string* error) {
  parts->assign(kParts + 1, ModelPart{});
  for (int k = 0; k < 4; ++k) (*parts)[static_cast<std::size_t>(k)].kitColour = k;
  (*parts)[kTexturedPart].textureSlot = kKitTemplateSlot;
  // The template areas of the kit regions ("uv" lines, wherever they stand).
  Rect areas[std::size(kRegions)] = {};
  bool textured[std::size(kRegions)] = {};
  int triangles = 0;
  // Two readings: the areas first, then the pieces.
  for (int reading = 0; reading < 2; ++reading) {
  std::istringstream in(text);
  int line = 0;
  for (std::string row; std::getline(in, row);) {
    ++line;
    row = row.substr(0, row.find('#'));
    std::istringstream words(row);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      *error = where + ":" + std::to_string(line) + ": " + why;
      return false;
    };
    if ((w[0] == "uv") != (reading == 0) && w[0] != "decal") continue;
    if (w[0] == "uv") {
      if (w.size() != 6) return fail("expected: uv REGION U0 V0 U1 V1");
      std::size_t r = 0;
      while (r < std::size(kRegions) && w[1] != kRegions[r].name) ++r;
      if (r == std::size(kRegions) || kRegions[r].part > 3)
        return fail("'" + w[1] + "' is not a kit region (shirt, sleeves, collar, shorts, socks)");
      if (textured[r]) return fail("region '" + w[1] + "' is placed twice");
      for (std::size_t i = 0; i < 4; ++i) {
        char* end = nullptr;
        areas[r][i] = std::strtof(w[2 + i].c_str(), &end);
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
      for (std::size_t k = kParts + 1; k < parts->size(); ++k)
        if ((*parts)[k].textureSlot == w[1]) return fail("decal '" + w[1] + "' is placed twice");
      float c[5] = {};
      for (std::size_t i = 0; i < 5; ++i)
        if (!number(w[2 + i], &c[i])) return fail("a decal's corner is not a number within the figure's reach");
      if (!(c[0] < c[2] && c[1] < c[3])) return fail("a decal's first corner must lie below and left of the second");
      if (c[4] == 0.0f) return fail("a decal lies in front of (Z > 0) or behind (Z < 0) the body");
      const int bone = boneByName(w[7]);
      if (bone < 0) return fail("unknown bone '" + w[7] + "'");
      triangles += 2;
      if (triangles > kFigureTriangleLimit)
        return fail("the body holds more than " + std::to_string(kFigureTriangleLimit) + " triangles");
      ModelPart decal;
      decal.textureSlot = w[1];
      decal.cutout = true;
      // The texture upright and unmirrored to an eye facing the decal: seen
      // from behind the body's +x is on the left.
      const bool back = c[4] < 0.0f;
      const float left = back ? c[2] : c[0], right = back ? c[0] : c[2];
      const Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
      g_uv = &whole;
      g_bone = static_cast<std::uint8_t>(bone);
      addQuad(decal, {left, c[1], c[4]}, {right, c[1], c[4]}, {right, c[3], c[4]}, {left, c[3], c[4]}, kWhite);
      g_uv = nullptr;
      parts->push_back(std::move(decal));
      continue;
    }
    const bool limb = w[0] == "limb";
    if (limb ? (w.size() != 6 && w.size() != 8) : (w[0] != "box" || (w.size() != 8 && w.size() != 9)))
      return fail("expected: box REGION X0 Y0 Z0 X1 Y1 Z1 [BONE] or limb REGION FROM TO HALFWIDTH HALFDEPTH [T0 T1]");
    const Region* region = nullptr;
    for (const Region& r : kRegions)
      if (w[1] == r.name) region = &r;
    if (!region) return fail("unknown region '" + w[1] + "' (shirt, sleeves, collar, shorts, socks, skin, hair, boots)");
    const auto index = static_cast<std::size_t>(region - kRegions);
    g_uv = textured[index] ? &areas[index] : nullptr;
    const std::size_t part = g_uv ? kTexturedPart : static_cast<std::size_t>(region->part);
    if (limb) {
      const int from = boneByName(w[2]), to = boneByName(w[3]);
      if (from < 0 || to < 0) return fail("unknown bone '" + (from < 0 ? w[2] : w[3]) + "'");
      if (rig::parentOf(to) != from && rig::parentOf(rig::parentOf(to)) != from &&
          rig::parentOf(rig::parentOf(rig::parentOf(to))) != from)
        return fail("'" + w[3] + "' does not hang from '" + w[2] + "'");
      float size[2] = {}, span[2] = {0.0f, 1.0f};
      for (std::size_t i = 0; i < 2; ++i)
        if (!number(w[4 + i], &size[i]) || !(size[i] > 0.0f)) return fail("a half size is not a positive number");
      if (w.size() == 8)
        for (std::size_t i = 0; i < 2; ++i)
          if (!number(w[6 + i], &span[i]) || span[i] < -1.0f || span[i] > 2.0f)
            return fail("a limb's span is not a number from -1 to 2");
      if (!(span[0] < span[1])) return fail("a limb's span must run forward");
      const Vec a = jointAt(from), b = jointAt(to);
      auto along = [&](float t) { return Vec{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])}; };
      triangles += 12;
      if (triangles > kFigureTriangleLimit)
        return fail("the body holds more than " + std::to_string(kFigureTriangleLimit) + " triangles");
      g_bone = static_cast<std::uint8_t>(from);
      addLimb((*parts)[part], along(span[0]), along(span[1]), size[0], size[1],
              region->colour);
      continue;
    }
    int bone = 0;
    if (w.size() == 9 && (bone = boneByName(w[8])) < 0) return fail("unknown bone '" + w[8] + "'");
    Vec lo{}, hi{};
    for (int i = 0; i < 3; ++i)
      if (!number(w[2 + static_cast<std::size_t>(i)], &lo[static_cast<std::size_t>(i)]) ||
          !number(w[5 + static_cast<std::size_t>(i)], &hi[static_cast<std::size_t>(i)]))
        return fail("a corner is not a number within " + std::to_string(static_cast<int>(kFigureReach)) + " units");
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
  if (triangles == 0) {
    *error = where + ": the body holds no box";
    return false;
  }
  return true;
}

bool figureObjectSource(const std::string& text, const std::string& where, std::string* out, std::string* error,
                        bool shadow) {
  std::vector<ModelPart> parts;
  if (!parseFigureSource(text, where, &parts, error)) return false;
  // The culling sphere: the body's box.
  Vec lo{kFigureReach, kFigureReach, kFigureReach}, hi{-kFigureReach, -kFigureReach, -kFigureReach};
  for (const ModelPart& p : parts)
    for (const auto& v : p.positions)
      for (std::size_t i = 0; i < 3; ++i) {
        lo[i] = std::fmin(lo[i], v[i]);
        hi[i] = std::fmax(hi[i], v[i]);
      }
  const Vec centre{(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
  float radius = 0.0f;
  for (std::size_t i = 0; i < 3; ++i) radius += (hi[i] - lo[i]) * (hi[i] - lo[i]) * 0.25f;
  // A posed body reaches farther than its rest pose: a dive, a slide or a raised arm.
  radius = std::fmax(radius, kFigurePosedReach * kFigurePosedReach);
  RelocImage image;
  if (!writeSkeleton(standardSkeleton(), &image, error) || !image.pointers.empty()) {
    if (error->empty()) *error = where + ": the skeleton image holds pointers";
    return false;
  }
  ModelSkeleton skeleton;
  skeleton.image = image.bytes;
  skeleton.symbol = image.symbol;
  skeleton.boneCount = kSkeletonBones;
  skeleton.paletteEntries = rig::kBodyBones;
  *out = shadow ? skinnedShadowSource("figshadow", parts, centre, std::sqrt(radius), kFigureShadowCopies, skeleton)
                : skinnedObjectSource("figure", parts, centre, std::sqrt(radius), kFigureCopies, skeleton);
  return true;
}

}  // namespace tools
