#include "tools/figure_writer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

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

using Vec = std::array<float, 3>;

void addQuad(ModelPart& m, const Vec& a, const Vec& b, const Vec& c, const Vec& d, std::uint32_t colour) {
  const auto base = static_cast<std::uint16_t>(m.positions.size());
  for (const Vec* v : {&a, &b, &c, &d}) {
    m.positions.push_back(*v);
    m.colours.push_back(colour);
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
  parts->assign(kParts, ModelPart{});
  for (int k = 0; k < 4; ++k) (*parts)[static_cast<std::size_t>(k)].kitColour = k;
  std::istringstream in(text);
  int line = 0, triangles = 0;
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
    if (w[0] != "box" || w.size() != 8) return fail("expected: box REGION X0 Y0 Z0 X1 Y1 Z1");
    const Region* region = nullptr;
    for (const Region& r : kRegions)
      if (w[1] == r.name) region = &r;
    if (!region) return fail("unknown region '" + w[1] + "' (shirt, sleeves, collar, shorts, socks, skin, hair, boots)");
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
    addBox((*parts)[static_cast<std::size_t>(region->part)], lo, hi, region->colour);
  }
  if (triangles == 0) {
    *error = where + ": the body holds no box";
    return false;
  }
  return true;
}

bool figureObjectSource(const std::string& text, const std::string& where, std::string* out, std::string* error) {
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
  *out = partsObjectSource("figure", parts, centre, std::sqrt(radius), kFigureCopies);
  return true;
}

}  // namespace tools
