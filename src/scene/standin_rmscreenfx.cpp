// Stand-in: the screen effects' render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMSCREENFX_init(SgrRenderObject*, void*) {}
void RMSCREENFX_render(SgrRenderObject*, void*) {}
void RMSCREENFX_renderSkyFog(SgrRenderObject*, void*) {}
