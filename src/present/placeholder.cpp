#include "present/placeholder.h"

#include "platform/calllog.h"


bool CHOREO_interruptsAllowed() { return true; }


void REP_clearHighlights() { calllog::record("REP_clearHighlights"); }
void REP_init(std::uint32_t) { calllog::record("REP_init"); }
bool REP_isPlaying() { return false; }
void REP_recordTick() {}
void REP_reset() { calllog::record("REP_reset"); }
bool REP_setPlayPosition(std::int32_t) { return true; }
void REP_shutdown() { calllog::record("REP_shutdown"); }
std::int32_t REP_startReplay() { return 0; }
void REP_stopReplay(std::int32_t) { calllog::record("REP_stopReplay"); }
