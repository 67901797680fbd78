// The library's life cycle, configuration, lock and services.
#include <cstring>

#include "audio/snd.h"
#include "audio/snd_effects.h"
#include "audio/snd_heap.h"
#include "audio/snd_output.h"
#include "audio/snd_stream.h"
#include "platform/exit.h"
#include "platform/lock.h"
#include "platform/timer.h"

namespace {

constexpr int kMaxServices = 6;
constexpr int kMaxStreamSlots = 32;

// Holds the probed capabilities together with the requested settings. SND_configApply replaces the
// requests, and SND_init turns the record into the core's settings.
SND_CONFIG g_config;
bool g_probed = false;
int g_probeResult = 0;
bool g_applied = false;
bool g_attached = false;
float g_updatePeriod = 20.0f;

LockRecord g_libraryMutex;
LockRecord g_audioMutex;
bool g_libraryMutexUp = false;
bool g_audioMutexUp = false;
std::uint8_t g_lockDepth = 0;

// Does nothing until SND_init has set up the mutex, so SND_lock can be called earlier.
void libraryLock() {
  if (g_libraryMutexUp) LOCK_enter(&g_libraryMutex);
}
void libraryUnlock() {
  if (g_libraryMutexUp) LOCK_leave(&g_libraryMutex);
}
// Needs no such test, because SND_useAudioMutex sets up the mutex before it installs this hook.
void audioLock() { LOCK_enter(&g_audioMutex); }
void audioUnlock() { LOCK_leave(&g_audioMutex); }

SndLockHooks g_hooks = {libraryLock, libraryUnlock};

SndService g_services[kMaxServices] = {};
int g_serviceCount = 0;

void emptyHook() {}

SndShutdownHook g_moduleHook = nullptr;
SndShutdownHook g_runtimeHook = nullptr;

std::int32_t serviceTask(std::int32_t, std::int32_t) {
  SND_runServices();
  return 0;
}

// The array copies take their length from the destination, so the arrays in SND_CONFIG must be at
// least as long as those in SndSettings.
SndSettings settingsFromConfig(const SND_CONFIG& c) {
  SndSettings s;
  s.randomSeed = c.randomSeed;
  s.outputRate = c.outputRate;
  s.mainChannels = c.outputChannels;
  s.lowFrequency = c.lowFrequency;
  s.softwareVoices = c.softwareVoices;
  s.hardwareVoices = c.hardwareVoices;
  s.stealEqual = c.stealEqual;
  s.useSse = c.useSse;
  s.resamplerQuality = c.resamplerQuality;
  s.bankSlots = c.bankSlots;
  s.streamSlots = c.streamSlots;
  s.voiceTypeCount = c.voiceTypeCount;
  std::memcpy(s.voiceTypes, c.voiceTypes, sizeof s.voiceTypes);
  std::memcpy(s.speakerAngles, c.speakerAngles, sizeof s.speakerAngles);
  return s;
}

}  // namespace

// Probes the output once and answers later calls from the stored record and result, a failed probe
// included. After SND_configApply has stored a configuration, the copy handed out is that one and
// no longer the defaults.
int SND_configDefaults(SND_CONFIG* out) {
  if (!g_probed) {
    g_probed = true;
    g_config = SND_CONFIG{};
    int hw = 0;
    int reverb = 0;
    std::uint8_t maxChannels = 0;
    std::uint8_t formats[4];
    g_probeResult = SND_probeOutput(&hw, &reverb, &maxChannels, formats);
    g_config.hardwareVoicesAvailable = static_cast<std::uint8_t>(hw > 255 ? 255 : hw);
    g_config.hardwareReverbAvailable = static_cast<std::uint8_t>(reverb);
    g_config.maxChannels = maxChannels;
    if (hw > 0) {
      g_config.availableVoiceTypeCount = 3;
      // 0x91 is static, hardware and 3D; 0x92 is streamed, hardware and 3D.
      g_config.availableVoiceTypes[1] = 0x91;
      g_config.availableVoiceTypes[2] = 0x92;
    }
    g_config.hardwareReverb = g_config.hardwareReverbAvailable;
    g_config.platformHook = emptyHook;
  }
  if (out) *out = g_config;
  return g_probeResult;
}

int SND_configApply(const SND_CONFIG* in) {
  if (!in) return 0;
  SND_CONFIG c = g_config;
  // Everything from the random seed on is taken; the capabilities stay.
  c.randomSeed = in->randomSeed;
  c.bankSlots = in->bankSlots;
  c.outputRate = in->outputRate;
  c.softwareVoices = in->softwareVoices;
  c.hardwareVoices = in->hardwareVoices;
  c.updatePeriod = in->updatePeriod;
  c.stealEqual = in->stealEqual;
  c.useSse = in->useSse;
  c.hardwareReverb = in->hardwareReverb;
  c.resamplerQuality = in->resamplerQuality;
  c.streamSlots = in->streamSlots;
  c.outputChannels = in->outputChannels;
  c.lowFrequency = in->lowFrequency;
  c.voiceTypeCount = in->voiceTypeCount;
  std::memcpy(c.voiceTypes, in->voiceTypes, sizeof c.voiceTypes);
  std::memcpy(c.speakerAngles, in->speakerAngles, sizeof c.speakerAngles);
  c.platformHook = in->platformHook;

  if (g_snd.initialised) {
    // While running only the resampler quality changes.
    g_config.resamplerQuality = c.resamplerQuality;
    // The mixer reads this copy when it creates a resampler for a voice, so a resampler already in
    // place keeps its mode.
    g_snd.settings.resamplerQuality = c.resamplerQuality;
    return 0;
  }
  // Six channels ask for five main channels and the low-frequency one.
  if (c.outputChannels >= 6) {
    c.outputChannels = 5;
    c.lowFrequency = 1;
  }
  if (c.outputChannels < c.minChannels) c.outputChannels = c.minChannels;
  // A maximum of 0 sets no cap. The cap comes after the six-channel split: six channels on a
  // four-channel device become five plus low frequency, then four, and the low-frequency channel
  // is dropped below.
  if (c.maxChannels && c.outputChannels > c.maxChannels) c.outputChannels = c.maxChannels;
  if (c.outputRate < c.minRate) c.outputRate = c.minRate;
  if (c.outputRate > c.maxRate) c.outputRate = c.maxRate;
  if (c.softwareVoices > c.maxSoftwareVoices) c.softwareVoices = c.maxSoftwareVoices;
  if (c.hardwareVoices > c.hardwareVoicesAvailable) c.hardwareVoices = c.hardwareVoicesAvailable;
  if (c.streamSlots > kMaxStreamSlots) c.streamSlots = kMaxStreamSlots;
  if (!c.hardwareReverbAvailable) c.hardwareReverb = 0;
  // Three channels, and five without the low-frequency channel, are not offered.
  if (c.outputChannels == 3) c.outputChannels = 2;
  if (c.outputChannels == 5 && !c.lowFrequency) c.outputChannels = 4;
  if (c.outputChannels == 2 || c.outputChannels == 4) c.lowFrequency = 0;
  // Software voices have priority: 200 of them with 100 hardware voices leave 56 hardware voices.
  if (c.softwareVoices + c.hardwareVoices > SND_MAX_VOICES)
    c.hardwareVoices = static_cast<std::uint8_t>(SND_MAX_VOICES - c.softwareVoices);
  // Voice types: hardware types go without hardware voices; empty words close up.
  int kept = 0;
  bool anyHardware = false;
  const int count = c.voiceTypeCount > SND_MAX_VOICE_TYPES ? SND_MAX_VOICE_TYPES : c.voiceTypeCount;
  for (int t = 0; t < count; ++t) {
    std::uint16_t w = c.voiceTypes[t];
    if ((w & SND_TYPE_HARDWARE) && c.hardwareVoices == 0) w = 0;
    if (w == 0) continue;
    if (w & SND_TYPE_HARDWARE) anyHardware = true;
    // kept never runs ahead of t, so the list can be closed up in place. Without hardware voices,
    // {0x24, 0, 0x91} becomes {0x24} with a count of 1.
    c.voiceTypes[kept++] = w;
  }
  for (int t = kept; t < SND_MAX_VOICE_TYPES; ++t) c.voiceTypes[t] = 0;
  c.voiceTypeCount = static_cast<std::uint8_t>(kept);
  // The reverse of the rule above: hardware voices that no voice type can use are not reserved.
  if (!anyHardware) c.hardwareVoices = 0;
  // -1 asks for the default of 20, so it has to be tested before the lower bound, which would turn
  // it into 10.
  if (c.updatePeriod == -1.0f) c.updatePeriod = 20.0f;
  else if (c.updatePeriod < 10.0f) c.updatePeriod = 10.0f;
  else if (c.updatePeriod > 100.0f) c.updatePeriod = 100.0f;
  g_updatePeriod = c.updatePeriod;
  g_config = c;
  g_applied = true;
  return 0;
}

// Registers the service task and the exit handler once per process. They stay registered across
// SND_shutdown and do no work while the library is stopped.
int SND_attachPlatform() {
  if (!g_attached) {
    g_attached = true;
    SYNCTASK_add(serviceTask, 0, 1);
    EXIT_addHandler(SND_exitHandler);
  }
  return 0;
}

void SND_exitHandler() { SND_shutdown(); }

// Starts in the order configuration, mutex, core, output, and undoes the core if the output fails.
// When the library already runs it returns 0 and leaves the new block alone. Without an earlier
// SND_configApply it applies the defaults itself.
int SND_init(void* heap, std::uint32_t size, int) {
  if (g_snd.initialised) return 0;
  if (!g_applied) {
    SND_CONFIG c;
    const int r = SND_configDefaults(&c);
    if (r < 0) return r;
    SND_configApply(&c);
  }
  if (!g_libraryMutexUp) {
    LOCK_init(&g_libraryMutex);
    g_libraryMutexUp = true;
  }
  // The core takes the voice, bank and back-end tables and the mixer from the
  // heap; a heap too small for them leaves nothing started.
  if (SND_coreStart(heap, size, settingsFromConfig(g_config)) < 0) return SND_ERR_NOTHING_FREE;
  // Services and hooks registered before this point are forgotten, so callers must add them after
  // SND_init succeeds.
  g_serviceCount = 0;
  g_moduleHook = nullptr;
  g_runtimeHook = nullptr;
  const int r = SND_startOutput(g_updatePeriod);
  if (r < 0) {
    SND_stopOutput();
    SND_coreStop();
    return r;
  }
  return 0;
}

bool SND_isInitialised() { return g_snd.initialised; }

// Returns the peak heap use in percent, 0 to 100, or an error when the library is not running. The
// hooks run first, while the streams, the output and the core are still up.
int SND_shutdown() {
  if (!g_snd.initialised) return SND_ERR_NOT_RUNNING;
  SND_setEnvironment(0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
  // The hooks may clear their own slots.
  if (SndShutdownHook h = g_moduleHook) h();
  if (SndShutdownHook h = g_runtimeHook) h();
  g_moduleHook = g_runtimeHook = nullptr;
  SND_streamReset();
  SND_stopOutput();
  // Has to be read before SND_coreStop, which forgets the heap.
  int peak = SND_heapPeakUse();
  if (peak < 0) peak = 0;
  // A block that ends right at the heap's limit leaves lowestFree at -8, so a small heap can
  // report a little over 100.
  if (peak > 100) peak = 100;
  SND_coreStop();
  return peak;
}

// Duplicates are not filtered out: a function added twice runs twice per pass, and
// SND_removeService takes out one entry per call.
int SND_addService(SndService fn) {
  if (g_serviceCount >= kMaxServices) return SND_ERR_NOTHING_FREE;
  g_services[g_serviceCount++] = fn;
  return 0;
}

int SND_removeService(SndService fn) {
  for (int i = 0; i < g_serviceCount; ++i)
    if (g_services[i] == fn) {
      for (int j = i + 1; j < g_serviceCount; ++j) g_services[j - 1] = g_services[j];
      g_services[--g_serviceCount] = nullptr;
      return 0;
    }
  return SND_ERR_HANDLE;
}

void SND_runServices() {
  // The running flag is tested before each call, so a service that shuts the library down ends the
  // pass.
  for (int i = 0; i < g_serviceCount && g_snd.initialised; ++i) g_services[i]();
}

void SND_lock() {
  g_hooks.lock();
  // Changed only between taking and releasing the lock, so the hooks' mutex guards the counter as
  // well.
  ++g_lockDepth;
}

void SND_unlock() {
  --g_lockDepth;
  g_hooks.unlock();
}

LockRecord* SND_audioMutex() {
  if (!g_audioMutexUp) {
    LOCK_init(&g_audioMutex);
    g_audioMutexUp = true;
  }
  return &g_audioMutex;
}

// Switches SND_lock from the library's own mutex to the audio mutex. Call it with no SND_lock
// held, or the matching SND_unlock would release a mutex that was not taken.
void SND_useAudioMutex() {
  SND_audioMutex();
  if (g_hooks.lock != audioLock) g_hooks = {audioLock, audioUnlock};
}

void SND_setModuleShutdownHook(SndShutdownHook unloadAll) { g_moduleHook = unloadAll; }
void SND_setRuntimeShutdownHook(SndShutdownHook shutdown) { g_runtimeHook = shutdown; }

const SndLockHooks& SND_lockHooks() { return g_hooks; }
int SND_lockDepth() { return g_lockDepth; }

// Puts the configuration back to its unprobed state so that the next SND_configDefaults probes
// again. The mutexes, lock hooks and platform registration stay, and a running library is left
// untouched.
void SND_resetForTest() {
  if (g_snd.initialised) return;
  g_config = SND_CONFIG{};
  g_probed = false;
  g_applied = false;
  g_probeResult = 0;
}
