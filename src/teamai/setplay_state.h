// What the set-play role tasks share: their task ids, the state each keeps in
// the player's task scratch (indices only, so the state hash of a match
// replays), and small helpers over the players in play and the bank.
#pragma once

#include <cstdint>
#include <vector>

#include "match/records.h"

namespace Animation {
class Sequence;
class SequenceInstance;
class ActorAnimHandleList;
struct RootSwitch;
}  // namespace Animation
struct SetPieceRole;

constexpr std::int32_t SETPLAY_TASK_DEAD_BALL = 51;
constexpr std::int32_t SETPLAY_TASK_SHOOTER = 52;
constexpr std::int32_t SETPLAY_TASK_LAY_OFF = 53;
constexpr std::int32_t SETPLAY_TASK_KICK_TAKER = 54;
constexpr std::int32_t SETPLAY_TASK_WALL = 55;
constexpr std::int32_t SETPLAY_TASK_TIMED = 56;
constexpr std::int32_t SETPLAY_TASK_STANDING = 57;
constexpr std::int32_t SETPLAY_TASK_ROLE_PLAYER = 58;
constexpr std::int32_t SETPLAY_TASK_PLAY = 4;

// The state of a player in a set-play task. Sequences are bank indices and
// players their match index (side x 11 + team slot); -1 means none.
struct SetPlayState {
  // The role hand-over.
  std::int32_t roleSequence;
  std::int32_t role;  // SETPLAY_roleIndex
  float spot[3];
  float heading;
  std::int32_t kickTick;
  std::int32_t startDelay;
  float rate;
  std::int32_t partner;
  std::int32_t stateTimer;  // ticks in the current state
  std::int32_t clipEnded;   // the end callback of the role's clip ran
  // The dead-ball taker.
  std::int32_t kickSequence;
  float runUp[3];
  float bodyHeading;
  std::int32_t mirrored;
  std::int32_t kickKind;  // 1 lofted, 2 ground pass
  float target[3];
  std::int32_t flightTicks;
  float power;
  float aim, baseAim;
  std::int32_t kickChosen;
  std::int32_t receiver;
  // The free-kick shooter.
  std::int32_t kickType;
  float aimPoint[3];
  float kickSpeed;
  std::int32_t shotClass;
  std::int32_t press;
  std::int32_t poorStrike, badHeight;
  float quality;
  float zoneRow[5];  // a, b, c, bend, base speed
  float lastSaveParameter;
  // The wall.
  std::int32_t action, actionTick, stepOffset, endTick;
  // The set-piece role player.
  std::int32_t mobile, typeIndex, active, chosen, defender, finishKind;
  float p1, p2;
  std::int32_t rollResult, feintCode, aimMode;
  float runEnd[3];
  std::int32_t flight, arrivalTick, kickMade, modeTicks, mode;
  // The kick taker (task 54) and the lay-off taker (53).
  std::int32_t choiceMade, chosenReceiver, options[3], countdown, cornerFlag, clockTicks, hasPass;
  float curve;
  // The chosen pair: the jostle, the duel and the finish.
  std::int32_t cancelled, ballWinner, shotTaken, skipReaction, finishHeadingSet;
  std::int32_t finishSequence, finishMirror, duelTick, snapshotTick, chosenTick, approachCountdown;
  std::int32_t pushCooldown, moveCounter, pushHeadingSet, clipEndTick, feintTick, runCheck;
  float finishHeading, kickHeading, balance, pushBonus, pushHeading;
  float contactPoint[3], snapshot[3];
  // The feints and the header duel.
  std::int32_t stopped, finishStarted, currentSequence, feintByte, guardStored, stepping;
  float wantedHeading, guardPoint[3], stepTarget[3];
  // The body heading and move direction of the move snapshot (where the final run starts).
  float snapshotHeading, snapshotDirection;
};
static_assert(sizeof(SetPlayState) <= PLAYER_SCRATCH_BYTES, "the set-play state must fit the task scratch");
static_assert(alignof(SetPlayState) <= 4, "the set-play state must need no more than word alignment");

// The player's set-play state in his task scratch.
SetPlayState& SETPLAY_state(PlayerRecord* player);
const SetPlayState& SETPLAY_state(const PlayerRecord* player);

// The players in play of both teams, home first, each in team order.
std::vector<PlayerRecord*> SETPLAY_playersInPlay();
std::int32_t SETPLAY_playerCode(const PlayerRecord* player);
PlayerRecord* SETPLAY_playerByCode(std::int32_t code);
// The bank index of a sequence (-1 none) and back.
std::int32_t SETPLAY_sequenceCode(const Animation::Sequence* sequence);
const Animation::Sequence* SETPLAY_sequenceByCode(std::int32_t code);
const Animation::Sequence* SETPLAY_findSequence(const char* name);
// The end time of a sequence (0 for none) and its contact time (property 27; 0 none).
float SETPLAY_endTime(const Animation::Sequence* sequence);
std::int32_t SETPLAY_contactTime(const Animation::Sequence* sequence);
// Property 27's angle and distance; false without it.
bool SETPLAY_contactPlace(const Animation::Sequence* sequence, float* angle, float* distance, float* height);
// Property 21's direction; false without it.
bool SETPLAY_kickDirection(const Animation::Sequence* sequence, float* angle);
// A point moved by a distance along a heading, height kept.
void SETPLAY_moveAlong(const float from[3], float distance, float heading, float out[3]);
// The heading from one point to another (turns).
float SETPLAY_headingTo(const float from[3], const float to[3]);
// The player's role in the set play (from his state).
const SetPieceRole* SETPLAY_stateRole(const PlayerRecord* player);
// The end callback of a role's clip: marks the clip ended in the state of the
// player it was started for (when he still runs that task), and leaves the
// clip's own follow-up to the actor.
Animation::SequenceInstance* SETPLAY_onClipEnd(Animation::ActorAnimHandleList* actor,
                                               Animation::SequenceInstance* root, Animation::RootSwitch* sw,
                                               std::uintptr_t data);
std::uintptr_t SETPLAY_clipData(const PlayerRecord* player);
// Moves the player's state on: the next state, its timer from 0.
void SETPLAY_setState(PlayerRecord* player, std::int32_t state);
