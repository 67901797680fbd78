// The actor layer's look-up tables, built once from the global bank at
// animation set-up: the dribble's touch and trap tables and its three named
// clips, the actor's start/turn clip table and its idle table.
//
// Every table holds every qualifying entry of the bank (each is sized from a
// count of the bank's entries), so a bank that offers more clips than the
// usual 40 start/turn clips, 64 touches or 160 traps is read whole.
#pragma once

#include <cstdint>

#include "anim/seq_bank.h"

namespace Animation {

// Prepares the bank's locomotion (actor_movegroup.h) and builds every table;
// false with a message (ActorTablesError) when memory cannot be had. Tables of
// an earlier set-up are freed first.
bool BuildActorTables(SequenceBank* bank);
void FreeActorTables();
const char* ActorTablesError();

// --- Keys ------------------------------------------------------------------------------------

struct KeyedClip {
  std::uint32_t key;
  const Sequence* clip;
};

// The dribble's speed class: 3 while jostling; else 2 from 6 up, 1 above 3, else 0.
int DribbleSpeedClass(float speed, bool jostling = false);
// The start/turn clips' speed class: 3 from 6 up, 2 above 3, 1 above 0.04, else 0.
int StartTurnSpeedClass(float speed);

// Touch key: bit 7 knock-on, bits 4-6 speed class, bits 1-3 octant of the angle,
// bit 0 the phase window.
std::uint32_t TouchKey(bool knockOn, int speedClass, float angle, float phase);
// Trap key: (flags & 0x3FF) << 5, bit 4 speed >= 3, bits 1-3 octant of the
// angle, bit 0 speed >= 3 and the phase window.
std::uint32_t TrapKey(std::uint32_t flags, float speed, float angle, float phase);
// Start/turn key: bits 0-2 octant of the turn, bit 3 the phase window, bits
// 4-5 the speed class, bits 6-8 octant of the body's offset from the motion,
// bits 9-11 octant of the facing's offset from the target.
std::uint32_t StartTurnKey(float turn, float phase, float speed, float bodyOffset, float facingOffset);

// --- Dribble tables --------------------------------------------------------------------------

// The touch table's clip for the key of these values (the speed class is 1 for a knock-on).
const Sequence* FindTouchClip(bool knockOn, int speedClass, float angle, float phase);
const Sequence* FindTrapClip(std::uint32_t flags, float speed, float angle, float phase);
// The trap-table entries of the key (phase bit ignored), preferring one whose
// flag bit 10 equals mirrorFlag and whose side matches.
const Sequence* FindTrapClipBySide(std::uint32_t flags, float speed, float angle, bool mirrorFlag, float side);
// The side of a trap sequence from its flag bits 10 to 13.
float TrapClipSide(const Sequence* clip);

struct DribbleClips {
  const Sequence* slowToStand;  // "SLOW_DRIBBLE_TO_STAND"
  const Sequence* chestTrap;    // "S_TRAP_FOOT_FROM_CHEST_0"
  const Sequence* groundTrap;   // "S_TRAP_FOOT_FROM_GROUND_0"
};
const DribbleClips& GetDribbleClips();

const KeyedClip* TouchTable(int* count);
const KeyedClip* TrapTable(int* count);

// --- Actor tables ----------------------------------------------------------------------------

const KeyedClip* StartTurnTable(int* count);
// The first start/turn entry whose key equals the key, or null.
const Sequence* FindStartTurnClip(std::uint32_t key);

struct IdleEntry {
  bool restricted;         // bit 0 of the flags: eligible only with bit 0 of the mask
  std::uint32_t flagBits;  // the other flags: must share a bit with the mask
  std::int32_t weight;     // property 38
  const Sequence* clip;
};
const IdleEntry* IdleTable(int* count);

// The move-group transition attached to a transition record, or null.
const MoveGroupInstanceData* MoveGroupTransitionOf(const TransitionRecord* record);
// An entry's own move-group transition, or null.
const MoveGroupInstanceData* OwnMoveGroupTransition(const SequenceBankEntry* entry);

// Property 27, the contact record: contact tick, direction from the clip's
// start to the ball (turns, relative to the start heading), distance, height.
struct ContactRecord {
  float time;
  float angle;
  float distance;
  float height;
};
bool ReadContact(const Sequence* sequence, ContactRecord* out);
// Property 21's angle (turns), 0 when absent.
float DirectionAngle(const Sequence* sequence, bool* present = nullptr);

}  // namespace Animation
