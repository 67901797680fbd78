// The tagged-record encoding of bank sounds (patches) and stream headers, the
// patch record and the stream header record the parsers fill.
//
// A record is {tag byte, length, value}: 0xFC bytes are filler, 0xFF ends the
// data, 0xFD and 0xFE carry no length (0xFE ends a patch or header); a length
// byte of 0xFF is followed by a four-byte big-endian length. Every read stays
// inside the bytes the reader was given: a record running past them is bad.
#pragma once

#include <cstdint>

#include "audio/snd_mixer.h"

struct SndTagReader {
  const std::uint8_t* position;
  const std::uint8_t* end;
  std::int32_t tag;
  std::int32_t value;  // a value of up to 4 bytes, big-endian and sign-extended
  const std::uint8_t* data;
  std::uint32_t length;
  bool bad;  // a record ran past the bytes, or the bytes ended without 0xFF or 0xFE
};
void SND_tagReaderInit(SndTagReader* reader, const void* data, std::uint32_t bytes);
// Reads the next record; false at 0xFF and when the record is bad (`bad` set,
// a message printed).
bool SND_readTag(SndTagReader* reader);

struct SndTagBlob {
  const std::uint8_t* data;
  std::uint32_t length;
};

struct SndPatch {
  const std::uint8_t* start;  // where the patch's records begin: its static id
  std::uint8_t velocityLow, velocityHigh, keyLow, keyHigh;
  std::int32_t priority;
  std::int32_t rootKey;
  std::int32_t envelopeByte;
  std::int32_t envelopeCount;  // never more than the envelope value holds
  std::int32_t bendRange;
  std::int32_t pan, panSpread, volume, volumeSpread;
  std::int16_t tune, pitchSpread;
  const std::int8_t* volumeCurve;  // 128 bytes, or null
  std::int32_t send;
  SndTagBlob events[4];
  std::int32_t eventCount;
  const std::int8_t* bendCurve;  // 128 bytes, or null
  const std::uint8_t* envelope;  // pairs of big-endian 32-bit {ticks, level}, or the default
  std::int32_t loopOffset[6];
  std::int32_t initialLevel;
  SndTagBlob volumeMod;
  std::int32_t volumeModLength, volumeModStart;
  SndTagBlob pitchMod;
  std::int32_t pitchModLength;
  std::int16_t pitchModDepth;
  std::int32_t pitchModRandomStart;
  std::int16_t sharedPitchSpread;
  std::int32_t unused37;
  std::int32_t variant;
  std::int32_t channels;
  std::int32_t rate;  // a rate of 0 counts as absent
  std::int32_t count;
  std::int32_t loopStart, loopEnd;
  std::int32_t dataOffset[6];
  SndTagBlob unused138;
  std::uint16_t voiceType;
  SndPitchTrack pitchShift[6];
  std::int16_t angleOffset[6];
  std::int32_t codec;
};

// The default envelope: one segment of 0x7FFFFFFF ticks at level 127.
extern const std::uint8_t SND_DEFAULT_ENVELOPE[8];
// Segment i of the patch's envelope (i below envelopeCount).
void SND_patchEnvelopeSegment(const SndPatch& patch, int i, std::int32_t* ticks, std::int32_t* level);

// Clears the patch, applies the defaults and reads records until 0xFE (true:
// another patch follows) or 0xFF (false). A bad record refuses the patch:
// false with the reader's `bad` set. The reader is left after the patch.
bool SND_parsePatch(SndTagReader* cursor, SndPatch* patch);

// Stream header record.
struct SndHeader {
  std::int16_t tune;
  std::int8_t tag6;
  std::uint8_t volume, pan, send, bendRange, variant;
  std::uint16_t voiceType;
  std::int16_t angles[6];
  void* pitchShift[6];  // copies in the library heap
  std::uint32_t pitchShiftLength[6];
  const std::uint8_t* events[4];
  std::uint32_t eventLength[4];
};
struct SndStreamFormat {
  std::uint16_t rate;
  std::uint8_t channels;
  std::uint8_t codec;
};
struct SndSampleInfo {
  std::int32_t count;
  std::uint32_t offset[6];
  const std::uint8_t* base;  // the chunk start the offsets count from, or null
};

void SND_headerDefaults(SndHeader* header);
// Fills the records from a header chunk body of `bytes` bytes; `base` is the
// chunk start, or null. The swap flag is set for a "GSTR" header (its data
// chunks are big-endian). False, with a message, for a header that is too
// short or holds a bad record: the item is refused. Pitch-shift copies are
// taken from the library heap; SND_headerRelease frees them.
bool SND_parseStreamHeader(const std::uint8_t* base, const std::uint8_t* header, std::uint32_t bytes,
                           SndStreamFormat* format, SndHeader* header_record, SndSampleInfo* info, bool* swap);
void SND_headerRelease(SndHeader* header);
