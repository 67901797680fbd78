// Stand-in: the corner flags', crowd flags' and clock's render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMFLAG_init(SgrRenderObject*, void*) {}
void RMFLAG_render(SgrRenderObject*, void*) {}
void RMCORNER_init(SgrRenderObject*, void*) {}
void RMCORNER_render(SgrRenderObject*, void*) {}
void RMCLOCK_init(SgrRenderObject*, void*) {}
void RMCLOCK_render(SgrRenderObject*, void*) {}
