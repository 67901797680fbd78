// The load and save screens' handlers (registered by name); their state is
// file-static.
#pragma once

// Back to the state of a fresh run: no slot, no start-up check made, no
// automatic save under way.
void FE_resetLoadSaveScreens();
