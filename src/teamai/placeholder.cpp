/*
 * Records the call by name; the profile pointer is ignored.
 */
#include "teamai/placeholder.h"

#include "platform/calllog.h"

void SETPLAY_fillProfileDefaults(void*) { calllog::record("SETPLAY_fillProfileDefaults"); }
