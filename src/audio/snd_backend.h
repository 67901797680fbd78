// Voice back-ends: the table of operations the voice code calls without
// knowing how a sound is produced. Software voices feed one mixer bus per
// channel. Hardware voices stand for the sound card's own buffers; this
// output offers none, so every hardware operation answers "not available".
#pragma once

#include <cstdint>

#include "audio/dsp_unit.h"
#include "audio/snd_mixer.h"

struct SndSoftwareObject {
  std::uint8_t channels;
  std::int16_t voice[6];
  std::int16_t angle[6];
  float rateFactor;  // sample rate x 16 / output rate
};

struct SndHardwareObject {
  SndUnit header;  // the first unit of a streamed chain
  std::int32_t writePosition;
  std::uint8_t streamed, looped;
  float rateFactor;
  std::int32_t frequency;
  std::int32_t writeAheadMs, writeAheadFrames;
  std::int32_t writtenPosition;
  std::int32_t endCountdown;
  void* buffer;
  void* buffer3d;
  void* propertySet;
};

enum SndBackEndOp {
  SND_OP_STOP,
  SND_OP_PITCH,
  SND_OP_PITCHSHIFT,
  SND_OP_SEND,
  SND_OP_PAN,
  SND_OP_LOWPASS,
  SND_OP_HIGHPASS,
  SND_OP_WRITEAHEAD,
  SND_OP_POSITION,
  SND_OP_STATUS,
  SND_OP_POLL,
  SND_OP_COUNT
};

using SndBackEndFn = int (*)(void* argument, int a, int b);

struct SndBackEnd {
  float speakerGains[6];
  SndUnit* hwChain[5];
  union {
    SndSoftwareObject software;
    SndHardwareObject hardware;
  } object;
  std::int32_t chainData[3];
  void* args[SND_OP_COUNT];
  SndBackEndFn ops[SND_OP_COUNT];
};

// Per-channel data of a start.
struct SndChannelData {
  const void* data[6];
  const void* loopData[6];
  SndPitchTrack pitchTrack[6];
  std::int32_t bytes[6];  // what each channel's data may take from its pointer; 0 unchecked
};

// Starts the voice's back-end after its fields are set: 0, -7 (more than one
// channel on a hardware voice, no hardware voices here, or no source unit for
// the codec), -9, -15 or a start error.
int SND_voiceStartBackEnd(int voice, std::int32_t dataLength, std::int32_t loopValue, std::int32_t loopStart,
                          int lowPassHz, int highPassHz, const SndChannelData& channels, std::int32_t staticId,
                          std::int32_t parameter);
// Static hardware buffers. This output has none: a load gives no entry (0).
// The static id table (256 pairs {static id, entry}) exists only when a
// configured voice type asks for static hardware voices.
struct SndStaticSlot {
  std::int32_t id;
  std::int32_t entry;
};
constexpr int SND_STATIC_SLOTS = 256;
int SND_hwStaticLoad(int codec, int rate, std::int32_t length, std::int32_t loopStart, std::int32_t loopEnd,
                     const void* data, const void* data2);
void SND_hwStaticRelease(int entry);
// The slot index, or -9 when the table is full or absent.
int SND_hwStaticSlotAdd(std::int32_t id);
void SND_hwStaticSlotRemove(std::int32_t id);
// The slot holding the id, or -1.
int SND_hwStaticSlotFind(std::int32_t id);
// The mixer thread's service of hardware voices after each round: with no
// hardware voices there is nothing to poll or feed.
void SND_hwPollVoices();
void SND_hwFeedVoices();

// Calls an operation of the voice's back-end when it has one; -7 when absent.
int SND_backEndCall(int voice, SndBackEndOp op, int a = 0, int b = 0);
bool SND_backEndHas(int voice, SndBackEndOp op);
