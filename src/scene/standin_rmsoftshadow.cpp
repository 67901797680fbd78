// Stand-in: the player shadows' render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMSOFTSHADOW_init(SgrRenderObject*, void*) {}
void RMSOFTSHADOW_render(SgrRenderObject*, void*) {}
void RMSOFTSHADOW_purge(SgrRenderObject*, void*) {}
