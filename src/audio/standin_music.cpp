#include "audio/standin_music.h"

#include "platform/calllog.h"

namespace {
std::uint8_t g_speechFlag = 1;
}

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
void CHANTS_fadeOut() {}
void CHANTS_stop() { calllog::record("CHANTS_stop"); }
void CHANTS_reset() {}
void CHANTS_relevel(std::int32_t, std::int32_t) {}

void PBP_init() { calllog::record("PBP_init"); }
void PBP_shutdown() { calllog::record("PBP_shutdown"); }
void PBP_update() {}
void PBP_loadBanks() { calllog::record("PBP_loadBanks"); }
void PBP_unloadBanks() { calllog::record("PBP_unloadBanks"); }
void PBP_setTargetVolume(std::int32_t) {}
void PBP_resume() {}
void PBP_fadeOut(std::int32_t) {}
void PBP_setPaused(bool) {}
void PBP_matchReset() {}
bool PBP_lineQueued() { return false; }
std::int32_t PBP_level() { return 0; }

void SPCH_reset() {}
void SPCH_setSeed(std::uint32_t) {}
void SPCH_setFlag(std::uint8_t value) { g_speechFlag = value; }
std::uint8_t SPCH_flag() { return g_speechFlag; }
