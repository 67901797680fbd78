#include "tools/scene_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tools/figure_writer.h"
#include "tools/fileutil.h"
#include "tools/gfx_source.h"

namespace tools {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kYard = 48.0f;
// 8 cm lines: 0.08 / 0.9144 of a yard.
constexpr float kLineWidth = kYard * 0.08f / 0.9144f;
// The markings lie a little above the grass so that the depth test keeps them in front.
constexpr float kLineLift = 1.0f;

constexpr std::uint32_t kGrassLight = 0xFF3C8C3Cu;
constexpr std::uint32_t kGrassDark = 0xFF2F7531u;
constexpr std::uint32_t kWhite = 0xFFF4F4F4u;

using Vec = std::array<float, 3>;

// The pitch's markings on top of the plain mesh.
struct Mesh : ModelMesh {
  // A flat rectangle on the ground from (x0, z0) to (x1, z1).
  void groundRect(float x0, float z0, float x1, float z1, float y, std::uint32_t colour) {
    quad({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, colour);
  }
  // A line of the markings from (x0, z0) to (x1, z1).
  void line(float x0, float z0, float x1, float z1) {
    const float dx = x1 - x0, dz = z1 - z0;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len <= 0.0f) return;
    const float nx = -dz / len * kLineWidth * 0.5f, nz = dx / len * kLineWidth * 0.5f;
    quad({x0 + nx, kLineLift, z0 + nz}, {x1 + nx, kLineLift, z1 + nz}, {x1 - nx, kLineLift, z1 - nz},
         {x0 - nx, kLineLift, z0 - nz}, kWhite);
  }
  // An arc of the markings about (cx, cz) from angle a0 to a1 (radians from +x towards +z).
  void arc(float cx, float cz, float radius, float a0, float a1, int segments) {
    const float inner = radius - kLineWidth * 0.5f, outer = radius + kLineWidth * 0.5f;
    for (int s = 0; s < segments; ++s) {
      const float t0 = a0 + (a1 - a0) * static_cast<float>(s) / static_cast<float>(segments);
      const float t1 = a0 + (a1 - a0) * static_cast<float>(s + 1) / static_cast<float>(segments);
      const float c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
      quad({cx + inner * c0, kLineLift, cz + inner * s0}, {cx + outer * c0, kLineLift, cz + outer * s0},
           {cx + outer * c1, kLineLift, cz + outer * s1}, {cx + inner * c1, kLineLift, cz + inner * s1}, kWhite);
    }
  }
  void spot(float cx, float cz, float radius) {
    const int segments = 12;
    const std::uint16_t centre = vertex({cx, kLineLift, cz}, kWhite);
    std::uint16_t first = 0, previous = 0;
    for (int s = 0; s <= segments; ++s) {
      const float t = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
      const std::uint16_t v = vertex({cx + radius * std::cos(t), kLineLift, cz + radius * std::sin(t)}, kWhite);
      if (s == 0) first = v;
      else indices.insert(indices.end(), {centre, previous, v});
      previous = v;
    }
    (void)first;
  }
};

std::string floatWord(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "f:%.6g", static_cast<double>(f));
  return b;
}

// The method, vertex and index blocks and geoprim of one part, all named
// after `tag`. A part with a kit colour (0..3) multiplies its vertex colours
// by that kit colour, which the figure drawing sets before each figure.
// A skinned part (bones given, `palette` entries) has its vertices moved by
// the processor from the bones of the scene's animation buffer; a textured
// part (a texture slot named) carries texture coordinates (after the bone
// and colour of a skinned vertex).
// `ownTextures` copies of a textured part each get a texture record and a
// geoprim of their own ("<tag>_texture<i>", "<tag>_mesh<i>"), so that each
// copy's texture can be swapped alone.
void partSource(std::ostringstream& s, const std::string& name, const std::string& tag, const ModelPart& mesh,
                int palette = 0, int boneCount = 0, int ownTextures = 0) {
  const bool textured = !mesh.textureSlot.empty();
  const bool skinned = !mesh.bones.empty() && mesh.bones.size() == mesh.positions.size() && palette > 0;
  s << "data " << tag << "_vertices\n";
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%08x", mesh.colours[i]);
    s << "  u32 " << floatWord(mesh.positions[i][0]) << ' ' << floatWord(mesh.positions[i][1]) << ' '
      << floatWord(mesh.positions[i][2]) << ' ';
    if (skinned) s << static_cast<unsigned>(mesh.bones[i]) << ' ';
    s << colour;
    if (textured) s << ' ' << floatWord(mesh.uvs[i][0]) << ' ' << floatWord(mesh.uvs[i][1]);
    s << "\n";
  }
  s << "end\ndata " << tag << "_indices\n";
  for (std::size_t i = 0; i < mesh.indices.size(); i += 12) {
    s << "  u16";
    for (std::size_t k = i; k < i + 12 && k < mesh.indices.size(); ++k) s << ' ' << mesh.indices[k];
    s << "\n";
  }
  const std::size_t vertices = mesh.positions.size(), indices = mesh.indices.size();
  const std::string factor =
      mesh.kitColour >= 0 ? "@&VEXL::RenderMethodConstants::gKitColour" + std::to_string(mesh.kitColour) : mesh.factor;
  const bool kit = !factor.empty();
  const bool moved = textured && !skinned && !mesh.textureTransform.empty();
  s << "end\n";
  if (textured && ownTextures == 0)
    s << "texture " << tag << "_texture " << mesh.textureSlot << " wrap-u 1 wrap-v 1 anisotropy 1\n";
  for (int i = 0; textured && i < ownTextures; ++i)
    s << "texture " << tag << "_texture" << i << ' ' << mesh.textureSlot << " wrap-u 1 wrap-v 1 anisotropy 1\n";
  // Parameter numbers: a textured part has its texture after the state.
  const int t = textured ? 1 : 0;
  s << "method " << tag << "_colours\n"
    << "  parameters Parameters State" << (textured ? " Texture" : "")
    << " ModelMatrix ViewMatrix ProjectionMatrix " << (skinned ? "Palette Bones " : "") << "Vertices Indices"
    << (kit || moved ? " Unused KitColour" : "") << (moved ? " TexMatrix" : "") << "\n"
    << "  streams\n"
    << "  effect 1\n"
    << "    technique 0\n"
    << (textured ? "      texture 0 0\n" : "")
    << "      pass\n"
    << "        vertex-format " << (textured && skinned ? "0x146" : textured ? "0x142" : skinned ? "0x46" : "0x42") << "\n"
    << "        pixel-shader none\n"
    << (textured && kit ? "        stage-block last 1\n" : "        stage-block\n");
  if (textured) {
    // The texture times the vertex colour, then (with a factor) times the factor.
    s << "          set 0 colorop 4\n"
      << "          set 0 colorarg1 2\n"
      << "          set 0 colorarg2 0\n";
    if (mesh.cutout)
      s << "          set 0 alphaop 2\n"
        << "          set 0 alphaarg1 2\n";
    else
      s << "          set 0 alphaop 3\n"
        << "          set 0 alphaarg2 0\n";
    if (moved) s << "          set 0 texturetransformflags 2\n";
    if (kit)
      s << "          set 1 colorop 4\n"
        << "          set 1 colorarg1 3\n"
        << "          set 1 colorarg2 1\n"
        << "          set 1 alphaop 3\n"
        << "          set 1 alphaarg2 1\n";
  } else {
    if (kit)
      s << "          set 0 colorop 4\n"
        << "          set 0 colorarg1 3\n"
        << "          set 0 colorarg2 0\n";
    else
      s << "          set 0 colorop 3\n"
        << "          set 0 colorarg2 0\n";
    if (kit && mesh.factorAlpha)
      s << "          set 0 alphaop 4\n"
        << "          set 0 alphaarg1 3\n"
        << "          set 0 alphaarg2 0\n";
    else
      s << "          set 0 alphaop 3\n"
        << "          set 0 alphaarg2 0\n";
  }
  s << "        end\n"
    << "      end\n"
    << "    end\n"
    << "  end\n"
    << "  program\n"
    << "    header 1 0\n"
    << "    slot\n"
    << "    geometry-state-b\n"
    << (textured ? "    stage-texture-b 0 48\n" : "")
    << "    slot\n"
    << "    slot\n"
    << "    slot\n";
  if (skinned)
    s << "    palette 0 0 " << palette << "\n"
      << "    palette-blend\n"
      << "    skinned-stream 0 " << (textured ? "28 0x146" : "20 0x46") << " 0 0 @" << tag << "_vertices " << vertices << " 1 0 0 0\n";
  else
    s << "    static-stream 0 " << (textured ? 24 : 16) << ' ' << (textured ? "0x142" : "0x42") << " 0 0 @" << tag
      << "_vertices " << vertices << " 1 0 0\n";
  // The kit colour's parameter follows the texture's and the bones' when the part has them.
  s << "    static-indices 2 0 0 @" << tag << "_indices " << indices << "\n"
    << (kit ? "    texture-factor " + std::to_string(8 + t + (skinned ? 2 : 0)) + "\n" : "")
    << (moved ? "    texture-transform0 " + std::to_string(9 + t) + "\n" : "")
    << "    nested 67\n"
    << "      world " << 2 + t << "\n"
    << "      view " << 3 + t << "\n"
    << "      projection " << 4 + t << "\n"
    << "      segment-end\n"
    << "    end\n"
    << "  end\n"
    << "end\n";
  for (int i = 0; i < std::max(1, textured ? ownTextures : 0); ++i) {
    const std::string copy = textured && ownTextures > 0 ? std::to_string(i) : "";
    s << "geoprim " << tag << "_mesh" << copy << ' ' << tag << "_colours\n"
      << "  header " << indices << ' ' << vertices << ' ' << indices / 3 << " 0\n"
      << "  slot 0 @" << name << (textured ? "_texstate" : "_state") << "\n";
    if (textured) s << "  slot 0 @" << tag << "_texture" << copy << "\n";
    s << "  slot 0 @VEXL::ViewPort::gpModelMatrix\n"
      << "  slot 0 @VEXL::ViewPort::gpViewMatrix\n"
      << "  slot 0 @VEXL::ViewPort::gpProjectionMatrix\n";
    if (skinned)
      s << "  slot " << palette << " @" << name << "_palette\n"
        << "  slot " << boneCount << " @VEXLAnimationBuffer\n";
    s << "  slot 0 0\n"
      << "  slot 0 0\n"
      << "  slot 0 0\n";
    if (kit || moved) s << "  slot 0 " << (kit ? factor : "0") << "\n";
    if (moved) s << "  slot 0 " << mesh.textureTransform << "\n";
    s << "end\n";
  }
}

}  // namespace

std::uint16_t ModelMesh::vertex(const Vec& p, std::uint32_t colour) {
  positions.push_back(p);
  colours.push_back(colour);
  return static_cast<std::uint16_t>(positions.size() - 1);
}
void ModelMesh::triangle(const Vec& a, const Vec& b, const Vec& c, std::uint32_t colour) {
  const std::uint16_t i = vertex(a, colour), j = vertex(b, colour), k = vertex(c, colour);
  indices.insert(indices.end(), {i, j, k});
}
void ModelMesh::quad(const Vec& a, const Vec& b, const Vec& c, const Vec& d, std::uint32_t colour) {
  quad(a, b, c, d, colour, colour, colour, colour);
}
void ModelMesh::quad(const Vec& a, const Vec& b, const Vec& c, const Vec& d, std::uint32_t ca, std::uint32_t cb,
                     std::uint32_t cc, std::uint32_t cd) {
  const std::uint16_t i = vertex(a, ca), j = vertex(b, cb), k = vertex(c, cc), l = vertex(d, cd);
  indices.insert(indices.end(), {i, j, k, i, k, l});
}
void ModelMesh::texturedQuad(const std::array<Vec, 4>& corners, const std::array<std::array<float, 2>, 4>& uv,
                             std::uint32_t colour) {
  const std::uint16_t first = static_cast<std::uint16_t>(positions.size());
  for (int k = 0; k < 4; ++k) {
    vertex(corners[k], colour);
    uvs.push_back(uv[k]);
  }
  indices.insert(indices.end(), {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2),
                                 first, static_cast<std::uint16_t>(first + 2), static_cast<std::uint16_t>(first + 3)});
}
void ModelMesh::box(const Vec& lo, const Vec& hi, std::uint32_t colour) {
  const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
  quad({x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, colour);
  quad({x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, colour);
  quad({x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}, colour);
  quad({x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, colour);
  quad({x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, colour);
  quad({x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, colour);
}

std::string partsObjectSource(const std::string& name, const std::vector<ModelPart>& parts, const std::array<float, 3>& centre,
                              float radius, int copies, const std::vector<ModelVariable>& variables) {
  std::ostringstream s;
  s << "# Generated by kova-data (tools/scene_models.cpp).\n";
  for (const ModelVariable& v : variables) {
    s << "data " << v.data << " align 16\n";
    if (v.matrixRow) s << "  f32 1 0 0 0\n  f32 0 1 0 0\n";
    s << "  f32 " << v.value[0] << ' ' << v.value[1] << ' ' << v.value[2] << ' ' << v.value[3] << "\n";
    if (v.matrixRow) s << "  f32 0 0 0 1\n";
    s << "end\n";
  }
  // Triangle list, Gouraud, no culling, the default depth test, no texture.
  s << "data " << name << "_state\n  u32 4 1 0 1 4 0 1 16 5 0 0 3 1 5 6 f:1 0xffffffff\nend\n";
  // The same with the texture on, for textured parts.
  for (const ModelPart& part : parts)
    if (!part.textureSlot.empty()) {
      s << "data " << name << "_texstate\n  u32 4 1 0 1 4 0 1 16 5 1 0 3 1 5 6 f:1 0xffffffff\nend\n";
      break;
    }
  std::vector<std::string> tags;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].indices.empty()) continue;
    tags.push_back(parts.size() == 1 ? name : name + "_p" + std::to_string(k));
    partSource(s, name, tags.back(), parts[k]);
  }
  for (int i = 0; i < copies; ++i) {
    s << "model " << name << (copies > 1 ? std::to_string(i) : "") << "\n  sphere " << centre[0] << ' ' << centre[1]
      << ' ' << centre[2] << ' ' << radius << "\n  group body\n";
    for (const std::string& tag : tags) s << "    geoprim " << tag << "_mesh\n";
    for (std::size_t k = 0; k < parts.size(); ++k)
      if (!parts[k].indices.empty() && !parts[k].textureSlot.empty())
        s << "  texture-slot " << parts[k].textureSlot << ' '
          << (parts.size() == 1 ? name : name + "_p" + std::to_string(k)) << "_texture\n";
    for (const ModelVariable& v : variables)
      s << "  symbol " << v.symbol << " 1 @" << v.data << (v.matrixRow ? "+32" : "") << "\n";
    s << "end\n";
  }
  return s.str();
}

namespace {

// The bone palette (one entry a bone: its first word names the bone) and the
// skeleton image of a skinned object.
void skeletonData(std::ostringstream& s, const std::string& name, const ModelSkeleton& skeleton) {
  s << "data " << name << "_palette align 16\n";
  for (int e = 0; e < skeleton.paletteEntries; ++e) s << "  u32 " << e << " 0 0 0\n";
  s << "end\n";
  s << "data " << name << "_skeleton align 16\n";
  for (std::size_t i = 0; i + 4 <= skeleton.image.size(); i += 4) {
    const std::uint32_t w = static_cast<std::uint32_t>(skeleton.image[i]) |
                            static_cast<std::uint32_t>(skeleton.image[i + 1]) << 8 |
                            static_cast<std::uint32_t>(skeleton.image[i + 2]) << 16 |
                            static_cast<std::uint32_t>(skeleton.image[i + 3]) << 24;
    s << (i % 32 == 0 ? "  u32" : "") << ' ' << w << (i % 32 == 28 || i + 8 > skeleton.image.size() ? "\n" : "");
  }
  s << "end\n";
}

}  // namespace

std::string skinnedObjectSource(const std::string& name, const std::vector<ModelPart>& parts,
                                const std::array<float, 3>& centre, float radius, int copies,
                                const ModelSkeleton& skeleton) {
  std::ostringstream s;
  s << "# Generated by kova-data (tools/scene_models.cpp).\n";
  skeletonData(s, name, skeleton);
  s << "data " << name << "_state\n  u32 4 1 0 1 4 0 1 16 5 0 0 3 1 5 6 f:1 0xffffffff\nend\n";
  for (const ModelPart& part : parts)
    if (!part.textureSlot.empty() && !part.indices.empty()) {
      s << "data " << name << "_texstate\n  u32 4 1 0 1 4 0 1 16 5 1 0 3 1 5 6 f:1 0xffffffff\nend\n";
      break;
    }
  // Each copy's textured parts have their own texture record (one figure's kit swapped alone).
  std::vector<std::string> tags;
  std::vector<const ModelPart*> tagged;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].indices.empty()) continue;
    tags.push_back(name + "_p" + std::to_string(k));
    tagged.push_back(&parts[k]);
    partSource(s, name, tags.back(), parts[k], skeleton.paletteEntries, skeleton.boneCount, copies);
  }
  // The model's groups in the order their parts first name them.
  std::vector<std::pair<std::string, bool>> groups;
  for (const ModelPart* part : tagged) {
    const std::string g = part->group.empty() ? "body" : part->group;
    if (std::none_of(groups.begin(), groups.end(), [&](const auto& e) { return e.first == g; }))
      groups.push_back({g, part->groupOff});
  }
  for (int i = 0; i < copies; ++i) {
    s << "model " << name << (copies > 1 ? std::to_string(i) : "") << "\n  sphere " << centre[0] << ' ' << centre[1]
      << ' ' << centre[2] << ' ' << radius << "\n";
    for (const auto& [group, off] : groups) {
      s << "  group " << group << (off ? " off" : "") << "\n";
      for (std::size_t t = 0; t < tags.size(); ++t)
        if ((tagged[t]->group.empty() ? "body" : tagged[t]->group) == group)
          s << "    geoprim " << tags[t] << "_mesh" << (tagged[t]->textureSlot.empty() ? "" : std::to_string(i))
            << "\n";
    }
    for (std::size_t t = 0; t < tags.size(); ++t)
      if (!tagged[t]->textureSlot.empty())
        s << "  texture-slot " << tagged[t]->textureSlot << ' ' << tags[t] << "_texture" << i << "\n";
    s << "  symbol Skeleton 1 @" << name << "_skeleton+" << skeleton.symbol << "\n";
    s << "end\n";
  }
  return s.str();
}

std::string skinnedShadowSource(const std::string& name, const std::vector<ModelPart>& parts,
                                const std::array<float, 3>& centre, float radius, int copies,
                                const ModelSkeleton& skeleton) {
  ModelPart body;
  for (const ModelPart& p : parts) {
    if (p.indices.empty() || p.cutout || p.bones.size() != p.positions.size()) continue;
    const auto base = static_cast<std::uint16_t>(body.positions.size());
    body.positions.insert(body.positions.end(), p.positions.begin(), p.positions.end());
    body.bones.insert(body.bones.end(), p.bones.begin(), p.bones.end());
    for (std::uint16_t i : p.indices) body.indices.push_back(static_cast<std::uint16_t>(base + i));
  }
  body.colours.assign(body.positions.size(), 0xFFFFFFFFu);
  body.factor = "@&VEXL::RenderMethodConstants::gShadowColour";
  body.factorAlpha = true;
  std::ostringstream s;
  s << "# Generated by kova-data (tools/scene_models.cpp).\n";
  skeletonData(s, name, skeleton);
  // Triangle list, Gouraud, no culling, the default depth test, blended by
  // the colour's alpha, no texture, no depth writes.
  s << "data " << name << "_state\n  u32 4 1 0 1 4 1 0 16 5 0 1 3 1 5 6 f:1 0\nend\n";
  const std::string tag = name + "_p0";
  if (!body.indices.empty()) partSource(s, name, tag, body, skeleton.paletteEntries, skeleton.boneCount);
  for (int i = 0; i < copies; ++i) {
    s << "model " << name << (copies > 1 ? std::to_string(i) : "") << "\n  sphere " << centre[0] << ' ' << centre[1]
      << ' ' << centre[2] << ' ' << radius << "\n  group body\n";
    if (!body.indices.empty()) s << "    geoprim " << tag << "_mesh\n";
    s << "  symbol Skeleton 1 @" << name << "_skeleton+" << skeleton.symbol << "\n"
      << "  symbol State::State 1 @" << name << "_state\n"
      << "end\n";
  }
  return s.str();
}

namespace {

// The object source of one model drawn by a vertex-colour method. Every name
// of the source carries the model's name, so no two objects share a state
// or a method.
// copies: the number of models of the object (name0, name1 ...); a scene
// that draws one model file from several passes takes one copy for each.
std::string objectSource(const std::string& name, const Mesh& mesh, const Vec& centre, float radius, int copies = 1) {
  return partsObjectSource(name, {mesh}, centre, radius, copies);
}

}  // namespace

std::string pitchModelSource(const PitchSize& size) {
  Mesh m;
  const float hw = size.width * 0.5f, hl = size.length * 0.5f;
  // Grass: mown stripes across the pitch, ten yards deep, from a surround
  // beyond the lines. The playing surface wears the detail texture "detl",
  // the surround "dtl2", both tiled every two yards.
  ModelMesh surface, outside;
  surface.textureSlot = "detl";
  outside.textureSlot = "dtl2";
  const float tile = 2.0f * kYard;
  auto grass = [&](ModelMesh* part, float x0, float z0, float x1, float z1, std::uint32_t colour) {
    if (x1 <= x0 || z1 <= z0) return;
    part->texturedQuad({Vec{x0, 0.0f, z0}, Vec{x1, 0.0f, z0}, Vec{x1, 0.0f, z1}, Vec{x0, 0.0f, z1}},
                       {{{x0 / tile, z0 / tile}, {x1 / tile, z0 / tile}, {x1 / tile, z1 / tile}, {x0 / tile, z1 / tile}}},
                       colour);
  };
  const float surround = 6.0f * kYard;
  const int stripes = static_cast<int>(std::ceil((size.length + 2.0f * surround) / (10.0f * kYard)));
  const float stripe = (size.length + 2.0f * surround) / static_cast<float>(stripes);
  for (int i = 0; i < stripes; ++i) {
    const float z0 = -hl - surround + stripe * static_cast<float>(i), z1 = z0 + stripe;
    const std::uint32_t colour = i % 2 ? kGrassDark : kGrassLight;
    const float in0 = std::max(z0, -hl), in1 = std::min(z1, hl);
    grass(&outside, -hw - surround, z0, hw + surround, std::min(z1, -hl), colour);
    grass(&outside, -hw - surround, std::max(z0, hl), hw + surround, z1, colour);
    grass(&outside, -hw - surround, in0, -hw, in1, colour);
    grass(&outside, hw, in0, hw + surround, in1, colour);
    grass(&surface, -hw, in0, hw, in1, colour);
  }
  const float half = kLineWidth * 0.5f;
  // Touch lines and goal lines: their outer edges on the pitch's edge.
  m.line(-hw + half, -hl, -hw + half, hl);
  m.line(hw - half, -hl, hw - half, hl);
  m.line(-hw, -hl + half, hw, -hl + half);
  m.line(-hw, hl - half, hw, hl - half);
  // Halfway line, centre circle and spot.
  m.line(-hw, 0.0f, hw, 0.0f);
  m.arc(0.0f, 0.0f, 10.0f * kYard, 0.0f, 2.0f * kPi, 72);
  m.spot(0.0f, 0.0f, 0.3f * kYard);
  for (int end = 0; end < 2; ++end) {
    const float dir = end == 0 ? 1.0f : -1.0f;  // from the goal line into the pitch
    const float goal = end == 0 ? -hl : hl;
    // Penalty area: 44 yards wide, 18 deep; goal area: 20 wide, 6 deep.
    const float paw = 22.0f * kYard, pad = 18.0f * kYard, gaw = 10.0f * kYard, gad = 6.0f * kYard;
    m.line(-paw, goal + dir * pad, paw, goal + dir * pad);
    m.line(-paw, goal, -paw, goal + dir * pad);
    m.line(paw, goal, paw, goal + dir * pad);
    m.line(-gaw, goal + dir * gad, gaw, goal + dir * gad);
    m.line(-gaw, goal, -gaw, goal + dir * gad);
    m.line(gaw, goal, gaw, goal + dir * gad);
    // Penalty spot 12 yards out; the arc of 10 yards about it outside the area.
    const float spotZ = goal + dir * 12.0f * kYard;
    m.spot(0.0f, spotZ, 0.3f * kYard);
    const float open = std::acos((pad - 12.0f * kYard) / (10.0f * kYard));
    const float facing = end == 0 ? kPi * 0.5f : -kPi * 0.5f;
    m.arc(0.0f, spotZ, 10.0f * kYard, facing - open, facing + open, 24);
  }
  // Corner arcs of one yard.
  m.arc(-hw, -hl, kYard, 0.0f, kPi * 0.5f, 8);
  m.arc(hw, -hl, kYard, kPi * 0.5f, kPi, 8);
  m.arc(hw, hl, kYard, kPi, kPi * 1.5f, 8);
  m.arc(-hw, hl, kYard, kPi * 1.5f, kPi * 2.0f, 8);
  const float r = std::sqrt((hw + surround) * (hw + surround) + (hl + surround) * (hl + surround));
  // The grass and its markings are drawn in the colour of the day's light.
  for (ModelPart* part : {static_cast<ModelPart*>(&surface), static_cast<ModelPart*>(&outside), static_cast<ModelPart*>(&m)})
    part->factor = "@&VEXL::RenderMethodConstants::gGroundLight";
  return partsObjectSource("pitch", {surface, outside, m}, {0.0f, 0.0f, 0.0f}, r, 1);
}

std::string ballModelSource() {
  // Icosahedron.
  const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
  std::vector<Vec> corners = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  auto unit = [](Vec v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return Vec{v[0] / l, v[1] / l, v[2] / l};
  };
  for (Vec& c : corners) c = unit(c);
  const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9},  {5, 11, 4},
                            {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6},  {3, 6, 8},
                            {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  std::vector<std::array<Vec, 3>> tris;
  for (const auto& f : faces) tris.push_back({corners[f[0]], corners[f[1]], corners[f[2]]});
  for (int level = 0; level < 2; ++level) {
    std::vector<std::array<Vec, 3>> next;
    for (const auto& tri : tris) {
      auto mid = [&](int a, int b) {
        return unit({(tri[a][0] + tri[b][0]) * 0.5f, (tri[a][1] + tri[b][1]) * 0.5f, (tri[a][2] + tri[b][2]) * 0.5f});
      };
      const Vec ab = mid(0, 1), bc = mid(1, 2), ca = mid(2, 0);
      next.push_back({tri[0], ab, ca});
      next.push_back({ab, tri[1], bc});
      next.push_back({ca, bc, tri[2]});
      next.push_back({ab, bc, ca});
    }
    tris.swap(next);
  }
  // The match's ball radius; the model is centred on its origin.
  const float radius = 6.4f;
  Mesh m;
  for (const auto& tri : tris) {
    const Vec c = unit({tri[0][0] + tri[1][0] + tri[2][0], tri[0][1] + tri[1][1] + tri[2][1],
                        tri[0][2] + tri[1][2] + tri[2][2]});
    // A triangle near one of the twelve corners belongs to its dark pentagon.
    bool panel = false;
    for (const Vec& k : corners) panel = panel || c[0] * k[0] + c[1] * k[1] + c[2] * k[2] > 0.95f;
    auto at = [&](const Vec& v) { return Vec{v[0] * radius, v[1] * radius, v[2] * radius}; };
    m.triangle(at(tri[0]), at(tri[1]), at(tri[2]), panel ? 0xFF202020u : kWhite);
  }
  return objectSource("ball", m, {0.0f, 0.0f, 0.0f}, radius);
}

std::string figureModelSource() {
  // The default body: a standing player of 1.8 m (94 units) facing +z.
  static const char* const kBody =
      "box boots -10 0 -4 -2 4 6\nbox boots 2 0 -4 10 4 6\nbox socks -9 4 -4 -3 22 4\nbox socks 3 4 -4 9 22 4\n"
      "box skin -9 22 -4 -3 40 4\nbox skin 3 22 -4 9 40 4\nbox shorts -11 40 -6 11 52 6\n"
      "box shirt -12 52 -6 12 80 6\nbox sleeves -18 66 -3 -12 78 3\nbox sleeves 12 66 -3 18 78 3\n"
      "box skin -17 48 -2 -13 66 2\nbox skin 13 48 -2 17 66 2\nbox collar -6 80 -5 6 82 5\n"
      "box skin -5 82 -5 5 92 5\nbox hair -5 92 -5 5 95 5\n";
  std::string out, error;
  figureObjectSource(kBody, "default body", &out, &error);
  return out;
}

std::string goalModelSource(bool far) {
  // Posts 8 yards apart (inner faces), crossbar 8 feet high, 6 units thick;
  // the frame stands on the goal line and its support runs back 2.7 yards.
  Mesh m;
  const float halfInner = 201.408f, height = 136.96f, thick = 6.0f, depth = 128.0f;
  m.box({-halfInner - thick, 0, -thick}, {-halfInner, height + thick, 0}, kWhite);
  m.box({halfInner, 0, -thick}, {halfInner + thick, height + thick, 0}, kWhite);
  m.box({-halfInner - thick, height, -thick}, {halfInner + thick, height + thick, 0}, kWhite);
  const std::uint32_t frame = 0xFFB8B8B8u;
  m.box({-halfInner - 2, 0, -depth}, {-halfInner, 2, -thick}, frame);
  m.box({halfInner, 0, -depth}, {halfInner + 2, 2, -thick}, frame);
  m.box({-halfInner - 2, 0, -depth}, {halfInner + 2, 2, -depth + 2}, frame);
  if (far)
    for (Vec& p : m.positions) p[2] = -p[2];
  return objectSource(far ? "goalfar" : "goal", m, {0.0f, height * 0.5f, far ? depth * 0.5f : -depth * 0.5f},
                      halfInner + depth);
}

std::string netModelSource(bool far) {
  // The net of the spring net's rest shape (x across, y up, z from -128 at
  // the back to 0 on the goal line, scaled as the net module scales it) in
  // strands 8 units apart, each 1 unit wide, lying in its face.
  constexpr float kSx = 1.0763178f, kSy = 1.07f, kStep = 8.0f, kHalf = 0.5f;
  Mesh m;
  const std::uint32_t cord = 0xFFE6E6E6u;
  auto at = [&](float x, float y, float z) { return Vec{x * kSx, y * kSy, far ? -z : z}; };
  // A strand from a to b on a face whose normal is the axis `normal` (0 x, 1 y, 2 z).
  auto strand = [&](Vec a, Vec b, int normal) {
    const int along = a[0] != b[0] ? 0 : a[1] != b[1] ? 1 : 2;
    const int across = 3 - normal - along;
    Vec a0 = a, a1 = a, b0 = b, b1 = b;
    a0[across] -= kHalf, a1[across] += kHalf, b0[across] -= kHalf, b1[across] += kHalf;
    m.quad(a0, b0, b1, a1, cord);
  };
  for (float x = -192.0f; x <= 192.0f; x += kStep) {
    strand(at(x, 128, -128), at(x, 128, 0), 1);  // the roof, back to front
    strand(at(x, 0, -128), at(x, 128, -128), 2);  // the back, bottom to top
  }
  for (float z = -128.0f; z <= 0.0f; z += kStep) {
    strand(at(-192, 128, z), at(192, 128, z), 1);
    for (float side : {-192.0f, 192.0f}) strand(at(side, 0, z), at(side, 128, z), 0);
  }
  for (float y = 0.0f; y <= 128.0f; y += kStep) {
    strand(at(-192, y, -128), at(192, y, -128), 2);
    for (float side : {-192.0f, 192.0f}) strand(at(side, y, -128), at(side, y, 0), 0);
  }
  m.factor = "@&VEXL::RenderMethodConstants::gGroundLight";
  return objectSource(far ? "netfar" : "net", m, {0.0f, 64.0f, far ? 64.0f : -64.0f}, 240.0f);
}

std::string cornerFlagModelSource() {
  // A pole of 5 feet (80 units) standing on the corner, its yellow flag at the
  // top reaching along +x (the corner module turns it away from the pitch).
  Mesh m;
  const float height = 80.0f, half = 1.0f;
  m.box({-half, 0, -half}, {half, height, half}, kWhite);
  const std::uint32_t yellow = 0xFFF2D21Eu;
  m.quad({half, height - 16, 0}, {half + 24, height - 16, 0}, {half + 24, height, 0}, {half, height, 0}, yellow);
  m.quad({half, height - 16, 0}, {half, height, 0}, {half + 24, height, 0}, {half + 24, height - 16, 0}, yellow);
  // One copy for each of the scene's four corner-flag passes.
  return objectSource("cornerflag", m, {0.0f, height * 0.5f, 0.0f}, height * 0.6f, 4);
}

std::string smallFlagModelSource() {
  // A flag waved in the crowd, drawn eight times its size by the flag module:
  // a stick held from the shoulder (1 foot over the seat) to about 8 feet,
  // a cloth of two halves (white and red), about a yard by two feet, hanging
  // from its top along +z, so that it faces across the pitch (the broadcast
  // camera's way) from the side stands. The cloth's middle, (0, 13.75, 3.6),
  // is where the flag module notes a drawn flag on a listed frame's picture.
  Mesh m;
  const float height = 16.0f, half = 0.1f, cloth = 4.5f, length = 7.0f;
  m.box({-half, 2.5f, -half}, {half, height, half}, 0xFF6E5A3Cu);
  const std::uint32_t white = 0xFFF0F0F0u, red = 0xFFC8281Eu;
  for (int side = 0; side < 2; ++side) {
    const float x = side ? 0.05f : -0.05f;
    const auto quad = [&](float z0, float z1, std::uint32_t c) {
      if (side) m.quad({x, height - cloth, z0}, {x, height, z0}, {x, height, z1}, {x, height - cloth, z1}, c);
      else m.quad({x, height - cloth, z0}, {x, height - cloth, z1}, {x, height, z1}, {x, height, z0}, c);
    };
    quad(half, half + length / 2, white);
    quad(half + length / 2, half + length, red);
  }
  // One copy for each of the scene's 25 crowd-flag passes.
  return objectSource("smallflag", m, {0.0f, height * 0.6f, length / 2}, height * 0.7f, 25);
}

std::string missingGeometrySource() {
  // A small magenta marker: two crossed quads.
  Mesh m;
  m.quad({-8, 0, 0}, {8, 0, 0}, {8, 16, 0}, {-8, 16, 0}, 0xFFFF00FFu);
  m.quad({0, 0, -8}, {0, 0, 8}, {0, 16, 8}, {0, 16, -8}, 0xFFFF00FFu);
  return objectSource("missing_geometry", m, {0.0f, 8.0f, 0.0f}, 12.0f);
}

bool assembleGeneratedModel(const std::string& kind, const PitchSize& size, std::vector<std::uint8_t>* out,
                            std::string* error) {
  std::string source;
  if (kind == "pitch") source = pitchModelSource(size);
  else if (kind == "ball") source = ballModelSource();
  else if (kind == "figure") source = figureModelSource();
  else if (kind == "goal") source = goalModelSource(false);
  else if (kind == "goal far") source = goalModelSource(true);
  else if (kind == "net") source = netModelSource(false);
  else if (kind == "net far") source = netModelSource(true);
  else if (kind == "cornerflag") source = cornerFlagModelSource();
  else if (kind == "smallflag") source = smallFlagModelSource();
  else if (kind == "missing_geometry") source = missingGeometrySource();
  else {
    *error = "unknown generated model '" + kind + "' (pitch, ball, figure, goal, goal far, net, net far, cornerflag, smallflag, missing_geometry)";
    return false;
  }
  return assembleGfxObject(source, kind, ".", out, error);
}

namespace {

// FIELD_WIDTH and FIELD_LENGTH of a tuning text ("KEY=value" lines).
bool readPitchSize(const std::string& text, PitchSize* size, std::string* error) {
  std::map<std::string, float> keys;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.rfind("//", 0) == 0) continue;
    keys[line.substr(0, eq)] = std::strtof(line.c_str() + eq + 1, nullptr);
  }
  for (const char* key : {"FIELD_WIDTH", "FIELD_LENGTH"})
    if (keys.find(key) == keys.end() || keys[key] <= 0.0f) {
      *error = std::string("the tuning file has no positive ") + key;
      return false;
    }
  size->width = keys["FIELD_WIDTH"];
  size->length = keys["FIELD_LENGTH"];
  return true;
}

}  // namespace

bool buildGeneratedModel(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, &bytes, error)) return false;
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    PitchSize size;
    if (w[0] == "pitch") {
      if (w.size() != 2) return fail("expected: pitch MATCH_INI");
      std::vector<std::uint8_t> ini;
      std::string why;
      if (!readFile(folder + "/" + w[1], &ini, &why) || !readPitchSize(std::string(ini.begin(), ini.end()), &size, &why))
        return fail(why);
    } else if ((w[0] == "figure" && w.size() == 2) || (w[0] == "figure" && w.size() == 3 && w[1] == "shadow")) {
      const bool shadow = w.size() == 3;
      std::vector<std::uint8_t> body;
      std::string why, source;
      if (!readFile(folder + "/" + w.back(), &body, &why) ||
          !figureObjectSource(std::string(body.begin(), body.end()), folder + "/" + w.back(), &source, &why, shadow) ||
          !assembleGfxObject(source, shadow ? "figshadow" : "figure", ".", out, &why))
        return fail(why);
      return true;
    } else if (w[0] == "head" && w.size() == 3) {
      std::vector<std::uint8_t> heads;
      std::string why, source;
      if (!readFile(folder + "/" + w[1], &heads, &why) ||
          !headObjectSource(std::string(heads.begin(), heads.end()), folder + "/" + w[1], w[2], &source, &why) ||
          !assembleGfxObject(source, "head", ".", out, &why))
        return fail(why);
      return true;
    } else if (w.size() != 1 && !(w.size() == 2 && (w[0] == "goal" || w[0] == "net") && w[1] == "far")) {
      return fail("expected: ball, figure [shadow] [BODY], head HEADS LEVEL, goal [far], net [far], cornerflag, smallflag "
                  "or missing_geometry");
    }
    std::string why;
    const bool far = w.size() == 2 && w[1] == "far";
    if (!assembleGeneratedModel(far ? w[0] + " far" : w[0], size, out, &why)) return fail(why);
    return true;
  }
  *error = path + ": names no model";
  return false;
}

}  // namespace tools
