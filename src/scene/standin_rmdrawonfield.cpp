// Stand-in: the on-field drawing's render methods bind by their real names and draw nothing until
// their module is built (this file dies then).
#include "scene/core/rendermethods.h"

void RMDRAWONFIELD_init(SgrRenderObject*, void*) {}
void RMDRAWONFIELD_cleanup(SgrRenderObject*, void*) {}
