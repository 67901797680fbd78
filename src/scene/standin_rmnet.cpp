// Stand-in: the goal nets' render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMNET_init(SgrRenderObject*, void*) {}
void RMNET_render(SgrRenderObject*, void*) {}
void RMNET_purge(SgrRenderObject*, void*) {}
