// The soft shadows' pass: every frame the figures' soft quads and foot
// blobs and the ball's (SHADOW_buildSoftArray) are gathered into one draw
// array of the spot texture "soft" and drawn in one call, blended over the
// pitch before the figures draw. The array lives from init to purge.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/print.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_drawarray.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_frame.h"
#include "scene/effects/particles.h"
#include "scene/modules/rmplayer.h"
#include "scene/modules/shadow.h"

namespace {

constexpr int kVertices = SHADOW_TRIANGLES * 3;

struct SoftShadows {
  SgrDrawArray* array = nullptr;
  std::vector<float> coordinates, uvs;
  std::vector<std::uint32_t> colours;
  std::vector<ShadowVertex> vertices;
  int drawnTriangles = 0;
  std::uint32_t frame = 0;  // the frame the array was drawn in
  bool particles = true;    // the first particle pass runs here
} g;

// Where the drawn spots lie on the screen: each quad's middle and its
// alpha, beside a listed frame's picture.
std::string spotNotes() {
  std::string out;
  if (g.frame != SGR_presentedFrames()) return out;
  for (std::size_t q = 0; q + 6 <= static_cast<std::size_t>(g.drawnTriangles) * 3; q += 6) {
    float middle[3] = {0.0f, 0.0f, 0.0f}, screen[4];
    for (std::size_t k = q; k < q + 6; ++k) {
      middle[0] += g.vertices[k].x / 6.0f;
      middle[1] += g.vertices[k].y / 6.0f;
      middle[2] += g.vertices[k].z / 6.0f;
    }
    SGR_projectToScreen(middle, screen, 1);
    char line[96];
    std::snprintf(line, sizeof line, "shadow %.1f %.1f alpha %u\n", static_cast<double>(screen[0]),
                  static_cast<double>(screen[1]), g.vertices[q].colour >> 24);
    out += line;
  }
  return out;
}

// Where the figures' hard shadows lie on the screen: for each figure on the
// field with the first shadow direction on, the point of its shadow under its
// torso (a point 60 units over its feet flattened by that direction's
// matrix), beside a listed frame's picture.
std::string hardShadowNotes() {
  std::string out;
  for (int i = 0; i < RMPLAYER_FIGURES; ++i) {
    const WvFigure& f = g_sceneVars.player[i];
    ShadowFigure shown;
    if (!f.bDrawShadow[0] || !RMPLAYER_shadowFigure(i, &shown)) continue;
    const float* m = f.shadowTransform[0].m;
    const float torso[3] = {60.0f * m[4] + m[12], 60.0f * m[5] + m[13], 60.0f * m[6] + m[14]};
    float screen[4];
    SGR_projectToScreen(torso, screen, 1);
    char line[96];
    std::snprintf(line, sizeof line, "hardshadow %d %.1f %.1f\n", i, static_cast<double>(screen[0]),
                  static_cast<double>(screen[1]));
    out += line;
  }
  return out;
}

}  // namespace

void RMSOFTSHADOW_init(SgrRenderObject* object, void*) {
  g.particles = *SGSM_particlesDisabledSwitch() == 0;
  g.array = nullptr;
  g.drawnTriangles = 0;
  SGR_addShotNotes(spotNotes);
  SGR_addShotNotes(hardShadowNotes);
  void* spot = nullptr;
  for (int i = 0; object && !spot; ++i) {
    SgrPageSet* set = SGR_getObjectPageSet(object, i);
    if (!set) break;
    if (SgrPage* page = SGRTEX_getTexture(set, SGRTEX_packId("soft"))) spot = page->shape;
  }
  if (!spot) {
    PRINT_alert("RMSOFTSHADOW: the pass's pages hold no spot texture 'soft'; no soft shadows are drawn\n");
    return;
  }
  g.coordinates.assign(kVertices * 4, 0.0f);
  g.uvs.assign(kVertices * 4, 1.0f);
  g.colours.assign(kVertices, 0u);
  g.array = SGRDA_createTextured(spot, g.uvs.data(), g.coordinates.data(), g.colours.data());
  if (!g.array) return;
  SGRDA_setPrimType(g.array, 1);
  SGRDA_setBlendMode(g.array, 0);
  SGRDA_setZWrite(g.array, 0);
  SGRDA_setDepthTest(g.array, 0);
  SGRDA_setCount(g.array, 0);
}

void RMSOFTSHADOW_render(SgrRenderObject*, void*) {
  if (g.particles) RMPARTICLES_renderPass(1);
  SGR_setOrtho(1);
  SGR_setOrtho(0);
  g.drawnTriangles = 0;
  if (!g.array) return;
  const WvGeneral& general = g_sceneVars.general;
  const std::int32_t soft = general.shadowWords[0];
  const bool feet = general.shadowWords[1] != 0;
  if (soft == 0 || !feet) return;
  ShadowFigure figures[RMPLAYER_FIGURES];
  int count = 0;
  for (int i = 0; i < RMPLAYER_FIGURES; ++i)
    if (RMPLAYER_shadowFigure(i, &figures[count])) ++count;
  const float* m = g_sceneVars.ball.transform.m;
  const float ball[3] = {m[12], m[13], m[14]};
  SHADOW_buildSoftArray(SHADOW_tuning(), soft, feet, figures, count, ball, &g.vertices);
  const auto n = static_cast<int>(g.vertices.size());
  if (n < 3) return;
  SGRDA_lock(g.array);
  for (int i = 0; i < n; ++i) {
    const ShadowVertex& v = g.vertices[static_cast<std::size_t>(i)];
    float* c = &g.coordinates[static_cast<std::size_t>(i) * 4];
    // A hair above the pitch, which is drawn with its own near plane.
    c[0] = v.x, c[1] = v.y + 0.5f, c[2] = v.z, c[3] = 1.0f;
    g.uvs[static_cast<std::size_t>(i) * 4] = v.u;
    g.uvs[static_cast<std::size_t>(i) * 4 + 1] = v.v;
    g.colours[static_cast<std::size_t>(i)] = v.colour;
  }
  SGRDA_unlock(g.array);
  g.drawnTriangles = n / 3;
  SGRDA_setCount(g.array, g.drawnTriangles);
  SGRDA_draw(g.array, nullptr);
  g.frame = SGR_presentedFrames();
}

void RMSOFTSHADOW_purge(SgrRenderObject*, void*) {
  // The draw arrays themselves go with the scene (SGRDA_freeAll).
  g.array = nullptr;
  g.drawnTriangles = 0;
}

int RMSOFTSHADOW_drawnTriangles() { return g.drawnTriangles; }
