// The movie player's sound: the sound library's stream calls behind the
// player's table (AV::MovieSound), which start-up installs.
#pragma once

#include "scene/video/movie.h"

const AV::MovieSound* SND_movieSound();
