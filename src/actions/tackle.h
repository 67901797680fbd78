// Challenges: who may challenge and when, the slide and the strip with their
// cool-downs, the tables of paired challenge clips, the judgement of a
// jostle's class, the skill tables that make a tackler clean or clumsy, the
// tackled player's reaction, and the announcements of a challenge (events,
// statistics, the foul report). Also the challenge tasks that play a
// challenge out (30 slide and strip, 43 paired clips, 44 standing sweep, 45
// wait for the meeting), the jostle opportunity test and the block.
#pragma once

#include <cstdint>

#include "match/foulreport.h"
#include "match/records.h"

namespace Animation {
class Sequence;
class SequenceBankEntry;
}  // namespace Animation

constexpr std::int32_t TASK_SLIDE_TACKLE = 30;
constexpr std::int32_t TASK_CLIP_CHALLENGE = 43;
constexpr std::int32_t TASK_SWEEP_TACKLE = 44;
constexpr std::int32_t TASK_TACKLE_WAIT = 45;
constexpr std::int32_t TASK_SHIELDING = 47;

constexpr std::int32_t CHALLENGE_TACKLE = 1;
constexpr std::int32_t CHALLENGE_STRIP = 4;

// Events of a challenge. 24, 106, 107, 108, 110 and 114 carry a FoulReport
// as their payload block: offender = the tackler, victim = the target,
// intent = the style (106/107/114), code = the outcome code (108), foulType =
// 0 and announced = the result (110: 5 played through, 6 the tackler touched
// the ball or prevailed, 1 missed).
constexpr int EVENT_CHALLENGE_FOUL_CODE = 24;
constexpr int EVENT_FOUL = 53;
constexpr int EVENT_CHALLENGE_BALL_TOUCH = 79;
constexpr int EVENT_CHALLENGE_DONE = 104;
constexpr int EVENT_CHALLENGE_START = 106;
constexpr int EVENT_CHALLENGE_STYLE = 107;
constexpr int EVENT_CHALLENGE_OUTCOME = 108;
constexpr int EVENT_CHALLENGE_RESULT = 110;
constexpr int EVENT_SLIDE_TACKLE = 114;

constexpr std::int32_t CHALLENGE_RESULT_MISSED = 1;
constexpr std::int32_t CHALLENGE_RESULT_PLAYED = 5;
constexpr std::int32_t CHALLENGE_RESULT_WON = 6;

// Event 79 of a challenge that ends with the ball in the player's hands.
struct ChallengeBallTouchEvent {
  PlayerRecord* player = nullptr;
  std::int32_t kind = 8;
  std::int32_t one = 1;
  std::uint8_t byte0 = 0;
  std::int32_t zero = 0;
  float groundSpeed = 0.0f;
  float position[3] = {0.0f, 0.0f, 0.0f};
};

// --- Start, cool-downs and the tables ----------------------------------------------------

bool TACKLE_canChallenge(const PlayerRecord* player);
// Kind 1 a slide, 4 a keeper strip; true when task 30 started.
bool TACKLE_startChallenge(PlayerRecord* player, std::int32_t kind);
PlayerRecord* TACKLE_getOpposingOwner(const PlayerRecord* player);
// The cool-down of a CPU side's slide by its AI level.
std::int32_t TACKLE_slideCooldown(std::int32_t aiLevel);

constexpr int CHALLENGE_SECTORS = 10;
constexpr int CHALLENGE_BANDS = 3;
constexpr int CHALLENGE_ENTRIES = CHALLENGE_SECTORS * CHALLENGE_BANDS;
constexpr int CHALLENGE_MODES = 3;
constexpr float CHALLENGE_TABLE_REACH = 208.0f;

void TACKLE_buildChallengeTables();
// Files the clip; the entry index, -1 when it has no partner.
int TACKLE_registerChallengeClip(const Animation::Sequence* clip);
// The table entry of a mode (none outside 0-2 and 0-29).
const Animation::Sequence* TACKLE_getChallengeTableEntry(int mode, int entry);
// Sector (0-9) and band (0-2) of a wrapped relative heading and a distance.
void TACKLE_classifyApproach(float relativeHeading, float distance, int* sector, int* band);
void TACKLE_pickChallengeClip(const PlayerRecord* challenger, const PlayerRecord* target,
                              const Animation::Sequence** clip, const Animation::Sequence** partner, int mode);
bool TACKLE_isFacingTarget(const PlayerRecord* challenger, const PlayerRecord* target);
// 0-3: the class of the challenge the challenger could make.
std::int32_t TACKLE_judgeJostle(const PlayerRecord* challenger, const PlayerRecord* target, int mode);
bool TACKLE_canReachWithSweep(const PlayerRecord* player);

// --- Skill tables and reactions ----------------------------------------------------------

float TACKLE_rollTouchPenalty(const PlayerRecord* player);
bool TACKLE_rollFoul(const PlayerRecord* player, bool fromBehind);
bool TACKLE_rollCpuLunge(const PlayerRecord* player, std::int32_t* flag);
// The injury of the contact being resolved (kind 0-2, type, severity), read
// by the reaction choice.
struct ChallengeInjury {
  std::int32_t kind = 0;
  std::int32_t type = 0;
  std::int32_t severity = 0;
};
// The reaction of a slide's or strip's target: code 1 stumble, 2 fall, 3 injury.
std::int32_t TACKLE_chooseReaction(const Animation::Sequence** clip, const PlayerRecord* tackler,
                                   const PlayerRecord* tackled, bool ballWon, const ChallengeInjury& injury);
// The fall of a standing tackle's target: 2 for a foul, else 1.
std::int32_t TACKLE_chooseTackledFall(const Animation::Sequence** clip, const PlayerRecord* tackler,
                                      const PlayerRecord* tackled, bool foul);
// The heading of the hit (the tackler's hips seen from the tackled player,
// relative to his facing).
float TACKLE_hitAngle(const PlayerRecord* tackler, const PlayerRecord* tackled);

// --- Announcements ---------------------------------------------------------------------

void TACKLE_announceChallenge(PlayerRecord* tackler, PlayerRecord* target, std::int32_t style);
void TACKLE_announceOutcome(PlayerRecord* tackler, PlayerRecord* target, std::int32_t result, std::int32_t code);
void TACKLE_announceMissed(PlayerRecord* tackler, PlayerRecord* target);
void TACKLE_announceBallTouch(PlayerRecord* player);
void TACKLE_reportFoul(PlayerRecord* tackler, PlayerRecord* tackled, const Animation::Sequence* clip,
                       std::int32_t intent, std::int32_t injuryKind, std::int32_t injurySeverity,
                       std::int32_t injuryType, std::int32_t code);
// The report of the foul pair of a paired challenge (no intent, no injury, no
// code): its tackler is already in his reaction hold when it goes out, so the
// census is told that the foul is the pair's.
void TACKLE_reportPairedFoul(PlayerRecord* tackler, PlayerRecord* tackled, const Animation::Sequence* clip);
bool TACKLE_isSlideTackling(const PlayerRecord* player);

// --- The challenge tasks ------------------------------------------------------------------

void TACKLE_slideTackleTask(PlayerRecord* player);
void TACKLE_clipChallengeTask(PlayerRecord* player);
void TACKLE_sweepTackleTask(PlayerRecord* player);
void TACKLE_waitTask(PlayerRecord* player);

// The slide clip by the approach: 0, 90 or 180 clip name and the mirror sign.
const char* TACKLE_chooseSlideClip(const PlayerRecord* player, bool strip, float* sign);
void TACKLE_startStandingTackle(PlayerRecord* player);
bool TACKLE_startTableChallenge(PlayerRecord* challenger, PlayerRecord* target, const Animation::Sequence* clip,
                                const Animation::Sequence* partner, std::int32_t kind);
void TACKLE_startClipChallenge(PlayerRecord* player, PlayerRecord* target, const Animation::Sequence* clip,
                               const Animation::Sequence* partner);
void TACKLE_startWait(PlayerRecord* player, PlayerRecord* target, std::int32_t meetingTick);

// --- Jostles and blocks -----------------------------------------------------------------

bool TACKLE_canJostle(const PlayerRecord* defender, const PlayerRecord* owner);
// The test on its measures: the approximate distance, where the defender
// stands relative to the owner's line to the ball, the two facing differences
// of the side test, and whether the owner's stand sequence has properties 4, 5.
bool TACKLE_jostleOpportunity(float distance, float relative, float facingDiff, float sideDiff, bool has4,
                               bool has5);
bool TACKLE_tryBlock(PlayerRecord* defender);
// The block clip's name for a defender at the point with the facing, the kick
// line starting at kickFrom along kickHeading; none when he cannot block.
const char* TACKLE_chooseBlockClip(const float at[3], float facing, const float ball[3], const float kickFrom[3],
                                   float kickHeading, std::int32_t kickKind);
// The world position of a numbered body point of the player's actor.
void PLAYER_getBodyPointPosition(const PlayerRecord* player, int point, float out[3]);
