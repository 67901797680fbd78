// The match set-up command ("game_general") and its soak walk.
#pragma once

// Starts the soak's walk over teams and stadiums again from its first team.
void FE_resetSoakWalk();
