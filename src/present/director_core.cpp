// The director's channels, its per-pass update, its queries and the four
// listeners that queue sequences on match events.
#include <cstdlib>
#include <cstring>

#include "db/image.h"
#include "db/query.h"
#include "db/tables.h"
#include "match/ball.h"
#include "match/indicators.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "present/crowd_excite.h"
#include "present/director.h"
#include "present/director_state.h"
#include "present/cutscene_engine.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "present/replay_highlightlog.h"
#include "teamai/setplay_manager.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"

// The one state block shared by everything below. Match events reach the four listeners, which
// queue sequences and set flags here. CHOREO_update then steps both channels, runs the online
// checks and raises follow-up events, which come back in through the same listeners. CHOREO_init
// has to run first, since it fills this block and registers the listeners.
ChoreoState g_choreo;

namespace {

// Keys read every tick, looked up once.
ConfigKey g_onlineFlow{"IS_ONLINE_FLOW"};
ConfigKey g_forceOnline{"FORCE_ONLINE_BE_MODE"};
ConfigKey g_practiceMode{"PRACTICE_MODE"};

ChoreoQueueHook g_queueHook = nullptr;
// Only the pointer is kept, so the installed table has to stay alive until another one, or null,
// replaces it.
const ChoreoPopupServices* g_popups = nullptr;
ChoreoMenuOverlay g_menuOverlay = nullptr;
ChoreoReplayScreen g_replayScreen = nullptr;

constexpr std::uint32_t kHalted = MATCH_PRESENTATION_HOLD;  // match state flags bit 4

// Event 162 sets this hold and event 163 lifts it through onResumed. The channels keep stepping
// while it is set.
bool halted() { return (g_matchState.flags & kHalted) != 0; }
std::int32_t phase() { return g_matchState.phase; }
// Signed, so that goals(0) - goals(1) may go below zero before CHOREO_update takes the absolute
// value.
std::int32_t goals(int side) { return static_cast<std::int32_t>(g_statistics.scores[side]); }
bool configSet(const char* key) { return CONFIG_getInt(key) != 0; }
bool configSet(ConfigKey& key) { return CONFIG_getInt(key) != 0; }
// Either key counts as online here. The unplugged-pad tests ask IS_ONLINE_FLOW alone, so the two
// conditions are not interchangeable.
bool online() { return configSet(g_onlineFlow) || configSet(g_forceOnline); }

// The result is dropped: a full ring prints its message and the sequence is lost, while the
// listener carries on.
void queue(std::int32_t n) { CHOREO_queueSequence(n, 0); }
void queue1(std::int32_t n) { CHOREO_queueSequence(n, 1); }

// Run by CHOREO_init and again by CHOREO_setCrowdAttendance. The attendance goes back to 100 here
// because CHOREO_update only ever lowers it.
void clearPerMatch() {
  g_choreo.substitutionKind = -1;
  g_choreo.injuryCount = 0;
  std::memset(g_choreo.injuryNotices, 0, sizeof g_choreo.injuryNotices);
  g_choreo.halftimeSyncPending = false;
  HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
  CONFIG_setFloat("CROWD_ATTENDANCE_PERCENT", 100.0f);
}

// Each row holds an event id and its payload size in bytes. A refused row prints a message and the
// remaining rows are still registered.
void registerAll(const int (*table)[2], int count, MatchEventListener listener) {
  for (int i = 0; i < count; ++i)
    if (MATCHEVENT_register(table[i][0], table[i][1], listener) != 1)
      PRINT_alert("Director: no listener slot left for event %d\n", table[i][0]);
}

// Side of the player, 0 or 1 (0 for none).
int sideOf(const PlayerRecord* p) { return p && p->team ? p->team->side : 0; }

}  // namespace

namespace choreo {
// Ticks run at 50 to the second: 90 seconds and 10 ticks give 4510. periodLength uses the same
// unit, so the two can be compared directly.
std::int32_t periodTicks() { return g_clock.elapsedSeconds * 50 + g_clock.subSecondTicks; }
std::int32_t periodLength() { return g_clock.playLength * 50; }
std::int32_t drill() { return g_matchState.practiceMode; }
std::int32_t stoppageKind() { return g_matchState.subPhase; }
// Any phaseSide other than 1 becomes side 0, so the result can index a two-team array without a
// further check.
std::int32_t restartTeam() { return g_matchState.phaseSide == 1 ? 1 : 0; }
}  // namespace choreo

// --- Life cycle ---------------------------------------------------------------------

namespace {

// The star players of the loaded world (database ids, 0 in an empty place).
std::int32_t g_starPlayers[CHOREO_STAR_PLAYERS] = {};

}  // namespace

// Clears the list first, so a missing database or column leaves it all zeros. Ids are packed from
// the front in row order, and rows past CHOREO_STAR_PLAYERS are ignored.
void CHOREO_loadStarPlayers() {
  std::memset(g_starPlayers, 0, sizeof g_starPlayers);
  namespace db = DB::PELUX;
  db::Database* main = db::mainDatabase();
  if (!main) return;
  db::Database* previous = db::currentDatabase();
  // The previous current database is put back at the end. No return may be added between the
  // switch and that line, or later queries would run against the wrong database.
  db::makeCurrent(main);
  const db::TableDef players(main->tableDefinition("players"));
  // Both columns are looked for before their descriptors are taken; a table lacking either one
  // gives an empty list.
  if (players.findColumn("starplayer") >= 0 && players.findColumn("playerid") >= 0) {
    const db::ColumnDescriptor star = players.columnByName("starplayer");
    const db::ColumnDescriptor id = players.columnByName("playerid");
    const db::RecordList rows = main->findTable(main->whereTrue(), "players").selectAll();
    int n = 0;
    for (std::int32_t r = 0; r < rows.size() && n < CHOREO_STAR_PLAYERS; ++r)
      if (db::readColumnValue(rows.at(r), star) != 0) g_starPlayers[n++] = db::readColumnValue(rows.at(r), id);
  }
  db::makeCurrent(previous);
}

// The array is static, so the pointer stays valid, but the next load rewrites what it points to.
const std::int32_t* CHOREO_starPlayers() { return g_starPlayers; }

bool CHOREO_interruptsAllowed() {
  // A user's interrupt ends what a skip ends: nothing while an unskippable
  // step of the main channel runs.
  const ChoreoChannel& c = g_choreo.channels[0];
  if (!c.active) return true;
  const ChoreoSequence* seq = c.ring[c.head];
  // An empty slot or an index past the last step counts as no step running, the same test
  // runChannel makes before it calls a step.
  return !seq || c.stepIndex >= seq->count || seq->steps[c.stepIndex].skippable != 0;
}

// Puts the director in its starting state and hooks it to the match events. The star list lives
// outside g_choreo, so the reset that follows its loading does not wipe it.
bool CHOREO_init() {
  calllog::record("CHOREO_init");
  CHOREO_loadStarPlayers();
  // Overwrites the whole block, so it has to come before clearPerMatch and the assignments below;
  // placed later it would undo them.
  g_choreo = ChoreoState{};
  clearPerMatch();
  CHOREO_registerListeners();
  std::memset(g_choreo.channels, 0, sizeof g_choreo.channels);
  HIGHLIGHTLOG_registerListeners(&Pres::g_highlightLog);
  REPLAYSCRIPT_init("data\\cmn\\be\\replayz.bin");
  for (int s = 0; s < 2; ++s) {
    g_choreo.pausesUsed[s] = 0;
    // Each side starts with three pauses. An accepted online pause takes one in onPauseRequest,
    // and an injury (event 14) adds one.
    g_choreo.pausesLeft[s] = 3;
    // -1 means nothing to wait for: onResumed completes a pending half-time sync only once both
    // sides hold it.
    g_choreo.syncMachine[s] = -1;
  }
  g_choreo.linkDisconnected = g_choreo.disconnectReported = false;
  g_choreo.linkOutOfSync = g_choreo.outOfSyncReported = false;
  g_choreo.exitCountdownActive = false;
  g_choreo.hostMachine = 0;
  g_choreo.sceneHidden = g_choreo.shootoutGoal = g_choreo.hasRun = false;
  g_choreo.setPlay.options[0] = g_choreo.setPlay.options[1] = -1;
  g_choreo.setPlay.options[2] = g_choreo.setPlay.options[3] = -1;
  return true;
}

// Does no more than the per-match clear: attendance, injury notices, highlight log and the pending
// half-time sync. Channels, pause counts and listeners keep their state.
void CHOREO_setCrowdAttendance() {
  calllog::record("CHOREO_setCrowdAttendance");
  clearPerMatch();
}

// Only the popups are cleared; the channels, the listeners and the installed hooks stay as they
// are.
void CHOREO_shutdown() {
  calllog::record("CHOREO_shutdown");
  CHOREO_resetPopups();
}

void CHOREO_setQueueHook(ChoreoQueueHook hook) { g_queueHook = hook; }
void CHOREO_setPopupServices(const ChoreoPopupServices* services) { g_popups = services; }
void CHOREO_showPopup(std::int32_t kind, const void* data) {
  // Both the table and the single entry may be null, so a front end can install just the calls it
  // supports.
  if (g_popups && g_popups->show) g_popups->show(kind, data);
}
void CHOREO_nextPopup() {
  if (g_popups && g_popups->next) g_popups->next();
}
void CHOREO_resetPopups() {
  if (g_popups && g_popups->reset) g_popups->reset();
}
void CHOREO_setMenuOverlay(ChoreoMenuOverlay overlay) { g_menuOverlay = overlay; }
void CHOREO_setReplayScreenEntry(ChoreoReplayScreen entry) { g_replayScreen = entry; }
void CHOREO_enterReplayScreen() {
  if (g_replayScreen) g_replayScreen();
}
void CHOREO_menuOverlay(std::int32_t on) {
  if (g_menuOverlay) g_menuOverlay(on);
}

// The running sequence stays at the head and is included in the count, so a channel holds one
// running and at most nine waiting. Nothing is stepped here; the step functions are called from
// runChannel.
std::int32_t CHOREO_queueSequence(std::int32_t sequence, std::int32_t channel) {
  if (sequence < 0 || sequence >= CHOREO_SEQUENCES || channel < 0 || channel > 1) {
    PRINT_alert("Director: no sequence %d on channel %d\n", sequence, channel);
    return -1;
  }
  ChoreoChannel& c = g_choreo.channels[channel];
  if (c.count >= CHOREO_RING) {
    PRINT_alert("Director: channel %d is full; sequence %d refused\n", channel, sequence);
    return -1;
  }
  // The free slot lies count places after the head and wraps: head 8 with 3 queued gives 11 % 10,
  // slot 1.
  c.ring[(c.head + c.count) % CHOREO_RING] = &ChoreoSequenceTable[sequence];
  ++c.count;
  c.active = 1;
  if (g_queueHook) g_queueHook(g_clock.frameCounter, channel, sequence);
  return c.count;
}

// --- The update ---------------------------------------------------------------------

namespace {

// Steps one channel until a step returns something other than 1 or the ring runs empty. Several
// short steps, even whole sequences, can therefore finish in one pass.
void runChannel(ChoreoChannel& c, std::int32_t elapsedTicks) {
  while (c.active) {
    const ChoreoSequence* seq = c.ring[c.head];
    if (!seq || c.stepIndex >= seq->count) {  // cannot happen: a slot is nulled as it finishes
      c.active = 0;
      return;
    }
    const ChoreoStep& step = seq->steps[c.stepIndex];
    // An unskippable step is handed 0 even when a skip was asked for. The request stays in the
    // channel until that step ends and is then cleared, so it never carries over to the step after
    // it.
    const std::int32_t result = step.fn(&c.clock, step.param, step.param2, step.skippable ? c.skip : 0);
    // Added after the call, so a step sees 0 ticks the first time: with 2 elapsed ticks per pass
    // it sees 0, 2, 4. Adding before the call would cut every timed wait short.
    c.clock.ticks += elapsedTicks;
    if (result != 1) return;
    ++c.stepIndex;
    // The next step may be called in this same pass, so its clock and sub-state have to be zero
    // before the loop comes round.
    c.clock.ticks = c.clock.phase = 0;
    c.skip = 0;
    // A finished step restarts the idle count, which makes onPauseRequest ignore requests for the
    // next 50 counted updates.
    g_choreo.idleFrames = 0;
    // When the last sequence ends, the head stays on the slot just emptied; with a count of 0 the
    // next one queued lands there. Otherwise the head moves on to the next waiting sequence.
    if (c.stepIndex == seq->count) {
      --c.count;
      c.stepIndex = 0;
      c.ring[c.head] = nullptr;
      if (c.count <= 0)
        c.active = 0;
      else
        c.head = (c.head + 1) % CHOREO_RING;
    }
  }
}

// Runs the exit countdown, then at most one of three branches: a lost link, an out-of-sync link,
// or the refused-pause notice. Offline it only switches the notice off, so neither the countdown
// nor the link flags are acted on.
void checkOnline() {
  if (!online()) {
    g_choreo.onlineNotice = false;
    return;
  }
  if (g_choreo.exitCountdownActive) {
    // Counts calls, not elapsed ticks. At zero it sends event 163 with an all-zero payload, which
    // onResumed reads as kind 0 and so resumes without queueing sequence 65.
    --g_choreo.exitCountdownTicks;
    if (g_choreo.exitCountdownTicks < 1) {
      std::int32_t words[5] = {};
      MATCHEVENT_broadcast(163, words, static_cast<int>(sizeof words));
      g_choreo.exitCountdownActive = false;
    }
  }
  // While the scene is hidden the report is put off, not lost: the reported flag stays false and
  // the next update tries again.
  const bool canReport = !g_choreo.sceneHidden && g_choreo.hasRun;
  if (g_choreo.linkDisconnected) {
    if (!g_choreo.disconnectReported && canReport) {
      PRINT_print(0, ">>> DISCONNECT DETECTED <<<\n");
      std::int32_t words[5] = {};
      // Lifting an existing hold first matters because event 162 queues sequence 68 only when no
      // hold is set. With the link down, onResumed also abandons a pending half-time sync instead
      // of waiting for it.
      if (halted()) MATCHEVENT_broadcast(163, words, static_cast<int>(sizeof words));
      words[0] = 5;
      MATCHEVENT_broadcast(162, words, static_cast<int>(sizeof words));
      g_choreo.disconnectReported = true;
    }
  } else if (g_choreo.linkOutOfSync) {
    // Reached only while no disconnect is recorded, so a lost link takes precedence over a lost
    // sync. The flag keeps this to one report.
    if (!g_choreo.outOfSyncReported && canReport) {
      PRINT_print(0, ">>> OOS DETECTED <<<\n");
      std::int32_t words[5] = {6, 0, 0, 0, 0};
      MATCHEVENT_broadcast(162, words, static_cast<int>(sizeof words));
      g_choreo.outOfSyncReported = true;
    }
  } else {
    // A refused pause sets a reason flag and noticePending. The ball reason ends once the side
    // that asked has the ball.
    if (g_choreo.noticeBallLoss && g_ball.owner && sideOf(g_ball.owner) == g_choreo.noticeSide) {
      g_choreo.noticeBallLoss = false;
      g_choreo.noticePending = true;
    }
    // The other reason ends by time: with noticeTick at 1000 it still holds at 1180 and ends at
    // 1181.
    if (g_choreo.noticeTimeout && g_clock.frameCounter - g_choreo.noticeTick > 180) {
      g_choreo.noticeTimeout = false;
      g_choreo.noticePending = true;
    }
    if (g_choreo.noticePending) {
      g_choreo.noticePending = false;
      // Recomputed whenever a reason starts or ends, so the notice stays up while either reason
      // holds and goes down with the last one.
      g_choreo.onlineNotice = g_choreo.noticeTimeout || g_choreo.noticeBallLoss;
    }
  }
}

}  // namespace

// One pass of the director: the channels first, then the progress event, the crowd figure, the
// online checks and the pad check. The later parts see whatever the steps just changed.
void CHOREO_update(std::int32_t elapsedTicks) {
  // The idle count is of the match's own updates. While a page holds the
  // match the updates follow how long the player leaves the page up, not the
  // match: they are not counted (a step finishing under the page still clears it).
  if (!halted()) ++g_choreo.idleFrames;
  g_choreo.hasRun = true;
  for (ChoreoChannel& c : g_choreo.channels) runChannel(c, elapsedTicks);
  const std::int32_t elapsed = choreo::periodTicks();
  const std::int32_t length = choreo::periodLength();
  // Raised once per period; onPeriodStart arms it again. A period of 300 seconds is 15000 ticks,
  // so the event goes out once more than 75 ticks have passed.
  if (!g_choreo.progressEventRaised && elapsed > 0.005 * length) {
    g_choreo.progressEventRaised = true;
    MATCHEVENT_broadcast(39);
  }
  const std::int32_t difference = std::abs(goals(0) - goals(1));
  // From period index 1 on, a lead of 2 starts the fall after 90 percent of the period and a lead
  // of 3 after 85. Each update then takes off a tiny share: 1000 updates bring 100 down to about
  // 94.6.
  if (difference > 1 && g_clock.periodIndex >= 1 && elapsed > (100 - 5 * difference) * 0.01 * length)
    CONFIG_setFloat("CROWD_ATTENDANCE_PERCENT", CONFIG_getFloat("CROWD_ATTENDANCE_PERCENT") * 0.999945f);
  checkOnline();
  if (!configSet(g_onlineFlow) && !halted() && !configSet(g_practiceMode) && CHOREO_findUnpluggedPad() != 0)
    MATCHEVENT_broadcast(EVENT_PAUSE_REQUEST);
}

// Only a request: a skippable step receives it as its skip argument and decides when to finish.
// runChannel drops the flag when a step ends, so one call reaches at most one step per channel.
void CHOREO_skipAll() {
  g_choreo.channels[0].skip = 1;
  if (g_choreo.channels[1].active) g_choreo.channels[1].skip = 1;
  g_choreo.idleFrames = 0;
}

// --- Queries ------------------------------------------------------------------------

bool CHOREO_isPresenting() { return g_choreo.channels[0].active != 0; }
bool CHOREO_isHighlightReelPlaying() { return g_choreo.reelPlaying; }
bool CHOREO_isMatchPaused() { return halted(); }
// Also true before the first update, so nothing counts as visible until the channels have been
// stepped once.
bool CHOREO_isSceneHidden() { return g_choreo.sceneHidden || !g_choreo.hasRun; }
std::int32_t CHOREO_getTimeScale() { return REP_isPlaying() ? REP_getPlaySpeed() : 0x10000; }
std::int32_t CHOREO_getKValue() { return g_choreo.kValue; }
void CHOREO_setKValue(std::int32_t value) { g_choreo.kValue = value; }
// Rounds up, so 1500 gives 30, 51 gives 2 and 1 still gives 1. The value means something only
// while the countdown is active.
std::int32_t CHOREO_getExitCountdownSeconds() { return (g_choreo.exitCountdownTicks + 49) / 50; }
void CHOREO_cancelExitCountdown() { g_choreo.exitCountdownActive = false; }
bool CHOREO_isRestartWaiting() {
  // A held clock blocks the restart in every phase but 6. The waiting flag itself is set by event
  // 8 and cleared by events 129 and 55.
  const bool held = (g_clock.flags & CLOCK_HELD) != 0 && phase() != 6;
  return g_choreo.restartWaiting && !NIS_isRunning() && !REP_isPlaying() && !held;
}
// Controllers have no device to lose until the input layer reports one.
std::int32_t CHOREO_findUnpluggedPad() { return 0; }
// Any other index gives null. The pointer leads to the live channel, so its contents change with
// the next update or queued sequence.
const ChoreoChannel* CHOREO_getChannel(int channel) {
  return channel == 0 || channel == 1 ? &g_choreo.channels[channel] : nullptr;
}
// FNV-1a with its usual 32-bit constants, fed whole words instead of bytes. The order of the
// mixing is part of the result, so two machines agree only if they mix the same fields in the same
// order.
std::uint32_t CHOREO_stateDigest() {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](std::int32_t v) { h = (h ^ static_cast<std::uint32_t>(v)) * 16777619u; };
  for (const ChoreoChannel& c : g_choreo.channels) {
    for (std::int32_t v : {c.active, c.skip, c.stepIndex, c.count, c.head, c.clock.ticks, c.clock.phase}) mix(v);
    // A slot is mixed as its index in the table, -1 when empty, because raw addresses can differ
    // between processes whose state is equal.
    for (const ChoreoSequence* s : c.ring) mix(s ? static_cast<std::int32_t>(s - ChoreoSequenceTable) : -1);
  }
  // A new flag that decides when play resumes belongs in this list; left out, a difference in it
  // would not show in the hash.
  for (bool b : {g_choreo.restartWaiting, g_choreo.nisFinished, g_choreo.closeupCue, g_choreo.restartCameraPending,
                 g_choreo.sceneHidden, g_choreo.reelPlaying, g_choreo.cardShown, g_choreo.shootoutGoal})
    mix(b ? 1 : 0);
  for (std::int32_t v : {g_choreo.kickCountAtStop, g_choreo.setPlay.choice, g_choreo.idleFrames}) mix(v);
  mix(static_cast<std::int32_t>(NIS_stateDigest()));  // the cut-scene engine, which holds ball and actors
  return h;
}

const ChoreoSetPlayChoice* CHOREO_getSetPlayChoice() { return &g_choreo.setPlay; }
// Only records the loss; checkOnline reports it on a later update. Calling it again causes no
// second report, since disconnectReported stays set until the next init.
std::int32_t CHOREO_onLinkDisconnect() {
  g_choreo.linkDisconnected = true;
  return 0;
}
std::int32_t CHOREO_onLinkOutOfSync() {
  g_choreo.linkOutOfSync = true;
  return 0;
}

// --- Listeners ----------------------------------------------------------------------

void CHOREO_registerListeners() {
  constexpr int kGoalBytes = static_cast<int>(sizeof(GoalEvent));
  // Event 11 carries the chosen receiver: a whole pointer.
  constexpr int kPlayerBytes = static_cast<int>(sizeof(PlayerRecord*));
  // The first number of a pair is the event id, the second the payload size. An event needs both a
  // row here and a case in its listener: with only one of them, nothing happens.
  static const int kMatch[][2] = {{142, 0}, {2, 68},           {129, 0}, {8, 0},  {0, 0},  {82, 4},  {26, 8},  {4, 16},
                                  {91, 0},  {11, kPlayerBytes}, {12, 0},  {13, 0}, {86, 0}, {87, 0}, {88, 0}};
  static const int kGoal[][2] = {{55, 68}, {35, 0}, {34, 0}, {31, 0}, {29, 0}, {30, 0}, {36, kGoalBytes}, {38, 0}, {37, kGoalBytes}};
  static const int kBooking[][2] = {{5, 0}, {6, 16}, {7, 0}, {14, 68}};
  static const int kFlow[][2] = {{124, 0}, {125, 0}, {15, 0},  {163, 20}, {162, 20}, {22, 0},  {19, 0},  {156, 0},
                                 {59, 24}, {60, 24}, {165, 0}, {166, 0},  {167, 0},  {172, 0}, {173, 0}, {164, 4}};
  registerAll(kMatch, static_cast<int>(std::size(kMatch)), CHOREO_onMatchEvent);
  registerAll(kGoal, static_cast<int>(std::size(kGoal)), CHOREO_onGoalEvent);
  registerAll(kBooking, static_cast<int>(std::size(kBooking)), CHOREO_onBookingEvent);
  registerAll(kFlow, static_cast<int>(std::size(kFlow)), CHOREO_onFlowEvent);
}

namespace {


// The key moves from 1 to 2 when the first practice period starts and from 2 to 0 at the following
// resume. Each value therefore triggers its sequence once, and a missing key triggers none.
bool practiceFirstTime(std::int32_t value) {
  return CONFIG_exists("PRACTICEMODEFIRSTTIME") && CONFIG_getInt("PRACTICEMODEFIRSTTIME") == value;
}

// Picks the camera sequence for a restart from the stoppage kind. Camera situation 0 mostly means
// nothing to queue; the exceptions are camera type 2 in kind 1 and a pending restart camera in
// kinds 2 and 5.
void onRestarted() {
  const std::int32_t situation = CAM_getSituation();
  switch (choreo::stoppageKind()) {
    case 1:
      if (CAM_getType() == 2)
        queue(26);
      else if (situation == 3)
        queue(32);
      else if (situation != 0)
        queue(28);
      break;
    case 2:
    case 5:
      // This one goes to the second channel, so it runs beside the main channel instead of waiting
      // behind it.
      if (g_choreo.restartCameraPending) {
        queue1(35);
      } else if (situation != 0) {
        const PlayerRecord* taker = g_matchState.restartTaker;
        if (taker && (taker->taskId == 51 || taker->taskId == 52))
          queue(31);
        else
          queue(choreo::stoppageKind() == 2 ? 27 : 26);
      }
      break;
    case 3:
    case 4:
      if (situation != 0) queue(26);
      break;
    default:
      break;
  }
}

// Stops replay recording and queues the closing sequence. Recording starts again with event 91, or
// with event 8 outside phases 2, 3 and 5.
void onPeriodEnd() {
  REP_setRecordingPaused(1);
  const std::int32_t kind = g_clock.periodKind;
  if ((g_clock.flags & CLOCK_PERIOD_END) != 0) {
    queue(phase() == 18 && kind != 3 ? 63 : 61);
  } else if (goals(0) == goals(1) && g_clock.periodIndex == 1 && kind != 3 && kind != 4) {
    // The tie setting counts only when scores are level at period index 1: 1-1 with mode 3 queues
    // 64 and with mode 0 queues 61, while 2-1 goes straight to 60.
    const std::int32_t tieMode = CONFIG_getInt("OPTIONS/TIEMODE");
    queue(tieMode == 0 ? 61 : tieMode == 3 ? 64 : 60);
  } else {
    queue(60);
  }
}

// Marks the restart as waiting, lets recording go on, and shows what was held back during the
// stoppage, above all the injury notices.
void onPlayersSet() {
  g_choreo.restartWaiting = true;
  const std::int32_t p = phase();
  // In phases 2, 3 and 5 recording keeps whatever pause state it had.
  if (p != 2 && p != 3 && p != 5) REP_setRecordingPaused(0);
  switch (p) {
    case 0:
      if (!configSet("DISABLE_ON_FIELD_PROJECTIONS")) {
        INDICATOR_add(nullptr, 24, 240);
        INDICATOR_add(nullptr, 25, 240);
      }
      break;
    case 2:
    case 3:
      queue(31);
      break;
    case 4:
    case 5:
      if (g_clock.periodKind != 4) {
        const std::int32_t mode = CONFIG_getInt("OPTIONS/GAMEMODE");
        if ((mode == 1 || mode == 2) && !g_choreo.cardShown) CHOREO_showPopup(7, nullptr);
      }
      break;
    default:
      break;
  }
  // Newest notice first. A player no longer found at his roster slot gets no popup, and his notice
  // is dropped with the others.
  for (int i = g_choreo.injuryCount - 1; i >= 0; --i) {
    // The popup is handed the address of the slot itself. The count goes back to 0 below, so the
    // next injury event writes over slot 0.
    const InjuryNotice& n = g_choreo.injuryNotices[i];
    if (TEAM_findPlayerByRosterSlot(n.side, n.slot)) CHOREO_showPopup(8, &n);
  }
  g_choreo.injuryCount = 0;
}

// Empties the replay and keeps recording paused, then picks one opening by precedence: game mode
// 4, shoot-out, a later period, a normal first period, and last the practice drills. For example,
// period index 1 without a shoot-out queues 56, or 58 in game mode 4.
void onPeriodStart(const void* payload) {
  REP_reset();
  REP_setRecordingPaused(1);
  g_choreo.progressEventRaised = false;
  // The match's payload: {int32 period index, byte shoot-out}.
  const bool shootOut = payload && static_cast<const std::uint8_t*>(payload)[4] != 0;
  const std::int32_t periodIndex = MATCHEVENT_payloadWord(payload, 0);
  if (CONFIG_getInt("OPTIONS/GAMEMODE") == 4) {
    queue(58);
  } else if (shootOut) {
    queue(57);
  } else if (periodIndex != 0) {
    queue(56);
  } else if (choreo::drill() == 0) {
    queue(52);
  } else if (practiceFirstTime(1)) {
    // Set to 2 so that the resume after this introduction, handled in onResumed, queues 13 and
    // closes the first-time run.
    CONFIG_setInt("PRACTICEMODEFIRSTTIME", 2);
    queue(54);
    queue1(53);
  } else {
    const std::int32_t d = choreo::drill();
    if (d == 3 || d == 4) {
      RULES_beginShootOut();
      queue(17);
    } else if (d >= 5 && d <= 16) {
      queue(17);
    } else {
      queue(13);
    }
  }
  // Separate from the choice above, so a later period gets 55 on the second channel in game mode 4
  // as well.
  if (!shootOut && periodIndex != 0) queue1(55);
}

// Queues what follows a foul: a drill restart in practice, nothing when a set play is already
// chosen, otherwise the card scenes followed by the free-kick set-up. The ring keeps queue order,
// so the card scenes play out before the restart.
void onFoulDecision() {
  g_choreo.cardShown = false;
  const std::int32_t d = choreo::drill();
  if (d != 0) {
    queue(66);
    if (d <= 2)
      queue(18);
    else if (d <= 4)
      queue(14);
    else if (d <= 10)
      queue(15);
    else
      queue(16);
    return;
  }
  if (SETPLAY_isSetPlayChosen()) return;
  switch (g_foulRecord.card) {
    case 0:
      queue(50);
      break;
    case 1: {
      queue(47);
      queue(48);
      const PlayerRecord* first = g_foulRecord.offender;
      const int side = sideOf(first);
      REP_saveHighlight(180, 50, 0, side, g_teams[side].direction);
      break;
    }
    case 2:
      queue(45);
      queue(46);
      break;
    default:
      break;
  }
  const int team = choreo::restartTeam();
  // Chosen before the test below, because both the side check and the restart itself depend on who
  // takes the kick.
  g_matchState.restartTaker = TEAM_getSetPieceTaker(team, 2);
  const PlayerRecord* taker = g_matchState.restartTaker;
  // The free-kick set-up (the choice of a set play) for a shooting chance
  // (the foul record's direct-shot flag) in a set-piece zone of the half the
  // taker attacks.
  if (taker && !STATS_isSideShort(0) && !STATS_isSideShort(1) && g_foulRecord.dangerous != 0) {
    // The direction read is that of the team facing the kick. With direction 1 a spot at z = 20
    // qualifies and one at z = -20 does not; with direction 0 it is the reverse, and z = 0 counts
    // as positive.
    const std::int32_t word = g_teams[1 - sideOf(taker)].direction;
    const bool spotSide = g_foulRecord.spot[2] >= 0.0f ? word == 1 : word == 0;
    if (spotSide && SETPLAY_acceptsSpot(g_foulRecord.spot)) {
      queue(12);
      return;
    }
  }
  queue(65);
  queue(31);
}

}  // namespace

// Handles the general match events. Those that only switch a flag or the recording act at once;
// those that need staging queue a sequence for the next time the channels are stepped.
void CHOREO_onMatchEvent(int id, const void* payload) {
  switch (id) {
    case 0:
      onRestarted();
      break;
    case 2:
      queue(51);
      break;
    case 4:
      onPeriodEnd();
      break;
    case 8:
      onPlayersSet();
      break;
    case 11: {
      const PlayerRecord* receiver = MATCHEVENT_payloadPlayer(payload, 0);
      CAM_setParam(25, reinterpret_cast<std::intptr_t>(receiver));
      CAM_setParam(1, 5);
      const PlayerRecord* taker = g_matchState.restartTaker;
      const float* at = taker ? PLAYER_getPosition(taker) : nullptr;
      // The sign of the taker's x picks the situation; no taker, or x exactly 0, gives 15.
      CAM_setSituation(at && at[0] > 0.0f ? 14 : 15, 2);
      break;
    }
    case 12:
      // In phase 9 the event changes the camera; in any other phase it just cancels the pending
      // restart camera, so onRestarted goes back to its main-channel choices.
      if (phase() == 9) {
        if (CAM_getSituation() != 0) queue(31);
      } else {
        g_choreo.restartCameraPending = false;
      }
      break;
    case 13:
      if (phase() == 9) {
        if (CAM_getSituation() != 0) queue(choreo::stoppageKind() == 2 ? 27 : 26);
      } else {
        g_choreo.restartCameraPending = false;
      }
      break;
    case 26:
      onPeriodStart(payload);
      break;
    case 82:
      queue1(59);
      break;
    case 86:
      g_choreo.restartCameraPending = false;
      break;
    case 87:
      // Makes onRestarted use the second channel for stoppage kinds 2 and 5, until event 86, or
      // event 12 or 13 outside phase 9, clears it.
      g_choreo.restartCameraPending = true;
      break;
    case 88:
      g_choreo.kickCountAtStop = g_ball.launchCount;
      if (choreo::stoppageKind() == 2)
        queue(34);
      else if (choreo::stoppageKind() == 5 && SETPLAY_isSetPieceInProgress())
        queue(SETPLAY_getManagerState() == 1 ? 33 : 34);
      break;
    case 91:
      REP_setRecordingPaused(0);
      break;
    case 129:
      // The counterpart of event 8: recording stops and CHOREO_isRestartWaiting turns false.
      REP_setRecordingPaused(1);
      g_choreo.restartWaiting = false;
      break;
    case 142:
      onFoulDecision();
      break;
    default:
      break;
  }
}

namespace {

// There is a single slot, so a newer request replaces the older one. Values are cut to 16 bits, so
// a length has to stay within 32767.
void saveRequest(std::int32_t length, std::int32_t importance, std::int32_t kind, std::int32_t side,
                 std::int32_t endWord) {
  g_choreo.highlightRequest = {static_cast<std::int16_t>(length), static_cast<std::int16_t>(importance),
                               static_cast<std::int16_t>(kind), static_cast<std::int16_t>(side),
                               static_cast<std::int16_t>(endWord)};
}

// Falls back on the last side in possession when no kicker is known, so the caller gets 0 or 1 in
// every case.
int shootingSide() {
  const PlayerRecord* kicker = g_ball.lastKicker;
  if (kicker && kicker->team) return kicker->team->side;
  return g_matchState.lastPossessingSide == 1 ? 1 : 0;
}

// Stores a highlight request for the goal, then chooses the celebration. Drills get one sequence
// and no highlight, and game mode 1 has a fixed pair.
void onGoal(const void* payload) {
  if (choreo::drill() != 0) {
    queue(36);
    return;
  }
  // Starts zeroed, so a null payload is treated as a goal for side 1 with no scorer. The copy
  // reads a full GoalEvent, the size event 36 is registered with.
  GoalEvent e{};
  if (payload) std::memcpy(&e, payload, sizeof e);
  const int t = e.scorerHome ? 0 : 1;
  PlayerRecord* scorer = e.scorer;
  Pres::HighlightLog selection;
  HIGHLIGHTLOG_findByKind(&Pres::g_highlightLog, t, 1, &selection);
  // The newest shot of the selection; without one the highlight keeps 180 ticks.
  const Pres::HighlightLogEntry* shot = HIGHLIGHTLOG_getNewest(&selection);
  std::int32_t length = 180;
  if (shot) {
    // Starts the clip 60 ticks before the shot, up to a limit of 180. With the newest frame at
    // 1000, a shot at 940 gives 120; a shot at 850 would give 210, so 180 stays.
    const std::int32_t sinceShot = REP_newerFrameTick() - shot->tick + 60;
    if (sinceShot < length) length = sinceShot;
  }
  saveRequest(length, HIGHLIGHT_rateGoal(t, 0), 5, t, e.opponentsDirection);
  queue1(37);
  if (CONFIG_getInt("OPTIONS/GAMEMODE") == 1) {
    queue(38);
    queue(39);
    return;
  }
  // A full celebration needs a human opponent or a scorer with a non-zero roster value whose goals
  // and own goals differ by exactly one. One goal and no own goal qualifies; two and none does
  // not.
  bool celebration = e.opponentsHuman != 0;
  if (!celebration && scorer && scorer->team) {
    const int side = scorer->team->side;
    if (MATCHROSTER_getSlotValueA(side, scorer->playerId) != 0) {
      const PlayerStatistics* s = STATS_getEntry(side, MATCHROSTER_findSlotIndex(side, scorer->playerId));
      celebration = s && std::abs(static_cast<int>(s->goals) - static_cast<int>(s->ownGoals)) == 1;
    }
  }
  if (!celebration) {
    queue(42);
    queue(43);
  } else if (g_clock.periodKind == 3) {
    queue(44);
  } else {
    // The excitement level picks the sequence pair and the event naming the scorer. Levels other
    // than 2 and 3 also send event 153 first.
    switch (EXCITE_computeFromScore(t, 0)) {
      case 2:
        queue(40);
        queue(41);
        MATCHEVENT_broadcastTriple(25, nullptr, scorer);
        break;
      case 3:
        queue(38);
        queue(39);
        MATCHEVENT_broadcastTriple(23, nullptr, scorer);
        break;
      default:
        MATCHEVENT_broadcast(153);
        queue(42);
        queue(43);
        MATCHEVENT_broadcastTriple(24, nullptr, scorer);
        break;
    }
  }
}

}  // namespace

// Goals and events 55, 37 and 38 are settled first, whatever the drill. The rest pass the drill
// filter, and only then does the id decide.
void CHOREO_onGoalEvent(int id, const void* payload) {
  if (id == 55) {
    g_choreo.restartWaiting = false;
    return;
  }
  if (id == 36) {
    onGoal(payload);
    return;
  }
  if (id == 37 || id == 38) {
    g_choreo.shootoutGoal = id == 37;
    // The flag above is stored even when the clock is held; only the sequence is left out.
    if ((g_clock.flags & CLOCK_HELD) == 0) queue(id == 37 ? 24 : 25);
    return;
  }
  // Drills from 3 up end here, each range with its own restart sequence whichever event came in.
  // Only a normal match and drills 1 and 2 reach the switch below.
  const std::int32_t d = choreo::drill();
  if (d == 3 || d == 4) {
    queue(14);
    return;
  }
  if (d >= 5 && d <= 10) {
    queue(15);
    return;
  }
  if (d >= 11 && d <= 16) {
    queue(16);
    return;
  }
  if (d > 16) {
    queue(66);
    queue(65);
    return;
  }
  const int t = shootingSide();
  switch (id) {
    case 29:
      if (d == 1 || d == 2) {
        queue(17);
        break;
      }
      switch (EXCITE_computeFromScore(t, 1)) {
        case 1:
          queue(19);
          queue(21);
          break;
        case 3:
          MATCHEVENT_broadcast(152);
          [[fallthrough]];
        default:
          queue(19);
          queue(20);
          queue(21);
          break;
      }
      saveRequest(120, HIGHLIGHT_rateGoal(t, 1), 2, t, g_teams[1 - t].direction);
      break;
    case 30:
      // Excitement is judged for the team that restarts, while the highlight goes to the side that
      // shot. Levels other than 1, 2 and 3 queue nothing.
      switch (EXCITE_computeFromScore(choreo::restartTeam(), 1)) {
        case 1:
          queue(11);
          break;
        case 2:
        case 3:
          saveRequest(120, 50, 3, t, g_teams[1 - t].direction);
          queue(22);
          break;
        default:
          break;
      }
      break;
    case 31: {
      const float* spot = g_ball.restartSpot;
      // Tells the two diagonals of the pitch apart: (50, 30) and (-50, -30) ask for taker kind 0,
      // (50, -30) for kind 1. A zero on either axis also gives kind 1.
      const bool sameSign = (spot[0] > 0.0f && spot[2] > 0.0f) || (spot[0] < 0.0f && spot[2] < 0.0f);
      g_matchState.restartTaker = TEAM_getSetPieceTaker(choreo::restartTeam(), sameSign ? 0 : 1);
      queue(SETPLAY_isSetPlayChosen() ? 65 : 11);
      break;
    }
    case 34:
      queue(10);
      break;
    case 35:
      queue(7);
      queue(g_ball.restartSpot[0] < 0.0f ? 8 : 9);
      break;
    default:
      break;
  }
}

void CHOREO_onBookingEvent(int id, const void* payload) {
  switch (id) {
    case 5:
      g_choreo.substitutionKind = -1;
      queue(3);
      break;
    case 6:
      CHOREO_showPopup(9, payload);
      CHOREO_showPopup(10, payload);
      break;
    case 7:
      queue(4);
      break;
    case 14: {
      const PlayerRecord* p = MATCHEVENT_payloadPlayer(payload, 0);
      // At most five notices are held between two restarts; a sixth injury is dropped together
      // with its extra pause.
      if (!p || !p->team || g_choreo.injuryCount >= 5) break;
      const int side = p->team->side;
      InjuryNotice& n = g_choreo.injuryNotices[g_choreo.injuryCount++];
      n.slot = MATCHROSTER_findSlotIndex(side, p->playerId);
      n.side = side;
      n.injury[0] = static_cast<std::uint8_t>(p->injuryKind);
      n.injury[1] = static_cast<std::uint8_t>(p->injuryTimer);
      // An injury gives the side one more pause, which also raises the total sent with event 162.
      ++g_choreo.pausesLeft[side];
      break;
    }
    default:
      break;
  }
}

namespace {

// Turns a pause request into a skip, a refusal or event 162. While a sequence runs on the main
// channel the request only skips, so a second one is needed to pause.
void onPauseRequest() {
  // Ended steps, skips and earlier requests all zero the idle count, so a held button cannot fire
  // again until 50 more updates have been counted.
  if (g_choreo.idleFrames < 50 || halted()) return;
  CHOREO_resetPopups();
  if (g_choreo.channels[0].active) {
    CHOREO_skipAll();
    return;
  }
  int s = 0;
  if (online()) {
    // Online the pause is charged to the side of the machine that asked. Offline s stays 0 and no
    // pause is counted.
    s = INPUTSEL_sideOfMachine(g_choreo.hostMachine) == 1 ? 1 : 0;
    // Out of pauses: the request is refused, and the timed notice goes up only when hostMachine is
    // 0.
    if (g_choreo.pausesLeft[s] < 1) {
      if (g_choreo.hostMachine == 0) {
        g_choreo.noticePending = g_choreo.noticeTimeout = true;
        g_choreo.noticeTick = g_clock.frameCounter;
      }
      g_choreo.idleFrames = 0;
      return;
    }
    // Online a side may pause only while it has the ball. The notice stays until noticeSide gains
    // it, which checkOnline watches for.
    if (!g_ball.owner || sideOf(g_ball.owner) != s) {
      g_choreo.noticeSide = s;
      g_choreo.noticePending = g_choreo.noticeBallLoss = true;
      g_choreo.idleFrames = 0;
      return;
    }
    --g_choreo.pausesLeft[s];
    ++g_choreo.pausesUsed[s];
  }
  const std::int32_t unplugged = CHOREO_findUnpluggedPad();
  const std::int32_t kind = !configSet("IS_ONLINE_FLOW") && unplugged != 0 ? 7 : 0;
  // The third word is the side's total: the first of three pauses sends 1 used of 3, or 1 of 4
  // after an injury.
  std::int32_t words[5] = {kind, g_choreo.pausesUsed[s], g_choreo.pausesUsed[s] + g_choreo.pausesLeft[s], s,
                           unplugged};
  MATCHEVENT_broadcast(162, words, static_cast<int>(sizeof words));
  INPUTSYS_control(11, nullptr, g_choreo.hostMachine);
  g_choreo.idleFrames = 0;
}

// Lifts the hold once nothing is left to wait for. A pending half-time sync can keep the match
// held through several of these events.
void onResumed(const void* payload) {
  const std::int32_t kind = MATCHEVENT_payloadWord(payload, 0);
  g_choreo.syncResumeSeen = true;
  if (practiceFirstTime(2)) {
    CONFIG_setInt("PRACTICEMODEFIRSTTIME", 0);
    queue(13);
  }
  g_choreo.exitCountdownActive = false;
  bool queued65 = false;
  if (g_choreo.halftimeSyncPending) {
    // With the link gone the other machine can no longer answer, so the wait is given up and play
    // is released at once.
    if (g_choreo.linkDisconnected) {
      g_choreo.syncMachine[0] = g_choreo.syncMachine[1] = -1;
      g_choreo.halftimeSyncPending = false;
      g_matchState.flags &= ~kHalted;
      return;
    }
    // Returns with the hold still set; another event 163 has to arrive after both entries are back
    // at -1.
    if (g_choreo.syncMachine[0] != -1 || g_choreo.syncMachine[1] != -1) return;
    g_choreo.halftimeSyncPending = false;
    queue(65);
    queued65 = true;
  }
  // Kinds 0 and 7, the two that onPauseRequest sends, resume without sequence 65. The flag keeps
  // the sync branch from queueing it twice.
  if (!queued65 && kind != 0 && kind != 7) queue(65);
  if (g_choreo.reelPlaying && g_choreo.channels[0].active) CHOREO_skipAll();
  g_matchState.flags &= ~kHalted;
}

}  // namespace

void CHOREO_onFlowEvent(int id, const void* payload) {
  switch (id) {
    case 15:
      onPauseRequest();
      break;
    case 162: {
      // Tested before the flag is set, since otherwise 68 would never be queued. A second event
      // 162 under the same hold queues nothing more.
      if (!halted()) queue(68);
      g_matchState.flags |= kHalted;
      const std::int32_t kind = MATCHEVENT_payloadWord(payload, 0);
      if (kind == 0 || kind == 1) {
        g_choreo.exitCountdownActive = true;
        // 1500 updates, shown as 30 seconds. checkOnline counts it down, so it runs only in an
        // online match.
        g_choreo.exitCountdownTicks = 1500;
      }
      break;
    }
    case 163:
      onResumed(payload);
      break;
    case 164: {
      const std::int32_t code = MATCHEVENT_payloadWord(payload, 0);
      if (code == 0) {
        if (CONFIG_getInt("SPEECH") == 1) CHOREO_showPopup(0, nullptr);
        if (TEAM_competitionId() != TEAM_NO_COMPETITION)
          CHOREO_showPopup(CHOREO_rosterFlag(2) ? 4 : 3, nullptr);
      } else if (code == 1 || code == 2) {
        g_choreo.cardShown = true;
        CHOREO_showPopup(7, nullptr);
      }
      break;
    }
    case 124:
      CAM_pushState();
      CAM_setParam(0, 1);
      break;
    case 125: {
      // Undoes event 124: the parameter is reset while the pushed state is still on top, and then
      // the earlier camera returns.
      CAM_setParam(0, 0);
      CAM_popState();
      // Options may have changed since the push, so they are applied over the restored camera, and
      // only where they differ. The type goes first because height and zoom are kept per type.
      const std::int32_t type = CONFIG_getInt("OPTIONS/CAMERA");
      if (type != CAM_getType()) CAM_setType(type);
      const std::int32_t now = CAM_getType();
      const std::int32_t height = CONFIG_getInt("OPTIONS/CAMERA_HEIGHT");
      if (height != CAM_getHeightLevel(now)) CAM_setHeightLevel(now, height);
      const std::int32_t zoom = CONFIG_getInt("OPTIONS/CAMERA_ZOOM");
      if (zoom != CAM_getZoomLevel(now)) CAM_setZoomLevel(now, zoom);
      // While the match is held the next popup stays waiting.
      if (!halted()) CHOREO_nextPopup();
      break;
    }
    case 22:
      CAM_setSituation(28, 0);
      break;
    case 19:
      g_choreo.nisFinished = true;
      break;
    case 156:
      g_choreo.closeupCue = true;
      break;
    case 59:
    case 60: {
      // A null payload counts as side 0.
      const auto* e = static_cast<const FrameHitEvent*>(payload);
      const int side = e && e->side == 1 ? 1 : 0;
      saveRequest(120, 70, 4, side, g_teams[1 - side].direction);
      queue(23);
      break;
    }
    case 165:
      queue(70);
      break;
    case 166:
      // Without a running main-channel sequence, a skip flag set here would wait for whichever
      // sequence came next.
      if (g_choreo.reelPlaying && g_choreo.channels[0].active) CHOREO_skipAll();
      break;
    case 167:
      // Keeps a second reel from being queued behind the one already playing.
      if (!g_choreo.reelPlaying) queue(69);
      break;
    case 172:
      queue(71);
      break;
    case 173:
      queue(72);
      break;
    default:
      break;
  }
}
