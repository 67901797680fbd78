// Source units that play adaptive PCM samples from memory, once or looped.
#pragma once

#include <cstdint>

#include "audio/dsp_adpcm.h"
#include "audio/dsp_units.h"

struct SndAdpcmSource {
  SndUnit header;
  const std::uint8_t* data;
  std::int32_t count;
  std::int32_t position;
  std::int32_t loopStart, loopEnd;
  SndAdpcmDecoder* decoder;
  std::uint8_t started, historySaved;
  float saved[2];
};

// Played once: the count asked every call (zeros past the data), -1 at the end.
bool SND_adpcmSourceCreate(SndUnit* unit, SndSourceParams* params);
// Looped: never ends. The sample restarts at the frame holding the loop
// start; after the first pass it takes the history saved there and drops the
// samples of that frame before the loop point.
bool SND_adpcmLoopSourceCreate(SndUnit* unit, SndSourceParams* params);
