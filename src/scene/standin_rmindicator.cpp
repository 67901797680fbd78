// Stand-in: the indicators' render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMINDICATOR_init(SgrRenderObject*, void*) {}
void RMINDICATOR_render(SgrRenderObject*, void*) {}
void RMINDICATOR_purge(SgrRenderObject*, void*) {}
void RMINDICATORONFIELD_init(SgrRenderObject*, void*) {}
void RMINDICATORONFIELD_render(SgrRenderObject*, void*) {}
