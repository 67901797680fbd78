// The team space grids: seven Voronoi diagrams of the player positions (the
// team AI builds them) over the pitch rectangle, rebuilt inside the tick one
// group per tick (home, away, combined) or all at once after a forced rebuild.
// Each insertion's cell index is stored in the player's cell indices.
#pragma once

#include <cstdint>

// Diagram numbers (also the index of a player's cell index word).
constexpr int DIAGRAM_HOME = 0;
constexpr int DIAGRAM_AWAY = 1;
constexpr int DIAGRAM_HOME_KEEPER = 2;
constexpr int DIAGRAM_AWAY_KEEPER = 3;
constexpr int DIAGRAM_BOTH = 4;
constexpr int DIAGRAM_BOTH_KEEPERS = 5;
constexpr int DIAGRAM_SEED = 6;

// The pitch half-sizes the diagrams cover (match initialisation).
void SPACEGRID_setPitch(float halfWidth, float halfLength);
// Clears the grid tick counter and the forced rebuild (match start).
void SPACEGRID_reset();
// Forces a full rebuild at the next grid tick.
void SPACEGRID_forceFullRebuild();
// The grid step of the tick.
void SPACEGRID_tick();
// Builds the home, away and combined diagrams.
void SPACEGRID_buildAll();
// Every team-mate of the ball owner shows his space value (kind 12, 90 ticks).
void SPACEGRID_showTeammateSpace();
std::int32_t SPACEGRID_counter();
