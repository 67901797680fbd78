/*
 * Draws the full-screen effects: film grain, a sky fog gradient and the pass 2 particles, and it
 * keeps the ball marker's transform. Its settings are four records in g_records, filled in layers:
 * built-in values first, then defaults for the kind of sky, then the stadium's text file, and last
 * the config's grain settings at the init. The file therefore has to be requested and loaded
 * before the init, which hands the fog record to the renderer. Quads are drawn through
 * RMSCREENFX_drawQuad, which sets up and puts back the 2D state around each one.
 */
#include "scene/effects/screenfx.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/crtrand.h"
#include "platform/mathutil.h"
#include "platform/vecmath.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scene_services.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_frame.h"
#include "scene/effects/particles.h"
#include "scene/effects/rmindicator.h"

namespace {

// Keeps a float's bits in an integer word, since the fog record mixes both: 1.0 is stored as
// 0x3F800000, not as 1.
std::int32_t floatWord(float f) {
  std::int32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// In order: fog, grain, sky fog and grain scale. The first word of the first three is the on
// switch; the last word of grain and sky fog is the blend mode.
const ScreenFxRecords kBuiltIn = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 128, 128, 128, 0, 0, 0, 0, 0},
    {1, 136, 64, 64, 64, 136, 64, 64, 64, 0},
    {2.5f, 1.75f},
};

struct SkyDefaults {
  std::int32_t fogColour[3];
  float fogFloats[3];
  std::int32_t grainColour[3];
  std::int32_t grainAlpha;
};
// Indexed by the kind of sky, 0 to 5.
const SkyDefaults kSkyDefaults[6] = {
    {{108, 114, 128}, {0.172f, 0.763f, 0.283f}, {190, 190, 190}, 40},
    {{102, 136, 220}, {0.990f, 1.0f, 0.065f}, {171, 255, 255}, 40},
    {{108, 114, 128}, {0.172f, 0.763f, 0.283f}, {190, 190, 190}, 40},
    {{87, 117, 142}, {0.969f, 1.0f, 0.196f}, {190, 190, 190}, 40},
    {{102, 136, 220}, {0.990f, 1.0f, 0.065f}, {129, 190, 190}, 45},
    {{87, 117, 142}, {0.969f, 1.0f, 0.196f}, {190, 190, 190}, 40},
};

ScreenFxRecords g_records = kBuiltIn;
void* g_grainTexture = nullptr;
float g_grainU = 0.0f, g_grainV = 0.0f;
// In degrees; it is divided by 360 where it is used.
float g_spin = 0.0f;

// The words of one line: integers ('i') and floats ('f') as the form lists
// them; false when the line gives fewer.
bool readLine(const std::string& line, const char* form, std::int32_t* out) {
  // `out` needs one word for each letter of the form. It may be partly written on failure, so
  // callers read into a scratch array. Further words on the line are ignored.
  const char* p = line.c_str();
  for (const char* f = form; *f; ++f) {
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    char* end = nullptr;
    errno = 0;
    if (*f == 'i') {
      const long v = std::strtol(p, &end, 10);
      // The range test matters where long has 64 bits; where it has 32, strtol reports the
      // overflow through errno instead.
      if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
      out[f - form] = static_cast<std::int32_t>(v);
    } else {
      const float v = std::strtof(p, &end);
      // Refuses infinities, which strtof also gives on overflow, and values that are not numbers.
      if (end == p || !std::isfinite(v)) return false;
      out[f - form] = floatWord(v);
    }
    // A number has to end at a blank or the line's end: "12.5" read as an integer stops at the
    // point, and the line is refused.
    if (*end && *end != ' ' && *end != '\t' && *end != '\r') return false;
    p = end;
  }
  return true;
}

void fullScreenQuad(const std::uint32_t colours[4], const float uv[8], void* texture) {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setImmediateMatrix(kIdentity);
  RMSCREENFX_drawQuad(0.0f, 0.0f, SGR_getScreenWidth(), SGR_getScreenHeight(), colours, uv, texture);
}

void drawGroundPlane() {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float w = static_cast<float>(g_sceneVars.pitch.width), l = static_cast<float>(g_sceneVars.pitch.length);
  SGR_setTexture(nullptr);
  SGR_setImmediateMatrix(kIdentity);
  // The plane's colour has alpha 0, so the alpha test is off while it is drawn and comes back on
  // afterwards.
  SGR_setAlphaTest(0);
  SGR_setBlendMode(0);
  SGR_beginPrims(1);
  SGR_setColour(0x00000000u);
  // The corners lie a full pitch width and length from the origin, so the plane is twice the
  // pitch's size each way.
  const float corners[4][4] = {{-w, 0, -l, 1}, {w, 0, -l, 1}, {-w, 0, l, 1}, {w, 0, l, 1}};
  for (int c : {0, 1, 2, 1, 2, 3}) SGR_vertex(corners[c]);
  SGR_endPrims();
  SGR_setAlphaTest(1);
}

void drawGrain() {
  // The offset is drawn before the switch is looked at, so the shared generator advances by two
  // numbers a frame whether or not the grain is on.
  CrtRand& r = FX_generator();
  g_grainU = static_cast<float>(r.next()) / 32767.0f;
  g_grainV = static_cast<float>(r.next()) / 32767.0f;
  const std::int32_t* g = g_records.grain;
  if (g[0] == 0) return;
  const auto byte = [](std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFu; };
  // Alpha, red, green, blue: 40, 190, 190, 190 gives 0x28BEBEBE. The mask keeps a value above 255
  // out of the neighbouring byte.
  const std::uint32_t colour = byte(g[1]) << 24 | byte(g[2]) << 16 | byte(g[3]) << 8 | byte(g[4]);
  const std::uint32_t colours[4] = {colour, colour, colour, colour};
  const float su = g_records.grainScale[0], sv = g_records.grainScale[1];
  // Corners run top left, top right, bottom left, bottom right. With the built-in scale of 2.5 and
  // an offset of 0.4, u goes from 0.4 to 2.9.
  const float uv[8] = {g_grainU, g_grainV, su + g_grainU, g_grainV, g_grainU, sv + g_grainV, su + g_grainU, sv + g_grainV};
  SGR_setBlendMode(g[9]);
  SGR_setTextureAddress(1);
  SGR_setAlphaTest(1);
  SGR_setAlphaFunc(5);
  SGR_setAlphaRef(8);
  fullScreenQuad(colours, uv, g_grainTexture);
}

// The marker's inputs. The match keeps no free-kick aim yet, so its phase
// stays 0 and the marker stays collapsed.
void markerInputs(BallMarkerInputs* in) {
  in->replay = SCENE_services().replayPlaying();
  in->indicators = g_sceneVars.overlay[WV_OVERLAY_INDICATORS_ON] != 0;
  const float* at = RMINDICATOR_ballMarker();
  in->position[0] = at[0];
  in->position[1] = at[1];
}

}  // namespace

void RMSCREENFX_reset() {
  g_records = kBuiltIn;
  g_spin = 0.0f;
}

// An unknown kind changes nothing. Otherwise the fog is switched off and given its colours, and
// the grain gets alpha and colour while its switch stays as it was; sky fog and grain scale are
// not touched.
void RMSCREENFX_applyDefaults(std::int32_t skyKind) {
  if (skyKind < 0 || skyKind > 5) return;
  const SkyDefaults& d = kSkyDefaults[skyKind];
  std::int32_t* fog = g_records.fog;
  fog[0] = 0;
  for (int i = 0; i < 3; ++i) fog[1 + i] = d.fogColour[i], fog[4 + i] = floatWord(d.fogFloats[i]);
  fog[7] = 0;
  g_records.grain[1] = d.grainAlpha;
  for (int i = 0; i < 3; ++i) g_records.grain[2 + i] = d.grainColour[i];
}

void RMSCREENFX_parse(const char* text, std::size_t size) {
  // The copy ends in a NUL, which the file's bytes need not do and the number parsing relies on.
  std::string all(text, size);
  std::size_t at = 0;
  // Lines count by position, so an empty line uses up its record's turn. A missing or refused line
  // leaves its record as it was.
  for (int line = 0; line < 4 && at < all.size(); ++line) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string l = all.substr(at, end - at);
    at = end + 1;
    std::int32_t words[10];
    switch (line) {
      case 0:
        if (readLine(l, "iiiifffi", words)) std::memcpy(g_records.fog, words, sizeof g_records.fog);
        break;
      case 1:
        if (readLine(l, "iiiiiiiiii", words)) std::memcpy(g_records.grain, words, sizeof g_records.grain);
        break;
      case 2:
        if (readLine(l, "iiiiiiiiii", words)) std::memcpy(g_records.skyFog, words, sizeof g_records.skyFog);
        break;
      default:
        if (readLine(l, "ff", words)) std::memcpy(g_records.grainScale, words, sizeof g_records.grainScale);
        break;
    }
  }
}

const ScreenFxRecords& RMSCREENFX_records() { return g_records; }

void RMSCREENFX_requestFile() {
  RMSCREENFX_reset();
  char name[32];
  std::snprintf(name, sizeof name, "scfx%d.txt", static_cast<int>(g_sceneVars.stadium.nWhichStadium));
  // With a request under way the defaults wait for the callback; without a file, or when the
  // request is refused, they are applied at once.
  if (System::AsynchLoader::exists(name) &&
      System::AsynchLoader::request("SGSM", name, 10, 256, RMSCREENFX_onFileLoaded, nullptr) != 0)
    return;
  RMSCREENFX_applyDefaults(g_sceneVars.general.nSkyKind);
}

void RMSCREENFX_onFileLoaded(void* buffer, std::int32_t size, std::int32_t, void*) {
  // The defaults go in first, so that the file's good lines overwrite them and a failed load still
  // leaves usable records.
  RMSCREENFX_applyDefaults(g_sceneVars.general.nSkyKind);
  if (!buffer) return;
  if (size > 0) RMSCREENFX_parse(static_cast<const char*>(buffer), static_cast<std::size_t>(size));
  // The records hold copies, so the buffer can go back right after parsing.
  System::AsynchLoader::releaseBuffer(buffer);
}

void RMSCREENFX_init(SgrRenderObject* object, void*) {
  // Static, so the words handed to the renderer stay in place after this function returns. They
  // are the record without its switch, which is passed separately.
  static std::uint32_t fog[7];
  std::memcpy(fog, g_records.fog + 1, sizeof fog);
  SGR_setFogParams(fog, g_records.fog[0]);
  g_grainTexture = nullptr;
  // Takes the first "noiz" page found and stops at the first missing set; the texture stays null
  // when there is none.
  for (int i = 0; object && !g_grainTexture; ++i) {
    SgrPageSet* set = SGR_getObjectPageSet(object, i);
    if (!set) break;
    if (SgrPage* page = SGRTEX_getTexture(set, SGRTEX_packId("noiz"))) g_grainTexture = page->shape;
  }
  // Comes after the file, so the config has the last word on the grain.
  if (CONFIG_exists("FILM_GRAIN_ON")) g_records.grain[0] = CONFIG_getInt("FILM_GRAIN_ON") != 0 ? 1 : 0;
  if (CONFIG_exists("FILM_GRAIN_AMOUNT")) g_records.grain[1] = CONFIG_getInt("FILM_GRAIN_AMOUNT");
}

void RMSCREENFX_render(SgrRenderObject*, void*) {
  const bool plane = SGR_getScreenEffectParam(0) != 0.0f;
  if (plane) drawGroundPlane();
  if (*SGSM_particlesDisabledSwitch() == 0) RMPARTICLES_renderPass(2);
  SGR_setOrtho(0);
  SGR_setOrtho(1);
  drawGrain();
  BallMarkerInputs in;
  markerInputs(&in);
  RMSCREENFX_updateBallMarker(in, &g_sceneVars.ball.transformHUD);
  SGR_setBlendMode(0);
  if (plane || in.freeKickPhase != 0) SGR_clearDepth();
}

void RMSCREENFX_renderSkyFog(SgrRenderObject*, void*) {
  const std::int32_t sky = g_sceneVars.general.nSkyKind;
  const std::int32_t* f = g_records.skyFog;
  // Drawn for the sky kinds 3 and 5 alone, and then only with the record's switch on.
  if ((sky != 3 && sky != 5) || f[0] == 0) return;
  const auto byte = [](std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFu; };
  const std::uint32_t top = byte(f[1]) << 24 | byte(f[2]) << 16 | byte(f[3]) << 8 | byte(f[4]);
  const std::uint32_t bottom = byte(f[5]) << 24 | byte(f[6]) << 16 | byte(f[7]) << 8 | byte(f[8]);
  // Two corners share each colour, which gives a gradient from the top of the screen to the
  // bottom.
  const std::uint32_t colours[4] = {top, top, bottom, bottom};
  static const float kUv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  RMSCREENFX_begin2D();
  SGR_setBlendMode(f[9]);
  fullScreenQuad(colours, kUv, nullptr);
  RMSCREENFX_end2D();
  SGR_setBlendMode(0);
}

void RMSCREENFX_drawQuad(float x, float y, float width, float height, const std::uint32_t colours[4],
                         const float uv[8], void* texture) {
  // Ends with the depth test on and the 2D projection off, whatever was set before; a caller that
  // needs another state has to set it again after the quad.
  SGR_setOrtho(1);
  SGR_setDepthTest(0);
  SGR_setTexture(texture);
  SGR_beginPrims(1);
  const float px[4] = {x, x + width, x, x + width}, py[4] = {y, y, y + height, y + height};
  // Two triangles, 0-1-2 and 1-2-3, which share the diagonal from top right to bottom left.
  for (int c : {0, 1, 2, 1, 2, 3}) {
    SGR_setColour(colours[c]);
    SGR_setUV(uv[2 * c], uv[2 * c + 1], 1.0f, 1.0f);
    const float p[3] = {px[c], py[c], 0.0f};
    SGR_vertex(p);
  }
  SGR_endPrims();
  SGR_setDepthTest(1);
  SGR_setOrtho(0);
}

void RMSCREENFX_drawTexturedRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::uint32_t colour, void* texture) {
  const std::uint32_t colours[4] = {colour, colour, colour, colour};
  static const float kUv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  RMSCREENFX_drawQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                      static_cast<float>(height), colours, kUv, texture);
}

void RMSCREENFX_begin2D() {
  SGR_setOrtho(1);
  SGR_setDepthFunc(0);
  SGR_setTextureFilter(0);
}

// Sets fixed values instead of those found by RMSCREENFX_begin2D, so the two calls do not nest.
void RMSCREENFX_end2D() {
  SGR_setOrtho(0);
  SGR_setDepthFunc(1);
  SGR_setTextureFilter(1);
}

void RMSCREENFX_setGrainTexture(void* shape) { g_grainTexture = shape; }

void RMSCREENFX_grainOffset(float* u, float* v) {
  *u = g_grainU;
  *v = g_grainV;
}

void RMSCREENFX_updateBallMarker(const BallMarkerInputs& in, WvMatrix* transform) {
  float* m = transform->m;
  // Zeroing the first three columns shrinks the model to a point, which hides the marker without a
  // separate switch. The fourth column is left alone.
  if (in.freeKickPhase == 0 || !in.indicators || in.replay || in.paused) {
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 3; ++col) m[row * 4 + col] = 0.0f;
    return;
  }
  const float h = MATH_atan2Rev(in.aimY, in.aimX);
  Mat4 y{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  MATH_matRotateY(&y, g_spin / 360.0f, &y);
  MATH_matRotateZ(&y, h, &y);
  const Vec4 scale{9.0f, 9.0f, 9.0f, 1.0f};
  MATH_matScale(&y, &scale, &y);
  // The place is written after turning and scaling, so neither of them moves it.
  y.m[3][0] = in.position[0];
  y.m[3][1] = in.position[1];
  y.m[3][2] = 0.0f;
  std::memcpy(m, &y.m[0][0], sizeof y.m);
  // Grows with the length of the aim and once a call, not by time: an aim of (3, 4) adds 0.5
  // degrees, seen from the next call on.
  g_spin += 0.1f * std::sqrt(in.aimX * in.aimX + in.aimY * in.aimY);
}

float RMSCREENFX_markerSpin() { return g_spin; }
void RMSCREENFX_resetMarker() { g_spin = 0.0f; }
