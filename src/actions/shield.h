// Shielding the ball against a close opponent. Task 47: the carrier (role 0)
// keeps his body between the ball and the opponent, turns, walks and plays
// stick moves with the ball, lays it off or breaks away; the marker (role 1)
// leans on him, pokes at the ball or gives up. Task 48, the jostle test: an
// attacker waiting for the ball with his marker on his back and the marker
// lean on each other until the ball arrives, then the receiver traps it into
// a shield or lays it off first time. Every ball touch comes from the clips'
// touch properties.
#pragma once

#include <cstdint>

#include "anim/actor_tables.h"
#include "anim/seq_bank.h"
#include "match/records.h"

constexpr std::int32_t TASK_SHIELD = 47;
constexpr std::int32_t TASK_JOSTLE_TEST = 48;

constexpr std::int32_t SHIELD_CARRIER = 0;
constexpr std::int32_t SHIELD_MARKER = 1;
constexpr int SHIELD_HISTORY = 30;

// The record of task 47 (the player's task scratch); player references are
// indices + 1, clips bank handles + 1, so that the scratch hashes alike on
// every run.
struct ShieldState {
  std::uint8_t role;
  std::uint8_t inputPresent;
  std::uint8_t kickFlag;
  std::uint8_t clipPlaying;
  std::int32_t other;  // the opponent (carrier) or the carrier (marker)
  float headingToOther;
  float stickHeading;
  float balance;  // the marker's share 0-10
  std::int32_t touchTick;
  float touchTarget[3];
  std::int32_t touchTravel;
  float touchTime;
  float basePoint[3];
  float baseHeading;
  std::int32_t clipEndTick;
  std::int32_t branchTick;
  std::int32_t touchCount;
  std::uint32_t clip;  // the shield clip playing
  float facingAtStart;
  std::int32_t ballSerial;
  std::int32_t tackleTries;
  std::int32_t nextPokeTick;
  std::int32_t waitTick;
  std::int32_t historyStart;
  std::int32_t historyCount;
  struct Input {
    std::uint16_t bits;
    std::uint16_t pad;
    std::int32_t tick;
  } history[SHIELD_HISTORY];
};
static_assert(sizeof(ShieldState) <= PLAYER_SCRATCH_BYTES, "the shield state must fit the task scratch");

// The record of task 48.
struct JostleTestState {
  std::uint8_t role;
  std::uint8_t passPending;
  std::uint8_t passLeavesBoth;
  std::uint8_t pad;
  std::int32_t partner;
  float balance;
  std::uint32_t trapEntry;    // "SHIELD_TRAP" or a SHIELD_PASS clip
  std::uint32_t partnerClip;  // the partner's linked reaction clip
  std::int32_t trapStartTick;
  std::int32_t touchTick;
  std::int32_t endTick;
  std::int32_t ballSerial;
  float passTarget[3];
  std::int32_t passTicks;
  std::int32_t passValue;  // the next receiver
  std::int32_t stateTick;  // when the state was entered
};
static_assert(sizeof(JostleTestState) <= PLAYER_SCRATCH_BYTES, "the jostle-test state must fit the task scratch");

ShieldState* SHIELD_state(PlayerRecord* player);
JostleTestState* SHIELD_testState(PlayerRecord* player);

// Task 47: into the shield in a role (the task runs once); true when he is in it.
bool SHIELD_startShield(PlayerRecord* player, std::int32_t markerRole);
void SHIELD_shieldTask(PlayerRecord* player);
void SHIELD_shieldCarrier(PlayerRecord* player);
void SHIELD_shieldMarker(PlayerRecord* player);
// A poke of the marker at the ball (only marker state 2 against carrier state 5).
void SHIELD_tryTackle(PlayerRecord* marker);
// A right-stick flick of a human carrier.
void SHIELD_onRightStick(PlayerRecord* player, float rightStickHeading);
// Target and speed of the carrier's steering around the ball.
void SHIELD_computeMove(PlayerRecord* player, float target[3], float* speed);
// Plays a shield clip (branch: the branch record's blend, or null); false when
// it was refused (the ball too far from the clip's contact).
bool SHIELD_playMove(PlayerRecord* player, const Animation::Sequence* clip, const Animation::TransitionRecord* branch);
// The gesture pattern of the clip against the player's input history; the
// start tick of the match (-1 when none).
bool SHIELD_matchGesture(PlayerRecord* player, const Animation::Sequence* clip, std::int32_t* startTick);
void SHIELD_placeCarrier(PlayerRecord* carrier, PlayerRecord* marker);
void SHIELD_placeMarker(PlayerRecord* marker, PlayerRecord* carrier);
// The wanted heading pushed out of the cone about the heading to the ball.
float SHIELD_orbitAngle(float A, float B, float t, float D, float H0);

// Task 48.
bool SHIELD_canStartJostleTest(const PlayerRecord* player);
void SHIELD_startJostleTest(PlayerRecord* player, PlayerRecord* marker = nullptr);
void SHIELD_jostleTestTask(PlayerRecord* player);
void SHIELD_exitJostleTest(PlayerRecord* player);
void SHIELD_leaveClip(PlayerRecord* player);
void SHIELD_endJostleTest(PlayerRecord* player);
bool SHIELD_isJostleTestOver(PlayerRecord* player, PlayerRecord* partner);
void SHIELD_updateBalance(PlayerRecord* player, PlayerRecord* partner);
PlayerRecord* SHIELD_findJostleTester(int side);

// Passes and traps handed over by the receiving code.
void SHIELD_passFromShield(PlayerRecord* player, const float target[3], std::int32_t ticks, PlayerRecord* next);
void SHIELD_passFromJostleTest(PlayerRecord* player, const float target[3], std::int32_t ticks, PlayerRecord* next);
bool SHIELD_prepareTrap(PlayerRecord* player, Animation::ContactRecord* contact);
void SHIELD_startTrap(PlayerRecord* player, const float target[3], std::int32_t ticks);
