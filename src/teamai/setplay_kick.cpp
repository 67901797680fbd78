/*
 * Works out where a kicker starts, which way he faces and when the players around him begin, so
 * that all of it meets at the ball. SETPLAY_setupKickRunUp picks the sequence and reckons back
 * from the ball point to the start of the run-up. A lay-off taker must have his spot, heading and
 * sequence by then, because the ball point is taken from them. Results pass between the functions
 * through each player's SetPlayState.
 */
#include "teamai/setplay_kick.h"

#include <algorithm>
#include <cmath>

#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/mathutil.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_state.h"

namespace {

float wrap(float a) { return Animation::WrapAngle(a); }

// True as well when there is no current set play.
bool notDirect() {
  const SetPlay* play = SETPLAY_currentSetPlay();
  return !play || play->kind != SETPLAY_KIND_DIRECT;
}

std::int32_t footOf(const PlayerRecord* player) {
  if (!player || !player->team) return 0;
  return MATCHROSTER_getSlotFlagB(player->team->side, player->playerId) != 0 ? 1 : 0;
}

bool attacking(const PlayerRecord* p) { return p->team && p->team->side == g_matchState.phaseSide; }

}  // namespace

// Looks among the sequence's linked entries for those whose property 44 fits the foot. One of
// another variant is kept as a fallback, the last one found winning, and a full match ends the
// search. With no entry for the foot the given sequence comes back unchanged.
const Animation::Sequence* SETPLAY_chooseKickSequence(const Animation::Sequence* sequence, std::int32_t foot,
                                                      std::int32_t variant) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  if (!sequence || !bank || sequence->bank != bank) return sequence;
  const Animation::Sequence* result = nullptr;
  const std::uint32_t n = bank->GetLinkCount(sequence);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Animation::Sequence* s = bank->GetSequence(bank->GetLinkedEntry(sequence, i));
    const Animation::SequenceProperty* p44 = s ? s->FindProperty(44) : nullptr;
    if (!p44) continue;
    const std::int32_t f = p44->S32At(4) == 1 ? 1 : 0;
    if (f != foot) continue;
    const Animation::SequenceProperty* p43 = s->FindProperty(43);
    result = s;
    if ((p43 ? p43->S32At(4) : 0) == variant) break;  // a full match: no later entry
  }
  return result ? result : sequence;
}

// The first attacker on the lay-off task whose sequence yields a target decides; otherwise the
// ball is struck at the restart spot.
void SETPLAY_getKickBallPoint(float out[3]) {
  for (PlayerRecord* p : SETPLAY_playersInPlay()) {
    if (!attacking(p) || p->taskId != SETPLAY_TASK_LAY_OFF) continue;
    std::int32_t flight = 0;
    if (SETPLAY_getLayOffTarget(p, out, &flight)) return;
  }
  out[0] = g_ball.restartSpot[0];
  out[1] = g_ball.restartSpot[1];
  out[2] = g_ball.restartSpot[2];
}

bool SETPLAY_getLayOffTarget(const PlayerRecord* player, float out[3], std::int32_t* flight) {
  if (flight) *flight = 0;
  if (!player) return false;
  const SetPlayState& s = SETPLAY_state(player);
  const Animation::Sequence* seq = SETPLAY_sequenceByCode(s.roleSequence);
  const Animation::SequenceProperty* p28 = seq ? seq->FindProperty(28) : nullptr;
  const SetPieceRole* role = SETPLAY_stateRole(player);
  if (!p28) return false;
  const float angle = p28->F32At(12);
  const bool mirrored = role && role->mirrored;
  // A mirrored role turns the other way: heading 0.25 and angle 0.1 give 0.35, or 0.15 when
  // mirrored.
  SETPLAY_moveAlong(s.spot, static_cast<float>(p28->U16At(16)), wrap(mirrored ? s.heading - angle : s.heading + angle),
                    out);
  if (flight) *flight = p28->S32At(8) - p28->time;
  return true;
}

// The negative distance backs the player off from the ball along the contact angle. His
// roleSequence and heading must be set before; without a contact place his spot stays as it was.
void SETPLAY_placeAtKickStart(PlayerRecord* player, const float ball[3]) {
  if (!player) return;
  SetPlayState& s = SETPLAY_state(player);
  float angle = 0.0f, distance = 0.0f;
  if (!SETPLAY_contactPlace(SETPLAY_sequenceByCode(s.roleSequence), &angle, &distance, nullptr)) return;
  const SetPieceRole* role = SETPLAY_stateRole(player);
  const bool mirrored = role && role->mirrored;
  SETPLAY_moveAlong(ball, -distance, wrap(mirrored ? s.heading - angle : s.heading + angle), s.spot);
}

const Animation::Sequence* SETPLAY_setupKickRunUp(PlayerRecord* player, std::int32_t variant, const float target[3]) {
  if (!player || !target) return nullptr;
  SetPlayState& s = SETPLAY_state(player);
  const SetPieceRole* role = SETPLAY_stateRole(player);
  const bool mirrored = role && role->mirrored;
  const Animation::Sequence* S = role && role->element ? role->element->sequence : nullptr;
  std::int32_t f = footOf(player);
  // Mirroring a sequence swaps its feet, so the search asks for the opposite foot to end up with
  // the player's own. Direct kicks take no mirroring here: no swap, and u stays 1 below.
  if (notDirect() && mirrored) f = 1 - f;
  const Animation::Sequence* K = SETPLAY_chooseKickSequence(S, f, variant);
  float B[3];
  SETPLAY_getKickBallPoint(B);
  const float u = mirrored && notDirect() ? -1.0f : 1.0f;
  const float h0 = SETPLAY_headingTo(B, target);
  float c = 0.0f;
  // The kick leaves at an angle c to the heading, so the heading is turned back by it: a target at
  // 0.30 with c = 0.05 gives 0.25, or 0.35 with u = -1.
  const float heading = SETPLAY_kickDirection(K, &c) ? wrap(h0 - u * c) : h0;
  float angle = 0.0f, distance = 0.0f;
  SETPLAY_contactPlace(K, &angle, &distance, nullptr);
  SETPLAY_moveAlong(B, -distance, wrap(heading + u * angle), s.spot);
  s.heading = heading;
  s.roleSequence = SETPLAY_sequenceCode(K);
  return K;
}

// The rate is written only when the delay would be negative, so the caller's value stands
// otherwise. With a total of 60, c = 40 gives a delay of 20, while c = 90 gives a delay of 0 and a
// rate of 1.5.
void SETPLAY_timeToArrival(float c, std::int32_t ticksToKick, std::int32_t flight, std::int32_t* delay, float* rate) {
  const std::int32_t total = ticksToKick + flight;
  const std::int32_t d = static_cast<std::int32_t>(static_cast<float>(total) - c);
  *delay = d;
  if (d < 0) {
    *delay = 0;
    *rate = total > 0 ? c / static_cast<float>(total) : 1.0f;
  }
}

// Advances each role player by one task state, so it must run once per kick.
void SETPLAY_timeRoleAnimations(std::int32_t ticksToKick, std::int32_t flight) {
  for (PlayerRecord* p : SETPLAY_playersInPlay()) {
    if (p->taskId != SETPLAY_TASK_ROLE_PLAYER) continue;
    SetPlayState& s = SETPLAY_state(p);
    SETPLAY_timeToArrival(SETPLAY_endTime(SETPLAY_sequenceByCode(s.roleSequence)), ticksToKick, flight, &s.startDelay,
                          &s.rate);
    s.kickTick = g_clock.frameCounter + ticksToKick;
    s.flight = flight;
    SETPLAY_setState(p, p->taskState + 1);
  }
}

void SETPLAY_timeLayOffTaker(std::int32_t ticksToKick) {
  for (PlayerRecord* p : SETPLAY_playersInPlay()) {
    if (!attacking(p) || p->taskId != SETPLAY_TASK_LAY_OFF) continue;
    SetPlayState& s = SETPLAY_state(p);
    const Animation::Sequence* seq = SETPLAY_sequenceByCode(s.roleSequence);
    const Animation::SequenceProperty* p28 = seq ? seq->FindProperty(28) : nullptr;
    if (!p28) continue;
    // Puts the sequence's tick from offset 8 on the kick: 30 against 50 ticks to go gives a delay
    // of 20.
    s.startDelay = ticksToKick - p28->S32At(8);
    SETPLAY_setState(p, p->taskState + 1);
    return;
  }
}

void SETPLAY_stampKickTick(std::int32_t tick) {
  for (PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->taskId >= SETPLAY_TASK_SHOOTER && p->taskId <= SETPLAY_TASK_ROLE_PLAYER) SETPLAY_state(p).kickTick = tick;
}

bool SETPLAY_isKickTakerWaiting(const PlayerRecord* player) {
  return player && player->taskId == SETPLAY_TASK_KICK_TAKER && player->taskState == 2;
}

const Animation::Sequence* SETPLAY_getFinishMoveGroup(std::int32_t kind) {
  static constexpr const char* kFinishes[3] = {"SP_B_JUMP_HEADER_FINISH", "SP_B_MID_HEADER_FINISH", "SP_B_LOW_FINISH"};
  return kind >= 0 && kind < 3 ? SETPLAY_findSequence(kFinishes[kind]) : nullptr;
}

// The defender flag must be set before this call, as it picks the tables and the number of random
// draws, one or two. R is 1 when the first roll misses: with p1 = 0.75, rolls 0-74 give 0 and
// 75-99 give 1. A defender of level 2 who misses gets feint 2 and aim 7.
void SETPLAY_rollSetPieceSkills(PlayerRecord* player, float p1, float p2) {
  if (!player) return;
  SetPlayState& s = SETPLAY_state(player);
  const std::int32_t R = static_cast<std::int32_t>(MATH_simRandom() % 100) >= static_cast<std::int32_t>(100.0f * p1);
  s.rollResult = R;
  if (s.defender) {
    const std::int32_t level = PLAYER_getAttributeLevel(player, 8);
    static constexpr std::int32_t kFeint[4][2] = {{0, 0}, {2, 0}, {1, 2}, {3, 2}};
    static constexpr std::int32_t kAim[4][2] = {{4, 7}, {6, 7}, {6, 7}, {6, 5}};
    const int l = level < 0 ? 0 : level > 3 ? 3 : level;
    s.feintCode = kFeint[l][R];
    s.aimMode = kAim[l][R];
  } else {
    const int l9 = std::max(0, std::min(3, static_cast<int>(PLAYER_getAttributeLevel(player, 9))));
    static constexpr std::int32_t kFeint[4][2] = {{2, 3}, {2, 3}, {1, 0}, {1, 2}};
    s.feintCode = kFeint[l9][R];
    // S runs the other way from R: 1 is the roll that succeeds.
    const std::int32_t S =
        static_cast<std::int32_t>(MATH_simRandom() % 100) < static_cast<std::int32_t>(100.0f * p2) ? 1 : 0;
    const int l13 = std::max(0, std::min(3, static_cast<int>(PLAYER_getAttributeLevel(player, 13))));
    static constexpr std::int32_t kAim[4][2] = {{1, 0}, {1, 2}, {0, 3}, {2, 3}};
    s.aimMode = kAim[l13][S];
  }
  s.p1 = p1;
  s.p2 = p2;
}
