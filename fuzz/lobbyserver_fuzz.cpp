// Frames into the lobby server's handler: the first byte picks the
// connection's state (new, keyed, logged in; with bit 7 a chosen persona),
// the rest is a byte stream of frames read as the server reads them. A
// resident member in a room waits for a quick match and a challenge.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "frame_stream.h"
#include "online/lobby/lobbyframe.h"
#include "tools/lobby/lobbyserver.h"

using fuzzframes::Stream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LobbyAccounts* accounts = [] {
    char dir[] = "/tmp/kova_lobbyserver_fuzz_XXXXXX";
    auto* a = new LobbyAccounts(std::string(::mkdtemp(dir) ? dir : "/tmp") + "/accounts.txt");
    LobbyAccount ann;
    ann.name = "ann";
    ann.personas = {"Ann", "Bob"};
    ann.length = 5;
    a->add(ann);
    return a;
  }();
  static std::uint64_t clock = 0;
  static LobbyServer* server = [] {
    LobbyServerConfig config;
    char dir[] = "/tmp/kova_lobbyserver_rooms_XXXXXX";
    config.data = ::mkdtemp(dir) ? dir : "/nonexistent";
    if (FILE* f = std::fopen((config.data + "/rooms.txt").c_str(), "w")) {
      std::fputs("10_North_1\n10_South_1\n", f);
      std::fclose(f);
    }
    auto* s = new LobbyServer(config, accounts, [] { return clock; });
    s->setLog([](const std::string&) {});
    return s;
  }();
  if (size == 0) return 0;
  clock += 100000;
  // A resident member sits in a room, so that chat and moves have someone to reach.
  static LobbyServerSession resident = [] {
    LobbyServerSession r;
    r.stage = 2;
    r.account = "ann";
    std::vector<LobbyReply> ignored;
    server->handle(r, LOBBY_code("pers"), 0, "PERS=Bob", 9, &ignored);
    server->handle(r, LOBBY_code("move"), 0, "NAME=10_North_1", 16, &ignored);
    return r;
  }();
  // The resident waits for a quick match and for a challenge of Ann's, so
  // that the input's requests to play can be paired.
  std::vector<LobbyReply> waiting;
  server->handle(resident, LOBBY_code("quik"), 0, "KIND=48", 8, &waiting);
  server->handle(resident, LOBBY_code("chal"), 0, "PERS=Ann\nHOST=0", 16, &waiting);
  LobbyServerSession session;
  session.stage = data[0] % 3;
  if (session.stage == 2) session.account = "ann";
  std::vector<LobbyReply> ignored;
  if (session.stage == 2 && (data[0] & 0x80)) server->handle(session, LOBBY_code("pers"), 0, "PERS=Ann", 9, &ignored);
  Stream stream{data + 1, size - 1, 0};
  LobbyFrameReader reader;
  std::vector<LobbyReply> out;
  while (reader.pull(fuzzframes::read, &stream) == 1) {
    server->handle(session, reader.command(), reader.code(), reader.body(), reader.bodyLength(), &out);
    reader.release();
    if (out.size() > 1000) out.clear();
  }
  server->drop(session);
  server->takeOutbox(resident.id);
  return 0;
}
