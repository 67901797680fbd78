/*
 * Drives two player tasks as small state machines over taskState, with their data kept in the
 * player's task scratch. The main task draws a random wait, lets the match situation set a
 * category and flag bits, turns these into a clip of the global sequence bank, plays it and ends
 * after a time limit. Each step copies the scratch out, changes the copy and stores it back, so a
 * later step sees a change only after REACTION_setScratch. The choice must come before the clip
 * search, which drops wanted flags until something matches. The plain task only waits and lets the
 * actor's state flag clear.
 */
#include "actions/reactions.h"

#include <cmath>
#include <cstring>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/services.h"
#include "match/stats.h"
#include "platform/mathutil.h"

namespace {

constexpr std::int32_t kNoCategory = -1;
constexpr std::int32_t kLimit = 100;
constexpr std::int32_t kBaseWait = 7;
constexpr std::uint32_t kWaitSpread = 45;
constexpr std::uint32_t kPlainWaitSpread = 75;
constexpr float kThrowInReach = 400.0f;
constexpr float kNearScorerSquared = 640000.0f;  // 800 units
constexpr float kGoalAreaHalfWidth = 480.0f;
constexpr float kGoalAreaDepth = 288.0f;
constexpr std::uint32_t kDirectionNibble = 0xf;
constexpr std::uint32_t kInGoalArea = 0x4000000;
// Order matters: the search gives up the earliest overlapping mask first, so the goal-area bit is
// the last to go.
constexpr std::uint32_t kFallbackMasks[] = {0x1c0c00, 0x20e800, 0x20000, 0xf, 0xf0, 0x4000000};
constexpr float kTwoPi = 6.28318530717958647692f;

int sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }
bool isKeeper(const PlayerRecord* p) { return p && p->role == 0; }

// Brings a turn into [-0.5, 0.5): 0.75 becomes -0.25. fmod keeps the sign of its input, so a
// negative remainder is lifted by one before the half is taken off again.
float wrapTurn(float h) {
  float r = std::fmod(h + 0.5f, 1.0f);
  if (r < 0.0f) r += 1.0f;
  return r - 0.5f;
}

float squaredDistance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return dx * dx + dz * dz;
}

// Falls back to the origin without a referee, so callers can copy three floats unchecked.
const float* refereePosition() {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  return g_rules.referee ? g_rules.referee->BodyPosition() : kOrigin;
}

// Leaves wait alone: the random wait drawn at the task's start stands unless the caller sets it to
// 0 for an immediate reaction.
void ask(ReactionScratch& s, std::uint32_t flags, bool announce) {
  s.category = REACTION_CATEGORY;
  s.flags = flags;
  s.announce = announce ? 1 : 0;
}

// Players other than the scorer split by side and distance. The side that profits reacts at once,
// near or far; the other side reacts only within 800 units and keeps its random wait. The scorer
// gets an announced reaction, immediate for an own goal.
void chooseAtGoal(PlayerRecord* p, ReactionScratch& s) {
  PlayerRecord* scorer = g_matchState.scorer;
  if (!scorer) return;
  const int scorerSide = sideOf(scorer);
  const bool ownGoal = scorer == g_matchState.ownGoalPlayer;
  // An own goal counts for the other side: a scorer of side 0 makes side 1 profit.
  const int profiting = ownGoal ? 1 - scorerSide : scorerSide;
  const float* at = PLAYER_getPosition(p);
  const bool near = squaredDistance(at, PLAYER_getPosition(scorer)) < kNearScorerSquared;
  if (p != scorer) {
    if (sideOf(p) == profiting) {
      ask(s, near ? 0x200u : 0x800000u, false);
      s.wait = 0;
    } else if (near) {
      ask(s, 0x1000000u, false);
    }
    return;
  }
  if (ownGoal) {
    ask(s, 0x201000u, true);
    s.wait = 0;
    return;
  }
  std::uint32_t flags = 0x40200u;
  if (p->statistics && p->statistics->goals >= 2) {
    static constexpr std::uint32_t kCelebrations[] = {0x40200u, 0x80200u, 0x100200u};
    flags = kCelebrations[MATH_simRandom() % 3u];
  }
  const float hl = g_pitch.halfLength;
  const float x = std::fabs(at[0]), z = std::fabs(at[2]);
  // Absolute values make the test cover both ends. With a half length of 2000, z from 1712 up to
  // but not including 2000 passes.
  if (x < kGoalAreaHalfWidth && z >= hl - kGoalAreaDepth && z < hl) flags |= kInGoalArea;
  ask(s, flags, true);
}

bool isManOfTheMatch(const PlayerRecord* p) {
  int side = -1, slot = -1;
  if (!MATCH_presentation().manOfTheMatch(&side, &slot)) return false;
  return side == sideOf(p) && p->statistics && STATS_getEntry(side, slot) == p->statistics;
}

// The direction bits of the heading from the player to the target.
std::uint32_t directionBits(const PlayerRecord* p, const float* target) {
  const float* at = PLAYER_getPosition(p);
  const float h = wrapTurn(std::atan2(target[0] - at[0], target[2] - at[2]) / kTwoPi);
  if (h < -0.375f) return 4;
  if (h < -0.125f) return 1;
  if (h <= 0.125f) return 0;
  if (h <= 0.375f) return 2;
  return 8;
}

}  // namespace

ReactionScratch REACTION_scratch(const PlayerRecord* player) {
  ReactionScratch s{};
  static_assert(sizeof s <= sizeof player->taskScratch);
  std::memcpy(&s, player->taskScratch, sizeof s);
  return s;
}

const Animation::Sequence* REACTION_clipOf(const ReactionScratch& s) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  // The stored clip is the entry index plus one, so 0 means none and must not reach the bank.
  const Animation::SequenceBankEntry* e = bank && s.clip > 0 ? bank->Entry(static_cast<std::uint32_t>(s.clip - 1)) : nullptr;
  return e && e->GetType() == Animation::kEntrySequence ? static_cast<const Animation::Sequence*>(e) : nullptr;
}

void REACTION_setScratch(PlayerRecord* player, const ReactionScratch& s) {
  std::memcpy(player->taskScratch, &s, sizeof s);
}

// On false the player has already been given another task, so the caller must return without
// touching his task state or scratch.
bool REACTION_mayReact(PlayerRecord* p) {
  if (g_matchState.subPhase == PHASE_SHOOT_OUT_KICK) {
    if (p == g_matchState.previousShootOutTaker) return true;
    PLAYER_setTask(p, TASK_DEFAULT, false, false, 0, 0);
    return false;
  }
  if (isKeeper(p)) {
    const std::int32_t phase = g_matchState.phase;
    if (phase == PHASE_DEAD_BALL || phase == PHASE_OFFSIDE || phase == PHASE_GOAL_CELEBRATION) return true;
    PLAYER_setTask(p, TASK_KEEPER_DEFAULT, false, false, 0, 0);
    return false;
  }
  return true;
}

void REACTION_choose(PlayerRecord* p) {
  ReactionScratch s = REACTION_scratch(p);
  const MatchState& m = g_matchState;
  // Later tests override earlier ones: the sub-phase replaces the phase in a dead ball or
  // shoot-out, and the end of a period replaces both with the outcome.
  std::int32_t situation = m.phase;
  if (m.phase == PHASE_DEAD_BALL || (m.subPhase == PHASE_SHOOT_OUT_KICK && m.phase != PHASE_BEFORE_KICK_OFF))
    situation = m.subPhase;
  if ((g_clock.flags & CLOCK_PERIOD_END) != 0) situation = m.outcomePhase;
  switch (situation) {
    case PHASE_THROW_IN:
      if (squaredDistance(PLAYER_getPosition(p), g_ball.position) < kThrowInReach * kThrowInReach) {
        ask(s, 0x400000u, false);
        s.wait = 0;
      }
      break;
    case PHASE_GOAL_KICK:
      if (g_ball.lastKicker == p) ask(s, 0x201000u, true);
      break;
    case PHASE_SHOOT_OUT_KICK:
      if (isKeeper(p)) {
        if (p->actor && p->team) {
          // The keeper is sent to the middle of his goal line and asks for no reaction, so his
          // category stays as it was.
          const float z = p->team->direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength;
          const float at[3] = {0.0f, 0.0f, z};
          p->actor->SetMoveTarget(at, true);
        }
      } else {
        ask(s, p == m.scorer ? 0x40200u : 0x201000u, true);
        s.wait = 0;
      }
      break;
    case PHASE_FOUL:
      if (p == g_foulRecord.offender) {
        // The low nibble 0xf is a request to work out the direction later, which is why the
        // referee's position is stored with it.
        ask(s, 0x201000fu, false);
        std::memcpy(s.target, refereePosition(), sizeof s.target);
      }
      break;
    case PHASE_GOAL_CELEBRATION:
      chooseAtGoal(p, s);
      break;
    case PHASE_NO_WINNER:
    case PHASE_WON:
      if (isManOfTheMatch(p)) ask(s, sideOf(p) == m.resultSide ? 0xa00u : 0x1800u, true);
      break;
    default:
      break;
  }
  REACTION_setScratch(p, s);
}

void REACTION_chooseByRunning(PlayerRecord* p) {
  ReactionScratch s = REACTION_scratch(p);
  float v = 0.0f;
  if (p->actor) {
    v = p->actor->speed;
    // Moving more than a quarter turn away from his facing, as when backing off, counts as
    // standing still.
    if (std::fabs(wrapTurn(p->actor->GetMoveDirection() - p->actor->GetFacing())) > 0.25f) v = 0.0f;
  }
  s.category = REACTION_CATEGORY;
  // A speed of 7.5 gives 0x120. At 3 or below the category stays empty, and REACTION_pickClip then
  // returns without a search.
  if (v > 9.0f)
    s.flags = 0x110;
  else if (v > 6.0f)
    s.flags = 0x120;
  else if (v > 3.0f)
    s.flags = 0x140;
  else
    s.category = kNoCategory;
  REACTION_setScratch(p, s);
}

void REACTION_pickClip(PlayerRecord* p) {
  ReactionScratch s = REACTION_scratch(p);
  if (s.clip || s.category == kNoCategory) return;
  std::uint32_t flags = s.flags;
  // Must happen before the search, since 0xf taken literally would demand all four direction bits
  // in one clip.
  if ((flags & kDirectionNibble) == kDirectionNibble)
    flags = (flags & ~kDirectionNibble) | directionBits(p, s.target);
  const Animation::Sequence* clip = nullptr;
  for (;;) {
    clip = REACTION_findClip(s.category, flags);
    if (clip) break;
    bool dropped = false;
    // Each failed search clears one mask and tries again, so the loop ends at the latest when no
    // mask overlaps. For 0x4040200 the searches go 0x4040200, 0x4000200, 0x200, then stop.
    for (std::uint32_t mask : kFallbackMasks) {
      if ((flags & mask) == 0) continue;
      flags &= ~mask;
      dropped = true;
      break;
    }
    if (!dropped) break;
  }
  s.flags = flags;
  s.clip = clip ? static_cast<std::int32_t>((clip->handle & 0xFFFFu) + 1u) : 0;
  REACTION_setScratch(p, s);
}

const Animation::Sequence* REACTION_findClip(std::int32_t category, std::uint32_t flags) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  if (!bank) return nullptr;
  const Animation::SequenceBankEntry* kept = nullptr;
  std::uint32_t n = 0;
  for (Animation::SequenceBankEntry* e =
           bank->FindFirst(Animation::kEntrySequence, category, static_cast<std::int32_t>(flags), true);
       e; e = bank->FindNext()) {
    ++n;
    // Picks evenly without counting the matches first: the n-th replaces the kept one with a
    // chance of about 1 in n. The first is always taken; the second needs a draw below 32768.
    if ((MATH_simRandom() & 0xFFFFu) * n < 65536u) kept = e;
  }
  return static_cast<const Animation::Sequence*>(kept);
}

void REACTION_task(PlayerRecord* p) {
  if (!p) return;
  if (g_matchState.phase == PHASE_GOAL_KICK) {
    PLAYER_endTask(p);
    return;
  }
  Animation::KOVAActor* a = p->actor;
  if (p->taskState == 0) {
    if (!REACTION_mayReact(p)) return;
    MATCH_teamQueries().lowerArm(p);
    // Defaults go in before REACTION_choose, which changes only what the situation calls for. The
    // wait starts between 7 and 51 ticks.
    ReactionScratch s{};
    s.category = kNoCategory;
    s.limit = kLimit;
    s.wait = kBaseWait + static_cast<std::int32_t>(MATH_simRandom() % kWaitSpread);
    REACTION_setScratch(p, s);
    REACTION_choose(p);
    if (a) a->SetMoveTargetMode(true);
    p->taskFrame = 0;
    p->taskState = 1;
    return;
  }
  // Once play is running again, a reaction in any later state is dropped for the base task.
  if (g_matchState.phase == PHASE_IN_PLAY) {
    PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
    return;
  }
  ReactionScratch s = REACTION_scratch(p);
  switch (p->taskState) {
    case 1:
      // Both conditions must hold: the wait has run out and the actor's state flag is clear.
      if ((!a || !a->IsStateFlagSet()) && p->taskFrame >= s.wait) {
        p->taskFrame = 0;
        p->taskState = 2;
      }
      break;
    case 2:
      // An announced reaction already has its category, so the choice by running speed is left to
      // players for whom none was set.
      if (s.announce) {
        MATCHEVENT_broadcast(EVENT_REACTION_STARTS);
      } else if (s.category == kNoCategory) {
        REACTION_chooseByRunning(p);
      }
      REACTION_pickClip(p);
      // REACTION_pickClip stored its result in the player's scratch, so the local copy is stale
      // until read again.
      s = REACTION_scratch(p);
      if (const Animation::Sequence* clip = REACTION_clipOf(s); clip && a)
        a->PlayClip(clip, a->GetFacing(), 1.0f, 0.0f, 8.0f, false, nullptr, 0, 0);
      p->taskFrame = 0;
      p->taskState = 3;
      break;
    default:
      // taskFrame restarted at 0 with the clip, so a limit of 100 ends the task at tick 100, even
      // when no clip was found.
      if (s.limit == 0 ? (!a || a->GetStandSequence() != REACTION_clipOf(s)) : p->taskFrame >= s.limit)
        PLAYER_endTask(p);
      break;
  }
}

void REACTION_plainTask(PlayerRecord* p) {
  if (!p) return;
  switch (p->taskState) {
    case 0: {
      ReactionScratch s{};
      // Gives a wait of 0 to 74 ticks; the other scratch fields stay zero.
      s.wait = static_cast<std::int32_t>(MATH_simRandom() % kPlainWaitSpread);
      REACTION_setScratch(p, s);
      p->taskFrame = 0;
      p->taskState = 1;
      break;
    }
    case 1:
      if (p->taskFrame >= REACTION_scratch(p).wait) {
        p->taskFrame = 0;
        p->taskState = 2;
      }
      break;
    case 2:
      // Stays in this state, tick after tick, until the actor's flag clears; a player without an
      // actor ends at once.
      if (p->actor && p->actor->IsStateFlagSet()) break;
      p->taskState = 3;
      PLAYER_endTask(p);
      break;
    default:
      PLAYER_endTask(p);
      break;
  }
}
