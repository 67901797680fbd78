// The replay-script machine (see replay_script.h).
#include "present/replay_script.h"
#include "platform/wstr.h"

#include <cstring>

#include "match/matchevent.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "platform/asynchloader.h"
#include "platform/mathutil.h"
#include "platform/print.h"
#include "present/camera_core.h"
#include "present/replay_highlights.h"
#include "present/replay_recorder.h"
#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/cutscene_engine.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "scene/effects/transitions.h"
#include "match/controller.h"
#include "scene/effects/sketchpad.h"

namespace Pres {

// Compared whole with the first twelve bytes of a file; the script count is read from offset 12
// only after they match.
const std::uint8_t REPLAYSCRIPT_MAGIC[12] = {0x52, 0x45, 0x05, 0x00, 0x08, 0x0E, 0x10, 0x1A, 0x20, 0x32, 0x40, 0x40};

namespace {

std::uint32_t readLe(const std::uint8_t* p) { return BYTES_readLE(p, 4); }

// All state of the one running script. Waiting ops keep their progress in opState and opCounter,
// which are zero whenever an instruction begins, so an op recognises its first step by opState
// being 0.
struct Machine {
  std::int32_t playing = 0;
  std::int32_t pc = 0;
  const ReplayScript* code = nullptr;
  // The code pointer aims into this table, so it must be cleared before the table is overwritten.
  ReplayScriptFile file{};
  SketchItem sketch[REPLAYSCRIPT_SKETCH_ITEMS]{};
  std::int32_t sketchCount = 0;
  // A private copy for one replay. The cursor points into it and must be dropped whenever the copy
  // is refilled.
  HighlightLog log{};
  HighlightLogEntry* cursor = nullptr;
  std::uint32_t cursorMask = 0;
  std::int32_t cursorTick = 0;
  PlayerRecord* cursorPlayer = nullptr;
  PlayerRecord* cursorSecond = nullptr;
  // Ticks per step in 16.16: 0x10000 plays one tick a step, 0x8000 half a tick.
  std::int32_t speed = 0x10000;
  std::int32_t focusKind = 0;
  std::int32_t opCounter = 0;
  std::int32_t opState = 0;
  std::int32_t sketchIndex = 0;
  std::int32_t side = 0;
  std::int32_t directionWord = 0;
  // Set by a failed log search. The next run then reports the script finished, and the focus point
  // is no longer computed.
  std::int32_t stopped = 0;
  // The running op's targets (16.16 match ticks) and the ramp's start.
  std::int64_t target = 0;
  std::int64_t rampFrom = 0;
  std::int32_t rampSpeed = 0;
  SketchItem pendingItem{};
  std::int32_t focusPoint[3] = {0, 0, 0};  // the camera's copy: it stays while stopped
};

Machine g_m;

// Where playback stands: the older frame's tick plus the blend, 16.16.
std::int64_t playTick() {
  // Widened to 64 bits before the shift, because a match tick of 32768, about nine minutes at 60
  // ticks a second, no longer fits a 32-bit 16.16 value.
  return (static_cast<std::int64_t>(REP_getFrameMatchTick()) << 16) + REP_getPlayPosition();
}

// Both ends count: 7 and 13 test mask bits 7 through 13.
bool hasCategory(const HighlightLogEntry* e, int lo, int hi) {
  for (int c = lo; c <= hi; ++c)
    if ((e->mask >> c & 1u) != 0) return true;
  return false;
}

// Takes the entry's mask, tick and players along with the pointer. The focus point reads the
// copied players, which outlast the cursor itself: start and stop clear only the pointer.
void setCursor(HighlightLogEntry* e) {
  g_m.cursor = e;
  g_m.cursorMask = e->mask;
  g_m.cursorTick = e->tick;
  g_m.cursorPlayer = HIGHLIGHTLOG_entryPlayer(e);
  g_m.cursorSecond = HIGHLIGHTLOG_entrySecondPlayer(e);
}

// Ops 1, 3, 4: the log search; not found sets stopped.
HighlightLogEntry* search(std::uint32_t mask, bool forward) {
  HighlightLog* log = &g_m.log;
  // Matches are judged against the frame now shown, so a search never lands on the wrong side of
  // playback. An entry on the very same tick is accepted in either direction.
  const std::int32_t limit = REP_getFrameMatchTick();
  HighlightLogEntry* e;
  if (forward)
    e = g_m.cursor ? HIGHLIGHTLOG_newer(log, g_m.cursor) : HIGHLIGHTLOG_getOldest(log);
  else
    e = g_m.cursor ? HIGHLIGHTLOG_older(log, g_m.cursor) : HIGHLIGHTLOG_getNewest(log);
  // Begins one entry past the cursor, or at the end of the log when there is none, so repeated
  // searches step from event to event instead of finding the same one again.
  for (; e; e = forward ? HIGHLIGHTLOG_newer(log, e) : HIGHLIGHTLOG_older(log, e)) {
    if ((e->mask & mask) == 0) continue;
    if (forward ? e->tick >= limit : e->tick <= limit) {
      setCursor(e);
      return e;
    }
  }
  // The cursor and its players keep their last values on a miss.
  g_m.stopped = 1;
  return nullptr;
}

// One step of play; true when the recorder reports an end.
bool play() { return REP_setPlayPosition(g_m.speed) != 0; }

// Maps a player to the snapshot figure index: side 0 takes 0 to 10 and side 1 takes 11 to 21, so
// the fourth player of side 1 is 11 + 3 = 14. The live team lists are searched, so a player no
// longer in them gives -1.
int figureOf(const PlayerRecord* p) {
  if (!p || !p->team) return -1;
  const int side = p->team->side;
  if (side < 0 || side > 1) return -1;
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount && i < REP_SIDE_FIGURES; ++i)
    if (t.players[i] == p) return side * 11 + i;
  return -1;
}

void addMark(std::int32_t kind, float x1, float z1, float x2, float z2, std::int32_t duration) {
  SGSM::SketchRequest r;
  r.kind = kind;
  r.duration = static_cast<std::uint16_t>(duration);
  r.x1 = x1;
  r.z1 = z1;
  r.x2 = x2;
  r.z2 = z2;
  SKETCHPAD_addSketch(r);
}

// Turns one sketch item into its pad marks. Types 0 and 1 draw two, one from the item's second
// point and one from a, b, both ending at the first point. A type outside 0 to 3 draws nothing.
void addMarks(const SketchItem& it, std::int32_t duration) {
  const float a = static_cast<float>(it.a), b = static_cast<float>(it.b);
  if (it.type == 0 || it.type == 1) {
    addMark(0, it.x2, it.z2, it.x1, it.z1, duration);
    addMark(3, a, b, it.x1, it.z1, duration);
  } else if (it.type == 2) {
    addMark(3, a, b, it.x1, it.z1, duration);
  } else if (it.type == 3) {
    addMark(2, it.x2, it.z2, it.x1, it.z1, duration);
  }
}

// Op 12: true when done.
bool sketchStep(std::int32_t a1) {
  Machine& m = g_m;
  // Counted in steps of this op, not in match ticks; 0 selects 60.
  const std::int32_t duration = a1 == 0 ? 60 : a1;
  // The first call only builds the list and begins a wait. With a duration of 60, calls 2 to 61
  // wait and call 62 draws the first item. An empty list has index -1, so it waits just as long
  // and then finishes.
  if (m.opState == 0) {
    m.sketchCount = REPLAYSCRIPT_buildSketch(m.sketch);
    SKETCHPAD_clear();
    MATCHEVENT_broadcast(160);
    m.sketchIndex = m.sketchCount - 1;
    m.opState = 1;
    m.opCounter = 0;
    return false;
  }
  for (;;) {
    if (m.opState == 1) {  // waiting out a mark's duration
      SKETCHPAD_update(1);
      if (++m.opCounter <= duration) return false;
      m.opState = 2;
    }
    if (m.opState == 3) {  // the ring's pause
      SKETCHPAD_update(1);
      // Nine calls wait and the tenth draws the rest, matching the duration of 10 given to the
      // ring.
      if (++m.opCounter < 10) return false;
      addMarks(m.pendingItem, duration);
      m.opState = 1;
      m.opCounter = 0;
      return false;
    }
    // opState 2: the next item, last built first.
    if (m.sketchIndex < 0) {
      SKETCHPAD_clear();
      return true;
    }
    // The list is built from the newest event backward, so taking it from the end draws the move
    // in the order it was played.
    const SketchItem& it = m.sketch[m.sketchIndex--];
    m.opCounter = 0;
    if (it.type == 0 || it.type == 1) {
      addMark(1, static_cast<float>(it.a), static_cast<float>(it.b), 0, 0, 10);
      m.pendingItem = it;
      m.opState = 3;
      return false;
    }
    addMarks(it, duration);
    m.opState = 1;
    return false;
  }
}

void cameraCut(std::int32_t angle, std::int32_t a2) {
  std::int32_t how = 0;
  // A longer a2 passes a sixth of itself, cut to a whole number, as parameter 1: 45 gives 7.
  // Values of 0 and 1 leave both parameters alone.
  if (a2 > 1) {
    CAM_setParam(1, static_cast<CamArg>(static_cast<std::int32_t>(static_cast<float>(a2) * 0.16666667f)));
    CAM_setParam(2, 0);
    how = 2;
  }
  const char* name = angle >= 0 && angle < REPLAYSCRIPT_ANGLES ? g_m.file.angleNames[angle] : "";
  CAM_setSetPieceLayers(how, 20, 0, 0, 4, 320, 0, 13, CAM_name(name), 0, 2, 0, 0);
}

// Runs one instruction: true when it continues.
bool execute(const std::int32_t* ins) {
  Machine& m = g_m;
  const std::int32_t a1 = ins[1], a2 = ins[2];
  switch (ins[0]) {
    case 1: {
      const HighlightLogEntry* e = search(static_cast<std::uint32_t>(a1), false);
      const std::int32_t frame = REP_getFrameMatchTick();
      // The step is negative: from frame 1000 to an entry at 940 it is -60 * 65536. An entry on
      // the current tick needs no move.
      if (e && e->tick < frame) REP_setPlayPosition((e->tick - frame) * 65536);
      return true;
    }
    case 2: REP_setPlayPosition(-a1 * 65536); return true;
    case 3:
    case 4: {
      // The search runs on the op's first step only; later steps just play toward the stored
      // target. Op 4 aims a2 ticks ahead of the event, so an entry at 1000 with a2 of 30 gives
      // 970. A miss returns true so that run sees the stopped flag.
      if (m.opState == 0) {
        const HighlightLogEntry* e = search(static_cast<std::uint32_t>(a1), true);
        if (!e) return true;
        m.target = static_cast<std::int64_t>(ins[0] == 4 ? e->tick - a2 : e->tick) << 16;
        m.opState = 1;
      }
      // Play is called first, so the op moves at least one step even when the target is already
      // behind. Reaching the end of the recording also finishes it, or the script would wait
      // forever.
      return play() || playTick() >= m.target;
    }
    case 5: return play();
    case 6: cameraCut(a1, a2); return true;
    case 7: m.focusKind = a1; return true;
    case 8: m.speed = a1; return true;
    case 9: {
      if (a2 <= 0) {  // no ramp: the speed changes at once
        m.speed = a1;
        return true;
      }
      if (m.opState == 0) {
        m.rampFrom = playTick();
        m.rampSpeed = m.speed;
        m.target = m.rampFrom + (static_cast<std::int64_t>(a2) << 16);
        m.opState = 1;
      }
      const std::int64_t done = playTick() - m.rampFrom;
      const std::int64_t span = static_cast<std::int64_t>(a2) << 16;
      // The speed follows the ticks played, not the steps taken. Going from 0x10000 to 0x8000 over
      // 20 ticks, it is 0xC000 after 10. The product needs 64 bits, since both factors are scaled
      // by 65536.
      m.speed = static_cast<std::int32_t>(m.rampSpeed + (static_cast<std::int64_t>(a1) - m.rampSpeed) * done / span);
      if (play() || playTick() >= m.target) {
        // The last interpolated speed was worked out before the final step, so the exact value is
        // set here.
        m.speed = a1;
        return true;
      }
      return false;
    }
    case 10:
      if (m.opState == 0) {
        // Counts from the older frame's whole tick; the blend already played is not added.
        m.target = static_cast<std::int64_t>(REP_getFrameMatchTick() + a1) << 16;
        m.opState = 1;
      }
      return play() || playTick() >= m.target;
    case 11:
      SKETCHPAD_clear();
      TRANSITION_playDefault(a1, static_cast<float>(a2));
      return true;
    case 12: return sketchStep(a1);
    case 13: {
      const std::int32_t payload[2] = {a1, a2};
      MATCHEVENT_broadcast(159, payload, static_cast<int>(sizeof payload));
      return true;
    }
    // Not reached by a parsed script: run ends at op 0 before calling here, and parsing refuses
    // ops above 13.
    default: return true;
  }
}

}  // namespace

bool REPLAYSCRIPT_parse(const std::uint8_t* data, std::size_t size, ReplayScriptFile* out, const char** reason) {
  const char* why = nullptr;
  // Parsed into a scratch copy so that a refusal halfway leaves the caller's table as it was. The
  // structure is about 38 KB, which is why it sits on the heap.
  auto* file = new ReplayScriptFile{};
  auto parse = [&]() -> bool {
    // The comma expression stores the reason and yields false. A file under 16 bytes is reported
    // as bad magic too.
    if (!data || size < 16 || std::memcmp(data, REPLAYSCRIPT_MAGIC, 12) != 0) return (why = "bad magic"), false;
    const std::uint32_t count = readLe(data + 12);
    if (count > REPLAYSCRIPT_MAX_SCRIPTS) return (why = "more than 50 scripts"), false;
    std::size_t at = 16;
    for (std::uint32_t i = 0; i < count; ++i) {
      // The subtraction cannot wrap: every advance of the offset is checked first, so it never
      // passes the size.
      if (size - at < 4) return (why = "the file is short"), false;
      ReplayScript& s = file->scripts[i];
      s.category = data[at];
      s.conditionCount = data[at + 1];
      if (s.category > 6) return (why = "a script category above 6"), false;
      if (s.conditionCount > REPLAYSCRIPT_MAX_CONDITIONS) return (why = "more than 10 conditions"), false;
      at += 4;
      // Conditions take 8 bytes each and only the used ones are stored, while the code always
      // fills 50 instructions of 12 bytes. Two conditions need 16 + 600 = 616 bytes.
      const std::size_t need = static_cast<std::size_t>(s.conditionCount) * 8 + REPLAYSCRIPT_CODE * 12;
      if (size - at < need) return (why = "the file is short"), false;
      for (int c = 0; c < s.conditionCount; ++c, at += 8) {
        s.categoryMask[c] = readLe(data + at);
        s.zoneMask[c] = readLe(data + at + 4);
      }
      for (int k = 0; k < REPLAYSCRIPT_CODE; ++k)
        for (int w = 0; w < 3; ++w, at += 4) s.code[k][w] = static_cast<std::int32_t>(readLe(data + at));
      // All 50 instructions are checked, including those after an op 0, so unused slots must hold
      // valid ops too.
      for (int k = 0; k < REPLAYSCRIPT_CODE; ++k) {
        if (s.code[k][0] < 0 || s.code[k][0] > REPLAYSCRIPT_MAX_OP) return (why = "an op outside 0..13"), false;
        if (s.code[k][0] == 6 && (s.code[k][1] < 0 || s.code[k][1] >= REPLAYSCRIPT_ANGLES))
          return (why = "an angle index outside 0..63"), false;
      }
    }
    // Only a shortage is refused; bytes after the name table are ignored.
    if (size - at < sizeof file->angleNames) return (why = "the file is short"), false;
    std::memcpy(file->angleNames, data + at, sizeof file->angleNames);
    // Names are later used as C strings, so a name filling all 64 bytes loses its last one to the
    // terminator.
    for (auto& name : file->angleNames) name[REPLAYSCRIPT_ANGLE_NAME - 1] = 0;
    file->scriptCount = static_cast<std::int32_t>(count);
    return true;
  };
  const bool ok = parse();
  if (ok) *out = *file;
  delete file;
  if (reason) *reason = ok ? "" : why;
  return ok;
}

}  // namespace Pres

using namespace Pres;

void REPLAYSCRIPT_construct() {
  g_m.playing = g_m.pc = 0;
  g_m.code = nullptr;
  g_m.file.scriptCount = 0;
  HIGHLIGHTLOG_clear(&g_m.log);
}

bool REPLAYSCRIPT_load(const std::uint8_t* data, std::size_t size) {
  const char* reason = nullptr;
  // Dropped before parsing, because a successful parse overwrites the table the pointer aims into.
  g_m.code = nullptr;
  if (REPLAYSCRIPT_parse(data, size, &g_m.file, &reason)) return true;
  // A refused file leaves the table unchanged, so the count is zeroed to keep the previous scripts
  // from being chosen.
  g_m.file.scriptCount = 0;
  PRINT_alert("Replay scripts: \"replayz.bin\" is refused (%s); replays run without scripts\n", reason);
  return false;
}

namespace {
void scriptsLoaded(void* buffer, std::int32_t size, std::int32_t, void*) {
  if (!buffer) {
    PRINT_alert("Replay scripts: \"replayz.bin\" could not be loaded; replays run without scripts\n");
    return;
  }
  REPLAYSCRIPT_load(static_cast<const std::uint8_t*>(buffer), size > 0 ? static_cast<std::size_t>(size) : 0);
  // Parsing copies everything it keeps, so the buffer can go whether or not the file was accepted.
  System::AsynchLoader::releaseBuffer(buffer);
}
}  // namespace

bool REPLAYSCRIPT_init(const char* path) {
  // Until a load succeeds there are no scripts, so a replay asked for meanwhile finds none to run.
  g_m.file.scriptCount = 0;
  g_m.code = nullptr;
  // Found by its base name through the archive index, or as a loose file; in
  // the loader's batch when one is collecting, at once otherwise.
  const char* base = path ? path : "";
  for (const char* p = base; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  // True here means only that the request was queued; the callback parses the file later and
  // reports any refusal itself. A request that returns 0 falls through to the direct load.
  if (System::AsynchLoader::state() == System::AsynchLoader::kCollecting &&
      System::AsynchLoader::request("Pres", base, 10, 0, scriptsLoaded, nullptr) != 0)
    return true;
  void* image = nullptr;
  std::int32_t size = 0;
  // The direct load is tried only with the loader created and no requests pending; otherwise the
  // file counts as not found.
  if (System::AsynchLoader::created() && System::AsynchLoader::pendingRequests() == 0) {
    image = System::AsynchLoader::loadNow(base, false, 0);
    if (image) size = System::AsynchLoader::fileSize(base);
  }
  if (!image) {
    PRINT_alert("Replay scripts: \"%s\" not found; replays run without scripts\n", path ? path : "");
    return false;
  }
  const bool ok = REPLAYSCRIPT_load(static_cast<const std::uint8_t*>(image), static_cast<std::size_t>(size));
  System::AsynchLoader::releaseBuffer(image);
  return ok;
}

// --- Choice --------------------------------------------------------------------------

std::int32_t REPLAYSCRIPT_score(std::int32_t index) {
  if (index < 0 || index >= g_m.file.scriptCount) return 0;
  const ReplayScript& s = g_m.file.scripts[index];
  HighlightLog* log = &g_m.log;
  if (log->count <= 0) return 0;
  // Conditions are matched from the last to the first while the log is walked from newest to
  // oldest, so the last condition describes the latest event. Entries that do not fit are passed
  // over, and an entry meets at most one condition.
  int c = s.conditionCount - 1;
  std::int32_t sum = 0;
  for (HighlightLogEntry* e = HIGHLIGHTLOG_getNewest(log); e && c >= 0; e = HIGHLIGHTLOG_older(log, e)) {
    const std::int32_t score = HIGHLIGHTLOG_entryScore(e, s.categoryMask[c]);
    if (score == 0 || HIGHLIGHTLOG_entryZoneMatch(e, s.zoneMask[c], g_m.directionWord) == 0) continue;
    sum += score;
    --c;
  }
  // All conditions must be met: three scoring 4, 2 and 5 give 11, but with only two of them met
  // the result is 0. A script without conditions also scores 0.
  return c < 0 ? sum : 0;
}

void REPLAYSCRIPT_choose(std::int32_t category) {
  Machine& m = g_m;
  m.code = nullptr;
  std::int32_t list[5], scores[5];
  int listed = 0;
  for (int i = 0; i < m.file.scriptCount; ++i) {
    if (m.file.scripts[i].category != category) continue;
    const std::int32_t score = REPLAYSCRIPT_score(i);
    // Anything below the best so far is skipped, so each insertion at the front keeps the list in
    // falling order. Scores 3, 5, 4, 5 leave 5, 5, 3, with the later script of a tie in front.
    if (score <= 0 || (listed > 0 && score < scores[0])) continue;
    // With five listed, only the first four are shifted and the last falls out.
    const int keep = listed < 5 ? listed : 4;
    std::memmove(list + 1, list, static_cast<std::size_t>(keep) * sizeof *list);
    std::memmove(scores + 1, scores, static_cast<std::size_t>(keep) * sizeof *scores);
    list[0] = i;
    scores[0] = score;
    listed = keep + 1;
  }
  if (listed == 0 || scores[0] <= 0) {
    // With no match, the first category 6 script having a single condition is taken without
    // scoring it. If there is none, code stays null and start plays nothing.
    for (int i = 0; i < m.file.scriptCount; ++i)
      if (m.file.scripts[i].category == 6 && m.file.scripts[i].conditionCount == 1) {
        m.code = &m.file.scripts[i];
        return;
      }
    return;
  }
  // Counts the leading scores equal to the best: 5, 5, 3 gives 2.
  int t = 1;
  while (t < listed && scores[t] == scores[0]) ++t;
  if (t <= 2)
    m.code = &m.file.scripts[list[0]];
  else
    m.code = &m.file.scripts[list[MATH_simRandom() % static_cast<std::uint32_t>(t - 1)]];
}

// Prepares a replay without starting it: clears the old state, settles side and direction, fills
// the log copy and chooses a script. Speed stays 0 until start sets it to one tick a step.
void REPLAYSCRIPT_reset(bool reel) {
  Machine& m = g_m;
  m.speed = m.focusKind = m.opCounter = m.opState = m.sketchIndex = 0;
  m.stopped = 0;
  m.playing = 0;
  m.code = nullptr;
  HIGHLIGHTLOG_clear(&m.log);
  m.pc = 0;
  m.cursor = nullptr;
  m.cursorPlayer = m.cursorSecond = nullptr;
  m.cursorMask = 0;
  m.cursorTick = 0;
  if (reel) {
    std::int32_t side = 0, end = 0;
    // Without a stored log no script is chosen, so the following start does nothing.
    if (!REP_currentHighlightLog(&side, &end, &m.log)) return;
    m.side = side;
    m.directionWord = end;
    REPLAYSCRIPT_choose(6);
    return;
  }
  std::int32_t category = 0;
  switch (g_matchState.phase) {
    case 8: {
      const std::int32_t team = g_matchState.phaseSide == 1 ? 1 : 0;
      if (g_matchState.subPhase == 2) {
        m.side = team;
        m.directionWord = g_teams[1 - team].direction;
        category = 3;
      } else if (g_matchState.subPhase == 3) {
        m.side = 1 - team;
        m.directionWord = g_teams[team].direction;
        category = 2;
      }
      break;
    }
    case 10:
    case 11:
      if (const PlayerRecord* p = g_foulRecord.offender; p && p->team) {
        m.side = p->team->side;
        m.directionWord = p->team->direction;
      }
      if (g_matchState.phase == 11) {
        // Flips the low bit, turning 0 into 1 and 1 into 0, so zones are matched for the opposite
        // direction.
        m.directionWord ^= 1;
        category = 1;
      }
      break;
    case 13:
      if (const PlayerRecord* p = g_matchState.scorer; p && p->team) {
        m.side = p->team->side;
        // An own goal uses the direction of the scorer's own team, any other goal that of the
        // opponents, or 0 when no opponent is linked.
        m.directionWord = g_matchState.ownGoalPlayer ? p->team->direction : p->team->opponent ? p->team->opponent->direction : 0;
      }
      category = 5;
      break;
    default: break;
  }
  // Needs the side settled above, and the choice scores against the copy filled here, so these two
  // calls stay last and in this order.
  HIGHLIGHTLOG_findByKind(&g_highlightLog, m.side, 1, &m.log);
  REPLAYSCRIPT_choose(category);
}

void REPLAYSCRIPT_start(bool reel) {
  Machine& m = g_m;
  m.pc = 0;
  m.cursor = nullptr;
  m.stopped = 0;
  m.speed = 0x10000;
  m.opState = m.opCounter = 0;
  // The position and speed are rewound even without a script, but nothing plays and event 131 is
  // not sent.
  if (!m.code) return;
  m.playing = 1;
  // The reel plays the cursor's stored highlight; an instant replay plays the live ring.
  REP_startReplay(nullptr, -1, reel);
  MATCHEVENT_broadcast(131);
}

// Ends playback but leaves the script chosen, so its category and index can still be read
// afterwards.
void REPLAYSCRIPT_stop() {
  Machine& m = g_m;
  REP_stopReplay(-1);
  m.playing = 0;
  m.pc = 0;
  m.cursor = nullptr;
  m.stopped = 0;
  m.speed = 0x10000;
  SKETCHPAD_clear();
  MATCHEVENT_broadcast(132);
}

std::int32_t REPLAYSCRIPT_run() {
  Machine& m = g_m;
  if (!m.code || m.stopped) return 1;
  // One call runs instructions until one has to wait: a cut, a speed change and the first step of
  // a play all happen together. A script without op 0 ends after instruction 50.
  while (m.pc >= 0 && m.pc < REPLAYSCRIPT_CODE) {
    const std::int32_t* ins = m.code->code[m.pc];
    // The position stays on op 0, so further calls keep returning 1.
    if (ins[0] == 0) return 1;
    if (!execute(ins)) return 0;
    ++m.pc;
    // Cleared between instructions, or the next op would skip its first-step setup.
    m.opState = m.opCounter = 0;
    if (m.stopped) return 0;  // the next run ends the script
  }
  return 1;
}

// --- Focus, sketches ------------------------------------------------------------------

std::int32_t REPLAYSCRIPT_computeFocusPoint(std::int32_t out[3]) {
  const Machine& m = g_m;
  if (m.stopped) return 0;
  const Snapshot* o = REP_olderFrame();
  const Snapshot* n = REP_newerFrame();
  if (!o || !n) return 0;
  // 0 is the older frame and 0x8000 is halfway to the newer one.
  const float b = static_cast<float>(REP_getFrameBlend()) / 65536.0f;
  const PlayerRecord* who = nullptr;
  int figure = -1;
  float lift = 0.0f;
  const std::int32_t k = m.focusKind;
  static constexpr float kLift[3] = {0.0f, 96.0f, 48.0f};
  if (k >= 2 && k <= 10) {
    // Kinds repeat in threes with lifts of 0, 96 and 48: kind 6 gives (6 - 2) % 3 = 1, so 96.
    lift = kLift[(k - 2) % 3];
    // Kinds 5 to 7 follow the event's second player, the others its first.
    who = k <= 7 && k >= 5 ? m.cursorSecond : m.cursorPlayer;
    figure = figureOf(who);
    // Kinds 8 to 10 look at the first figure of the other side instead: 0 for a player of side 1,
    // 11 for one of side 0. A figure index of 0 or more already guarantees that the player and
    // team exist.
    if (figure >= 0 && k >= 8) figure = who->team->side == 1 ? 0 : 11;
  }
  float p[3];
  if (figure >= 0) {
    for (int i = 0; i < 3; ++i) p[i] = o->placement[figure][i] * (1.0f - b) + n->placement[figure][i] * b;
    p[1] += lift;
  } else {
    // The replayed ball (also when the followed player has left the pitch).
    for (int i = 0; i < 3; ++i) p[i] = o->ball[i] * (1.0f - b) + n->ball[i] * b;
  }
  out[0] = -static_cast<std::int32_t>(p[0]);
  out[1] = static_cast<std::int32_t>(p[1]);
  out[2] = static_cast<std::int32_t>(p[2]);
  return 1;
}

void REPLAYSCRIPT_computeFocusPoint(float out[3]) {
  // The stored point is left unwritten when no focus can be computed, so the camera keeps getting
  // the last one.
  REPLAYSCRIPT_computeFocusPoint(g_m.focusPoint);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(g_m.focusPoint[i]);
}

std::int32_t REPLAYSCRIPT_buildSketch(SketchItem out[REPLAYSCRIPT_SKETCH_ITEMS]) {
  HighlightLog* log = &g_m.log;
  const std::int32_t frameTick = REP_getFrameMatchTick();
  const Snapshot* older = REP_olderFrame();
  int n = 0;
  // Finds the closing pair: the newest entry of category 0, then the nearest older one of category
  // 11 or 20 to 22. Without both there is no sketch.
  HighlightLogEntry* q = HIGHLIGHTLOG_getNewest(log);
  while (q && !HIGHLIGHTLOG_hasCategory0(q)) q = HIGHLIGHTLOG_older(log, q);
  if (!q) return 0;
  HighlightLogEntry* s = HIGHLIGHTLOG_older(log, q);
  while (s && !HIGHLIGHTLOG_hasCategories11or20to22(s)) s = HIGHLIGHTLOG_older(log, s);
  if (!s) return 0;
  auto x = [](const HighlightLogEntry* e) { return static_cast<float>(e->position[0]); };
  auto z = [](const HighlightLogEntry* e) { return static_cast<float>(e->position[2]); };
  // The newer event is the first point and the older the second, so the mark is drawn forward in
  // time.
  out[n++] = {3, 0, 0, x(q), z(q), x(s), z(s)};
  for (;;) {
    HighlightLogEntry* s2 = HIGHLIGHTLOG_older(log, s);
    while (s2 && !hasCategory(s2, 7, 13)) s2 = HIGHLIGHTLOG_older(log, s2);
    if (!s2) break;
    HighlightLogEntry* p = HIGHLIGHTLOG_older(log, s2);
    while (p && !hasCategory(p, 7, 11)) p = HIGHLIGHTLOG_older(log, p);
    // A pass adds up to two items, so starting with at most three keeps the total within the
    // array's five.
    if (!p || n >= 4) break;
    const HighlightLogEntry* after = HIGHLIGHTLOG_newer(log, s2);
    // Adds an item only when more than 30 ticks, half a second, pass before the next logged event
    // and that event is still ahead of the frame shown.
    if (after && after->tick - s2->tick > 30 && after->tick > frameTick && !HIGHLIGHTLOG_hasCategory9(s2))
      out[n++] = {2, s2->position[0], s2->position[2], x(after), z(after), 0.0f, 0.0f};
    // A passage that began before the frame shown is left out, though the walk goes on past it.
    if (n < REPLAYSCRIPT_SKETCH_ITEMS && p->tick >= frameTick) {
      std::int32_t a = 0, b = 0;
      const int figure = HIGHLIGHTLOG_entryFigureIndex(s2);
      // The player's place is taken from the frame on screen, not from the log. Without a player
      // the point stays 0, 0 and the figure index is not used.
      if (older && HIGHLIGHTLOG_entryPlayer(s2)) {
        a = static_cast<std::int32_t>(older->placement[figure][0]);
        b = static_cast<std::int32_t>(older->placement[figure][2]);
      }
      out[n++] = {HIGHLIGHTLOG_hasCategory8(p) ? 1 : 0, a, b, x(s2), z(s2), x(p), z(p)};
    }
    // The next pass searches only entries older than this one, so the walk always moves backward
    // and ends.
    s = p;
  }
  return n;
}

// These are the kinds for which the focus point switches to the other side's first figure.
bool REPLAYSCRIPT_isReverseKind() { return g_m.focusKind >= 8 && g_m.focusKind <= 10; }
std::int32_t REPLAYSCRIPT_getDirectionWord() { return g_m.directionWord; }
std::int32_t REPLAYSCRIPT_currentCategory() { return g_m.code ? g_m.code->category : -1; }
std::int32_t REPLAYSCRIPT_scriptCount() { return g_m.file.scriptCount; }
std::int32_t REPLAYSCRIPT_chosenIndex() {
  // The code pointer, when set, aims into the script table, so the difference is the script's
  // index.
  return g_m.code ? static_cast<std::int32_t>(g_m.code - g_m.file.scripts) : -1;
}
std::int32_t REPLAYSCRIPT_speed() { return g_m.speed; }
std::int32_t REP_getPlaySpeed() { return g_m.speed; }
std::int32_t REPLAYSCRIPT_focusKind() { return g_m.focusKind; }
std::int32_t REPLAYSCRIPT_pc() { return g_m.pc; }
bool REPLAYSCRIPT_isPlaying() { return g_m.playing != 0; }
bool REPLAYSCRIPT_isStopped() { return g_m.stopped != 0; }
HighlightLog* REPLAYSCRIPT_log() { return &g_m.log; }
// Scoring reads the direction word for its zone match, so set it before choosing or scoring
// directly. Reset replaces both values when its match phase supplies them.
void REPLAYSCRIPT_setSide(std::int32_t side, std::int32_t directionWord) {
  g_m.side = side;
  g_m.directionWord = directionWord;
}
