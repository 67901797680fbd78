// Stand-in for the presentation director until the presentation is built: it
// plays no sequences. It answers the events that start one (a period start,
// the end of a stoppage, a linesman's flag, a substitution window, the end of
// a break, a period-end whistle, a foul's sequence) with one sequence-ended
// signal 50 ticks later, while the rules still wait. A watchdog signals (and
// says so on the alert channel) when the rules have waited 500 ticks without
// one. Ticks are counted on the match's frame counter. Replaced by the
// presentation's issue.
#include "present/director.h"

#include "match/matchevent.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "platform/calllog.h"
#include "platform/print.h"

namespace {

constexpr int kAnsweredEvents[] = {26, 129, 142, 2, 5, 7, 4};

struct Director {
  bool pending = false;
  std::int32_t answerFrame = 0;
  bool waiting = false;
  std::int32_t waitStart = 0;
};
Director g_director;

void onEvent(int, const void*) {
  if (g_director.pending) return;
  g_director.pending = true;
  g_director.answerFrame = g_clock.frameCounter + DIRECTOR_ANSWER_TICKS;
}

void signal() {
  g_director.pending = false;
  g_director.waitStart = g_clock.frameCounter;
  REFEREE_signalReady(0);
}

}  // namespace

bool CHOREO_rulesWait() {
  const std::int32_t phase = g_matchState.phase;
  // A restart set-up stopped at the substitution window waits in the
  // restart's own phase, the set-up flag still up.
  const bool setUpWaits = (g_matchState.flags & MATCH_RESTART_SET_UP) != 0 && phase <= 6;
  return !g_rules.stateFunction && (phase == 8 || (phase >= 10 && phase <= 18) || setUpWaits) &&
         (g_clock.flags & CLOCK_MATCH_STOPPED) == 0;
}

void CHOREO_init() {
  calllog::record("CHOREO_init");
  g_director = Director{};
  for (int id : kAnsweredEvents) MATCHEVENT_register(id, 0, onEvent);
}

void CHOREO_update(std::int32_t) {
  const bool wait = CHOREO_rulesWait();
  if (!wait) {
    g_director.pending = false;
    g_director.waiting = false;
    return;
  }
  if (!g_director.waiting) {
    g_director.waiting = true;
    g_director.waitStart = g_clock.frameCounter;
  }
  if (g_director.pending && g_clock.frameCounter >= g_director.answerFrame) {
    signal();
  } else if (g_clock.frameCounter - g_director.waitStart >= DIRECTOR_WATCHDOG_TICKS) {
    PRINT_alert("Director: the rules waited %d ticks for a sequence in phase %d; signalling\n",
                DIRECTOR_WATCHDOG_TICKS, g_matchState.phase);
    signal();
  }
}

void CHOREO_leaveMatch() {
  calllog::record("CHOREO_leaveMatch");
  g_director = Director{};
}
