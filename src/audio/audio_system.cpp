/*
 * Ties the separate sound modules into one layer that the game starts, services, pauses and shuts
 * down through a few calls. AUDIO_init brings the modules up in dependency order, and
 * AUDIO_enabled then gates nearly all later work. Mix levels travel from an INI file into the
 * configuration, from there into the rows of g_audio, and finally to the effect module. Files are
 * read through a replaceable table of services, with a loose file preferred to its fallback. For a
 * match, AUDIO_preInit loads the data, AUDIO_registerMatchListeners prepares the chants and
 * events, and AUDIO_endBackEnd releases the banks.
 */
#include "audio/audio_system.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "audio/audio_random.h"
#include "audio/matchsfx.h"
#include "audio/sfxmod_registry.h"
#include "audio/pbp.h"
#include "audio/snd.h"
#include "audio/spch.h"
#include "audio/chants.h"
#include "audio/music.h"
#include "match/matchevent.h"
#include "match/match.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "present/commentary.h"
#include "port/audioout.h"

namespace {

// 0x40000 bytes is 256 KiB; the same constant sizes the allocation and tells SND_init how much it
// may use, so the two cannot drift apart.
constexpr std::uint32_t kLibraryHeap = 0x40000;

// The row table: (group, name) pairs joined as "group_name".
constexpr const char* kMixRows[AUDIO_MIX_ROWS][2] = {
    {"MASTER", "MAIN"},          {"MASTER", "SFX"},
    {"MASTER", "PLAYERCALLS"},   {"MASTER", "ANNOUNCER"},
    {"SFX", "KICK"},             {"SFX", "BOUNCE"},
    {"SFX", "CHEST"},            {"SFX", "HEAD"},
    {"SFX", "CATCH"},            {"SFX", "NET"},
    {"SFX", "PASS"},             {"SFX", "POST"},
    {"SFX", "PUNCH"},            {"SFX", "SLIDE"},
    {"SFX", "TRAP"},             {"SFX", "WHISTLE"},
    {"SFX", "COLLISION"},        {"SFX", "TRANSITION"},
    {"MISC", "CROWD_RAMLOOP"},   {"MISC", "MUSIC_LOADLOOP"},
    {"MISC", "CROWD_STRMLOOP"},  {"CROWDEVT", "CHEER"},
    {"CROWDEVT", "BOO"},         {"CROWDEVT", "WHISTLE"},
    {"CROWDEVT", "OH_SHORT"},    {"CROWDEVT", "OH_LONG"},
    {"CROWDEVT", "CORNERKICKPRE"}, {"CROWDEVT", "CORNERKICKPOST"},
    {"MISC", "RAIN_LOOP"},       {"CROWDEVT", "APPLAUSE"},
    {"CROWDEVT", "OLE"},         {"MISC", "CRD_LOOP_INTENSITY"},
    {"MISC", "RAIN_LOOP_INTENSITY"}, {"CROWDEVT", "HOME_GOAL"},
    {"", "PRACTICE_PITCH_AMBIENCE"}, {"NIS", "TUNNEL_AMBIENCE"},
    {"NIS", "3D_CROWD_CHEER"},   {"NIS", "PLAYERS_ARGUING"},
    {"NIS", "3D_CROWD_MAD"},     {"NIS", "PLAYERS_CELEBRATE"},
};

// Allocations of the effect-module runtime, numbered in their tags.
class AudioModuleAllocator : public Audio::ModuleAllocator {
 public:
  // The two unnamed arguments are ignored. The counter rises with each request and is not lowered
  // by free, so a tag identifies an allocation by order: the first is "Audio::audio-new 0000".
  void* allocate(std::uint32_t size, std::uint32_t, std::int32_t) override {
    char tag[40];
    std::snprintf(tag, sizeof tag, "Audio::audio-new %04i", static_cast<int>(counter_++));
    return MEM_alloc(tag, static_cast<std::int32_t>(size), 0);
  }
  void free(void* block) override { MEM_free(block); }

 private:
  std::int32_t counter_ = 0;
};

// The mix array is indexed by the same row numbers as kMixRows. The switch "on" comes from the
// configuration, while "started" records that start-up went ahead; AUDIO_enabled needs both.
struct AudioState {
  std::int32_t on = 0;
  std::int32_t speech = 0;
  bool started = false;
  void* libraryHeap = nullptr;
  std::int32_t mix[AUDIO_MIX_ROWS] = {};
  std::int32_t commentaryTarget = 0;
  std::int32_t musicVolume = 0;
  std::uint32_t speechSeed = 0;
  bool clocked = false;
  char mixFile[32] = {};
};

AudioState g_audio;
AudioModuleAllocator* g_allocator = nullptr;

bool defaultExists(const char* path) { return FILE_exists(path) > 0; }
void* defaultLoad(const char*, const char* path, std::uint32_t flags, std::int32_t* size, bool) {
  return FILE_load(path, flags, false, size);
}
bool defaultResolve(char*, std::size_t) { return true; }
// Failure is reported as id 0, so a caller needs no separate success flag.
std::int32_t defaultOpen(const char* path, std::uint32_t flags) {
  std::int32_t id = 0;
  return FILE_openarchive(path, flags, FILE_DEFAULT_PRIORITY, &id) ? id : 0;
}
void defaultClose(std::int32_t id) { FILE_closearchive(id); }

AudioFileServices g_files = {defaultExists, defaultLoad, defaultResolve, defaultOpen, defaultClose};

// Tries the loose file first and builds the fallback path only when it is absent. For
// AUDIO_loadFile, "chants/chants.bin" becomes "data/audio/chants/chants.bin", then
// "|chants/chants.bin". A null fileExists goes straight to the fallback, but loadFile is called
// unchecked and must be set.
void* loadWithFallback(const char* folder, const char* fallbackPrefix, const char* name, std::int32_t* size,
                       std::uint32_t flags) {
  if (!name) return nullptr;
  char path[512];
  std::snprintf(path, sizeof path, "%s%s", folder, name);
  std::int32_t stored = 0;
  void* block = nullptr;
  if (g_files.fileExists && g_files.fileExists(path)) {
    block = g_files.loadFile("Audio", path, flags, &stored, false);
  } else {
    std::snprintf(path, sizeof path, "%s%s", fallbackPrefix, name);
    block = g_files.loadFile("Audio", path, flags, &stored, false);
  }
  // A failed load reports size 0 whatever the loader stored, so callers can rely on the size
  // matching the returned block.
  if (size) *size = block ? stored : 0;
  return block;
}

bool practiceMode() { return MATCH_modeWord() != 0 || CONFIG_getInt("OPTIONS/GAMEMODE") == 15; }

// The four side values: each side's team id and voice group. The roster keeps
// no voice group of its own: the team's id picks one of the nine.
void sideValues(std::int32_t v[4]) {
  // v[0] and v[1] take the team ids, v[2] and v[3] the groups. The sign is dropped before the
  // remainder so that the group stays within 0 to 8: id -14 gives 14 % 9 = 5. A missing side gives
  // 0 for both values.
  for (int s = 0; s < 2; ++s) {
    const MatchRoster::Side* side = MATCHROSTER_getSide(s);
    v[s] = side ? side->teamId : 0;
    const std::int32_t id = v[s] < 0 ? -v[s] : v[s];
    v[2 + s] = id % 9;
  }
}

// Only fills the configuration; the levels are heard after AUDIO_readMixTuning and
// AUDIO_applyMixTuning, which callers run next in that order. A missing file returns before
// parsing, so the earlier settings remain.
void loadMix() {
  std::snprintf(g_audio.mixFile, sizeof g_audio.mixFile, "%s", AUDIO_mixFileName());
  std::int32_t size = 0;
  void* text = AUDIO_loadFile(g_audio.mixFile, &size, 0);
  if (!text) {
    PRINT_alert("Audio: no mix file \"%s\"; the mix levels stay as they are\n", g_audio.mixFile);
    return;
  }
  CONFIG_parseIni(static_cast<const char*>(text), static_cast<std::size_t>(size), "");
  MEM_free(text);
}

// The commentary's part of both pauses.
void pauseCommentary() {
  if (g_audio.speech) {
    // With bit 0x8 of the clock flags set, the fade, the speech reset and event 169 are skipped,
    // but the commentary is still marked as paused below.
    if (!(g_clock.flags & 0x8)) {
      PBP_fadeOut(2000);
      SPCH_reset();
      MATCHEVENT_broadcast(169);
    }
  }
  PBP_setPaused(true);
}

// Starts from the library's defaults and overrides chosen fields, so SND_configDefaults has to run
// first. The seed is a draw reduced to 0 to 999, which requires AUDIO_seedRandom to have run.
// Without a heap SND_init is skipped.
void initSoundLibrary() {
  SND_CONFIG c;
  SND_configDefaults(&c);
  c.outputRate = 22050;
  c.bankSlots = 24;
  c.softwareVoices = 32;
  c.useSse = 1;
  c.hardwareReverb = 0;
  c.outputChannels = 4;
  c.randomSeed = static_cast<std::int32_t>(AUDIO_random(AudioRandomModule::Library) % 1000);
  SND_configApply(&c);
  g_audio.libraryHeap = MEM_alloc("Audio::SND-Library Heap", static_cast<std::int32_t>(kLibraryHeap), 0);
  SND_attachPlatform();
  if (g_audio.libraryHeap) SND_init(g_audio.libraryHeap, kLibraryHeap, 0x080304);
}

}  // namespace

// The table is copied, so the caller's struct may go away afterwards, but the functions it points
// to must remain callable.
void AUDIO_setFileServices(const AudioFileServices& services) { g_files = services; }
const AudioFileServices& AUDIO_fileServices() { return g_files; }

bool AUDIO_enabled() { return g_audio.on != 0 && g_audio.started; }

// With "AUDIO" at 0 the dependent switches are cleared and "started" stays false, so a later call
// checks the setting again. Once started, further calls return at once.
void AUDIO_init() {
  calllog::record("AUDIO_init");
  if (g_audio.started) return;
  CONFIG_bindInt("AUDIO", &g_audio.on);
  if (!g_audio.on) {
    CONFIG_setInt("SFX", 0);
    CONFIG_setInt("SPEECH", 0);
    CONFIG_setInt("CHANTS", 0);
    return;
  }
  // Set before the modules come up, because CHANTS_init, the mix functions and the volume setters
  // below return early unless AUDIO_enabled is true.
  g_audio.started = true;
  CONFIG_bindInt("SPEECH", &g_audio.speech);
  // One generator per module, seeded in a fixed order whatever the switches say.
  const std::uint32_t seed = CONFIG_exists("SIMRAND_SEED") ? static_cast<std::uint32_t>(CONFIG_getInt("SIMRAND_SEED"))
                                                           : static_cast<std::uint32_t>(std::time(nullptr));
  // Must precede the first draw: the speech seed is taken on the next line and the library's seed
  // in initSoundLibrary. A fixed SIMRAND_SEED therefore makes both repeatable.
  AUDIO_seedRandom(seed);
  g_audio.speechSeed = AUDIO_random(AudioRandomModule::Speech);
  // The clocked device writes what is played into a WAV file.
  const char* wav = CONFIG_exists("AUDIO_WAV") ? CONFIG_getString("AUDIO_WAV") : nullptr;
  // An empty AUDIO_WAV counts as unset, leaving the device as it is and AUDIO_advanceClock without
  // effect.
  g_audio.clocked = wav && *wav;
  if (g_audio.clocked) port::audioOutSelect(port::AudioDevice::Clocked, wav);

  // Created once and kept across AUDIO_shutdown, so a restart reuses it and its tag numbers
  // continue.
  if (!g_allocator) g_allocator = new AudioModuleAllocator;
  SFXMOD_setAllocator(g_allocator);
  // The lock must exist before AUDIO_applyMixTuning takes it further down.
  SFXMOD_createLock();
  SND_useAudioMutex();
  calllog::record("SND_init");
  initSoundLibrary();
  loadMix();
  calllog::record("MATCHSFX_init");
  MATCHSFX_init();
  AUDIO_readMixTuning();
  AUDIO_applyMixTuning();
  PBP_init(g_allocator, g_audio.speechSeed);
  if (PBP_enabled()) COMMENTARY_setSpeechSink(PBP_speechSink);
  CHANTS_init();
  MUSIC_init();
  // The volumes come last because their setters reach into modules that must already be up;
  // AUDIO_setSfxVolume also passes the level to the chants, which ignore it before their table is
  // loaded.
  AUDIO_setCommentaryVolume(CONFIG_getInt("OPTIONS/COMMENTARYVOLUME"));
  AUDIO_setSfxVolume(CONFIG_getInt("OPTIONS/GAMESFXVOLUME"));
  AUDIO_setMusicVolume(CONFIG_getInt("OPTIONS/MUSICVOLUME"));
}

// The speech sink is detached before the commentary it points into shuts down, and the library
// heap is freed only after SND_shutdown has finished with it. Clearing "started" lets AUDIO_init
// run again.
void AUDIO_shutdown() {
  calllog::record("AUDIO_shutdown");
  if (!AUDIO_enabled()) return;
  MUSIC_shutdown();
  CHANTS_shutdown();
  COMMENTARY_setSpeechSink(nullptr);
  PBP_shutdown();
  calllog::record("MATCHSFX_shutdown");
  MATCHSFX_shutdown();
  calllog::record("SND_shutdown");
  SND_shutdown();
  if (g_audio.libraryHeap) MEM_free(g_audio.libraryHeap);
  g_audio.libraryHeap = nullptr;
  SFXMOD_destroyLock();
  g_audio.started = false;
}

// In the front end only the music is serviced; effects, chants and commentary wait for the match.
void AUDIO_update(std::int32_t ignored, bool frontEnd) {
  if (!AUDIO_enabled()) return;
  if (!frontEnd) {
    MATCHSFX_update(ignored);
    CHANTS_update();
    PBP_update();
  }
  MUSIC_update();
}

void AUDIO_advanceClock(std::uint32_t ms) {
  if (!AUDIO_enabled() || !g_audio.clocked || !SND_isInitialised()) return;
  SND_clockedAdvance(ms);
}

void AUDIO_beginBackEnd() {
  calllog::record("AUDIO_beginBackEnd");
  if (!AUDIO_enabled()) return;
  MATCHSFX_loadLoadingMusic();
  MATCHSFX_startLoop(LOOP_LOADING_MUSIC);
}

// The mix is read again here because the file chosen depends on the match mode and stadium, which
// may differ from those at start-up.
void AUDIO_preInit(AudioProgressCallback progress) {
  calllog::record("AUDIO_preInit");
  if (!AUDIO_enabled()) return;
  std::int32_t v[4];
  sideValues(v);
  loadMix();
  AUDIO_readMixTuning();
  AUDIO_applyMixTuning();
  if (progress) progress();
  PBP_loadBanks();
  if (progress) progress();
  MATCHSFX_loadMatch(v[0], v[1], v[2], v[3]);
}

void AUDIO_registerMatchListeners() {
  calllog::record("AUDIO_registerMatchListeners");
  if (!AUDIO_enabled()) return;
  std::int32_t v[4];
  sideValues(v);
  CHANTS_setupMatch(v[0], v[1], v[2], v[3]);
  // Both ids share one handler, which acts on 163 and ignores 162.
  MATCHEVENT_register(162, 20, AUDIO_onMatchFlowEvent);
  MATCHEVENT_register(163, 20, AUDIO_onMatchFlowEvent);
  MUSIC_registerListeners();
}

void AUDIO_releaseModule16() {
  calllog::record("AUDIO_releaseModule16");
  if (!AUDIO_enabled()) return;
  MATCHSFX_stopLoop(LOOP_LOADING_MUSIC);
}

void AUDIO_matchStart() {
  calllog::record("AUDIO_matchStart");
  if (!AUDIO_enabled()) return;
  MATCHSFX_resetReactions();
  CHANTS_reset();
  PBP_matchReset();
  SPCH_reset();
  // Stepping the seed by 337 gives successive matches different speech choices, yet the whole
  // series still follows from the seed drawn at start-up.
  g_audio.speechSeed += 337;
  SPCH_reseed(g_audio.speechSeed);
}

void AUDIO_endBackEnd() {
  calllog::record("AUDIO_endBackEnd");
  if (!AUDIO_enabled()) return;
  CHANTS_stop();
  MATCHSFX_endBackEnd();
  PBP_unloadBanks();
}

const char* AUDIO_getSpeechLanguage() { return PBP_language(); }

// Stops the chants at once and holds them until event 163 or a reset, whereas AUDIO_pause fades
// them and also pauses the music.
void AUDIO_pauseMatch() {
  calllog::record("AUDIO_pauseMatch");
  if (!AUDIO_enabled()) return;
  MATCHSFX_pauseEffectOwned();
  CHANTS_pause();
  pauseCommentary();
}

void AUDIO_pause() {
  calllog::record("AUDIO_pause");
  if (!AUDIO_enabled()) return;
  MATCHSFX_pauseEffect();
  CHANTS_fadeOut();
  MUSIC_pause();
  pauseCommentary();
}

void AUDIO_resume() {
  calllog::record("AUDIO_resume");
  if (!AUDIO_enabled()) return;
  MATCHSFX_resumePauseEffect();
  MUSIC_resume();
  PBP_resume();
}

// Event 163 lifts the hold that AUDIO_pauseMatch put on the chants; AUDIO_resume does not do so.
void AUDIO_onMatchFlowEvent(int id, const void*) {
  if (id != 163 || !AUDIO_enabled()) return;
  CHANTS_unpause();
  MATCHSFX_endPauseEffect();
  PBP_resume();
  MUSIC_fadeOut(1200);
}

// The option scales the configured SPEECH_VOLUME and the fraction is cut off: 75 at 50 percent
// gives 37.5, stored as 37.
void AUDIO_setCommentaryVolume(std::int32_t percent) {
  calllog::recordf("AUDIO_setCommentaryVolume %d", percent);
  if (!AUDIO_enabled()) return;
  g_audio.commentaryTarget = static_cast<std::int32_t>(static_cast<float>(CONFIG_getInt("SPEECH_VOLUME")) *
                                                       static_cast<float>(percent) * 0.01f);
  PBP_setTargetVolume(g_audio.commentaryTarget);
}

// One percentage drives the effects, the master variable and the chants. With MASTER_SFX at 100,
// 50 percent gives a master of 50. The chants change without a ramp.
void AUDIO_setSfxVolume(std::int32_t percent) {
  calllog::recordf("AUDIO_setSfxVolume %d", percent);
  if (!AUDIO_enabled()) return;
  const float scale = static_cast<float>(percent) * 0.01f;
  MATCHSFX_setSfxScale(scale);
  // The option's own master key; the mix pass sets the same variable from row 0.
  const std::int32_t master = static_cast<std::int32_t>(static_cast<float>(CONFIG_getInt("MASTER_SFX")) * scale);
  SFXBIND_setLevel(SFXBIND_find("gMaster_volume"), master);
  CHANTS_setVolume(percent, 0);
}

void AUDIO_setMusicVolume(std::int32_t percent) {
  calllog::recordf("AUDIO_setMusicVolume %d", percent);
  if (!AUDIO_enabled()) return;
  g_audio.musicVolume = percent;
  MUSIC_setOptionVolume(percent);
}

std::int32_t AUDIO_commentaryTargetVolume() { return g_audio.commentaryTarget; }
std::int32_t AUDIO_musicVolume() { return g_audio.musicVolume; }

void AUDIO_applyMix() {
  calllog::record("AUDIO_applyMix");
  if (!AUDIO_enabled()) return;
  loadMix();
  AUDIO_readMixTuning();
  AUDIO_applyMixTuning();
}

void* AUDIO_loadFile(const char* name, std::int32_t* size, std::uint32_t flags) {
  return loadWithFallback("data/audio/", "|", name, size, flags);
}
void* AUDIO_loadFile(const char* name, std::uint32_t flags) { return AUDIO_loadFile(name, nullptr, flags); }
void* AUDIO_loadLocaleFile(const char* name, std::uint32_t flags) {
  return loadWithFallback("data/locale/", "", name, nullptr, flags);
}
void* AUDIO_loadLocaleFile(const char* name, std::int32_t* size, std::uint32_t flags) {
  return loadWithFallback("data/locale/", "", name, size, flags);
}

// The first condition that holds wins: practice overrides a small stadium, which overrides the
// SFXMIX option.
const char* AUDIO_mixFileName() {
  if (practiceMode()) return "mix_prp.ini";
  if (MATCHROSTER_getTable()->smallStadium) return "mix_sml.ini";
  if (CONFIG_getInt("OPTIONS/SFXMIX") != 0) return "mix_onp.ini";
  return "mix_mot.ini";
}

// The underscore is written even when the group is empty, so row 34 reads
// "_PRACTICE_PITCH_AMBIENCE" and the INI key needs that leading underscore. Bad arguments return
// "" and leave the buffer untouched.
const char* AUDIO_mixKey(int row, char* out, std::size_t capacity) {
  if (row < 0 || row >= AUDIO_MIX_ROWS || !out || !capacity) return "";
  std::snprintf(out, capacity, "%s_%s", kMixRows[row][0], kMixRows[row][1]);
  return out;
}

void AUDIO_readMixTuning() {
  if (!AUDIO_enabled()) return;
  char key[64];
  for (int r = 0; r < AUDIO_MIX_ROWS; ++r) {
    AUDIO_mixKey(r, key, sizeof key);
    // A key absent from the configuration sets its row to 0x8000 (32768) instead of keeping the
    // previous level.
    g_audio.mix[r] = CONFIG_exists(key) ? CONFIG_getInt(key) : 0x8000;
  }
}

void AUDIO_applyMixTuning() {
  if (!AUDIO_enabled()) return;
  // The rows are set every frame: the sound's lock is taken once for all of
  // them (each row's own taking is then the same thread's, and cheap), and
  // the mixer sees the rows change together.
  SFXMOD_lock();
  for (int r = 0; r < AUDIO_MIX_ROWS; ++r) MATCHSFX_setLevel(r, g_audio.mix[r]);
  SFXMOD_unlock();
}

// Changes one row but sends all of them again. The value lives only in g_audio.mix, so the next
// AUDIO_readMixTuning replaces it with the configured one.
void AUDIO_setMixTuning(int row, std::int32_t value) {
  if (!AUDIO_enabled() || row < 0 || row >= AUDIO_MIX_ROWS) return;
  g_audio.mix[row] = value;
  AUDIO_applyMixTuning();
}

std::int32_t AUDIO_mixTuning(int row) { return row >= 0 && row < AUDIO_MIX_ROWS ? g_audio.mix[row] : 0; }
