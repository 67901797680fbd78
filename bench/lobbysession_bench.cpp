// The lobby session and server: frames a client session dispatches, and the
// server handler's log-ins and frames while 200 other sessions sit idle.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "online/lobby/digest.h"
#include "online/lobby/keytable.h"
#include "online/lobby/lobbyapi.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/tagfield.h"
#include "platform/memory.h"
#include "tools/lobby/lobbyserver.h"

namespace {

// Drives the lobby client and server in one process, without a network. The client benchmarks
// build a run of frames once, then in each pass reset the session, set it to idle, inject the
// bytes into its connection and dispatch them, in that order. The server benchmarks call the
// handler directly with sessions from a shared fixture, where the key frame must precede the
// log-in because the password is scrambled with the session's key.
void BM_ClientSessionDispatch(benchmark::State& state) {
  if (!HEAP_get(0)) MEM_initDefault();
  LobbyApi* api = LobbyApiCreate("PROD=bench", nullptr, nullptr);
  std::vector<std::uint8_t> frames;
  for (int i = 0; i < 256; ++i) LOBBYFRAME_append(&frames, LOBBY_code("+msg"), 0, "F=4\nN=ann\nT=\"hello all\"", -1);
  std::int64_t handled = 0;
  for (auto _ : state) {
    LOBBYAPI_reset(api);
    LOBBYAPI_setState(api, LOBBY_code("idle"));
    LOBBYCONN_inject(LOBBYAPI_connection(api), frames.data(), static_cast<int>(frames.size()));
    LOBBYAPI_dispatch(api);
    handled += 256;
  }
  state.SetItemsProcessed(handled);
  LOBBYAPI_destroy(api);
}
BENCHMARK(BM_ClientSessionDispatch);

// Filling a room of 200 users: the dispatcher's user frames into a live slot.
void BM_DispatchFillRoomOf200(benchmark::State& state) {
  // The benchmarks share one heap, so only the first to run sets it up.
  if (!HEAP_get(0)) MEM_initDefault();
  LobbyApi* api = LobbyApiCreate("PROD=bench", nullptr, nullptr);
  std::vector<std::uint8_t> frames;
  for (int i = 0; i < 200; ++i) {
    // Identifiers start at 1. Pings run from 20 to 199 ms and then wrap: user 180 has 20 ms again.
    std::string body = "I=" + std::to_string(i + 1) + "\nN=user" + std::to_string(i) + "\nP=" +
                       std::to_string(20 + i % 180) + "ms\nA=10.0.0.1\nR=5\nS=1,2,3,4\nT=" + std::to_string(i + 1);
    LOBBYFRAME_append(&frames, LOBBY_code("+usr"), 0, body.c_str(), -1);
  }
  std::int64_t handled = 0;
  for (auto _ : state) {
    // The list must exist before the dispatch so that the user frames have somewhere to go. It is
    // made anew in each pass, so every pass fills an empty one, and its creation and removal count
    // in the time.
    ListView* users = LOBBYAPI_createList(api, 1, nullptr, nullptr);
    LOBBYAPI_reset(api);
    LOBBYAPI_setState(api, LOBBY_code("idle"));
    LOBBYCONN_inject(LOBBYAPI_connection(api), frames.data(), static_cast<int>(frames.size()));
    LOBBYAPI_dispatch(api);
    LOBBYAPI_destroyList(api, 1, users);
    handled += 200;
  }
  state.SetItemsProcessed(handled);
  LOBBYAPI_destroy(api);
}
BENCHMARK(BM_DispatchFillRoomOf200);

// The user view's sort by ping text with 200 users.
void BM_UserViewSortByPing(benchmark::State& state) {
  if (!HEAP_get(0)) MEM_initDefault();
  std::vector<LobbyUserEntry> users(200);
  // 37 and 300 share no factor, so the 200 pings all differ and arrive unsorted: user 9 gets 333 %
  // 300 = 33 ms.
  for (int i = 0; i < 200; ++i) std::snprintf(users[i].ping, sizeof users[i].ping, "%dms", (i * 37) % 300);
  ListView* view = LISTVIEW_create(100, 100, 0);
  for (LobbyUserEntry& u : users) LISTVIEW_add(view, &u);
  // The arguments are swapped, which gives descending order. The comparison is of text, not
  // numbers, so "9ms" comes before "100ms".
  auto byPing = [](void*, std::intptr_t, const void* a, const void* b) {
    return TEXT_compareNoCase(static_cast<const LobbyUserEntry*>(b)->ping, static_cast<const LobbyUserEntry*>(a)->ping);
  };
  for (auto _ : state) {
    LISTVIEW_setOrder(view, nullptr, 0, byPing);  // marks the view changed: the refresh sorts again
    benchmark::DoNotOptimize(LISTVIEW_refresh(view));
  }
  LISTVIEW_free(view);
}
BENCHMARK(BM_UserViewSortByPing);

// One account and 200 sessions that have each asked for a key and then stay silent. accounts is
// declared before server, which holds a pointer to it, so it is built first and destroyed last.
struct ServerFixture {
  ServerFixture() : accounts(dir() + "/accounts.txt") {
    LobbyAccount a;
    a.name = "ann";
    a.personas = {"Ann"};
    LOBBYACCT_setPassword(&a, "right");
    accounts.add(a);
    LobbyServerConfig config;
    config.data = dir();
    server = std::make_unique<LobbyServer>(config, &accounts);
    server->setLog([](const std::string&) {});
    idle.resize(200);
    std::vector<LobbyReply> out;
    for (LobbyServerSession& s : idle) server->handle(s, LOBBY_code("skey"), 0, "SKEY=$00", 9, &out);
  }
  static std::string dir() {
    // The folder is made once per process and shared by all fixtures; if that fails, /tmp itself
    // is used.
    static std::string d = [] {
      char pattern[] = "/tmp/kova_lobby_bench_XXXXXX";
      return std::string(::mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return d;
  }
  LobbyAccounts accounts;
  std::unique_ptr<LobbyServer> server;
  std::vector<LobbyServerSession> idle;
};

// Call this only after the session's key frame has been handled, as key must be the one the server
// will check against. The scrambled text follows the "~", which leaves 31 of the 32 bytes.
std::string authBody(const std::uint8_t* key) {
  char pass[32] = "~";
  SCRAMBLE_password(pass + 1, 31, "right", key, 16, 16);
  char body[256] = "NAME=ann\nNETV=1";
  TAGFIELD_setString(body, sizeof body, "PASS", pass);
  return body;
}

void BM_ServerLogIns(benchmark::State& state) {
  ServerFixture f;
  std::int64_t logins = 0;
  for (auto _ : state) {
    // A new session for each log-in, so the time covers the key request, the client's scrambling
    // and the server's check.
    LobbyServerSession s;
    std::vector<LobbyReply> out;
    f.server->handle(s, LOBBY_code("skey"), 0, "SKEY=$00", 9, &out);
    std::string body = authBody(s.key);
    // The length includes the closing zero, as does the 9 given for the eight characters of
    // "SKEY=$00".
    f.server->handle(s, LOBBY_code("auth"), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
    if (out.back().code != 0) state.SkipWithError("log-in refused");
    ++logins;
  }
  state.SetItemsProcessed(logins);
}
BENCHMARK(BM_ServerLogIns)->Unit(benchmark::kMillisecond);

void BM_ServerFramesWithIdleSessions(benchmark::State& state) {
  ServerFixture f;
  // A reference, so the log-in changes the fixture's own session. It already has its key, and the
  // other 199 stay idle.
  LobbyServerSession& s = f.idle[100];
  std::vector<LobbyReply> out;
  std::string body = authBody(s.key);
  f.server->handle(s, LOBBY_code("auth"), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
  std::int64_t frames = 0;
  for (auto _ : state) {
    // Without this the replies of all passes would pile up in the vector.
    out.clear();
    f.server->handle(s, LOBBY_code("user"), 0, "NAME=ann", 9, &out);
    f.server->handle(s, LOBBY_code("onln"), 0, "PERS=Ann", 9, &out);
    frames += 2;
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ServerFramesWithIdleSessions);

}  // namespace

BENCHMARK_MAIN();
