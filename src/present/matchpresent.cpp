// The match's table of the presentation's services: the cut-scene engine, the
// highlight log, the commentary, the crowd, the ratings, the camera and the
// director, and the digests their state adds to the match's hash.
#include "present/matchpresent.h"

#include "match/services.h"
#include "platform/calllog.h"
#include "present/camera_core.h"
#include "present/commentary.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlightlog.h"
#include "scene/modules/rmplayer.h"

// The highlight log is filled by its match-event listener alone: a tick has
// nothing more for it to do (the tick's trace still shows the step).
void HIGHLIGHTLOG_step() { calllog::record("HIGHLIGHTLOG_step"); }

// The director's state and the kits' mud, which the match's contacts leave.
std::uint32_t PRES_presentationDigest() { return (CHOREO_stateDigest() ^ RMPLAYER_mudDigest()) * 16777619u; }

const MatchPresentationServices* PRES_matchServices() {
  static const MatchPresentationServices kServices = {
      NIS_update,           NIS_isBallLocked,        HIGHLIGHTLOG_step, COMMENTARY_matchStep, EXCITE_resetMatch,
      EXCITE_registerListeners, RATING_getManOfTheMatch, CAM_stepAfterTick, PRES_presentationDigest,
      COMMENTARY_stateDigest,   HIGHLIGHTLOG_recentShotHighlight};
  return &kServices;
}
