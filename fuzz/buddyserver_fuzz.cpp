// Frames into the buddy service's handler from two logged-in personas: the
// input is a byte stream of frames read as the server reads them, each
// handled for the persona its position picks.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame_stream.h"
#include "online/lobby/lobbyframe.h"
#include "tools/lobby/buddyserver.h"

using fuzzframes::Stream;

// The directory and accounts live for the whole process; the server and both sessions are rebuilt
// for each input, so logins don't carry over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string dir = [] {
    // mkdtemp fills in the X's in place, so the buffer must be a writable array.
    char pattern[] = "/tmp/kova_buddyserver_fuzz_XXXXXX";
    return std::string(::mkdtemp(pattern) ? pattern : "/tmp");
  }();
  static LobbyAccounts* accounts = [] {
    auto* a = new LobbyAccounts(dir + "/accounts.txt");
    for (const char* name : {"ann", "bob"}) {
      LobbyAccount account;
      account.name = name;
      account.personas = {name};
      a->add(account);
    }
    return a;
  }();
  // The clock is fixed at 1000, so a replayed input sees the same time.
  BuddyServer server(dir, accounts, [] { return std::uint64_t{1000}; });
  server.setLog([](const std::string&) {});
  BuddyServerSession sessions[2];
  const char* names[2] = {"ann", "bob"};
  for (int i = 0; i < 2; ++i) {
    std::vector<LobbyReply> out;
    // The ticket comes from this same server instance, just before the login that presents it.
    std::string body = std::string("NAME=") + names[i] + "\nPERS=" + names[i] + "\nTICKET=" + server.issueTicket(names[i]);
    server.handle(sessions[i], LOBBY_code("AUTH"), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
  }
  Stream stream{data, size, 0};
  LobbyFrameReader reader;
  // Even frames go to ann and odd ones to bob. The frame is released only after handle has used
  // its body, and the other persona's outbox is then taken.
  for (int n = 0; reader.pull(fuzzframes::read, &stream) == 1; ++n) {
    std::vector<LobbyReply> out;
    server.handle(sessions[n % 2], reader.command(), reader.code(), reader.body(), reader.bodyLength(), &out);
    reader.release();
    server.takeOutbox(sessions[(n + 1) % 2].id);
  }
  for (BuddyServerSession& s : sessions) server.drop(s);
  return 0;
}
