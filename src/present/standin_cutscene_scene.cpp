// Stand-in bodies of the particle pass switches (see the header): each holds
// its value and draws nothing.
#include "present/standin_cutscene_scene.h"

namespace {
std::int32_t g_pass1 = 1;
std::int32_t g_pass2 = 1;
}  // namespace

void RMPARTICLES_enablePass1Layers(std::int32_t on) { g_pass1 = on != 0 ? 1 : 0; }
void RMPARTICLES_enablePass2(std::int32_t on) { g_pass2 = on != 0 ? 1 : 0; }
std::int32_t RMPARTICLES_pass1Layers() { return g_pass1; }
std::int32_t RMPARTICLES_pass2() { return g_pass2; }

void STANDIN_SCENE_reset() { g_pass1 = g_pass2 = 1; }
