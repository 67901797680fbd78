/*
 * Logs the initialisation call and sets no state of its own.
 */
#include "match/standin_difficulty.h"

#include "platform/calllog.h"

void DIFFICULTY_init() { calllog::record("DIFFICULTY_init"); }
