// The side select's handlers.
#pragma once

// True while the side-select screen runs (between its start and end commands).
bool FE_sideSelectActive();
