// Byte streams into the lobby connection and the session's dispatcher: the
// first byte picks the session's state, the rest arrives as the plain text
// of the connection.
#include <cstddef>
#include <cstdint>

#include "online/lobby/lobbyapi.h"
#include "online/lobby/lobbyframe.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LobbyApi* api = [] {
    if (!HEAP_get(0)) MEM_initDefault();
    return LobbyApiCreate("PROD=fuzz\nNETV=1", nullptr, nullptr);
  }();
  if (!api || size == 0) return 0;
  static const char* const kStates[] = {"rdir", "conn", "skey", "idle", "auth", "acct", "term"};
  LOBBYAPI_reset(api);
  LOBBYAPI_setState(api, LOBBY_code(kStates[data[0] % 7]));
  LOBBYCONN_inject(LOBBYAPI_connection(api), data + 1, static_cast<int>(size - 1));
  LOBBYAPI_send(api, LOBBY_code("auth"), "NAME=a\nPASS=b", nullptr, nullptr);
  LOBBYAPI_send(api, LOBBY_code("move"), "NAME=r", nullptr, nullptr);
  for (int i = 0; i < 4; ++i) LOBBYAPI_dispatch(api);
  while (LOBBYAPI_takeFlag(api)) {
  }
  LOBBYAPI_getText(api, LOBBY_code("down"));
  LOBBYAPI_getText(api, LOBBY_code("play"));
  return 0;
}
