// Stand-in bodies of the scene services the cut-scene engine sets (see the
// header): each holds its value and draws nothing.
#include "present/standin_cutscene_scene.h"

namespace {
SceneFigureFlags g_figures[SCENE_FIGURES] = {};
constexpr float kEffectDefaults[6] = {0.0f, 0.0f, 500.0f, 1.0f, 3500.0f, 1.0f};
std::int32_t g_pass1 = 1;
std::int32_t g_pass2 = 1;
}  // namespace

SceneFigureFlags* WV_figureFlags(int figure) {
  return figure >= 0 && figure < SCENE_FIGURES ? &g_figures[figure] : nullptr;
}


void RMPARTICLES_enablePass1Layers(std::int32_t on) { g_pass1 = on != 0 ? 1 : 0; }
void RMPARTICLES_enablePass2(std::int32_t on) { g_pass2 = on != 0 ? 1 : 0; }
std::int32_t RMPARTICLES_pass1Layers() { return g_pass1; }
std::int32_t RMPARTICLES_pass2() { return g_pass2; }

void STANDIN_SCENE_reset() {
  for (int i = 0; i < SCENE_FIGURES; ++i) {
    g_figures[i] = SceneFigureFlags{};
  }
  RMPLAYER_resetKits();
  LIGHTING_clearFixedBlock();
  for (int i = 0; i < 6; ++i) SGR_setScreenEffectParam(i, kEffectDefaults[i]);
  g_pass1 = g_pass2 = 1;
}
