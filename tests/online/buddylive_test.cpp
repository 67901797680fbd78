// Against a running kova-lobby (tests/net/buddy_http.sh): two logged-in
// personas add each other as buddies, see each other's presence, exchange
// messages and one blocks the other; downloads from the file service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "online/lobby/buddylist.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/httpclient.h"
#include "platform/config.h"

namespace {

// Runs two personas through a real lobby and buddy service on one thread: a with the buddy-list
// client, b with a raw session that is handed its login ticket. Nothing advances unless pump() is
// called, so each step starts a request and then waits in until() for its result to change.
// Results come back through callbacks into Live and g_aSend, where 1 stands for "no answer yet".
// The steps build on each other: login, adding, presence, messages, the block, then file
// downloads.
struct Live {
  std::vector<std::string> aHeard, bHeard;
  // Results of b's adds and sends share this list, so it is cleared before a step that waits for a
  // fresh answer.
  std::vector<std::int32_t> bAnswers;
  std::int32_t bAuth = 1;
};

// Serves b as state hook, message hook and request callback at once, telling them apart by the
// event. For "chat" data is a tagged text, from which the body is kept.
void bHook(BuddySession*, std::uint32_t event, std::int32_t value, const void* data, void* user) {
  auto* live = static_cast<Live*>(user);
  if (event == LOBBY_code("auth")) live->bAuth = value;
  if (event == LOBBY_code("addu") || event == LOBBY_code("send")) live->bAnswers.push_back(value);
  if (event == LOBBY_code("chat")) {
    char body[128];
    TAGFIELD_getString(TAGFIELD_find(static_cast<const char*>(data), "BODY"), body, sizeof body, "");
    live->bHeard.push_back(body);
  }
}

// A global, because the requests that use this callback pass no user pointer. It has to be set
// back to 1 before a send whose answer is awaited.
std::int32_t g_aSend = 1;
void aSendAnswer(BuddySession*, std::uint32_t, std::int32_t value, const void*, void*) { g_aSend = value; }

// A file that cannot be opened gives an empty string, which is why the caller also checks that the
// text is not empty. Binary mode keeps the bytes as they are for the comparison.
std::string fileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BuddyLobbyProcess, BuddiesPresenceMessagesBlocksAndDownloads) {
  const char* cert = std::getenv("BUDDY_TEST_CERT");
  const char* password = std::getenv("BUDDY_TEST_PASSWORD");
  const char* files = std::getenv("BUDDY_TEST_FILES");
  if (!cert || !password || !files) GTEST_SKIP() << "needs a running kova-lobby (tests/net/buddy_http.sh)";
  ensureNetHeap();
  NETLIB_start();
  ASSERT_TRUE(CONFIG_create());
  CONFIG_setString("PRODUCT_REG", "kova2004");
  CONFIG_setString("NET_VERSION", "1");
  CONFIG_setString("COMM_LOBBY_CERT", cert);
  Live live;
  CommLobby* a = CommLobby_get();
  CommLobby b;
  BuddySession* bs = BUDDYAPI_create("KOVA-PC-QLNX", "1.0");
  // Everything runs on this thread: both lobbies, both buddy sessions.
  auto pump = [&] {
    a->Service();
    b.Service();
    // There is no buddy client while b logs in, so its session has to be checked before use.
    if (BUDDY_session()) BUDDYAPI_dispatch(BUDDY_session());
    BUDDYAPI_dispatch(bs);
  };
  // Polls until done() holds, for at most 60 s (a loaded machine is slow).
  auto until = [&](const std::function<bool()>& done, int seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the first pump and again after each one. If it already holds,
    // nothing is pumped at all; when time runs out the result is false.
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < end) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ok = done();
    }
    return ok;
  };
  // Takes a lobby through connect, login and persona selection. A failed ASSERT in here returns
  // from the lambda and not from the test, so the steps after the call would still run.
  auto enter = [&](CommLobby* l, const char* name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_TRUE(l->Connect(6000));
      std::int32_t s = 1;
      // The status is stored inside the condition, so after the wait s holds the value that ended
      // it: 4 for connected, 3 for timed out.
      until([&] { return (s = l->status()) != 1; });
      if (s == 4) break;
      ASSERT_EQ(s, 3) << "only a connect that timed out is tried again";
    }
    ASSERT_TRUE(l->Login(name, password, 6000));
    std::int32_t r = 1;
    until([&] { return (r = l->LoginState()) != 1; });
    // Success has its own number at each stage: 10 for the login, 2 for the persona below, with 1
    // meaning still busy in both.
    ASSERT_EQ(r, 10);
    ASSERT_TRUE(l->SelectPersona(name, 6000));
    until([&] { return (r = l->SelectPersonaState()) != 1; });
    ASSERT_EQ(r, 2);
  };
  // The second persona logs in while no buddy client exists: its ticket stays for the raw session.
  enter(&b, "other");
  // The client has to exist before a logs in: it then takes a's ticket and connects without a
  // BUDDY_login call here.
  System::CommBuddyList::Create();
  enter(a, "tester");
  ASSERT_TRUE(until([] { return BUDDY_connectionState() == 2; })) << "state " << BUDDY_connectionState();

  char server[64], ticket[40];
  ASSERT_TRUE(b.TakeBuddyTicket(server, sizeof server, ticket, sizeof ticket));
  EXPECT_FALSE(b.TakeBuddyTicket(server, sizeof server, ticket, sizeof ticket)) << "taken once";
  EXPECT_FALSE(a->TakeBuddyTicket(server, sizeof server, ticket, sizeof ticket)) << "the client used it";
  // The server text is "host:port". The part before the colon is the host, used again for the
  // downloads, and the part after it is the port.
  std::string host(server, std::strchr(server, ':'));
  char auth[256] = "";
  TAGFIELD_setString(auth, sizeof auth, "NAME", "other");
  TAGFIELD_setString(auth, sizeof auth, "PERS", "other");
  TAGFIELD_setString(auth, sizeof auth, "TICKET", ticket);
  TAGFIELD_setString(auth, sizeof auth, "PROD", "KOVA");
  LobbyTrust trust;
  trust.certFile = cert;
  BUDDYAPI_setTrust(bs, trust);
  // Both hooks are set before connecting, so the answer to the login cannot be missed.
  BUDDYAPI_setStateHook(bs, bHook, &live);
  BUDDYAPI_setMessageHook(bs, bHook, &live);
  // A return of 0 means the connect has begun; whether the login is accepted arrives later through
  // the "auth" event.
  ASSERT_EQ(BUDDYAPI_connect(bs, host.c_str(), std::atoi(std::strchr(server, ':') + 1), auth, 30000), 0);
  ASSERT_TRUE(until([&] { return live.bAuth != 1; }));
  ASSERT_EQ(live.bAuth, 0);
  BUDDYAPI_setPresence(bs, "KOVA", 1, 0);

  // Each adds the other.
  ASSERT_EQ(BUDDY_addOrBlock("other", 1), 1);
  ASSERT_TRUE(until([] { return BUDDY_addState() != 1; }));
  EXPECT_EQ(BUDDY_addState(), 2);
  BuddyRecord tester{};
  std::strcpy(tester.name, "tester");
  tester.flags = BUDDY_FLAG_LIST;
  ASSERT_EQ(BUDDYAPI_addRoster(bs, &tester, bHook, &live, 30), 0);
  ASSERT_TRUE(until([&] { return !live.bAnswers.empty(); }));
  EXPECT_EQ(live.bAnswers.back(), 0);

  // Presence both ways.
  EXPECT_TRUE(until([] { return BUDDY_select("other") && BUDDY_show() == 1 && BUDDY_presence() == 1; }));
  EXPECT_TRUE(until([&] {
    const BuddyRecord* r = BUDDYAPI_find(bs, "tester");
    return r && r->show == 1;
  }));
  BUDDYAPI_setPresence(bs, "KOVA", 2, 0);
  EXPECT_TRUE(until([] { return BUDDY_select("other") && BUDDY_show() == 2; })) << "away";

  // Messages both ways.
  BUDDY_setMessageCallback(
      [](void* user, const char* from, const char*, const char* body) {
        static_cast<Live*>(user)->aHeard.push_back(std::string(from) + ":" + body);
      },
      &live);
  // The call returns false even when the message goes out, so b's list of heard messages is what
  // proves delivery.
  EXPECT_FALSE(BUDDY_sendMessage("other", "", "hello from tester"));
  EXPECT_TRUE(until([&] { return !live.bHeard.empty(); }));
  EXPECT_EQ(live.bHeard, (std::vector<std::string>{"hello from tester"}));
  // Drops the answer to the earlier add, which would otherwise satisfy the wait for this send at
  // once.
  live.bAnswers.clear();
  ASSERT_EQ(BUDDYAPI_sendMessage(bs, "TYPE=C\nUSER=tester\nSUBJ=\nBODY=hi back\nSECS=86400", bHook, &live, 30), 0);
  EXPECT_TRUE(until([&] { return !live.aHeard.empty(); }));
  EXPECT_EQ(live.aHeard, (std::vector<std::string>{"other:hi back"}));
  EXPECT_TRUE(until([&] { return !live.bAnswers.empty(); }));

  // Other blocks tester: tester's message is refused as though other were offline.
  BuddyRecord block{};
  std::strcpy(block.name, "tester");
  block.flags = BUDDY_FLAG_BLOCK;
  ASSERT_EQ(BUDDYAPI_addRoster(bs, &block, nullptr, nullptr, 0), 0);
  // The block travels on the other connection: a message sent before it arrived may still pass.
  g_aSend = 0;
  // The block is not confirmed, so the test probes for it with up to 20 messages. It waits for
  // each answer before sending the next, so the value read belongs to the message just sent, and
  // stops at the first -2.
  for (int i = 0; i < 20 && g_aSend != -2; ++i) {
    g_aSend = 1;
    ASSERT_EQ(BUDDYAPI_sendMessage(BUDDY_session(), "TYPE=C\nUSER=other\nBODY=blocked?", aSendAnswer, nullptr, 30), 0);
    ASSERT_TRUE(until([] { return g_aSend != 1; }));
  }
  EXPECT_EQ(g_aSend, -2) << "a blocked sender hears the receiver is offline";
  // Probes that passed before the block took effect are removed, leaving a steady count to compare
  // with.
  live.bHeard.erase(std::remove(live.bHeard.begin(), live.bHeard.end(), "blocked?"), live.bHeard.end());
  std::size_t heardBefore = live.bHeard.size();
  BUDDYAPI_sendMessage(BUDDY_session(), "TYPE=C\nUSER=other\nBODY=after", aSendAnswer, nullptr, 30);
  // The condition never holds, so this keeps both sides running for a full second. Without the
  // wait, a message still on its way would look like a blocked one.
  until([] { return false; }, 1);
  EXPECT_EQ(live.bHeard.size(), heardBefore) << "nothing gets through the block";

  // Downloads from the file service.
  const std::string base = "http://" + host + ":10480";
  // state is the state in which polling should end. A finished download stays in HTTPDL_RECEIVING
  // with progress 100, so the loop below has to check both.
  struct Case {
    const char* path;
    int capacity;
    int state;
  } cases[] = {{"/big.bin", 100000, HTTPDL_FAILED},
               {"/news/eng1.txt", 4096, HTTPDL_RECEIVING},
               {"/rosters/roster1.dat", 400000, HTTPDL_RECEIVING},
               {"/../accounts.txt", 4096, HTTPDL_FAILED}};
  for (const Case& c : cases) {
    std::vector<char> buffer(static_cast<std::size_t>(c.capacity), 0);
    HttpDownload* d = HTTPDL_create((base + c.path).c_str(), c.capacity, buffer.data(), 0);
    ASSERT_NE(d, nullptr);
    std::int32_t progress = 0;
    int state = HTTPDL_WAITING;
    until([&] {
      state = HTTPDL_poll(d, buffer.data(), &progress);
      return state == HTTPDL_FAILED || (state == HTTPDL_RECEIVING && progress == 100);
    });
    EXPECT_EQ(state, c.state) << c.path;
    if (c.state == HTTPDL_RECEIVING) {
      EXPECT_EQ(progress, 100) << c.path;
      std::string want = fileText(std::string(files) + c.path);
      EXPECT_FALSE(want.empty()) << c.path;
      // The length comes from the download and not from a terminator, so zero bytes in a file are
      // compared too.
      EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(HTTPDL_size(d))), want) << c.path;
    }
    // A failed state alone does not say why; the status code shows that the server itself turned
    // this path down.
    if (std::strcmp(c.path, "/../accounts.txt") == 0) {
      EXPECT_EQ(HTTPCLIENT_info(HTTPDL_client(d), 0x636F6465), 403) << "refused by the server";  // "code"
    }
    HTTPDL_destroy(d);
  }

  BUDDYAPI_destroy(bs);
  // Comes before BUDDY_destroy so that the client is still there to show it went offline along
  // with the lobby.
  a->Disconnect(0);
  EXPECT_EQ(BUDDY_connectionState(), 0) << "leaving the lobby leaves the buddy service";
  BUDDY_destroy();
  b.Disconnect(0);
  CONFIG_destroy();
  NETLIB_stop();
}

}  // namespace
