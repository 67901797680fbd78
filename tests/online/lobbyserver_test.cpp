// The lobby server's accounts and its request handler, driven frame by frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lobby_fixture.h"
#include "online/lobby/digest.h"
#include "online/lobby/tagfield.h"
#include "tools/lobby/accounts.h"
#include "tools/lobby/lobbyserver.h"

namespace {

// The unescaped value of a field, "(none)" when absent.
std::string tag(const std::string& body, const char* name) {
  const char* v = TAGFIELD_find(body.c_str(), name);
  if (!v) return "(none)";
  char text[256] = "";
  TAGFIELD_getString(v, text, sizeof text, "");
  return text;
}

const std::uint8_t kKey[16] = {0x9A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::string scrambled(const char* password, const std::uint8_t* key = kKey) {
  char out[31];
  SCRAMBLE_password(out, sizeof out, password, key, 16, 16);
  return std::string("~") + out;
}

TEST(LobbyAccounts, ScrambledPasswordsComeBackOnlyWithTheirStoredLength) {
  struct Case {
    const char* password;
    int storedLength;
    bool accepted;
  } cases[] = {
      {"a", 1, true},
      {"secret word", 11, true},
      {"abcdefghijklmnopqrstuvwxyz0123", 30, true},  // no end mark: every place is the password
      {"secret", 5, false},                          // a prefix: the end mark is missing after it
      {"secret", 7, false},                          // longer than sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    char out[31];
    std::string s = scrambled(c.password);
    EXPECT_EQ(LOBBYACCT_unscramble(s.c_str() + 1, kKey, c.storedLength, out), c.accepted);
    if (c.accepted) {
      EXPECT_STREQ(out, c.password);
    }
  }
  // Another session key reads something else.
  std::uint8_t other[16] = {0x77};
  char out[31];
  std::string s = scrambled("secret", other);
  EXPECT_FALSE(LOBBYACCT_unscramble(s.c_str() + 1, kKey, 6, out) && std::string(out) == "secret");
}

TEST(LobbyAccounts, TheFileHoldsSaltedHashesOnlyAndIsPrivate) {
  std::string dir = makeTempDir();
  LobbyAccounts accounts(dir + "/accounts.txt");
  for (const char* name : {"ann", "bob"}) {
    LobbyAccount a;
    a.name = name;
    a.personas = {name};
    ASSERT_TRUE(LOBBYACCT_setPassword(&a, "same password"));
    ASSERT_TRUE(accounts.add(a));
  }
  std::string why;
  ASSERT_TRUE(accounts.save(&why)) << why;
  struct stat st{};
  ASSERT_EQ(::stat((dir + "/accounts.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(dir + "/accounts.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("same password"), std::string::npos);
  LobbyAccounts again(dir + "/accounts.txt");
  ASSERT_TRUE(again.load(&why)) << why;
  const LobbyAccount* ann = again.find("ANN");
  const LobbyAccount* bob = again.find("bob");
  ASSERT_TRUE(ann && bob);
  EXPECT_NE(std::memcmp(ann->hash, bob->hash, 32), 0) << "one password, two hashes";
  EXPECT_TRUE(LOBBYACCT_checkPassword(*ann, "same password", 13));
  EXPECT_FALSE(LOBBYACCT_checkPassword(*ann, "same passwore", 13));
  // A damaged line is an error, not a silent account.
  std::ofstream(dir + "/accounts.txt", std::ios::app) << "carl\tcarl\t\t0\t99\tzz\tzz\n";
  EXPECT_FALSE(again.load(&why));
}

TEST(LobbyAccounts, PasswordsAndNamesTheServerRefuses) {
  EXPECT_EQ(LOBBYACCT_passwordProblem("fine password ~!"), "");
  for (std::string bad : {std::string(""), std::string(31, 'a'), std::string("tab\there"), std::string("caf\xc3\xa9")})
    EXPECT_NE(LOBBYACCT_passwordProblem(bad), "") << bad;
  for (const char* bad : {"", "a b", "a,b", "a=b", "0123456789012345678901234567890"})
    EXPECT_FALSE(LOBBYACCT_validName(bad)) << bad;
  EXPECT_TRUE(LOBBYACCT_validName("Ann_2.x-y"));
}

class LobbyServerHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir();
    accounts_ = std::make_unique<LobbyAccounts>(dir_ + "/accounts.txt");
    LobbyAccount a;
    a.name = "ann";
    a.personas = {"Ann", "Bob"};
    ASSERT_TRUE(LOBBYACCT_setPassword(&a, "right"));
    accounts_->add(a);
    LobbyServerConfig config;
    config.data = dir_;
    server_ = std::make_unique<LobbyServer>(config, accounts_.get(), [this] { return now_; });
    server_->setLog([](const std::string&) {});
  }
  LobbyReply send(const char* command, const std::string& body) {
    std::vector<LobbyReply> out;
    server_->handle(session_, LOBBY_code(command), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
    EXPECT_EQ(out.size(), 1u) << command;
    return out.empty() ? LobbyReply{0, 0xFFFFFFFF, "", 0} : out.back();
  }
  void keyed() {
    LobbyReply r = send("skey", "SKEY=$00");
    std::uint8_t key[16];
    ASSERT_EQ(TAGFIELD_getHex(TAGFIELD_find(r.body.c_str(), "SKEY"), key, 16), 16);
    ASSERT_NE(key[0], 0) << "the key never begins with 0";
    std::memcpy(key_, key, 16);
  }
  std::string auth(const char* name, const char* password, const char* netv = "1") {
    char pass[32] = "~";
    SCRAMBLE_password(pass + 1, 31, password, key_, 16, 16);
    char body[256] = "";
    TAGFIELD_setString(body, sizeof body, "NAME", name);
    TAGFIELD_setString(body, sizeof body, "PASS", pass);
    TAGFIELD_setString(body, sizeof body, "NETV", netv);
    return body;
  }
  std::string dir_;
  std::unique_ptr<LobbyAccounts> accounts_;
  std::unique_ptr<LobbyServer> server_;
  LobbyServerSession session_;
  std::uint8_t key_[16] = {};
  std::uint64_t now_ = 1000;
};

TEST_F(LobbyServerHandler, RequestsOutOfTurnOrMalformedAreRefusedWithACode) {
  struct Case {
    const char* command;
    std::string body;
    const char* code;
  } before[] = {
      {"news", "NAME=1", "skey"}, {"auth", "NAME=ann", "skey"}, {"zzzz", "", "skey"},
  };
  for (const Case& c : before) EXPECT_EQ(send(c.command, c.body).code, LOBBY_code(c.code)) << c.command;
  keyed();
  Case after[] = {
      {"news", "NAME=1", "auth"},  {"pers", "PERS=Ann", "auth"}, {"acct", "NAME=x\nPASS=y", "deny"},
      {"pass", "PASS=y", "deny"},  {"lost", "NAME=ann", "mail"}, {"auth", auth("ann", "right", "2"), "vers"},
      {"auth", "NAME=ann\nNETV=1", "imst"}, {"auth", "NAME=" + std::string(40, 'a') + "\nPASS=x\nNETV=1", "imst"},
      {"auth", "NAME=ann\nPASS=plain\nNETV=1", "imst"},
  };
  for (const Case& c : after) EXPECT_EQ(send(c.command, c.body).code, LOBBY_code(c.code)) << c.command << " " << c.body;
  // A body without its NUL.
  std::vector<LobbyReply> out;
  const char raw[4] = {'N', '=', '1', 'x'};
  server_->handle(session_, LOBBY_code("news"), 0, raw, 4, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].code, LOBBY_code("form"));
}

TEST_F(LobbyServerHandler, LogInPersonasAndNews) {
  keyed();
  LobbyReply wrong = send("auth", auth("ann", "wrong"));
  EXPECT_EQ(wrong.code, LOBBY_code("pass"));
  EXPECT_EQ(wrong.dueMs, now_ + 1000) << "a refused log-in is answered after 1 s";
  EXPECT_EQ(send("auth", auth("nobody", "right")).code, LOBBY_code("pass"));
  LobbyReply ok = send("auth", auth("ANN", "right"));
  ASSERT_EQ(ok.code, 0u);
  EXPECT_EQ(tag(ok.body, "NAME"), "ann");
  EXPECT_EQ(tag(ok.body, "PERSONAS"), "Ann,Bob");
  EXPECT_EQ(send("pers", "PERS=Carl").code, LOBBY_code("iper"));
  LobbyReply pers = send("pers", "PERS=bob");
  EXPECT_EQ(pers.code, 0u);
  EXPECT_EQ(tag(pers.body, "PERS"), "Bob");
  ::mkdir((dir_ + "/news").c_str(), 0700);
  std::ofstream(dir_ + "/news/new1") << "Welcome\nto the lobby";
  LobbyReply news = send("news", "NAME=1");
  EXPECT_EQ(news.code, LOBBY_code("new1"));
  EXPECT_EQ(news.body, "Welcome\nto the lobby");
  // Without texts of their own, kind 1 points at the file service's news and
  // kind 2 lists its roster updates (names a URL cannot carry left out).
  std::remove((dir_ + "/news/new1").c_str());
  EXPECT_EQ(send("news", "NAME=1").body, "URL=http://127.0.0.1:10480/news/eng1.txt");
  EXPECT_EQ(send("news", "NAME=2").body, "");
  std::filesystem::create_directories(dir_ + "/http/rosters");
  for (const char* name : {"roster2.dat", "roster1.dat", "bad name.dat"}) std::ofstream(dir_ + "/http/rosters/" + name) << "x";
  EXPECT_EQ(send("news", "NAME=2").body,
            "NAME=roster1 VERSION=1 URL=http://127.0.0.1:10480/rosters/roster1.dat\n"
            "NAME=roster2 VERSION=1 URL=http://127.0.0.1:10480/rosters/roster2.dat");
  EXPECT_EQ(send("news", "NAME=3").body, "");
  EXPECT_EQ(send("news", "NAME=../1").code, LOBBY_code("kind"));
  EXPECT_EQ(send("news", "NAME=4").code, LOBBY_code("kind"));
  EXPECT_EQ(send("dper", "PERS=Ann").code, 0u);
  EXPECT_EQ(accounts_->find("ann")->personas, std::vector<std::string>{"Bob"});
  LobbyAccounts stored(dir_ + "/accounts.txt");
  ASSERT_TRUE(stored.load(nullptr));
  EXPECT_EQ(stored.find("ann")->personas, std::vector<std::string>{"Bob"});
  EXPECT_EQ(tag(send("user", "NAME=ann").body, "PERSONAS"), "Bob");
  // A persona is looked up whatever its case, with the account holding it; an
  // unknown one, or one the account dropped, is an unknown user.
  LobbyReply found = send("user", "PERS=BOB");
  EXPECT_EQ(found.code, 0u);
  EXPECT_EQ(tag(found.body, "NAME"), "ann");
  EXPECT_EQ(tag(found.body, "PERS"), "Bob");
  for (const char* gone : {"PERS=Ann", "PERS=nobody"}) EXPECT_EQ(send("user", gone).code, LOBBY_code("uusr")) << gone;
}

TEST_F(LobbyServerHandler, TenFailuresLockTheNameForTenMinutes) {
  keyed();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(send("auth", auth("ann", "wrong")).code, LOBBY_code("pass")) << i;
  EXPECT_EQ(send("auth", auth("ann", "wrong")).code, LOBBY_code("lock"));
  now_ += 9 * 60 * 1000;
  EXPECT_EQ(send("auth", auth("ann", "right")).code, LOBBY_code("lock")) << "even the right password";
  now_ += 60 * 1000;
  EXPECT_EQ(send("auth", auth("ann", "right")).code, 0u);
}

}  // namespace

namespace {

// Three members of the lobby, each its own connection, in a lobby with the
// standing rooms of a rooms.txt.
class LobbyServerRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir();
    std::ofstream(dir_ + "/rooms.txt") << "# standing rooms\n10_North_1\n10_South_1\nbad name\n10_north_1\n";
    accounts_ = std::make_unique<LobbyAccounts>(dir_ + "/accounts.txt");
    LobbyAccount a;
    a.name = "ann";
    a.personas = {"Ann", "Bob", "Cy"};
    accounts_->add(a);
    LobbyServerConfig config;
    config.data = dir_;
    ::mkdir((dir_ + "/buddies").c_str(), 0700);
    std::ofstream(dir_ + "/buddies/cy.txt") << "I\tMallory\t\n";
    server_ = std::make_unique<LobbyServer>(config, accounts_.get(), [this] { return now_; });
    server_->setLog([](const std::string&) {});
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (int i = 0; i < 3; ++i) {
      members_[i].stage = 2;
      members_[i].account = "ann";
      members_[i].peerAddress = 0x0A000001u + static_cast<std::uint32_t>(i);
      ASSERT_EQ(send(i, "pers", std::string("PERS=") + names[i]).front().code, 0u);
    }
  }
  std::vector<LobbyReply> send(int who, const char* command, const std::string& body) {
    std::vector<LobbyReply> out;
    server_->handle(members_[who], LOBBY_code(command), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
    return out;
  }
  std::vector<LobbyReply> heard(int who) { return server_->takeOutbox(members_[who].id); }
  static int count(const std::vector<LobbyReply>& frames, const char* command) {
    int n = 0;
    for (const LobbyReply& r : frames) n += r.command == LOBBY_code(command);
    return n;
  }
  std::string dir_;
  std::unique_ptr<LobbyAccounts> accounts_;
  std::unique_ptr<LobbyServer> server_;
  LobbyServerSession members_[3];
  std::uint64_t now_ = 1000;
};

TEST_F(LobbyServerRooms, StandingRoomsComeFromTheFileAndSelectionStreamsTheLobby) {
  ASSERT_EQ(server_->rooms().size(), 2u) << "an invalid name and a repeated one are skipped";
  std::vector<LobbyReply> out = send(0, "sele", "ROOMS=1\nUSERS=1\nMESGS=1");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front().command, LOBBY_code("sele"));
  EXPECT_EQ(count(out, "+who"), 1);
  EXPECT_EQ(count(out, "+rom"), 2);
  EXPECT_EQ(count(out, "+pop"), 1);
  EXPECT_EQ(tag(out[1].body, "N"), "Ann");
}

TEST_F(LobbyServerRooms, MembersOfARoomSeeEachOtherAndChatReachesOnlyTheRoom) {
  for (int i : {0, 1}) {
    std::vector<LobbyReply> out = send(i, "move", "NAME=10_North_1");
    ASSERT_EQ(out.front().code, 0u);
    EXPECT_EQ(tag(out.front().body, "COUNT"), std::to_string(i + 1));
    EXPECT_EQ(count(out, "+usr"), i + 1) << "the room's users, the mover among them";
  }
  EXPECT_EQ(send(2, "move", "NAME=10_South_1").front().code, 0u);
  std::vector<LobbyReply> annHeard = heard(0);
  EXPECT_EQ(count(annHeard, "+usr"), 1) << "Bob entered";
  heard(1);
  heard(2);

  // A line of Ann reaches Bob under the server's name for her, not Cy in another room.
  std::vector<LobbyReply> out = send(0, "mesg", "TEXT=hello\nN=Mallory");
  EXPECT_EQ(out.front().code, 0u);
  std::vector<LobbyReply> bob = heard(1);
  ASSERT_EQ(count(bob, "+msg"), 1);
  EXPECT_EQ(tag(bob.back().body, "N"), "Ann");
  EXPECT_EQ(tag(bob.back().body, "T"), "hello");
  EXPECT_EQ(count(heard(2), "+msg"), 0);

  // A private line crosses rooms; to nobody it is refused.
  EXPECT_EQ(send(2, "mesg", "TEXT=psst\nPRIV=ann").front().code, 0u);
  std::vector<LobbyReply> ann = heard(0);
  ASSERT_EQ(count(ann, "+msg"), 1);
  EXPECT_EQ(TAGFIELD_getFlags(TAGFIELD_find(ann.back().body.c_str(), "F"), 0) & 0x10000u, 0x10000u);
  EXPECT_EQ(send(2, "mesg", "TEXT=psst\nPRIV=nobody").front().code, LOBBY_code("uusr"));

  // Leaving tells the room; a connection that ends leaves too.
  server_->drop(members_[1]);
  ann = heard(0);
  ASSERT_GE(count(ann, "+usr"), 1);
  EXPECT_EQ(TAGFIELD_find(ann.front().body.c_str(), "N"), nullptr) << "a removal";
}

TEST_F(LobbyServerRooms, CreatedRoomsCheckNameCapacityAndTheirHashedPassword) {
  struct Case {
    std::string body;
    const char* code;
  } cases[] = {
      {"NAME=51_Den\nPASS=key\nCAP=2", ""},
      {"NAME=51_den\nCAP=5", "dupl"},
      {"NAME=51 Den\nCAP=5", "filt"},
      {"NAME=" + std::string(40, 'x'), "filt"},
      {"NAME=51_Hall\nCAP=5000", "full"},
  };
  for (const Case& c : cases) {
    std::vector<LobbyReply> out = send(0, "room", c.body);
    ASSERT_FALSE(out.empty());
    char code[5] = "";
    if (out.front().code) LOBBY_codeText(out.front().code, code);
    EXPECT_STREQ(code, c.code) << c.body;
  }
  EXPECT_EQ(send(1, "move", "NAME=51_Den\nPASS=wrong").front().code, LOBBY_code("pass"));
  EXPECT_EQ(send(1, "move", "NAME=51_Den\nPASS=key").front().code, 0u);
  EXPECT_EQ(send(2, "move", "NAME=51_Den\nPASS=key").front().code, LOBBY_code("full"));
  // The last one out of a created room closes it.
  send(0, "move", "NAME=");
  send(1, "move", "NAME=10_North_1");
  EXPECT_EQ(server_->rooms().size(), 2u);
  // Room requests need a persona.
  LobbyServerSession stranger;
  stranger.stage = 2;
  stranger.account = "ann";
  std::vector<LobbyReply> out;
  server_->handle(stranger, LOBBY_code("mesg"), 0, "TEXT=x", 7, &out);
  EXPECT_EQ(out.front().code, LOBBY_code("pers"));
}

}  // namespace

namespace {

// The play record among frames, empty when none.
std::string playRecord(const std::vector<LobbyReply>& frames) {
  for (const LobbyReply& r : frames)
    if (r.command == LOBBY_code("+ses")) return r.body;
  return "";
}

TEST_F(LobbyServerRooms, TwoRequestsToPlayThatNameEachOtherMakeOneMatch) {
  // Who asks what (member, body), in order; whether Ann (0) and Bob (1) then have a match.
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> requests;
    std::uint64_t gapMs;
    bool match;
  } cases[] = {
      {"challenger first", {{0, "PERS=bob\nHOST=1"}, {1, "PERS=Ann\nHOST=0"}}, 0, true},
      {"accepter first", {{1, "PERS=ann\nHOST=0"}, {0, "PERS=Bob\nHOST=1"}}, 0, true},
      {"both hosting (crossed)", {{0, "PERS=Bob\nHOST=1"}, {1, "PERS=Ann\nHOST=1"}}, 0, false},
      {"naming a third", {{0, "PERS=Cy\nHOST=1"}, {1, "PERS=Ann\nHOST=0"}}, 0, false},
      {"withdrawn", {{0, "PERS=Bob\nHOST=1"}, {0, "PERS=*\nHOST=1"}, {1, "PERS=Ann\nHOST=0"}}, 0, false},
      {"too late", {{0, "PERS=Bob\nHOST=1"}, {1, "PERS=Ann\nHOST=0"}}, LobbyServer::kPlayWaitMs + 1, false},
  };
  for (const Case& c : cases) {
    SetUp();
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      if (i == c.requests.size() - 1) now_ += c.gapMs;
      std::vector<LobbyReply> out = send(c.requests[i].first, "chal", c.requests[i].second);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.front().code, 0u) << c.what;
    }
    std::string ann = playRecord(heard(0)), bob = playRecord(heard(1));
    EXPECT_EQ(!ann.empty(), c.match) << c.what;
    EXPECT_EQ(!bob.empty(), c.match) << c.what;
    EXPECT_TRUE(playRecord(heard(2)).empty()) << c.what;
    if (!c.match || ann.empty() || bob.empty()) continue;
    EXPECT_EQ(tag(ann, "SELF"), "Ann");
    EXPECT_EQ(tag(ann, "HOST"), "Ann") << "the challenger hosts";
    EXPECT_EQ(tag(ann, "OPPO"), "Bob");
    EXPECT_EQ(tag(bob, "OPPO"), "Ann");
    EXPECT_EQ(tag(ann, "ADDR"), "10.0.0.2") << "the other's address as the server sees it";
    EXPECT_EQ(tag(ann, "FROM"), "10.0.0.1");
    EXPECT_EQ(tag(bob, "ADDR"), "10.0.0.1");
    EXPECT_EQ(tag(ann, "SEED"), tag(bob, "SEED"));
    EXPECT_EQ(tag(ann, "AUTH"), tag(bob, "AUTH"));
    EXPECT_EQ(tag(ann, "AUTH").find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(tag(ann, "AUTH").size(), 32u);
    EXPECT_NE(TAGFIELD_getInt(TAGFIELD_find(ann.c_str(), "WHEN"), 0), 0);
  }
}

TEST_F(LobbyServerRooms, RequestsToPlayAreChecked) {
  struct Case {
    int who;
    const char* body;
    const char* code;
  } cases[] = {
      {0, "PERS=nobody\nHOST=1", "uusr"}, {0, "PERS=Ann\nHOST=1", "uusr"}, {0, "PERS=Bob\nHOST=2", "form"},
      {0, "HOST=1", "iper"},               {0, "PERS=Bob", "form"},
  };
  for (const Case& c : cases) {
    std::vector<LobbyReply> out = send(c.who, "chal", c.body);
    ASSERT_FALSE(out.empty());
    char code[5] = "";
    if (out.front().code) LOBBY_codeText(out.front().code, code);
    EXPECT_STREQ(code, c.code) << c.body;
  }
  LobbyServerSession stranger;
  stranger.stage = 2;
  stranger.account = "ann";
  std::vector<LobbyReply> out;
  server_->handle(stranger, LOBBY_code("quik"), 0, "KIND=48", 8, &out);
  EXPECT_EQ(out.front().code, LOBBY_code("pers")) << "quick match needs a persona";
}

TEST_F(LobbyServerRooms, QuickMatchPairsTheTwoOldestAndStarCancels) {
  EXPECT_EQ(send(2, "quik", "KIND=48").front().code, 0u);
  EXPECT_EQ(send(2, "quik", "KIND=*").front().code, 0u);
  EXPECT_EQ(send(0, "quik", "KIND=7").front().code, LOBBY_code("kind"));
  EXPECT_EQ(send(0, "quik", "KIND=48").front().code, 0u);
  EXPECT_TRUE(playRecord(heard(0)).empty());
  send(0, "quik", "KIND=48");  // asking twice keeps one place
  EXPECT_TRUE(playRecord(heard(0)).empty());
  send(1, "quik", "KIND=48");
  send(2, "quik", "KIND=48");
  std::string ann = playRecord(heard(0)), bob = playRecord(heard(1));
  ASSERT_FALSE(ann.empty());
  ASSERT_FALSE(bob.empty());
  EXPECT_EQ(tag(ann, "HOST"), "Ann") << "the older request hosts";
  EXPECT_EQ(tag(bob, "SEED"), tag(ann, "SEED"));
  EXPECT_EQ(tag(bob, "ADDR"), "10.0.0.1");
  EXPECT_TRUE(playRecord(heard(2)).empty()) << "Cy waits for a partner";
  server_->drop(members_[2]);
  SetUp();
  send(0, "quik", "KIND=48");
  server_->drop(members_[0]);
  send(1, "quik", "KIND=48");
  EXPECT_TRUE(playRecord(heard(1)).empty()) << "a member who left is no partner";
}

TEST_F(LobbyServerRooms, PrivateLinesCarryOnlyTheChallengeMarkAndRespectIgnoreLists) {
  std::vector<LobbyReply> out = send(0, "mesg", "TEXT=CHAL \nPRIV=Bob\nATTR=3");
  EXPECT_EQ(out.front().code, 0u);
  std::vector<LobbyReply> bob = heard(1);
  ASSERT_EQ(count(bob, "+msg"), 1);
  EXPECT_EQ(TAGFIELD_getFlags(TAGFIELD_find(bob.back().body.c_str(), "F"), 0), 0x40010000u);
  // Flags a client writes itself (own line, broadcast) never pass.
  char attr[32] = "";
  TAGFIELD_setFlags(attr, sizeof attr, "ATTR", 0x00200006u);
  send(0, "mesg", std::string("TEXT=hi\nPRIV=Bob\n") + attr);
  bob = heard(1);
  ASSERT_EQ(count(bob, "+msg"), 1);
  EXPECT_EQ(TAGFIELD_getFlags(TAGFIELD_find(bob.back().body.c_str(), "F"), 0), 0x10000u);

  // Cy ignores Mallory: Mallory's private line and challenge look like an absent user's, and her room line skips Cy.
  LobbyServerSession mallory = lobbyMember(*server_, *accounts_, "mallory", "Mallory", 0x0A000066u);
  std::vector<LobbyReply> r;
  for (auto [command, body] : {std::pair{"mesg", "TEXT=hi\nPRIV=Cy"}, std::pair{"chal", "PERS=Cy\nHOST=1"}}) {
    r.clear();
    server_->handle(mallory, LOBBY_code(command), 0, body, static_cast<int>(std::strlen(body)) + 1, &r);
    EXPECT_EQ(r.front().code, LOBBY_code("uusr")) << command;
  }
  send(2, "move", "NAME=10_North_1");
  send(1, "move", "NAME=10_North_1");
  r.clear();
  server_->handle(mallory, LOBBY_code("move"), 0, "NAME=10_North_1", 16, &r);
  heard(1);
  heard(2);
  r.clear();
  server_->handle(mallory, LOBBY_code("mesg"), 0, "TEXT=all", 9, &r);
  EXPECT_EQ(count(heard(1), "+msg"), 1);
  EXPECT_EQ(count(heard(2), "+msg"), 0);
}

}  // namespace

namespace {

TEST(LobbyAccounts, StandingsAreKeptPerPersonaAndABadOneRefusesTheLine) {
  std::string dir = makeTempDir();
  LobbyAccounts accounts(dir + "/accounts.txt");
  LobbyAccount a;
  a.name = "ann";
  a.personas = {"Ann", "Bob"};
  ASSERT_TRUE(LOBBYACCT_setPassword(&a, "right"));
  a.standings["Bob"].score = 120;
  a.standings["Bob"].stats[2] = 7;
  a.standings["Bob"].stats[13] = -3;
  accounts.add(a);
  std::string why;
  ASSERT_TRUE(accounts.save(&why)) << why;
  LobbyAccounts again(dir + "/accounts.txt");
  ASSERT_TRUE(again.load(&why)) << why;
  const LobbyAccount* b = again.find("ann");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->standings.size(), 1u);
  EXPECT_EQ(b->standings.at("Bob").score, 120);
  EXPECT_EQ(b->standings.at("Bob").stats[2], 7);
  EXPECT_EQ(b->standings.at("Bob").stats[13], -3);

  // A standing of a persona the account lacks, or of the wrong length, is no account line.
  std::stringstream text;
  text << std::ifstream(dir + "/accounts.txt").rdbuf();
  std::string good = text.str();
  for (const char* bad : {"Cy=1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "Bob=1,2", "Bob=x,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}) {
    std::string line = good.substr(0, good.rfind('\t') + 1) + bad + "\n";
    std::ofstream(dir + "/accounts.txt") << line;
    EXPECT_FALSE(again.load(&why)) << bad;
  }
}

TEST_F(LobbyServerRooms, UsersAndSnapshotsReportTheStandingsOfTheAccountsFile) {
  LobbyAccount* a = accounts_->find("ann");
  ASSERT_NE(a, nullptr);
  a->standings["Bob"].score = 300;
  a->standings["Bob"].stats[0] = 42;
  a->standings["Cy"].score = 50;
  a->standings["Cy"].stats[11] = 'L';
  send(1, "move", "NAME=10_North_1");
  std::vector<LobbyReply> out = send(1, "sele", "ROOMS=1");
  std::string bob;
  for (const LobbyReply& r : out)
    if (r.command == LOBBY_code("+usr")) bob = r.body;
  EXPECT_EQ(tag(bob, "R"), "1");
  std::int32_t stats[16] = {};
  TAGFIELD_unpack(stats, TAGFIELD_find(bob.c_str(), "S"), sizeof stats, "llllllllllllllll");
  EXPECT_EQ(stats[0], 42);

  out = send(0, "snap", "CHAN=4\nSTART=0\nRANGE=250");
  ASSERT_EQ(out.front().code, 0u);
  EXPECT_EQ(tag(out.front().body, "RANGE"), "3") << "250 asked, 3 personas known";
  std::vector<std::string> rows;
  for (const LobbyReply& r : out)
    if (r.command == LOBBY_code("+snp")) rows.push_back(tag(r.body, "N") + ":" + tag(r.body, "P") + ":" + tag(r.body, "R"));
  EXPECT_EQ(rows, (std::vector<std::string>{"Bob:300:1", "Cy:50:2", "Ann:0:3"}));
  out = send(0, "snap", "CHAN=4\nSTART=1\nRANGE=1");
  ASSERT_EQ(out.size(), 2u);
  TAGFIELD_unpack(stats, TAGFIELD_find(out[1].body.c_str(), "S"), sizeof stats, "llllllllllllllll");
  EXPECT_EQ(stats[11], 'L');
}

}  // namespace
