// Stand-in: the trophy's, television's and transitions' render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMTROPHY_init(SgrRenderObject*, void*) {}
void RMTROPHY_render(SgrRenderObject*, void*) {}
void RMTV_Init_Textures(SgrRenderObject*, void*) {}
void RMTransitions_Init_Textures(SgrRenderObject*, void*) {}
