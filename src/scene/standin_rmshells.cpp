// Stand-in: the stadium, pitch, grass and line shells' render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMGRASS_init(SgrRenderObject*, void*) {}
void RMGRASS_render(SgrRenderObject*, void*) {}
void RMGRASS_purge(SgrRenderObject*, void*) {}
void RMSTADIUM_init(SgrRenderObject*, void*) {}
void RMSTADIUM_render(SgrRenderObject*, void*) {}
void RMSTADIUM_purge(SgrRenderObject*, void*) {}
void RMPITCH_init(SgrRenderObject*, void*) {}
void RMLINE_init(SgrRenderObject*, void*) {}
void RMLINE_render(SgrRenderObject*, void*) {}
