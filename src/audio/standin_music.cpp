/*
 * Satisfies the music and chants interface with bodies that keep no state; a recorded call leaves
 * only its own name, so its arguments cannot be read from the call log.
 */
#include "audio/standin_music.h"

#include "platform/calllog.h"

void MUSIC_init() { calllog::record("MUSIC_init"); }
void MUSIC_shutdown() { calllog::record("MUSIC_shutdown"); }
void MUSIC_update() {}
void MUSIC_setVolume(std::int32_t) {}
void MUSIC_registerListeners() { calllog::record("MUSIC_registerListeners"); }
void MUSIC_fadeOut(std::int32_t) { calllog::record("MUSIC_fadeOut"); }
void MUSIC_pause() { calllog::record("MUSIC_pause"); }
void MUSIC_resume() { calllog::record("MUSIC_resume"); }
void MUSIC_stop() { calllog::record("MUSIC_stop"); }

void CHANTS_init() { calllog::record("CHANTS_init"); }
void CHANTS_shutdown() { calllog::record("CHANTS_shutdown"); }
void CHANTS_update() {}
void CHANTS_setupTeams(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  calllog::record("CHANTS_setupTeams");
}
void CHANTS_setPaused(bool) {}
// Unlike MUSIC_fadeOut, this leaves no entry in the call log.
void CHANTS_fadeOut() {}
void CHANTS_stop() { calllog::record("CHANTS_stop"); }
void CHANTS_reset() {}
void CHANTS_relevel(std::int32_t, std::int32_t) {}
