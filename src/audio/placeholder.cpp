/*
 * Writes the names of start, stop, pause and similar calls to the call log, and keeps the volumes,
 * the pause state and the speech flag in file-level variables that the getters return. The setters
 * store a value as given, without a clamp or a log entry.
 */
#include "audio/placeholder.h"

#include "platform/calllog.h"

namespace {
AudioVolumes g_volumes = {};
bool g_paused = false;
// Reads as 1 until SPCH_setFlag first changes it.
std::uint8_t g_speechFlag = 1;
}  // namespace

void AUDIO_applyMix() { calllog::record("AUDIO_applyMix"); }
void AUDIO_beginBackEnd() { calllog::record("AUDIO_beginBackEnd"); }
void AUDIO_endBackEnd() { calllog::record("AUDIO_endBackEnd"); }
void AUDIO_init() { calllog::record("AUDIO_init"); }
void AUDIO_shutdown() { calllog::record("AUDIO_shutdown"); }
void AUDIO_matchStart() { calllog::record("AUDIO_matchStart"); }
void AUDIO_pause() {
  calllog::record("AUDIO_pause");
  g_paused = true;
}
void AUDIO_resume() {
  calllog::record("AUDIO_resume");
  g_paused = false;
}
void AUDIO_preInit(AudioProgressCallback progress) {
  calllog::record("AUDIO_preInit");
  if (progress) progress();
}
void AUDIO_registerMatchListeners() { calllog::record("AUDIO_registerMatchListeners"); }
void AUDIO_releaseModule16() { calllog::record("AUDIO_releaseModule16"); }
void AUDIO_setCommentaryVolume(std::int32_t value) { g_volumes.commentary = value; }
void AUDIO_setSfxVolume(std::int32_t value) { g_volumes.sfx = value; }
void AUDIO_setMusicVolume(std::int32_t value) { g_volumes.music = value; }
// Neither logs nor changes anything, so frequent calls do not fill the call log.
void AUDIO_update(std::int32_t, bool) {}
void MUSIC_stop() { calllog::record("MUSIC_stop"); }
void SPCH_setFlag(std::uint8_t value) { g_speechFlag = value; }
std::uint8_t SPCH_flag() { return g_speechFlag; }
const AudioVolumes& AUDIO_volumes() { return g_volumes; }
bool AUDIO_isPaused() { return g_paused; }
