// Challenges: the start and cool-downs, the paired-clip tables, the class of a
// jostle, the skill tables, the tackled player's reaction and the
// announcements.
#include "actions/tackle.h"

#include <cmath>
#include <cstdio>

#include "actions/receive.h"
#include "actions/tackle_geometry.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/census.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/difficulty.h"
#include "match/injury.h"
#include "match/matchevent.h"
#include "match/playerhelpers.h"
#include "match/rules.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"

using namespace tackle;

namespace {

constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kTaskKeeperHolds = 22;
constexpr std::int32_t kTaskKeeperDistributes = 24;
constexpr std::int32_t kChallengeGap = 25;
constexpr int kTackleAttribute = 17;
constexpr int kHipsBodyPoint = 1;
constexpr int kReactionCategory = 28;
constexpr int kChallengeCategory = 22;
// Indexed by mode: a clip with 0x200 is filed under mode 0, 0x40 under mode 1 and 0x100 under mode
// 2. A clip with several of these bits is filed under each.
constexpr std::uint32_t kModeFlags[CHALLENGE_MODES] = {0x200, 0x40, 0x100};

// Indexed by mode, then by sector * CHALLENGE_BANDS + band; null means no clip for that approach.
// The pointers are borrowed from the sequence bank, so they hold only while its clips do.
const Animation::Sequence* g_tables[CHALLENGE_MODES][CHALLENGE_ENTRIES] = {};

int sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }
std::int32_t now() { return g_clock.frameCounter; }

const char* const kLevelNames[4] = {"POOR", "AVERAGE", "GOOD", "VERY_GOOD"};

// The level's key of the skill table ("<LEVEL>_TACKLING_<what>").
bool skillKey(const PlayerRecord* p, const char* what, char* out, std::size_t size) {
  // Only levels 0 to 3 have a name. For any other the buffer stays unwritten and the caller keeps
  // its default. Level 2 with "FOUL_SIDE_CHANCE" gives "GOOD_TACKLING_FOUL_SIDE_CHANCE".
  const std::int32_t level = PLAYER_getAttributeLevel(p, kTackleAttribute);
  if (level < 0 || level > 3) return false;
  std::snprintf(out, size, "%s_TACKLING_%s", kLevelNames[level], what);
  return true;
}

const Animation::Sequence* sequenceOf(Animation::SequenceBank* bank, std::uint32_t handle) {
  (void)bank;
  return clipOf(handle);
}

// The category-28 clip carrying the flags whose hit direction (property 20)
// is nearest the angle.
const Animation::Sequence* nearestReaction(std::uint32_t flags, float angle) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  if (!bank) return nullptr;
  const Animation::Sequence* best = nullptr;
  float bestDistance = 2.0f;
  // The walk keeps its place in the bank's own query, so the loop body must not start another
  // query on that bank without saving it.
  for (Animation::SequenceBankEntry* e =
           bank->FindFirst(Animation::kEntrySequence, kReactionCategory, static_cast<std::int32_t>(flags), true);
       e; e = bank->FindNext()) {
    const auto* s = static_cast<const Animation::Sequence*>(e);
    const Animation::SequenceProperty* p = s->FindProperty(20);
    // A clip without property 20 counts as a hit from angle 0. On equal distances the clip found
    // first stays.
    const float d = std::fabs(wrap(angle - (p ? p->F32At(4) : 0.0f)));
    if (d < bestDistance) {
      bestDistance = d;
      best = s;
    }
  }
  return best;
}

}  // namespace

// --- Start and cool-downs ----------------------------------------------------------------

bool TACKLE_canChallenge(const PlayerRecord* player) {
  if (!player) return false;
  // Both goalkeepers are checked, the player's own included. Nobody may challenge while either has
  // the ball in his hands, is in one of the two keeper tasks, or owns the ball during his own
  // slide or strip.
  for (const TeamRecord& team : g_teams) {
    const PlayerRecord* k = team.goalkeeper;
    if (!k) continue;
    const bool owns = g_ball.owner == k;
    if ((owns && (g_ball.flags & BALL_IN_HANDS) != 0) || k->taskId == kTaskKeeperHolds ||
        k->taskId == kTaskKeeperDistributes || (owns && k->taskId == TASK_SLIDE_TACKLE))
      return false;
  }
  // A challenge last made at frame 100 blocks the next one until frame 125.
  return now() - player->lastChallengeFrame >= kChallengeGap;
}

// In ticks of the frame counter; a higher level may slide again sooner, and every level above 2
// shares the shortest wait.
std::int32_t TACKLE_slideCooldown(std::int32_t aiLevel) {
  if (aiLevel <= 1) return 230;
  if (aiLevel == 2) return 175;
  return 132;
}

// Null for a loose ball or one owned by the player's own side. With a null player the owner is
// returned whatever his side.
PlayerRecord* TACKLE_getOpposingOwner(const PlayerRecord* player) {
  PlayerRecord* owner = g_ball.owner;
  if (!owner) return nullptr;
  if (player && sideOf(owner) == sideOf(player)) return nullptr;
  return owner;
}

// All refusals come before the first write, so a false result leaves the player's challenge fields
// and task as they were.
bool TACKLE_startChallenge(PlayerRecord* player, std::int32_t kind) {
  if (!player || !player->team) return false;
  if (player->actor && player->actor->IsStateFlagSet()) return false;
  if (player->challengeCooldown != 0 && player->challengeCooldown > now()) return false;
  if (g_ball.owner == player || g_matchState.phase != kPhaseInPlay || RULES_isFoulCallActive()) return false;
  if ((TASK_entry(player->taskId).flags & TASKF_CHALLENGE) != 0 || player->taskId == TASK_KNOCK_DOWN ||
      player->taskId == TASK_HOLD)
    return false;
  // Kind and target are stored before the task is set, so they are in place even if the task runs
  // at once.
  player->challengeKind = kind;
  player->challengeTarget = TACKLE_getOpposingOwner(player);
  PLAYER_setTask(player, TASK_SLIDE_TACKLE, true, false, kind == CHALLENGE_STRIP ? 3 : 1, 0);
  // A side with a human on it gets no cool-down here. For a CPU side at level 2, a slide started
  // at frame 1000 blocks the next until frame 1175, while a strip clears the cool-down.
  if (player->team->humanCount > 0) return true;
  if (kind == CHALLENGE_STRIP)
    player->challengeCooldown = 0;
  else
    player->challengeCooldown = now() + TACKLE_slideCooldown(player->team->aiLevel);
  return true;
}

// --- The paired-clip tables ------------------------------------------------------------------

void TACKLE_classifyApproach(float h, float d, int* sector, int* band) {
  const float a = std::fabs(h);
  // The size of the angle picks sector 0 to 4. The first limit is half a sector from straight on,
  // and the next three follow at steps of 0.125.
  int s = 4;
  if (a < 0.06388889f)
    s = 0;
  else if (a < 0.18888889f)
    s = 1;
  else if (a < 0.31388888f)
    s = 2;
  else if (a < 0.43888888f)
    s = 3;
  // Negative headings mirror into sectors 9 to 5: -0.1 has size 0.1, which is sector 1, and
  // becomes sector 8.
  if (h < 0.0f) s = 9 - s;
  if (sector) *sector = s;
  // The lower limits are inclusive, so 78 is already band 1 and 166 band 2. Band 2 has no upper
  // end here; TACKLE_pickChallengeClip cuts off at CHALLENGE_TABLE_REACH.
  if (band) *band = d >= 166.0f ? 2 : (d >= 78.0f ? 1 : 0);
}

void TACKLE_buildChallengeTables() {
  // Cleared before the bank is looked up, so without a bank the tables end empty and not with old
  // pointers.
  for (auto& table : g_tables)
    for (auto& entry : table) entry = nullptr;
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  if (!bank) return;
  for (Animation::SequenceBankEntry* e = bank->FindFirst(Animation::kEntrySequence, kChallengeCategory, -1, false); e;
       e = bank->FindNext()) {
    // An entry whose link 0 is itself heads its chain. Other members are skipped, since
    // registering the head reaches the partner through link 1.
    if (bank->GetLinkedEntry(e, 0) != e->handle) continue;
    // Needs 0x1 or 0x2 and no 0x80: flags 0x41 pass, while 0x44 and 0xC1 are dropped.
    if ((e->flags & 0x80) != 0 || (e->flags & 0x3) == 0) continue;
    // Registering reads the chain, not the category query: the walk goes on.
    const Animation::SequenceBank::Query saved = bank->query;
    TACKLE_registerChallengeClip(static_cast<const Animation::Sequence*>(e));
    bank->query = saved;
  }
}

// Files a clip by the offset between it and its partner, measured by the same classification the
// pick later applies to the live players. Both sides must keep using TACKLE_classifyApproach or
// the lookups stop matching.
int TACKLE_registerChallengeClip(const Animation::Sequence* clip) {
  if (!clip || !clip->bank) return -1;
  Animation::SequenceBank* bank = clip->bank;
  const Animation::Sequence* partner = sequenceOf(bank, bank->GetLinkedEntry(clip, 1));
  if (!partner) return -1;
  float distance = 0.0f, direction = 0.0f;
  bank->GetEntryOffset(clip, partner, &distance, &direction);
  int sector = 0, band = 0;
  TACKLE_classifyApproach(direction, distance, &sector, &band);
  // Sector 8 with band 1 gives entry 25. A later clip for the same mode and entry replaces the
  // earlier one, and the index is returned even when the clip carries no mode flag and is filed
  // nowhere.
  const int index = sector * CHALLENGE_BANDS + band;
  for (int mode = 0; mode < CHALLENGE_MODES; ++mode)
    if ((clip->flags & kModeFlags[mode]) != 0) g_tables[mode][index] = clip;
  return index;
}

const Animation::Sequence* TACKLE_getChallengeTableEntry(int mode, int entry) {
  if (mode < 0 || mode >= CHALLENGE_MODES || entry < 0 || entry >= CHALLENGE_ENTRIES) return nullptr;
  return g_tables[mode][entry];
}

// Finds the table clip for where the challenger stands around the target, then may drop it again
// after predicting the ball at the contact. Callers read a null clip as no paired challenge; clip
// and partner are dropped together.
void TACKLE_pickChallengeClip(const PlayerRecord* challenger, const PlayerRecord* target,
                              const Animation::Sequence** clip, const Animation::Sequence** partner, int mode) {
  *clip = nullptr;
  *partner = nullptr;
  if (!challenger || !target || mode < 0 || mode >= CHALLENGE_MODES) return;
  float ball[3];
  BALL_predictPosition(6, true, ball);
  const float* at = PLAYER_getPosition(target);
  const float toBall = headingTo(at, ball);
  const float* from = PLAYER_getPosition(challenger);
  // Measured from the target's line to the ball, not from his facing: with the ball at heading 0.2
  // and the challenger at 0.3 the result is 0.1, which is sector 1.
  const float relative = wrap(headingTo(at, from) - toBall);
  const float distance = groundDistance(at, from);
  if (distance > CHALLENGE_TABLE_REACH) return;
  int sector = 0, band = 0;
  TACKLE_classifyApproach(relative, distance, &sector, &band);
  const Animation::Sequence* entry = g_tables[mode][sector * CHALLENGE_BANDS + band];
  if (!entry) return;
  const Animation::Sequence* linked = sequenceOf(entry->bank, entry->bank->GetLinkedEntry(entry, 1));
  *clip = entry;
  *partner = linked;
  // Only clips with 0x1 depend on where the ball will be; the others stand as picked.
  if ((entry->flags & 0x1) == 0) return;
  const Animation::SequenceProperty* contact = entry->FindProperty(27);
  // Without a contact property the time is 0, so the test uses the present moment.
  const int t = contact ? contact->time : 0;
  float b[3];
  BALL_predictPosition(t, true, b);
  // Starts as the target's present position, which is what the test uses when he has no actor.
  float f[3] = {at[0], at[1], at[2]};
  if (target->actor) target->actor->PredictPosition(static_cast<float>(t), f);
  const float e = groundDistance(f, b);
  const float motion = target->actor ? target->actor->GetMoveDirection() : 0.0f;
  // The looser test is for a target moving along with the ball: directions within 0.125, the ball
  // under 80 away now and under 128 at the contact.
  if (std::fabs(wrap(motion - g_ball.travelHeading)) < 0.125f && groundDistance(at, g_ball.position) < 80.0f &&
      e < 128.0f)
    return;
  // Otherwise the ball must still lie close to the line the clip was picked on and at most 80
  // away. A predicted gap of 100 can therefore pass only through the test above.
  if (std::fabs(wrap(headingTo(f, b) - toBall)) > 0.125f || e > 80.0f) {
    *clip = nullptr;
    *partner = nullptr;
  }
}

// The difference is wrapped before its size is taken, so headings on either side of the wrap point
// still count as close.
bool TACKLE_isFacingTarget(const PlayerRecord* challenger, const PlayerRecord* target) {
  if (!challenger || !target || !challenger->actor) return false;
  const float h = headingTo(PLAYER_getPosition(challenger), PLAYER_getPosition(target));
  return std::fabs(wrap(challenger->actor->GetFacing() - h)) < 0.125f;
}

// Judges by the table clip when there is one and by the standing sweep otherwise. Class 3 is the
// answer when neither is possible.
std::int32_t TACKLE_judgeJostle(const PlayerRecord* challenger, const PlayerRecord* target, int mode) {
  if (!target) return 3;
  const Animation::Sequence* clip = nullptr;
  const Animation::Sequence* partner = nullptr;
  TACKLE_pickChallengeClip(challenger, target, &clip, &partner, mode);
  if (clip) {
    if (const Animation::SequenceProperty* contact = clip->FindProperty(27)) {
      float b[3];
      BALL_predictPosition(contact->time, true, b);
      // A ball higher than 32 at the contact rules the clip out, and the sweep is not tried
      // instead.
      if (b[1] > 32.0f) return 3;
    }
    // The flags are tested in this order, so a clip with both 0x1 and 0x2 is class 0.
    if (clip->flags & 0x1) return 0;
    if (clip->flags & 0x2) return 1;
    if (clip->flags & 0x4) return 2;
    return 3;
  }
  if (!TACKLE_canReachWithSweep(challenger)) return 3;
  const float* at = PLAYER_getPosition(target);
  // Where the challenger stands around the target, seen from the target's heading to the ball.
  // More than a third to either side is class 1: 0.4 gives 1, -0.2 gives 0.
  const float r = wrap(headingTo(at, PLAYER_getPosition(challenger)) - PLAYER_getHeadingToBall(target));
  return std::fabs(r) > 1.0f / 3.0f ? 1 : 0;
}

// --- Skill tables ------------------------------------------------------------------------

float TACKLE_rollTouchPenalty(const PlayerRecord* player) {
  // Without a skill level both ends stay 1, so the result is exactly 1 whatever is drawn.
  float lo = 1.0f, hi = 1.0f;
  char key[64];
  if (skillKey(player, "MIN_TOUCH_PENALTY", key, sizeof key)) lo = CONFIG_getFloat(key);
  if (skillKey(player, "MAX_TOUCH_PENALTY", key, sizeof key)) hi = CONFIG_getFloat(key);
  // Steps of 0.001 from 0 to 0.999, so the upper end is approached but not reached. Limits of 1
  // and 2 with a draw of 500 give 1.5.
  const float r = static_cast<float>(MATH_simRandom() % 1000u) * 0.001f;
  return lo + (hi - lo) * r;
}

bool TACKLE_rollFoul(const PlayerRecord* player, bool fromBehind) {
  char key[64];
  std::int32_t chance = 0;
  if (skillKey(player, fromBehind ? "FOUL_BEHIND_CHANCE" : "FOUL_SIDE_CHANCE", key, sizeof key))
    chance = CONFIG_getInt(key);
  return static_cast<std::int32_t>(MATH_simRandom() % 100u) <= chance;
}

bool TACKLE_rollCpuLunge(const PlayerRecord* player, std::int32_t* flag) {
  *flag = 8;
  // The flag already holds 8 here, so callers get a value even on a refusal. Only a success on the
  // second roll changes it to 16.
  if (!player || !player->team || player->team->humanCount > 0) return false;
  const int side = sideOf(player);
  if (MATH_simRandomRange(0, 100) < DIFFICULTY_getValue(0, side)) return true;
  const float byte5 = player->attributes ? static_cast<float>(player->attributes[5]) : 0.0f;
  // Drawn only when the first roll fails. An attribute byte of 80 and a difficulty value of 50
  // give 80 * 0.015 * 50 = 60, so a draw below 60 succeeds. Without attributes the limit is 0.
  if (static_cast<float>(MATH_simRandomRange(0, 100)) < byte5 * 0.015f * static_cast<float>(DIFFICULTY_getValue(3, side))) {
    *flag = 16;
    return true;
  }
  return false;
}

// --- Reactions ---------------------------------------------------------------------------

void PLAYER_getBodyPointPosition(const PlayerRecord* player, int point, float out[3]) {
  const float* at = PLAYER_getPosition(player);
  // The player's own position is written first and remains the answer when he has no actor or
  // pose, or the point is outside 0 to 25.
  for (int i = 0; i < 3; ++i) out[i] = at[i];
  Animation::KOVAActor* a = player ? player->actor : nullptr;
  if (!a || point < 0 || point >= 26) return;
  const Mat4* pose = a->GetPoseBuffer();
  if (!pose) return;
  for (int i = 0; i < 3; ++i) out[i] = pose[point].m[3][i];
}

// 0 means the tackler's hips lie straight ahead of the tackled player. With a facing of 0.3 and
// the hips at heading 0.4 the angle is 0.1; without an actor the facing counts as 0.
float TACKLE_hitAngle(const PlayerRecord* tackler, const PlayerRecord* tackled) {
  float hips[3];
  PLAYER_getBodyPointPosition(tackler, kHipsBodyPoint, hips);
  const float facing = tackled && tackled->actor ? tackled->actor->GetFacing() : 0.0f;
  return wrap(headingTo(PLAYER_getPosition(tackled), hips) - facing);
}

// Starts from a fall, lets a roll turn it into a stumble, and lets an injury override both. The
// hit angle then picks among the clips with the chosen flag.
std::int32_t TACKLE_chooseReaction(const Animation::Sequence** clip, const PlayerRecord* tackler,
                                   const PlayerRecord* tackled, bool ballWon, const ChallengeInjury& injury) {
  const float angle = TACKLE_hitAngle(tackler, tackled);
  const std::int32_t chance = CONFIG_getInt(ballWon ? "CLEAN_STUMBLE_CHANCE" : "FOUL_STUMBLE_CHANCE");
  std::uint32_t flag = ballWon ? 0x1 : 0x80;
  std::int32_t code = 2;
  // Drawn even when an injury will override it, so an injury does not change how many random
  // numbers are used. A chance of 30 succeeds on draws 0 to 29.
  if (static_cast<std::int32_t>(MATH_simRandom() % 100u) < chance) {
    flag = 0x2;
    code = 1;
  }
  // Severity above 1 takes the 0x8 and 0x20 clips, anything lower 0x4 and 0x10; the type chooses
  // within the pair. Type 0 with severity 2 gives 0x20.
  if (injury.kind != 0) {
    code = 3;
    if (injury.severity > 1)
      flag = injury.type != 0 ? 0x8 : 0x20;
    else
      flag = injury.type != 0 ? 0x4 : 0x10;
  }
  *clip = nearestReaction(flag, angle);
  // The code is returned even when no clip matched, so callers must handle a null clip separately.
  return code;
}

std::int32_t TACKLE_chooseTackledFall(const Animation::Sequence** clip, const PlayerRecord* tackler,
                                      const PlayerRecord* tackled, bool foul) {
  const float angle = TACKLE_hitAngle(tackler, tackled);
  std::uint32_t flags = foul ? 0x100 : 0x40;
  // A target slower than 5 adds 0x200 to the flags asked for: a foul on him looks for 0x300, a
  // fair tackle for 0x240.
  if (tackled && tackled->actor && tackled->actor->speed < 5.0f) flags |= 0x200;
  *clip = nearestReaction(flags, angle);
  return foul ? 2 : 1;
}

// --- Announcements -----------------------------------------------------------------------

namespace {

FoulReport block(PlayerRecord* tackler, PlayerRecord* target) {
  FoulReport r;
  r.offender = tackler;
  r.victim = target;
  return r;
}

void countFor(PlayerRecord* tackler, void (*count)(std::int32_t, std::int32_t)) {
  if (tackler) count(sideOf(tackler), tackler->playerId);
}

}  // namespace

// One report is reused and filled in between broadcasts. The start event goes out before the style
// is written, so its listeners cannot read the style there.
void TACKLE_announceChallenge(PlayerRecord* tackler, PlayerRecord* target, std::int32_t style) {
  FoulReport r = block(tackler, target);
  MATCHEVENT_broadcast(EVENT_CHALLENGE_START, &r, sizeof r);
  r.intent = style;
  MATCHEVENT_broadcast(EVENT_CHALLENGE_STYLE, &r, sizeof r);
  if (style == 0) MATCHEVENT_broadcast(EVENT_SLIDE_TACKLE, &r, sizeof r);
  countFor(tackler, STATS_countTackle);
}

void TACKLE_announceOutcome(PlayerRecord* tackler, PlayerRecord* target, std::int32_t result, std::int32_t code) {
  FoulReport r = block(tackler, target);
  // Sent only for a non-zero code, and before that code is stored in the report; the outcome event
  // is the first to carry it.
  if (code != 0) MATCHEVENT_broadcast(EVENT_CHALLENGE_FOUL_CODE, &r, sizeof r);
  r.code = code;
  MATCHEVENT_broadcast(EVENT_CHALLENGE_OUTCOME, &r, sizeof r);
  r.announced = result;
  MATCHEVENT_broadcast(EVENT_CHALLENGE_RESULT, &r, sizeof r);
  MATCHEVENT_broadcast(EVENT_CHALLENGE_DONE);
  // Counted for whatever result is passed in; a miss announced through TACKLE_announceMissed does
  // not reach this count.
  countFor(tackler, STATS_countTackleMade);
}

// Sends the same closing events as a played challenge, so listeners waiting for the end get one,
// but no foul code and no statistic.
void TACKLE_announceMissed(PlayerRecord* tackler, PlayerRecord* target) {
  FoulReport r = block(tackler, target);
  MATCHEVENT_broadcast(EVENT_CHALLENGE_OUTCOME, &r, sizeof r);
  r.announced = CHALLENGE_RESULT_MISSED;
  MATCHEVENT_broadcast(EVENT_CHALLENGE_RESULT, &r, sizeof r);
  MATCHEVENT_broadcast(EVENT_CHALLENGE_DONE);
}

void TACKLE_announceBallTouch(PlayerRecord* player) {
  // The fields not set below keep the defaults of the struct, such as kind 8.
  ChallengeBallTouchEvent e;
  e.player = player;
  e.groundSpeed = g_ball.groundSpeed;
  for (int i = 0; i < 3; ++i) e.position[i] = g_ball.position[i];
  MATCHEVENT_broadcast(EVENT_CHALLENGE_BALL_TOUCH, &e, sizeof e);
}

namespace {

// The census files a foul by the challenge that made it: the tackler's task
// when the report goes out.
CensusKind foulKindOf(std::int32_t task) {
  return task == TASK_SLIDE_TACKLE                                ? CENSUS_FOUL_SLIDE
         : task == TASK_SWEEP_TACKLE                              ? CENSUS_FOUL_STANDING
         : task == TASK_CLIP_CHALLENGE || task == TASK_TACKLE_WAIT ? CENSUS_FOUL_PAIRED
                                                                  : CENSUS_FOUL_OTHER;
}

void reportFoul(CensusKind kind, PlayerRecord* tackler, PlayerRecord* tackled, std::int32_t intent,
                std::int32_t injuryKind, std::int32_t injurySeverity, std::int32_t injuryType, std::int32_t code) {
  // Contact between team-mates or with a player missing leaves no trace: no census entry, no
  // injury and no event.
  if (!tackler || !tackled || sideOf(tackler) == sideOf(tackled)) return;
  CENSUS_countFor(tackler, kind);
  TackleContact contact;
  const float* a = PLAYER_getPosition(tackler);
  const float* b = PLAYER_getPosition(tackled);
  for (int i = 0; i < 3; ++i) {
    contact.tacklerPosition[i] = a[i];
    contact.tackledPosition[i] = b[i];
  }
  contact.tackledFacing = tackled->actor ? tackled->actor->GetFacing() : 0.0f;
  contact.tacklerFacing = tackler->actor ? tackler->actor->GetFacing() : 0.0f;
  contact.injuryKind = injuryKind;
  contact.flags[0] = 0;
  contact.flags[1] = 1;
  contact.flags[2] = 1;
  contact.flags[3] = 0;
  FoulReport report;
  // The tackled player comes first in this call, the reverse of this function's own order.
  RULES_makeFoulReport(tackled, tackler, &contact, intent, &report);
  if (code != 0) MATCHEVENT_broadcast(EVENT_CHALLENGE_FOUL_CODE, &report, sizeof report);
  // Started before the read of tackled->injuryKind below, so a kind it stores there reaches the
  // outcome, result and foul events, though not the code event above.
  if (injuryKind != 0) INJURY_start(injuryKind, tackled, injuryType, injurySeverity);
  report.foulType = tackled->injuryKind;
  report.code = code;
  MATCHEVENT_broadcast(EVENT_CHALLENGE_OUTCOME, &report, sizeof report);
  report.announced = 1;
  MATCHEVENT_broadcast(EVENT_CHALLENGE_RESULT, &report, sizeof report);
  // Sent last, when the report holds the injury kind, the code and the result together.
  MATCHEVENT_broadcast(EVENT_FOUL, &report, sizeof report);
}

}  // namespace

void TACKLE_reportFoul(PlayerRecord* tackler, PlayerRecord* tackled, const Animation::Sequence*,
                       std::int32_t intent, std::int32_t injuryKind, std::int32_t injurySeverity,
                       std::int32_t injuryType, std::int32_t code) {
  // The foul is classed by the tackler's task at this moment, so call this before he is moved to
  // another task. A null tackler passes 0 and is then refused inside.
  reportFoul(foulKindOf(tackler ? tackler->taskId : 0), tackler, tackled, intent, injuryKind, injurySeverity,
             injuryType, code);
}

void TACKLE_reportPairedFoul(PlayerRecord* tackler, PlayerRecord* tackled, const Animation::Sequence*) {
  reportFoul(CENSUS_FOUL_PAIRED, tackler, tackled, 0, 0, 0, 0, 0);
}

// Also true during a keeper's strip, which TACKLE_startChallenge runs in the same task;
// challengeKind tells the two apart.
bool TACKLE_isSlideTackling(const PlayerRecord* player) { return player && player->taskId == TASK_SLIDE_TACKLE; }
