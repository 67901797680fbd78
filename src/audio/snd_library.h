// The sound library's one global state as its inside sees it: the settings in
// force, the voice table and the library-wide voice state. The configuration
// record and the life cycle that fill it belong to the library interface; the
// core start below is the part of the start that needs no output device.
#pragma once

#include <cstdint>

struct SndVoice;
struct SndBackEnd;
struct SndStaticSlot;
struct SndBankSlot;

constexpr int SND_MAX_VOICES = 256;
constexpr int SND_MAX_OUTPUTS = 6;
constexpr int SND_MAX_VOICE_TYPES = 15;

// Voice-type words.
constexpr std::uint16_t SND_TYPE_STATIC = 0x01;
constexpr std::uint16_t SND_TYPE_STREAMED = 0x02;
constexpr std::uint16_t SND_TYPE_SOFTWARE = 0x04;
constexpr std::uint16_t SND_TYPE_HARDWARE = 0x10;
constexpr std::uint16_t SND_TYPE_PAN2D = 0x20;
constexpr std::uint16_t SND_TYPE_POS3D = 0x80;
constexpr std::uint16_t SND_TYPE_BACKEND_MASK = 0x71C;
constexpr std::uint16_t SND_TYPE_POSITION_MASK = 0xE0;
constexpr std::uint16_t SND_TYPE_DELIVERY_MASK = 0x03;

// The settings the inside of the library runs with (validated values).
struct SndSettings {
  std::int32_t randomSeed = 0;
  std::uint16_t outputRate = 44100;
  std::uint8_t mainChannels = 2;  // 1, 2, 4 or 5
  std::uint8_t lowFrequency = 0;  // 1: one more output channel
  std::uint8_t softwareVoices = 32;
  std::uint8_t hardwareVoices = 0;
  std::uint8_t stealEqual = 1;
  std::uint8_t useSse = 1;
  std::uint8_t resamplerQuality = 25;  // 50 or more: cubic
  std::uint16_t bankSlots = 16;
  std::uint8_t streamSlots = 16;  // at most 32
  std::uint8_t voiceTypeCount = 1;
  std::uint16_t voiceTypes[SND_MAX_VOICE_TYPES] = {0x24};
  // Row n (1..6): the angles of n main outputs (16-bit turns).
  std::uint16_t speakerAngles[7][6] = {{0},
                                       {0},
                                       {0x4000, 0xC000},
                                       {0x2AAA, 0x8000, 0xD555},
                                       {0x2000, 0x6000, 0xA000, 0xE000},
                                       {0, 0x2000, 0x6000, 0xA000, 0xE000},
                                       {0, 0x2000, 0x6000, 0xA000, 0xE000, 0}};
};

struct SndLibrary {
  bool initialised = false;
  SndSettings settings;
  std::uint32_t cpuFlags = 1;  // the library's copy: SSE only when asked for and present
  int outputs = 2;             // main channels + low-frequency channel
  int voiceCount = 0;
  SndVoice* voices = nullptr;
  SndBackEnd* backEnds = nullptr;
  SndStaticSlot* staticSlots = nullptr;  // only when a voice type asks for static hardware voices
  SndBankSlot* banks = nullptr;          // settings.bankSlots entries
  std::uint32_t tickCounter = 0;
  std::int8_t masterVolume = 127;
  std::int32_t generation = 0;
  std::uint8_t groupCounter = 0;
  std::int32_t typeCursor = 0;
  // Send levels of the software and the hardware environment (0: no environment).
  std::uint8_t environmentSend[2] = {0, 0};
  std::uint8_t* speakerTables = nullptr;  // one 256-byte table per main output
  std::int16_t channelLayouts[7][6] = {};
};

extern SndLibrary g_snd;

// The play-parameter record of bank play and streams.
struct SND_PLAYPARAMS {
  std::uint8_t volume;         // 0..127
  std::uint8_t bend;           // 0..127, 64 none
  std::uint8_t key;            // bank play: picks the patch and transposes from its root key
  std::uint8_t velocity;       // bank play: picks the patch and scales its volume
  std::uint8_t channelVolume;  // 0..127
  std::uint8_t send;           // 0..127
  std::uint8_t unused[2];
  std::uint16_t azimuth;    // 16-bit turn, 0 front
  std::uint16_t elevation;  // bank play only
  std::uint16_t pitchFactor;       // 4096 = 1.0
  std::uint16_t pitchShiftRatio;   // 4096 = 1.0
  std::uint16_t unused2, unused3;
  std::uint16_t lowPassHz;   // 0xFFFF: none
  std::uint16_t highPassHz;  // 0: none
};
void SND_playParamsDefault(SND_PLAYPARAMS* params);

// Zero-fills the block and makes it the library heap, seeds the generator,
// allocates the voice and back-end tables, starts the software mixer and
// builds the source-channel layouts and speaker gain tables. 0, or -9 when the
// block cannot hold them (nothing is left started).
int SND_coreStart(void* block, std::uint32_t size, const SndSettings& settings);
// Stops every voice, frees the tables and the mixer, forgets the heap.
void SND_coreStop();
// One control tick: envelopes, ramps and modulation of every playing voice.
void SND_controlTick();
