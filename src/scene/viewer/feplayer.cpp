/*
 * Dresses, poses and draws the menus' figures, which live in the shared scene variables, while one
 * static viewer record holds the scene, its file buffer and the animation state. FEPLAYER_init
 * must come first, as it clears the figure records; the PLAYERLOOK functions then fill them and
 * FEPLAYER_rebuild loads the scene. Each FEPLAYER_draw advances the idle state, turns the figures,
 * and updates and renders the scene in its own viewport. FEPLAYER_shutdown takes the scene down
 * before giving back the buffer. FEPLAYER_dress and FEPLAYER_show write the scene variables
 * directly and work without an active viewer.
 */
#include "scene/viewer/feplayer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/asynchloader.h"
#include "platform/crtrand.h"
#include "platform/print.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_object.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_binding.h"
#include "scene/core/sgsm_scene.h"
#include "scene/modules/rmplayer.h"
#include "scene/setup/wv_kits.h"
#include "scene/setup/wv_setup.h"

namespace {

CrtRand g_rand;

// Just x and z count towards the heading, which FEPLAYER_draw takes as atan2(x, z): 0, 45, 90, -90
// and -45 degrees in this order.
const float kLookTargets[FEPLAYER_LOOK_TARGETS][3] = {
    {0.0f, 0.0f, 100.0f}, {50.0f, 0.0f, 50.0f}, {100.0f, 0.0f, 0.0f}, {-100.0f, 0.0f, 0.0f}, {-50.0f, 0.0f, 50.0f}};

std::int32_t draw() { return g_rand.next(); }

}  // namespace

// Seed before FEPLAYER_initIdle for a repeatable sequence, since that call already takes a number
// from the generator.
void FEPLAYER_seedIdle(std::uint32_t seed) { g_rand.seed(seed); }

const float* FEPLAYER_lookTarget(int index) {
  return index >= 0 && index < FEPLAYER_LOOK_TARGETS ? kLookTargets[index] : kLookTargets[0];
}

void FEPLAYER_initIdle(FeIdleState* state) {
  *state = FeIdleState{};
  state->countdown = 60 + draw() % 60;
  state->target = 0;
  // With speed 0 the easing in FEPLAYER_draw is 0, so the figures keep their heading until the
  // first countdown runs out.
  state->speed = 0.0f;
  state->firstFrame = true;
}

float FEPLAYER_idleStep(FeIdleState* state, std::uint32_t ticks, std::uint32_t ticksPerSecond) {
  if (--state->countdown <= 0) {
    // The three draws happen in a fixed order; reordering them changes what a given seed produces.
    // The countdown falls per call, not per tick, so skipped frames lengthen the wait.
    state->countdown = 120 + 60 * (draw() % 6);
    state->target = draw() % FEPLAYER_LOOK_TARGETS;
    state->speed = static_cast<float>(3 + draw() % 3);
  }
  float step = 0.01f;
  // The first frame has no earlier tick count to subtract. Later, one tick at 60 per second gives
  // 1 / 60 x 50, about 0.83, and the unsigned subtraction stays right when the counter wraps.
  if (!state->firstFrame && ticksPerSecond > 0)
    step = static_cast<float>(ticks - state->lastTicks) / static_cast<float>(ticksPerSecond) * 50.0f;
  state->firstFrame = false;
  state->lastTicks = ticks;
  return step;
}

void FEPLAYER_dress(const FeDressRequest& r) {
  SceneVars& v = g_sceneVars;
  WvFigure* f = &v.player[0];
  f->nHeadTypeID = r.headTypeId;
  f->nHairTypeHiDetID = f->nHairTypeID = f->nHairTextureID = r.hairId;
  f->nHairColourID = r.hairColourId;
  f->nFacialHairStyleID = r.facialHairStyle;
  f->nHeightCm = r.height;
  f->nWeightKg = 80;
  // The scale is worked out from height and weight, so both have to be set before this call.
  WV_computeFigureScale(f);
  WV_setCollar(f, 1);
  WV_setSocks(f, r.sockType);
  f->iCleatID = r.bootType;
  WV_setSleeves(f, r.longSleeve ? 1 : 0);
  // Gloves and bare hands exclude each other: a goalkeeper gets the first, an outfield player the
  // second.
  f->bGlovesEnabled = r.isGoalie ? 1 : 0;
  f->bHandsEnabled = r.isGoalie ? 0 : 1;
  f->bGoalkeeper = r.isGoalie ? 1 : 0;
  const std::int32_t kitType = r.isGoalie ? WV_KITTYPE_GOALIE : WV_KITTYPE_HOME;
  WvKit* kit = &v.kit[WV_KIT_HOME];
  kit->kitType = kitType;
  f->nSide = 2;
  f->nKitIndex = WV_KIT_HOME;
  std::memset(f->position, 0, sizeof f->position);
  f->bOnField = 1;
  f->bGlow = 1;
  WV_loadKit(kit, nullptr, r.team, kitType);
  // Any generic goalkeeper kit shows as the first one.
  if (kit->kitID >= WV_GENERIC_GOALIE_KIT && kit->kitID < WV_GENERIC_GOALIE_KIT + 16)
    kit->kitID = WV_GENERIC_GOALIE_KIT;
  // The viewer's figure stands on a blank background: no foot shadows.
  v.general.shadowWords[1] = 0;
}

// A figure index outside the count hides all the counted figures, and records past the count keep
// their flag.
void FEPLAYER_show(int figure, int count) {
  if (count > WV_FIGURES) count = WV_FIGURES;
  for (int i = 0; i < count; ++i) g_sceneVars.player[i].bOnField = i == figure ? 1 : 0;
}

// --- The viewer ---------------------------------------------------------------------

namespace {

// The scene pointer stays null until a load succeeds, and the draw code tests it. The draw total
// is not reset by a shutdown.
struct Viewer {
  bool active = false;
  int count = 0;
  SGSM::Scene* scene = nullptr;
  void* image = nullptr;
  bool ownPool = false;
  FeIdleState idle{};
  float heading[FEPLAYER_MAX_HELD] = {};
  float swayPhase = 0.0f;
  std::uint32_t draws = 0;
};
Viewer g_viewer;

// The stadium model and sky kind the viewer's lighting is read for.
constexpr std::int32_t kViewerStadium = 59;
constexpr std::int32_t kViewerSky = 1;
// The camera: in front of the figure at chest height, looking at his middle
// (the body stands 96 units tall, feet at the origin), 25 degrees high.
constexpr float kEye[3] = {0.0f, 50.0f, 260.0f};
constexpr float kTarget[3] = {0.0f, 48.0f, 0.0f};
// At 260 units away, 25 degrees covers about 2 x 260 x tan(12.5) = 115 units of height, which
// leaves a margin around the 96-unit body.
constexpr float kFieldOfView = 25.0f;
constexpr float kNear = 15.0f;
constexpr float kFar = 1000.0f;
// The idle sway: a slow turn about the figure's upright of this size
// (radians) on top of where he looks, and how fast it swings per time step.
constexpr float kSwayAngle = 0.15f;
// Steps add up to 50 per second, so the phase gains 3 radians a second and a full swing takes
// about 2.1 seconds.
constexpr float kSwayRate = 0.06f;
// The renderer's second viewport (the first is the full screen's).
constexpr std::int32_t kViewport = 1;
// The frames' clock the idle state counts in.
constexpr std::uint32_t kFramesPerSecond = 60;

void onSceneLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data || size <= 0) {
    PRINT_print(PRINT_GRAPHICS, "FEPLAYER: scene '%s' could not be loaded\n", FEPLAYER_SCENE_FILE);
    return;
  }
  // The buffer is recorded before the scene is built from it, so shutdown can release it even when
  // the build yields no scene.
  g_viewer.image = data;
  std::string error;
  g_viewer.scene = SGSM_loadSceneFirst(data, static_cast<std::uint32_t>(size), SGSM_resolveVariable,
                                       SGSM_resolveFunction, &error);
}

// Builds a view matrix for row vectors, with the translation in elements 12 to 14 and the camera
// looking down its negative z axis. The side axis is the cross product of world up and z, so the
// eye must not be straight above or below the target, nor equal to it: the length divided by would
// be zero.
void lookAt(const float eye[3], const float target[3], float out[16]) {
  float z[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
  const float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  for (float& c : z) c /= zl;
  float x[3] = {z[2], 0.0f, -z[0]};
  const float xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
  x[0] /= xl;
  x[2] /= xl;
  const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  std::memset(out, 0, sizeof(float) * 16);
  for (int i = 0; i < 3; ++i) {
    out[i * 4 + 0] = x[i];
    out[i * 4 + 1] = y[i];
    out[i * 4 + 2] = z[i];
  }
  out[12] = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
  out[13] = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
  out[14] = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
  out[15] = 1.0f;
}

// A held figure at the origin, turned by `angle` about the upright (0 faces
// the camera) and scaled by its body scale.
void placeFigure(WvFigure* f, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  // A scale of zero or less counts as 1, so a record whose scale was never computed does not
  // collapse to nothing.
  const float h = f->fScaleHorizontal > 0.0f ? f->fScaleHorizontal : 1.0f;
  const float v = f->fScaleVertical > 0.0f ? f->fScaleVertical : 1.0f;
  float* m = f->transform.m;
  std::memset(m, 0, sizeof(float) * 16);
  // The figure's forward axis +z maps to (sin, 0, cos), which matches the atan2(x, z) headings: an
  // angle of 90 degrees faces +x.
  m[0] = c * h;
  m[2] = -s * h;
  m[5] = v;
  m[8] = s * h;
  m[10] = c * h;
  m[15] = 1.0f;
  std::memset(f->position, 0, sizeof f->position);
}

// Tests against the current count rather than the array size, so slots cleared but not in use are
// refused too.
bool held(int figure) { return g_viewer.active && figure >= 0 && figure < g_viewer.count; }

}  // namespace

int FEPLAYER_init(int count) {
  if (g_viewer.active) FEPLAYER_shutdown();
  if (count < 1) count = 1;
  if (count > FEPLAYER_MAX_HELD) count = FEPLAYER_MAX_HELD;
  PRINT_print(PRINT_GRAPHICS, "FE Player INIT (%d)\n", count);
  SceneVars& v = g_sceneVars;
  v.stadium.nWhichStadium = kViewerStadium;
  v.general.nSkyKind = kViewerSky;
  v.allplayers.nPS2KValue = -1000;
  // The kits' colour ids need the colour table, which the menus have not read.
  WV_loadColourTable();
  // The loop covers the unused slots as well, so no look from an earlier session is left in them.
  for (int i = 0; i < FEPLAYER_MAX_HELD; ++i) {
    WvFigure& f = v.player[i];
    std::memset(static_cast<void*>(&f), 0, sizeof f);
    f.fScaleVertical = f.fScaleHorizontal = f.fScaleDepth = 1.0f;
    placeFigure(&f, 0.0f);
    f.nSide = 2;
    f.nKitIndex = i;
    f.bOnField = i < count ? 1 : 0;
    f.bGlow = 1;
    g_viewer.heading[i] = 0.0f;
  }
  FEPLAYER_initIdle(&g_viewer.idle);
  g_viewer.swayPhase = 0.0f;
  g_viewer.count = count;
  g_viewer.active = true;
  return count;
}

// Safe to call repeatedly: once a scene exists, later calls just refresh its switches. When the
// loader is busy nothing is changed, and the caller has to call again to get the scene.
void FEPLAYER_rebuild() {
  if (!g_viewer.active) return;
  if (g_viewer.scene) {
    SGSM_updateSceneFirst(g_viewer.scene);
    return;
  }
  // Without a renderer no model could be built: the looks are kept for a
  // scene that never comes.
  if (!SGR_isInitialised()) return;
  using System::AsynchLoader;
  if (AsynchLoader::state() != AsynchLoader::kIdle && AsynchLoader::state() != AsynchLoader::kCollecting) {
    PRINT_print(PRINT_GRAPHICS, "FEPLAYER: the loader is busy; the viewer's scene waits\n");
    return;
  }
  // The result is kept because shutdown frees the pool only when it is true.
  g_viewer.ownPool = SGRTEX_createPool(1);
  // The binding hash has to last through both load stages, and is freed after the second.
  SGSM_buildBindingHash();
  // If the loader is already collecting, the request joins that batch, and closing it is left to
  // whoever opened it.
  const bool opened = AsynchLoader::state() == AsynchLoader::kIdle && AsynchLoader::open(64);
  if (AsynchLoader::request("FEPLAYER", FEPLAYER_SCENE_FILE, 5, 0, onSceneLoaded, nullptr) != 0)
    AsynchLoader::loadAll(nullptr);
  if (opened) AsynchLoader::close();
  // The scene pointer is set by onSceneLoaded alone, so a refused request or a failed load leaves
  // it null and the second stage is skipped.
  if (g_viewer.scene) SGSM_loadSceneSecond(g_viewer.scene);
  SGSM_freeBindingHash();
  if (g_viewer.scene) SGSM_updateSceneFirst(g_viewer.scene);
  PRINT_print(PRINT_GRAPHICS, "FE Player Update Scene %s\n", g_viewer.scene ? "DONE" : "FAILED");
}

void FEPLAYER_showPlayer(int figure) {
  if (!held(figure)) return;
  FEPLAYER_show(figure, g_viewer.count);
  if (g_viewer.scene) SGSM_updateScene(g_viewer.scene);
}

void FEPLAYER_draw(float left, float top, float right, float bottom) {
  Viewer& w = g_viewer;
  if (!w.active || !w.scene || !SGR_isInitialised()) return;
  const float width = right - left, height = bottom - top;
  // Written as negated comparisons so that a NaN size is turned away along with an empty or
  // inverted rectangle.
  if (!(width >= 1.0f) || !(height >= 1.0f)) return;
  const float step = FEPLAYER_idleStep(&w.idle, SGR_presentedFrames(), kFramesPerSecond);
  w.swayPhase += kSwayRate * step;
  const float* target = FEPLAYER_lookTarget(w.idle.target);
  const float want = std::atan2(target[0], target[2]);
  // The cap matters after a pause in drawing: at speed 5, 24 ticks give a step of 20 and an ease
  // of exactly 1, and anything longer would overshoot the target heading. A single tick at speed 3
  // closes about 2.5 percent of the gap.
  const float ease = std::fmin(1.0f, 0.01f * w.idle.speed * step);
  for (int i = 0; i < w.count; ++i) {
    w.heading[i] += (want - w.heading[i]) * ease;
    // The 0.7 radian offset per figure keeps neighbours from swaying in step. The sway is added to
    // the pose only, so it never feeds back into the eased heading.
    placeFigure(&g_sceneVars.player[i], w.heading[i] + kSwayAngle * std::sin(w.swayPhase + 0.7f * static_cast<float>(i)));
  }
  // The menus' view and viewport are saved here and put back after rendering.
  float savedView[16];
  SGR_getViewMatrix(savedView);
  const std::int32_t previous = SGR_currentViewport();
  SGR_selectViewport(kViewport);
  SGR_setViewportRect(kViewport, width, height, left, top);
  float view[16];
  lookAt(kEye, kTarget, view);
  SGR_setViewMatrix(view);
  SGR_setPerspective(kFieldOfView, kNear, kFar);
  SGR_clearDepth();
  // The update has to follow the placing above so that this frame's transforms are the ones
  // rendered.
  SGSM_updateScene(w.scene);
  SGSM_renderScene(w.scene);
  SGR_selectViewport(previous);
  SGR_setViewMatrix(savedView);
  // The menus draw on without depth testing (their masks set it themselves).
  SGR_setDepthTest(0);
  ++w.draws;
}

// Each resource is tested before its release, so a call with nothing loaded or a second call does
// no harm. The scene goes before the image buffer it was built from.
void FEPLAYER_shutdown() {
  Viewer& w = g_viewer;
  if (w.scene) {
    SGR_flushTextureCache();
    SGSM_purgeScene(w.scene);
    SGR_deleteObjects();
    RMPLAYER_forgetObjects();
  }
  w.scene = nullptr;
  if (w.image) System::AsynchLoader::releaseBuffer(w.image);
  w.image = nullptr;
  if (w.ownPool) SGRTEX_freePool();
  w.ownPool = false;
  for (int i = 0; i < FEPLAYER_MAX_HELD; ++i) g_sceneVars.player[i].bOnField = 0;
  if (w.active) PRINT_print(PRINT_GRAPHICS, "FE Player SHUTDOWN\n");
  w.active = false;
  w.count = 0;
}

bool FEPLAYER_active() { return g_viewer.active; }
int FEPLAYER_count() { return g_viewer.count; }
bool FEPLAYER_sceneLoaded() { return g_viewer.scene != nullptr; }
std::uint32_t FEPLAYER_drawCount() { return g_viewer.draws; }

// --- Looks ----------------------------------------------------------------------------

WvFigure* PLAYERLOOK_get(int figure) { return held(figure) ? &g_sceneVars.player[figure] : nullptr; }

// This and the setters below ignore a null record, so the result of PLAYERLOOK_get can be passed
// straight in.
void PLAYERLOOK_applyScale(WvFigure* look) {
  if (look) WV_computeFigureScale(look);
}
void PLAYERLOOK_setKitStyle(WvFigure* look, std::int32_t style) {
  if (look) WV_setCollar(look, style);
}
void PLAYERLOOK_setLegType(WvFigure* look, std::int32_t type) {
  if (look) WV_setSocks(look, type);
}
void PLAYERLOOK_setSleeves(WvFigure* look, std::int32_t kind) {
  if (look) WV_setSleeves(look, kind);
}
void PLAYERLOOK_addAccessory(WvFigure* look, std::int32_t kind) {
  if (look) WV_addAccessory(look, kind);
}

std::int32_t PLAYERLOOK_loadTeamKit(int figure, std::int32_t kitSet, std::int32_t team, std::int32_t kind) {
  WvFigure* look = PLAYERLOOK_get(figure);
  // Any kit set other than 0 returns 0 and leaves both the figure and its kit record untouched.
  if (!look || kitSet != 0) return 0;
  look->nKitIndex = figure;
  WvKit* kit = &g_sceneVars.kit[figure];
  WV_loadKit(kit, nullptr, team, kind);
  // Written after the load, so the record ends up with the requested kind whatever the load stored
  // there.
  kit->kitType = kind;
  return kit->kitID;
}

std::int32_t PLAYERLOOK_kitNumber(int figure) { return held(figure) ? g_sceneVars.kit[figure].kitID : 0; }
// Changes the number alone; the rest of the kit record stays as last loaded.
void PLAYERLOOK_setKitNumber(int figure, std::int32_t kitNumber) {
  if (held(figure)) g_sceneVars.kit[figure].kitID = kitNumber;
}

void PLAYERLOOK_applyKit(WvFigure* look, const char* surname) {
  if (!look) return;
  const char* text = surname ? surname : "";
  std::size_t n = std::strlen(text);
  if (n >= sizeof look->name1) {
    // One byte is kept for the terminator. With room for 5 bytes, "abc" plus a two-byte UTF-8
    // letter is cut at 4, lands on the letter's second byte and backs off to 3, leaving "abc".
    n = sizeof look->name1 - 1;
    // Never end inside a character: back off to the start of the one cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
  }
  std::memcpy(look->name1, text, n);
  look->name1[n] = '\0';
  std::memcpy(look->name2, look->name1, sizeof look->name2);
  // A null or empty surname switches both name flags off.
  look->bName1 = look->bName2 = n > 0 ? 1 : 0;
}
