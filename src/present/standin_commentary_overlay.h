// Stand-in for the commentary-line note of presentation's overlay until the
// drawing side of presentation is built: the call is recorded in the call log
// and nothing else changes.
#pragma once

// Called before a name call's part is queued on the commentary stream.
void COMMENTARY_noteLine();
