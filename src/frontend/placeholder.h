// Stand-ins for the front-end screens' services that the shell calls, until
// the screens exist.
#pragma once

#include <cstdint>

void FE_onLobbyFlowEnded();

class FEREPLAY {
 public:
  static FEREPLAY* Instance();
  void advance(float length);
  void EnterReplayScreen();
  // Loads an unpacked replay payload; false until the replay screens exist.
  bool LoadReplay(const void* payload, std::uint32_t size);
};
