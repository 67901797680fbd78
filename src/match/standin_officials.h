// Stand-in for the referee and the linesmen until they are built: their
// actors are made, placed for each period and stepped every tick, and they
// stand where they were put. Replaced by the officials' issue.
#pragma once

namespace Animation {
class KOVAActor;
}

constexpr int MATCH_LINESMEN = 2;

// The referee's actor lives in the rules block. False when it cannot be made.
bool REFEREE_create();
void REFEREE_destroy();
void REFEREE_reset();
// Places him for the period of that kind; a shoot-out sets restart mode 2.
void REFEREE_setupPeriod(int periodKind);
// His step inside the rules' update.
void REFEREE_update();
// The restart spot of a restart kind into the ball's restartSpot: 0 the
// centre spot, 6 the penalty spot of the phase direction's end (4 the other),
// any other kind the out-of-play point on the ground; within the pitch's
// surround of 64.
void REFEREE_findRestartPosition(int kind);

bool LINESMAN_create();
void LINESMAN_destroy();
void LINESMAN_reset();
void LINESMAN_startPeriod();
void LINESMAN_update();
void LINESMAN_registerListener();
// The actor of linesman i (0, 1), null when none.
Animation::KOVAActor* LINESMAN_actor(int i);
