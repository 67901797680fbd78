// The lobby frame reader, the connection inside TLS and the session's
// dispatcher against a test peer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "lobby_fixture.h"
#include "online/lobby/icmpprobe.h"
#include "online/lobby/tagfield.h"

namespace {

// Each word goes out high byte first, the order of a frame's head on the wire. The length counts
// the 12 head bytes as well, so 12 means an empty body, and 32769 is written as 00 00 80 01.
std::vector<std::uint8_t> header(std::uint32_t command, std::uint32_t code, std::uint32_t length) {
  std::vector<std::uint8_t> h;
  for (std::uint32_t v : {command, code, length})
    for (int s = 24; s >= 0; s -= 8) h.push_back(static_cast<std::uint8_t>(v >> s));
  return h;
}

// Stands in for the connection as a source of bytes. Reading goes on from at, so a test may append
// to data between two pulls.
struct Bytes {
  std::vector<std::uint8_t> data;
  std::size_t at = 0;
  static int read(void* user, void* dst, int count) {
    auto* b = static_cast<Bytes*>(user);
    int n = std::min<int>(count, static_cast<int>(b->data.size() - b->at));
    // Zero says that nothing is there just now, not that the stream has ended; the reader may be
    // pulled again once data has grown.
    if (n == 0) return 0;
    std::memcpy(dst, b->data.data() + b->at, static_cast<std::size_t>(n));
    b->at += static_cast<std::size_t>(n);
    return n;
  }
};

TEST(LobbyFrameReader, LengthsOutsideTheFrameRangeAreRefusedAndEventCommandsDropped) {
  // Both limits are tried from either side: 11 is one byte short of a bare head, 32769 one past
  // the largest frame. 0xFFFFFFFF would become -1 in a signed comparison and slip under an upper
  // limit.
  struct Case {
    std::uint32_t length;
    int result;
  } cases[] = {{11, -1}, {32769, -1}, {0xFFFFFFFF, -1}, {12, 1}, {32768, 1}};
  for (const Case& c : cases) {
    Bytes b;
    b.data = header(LOBBY_code("news"), 0, c.length);
    // The resize counts the head already in data, so 12 adds nothing and 32768 adds 32756 letters.
    // Refused lengths get no body, because the head alone has to settle them.
    if (c.length >= 12 && c.length <= 32768) b.data.resize(c.length, 'a');
    LobbyFrameReader r;
    EXPECT_EQ(r.pull(Bytes::read, &b), c.result) << c.length;
    if (c.result == 1) {
      EXPECT_EQ(r.bodyLength(), static_cast<int>(c.length) - 12);
      EXPECT_EQ(r.body()[r.bodyLength()], 0) << "a body is always terminated";
    }
  }
  // A frame claiming to be one of the connection's events is dropped; the next one comes through.
  Bytes b;
  b.data = header(LOBBYFRAME_EVENT, LOBBYFRAME_LOST, 12);
  LOBBYFRAME_append(&b.data, LOBBY_code("user"), 0, "N=a", -1);
  LobbyFrameReader r;
  // Both frames are already waiting in b, so this single call has to pass over the event frame and
  // go on to the one behind it.
  ASSERT_EQ(r.pull(Bytes::read, &b), 1);
  EXPECT_EQ(r.command(), LOBBY_code("user"));
  EXPECT_STREQ(r.body(), "N=a");
}

TEST(LobbyFrameReader, FramesArriveWholeFromBytesGivenOneAtATime) {
  std::vector<std::uint8_t> stream;
  LOBBYFRAME_append(&stream, LOBBY_code("auth"), LOBBY_code("pass"), "", -1);
  LOBBYFRAME_append(&stream, LOBBY_code("news"), LOBBY_code("new1"), "hello\nworld", -1);
  Bytes b;
  LobbyFrameReader r;
  std::vector<std::string> bodies;
  // With one pull per byte, each head and body is cut at every possible place. Results other than
  // 1 are not checked here; a frame refused by mistake shows up as a body missing from the final
  // comparison.
  for (std::uint8_t byte : stream) {
    b.data.push_back(byte);
    if (r.pull(Bytes::read, &b) == 1) {
      // The text is copied into a string before release() gives the frame up and the reader moves
      // on to the next.
      bodies.push_back(r.body());
      r.release();
    }
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"", "hello\nworld"}));
}

// A session toward a test peer, keyed and idle.
class LobbySession : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    dir_ = makeTempDir();
    peer_ = std::make_unique<LobbyPeer>(dir_);
    api_ = LobbyApiCreate("PROD=test", nullptr, nullptr);
    ASSERT_NE(api_, nullptr);
    // Trust has to be set before a test connects. Naming the peer's own certificate file lets the
    // ordinary tests through; the certificate tests put their own trust in its place.
    LobbyTrust trust;
    trust.certFile = peer_->certFile;
    LOBBYAPI_setTrust(api_, trust);
    // All five hooks share one recorder. It does not note which hook fired, so tests tell the
    // events apart by their kind.
    for (int i = 0; i < 5; ++i) LOBBYAPI_setHook(api_, i, record, this);
  }
  void TearDown() override {
    // The session goes first, while the peer it may still be connected to exists.
    LOBBYAPI_destroy(api_);
    peer_.reset();
    // The clock is set for the connection code as a whole, not for one session, so a test's clock
    // would otherwise carry over into the next test.
    LOBBYCONN_setClock(nullptr);
    NetLibTest::TearDown();
  }
  static void record(LobbyApi*, const LobbyEvent* e, void* user) {
    // The event is copied so that it can be examined after the hook has returned. A null text is
    // stored as "", so tests cannot tell the two apart.
    static_cast<LobbySession*>(user)->events.push_back({e->kind, e->code, e->second, e->text ? e->text : ""});
  }
  // The dispatcher is passed as the step of the wait, so the client moves on only while a test
  // waits here or dispatches by itself.
  bool run(std::function<bool()> done, int ms = 5000) {
    return runUntil(*peer_, [&] { LOBBYAPI_dispatch(api_); }, done, ms);
  }
  void connectAndKey() {
    ASSERT_EQ(LOBBYAPI_connect(api_, 0x7F000001, peer_->port(), nullptr, nullptr), 0);
    ASSERT_TRUE(run([&] { return LOBBYAPI_query(api_, LOBBY_code("stat")) == LOBBY_code("idle"); }));
    // Taking the flag and clearing the events gives every test the same start: what it sees
    // afterwards was caused by its own steps. The bad-length test relies on this when it expects
    // ENDED alone.
    EXPECT_EQ(LOBBYAPI_takeFlag(api_), LOBBYAPI_FLAG_KEYED);
    events.clear();
  }
  int count(std::int32_t kind, std::uint32_t code, std::uint32_t second) const {
    int n = 0;
    // Each comparison adds 0 or 1. The text is not compared, so events that differ only there
    // count together.
    for (const auto& e : events) n += e.kind == kind && e.code == code && e.second == second;
    return n;
  }
  // The field order matters: record() fills this by position.
  struct Seen {
    std::int32_t kind;
    std::uint32_t code, second;
    std::string text;
  };
  std::vector<Seen> events;
  std::string dir_;
  std::unique_ptr<LobbyPeer> peer_;
  LobbyApi* api_ = nullptr;
};

TEST_F(LobbySession, RedirectKeyExchangeAndTheSessionKeyTravelInsideTls) {
  connectAndKey();
  // The redirect, then the server's own connection (DIRECT keeps it the same host): @dir, addr, skey.
  EXPECT_EQ(peer_->accepts(), 2);
  // This one is an ASSERT because the lines below index frames 0 to 2.
  ASSERT_GE(peer_->frames.size(), 3u);
  EXPECT_EQ(peer_->frames[0].command, LOBBY_code("@dir"));
  // The found field points into the whole body and is not cut off at its end, so only the first
  // four characters are compared.
  EXPECT_EQ(std::string(TAGFIELD_find(peer_->frames[0].body.c_str(), "PROD")).substr(0, 4), "test");
  EXPECT_EQ(peer_->frames[1].command, LOBBY_code("addr"));
  EXPECT_EQ(peer_->frames[2].command, LOBBY_code("skey"));
  // Looking at index 0 and index 15 would show a key that was shifted or cut short.
  EXPECT_EQ(LOBBYAPI_sessionKey(api_)[0], 0x01);
  EXPECT_EQ(LOBBYAPI_sessionKey(api_)[15], 0x10);
  // A log-in's password leaves scrambled: '~' and 30 characters.
  ASSERT_GE(LOBBYAPI_send(api_, LOBBY_code("auth"), "NAME=ann\nPASS=secret", nullptr, nullptr), 0);
  ASSERT_TRUE(run([&] { return peer_->count(LOBBY_code("auth")) == 1; }));
  char pass[64] = "";
  // The buffer is far larger than the 31 characters expected, so a value that is too long shows as
  // a wrong length instead of being cut to fit.
  TAGFIELD_getString(TAGFIELD_find(peer_->frames.back().body.c_str(), "PASS"), pass, sizeof pass, "");
  EXPECT_EQ(std::strlen(pass), 31u);
  EXPECT_EQ(pass[0], '~');
  EXPECT_EQ(std::string(pass).find("secret"), std::string::npos);
  EXPECT_NE(TAGFIELD_find(peer_->frames.back().body.c_str(), "PROD"), nullptr) << "the base text is merged in";
}

TEST_F(LobbySession, BadFrameLengthsEndTheSessionWithExactlyOneLostEvent) {
  for (std::uint32_t length : {11u, 32769u}) {
    SCOPED_TRACE(length);
    connectAndKey();
    // Only a head is sent, with no body behind it: the length must be refused without waiting for
    // more bytes.
    peer_->sendRaw(header(LOBBY_code("+msg"), 0, length));
    ASSERT_TRUE(run([&] { return LOBBYAPI_query(api_, LOBBY_code("stat")) == LOBBY_code("term"); }));
    // Further dispatching after the end gives a repeated event the chance to appear, so that the
    // count of 1 below means exactly one.
    for (int i = 0; i < 50; ++i) LOBBYAPI_dispatch(api_);
    EXPECT_EQ(count(3, LOBBY_code("disc"), LOBBYFRAME_LOST), 1);
    EXPECT_EQ(count(0, LOBBY_code("+msg"), 0), 0);
    EXPECT_EQ(LOBBYAPI_takeFlag(api_), LOBBYAPI_FLAG_ENDED);
    // The same session is used for the second length, so it is reset and the peer lets go of the
    // old connection before connectAndKey() runs again.
    LOBBYAPI_reset(api_);
    peer_->dropClient();
  }
}

TEST_F(LobbySession, KeepAliveIsEchoedAndFramesReachHookAndRequestInOrder) {
  connectAndKey();
  std::vector<std::string> order;
  auto note = [](LobbyApi*, const LobbyEvent* e, void* user) {
    // Four characters of the code and the closing NUL.
    char c[5];
    LOBBY_codeText(e->code, c);
    static_cast<std::vector<std::string>*>(user)->push_back(c);
  };
  ASSERT_GE(LOBBYAPI_send(api_, LOBBY_code("move"), "NAME=a", note, &order), 0);
  ASSERT_GE(LOBBYAPI_send(api_, LOBBY_code("room"), "NAME=b", note, &order), 0);
  // Both requests must be waiting before the replies start, or the stray room reply would not find
  // move at the head of the queue.
  ASSERT_TRUE(run([&] { return peer_->count(LOBBY_code("room")) == 1; }));
  // A stray room reply while move heads the queue reaches hook 0 only.
  peer_->sendFrame(LOBBY_code("room"), 0, "");
  peer_->sendFrame(LOBBY_code("~png"), LOBBY_code("abcd"), "X=1");
  peer_->sendFrame(LOBBY_code("news"), 0, "");  // a 12-byte frame plus its lone NUL
  peer_->sendRaw(header(LOBBY_code("user"), 0, 12));  // exactly 12 bytes
  peer_->sendFrame(LOBBY_code("move"), 0, "");
  peer_->sendFrame(LOBBY_code("room"), 0, "");
  ASSERT_TRUE(run([&] { return order.size() == 2; }));
  // Had the stray reply been matched by its code anywhere in the queue, the order would be room,
  // move. As it is, move answers the head and the last room reply the request behind it.
  EXPECT_EQ(order, (std::vector<std::string>{"move", "room"}));
  // Hook 0 sees the stray reply and the real one, whether or not a request was waiting for them.
  EXPECT_EQ(count(0, LOBBY_code("room"), 0), 2);
  EXPECT_EQ(count(0, LOBBY_code("~png"), LOBBY_code("abcd")), 0) << "the keep-alive reaches no hook";
  // Without this check the loop below would pass when no such event had arrived at all.
  ASSERT_EQ(count(0, LOBBY_code("user"), 0), 1);
  for (const auto& e : events)
    if (e.code == LOBBY_code("user")) {
      EXPECT_EQ(e.text, "");
    }
  ASSERT_TRUE(run([&] { return peer_->count(LOBBY_code("~png")) == 1; }));
  for (const PeerFrame& f : peer_->frames)
    if (f.command == LOBBY_code("~png")) {
      EXPECT_EQ(f.code, LOBBY_code("abcd"));
      EXPECT_EQ(f.body, "X=1") << "no TIME while no server ping is known";
    }
}

TEST_F(LobbySession, KeepAliveEchoCarriesTheServerPingOnceOneIsKnown) {
  IcmpProbe* probe = ICMPPROBE_create();
  if (!probe) GTEST_SKIP() << "no ICMP socket can be opened here";
  // The probe has to be set before the key exchange, because that is where the ping starts.
  LOBBYAPI_setProbe(api_, probe);
  connectAndKey();
  // The key exchange starts a ping to the server; its answer is the server ping.
  ASSERT_TRUE(run([&] { return LOBBYAPI_serverPing(api_) > 0; }));
  peer_->sendFrame(LOBBY_code("~png"), 0, "X=1");
  ASSERT_TRUE(run([&] { return peer_->count(LOBBY_code("~png")) == 1; }));
  const PeerFrame& echo = peer_->frames.back();
  EXPECT_EQ(TAGFIELD_getInt(TAGFIELD_find(echo.body.c_str(), "X"), 0), 1);
  // The default of -1 cannot equal a ping that is above 0, so a missing TIME fails here.
  EXPECT_EQ(TAGFIELD_getInt(TAGFIELD_find(echo.body.c_str(), "TIME"), -1), LOBBYAPI_serverPing(api_));
}

TEST_F(LobbySession, DirectKeepsTheRedirectorAndADownTextStopsInRedirect) {
  // The peer now leaves @dir unanswered, so the test can send its own replies.
  peer_->autoHandshake = false;
  ASSERT_EQ(LOBBYAPI_connect(api_, 0x7F000001, peer_->port(), nullptr, nullptr), 0);
  ASSERT_TRUE(run([&] { return peer_->count(LOBBY_code("@dir")) == 1; }));
  peer_->sendFrame(LOBBY_code("@dir"), 0, "DOWN=\"back at nine\"\nSESS=4");
  ASSERT_TRUE(run([&] { return LOBBYAPI_getText(api_, LOBBY_code("down")) != nullptr; }));
  EXPECT_STREQ(static_cast<const char*>(LOBBYAPI_getText(api_, LOBBY_code("down"))), "back at nine");
  EXPECT_EQ(LOBBYAPI_query(api_, LOBBY_code("stat")), LOBBY_code("rdir"));
  EXPECT_EQ(LOBBYAPI_takeFlag(api_), LOBBYAPI_FLAG_DOWN);

  LOBBYAPI_reset(api_);
  peer_->dropClient();
  // Old frames would satisfy the wait for @dir below at once. The count of accepted connections
  // keeps running instead, so it is compared by its difference.
  peer_->frames.clear();
  int accepted = peer_->accepts();
  ASSERT_EQ(LOBBYAPI_connect(api_, 0x7F000001, peer_->port(), nullptr, nullptr), 0);
  ASSERT_TRUE(run([&] { return peer_->count(LOBBY_code("@dir")) == 1; }));
  // DIRECT wins over an address given beside it.
  peer_->sendFrame(LOBBY_code("@dir"), 0, "DIRECT=1\nADDR=10.9.9.9\nPORT=1");
  // Had the address been followed, the second connection would never have reached this peer and no
  // skey would arrive.
  ASSERT_TRUE(run([&] { return peer_->count(LOBBY_code("skey")) == 1; }));
  EXPECT_EQ(LOBBYAPI_query(api_, LOBBY_code("stat")), LOBBY_code("skey"));
  EXPECT_EQ(peer_->accepts(), accepted + 2) << "the redirector, then the same host again";
}

TEST_F(LobbySession, TimeAwayFromDispatchDoesNotCountAsInactivity) {
  std::uint32_t fake = 1000000;
  // The clock is a plain function without captures, so the lambda can reach the test's local time
  // only through a static pointer.
  static std::uint32_t* clock;
  clock = &fake;
  LOBBYCONN_setClock([] { return *clock; });
  connectAndKey();
  // 50 s without a frame while dispatched every second, then a caller away
  // for 10 s: 60 s since the last frame, but the gap does not count.
  for (int i = 0; i < 50; ++i) {
    fake += 1000;
    LOBBYAPI_dispatch(api_);
  }
  fake += 10000;
  LOBBYAPI_dispatch(api_);
  EXPECT_EQ(LOBBYAPI_query(api_, LOBBY_code("stat")), LOBBY_code("idle"));
  // Ten seconds more of quiet while dispatched end it.
  for (int i = 0; i < 10; ++i) {
    // Only dispatched time adds up: 50 s before the gap and 10 s here make 60 s of quiet, although
    // the clock has moved on by 70 s.
    fake += 1000;
    LOBBYAPI_dispatch(api_);
  }
  EXPECT_EQ(LOBBYAPI_query(api_, LOBBY_code("stat")), LOBBY_code("term"));
  EXPECT_EQ(count(3, LOBBY_code("disc"), LOBBY_code("time")), 1);
}

TEST_F(LobbySession, ACertificateOtherThanTheTrustedOneEndsTheSessionWithoutRetrying) {
  // A second peer with its own certificate, while peer_ only supplies the one that is trusted. The
  // last case shows that this host can be reached, so the first two fail because of the
  // certificate.
  LobbyPeer other(dir_, "other");
  struct Case {
    const char* name;
    LobbyTrust trust;
    bool trusted;
  } cases[] = {
      {"certificate file", {peer_->certFile, "", ""}, false},
      {"fingerprint", {"", LOBBYTLS_fileFingerprint(peer_->certFile.c_str()), ""}, false},
      {"right fingerprint", {"", LOBBYTLS_fileFingerprint(other.certFile.c_str()), ""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LOBBYAPI_reset(api_);
    events.clear();
    LOBBYAPI_setTrust(api_, c.trust);
    ASSERT_EQ(LOBBYAPI_connect(api_, 0x7F000001, other.port(), nullptr, nullptr), 0);
    auto state = [&] { return LOBBYAPI_query(api_, LOBBY_code("stat")); };
    // run() would drive peer_, so the wait names the other peer. It stops at either outcome, and a
    // wrong one fails at the check below instead of by running out of time.
    ASSERT_TRUE(runUntil(other, [&] { LOBBYAPI_dispatch(api_); },
                         [&] { return state() == LOBBY_code("term") || state() == LOBBY_code("idle"); }));
    EXPECT_EQ(state() == LOBBY_code("idle"), c.trusted);
    if (!c.trusted) {
      EXPECT_EQ(count(3, LOBBY_code("disc"), LOBBY_code("cert")), 1);
      EXPECT_EQ(other.count(LOBBY_code("@dir")), 0) << "nothing is sent to an untrusted host";
    }
    other.dropClient();
  }
}

TEST_F(LobbySession, TheFirstCertificateOfAHostIsKeptAndAChangedOneRefused) {
  LobbyTrust trust;
  trust.hostsFile = dir_ + "/lobbyhosts.txt";
  LOBBYAPI_setTrust(api_, trust);
  connectAndKey();
  std::ifstream hosts(trust.hostsFile);
  std::string host, print;
  hosts >> host >> print;
  EXPECT_EQ(host, "127.0.0.1:" + std::to_string(peer_->port()));
  // The prints are compared as fingerprints, so the test does not depend on how the hosts file
  // spells them.
  EXPECT_TRUE(LOBBYTLS_sameFingerprint(print, LOBBYTLS_fileFingerprint(peer_->certFile.c_str())));

  // Another certificate on the same host and port.
  LOBBYAPI_reset(api_);
  // The port must stay the same, because the entry is kept under host and port. The trust set
  // above also outlasts the reset and is not given again.
  peer_->replaceCertificate(dir_, "changed");
  events.clear();
  ASSERT_EQ(LOBBYAPI_connect(api_, 0x7F000001, peer_->port(), nullptr, nullptr), 0);
  ASSERT_TRUE(run([&] { return LOBBYAPI_query(api_, LOBBY_code("stat")) == LOBBY_code("term"); }));
  EXPECT_EQ(count(3, LOBBY_code("disc"), LOBBY_code("cert")), 1);
}

TEST_F(LobbySession, RequestsAreRefusedOutsideTheStatesThatTakeThem) {
  EXPECT_EQ(LOBBYAPI_send(api_, LOBBY_code("auth"), "NAME=a", nullptr, nullptr), -1);  // offl
  ASSERT_EQ(LOBBYAPI_connect(api_, 0x7F000001, peer_->port(), nullptr, nullptr), 0);
  // Nothing has been dispatched since the connect, so the session is still waiting for the
  // redirector.
  EXPECT_EQ(LOBBYAPI_send(api_, LOBBY_code("news"), "NAME=1", nullptr, nullptr), -1);  // rdir
  EXPECT_EQ(LOBBYAPI_ping(api_, "x", 0x7F000001, 100, nullptr, nullptr), -1);  // rdir
}

// A client whose thread loses the processor now and then, as on a loaded
// machine: each look at the clock waits a little, so that the server's
// answers arrive between two steps of the client's own work.
std::uint32_t sluggishClock() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The cast keeps the low 32 bits, so the value wraps after about 49.7 days; unsigned differences
  // stay right across the wrap.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system to choose one, and getsockname() then tells which. If either
  // call fails, the result is 0, which the caller checks for.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof at;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &n) == 0)
    port = ntohs(at.sin_port);
  ::close(s);
  return port;
}

// Log-ins one after another against the server's own network loop (on a
// thread of its own, as the kova-lobby process runs it): each must be keyed
// and answered. A connection the client lost track of never gets there, so
// the limit of 10 s only makes room for a loaded machine (the password hash
// is slow under the sanitizers); the server's log names every log-in.
class LobbyServerLoop : public NetLibTest {};

TEST_F(LobbyServerLoop, EveryOneOfManyLogInsInARowIsAnswered) {
  const std::string dir = makeTempDir();
  LobbyServerConfig config;
  config.data = dir;
  config.port = freePort();
  ASSERT_GT(config.port, 0);
  config.buddyPort = 0;
  config.httpPort = 0;
  config.cert = dir + "/lobby-cert.pem";
  config.key = dir + "/lobby-key.pem";
  std::string why;
  // The certificate and key are written to the paths the configuration names before the server is
  // built from it.
  ASSERT_TRUE(LOBBYTLS_makeCertificate(config.cert.c_str(), config.key.c_str(), &why)) << why;
  LobbyAccounts accounts(dir + "/accounts.txt");
  LobbyAccount account;
  account.name = "ann";
  account.personas = {"Ann"};
  ASSERT_TRUE(LOBBYACCT_setPassword(&account, "right"));
  accounts.add(account);
  std::ofstream(dir + "/rooms.txt") << "";
  LobbyServer server(config, &accounts);
  // The server writes its log on the loop's thread while the test counts lines on its own, so both
  // sides take this lock.
  std::mutex logLock;
  std::vector<std::string> log;
  server.setLog([&](const std::string& line) {
    std::lock_guard<std::mutex> hold(logLock);
    log.push_back(line);
  });
  auto logged = [&](const std::string& start) {
    std::lock_guard<std::mutex> hold(logLock);
    int n = 0;
    for (const std::string& line : log) n += line.compare(0, start.size(), start) == 0;
    return n;
  };
  std::thread loop([&] { server.serve(nullptr); });
  // A failed ASSERT returns from the test at once, and destroying a thread that can still be
  // joined would end the process. This guard is declared after the server and the thread, so it
  // runs before either is destroyed.
  struct Stop {
    LobbyServer& server;
    std::thread& loop;
    ~Stop() {
      LOBBYCONN_setClock(nullptr);
      // The loop has to be told to stop before the join, which would otherwise wait forever.
      server.stop();
      loop.join();
    }
  } stop{server, loop};
  ASSERT_EQ(pollFor([&] { return logged("listening on"); }, 0), 1);

  LOBBYCONN_setClock(sluggishClock);
  auto within10s = [](const std::function<bool()>& done, const std::function<void()>& step) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) step();
    // Asking once more counts a condition that the very last step has met.
    return done();
  };
  constexpr int kLogIns = 4;
  // Lost log-ins are counted instead of ending the test, so the remaining ones still run and the
  // totals appear in the message.
  int unkeyed = 0, unanswered = 0;
  for (int i = 0; i < kLogIns; ++i) {
    LobbyApi* api = LobbyApiCreate("PROD=test", nullptr, nullptr);
    ASSERT_NE(api, nullptr);
    LobbyTrust trust;
    trust.certFile = config.cert;
    LOBBYAPI_setTrust(api, trust);
    auto step = [&] { LOBBYAPI_dispatch(api); };
    // All ones means that no answer has come yet; the reply's second code replaces it, and 0 is a
    // successful log-in.
    std::uint32_t answer = ~0u;
    auto answered = [](LobbyApi*, const LobbyEvent* e, void* user) { *static_cast<std::uint32_t*>(user) = e->second; };
    ASSERT_EQ(LOBBYAPI_connect(api, 0x7F000001, config.port, nullptr, nullptr), 0);
    if (!within10s([&] { return LOBBYAPI_query(api, LOBBY_code("stat")) == LOBBY_code("idle"); }, step)) {
      ++unkeyed;
    } else {
      ASSERT_GE(LOBBYAPI_send(api, LOBBY_code("auth"), "NETV=1\nNAME=ann\nPASS=right", answered, &answer), 0);
      if (!within10s([&] { return answer != ~0u; }, step)) ++unanswered;
      else EXPECT_EQ(answer, 0u) << "log-in " << i;
    }
    LOBBYAPI_destroy(api);
  }
  EXPECT_EQ(unkeyed, 0) << "connections that never reached the key exchange, of " << kLogIns;
  EXPECT_EQ(unanswered, 0) << "log-ins without an answer, of " << kLogIns;
  // Log-ins already counted as lost are taken off, so one unkeyed connection of four would leave
  // three lines to expect.
  EXPECT_EQ(logged("log-in of ann"), kLogIns - unkeyed - unanswered);
}

}  // namespace
