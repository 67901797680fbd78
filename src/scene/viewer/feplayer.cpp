#include "scene/viewer/feplayer.h"

#include <cstring>

#include "platform/crtrand.h"
#include "scene/setup/wv_kits.h"
#include "scene/setup/wv_setup.h"

namespace {

CrtRand g_rand;

const float kLookTargets[FEPLAYER_LOOK_TARGETS][3] = {
    {0.0f, 0.0f, 100.0f}, {50.0f, 0.0f, 50.0f}, {100.0f, 0.0f, 0.0f}, {-100.0f, 0.0f, 0.0f}, {-50.0f, 0.0f, 50.0f}};

std::int32_t draw() { return g_rand.next(); }

}  // namespace

void FEPLAYER_seedIdle(std::uint32_t seed) { g_rand.seed(seed); }

const float* FEPLAYER_lookTarget(int index) {
  return index >= 0 && index < FEPLAYER_LOOK_TARGETS ? kLookTargets[index] : kLookTargets[0];
}

void FEPLAYER_initIdle(FeIdleState* state) {
  *state = FeIdleState{};
  state->countdown = 60 + draw() % 60;
  state->target = 0;
  state->speed = 0.0f;
  state->firstFrame = true;
}

float FEPLAYER_idleStep(FeIdleState* state, std::uint32_t ticks, std::uint32_t ticksPerSecond) {
  if (--state->countdown <= 0) {
    state->countdown = 120 + 60 * (draw() % 6);
    state->target = draw() % FEPLAYER_LOOK_TARGETS;
    state->speed = static_cast<float>(3 + draw() % 3);
  }
  float step = 0.01f;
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
  WV_computeFigureScale(f);
  WV_setCollar(f, 1);
  WV_setSocks(f, r.sockType);
  f->iCleatID = r.bootType;
  WV_setSleeves(f, r.longSleeve ? 1 : 0);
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

void FEPLAYER_show(int figure, int count) {
  if (count > WV_FIGURES) count = WV_FIGURES;
  for (int i = 0; i < count; ++i) g_sceneVars.player[i].bOnField = i == figure ? 1 : 0;
}
