// Stand-in: the frame driver's ball-shadow and camera render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMBALLSHADOW_render(SgrRenderObject*, void*) {}
void RMCAMERAOP_setForPitch(SgrRenderObject*, void*) {}
void RMCAMERAOP_resetToDefault(SgrRenderObject*, void*) {}
