// The lobby server's buddy service (its handler driven with frames) and its
// file service's request parser.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lobby_fixture.h"
#include "online/lobby/tagfield.h"
#include "tools/lobby/buddyserver.h"
#include "tools/lobby/httpserver.h"

namespace {

// Takes one field out of a reply body so that a test can compare it as a string. The "-" passed as
// the fallback keeps an absent field apart from one sent empty.
std::string text(const std::string& body, const char* name) {
  char value[256] = "";
  TAGFIELD_getString(TAGFIELD_find(body.c_str(), name), value, sizeof value, "-");
  return value;
}

class BuddyServerTest : public ::testing::Test {
 protected:
  // Each account has one persona whose name differs from the account's in its capital letter
  // alone. Tests that send "bob" and expect "Bob" back can therefore see that the server answers
  // with the persona's spelling.
  void SetUp() override {
    dir_ = makeTempDir();
    accounts_ = std::make_unique<LobbyAccounts>(dir_ + "/accounts.txt");
    for (auto [name, persona] : {std::pair{"ann", "Ann"}, std::pair{"bob", "Bob"}, std::pair{"cy", "Cy"}}) {
      LobbyAccount a;
      a.name = name;
      a.personas = {persona};
      accounts_->add(a);
    }
    // The clock is a lambda that reads now_, so a test moves the server's time by changing that
    // field and no test has to wait.
    server_ = std::make_unique<BuddyServer>(dir_, accounts_.get(), [this] { return now_; });
    server_->setLog([this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override {
    // Sessions are dropped here whether or not they ever logged in, were dropped by the test
    // already, or belonged to a server since replaced. drop() has to accept all of these.
    for (BuddyServerSession* s : {&ann_, &bob_, &cy_}) server_->drop(*s);
  }
  std::vector<LobbyReply> send(BuddyServerSession& s, const char* command, const std::string& body) {
    std::vector<LobbyReply> out;
    // The length counts the terminating zero, which the server expects as part of the body. The
    // malformed frame in the roster test breaks this rule.
    server_->handle(s, LOBBY_code(command), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
    return out;
  }
  // Fetches a fresh ticket and spends it at once, then gives the code of the first reply, 0 for
  // success. No reply at all becomes 0xFFFFFFFF, so silence cannot pass for a log-in.
  std::uint32_t login(BuddyServerSession& s, const char* account, const char* persona) {
    std::string ticket = server_->issueTicket(account);
    auto out = send(s, "AUTH", std::string("NAME=") + account + "\nPERS=" + persona + "\nTICKET=" + ticket);
    return out.empty() ? 0xFFFFFFFF : out.front().code;
  }
  // Turns the frames' numeric commands into their four letters, so that a whole answer can be
  // compared in order and a failure prints readable names.
  std::vector<std::string> commands(const std::vector<LobbyReply>& frames) {
    std::vector<std::string> names;
    for (const LobbyReply& r : frames) {
      char c[5];
      LOBBY_codeText(r.command, c);
      names.push_back(c);
    }
    return names;
  }
  std::string dir_;
  // Milliseconds: the ticket test takes 300000 as five minutes.
  std::uint64_t now_ = 1000;
  // Declared before the server, which is handed a plain pointer to it. Members are destroyed in
  // reverse order, so the accounts outlive the server.
  std::unique_ptr<LobbyAccounts> accounts_;
  std::unique_ptr<BuddyServer> server_;
  std::vector<std::string> log_;
  BuddyServerSession ann_, bob_, cy_;
};

TEST_F(BuddyServerTest, TicketsAreForOneAccountOneUseAndFiveMinutes) {
  std::string ticket = server_->issueTicket("ann");
  EXPECT_EQ(ticket.size(), 32u);
  EXPECT_EQ(ticket.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct Case {
    const char* body;
    // Added to the clock after the ticket is issued, so it is the ticket's age at the log-in. The
    // clock is not set back between tries. The third try issues at 1000 and logs in at 301000, age
    // 300000, refused. The fifth issues at 301000 and logs in at 600999, age 299999, accepted.
    std::uint64_t advance;
    const char* code;
  } cases[] = {
      {"NAME=bob\nPERS=Bob", 0, "tick"},       // another account's ticket
      {"NAME=ann\nPERS=Ann", 0, "tick"},       // the same ticket again: used up by the try before
      {"NAME=ann\nPERS=Ann", 300000, "tick"},  // a fresh one, five minutes old
      {"NAME=ann\nPERS=Bob", 0, "pers"},       // a persona of another account
      {"NAME=ann\nPERS=Ann", 299999, nullptr},
      {"PERS=Ann", 0, "imst"},
  };
  for (int i = 0; i < 6; ++i) {
    BuddyServerSession s;
    std::string t = i == 1 ? ticket : server_->issueTicket("ann");
    // The first two tries share one ticket. The first spends it on the wrong account, so the
    // second fails although account and persona are right. Their order matters.
    if (i == 0) t = ticket;
    now_ += cases[i].advance;
    auto out = send(s, "AUTH", std::string(cases[i].body) + "\nTICKET=" + t);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().code, cases[i].code ? LOBBY_code(cases[i].code) : 0u) << i;
    // The session lasts for one turn of the loop, so the server must let go of it before it is
    // destroyed.
    server_->drop(s);
  }
  // Before a log-in every other request is refused.
  auto out = send(ann_, "RADD", "ID=1\nLIST=B\nUSER=Bob");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].code, LOBBY_code("auth"));
}

TEST_F(BuddyServerTest, BuddiesSeePresenceExchangeMessagesAndABlockShutsTheSenderOut) {
  ASSERT_EQ(login(ann_, "ann", "Ann"), 0u);
  ASSERT_EQ(login(bob_, "bob", "Bob"), 0u);
  // The ticket is good, yet the log-in fails because bob_ already holds the persona. cy_ stays
  // logged out, and that is why the message to Cy further down finds nobody.
  EXPECT_EQ(login(cy_, "bob", "Bob"), LOBBY_code("logn")) << "one session per persona";
  // Sent before Ann lists Bob, so that the answer to her RADD has a presence to report: the PGET
  // frame that follows must say CHAT.
  send(bob_, "PSET", "RSRC=KOVA\nSHOW=CHAT\nP=KOVA\nPROD=KOVA");
  auto out = send(ann_, "RADD", "ID=101\nLIST=B\nPRES=Y\nUSER=bob\nGROUP=");
  ASSERT_EQ(commands(out), (std::vector<std::string>{"RADD", "PGET"}));
  EXPECT_EQ(out[0].code, 0u);
  EXPECT_EQ(text(out[0].body, "ID"), "101");
  EXPECT_EQ(text(out[0].body, "FUSR"), "Bob");
  EXPECT_EQ(text(out[1].body, "USER"), "Bob");
  EXPECT_EQ(text(out[1].body, "SHOW"), "CHAT");
  // Bob's next presence reaches Ann, who lists him.
  send(bob_, "PSET", "RSRC=KOVA\nSHOW=AWAY");
  // A reply to the requester comes back from handle(); frames for other sessions wait in their
  // outbox until they are taken by session id.
  auto toAnn = server_->takeOutbox(ann_.id);
  ASSERT_EQ(commands(toAnn), (std::vector<std::string>{"PGET"}));
  EXPECT_EQ(text(toAnn[0].body, "SHOW"), "AWAY");

  out = send(ann_, "SEND", "TYPE=C\nUSER=Bob\nSUBJ=\nBODY=hello\nSECS=86400");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].code, 0u);
  auto toBob = server_->takeOutbox(bob_.id);
  ASSERT_EQ(commands(toBob), (std::vector<std::string>{"RECV"}));
  // Ann has sent no PSET, so the full form of the sender's name does not depend on one.
  EXPECT_EQ(text(toBob[0].body, "USER"), "Ann@kova/KOVA");
  EXPECT_EQ(text(toBob[0].body, "BODY"), "hello");
  EXPECT_EQ(send(ann_, "SEND", "TYPE=C\nUSER=Cy\nBODY=hi")[0].code, LOBBY_code("offl")) << "Cy is offline";

  // Bob blocks Ann: her messages look as though he were offline, his presence no longer reaches her.
  EXPECT_TRUE(send(bob_, "PADD", "USER=Ann").empty());
  EXPECT_EQ(send(ann_, "SEND", "TYPE=C\nUSER=Bob\nBODY=hello")[0].code, LOBBY_code("offl"));
  EXPECT_TRUE(server_->takeOutbox(bob_.id).empty());
  send(bob_, "PSET", "SHOW=CHAT");
  EXPECT_TRUE(server_->takeOutbox(ann_.id).empty());

  // Leaving tells the watchers: Ann unblocked by a fresh roster state sees Bob go.
  send(bob_, "PDEL", "USER=Ann");
  // The block has to be lifted first, or Bob's going would not be reported to Ann. Exactly one
  // frame is expected, so lifting it queues nothing by itself.
  server_->drop(bob_);
  toAnn = server_->takeOutbox(ann_.id);
  ASSERT_EQ(commands(toAnn), (std::vector<std::string>{"PGET"}));
  EXPECT_EQ(text(toAnn[0].body, "SHOW"), "DISC");
}

TEST_F(BuddyServerTest, RostersOutliveTheSessionAndBadRosterRequestsAreRefused) {
  ASSERT_EQ(login(ann_, "ann", "Ann"), 0u);
  struct Case {
    const char* body;
    const char* code;
  } cases[] = {
      {"ID=1\nLIST=B\nUSER=Bob\nGROUP=mates", nullptr},
      {"ID=2\nLIST=I\nUSER=cy@kova/KOVA", nullptr},
      {"ID=3\nLIST=X\nUSER=Bob", "list"},
      {"ID=4\nLIST=B\nUSER=nobody", "user"},
      {"ID=5\nLIST=B\nUSER=Ann", "user"},
      {"ID=6\nLIST=B\nUSER=../../etc", "user"},
      {"ID=7\nLIST=B", "user"},
  };
  // One session sends all seven requests. The two accepted ones fill two different lists, and the
  // full name cy@kova/KOVA is reduced to its persona. The refused ones must leave no trace, which
  // the second log-in checks.
  for (const Case& c : cases) {
    auto out = send(ann_, "RADD", c.body);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].code, c.code ? LOBBY_code(c.code) : 0u) << c.body;
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/buddies/ann.txt").c_str(), &st), 0);
  // Dropped while the server that knows this session still exists; the next statement replaces
  // that server.
  server_->drop(ann_);
  // A fresh server reads the file: the next log-in hears the roster.
  server_ = std::make_unique<BuddyServer>(dir_, accounts_.get(), [this] { return now_; });
  server_->setLog([](const std::string&) {});
  BuddyServerSession again;
  std::string ticket = server_->issueTicket("ann");
  auto out = send(again, "AUTH", "NAME=ann\nPERS=Ann\nTICKET=" + ticket);
  // After the AUTH reply each list comes as an RGET that gives its SIZE, followed by that many
  // ROST frames. Bob's list is first, then Cy's. Five frames in all means none of the five refused
  // names was stored.
  EXPECT_EQ(commands(out), (std::vector<std::string>{"AUTH", "RGET", "ROST", "RGET", "ROST"}));
  EXPECT_EQ(text(out[2].body, "USER"), "Bob");
  EXPECT_EQ(text(out[2].body, "GROUP"), "mates");
  EXPECT_EQ(text(out[3].body, "SIZE"), "1");
  EXPECT_EQ(text(out[4].body, "USER"), "Cy");
  out = send(again, "RDEL", "ID=9\nLIST=B\nUSER=Bob");
  EXPECT_EQ(out[0].code, 0u);
  EXPECT_EQ(text(out[0].body, "ID"), "9");
  EXPECT_EQ(send(again, "WHAT", "")[0].code, LOBBY_code("cmnd"));
  std::vector<LobbyReply> malformed;
  // Calls handle() directly because send() would count the terminating zero. Of "A=1" only two
  // bytes are announced, so the body ends on '=' and is refused as malformed.
  server_->handle(again, LOBBY_code("SEND"), 0, "A=1", 2, &malformed);
  ASSERT_EQ(malformed.size(), 1u);
  EXPECT_EQ(malformed[0].code, LOBBY_code("form"));
  server_->drop(again);
}

TEST(HttpServe, RequestsAreAnsweredOnlyFromInsideTheFolder) {
  std::string dir = makeTempDir();
  ::mkdir((dir + "/http").c_str(), 0700);
  ::mkdir((dir + "/http/news").c_str(), 0700);
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // asked for. Its seven letters are the length expected below.
  std::ofstream(dir + "/http/news/eng1.txt") << "Welcome";
  std::ofstream(dir + "/accounts.txt") << "secret";
  // The link lies inside the folder and its request holds no "..", so the 403 for /out.txt depends
  // on where the link leads and not on the path's text.
  ASSERT_EQ(::symlink((dir + "/accounts.txt").c_str(), (dir + "/http/out.txt").c_str()), 0);
  const std::string root = dir + "/http";
  struct Case {
    const char* request;
    int status;
    // Stays false for the HTTP/1.1 request too: in these cases the connection is kept for an
    // explicit Keep-Alive header alone, not for the version.
    bool keepAlive;
  } cases[] = {
      {"GET /news/eng1.txt HTTP/1.0\r\nAccept: */*\r\n\r\n", 200, false},
      {"GET /news/eng1.txt?x=1 HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 200, true},
      {"HEAD /news/eng1.txt HTTP/1.1\r\n\r\n", 200, false},
      {"GET /../accounts.txt HTTP/1.0\r\n\r\n", 403, false},
      {"GET /news/../../accounts.txt HTTP/1.0\r\n\r\n", 403, false},
      {"GET /out.txt HTTP/1.0\r\n\r\n", 403, false},
      {"GET /%2e%2e/accounts.txt HTTP/1.0\r\n\r\n", 403, false},
      {"GET news/eng1.txt HTTP/1.0\r\n\r\n", 403, false},
      {"GET //etc/passwd HTTP/1.0\r\n\r\n", 403, false},
      {"GET /news HTTP/1.0\r\n\r\n", 404, false},
      {"GET /missing HTTP/1.0\r\n\r\n", 404, false},
      {"POST /news/eng1.txt HTTP/1.0\r\n\r\n", 405, false},
      {"GET /news/eng1.txt\r\n\r\n", 400, false},
      {"GET /a b HTTP/1.0\r\n\r\n", 400, false},
      {"GET /a HTTP/9.9\r\n\r\n", 400, false},
  };
  for (const Case& c : cases) {
    HttpAnswer a = HTTPSERVE_answer(root, c.request, static_cast<int>(std::strlen(c.request)));
    EXPECT_EQ(a.status, c.status) << c.request;
    EXPECT_EQ(a.keepAlive, c.keepAlive) << c.request;
    // A search limited to position 0 tests the beginning of the header. The answer says HTTP/1.0
    // even to the HTTP/1.1 request.
    EXPECT_EQ(a.header.rfind("HTTP/1.0 " + std::to_string(c.status), 0), 0u);
    if (c.status == 200) {
      EXPECT_EQ(a.length, 7u);
      EXPECT_NE(a.header.find("Content-Length: 7\r\n"), std::string::npos);
      // HEAD gets the same length and header as GET but no file to send, so the file is empty
      // exactly when the request is a HEAD.
      EXPECT_EQ(a.file.empty(), std::strncmp(c.request, "HEAD", 4) == 0);
    } else {
      EXPECT_TRUE(a.file.empty());
    }
  }
  // Three kinds of result: -1 for 5,020 bytes without a blank line, 0 when more has to be read,
  // otherwise the header's size. In the last call 14 characters and two line ends make 18, and the
  // three letters after them belong to the next request.
  std::string longHeader = "GET /a HTTP/1.0\r\nX: " + std::string(5000, 'a');
  EXPECT_EQ(HTTPSERVE_headerEnd(longHeader.data(), static_cast<int>(longHeader.size())), -1);
  EXPECT_EQ(HTTPSERVE_headerEnd("GET / HTTP/1.0\r\n", 16), 0);
  EXPECT_EQ(HTTPSERVE_headerEnd("GET / HTTP/1.0\r\n\r\nGET", 21), 18);
}

}  // namespace
