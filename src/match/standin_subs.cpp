/*
 * Logs the substitutions' reset and changes no state.
 */
#include "match/standin_subs.h"

#include "platform/calllog.h"

void SUBS_reset() { calllog::record("SUBS_reset"); }
