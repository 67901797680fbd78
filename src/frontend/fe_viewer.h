// The menus' 3D player viewer's handlers (game_3Dplayer_init, _update,
// _shutdown and the 3D control "3D_player"); what tests look at.
#pragma once

#include <cstdint>

// Between game_3Dplayer_init and game_3Dplayer_shutdown.
bool FE_viewerActive();
// The players the viewer holds (0 while it is down).
int FE_viewerCount();
// The team whose kit the designed player wears.
std::int32_t FE_viewerTeam();
