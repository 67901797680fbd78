// Stand-ins for the presentation's per-tick services that are not built yet:
// the highlight log has nothing to do per tick (its listener fills it).
// Replaced by the presentation's replay issue.
#include "match/services.h"
#include "platform/calllog.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "present/director.h"
#include "present/matchpresent.h"
#include "present/camera_core.h"
#include "present/placeholder.h"
#include "present/commentary.h"
#include "present/cutscene_engine.h"

void HIGHLIGHTLOG_step() { calllog::record("HIGHLIGHTLOG_step"); }

const MatchPresentationServices* PRES_matchServices() {
  static const MatchPresentationServices kServices = {
      NIS_update,           NIS_isBallLocked,        HIGHLIGHTLOG_step, COMMENTARY_matchStep, EXCITE_resetMatch,
      EXCITE_registerListeners, RATING_getManOfTheMatch, CAM_stepAfterTick, CHOREO_stateDigest,
      COMMENTARY_stateDigest};
  return &kServices;
}
