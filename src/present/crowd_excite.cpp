/*
 * Turns match events and ball position into a crowd excitement level between 0 and 1, and keeps a
 * running record of the current play. A loaded table links event ids to envelopes that rise, hold
 * and fall; its listener starts them, and EXCITE_init ages and combines them with a slowly
 * drifting base level. A second set of listeners and EXCITE_tick update the shared situation
 * record of holder, kicks, passing move and loose ball, which the query functions read.
 * EXCITE_registerListeners has to run before events can reach either part, and EXCITE_resetMatch
 * clears the play state while the table stays loaded.
 */
#include "present/crowd_excite.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "match/ball.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/asynchloader.h"
#include "platform/print.h"
#include "present/crowd_rating.h"

namespace {

const char* const kTableName = "c_excite.bin";
ExciteEntry g_entries[EXCITE_MAX_ENTRIES];
int g_entryCount = 0;
// Moves by small fixed steps in EXCITE_init and is not clamped itself; only the finished g_level
// is held between 0 and 1.
float g_baseLevel = 0.0f;
float g_level = 0.0f;
int g_holderSide = -1;
const PlayerRecord* g_baseHolder = nullptr;
ExciteSituation g_situation{};
std::int32_t g_context = 0;
std::int32_t g_unusedBlock[8] = {};

std::int32_t goals(int side) { return static_cast<std::int32_t>(g_statistics.scores[side]); }


// Leaves the touch marks in the slots. That does no harm, because EXCITE_isInPassingMove checks
// moveStarted first and the next move clears the marks before it sets any.
void endPassingMove() {
  g_situation.moveStarted = false;
  g_situation.touchCount = 0;
}

void possessionGained(PlayerRecord* p) {
  ExciteSituation& s = g_situation;
  if (p != s.holder) {
    s.previousHolder = s.holder;
    s.holder = s.lastHolder = p;
    s.goalFrameKind = 0;
    s.crossFlag = false;
    // A change of holder moves code 10 on to 11. With any other code it returns the situation to
    // 0, but only in phase 9.
    if (s.code == 10)
      EXCITE_setSituation(11);
    else if (g_matchState.phase == 9)
      EXCITE_setSituation(0);
  } else {
    s.previousHolder = s.holder;
    s.holder = nullptr;
    s.lastHolder = p;
    s.goalFrameKind = 0;
  }
}

void touchPassingMove(const PlayerRecord* p) {
  if (!p || !p->team) return;
  // The first touch of a new move wipes the marks of both sides. After that touchCount counts
  // touches and the marks record players, so one player touching twice adds 2 to the count but
  // leaves one mark.
  if (!g_situation.moveStarted) {
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < 16; ++slot) RATING_slot(side, slot)->touchMark = 0;
    g_situation.moveStarted = true;
  }
  ++g_situation.touchCount;
  RATING_slot(p->team->side, MATCHROSTER_findSlotIndex(p->team->side, p->playerId))->touchMark = 1;
}

// The value of the envelope's current phase as a fraction f of the level
// (1 while holding); a phase of length 0 is skipped.
float envelopeFraction(const ExciteEntry& e) {
  // With a duration of 600, a rise of 60 and a fall of 120, 30 ticks in gives 0.5 and 60 ticks
  // before the end gives 0.5 again. The rise is tested first, so it wins where the two phases
  // overlap.
  const std::int32_t elapsed = e.duration - e.remaining;
  if (elapsed <= e.rise && e.rise > 0) return static_cast<float>(elapsed) / static_cast<float>(e.rise);
  if (e.remaining <= e.fall && e.fall > 0) return static_cast<float>(e.remaining) / static_cast<float>(e.fall);
  return 1.0f;
}

}  // namespace

// Each record is read bytewise: event id, level in percent, duration, rise, fall, additive flag
// and unit flag. A set unit flag multiplies the three times by 60, so a duration byte of 5 becomes
// 300. Null data gives 0 entries, and a partial record at the end is not read.
int EXCITE_parseTable(const std::uint8_t* data, std::size_t size, ExciteEntry* out, int capacity) {
  int count = 0;
  for (std::size_t at = 0; data && at + EXCITE_RECORD_BYTES <= size && count < capacity; at += EXCITE_RECORD_BYTES) {
    const std::uint8_t* r = data + at;
    const std::int32_t unit = r[6] != 0 ? 60 : 1;
    ExciteEntry& e = out[count++];
    e.eventId = r[0];
    e.level = static_cast<float>(r[1]) / 100.0f;
    e.duration = r[2] * unit;
    e.rise = r[3] * unit;
    e.fall = r[4] * unit;
    e.additive = r[5] != 0 ? 1 : 0;
    e.active = 0;
    e.remaining = e.duration;
  }
  return count;
}

int EXCITE_takeTable(const void* image, std::int32_t size) {
  constexpr std::int32_t kMaxBytes = EXCITE_MAX_ENTRIES * EXCITE_RECORD_BYTES;
  // A null image or a size of zero or less is treated as an empty table, so the parser never sees
  // a negative size turned into a huge unsigned one.
  const std::size_t usable = image && size > 0 ? static_cast<std::size_t>(size) : 0;
  g_entryCount = EXCITE_parseTable(static_cast<const std::uint8_t*>(image), usable, g_entries, EXCITE_MAX_ENTRIES);
  if (size % EXCITE_RECORD_BYTES != 0)
    PRINT_alert("Excitement: \"%s\" holds %d bytes, not whole records; the partial one is ignored\n", kTableName,
                static_cast<int>(size));
  if (size > kMaxBytes)
    PRINT_alert("Excitement: \"%s\" holds %d records; those past %d are ignored\n", kTableName,
                static_cast<int>(size / EXCITE_RECORD_BYTES), EXCITE_MAX_ENTRIES);
  return g_entryCount;
}

bool EXCITE_loadTable() {
  // Cleared first so that a failed load leaves no entries from an earlier table in use.
  g_entryCount = 0;
  void* image = nullptr;
  std::int32_t size = 0;
  // The immediate load is tried only when the loader exists and has no requests pending; otherwise
  // the table counts as absent and only the base level drives the crowd.
  if (System::AsynchLoader::created() && System::AsynchLoader::pendingRequests() == 0) {
    image = System::AsynchLoader::loadNow(kTableName, false, 0);
    if (image) size = System::AsynchLoader::fileSize(kTableName);
  }
  if (!image) {
    PRINT_alert("Excitement: no table \"%s\"; the crowd follows the base level only\n", kTableName);
    return false;
  }
  // The entries are copied out of the image while parsing, so the buffer can be released straight
  // after.
  EXCITE_takeTable(image, size);
  System::AsynchLoader::releaseBuffer(image);
  for (int i = 0; i < g_entryCount; ++i)
    if (MATCHEVENT_register(g_entries[i].eventId, 0, EXCITE_onTableEvent) != 1)
      PRINT_alert("Excitement: no listener slot left for event %d\n", g_entries[i].eventId);
  return true;
}

// A failed registration only raises an alert and the loop goes on, so the remaining events still
// get their listeners. The table is loaded last and registers a listener for each of its entries.
void EXCITE_registerListeners() {
  calllog::record("EXCITE_registerListeners");
  static const int kEvents[][2] = {{4, 16},   {27, 68}, {28, 68},  {76, 68},  {78, 68},  {81, 0},   {82, 4},
                                   {85, 68},  {89, 68}, {94, 68},  {102, 64}, {120, 40}, {121, 68}, {122, 68}};
  for (const auto& e : kEvents)
    if (MATCHEVENT_register(e[0], e[1], EXCITE_onMatchEvent) != 1)
      PRINT_alert("Excitement: no listener slot left for event %d\n", e[0]);
  for (int id : {59, 60})
    if (MATCHEVENT_register(id, 24, EXCITE_onGoalFrameEvent) != 1)
      PRINT_alert("Excitement: no listener slot left for event %d\n", id);
  EXCITE_loadTable();
}

// An inactive entry returns the value that changes nothing: 0 in a sum, 1 in a product. A
// multiplying entry blends from 1 towards its level, so level 0.5 at half strength gives 0.25 +
// 0.5 = 0.75.
float EXCITE_entryValue(const ExciteEntry& e) {
  if (!e.active) return e.additive ? 0.0f : 1.0f;
  const float f = envelopeFraction(e);
  return e.additive ? e.level * f : e.level * f + (1.0f - f);
}

void EXCITE_init() {
  // Run every tick: the keys are found once.
  static ConfigKey kBase{"BASE_EXCITEMENT"}, kLowAttendance{"ARTIFICIAL_CROWD_ATTENDANCE_IS_LOW"},
      kLowPercent{"ARTIFICIAL_LOW_CROWD_ATTENDANCE_PERCENT"};
  for (int i = 0; i < g_entryCount; ++i) {
    ExciteEntry& e = g_entries[i];
    if (!e.active) continue;
    // An entry that reaches 0 stays active for the rest of this call and is switched off only in
    // the next one.
    if (e.remaining >= 1)
      --e.remaining;
    else
      e.active = 0;
  }
  float target = static_cast<float>(CONFIG_getInt(kBase));
  float factor = 1.0f;
  const PlayerRecord* owner = g_ball.owner;
  if (owner && owner->team) {
    g_holderSide = owner->team->side;
    g_baseHolder = owner;
    // The half sizes are tested because both are divisors just below.
    if (EXCITE_inAttackingThird(owner) && g_pitch.halfWidth > 0.0f && g_pitch.halfLength > 0.0f) {
      // h is 0 on the middle line and 1 at the side; l is 0 on the goal line and 1 at the centre.
      // A ball in the middle of the goal line adds the full 0.8, h = 0.6 with l = 0.8 adds
      // nothing, and further out the term turns negative.
      const float h = std::fabs(g_ball.position[0]) / g_pitch.halfWidth;
      const float l = 1.0f - std::fabs(g_ball.position[2]) / g_pitch.halfLength;
      target += (1.0f - std::sqrt(h * h + l * l)) * 0.8f;
      // Asks how dramatic a goal by the side in possession would be now, by adding one to its
      // score.
      const std::int32_t drama = EXCITE_computeFromScore(owner->team->side, 1);
      factor = drama == 3 ? 1.005f : drama == 2 ? 1.002f : 1.0f;
    }
  }
  if (EXCITE_isExtraTime()) factor += 0.2f;
  // The base level creeps towards the target by a fixed step per call and falls faster than it
  // climbs: a full climb from 0 to 1 takes about 300 calls, the way back 200.
  if (target * factor > g_baseLevel)
    g_baseLevel += 0.00333f;
  else
    g_baseLevel -= 0.005f;
  float product = 1.0f, sum = 0.0f;
  bool anyAdditive = false;
  for (int i = 0; i < g_entryCount; ++i) {
    const ExciteEntry& e = g_entries[i];
    if (!e.active) continue;
    if (e.additive) {
      sum += EXCITE_entryValue(e);
      anyAdditive = true;
    } else {
      product *= EXCITE_entryValue(e);
    }
  }
  // Multiplying entries only scale what the additive ones bring. With a sum of 0.6 and a product
  // of 0.5 the table gives 0.3; with no additive entry active it gives 0, whatever the product.
  const float table = anyAdditive ? product * sum : 0.0f;
  const float attendance = CONFIG_getInt(kLowAttendance) != 0
                               ? static_cast<float>(CONFIG_getInt(kLowPercent)) * 0.01f
                               : 1.0f;
  float level = (table + g_baseLevel) * attendance;
  // The clamp comes last, after the attendance factor, so readers of g_level can rely on a value
  // from 0 to 1.
  g_level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
}

float EXCITE_getLevel() { return g_level; }
float EXCITE_getBaseLevel() { return g_baseLevel; }
void EXCITE_setBaseLevel(float level) { g_baseLevel = level; }

std::int32_t EXCITE_scaleRange(std::int32_t a, std::int32_t b) {
  // The + 1 gives each whole number in the range an equal share of the level. For 1 to 4, a level
  // of 0.5 gives 3, and a level of 1 gives 5, which the next line brings back to 4.
  auto v = static_cast<std::int32_t>(static_cast<float>(b - a + 1) * g_level + static_cast<float>(a));
  return v < a ? a : v > b ? b : v;
}

// Rates a goal from 1 to 3. goalsToAdd lets a caller ask about a goal not yet scored, and any side
// other than 1 is read as 0.
std::int32_t EXCITE_computeFromScore(std::int32_t side, std::int32_t goalsToAdd) {
  const int s = side == 1 ? 1 : 0;
  const std::int32_t g = goals(s) + goalsToAdd;
  const std::int32_t o = goals(1 - s);
  const bool first = g + o == 1;
  bool special = false;
  const PlayerRecord* scorer = g_matchState.scorer;
  if (scorer && scorer->team) {
    const int ss = scorer->team->side;
    const PlayerStatistics* st = STATS_getEntry(ss, MATCHROSTER_findSlotIndex(ss, scorer->playerId));
    const int tally = st ? st->goals : 0;
    // A scorer's third goal is special, and so is his first when his slot value is nonzero. A
    // missing statistics entry counts as no goals.
    special = tally == 3 || (tally == 1 && MATCHROSTER_getSlotValueA(ss, scorer->playerId) != 0);
  }
  // Tested before the score, so an own goal or phase 6 gives 1 even when the goal would otherwise
  // be special.
  if (g_matchState.ownGoalPlayer || g_matchState.phase == 6) return 1;
  std::int32_t seconds = 0, stoppage = 0;
  MATCH_getClock(&seconds, &stoppage);
  // With the added goal counted, 2-1 after 50 minutes rates 3, the same score after 30 minutes
  // rates 2, and 4-1 rates 1 unless the scorer makes it special.
  if (first || special || (std::abs(g - o) <= 1 && seconds / 60 >= 45)) return 3;
  if (std::abs(g - o) <= 2) return 2;
  return 1;
}

// Keeps holder, previousHolder and lastHolder, which only the full reset in EXCITE_resetMatch
// clears.
void EXCITE_resetSituation() {
  ExciteSituation& s = g_situation;
  s.code = s.previousCode = 0;
  s.lastKicker = nullptr;
  s.lastKickKind = 0;
  s.goalFrameKind = 0;
  s.holdingTime = s.looseTime = 0;
  s.holdingOwner = s.ownerBefore = s.ownerNow = nullptr;
  s.kind2Count = s.kind2Word = 0;
  s.crossFlag = false;
  endPassingMove();
}

// Table entries are only switched off, not removed, because their listeners stay registered. The
// base level and the last crowd level carry over.
void EXCITE_resetMatch() {
  g_situation = ExciteSituation{};
  RATING_reset();
  for (int i = 0; i < g_entryCount; ++i) g_entries[i].active = 0;
}

void EXCITE_tick() {
  RATING_markParticipants();
  if (g_matchState.phase != 9) return;
  ExciteSituation& s = g_situation;
  // At least one tick is counted, so the timers below still advance when the clock reports no
  // step.
  const std::int32_t ticks = g_clock.ticksThisStep > 0 ? g_clock.ticksThisStep : 1;
  PlayerRecord* owner = g_ball.owner;
  s.ownerBefore = s.ownerNow;
  s.ownerNow = owner;
  if (owner) {
    s.looseTime = 0;
    // Holding time starts with the second call in a row that finds the same owner; a new owner
    // first sets it to 0 and leaves holdingOwner null.
    if (owner == s.ownerBefore) {
      s.holdingTime += ticks;
      s.holdingOwner = owner;
    } else {
      s.holdingTime = 0;
      s.holdingOwner = nullptr;
    }
  } else {
    s.ownerBefore = s.ownerNow = nullptr;
    s.holdingTime = 0;
    s.holdingOwner = nullptr;
    // Loose time grows only while the unowned ball is below a height of 8. A higher ball sets it
    // back to 0.
    s.looseTime = g_ball.position[1] < 8.0f ? s.looseTime + ticks : 0;
  }
}

void EXCITE_setSituation(std::int32_t code) {
  // Only one step of history is kept, so setting the same code twice makes both fields equal and
  // loses the code before it. EXCITE_isCrossIntoBox depends on this field.
  g_situation.previousCode = g_situation.code;
  g_situation.code = code;
}
void EXCITE_setCrossFlag() { g_situation.crossFlag = true; }
void EXCITE_endPassingMove() { endPassingMove(); }

bool EXCITE_isInPassingMove(const PlayerRecord* p) {
  if (!g_situation.moveStarted || !p || !p->team) return false;
  return RATING_slot(p->team->side, MATCHROSTER_findSlotIndex(p->team->side, p->playerId))->touchMark != 0;
}

std::int32_t EXCITE_getRestartClass() {
  // The rules' restart record: the restart kind as the subphase, the flag
  // word as the restart control word.
  const std::int32_t kind = g_matchState.subPhase;
  // Kind 0 needs a nonzero control word to count as class 2, while kind 2 counts without it. Kinds
  // other than 0, 1 and 2 give class 0.
  if ((g_matchState.restartControl != 0 && kind == 0) || kind == 2) return 2;
  return kind == 1 ? 1 : 0;
}

bool EXCITE_isLateSecondHalf() {
  // Time is compared in units of 50 to the second, so the part-second is not lost. With a
  // playLength of 300 the test turns true at 150 seconds.
  const std::int32_t elapsed = g_clock.elapsedSeconds * 50 + g_clock.subSecondTicks;
  return g_clock.periodIndex == 1 && elapsed * 2 >= g_clock.playLength * 50;
}

bool EXCITE_isExtraTime() {
  const std::int32_t p = g_clock.periodIndex;
  // Periods 2 and 3 count outright, while 4 and 5 count only when the tie-game option is on.
  return p == 2 || p == 3 || ((p == 4 || p == 5) && CONFIG_getInt("OPTIONS/LEAGUE_TIE_GAME") != 0);
}

bool EXCITE_inAttackingThird(const PlayerRecord* p) {
  if (!p || !p->team) return false;
  const float z = PLAYER_getPosition(p)[2];
  // Positions are measured from the centre spot, so a sixth of the length either way marks off the
  // thirds: on a pitch 120 long the far third begins at 20 and ends at 60.
  const float sixth = g_pitch.length / 6.0f;
  return p->team->direction == 0 ? z - sixth >= 0.0f : z + sixth < 0.0f;
}

bool EXCITE_inDefensiveThird(const PlayerRecord* p) {
  if (!p || !p->team) return false;
  const float z = PLAYER_getPosition(p)[2];
  const float sixth = g_pitch.length / 6.0f;
  return p->team->direction == 0 ? z + sixth < 0.0f : z - sixth >= 0.0f;
}

bool EXCITE_isCrossIntoBox(const PlayerRecord* kicker, const float kickPosition[3], const PlayerRecord* receiver) {
  // Once crossFlag is set no further cross is reported until possession passes to another player
  // or the situation is reset.
  if (!kicker || !receiver || g_situation.crossFlag) return false;
  const std::int32_t prev = g_situation.previousCode;
  if (prev != 0 && prev != 1 && prev != 6) return false;
  if (!EXCITE_inAttackingThird(kicker)) return false;
  // The kick has to come from wide, more than 1056 from the middle line, and the receiver has to
  // stand in the penalty area within 768 of it.
  if (std::fabs(kickPosition[0]) <= 1056.0f) return false;
  const float* at = PLAYER_getPosition(receiver);
  return FIELD_isInPenaltyArea(at) && std::fabs(at[0]) < 768.0f;
}

std::int32_t EXCITE_getWinningSide() {
  std::int32_t a = goals(0), b = goals(1);
  // In a shoot-out its own goals replace the match score, which would otherwise still show a draw.
  // The result is 2 when the sides are level.
  if (g_clock.periodKind == PERIOD_SHOOT_OUT) {
    a = g_statistics.shootOut.goals[0];
    b = g_statistics.shootOut.goals[1];
  }
  return a > b ? 0 : b > a ? 1 : 2;
}

std::int32_t EXCITE_getPassStreak() { return g_situation.kind2Count; }

void EXCITE_setContext(std::int32_t value) {
  calllog::record("EXCITE_setContext");
  g_context = value;
  std::memset(g_unusedBlock, 0, sizeof g_unusedBlock);
}

void EXCITE_onMatchEvent(int id, const void* payload) {
  ExciteSituation& s = g_situation;
  PlayerRecord* p = MATCHEVENT_payloadPlayer(payload, 0);
  switch (id) {
    case 4:
      if ((g_clock.flags & CLOCK_PERIOD_END) != 0) RATING_addFullTimeBonus();
      break;
    case 27:
      possessionGained(p);
      break;
    case 28:
      // A release counts only from the player still recorded as holder, so a late one cannot wipe
      // out someone who has gained the ball since.
      if (p && p == s.holder) {
        s.previousHolder = s.holder;
        s.holder = nullptr;
        s.lastHolder = p;
        s.goalFrameKind = 0;
      }
      break;
    case 76:
      if (MATCHEVENT_payloadWord(payload, 2) == 2) {
        ++s.kind2Count;
        s.kind2Word = MATCHEVENT_payloadWord(payload, 5);
      }
      break;
    case 78:
      s.lastKicker = p;
      s.lastKickKind = MATCHEVENT_payloadWord(payload, 2);
      s.goalFrameKind = 0;
      // A kick ends the passing move unless the situation code is 3.
      if (s.code != 3) endPassingMove();
      if (s.lastKickKind == 4) s.crossFlag = true;
      break;
    case 81:
      EXCITE_setSituation(9);
      break;
    case 82:
      EXCITE_resetSituation();
      break;
    case 85:
      s.kind2Count = 0;
      break;
    case 89:
      EXCITE_setSituation(5);
      break;
    case 94:
      EXCITE_setSituation(8);
      break;
    case 102:
      endPassingMove();
      break;
    case 120:
      s.goalFrameKind = 3;
      break;
    case 121:
      if (EXCITE_inDefensiveThird(p)) s.goalFrameKind = 4;
      break;
    case 122:
      touchPassingMove(p);
      break;
    default:
      break;
  }
}

void EXCITE_onGoalFrameEvent(int id, const void*) {
  // Event 59 is ignored while a player owns the ball; event 60 is recorded either way.
  if (id == 59 && !g_ball.owner) g_situation.goalFrameKind = 1;
  if (id == 60) g_situation.goalFrameKind = 2;
}

// Only the first entry with a matching id is handled. A repeat of an event still running never
// stacks: it is ignored while rising, restarts the hold while holding, and turns back upwards
// while falling.
void EXCITE_onTableEvent(int id, const void*) {
  for (int i = 0; i < g_entryCount; ++i) {
    ExciteEntry& e = g_entries[i];
    if (e.eventId != id) continue;
    if (!e.active) {
      e.active = 1;
      e.remaining = e.duration;
      return;
    }
    const std::int32_t elapsed = e.duration - e.remaining;
    if (elapsed <= e.rise && e.rise > 0) return;  // rising
    if (e.remaining > e.fall) {                   // holding
      // Sets the elapsed time to the end of the rise, so the whole hold runs again without a
      // second climb.
      e.remaining = e.duration - e.rise;
      return;
    }
    if (e.rise == 0 || e.level == 0.0f) {  // falling with no rise to climb, or nothing to climb to
      e.remaining = e.duration;
      return;
    }
    const float v = EXCITE_entryValue(e);
    // Finds the point on the rise that has the current value, so an additive entry climbs again
    // without a jump. With level 0.8, rise 60 and a value of 0.4, back is 30; a duration of 600
    // then leaves 570 remaining.
    const auto back = static_cast<std::int32_t>(v * static_cast<float>(e.rise) / e.level);
    e.remaining = e.duration - back;
    return;
  }
}

const ExciteSituation& EXCITE_situation() { return g_situation; }
int EXCITE_entryCount() { return g_entryCount; }
// Gives a pointer into the live table, so changes made through it take effect in the next update.
// An index outside the loaded entries gives null.
ExciteEntry* EXCITE_entry(int index) { return index >= 0 && index < g_entryCount ? &g_entries[index] : nullptr; }
