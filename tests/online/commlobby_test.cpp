// The lobby client's connection, log-in, personas and news against the lobby
// server's handler behind a TLS test peer, and its tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "lobby_fixture.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/landiscovery.h"
#include "platform/config.h"

namespace {

// Rows are found by the pair, not by the language alone. FRE with na gives ca and fr, while ger
// with NA has no row and ends at us and en, just as the unknown xyz does.
TEST(LobbyRegion, RowsMatchWithoutRegardToCaseAndFallBackToUsEnglish) {
  struct Case {
    const char* language;
    const char* region;
    const char* from;
    const char* lang;
  } cases[] = {
      {"eng", "NA", "us", "en"}, {"FRE", "na", "ca", "fr"}, {"por", "EU", "pt", "pt"},
      {"eng", "KO", "kr", "en"}, {"xyz", "NA", "us", "en"}, {"ger", "NA", "us", "en"},
  };
  for (const Case& c : cases) {
    LobbyRegion r = LOBBY_regionEntry(c.language, c.region);
    EXPECT_STREQ(r.from, c.from) << c.language << " " << c.region;
    EXPECT_STREQ(r.lang, c.lang) << c.language << " " << c.region;
  }
}

// Client and server run in one process. The client advances when Service() is called, so each wait
// hands runUntil the peer together with a step that services the client. State calls return 1
// while an answer is outstanding.
class CommLobbyTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    ASSERT_TRUE(CONFIG_create());
    dir_ = makeTempDir();
    // fixedPort() is asked here and not in a constructor, where a virtual call would not reach the
    // derived fixture's version. With 0 the system picks the port, which is why the client's
    // setting is read back from the peer below.
    peer_ = std::make_unique<LobbyPeer>(dir_, "lobby", fixedPort());
    accounts_ = std::make_unique<LobbyAccounts>(dir_ + "/accounts.txt");
    LobbyAccount a;
    a.name = "ann";
    a.personas = {"Ann", "Bob"};
    ASSERT_TRUE(LOBBYACCT_setPassword(&a, "right"));
    accounts_->add(a);
    LobbyServerConfig config;
    config.data = dir_;
    ::mkdir((dir_ + "/news").c_str(), 0700);
    std::ofstream(dir_ + "/news/new1") << "Server news\nsecond line";
    // The second news file is a download entry, not text for the player. Its NAME and URL come
    // back through DownloadName(0) and DownloadUrl(0).
    std::ofstream(dir_ + "/news/new2") << "NAME=roster VERSION=3 URL=http://127.0.0.1/r.dat";
    server_ = std::make_unique<LobbyServer>(config, accounts_.get());
    server_->setLog([](const std::string&) {});
    // The peer is given a plain pointer. A fixture that replaces server_ has to set it again
    // before the next frame is served.
    peer_->server = server_.get();
    CONFIG_setString("PRODUCT_REG", "kova2004");
    CONFIG_setString("NET_VERSION", "1");
    CONFIG_setInt("COMM_LOBBY_PORT", peer_->port());
    CONFIG_setString("COMM_LOBBY_CERT", peer_->certFile.c_str());
    lobby_ = CommLobby_get();
  }
  // Undone in reverse. The client disconnects while peer and settings still exist, and the lookup,
  // which is set for the class and not for one object, is put back so that it does not carry over
  // to the next test. The peer goes before the server it points to.
  void TearDown() override {
    lobby_->Disconnect(0);
    CommLobby::setLookup(nullptr);
    peer_.reset();
    CONFIG_destroy();
    NetLibTest::TearDown();
  }
  virtual int fixedPort() { return 0; }
  // Services the client and asks f for its state until that is no longer 1. When the time runs out
  // it returns 1, which none of the callers expects, so a time-out shows up as a wrong state.
  template <typename F>
  std::int32_t poll(F f, int ms = 5000) {
    std::int32_t r = 1;
    runUntil(*peer_, [&] { lobby_->Service(); r = f(); }, [&] { return r != 1; }, ms);
    return r;
  }
  // Connect() just starts the connection; status 4 means it is up, and state 2 that a log-in may
  // follow. A failed ASSERT in a helper like this one leaves the helper alone, and the calling
  // test goes on with its next line.
  void connect() {
    ASSERT_TRUE(lobby_->Connect(500));
    ASSERT_EQ(poll([] { return CommLobby_status(); }), 4);
    ASSERT_EQ(lobby_->state(), 2);
  }
  // The expected values used below are 10 for a log-in that succeeded, 2 for a wrong password and
  // 7 for a refused version.
  void login(const char* password, std::int32_t expected) {
    ASSERT_TRUE(lobby_->Login("ann", password, 500));
    EXPECT_EQ(poll([&] { return lobby_->LoginState(); }), expected);
  }
  std::string dir_;
  std::unique_ptr<LobbyPeer> peer_;
  std::unique_ptr<LobbyAccounts> accounts_;
  std::unique_ptr<LobbyServer> server_;
  CommLobby* lobby_ = nullptr;
};

TEST_F(CommLobbyTest, ConnectLogInChoosePersonaAndReadNews) {
  connect();
  EXPECT_FALSE(lobby_->SelectPersona("Ann", 100)) << "no persona before the log-in";
  // The refusal leaves the connection open, so the right password follows without a new connect().
  login("wrong", 2);
  EXPECT_EQ(lobby_->state(), 2) << "ready for another log-in";
  login("right", 10);
  ASSERT_EQ(lobby_->PersonaCount(), 2);
  EXPECT_STREQ(lobby_->Persona(0), "Ann");
  EXPECT_STREQ(lobby_->Persona(1), "Bob");
  EXPECT_EQ(lobby_->Persona(2), nullptr);
  // Asked for in small letters; PersonaText() must then give the persona's own spelling, "Bob".
  ASSERT_TRUE(lobby_->SelectPersona("bob", 500));
  EXPECT_EQ(poll([&] { return lobby_->SelectPersonaState(); }), 2);
  EXPECT_EQ(lobby_->state(), 9);
  EXPECT_STREQ(lobby_->PersonaText(), "Bob");
  EXPECT_EQ(lobby_->LoginState(), 10) << "past the log-in, no reply is looked at";

  CommLobbyNews* news = lobby_->ServerNews();
  ASSERT_TRUE(news->Request(500));
  EXPECT_FALSE(news->Request(500)) << "already requested";
  EXPECT_EQ(poll([&] { return news->State(); }), 2);
  EXPECT_STREQ(news->Text(), "Server news\nsecond line");
  // The text has two lines and the count is 1, while Line(1) is the second line. The number is
  // thus the index of the last line here, so a loop over the lines has to include it.
  EXPECT_EQ(news->LineCount(), 1);
  EXPECT_STREQ(news->Line(1), "second line");
  ASSERT_TRUE(lobby_->RequestNews(500));
  // State 17 lasts as long as the news request is out; once NewsState() has reported 2 the client
  // is back at 9, where it was before.
  EXPECT_EQ(lobby_->state(), 17);
  EXPECT_EQ(poll([&] { return lobby_->NewsState(); }), 2);
  EXPECT_EQ(lobby_->state(), 9);
  ASSERT_EQ(lobby_->DownloadCount(), 1);
  EXPECT_STREQ(lobby_->DownloadName(0), "roster");
  EXPECT_STREQ(lobby_->DownloadUrl(0), "http://127.0.0.1/r.dat");
}

// A program may end with the client still connected: its leaving must not
// reach the network layer after that is gone (the sanitizer build aborts the
// child when it does).
TEST_F(CommLobbyTest, AClientStillConnectedWhenTheProgramEndsLeavesCleanly) {
  // The client works with threads about. This style starts the test program anew for the child and
  // runs the test from its beginning there, instead of forking in the middle of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        connect();
        login("right", 10);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CommLobbyTest, PersonaListsAndDeletingOneTheLocalListLacks) {
  lobby_->InitializePersonas("Ann,Bob");
  EXPECT_EQ(lobby_->PersonaCount(), 2);
  // Four names are kept at most: of A to E the fifth is dropped and D is the last. A null list
  // empties it.
  lobby_->InitializePersonas("A,B,C,D,E");
  EXPECT_EQ(lobby_->PersonaCount(), 4);
  EXPECT_STREQ(lobby_->Persona(3), "D");
  lobby_->InitializePersonas(nullptr);
  EXPECT_EQ(lobby_->PersonaCount(), 0);

  connect();
  login("right", 10);
  lobby_->InitializePersonas("Ann");  // the local list lacks Bob
  // The request goes to the server although the local list has no Bob. The server still holds him,
  // so the result is 2, and the local list must keep its one entry.
  ASSERT_TRUE(lobby_->DelPersona("Bob", 500));
  EXPECT_EQ(poll([&] { return lobby_->DelPersonaState(); }), 2);
  EXPECT_EQ(lobby_->PersonaCount(), 1);
  EXPECT_STREQ(lobby_->Persona(0), "Ann");
  ASSERT_TRUE(lobby_->DelPersona("Carl", 500));
  EXPECT_EQ(poll([&] { return lobby_->DelPersonaState(); }), 4) << "the server holds no such persona";
}

TEST_F(CommLobbyTest, ANetVersionTheServerRefusesGivesTheGenericLogInFailure) {
  // Set before the connection is made. The password is right, so the 7 comes from the version and
  // stays distinct from the 2 of a wrong password.
  CONFIG_setString("NET_VERSION", "2");
  connect();
  login("right", 7);
}

TEST_F(CommLobbyTest, ALookupSlowerThan2000MsOrFailingStopsConnectAtOnce) {
  // The lookup function captures nothing and so cannot reach the test's locals; what it reads and
  // returns has to be static. The record is used for both rounds, which is why its free does
  // nothing.
  static std::atomic<int> mode;
  static Comm::HostLookup record;
  CommLobby::setLookup([](const char*, int) {
    record.status = mode == 0 ? NETLIB_LOOKUP_PENDING : NETLIB_LOOKUP_FAILED;
    record.getStatus = [](Comm::HostLookup* l) -> std::int32_t { return l->status.load(); };
    record.free = [](Comm::HostLookup*) {};
    return &record;
  });
  // Round 0 leaves the lookup pending for good, round 1 reports failure from the start.
  for (int m : {0, 1}) {
    mode = m;
    auto start = std::chrono::steady_clock::now();
    // Connect() waits for the lookup itself, so timing this one call measures the wait. By the
    // time it returns false the attempt is over, and state, status and the peer's count can be
    // checked without servicing.
    EXPECT_FALSE(lobby_->Connect(500));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(lobby_->state(), 0);
    EXPECT_EQ(CommLobby_status(), 0);
    if (m == 0) {
      EXPECT_GE(ms, 2000) << "the lookup is given its 2,000 ms";
    } else {
      EXPECT_LT(ms, 2000) << "a failed lookup stops at once";
    }
    EXPECT_EQ(peer_->accepts(), 0) << "nothing connects without an address";
  }
}

TEST_F(CommLobbyTest, ACertificateThatChangedIsRefused) {
  // With no certificate configured the client falls back on the one it kept at first use, which is
  // the path tested here.
  CONFIG_remove("COMM_LOBBY_CERT");
  // The settings folder is moved into the test's own directory, so the kept certificate does not
  // mix with the user's real settings.
  std::string config = dir_ + "/config";
  ::mkdir(config.c_str(), 0700);
  ::mkdir((config + "/Kova 2004").c_str(), 0700);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  connect();  // first use: kept
  lobby_->Disconnect(0);
  peer_->replaceCertificate(dir_, "changed");
  ASSERT_TRUE(lobby_->Connect(500));
  std::int32_t status = 1;
  // Does not use poll(), which discards what Service() returns. The refusal is read from that
  // return value.
  runUntil(*peer_, [&] { status = lobby_->Service(); }, [&] { return status != 1; });
  EXPECT_EQ(status, 3) << "refused at once, long before the deadline";
  EXPECT_EQ(lobby_->state(), 0);
  ::unsetenv("XDG_CONFIG_HOME");
}

// Inside a test namespace the lobby's own port is free: a port of 0 means 10400.
class CommLobbyDefaultPort : public CommLobbyTest {
 protected:
  // Falls back to a free port outside a namespace, because SetUp() runs before the test body gets
  // to skip and must succeed there as well.
  int fixedPort() override { return std::getenv("NETNS_MACHINES") ? 10400 : 0; }
};

TEST_F(CommLobbyDefaultPort, PortZeroConnectsTo10400) {
  if (!std::getenv("NETNS_MACHINES")) GTEST_SKIP() << "needs a network namespace (tests/net/netns.sh)";
  CONFIG_setInt("COMM_LOBBY_PORT", 0);
  connect();
  EXPECT_GE(peer_->accepts(), 1);
}

// Against a running kova-lobby (tests/net/lobby_login.sh sets the
// certificate, the account and its right password).
TEST(LobbyServerProcess, TenWrongPasswordsLockTheName) {
  const char* cert = std::getenv("LOBBY_TEST_CERT");
  const char* password = std::getenv("LOBBY_TEST_PASSWORD");
  const char* account = std::getenv("LOBBY_TEST_ACCOUNT");
  // All three variables are needed; without them there is no server to talk to, and the test is
  // skipped before it touches the network layer.
  if (!cert || !password || !account) GTEST_SKIP() << "needs a running kova-lobby (tests/net/lobby_login.sh)";
  // There is no fixture here, so the test brings up the heap, the network layer and the settings
  // itself, and takes the last two down in reverse at the end.
  ensureNetHeap();
  NETLIB_start();
  ASSERT_TRUE(CONFIG_create());
  CONFIG_setString("PRODUCT_REG", "kova2004");
  CONFIG_setString("NET_VERSION", "1");
  CONFIG_setString("COMM_LOBBY_CERT", cert);
  CommLobby* lobby = CommLobby_get();
  // A wall-clock deadline, not a count of turns: each wrong password is
  // answered a second late, and a loaded machine may take several more
  // (the client's own time-outs, 3,000 ticks, are as long).
  auto poll = [&](auto f) {
    // The same loop as the fixture's poll(), except that it services just the client, since the
    // server is another process. 1 is again the value for waiting and for a time-out.
    std::int32_t r = 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (r == 1 && std::chrono::steady_clock::now() < deadline) {
      lobby->Service();
      r = f();
      if (r == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return r;
  };
  ASSERT_TRUE(lobby->Connect(3000));
  ASSERT_EQ(poll([] { return CommLobby_status(); }), 4);
  std::vector<std::int32_t> results;
  // Ten wrong passwords and then the right one, all over one connection. Each attempt starts after
  // the previous one has been answered.
  for (const char* attempt : {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", password}) {
    ASSERT_TRUE(lobby->Login(account, attempt, 3000));
    results.push_back(poll([&] { return lobby->LoginState(); }));
  }
  // Nine refusals give 2; the tenth gives 5, the locked name. The right password also gives 5,
  // which shows that the lock is checked whatever the password is.
  EXPECT_EQ(results, (std::vector<std::int32_t>{2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 5}));
  lobby->Disconnect(0);
  CONFIG_destroy();
  NETLIB_stop();
}

}  // namespace

namespace {

// The client in a room of the lobby server with a second member, Cy, whose
// requests the test hands the server directly.
class CommLobbyRooms : public CommLobbyTest {
 protected:
  // The base fixture made its server before rooms.txt existed, so a second one is made over the
  // same folder. Between its creation and the new peer_->server nothing may be served, as the old
  // server is already gone.
  void SetUp() override {
    CommLobbyTest::SetUp();
    std::ofstream(dir_ + "/rooms.txt") << "10_South_1\n10_North_1\n";
    LobbyServerConfig config;
    config.data = dir_;
    server_ = std::make_unique<LobbyServer>(config, accounts_.get());
    server_->setLog([](const std::string&) {});
    peer_->server = server_.get();
    cy_ = lobbyMember(*server_, *accounts_, "cy", "Cy", 0x0A000009u);
  }
  // Bypasses the network: Cy's own reply is in out, while whatever the request causes for Ann
  // still has to travel through the peer and be serviced. The first reply must carry code 0, so
  // this is for requests that should succeed.
  void cySends(const char* command, const std::string& body) {
    std::vector<LobbyReply> out;
    server_->handle(cy_, LOBBY_code(command), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.front().code, 0u) << command;
  }
  // The steps depend on each other: a persona needs the log-in, and the move waits for the room
  // list, which arrives without being asked for. Afterwards the client is in 10_North_1 and idle.
  void enter() {
    connect();
    login("right", 10);
    ASSERT_TRUE(lobby_->SelectPersona("Ann", 500));
    ASSERT_EQ(poll([&] { return lobby_->SelectPersonaState(); }), 2);
    CommLobbyList* rooms = lobby_->roomList();
    ASSERT_TRUE(runUntil(*peer_, [&] { lobby_->Service(); }, [&] { return LOBBYLIST_isValid(rooms) && LOBBYLIST_count(rooms) == 2; }));
    ASSERT_TRUE(lobby_->MoveRoom("10_North_1", "", 500));
    ASSERT_EQ(poll([&] { return lobby_->MoveRoomState(); }), 2);
  }
  LobbyServerSession cy_;
};

TEST_F(CommLobbyRooms, RoomsAndUsersListSortedAndAChatLineArrivesWithItsKind) {
  enter();
  CommLobbyList* rooms = lobby_->roomList();
  // The answer is not used here; the call is made ahead of reading the rows, as in the waits for
  // the rooms and the users.
  LOBBYLIST_isValid(rooms);
  // rooms.txt names South first, so North in row 0 comes from the sorting.
  EXPECT_STREQ(LOBBYLIST_roomName(rooms, 0), "10_North_1") << "ordered by name";
  EXPECT_EQ(LOBBYLIST_roomUsers(rooms, 0), 1);
  EXPECT_STREQ(LOBBYLIST_roomName(rooms, 2), "") << "past the end";

  cySends("move", "NAME=10_North_1");
  CommLobbyList* users = lobby_->userList();
  ASSERT_TRUE(runUntil(*peer_, [&] { lobby_->Service(); LOBBYLIST_isValid(users); },
                       [&] { return LOBBYLIST_count(users) == 2; }));
  // Both lookups use other capitals than the personas Ann and Cy. Rows are found by name because
  // their order is not what is tested here.
  std::int32_t me = LOBBYLIST_findByName(users, "ANN"), cy = LOBBYLIST_findByName(users, "cy");
  ASSERT_GE(me, 0);
  ASSERT_GE(cy, 0);
  EXPECT_TRUE(LOBBYLIST_isOwn(users, me));
  EXPECT_FALSE(LOBBYLIST_isOwn(users, cy));
  EXPECT_EQ(LOBBYLIST_userPing(users, cy), 0) << "\"---\" reads 0";
  // Two different defaults: a user whose ping is still unknown reads 0, a row that does not exist
  // reads 1000.
  EXPECT_EQ(LOBBYLIST_userPing(users, 5), 1000);
  EXPECT_EQ(LOBBYLIST_userAddress(users, cy), 0x0A000009u);
  EXPECT_EQ(LOBBYLIST_findByName(users, "nobody"), -1);

  // Two lines before one is taken: the second replaces the first.
  cySends("mesg", "TEXT=first");
  cySends("mesg", "TEXT=second");
  char sender[80], text[80];
  std::int32_t kind = -1;
  ASSERT_TRUE(runUntil(*peer_, [&] { lobby_->Service(); }, [&] { return lobby_->TakeMessage(sender, 80, text, 80, &kind); }));
  EXPECT_STREQ(sender, "Cy");
  EXPECT_STREQ(text, "second");
  EXPECT_EQ(kind, CommLobby::kOthersChat);
  // Two lines were sent, yet nothing is left after one was taken.
  EXPECT_FALSE(lobby_->TakeMessage(sender, 80, text, 80, &kind));

  ASSERT_TRUE(lobby_->SendChat("cy", "just you"));
  // A private line comes back to its sender marked as her own. The size 4 leaves room for three
  // letters and the zero, which is exactly "Ann".
  ASSERT_TRUE(runUntil(*peer_, [&] { lobby_->Service(); }, [&] { return lobby_->TakeMessage(sender, 4, text, 80, &kind); }));
  EXPECT_EQ(kind, CommLobby::kOwnPrivate);
  EXPECT_STREQ(sender, "Ann") << "cut to the size given";

  // Peeking the same room every frame asks once.
  int before = peer_->count(LOBBY_code("peek"));
  for (int i = 0; i < 5; ++i) LOBBYLIST_peekRoom(rooms, "10_South_1");
  // The condition is never true, so this runs for its full 100 ms and gives repeated requests time
  // to reach the peer. Without the wait a second peek could go uncounted.
  runUntil(*peer_, [&] { lobby_->Service(); }, [] { return false; }, 100);
  EXPECT_EQ(peer_->count(LOBBY_code("peek")), before + 1);
}

TEST_F(CommLobbyRooms, EnteringALockedRoomAndCreatingOne) {
  enter();
  // Creates the locked room on the server; Ann's client has had no part in it.
  cySends("room", "NAME=51_Den\nPASS=key\nCAP=4");
  // Results of a move: 3 for a wrong password, 4 for a room that does not exist, 2 for success.
  // The successful move is last, because the two refusals are checked against the room Ann started
  // in.
  struct Case {
    const char* name;
    const char* pass;
    std::int32_t result;
  } moves[] = {{"51_Den", "wrong", 3}, {"51_Nowhere", "", 4}, {"51_Den", "key", 2}};
  for (const Case& c : moves) {
    ASSERT_TRUE(lobby_->MoveRoom(c.name, c.pass, 500));
    EXPECT_EQ(poll([&] { return lobby_->MoveRoomState(); }), c.result) << c.name << " " << c.pass;
    if (c.result != 2) {
      EXPECT_STREQ(static_cast<const char*>(LOBBYAPI_getText(lobby_->Api(), LOBBY_code("room"))), "10_North_1")
          << "a refused move leaves the client where it was";
    }
  }
  EXPECT_STREQ(static_cast<const char*>(LOBBYAPI_getText(lobby_->Api(), LOBBY_code("room"))), "51_Den");
  // Results of creating a room: 6 when the name is taken, 4 when it is not allowed, here for its
  // space, and 2 for success. Ann is in 51_Den all through the refusals.
  struct Create {
    const char* name;
    std::int32_t result;
  } creates[] = {{"51_Den", 6}, {"bad name", 4}, {"51_Own", 2}};
  for (const Create& c : creates) {
    ASSERT_TRUE(lobby_->CreateRoom(c.name, "", 500, 50, false, false));
    EXPECT_EQ(poll([&] { return lobby_->CreateRoomState(); }), c.result) << c.name;
  }
  // The new room's own line follows the reply.
  EXPECT_TRUE(runUntil(*peer_, [&] { lobby_->Service(); }, [&] {
    return std::string(static_cast<const char*>(LOBBYAPI_getText(lobby_->Api(), LOBBY_code("room")))) == "51_Own";
  }));
  // The first call starts a move and the second comes before any Service(), so it must be turned
  // down while the first is under way.
  EXPECT_FALSE(lobby_->MoveRoom("10_North_1", "", 0) && lobby_->MoveRoom("10_North_1", "", 0)) << "one at a time";
}

}  // namespace

namespace {

TEST_F(CommLobbyRooms, ASnapshotIsCompleteOnceTheRowsTheReplyPromisedArrived) {
  enter();
  // These accounts have no session. With Ann, Bob, Cy and the three new ones there are six
  // personas on five accounts, so the six rows below count personas and include those not online.
  for (int i = 0; i < 3; ++i) {
    LobbyAccount more;
    more.name = "extra" + std::to_string(i);
    more.personas = {"Extra" + std::to_string(i)};
    accounts_->add(more);
  }
  // List 0 uses channel 4, and 3 is already past the last list. The lobby owns the object: after
  // DestroySnapshotList() the pointer must not be used.
  SnapshotList* snap = lobby_->CreateSnapshotList(0);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->channel(), 4);
  EXPECT_EQ(lobby_->CreateSnapshotList(3), nullptr);
  EXPECT_FALSE(SNAPLIST_complete(snap));
  // Asked for 250 rows, the server promises the 6 it has.
  ASSERT_GE(SNAPLIST_request(snap, 0, 0, 250), 0);
  // Complete means that the promised number of rows has come, not the 250 asked for; waiting for
  // 250 would not end with six personas.
  ASSERT_TRUE(runUntil(*peer_, [&] { lobby_->Service(); }, [&] { return SNAPLIST_complete(snap); }));
  EXPECT_EQ(SNAPLIST_count(snap), 6);
  LobbyUserRecord record;
  bool sawMe = false;
  for (int row = 0; row < SNAPLIST_count(snap); ++row) {
    ASSERT_TRUE(SNAPLIST_entry(snap, row, &record));
    EXPECT_TRUE(record.valid);
    // Ann is looked for in all rows, since the test does not rely on their order.
    sawMe = sawMe || (record.isMe && std::string(record.persona) == "Ann");
  }
  EXPECT_TRUE(sawMe);
  // A marker value: with a count of 6 the last row is 5, and asking for row 6 must fail without
  // writing to the record.
  record.rank = 77;
  EXPECT_FALSE(SNAPLIST_entry(snap, 6, &record));
  EXPECT_EQ(record.rank, 77) << "a row past the count leaves the record untouched";
  lobby_->DestroySnapshotList(0);
  EXPECT_EQ(lobby_->snapshotList(0), nullptr);
}

}  // namespace

namespace {

// Ann's client against Cy (and Dee), whose requests the test hands the
// server directly and whose frames it reads from the server's outbox.
class CommLobbyChallenges : public CommLobbyRooms {
 protected:
  // The base set-up comes first because it creates the settings. The options must be in place
  // before a challenge is sent, and the half length gets 5 so that it can be told from the others,
  // which are 1.
  void SetUp() override {
    CommLobbyRooms::SetUp();
    dee_ = lobbyMember(*server_, *accounts_, "dee", "Dee", 0x0A00000Bu);
    for (const char* key : {"OPTIONS/RANKED", "OPTIONS/HALF_LENGTH", "OPTIONS/DIFFICULTY_LEVEL", "OPTIONS/GAME_SPEED",
                            "OPTIONS/INJURIES", "OPTIONS/BOOKINGS", "OPTIONS/FATIGUE", "OPTIONS/OFFSIDE"})
      CONFIG_setInt(key, 1);
    CONFIG_setInt("OPTIONS/HALF_LENGTH", 5);
    enter();
  }
  // A private challenge line from a member to Ann.
  void line(LobbyServerSession& from, const std::string& text) {
    char body[600] = "";
    // The text may itself hold lines of NAME=value, as a CHAL does. It is therefore set as one
    // field and not joined on by hand, and heard() reads it back the same way.
    TAGFIELD_setString(body, sizeof body, "PRIV", "Ann");
    TAGFIELD_setString(body, sizeof body, "TEXT", text.c_str());
    TAGFIELD_setFlags(body, sizeof body, "ATTR", 0x40000000u);
    std::vector<LobbyReply> out;
    server_->handle(from, LOBBY_code("mesg"), 0, body, static_cast<int>(std::strlen(body)) + 1, &out);
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.front().code, 0u);
  }
  void cyLine(const std::string& text) { line(cy_, text); }
  // What a member was sent since the last look: the texts of its private lines and its play records.
  struct Heard {
    std::vector<std::string> texts;
    std::string play;
  };
  // Taking the outbox empties it, so a call whose result is dropped clears away older frames.
  // Texts are kept in order of arrival; of several play records the last one wins.
  Heard heard(LobbyServerSession& who) {
    Heard h;
    for (const LobbyReply& r : server_->takeOutbox(who.id)) {
      char text[600] = "";
      TAGFIELD_getString(TAGFIELD_find(r.body.c_str(), "T"), text, sizeof text, "");
      if (r.command == LOBBY_code("+msg")) h.texts.push_back(text);
      if (r.command == LOBBY_code("+ses")) h.play = r.body;
    }
    return h;
  }
  // Services Ann until cond holds (at most 5 s).
  bool until(const std::function<bool()>& cond) {
    return runUntil(*peer_, [&] { lobby_->Service(); }, cond);
  }
  // The requests to play the server heard from Ann so far.
  int annPlays() { return peer_->count(LOBBY_code("chal")); }
  LobbyServerSession dee_;
};

TEST_F(CommLobbyChallenges, AnAcceptedChallengeEndsInOneMatchForBoth) {
  ASSERT_TRUE(lobby_->Challenge("cy"));
  EXPECT_FALSE(lobby_->Challenge("cy")) << "one at a time";
  // Counts frames the server has received, so Cy's outbox is looked at after the challenge has got
  // there.
  ASSERT_TRUE(until([&] { return peer_->count(LOBBY_code("mesg")) == 1; }));
  Heard cy = heard(cy_);
  ASSERT_EQ(cy.texts.size(), 1u);
  EXPECT_EQ(cy.texts[0].rfind("CHAL \n", 0), 0u);
  const char* t = cy.texts[0].c_str();
  EXPECT_EQ(TAGFIELD_getInt(TAGFIELD_find(t, "HALF_LENGTH"), -1), 5);
  EXPECT_EQ(TAGFIELD_getInt(TAGFIELD_find(t, "OFFSIDE"), -1), 1);
  EXPECT_EQ(TAGFIELD_find(t, "TOURNEYID"), nullptr) << "no tournament";
  EXPECT_EQ(lobby_->GetChallengeState(), 1);

  // An answer from someone else changes nothing.
  line(dee_, "ACPT");
  // Nothing should happen, so there is no condition to wait for: the client is serviced for 300 ms
  // and must still be waiting for Cy.
  runUntil(*peer_, [&] { lobby_->Service(); }, [] { return false; }, 300);
  EXPECT_EQ(lobby_->GetChallengeState(), 1);
  EXPECT_EQ(annPlays(), 0);

  cyLine("ACPT");
  ASSERT_TRUE(until([&] { return lobby_->GetChallengeState() == 4; }));
  ASSERT_TRUE(until([&] { return annPlays() == 1; }));
  // Cy's ACPT takes Ann to 4 and makes her client send its request to play. The server needs the
  // request of the other side too; with both it sends the play record that takes her to 5.
  cySends("chal", "PERS=Ann\nHOST=0");
  ASSERT_TRUE(until([&] { return lobby_->GetChallengeState() == 5; }));
  const CommLobbyPlay& play = lobby_->play();
  // Cy asked with HOST=0, so the challenger hosts.
  EXPECT_TRUE(play.hosting);
  EXPECT_STREQ(play.opponent, "Cy");
  EXPECT_EQ(play.addr, 0x0A000009u) << "Cy's address as the server saw it";
  Heard cyPlay = heard(cy_);
  ASSERT_FALSE(cyPlay.play.empty());
  // Both sides must be given the same seed, or their matches would not start alike. Cy's copy is
  // read from the server's outbox, Ann's from her client.
  EXPECT_EQ(TAGFIELD_getInt(TAGFIELD_find(cyPlay.play.c_str(), "SEED"), 0), play.seed);
  lobby_->RevokeChallenge();
  EXPECT_EQ(lobby_->GetChallengeState(), 0);
  EXPECT_EQ(lobby_->state(), 9);
}

TEST_F(CommLobbyChallenges, DeclinedBlockedAndWithdrawnChallenges) {
  struct Case {
    const char* answer;
    std::int32_t state;
  } cases[] = {{"DECL", 2}, {"BLOC", 3}, {"DECLINED", 2}};
  // DECLINED gives 2 just as DECL does, so letters after the first four do not change the answer.
  for (const Case& c : cases) {
    ASSERT_TRUE(lobby_->Challenge("Cy"));
    cyLine(c.answer);
    std::int32_t got = 1;
    // The state is stored inside the condition because an answer is reported once: the next call
    // already returns 0. Asking again after the wait would lose it.
    ASSERT_TRUE(until([&] { return (got = lobby_->GetChallengeState()) != 1; })) << c.answer;
    EXPECT_EQ(got, c.state) << c.answer;
    EXPECT_EQ(lobby_->GetChallengeState(), 0) << "back in the lobby after the answer was seen";
    EXPECT_EQ(lobby_->state(), 9);
  }
  // Withdrawing a waiting challenge tells Cy.
  heard(cy_);
  ASSERT_TRUE(lobby_->Challenge("Cy"));
  lobby_->RevokeChallenge();
  // Three challenges from the loop, then the fourth and its withdrawal make five.
  ASSERT_TRUE(until([&] { return peer_->count(LOBBY_code("mesg")) == 5; }));
  runUntil(*peer_, [&] { lobby_->Service(); }, [] { return false; }, 100);
  Heard cy = heard(cy_);
  // Two and not five: Cy's outbox was emptied before the fourth challenge, so it holds that one
  // and the CNCL.
  ASSERT_EQ(cy.texts.size(), 2u);
  EXPECT_EQ(cy.texts[1], "CNCL");
}

TEST_F(CommLobbyChallenges, AReceivedChallengeIsCheckedAcceptedAndApplied) {
  // Differs from the 9 in the challenge and from the 1 of the set-up, so that a rejected value can
  // be recognised. Since ROUNDID comes without a TOURNEYID it must be ignored as well.
  CONFIG_setInt("OPTIONS/GAME_SPEED", 2);
  cyLine("CHAL \nRANKED=0\nHALF_LENGTH=8\nDIFFICULTY_LEVEL=3\nGAME_SPEED=9\nINJURIES=0\nBOOKINGS=1\nFATIGUE=1\nOFFSIDE=0"
         "\nROUNDID=4");
  // Each call of HeldChallenge() that finds a challenge adds a reference the caller must give
  // back. The wait stops at the first one, so this test holds exactly one, and the Release() at
  // its end returns 0.
  CommLobbyChallenge* held = nullptr;
  ASSERT_TRUE(until([&] { return (held = lobby_->HeldChallenge()) != nullptr; }));
  EXPECT_STREQ(LOBBYCHALLENGE_opponentName(held), "Cy");
  EXPECT_EQ(held->option(CommLobbyChallenge::kHalfLength), 8);
  EXPECT_EQ(held->option(CommLobbyChallenge::kGameSpeed), 2) << "outside its range: the local value stays";
  EXPECT_EQ(held->tourneyId(), -1) << "no TOURNEYID: no tournament";
  EXPECT_EQ(held->roundId(), -1);
  // A new challenge reports 1 once and 2 from then on, so asking for the state changes it.
  EXPECT_EQ(held->AcceptState(), 1);
  EXPECT_EQ(held->AcceptState(), 2) << "seen";

  // A second challenge meanwhile is blocked.
  line(dee_, "CHAL \nRANKED=1");
  runUntil(*peer_, [&] { lobby_->Service(); }, [&] { return !server_->takeOutbox(dee_.id).empty(); });
  EXPECT_STREQ(held->challenger(), "Cy");

  // Accepting does two things: it answers Cy with ACPT and sends Ann's own request to play to the
  // server. State 4 lasts until the play record is there.
  held->Accept();
  EXPECT_EQ(held->AcceptState(), 4);
  ASSERT_TRUE(until([&] { return annPlays() == 1; }));
  Heard cy = heard(cy_);
  ASSERT_FALSE(cy.texts.empty());
  EXPECT_EQ(cy.texts.back(), "ACPT");
  cySends("chal", "PERS=Ann\nHOST=1");
  ASSERT_TRUE(until([&] { return LOBBYAPI_getText(lobby_->Api(), LOBBY_code("play")) != nullptr; }));
  // The waiting record belongs to the challenge. Asking for the quick match must neither claim it
  // nor use it up, or AcceptState() below could not reach 5.
  EXPECT_EQ(GetQuickMatchState(), 0) << "no quick match was asked, though a play record waits";
  ASSERT_TRUE(until([&] { return held->AcceptState() != 4; }));
  EXPECT_EQ(held->AcceptState(), 5);
  EXPECT_FALSE(lobby_->play().hosting);
  // The agreed options are now in Ann's settings: the half length went from 5 to 8 and RANKED from
  // 1 to 0, while the speed, whose offered value was rejected, is still 2.
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 8);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 2);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/RANKED"), 0);
  EXPECT_EQ(held->Release(), 0);
  EXPECT_EQ(lobby_->HeldChallenge(), nullptr);
}

TEST_F(CommLobbyChallenges, WithdrawalsAndReleasesOfAReceivedChallenge) {
  // Withdrawn after it was accepted: the request to play goes too.
  cyLine("CHAL \nRANKED=1");
  CommLobbyChallenge* held = nullptr;
  ASSERT_TRUE(until([&] { return (held = lobby_->HeldChallenge()) != nullptr; }));
  held->Accept();
  ASSERT_TRUE(until([&] { return annPlays() == 1; }));
  cyLine("CNCL");
  // State 3 tells Ann of the withdrawal. Her request to play is already at the server, so a second
  // chal frame, with '*' in place of a name, takes it back.
  ASSERT_TRUE(until([&] { return held->AcceptState() == 3; }));
  ASSERT_TRUE(until([&] { return annPlays() == 2; }));
  EXPECT_EQ(peer_->frames.back().command, LOBBY_code("chal"));
  EXPECT_EQ(TAGFIELD_find(peer_->frames.back().body.c_str(), "PERS")[0], '*');
  lobby_->ReleaseChallenge(held);

  // The last reference of an unanswered challenge blocks it.
  heard(cy_);
  cyLine("CHAL \nRANKED=1");
  ASSERT_TRUE(until([&] { return (held = lobby_->HeldChallenge()) != nullptr; }));
  // A second reference to the same challenge. The first release leaves 1 and the challenge stays
  // held; the second gives it up, and as Ann has not answered, Cy must be sent something.
  ASSERT_EQ(lobby_->HeldChallenge(), held);
  EXPECT_EQ(held->Release(), 1);
  lobby_->ReleaseChallenge(held);
  EXPECT_EQ(lobby_->HeldChallenge(), nullptr);
  ASSERT_TRUE(until([&] { return !heard(cy_).texts.empty(); }));
}

TEST_F(CommLobbyChallenges, CrossedChallengesWaitOnBothSidesUntilOneIsAccepted) {
  // Ann challenges Cy while Cy's challenge to Ann is on its way.
  ASSERT_TRUE(lobby_->Challenge("Cy"));
  cyLine("CHAL \nRANKED=1\nHALF_LENGTH=6");
  CommLobbyChallenge* held = nullptr;
  ASSERT_TRUE(until([&] { return (held = lobby_->HeldChallenge()) != nullptr; }));
  // The received challenge is held beside her own; neither replaces or cancels the other.
  EXPECT_EQ(lobby_->GetChallengeState(), 1) << "Ann's own challenge still waits";
  EXPECT_EQ(held->AcceptState(), 1);
  held->Accept();
  // Cy's client, in its own waiting state, takes the ACPT and asks as host.
  cySends("chal", "PERS=Ann\nHOST=1");
  ASSERT_TRUE(until([&] { return held->AcceptState() == 5; }));
  EXPECT_STREQ(lobby_->play().hostName, "Cy");
  // Both have to be cleared: her own challenge, which was not answered, and the reference to Cy's.
  lobby_->RevokeChallenge();
  lobby_->ReleaseChallenge(held);
}

TEST_F(CommLobbyChallenges, QuickMatchAndPlayRecordsNobodyAskedFor) {
  EXPECT_EQ(lobby_->GetQuickMatchState(), 0);
  // A play record out of the blue is dropped.
  peer_->sendFrame(LOBBY_code("+ses"), 0, "SELF=Ann\nHOST=Ann\nOPPO=Mallory\nADDR=10.6.6.6\nSEED=1\nWHEN=5");
  // No change is expected, so the client gets a fixed 200 ms to receive the record. It must not be
  // stored, or its opponent and address could be used for a later match.
  runUntil(*peer_, [&] { lobby_->Service(); }, [] { return false; }, 200);
  EXPECT_EQ(LOBBYAPI_getText(lobby_->Api(), LOBBY_code("play")), nullptr);
  EXPECT_FALSE(lobby_->CheckForPlayMessage());

  ASSERT_TRUE(lobby_->QuickMatch());
  EXPECT_FALSE(lobby_->Challenge("Cy")) << "not while a quick match is asked";
  EXPECT_EQ(lobby_->GetQuickMatchState(), 1);
  lobby_->CancelQuickMatch();
  EXPECT_EQ(lobby_->GetQuickMatchState(), 0);
  ASSERT_TRUE(lobby_->QuickMatch());
  // The first request, its cancelling and the second request each send a quik frame. Waiting for
  // the third makes sure that Cy's request meets Ann's live one and not the cancelled one.
  ASSERT_TRUE(until([&] { return peer_->count(LOBBY_code("quik")) == 3; }));
  cySends("quik", "KIND=48");
  std::int32_t s = 1;
  // As with a challenge, the state is caught inside the condition, and the client is back at 9
  // right after it.
  ASSERT_TRUE(until([&] { return (s = lobby_->GetQuickMatchState()) != 1; }));
  EXPECT_EQ(s, 2);
  EXPECT_EQ(lobby_->state(), 9);
  EXPECT_STREQ(lobby_->play().opponent, "Cy");
  EXPECT_EQ(lobby_->play().seed, TAGFIELD_getInt(TAGFIELD_find(heard(cy_).play.c_str(), "SEED"), -1));
}

}  // namespace

namespace {

// Builds an advertisement by hand. The bytes start at zero, so the strings copied in are
// terminated and the parts not set stay empty.
std::vector<std::uint8_t> lanAdvert(const char* persona) {
  std::vector<std::uint8_t> r(Comm::LANDISC_RECORD_BYTES, 0);
  r[0] = 'g', r[1] = 'H', r[2] = 'V';
  r[Comm::LANDISC_LIFETIME] = 250;
  r[Comm::LANDISC_STAMP + 3] = 1;
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_SERVICE]), "KOVAQUELLNX");
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_DATA]), persona);
  // No address is written out here. The one the client ends up with in the test below is that of
  // the record's sender.
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_ADDRESSES]), "TCP:~1:1024\tUDP:~1:1024");
  return r;
}

TEST_F(CommLobbyChallenges, ALanAdvertisementIsUsedOnlyForTheOpponentBehindTheSameRouter) {
  // The discovery object is shared with the client under test, which looks the opponent up in it.
  // It may be unavailable, hence the skip, and what was taken is released at the end.
  Comm::LanDiscovery* lan = LANDISC_take(16);
  if (!lan) GTEST_SKIP() << "no LAN discovery socket here";
  // Eve reaches the lobby from this machine's own external address; Cy from another.
  LobbyServerSession eve = lobbyMember(*server_, *accounts_, "eve", "Eve", 0x7F000001u);
  // Both advertisements are handed straight to the record handler with a made-up sender, so no
  // broadcast is needed. Eve's and Cy's records differ in name and sender alone, so the different
  // outcomes come from the match and the lobby addresses.
  for (auto [persona, sender] : {std::pair{"Eve", "192.168.5.6:9999"}, std::pair{"Cy", "192.168.5.7:9999"}}) {
    std::uint8_t from[16];
    NETLIB_fillAddress(from, sender);
    std::vector<std::uint8_t> r = lanAdvert(persona);
    LANDISC_handleRecord(lan, r.data(), static_cast<int>(r.size()), from);
  }
  // When no advertisement applies, the address passed in comes back unchanged. Eve's record is
  // known already, but there is no play record that names her.
  EXPECT_EQ(lobby_->FirewallLocate("Eve", 0x7F000001u), 0x7F000001u) << "no match arranged";

  // A quick match with Cy, who is elsewhere: Cy's advertisement is not trusted.
  ASSERT_TRUE(lobby_->QuickMatch());
  cySends("quik", "KIND=48");
  ASSERT_TRUE(until([&] { return lobby_->GetQuickMatchState() == 2; }));
  EXPECT_EQ(lobby_->FirewallLocate("Cy", 0x0A000009u), 0x0A000009u);

  // With Eve, behind this router: her advertised address, and only hers.
  std::vector<LobbyReply> ignored;
  server_->handle(eve, LOBBY_code("quik"), 0, "KIND=48", 8, &ignored);
  // Eve's request is waiting at the server already, so Ann's is paired with it. This gives the
  // client a new play record in place of Cy's.
  ASSERT_TRUE(lobby_->QuickMatch());
  ASSERT_TRUE(until([&] { return lobby_->GetQuickMatchState() == 2; }));
  EXPECT_EQ(lobby_->FirewallLocate("eve", 0x7F000001u), 0xC0A80506u);
  EXPECT_EQ(lobby_->FirewallLocate("Cy", 0x0A000009u), 0x0A000009u) << "not the persona of the play record";
  LANDISC_release(lan);
}

}  // namespace
