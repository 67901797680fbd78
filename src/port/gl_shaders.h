// The fixed-function pipeline of the device interface as generated GLSL.
//
// Everything that changes the shape of the pipeline goes into a ShaderKey:
// the vertex layout, lighting (the type of each enabled light), fog, flat
// shading, the texture-stage combiners and the alpha test. The device makes
// one program per distinct key and keeps it; values (matrices, colours, fog
// range, the alpha reference) are uniforms. The generated code follows the
// device's conventions: row-vector matrices are uploaded as they lie in
// memory (so GLSL sees them transposed and multiplies M * v), y is turned so
// that row 0 of every target is the top, pixel centres are moved half a pixel
// so that integer coordinates are pixel centres, and depth runs 0..1 (clip
// control, or remapped here when the context lacks it).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace port::gfx::gl {

struct StageKey {
  std::uint8_t colorOp = 1, colorArg0 = 1, colorArg1 = 2, colorArg2 = 1;
  std::uint8_t alphaOp = 1, alphaArg0 = 1, alphaArg1 = 2, alphaArg2 = 1;
  std::uint8_t resultTemp = 0;   // result argument: 1 the temporary register
  std::uint8_t coordIndex = 0;   // texture-coordinate set
  std::uint8_t coordGen = 0;     // 0 none, 1 view normal, 2 view position, 3 reflection vector
  std::uint8_t transformCount = 0;  // 0 none, else 1-4 components
  std::uint8_t projected = 0;
  bool operator==(const StageKey&) const = default;
};

struct ShaderKey {
  // Vertex layout.
  std::uint8_t pretransformed = 0;  // XYZRHW
  std::uint8_t normal = 0, diffuse = 0, specular = 0;
  std::uint8_t texCount = 0;
  std::array<std::uint8_t, 8> texSize{};  // components of each coordinate set (1-4)
  // Lighting: the type of each enabled light (0 = none), in index order.
  std::uint8_t lighting = 0;
  std::uint8_t lightCount = 0;
  std::array<std::uint8_t, 8> lightType{};
  std::uint8_t normalize = 0;
  std::uint8_t specularEnable = 0;
  // Fog: 0 none, 1 vertex (by fogMode), 2 table (per pixel, by fogMode), 3 the
  // vertex's specular alpha.
  std::uint8_t fogKind = 0;
  std::uint8_t fogMode = 0;
  std::uint8_t flat = 0;
  // Alpha test function (0 off, else the compare function).
  std::uint8_t alphaFunc = 0;
  std::uint8_t stageCount = 0;  // stages before the first disabled one
  std::array<StageKey, 8> stages{};
  std::uint8_t clipControl = 1;  // 0: the shader remaps depth from 0..1 to -1..1
  bool operator==(const ShaderKey&) const = default;
};

struct ShaderKeyHash {
  std::size_t operator()(const ShaderKey& key) const;
};

// Generated sources (GLSL 3.30 core). Attribute locations: 0 position,
// 1 normal, 2 diffuse, 3 specular, 4 + n texture-coordinate set n.
std::string vertexShaderSource(const ShaderKey& key);
std::string fragmentShaderSource(const ShaderKey& key);

}  // namespace port::gfx::gl
