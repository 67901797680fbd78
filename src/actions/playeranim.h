// The per-player update and its animation layer: the level of detail and head
// tracking of the actor clock step, the idle move groups of the team's
// animation housekeeping, and the outfield update that runs the player's task
// and his stamina. Also the restart reset of a player, the stamina model, the
// keep-away rule for dead balls and the choice of a team-mate to switch a
// human's control to.
#pragma once

#include <cstdint>

#include "match/records.h"

namespace Animation {
class KOVAActor;
}

// Stamina event kinds.
constexpr std::int32_t STAMINA_RECOVER = 0;
constexpr std::int32_t STAMINA_PERIOD_END = 5;
constexpr std::int32_t STAMINA_EXHAUSTED = 6;
constexpr std::int32_t STAMINA_WINDED = 7;
constexpr std::int32_t STAMINA_CLOCK_SECOND = 8;

// Match initialisation: forgets the move groups looked up for an earlier
// match and binds the one-on-one switch.
void PLAYERANIM_init();
// The team's per-player update of an outfield player: debug placements, the
// task, the stamina.
void PLAYERANIM_updateOutfield(PlayerRecord* player);
// The task function (unless a script holds the match), a due timed callback,
// the speed factor, the keep-away rule outside play.
void PLAYERANIM_runTask(PlayerRecord* player);
void PLAYERANIM_updateStamina(PlayerRecord* player);
// Applies a stamina event (kinds 0-8) and returns the stamina.
float PLAYERANIM_staminaEvent(PlayerRecord* player, std::int32_t kind);
void PLAYERANIM_staminaEventTeam(TeamRecord* team, std::int32_t kind);
// Level of detail, the look-at point, head tracking and the situation flags.
void PLAYERANIM_updateDetail(PlayerRecord* player);
// The point the player looks at; false when none.
bool PLAYERANIM_chooseLookTarget(PlayerRecord* player, float out[3]);
// Injury walks, the keeper's stance, then the actor's movement pass (none:
// the referee's actor).
void PLAYERANIM_updateIdle(PlayerRecord* player);
// Places the player for a restart (at the position, or his formation target of
// the kind when none), clears his timers and flags, refills his energy and
// gives him task 0; full also clears an injury and re-applies his speeds.
void PLAYER_resetForRestart(PlayerRecord* player, const float* position, std::int32_t kind, bool full);
void PLAYER_refreshSpeeds(PlayerRecord* player);
// Keeps his target away from the restart spot while the ball is dead.
void PLAYERANIM_keepAwayFromRestart(PlayerRecord* player);
// Whom a human's control moves to: 0 nobody (he keeps it), 1 a team-mate
// (handed over when asked), 2 no candidate.
std::int32_t PLAYERANIM_findSwitchTarget(PlayerRecord* player, bool handOver);
// Force feedback to the player's controller, the heading taken relative to his facing.
void PLAYERANIM_feedbackToController(PlayerRecord* player, std::int32_t strength, float heading,
                                     std::int32_t duration);
// 0 a turn below 1/8, 1 above 3/8, else 2 (to the right) or 3 (to the left),
// toward the other player's body or the heading.
std::int32_t PLAYERANIM_classifyTurn(const PlayerRecord* player, const PlayerRecord* other, const float* heading);
// The run-speed rule: his top speed scaled by how near his target lies to the ball.
float PLAYERANIM_runSpeed(const PlayerRecord* player);

// Starts a move group of the bank on the actor from its present motion (speed
// and blend as given); false, and nothing changes, when the bank lacks it.
bool PLAYERANIM_playMoveGroup(Animation::KOVAActor* actor, const char* name, float speed, float blendTime);
// The actor's root is a move group (or the list) of that name.
bool PLAYERANIM_isPlaying(const Animation::KOVAActor* actor, const char* name);
