// The team screens: the club browser, a club's overview and one player's
// attributes, the formation and tactics, the swap of two players, and the
// movies' general database query.
#pragma once

#include <cstdint>

#include "platform/crtrand.h"
#include "platform/kstring.h"

// The localized name of a position code (0-31 places, 32 substitute, 33
// reserve, 34-35 set-up codes) with its "{0}" filled with 0.
System::KovaString FE_positionText(std::int32_t position);

// The front end's one instance of the run-time library's small generator;
// every front-end user draws from the same state.
CrtRand& FE_sharedRand();
