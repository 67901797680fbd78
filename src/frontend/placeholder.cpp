#include "frontend/placeholder.h"

#include "platform/calllog.h"

void FE_onLobbyFlowEnded() { calllog::record("FE_onLobbyFlowEnded"); }

FEREPLAY* FEREPLAY::Instance() {
  static FEREPLAY replay;
  return &replay;
}
void FEREPLAY::advance(float) {}
void FEREPLAY::EnterReplayScreen() { calllog::record("FEREPLAY::EnterReplayScreen"); }
bool FEREPLAY::LoadReplay(const void*, std::uint32_t) { return false; }
