/*
 * Chooses and plays crowd chants for the home side (0) and the away side (1). CHANTS_init loads
 * the record table, and CHANTS_setupMatch sorts the records that suit the two teams into lists by
 * side and category. During play, a frame timer in CHANTS_update and the match events ask for a
 * category; CHANTS_tryPlay draws a record from its list and CHANTS_play starts it. Home chants
 * have their own stream, while away chants borrow one from the music, so new chants wait while the
 * music holds it. The module's state sits in one struct, g.
 */
#include "audio/chants.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_random.h"
#include "audio/audio_system.h"
#include "audio/matchsfx_state.h"
#include "audio/music.h"
#include "audio/streamplayer.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "present/crowd_excite.h"

namespace {

constexpr int kSides = 2;

// The lists hold indices into the table, not pointers or copies, so they lose their meaning when
// the table is replaced; CHANTS_setTable clears them for that reason.
struct ChantState {
  std::int32_t enabled = 0;  // "CHANTS"
  bool started = false;
  ChantRecord* table = nullptr;
  int count = 0;
  int playerStart = 0;
  Audio::StreamPlayer home;
  std::int32_t homeVolume = 0, awayVolume = 0;  // "CHANTS_HOME_VOLUME", "CHANTS_AWAY_VOLUME"
  // The user's percentage as last given to CHANTS_setVolume, kept so that a chant started later
  // gets the right level.
  std::int32_t homeListener = 0, awayListener = 0;
  int lists[kSides][CHANTS_CATEGORIES][CHANTS_LIST] = {};
  int counts[kSides][CHANTS_CATEGORIES] = {};
  // playFrames counts from the last away chant and intervalFrames from the last successful
  // CHANTS_tryPlay. Both advance only in match phase 9.
  std::int32_t playFrames = 0, intervalFrames = 0;
  int state = 0;  // 0 normal, 2 fading out
  bool paused = false;
  // Set by event 115 and consumed in CHANTS_update, which lets the running chants fade before the
  // goal's chant starts.
  bool goalPending = false;
  std::int32_t goalScorer = 0;
  int goalSide = 0;
  bool drownOutDone = false, lateLeadDone = false, category10Done = false;
  int last[kSides] = {-1, -1};
  int played[kSides] = {};
};

ChantState g;

// Requires a loaded table, so code past this check may index g.table without testing it for null.
bool active() { return AUDIO_enabled() && g.started && g.enabled != 0 && g.table; }
bool musicHolds() { return MUSIC_holdsSharedStream(); }
Audio::StreamPlayer* shared() { return MUSIC_sharedStream(); }
std::uint32_t draw() { return AUDIO_random(AudioRandomModule::Chants); }
// The draw falls in 0 to 99, so chance(75) succeeds for 0 to 74. Zero or less never succeeds, 100
// or more always does, and one number is drawn in either case.
bool chance(int percent) { return static_cast<std::int32_t>(draw() % 100u) < percent; }
bool smallStadium() { return MATCHROSTER_getTable()->smallStadium != 0; }

// The shared stream is left alone while the music holds it, since stopping it then would cut the
// music.
void stopStreams() {
  STREAMPLAYER_stop(&g.home);
  Audio::StreamPlayer* s = shared();
  if (!musicHolds() && !STREAMPLAYER_isIdle(s)) STREAMPLAYER_stop(s);
}

void clearLists() {
  std::memset(g.counts, 0, sizeof g.counts);
  std::memset(g.lists, 0, sizeof g.lists);
}

// Once a list holds CHANTS_LIST entries, further records are dropped, so those earlier in the
// table win.
void append(int side, int category, int record) {
  int& n = g.counts[side][category];
  if (n < CHANTS_LIST) g.lists[side][category][n++] = record;
}

void clearMatchFlags() {
  g.intervalFrames = 0;
  g.state = 0;
  g.paused = false;
  g.goalScorer = 0;
  g.goalSide = 0;
  g.goalPending = false;
  g.lateLeadDone = false;
  g.category10Done = false;
  // True means no away chant is waiting to be drowned out; CHANTS_play clears it when one starts.
  g.drownOutDone = true;
}

std::int32_t score(int side) { return static_cast<std::int32_t>(g_statistics.scores[side]); }

// The first rule of the timer that applies, for side s.
void timedChant(int s) {
  const int other = 1 - s;
  // A small stadium uses category 14 alone, matching CHANTS_tryPlay, which refuses other
  // categories there. In the rules below, a failed roll usually falls through to the next rule,
  // while a chosen rule ends the search even if its chant does not start.
  if (smallStadium()) {
    CHANTS_tryPlay(14, s, false);
    return;
  }
  std::int32_t seconds = 0, stoppage = 0;
  MATCH_getClock(&seconds, &stoppage);
  // 5100 seconds is 85 minutes. The flag is spent before the roll, so a home lead gets this chance
  // once per match, and the call ends even if the roll fails. Side 0 sings whichever side was
  // asked for.
  if (seconds > 5100 && !g.lateLeadDone && score(0) > score(1)) {
    g.lateLeadDone = true;
    if (chance(75)) CHANTS_tryPlay(1, 0, true);
    return;
  }
  // Positive when side s leads. At 1-3 the home side has a lead of -2, so a
  // CHANTS_MOTIVATIONAL_SPREAD of 2 qualifies it for category 2 and one of 3 does not.
  const std::int32_t lead = score(s) - score(other);
  if (-lead >= CONFIG_getInt("CHANTS_MOTIVATIONAL_SPREAD") && chance(CONFIG_getInt("CHANTS_MOTIV_PERCENTAGE"))) {
    CHANTS_tryPlay(2, s, false);
    return;
  }
  // Compared unsigned, so a side that trails by any margin also qualifies.
  if (EXCITE_isLateSecondHalf() && static_cast<std::uint32_t>(lead) >= 3u && chance(50)) {
    CHANTS_tryPlay(8, s, false);
    return;
  }
  if (lead >= 0 && lead <= 2 && chance(50)) {
    CHANTS_tryPlay(7, s, false);
    return;
  }
  // Here the flag is set only after the roll succeeds, so a failed roll leaves the category
  // available for a later turn.
  if (!g.category10Done && chance(50)) {
    g.category10Done = true;
    CHANTS_tryPlay(10, s, false);
    return;
  }
  const MatchRoster::Side* home = MATCHROSTER_getSide(0);
  const MatchRoster::Side* away = MATCHROSTER_getSide(1);
  // Only the away side can use category 9, and only when both teams belong to the same league.
  if (s == 1 && home && away && home->leagueId == away->leagueId && chance(50)) {
    CHANTS_tryPlay(9, 1, false);
    return;
  }
  CHANTS_tryPlay(chance(50) ? 15 : 0, s, false);
}

// The categories are in order of preference; the search ends at the first one that starts, so
// later entries serve as fallbacks for empty lists.
bool tryEither(const int* categories, int n, int side, bool force) {
  for (int i = 0; i < n; ++i)
    if (CHANTS_tryPlay(categories[i], side, force)) return true;
  return false;
}

}  // namespace

// Splits the image into team and group records (types 1 and 2) followed by player records, which
// begin at the first type 3. playerStart receives the index of that boundary among the kept
// records, or the kept count when there is no type 3. A null image or negative size yields no
// records.
int CHANTS_parseTable(const void* image, std::int32_t size, ChantRecord* out, int capacity, int* playerStart) {
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  if (!bytes || size < 0) size = 0;
  const int n = size / CHANTS_RECORD;
  int kept = 0;
  bool players = false;
  *playerStart = -1;
  for (int i = 0; i < n && kept < capacity; ++i) {
    const std::uint8_t* r = bytes + static_cast<std::size_t>(i) * CHANTS_RECORD;
    ChantRecord c{};
    // Assembled byte by byte, lowest first, so neither the image's alignment nor the machine's
    // byte order matters: 2C 01 00 00 reads as 300.
    c.key = static_cast<std::int32_t>(static_cast<std::uint32_t>(r[0]) | static_cast<std::uint32_t>(r[1]) << 8 |
                                      static_cast<std::uint32_t>(r[2]) << 16 | static_cast<std::uint32_t>(r[3]) << 24);
    c.type = static_cast<std::int16_t>(r[4] | r[5] << 8);
    c.category = static_cast<std::int16_t>(r[6] | r[7] << 8);
    // The stem is cut at the field's end when it holds no NUL.
    std::memcpy(c.stem, r + 8, sizeof c.stem - 1);
    c.stem[sizeof c.stem - 1] = 0;
    if (!players && c.type == 3) {
      players = true;
      *playerStart = kept;
    }
    // CHANTS_buildLists uses these categories as array indices, so an out-of-range one must not
    // get through. Records after the boundary skip the test because they are filed under the fixed
    // category 13.
    if (!players && ((c.type != 1 && c.type != 2) || c.category < 0 || c.category >= CHANTS_CATEGORIES)) continue;
    if (!c.stem[0]) continue;
    out[kept++] = c;
  }
  if (*playerStart < 0) *playerStart = kept;
  return kept;
}

// Replaces the table and empties the lists; a null or too short image just unloads it, which turns
// active() false. The image is parsed into a block of its own, so the caller keeps ownership of
// the image.
void CHANTS_setTable(const void* image, std::int32_t size) {
  if (g.table) MEM_free(g.table);
  g.table = nullptr;
  g.count = g.playerStart = 0;
  clearLists();
  if (!image || size < CHANTS_RECORD) return;
  if (size % CHANTS_RECORD)
    PRINT_alert("Audio: the chant table's last %d bytes are not a whole record; they are ignored\n",
                static_cast<int>(size % CHANTS_RECORD));
  const int n = size / CHANTS_RECORD;
  g.table = static_cast<ChantRecord*>(MEM_alloc("Audio::chants", static_cast<std::int32_t>(sizeof(ChantRecord)) * n, 0));
  if (!g.table) return;
  // The block has room for n records, so capacity never stops the parse early and the shortfall is
  // exactly the number of skipped records.
  g.count = CHANTS_parseTable(image, size, g.table, n, &g.playerStart);
  if (g.count < n) PRINT_alert("Audio: %d malformed chant records skipped\n", n - g.count);
}

void CHANTS_buildLists(std::int32_t homeTeam, std::int32_t awayTeam, std::int32_t homeVoice, std::int32_t awayVoice,
                       bool practice) {
  clearLists();
  if (practice || !g.table) return;
  const std::int32_t teams[kSides] = {homeTeam, awayTeam}, voices[kSides] = {homeVoice, awayVoice};
  // Records what has been seen so far, so a team's own chant replaces its group's only if it
  // stands earlier in the table.
  bool teamChant[kSides][CHANTS_CATEGORIES] = {};
  for (int r = 0; r < g.playerStart; ++r) {
    const ChantRecord& c = g.table[r];
    for (int s = 0; s < kSides; ++s) {
      // Tested separately for the two sides, so when both teams share a voice group one record can
      // enter both lists.
      const bool match = (c.type == 1 && c.key == teams[s]) || (c.type == 2 && c.key == voices[s]);
      if (!match) continue;
      if (c.type == 1) teamChant[s][c.category] = true;
      // A team's own chant of these categories stands in for its group's.
      if (c.type == 2 && (c.category == 1 || c.category == 6) && teamChant[s][c.category]) continue;
      append(s, c.category, r);
    }
  }
  for (int r = g.playerStart; r < g.count; ++r)
    for (int s = 0; s < kSides; ++s) {
      const MatchRoster::Side* side = MATCHROSTER_getSide(s);
      if (!side) continue;
      // A player chant is listed once for a side that has the player in its roster; the break
      // prevents a duplicate if the id appears in two slots.
      for (int k = 0; k < ROSTER_SLOTS; ++k)
        if (side->slots[k].playerId == g.table[r].key) {
          append(s, 13, r);
          break;
        }
    }
}

void CHANTS_init() {
  calllog::record("CHANTS_init");
  if (!AUDIO_enabled() || g.started) return;
  // Set even when the chants are switched off, so that a second call returns early and
  // CHANTS_shutdown still runs.
  g.started = true;
  CONFIG_bindInt("CHANTS", &g.enabled);
  if (!g.enabled) return;
  g.state = 0;
  STREAMPLAYER_open(&g.home, "Home Chants Stream", 5, 75, 0x20000, 0);
  std::int32_t size = 0;
  void* file = AUDIO_loadFile("chants/chants.bin", &size, 0);
  if (!file) {
    PRINT_alert("Audio: no chant table; the chants are off\n");
    // Both the bound value and the configuration are cleared, so the rest of the module and other
    // readers of "CHANTS" see them as off.
    g.enabled = 0;
    CONFIG_setInt("CHANTS", 0);
  } else {
    CHANTS_setTable(file, size);
    MEM_free(file);
  }
  CONFIG_bindInt("CHANTS_HOME_VOLUME", &g.homeVolume);
  CONFIG_bindInt("CHANTS_AWAY_VOLUME", &g.awayVolume);
  // Chants would start at volume 0 until CHANTS_setVolume is called, which AUDIO_init does later
  // through AUDIO_setSfxVolume.
  g.homeListener = g.awayListener = 0;
}

// Needs the table from CHANTS_init and the rosters in place, because player chants are matched
// against the slots. In practice the lists stay empty.
void CHANTS_setupMatch(std::int32_t homeTeam, std::int32_t awayTeam, std::int32_t homeVoice, std::int32_t awayVoice) {
  calllog::record("CHANTS_setupMatch");
  if (!active()) return;
  const bool practice = matchSfxPractice();
  if (!practice) g.drownOutDone = g.lateLeadDone = g.category10Done = false;
  CHANTS_buildLists(homeTeam, awayTeam, homeVoice, awayVoice, practice);
  stopStreams();
  clearMatchFlags();
  g.last[0] = g.last[1] = -1;
  g.played[0] = g.played[1] = 0;
  MATCHEVENT_register(26, 8, CHANTS_onMatchEvent);
  MATCHEVENT_register(82, 4, CHANTS_onMatchEvent);
  MATCHEVENT_register(102, 64, CHANTS_onMatchEvent);
  MATCHEVENT_register(2, 68, CHANTS_onMatchEvent);
  MATCHEVENT_register(115, 24, CHANTS_onMatchEvent);
  MATCHEVENT_register(4, 16, CHANTS_onMatchEvent);
}

// Returns false when nothing can be picked, which lets tryEither move on. Without force, both
// streams must be near their end, so one side does not sing over the other. The interval restarts
// only on success, so a refused timer request is tried again on the next counted frame.
bool CHANTS_tryPlay(int category, int side, bool force) {
  if (!active() || musicHolds() || side < 0 || side >= kSides || category < 0 || category >= CHANTS_CATEGORIES)
    return false;
  const int n = g.counts[side][category];
  // The empty-list test also protects the remainder below from dividing by zero. With three
  // entries, a draw of 7 picks index 1.
  if (n == 0 || (smallStadium() && category != 14)) return false;
  if (!force && !(STREAMPLAYER_nearEnd(&g.home, 500) && STREAMPLAYER_nearEnd(shared(), 500))) return false;
  CHANTS_play(g.lists[side][category][draw() % static_cast<std::uint32_t>(n)], side);
  g.intervalFrames = 0;
  return true;
}

void CHANTS_play(int record, int side) {
  if (!active() || musicHolds() || record < 0 || record >= g.count) return;
  char path[64];
  std::snprintf(path, sizeof path, "data/audio/chants/%s.asf", g.table[record].stem);
  if (side == 0) {
    // The configured side volume is scaled by the user's percentage: 80 at 50 gives 40. It is set
    // with no ramp before the file starts, which also replaces the zero level a fade left behind.
    STREAMPLAYER_setVolume(&g.home, static_cast<int>(static_cast<float>(g.homeVolume) *
                                                     static_cast<float>(g.homeListener) * 0.01f),
                           0);
    STREAMPLAYER_playFile(&g.home, path, 0);
  } else if (side == 1) {
    STREAMPLAYER_setVolume(shared(), static_cast<int>(static_cast<float>(g.awayListener) *
                                                      static_cast<float>(g.awayVolume) * 0.01f),
                           0);
    STREAMPLAYER_playFile(shared(), path, 0);
    // Starting an away chant arms the drown-out test in CHANTS_update, measured from this moment.
    g.playFrames = 0;
    g.drownOutDone = false;
  } else {
    return;
  }
  g.last[side] = record;
  ++g.played[side];
}

// Collects the scorer's entries from the side's category 13 list and draws one at random. False
// means the player has none there. The local array cannot overflow, as append caps a list at the
// same CHANTS_LIST.
bool CHANTS_playScorerChant() {
  if (!active()) return false;
  const int side = g.goalSide;
  int matches[CHANTS_LIST];
  int n = 0;
  for (int i = 0; i < g.counts[side][13]; ++i) {
    const int r = g.lists[side][13][i];
    if (g.table[r].key == g.goalScorer) matches[n++] = r;
  }
  if (n == 0) return false;
  CHANTS_play(matches[draw() % static_cast<std::uint32_t>(n)], side);
  return true;
}

void CHANTS_update() {
  if (!active() || musicHolds() || matchSfxPractice()) return;
  // While a fade runs nothing new starts, not even a pending goal. When both levels reach 0 the
  // streams are stopped and the state returns to normal; the goal is then handled on the next
  // update.
  if (g.state == 2) {
    if (STREAMPLAYER_getLevel(&g.home) == 0 && STREAMPLAYER_getLevel(shared()) == 0) {
      stopStreams();
      g.state = 0;
    }
    return;
  }
  if (g.paused) return;
  if (g.goalPending) {
    if (g.goalScorer) CHANTS_playScorerChant();
    static const int kGoal[] = {12, 0, 15};
    tryEither(kGoal, 3, g.goalSide, true);
    g.goalPending = false;
    return;
  }
  if (MATCH_phaseWord() != 9) return;
  ++g.playFrames;
  ++g.intervalFrames;
  static ConfigKey timeBetween{"CHANTS_TIME_BETWEEN_CHANTS"};  // asked every frame: found once
  // The comparison is strict: with a setting of 600 the timer first fires on the 601st counted
  // frame.
  if (g.intervalFrames > CONFIG_getInt(timeBetween))
    timedChant(chance(CONFIG_getInt("CHANTS_HOME_PERCENTAGE")) ? 0 : 1);
  // On the 301st counted frame after an away chant, one roll decides whether a forced home chant
  // follows. The flag is set either way, so the roll is not repeated until another away chant
  // starts.
  if (!g.drownOutDone && g.playFrames > 300) {
    if (chance(CONFIG_getInt("CHANTS_HOME_DROWNS_AWAY_PERCENTAGE"))) CHANTS_tryPlay(0, 0, true);
    g.drownOutDone = true;
  }
}

void CHANTS_onMatchEvent(int id, const void* payload) {
  if (!active() || musicHolds() || matchSfxPractice() || !payload) return;
  const auto* bytes = static_cast<const std::uint8_t*>(payload);
  // Reads a 32-bit value at a byte offset; copying it out avoids any demand on the payload's
  // alignment.
  auto word = [&](int at) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
  };
  switch (id) {
    case 26: {
      if (word(4) != 0) return;
      static const int kHome[] = {1, 0, 15}, kAway[] = {0, 15}, kAgain[] = {0, 15};
      tryEither(kHome, 3, 0, true);
      tryEither(kAway, 2, 1, true);
      for (int i = 0; i < 2; ++i) {
        tryEither(kAgain, 2, 0, true);
        tryEither(kAgain, 2, 1, true);
      }
      break;
    }
    case 82: {
      const std::int32_t h = score(0);
      // With the away side on 0, the home score picks the category: 1-0 gives 3, 2-0 gives 4 and
      // 3-0 gives 5. Other scores skip this chant, but the away side's category 6 is still tried.
      if (word(0) == 0 && score(1) == 0 && h >= 1 && h <= 3) CHANTS_tryPlay(2 + h, 0, true);
      CHANTS_tryPlay(6, 1, true);
      break;
    }
    case 102: {
      static const int kNear[] = {11, 0, 15};
      // Not forced, so this is passed over while either stream is still well inside a chant.
      tryEither(kNear, 3, word(60) != 0 ? 1 : 0, false);
      break;
    }
    case 2: {
      const PlayerRecord* player = nullptr;
      // The payload begins with a pointer to the player's record, so the pointer itself is copied
      // out, not the record.
      std::memcpy(&player, bytes, sizeof player);
      if (player && player->team) CHANTS_tryPlay(11, player->team->side, false);
      break;
    }
    case 115:
      // The fade comes first and the goal is only noted, since a chant started now would cut into
      // the fade. A nonzero byte 13 gives the fade alone; byte 12 selects the home side when
      // nonzero.
      CHANTS_fadeOut();
      if (bytes[13] == 0) {
        g.goalPending = true;
        g.goalScorer = word(8);
        g.goalSide = bytes[12] != 0 ? 0 : 1;
      }
      break;
    case 4: CHANTS_fadeOut(); break;
    default: break;
  }
}

// Only begins the fade; CHANTS_update has to keep running to stop the streams and leave state 2.
void CHANTS_fadeOut() {
  if (!active()) return;
  const int ms = CONFIG_getInt("CHANT_STREAM_FADE_OUT");
  STREAMPLAYER_setVolume(&g.home, 0, ms);
  if (!musicHolds()) STREAMPLAYER_setVolume(shared(), 0, ms);
  g.state = 2;
}

void CHANTS_stopAll() {
  if (!active()) return;
  stopStreams();
  g.state = 0;
}

// The streams are stopped, not suspended: CHANTS_unpause merely lets CHANTS_update choose new
// chants.
void CHANTS_pause() {
  if (!active()) return;
  g.paused = true;
  stopStreams();
  g.state = 0;
}

void CHANTS_unpause() {
  if (active()) g.paused = false;
}

// Clears the match flags but keeps the lists, so the same two teams can play on without
// CHANTS_setupMatch.
void CHANTS_reset() {
  if (!active()) return;
  stopStreams();
  clearMatchFlags();
}

void CHANTS_stop() {
  calllog::record("CHANTS_stop");
  if (!active()) return;
  // With empty lists CHANTS_tryPlay refuses every request until CHANTS_buildLists fills them
  // again.
  clearLists();
  stopStreams();
  g.state = 0;
}

void CHANTS_shutdown() {
  calllog::record("CHANTS_shutdown");
  // Tests "started" instead of active(), so the stream is closed and the start flag cleared even
  // when the chants were turned off.
  if (!g.started) return;
  if (g.enabled && g.table) {
    stopStreams();
    g.state = 0;
  }
  STREAMPLAYER_close(&g.home);
  CHANTS_setTable(nullptr, 0);
  g.started = false;
}

// While the music holds the shared stream neither stream is touched, but the percentage is still
// remembered and applies from the next chant.
void CHANTS_setVolume(std::int32_t v, std::int32_t rampMs) {
  if (!active()) return;
  if (!musicHolds()) {
    STREAMPLAYER_setVolume(&g.home, static_cast<int>(static_cast<float>(g.homeVolume) * static_cast<float>(v) * 0.01f),
                           rampMs);
    STREAMPLAYER_setVolume(shared(), static_cast<int>(static_cast<float>(v) * static_cast<float>(g.awayVolume) * 0.01f),
                           rampMs);
  }
  g.homeListener = g.awayListener = v;
}

bool CHANTS_enabled() { return active(); }
int CHANTS_recordCount() { return g.count; }
int CHANTS_listCount(int side, int category) {
  return side >= 0 && side < kSides && category >= 0 && category < CHANTS_CATEGORIES ? g.counts[side][category] : 0;
}
// CHANTS_listCount gives 0 for an invalid side or category, so that one comparison guards all
// three indices; -1 marks no entry.
int CHANTS_listEntry(int side, int category, int i) {
  return i >= 0 && i < CHANTS_listCount(side, category) ? g.lists[side][category][i] : -1;
}
const char* CHANTS_recordStem(int r) { return g.table && r >= 0 && r < g.count ? g.table[r].stem : ""; }
int CHANTS_state() { return g.state; }
int CHANTS_lastPlayed(int side) { return side == 0 || side == 1 ? g.last[side] : -1; }
int CHANTS_playedCount(int side) { return side == 0 || side == 1 ? g.played[side] : 0; }
