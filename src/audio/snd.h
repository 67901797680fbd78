// The sound library as its callers see it: the life cycle, the configuration
// record, the lock, return codes and the output. Every call from outside the
// library is bracketed by SND_lock and SND_unlock.
#pragma once

#include <cstdint>
#include <cstring>

#include "audio/snd_library.h"

// Return codes.
constexpr int SND_ERR_FAILED = -1;
constexpr int SND_ERR_KIND = -7;
constexpr int SND_ERR_HANDLE = -8;
constexpr int SND_ERR_NOTHING_FREE = -9;
constexpr int SND_ERR_NOT_INITIALISED = -10;
constexpr int SND_ERR_FULL = -13;
constexpr int SND_ERR_NOT_RUNNING = -14;
constexpr int SND_ERR_NO_BUFFER_ID = -15;
constexpr int SND_ERR_DEVICE_BUSY = -18;

// The configuration record: a filled copy from SND_configDefaults, changed
// and handed back to SND_configApply. The fields up to availableVoiceTypes
// are the device's capabilities and are never taken back.
struct SND_CONFIG {
  SND_CONFIG() { std::memcpy(speakerAngles, SndSettings{}.speakerAngles, sizeof speakerAngles); }

  std::uint16_t minRate = 11025;
  std::uint16_t maxRate = 48000;
  std::uint8_t minChannels = 1;
  std::uint8_t maxChannels = 0;  // 1, 2, 4 or 5 (5: five main and a low-frequency channel)
  std::uint8_t maxSoftwareVoices = 128;
  std::uint8_t hardwareVoicesAvailable = 0;
  std::uint8_t hardwareReverbAvailable = 0;
  std::uint8_t availableVoiceTypeCount = 1;
  std::uint16_t availableVoiceTypes[6] = {0x24};
  // Taken over by SND_configApply from here on.
  std::int32_t randomSeed = 0;
  std::uint16_t bankSlots = 16;
  std::uint16_t outputRate = 44100;
  std::uint8_t softwareVoices = 32;
  std::uint8_t hardwareVoices = 0;
  float updatePeriod = -1.0f;  // ms; -1 means 20, else clamped to 10..100
  std::uint8_t stealEqual = 1;
  std::uint8_t useSse = 1;
  std::uint8_t hardwareReverb = 0;
  std::uint8_t resamplerQuality = 25;
  std::uint8_t streamSlots = 16;
  std::uint8_t outputChannels = 2;  // 1, 2, 4 or 5; 6 asks for 5 plus the low-frequency channel
  std::uint8_t lowFrequency = 0;
  std::uint8_t voiceTypeCount = 1;
  std::uint16_t voiceTypes[SND_MAX_VOICE_TYPES] = {0x24};
  // Row n (1..6): the angles of n main outputs; the defaults are the core's.
  std::uint16_t speakerAngles[7][6];
  void (*platformHook)() = nullptr;
};

struct SND_STREAMSTATUS {
  std::int32_t queued;
  std::int32_t firstChunk;
  std::int32_t bufferedMs;
};

struct SND_STREAMPOS {
  std::int32_t state;  // 0 queued, 1 behind the item playing, 2 playing, 3 not found
  std::int32_t playedMs;
  std::int32_t leftMs;
  std::int32_t pendingMs;
};

// Life cycle.
int SND_configDefaults(SND_CONFIG* out);
int SND_configApply(const SND_CONFIG* in);
int SND_attachPlatform();
// 0, 0 at once when already running, -9 when the heap cannot hold the
// library's tables (nothing is left started), or the output's error.
int SND_init(void* heap, std::uint32_t size, int ignored);
bool SND_isInitialised();
// -14 when not running, else the heap's peak use in percent.
int SND_shutdown();
void SND_exitHandler();

// Shutdown hooks of the effect-module code, called by SND_shutdown in this
// order before the streams go: unloading every module (set when the first
// module is linked), then the effect-module runtime's own shutdown. Null
// clears a slot; SND_init clears both.
using SndShutdownHook = void (*)();
void SND_setModuleShutdownHook(SndShutdownHook unloadAll);
void SND_setRuntimeShutdownHook(SndShutdownHook shutdown);

// Services run by the platform's periodic task (six at most).
using SndService = void (*)();
int SND_addService(SndService fn);
int SND_removeService(SndService fn);
void SND_runServices();

// Locking.
using SndLockHook = void (*)();
struct SndLockHooks {
  SndLockHook lock;
  SndLockHook unlock;
};
void SND_lock();
void SND_unlock();
// Installs the pair over the audio layer's mutex (SND_audioMutex).
void SND_useAudioMutex();
// The audio layer's recursive mutex (created on first use): the effect-module
// registry's lock, and the library's once SND_useAudioMutex installed it.
struct LockRecord;
LockRecord* SND_audioMutex();
const SndLockHooks& SND_lockHooks();
int SND_lockDepth();

// Output.
int SND_outputLatency();
// With the clocked device: moves the output's clock on by ms, running on the
// caller's thread every mixer round that time asks for.
int SND_clockedAdvance(std::uint32_t ms);
// Mixer rounds run since the output started.
std::uint64_t SND_outputRounds();

// Testing: forgets the process-wide configuration and probe (not while running).
void SND_resetForTest();
