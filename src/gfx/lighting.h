// Vertex lighting on the processor, the float and packed colours the scene
// layer shares, and the irradiance block.
//
// Lighting writes a lit diffuse colour into each vertex once (baked
// lighting): three directional lights and an ambient colour of a light set,
// each light clamped before it is added, the sum modulating the vertex's own
// colour, the ambient added last.
//
// The layouts understood, by the vertex format's position bits: position and
// one blend weight (format & 6 = 6): normal at byte 16, colour at 28; any
// other position (format & 2): normal at 12, colour at 24. Normals are three
// floats, colours packed ARGB.
#pragma once

#include <cstdint>

namespace VEXL {

// Alpha, red, green, blue.
struct Colour {
  float a = 0, r = 0, g = 0, b = 0;

  void FromPacked(std::uint32_t packed);
  void Modulate(float fa, float fr, float fg, float fb);
  // Each sum above 1.0 becomes 1.0.
  void AddSaturate(float da, float dr, float dg, float db);
};

struct PackedColour {
  std::uint32_t value = 0;
  // Each of the 0-1 components times 255, to the nearest integer.
  void SetFromBytes(float a, float r, float g, float b);
};

// 28 floats: x, y and z of lights 0-3 (the first three are used), the colours
// of lights 0-2 (red, green, blue, alpha) and the ambient colour.
struct LightSet {
  float x[4], y[4], z[4];
  float colour[3][4];
  float ambient[4];

  // Light 0-2 (3: the ambient colour) as a float colour.
  void GetColour(std::uint32_t light, Colour* out) const;
};
static_assert(sizeof(LightSet) == 28 * 4);

// Ten rows of four floats (red, green, blue, alpha columns): a channel's value
// for a unit normal n is row 0 + row 1 x^2 + row 2 y^2 + row 3 z^2 + row 4 xy
// + row 5 xz + row 6 yz + row 7 x + row 8 y + row 9 z.
struct Irradiance {
  float rows[10][4];

  Irradiance() { Clear(); }
  void Clear();
  // Every row times s and the packed colour's channel / 255.
  void Scale(float s, std::uint32_t packed);
  // Re-expresses the function in normals rotated by R (rows (a, b, c),
  // (d, e, f), (g, h, i)): the new block gives at n what this one gave at
  // the normal whose components along R's rows are n's.
  void Rotate(const float rotation[3][3]);
  // The four channels at a normal.
  void Evaluate(const float normal[3], float out[4]) const;
};

// Lights count vertices from source into destination (which may be the same).
void LightVertices(const void* source, void* destination, std::uint32_t count, std::uint32_t stride,
                   std::uint32_t format, const LightSet* lights);
// Lights the streams of a geoprim's programs; false when a stream lacks
// normals or diffuse colours.
bool LightGeoprim(std::uint32_t* geoprim, std::int32_t techniqueParameter, const std::uint32_t* programTable,
                  const LightSet* lights);

}  // namespace VEXL
