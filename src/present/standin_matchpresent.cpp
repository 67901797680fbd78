// Stand-ins for the presentation's per-tick services until the presentation
// is built: no script holds the ball, the highlight log and the commentary
// step record nothing, no excitement listeners, no man of the match.
// Replaced by the presentation's issue.
#include "match/services.h"
#include "platform/calllog.h"
#include "present/matchpresent.h"
#include "present/camera_core.h"
#include "present/placeholder.h"

bool NIS_isBallLocked() { return false; }
void HIGHLIGHTLOG_step() { calllog::record("HIGHLIGHTLOG_step"); }
void COMMENTARY_matchStep() { calllog::record("COMMENTARY_matchStep"); }
void EXCITE_registerListeners() { calllog::record("EXCITE_registerListeners"); }
bool RATING_getManOfTheMatch(int*, int*) { return false; }

const MatchPresentationServices* PRES_matchServices() {
  static const MatchPresentationServices kServices = {NIS_update,      NIS_isBallLocked,         HIGHLIGHTLOG_step,
                                                      COMMENTARY_matchStep, EXCITE_init, EXCITE_registerListeners,
                                                      RATING_getManOfTheMatch, CAM_stepAfterTick};
  return &kServices;
}
