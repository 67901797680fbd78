// Source units: the decoder plug-ins that feed a voice channel from a sample
// in memory (played once or looped) or from a stream's data blocks, one kind
// per codec (8 16-bit PCM, 9 8-bit PCM, 10 four-bit adaptive PCM, 4 and 22
// linear-prediction speech), and the one-off decoding of a whole sample.
#pragma once

#include <cstdint>

#include "audio/dsp_adpcm.h"
#include "audio/dsp_lpc.h"
#include "audio/dsp_units.h"

// PCM played once: min(count, left) samples and zeros after them (result 1),
// -1 at or past the end. 16-bit data is little-endian, 8-bit data signed.
struct SndPcmSource {
  SndUnit header;
  const std::uint8_t* data;
  std::int32_t count;
  std::int32_t position;
  std::int32_t pcm16;
};
bool SND_pcmSourceCreate(SndUnit* unit, SndSourceParams* params);

struct SndAdpcmSource {
  SndUnit header;
  const std::uint8_t* data;
  const std::uint8_t* end;  // what the data may take; past it the sound ends
  std::int32_t count;
  std::int32_t position;
  std::int32_t loopStart, loopEnd;
  std::int32_t channels;
  const std::uint8_t* loopData;
  SndAdpcmDecoder* decoder;
  std::uint8_t started, historySaved;
  float saved[2];
};

// Played once: the count asked every call (zeros past the data), -1 at the end.
bool SND_adpcmSourceCreate(SndUnit* unit, SndSourceParams* params);
// Looped: never ends. A one-channel sample restarts at the frame holding the
// loop start; after the first pass it takes the history saved there and drops
// the samples of that frame before the loop point. A sample of more channels
// restarts on its loop data.
bool SND_adpcmLoopSourceCreate(SndUnit* unit, SndSourceParams* params);

// Speech samples in memory: the decoder reads a plain bit stream for one
// channel and a marked one for more, parsing the stream header first.
struct SndLpcSource {
  SndUnit header;
  const std::uint8_t* data;
  const std::uint8_t* loopData;
  std::int32_t bytes;
  std::int32_t count;
  std::int32_t position;
  std::int32_t loopStart, loopEnd;
  SndLpcDecoder* decoder;
};
bool SND_lpcSourceCreate(SndUnit* unit, SndSourceParams* params);
// Looped: whenever a pass runs short, the decoder restarts on the loop data
// for loop end - loop start + 1 samples; never ends.
bool SND_lpcLoopSourceCreate(SndUnit* unit, SndSourceParams* params);

// What a stream source asks of its stream: the channel's next data chunk
// {data, bytes, word: bits 0-30 the sample count, bit 31 a continuation mark},
// and the release of the samples it delivered. The streams install them.
struct SndStreamChunk {
  const std::uint8_t* data;
  std::int32_t bytes;
  std::uint32_t word;
};
struct SndStreamHooks {
  bool (*nextChunk)(int streamVoice, int channel, SndStreamChunk* chunk);
  void (*release)(int streamVoice, int channel, int samples);
};
extern SndStreamHooks g_sndStreamHooks;

// Stream sources: a decoder fed chunk by chunk. A one-channel adaptive PCM
// chunk begins with two little-endian 16-bit history values; a speech chunk's
// first byte is skipped, and a chunk without the continuation mark begins
// with a stream header. When the stream has no chunk left the rest of the
// request is zeros (if anything came) and the samples delivered are returned.
struct SndStreamSource {
  SndUnit header;
  void* decoder;
  std::int32_t streamVoice;
  std::int32_t channel;
  std::int32_t channels;
  std::int32_t unreleased;
  std::int32_t delivered;
};
bool SND_adpcmStreamSourceCreate(SndUnit* unit, SndSourceParams* params);
bool SND_lpcStreamSourceCreate(SndUnit* unit, SndSourceParams* params);

// Registers every source unit of the codecs above (the mixer calls it at start).
void SND_decodersRegister();

// Decodes a whole sample once into 16-bit samples (clipped, truncated toward
// zero): the first count samples of a one-shot, the samples from loop start to
// loop end of a loop. 0, -7 for a codec without a source, -9 when no unit or
// buffer can be had. `bytes` bounds what is read of data (0: unchecked).
int SND_decodeToPcm(const void* data, const void* loopData, int codec, std::int32_t loopStart, std::int32_t loopEnd,
                    std::int32_t variant, std::int32_t count, std::int16_t* out, int outputBits,
                    std::int32_t bytes = 0);
