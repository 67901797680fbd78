// Stand-ins for the online match service and the browser pages that the
// shell calls, until they exist: every query answers "not connected".
#pragma once

#include <cstdint>

// The game link and its front-end exchange are real.
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"


// False: no browser component can be made.
bool FEBROWSER_createEngine();
void FEBROWSER_release();

void MM_connect();
void MM_endOnlineMatch();
std::int32_t MM_getState();
void MM_initTexts();
void MM_reportResult(std::int32_t result);
void MM_submitScore();
