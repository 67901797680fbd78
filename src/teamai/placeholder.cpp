#include "teamai/placeholder.h"

#include "platform/calllog.h"

void FORMATION_createIndex() { calllog::record("FORMATION_createIndex"); }
const std::uint8_t* FORMATION_getByListIndex(std::int32_t) { return nullptr; }
void FORMATION_loadIndex() { calllog::record("FORMATION_loadIndex"); }
void SETPLAY_fillProfileDefaults(void*) { calllog::record("SETPLAY_fillProfileDefaults"); }
