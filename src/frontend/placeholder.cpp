/*
 * Notes the call by name in the call log and does nothing else.
 */
#include "frontend/placeholder.h"

#include "platform/calllog.h"

void FE_onLobbyFlowEnded() { calllog::record("FE_onLobbyFlowEnded"); }
