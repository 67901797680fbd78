// Stand-in for the difficulty tables until they are built. Replaced by the
// difficulty issue.
#pragma once

void DIFFICULTY_init();
