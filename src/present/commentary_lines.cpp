// The candidate queues, the use counts and the pick of the least-used line,
// and the speech sink every line goes through.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "match/records.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/timer.h"
#include "present/commentary.h"
#include "present/crowd_rating.h"

namespace {

// Holds the numbered candidate queues, the use count of each speech id and the last line said, all
// in one shared object. Callers either collect candidates and flush them, which speaks one
// least-used line from each filled queue, or speak a chosen line directly; both ways raise the
// same use counts. AUDIO_playCommentaryLine skips the counts. Every spoken line ends in
// AUDIO_playCommentaryLineArgs, which traces it and passes it to the sink. Queue numbers start at
// 1 and are shifted down by one for the arrays.
struct CommentaryLineChoice {
  SpeechCandidate queues[COMMENTARY_QUEUES][COMMENTARY_QUEUE_SLOTS];
  std::uint16_t counts[COMMENTARY_QUEUES];
  std::uint16_t useCounts[SPEECH_ID_COUNT];
  std::uint16_t lastSaid;
  std::int32_t lastSaidTick;
  std::int32_t scoreSummaryDueTick;
};

// Zeroing alone would leave lastSaid at 0, which is a valid speech id, so it is set to the "none"
// value here and again in COMMENTARY_reset.
CommentaryLineChoice g_lines = [] {
  CommentaryLineChoice c{};
  c.lastSaid = SPEECH_ID_NONE;
  return c;
}();

CommentarySpeechSink g_sink = nullptr;

std::uint32_t defaultTraceClock() { return TIMER_ticks() * 10u; }
CommentaryTraceClock g_traceClock = defaultTraceClock;

// Writes a line handed over to the trace file named by "SPEECH_TRACE_FILE".
void traceLine(std::int32_t lineEvent, int argCount, const std::int32_t* args) {
  static std::FILE* trace = nullptr;
  static bool looked = false;
  if (!looked) {
    // Set before the lookup so the configuration is consulted once; if the file cannot be opened,
    // tracing stays off for the rest of the run.
    looked = true;
    const char* path = CONFIG_exists("SPEECH_TRACE_FILE") ? CONFIG_getString("SPEECH_TRACE_FILE") : nullptr;
    if (path && *path) trace = std::fopen(path, "w");
  }
  if (!trace) return;
  std::fprintf(trace, "%u %d", static_cast<unsigned>(g_traceClock()), static_cast<int>(lineEvent));
  for (int i = 0; i < argCount; ++i) std::fprintf(trace, " %d", static_cast<int>(args[i]));
  std::fputc('\n', trace);
  // Flushed after each line so the trace is complete up to the last line if the program stops
  // abruptly.
  std::fflush(trace);
}

bool validQueue(std::uint16_t queue) { return queue >= 1 && queue <= COMMENTARY_QUEUES; }

// Indexes the counts without a check, so the id must already have been tested against
// SPEECH_ID_COUNT.
void noteChoice(std::uint16_t speechId) {
  g_lines.lastSaid = speechId;
  ++g_lines.useCounts[speechId];
  g_lines.lastSaidTick = g_clock.frameCounter;
}

}  // namespace

// The variable arguments are read back as 32-bit integers, so callers must pass exactly argCount
// values of that type. A refused candidate, for a bad number or a full queue, leaves the queue as
// it was.
bool COMMENTARY_addCandidate(std::uint16_t speechId, std::uint16_t queue, std::int32_t lineEvent,
                             int argCount, ...) {
  if (!validQueue(queue) || speechId >= SPEECH_ID_COUNT || argCount < 0 || argCount > COMMENTARY_CANDIDATE_ARGS)
    return false;
  std::uint16_t& count = g_lines.counts[queue - 1];
  if (count >= COMMENTARY_QUEUE_SLOTS) return false;
  SpeechCandidate& c = g_lines.queues[queue - 1][count];
  // Wiping the slot first leaves the arguments beyond argCount at zero.
  c = SpeechCandidate{};
  c.speechId = speechId;
  c.lineEvent = lineEvent;
  c.argCount = static_cast<std::uint16_t>(argCount);
  va_list list;
  va_start(list, argCount);
  for (int i = 0; i < argCount; ++i) c.args[i] = va_arg(list, std::int32_t);
  va_end(list);
  ++count;
  return true;
}

std::uint16_t COMMENTARY_getQueueCount(std::uint16_t queue) {
  return validQueue(queue) ? g_lines.counts[queue - 1] : 0;
}

// Checks the slot against the capacity, not the count, so an unfilled slot gives a zeroed
// candidate and not null.
const SpeechCandidate* COMMENTARY_getCandidate(std::uint16_t queue, int slot) {
  if (!validQueue(queue) || slot < 0 || slot >= COMMENTARY_QUEUE_SLOTS) return nullptr;
  return &g_lines.queues[queue - 1][slot];
}

void COMMENTARY_clearQueue(std::uint16_t queue) {
  if (!validQueue(queue)) return;
  std::memset(g_lines.queues[queue - 1], 0, sizeof g_lines.queues[queue - 1]);
  g_lines.counts[queue - 1] = 0;
}

void COMMENTARY_clearAllQueues() {
  for (std::uint16_t q = 1; q <= COMMENTARY_QUEUES; ++q) COMMENTARY_clearQueue(q);
}

// Speaks one candidate but leaves the queue filled; emptying it is up to the caller, as
// COMMENTARY_flushQueues does.
bool COMMENTARY_pickAndSay(std::uint16_t queue) {
  if (!validQueue(queue)) return false;
  const int n = g_lines.counts[queue - 1];
  if (n == 0) return false;
  const SpeechCandidate* slots = g_lines.queues[queue - 1];
  int ties[COMMENTARY_QUEUE_SLOTS];
  int tieCount = 1;
  ties[0] = 0;
  std::uint16_t best = g_lines.useCounts[slots[0].speechId];
  for (int i = 1; i < n; ++i) {
    const std::uint16_t used = g_lines.useCounts[slots[i].speechId];
    // A lower count discards the ties so far. With use counts 3, 1, 1 the list goes from {0} to
    // {1} to {1, 2}, and the random number chooses between the last two.
    if (used < best) {
      best = used;
      tieCount = 0;
      ties[tieCount++] = i;
    } else if (used == best) {
      ties[tieCount++] = i;
    }
  }
  // Drawn even when there is a single candidate, so each pick from a filled queue advances the
  // random sequence by one.
  const std::uint32_t r = MATH_random();
  // Copied out of the queue so that the arguments stay intact if playing the line leads to the
  // queues being changed.
  const SpeechCandidate chosen = slots[ties[r % static_cast<std::uint32_t>(tieCount)]];
  noteChoice(chosen.speechId);
  AUDIO_playCommentaryLineArgs(chosen.lineEvent, chosen.argCount, chosen.args);
  return true;
}

bool COMMENTARY_flushQueues() {
  bool said = false;
  for (std::uint16_t q = 1; q <= COMMENTARY_QUEUES; ++q)
    if (g_lines.counts[q - 1] != 0) said = COMMENTARY_pickAndSay(q) || said;
  COMMENTARY_clearAllQueues();
  return said;
}

// Counts a line as said without playing anything, which also makes it the last line said.
bool COMMENTARY_noteSaid(std::uint16_t speechId) {
  if (speechId >= SPEECH_ID_COUNT) return false;
  noteChoice(speechId);
  return true;
}

void COMMENTARY_reset() {
  std::memset(g_lines.useCounts, 0, sizeof g_lines.useCounts);
  COMMENTARY_clearAllQueues();
  g_lines.lastSaid = SPEECH_ID_NONE;
  g_lines.lastSaidTick = 0;
  g_lines.scoreSummaryDueTick = 0;
}

std::uint16_t COMMENTARY_getLastSaid() { return g_lines.lastSaid; }
std::int32_t COMMENTARY_getLastSaidTick() { return g_lines.lastSaidTick; }
std::uint16_t COMMENTARY_getUseCount(std::uint16_t speechId) {
  return speechId < SPEECH_ID_COUNT ? g_lines.useCounts[speechId] : 0;
}
// Hands out a reference, so callers set the due tick through it as well as read it.
std::int32_t& COMMENTARY_scoreSummaryDueTick() { return g_lines.scoreSummaryDueTick; }

namespace {

// Takes at most 17 line arguments from the list; the count taken.
int takeLineArgs(int argCount, va_list list, std::int32_t args[COMMENTARY_LINE_ARGS]) {
  if (argCount < 0) argCount = 0;
  // Arguments beyond the limit are dropped and a negative count becomes zero, so the fixed array
  // is never overrun.
  if (argCount > COMMENTARY_LINE_ARGS) argCount = COMMENTARY_LINE_ARGS;
  for (int i = 0; i < argCount; ++i) args[i] = va_arg(list, std::int32_t);
  return argCount;
}

}  // namespace

void COMMENTARY_sayDirect(std::uint16_t speechId, std::int32_t lineEvent, int argCount, ...) {
  std::int32_t args[COMMENTARY_LINE_ARGS] = {};
  va_list list;
  va_start(list, argCount);
  argCount = takeLineArgs(argCount, list, args);
  va_end(list);
  // An id out of range silences the line altogether. A valid one is counted here, so direct lines
  // also weigh on later least-used picks.
  if (!COMMENTARY_noteSaid(speechId)) return;
  AUDIO_playCommentaryLineArgs(lineEvent, argCount, args);
}

void COMMENTARY_setSpeechSink(CommentarySpeechSink sink) { g_sink = sink; }
// Passing null restores the default clock, so g_traceClock can always be called.
void COMMENTARY_setTraceClock(CommentaryTraceClock clock) { g_traceClock = clock ? clock : defaultTraceClock; }

void AUDIO_playCommentaryLineArgs(std::int32_t lineEvent, int argCount, const std::int32_t* args) {
  if (argCount < 0) argCount = 0;
  if (argCount > COMMENTARY_LINE_ARGS) argCount = COMMENTARY_LINE_ARGS;
  // Traced before the sink is looked at, so the trace is the same with and without sound.
  traceLine(lineEvent, argCount, args);
  if (g_sink) {
    g_sink(lineEvent, argCount, args);
    return;
  }
  // Nothing is heard: the phrase counts as begun at once.
  COMMENTARY_onPhraseStart();
}

// Plays by event alone: use counts and the last line said stay untouched.
void AUDIO_playCommentaryLine(std::int32_t lineEvent, int argCount, ...) {
  std::int32_t args[COMMENTARY_LINE_ARGS] = {};
  va_list list;
  va_start(list, argCount);
  argCount = takeLineArgs(argCount, list, args);
  va_end(list);
  AUDIO_playCommentaryLineArgs(lineEvent, argCount, args);
}

// A 32-bit FNV-1a hash, fed low byte first so the result does not depend on the machine's byte
// order. It covers use counts, the last line and its tick, the rating counters and the random
// state; waiting candidates are left out.
std::uint32_t COMMENTARY_stateDigest() {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFFu;
      h *= 16777619u;
    }
  };
  for (std::uint16_t n : g_lines.useCounts) mix(n);
  mix(g_lines.lastSaid);
  mix(static_cast<std::uint32_t>(g_lines.lastSaidTick));
  for (int side = 0; side < 2; ++side)
    for (int slot = 0; slot < 16; ++slot) {
      const RatingSlot* r = RATING_slot(side, slot);
      mix(static_cast<std::uint32_t>(r->counter[0]));
      mix(static_cast<std::uint32_t>(r->counter[1]));
    }
  const RandomState random = MATH_getRandomState();
  for (std::uint32_t v : random.v) mix(v);
  return h;
}
