/*
 * Gives the set-play tasks typed access to a player's scratch memory, and turns players and
 * sequences into small integers that can be stored there. A task keeps only the codes and resolves
 * them to pointers whenever it needs them, getting null for -1. Clip timing works the same way: a
 * packed word goes out with the clip, and the end callback unpacks it to set clipEnded in the
 * state of the right player.
 */
#include "teamai/setplay_state.h"

#include <cmath>
#include <new>

#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "platform/mathutil.h"
#include "teamai/setplay_manager.h"

SetPlayState& SETPLAY_state(PlayerRecord* player) {
  return *std::launder(reinterpret_cast<SetPlayState*>(player->taskScratch));
}
const SetPlayState& SETPLAY_state(const PlayerRecord* player) {
  return *std::launder(reinterpret_cast<const SetPlayState*>(player->taskScratch));
}

std::vector<PlayerRecord*> SETPLAY_playersInPlay() {
  std::vector<PlayerRecord*> out;
  for (TeamRecord& t : g_teams)
    for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
      if (t.players[i]) out.push_back(t.players[i]);
  return out;
}

std::int32_t SETPLAY_playerCode(const PlayerRecord* player) {
  if (!player || !player->team) return -1;
  // Side 1, slot 3 gives 1 x 11 + 3 = 14; SETPLAY_playerByCode gets side 1 back from 14 / 11 and
  // slot 3 from the remainder.
  return player->team->side * TEAM_PLAYERS + player->teamSlot;
}

PlayerRecord* SETPLAY_playerByCode(std::int32_t code) {
  if (code < 0 || code >= MATCH_PLAYERS) return nullptr;
  TeamRecord& t = g_teams[code / TEAM_PLAYERS];
  const int slot = code % TEAM_PLAYERS;
  return slot < t.playerCount ? t.players[slot] : nullptr;
}

std::int32_t SETPLAY_sequenceCode(const Animation::Sequence* sequence) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  // A code only has meaning within the global bank, so a sequence of another bank gets -1 instead
  // of an index that would resolve to a different clip.
  if (!sequence || !bank || sequence->bank != bank) return -1;
  return static_cast<std::int32_t>(sequence->handle & 0xFFFF);
}

const Animation::Sequence* SETPLAY_sequenceByCode(std::int32_t code) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  if (!bank || code < 0) return nullptr;
  return bank->GetSequence(static_cast<std::uint32_t>(code));
}

const Animation::Sequence* SETPLAY_findSequence(const char* name) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  Animation::SequenceBankEntry* e = bank && name ? bank->FindByName(name) : nullptr;
  return e && e->GetType() == Animation::kEntrySequence ? static_cast<const Animation::Sequence*>(e) : nullptr;
}

float SETPLAY_endTime(const Animation::Sequence* sequence) { return sequence ? sequence->GetEndTime() : 0.0f; }

std::int32_t SETPLAY_contactTime(const Animation::Sequence* sequence) {
  const Animation::SequenceProperty* p = sequence ? sequence->FindProperty(27) : nullptr;
  return p ? p->time : 0;
}

bool SETPLAY_contactPlace(const Animation::Sequence* sequence, float* angle, float* distance, float* height) {
  const Animation::SequenceProperty* p = sequence ? sequence->FindProperty(27) : nullptr;
  if (!p) return false;
  if (angle) *angle = p->F32At(4);
  if (distance) *distance = static_cast<float>(p->U16At(8));
  if (height) *height = static_cast<float>(p->U16At(10));
  return true;
}

bool SETPLAY_kickDirection(const Animation::Sequence* sequence, float* angle) {
  const Animation::SequenceProperty* p = sequence ? sequence->FindProperty(21) : nullptr;
  if (!p) return false;
  if (angle) *angle = p->F32At(4);
  return true;
}

void SETPLAY_moveAlong(const float from[3], float distance, float heading, float out[3]) {
  // Both coordinates are worked out before the first write, so out may be the same array as from.
  // Heading 0 runs along +z and 0.25 along +x.
  const float x = from[0] + distance * MATH_sinRev(heading), z = from[2] + distance * MATH_cosRev(heading);
  out[0] = x;
  out[1] = from[1];
  out[2] = z;
}

float SETPLAY_headingTo(const float from[3], const float to[3]) {
  return MATH_atan2Rev(to[0] - from[0], to[2] - from[2]);
}

const SetPieceRole* SETPLAY_stateRole(const PlayerRecord* player) {
  return player ? SETPLAY_roleByIndex(SETPLAY_state(player).role) : nullptr;
}

Animation::SequenceInstance* SETPLAY_onClipEnd(Animation::ActorAnimHandleList*, Animation::SequenceInstance*,
                                               Animation::RootSwitch*, std::uintptr_t data) {
  PlayerRecord* p = SETPLAY_playerByCode(static_cast<std::int32_t>(data & 0xFFFF));
  const std::int32_t task = static_cast<std::int32_t>(data >> 16);
  // The task check keeps a late callback from writing into scratch that by then belongs to another
  // task.
  if (p && p->taskId == task) SETPLAY_state(p).clipEnded = 1;
  return nullptr;
}

std::uintptr_t SETPLAY_clipData(const PlayerRecord* p) {
  // The task sits in the bits from 16 up and the player code below: task 52 with code 14 packs to
  // 52 x 65536 + 14 = 3407886.
  return static_cast<std::uintptr_t>(p->taskId) << 16 | static_cast<std::uintptr_t>(SETPLAY_playerCode(p));
}

void SETPLAY_setState(PlayerRecord* player, std::int32_t state) {
  player->taskState = state;
  SETPLAY_state(player).stateTimer = 0;
}
