// The commentary's delayed-line timers and kick watch, its listeners on the
// match event bus and their dispatch, the per-tick step, and the set-up at
// match start and at every restart of play.
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/calllog.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"

// Turns match events and clock ticks into commentary lines, with g_commentary as the memory that
// both paths read and write. Bus events arrive at COMMENTARY_onMatchEvent, which sets flags, says
// a line at once, hands over to a handler or starts a timer. COMMENTARY_tick then runs the watch
// and the due timers, whose callbacks return true when finished and false to wait another
// interval. Timers come from a fixed pool that COMMENTARY_createTimers must allocate first;
// without it the timer calls do nothing. Match start clears the whole state, a restart of play
// only part of it.
CommentaryMatchState g_commentary{};

namespace commentary {

std::int32_t now() { return g_clock.frameCounter; }
float pitchLength() { return g_pitch.length; }
float pitchWidth() { return g_pitch.width; }
int sideOf(const PlayerRecord* p) { return p && p->team ? p->team->side : -1; }
bool isKeeper(const PlayerRecord* p) { return p && p->role == 0; }
const float* pos(const PlayerRecord* p) { return PLAYER_getPosition(p); }

// Direction 0 defends the half with negative z, in agreement with inOwnHalfZ. A null player or one
// without a team gets the plus line, so callers that care must check first.
float ownGoalLineZ(const PlayerRecord* p) {
  const bool towardsPlus = p && p->team && p->team->direction == 0;
  return towardsPlus ? -pitchLength() / 2.0f : pitchLength() / 2.0f;
}
bool inOwnHalfZ(const PlayerRecord* p, float z) {
  if (!p || !p->team) return false;
  // Both comparisons are strict: a player exactly on z = 0 is in neither side's own half.
  return p->team->direction == 0 ? z < 0.0f : z > 0.0f;
}
bool inOwnHalf(const PlayerRecord* p) { return p && inOwnHalfZ(p, pos(p)[2]); }
bool inAttackingThird(const PlayerRecord* p) { return EXCITE_inAttackingThird(p); }
bool inDefensiveThird(const PlayerRecord* p) { return EXCITE_inDefensiveThird(p); }
bool inPenaltyAreaAt(const float at[3]) { return FIELD_isInPenaltyArea(at); }
bool inPenaltyArea(const PlayerRecord* p) { return p && FIELD_isInPenaltyArea(pos(p)); }
float distanceXZ(const float a[3], const float b[3]) {
  // The height, index 1, is left out: points (0, 9, 0) and (3, 0, 4) are 5 apart.
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}
// The attacking test comes first and wins if both hold; a player in neither third, whatever the
// cause, counts as middle.
std::int32_t zoneClass(const PlayerRecord* p) {
  if (inAttackingThird(p)) return 0;
  if (inDefensiveThird(p)) return 1;
  return 2;
}


void clearThroughAndDribble() {
  CommentaryPlayState& s = g_commentary.play;
  s.throughBallPlayer = s.throughBallCopy = nullptr;
  for (std::int32_t& t : s.attackTicks) t = 0;
  for (std::int32_t& t : s.dribbleTicks) t = 0;
}

}  // namespace commentary

using namespace commentary;

// --- Timers ----------------------------------------------------------------------

namespace {

SpeechTimer* g_timerList = nullptr;
SpeechTimer** g_freeStack = nullptr;  // COMMENTARY_TIMERS + 1 entries, entry 0 null
// Index of the top free entry, and so also the number of free timers. At 0 it points to the null
// entry, which is how COMMENTARY_addTimer learns that the pool is empty.
int g_stackTop = 0;
// Head of the doubly linked list of running timers, newest first. A timer is either in this list
// or on the free stack, not both.
SpeechTimer* g_pending = nullptr;

bool timersExist() { return g_timerList && g_freeStack; }

}  // namespace

void COMMENTARY_createTimers() {
  if (timersExist()) return;
  g_timerList = static_cast<SpeechTimer*>(
      MEM_alloc("Audio::Aud:timer list", static_cast<std::int32_t>(sizeof(SpeechTimer) * COMMENTARY_TIMERS), 0));
  g_freeStack = static_cast<SpeechTimer**>(
      MEM_alloc("Audio::Aud:free list", static_cast<std::int32_t>(sizeof(SpeechTimer*) * (COMMENTARY_TIMERS + 1)), 0));
  // If just one of the two blocks was allocated, the destroy call frees it and nulls both
  // pointers, so timersExist stays false and later timer calls return early.
  if (!timersExist()) {
    PRINT_alert("Commentary: no memory for the speech timers; delayed lines are off\n");
    COMMENTARY_destroyTimers();
    return;
  }
  COMMENTARY_resetTimers();
}

void COMMENTARY_destroyTimers() {
  if (g_timerList) MEM_free(g_timerList);
  if (g_freeStack) MEM_free(g_freeStack);
  g_timerList = nullptr;
  g_freeStack = nullptr;
  g_pending = nullptr;
  g_stackTop = 0;
}

// Drops all pending timers without calling their callbacks. Links need no undoing because every
// timer is wiped and put back on the stack.
void COMMENTARY_resetTimers() {
  if (!timersExist()) return;
  g_freeStack[0] = nullptr;
  for (int i = 0; i < COMMENTARY_TIMERS; ++i) {
    g_timerList[i] = SpeechTimer{};
    g_freeStack[i + 1] = &g_timerList[i];
  }
  g_stackTop = COMMENTARY_TIMERS;
  g_pending = nullptr;
}

void COMMENTARY_addTimer(CommentaryTimerCallback callback, std::uint32_t delayTicks) {
  if (!timersExist() || !callback) return;
  SpeechTimer* t = g_freeStack[g_stackTop];
  // With the pool used up the request is dropped silently; the caller gets no sign of it.
  if (!t) return;  // all in use
  --g_stackTop;
  t->prev = nullptr;
  // Insertion is at the head, so a timer added by a callback during COMMENTARY_fireDueTimers lies
  // behind the walk and is first looked at on the next pass.
  t->next = g_pending;
  if (g_pending) g_pending->prev = t;
  g_pending = t;
  t->startTick = static_cast<std::uint32_t>(now());
  t->delayTicks = delayTicks;
  t->callback = callback;
}

void COMMENTARY_releaseTimer(SpeechTimer* t) {
  if (!timersExist() || !t) return;
  // The neighbours are joined and the head moved before the timer is wiped, since the wipe also
  // clears its own links.
  if (t->prev) t->prev->next = t->next;
  if (t->next) t->next->prev = t->prev;
  if (g_pending == t) g_pending = t->next;
  *t = SpeechTimer{};
  // The bound matters when a callback resets the timers and then returns true: the stack is
  // already full, and another push would write past its end.
  if (g_stackTop < COMMENTARY_TIMERS) g_freeStack[++g_stackTop] = t;
}

void COMMENTARY_fireDueTimers() {
  if (!timersExist()) return;
  SpeechTimer* t = g_pending;
  while (t) {
    // Taken before the callback runs, because releasing the timer clears its next pointer.
    SpeechTimer* next = t->next;
    const std::uint32_t tick = static_cast<std::uint32_t>(now());
    // Unsigned subtraction keeps the age right when the counter wraps: start 0xFFFFFFF0 and tick
    // 0x10 give 32. The callback test passes over timers wiped by a reset during the walk.
    if (tick - t->startTick >= t->delayTicks && t->callback) {
      if (t->callback())
        COMMENTARY_releaseTimer(t);
      else
        t->startTick = static_cast<std::uint32_t>(now());
    }
    t = next;
  }
}

int COMMENTARY_pendingTimerCount() {
  int n = 0;
  for (SpeechTimer* t = g_pending; t; t = t->next) ++n;
  return n;
}

// --- Life cycle --------------------------------------------------------------------

namespace {

// The part of the state that match start and every restart both clear. The story and the analyser
// are left alone, so what was learned about goals and saves outlasts a restart.
void clearKickFoulAndGoalMouth() {
  CommentaryMatchState& c = g_commentary;
  c.kick = CommentaryKickState{};
  // 2 stands for no direction yet; the zero left by the wipe would read as a real one.
  c.kick.previousFlightDirection = 2;
  c.kick.flightDirection = 2;
  c.watch = CommentaryWatch{};
  c.foul = CommentaryFoulState{};
  c.foul.severity = 4;
  c.cardValue = 4;
  c.goalMouthFlag = c.nearMissFlag = c.postSaveFlag = false;
  c.shootOutEndingWord = 0;
}

}  // namespace

void COMMENTARY_initMatchState() {
  CommentaryMatchState& c = g_commentary;
  // The wipe has to come first: every non-zero starting value below would be lost under it.
  c = CommentaryMatchState{};
  clearKickFoulAndGoalMouth();
  c.contextWords[0] = 1559;
  c.contextWords[1] = SPEECH_ID_NONE;
  c.contextWords[2] = SPEECH_ID_NONE;
  for (std::int32_t& w : c.lastSideWords) w = 2;
  COMMENTARY_clearSideStats(0);
  COMMENTARY_clearSideStats(1);
  // The value to avoid is 0 to 3 while the pick is 0 to 5, so 4 and 5 are never refused. With even
  // draws, 0 to 3 come up about 15% of the time each, and 4 and 5 about 20% each.
  const std::int32_t avoid = static_cast<std::int32_t>(MATH_random() & 3u);
  do {
    c.randomPick = static_cast<std::int32_t>(MATH_random() % 6u);
  } while (c.randomPick == avoid);
  c.timedRemarkFlags[0] = true;
  CommentaryStoryState& st = c.story;
  // A stamp of 0 would look recent during the first ticks of a match; LONG_AGO makes since() at
  // least a million from the start.
  st.lastSaveRemarkTick = st.frameTicks[0] = st.frameTicks[1] = LONG_AGO;
  st.lastGoalTick = st.recentDecisionTick = LONG_AGO;
  st.lastSaveSide = 2;
  st.restartSide = st.previousScoringSide = 2;
  // 2 means neither side, where 0 would name side 0. halfTimeGoals, declared among these fields,
  // is a count and keeps its 0.
  for (std::int32_t* w : {&st.routedSide, &st.earlyOpenerSide, &st.lateWinnerSide, &st.shortHandedLeadSide,
                          &st.leadAgainstTenSide, &st.penaltyLeadSide, &st.ownGoalLeadSide, &st.missSide})
    *w = 2;
  st.scorerRemarkId = SPEECH_ID_NONE;
  st.missClass = 999;
}

void AiAUDIO_init() {
  calllog::record("AiAUDIO_init");
  // This empties the timer pool but doesn't allocate it; before COMMENTARY_createTimers it has no
  // effect.
  COMMENTARY_resetTimers();
  COMMENTARY_initMatchState();
  COMMENTARY_reset();
}

// Cancels delayed lines and the watch, so nothing started before the restart speaks after it.
// Callers that want a delayed line for the new phase must add it after this call.
void COMMENTARY_onRestart() {
  COMMENTARY_resetTimers();
  clearKickFoulAndGoalMouth();
  COMMENTARY_clearPlayState();
  g_commentary.story.lastLateRemarkTick = 0;
  // Player counts are taken from the teams at restarts in period 0 only; later restarts keep those
  // figures.
  if (g_clock.periodIndex == 0)
    for (int side = 0; side < 2; ++side)
      COMMENTARY_sideStats(side)->playerCount = static_cast<std::uint16_t>(g_teams[side].playerCount);
}

// The product is formed in 64 bits, so a large tick count can't overflow before the division. In a
// period of 300 seconds, or 15000 ticks, 7500 ticks at scale 2700 give 1350; fractions are cut
// off.
std::int32_t commentary::scaledTicks(std::int32_t ticks, std::int32_t scale) {
  const std::int64_t length = static_cast<std::int64_t>(g_clock.playLength) * 50;
  if (length <= 0) return 0;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(ticks) * scale / length);
}

std::int32_t COMMENTARY_scaledClock() { return scaledTicks(periodTicks(), 2700); }
bool COMMENTARY_periodHasLength() { return g_clock.playLength > 0; }

void COMMENTARY_runWatch() {
  // These three checks run on every tick, whether or not a watch is set.
  COMMENTARY_sayScoreSummary();
  COMMENTARY_checkLateScoreRemark();
  COMMENTARY_checkTimedRemark();
  CommentaryWatch& w = g_commentary.watch;
  if (!w.callback) return;
  if (static_cast<std::uint32_t>(now()) - w.start < w.interval) return;
  // True clears the callback and ends the watch; false restarts the interval from the present
  // tick, so the next try is a full interval away.
  if (w.callback())
    w.callback = nullptr;
  else
    w.start = static_cast<std::uint32_t>(now());
}

// Possession is brought up to date before any callback or the open-play analysis runs in the same
// tick.
void COMMENTARY_tick() {
  COMMENTARY_trackPossession();
  COMMENTARY_runWatch();
  COMMENTARY_fireDueTimers();
  COMMENTARY_analyseOpenPlay();
}

void COMMENTARY_matchStep() {
  calllog::record("COMMENTARY_matchStep");
  EXCITE_tick();
  COMMENTARY_tick();
}

void COMMENTARY_onPhraseStart() {
  CommentaryPlayState& s = g_commentary.play;
  // A name counts as said only when its phrase starts. Clearing pendingValid afterwards keeps
  // later phrases without a name from recording it again.
  if (!s.pendingValid) return;
  // The old name must be saved before it is overwritten: with A last and B pending, the result is
  // A before last and B last.
  s.namedBeforeLast = s.lastNamed;
  s.lastNamed = s.pendingNamed;
  s.lastEmphasis = s.pendingEmphasis;
  s.lastNameTick = now();
  s.pendingValid = false;
}

// --- Listeners -----------------------------------------------------------------------

namespace {

struct Registration {
  int id;
  int size;
  MatchEventListener listener;
};

// A refused registration is reported and the loop goes on, so only that event is lost.
void registerAll(const Registration* table, int count) {
  for (int i = 0; i < count; ++i)
    if (MATCHEVENT_register(table[i].id, table[i].size, table[i].listener) != 1)
      PRINT_alert("Commentary: no listener slot left for event %d\n", table[i].id);
}

bool shootOut() { return g_clock.periodKind == PERIOD_SHOOT_OUT; }

// Handles a ball near the goal mouth. A draw below 60 out of 100 sets goalMouthFlag; on the other
// draws the line can still follow if an earlier event had set it. The flag stays up for event 149
// or 154 to use.
void event152() {
  if (EXCITE_situation().code == 4 || shootOut()) return;
  const float height = g_ball.position[1];
  const float across = std::fabs(g_ball.position[0]);
  if (height > 136.96f || across > 265.408f) return;
  if (MATH_random() % 100u < 60u)
    g_commentary.goalMouthFlag = true;
  else if (!g_commentary.goalMouthFlag)
    return;
  const std::int32_t kind = EXCITE_situation().goalFrameKind;
  // Goal frame kinds 1 and 2 suppress the line but leave the flag as it was set above.
  if (kind != 1 && kind != 2) COMMENTARY_sayDirect(1376, 10, 1, 0x80000);
}

void substitutionMade(const void* payload) {
  const std::int32_t side = MATCHEVENT_payloadWord(payload, 0);
  const std::int32_t id = MATCHEVENT_payloadWord(payload, 2);
  // Checked before the lookup because the side indexes the tables, and COMMENTARY_sideStats
  // returns null for any other value.
  if (side != 0 && side != 1) return;
  const int slot = MATCHROSTER_findSlotIndex(side, id);
  COMMENTARY_sideStats(side)->players[slot].cameOn = 1;
}

}  // namespace

// Ties event ids to payload sizes and listeners; size 0 marks events whose payload must not be
// read. Some ids sent to the main listener, such as 72 to 74, have no case there and fall to its
// default.
void COMMENTARY_registerListeners() {
  const MatchEventListener main = COMMENTARY_onMatchEvent;
  const MatchEventListener frame = COMMENTARY_onGoalFrameEvent;
  const MatchEventListener foul = COMMENTARY_onFoulEvent;
  static const Registration kTable[] = {
      {115, 24, main},  {118, 28, main},  {26, 8, main},    {57, 68, main},   {56, 68, main},   {58, 68, main},
      {59, 24, frame},  {60, 24, frame},  {71, 68, main},   {72, 68, main},   {73, 68, main},   {74, 68, main},
      {75, 68, main},   {78, 68, main},   {27, 68, main},   {79, 40, main},   {82, 4, main},    {83, 68, main},
      {92, 68, main},   {93, 68, main},   {89, 68, main},   {96, 68, main},   {97, 68, main},   {119, 68, main},
      {5, 4, COMMENTARY_onSubstitutionPending}, {7, 0, main}, {6, 16, main}, {122, 68, main}, {123, 68, main},
      {95, 0, main},    {94, 68, main},   {64, 24, frame},  {120, 40, main},  {121, 68, main},  {4, 16, main},
      {145, 0, main},   {146, 0, main},   {147, 0, main},   {148, 0, main},   {132, 0, main},   {16, 0, main},
      {42, 0, main},    {70, 0, main},    {68, 68, main},   {67, 68, main},   {66, 68, main},   {69, 68, main},
      {106, 64, foul},  {107, 64, foul},  {108, 64, foul},  {109, 0, foul},   {110, 64, foul},  {102, 64, foul},
      {104, 0, foul},   {103, 0, foul},   {142, 0, foul},   {113, 0, foul},   {134, 0, foul},   {149, 0, main},
      {150, 0, main},   {151, 0, main},   {152, 0, main},   {153, 0, main},   {154, 0, main},   {155, 0, main},
      {41, 0, main},    {8, 0, main},     {158, static_cast<int>(sizeof(MatchEventTriple)), COMMENTARY_onIncident}};
  registerAll(kTable, static_cast<int>(sizeof kTable / sizeof kTable[0]));
}

// Events 115, 145, 78 and 27 are in the main table too, so each of them reaches two listeners.
void COMMENTARY_registerCueListeners() {
  static const Registration kTable[] = {{115, 24, COMMENTARY_onSummaryCue}, {145, 0, COMMENTARY_onSummaryCue},
                                        {160, 0, COMMENTARY_onSummaryCue},  {164, 4, COMMENTARY_onScriptCue},
                                        {78, 68, COMMENTARY_onPlayEvent},   {27, 68, COMMENTARY_onPlayEvent}};
  registerAll(kTable, static_cast<int>(sizeof kTable / sizeof kTable[0]));
}

void COMMENTARY_onSubstitutionPending(int, const void* payload) {
  g_commentary.substitutionPendingWord = MATCHEVENT_payloadWord(payload, 0);
}

void COMMENTARY_onMatchEvent(int id, const void* payload) {
  CommentaryMatchState& c = g_commentary;
  switch (id) {
    case 4:
      // Cleared before the period-end handler, so a watch set by that handler would survive.
      c.watch = CommentaryWatch{};
      COMMENTARY_onPeriodEnd();
      break;
    case 6:
      substitutionMade(payload);
      break;
    case 7:
      COMMENTARY_addTimer(COMMENTARY_saySubstitutionLine, 50);
      break;
    case 16:
      if ((g_statistics.shootOut.flags & SHOOTOUT_DECIDED) != 0) {
        // An ending word set earlier is kept; 3 is only the fallback.
        if (c.shootOutEndingWord == 0) c.shootOutEndingWord = 3;
        // Before the shoot-out is decided, the event gets its goal-line remark only if the last
        // save remark is at least 150 ticks old, and not for frame kinds 1 and 2.
        COMMENTARY_onShootOutDecided();
      } else if (now() - COMMENTARY_getLastSaveRemarkTick() >= 150) {
        const std::int32_t kind = EXCITE_situation().goalFrameKind;
        if (kind != 1 && kind != 2) COMMENTARY_onBallOverGoalLine();
      }
      break;
    case 26:
      c.incident34Flags[0] = c.incident34Flags[1] = false;
      resetRunCounters();
      // Must come before the timer is added, since the restart empties the pool and would take the
      // period-start line with it.
      COMMENTARY_onRestart();
      COMMENTARY_addTimer(COMMENTARY_sayPeriodStartLine, 50);
      break;
    case 27:
      COMMENTARY_trackPossession();
      break;
    case 56:
      resetRunCounters();
      COMMENTARY_onMatchEvent56();
      break;
    case 57:
      resetRunCounters();
      COMMENTARY_addTimer(COMMENTARY_sayEvent57Line, 75);
      break;
    case 58:
      resetRunCounters();
      if (!shootOut()) COMMENTARY_onBallOverGoalLine();
      break;
    case 69:
      // Emptying the queues first leaves the two candidates below without older rivals when the
      // flush comes.
      COMMENTARY_clearAllQueues();
      COMMENTARY_addCandidate(746, 1, 43, 1, 256);
      COMMENTARY_addCandidate(1537, 1, 18, 2, 1, 4096);
      COMMENTARY_flushQueues();
      break;
    case 71:
      resetRunCounters();
      // The second argument tells the sources apart: 0 for event 71, 1 for 121 and 2 for 120.
      COMMENTARY_onDeflection(MATCHEVENT_payloadPlayer(payload, 0), 0);
      break;
    case 75:
      c.play.firstTouch = true;
      break;
    case 78: {
      PlayerRecord* kicker = MATCHEVENT_payloadPlayer(payload, 0);
      if (!kicker) break;  // a kick with no player changes nothing
      const std::int32_t kind = MATCHEVENT_payloadWord(payload, 2);
      COMMENTARY_onKick(kicker, kind);
      // Stored after COMMENTARY_onKick so that its handling of the kick can't overwrite the flags;
      // for other kinds the payload word is not read.
      if (kind == 4) c.kick.crossFlags = MATCHEVENT_payloadWord(payload, 4);
      break;
    }
    case 79:
      resetRunCounters();
      COMMENTARY_onSaveEvent(payload);
      break;
    case 82:
      resetRunCounters();
      COMMENTARY_sayKickOffLine();
      break;
    case 83:
      // The foul is closed before the handler runs, so the handler already sees it as over. Event
      // 92 keeps the same order.
      c.foul.inProgress = false;
      COMMENTARY_onMatchEvent83(MATCHEVENT_payloadPlayer(payload, 0));
      break;
    case 92:
      c.foul.inProgress = false;
      COMMENTARY_onMatchEvent92(MATCHEVENT_payloadWord(payload, 0));
      break;
    case 93:
      EXCITE_setSituation(2);
      break;
    case 94:
      c.foul.inProgress = false;
      break;
    case 95:
      // Phases other than 2 and 3 pass without a line.
      if (g_matchState.phase == 3)
        COMMENTARY_sayDirect(1443, 14, 3, 4, 16, 0);
      else if (g_matchState.phase == 2)
        COMMENTARY_sayDirect(1437, 14, 3, 1, 16, 0);
      break;
    case 96:
      // Stoppage time is announced in period index 1 only; the event is ignored in other periods.
      if (g_clock.periodIndex == 1) {
        c.lateMatchFlag = true;
        COMMENTARY_onStoppageTime();
      }
      break;
    case 115:
      COMMENTARY_onGoalEvent(payload);
      break;
    case 118:
      c.goalFlag118 = true;
      break;
    case 119:
      if (PlayerRecord* p = MATCHEVENT_payloadPlayer(payload, 0)) COMMENTARY_onSubstitution(p);
      break;
    case 120:
      resetRunCounters();
      COMMENTARY_onDeflection(MATCHEVENT_payloadPlayer(payload, 0), 2);
      break;
    case 121:
      resetRunCounters();
      COMMENTARY_onDeflection(MATCHEVENT_payloadPlayer(payload, 0), 1);
      break;
    case 122:
      if (!g_substitutions.pending && EXCITE_situation().touchCount >= 3) COMMENTARY_noteSaid(25);
      break;
    case 132:
      c.contextWords[0] = 0;
      break;
    case 145:
      COMMENTARY_onMatchEvent145();
      break;
    case 146:
      COMMENTARY_sayDirect(1573, 19, 1, 0x10000);
      break;
    case 149:
      // The flag is used up whether or not it was set, so of events 149 and 154 the first to
      // arrive speaks and the other stays silent until the flag is set again.
      if (c.goalMouthFlag) COMMENTARY_sayDirect(691, 42, 4, 2, 0, 0x1000000, 0);
      c.goalMouthFlag = false;
      break;
    case 150:
    case 155:
      // Either event withdraws a noted near miss without saying anything.
      c.nearMissFlag = false;
      break;
    case 151:
      if (c.postSaveFlag) COMMENTARY_sayDirect(688, 42, 4, 2, 0, 0x200000, 0);
      c.postSaveFlag = false;
      break;
    case 152:
      event152();
      break;
    case 153:
      // A near miss is noted only with no last-touch player, outside situation code 4, extra time
      // and the shoot-out.
      if (!g_matchState.lastTouchPlayer && EXCITE_situation().code != 4 && !EXCITE_isExtraTime() && !shootOut())
        c.nearMissFlag = true;
      break;
    case 154:
      if (c.goalMouthFlag) COMMENTARY_sayDirect(608, 39, 3, 1, 2048, 0);
      c.goalMouthFlag = false;
      break;
    default:
      break;
  }
}
