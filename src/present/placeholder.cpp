#include "present/placeholder.h"

#include "platform/calllog.h"

Animation::ScriptEngine* Animation::ScriptEngine::Instance() {
  calllog::record("ScriptEngine::Instance");
  static ScriptEngine engine;
  return &engine;
}

bool CHOREO_interruptsAllowed() { return true; }

bool NIS_isRunning() { return false; }
void NIS_shutdown() { calllog::record("NIS_shutdown"); }
void NIS_update() {}

void REP_clearHighlights() { calllog::record("REP_clearHighlights"); }
void REP_init(std::uint32_t) { calllog::record("REP_init"); }
bool REP_isPlaying() { return false; }
void REP_recordTick() {}
void REP_reset() { calllog::record("REP_reset"); }
bool REP_setPlayPosition(std::int32_t) { return true; }
void REP_shutdown() { calllog::record("REP_shutdown"); }
std::int32_t REP_startReplay() { return 0; }
void REP_stopReplay(std::int32_t) { calllog::record("REP_stopReplay"); }
