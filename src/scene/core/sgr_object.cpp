/*
 * Keeps the shared light record and the two light sets, and derives from them the lighting a model
 * is drawn with. SGR_initLights fills both. SGR_setLightColour changes a set only, and the
 * record's light colours follow when SGR_blendLightSets next mixes the sets; its directions and
 * ambient are left alone by that. The level-of-detail functions work as a chain: SGR_lodMetric
 * gives a metric, which SGR_chooseLod tests against each range through SGR_lodAccepts.
 */
#include "scene/core/sgr_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/library.h"
#include "platform/objload.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_textlog.h"

namespace {

SgrLightRecord g_light = {};
// Light sets 0 and 1: three light colours and an ambient, each (a, r, g, b).
float g_sets[2][4][4] = {};

struct MaterialConstant {
  const char* name;
  float value[4];
};
// SGR_setShadowColour writes entry 6 by position, so "gShadowColour" must stay the seventh entry.
MaterialConstant g_constants[] = {
    {"SpecularColour", {0.6f, 0.6f, 0.6f, 20.0f}},   {"SpecularmapColour", {0.75f, 0.75f, 0.75f, 10.0f}},
    {"SpecularConstants", {1, 0, 0, 1}},             {"DetailConstants", {0.3f, 0.3f, 1, 1}},
    {"EnvmapColour", {0, 0, 0, 1}},                  {"GlobalAlphaConstants", {0, 0, 250, 127.0f / 250.0f}},
    {"gShadowColour", {0, 0, 0, 0}},                 {"gFixedZValue", {0, 0, 0.99f, 0}},
};

void normalise(float* v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector is left as it is, which avoids a division by zero.
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

}  // namespace

void SGR_initLights() {
  float dirs[3][3] = {{1.0f, 0.2f, 0.0f}, {-0.56f, 0.51f, 0.0f}, {0.0f, 0.7f, 0.937f}};
  const float colours[3][3] = {{1.0f, 0.93f, 0.81f}, {0.36f, 0.33f, 0.32f}, {0.5f, 0.46f, 0.42f}};
  g_light = {};
  for (int l = 0; l < 3; ++l) {
    normalise(dirs[l]);
    // Light 0's (1, 0.2, 0) has length 1.02, so column 0 becomes about (0.981, 0.196, 0).
    for (int axis = 0; axis < 3; ++axis) g_light.directions[axis][l] = dirs[l][axis];
    for (int c = 0; c < 3; ++c) g_light.colours[l][c] = colours[l][c];
    g_light.colours[l][3] = 1.0f;
  }
  g_light.ambient[0] = g_light.ambient[1] = g_light.ambient[2] = 0.2f;
  g_light.ambient[3] = 1.0f;
  for (auto& set : g_sets) {
    for (int l = 0; l < 3; ++l) {
      set[l][0] = 1.0f;
      for (int c = 0; c < 3; ++c) set[l][1 + c] = colours[l][c];
    }
    set[3][0] = 1.0f;
    set[3][1] = set[3][2] = set[3][3] = 0.2f;
  }
}

SgrLightRecord& SGR_lightRecord() { return g_light; }

const float* SGR_lightSetColour(std::int32_t set, std::int32_t light) {
  if (set < 0 || set > 1) return nullptr;
  // Out-of-range lights are clamped: -1 reads light 0, 7 reads the ambient. The setter ignores
  // negative lights instead.
  return g_sets[set][std::clamp(light, 0, 3)];
}

void SGR_setLightColour(std::int32_t set, std::int32_t light, std::int32_t, const float* rgba) {
  if (set < 0 || set > 1 || light < 0 || !rgba) return;
  float* out = g_sets[set][light > 2 ? 3 : light];
  out[0] = rgba[3];
  out[1] = rgba[0];
  out[2] = rgba[1];
  out[3] = rgba[2];
}

void SGR_registerMaterialConstants() {
  for (MaterialConstant& c : g_constants) VEXL::SymbolPool::AddGlobal(c.name, c.value);
}

void SGR_unregisterMaterialConstants() {
  for (MaterialConstant& c : g_constants) VEXL::SymbolPool::RemoveGlobal(c.name);
}

std::int32_t SGR_nameKind(const char* name) {
  if (!name) return 0;
  // Case-sensitive, and the order decides: a name with "HUD" and "Ball" would also pass the plain
  // ball test, so it is tried first.
  const auto has = [name](const char* part) { return std::strstr(name, part) != nullptr; };
  if (has("HUD") && has("Ball")) return 1;
  if (has("ball") || has("Ball")) return 3;
  if (has("head") || has("model60")) return 2;
  return 0;
}

void SGR_blendLightSets(float a, SgrLightRecord* out) {
  for (int l = 0; l < 3; ++l) {
    // With a = 0.25, 0.8 in set 0 and 0.4 in set 1 give 0.5. The shared record changes even when
    // out is null.
    for (int c = 0; c < 3; ++c) g_light.colours[l][c] = a * g_sets[0][l][1 + c] + (1.0f - a) * g_sets[1][l][1 + c];
    g_light.colours[l][3] = 1.0f;
  }
  if (out) *out = g_light;
}

void SGR_scaleIrradiance(const SgrIrradianceBlock& block, std::int32_t nameKind, float x, SgrIrradianceBlock* out) {
  *out = block;
  switch (nameKind) {
    case 2:
      // Row 0 fades towards 1 rather than 0: at x = 0.5 a value of 0.4 becomes 0.7. Its fourth
      // float stays as copied.
      for (int c = 0; c < 3; ++c) out->rows[0][c] = x * block.rows[0][c] + 1.0f - x;
      for (int r = 1; r < 10; ++r)
        for (float& v : out->rows[r]) v *= x;
      break;
    case 3:
      for (auto& row : out->rows)
        for (float& v : row) v *= x;
      break;
    case 1:
      *out = {};
      for (int c = 0; c < 3; ++c) out->rows[0][c] = 0.75f;
      break;
    default: break;
  }
}

void SGR_ballLightRecord(SgrLightRecord* out) {
  *out = {};
  for (int l = 0; l < 3; ++l) out->directions[l][l] = 1.0f;
  for (int c = 0; c < 4; ++c) {
    float v = g_light.ambient[c];
    // With the start-up values, red comes to 0.2 + 0.16 x (1 + 0.36 + 0.5) = 0.4976.
    for (int l = 0; l < 3; ++l) v = std::min(v + 0.16f * g_light.colours[l][c], 1.0f);
    out->ambient[c] = v;
  }
}

float SGR_lodMetric(const float* centre, const float* world) {
  float p[4] = {centre[0], centre[1], centre[2], 1.0f};
  const auto transform = [&p](const float* m) {
    float out[4];
    // Row vector times matrix, so the translation sits in elements 12 to 14.
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
    std::memcpy(p, out, sizeof out);
  };
  if (world) transform(world);
  float view[16];
  SGR_getViewMatrix(view);
  transform(view);
  return p[2] >= 0.0f ? -1.0f : -(SGR_getFocalScale() / p[2]);
}

bool SGR_lodAccepts(float nearLimit, float farLimit, float m) {
  // A negative near limit means no upper bound, and only such a range accepts a point behind the
  // eye. The upper test is strict, so where one range's near limit is another's far limit, 0.5
  // say, a metric of 0.5 fits just the nearer one.
  if (m < 0) return nearLimit < 0;
  return (nearLimit < 0 || m < nearLimit) && m >= farLimit;
}

std::int32_t SGR_chooseLod(const float (*ranges)[2], std::int32_t count, std::int32_t current, float metric) {
  // Trying the current member first stops flicker where ranges overlap.
  if (current >= 0 && current < count && SGR_lodAccepts(ranges[current][0], ranges[current][1], metric)) return current;
  for (std::int32_t i = 0; i < count; ++i)
    if (i != current && SGR_lodAccepts(ranges[i][0], ranges[i][1], metric)) return i;
  return -1;
}

void SGR_setShadowColour(const float* rgba) {
  // Null keeps the previous colour in both places.
  if (!rgba) return;
  std::memcpy(g_constants[6].value, rgba, sizeof g_constants[6].value);
  // The shadow models' colour factor reads the library's constant.
  std::memcpy(VEXL::RenderMethodConstants::gShadowColour, rgba, sizeof VEXL::RenderMethodConstants::gShadowColour);
}
