// The buddy protocol session's requests and dispatcher, driven by frames
// injected into its connection (the session believes them received).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "online/lobby/buddyapi.h"
#include "online/lobby/keytable.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/tagfield.h"

namespace {

// Drives one buddy session with hand-built frames and a clock that moves when a test moves it, so
// replies and timeouts come in a fixed order. receive() encodes frames, injects them into the
// session's connection and dispatches; the session's hooks and request callbacks then append to
// heard_, and its log lines land in log_. Tests judge the outcome by counting entries in those two
// lists and by looking records up in the roster. SetUp leaves the session online and logged in
// with both lists emptied, so counts start from zero.
std::uint32_t g_now = 1000;
// Read as milliseconds, while request timeouts are given in seconds: a timeout of 5 runs out once
// g_now has grown by 5000.
std::uint32_t testClock() { return g_now; }

// One call of hear(). What value means depends on the event: a result such as 0 or -2 for "addu",
// a connection state for "conn", the service's code for "auth".
struct Heard {
  std::uint32_t event;
  std::int32_t value;
  std::string name;  // the record's name, or the text
};

class BuddySessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureNetHeap();
    LOBBYCONN_setClock(testClock);
    g_now = 1000;
    s_ = BUDDYAPI_create("KOVA-PC-QLNX", "1.0");
    ASSERT_NE(s_, nullptr);
    // sent() finds requests by reading "send: " lines out of the log, so the tests depend on both
    // the debug switch and the log hook below.
    BUDDYAPI_setDebug(s_, true);
    BUDDYAPI_setLogHook(s_, [](void* user, const char* line) { static_cast<BuddySessionTest*>(user)->log_.push_back(line); }, this);
    BUDDYAPI_setRosterHook(s_, hear, this);
    BUDDYAPI_setMessageHook(s_, hear, this);
    BUDDYAPI_setStateHook(s_, hear, this);
    // The state is set by hand because no connection is made; the injected AUTH with code 0 then
    // stands for the accepted login.
    BUDDYAPI_setState(s_, BUDDYAPI_ONLINE);
    receive({{"AUTH", 0, "NAME=me"}});
    // The login is itself reported through the hooks, so both lists are emptied to keep it out of
    // the tests' counts.
    heard_.clear();
    log_.clear();
  }
  void TearDown() override {
    BUDDYAPI_destroy(s_);
    // The clock is set without naming a session, so it would outlast this one; clearing it keeps
    // later tests off g_now.
    LOBBYCONN_setClock(nullptr);
  }
  // Serves as roster, message and state hook and as request callback. What data points to depends
  // on the event, so it is cast for "addu" (a record) and "chat" (a text) and otherwise left
  // alone. The name is copied into a string, which lets a test read "ann" after the session has
  // dropped her record.
  static void hear(BuddySession*, std::uint32_t event, std::int32_t value, const void* data, void* user) {
    auto* self = static_cast<BuddySessionTest*>(user);
    std::string name;
    if (data && (event == lobbyCode("addu")))
      name = static_cast<const BuddyRecord*>(data)->name;
    else if (data && event == lobbyCode("chat"))
      name = static_cast<const char*>(data);
    self->heard_.push_back({event, value, name});
  }
  // body is a borrowed pointer: a string built by the test has to stay alive until receive()
  // returns.
  struct Frame {
    const char* command;
    std::uint32_t code;
    const char* body;
  };
  // Joins the frames into one block of bytes and dispatches once, so a test sees the state after
  // the whole batch, not between two frames.
  void receive(const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> bytes;
    for (const Frame& f : frames) LOBBYFRAME_append(&bytes, LOBBY_code(f.command), f.code, f.body, -1);
    LOBBYCONN_inject(BUDDYAPI_connection(s_), bytes.data(), static_cast<int>(bytes.size()));
    BUDDYAPI_dispatch(s_);
  }
  // rfind with position 0 matches at the start of the line and nowhere else, so a command quoted
  // later in a line is not counted. The count covers the time since log_ was last cleared.
  int sent(const char* command) const {
    int n = 0;
    for (const std::string& line : log_) n += line.rfind(std::string("send: ") + command, 0) == 0;
    return n;
  }
  int heard(const char* event) const {
    int n = 0;
    for (const Heard& h : heard_) n += h.event == LOBBY_code(event);
    return n;
  }
  // The record starts zeroed, so unset fields are empty, and snprintf cuts a name that is too long
  // but still terminates it.
  BuddyRecord record(const char* name, std::uint32_t flags) {
    BuddyRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.flags = flags;
    return r;
  }
  BuddySession* s_ = nullptr;
  std::vector<std::string> log_;
  std::vector<Heard> heard_;
};

// A name with '@', '/' or '.', an empty name, and a record whose flags name no list are each
// refused with -3 before a request goes out. The last case is the control: the same "ann" that
// fails with flags 0 passes with the list flag.
TEST_F(BuddySessionTest, NamesTheServiceCannotHoldAreRefusedAndNothingIsSent) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    int result;
  } cases[] = {
      {"ann@host", BUDDY_FLAG_LIST, -3}, {"ann/pc", BUDDY_FLAG_LIST, -3}, {"", BUDDY_FLAG_LIST, -3},
      {"a.b", BUDDY_FLAG_LIST, -3},      {"ann", 0, -3},                  {"ann", BUDDY_FLAG_LIST, 0},
  };
  for (const Case& c : cases) {
    log_.clear();
    BuddyRecord r = record(c.name, c.flags);
    EXPECT_EQ(BUDDYAPI_addRoster(s_, &r, nullptr, nullptr, 0), c.result) << c.name;
    EXPECT_EQ(sent("RADD"), c.result == 0 ? 1 : 0) << c.name;
    // Removal has to refuse the same records as adding. For the valid "ann" the test asks for any
    // result but -3, since her add is still unanswered at this point.
    EXPECT_EQ(BUDDYAPI_removeRoster(s_, &r, nullptr, nullptr, 0) == -3, c.result == -3) << c.name;
  }
}

// The limit is strict: 63 characters pass and 64 do not. An empty subject counts as none, so ""
// passes where "hi" is refused.
TEST_F(BuddySessionTest, MessageBodiesBelowSixtyFourCharactersGoOutLongerOnesAndSubjectsAreRefused) {
  struct Case {
    int bodyLength;
    const char* subject;
    int result;
  } cases[] = {{63, nullptr, 0}, {64, nullptr, -3}, {10, "hi", -3}, {10, "", 0}};
  for (const Case& c : cases) {
    // Must start as an empty string, because the calls below add their fields to the text already
    // in the buffer.
    char text[256] = "";
    TAGFIELD_setString(text, sizeof text, "TYPE", "C");
    TAGFIELD_setString(text, sizeof text, "USER", "ann");
    if (c.subject) TAGFIELD_setString(text, sizeof text, "SUBJ", c.subject);
    TAGFIELD_setString(text, sizeof text, "BODY", std::string(static_cast<std::size_t>(c.bodyLength), 'x').c_str());
    log_.clear();
    EXPECT_EQ(BUDDYAPI_sendMessage(s_, text, nullptr, nullptr, 0), c.result) << c.bodyLength;
    EXPECT_EQ(sent("SEND"), c.result == 0 ? 1 : 0);
  }
}

TEST_F(BuddySessionTest, AnAddTheServiceRefusesDropsThePendingEntryAndAnAcceptedOneTakesItsFullName) {
  BuddyRecord r = record("ann", BUDDY_FLAG_LIST);
  ASSERT_EQ(BUDDYAPI_addRoster(s_, &r, hear, this, 30), 0);
  ASSERT_NE(BUDDYAPI_find(s_, "ann"), nullptr);
  // The entry is in the roster before the service has answered; the adding flag marks it as
  // unconfirmed.
  EXPECT_TRUE(BUDDYAPI_find(s_, "ann")->flags & BUDDY_FLAG_ADDING);
  // The answer is matched to its request by this id, so the test reads it from the entry instead
  // of assuming a number.
  std::int32_t id = BUDDYAPI_find(s_, "ann")->pending;
  std::string answer = "ID=" + std::to_string(id);
  // A code other than 0 refuses the add: the entry leaves the roster and the callback hears -2,
  // still with the name.
  receive({{"RADD", LOBBY_code("user"), answer.c_str()}});
  EXPECT_EQ(BUDDYAPI_find(s_, "ann"), nullptr);
  ASSERT_EQ(heard("addu"), 1);
  EXPECT_EQ(heard_.front().value, -2);
  EXPECT_EQ(heard_.front().name, "ann");

  heard_.clear();
  r = record("bob", BUDDY_FLAG_LIST);
  ASSERT_EQ(BUDDYAPI_addRoster(s_, &r, hear, this, 30), 0);
  // FUSR carries the name as the service spells it, and the entry asked for as "bob" takes it
  // over.
  answer = "ID=" + std::to_string(BUDDYAPI_find(s_, "bob")->pending) + "\nFUSR=Bob";
  receive({{"RADD", 0, answer.c_str()}});
  ASSERT_EQ(heard("addu"), 1);
  EXPECT_EQ(heard_.front().value, 0);
  ASSERT_NE(BUDDYAPI_find(s_, "Bob"), nullptr);
  // Compares the stored spelling exactly, which a successful lookup alone might not prove.
  EXPECT_STREQ(BUDDYAPI_find(s_, "Bob")->name, "Bob");
  EXPECT_EQ(BUDDYAPI_find(s_, "Bob")->flags & BUDDY_FLAG_ADDING, 0u);
  // An answer nobody waits for changes nothing.
  receive({{"RADD", LOBBY_code("user"), answer.c_str()}});
  EXPECT_NE(BUDDYAPI_find(s_, "Bob"), nullptr);
}

TEST_F(BuddySessionTest, APendingSendPastItsDeadlineClosesTheConnectionAndHearsMinusFour) {
  ASSERT_EQ(BUDDYAPI_sendMessage(s_, "TYPE=C\nUSER=ann\nBODY=hi", hear, this, 5), 0);
  // Sent at 1000 with 5 seconds to run, the request is still pending at 5999 and expires at 6000:
  // reaching the deadline is already too late.
  g_now += 4999;
  BUDDYAPI_dispatch(s_);
  EXPECT_EQ(BUDDYAPI_state(s_), BUDDYAPI_ONLINE);
  EXPECT_EQ(heard("send"), 0);
  g_now += 1;
  BUDDYAPI_dispatch(s_);
  // One unanswered request costs the whole connection, not just that request.
  EXPECT_EQ(BUDDYAPI_state(s_), BUDDYAPI_LOST);
  ASSERT_EQ(heard("send"), 1);
  for (const Heard& h : heard_) {
    if (h.event == LOBBY_code("send")) {
      EXPECT_EQ(h.value, -4);
    }
  }
  // The slot is free: the answer that comes late is nobody's.
  BUDDYAPI_dispatch(s_);
  EXPECT_EQ(heard("send"), 1);
}

TEST_F(BuddySessionTest, TheRosterCompletesOnceAfterTheAnnouncedIgnoreListAndDropsWhatItDidNotAnnounce) {
  // An RGET announces a list and its size, and ROST entries fill it. Here ann fills list 1 and bob
  // fills list 2; both eve entries and cy are the three drops counted below.
  receive({{"RGET", 0, "ID=1\nSIZE=1"},
           {"ROST", 0, "ID=1\nUSER=ann@kova/KOVA\nGROUP=mates"},
           {"ROST", 0, "ID=3\nUSER=eve"},
           {"ROST", 0, "ID=1\nLIST=X\nUSER=eve"},
           {"RGET", 0, "ID=2\nSIZE=1"},
           {"ROST", 0, "ID=2\nUSER=bob"},
           {"ROST", 0, "ID=2\nUSER=cy"}});
  EXPECT_EQ(heard("rdne"), 1);
  // The entry arrived as "ann@kova/KOVA" but is found by the bare name, without domain and
  // resource.
  ASSERT_NE(BUDDYAPI_find(s_, "ann"), nullptr);
  EXPECT_STREQ(BUDDYAPI_find(s_, "ann")->group, "mates");
  EXPECT_EQ(BUDDYAPI_find(s_, "ann")->flags, BUDDY_FLAG_LIST);
  ASSERT_NE(BUDDYAPI_find(s_, "bob"), nullptr);
  EXPECT_EQ(BUDDYAPI_find(s_, "bob")->flags, BUDDY_FLAG_IGNORE);
  EXPECT_EQ(BUDDYAPI_find(s_, "eve"), nullptr) << "lists other than 1 (B) and 2 (I) are dropped";
  EXPECT_EQ(BUDDYAPI_find(s_, "cy"), nullptr) << "an entry beyond the announced size is dropped";
  int dropped = 0;
  for (const std::string& line : log_) dropped += line.find("dropped") != std::string::npos;
  EXPECT_EQ(dropped, 3);
  // The view reached the roster hook after the frames.
  EXPECT_GE(heard("rost"), 1);
  EXPECT_EQ(LISTVIEW_count(BUDDYAPI_roster(s_)), 2);
  // An empty ignore list completes at its size.
  BUDDYAPI_clearRoster(s_);
  BUDDYAPI_setRosterHook(s_, hear, this);
  heard_.clear();
  // With a size of 0 no entry follows, so the announcement itself has to complete the roster.
  receive({{"AUTH", 0, ""}, {"RGET", 0, "ID=2\nSIZE=0"}});
  EXPECT_EQ(heard("rdne"), 1);
}

TEST_F(BuddySessionTest, PresenceUpdatesKnownBuddiesOnlyAndMessagesArriveSplit) {
  receive({{"ROST", 0, "ID=1\nUSER=ann"}});
  // The first update applies: AWAY becomes show 2. The second must not create an entry for zed,
  // and the third names list Q, so its DND must not replace ann's AWAY.
  receive({{"PGET", 0, "USER=ann@kova\nSHOW=AWAY\nPROD=KOVA\nSTAT=en=hello"},
           {"PGET", 0, "USER=zed\nSHOW=CHAT"},
           {"PGET", 0, "USER=ann\nLIST=Q\nSHOW=DND"}});
  const BuddyRecord* ann = BUDDYAPI_find(s_, "ann");
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->show, 2);
  EXPECT_STREQ(ann->product, "KOVA");
  EXPECT_TRUE(ann->flags & BUDDY_FLAG_PRODUCT);
  EXPECT_EQ(BUDDYAPI_find(s_, "zed"), nullptr);
  int pres = 0;
  for (const std::string& line : log_) pres += line.rfind("PRES: buddy=ann, show=2, prod=KOVA", 0) == 0;
  EXPECT_EQ(pres, 1);

  receive({{"RECV", 0, "TYPE=C\nUSER=ann@kova/KOVA\nBODY=hi there"}});
  ASSERT_EQ(heard("chat"), 1);
  // The chat is the last event heard, so back() holds its text. The sender "ann@kova/KOVA" has
  // been split into USER, DOMN and RSRC, while the body stays as it was.
  const std::string& text = heard_.back().name;
  char user[32], domain[32], resource[32], body[32];
  TAGFIELD_getString(TAGFIELD_find(text.c_str(), "USER"), user, sizeof user, "");
  TAGFIELD_getString(TAGFIELD_find(text.c_str(), "DOMN"), domain, sizeof domain, "");
  TAGFIELD_getString(TAGFIELD_find(text.c_str(), "RSRC"), resource, sizeof resource, "");
  TAGFIELD_getString(TAGFIELD_find(text.c_str(), "BODY"), body, sizeof body, "");
  EXPECT_STREQ(user, "ann");
  EXPECT_STREQ(domain, "kova");
  EXPECT_STREQ(resource, "KOVA");
  EXPECT_STREQ(body, "hi there");
}

TEST_F(BuddySessionTest, BlocksAndRemovalsSayWhatTheyChange) {
  receive({{"ROST", 0, "ID=1\nUSER=ann"}});
  BuddyRecord block = record("ann", BUDDY_FLAG_BLOCK);
  ASSERT_EQ(BUDDYAPI_addRoster(s_, &block, hear, this, 30), 0);
  // A block goes out as PADD and a list entry as RADD, so blocking ann must not add her to the
  // list again.
  EXPECT_EQ(sent("PADD"), 1);
  EXPECT_EQ(sent("RADD"), 0);
  g_now += 60000;  // nothing answers a private block, so nothing may wait for it
  BUDDYAPI_dispatch(s_);
  EXPECT_EQ(BUDDYAPI_state(s_), BUDDYAPI_ONLINE);

  // Two flags in one call give two requests, RDEL for the list and PDEL for the private one. The
  // entry goes without waiting for an answer, and a repeat returns -2, not the -3 of an unusable
  // name.
  BuddyRecord both = record("ann", BUDDY_FLAG_LIST | BUDDY_FLAG_PRIVATE);
  ASSERT_EQ(BUDDYAPI_removeRoster(s_, &both, nullptr, nullptr, 0), 0);
  EXPECT_EQ(sent("RDEL"), 1);
  EXPECT_EQ(sent("PDEL"), 1);
  EXPECT_EQ(BUDDYAPI_find(s_, "ann"), nullptr) << "no list holds ann any more";
  EXPECT_EQ(BUDDYAPI_removeRoster(s_, &both, nullptr, nullptr, 0), -2);
}

TEST_F(BuddySessionTest, ARefusedLogInDisconnectsAndReportsTheStates) {
  BUDDYAPI_clearRoster(s_);
  BUDDYAPI_setState(s_, BUDDYAPI_ONLINE);
  // Emptied after the preparation above, because the comparison below is exact: an extra event or
  // another order fails it.
  heard_.clear();
  receive({{"AUTH", LOBBY_code("tick"), ""}});
  std::vector<std::pair<std::uint32_t, std::int32_t>> seen;
  for (const Heard& h : heard_) seen.push_back({h.event, h.value});
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
                      {LOBBY_code("auth"), static_cast<std::int32_t>(LOBBY_code("tick"))},
                      {LOBBY_code("conn"), BUDDYAPI_LOST},
                      {LOBBY_code("conn"), BUDDYAPI_OFF}}));
  EXPECT_EQ(BUDDYAPI_roster(s_), nullptr);
}

TEST_F(BuddySessionTest, PresenceGoesOutAtOnceWhenTheShowChangesAndAfterTheDelayOtherwise) {
  BUDDYAPI_setProduct(s_, "KOVA:0");
  BUDDYAPI_setStatusField(s_, "in a match", "en");
  BUDDYAPI_setStatusField(s_, "ignored", "eng");
  BUDDYAPI_setPresence(s_, "KOVA", 1, 0);
  ASSERT_EQ(sent("PSET"), 1);
  std::string line;
  for (const std::string& l : log_)
    if (l.rfind("send: PSET", 0) == 0) line = l;
  // What follows the prefix is the request's tagged text, so it can be searched like a frame body.
  std::string body = line.substr(std::strlen("send: PSET "));
  auto value = [&](const char* name) {
    char text[128] = "";
    // The default "-" keeps a missing field apart from one that is present but empty.
    TAGFIELD_getString(TAGFIELD_find(body.c_str(), name), text, sizeof text, "-");
    return std::string(text);
  };
  EXPECT_EQ(value("SHOW"), "CHAT");
  EXPECT_EQ(value("RSRC"), "KOVA");
  EXPECT_EQ(value("PROD"), "KOVA:0");
  EXPECT_EQ(value("P"), "KOVA");
  EXPECT_NE(value("STAT").find("in a match"), std::string::npos);
  EXPECT_EQ(body.find("ignored"), std::string::npos);
  // The show is still 1, so the 500 applies: nothing goes out until a dispatch 500 clock units
  // later. This delay is in milliseconds, unlike the request timeouts.
  BUDDYAPI_setPresence(s_, "KOVA", 1, 500);
  EXPECT_EQ(sent("PSET"), 1);
  g_now += 500;
  BUDDYAPI_dispatch(s_);
  EXPECT_EQ(sent("PSET"), 2);
  EXPECT_STREQ(BUDDYAPI_showText(9), "DISC");
}

}  // namespace
