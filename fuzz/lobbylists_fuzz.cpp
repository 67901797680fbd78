// Unsolicited lobby frames into the session's dispatcher with live list
// slots: the first byte picks the frame's command (bit 7 asks for a
// snapshot first, bit 6 makes it a play record), the rest is its body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "online/lobby/lobbyapi.h"
#include "online/lobby/lobbyframe.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LobbyApi* api = [] {
    if (!HEAP_get(0)) MEM_initDefault();
    return LobbyApiCreate("PROD=fuzz\nNETV=1", nullptr, nullptr);
  }();
  if (!api || size == 0) return 0;
  ListView* views[8] = {};
  for (int slot : {0, 1, 2, 4}) views[slot] = LOBBYAPI_createList(api, slot, nullptr, nullptr);
  static const char* const kCommands[] = {"+rom", "+pop", "+usr", "+who", "+rnk", "+snp", "+msg", "move", "room"};
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::uint8_t> bytes;
  if (data[0] & 0x80) LOBBYFRAME_append(&bytes, LOBBY_code("snap"), 0, "CHAN=4", -1);
  // Bit 6 sends the body as a play record.
  const char* command = (data[0] & 0x40) ? "+ses" : kCommands[data[0] % 9];
  LOBBYFRAME_append(&bytes, LOBBY_code(command), 0, body.c_str(), static_cast<int>(body.size()) + 1);
  LOBBYAPI_reset(api);
  LOBBYAPI_setState(api, LOBBY_code("auth"));
  if (data[0] & 0x80) LOBBYAPI_send(api, LOBBY_code("snap"), "CHAN=4", nullptr, nullptr);
  LOBBYCONN_inject(LOBBYAPI_connection(api), bytes.data(), static_cast<int>(bytes.size()));
  LOBBYAPI_dispatch(api);
  while (LOBBYAPI_takeFlag(api)) {
  }
  for (int slot : {0, 1, 2, 4}) LOBBYAPI_destroyList(api, slot, views[slot]);
  return 0;
}
