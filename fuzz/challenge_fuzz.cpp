// Challenge texts and play records into the lobby client's challenge state
// machine. The input is a list of steps: one byte picks the step, a text
// step takes the bytes up to the next NUL as its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "online/lobby/commlobby.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/tagfield.h"
#include "platform/config.h"
#include "platform/memory.h"

namespace {

// Wraps the body in a frame and places it in the connection's input. The length includes the
// closing NUL, so an empty body still sends one byte.
void inject(LobbyApi* api, const char* command, const std::string& body) {
  std::vector<std::uint8_t> bytes;
  LOBBYFRAME_append(&bytes, LOBBY_code(command), 0, body.c_str(), static_cast<int>(body.size()) + 1);
  LOBBYCONN_inject(LOBBYAPI_connection(api), bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

// The low four bits of a step choose the action, 0x10 a variant, 0x20 a dispatch afterwards, 0x40
// an extra challenge flag and 0x80 a text argument. For example, 0xA1 reads a text, injects it as
// a challenge from Cy and dispatches.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    if (!HEAP_get(0)) MEM_initDefault();
    return CONFIG_create();
  }();
  if (!ready) return 0;
  CommLobby lobby;
  LobbyApi* api = LobbyApiCreate("PROD=fuzz\nNETV=1", nullptr, nullptr);
  if (!api) return 0;
  LOBBYAPI_setState(api, LOBBY_code("auth"));
  lobby.Adopt(api);
  // Carried from step to step: step 6 fills it only when empty, steps 7 to 9 use it, and step 10
  // releases and clears it so that a later step 6 can take another.
  CommLobbyChallenge* held = nullptr;
  std::size_t at = 0;
  while (at < size) {
    std::uint8_t step = data[at++];
    std::string text;
    if (step & 0x80) {
      while (at < size && data[at] != 0) text += static_cast<char>(data[at++]);
      // Skips the NUL. If the input ended without one, at becomes size + 1, which still ends the
      // loop.
      ++at;
    }
    char body[1400] = "";
    switch (step & 0x0F) {
      case 0:  // a challenge line from a user
      case 1: {
        TAGFIELD_setString(body, sizeof body, "N", (step & 1) ? "Cy" : "Dee");
        TAGFIELD_setString(body, sizeof body, "T", text.c_str());
        TAGFIELD_setFlags(body, sizeof body, "F", 0x40010000u | ((step & 0x40) ? 0x200000u : 0u));
        inject(api, "+msg", body);
        break;
      }
      case 2:  // a play record
        // The text is the whole body here, not one field's value, so the input controls the tags
        // too.
        inject(api, "+ses", text);
        break;
      case 3:
        lobby.Challenge((step & 0x10) ? "Cy" : "Dee");
        break;
      case 4:
        lobby.GetChallengeState();
        break;
      case 5:
        lobby.RevokeChallenge();
        break;
      case 6:
        if (!held) held = lobby.HeldChallenge();
        break;
      case 7:
        if (held) held->AcceptState();
        break;
      case 8:
        if (held) held->Accept();
        break;
      case 9:
        if (held) (step & 0x10) ? held->Decline() : held->Block();
        break;
      case 10:
        if (held) held->Release();
        held = nullptr;
        break;
      case 11:
        (step & 0x10) ? (void)lobby.QuickMatch() : lobby.CancelQuickMatch();
        break;
      case 12:
        lobby.GetQuickMatchState();
        break;
      case 13:
        lobby.FirewallLocate(text.c_str(), 0x0A000001u);
        break;
      default:
        lobby.Dispatch();
        break;
    }
    // Without this bit, injected frames wait, so several can reach one later Dispatch together.
    if (step & 0x20) lobby.Dispatch();
  }
  lobby.Disconnect(0);
  return 0;
}
