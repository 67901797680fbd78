/*
 * Bakes the light of a LightSet into the diffuse colours of model vertices. Model::LightVertices
 * sets the instance and visits the geoprims, LightGeoprim chooses their programs and walks the
 * ops, and the free LightVertices does the arithmetic for one stream. Static streams are lit from
 * a source copy into a vertex buffer, skinned streams in place. False comes back for a stream
 * without normals or diffuse colours, while a stream whose buffer or source is null is skipped.
 * The irradiance polynomial stands apart from this path.
 */
#include "gfx/lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/buffers.h"
#include "gfx/model.h"
#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "port/addr32.h"
#include "port/gfxdevice.h"

namespace VEXL {

namespace gfx = port::gfx;

void Colour::FromPacked(std::uint32_t p) {
  a = static_cast<float>(p >> 24) / 255.0f;
  r = static_cast<float>(p >> 16 & 0xFF) / 255.0f;
  g = static_cast<float>(p >> 8 & 0xFF) / 255.0f;
  b = static_cast<float>(p & 0xFF) / 255.0f;
}

void Colour::Modulate(float fa, float fr, float fg, float fb) {
  a *= fa;
  r *= fr;
  g *= fg;
  b *= fb;
}

void Colour::AddSaturate(float da, float dr, float dg, float db) {
  a = std::min(a + da, 1.0f);
  r = std::min(r + dr, 1.0f);
  g = std::min(g + dg, 1.0f);
  b = std::min(b + db, 1.0f);
}

void PackedColour::SetFromBytes(float fa, float fr, float fg, float fb) {
  // 0.5 gives 127.5, which rounds to 128. The mask wraps instead of clamping, so 2.0 gives 510 and
  // then 254; callers must bring components into 0-1 first.
  const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)) & 0xFF; };
  value = byte(fa) << 24 | byte(fr) << 16 | byte(fg) << 8 | byte(fb);
}

void LightSet::GetColour(std::uint32_t light, Colour* out) const {
  const float* c = light < 3 ? colour[light] : ambient;
  out->a = c[3];
  out->r = c[0];
  out->g = c[1];
  out->b = c[2];
}

void Irradiance::Clear() { std::memset(rows, 0, sizeof rows); }

void Irradiance::Scale(float s, std::uint32_t packed) {
  const float f[4] = {s * static_cast<float>(packed >> 16 & 0xFF) / 255.0f, s * static_cast<float>(packed >> 8 & 0xFF) / 255.0f,
                      s * static_cast<float>(packed & 0xFF) / 255.0f, s * static_cast<float>(packed >> 24) / 255.0f};
  for (auto& row : rows)
    for (int c = 0; c < 4; ++c) row[c] *= f[c];
}

// Puts the normal x u + y v + z w into the polynomial and collects the terms of the new x, y and
// z; row 0 is constant and stays. With u = (0, 1, 0), v = (-1, 0, 0) and w = (0, 0, 1), the new
// x^2 row is the old y^2 row, and the xy row changes sign.
void Irradiance::Rotate(const float R[3][3]) {
  const float* u = R[0];
  const float* v = R[1];
  const float* w = R[2];
  for (int c = 0; c < 4; ++c) {
    float r[10];
    // The column is copied because the rows are overwritten while later ones still need the old
    // values.
    for (int i = 0; i < 10; ++i) r[i] = rows[i][c];
    const auto square = [&](const float* t) {
      return r[1] * t[0] * t[0] + r[2] * t[1] * t[1] + r[3] * t[2] * t[2] + r[4] * t[0] * t[1] + r[5] * t[0] * t[2] +
             r[6] * t[1] * t[2];
    };
    const auto cross = [&](const float* s, const float* t) {
      return 2 * (r[1] * s[0] * t[0] + r[2] * s[1] * t[1] + r[3] * s[2] * t[2]) + r[4] * (s[0] * t[1] + s[1] * t[0]) +
             r[5] * (s[0] * t[2] + s[2] * t[0]) + r[6] * (s[1] * t[2] + s[2] * t[1]);
    };
    const auto linear = [&](const float* t) { return r[7] * t[0] + r[8] * t[1] + r[9] * t[2]; };
    rows[1][c] = square(u);
    rows[2][c] = square(v);
    rows[3][c] = square(w);
    rows[4][c] = cross(u, v);
    rows[5][c] = cross(u, w);
    rows[6][c] = cross(v, w);
    rows[7][c] = linear(u);
    rows[8][c] = linear(v);
    rows[9][c] = linear(w);
  }
}

void Irradiance::Evaluate(const float n[3], float out[4]) const {
  const float x = n[0], y = n[1], z = n[2];
  const float terms[10] = {1, x * x, y * y, z * z, x * y, x * z, y * z, x, y, z};
  for (int c = 0; c < 4; ++c) {
    out[c] = 0.0f;
    for (int i = 0; i < 10; ++i) out[c] += rows[i][c] * terms[i];
  }
}

// --- Lighting vertices ---------------------------------------------------------------------------

namespace {

// Byte offsets of the normal and the colour, or false for a layout without them.
bool layout(std::uint32_t format, std::uint32_t* normal, std::uint32_t* colour) {
  // Must be tested first: these formats also pass the test for 2 below, which would take the blend
  // weight at byte 12 for the start of the normal.
  if ((format & 6) == 6) {
    *normal = 16;
    *colour = 28;
    return true;
  }
  if (format & 2) {
    *normal = 12;
    *colour = 24;
    return true;
  }
  return false;
}

bool lightable(std::uint32_t format) { return (format & gfx::FVF_NORMAL) && (format & gfx::FVF_DIFFUSE); }

template <class T = std::uint32_t>
T* at(std::uint32_t address) {
  return port::fromAddr32<T>(address);
}

// Walks the ops of a program after its header, and the bodies of ops 64 and 65.
template <class Visit>
bool forEachStreamOp(std::uint32_t* program, Visit&& visit) {
  if (!program || !*program) return true;
  std::uint32_t* p = program + std::max<std::uint32_t>(opLength(*program), 1);
  // Each step moves at least one word, so an op of length 0 cannot stall the walk; a zero word
  // ends it.
  for (; *p; p += std::max<std::uint32_t>(opLength(*p), 1)) {
    if (!visit(p)) return false;
    const std::uint32_t op = opOf(*p);
    if (op != OP_NESTED_DRAW && op != OP_NESTED_DRAW_INDEXED) continue;
    std::uint32_t* end = p + opLength(*p);
    for (std::uint32_t* q = p + 1; q < end && *q; q += std::max<std::uint32_t>(opLength(*q), 1))
      if (opOf(*q) != OP_SEGMENT_END && !visit(q)) return false;
  }
  return true;
}

bool lightStaticStream(const std::uint32_t* op, const LightSet* lights) {
  const std::uint32_t stride = op[2], format = op[3], count = op[7];
  const auto m = static_cast<std::int32_t>(op[8]);
  const auto* table = at<const std::uint32_t>(op[4]);
  const auto* source = at<const std::uint8_t>(op[6]);
  if (!table || !source) return true;
  // The word before the table holds its size in bytes. An entry is two words, the first vertex and
  // the buffer's address, and an instance past the end uses entry 0.
  const std::uint32_t entries = table[-1] / 8;
  const std::uint32_t instance = PCODE_getInstance();
  const std::uint32_t k = instance < entries ? instance : 0;
  VertexBuffer* buffer = at<VertexBuffer>(table[2 * k + 1]);
  if (!buffer || !buffer->buffer) return true;
  // The 64-bit products cannot wrap and slip past the size check. With stride 36, 100 vertices and
  // first vertex 50, bytes 1800 to 5400 must lie within the buffer.
  const std::uint64_t bytes = std::uint64_t{stride} * count;
  const std::uint64_t offset = std::uint64_t{stride} * table[2 * k];
  if (bytes == 0 || offset + bytes > buffer->size) return true;
  void* locked = nullptr;
  if (buffer->buffer->Lock(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(bytes), &locked, 0) != 0 ||
      !locked)
    return true;
  // With m above 0 the source holds one copy of the vertices for each instance, and k selects it.
  if (m > 0) source += bytes * k;
  // LightVertices writes only the colours, so the rest of each vertex must be copied first. The
  // source keeps its unlit colours.
  std::memcpy(locked, source, static_cast<std::size_t>(bytes));
  LightVertices(source, locked, count, stride, format, lights);
  buffer->buffer->Unlock();
  return true;
}

}  // namespace

// For one channel, a light of 1.0 at d = 0.5 on a vertex colour of 0.8 gives 0.4; an ambient of
// 0.2 makes it 0.6, stored as 153. The ambient is not modulated, so it shows even on a black
// vertex.
void LightVertices(const void* source, void* destination, std::uint32_t count, std::uint32_t stride,
                   std::uint32_t format, const LightSet* lights) {
  std::uint32_t normalAt = 0, colourAt = 0;
  if (!source || !destination || !lights || !layout(format, &normalAt, &colourAt)) return;
  const auto* from = static_cast<const std::uint8_t*>(source);
  auto* to = static_cast<std::uint8_t*>(destination);
  for (std::uint32_t v = 0; v < count; ++v, from += stride, to += stride) {
    float n[3];
    std::uint32_t packed;
    std::memcpy(n, from + normalAt, 12);
    std::memcpy(&packed, from + colourAt, 4);
    Colour base;
    base.FromPacked(packed);
    Colour sum;
    for (int k = 0; k < 3; ++k) {
      const float d = std::max(0.0f, n[0] * lights->x[k] + n[1] * lights->y[k] + n[2] * lights->z[k]);
      const float* c = lights->colour[k];
      // The light's alpha is added whole, not scaled by d, so it counts even for a light behind
      // the surface.
      sum.AddSaturate(c[3], std::min(1.0f, d * c[0]), std::min(1.0f, d * c[1]), std::min(1.0f, d * c[2]));
    }
    sum.Modulate(base.a, base.r, base.g, base.b);
    sum.AddSaturate(lights->ambient[3], lights->ambient[0], lights->ambient[1], lights->ambient[2]);
    PackedColour out;
    out.SetFromBytes(sum.a, sum.r, sum.g, sum.b);
    std::memcpy(to + colourAt, &out.value, 4);
  }
}

bool LightGeoprim(std::uint32_t* geoprim, std::int32_t techniqueParameter, const std::uint32_t* programTable,
                  const LightSet* lights) {
  if (!geoprim || !programTable) return true;
  // With a negative parameter or a null record only the first program is lit. A record[1] of 3
  // asks for four programs, but a table of 12 bytes holds three, so three are lit.
  std::uint32_t programs = 1;
  if (techniqueParameter >= 0) {
    const auto* slot = reinterpret_cast<const ParameterSlot*>(geoprim + 1) + techniqueParameter;
    const auto* record = at<const std::uint16_t>(slot->pointer);
    if (record) programs = std::uint32_t{record[1]} + 1;
  }
  const std::uint32_t available = programTable[-1] / 4;
  for (std::uint32_t i = 0; i < programs && i < available; ++i) {
    const bool ok = forEachStreamOp(at(programTable[i]), [&](std::uint32_t* op) {
      switch (opOf(*op)) {
        case OP_SKINNED_STREAM:
          if (!lightable(op[3])) return false;
          // Source and destination are the same, so a second call would light colours that are
          // already lit.
          LightVertices(at<void>(op[6]), at<void>(op[6]), op[7], op[2], op[3], lights);
          return true;
        case OP_STATIC_STREAM:
          if (!lightable(op[3])) return false;
          return lightStaticStream(op, lights);
        default: return true;
      }
    });
    if (!ok) return false;
  }
  return true;
}

bool Model::LightVertices(const LightSet* lights) {
  // lightStaticStream reads the instance to choose its buffer and source copy, so it must be set
  // before the walk.
  PCODE_setInstance(instance);
  bool ok = true;
  ForEachGeoprim([&](std::uint32_t* geoprim, std::uint32_t group, std::uint32_t) {
    // A failure does not stop the walk; ok turns the remaining visits into no-ops and keeps the
    // false result.
    if (!ok || !geoprim || (groupCount && !GroupEnabled(group))) return;
    const RenderMethod* method = port::fromAddr32<RenderMethod>(geoprim[0]);
    if (!method) return;
    ok = LightGeoprim(geoprim, method->techniqueParameter, port::fromAddr32<const std::uint32_t>(method->programTable),
                     lights);
  });
  return ok;
}

}  // namespace VEXL
