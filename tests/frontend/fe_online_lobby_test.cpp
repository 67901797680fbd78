// The online screens' handlers against the lobby server of the tools, served
// in this process over TLS on 127.0.0.1: the log-in with a wrong and a right
// password, the rooms by channel, the users of a room, the chat with its
// filter, and a challenge that the other user withdraws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "fe_fixture.h"
#include "frontend/fe_online.h"
#include "frontend/fe_online_state.h"
#include "frontend/fe_text.h"
#include "lobby_fixture.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/tagfield.h"
#include "platform/config.h"
#include "platform/guirequests.h"

namespace {

// Runs the online screens' handlers from request text to reply: a command starts an operation, and
// a data request is repeated until its reply shows the outcome. Ann goes through the client that
// CommLobby_get() returns, which ask() services before each request, while runUntil() is given the
// peer that carries the server's side. Cy has no client; his actions are handed straight to the
// server, and what it sends him is read from his session. An accepted log-in comes first in each
// test that uses rooms or the queue, since both depend on it.
std::string data(const std::string& request) {
  System::KovaString reply;
  GUI::dataRequest(request.c_str(), reply);
  return reply.c_str();
}
void command(const char* name, const std::string& argument = "") { GUI::gameCommand(name, argument.c_str()); }

class OnlineLobby : public NetLibTest {
 protected:
  // A failed ASSERT_ leaves SetUp() at once; GoogleTest then skips the test's body but still runs
  // TearDown().
  void SetUp() override {
    ASSERT_TRUE(fetest::heapAndConfig());
    NetLibTest::SetUp();
    FEONLINE_reset();
    dir_ = makeTempDir();
    peer_ = std::make_unique<LobbyPeer>(dir_, "lobby");
    accounts_ = std::make_unique<LobbyAccounts>(dir_ + "/accounts.txt");
    LobbyAccount a;
    // The account name "ann" and the persona "Ann" differ in case, so a reply shows which of the
    // two it carries: the log-in sends "ann", the match record names "Ann".
    a.name = "ann";
    a.personas = {"Ann"};
    ASSERT_TRUE(LOBBYACCT_setPassword(&a, "right"));
    accounts_->add(a);
    // The number before the first underscore sorts a room into a channel: the three 10_ rooms are
    // counted as ch0 and 30_East_1 as ch2. The unnamed stream closes at the end of this statement,
    // so the file is complete before the server is made.
    std::ofstream(dir_ + "/rooms.txt") << "10_North_1\n10_North_2\n10_South_1\n30_East_1\n";
    LobbyServerConfig config;
    config.data = dir_;
    server_ = std::make_unique<LobbyServer>(config, accounts_.get());
    server_->setLog([](const std::string&) {});
    peer_->server = server_.get();
    CONFIG_setString("PRODUCT_REG", "kova2004");
    CONFIG_setString("NET_VERSION", "1");
    CONFIG_setString("COMM_LOBBY_SERVER", "127.0.0.1");
    // Port and certificate are read from the peer, so it has to exist before the client is
    // configured.
    CONFIG_setInt("COMM_LOBBY_PORT", peer_->port());
    CONFIG_setString("COMM_LOBBY_CERT", peer_->certFile.c_str());
    // With 0 the chat filter hides the server's status lines, which the chat test relies on.
    CONFIG_setInt("SERVER_STATUS_MESSAGES", 0);
    cy_ = lobbyMember(*server_, *accounts_, "cy", "Cy", 0x0A000009u);
  }
  void TearDown() override {
    FEONLINE_reset();
    CommLobby_get()->Disconnect(0);
    // The peer points to the server but is declared before it, and members are destroyed in
    // reverse order. Resetting it here lets it go while the server and the accounts still exist.
    peer_.reset();
    NetLibTest::TearDown();
  }
  // Polls a data request until its reply is not empty (at most 5 s), the
  // lobby client serviced before each poll as the game's periodic task does.
  std::string poll(const std::string& request) {
    std::string reply;
    // The result of runUntil() is not used: after a timeout the reply is simply empty, and the
    // caller's comparison with the expected text fails.
    runUntil(*peer_, [&] { reply = ask(request); }, [&] { return !reply.empty(); });
    return reply;
  }
  static std::string ask(const std::string& request) {
    CommLobby_get()->Service();
    return data(request);
  }
  // Only starts the log-in; its outcome has to be fetched by polling "data_ol_login".
  void logIn(const char* password) { command("game_ol_login", std::string("name=ann&password=") + password); }
  // Takes the room's name without its channel prefix: channel=1 with North_1 is the room that Cy
  // enters on the server as 10_North_1. A failed ASSERT_ ends only this helper, and the calling
  // test goes on with its next line.
  void enterRoom(const char* name) {
    logIn("right");
    ASSERT_EQ(poll("data_ol_login"), "success=1");
    // The room list must have arrived before a room is entered. The 4 is the number of lines
    // written to rooms.txt, so the two change together.
    ASSERT_TRUE(runUntil(*peer_, [] { CommLobby_get()->Service(); },
                         [] { return LOBBYLIST_isValid(CommLobby_get()->roomList()) &&
                                     LOBBYLIST_count(CommLobby_get()->roomList()) == 4; }));
    command("game_ol_lobby_enter_room", std::string("channel=1&room_type=0&room_name=") + name);
    ASSERT_EQ(poll("data_ol_lobby_enter_room"), "status_lobby_enter_room=1&done=1");
  }
  void cySends(const char* what, const std::string& body) {
    std::vector<LobbyReply> out;
    // The length passed counts the terminating zero, hence size() + 1. The replies in out are the
    // server's direct answer to Cy; what Ann receives travels through the peer.
    server_->handle(cy_, LOBBY_code(what), 0, body.c_str(), static_cast<int>(body.size()) + 1, &out);
    ASSERT_FALSE(out.empty());
  }

  std::string dir_;
  std::unique_ptr<LobbyPeer> peer_;
  std::unique_ptr<LobbyAccounts> accounts_;
  std::unique_ptr<LobbyServer> server_;
  LobbyServerSession cy_;
};

TEST_F(OnlineLobby, AWrongPasswordIsRefusedAndTheRightOneLogsIn) {
  // The refused attempt comes first, so the second also shows that a refusal does not block a
  // later log-in.
  logIn("wrong");
  EXPECT_EQ(poll("data_ol_login"), "errorCode=Error_IncorrectPassword");
  EXPECT_EQ(FEONLINE_contacts(), nullptr);
  logIn("right");
  EXPECT_EQ(poll("data_ol_login"), "success=1");
  EXPECT_NE(FEONLINE_contacts(), nullptr) << "the log-in makes the contact list";
  EXPECT_EQ(CommLobby_get()->state(), 9) << "the persona is chosen";
  command("game_ol_exitlobby");
  EXPECT_EQ(CommLobby_status(), 0);
}

// Quick match from the lobby page: Cy waits in the queue, Ann's page asks;
// the server pairs the two oldest, the first as host, and sends each the play
// record naming the other; Ann's answer 1 sets the ranked match's options
// and leaves her client with the opponent to connect to.
TEST_F(OnlineLobby, AQuickMatchPairsTheTwoWaitingUsersAndSetsTheRankedOptions) {
  logIn("right");
  ASSERT_EQ(poll("data_ol_login"), "success=1");
  cySends("quik", "KIND=48");
  // Both options start at values other than the expected ones, so the checks below prove that the
  // pairing wrote them: the half length goes from 3 to 6 and ranked from 0 to 1.
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 3);
  CONFIG_setInt("OPTIONS/RANKED", 0);
  command("data_90_58_init");
  EXPECT_EQ(ask("data_90_58_status"), "") << "asked, not yet matched";
  EXPECT_EQ(poll("data_90_58_status"), "status_90_58=1");
  EXPECT_EQ(FE_onlinePollState(), 0);
  for (auto [key, value] : {std::pair{"OPTIONS/RANKED", 1}, std::pair{"OPTIONS/HALF_LENGTH", 6},
                            std::pair{"OPTIONS/DIFFICULTY_LEVEL", 2}, std::pair{"OPTIONS/OFFSIDE", 1}})
    EXPECT_EQ(CONFIG_getInt(key), value) << key;
  const CommLobbyPlay& play = CommLobby_get()->play();
  EXPECT_STREQ(play.opponent, "Cy");
  EXPECT_FALSE(play.hosting) << "the first in the queue hosts";
  EXPECT_EQ(CommLobby_get()->GetQuickMatchState(), 0) << "back in the lobby";
  bool cyMatched = false;
  // The record must carry both names at once; finding only HOST=Cy would leave cyMatched false.
  for (const LobbyReply& r : server_->takeOutbox(cy_.id))
    if (r.command == LOBBY_code("+ses"))
      cyMatched = r.body.find("HOST=Cy") != std::string::npos && r.body.find("OPPO=Ann") != std::string::npos;
  EXPECT_TRUE(cyMatched) << "Cy hosts Ann";
  // Nobody else waits: the page's back key takes the next ask out of the queue.
  command("data_90_58_init");
  EXPECT_EQ(ask("data_90_58_status"), "");
  command("data_90_58_cancel");
  EXPECT_EQ(FE_onlinePollState(), 0);
  EXPECT_EQ(CommLobby_get()->GetQuickMatchState(), 0) << "cancelled";
}

TEST_F(OnlineLobby, RoomsAreCountedByChannelAndNamedForTheScreen) {
  logIn("right");
  ASSERT_EQ(poll("data_ol_login"), "success=1");
  std::string all;
  // Waits for the full count of the 10_ rooms, not just for a reply that is not empty; all keeps
  // the last reply for the failure message.
  ASSERT_TRUE(runUntil(*peer_, [&] { all = ask("data_ol_lobby"); },
                       [&] { return all.find("ch0numrooms=3") != std::string::npos; }))
      << all;
  EXPECT_NE(all.find("ch2numrooms=1&"), std::string::npos) << all;
  EXPECT_NE(all.find("ch1numrooms=0&ch2numrooms=1&ch3numrooms=0&ch4numrooms=0&done=1"), std::string::npos) << all;
  EXPECT_NE(all.find("ch2roomname0=30_East_1"), std::string::npos) << all;
  // The poll state is returned by reference, so the test can mark a request as under way by hand.
  // It is put back to 0 before the requests that follow.
  FE_onlinePollState() = 1;
  EXPECT_EQ(data("data_ol_lobby"), "") << "only while no request is polled";
  FE_onlinePollState() = 0;

  const std::string channel1 = data("data_ol_lobby_rooms?channel=1");
  const std::string north = GUI_languageText1(9747, System::KovaString("")).c_str();
  // For 10_North_1, room_name1 keeps the key North_1 without its channel prefix, while
  // room_name_loc1 shows the translated word, a space and the number 1.
  EXPECT_NE(channel1.find("room_type1=0&room_name1=North_1&room_name_loc1=" + north + " 1&"), std::string::npos)
      << channel1;
  EXPECT_NE(channel1.find("room_num=3&custom_room_num=0"), std::string::npos) << channel1;
}

TEST_F(OnlineLobby, TheRoomShowsItsUsersAndTheirChatWithoutStatusLines) {
  enterRoom("North_1");
  cySends("move", "NAME=10_North_1");
  std::string users;
  // With Ann and Cy in the room the reply says totalUsers=3, one above the count of 2 that the
  // client's user list has in the challenge test.
  ASSERT_TRUE(runUntil(*peer_, [&] { users = ask("data_ol_lobby_user_list?userName=Ann&userPosition=1"); },
                       [&] { return users.find("totalUsers=3") != std::string::npos; }))
      << users;
  // Ann asks for position 1 and keeps it, so Cy gets number 2, yet his entry is written first.
  EXPECT_EQ(users.rfind("userName2=Cy&", 0), 0u) << users;
  EXPECT_NE(users.find("userName1=Ann&"), std::string::npos) << users;
  // The user is found whatever the case of the name, and the reply repeats the name as it was
  // asked, "cy" and not "Cy".
  EXPECT_EQ(data("data_ol_lobby_user_stat?userName=cy").rfind("userName=cy&userWins=0", 0), 0u);
  EXPECT_EQ(data("data_ol_lobby_user_stat?userName=nobody"), "done=1");

  cySends("mesg", "TEXT=has entered the room");
  std::string line;
  // The condition never holds, so this runs to its limit and gives the status line time to arrive
  // and be fetched before the next line is sent.
  runUntil(*peer_, [&] { line = ask("data_ol_lobby_messages"); }, [] { return false; }, 300);
  cySends("mesg", "TEXT=hello <b>&amp;");
  ASSERT_TRUE(runUntil(*peer_, [&] { line = ask("data_ol_lobby_messages"); },
                       [&] { return line != "messagesTotal=0&done=1"; }));
  // An ampersand separates the fields of a reply, so the one in the chat text becomes %26; the
  // angle brackets pass unchanged.
  EXPECT_EQ(line, "userName1=Cy&message1=hello <b>%26amp;&messagesTotal=1&done=1") << "escaped";
}

TEST_F(OnlineLobby, AChallengeFromAUserWhoLeftIsDroppedAndTheLightGoesOff) {
  enterRoom("North_1");
  cySends("move", "NAME=10_North_1");
  // Cy has to be in Ann's user list before he challenges her, because a challenge whose sender is
  // not in the room is dropped at the next look.
  ASSERT_TRUE(runUntil(*peer_, [] { CommLobby_get()->Service(); }, [] {
    CommLobbyList* users = CommLobby_get()->userList();
    return LOBBYLIST_isValid(users) && LOBBYLIST_count(users) == 2;
  }));
  // Cy challenges Ann: a private line of the challenge text.
  char body[600] = "";
  TAGFIELD_setString(body, sizeof body, "PRIV", "Ann");
  TAGFIELD_setString(body, sizeof body, "TEXT",
                     "CHAL \nRANKED=0\nHALF_LENGTH=8\nDIFFICULTY_LEVEL=3\nGAME_SPEED=1\nINJURIES=0\nBOOKINGS=1\nFATIGUE=1\nOFFSIDE=0");
  TAGFIELD_setFlags(body, sizeof body, "ATTR", 0x40000000u);
  cySends("mesg", body);
  std::string lights;
  // The challenge came as a chat message, yet it lights only the challenge light; messageNotify
  // stays 0.
  ASSERT_TRUE(runUntil(*peer_, [&] { lights = ask("data_ol_lobby_notifications?action=get"); },
                       [&] { return lights == "messageNotify=0&challengeNotify=1&done=1"; }))
      << lights;
  const std::string options = data("data_ol_challenge_game_settings?challengingUser=Cy");
  // Naming the challenger makes the handler show the options he sent, here DIFFICULTY_LEVEL=3,
  // instead of Ann's own OPTIONS/ settings.
  EXPECT_NE(options.find(std::string("difficulty=") + GUI_languageString(5774, 0).c_str()), std::string::npos) << options;
  EXPECT_EQ(data("get_buddy_status?all=1&userName=cy"), "isChallenged=1&hasMessage=0&onBuddyList=0&isBlocked=0");
  // Cy leaves the room: the challenge goes with the next look.
  cySends("move", "NAME=10_South_1");
  ASSERT_TRUE(runUntil(*peer_, [&] { lights = ask("data_ol_lobby_notifications?action=get"); },
                       [&] { return lights == "messageNotify=0&challengeNotify=0&done=1"; }))
      << lights;
  EXPECT_EQ(data("game_ol_challenge_acceptcomplete"), "errorCode=Error_ChallengeRevoked");
}

}  // namespace
