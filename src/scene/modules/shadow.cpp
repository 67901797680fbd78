/*
 * Chooses how many hard and soft shadows the match uses and computes their geometry on the pitch
 * plane y = 0. SHADOW_loadTuning resets the shared tuning, applies it at once and requests a text
 * file; the completion parses that text into the same tuning and applies it again if it was read
 * whole. SHADOW_buildMatrix reads the shared tuning, while the soft quads and blobs use the tuning
 * handed to them and depend on nothing but their arguments. SHADOW_buildSoftArray collects those
 * quads and blobs for one frame.
 */
#include "scene/modules/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/config.h"
#include "platform/asynchloader.h"
#include "platform/print.h"
#include "scene/core/scenevars.h"
#include "scene/setup/wv_setup.h"

namespace {

ShadowTuning g_tuning;

// One line of the file: its text up to the newline.
struct LineReader {
  const char* p;
  const char* end;
  // False only when nothing is left; an empty line counts as a line. A last line without a newline
  // is still returned.
  bool next(std::string* line) {
    if (p >= end) return false;
    const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!e) e = end;
    line->assign(p, e);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    p = e < end ? e + 1 : end;
    return true;
  }
};

// "<name> <value>" where the name must match and the value parse whole.
bool readValue(LineReader* in, const char* name, float* out, bool integer) {
  std::string line;
  if (!in->next(&line)) {
    PRINT_alert("shadow tuning: the file ends before \"%s\"\n", name);
    return false;
  }
  const std::size_t n = std::strlen(name);
  // The blank after the name is required, so a longer name with the same beginning does not match.
  // The length is checked before line[n] is read.
  if (line.compare(0, n, name) != 0 || line.size() <= n || (line[n] != ' ' && line[n] != '\t')) {
    PRINT_alert("shadow tuning: \"%s\" expected, the line reads \"%.40s\"\n", name, line.c_str());
    return false;
  }
  const char* value = line.c_str() + n;
  char* stop = nullptr;
  double v = integer ? static_cast<double>(std::strtol(value, &stop, 10)) : std::strtod(value, &stop);
  while (stop && (*stop == ' ' || *stop == '\t')) ++stop;
  if (!stop || stop == value || *stop != '\0' || !std::isfinite(v)) {
    PRINT_alert("shadow tuning: \"%s\" has no readable value\n", name);
    return false;
  }
  *out = static_cast<float>(v);
  return true;
}

// Suited to light counts only: 7 becomes 4 with a message, -2 becomes 0 without one, and an
// unreadable line leaves *out as it was.
bool readInt(LineReader* in, const char* name, std::int32_t* out) {
  float v = 0.0f;
  if (!readValue(in, name, &v, true)) return false;
  *out = static_cast<std::int32_t>(std::clamp(v, 0.0f, static_cast<float>(SHADOW_LIGHTS)));
  if (v > SHADOW_LIGHTS) PRINT_alert("shadow tuning: %s %.0f kept at %d\n", name, static_cast<double>(v), SHADOW_LIGHTS);
  return true;
}

std::uint32_t alphaColour(float alpha) {
  const float a = std::clamp(alpha, 0.0f, 255.0f);
  return static_cast<std::uint32_t>(a) << 24 | 0xFFFFFFu;
}

void quadVertices(const float c[4][2], std::uint32_t colour, ShadowVertex out[6]) {
  // Triangles V0 V1 V2 and V1 V2 V3 with the texture's corners in that order.
  static const int kOrder[6] = {0, 1, 2, 1, 2, 3};
  static const float kUv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 6; ++i)
    out[i] = ShadowVertex{c[kOrder[i]][0], 0.0f, c[kOrder[i]][1], colour, kUv[i][0], kUv[i][1]};
}

// The point where the ray from the light through p meets the pitch (y = 0).
void project(const float light[3], const float p[3], float out[2]) {
  // A light at height 100 and a point at height 50 give t = 2, so the shadow lies twice as far
  // from the light as the point. At equal heights the divisor is 0, which SHADOW_softQuad rules
  // out before calling.
  const float t = -light[1] / (p[1] - light[1]);
  out[0] = light[0] + (p[0] - light[0]) * t;
  out[1] = light[2] + (p[2] - light[2]) * t;
}

}  // namespace

ShadowTuning& SHADOW_tuning() { return g_tuning; }

bool SHADOW_parseTuning(const char* text, std::size_t length, ShadowTuning* t) {
  if (!text) return false;
  LineReader in{text, text + length};
  if (!readInt(&in, "Num_Hard_Shadows", &t->hardCount) || !readInt(&in, "Num_Soft_Shadows", &t->softCount))
    return false;
  float foot = 0.0f;
  if (!readValue(&in, "Draw_Soft_Foot_Shadow", &foot, true)) return false;
  t->footShadows = foot != 0.0f ? 1 : 0;
  // The rows stand in the file's line order, because each readValue takes the next line and checks
  // its name; moving a row makes a valid file fail.
  const struct {
    const char* name;
    float* value;
  } kFloats[] = {{"Soft_Shadow_Min_Dist_Alpha", &t->softAlphaMin},       {"Soft_Shadow_Max_Dist_Alpha", &t->softAlphaMax},
                 {"Foot_Shadow_Min_Distance", &t->footMinHeight},        {"Foot_Shadow_Max_Distance", &t->footMaxHeight},
                 {"Foot_Shadow_Min_Distance_Alpha", &t->footAlphaMin},   {"Foot_Shadow_Max_Distance_Alpha", &t->footAlphaMax},
                 {"Foot_Shadow_Min_Distance_Size", &t->footSizeMin},     {"Foot_Shadow_Max_Distance_Size", &t->footSizeMax}};
  for (const auto& f : kFloats)
    if (!readValue(&in, f.name, f.value, false)) return false;
  char name[48];
  static const char* const kHard[7] = {"Col_r", "Col_g", "Col_b", "Col_a", "Pos_x", "Pos_y", "Pos_z"};
  // All four lights are read whatever the counts say, hard ones before soft ones. A whole file
  // thus has 3 + 8 + 28 + 24 = 63 lines.
  for (int i = 0; i < SHADOW_LIGHTS; ++i)
    for (int k = 0; k < 7; ++k) {
      std::snprintf(name, sizeof name, "Hard_Shadow_%i_%s", i, kHard[k]);
      float* dst = k < 4 ? &t->hard[i].colour[k] : &t->hard[i].position[k - 4];
      if (!readValue(&in, name, dst, false)) return false;
    }
  static const char* const kSoft[6] = {"h_mult", "v_mult", "adj", "Pos_x", "Pos_y", "Pos_z"};
  for (int i = 0; i < SHADOW_LIGHTS; ++i)
    for (int k = 0; k < 6; ++k) {
      std::snprintf(name, sizeof name, "Soft_Shadow_%i_%s", i, kSoft[k]);
      float* fields[6] = {&t->soft[i].hMult,       &t->soft[i].vMult,       &t->soft[i].adjust,
                          &t->soft[i].position[0], &t->soft[i].position[1], &t->soft[i].position[2]};
      if (!readValue(&in, name, fields[k], false)) return false;
    }
  return true;
}

void SHADOW_apply() {
  SceneVars& v = g_sceneVars;
  std::int32_t hard = 0, soft = 0, foot = 0;
  // The settings are tried in this order: the main switch off beats all, then low-end shadows,
  // then replacing hard by soft.
  if (CONFIG_getInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED") == 0) {
    hard = soft = foot = 0;
  } else if (CONFIG_getInt("RMCONFIG_DATA/PLAYERSHADOW_USELOWENDSOFTSHADOWS") != 0) {
    soft = 1;
    foot = 1;
  } else if (CONFIG_getInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT") != 0) {
    soft = std::max(g_tuning.hardCount, g_tuning.softCount);
    foot = soft > 0 ? 1 : 0;
  } else {
    hard = g_tuning.hardCount;
    soft = g_tuning.softCount;
    foot = g_tuning.footShadows;
  }
  v.general.nShadowLights = hard;
  v.general.shadowWords[0] = soft;
  v.general.shadowWords[1] = foot;
  for (int i = 0; i < SHADOW_LIGHTS; ++i)
    for (int c = 0; c < 4; ++c) v.lighting.shadowColour[i][c] = g_tuning.hard[i].colour[c];
  WV_setShadowCount(hard);
}

void SHADOW_onTuningLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data || size <= 0) return;  // no file: the defaults stay
  // Parsed straight into the shared tuning: after a bad line the values read so far stay there,
  // though SHADOW_apply is not run.
  const bool whole = SHADOW_parseTuning(static_cast<const char*>(data), static_cast<std::size_t>(size), &g_tuning);
  System::AsynchLoader::releaseBuffer(data);
  if (whole) SHADOW_apply();
}

void SHADOW_loadTuning() {
  // Resets first, so that nothing from an earlier sky's file remains, and applies the defaults for
  // the time until the load completes.
  g_tuning = ShadowTuning{};
  SHADOW_apply();
  char name[32];
  std::snprintf(name, sizeof name, "shad_%i.shd", static_cast<int>(g_sceneVars.general.nSkyKind));
  System::AsynchLoader::request("Effects", name, 10, 0, SHADOW_onTuningLoaded, nullptr);
}

void SHADOW_buildMatrix(int direction, const float position[3], float* m) {
  const ShadowTuning::Hard& h = g_tuning.hard[std::clamp(direction, 0, SHADOW_LIGHTS - 1)];
  float l[3] = {h.position[0], h.position[1], h.position[2]};
  // With floodlights the light is a place, so its direction differs from object to object;
  // otherwise the position serves as the direction itself.
  if (g_sceneVars.general.bFloodlit)
    for (int i = 0; i < 3; ++i) l[i] -= position[i];
  float sx = 0.0f, sz = 0.0f;
  if (std::fabs(l[1]) > 1e-6f) {
    sx = -l[0] / l[1];
    sz = -l[2] / l[1];
  }
  // T x S with row vectors: the rows of S are x, (sx, 0, sz, 0), z and w;
  // T's translation row goes through S too.
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = 1.0f;
  // A light vector of 100, 200, 0 gives sx -0.5: a vertex 10 up lands 5 towards negative x. Column
  // 1 stays zero, which puts y at 0.
  m[4] = sx;
  m[6] = sz;
  m[10] = 1.0f;
  m[15] = 1.0f;
  // The object's own height is sheared too: at height 4 with sx -0.5 the shadow moves by -2.
  m[12] = position[0] + position[1] * sx;
  m[13] = 0.0f;
  m[14] = position[2] + position[1] * sz;
}

int SHADOW_footBlob(const ShadowTuning& t, const float p[3], ShadowVertex out[6]) {
  const float span = t.footMaxHeight - t.footMinHeight;
  // 0 at the lower height, 1 at the upper; equal heights give 0 instead of a division by zero.
  // With the defaults a foot at 31.95 gives 0.5, so alpha 21 and size 27.2.
  const float f = span != 0.0f ? std::clamp((p[1] - t.footMinHeight) / span, 0.0f, 1.0f) : 0.0f;
  const float alpha = (1.0f - f) * t.footAlphaMin + f * t.footAlphaMax;
  const float h = ((1.0f - f) * t.footSizeMin + f * t.footSizeMax) / 2.0f;
  const float x = p[0], z = p[2];
  const float corners[6][2] = {{x - h, z - h}, {x + h, z - h}, {x - h, z + h},
                               {x + h, z - h}, {x - h, z + h}, {x + h, z + h}};
  static const float kUv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 6; ++i)
    out[i] = ShadowVertex{corners[i][0], 0.0f, corners[i][1], alphaColour(alpha), kUv[i][0], kUv[i][1]};
  return 6;
}

int SHADOW_softQuad(const ShadowTuning& t, int light, const float head[3], const float base[3], float variation,
                    ShadowVertex out[6]) {
  if (light < 0 || light >= SHADOW_LIGHTS) return 0;
  const ShadowTuning::Soft& s = t.soft[light];
  const float* L = s.position;
  if (L[1] <= base[1] || L[1] <= head[1]) return 0;  // the light does not shine down on the figure
  float p[2], hp[2];
  project(L, base, p);
  project(L, head, hp);
  const float dx = hp[0] - p[0];
  const float dz = hp[1] - p[1];
  const float a = std::sqrt(dx * dx + dz * dz);
  if (a <= 1e-4f) return SHADOW_footBlob(t, base, out);  // a light straight above: the round blob
  const float u[2] = {dx / a, dz / a};
  const float side[2] = {u[1], -u[0]};
  const float e = 0.1f * a;
  // Half the width follows the length plus its two 10 % ends: a 100 and hMult 1 give 120 x
  // 0.33802816, about 40.6.
  const float w = (a + 2.0f * e) * s.hMult * 0.33802816f;
  const float end[2] = {p[0] + u[0] * a, p[1] + u[1] * a * s.vMult};
  const float c[4][2] = {{p[0] - side[0] * w - u[0] * e, p[1] - side[1] * w - u[1] * e},
                         {p[0] + side[0] * w - u[0] * e, p[1] + side[1] * w - u[1] * e},
                         {end[0] - side[0] * w + u[0] * e, end[1] - side[1] * w + u[1] * e},
                         {end[0] + side[0] * w + u[0] * e, end[1] + side[1] * w + u[1] * e}};
  const float rise = std::fabs(head[1] - base[1]);
  // Length against twice the rise: 100 long from 100 high gives 0.5, halfway between the two
  // alphas. Shadows at least twice as long as the rise get softAlphaMax.
  const float k = rise > 0.0f ? std::clamp(a / (2.0f * rise), 0.0f, 1.0f) : 1.0f;
  const float dist = std::min(std::floor(std::fabs((L[0] - base[0]) + (L[2] - base[2]))) / 60000.0f, 1.0f);
  const float alpha =
      (((1.0f - k) * t.softAlphaMin + k * t.softAlphaMax) - 0.3f * dist) * (1.0f - 0.25f * variation) * s.adjust;
  quadVertices(c, alphaColour(alpha), out);
  return 6;
}

void SHADOW_buildSoftArray(const ShadowTuning& t, std::int32_t softCount, bool footShadows, const ShadowFigure* figures,
                           int count, const float ball[3], std::vector<ShadowVertex>* out) {
  out->clear();
  // The foot switch governs the whole array: when it is off, the soft quads are dropped with the
  // blobs.
  if (softCount == 0 || !footShadows) return;
  const std::size_t capacity = static_cast<std::size_t>(SHADOW_TRIANGLES) * 3;
  const int lights = std::clamp(softCount, 0, SHADOW_LIGHTS);
  ShadowVertex quad[6];
  // Adds a whole quad or nothing. The limit is 936 vertices, or 156 quads; once it is reached,
  // later quads are dropped.
  const auto add = [&](int n) {
    if (n > 0 && out->size() + static_cast<std::size_t>(n) <= capacity) out->insert(out->end(), quad, quad + n);
  };
  for (int f = 0; f < count; ++f) {
    const ShadowFigure& fig = figures[f];
    if (!fig.visible || !fig.onField) continue;
    const float height = (fig.heightCm != 0.0f ? fig.heightCm : 178.0f) * 0.5249344f;
    const float head[3] = {fig.position[0], fig.position[1] + height, fig.position[2]};
    for (int l = 0; l < lights; ++l) add(SHADOW_softQuad(t, l, head, fig.position, fig.variation, quad));
    if (fig.lodBand < 2)
      for (const auto& foot : fig.feet) add(SHADOW_footBlob(t, foot, quad));
  }
  // The ball comes last, so in a full array it loses its shadow before any figure does. With four
  // lights a figure takes up to 6 quads and the ball 5: 25 figures and the ball make 155.
  if (ball) {
    const float top[3] = {ball[0], ball[1] + 16.0f, ball[2]};
    for (int l = 0; l < lights; ++l) add(SHADOW_softQuad(t, l, top, ball, 0.0f, quad));
    add(SHADOW_footBlob(t, ball, quad));
  }
}
