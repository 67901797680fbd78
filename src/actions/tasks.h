// The player tasks as the match core and the team AI call them: the task
// switch, the per-player update of outfield players and keepers, the level of
// detail of the actor clock step, and the match's table of these services.
#pragma once

#include <cstdint>

struct MatchPlayerServices;
struct PlayerRecord;

constexpr std::int32_t TASK_BASE = 4;

// Switches the player to task t with its two parameters (the old task ends).
void PLAYER_setTask(PlayerRecord* player, std::int32_t task, bool runNow, bool force, std::int32_t p1,
                    std::int32_t p2);
// The outfield and the keeper's per-player update: the task step, then the
// actor's movement pass of the tick.
void PLAYERANIM_updateOutfield(PlayerRecord* player);
void KEEPER_update(PlayerRecord* keeper);
void PLAYERANIM_updateDetail(PlayerRecord* player);
void KEEPER_resetState();
void TACKLE_buildChallengeTables();
void RECEIVE_start(PlayerRecord* player);

// The table the match core is given at start-up.
const MatchPlayerServices* PLAYER_matchServices();
