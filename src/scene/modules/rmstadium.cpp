/*
 * Writes the ground's light, kit and blend values for drawing, and builds the grass as clipped
 * triangles on the CPU. RMSTADIUM_init looks up the stadium model's blend variables and keeps
 * pointers into them; render writes through those pointers until purge clears them. RMGRASS_init
 * must run before RMGRASS_render, because it sizes the vertex vectors whose storage the draw array
 * uses. Each grass frame takes the view matrix, cuts the pitch rectangle with RMGRASS_clipArea and
 * copies the remaining polygon once per shell into those vectors between lock and unlock.
 */
#include "scene/modules/rmstadium.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <array>
#include <cstdio>

#include "gfx/library.h"
#include "gfx/shape.h"
#include "match/collision.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/print.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_drawarray.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_frame.h"
#include "scene/modules/lighting.h"
#include "scene/setup/wv_kits.h"

namespace {

// --- Stadium ----------------------------------------------------------------------------------

float* g_lightMul[2][2] = {};  // [model][0: LightMul0, 1: LightMul1]
float g_blend = 0.0f;          // nothing in the game changes it

// A picture's note of the advertising boards: the scroller's texture offset
// and where points of the boards' faces came on the screen, eight along each
// board of the ball's ring, near the top of its face (the plain band of
// whatever page shows). Only points in front of the eye are noted.
constexpr int kBoardSamples = 8;
std::vector<std::array<float, 2>> g_boardPoints;
float g_boardV = 0.0f;
std::uint32_t g_boardFrame = 0;

std::string boardNotes() {
  if (g_boardFrame != SGR_presentedFrames()) return {};
  char line[96];
  std::snprintf(line, sizeof line, "adboards v %.4f\n", static_cast<double>(g_boardV));
  std::string out = line;
  for (const auto& p : g_boardPoints) {
    std::snprintf(line, sizeof line, "adboard %.1f %.1f\n", static_cast<double>(p[0]), static_cast<double>(p[1]));
    out += line;
  }
  return out;
}

// Runs after RMADBOARDS_update in the stadium's render, so that the noted texture offset is this
// frame's. A missing scroller or uvA gives offset 0.
void sampleBoards() {
  g_boardPoints.clear();
  g_boardFrame = SGR_presentedFrames();
  const AdboardScroller* a = RMADBOARDS_get();
  g_boardV = a && a->uvA ? a->uvA[1] : 0.0f;
  float view[16];
  SGR_getViewMatrix(view);
  for (int i = 0; i < g_pitch.collisionObjectCount && g_pitch.collisionObjects; ++i) {
    const float* b = g_pitch.collisionObjects[i].box;
    const bool alongZ = b[5] - b[2] > b[3] - b[0];
    const float y = b[1] + 0.85f * (b[4] - b[1]);
    for (int k = 0; k < kBoardSamples; ++k) {
      const float t = (static_cast<float>(k) + 0.5f) / kBoardSamples;
      // The fixed coordinate lies one unit outside the face turned to the pitch centre. A box from
      // x 1900 to 1910 gives 1899, one from -1910 to -1900 gives -1899.
      const float p[3] = {alongZ ? (b[0] > 0.0f ? b[0] - 1.0f : b[3] + 1.0f) : b[0] + t * (b[3] - b[0]), y,
                          alongZ ? b[2] + t * (b[5] - b[2]) : (b[2] > 0.0f ? b[2] - 1.0f : b[5] + 1.0f)};
      // In front of the eye: the view looks down negative z.
      if (p[0] * view[2] + p[1] * view[6] + p[2] * view[10] + view[14] >= 0.0f) continue;
      float screen[4];
      SGR_projectToScreen(p, screen, 1);
      g_boardPoints.push_back({screen[0], screen[1]});
    }
  }
}

// A null target is skipped, so callers may pass light variables that were not found.
void setFour(float* v, float a, float b, float c, float d) {
  if (!v) return;
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
}

// Unpacks a colour with red in bits 16 to 23 and multiplies each channel by the light. With light
// 0.5, 0xFF8000 becomes about 0.5, 0.251, 0; alpha is 1 whatever the light.
void colourOf(std::int32_t colourId, float light[3], float* out) {
  const std::uint32_t c = WV_kitColourRgb(colourId);
  out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f * light[0];
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f * light[1];
  out[2] = static_cast<float>(c & 0xFF) / 255.0f * light[2];
  out[3] = 1.0f;
}

// --- Pitch ------------------------------------------------------------------------------------

SgrPage* g_detail[2] = {};

// --- Grass ------------------------------------------------------------------------------------

struct Grass {
  bool enabled = true;
  bool shells = true;
  bool wind = false;
  float phase = 0.0f;
  float offset[2] = {0.021f, 0.003f};
  float halfWidth = 0.0f, halfLength = 0.0f;
  void* shape = nullptr;
  SgrDrawArray* array = nullptr;
  // The draw array is created from pointers into these vectors, and render writes here without
  // passing them again. Growing one after SGRDA_createTextured could move its storage away from
  // the array.
  std::vector<float> coordinates, uvs;
  std::vector<std::uint32_t> colours;
  std::vector<float> last;
};
Grass g_grass;
constexpr int kGrassMetalBytes = 64;
// Clipping a convex polygon by a plane adds at most one corner: four corners and six planes give
// at most 10, so 12 leaves room.
constexpr int kMaxCorners = 12;
// A polygon of 12 corners makes 10 triangles, so six shells need 6 x 10 x 3 = 180 vertices.
constexpr int kMaxVertices = RMGRASS_SHELLS * (kMaxCorners - 2) * 3;

// The value of a plane at a world point: a · (p × view) + d, linear in p.
struct Plane {
  float a[3];
  float d;
};
// Component c of p in view space: the matrix is for row vectors, so its translation sits in
// elements 12 to 14.
float viewCoord(const float* v, const float* p, int c) { return p[0] * v[c] + p[1] * v[4 + c] + p[2] * v[8 + c] + v[12 + c]; }
float planeAt(const Plane& pl, const float* view, const float* p) {
  return pl.a[0] * viewCoord(view, p, 0) + pl.a[1] * viewCoord(view, p, 1) + pl.a[2] * viewCoord(view, p, 2) + pl.d;
}

// Walks the edges in order, the last wrapping to the first, and keeps the part where the plane's
// value is zero or more. New corners have fade 0, since RMGRASS_clipArea sets the fades after the
// last cut.
std::vector<GrassCorner> clip(const std::vector<GrassCorner>& in, const Plane& pl, const float* view) {
  std::vector<GrassCorner> out;
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const GrassCorner& a = in[i];
    const GrassCorner& b = in[(i + 1) % n];
    const float da = planeAt(pl, view, a.position), db = planeAt(pl, view, b.position);
    if (da >= 0.0f) out.push_back(a);
    if ((da >= 0.0f) != (db >= 0.0f)) {
      // One end is inside and the other outside, so the divisor is never zero. With da 3 and db -1
      // the cut lies 0.75 of the way to b.
      const float t = da / (da - db);
      GrassCorner c{};
      for (int k = 0; k < 3; ++k) c.position[k] = a.position[k] + t * (b.position[k] - a.position[k]);
      c.u = a.u + t * (b.u - a.u);
      c.v = a.v + t * (b.v - a.v);
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// --- Stadium ----------------------------------------------------------------------------------

void RMSTADIUM_clearColourForSky(std::int32_t sky, float out[3]) {
  switch (sky) {
    case 0: case 2: out[0] = 0.6f, out[1] = 0.6f, out[2] = 0.62f; break;
    case 1: out[0] = 0.6f, out[1] = 0.6f, out[2] = 1.0f; break;
    case 3: case 5: out[0] = 0.1f, out[1] = 0.1f, out[2] = 0.15f; break;
    default: out[0] = 0.3f, out[1] = 0.3f, out[2] = 0.5f; break;
  }
}

const float* RMSTADIUM_lightMul(int model, int index) {
  return model >= 0 && model < 2 && index >= 0 && index < 2 ? g_lightMul[model][index] : nullptr;
}

void RMSTADIUM_init(SgrRenderObject* object, void*) {
  SceneVars& v = g_sceneVars;
  RMADBOARDS_init();
  const SceneServices& s = SCENE_services();
  // Camera type 2 turns the crowd nets off; a missing service counts as type 0 and leaves them on.
  v.stadium.nCrowdNetsEnable = (s.cameraType ? s.cameraType() : 0) != 2 ? 1 : 0;
  if (v.stadium.nSkyEnable == 0) {
    float c[3];
    RMSTADIUM_clearColourForSky(v.general.nSkyKind, c);
    SGR_setClearColour(c[0], c[1], c[2]);
  }
  // Drops pointers kept from an earlier object before the search, so that a slot without a model
  // stays null.
  std::memset(g_lightMul, 0, sizeof g_lightMul);
  for (int m = 0; object && m < 2 && m < object->modelCount; ++m)
    for (int k = 0; k < 2; ++k) {
      SgrVariable* var = SGR_findModelVariable(object->slots[m], k == 0 ? "Coordinate4::LightMul0" : "Coordinate4::LightMul1");
      g_lightMul[m][k] = static_cast<float*>(SGR_firstVariableData(var));
    }
  for (auto& model : g_lightMul) {
    setFour(model[0], 1.0f, 1.0f, 1.0f, 1.0f);
    setFour(model[1], 0.0f, 0.0f, 0.0f, 0.0f);
  }
  SGR_addShotNotes(boardNotes);
}

void RMSTADIUM_render(SgrRenderObject*, void*) {
  const SceneServices& s = SCENE_services();
  const bool replay = s.replayPlaying && s.replayPlaying();
  RMADBOARDS_update(replay && s.replayFrameTick ? s.replayFrameTick() : g_clock.frameCounter);
  sampleBoards();
  // The two variables get complementary weights: at blend 0 LightMul0 receives 0, 0, 0, 1 and
  // LightMul1 receives 1, 1, 1, 0.
  const float w = std::clamp(g_blend, 0.0f, 1.0f);
  for (auto& model : g_lightMul) {
    setFour(model[0], w, w, w, 1.0f);
    setFour(model[1], 1.0f - w, 1.0f - w, 1.0f - w, 0.0f);
  }
  // The crowd sections wear their sides' colours, in the day's light.
  float light[3];
  LIGHTING_groundColour(light);
  const SceneVars& v = g_sceneVars;
  colourOf(v.kit[WV_KIT_HOME].jerseycolor1, light, VEXL::RenderMethodConstants::gCrowdColour0);
  colourOf(v.kit[WV_KIT_AWAY].jerseycolor1, light, VEXL::RenderMethodConstants::gCrowdColour1);
}

void RMSTADIUM_purge(SgrRenderObject*, void*) {
  RMADBOARDS_purge();
  // The pointers lead into the model's variables, so they must not outlive the object.
  std::memset(g_lightMul, 0, sizeof g_lightMul);
}

// --- Pitch ------------------------------------------------------------------------------------

void RMPITCH_init(SgrRenderObject* object, void*) {
  g_detail[0] = g_detail[1] = nullptr;
  SgrPageSet* set = object ? SGR_getObjectPageSet(object, 0) : nullptr;
  if (!set) return;
  g_detail[0] = SGRTEX_getTexture(set, 0x6465746Cu);  // "detl"
  g_detail[1] = SGRTEX_getTexture(set, 0x64746C32u);  // "dtl2"
  g_sceneVars.pitch.cleared = 0;
}

void PITCH_updateFrame() {
  SceneVars& v = g_sceneVars;
  v.pitch.detailtransform.m[0] = v.pitch.detailtransform.m[5] = v.pitch.detailtransform.m[10] = 1.0f;
  const SceneServices& s = SCENE_services();
  const std::int32_t k = s.kValue ? s.kValue() : 0;
  v.pitch.nPS2KValue = k != 0 ? k : -130;
  float ground[3];
  LIGHTING_groundColour(ground);
  float* g = VEXL::RenderMethodConstants::gGroundLight;
  g[0] = ground[0];
  g[1] = ground[1];
  g[2] = ground[2];
  g[3] = 1.0f;
}

// --- Lines ------------------------------------------------------------------------------------

void RMLINE_init(SgrRenderObject*, void*) {}
void RMLINE_render(SgrRenderObject*, void*) { g_sceneVars.stadium.bPitchLineEnable = 1; }

// --- Grass ------------------------------------------------------------------------------------

bool RMGRASS_enabled() {
  // A key that exists turns the grass on only with the value 1; 0, 2 or any other number turns it
  // off.
  if (CONFIG_exists("RMGRASS_ENABLED")) return CONFIG_getInt("RMGRASS_ENABLED") == 1;
  return true;
}

std::vector<std::uint32_t> RMGRASS_makeTexture(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> texels(RMGRASS_TEXTURE * RMGRASS_TEXTURE, 0u);
  const int blades = static_cast<int>(0.36f * RMGRASS_TEXTURE * RMGRASS_TEXTURE);
  // Gives about -0.5 to 0.5: the remainder 0..32766 is shifted to -16383..16383. Alpha, 0.5 + 0.3
  // * vary(), thus runs from about 0.35 to 0.65.
  auto vary = [&] { return static_cast<float>(static_cast<std::int32_t>(random() % 32767u) - 16383) / 32767.0f; };
  auto byte = [](float f) { return static_cast<std::uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f); };
  for (int i = 0; i < blades; ++i) {
    // The draws follow a fixed order, x, y, alpha, red, green, blue; changing it changes the whole
    // picture for a given seed.
    const std::uint32_t x = random() % RMGRASS_TEXTURE, y = random() % RMGRASS_TEXTURE;
    const float a = 0.5f + 0.3f * vary(), r = 0.13f + 0.15f * vary(), g = 0.369f + 0.2f * vary(), b = 0.11f + 0.1f * vary();
    texels[y * RMGRASS_TEXTURE + x] = byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
  }
  return texels;
}

std::vector<GrassCorner> RMGRASS_clipArea(float hw, float hl, const GrassView& view) {
  const float u1 = 240.0f, v1 = 240.0f * 2000.0f / 3500.0f;
  std::vector<GrassCorner> poly = {{{-1.1f * hw, 0.0f, -1.12f * hl}, 0.0f, 0.0f, 0.0f},
                                   {{1.1f * hw, 0.0f, -1.12f * hl}, u1, 0.0f, 0.0f},
                                   {{1.1f * hw, 0.0f, 1.12f * hl}, u1, v1, 0.0f},
                                   {{-1.1f * hw, 0.0f, 1.12f * hl}, 0.0f, v1, 0.0f}};
  const float ty = std::tan(view.fov * 0.5f), tx = ty * view.aspect;
  // In view space the camera looks along -z; depth c = -z.
  const float nearPlane = view.nearPlane;
  // With a near plane of 5 this is 657; a camera far plane of 400 lowers it to 400, and one of 0
  // or less sets no limit.
  float farPlane = RMGRASS_FADE_DISTANCE + nearPlane;
  if (view.farPlane > 0.0f) farPlane = std::min(farPlane, view.farPlane);
  const Plane planes[] = {
      {{1.0f, 0.0f, -tx}, 0.0f},   // left: x + c tx >= 0
      {{-1.0f, 0.0f, -tx}, 0.0f},  // right
      {{0.0f, -1.0f, -ty}, 0.0f},  // top
      {{0.0f, 1.0f, -ty}, 0.0f},   // bottom
      {{0.0f, 0.0f, 1.0f}, farPlane},    // far: farPlane - c >= 0
      {{0.0f, 0.0f, -1.0f}, -nearPlane}, // near: c - near >= 0
  };
  for (const Plane& p : planes) {
    poly = clip(poly, p, view.view);
    if (poly.size() < 3) return {};
  }
  if (poly.size() > kMaxCorners) poly.resize(kMaxCorners);
  // The fade band ends at the fade distance, or at the far clip when that is nearer.
  const float fadeEnd = std::min(RMGRASS_FADE_DISTANCE, farPlane);
  bool any = false;
  for (GrassCorner& c : poly) {
    const float depth = -viewCoord(view.view, c.position, 2);
    // With the band from 0 to 652, a corner at depth 163 gets 1 - 163 / 652 = 0.75. Fades are
    // worked out at the corners only, so the drawing blends them in between.
    float f;
    if (fadeEnd <= RMGRASS_FADE_START) f = depth <= farPlane ? 1.0f : 0.0f;  // no band: clipped at the far clip
    else if (depth >= fadeEnd) f = 0.0f;
    else if (depth <= RMGRASS_FADE_START) f = 1.0f;
    else f = 1.0f - (depth - RMGRASS_FADE_START) / (fadeEnd - RMGRASS_FADE_START);
    // Share of the margin outside the pitch: 0 at its edge, 1 at the area's edge. With half width
    // 1800, x 1890 gives 90 / 180 = 0.5, which halves the fade when oz is 0.
    const float ox = std::max(0.0f, std::fabs(c.position[0]) - hw) / (0.1f * hw);
    const float oz = std::max(0.0f, std::fabs(c.position[2]) - hl) / (0.12f * hl);
    if (ox > 0.0f || oz > 0.0f) f *= std::max(0.0f, 1.0f - std::sqrt(ox * ox + oz * oz));
    c.fade = f;
    any = any || f > 0.05f;
  }
  if (!any) return {};
  return poly;
}

const std::vector<float>& RMGRASS_lastVertices() { return g_grass.last; }

// Init calls this too, so that a second init releases the earlier shape before making a new one.
// The vertex vectors are left alone.
void RMGRASS_purge(SgrRenderObject*, void*) {
  // The draw array itself goes with every other at scene shutdown.
  g_grass.array = nullptr;
  if (g_grass.shape) SHAPE_release(g_grass.shape);
  g_grass.shape = nullptr;
  g_grass.last.clear();
}

void RMGRASS_init(SgrRenderObject*, void*) {
  g_grass.enabled = RMGRASS_enabled();
  if (!g_grass.enabled) return;
  RMGRASS_purge(nullptr, nullptr);
  const SceneVars& v = g_sceneVars;
  g_grass.halfWidth = static_cast<float>(v.pitch.width) * 0.5f;
  g_grass.halfLength = static_cast<float>(v.pitch.length) * 0.5f;
  // A pitch without a usable size gets default half extents, which also keeps RMGRASS_clipArea's
  // divisions by hw and hl away from zero.
  if (g_grass.halfWidth <= 0.0f || g_grass.halfLength <= 0.0f) {
    g_grass.halfWidth = 1800.0f;
    g_grass.halfLength = 2760.0f;
  }
  // The shells' texture record is shared through the shape's metal bin; a
  // shape without one would be drawn with the fallback picture.
  g_grass.shape = SHAPE_create(RMGRASS_TEXTURE, RMGRASS_TEXTURE, 32, 0, 0, 0, 0, kGrassMetalBytes);
  if (!g_grass.shape) return;
  const std::vector<std::uint32_t> texels = RMGRASS_makeTexture(5489u);
  for (int y = 0; y < RMGRASS_TEXTURE; ++y)
    for (int x = 0; x < RMGRASS_TEXTURE; ++x) SHAPE_setPixel(g_grass.shape, x, y, 0, texels[y * RMGRASS_TEXTURE + x]);
  g_grass.coordinates.assign(kMaxVertices * 4, 0.0f);
  g_grass.uvs.assign(kMaxVertices * 4, 0.0f);
  g_grass.colours.assign(kMaxVertices, 0u);
  g_grass.array = SGRDA_createTextured(g_grass.shape, g_grass.uvs.data(), g_grass.coordinates.data(), g_grass.colours.data());
  if (!g_grass.array) return;
  SGRDA_setPrimType(g_grass.array, 1);
  SGRDA_setBlendMode(g_grass.array, 0);
  SGRDA_setZWrite(g_grass.array, 0);
  SGRDA_setDepthTest(g_grass.array, 1);
  SGRDA_setCount(g_grass.array, 0);
}

void RMGRASS_render(SgrRenderObject*, void*) {
  g_grass.last.clear();
  if (!g_grass.enabled || !g_grass.shells || !g_grass.array) return;
  if (g_grass.wind) {
    // A full sway takes about 314 frames (2 pi / 0.02), as the phase moves per drawn frame and not
    // by time.
    g_grass.phase += 0.02f;
    g_grass.offset[0] = std::sin(g_grass.phase) * 0.021f;
    g_grass.offset[1] = std::cos(g_grass.phase) * 0.003f;
  }
  const WvGeneral& gen = g_sceneVars.general;
  GrassView view{};
  SGR_getViewMatrix(view.view);
  view.fov = gen.fov;
  view.aspect = SGR_getScreenHeight() > 0.0f ? SGR_getScreenWidth() / SGR_getScreenHeight() : 4.0f / 3.0f;
  view.nearPlane = gen.nearPlane > 0.0f ? gen.nearPlane : 5.0f;
  view.farPlane = gen.farPlane;
  const std::vector<GrassCorner> poly = RMGRASS_clipArea(g_grass.halfWidth, g_grass.halfLength, view);
  const int n = static_cast<int>(poly.size());
  if (n < 3) {
    // Without this the array would keep the last frame's triangle count.
    SGRDA_setCount(g_grass.array, 0);
    return;
  }
  // The fan as a strip from both ends: 0, 1, n-1, 2, n-2 ...
  std::vector<int> order;
  // For five corners the order is 0, 1, 4, 2, 3, giving the triangles 0 1 4, 1 4 2 and 4 2 3.
  // Neighbours wind in opposite directions, as in any strip.
  for (int lo = 1, hi = n - 1, i = 0; static_cast<int>(order.size()) < n; ++i) {
    if (order.empty()) order.push_back(0);
    else if (i % 2) order.push_back(lo++);
    else order.push_back(hi--);
  }
  SGRDA_lock(g_grass.array);
  int vertex = 0;
  for (int k = 1; k <= RMGRASS_SHELLS; ++k) {
    const float t = static_cast<float>(k) / RMGRASS_SHELLS;
    for (int i = 0; i + 2 < n; ++i)
      for (int j = 0; j < 3; ++j) {
        const GrassCorner& c = poly[order[i + j]];
        // Lower shells are denser: at full fade the first has about 0.892 of 255 and the sixth
        // 0.35.
        const float alpha = std::clamp((1.0f + t * (0.35f - 1.0f)) * c.fade, 0.0f, 1.0f) * 255.0f;
        // Coverage 0 gives 255 and coverage 1 gives 127 once cast, so covered ground gets grass at
        // half brightness.
        const float grey = (1.0f - LIGHTING_coverageAt(c.position) * 0.5f) * 255.0f;
        float* p = &g_grass.coordinates[vertex * 4];
        p[0] = c.position[0];
        // Shell heights run from 0.6 to 1.6 and replace the polygon's y of 0.
        p[1] = 1.2f * t + 0.4f;
        p[2] = c.position[2];
        p[3] = 1.0f;
        float* uv = &g_grass.uvs[vertex * 4];
        // The shift grows with height, so the stacked texels lean like blades; the top shell gets
        // the whole offset.
        uv[0] = c.u + t * g_grass.offset[0];
        uv[1] = c.v + t * g_grass.offset[1];
        uv[2] = uv[3] = 1.0f;
        const std::uint32_t gb = static_cast<std::uint32_t>(grey);
        g_grass.colours[vertex] = static_cast<std::uint32_t>(alpha) << 24 | gb << 16 | gb << 8 | gb;
        g_grass.last.insert(g_grass.last.end(), {p[0], p[1], p[2], alpha});
        ++vertex;
      }
  }
  SGRDA_unlock(g_grass.array);
  SGRDA_setCount(g_grass.array, vertex / 3);
  SGRDA_draw(g_grass.array, nullptr);
}
