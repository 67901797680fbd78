// The buddy-list client: offline it refuses every request at once; online
// (its session handed frames as though the buddy service sent them) it keeps
// the roster, the request states and the presence classes the screens read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_fixture.h"
#include "online/lobby/buddylist.h"
#include "online/lobby/lobbyframe.h"
#include "platform/timer.h"

namespace {

class BuddyListTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    System::CommBuddyList::Create();
    ASSERT_NE(BUDDY_get(), nullptr);
  }
  void TearDown() override {
    BUDDY_destroy();
    EXPECT_EQ(BUDDY_get(), nullptr);
    NetLibTest::TearDown();
  }
  struct Frame {
    const char* command;
    std::uint32_t code;
    std::string body;
  };
  void receive(const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> bytes;
    for (const Frame& f : frames) LOBBYFRAME_append(&bytes, LOBBY_code(f.command), f.code, f.body.c_str(), -1);
    LOBBYCONN_inject(BUDDYAPI_connection(BUDDY_session()), bytes.data(), static_cast<int>(bytes.size()));
    BUDDYAPI_dispatch(BUDDY_session());
  }
  // Logs in through the lobby's ticket path; the service's answers are
  // handed in once the address of the text is known.
  void goOnline(const std::vector<Frame>& roster) {
    ASSERT_TRUE(BUDDY_login("127.0.0.1:10401", "ann", "Ann", "0123456789abcdef0123456789abcdef", LobbyTrust{}));
    EXPECT_EQ(BUDDY_connectionState(), 1);
    EXPECT_FALSE(BUDDY_login("127.0.0.1:10401", "ann", "Ann", "x", LobbyTrust{})) << "busy";
    for (int i = 0; i < 20; ++i) {
      BUDDYAPI_dispatch(BUDDY_session());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<Frame> frames = {{"AUTH", 0, "NAME=Ann"}};
    frames.insert(frames.end(), roster.begin(), roster.end());
    receive(frames);
    ASSERT_EQ(BUDDY_connectionState(), 2);
  }
};

TEST_F(BuddyListTest, OfflineEveryRequestFailsAtOnceAndNoRosterIsShown) {
  BuddyClient* first = BUDDY_get();
  System::CommBuddyList::Create();
  EXPECT_EQ(BUDDY_get(), first) << "a second Create keeps the first client";
  EXPECT_EQ(BUDDY_connectionState(), 0);
  for (int kind : {1, 2, 3}) {
    EXPECT_EQ(BUDDY_addOrBlock("ann", kind), 0);
    EXPECT_EQ(BUDDY_addState(), 3);
    EXPECT_EQ(BUDDY_remove("ann", kind), 0);
    EXPECT_EQ(BUDDY_removeState(), 3);
  }
  EXPECT_EQ(BUDDY_select("ann"), nullptr);
  EXPECT_EQ(BUDDY_selectIndex(0), nullptr);
  EXPECT_EQ(BUDDY_count(), 0);
  EXPECT_EQ(BUDDY_presence(), 0);
  EXPECT_STREQ(BUDDY_productText(), "");
  EXPECT_FALSE(BUDDY_sendMessage("ann", "", "hi"));
  EXPECT_FALSE(BUDDY_login("no port", "ann", "Ann", "t", LobbyTrust{}));
  BUDDY_logout();
  EXPECT_EQ(BUDDY_connectionState(), 0);
}

TEST_F(BuddyListTest, OnlineTheRosterShowsPresenceClassesAndRequestsFinishByTheirAnswers) {
  goOnline({{"RGET", 0, "ID=1\nSIZE=1"},
            {"ROST", 0, "ID=1\nUSER=bob"},
            {"RGET", 0, "ID=2\nSIZE=1"},
            {"ROST", 0, "ID=2\nUSER=cy"},
            {"PGET", 0, "USER=bob\nSHOW=AWAY\nPROD=KOVA"}});
  ASSERT_EQ(BUDDY_count(), 2);
  ASSERT_NE(BUDDY_select("BOB"), nullptr);
  EXPECT_EQ(BUDDY_presence(), 1);
  EXPECT_EQ(BUDDY_show(), 2);
  EXPECT_STREQ(BUDDY_productText(), "KOVA");
  ASSERT_NE(BUDDY_select("cy"), nullptr);
  EXPECT_EQ(BUDDY_presence(), 3);
  EXPECT_EQ(BUDDY_select("dee"), nullptr);

  // Blocking someone already in the roster changes nothing.
  EXPECT_EQ(BUDDY_addOrBlock("bob", 2), 0);
  EXPECT_EQ(BUDDY_addState(), 3);
  EXPECT_EQ(BUDDY_addOrBlock("bob", 1), 0) << "already a buddy";
  // An add waits for its answer; a block of a new name is done at once.
  EXPECT_EQ(BUDDY_addOrBlock("dee", 1), 1);
  EXPECT_EQ(BUDDY_addState(), 1);
  std::int32_t id = BUDDYAPI_find(BUDDY_session(), "dee")->pending;
  receive({{"RADD", 0, "ID=" + std::to_string(id) + "\nFUSR=Dee"}});
  EXPECT_EQ(BUDDY_addState(), 2);
  EXPECT_TRUE(BUDDY_takeChanged());
  EXPECT_FALSE(BUDDY_takeChanged());
  EXPECT_EQ(BUDDY_addOrBlock("eve", 2), 1);
  EXPECT_EQ(BUDDY_addState(), 2);
  EXPECT_TRUE(BUDDY_takeChanged());

  EXPECT_EQ(BUDDY_remove("bob", 3), 0) << "bob is not ignored";
  EXPECT_EQ(BUDDY_removeState(), 3);
  EXPECT_EQ(BUDDY_remove("bob", 1), 1);
  EXPECT_EQ(BUDDY_removeState(), 1);
  // Request ids count on: dee's add, eve's block, this removal.
  receive({{"RDEL", LOBBY_code("fail"), "ID=" + std::to_string(id + 2)}});
  EXPECT_EQ(BUDDY_removeState(), 3);

  // A game clears the roster until the next one comes.
  BUDDY_setInGame();
  EXPECT_EQ(BUDDY_count(), 0);
  EXPECT_EQ(BUDDY_select("cy"), nullptr);
  EXPECT_EQ(BUDDY_connectionState(), 2);
  BUDDY_logout();
  EXPECT_EQ(BUDDY_connectionState(), 0);
}

TEST_F(BuddyListTest, IncomingChatMessagesReachTheCallbackOthersDoNot) {
  goOnline({{"RGET", 0, "ID=2\nSIZE=0"}});
  std::vector<std::string> got;
  BUDDY_setMessageCallback(
      [](void* user, const char* from, const char* subject, const char* body) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(from) + "|" + subject + "|" + body);
      },
      &got);
  receive({{"RECV", 0, "TYPE=C\nUSER=bob@kova/KOVA\nSUBJ=\nBODY=hello"},
           {"RECV", 0, "TYPE=N\nUSER=bob@kova/KOVA\nBODY=notice"}});
  EXPECT_EQ(got, (std::vector<std::string>{"bob||hello"}));
  EXPECT_FALSE(BUDDY_sendMessage("bob", "", "hi")) << "no delivery report reaches the screens";
}

}  // namespace
