// The buddy session and the file service: presence updates a session
// dispatches with a roster of 100, and HTTP downloads from a kova-lobby
// server (its network loop on a thread of this process) over loopback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "online/lobby/buddyapi.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/lobbytls.h"
#include "online/netlib/httpclient.h"
#include "online/netlib/socket.h"
#include "platform/memory.h"
#include "tools/lobby/lobbyserver.h"

namespace {

// Times two online paths inside one process. The first benchmark injects ready-made frames into a
// buddy session's connection and dispatches them; the second polls downloads from a lobby server
// running on its own thread. Each creates the heap if none exists, so either can run alone, and
// prepares its frames, files and server before the timed loop.
void BM_BuddyPresenceRosterOf100(benchmark::State& state) {
  if (!HEAP_get(0)) MEM_initDefault();
  BuddySession* s = BUDDYAPI_create("KOVA-PC-QLNX", "1.0");
  BUDDYAPI_setState(s, BUDDYAPI_ONLINE);
  std::vector<std::uint8_t> roster;
  LOBBYFRAME_append(&roster, LOBBY_code("AUTH"), 0, "", -1);
  // SIZE announces the number of ROST frames appended below, so the two change together.
  LOBBYFRAME_append(&roster, LOBBY_code("RGET"), 0, "ID=1\nSIZE=100", -1);
  for (int i = 0; i < 100; ++i)
    LOBBYFRAME_append(&roster, LOBBY_code("ROST"), 0, ("ID=1\nUSER=buddy" + std::to_string(i)).c_str(), -1);
  LOBBYFRAME_append(&roster, LOBBY_code("RGET"), 0, "ID=2\nSIZE=0", -1);
  LOBBYCONN_inject(BUDDYAPI_connection(s), roster.data(), static_cast<int>(roster.size()));
  // Handles the roster before timing starts, so that the presence updates name buddies the session
  // has been told about.
  BUDDYAPI_dispatch(s);
  // Two rounds of presence for everyone: each update changes the show.
  std::vector<std::uint8_t> updates;
  // Round 0 sends CHAT and round 1 AWAY. As a pass ends on AWAY and the next begins with CHAT, the
  // show also changes from one iteration to the next.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 100; ++i)
      LOBBYFRAME_append(&updates, LOBBY_code("PGET"), 0,
                        ("USER=buddy" + std::to_string(i) + "\nSHOW=" + (round ? "AWAY" : "CHAT") + "\nPROD=KOVA")
                            .c_str(),
                        -1);
  std::int64_t handled = 0;
  for (auto _ : state) {
    LOBBYCONN_inject(BUDDYAPI_connection(s), updates.data(), static_cast<int>(updates.size()));
    BUDDYAPI_dispatch(s);
    handled += 200;
  }
  state.SetItemsProcessed(handled);
  BUDDYAPI_destroy(s);
}
BENCHMARK(BM_BuddyPresenceRosterOf100);

// The port in the zeroed address asks the system to choose a free one, and getsockname reads back
// which it was.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t n = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n);
  ::close(fd);
  return ntohs(at.sin_port);
}

void BM_HttpDownloadFromKovaLobby(benchmark::State& state) {
  if (!HEAP_get(0)) MEM_initDefault();
  NETLIB_start();
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/kova_httpbench_XXXXXX";
  std::string dir = ::mkdtemp(pattern) ? pattern : "/tmp";
  ::mkdir((dir + "/http").c_str(), 0700);
  const int size = static_cast<int>(state.range(0));
  {
    // The inner scope closes the stream, so the whole file is written out before the server
    // starts.
    std::ofstream out(dir + "/http/file.bin", std::ios::binary);
    std::string block(static_cast<std::size_t>(size), 'k');
    out << block;
  }
  LobbyServerConfig config;
  config.data = dir;
  config.cert = dir + "/cert.pem";
  config.key = dir + "/key.pem";
  std::string why;
  LOBBYTLS_makeCertificate(config.cert.c_str(), config.key.c_str(), &why);
  config.port = freePort();
  config.buddyPort = 0;
  config.httpPort = freePort();
  LobbyAccounts accounts(dir + "/accounts.txt");
  LobbyServer server(config, &accounts);
  server.setLog([](const std::string&) {});
  // The thread refers to server and why on this stack, so it must be joined before they go out of
  // scope.
  std::thread loop([&] { server.serve(&why); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string url = "http://127.0.0.1:" + std::to_string(config.httpPort) + "/file.bin";
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    HttpDownload* d = HTTPDL_create(url.c_str(), size, buffer.data(), 0);
    std::int32_t progress = 0;
    // Receiving alone does not end the polling below; progress must also reach 100, or the
    // download fail. It polls without sleeping.
    int s = HTTPDL_WAITING;
    while (d && s != HTTPDL_FAILED && !(s == HTTPDL_RECEIVING && progress == 100)) s = HTTPDL_poll(d, buffer.data(), &progress);
    if (s == HTTPDL_FAILED) state.SkipWithError("the download failed");
    bytes += HTTPDL_received(d);
    HTTPDL_destroy(d);
  }
  state.SetBytesProcessed(bytes);
  // Must precede the join, which waits for serve to return.
  server.stop();
  loop.join();
  NETLIB_stop();
}
BENCHMARK(BM_HttpDownloadFromKovaLobby)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
