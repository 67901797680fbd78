// The role tasks of a set play besides the takers: the timed role (task 56,
// plays its sequence so that it ends when the ball arrives), the standing role
// (task 57), the wall (task 55) and the set-piece role player (task 58); the
// hand-over of a role and the ways back to normal play; the queries the rest
// of the match asks of the roles; and the one entry the task table calls for
// every set-play task.
#pragma once

#include <cstdint>

struct PlayerRecord;
namespace Animation {
class SequenceBankEntry;
class Sequence;
}  // namespace Animation

// Runs the set-play task the player is in (51 to 58).
void SETPLAY_runTask(PlayerRecord* player);

// Copies the player's role into his state (role, sequence, spot, heading,
// kick tick -1, no delay, rate 1, the partner).
void SETPLAY_handOverRole(PlayerRecord* player);
void SETPLAY_placeOnRoleSpot(PlayerRecord* player);

void SETPLAY_startTimedRole(PlayerRecord* player);
void SETPLAY_timedRoleTask(PlayerRecord* player);
void SETPLAY_startStandingRole(PlayerRecord* player);
void SETPLAY_standingRoleTask(PlayerRecord* player);
void SETPLAY_timeRunnerRoles(std::int32_t ticksToKick, std::int32_t flight);
void SETPLAY_endSetPlayRole(PlayerRecord* player);
void SETPLAY_endStandingRole(PlayerRecord* player);

void SETPLAY_startWallPlayer(PlayerRecord* player);
void SETPLAY_updateWallPlayer(PlayerRecord* player);
void SETPLAY_checkWallTriggers(PlayerRecord* player);
void SETPLAY_setWallAction(PlayerRecord* player, std::int32_t action);
// The clip of a wall action (null: refused or missing) and whether it is mirrored.
const Animation::Sequence* SETPLAY_getWallActionAnimation(PlayerRecord* player, std::int32_t action, bool* mirrored);
void SETPLAY_endWallPlayer(PlayerRecord* player);
bool SETPLAY_isCentralWallPlayer(const PlayerRecord* player);
bool SETPLAY_isWallControlAllowed();
bool SETPLAY_isWallHumanControlled();
// The wall-jump button of a human (action 1) for a player in the wall.
void SETPLAY_wallJump(PlayerRecord* player, std::int32_t action);

void SETPLAY_startRolePlayer(PlayerRecord* player);
void SETPLAY_updateRolePlayer(PlayerRecord* player);
void SETPLAY_finishRole(PlayerRecord* player);
void SETPLAY_setFinishKind(std::int32_t kind);
const Animation::SequenceBankEntry* SETPLAY_getStandMoveGroup(const PlayerRecord* player);
void SETPLAY_setMode(PlayerRecord* player, std::int32_t mode);
float SETPLAY_getRunSpeed(const PlayerRecord* player);
bool SETPLAY_isPlayingClip(const PlayerRecord* player);
bool SETPLAY_isPlayingEntry(const PlayerRecord* player, const Animation::SequenceBankEntry* entry);
// A root displacement of at least this makes a role mobile.
constexpr float SETPLAY_MOBILE_DISTANCE = 96.0f;
bool SETPLAY_isMobileRun(float distance);

void SETPLAY_returnToPhaseMoveGroup(PlayerRecord* player);
void SETPLAY_leaveRole(PlayerRecord* player);
bool SETPLAY_isReceiverChosen();
bool SETPLAY_isBallInMirroredQuarter();

// The takers of the delivery (tasks 53 and 54): setplay_delivery.h.
