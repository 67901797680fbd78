/*
 * Owns the match's effect sounds from start-up to shutdown: it loads the interface and hook-up
 * files, fills one slot per bank kind, and turns kind, slot and row numbers into binding keys for
 * one-shots, loops and mix levels. MATCHSFX_init must come first, then MATCHSFX_loadMatch. At the
 * end loops are stopped before banks are unloaded, and banks go before the stream pool and the
 * interface. The methods share g_state, and loading, playing and stopping do nothing while its
 * enabled switch is 0.
 */
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_random.h"
#include "audio/audio_system.h"
#include "audio/matchsfx_state.h"
#include "audio/sfxmod_module.h"
#include "audio/sfxmod_voice.h"
#include "audio/snd.h"
#include "match/ball.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "present/camera_core.h"
#include "present/crowd_excite.h"

namespace {

constexpr std::uint32_t kStreamPoolBytes = 0x53000;

MatchSfxState g_state;
MatchSfxRecorder g_recorder = nullptr;
// Carries the block from allocateModule back to MATCHSFX_loadBank, which needs it to free the
// module's memory later. It holds the latest block only, so a load is expected to allocate once.
void* g_lastModuleBlock = nullptr;

// The binding keys of a table of names (-1 for a gap or an unknown name),
// looked up once: the names never change, and the mix sets every row on
// every frame.
template <std::size_t N>
std::array<int, N> findKeys(const char* const (&names)[N]) {
  std::array<int, N> keys{};
  // A name not found at the first call stays -1 for the rest of the run, because each caller keeps
  // the array in a static.
  for (std::size_t i = 0; i < N; ++i) keys[i] = names[i] ? SFXBIND_find(names[i]) : -1;
  return keys;
}

template <std::size_t N>
int keyAt(const std::array<int, N>& keys, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? keys[static_cast<std::size_t>(index)] : -1;
}

// The binding key of each one-shot kind (-1: nothing).
int oneShotKey(int kind) {
  // The index must match MatchSfxOneShot. The gaps at 14 to 19 and 24 are numbers used by loopKey.
  static const char* const kNames[29] = {
      "sfx_kick", "sfx_bounce", "sfx_chest", "sfx_head", "sfx_catch", "sfx_net", "sfx_pass", "sfx_post",
      "sfx_punch", "sfx_slide", "sfx_trap", "sfx_whistle", "sfx_collision", "sfx_transition", nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, "playercalls", "Crowdevt_Cheer", "Crowdevt_Applause", "Crowdevt_Boos",
      nullptr, "Crowdevt_CornerKick_Post", "Crowdevt_MultiplePasses", "Crowdevt_Oh_Long", "Crowdevt_Oh_Short"};
  static const auto kKeys = findKeys(kNames);
  return keyAt(kKeys, kind);
}

// The binding key of each loop slot (-1: nothing).
int loopKey(int slot) {
  static const char* const kNames[37] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, "ducker", "pause", "music_loadloop", "crowd_ramloop",
      "crowd_streamloop", "rainloop", nullptr, nullptr, nullptr, nullptr, "Crowdevt_CornerKick_Pre", nullptr,
      nullptr, nullptr, nullptr, nullptr, "Crowdevt_HomeGoal", "practicepitch", "NIS_3DCrowdCheer",
      "NIS_3DCrowdMad", "NIS_PlayersArgue", "NIS_TunnelAmbience", "NIS_PlayersCelebrate"};
  static const auto kKeys = findKeys(kNames);
  return keyAt(kKeys, slot);
}

// The variable key driven by each mix row.
int rowKey(int row) {
  // Row 0 is the master, scaled in MATCHSFX_setLevel, and row 31 is the crowd intensity fed by
  // MATCHSFX_update. Inserting a name shifts the rows after it.
  static const char* const kVars[AUDIO_MIX_ROWS] = {
      "gMaster_volume", "gPitch_sfx_master_volume", "gPlayerCalls_master_volume",
      "gStadiumAnnouncer_master_volume", "gsfx_kick_volume", "gsfx_bounce_volume", "gsfx_chest_volume",
      "gsfx_head_volume", "gsfx_catch_volume", "gsfx_net_volume", "gsfx_pass_volume", "gsfx_post_volume",
      "gsfx_punch_volume", "gsfx_slide_volume", "gsfx_trap_volume", "gsfx_whistle_volume",
      "gsfx_collision_volume", "gsfx_transition_volume", "gcrowd_ramloop_volume", "gMusic_loadloop_volume",
      "gCrowd_streamloop_volume", "gCrowdevt_Cheer_volume", "gCrowdevt_Boos_volume", "gCrowdevt_Whistles_volume",
      "gCrowdevt_Oh_Short_volume", "gCrowdevt_Oh_Long_volume", "gCrowdevt_CornerKickPre_volume",
      "gCrowdevt_CornerKickPost_volume", "gRain_volume", "gCrowdevt_Applause_volume",
      "gCrowdevt_MultiplePasses_volume", "gCrowdloop_Intensity", "gRainloop_Intensity",
      "gCrowdevt_HomeGoal_volume", "gPracticePitch_volume", "gNIS_TunnelAmbience_volume",
      "gNIS_3DCrowdCheer_volume", "gNIS_PlayersArguing_volume", "gNIS_3DCrowdMad_volume",
      "gNIS_PlayersCelebrate_volume"};
  static const auto kKeys = findKeys(kVars);
  return keyAt(kKeys, row);
}

void* allocateModule(void*, std::uint32_t size, std::uint32_t) {
  g_lastModuleBlock = MEM_alloc("Audio::SND-AEMS module", static_cast<std::int32_t>(size), 0);
  return g_lastModuleBlock;
}

bool whistleStadium() {
  const std::int32_t s = CONFIG_getInt("STADIUM");
  return s == 4 || s == 14 || s == 16 || s == 29;
}

void record(char what, int id, std::initializer_list<std::int32_t> params) {
  if (!g_recorder) return;
  std::int32_t p[4] = {};
  int n = 0;
  for (std::int32_t v : params)
    if (n < 4) p[n++] = v;
  g_recorder(what, id, p, n);
}

}  // namespace

MatchSfxState& matchSfx() { return g_state; }
std::int32_t matchSfxStadiumKind() {
  const std::int32_t s = CONFIG_getInt("STADIUM");
  return s == 39 ? 1 : s == 40 ? 2 : 0;
}
bool matchSfxPractice() { return MATCH_modeWord() != 0 || CONFIG_getInt("OPTIONS/GAMEMODE") == 15; }
bool matchSfxRain() { return CONFIG_getInt("OPTIONS/WEATHER") == 1; }
void MATCHSFX_setRecorder(MatchSfxRecorder recorder) { g_recorder = recorder; }
bool MATCHSFX_enabled() { return g_state.enabled != 0; }

void AUDIO_azimuthDistance(const float position[3], std::int32_t* azimuth, std::int32_t* distance) {
  const CameraView* view = CAM_getView();
  // Height plays no part: only x and z count. Without a camera view the origin stands in for the
  // eye.
  const float cx = view ? view->eye[0] : 0.0f;
  const float cz = view ? view->eye[2] : 0.0f;
  const float dx = position[0] - cx;
  const float dz = position[2] - cz;
  // 1024 units make a turn here; the angle is offset by a quarter, 256, then brought back into
  // range and scaled by 64. A MATH_atan2Rev result of 0.25 gives 512 and an azimuth of 32768; 0.9
  // gives 1177, wraps to 153 and yields 9792.
  std::int32_t a = 256 - static_cast<std::int32_t>(MATH_atan2Rev(dz, dx) * -1024.0f);
  if (a < 0) a += 1024;
  else if (a > 1024) a -= 1024;
  if (azimuth) *azimuth = a * 64;
  if (distance) *distance = static_cast<std::int32_t>(std::sqrt(dx * dx + dz * dz));
}

void matchSfxCrowd(int kind) { MATCHSFX_playOneShot(kind, EXCITE_scaleRange(0, 2)); }

void matchSfxAt(int kind, const float position[3], std::int32_t third, std::int32_t fourth) {
  std::int32_t az = 0, dist = 0;
  AUDIO_azimuthDistance(position, &az, &dist);
  MATCHSFX_playOneShot(kind, az, dist, third, fourth);
}

// Returns 0 only when the effects are switched off. A missing archive, pool, interface or hook-up
// file is tolerated and still gives 1.
int MATCHSFX_init() {
  // The switch itself is one of the bound values, so the bindings come before it is tested.
  CONFIG_bindInt("SFX", &g_state.enabled);
  CONFIG_bindInt("CROWD_REACT_MAX_SHOTMISSED_DIST", &g_state.shotMissLimit);
  CONFIG_bindInt("PLAYER_CALLS_FREQUENCY", &g_state.playerCallsFrequency);
  CONFIG_bindInt("TURNOVER_REACTION_TIME_DELAY", &g_state.turnoverDelay);
  if (!g_state.enabled) return 0;
  // With 0 here, MATCHSFX_setLevel turns the master row into 0 until MATCHSFX_setSfxScale gives a
  // scale.
  g_state.sfxScale = 0.0f;
  g_state.pauseOwned = false;
  g_state.reelHoldsPause = false;
  g_state.goalReaction = false;
  for (int k = 0; k < MATCHSFX_KINDS; ++k) {
    // -1 marks an empty slot, because 0 is accepted as a module id.
    g_state.moduleId[k] = -1;
    g_state.resident[k] = nullptr;
  }
  for (auto& l : g_state.loops) l = nullptr;
  const AudioFileServices& files = AUDIO_fileServices();
  const std::int32_t archive = files.openArchive ? files.openArchive("data/audio/aems.big", 0) : 0;
  // Archive ids are non-zero (the file system counts them down from -1).
  g_state.archive = archive;
  if (g_state.archive == 0) PRINT_alert("Audio: no effect archive \"data/audio/aems.big\"; the match's sounds stay silent\n");
  g_state.streamPool = MEM_alloc("Audio::SND-AEMS stream", static_cast<std::int32_t>(kStreamPoolBytes), 0);
  if (g_state.streamPool) {
    SND_lock();
    SFXMOD_initStreamPool(g_state.streamPool, kStreamPoolBytes, 2);
    SND_unlock();
  }
  std::int32_t size = 0;
  g_state.interfaceBank = AUDIO_loadFile("kova2004.csi", &size, 0);
  if (!g_state.interfaceBank) PRINT_alert("Audio: no effect interface \"kova2004.csi\"; the match's sounds stay silent\n");
  if (g_state.interfaceBank) {
    SFXMOD_lock();
    if (SFXMOD_addInterface(g_state.interfaceBank, static_cast<std::uint32_t>(size)) < 0) {
      PRINT_alert("Audio: the effect interface was refused: %s\n", SFXMOD_lastError());
      // A refused file is freed at once and its pointer cleared, so shutdown does not remove an
      // interface that was never added.
      MEM_free(g_state.interfaceBank);
      g_state.interfaceBank = nullptr;
    }
    SFXBIND_resolveAll();
    SFXMOD_unlock();
  }
  g_state.hookups = AUDIO_loadFile("kova2004.a1c", &size, 0);
  if (g_state.hookups) {
    SFXMOD_lock();
    if (SFXMOD_loadHookups(g_state.hookups, static_cast<std::uint32_t>(size)) < 0) {
      PRINT_alert("Audio: the effect hook-ups were refused: %s\n", SFXMOD_lastError());
      MEM_free(g_state.hookups);
      g_state.hookups = nullptr;
    }
    SFXMOD_unlock();
  }
  return 1;
}

void MATCHSFX_bankNames(int kind, char* bank, char* stream, int capacity) {
  if (!bank || !stream || capacity <= 0) return;
  // Cleared first, so an unknown kind leaves both names empty, which MATCHSFX_loadBank takes as
  // nothing to load.
  bank[0] = stream[0] = 0;
  const bool small = MATCHROSTER_getTable()->smallStadium != 0;
  auto both = [&](const char* b, const char* s) {
    std::snprintf(bank, static_cast<std::size_t>(capacity), "%s", b);
    std::snprintf(stream, static_cast<std::size_t>(capacity), "%s", s);
  };
  switch (kind) {
    case 0:
      small ? both("crowdloopsSmStad.abk", "crowdloopsSmStad.ast") : both("crowdloops.abk", "crowdloops.ast");
      break;
    case 1: both(matchSfxRain() ? "pitch_sfx_wet.abk" : "pitch_sfx_dry.abk", ""); break;
    case 2: both("rainloop.abk", ""); break;
    case 3:
      if (small) both(whistleStadium() ? "reactionsSmStad_whistles.abk" : "reactionsSmStad_boos.abk", "");
      else both(whistleStadium() ? "crowdreactions_whistles.abk" : "crowdreactions_boos.abk", "");
      break;
    case 4:
    case 5: both("player_calls.abk", "player_calls.ast"); break;
    case 6: {
      std::int32_t loops = CONFIG_getInt("LOADING_MUSIC_LOOPS");
      if (loops < 1) loops = 1;
      // One draw names both files, so bank and stream belong together. With 3 loops a draw of 7
      // gives 7 % 3 + 1 = 2, hence "music_loadloop02". Each call draws anew, so two calls can name
      // different files.
      const std::uint32_t n = AUDIO_random(AudioRandomModule::Music) % static_cast<std::uint32_t>(loops) + 1;
      std::snprintf(bank, static_cast<std::size_t>(capacity), "music_loadloop%02u.abk", n);
      // The bed plays from the stream file beside the bank.
      std::snprintf(stream, static_cast<std::size_t>(capacity), "music_loadloop%02u.ast", n);
      break;
    }
    case 7: both("practicepitch.abk", "practicepitch.ast"); break;
    case 8: both("Transition_sfx.abk", "Transition_sfx.ast"); break;
    default: break;
  }
}

bool MATCHSFX_loadBank(int kind) {
  if (!g_state.enabled || kind < 0 || kind >= MATCHSFX_KINDS) return false;
  char bank[64], stream[64];
  MATCHSFX_bankNames(kind, bank, stream, sizeof bank);
  if (!bank[0]) return false;
  std::int32_t size = 0;
  void* file = AUDIO_loadFile(bank, &size, 0);
  // Without its file the kind's slot stays empty and its events find no class.
  if (!file) {
    PRINT_alert("Audio: no bank \"%s\"; its sounds stay silent\n", bank);
    return false;
  }
  // Cleared so that a load refused before it allocates does not free the block of an earlier bank.
  g_lastModuleBlock = nullptr;
  SND_lock();
  const int id = SFXMOD_loadModule(file, static_cast<std::uint32_t>(size), stream[0] ? stream : nullptr, 0,
                                   allocateModule);
  SND_unlock();
  // The file image is needed only during the load; the module lives on in the block from
  // allocateModule.
  MEM_free(file);
  if (id < 0) {
    PRINT_alert("Audio: the bank \"%s\" was refused (%d): %s\n", bank, id, SFXMOD_lastError());
    if (g_lastModuleBlock) MEM_free(g_lastModuleBlock);
    return false;
  }
  // The new id and block replace whatever the slot held, so MATCHSFX_unloadBanks must run before a
  // kind is loaded again.
  g_state.moduleId[kind] = id;
  g_state.resident[kind] = g_lastModuleBlock;
  return true;
}

void MATCHSFX_loadLoadingMusic() {
  if (g_state.enabled) MATCHSFX_loadBank(6);
}

void MATCHSFX_loadMatch(std::int32_t homeTeam, std::int32_t awayTeam, std::int32_t homeVoice, std::int32_t awayVoice) {
  if (!g_state.enabled) return;
  g_state.sides[0] = homeTeam;
  g_state.sides[1] = awayTeam;
  g_state.sides[2] = homeVoice;
  g_state.sides[3] = awayVoice;
  // Practice loads the practice pitch bank in place of the crowd loop, crowd reaction and
  // transition banks. A bank that fails leaves its own slot empty and the others still load.
  const bool practice = matchSfxPractice();
  if (practice) {
    MATCHSFX_loadBank(7);
  } else {
    MATCHSFX_loadBank(0);
    MATCHSFX_loadBank(3);
  }
  if (matchSfxRain()) MATCHSFX_loadBank(2);
  MATCHSFX_loadBank(1);
  if (!practice) MATCHSFX_loadBank(8);
  // Kinds 4 and 5 load the same file into separate slots, one module each.
  MATCHSFX_loadBank(4);
  MATCHSFX_loadBank(5);
  g_state.playerCallCounter = 0;
  g_state.pauseOwned = false;
  g_state.reelHoldsPause = false;
  MATCHSFX_registerListeners();
}

SfxBinding* MATCHSFX_playOneShot(int kind, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  if (!g_state.enabled) return nullptr;
  const int key = oneShotKey(kind);
  if (key < 0) return nullptr;
  // Recorded before the binding is sought, so the recorder sees a one-shot even when no sound can
  // be made. MATCHSFX_startLoop records only once it has a binding.
  record('o', kind, {a, b, c, d});
  const int bytes = SFXBIND_bindingBytes(key);
  if (!bytes) return nullptr;
  SfxBinding* binding = SFXBIND_new(bytes);
  // A binding that cannot be had skips its sound.
  if (!binding) return nullptr;
  SFXBIND_post(binding, key, {a, b, c, d});
  // Released right after posting, since no slot keeps a one-shot; a loop is released in
  // MATCHSFX_stopLoop.
  SFXBIND_release(binding, 1);
  return binding;
}

SfxBinding* MATCHSFX_startLoop(int slot, std::int32_t a) {
  if (!g_state.enabled || slot < 0 || slot >= MATCHSFX_LOOP_SLOTS) return nullptr;
  // A loop already running is returned as it is, and the new parameter is ignored.
  if (g_state.loops[slot]) return g_state.loops[slot];
  const int key = loopKey(slot);
  if (key < 0) return nullptr;
  const int bytes = SFXBIND_bindingBytes(key);
  if (!bytes) return nullptr;
  SfxBinding* binding = SFXBIND_new(bytes);
  if (!binding) return nullptr;
  record('s', slot, {a});
  g_state.loops[slot] = SFXBIND_post(binding, key, {a});
  return g_state.loops[slot];
}

void MATCHSFX_stopLoop(int slot) {
  if (!g_state.enabled || slot < 0 || slot >= MATCHSFX_LOOP_SLOTS || !g_state.loops[slot]) return;
  record('x', slot, {});
  SFXBIND_release(g_state.loops[slot], 1);
  // An empty slot lets the loop start again and makes a second stop do nothing.
  g_state.loops[slot] = nullptr;
}

void MATCHSFX_stopAllLoops() {
  // Lists each slot that loopKey names. A new loop must be added here too, or it would still be
  // running when its bank is unloaded.
  static constexpr int kOrder[] = {14, 15, 16, 17, 18, 19, 24, 30, 31, 32, 33, 34, 35, 36};
  for (int slot : kOrder) MATCHSFX_stopLoop(slot);
}

void MATCHSFX_unloadBanks() {
  for (int k = 0; k < MATCHSFX_KINDS; ++k) {
    // The module goes before its block, because it lives in that memory. The two are tested
    // separately, so a slot with an id but no block is handled.
    if (g_state.moduleId[k] != -1) {
      SND_lock();
      SND_moduleUnload(g_state.moduleId[k]);
      SND_unlock();
      g_state.moduleId[k] = -1;
    }
    if (g_state.resident[k]) MEM_free(g_state.resident[k]);
    g_state.resident[k] = nullptr;
  }
}

// Frees the loaded banks but keeps the stream pool, interface, hook-ups and archive for the next
// MATCHSFX_loadMatch.
void MATCHSFX_endBackEnd() {
  if (!g_state.enabled) return;
  MATCHSFX_stopAllLoops();
  MATCHSFX_unloadBanks();
}

void MATCHSFX_shutdown() {
  if (!g_state.enabled) return;
  MATCHSFX_stopAllLoops();
  MATCHSFX_unloadBanks();
  if (g_state.streamPool) {
    SND_lock();
    SFXMOD_shutdownStreamPool();
    SND_unlock();
    MEM_free(g_state.streamPool);
    g_state.streamPool = nullptr;
  }
  SFXMOD_lock();
  if (g_state.hookups) {
    SFXMOD_unloadHookups();
    MEM_free(g_state.hookups);
    g_state.hookups = nullptr;
  }
  if (g_state.interfaceBank) {
    SFXMOD_removeInterface(g_state.interfaceBank);
    MEM_free(g_state.interfaceBank);
    g_state.interfaceBank = nullptr;
  }
  SFXMOD_unlock();
  const AudioFileServices& files = AUDIO_fileServices();
  if (g_state.archive != 0 && files.closeArchive) files.closeArchive(g_state.archive);
  g_state.archive = 0;
}

void MATCHSFX_update(std::int32_t) {
  // While the pause loop holds its slot, this method moves neither the call counter nor the crowd
  // intensity.
  if (!g_state.enabled || g_state.loops[LOOP_PAUSE]) return;
  if (MATCH_phaseWord() == 9) {
    ++g_state.playerCallCounter;
    // With a frequency of 300, the 301st counted update is the first that can call. From then on
    // each update has about an even chance, and this method sets the counter back to 0 only after
    // a call, so a failed draw or a ball without an owner is tried again at the next update.
    if (g_state.playerCallCounter > static_cast<std::uint32_t>(g_state.playerCallsFrequency) &&
        AUDIO_random(AudioRandomModule::MatchSfx) % 100 < 50 && g_ball.owner) {
      const PlayerRecord* holder = g_ball.owner;
      // A holder without a team counts as home; the side picks the voice stored by
      // MATCHSFX_loadMatch.
      const bool home = !holder->team || holder->team->side == 0;
      float pos[3] = {0.0f, 0.0f, 0.0f};
      MATCH_ballPosition(&pos[0], &pos[1], &pos[2]);
      std::int32_t az = 0, dist = 0;
      AUDIO_azimuthDistance(pos, &az, &dist);
      MATCHSFX_playOneShot(SFX_PLAYERCALLS, az, dist, home ? g_state.sides[2] : g_state.sides[3]);
      g_state.playerCallCounter = 0;
    }
  }
  // The excitement level becomes a whole percentage, so 0.5 sets row 31 to 50.
  AUDIO_setMixTuning(31, static_cast<std::int32_t>(EXCITE_getLevel() * 100.0f));
}

void MATCHSFX_setSfxScale(float scale) { g_state.sfxScale = scale; }
float MATCHSFX_sfxScale() { return g_state.sfxScale; }

int MATCHSFX_setLevel(int row, std::int32_t value) {
  if (row < 0 || row >= AUDIO_MIX_ROWS) return 0;
  const int key = rowKey(row);
  if (key < 0) return 0;
  // A value of 80 with a scale of 0.5 becomes 40; a fraction is cut off. Other rows pass
  // unchanged.
  if (row == 0) value = static_cast<std::int32_t>(static_cast<float>(value) * g_state.sfxScale);
  return SFXBIND_setLevel(key, value) >= 0 ? 1 : 0;
}

// Marks the pause loop as owned, so MATCHSFX_resumePauseEffect leaves it running;
// MATCHSFX_endPauseEffect stops it and clears the mark.
void MATCHSFX_pauseEffectOwned() {
  if (!g_state.enabled) return;
  g_state.pauseOwned = true;
  g_state.reelHoldsPause = false;
  MATCHSFX_startLoop(LOOP_PAUSE);
}
void MATCHSFX_pauseEffect() {
  if (!g_state.enabled) return;
  MATCHSFX_startLoop(LOOP_PAUSE);
}
void MATCHSFX_resumePauseEffect() {
  if (!g_state.enabled || g_state.pauseOwned) return;
  MATCHSFX_stopLoop(LOOP_PAUSE);
}
void MATCHSFX_endPauseEffect() {
  if (!g_state.enabled) return;
  MATCHSFX_stopLoop(LOOP_PAUSE);
  g_state.pauseOwned = false;
  g_state.reelHoldsPause = false;
}
// Clears the counter and the pause marks without stopping the pause loop itself.
void MATCHSFX_resetReactions() {
  g_state.playerCallCounter = 0;
  g_state.pauseOwned = false;
  g_state.reelHoldsPause = false;
}

bool MATCHSFX_loopActive(int slot) {
  return slot >= 0 && slot < MATCHSFX_LOOP_SLOTS && g_state.loops[slot] != nullptr;
}
int MATCHSFX_moduleId(int kind) { return kind >= 0 && kind < MATCHSFX_KINDS ? g_state.moduleId[kind] : -1; }
bool MATCHSFX_goalReactionFlag() { return g_state.goalReaction; }
bool MATCHSFX_pauseOwned() { return g_state.pauseOwned; }
std::uint32_t MATCHSFX_playerCallCounter() { return g_state.playerCallCounter; }
