// The presentation's services that the match tick and its set-up call, and
// the match's table of them (installed at start-up).
#pragma once

struct MatchPresentationServices;

bool NIS_isBallLocked();
void HIGHLIGHTLOG_step();
void COMMENTARY_matchStep();
void EXCITE_registerListeners();
bool RATING_getManOfTheMatch(int* side, int* slot);

const MatchPresentationServices* PRES_matchServices();
