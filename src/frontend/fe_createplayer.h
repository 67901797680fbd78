// The create-a-player command (game_createplayer): a designed footballer
// added to a club's squad in the loaded game database.
#pragma once

#include <cstdint>

constexpr std::int32_t FE_FIRST_CREATED_PLAYER = 200000;
constexpr std::int32_t FE_LAST_CREATED_PLAYER = 200999;

// The first created-player id without a "players" row, -1 when all are taken.
std::int32_t FE_freeCreatedPlayerId();
// The ids the command may take (tests narrow them: a loaded table has room
// for far fewer new rows than the range holds); the full range by default.
void FE_setCreatedPlayerRange(std::int32_t first, std::int32_t last);
