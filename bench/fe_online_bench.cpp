// What the lobby's room page and messenger ask every frame: the user list of
// a room of 200 users (sorted by ping, the own user in its slot), the
// messenger's list of 90 contacts (buddies with their presence, blocked users,
// senders of messages) and the waiting-message check over them; requests per
// second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/fe_online.h"
#include "online/lobby/buddylist.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/lobbyapi.h"
#include "online/lobby/lobbyconn.h"
#include "online/lobby/lobbyframe.h"
#include "online/netlib/socket.h"
#include "platform/config.h"
#include "platform/guirequests.h"
#include "platform/memory.h"

namespace {

bool setUp() {
  static const bool ok = [] {
    if (!HEAP_get(0) && MEM_initDefault() == 0) return false;
    if (!CONFIG_create()) return false;
    LobbyApi* api = LobbyApiCreate("PROD=bench", nullptr, nullptr);
    if (!api) return false;
    LOBBYAPI_setState(api, LOBBY_code("auth"));
    CommLobby_get()->Adopt(api);
    std::vector<std::uint8_t> bytes;
    LOBBYFRAME_append(&bytes, LOBBY_code("+rom"), 0, "I=1\nN=10_North_1\nT=200", -1);
    LOBBYFRAME_append(&bytes, LOBBY_code("+who"), 0, "N=User0\nRI=1\nRT=200\nR=10_North_1\nRF=", -1);
    for (int i = 0; i < 200; ++i) {
      char body[128];
      std::snprintf(body, sizeof body, "I=%d\nN=User%d\nF=\nP=~%dms\nR=%d\nS=1,2,3\nT=1", 100 + i, i, (i * 37) % 300,
                    i);
      LOBBYFRAME_append(&bytes, LOBBY_code("+usr"), 0, body, -1);
    }
    LOBBYCONN_inject(LOBBYAPI_connection(api), bytes.data(), static_cast<int>(bytes.size()));
    LOBBYAPI_dispatch(api);
    FeOnlineContactList* contacts = FEONLINE_createContactList();
    for (int i = 0; i < FEONLINE_CONTACTS; ++i) {
      const std::string name = "Contact" + std::to_string(i);
      contacts->add(name.c_str(), i % 2 == 0);
      contacts->receiveMessage(name.c_str(), "a message of some length for the list");
    }
    // The buddy client online with every contact on its roster: every third
    // one blocked, the others' presence shown.
    NETLIB_start();
    System::CommBuddyList::Create();
    if (!BUDDY_login("127.0.0.1:9", "User0", "User0", "0123456789abcdef0123456789abcdef", LobbyTrust{})) return false;
    BUDDYAPI_dispatch(BUDDY_session());
    bytes.clear();
    LOBBYFRAME_append(&bytes, LOBBY_code("AUTH"), 0, "NAME=User0", -1);
    char body[160];
    const int ignored = (FEONLINE_CONTACTS + 2) / 3;
    for (int list = 1; list <= 2; ++list) {
      std::snprintf(body, sizeof body, "ID=%d\nSIZE=%d", list, list == 2 ? ignored : FEONLINE_CONTACTS - ignored);
      LOBBYFRAME_append(&bytes, LOBBY_code("RGET"), 0, body, -1);
      for (int i = 0; i < FEONLINE_CONTACTS; ++i) {
        if ((i % 3 == 0) != (list == 2)) continue;
        std::snprintf(body, sizeof body, "ID=%d\nUSER=Contact%d", list, i);
        LOBBYFRAME_append(&bytes, LOBBY_code("ROST"), 0, body, -1);
      }
    }
    for (int i = 0; i < FEONLINE_CONTACTS; ++i) {
      std::snprintf(body, sizeof body, "USER=Contact%d\nSHOW=%s\nPROD=KOVA", i, i % 2 ? "AWAY" : "CHAT");
      LOBBYFRAME_append(&bytes, LOBBY_code("PGET"), 0, body, -1);
    }
    LOBBYCONN_inject(BUDDYAPI_connection(BUDDY_session()), bytes.data(), static_cast<int>(bytes.size()));
    BUDDYAPI_dispatch(BUDDY_session());
    return BUDDY_connectionState() == 2 && FEONLINE_buddyLoggedIn();
  }();
  return ok;
}

// One data request as a page asks it every frame.
void BM_Request(benchmark::State& state, const char* request) {
  if (!setUp()) {
    state.SkipWithError("no lobby fixture");
    return;
  }
  for (auto _ : state) {
    System::KovaString reply;
    GUI::dataRequest(request, reply);
    benchmark::DoNotOptimize(reply.length());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Request, data_ol_lobby_user_list, "data_ol_lobby_user_list?userName=User0&userPosition=1");
BENCHMARK_CAPTURE(BM_Request, data_ol_halvomessenger, "data_ol_halvomessenger");
BENCHMARK_CAPTURE(BM_Request, data_ol_messages_waiting, "data_ol_messages_waiting");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The session goes before the process's statics do.
  FEONLINE_destroyContactList();
  CommLobby_get()->Disconnect(0);
  BUDDY_destroy();
  NETLIB_stop();
  return 0;
}
