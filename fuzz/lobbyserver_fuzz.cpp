// Frames into the lobby server's handler: the first byte picks the
// connection's state (new, keyed, logged in), the rest is a byte stream of
// frames read as the server reads them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "online/lobby/lobbyframe.h"
#include "tools/lobby/lobbyserver.h"

namespace {

struct Stream {
  const std::uint8_t* data;
  std::size_t size, at;
};

int read(void* user, void* dst, int count) {
  auto* s = static_cast<Stream*>(user);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s->size - s->at);
  if (n == 0) return -1;
  std::memcpy(dst, s->data + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

}  // namespace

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
    config.data = "/nonexistent";
    auto* s = new LobbyServer(config, accounts, [] { return clock; });
    s->setLog([](const std::string&) {});
    return s;
  }();
  if (size == 0) return 0;
  clock += 100000;
  LobbyServerSession session;
  session.stage = data[0] % 3;
  if (session.stage == 2) session.account = "ann";
  Stream stream{data + 1, size - 1, 0};
  LobbyFrameReader reader;
  std::vector<LobbyReply> out;
  while (reader.pull(read, &stream) == 1) {
    server->handle(session, reader.command(), reader.code(), reader.body(), reader.bodyLength(), &out);
    reader.release();
    if (out.size() > 1000) out.clear();
  }
  return 0;
}
