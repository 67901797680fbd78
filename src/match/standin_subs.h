// Stand-in for the substitutions until they are built: nothing is queued.
// Replaced by the substitutions' issue.
#pragma once

void SUBS_reset();
