/*
 * Runs a penalty kick as two per-tick state machines, one for the taker and one for the opposing
 * keeper, that meet in g_penalty. The taker walks up, waits, then fixes the aim zone, the result
 * and the kick frame and sets the keeper's task. The outcome is thus settled before the ball
 * moves: result and zones choose the keeper's clip, and that clip gives the ball's target and
 * arrival frame. The keeper must start his dive before the kick frame, because the taker then
 * sends the ball to that target. At arrival a blocked ball is deflected and the save is broadcast.
 */
#include "actions/penalty.h"

#include <cmath>
#include <cstring>

#include "actions/keeper_geometry.h"
#include "actions/keeper_markers.h"
#include "actions/keeper_save.h"
#include "actions/keeper_state.h"
#include "actions/restarttasks.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/controller.h"
#include "match/useraction.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"

// One record serves whichever penalty is being taken. The taker's state 0 clears it, so its values
// stay readable after a kick until the next one begins.
PenaltyRecord g_penalty;

namespace {

constexpr float kTwoPi = 6.28318530718f;
// The ball's flight from the kick to the keeper is never shorter than this:
// the keeper's dive waits for it when his clip would meet the ball earlier.
constexpr std::int32_t kMinFlightTicks = 12;

// Indexed by aim zone first, then by keeper zone. Aim 0 with the keeper in 3 or 4 gives
// "PK_LR_MISS" both times, so several pairs share a clip.
const char* const kMissFamily[5][5] = {
    {"PK_AA_MISS", "PK_AB_MISS", "PK_LC_MISS", "PK_LR_MISS", "PK_LR_MISS"},
    {"PK_BA_MISS", "PK_BB_MISS", "PK_LC_MISS", "PK_LR_MISS", "PK_LR_MISS"},
    {"PK_CL_MISS", "PK_CL_MISS", "PK_CC_MISS", "PK_CR_MISS", "PK_CR_MISS"},
    {"PK_RL_MISS", "PK_RL_MISS", "PK_RC_MISS", "PK_DD_MISS", "PK_DE_MISS"},
    {"PK_RL_MISS", "PK_RL_MISS", "PK_RC_MISS", "PK_ED_MISS", "PK_EE_MISS"},
};

// A null clip means that the result beats the keeper even in the right zone. The code goes into
// the row's contact code and from there into the save event's end kind.
struct Block {
  const char* clip;
  std::int32_t code;
};
// The keeper's blocks in his own zone by result (0, 1 and, in the middle, 2).
const Block kSameZone[5][3] = {
    {{"PK_AA_BLOCK_1", 3}, {"PK_AA_BLOCK", 5}, {nullptr, 0}},
    {{"PK_BB_BLOCK_2", 5}, {"PK_BB_BLOCK", 0}, {nullptr, 0}},
    {{"PK_CC_BLOCK", 5}, {"PK_CC_BLOCK_1", 5}, {"PK_CC_BLOCK_2", 5}},
    {{"PK_DD_BLOCK_1", 1}, {"PK_DD_BLOCK", 1}, {nullptr, 0}},
    {{"PK_EE_BLOCK_1", 5}, {"PK_EE_BLOCK", 0}, {nullptr, 0}},
};

// 32-bit words at the offsets the listeners read: taker, kind, power.
struct PenaltyKickEvent {
  PlayerRecord* taker;
  std::int32_t kind;
  std::int32_t power;
};
struct PlayerEvent {
  PlayerRecord* player;
};


PlayerRecord* opposingKeeper(const PlayerRecord* p) {
  const TeamRecord* o = p && p->team ? p->team->opponent : nullptr;
  return o ? o->goalkeeper : nullptr;
}

// Gives 0 when the low byte of the roster slot's mirrorByte is set, otherwise 1, also when no slot
// is found. Foot 0 selects the mirrored rows of PENALTY_takerRow.
std::uint8_t footOf(const PlayerRecord* p) {
  const int side = MATCH_playerSide(p);
  const MatchRoster::Slot* slot = side >= 0 ? MATCHROSTER_findSlotOrNull(side, p->playerId) : nullptr;
  return slot && (slot->mirrorByte & 0xFF) != 0 ? 0 : 1;
}

// Asks about the whole team, not about this player: one human on the side is enough to put its
// taker on the human path.
bool hasHumans(const PlayerRecord* p) { return p && p->team && p->team->humanCount > 0; }

// The keeper clip's timing and where its hands (or the ball past him) are.
bool readPoint(const Animation::SequenceProperty* p, float* angle, float* distance, float* height, std::int32_t* frame) {
  // The outputs are left untouched when the property is missing, so the caller has to set them
  // beforehand.
  if (!p) return false;
  *angle = p->F32At(4);
  *distance = static_cast<float>(p->U16At(8));
  *height = static_cast<float>(p->U16At(10));
  *frame = p->time;
  return true;
}

const Animation::Sequence* keeperClip(const PlayerRecord* keeper) {
  // The row is looked up again from the current zones and result, so a change to any of them
  // changes the clip found here.
  const PenaltyKeeperRow row = PENALTY_keeperRow(g_penalty.shotResult, g_penalty.keeperZone, g_penalty.aimZone);
  return KEEPER_findClip(keeper, row.clip);
}

// Ticks from the keeper's start to the ball's arrival for the chosen row.
std::int32_t arrivalOffset(const PlayerRecord* keeper) {
  const PenaltyKeeperRow row = PENALTY_keeperRow(g_penalty.shotResult, g_penalty.keeperZone, g_penalty.aimZone);
  // These offsets must agree with the arrival frames set in PENALTY_startKeeperReaction: 75 ticks
  // off target, property 51 for a block, property 27 for a beaten keeper, with 10 more for result
  // 0. If they differ, the dive is timed for another moment than the ball's arrival.
  if (row.outcome == PENALTY_OFF_TARGET) return 75;
  const Animation::Sequence* clip = keeperClip(keeper);
  const Animation::SequenceProperty* p = clip ? clip->FindProperty(row.outcome == PENALTY_BLOCKED ? 51 : 27) : nullptr;
  const std::int32_t extra = row.outcome == PENALTY_BEATEN && g_penalty.shotResult == 0 ? 10 : 0;
  return (p ? p->time : 0) + extra;
}

void broadcastSave(PlayerRecord* keeper) {
  KeeperSaveEvent e;
  // The event is broadcast as raw bytes, so the whole struct is cleared first and fields not set
  // below read as zero.
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  e.keeper = keeper;
  e.endKind = g_penalty.contactCode;
  e.grade = g_penalty.shotResult != 0 ? 2 : 0;
  e.secondBit = g_penalty.aimZone == 3 || g_penalty.aimZone == 4 ? 1 : 0;
  e.flags = 0x2000;
  e.groundSpeed = g_ball.groundSpeed;
  std::memcpy(e.position, g_ball.position, sizeof e.position);
  MATCHEVENT_broadcast(EVENT_KEEPER_SAVE, &e, sizeof e);
  MATCHEVENT_broadcast(EVENT_KEEPER_SAVE_DONE, &e, sizeof e);
}

void deflect(PlayerRecord* keeper) {
  const Animation::Sequence* clip = keeperClip(keeper);
  const Animation::SequenceProperty* p = clip ? clip->FindProperty(51) : nullptr;
  BALL_setOwner(keeper, 1);
  // The ball passes through the keeper's ownership and is free again before the kick. Without
  // property 51 it stops there: the ball is released but gets no new kick.
  BALL_releaseOwner(keeper, false);
  if (!p) return;
  const float h = g_penalty.keeperHeading;
  BallContact contact{};
  std::memcpy(contact.point, g_ball.position, sizeof contact.point);
  // The heading is in turns and was fixed when the dive began, so it is scaled to radians for the
  // direction. The contact point is where the ball is now, not the planned target.
  KEEPER_kickRecordContact(p, std::cos(kTwoPi * h), std::sin(kTwoPi * h), false, &contact);
  BALL_kickWithSpin(keeper, contact);
}

}  // namespace

PenaltyKeeperRow PENALTY_keeperRow(std::int32_t result, std::int32_t k, std::int32_t a) {
  // The range check guards the table lookups below and also catches the cleared aim zone of -1.
  // The row returned then has no clip.
  if (result < 0 || result > 3 || k < 0 || k > 4 || a < 0 || a > 4) return {nullptr, PENALTY_BEATEN, 13};
  const char* miss = kMissFamily[a][k];
  // Result 3 must leave here, before kSameZone is indexed, because that table has only three
  // results per zone.
  if (result == 3) return {miss, PENALTY_OFF_TARGET, 13};
  if (a == k) {
    const Block& b = kSameZone[a][result];
    // Result 2 has a block only in the middle zone. In zones 0, 1, 3 and 4 it beats a keeper who
    // guessed right.
    if (b.clip) return {b.clip, PENALTY_BLOCKED, b.code};
    return {miss, PENALTY_BEATEN, 13};
  }
  // With result 0 the keeper also reaches the neighbouring zone on the same side, 0 with 1 and 3
  // with 4. Aim 0 and keeper 1 is blocked at result 0 but goes in at result 1.
  if (result == 0) {
    if (a == 0 && k == 1) return {"PK_AA_BLOCK_2", PENALTY_BLOCKED, 1};
    if (a == 1 && k == 0) return {"PK_BB_BLOCK_1", PENALTY_BLOCKED, 0};
    if (a == 3 && k == 4) return {"PK_DD_BLOCK_2", PENALTY_BLOCKED, 0};
    if (a == 4 && k == 3) return {"PK_EE_BLOCK_2", PENALTY_BLOCKED, 0};
  }
  return {miss, PENALTY_BEATEN, 13};
}

PenaltyTakerRow PENALTY_takerRow(std::int32_t aimZone, std::int32_t result, std::uint8_t foot) {
  static const PenaltyTakerRow kRows[8] = {
      {"PK_HARD_LF_L", false}, {"PK_HARD_LF_R", true}, {"PK_HARD_LF_R", false}, {"PK_HARD_LF_L", true},
      {"PK_SOFT_LF_L", false}, {"PK_SOFT_LF_R", true}, {"PK_SOFT_LF_R", false}, {"PK_SOFT_LF_L", true},
  };
  // A middle shot takes its side from the foot, so both feet use the same clip, mirrored for foot
  // 0.
  const int u = aimZone == 3 || aimZone == 4 ? 1 : (aimZone == 2 ? (foot == 0 ? 1 : 0) : 0);
  // Even rows are plain and odd rows mirrored. Aim 3, result 1 and foot 1 give (1 + 0) * 2 + 0 =
  // row 2; aim 2, result 0 and foot 0 give (1 + 2) * 2 + 1 = row 7.
  const int row = (u + 2 * (result == 0 ? 1 : 0)) * 2 + (foot == 0 ? 1 : 0);
  return kRows[row];
}

void PENALTY_clearRecord() {
  std::memset(static_cast<void*>(&g_penalty), 0, sizeof g_penalty);
  // Zero is a real zone, so an aim not yet chosen needs -1.
  g_penalty.aimZone = -1;
}

std::int32_t PENALTY_zoneFromStick(float magnitude, float heading) {
  if (magnitude < 0.5f) return 2;
  // Headings are in turns, and d is measured from a quarter turn. Heading 0.4 gives 0.15 and zone
  // 0, 0.6 gives 0.35 and zone 1, and 0.1 gives -0.15 and zone 3.
  const float d = KEEPER_wrap(heading - 0.25f);
  // Within 0.05 turn (18 degrees) of straight along either end of this axis the stick counts as
  // the middle. This also keeps d = 0 away from the tests below.
  if (std::fabs(d) > 0.45f || std::fabs(d) < 0.05f) return 2;
  if (d > 0.25f) return 1;
  if (d > 0.0f) return 0;
  if (d >= -0.25f) return 3;
  return 4;
}

std::int32_t PENALTY_stickZone(const PlayerRecord* player) {
  const ControllerRecord* c = player ? player->controller : nullptr;
  if (!c) return 2;
  float h = 0.0f;
  // A missing controller or heading means the middle zone, the same answer as a stick at rest.
  if (!CONTROLLER_getRawStickHeading(c, &h)) return 2;
  return PENALTY_zoneFromStick(CONTROLLER_getStickMagnitude(c), h);
}

std::int32_t PENALTY_zoneFromAim(const float aim[2], float goalZ) {
  const float across = aim[0], height = aim[1];
  // The middle third of the goal is zone 2 at any height; only outside it do side and height
  // matter.
  if (std::fabs(across) < g_pitch.halfGoalWidth / 3.0f) return 2;
  // Zones 0 and 1 lie on the side of positive x at the goal of positive z.
  const bool first = (across > 0.0f) == (goalZ > 0.0f);
  const bool high = height >= g_pitch.goalHeight / 2.0f;
  return first ? (high ? 0 : 1) : (high ? 3 : 4);
}

std::int32_t PENALTY_humanZone(const PlayerRecord* taker) {
  float aim[2];
  USERACTION_getStoredPenaltyAim(taker, aim);
  // An aim of exactly zero in both parts is taken as no stored aim, and the stick decides instead.
  if (aim[0] == 0.0f && aim[1] == 0.0f) return PENALTY_stickZone(taker);
  return PENALTY_zoneFromAim(aim, g_ball.restartSpot[2]);
}

std::int32_t PENALTY_decideResult(const PlayerRecord* taker) {
  // The configured value replaces both the random draw and the power gauge, and is returned as it
  // stands.
  if (CONFIG_exists("PK_RESULT")) return CONFIG_getInt("PK_RESULT");
  const float a = PLAYER_getAttributeFactor(taker, 11), b = PLAYER_getAttributeFactor(taker, 14),
              c = PLAYER_getAttributeFactor(taker, 13);
  if (!hasHumans(taker)) {
    // With c = 1 the limit is 98.5, so draws 0 to 98 of the 101 stay on target and 99 and 100 give
    // result 3.
    if (static_cast<float>(MATH_simRandom() % 101u) <= 10.0f * c + 88.5f) {
      // With all three factors at 1, a draw of 30 gives 0.38 and result 0, and 60 gives 0.68 and
      // result 1. The draw adds at most 0.84, so result 2 needs c + b - a to be about 1.375 or
      // more.
      const float v = 0.08f * (c + b - a) + static_cast<float>(MATH_simRandom() % 85u) * 0.01f;
      return v < 0.5f ? 0 : (v < 0.95f ? 1 : 2);
    }
    return 3;
  }
  // More power gives a higher result until a full gauge sends the ball off target. With all
  // factors at 1 the limits are 0.85 and 0.94: power 0.9 gives 1, 0.95 gives 2 and 1.0 gives 3.
  const float p = USERACTION_getPowerLevel(MATCH_playerSide(taker));
  if (p < 0.85f - 0.1f * (c - a)) return 0;
  if (p < 0.97f - 0.03f * (c + b - a)) return 1;
  if (p < 0.99999f) return 2;
  return 3;
}

bool PENALTY_isPressureKick(const PlayerRecord* taker) {
  if (!taker || !taker->team) return false;
  if (taker->taskId == 14) return (g_statistics.shootOut.flags & 0x6) != 0;
  const std::int32_t period = g_clock.periodIndex;
  if (period == 1) return false;
  if (period == 0) {
    const float length = static_cast<float>(g_periods[0].nominalMinutes) * 60.0f;
    if (!(static_cast<float>(g_clock.elapsedSeconds) > length * 2.0f / 3.0f)) return false;
  }
  const int side = taker->team->side;
  // True when the taker's side is level or exactly one goal behind, so that this kick would level
  // the score or take the lead. The 64-bit copies keep own + 1 from overflowing.
  const std::int64_t own = g_statistics.scores[side], other = g_statistics.scores[1 - side];
  return own == other || own + 1 == other;
}

bool PENALTY_isFacingTarget(const PlayerRecord* player) {
  const Animation::KOVAActor* a = player ? player->actor : nullptr;
  if (!a) return false;
  const float h = KEEPER_headingBetween(PLAYER_getPosition(player), a->GetMoveTarget());
  // The tolerance is 15 degrees to either side. The wrap matters where the two headings lie on
  // opposite sides of the full turn.
  return std::fabs(KEEPER_wrap(h - a->GetFacing())) <= 1.0f / 24.0f;
}

bool PENALTY_runUpOffset(const Animation::Sequence* clip, bool mirrored, float* distance, float* heading) {
  *distance = *heading = 0.0f;
  // Distance and heading are already zero here, so callers may ignore the result and simply get no
  // offset. Mirroring a clip swaps its sides, which only changes the sign of the heading.
  const Animation::SequenceProperty* p = clip ? clip->FindProperty(1) : nullptr;
  if (!p) return false;
  *heading = p->F32At(4);
  *distance = static_cast<float>(p->U16At(8));
  if (mirrored) *heading = -*heading;
  return true;
}

void PENALTY_startKeeperReaction(PlayerRecord* keeper) {
  if (!keeper) return;
  const std::int32_t now = g_clock.frameCounter;
  const PenaltyKeeperRow row = PENALTY_keeperRow(g_penalty.shotResult, g_penalty.keeperZone, g_penalty.aimZone);
  const float* k = PLAYER_getPosition(keeper);
  const float h = KEEPER_headingBetween(k, g_ball.position);
  // The clip's start frame is the time since keeperStartFrame, so that field must be stamped
  // before this call. PENALTY_taskKeeper sets it to the current tick first, which starts the clip
  // at 0.
  if (keeper->actor)
    KEEPER_playClip(keeper, row.clip, h, 1.0f, static_cast<float>(now - g_penalty.keeperStartFrame), 5.0f, false,
                    nullptr);
  g_penalty.contactCode = row.contactCode;
  g_penalty.keeperHeading = h;
  g_penalty.outcome = row.outcome;
  const Animation::Sequence* clip = KEEPER_findClip(keeper, row.clip);
  float angle = 0.0f, distance = 0.0f, height = 0.0f;
  std::int32_t frame = 0;
  float point[3];
  if (row.outcome == PENALTY_BLOCKED) {
    readPoint(clip ? clip->FindProperty(51) : nullptr, &angle, &distance, &height, &frame);
    g_penalty.saveAngle = angle;
    g_penalty.saveDistance = distance;
    g_penalty.saveHeight = height;
    g_penalty.saveFrame = frame;
    // The target is where the clip puts the keeper's hands, measured from where he stands now, so
    // the ball is sent to the hands and not the hands to the ball.
    KEEPER_pointAlong(k, distance, h + angle, point);
    g_penalty.arrivalFrame = g_penalty.keeperStartFrame + frame;
    g_penalty.target[0] = point[0];
    g_penalty.target[1] = height;
    g_penalty.target[2] = point[2];
  } else if (row.outcome == PENALTY_BEATEN) {
    readPoint(clip ? clip->FindProperty(27) : nullptr, &angle, &distance, &height, &frame);
    // The extra 10 ticks for result 0 let the slower shot arrive later; arrivalOffset adds the
    // same amount.
    g_penalty.arrivalFrame = g_penalty.keeperStartFrame + frame + (g_penalty.shotResult == 0 ? 10 : 0);
    KEEPER_pointAlong(k, distance, h + angle, point);
    const std::int32_t a = g_penalty.aimZone;
    g_penalty.target[0] = point[0];
    // Zones 0 and 3 are the high ones, so the ball passes 80 units above the clip's point there.
    g_penalty.target[1] = height + (a == 1 || a == 2 || a == 4 ? 0.0f : 80.0f);
    g_penalty.target[2] = point[2];
  } else {
    g_penalty.arrivalFrame = g_penalty.keeperStartFrame + 75;
    // There is no contact point for a shot off target, so the keeper's own z stands for the goal
    // line.
    g_penalty.target[2] = k[2];
    const std::int32_t a = g_penalty.aimZone;
    if (a == 2) {
      g_penalty.target[0] = 0.0f;
      g_penalty.target[1] = 160.0f;
    } else {
      g_penalty.target[1] = a == 1 || a == 4 ? static_cast<float>(MATH_simRandom() & 31u)
                                             : 96.0f + static_cast<float>(MATH_simRandom() % 80u);
      // The ball goes 32 units outside the post. Zones 0 and 1 lie at positive x for the goal at
      // positive z, and each of the two tests flips the sign: zone 3 at the negative goal is
      // flipped twice and ends up positive.
      float x = g_pitch.halfGoalWidth + 32.0f;
      if (!(a == 0 || a == 1)) x = -x;
      if (k[2] < 0.0f) x = -x;
      g_penalty.target[0] = x;
    }
  }
}

void PENALTY_taskTaker(PlayerRecord* taker) {
  if (!taker || !taker->team) return;
  Animation::KOVAActor* a = taker->actor;
  const std::int32_t now = g_clock.frameCounter;
  const std::int32_t phase = g_matchState.phase;
  PlayerRecord* keeper = opposingKeeper(taker);
  // The phase is checked on every tick, so the task ends from any state once the match leaves the
  // penalty or the set piece is marked as under way.
  if ((phase != 9 && phase != g_matchState.subPhase) || (g_matchState.flags & MATCH_SET_PIECE_UNDER_WAY) != 0) {
    PLAYER_endTask(taker);
    return;
  }
  const int side = taker->team->side;
  if (USERACTION_getPowerLevel(side) < 0.001f) USERACTION_setPowerLevel(side, 0.001f);
  switch (taker->taskState) {
    case 0: {
      // The record is cleared before anything is written to it; doing this after the foot is
      // stored would lose the foot.
      PENALTY_clearRecord();
      g_matchState.restartTaker = taker;
      taker->flags |= PLAYER_WALKING_TO_RESTART;
      BALL_setOwner(taker, 0);
      g_matchState.penaltyTaker = taker;
      g_penalty.takerFoot = footOf(taker);
      float d = 0.0f, g = 0.0f;
      PENALTY_runUpOffset(KEEPER_findClip(taker, "PK_SOFT_LF_L"), false, &d, &g);
      const float* spot = g_ball.restartSpot;
      const float centre[3] = {0.0f, 0.0f, 0.0f};
      const float h = KEEPER_headingBetween(centre, spot) - g;
      float at[3];
      // Steps back from the spot by the clip's run-up distance. The heading is reduced by the
      // clip's own angle, as in state 5, so that the run-up leads onto the ball.
      KEEPER_pointAlong(spot, -d, h, at);
      at[1] = 0.0f;
      if (a) {
        a->SetPosition(at);
        a->SetMoveTarget(at, true);
        a->SetHeading(KEEPER_wrap(h));
      }
      g_penalty.stepFrame = now;
      taker->taskState = 1;
      break;
    }
    case 1:
      if (a) a->FaceTowards(g_ball.restartSpot);
      if (PENALTY_isFacingTarget(taker) || !a ||
          KEEPER_groundDistance(PLAYER_getPosition(taker), a->GetMoveTarget()) < 16.0f) {
        taker->taskState = 2;
      }
      break;
    case 2:
      if (a) a->FaceTowards(g_ball.position);
      taker->taskState = 3;
      break;
    case 3:
      if (a) a->FaceTowards(g_ball.restartSpot);
      if ((taker->flags & PLAYER_WALKING_TO_RESTART) == 0 || !a ||
          KEEPER_groundDistance(PLAYER_getPosition(taker), a->GetMoveTarget()) <= 48.0f) {
        taker->flags &= ~PLAYER_WALKING_TO_RESTART;
        // The kick waits until the set-up flag is gone and at least 50 ticks have passed since
        // state 0 placed the taker.
        if ((g_matchState.flags & MATCH_RESTART_SET_UP) == 0 && now - g_penalty.stepFrame > 49) {
          // A human gets 1500 ticks to shoot, or 500 when online deadlines apply. After that state
          // 5 shoots for him.
          g_penalty.autoDeadline = now + (RESTART_onlineDeadlines() ? 10 : 30) * 50;
          PlayerEvent e{taker};
          MATCHEVENT_broadcast(83, &e, sizeof e);
          taker->taskState = 4;
        }
      }
      break;
    case 4:
      // The taker holds here while the keeper is still walking to his place, since the dive is
      // measured from the keeper's position.
      if (keeper && (keeper->flags & PLAYER_WALKING_TO_RESTART) != 0) break;
      g_penalty.restartPending = 1;
      g_penalty.stepFrame = now;
      taker->taskState = 5;
      break;
    case 5: {
      if (hasHumans(taker)) {
        if (a) a->FaceTowards(g_ball.position);
        // For a human team the flag can only be cleared here by the deadline; the computer's side
        // clears it after 50 ticks.
        if (now >= g_penalty.autoDeadline) g_penalty.restartPending = 0;
      } else if (now - g_penalty.stepFrame >= 50) {
        g_penalty.restartPending = 0;
      }
      if (g_penalty.restartPending) break;
      // Zone and result must both be known before the clip is chosen, and all of them before the
      // keeper's task is set, because his start time is worked out from them.
      g_penalty.aimZone = hasHumans(taker) ? PENALTY_humanZone(taker) : static_cast<std::int32_t>(MATH_simRandom() % 5u);
      g_penalty.shotResult = PENALTY_decideResult(taker);
      const PenaltyTakerRow row = PENALTY_takerRow(g_penalty.aimZone, g_penalty.shotResult, g_penalty.takerFoot);
      const Animation::Sequence* clip = KEEPER_findClip(taker, row.clip);
      float d = 0.0f, g = 0.0f;
      PENALTY_runUpOffset(clip, row.mirrored, &d, &g);
      const float heading = KEEPER_wrap(PLAYER_getHeadingToBall(taker) - KEEPER_wrap(g));
      // The clip starts now, so its release frame gives the tick of the kick. The keeper counts
      // back from this value and state 8 waits for it.
      g_penalty.kickFrame = now + KEEPER_getReleaseFrame(clip);
      if (keeper) {
        g_penalty.keeperZone = KEEPER_getPenaltyDive(keeper);
        PLAYER_setTask(keeper, 27, false, true, 0, 0);
      }
      if (clip && a) a->PlayClip(clip, heading, 1.0f, 0.0f, 8.0f, row.mirrored, nullptr, 0, 0);
      taker->taskState = 8;
      break;
    }
    case 8: {
      if (now < g_penalty.kickFrame) break;
      BALL_releaseOwner(taker, false);
      // The target and arrival frame come from the keeper's reaction, which has to have run by
      // now.
      const float target[3] = {g_penalty.target[0], g_penalty.target[1], g_penalty.target[2]};
      std::int32_t ticks = g_penalty.arrivalFrame - now;
      // The flight lasts at least one tick, even if the arrival frame has already been reached.
      if (ticks < 1) ticks = 1;
      BALL_passToPoint(taker, target, ticks, 0.0f, 4, false, false);
      taker->touchLaunchCount = g_ball.launchCount;
      taker->nextKickFrame = now + 2;
      USERACTION_showGauge(side, false);
      PenaltyKickEvent kick{taker, 4, 0};
      // The speed is read after the ball has been sent off, then doubled and limited to 0 to 100:
      // a speed of 30 reports 60, and 60 reports 100.
      const float power = g_ball.groundSpeed * 2.0f;
      kick.power = static_cast<std::int32_t>(power < 0.0f ? 0.0f : (power > 100.0f ? 100.0f : power));
      MATCHEVENT_broadcast(78, &kick, sizeof kick);
      MATCHEVENT_broadcast(phase == 6 ? EVENT_SHOOT_OUT_KICK_TAKEN : EVENT_PLAY_ON);
      PlayerEvent e{taker};
      MATCHEVENT_broadcast(84, &e, sizeof e);
      PLAYER_endTask(taker);
      break;
    }
    default:
      taker->taskState = 0;
      break;
  }
}

void PENALTY_taskKeeper(PlayerRecord* keeper) {
  const std::int32_t phase = g_matchState.phase;
  if (phase != 4 && phase != 6 && phase != 7 && phase != 9) {
    PLAYER_endTask(keeper);
    return;
  }
  const std::int32_t now = g_clock.frameCounter;
  switch (keeper->taskState) {
    case 0:
      // The planned dive is read again as his task begins, so this value replaces the one the
      // taker stored.
      g_penalty.keeperZone = KEEPER_getPenaltyDive(keeper);
      keeper->taskState = 1;
      [[fallthrough]];
    case 1: {
      // He dives so that the ball flies at least kMinFlightTicks to meet him.
      std::int32_t start = g_penalty.kickFrame + kMinFlightTicks - arrivalOffset(keeper);
      // He must start at least one tick before the kick, because the taker reads the target and
      // arrival frame on the kick frame itself.
      if (start > g_penalty.kickFrame - 1) start = g_penalty.kickFrame - 1;
      if (now < start) return;
      g_penalty.keeperStartFrame = now;
      PENALTY_startKeeperReaction(keeper);
      keeper->taskState = 2;
      return;
    }
    case 2:
      if (hasHumans(keeper) && now - g_penalty.keeperStartFrame > 59) {
        const std::int32_t zone = PENALTY_stickZone(keeper);
        if (zone != g_penalty.keeperZone) {
          // Late: the clip follows the new zone, the ball in flight does not.
          const PenaltyRecord kept = g_penalty;
          g_penalty.keeperZone = zone;
          PENALTY_startKeeperReaction(keeper);
          g_penalty = kept;
          g_penalty.keeperZone = zone;
        }
      }
      keeper->taskState = 3;
      [[fallthrough]];
    case 3:
      // Nothing happens to the ball until its arrival frame; a beaten keeper or a shot off target
      // then just ends the task.
      if (now < g_penalty.arrivalFrame) return;
      if (g_penalty.outcome == PENALTY_BLOCKED) {
        // The deflection comes first, so the save event carries the ball's position and speed as
        // they are after it.
        deflect(keeper);
        broadcastSave(keeper);
      }
      PLAYER_endTask(keeper);
      return;
    default:
      keeper->taskState = 0;
      return;
  }
}
