// Stand-in: the player figures' render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMPLAYER_init(SgrRenderObject*, void*) {}
void RMPLAYER_render(SgrRenderObject*, void*) {}
