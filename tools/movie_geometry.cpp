// The geometry file of a movie: one model "Model" named by each shape's
// character id, its triangles in stage pixels (z 0) with a colour per vertex,
// drawn by fixed-function render methods of its own, depth-tested
// less-or-equal without depth writes so that clipping masks in the depth
// buffer hold. Each model has three groups of the same triangles: "draw"
// (on): the vertex colour times the texture factor (where the host puts the
// colour transform's multipliers), alpha-blended; "add" (off): the texture
// factor (the host puts the transform's offsets there) added, weighted by the
// vertex alpha; "mask" (off): depth written whatever is there, which the host
// draws to build a mask. A bitmap shape's vertices also carry texture
// coordinates in its picture's pixels; the host binds the picture as the
// texture slot named by the image id and scales the model's
// "Matrix::<id>::TextureMatrix" by the texture's sides, which the method
// applies to stage 0 (the texture times the texture factor).
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/gfx_source.h"
#include "tools/movie_writer.h"

namespace tools {

namespace {

struct Vertex {
  float x, y;
  std::uint32_t colour;
  float u = 0, v = 0;
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint16_t> indices;
  void fan(const std::vector<Vertex>& ring) {  // a convex outline
    const auto base = static_cast<std::uint16_t>(vertices.size());
    vertices.insert(vertices.end(), ring.begin(), ring.end());
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) {
      indices.push_back(base);
      indices.push_back(static_cast<std::uint16_t>(base + i));
      indices.push_back(static_cast<std::uint16_t>(base + i + 1));
    }
  }
};

constexpr float kPi = 3.14159265f;

Mesh triangulate(const MovieShape& s) {
  Mesh m;
  const std::vector<float>& v = s.numbers;
  const std::uint32_t c = s.colour;
  if (s.form == "rect") {
    m.fan({{v[0], v[1], c}, {v[2], v[1], c}, {v[2], v[3], c}, {v[0], v[3], c}});
  } else if (s.form == "bitmap") {
    m.fan({{v[0], v[1], c}, {v[2], v[1], c}, {v[2], v[3], c}, {v[0], v[3], c}});
  } else if (s.form == "glyph") {  // a quad over its cell of the glyph sheet
    m.fan({{v[0], v[1], c, v[4], v[5]}, {v[2], v[1], c, v[6], v[5]}, {v[2], v[3], c, v[6], v[7]},
           {v[0], v[3], c, v[4], v[7]}});
  } else if (s.form == "gradient") {
    const std::uint32_t r = s.colour2;
    m.fan({{v[0], v[1], c}, {v[2], v[1], r}, {v[2], v[3], r}, {v[0], v[3], c}});
  } else if (s.form == "rounded") {
    // Each corner a quarter circle of 6 steps.
    const float x0 = v[0], y0 = v[1], x1 = v[2], y1 = v[3];
    const float radius = std::fmin(v[4], std::fmin((x1 - x0) / 2, (y1 - y0) / 2));
    const float cx[4] = {x1 - radius, x0 + radius, x0 + radius, x1 - radius};
    const float cy[4] = {y0 + radius, y0 + radius, y1 - radius, y1 - radius};
    std::vector<Vertex> ring;
    for (int corner = 0; corner < 4; ++corner)
      for (int step = 0; step <= 6; ++step) {
        const float a = (static_cast<float>(corner) * 90.0f + static_cast<float>(step) * 15.0f) * kPi / 180.0f;
        ring.push_back({cx[corner] + radius * std::cos(a), cy[corner] - radius * std::sin(a), c});
      }
    m.fan(ring);
  } else if (s.form == "ellipse") {
    std::vector<Vertex> ring;
    for (int i = 0; i < 32; ++i) {
      const float a = static_cast<float>(i) * 2.0f * kPi / 32.0f;
      ring.push_back({v[0] + v[2] * std::cos(a), v[1] + v[3] * std::sin(a), c});
    }
    m.fan(ring);
  } else if (s.form == "polygon") {
    std::vector<Vertex> ring;
    for (std::size_t i = 1; i + 1 < v.size(); i += 2) ring.push_back({v[i], v[i + 1], c});
    m.fan(ring);
  } else if (s.form == "line") {
    const float dx = v[2] - v[0], dy = v[3] - v[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    const float nx = length > 0 ? -dy / length * v[4] / 2 : 0, ny = length > 0 ? dx / length * v[4] / 2 : 0;
    m.fan({{v[0] + nx, v[1] + ny, c}, {v[2] + nx, v[3] + ny, c}, {v[2] - nx, v[3] - ny, c}, {v[0] - nx, v[1] - ny, c}});
  }
  return m;
}

std::string floatWord(float f) {
  char text[32];
  std::snprintf(text, sizeof text, "f:%.9g", static_cast<double>(f));
  return text;
}

}  // namespace

std::string movieGeometrySource(const MovieSource& source, const std::string& prefix) {
  std::ostringstream out;
  out << "# The shapes of a movie, one model each (written by the movie compiler).\n";
  // A state is made at load once per distinct text: the prefix, as a
  // statement the state ignores, keeps each movie's states its own.
  const std::string own = prefix.empty() ? "" : prefix + ";";
  out << "state " << prefix << "shape_state SetPrimitiveType=VEXL::PT_TRIANGLELIST;SetCullEnable=false;"
         "SetDepthTestMethod=VEXL::DTM_LEQUAL;SetZWriteEnable=false;SetAlphaBlendMode=VEXL::ABM_BLEND;"
         "SetTransparencyMethod=VEXL::TM_ALPHA;"
      << own << "UID\n";
  out << "state " << prefix << "add_state SetPrimitiveType=VEXL::PT_TRIANGLELIST;SetCullEnable=false;"
         "SetDepthTestMethod=VEXL::DTM_LEQUAL;SetZWriteEnable=false;SetAlphaBlendMode=VEXL::ABM_ADD;"
         "SetTransparencyMethod=VEXL::TM_ALPHA;"
      << own << "UID\n";
  out << "state " << prefix << "mask_state SetPrimitiveType=VEXL::PT_TRIANGLELIST;SetCullEnable=false;"
         "SetDepthTestMethod=VEXL::DTM_ALWAYS;SetZWriteEnable=true;"
      << own << "UID\n";
  for (std::size_t id = 0; id < source.characters.size(); ++id) {
    const MovieCharacter& c = source.characters[id];
    if (c.kind != 1) continue;
    Mesh m = triangulate(c.shape);
    const std::string n = prefix + "shape" + std::to_string(id);
    const bool textured = c.shape.form == "bitmap" || c.shape.form == "glyph";
    if (c.shape.form == "bitmap") {
      // The picture's pixels over the box.
      const MovieCharacter& image = source.characters[static_cast<std::size_t>(c.shape.image)];
      const float* b = c.shape.bounds;
      const float w = b[2] > b[0] ? b[2] - b[0] : 1, h = b[3] > b[1] ? b[3] - b[1] : 1;
      for (Vertex& vertex : m.vertices) {
        vertex.u = (vertex.x - b[0]) / w * static_cast<float>(image.pictureWidth);
        vertex.v = (vertex.y - b[1]) / h * static_cast<float>(image.pictureHeight);
      }
    }
    if (textured) {
      out << "texture " << n << "_texture none wrap-u 0 wrap-v 0\n";
      out << "data " << n << "_texture_matrix\n  f32 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1\nend\n";
    }
    out << "data " << n << "_vertices\n";
    for (const Vertex& v : m.vertices) {
      out << "  u32 " << floatWord(v.x) << ' ' << floatWord(v.y) << " f:0 " << v.colour;
      if (textured) out << ' ' << floatWord(v.u) << ' ' << floatWord(v.v);
      out << "\n";
    }
    out << "end\ndata " << n << "_indices\n  u16";
    for (std::uint16_t i : m.indices) out << ' ' << i;
    out << "\nend\n";
    // Pass 0 multiplies by the texture factor; the add pass takes it as the
    // colour. A bitmap's texture stands where the vertex colour stands.
    const char* source0 = textured ? "2" : "0";
    const char* transform = textured ? "          set 0 texturetransformflags 2\n" : "";
    for (const bool add : {false, true}) {
      out << "method " << n << (add ? "_add_method" : "_method") << "\n"
          << "  parameters Parameters State " << (textured ? "Texture " : "")
          << "Vertices Indices ModelMatrix ViewMatrix ProjectionMatrix" << (textured ? " TextureMatrix" : "") << "\n"
          << "  streams\n  effect 1\n    technique 0\n" << (textured ? "      texture 0 0\n" : "")
          << "      pass\n        vertex-format " << (textured ? "0x142" : "0x42") << "\n        pixel-shader none\n"
          << "        stage-block\n";
      if (add)
        out << "          set 0 colorop 3\n          set 0 colorarg2 3\n          set 0 alphaop 2\n"
            << "          set 0 alphaarg1 " << source0 << "\n";
      else
        out << "          set 0 colorop 4\n          set 0 colorarg1 " << source0 << "\n          set 0 colorarg2 3\n"
            << "          set 0 alphaop 4\n          set 0 alphaarg1 " << source0 << "\n          set 0 alphaarg2 3\n";
      out << transform << "        end\n      end\n    end\n  end\n"
          << "  program\n    header 1 0\n    slot\n    geometry-state-b\n" << (textured ? "    stage-texture-b 0 48\n" : "")
          << "    static-stream 0 " << (textured ? 24 : 16) << ' ' << (textured ? "0x142" : "0x42") << " 0 0 @" << n
          << "_vertices " << m.vertices.size() << " 1 0 0\n"
          << "    static-indices 2 0 0 @" << n << "_indices " << m.indices.size() << "\n"
          << "    slot\n    slot\n    slot\n" << (textured ? "    slot\n" : "") << "    nested 67\n";
      const int first = textured ? 5 : 4;
      out << "      world " << first << "\n      view " << first + 1 << "\n      projection " << first + 2 << "\n"
          << (textured ? "      op 53 8\n" : "") << "      segment-end\n    end\n  end\nend\n";
    }
    for (const char* kind : {"", "_add", "_mask"}) {
      out << "geoprim " << n << kind << " " << n << (std::string(kind) == "_add" ? "_add_method" : "_method") << "\n"
          << "  header " << m.indices.size() << ' ' << m.vertices.size() << ' ' << m.indices.size() / 3 << " 0\n"
          << "  slot 0 @" << prefix << (std::string(kind) == "_mask" ? "mask_state" : *kind ? "add_state" : "shape_state")
          << "\n";
      if (textured) out << "  slot 0 @" << n << "_texture\n";
      out << "  slot 0 0\n  slot 0 0\n"
          << "  slot 0 @VEXL::ViewPort::gpModelMatrix\n  slot 0 @VEXL::ViewPort::gpViewMatrix\n"
          << "  slot 0 @VEXL::ViewPort::gpProjectionMatrix\n";
      if (textured) out << "  slot 0 @" << n << "_texture_matrix\n";
      out << "  slot 0 0\nend\n";
    }
    const float* b = c.shape.bounds;
    // The shape's box in stage pixels, for hosts that lay something out over it.
    out << "data " << n << "_bounds\n  u32 " << floatWord(b[0]) << ' ' << floatWord(b[1]) << ' ' << floatWord(b[2]) << ' '
        << floatWord(b[3]) << "\nend\n";
    out << "model " << id << "\n  sphere " << floatWord((b[0] + b[2]) / 2).substr(2) << ' '
        << floatWord((b[1] + b[3]) / 2).substr(2) << " 0 "
        << floatWord(std::sqrt((b[2] - b[0]) * (b[2] - b[0]) + (b[3] - b[1]) * (b[3] - b[1])) / 2).substr(2)
        << "\n  group draw\n  geoprim " << n << "\n  group add off\n  geoprim " << n << "_add\n  group mask off\n  geoprim "
        << n << "_mask\n";
    out << "  symbol Bounds 4 @" << n << "_bounds\n";
    if (textured)
      out << "  texture-slot " << c.shape.image << ' ' << n << "_texture\n  symbol Matrix::" << c.shape.image
          << "::TextureMatrix 1 @" << n << "_texture_matrix\n";
    out << "end\n";
  }
  return out.str();
}

bool writeMovieGeometry(const MovieSource& source, std::vector<std::uint8_t>* out, std::string* error,
                        const std::string& prefix) {
  return assembleGfxObject(movieGeometrySource(source, prefix), "movie geometry", ".", out, error);
}

}  // namespace tools
