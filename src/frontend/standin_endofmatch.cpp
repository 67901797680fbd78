// Stand-in for the end-of-match screen until the front-end screens are built:
// nothing is shown; once the match is decided (clock flag 0x10 at the
// period-end whistle; 0x20 follows when the rules' last sequence ends) the
// presentation hold is set, so the
// game flow starts no further period, and the match pass ends at once.
// Replaced by the front-end screens' issue.
#include "frontend/endofmatch.h"

#include "match/matchevent.h"
#include "match/records.h"
#include "platform/calllog.h"

namespace {

EndOfMatchExit g_exit = nullptr;

void onWhistle(int, const void*) {
  if ((g_clock.flags & CLOCK_PERIOD_END) == 0) return;
  calllog::record("ENDOFMATCH screen");
  g_matchState.flags |= MATCH_PRESENTATION_HOLD;
  if (g_exit) g_exit(ENDOFMATCH_EXIT_CODE);
}

}  // namespace

void ENDOFMATCH_register() { MATCHEVENT_register(EVENT_PERIOD_END_WHISTLE, 0, onWhistle); }

void ENDOFMATCH_setGameFlowExit(EndOfMatchExit exit) { g_exit = exit; }
