// Against a running kova-lobby (tests/net/lobby_match.sh): three clients,
// each a child process with its own CommLobby, enter one room, list each
// other with measured pings and the standings the server keeps, hear one another's chat line, and two of them
// are paired by a quick match; an ACPT from a user who was never challenged
// changes nothing, and a declined and a crossed challenge end on both sides. The children
// meet through the lobby itself and through marker files in a scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "net_fixture.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/keytable.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/socket.h"
#include "platform/config.h"

namespace {

const char* const kNames[3] = {"amy", "ben", "cat"};

struct Child {
  std::string dir;
  std::string name;
  CommLobby* lobby = nullptr;
  std::string failure;

  void fail(const std::string& why) {
    if (failure.empty()) failure = name + ": " + why;
  }
  // Services the lobby until done() holds, at most 90 s (a loaded machine is slow).
  bool until(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      lobby->Service();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::string path(const std::string& marker) const { return dir + "/" + marker; }
  void mark(const std::string& marker, const std::string& text = "") const { std::ofstream(path(marker)) << text; }
  bool marked(const std::string& marker) const { return std::ifstream(path(marker)).good(); }
  bool waitFor(const std::string& marker) {
    if (!until([&] { return marked(marker); })) fail("no " + marker);
    return failure.empty();
  }
  // The ping text of a listed user.
  std::string pingText(const char* user) {
    CommLobbyList* users = lobby->userList();
    LOBBYLIST_isValid(users);
    for (int i = 0; users->view && i < LISTVIEW_count(users->view); ++i) {
      const auto* u = static_cast<const LobbyUserEntry*>(LISTVIEW_at(users->view, i));
      if (TEXT_compareNoCase(u->name, user) == 0) return u->ping;
    }
    return "";
  }
};

bool measured(const std::string& ping) {
  return ping.size() > 2 && std::isdigit(static_cast<unsigned char>(ping[0])) && ping.substr(ping.size() - 2) == "ms";
}

// A connect that has not completed in 20 s is tried again: now and then one
// of several simultaneous connections never completes its handshakes.
void enter(Child& c, const char* password) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!c.lobby->Connect(2000)) return c.fail("connect");
    std::int32_t s = 1;
    c.until([&] { return (s = c.lobby->status()) != 1; });
    if (s == 4) break;
    if (s != 3 || attempt == 3) return c.fail("connect status " + std::to_string(s));
  }
  std::int32_t r = 1;
  if (!c.lobby->Login(c.name.c_str(), password, 6000)) return c.fail("log-in");
  c.until([&] { return (r = c.lobby->LoginState()) != 1; });
  if (r != 10) return c.fail("LoginState " + std::to_string(r));
  if (!c.lobby->SelectPersona(c.name.c_str(), 6000)) return c.fail("persona");
  c.until([&] { return (r = c.lobby->SelectPersonaState()) != 1; });
  if (r != 2) return c.fail("SelectPersonaState " + std::to_string(r));
  if (!c.lobby->MoveRoom("10_North_1", "", 6000)) return c.fail("move");
  c.until([&] { return (r = c.lobby->MoveRoomState()) != 1; });
  if (r != 2) return c.fail("MoveRoomState " + std::to_string(r));
}

// The users of the room with pings, and the chat line of amy.
void roomAndChat(Child& c) {
  CommLobbyList* users = c.lobby->userList();
  if (!c.until([&] {
        LOBBYLIST_isValid(users);
        return LOBBYLIST_count(users) == 3;
      }))
    return c.fail("not three in the room");
  std::int32_t amy = LOBBYLIST_findByName(users, "amy");
  std::int32_t stats[16] = {};
  if (amy < 0 || LOBBYLIST_userRank(users, amy) != 1 || !LOBBYLIST_userStats(users, amy, stats) || stats[2] != 5)
    return c.fail("amy's standing is not listed as the accounts file keeps it");
  // Every other user is pinged, again every 2 s until measured: the three
  // probes of one machine see each other's echo replies, and a full answer
  // queue drops some.
  auto nextPing = std::chrono::steady_clock::now();
  bool probe = true;
  bool all = c.until([&] {
    bool done = true;
    bool again = std::chrono::steady_clock::now() >= nextPing;
    for (const char* other : kNames) {
      if (c.name == other || measured(c.pingText(other))) continue;
      done = false;
      std::int32_t i = LOBBYLIST_findByName(users, other);
      if (again && i >= 0 && LOBBYAPI_ping(c.lobby->Api(), other, LOBBYLIST_userAddress(users, i), 2000, nullptr, nullptr) == -2)
        probe = false;
    }
    if (again) nextPing = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    return done || !probe;
  });
  if (!probe) return c.fail("no probe for pings");
  if (!all) return c.fail("pings not measured");
  if (c.name == "amy") {
    if (!c.lobby->SendChat("", "hello room")) return c.fail("chat");
    return;
  }
  char sender[80] = "", text[80] = "";
  std::int32_t kind = -1;
  if (!c.until([&] { return c.lobby->TakeMessage(sender, 80, text, 80, &kind) && kind == CommLobby::kOthersChat; }))
    return c.fail("no chat line");
  if (std::strcmp(sender, "amy") != 0 || std::strcmp(text, "hello room") != 0)
    c.fail(std::string("heard ") + sender + ": " + text);
}

// amy and ben ask for a quick match; cat does not.
void quickMatch(Child& c) {
  if (c.name == "cat") return;
  if (!c.lobby->QuickMatch()) return c.fail("quick match");
  std::int32_t s = 1;
  if (!c.until([&] { return (s = c.lobby->GetQuickMatchState()) != 1; }) || s != 2)
    return c.fail("GetQuickMatchState " + std::to_string(s));
  const CommLobbyPlay& p = c.lobby->play();
  std::ostringstream line;
  line << p.seed << " " << p.opponent << " " << NETLIB_intToDotted(p.addr) << " " << (p.hosting ? 1 : 0);
  c.mark("play." + c.name, line.str());
}

// amy and ben challenge each other at once: each holds the other's challenge
// while its own waits; both withdraw, and each sees the held one withdrawn.
void crossed(Child& c) {
  if (c.name == "cat" || !c.failure.empty()) return;
  const char* other = c.name == "amy" ? "ben" : "amy";
  if (!c.lobby->Challenge(other)) return c.fail("crossed challenge");
  CommLobbyChallenge* held = nullptr;
  if (!c.until([&] { return (held = c.lobby->HeldChallenge()) != nullptr; })) return c.fail("no crossed challenge held");
  std::int32_t own = c.lobby->GetChallengeState(), theirs = held->AcceptState();
  if (own != 1 || theirs != 1) return c.fail("crossed: own " + std::to_string(own) + ", held " + std::to_string(theirs));
  c.mark("crossed." + c.name);
  if (!c.waitFor(std::string("crossed.") + other)) return;
  c.lobby->RevokeChallenge();
  if (!c.until([&] { return held->AcceptState() == 3; })) return c.fail("the crossed challenge was not withdrawn");
  if (c.lobby->GetChallengeState() != 0) c.fail("own crossed challenge still open");
  c.lobby->ReleaseChallenge(held);
}

// ben challenges amy; cat, never challenged, sends ben an ACPT and then a
// private line; amy declines once ben has seen that line.
void challenges(Child& c) {
  if (c.name == "ben") {
    if (!c.waitFor("play.amy")) return;
    if (!c.lobby->Challenge("amy")) return c.fail("challenge");
    c.mark("challenged");
    char sender[80] = "", text[80] = "";
    std::int32_t kind = -1;
    if (!c.until([&] { return c.lobby->TakeMessage(sender, 80, text, 80, &kind) && std::strcmp(text, "after") == 0; }))
      return c.fail("no line from cat");
    std::int32_t s = c.lobby->GetChallengeState();
    if (s != 1) return c.fail("an ACPT from cat gave challenge state " + std::to_string(s));
    c.mark("checked");
    if (!c.until([&] { return (s = c.lobby->GetChallengeState()) != 1; }) || s != 2)
      return c.fail("declined challenge gave " + std::to_string(s));
  } else if (c.name == "cat") {
    if (!c.waitFor("challenged")) return;
    c.lobby->SendAccept("ben");
    c.lobby->SendChat("ben", "after");
  } else {
    CommLobbyChallenge* held = nullptr;
    if (!c.until([&] { return (held = c.lobby->HeldChallenge()) != nullptr; })) return c.fail("no challenge held");
    if (std::strcmp(LOBBYCHALLENGE_opponentName(held), "ben") != 0) return c.fail("challenge not from ben");
    if (!c.waitFor("checked")) return;
    held->Decline();
    std::int32_t s = held->AcceptState();
    c.lobby->ReleaseChallenge(held);
    if (s != 6) return c.fail("AcceptState after declining " + std::to_string(s));
    c.mark("declined");
  }
  if (!c.waitFor("declined")) return;
  crossed(c);
  c.mark("done." + c.name);
  c.until([&] { return c.marked("done.amy") && c.marked("done.ben") && c.marked("done.cat"); });
}

int runChild(int index, const std::string& dir) {
  ensureNetHeap();
  NETLIB_start();
  if (!CONFIG_create()) return 2;
  CONFIG_setString("PRODUCT_REG", "kova2004");
  CONFIG_setString("NET_VERSION", "1");
  CONFIG_setString("COMM_LOBBY_CERT", std::getenv("LOBBY_MATCH_CERT"));
  CONFIG_setString("COMM_LOBBY_SERVER", std::getenv("LOBBY_MATCH_SERVER"));
  Child c;
  c.dir = dir;
  c.name = kNames[index];
  c.lobby = CommLobby_get();
  void (*const steps[])(Child&) = {[](Child& ch) { enter(ch, std::getenv("LOBBY_MATCH_PASSWORD")); }, roomAndChat,
                                    quickMatch, challenges};
  for (auto step : steps)
    if (c.failure.empty()) step(c);
  if (!c.failure.empty()) {
    c.mark("failed." + c.name, c.failure);
    // The others stop waiting for markers this child will never write.
    c.mark("declined");
  }
  c.lobby->Disconnect(0);
  return c.failure.empty() ? 0 : 1;
}

std::string fileText(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LobbyMatchProcess, ThreeClientsMeetChatAndTwoArePaired) {
  const char* dirText = std::getenv("LOBBY_MATCH_DIR");
  if (!std::getenv("LOBBY_MATCH_CERT") || !std::getenv("LOBBY_MATCH_PASSWORD") || !std::getenv("LOBBY_MATCH_SERVER") ||
      !dirText)
    GTEST_SKIP() << "needs a running kova-lobby (tests/net/lobby_match.sh)";
  std::string dir = dirText;
  pid_t children[3];
  for (int i = 0; i < 3; ++i) {
    children[i] = ::fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) ::_exit(runChild(i, dir));
  }
  for (int i = 0; i < 3; ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << kNames[i] << ": " << fileText(dir + "/failed." + kNames[i]);
  }
  // One match for amy and ben: one seed, each the other's opponent, one host.
  std::istringstream amy(fileText(dir + "/play.amy")), ben(fileText(dir + "/play.ben"));
  std::int32_t seedA = 0, seedB = 1, hostA = 0, hostB = 0;
  std::string oppoA, oppoB, addrA, addrB;
  amy >> seedA >> oppoA >> addrA >> hostA;
  ben >> seedB >> oppoB >> addrB >> hostB;
  EXPECT_EQ(seedA, seedB);
  EXPECT_EQ(oppoA, "ben");
  EXPECT_EQ(oppoB, "amy");
  EXPECT_FALSE(addrA.empty());
  EXPECT_EQ(addrA, addrB) << "both in one network namespace: the address the server saw for each";
  EXPECT_EQ(hostA + hostB, 1);
  EXPECT_FALSE(std::ifstream(dir + "/play.cat").good());
}

}  // namespace
