// The online lobby screens' handlers without a lobby server: the online flow,
// leaving, quick match and the connection's pause on a clock of the test's
// own, room names, the chat filter, the user slots, the statistics rows, the
// challenge texts and answers without a held challenge, the roster cancel,
// the terms file and the request log's masked password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fe_fixture.h"
#include "db/profiles.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_online.h"
#include "frontend/fe_online_state.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_text.h"
#include "online/lobby/commlobby.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/guirequests.h"
#include "platform/memory.h"
#include "uihost/integration.h"

namespace {

namespace fs = std::filesystem;

// Checks what the online handlers answer from local state alone: commands change the poll state,
// the contact list or the configuration, and data requests turn these into reply text, with an
// empty reply where there is nothing to report. Time is the variable g_now, so a deadline passes
// by adding to it, not by waiting. Much of this state is global and outlives a test. The fixture
// therefore resets the online part before and after each one, and tests that install shell
// services take them out again themselves.
std::string data(const std::string& request) {
  System::KovaString reply;
  GUI::dataRequest(request.c_str(), reply);
  return reply.c_str();
}
void command(const char* name, const std::string& argument = "") { GUI::gameCommand(name, argument.c_str()); }

// Only ever added to and never set back between tests, so a test can rely on differences in ticks
// but not on absolute values.
std::uint32_t g_now = 1000;
std::uint32_t testTicks() { return g_now; }

class Online : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fetest::heapAndConfig());
    // The second argument is the clock's rate: at 100 ticks a second, the connection's two seconds
    // are 200 ticks.
    FEONLINE_useClock(testTicks, 100);
    FEONLINE_reset();
    // With the cheat on, both quick match polls succeed at once, which would hide the refusal and
    // the waiting that other tests check.
    CONFIG_setInt("COMM_QUICKMATCH_CHEAT", 0);
    CONFIG_setInt("SERVER_STATUS_MESSAGES", 0);
  }
  void TearDown() override {
    FEONLINE_reset();
    FEONLINE_useClock(nullptr, 0);
  }
};

TEST_F(Online, TheModeTextSetsTheOnlineFlowWithoutRegardToCase) {
  // Each known text has its own value whatever its case; a text that is not known, such as
  // "online", and an empty one both give -1.
  struct Case {
    const char* mode;
    std::int32_t value;
  } cases[] = {{"LOBBY", 3}, {"online", -1}, {"MainMenu", 1}, {"playnow", 2}, {"Tournament", 4}, {"", -1}};
  for (const Case& c : cases) {
    command("OnlineMode", std::string("mode=") + c.mode);
    EXPECT_EQ(CONFIG_getInt("IS_ONLINE_FLOW"), c.value) << c.mode;
    // The command writes the setting and the data request reads it back, so both ends are checked
    // for each text.
    EXPECT_EQ(data("IsOnlineFlow"), "isonlineflow=" + std::to_string(c.value));
  }
}

TEST_F(Online, LeavingTheLobbyAnswersOnceAndDropsTheContactList) {
  command("Enter_58_online");
  ASSERT_NE(FEONLINE_contacts(), nullptr);
  command("game_ol_exitlobby");
  EXPECT_EQ(FEONLINE_contacts(), nullptr);
  EXPECT_FALSE(FEONLINE_buddyLoggedIn());
  // The answer is handed out once: the first poll takes it and the second finds nothing.
  EXPECT_EQ(data("data_ol_exitlobby"), "success=1");
  EXPECT_EQ(data("data_ol_exitlobby"), "");
  // The log-off's answer runs the exit itself.
  FE_onlinePollState() = 1;
  EXPECT_EQ(data("data_ol_logoff"), "success=1");
  EXPECT_EQ(data("data_ol_logoff"), "");
}

// Entering the online menus leaves no loaded profile on a side or a pad of
// this machine (the match hands them out again), and keeps the others' places.
TEST_F(Online, EnteringTheOnlineMenusTakesEveryLoadedProfileOffItsSide) {
  GUI::ProfileManager* profiles = GUI::ProfileManager::instance();
  profiles->reset();
  std::vector<std::uint8_t> record(GUI::PROFILE_RECORD_SIZE);
  // Two profiles with different ids fill places 0 and 1; place 2 gets a state below but no loaded
  // profile, to show what the online entry leaves alone.
  for (std::uint64_t id : {1u, 2u}) {
    GUI::Profile p;
    p.makeDefault();
    p.setId(id);
    p.store(record.data());
    ASSERT_TRUE(profiles->addLoaded(record.data(), record.size()));
  }
  // The arguments are the profile's place, its side and its pad.
  profiles->setProfileState(0, 0, 1);
  profiles->setProfileState(1, 1, 0);
  profiles->setProfileState(2, 1, 3);
  command("Enter_58_online");
  for (std::int32_t i = 0; i < 2; ++i) {
    // Side 2 and controller -1 stand for no side and no pad, so neither can be left over from the
    // states set above.
    EXPECT_EQ(profiles->profile(i)->side, 2) << i;
    EXPECT_EQ(profiles->profile(i)->controller, -1) << i;
  }
  EXPECT_EQ(profiles->profile(2)->side, 1) << "not loaded: untouched";
  profiles->reset();
}

// After a lobby match the menus open at the log-in (the lobby was left when
// the machines connected); the first online entry then puts back the
// player's own options before saving them again. The other machine leaving
// after full time is no lost link; a link lost before it logs off.
std::vector<std::string> g_shellCalls;
TEST_F(Online, AfterALobbyMatchTheMenusReturnToTheLogInWithTheOwnOptions) {
  FeShellServices shell;
  // The hooks capture nothing and record in the global g_shellCalls instead, which keeps the order
  // of the calls as well as their number.
  shell.saveOnlineOptions = [] { g_shellCalls.push_back("save"); };
  shell.restoreOnlineOptions = [] { g_shellCalls.push_back("restore"); };
  FE_setShellServices(&shell);
  g_shellCalls.clear();
  command("Enter_58_online");
  EXPECT_EQ(g_shellCalls, std::vector<std::string>{"save"}) << "nothing to put back before a match";

  // Besides choosing the log-in page, this notes that the player's own options are still to be put
  // back; the next online entry or a log-off uses that up.
  FEONLINE_lobbyMatchConnected();
  EXPECT_STREQ(FE_nextPage.c_str(), "online/01_login");
  CONFIG_setInt("IS_ONLINE_FLOW", 3);
  // This marks the match as over, so the end of the lobby flow that follows leaves the online flow
  // at 3 and the contact list in place.
  FEONLINE_matchEnded();
  FE_onLobbyFlowEnded();
  EXPECT_EQ(CONFIG_getInt("IS_ONLINE_FLOW"), 3) << "a machine leaving after full time logs nobody off";
  EXPECT_NE(FEONLINE_contacts(), nullptr);
  g_shellCalls.clear();
  command("Enter_58_online");
  command("Enter_58_online");
  // The order counts: saving before restoring would store the match's options as the player's own.
  // The second entry finds nothing left to restore and only saves.
  EXPECT_EQ(g_shellCalls, (std::vector<std::string>{"restore", "save", "save"})) << "put back once";

  // Lost during the match: the log-off puts the options back at once.
  FEONLINE_lobbyMatchConnected();
  g_shellCalls.clear();
  // This time no FEONLINE_matchEnded() came first, so the same call is taken as a lost link: the
  // flow goes to 0, the contact list is dropped and the options are restored.
  FE_onLobbyFlowEnded();
  EXPECT_EQ(CONFIG_getInt("IS_ONLINE_FLOW"), 0);
  EXPECT_EQ(FEONLINE_contacts(), nullptr);
  EXPECT_EQ(g_shellCalls, std::vector<std::string>{"restore"});
  FE_onLobbyFlowEnded();
  EXPECT_EQ(g_shellCalls.size(), 1u) << "the reaction runs once";
  // The services are a local variable, so the pointer to them has to be taken back before the test
  // returns.
  FE_setShellServices(nullptr);
  FE_nextPage.assign("");
}

TEST_F(Online, ARefusedQuickMatchAnswers2ThenGivesUpAfter3000Ticks) {
  command("data_90_58_init");
  // The 2 is not the final answer: the request stays under way, and later polls wait for the
  // deadline.
  EXPECT_EQ(data("data_90_58_status"), "status_90_58=2") << "no lobby: refused";
  // The deadline has to be passed, not just reached. Started at tick 1000, the match is still
  // silent at 4000 and gives up at 4001 with status 0, which also ends the polling.
  g_now += 3000;
  EXPECT_EQ(data("data_90_58_status"), "") << "not past the deadline yet";
  g_now += 1;
  EXPECT_EQ(data("data_90_58_status"), "status_90_58=0");
  EXPECT_EQ(FE_onlinePollState(), 0);
}

TEST_F(Online, TheCheatAnswersBothPollsAtOnceWithoutTheLobby) {
  // No init command is sent first: the cheat alone makes both polls answer 1 and leaves the poll
  // state at 0.
  CONFIG_setInt("COMM_QUICKMATCH_CHEAT", 1);
  EXPECT_EQ(data("data_90_58_status"), "status_90_58=1");
  EXPECT_EQ(data("data_93_58_status"), "status_93_58=1");
  EXPECT_EQ(FE_onlinePollState(), 0) << "nothing started";
}

TEST_F(Online, TheConnectionWaitsTwoSecondsFromItsFirstPoll) {
  command("data_90_58_init");
  // The first poll starts the wait. The polls here fall 0, 10 and so on up to 190 ticks after it,
  // each with an empty reply and the state still 0, and the loop leaves the clock at 200.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(data("data_93_58_status"), "");
    EXPECT_EQ(FE_onlinePollState(), 0);
    g_now += 10;
  }
  // One more tick makes 201, just past the two seconds. That poll is still silent but sets the
  // state to 1, which sends the next poll on to connect.
  g_now += 1;
  EXPECT_EQ(data("data_93_58_status"), "");
  EXPECT_EQ(FE_onlinePollState(), 1) << "the next poll connects";
  // The test stops short of connecting, so it clears the state itself.
  FE_onlinePollState() = 0;
}

TEST_F(Online, StandingRoomsShowALocalizedBaseWordAndTheirNumber) {
  const System::KovaString north = GUI_languageText1(9747, System::KovaString(""));
  // The prefix up to the first underscore is cut. In channel 10 the rest is split into word and
  // number: North is translated, Lounge stays as it is, and Lounge7 becomes "Lounge 7". In channel
  // 12 the rest is kept whole, so 12_North_3 shows North_3. A name without an underscore, such as
  // "1", gives an empty text.
  struct Case {
    const char* room;
    std::string shown;
  } cases[] = {
      {"10_North_3", std::string(north.c_str()) + " 3"},
      {"10_North", north.c_str()},
      {"12_North_3", "North_3"},
      {"10_Lounge", "Lounge"},
      {"10_Lounge7", "Lounge 7"},
      {"51_Den", "Den"},
      {"1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FEONLINE_roomDisplayName(c.room).c_str(), c.shown) << c.room;
}

TEST_F(Online, TheServersStatusLinesAreHiddenUnlessAsked) {
  // A line is hidden only when the whole of it has the form of a status line, whatever its case.
  // "amy has entered the room" has a word too many in front and stays visible. After "by" one name
  // is accepted, so "by ben" is hidden and "by ben and cat" is shown.
  struct Case {
    const char* line;
    bool hidden;
  } cases[] = {
      {"has entered the room", true},
      {"HAS LEFT THE ROOM", true},
      {"amy has entered the room", false},
      {"You have been kicked out of the room by ben", true},
      {"You have been kicked out of the room by ben and cat", false},
      {"has been kicked out of the room by cat", true},
      {"Maximum connection time exceeded", true},
      {"hello", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FEONLINE_chatHidden(c.line), c.hidden) << c.line;
  CONFIG_setInt("SERVER_STATUS_MESSAGES", 1);
  EXPECT_FALSE(FEONLINE_chatHidden("has entered the room"));
}

TEST_F(Online, TheOwnUserKeepsItsSlotAndTheOthersGoByPing) {
  // The arguments are the users with their pings, the own name and the own position. The others
  // are sorted by ping, c with 5 before a and b with 30, and take the free slots 1, 3 and 4 around
  // the own slot 2. The own user comes last in the result, and its ping of 10 plays no part.
  auto slots = FEONLINE_userSlots({{"me", 10}, {"b", 30}, {"a", 30}, {"c", 5}}, "me", 2);
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[0].name, "c");
  EXPECT_EQ(slots[0].slot, 1);
  EXPECT_EQ(slots[1].name, "a") << "equal pings by name";
  EXPECT_EQ(slots[1].slot, 3);
  EXPECT_EQ(slots[2].name, "b");
  EXPECT_EQ(slots[2].slot, 4);
  EXPECT_EQ(slots[3].name, "me");
  EXPECT_EQ(slots[3].slot, 2);
  // A position past the users puts the own user last; a name differing in case is not the own one.
  slots = FEONLINE_userSlots({{"me", 1}, {"x", 2}}, "me", 9);
  EXPECT_EQ(slots.back().slot, 3);
  // Since "ME" is not taken as the own user, no slot is held back, and both users are numbered 1
  // and 2 in the order of their pings.
  slots = FEONLINE_userSlots({{"ME", 1}, {"x", 2}}, "me", 1);
  EXPECT_EQ(slots[0].slot, 1);
  EXPECT_EQ(slots[1].slot, 2);
}

TEST_F(Online, StatisticsColumnsAreExactAndRowsGuardTheirDivisions) {
  // Names are matched exactly, case included, so "Streak" is unknown although "streak" is column
  // 11. Unknown names and null fall back to column 0, the ranking, and two of the names share
  // column 11.
  struct Case {
    const char* text;
    std::int32_t column;
  } cases[] = {{"ranking", 0}, {"win", 2}, {"averagegoalagainst", 9}, {"streak", 11},
               {"currentunbeatenstreak", 11}, {"Streak", 0}, {"WIN", 0}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(FEONLINE_statsColumn(c.text), c.column) << (c.text ? c.text : "null");

  LobbyUserRecord u;
  std::snprintf(u.persona, sizeof u.persona, "%s", "amy");
  // Ten disconnects in ten games give a share of 100 and leave no game without one; both averages
  // come out as 0 although goals are recorded.
  u.stats[kStatGames] = 10;
  u.stats[kStatDisconnects] = 10;
  u.stats[kStatGoalsFor] = 7;
  u.stats[kStatGoalsAgainst] = 3;
  u.stats[kStatStreak] = 4;
  u.stats[kStatStreakKind] = 'L';
  System::KovaString reply;
  FEONLINE_addStatsRow(reply, 2, u);
  const std::string r = reply.c_str();
  EXPECT_NE(r.find("disconnect2=100&"), std::string::npos) << r;
  EXPECT_NE(r.find("averagegoalagainst2=0&averagegoalfor2=0&"), std::string::npos) << r;
  EXPECT_NE(r.find("rank2=2&"), std::string::npos) << r;
  const std::string lost = GUI_languageText1(9152, System::KovaString("")).c_str();
  // The streak is shown as its length followed by a text for its kind: 4 and 'L' give "4" and the
  // text for lost games.
  EXPECT_NE(r.find("4" + lost), std::string::npos) << r;

  // With no games at all the share of disconnects is 0, not a division by zero.
  u.stats[kStatDisconnects] = 0;
  u.stats[kStatGames] = 0;
  reply = System::KovaString("");
  FEONLINE_addStatsRow(reply, 1, u);
  EXPECT_NE(std::string(reply.c_str()).find("disconnect1=0&"), std::string::npos) << "no games, no division";
}

TEST_F(Online, ChallengeOptionsAreTextsAndUnknownValuesTheMissingText) {
  CONFIG_setInt("OPTIONS/RANKED", 1);
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 5);
  // A difficulty of 7 has no text of its own, so the reply must show the one given for the id -1.
  CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", 7);
  CONFIG_setInt("OPTIONS/GAME_SPEED", 1);
  CONFIG_setInt("OPTIONS/INJURIES", 0);
  const std::string r = data("data_ol_challenge_game_settings");
  const std::string unknown = GUI_languageString(-1, 0).c_str();
  EXPECT_EQ(r.rfind("ranked=", 0), 0u) << r;
  EXPECT_NE(r.find(std::string("difficulty=") + unknown + "&"), std::string::npos) << r;
  EXPECT_NE(r.find(std::string("gamespeed=") + GUI_languageString(5782, 0).c_str()), std::string::npos) << r;
  EXPECT_NE(r.find(std::string("injuries=") + GUI_languageString(5739, 0).c_str()), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.size() - 6), "done=1");
  // Asked about a received challenge while none is held: every option 0.
  const std::string held = data("data_ol_challenge_game_settings?challengingUser=x");
  EXPECT_NE(held.find(std::string("difficulty=") + GUI_languageString(8251, 0).c_str()), std::string::npos) << held;
}

TEST_F(Online, WithoutAContactListOrAChallengeTheHandlersAnswerNone) {
  // The fixture's reset leaves no contact list, which the empty replies below depend on.
  ASSERT_EQ(FEONLINE_contacts(), nullptr);
  EXPECT_EQ(data("game_ol_challenge_acceptcomplete"), "errorCode=Error_ChallengeRevoked");
  EXPECT_EQ(data("data_ol_challenge_revoked"), "");
  EXPECT_EQ(data("data_ol_lobby_notifications?action=get"), "messageNotify=0&challengeNotify=0&done=1");
  EXPECT_EQ(data("data_ol_messages_waiting"), "isWaiting=0&done=1");
  EXPECT_EQ(data("data_ol_halvomessenger"), "");
  EXPECT_EQ(data("data_ol_messages?user_name=amy"), "");
  // Without a list, all=0 gets no answer, while all=1 still gets the four flags, each 0.
  EXPECT_EQ(data("get_buddy_status?all=0&userName=amy"), "");
  EXPECT_EQ(data("get_buddy_status?all=1&userName=amy"), "isChallenged=0&hasMessage=0&onBuddyList=0&isBlocked=0");
  EXPECT_EQ(data("data_get_buddy_num"), "buddy_num=0&block_num=0");
  EXPECT_EQ(data("data_ol_add_buddy"), "status_add_buddy=0&done=1");
  // These commands give no reply; they only have to cope with having no challenge and no room to
  // act on.
  command("game_ol_challenge_accept");
  command("game_ol_challenge_decline");
  command("game_ol_lobby_leave_room");
  // Entering online makes a contact list, so the check after it shows that a list alone does not
  // stand in for a held challenge.
  command("Enter_58_online");
  EXPECT_EQ(data("game_ol_challenge_acceptcomplete"), "errorCode=Error_ChallengeRevoked");
}

TEST_F(Online, MessagesReachTheirSenderAndTheLightsFollowThem) {
  FeOnlineContactList* contacts = FEONLINE_createContactList();
  // A message from a name not in the list adds that name as a temporary contact, so no contact has
  // to be added first.
  contacts->receiveMessage("Amy", "hi there");
  contacts->receiveMessage("amy", "another");
  EXPECT_EQ(contacts->count(), 2) << "names differing in case are two contacts";
  EXPECT_TRUE(contacts->find("Amy")->temporary);
  EXPECT_EQ(data("data_ol_messages_waiting"), "isWaiting=1&done=1");
  EXPECT_EQ(data("data_ol_lobby_notifications?action=get"), "messageNotify=1&challengeNotify=0&done=1");
  EXPECT_EQ(data("data_ol_lobby_notifications?action=get"), "messageNotify=1&challengeNotify=0&done=1") << "kept";
  // Asking with action=get leaves the light on however often it is repeated; this action, accepted
  // here in capitals, turns it off.
  EXPECT_EQ(data("data_ol_lobby_notifications?action=CLEARMESSAGE"), "done=1");
  EXPECT_EQ(data("data_ol_lobby_notifications?action=get"), "messageNotify=0&challengeNotify=0&done=1");
  // A long name and text are cut to their fields.
  contacts->receiveMessage(std::string(40, 'n').c_str(), std::string(100, 't').c_str());
  // The name of 40 characters is found under its first 32.
  const FeOnlineContact* longName = contacts->find(std::string(32, 'n').c_str());
  ASSERT_NE(longName, nullptr);
  EXPECT_EQ(longName->messages.front().size(), static_cast<std::size_t>(FEONLINE_MESSAGE_TEXT));
}

TEST_F(Online, FiftyTemporaryContactsAtMost) {
  FeOnlineContactList* contacts = FEONLINE_createContactList();
  // Fills the list up to the limit; each of these must still succeed, so that the refusal below
  // comes from the limit and nothing else.
  for (int i = 0; i < FEONLINE_TEMPORARY_CONTACTS; ++i)
    ASSERT_NE(contacts->add(("t" + std::to_string(i)).c_str(), true), nullptr);
  EXPECT_EQ(contacts->add("one more", true), nullptr);
  // The limit counts temporary contacts only, so a lasting one can still be added to the full
  // list.
  EXPECT_NE(contacts->add("a buddy", false), nullptr);
  // An unknown sender would need a temporary contact, and with none left the message is dropped.
  contacts->receiveMessage("stranger", "lost");
  EXPECT_EQ(contacts->find("stranger"), nullptr) << "no entry, and nothing used without one";
}

TEST_F(Online, OnlyTheExactCancelStopsTheRosterDownload) {
  // The whole argument is compared, without regard to case: "CANCEL" and "cancel" end the polling,
  // while "cancelx" and "stop" leave the state at 1.
  struct Case {
    const char* argument;
    std::int32_t state;
  } cases[] = {{"CANCEL", 0}, {"cancel", 0}, {"cancelx", 1}, {"stop", 1}};
  for (const Case& c : cases) {
    FE_onlinePollState() = 1;
    command("game_ol_roster", c.argument);
    EXPECT_EQ(FE_onlinePollState(), c.state) << c.argument;
  }
  // The last case leaves the state at 1, so it is cleared by hand.
  FE_onlinePollState() = 0;
}

TEST_F(Online, NewsStatisticsAndRostersNeedTheLobby) {
  // The handlers report the missing lobby in their own ways: news and statistics with an
  // errorCode, the roster page with a status number.
  EXPECT_EQ(data("data_ol_server_news"), "errorCode=Error_ServerDisconnectP145");
  EXPECT_EQ(data("data_ol_stats?column=win"), "errorCode=Error_ServerDisconnectP145");
  EXPECT_EQ(data("data_81_60_status?index=0"), "status_81_60=4") << "no roster entry to download";
  EXPECT_EQ(data("data_ol_login"), "errorCode=Error_UserNotFound") << "no name given";
}

// --- The terms file -------------------------------------------------------------------

std::string g_termsFolder;
// Takes the place of the shell's file loader, with each path taken inside g_termsFolder. A file
// that cannot be opened gives null and leaves *size alone.
void* loadTermsFile(const char*, const char* path, std::int32_t* size) {
  std::ifstream in(g_termsFolder + "/" + path, std::ios::binary);
  if (!in) return nullptr;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The block has one byte more than the size reported, so even an empty file gets a block; that
  // extra byte is not written here.
  void* block = MEM_alloc("test", static_cast<std::int32_t>(bytes.size() + 1), 0);
  std::memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<std::int32_t>(bytes.size());
  return block;
}

TEST_F(Online, TermsComeOnlyFromPlainNamesWithTheirMarkRemoved) {
  // The process id in the folder's name keeps test runs at the same time out of each other's
  // files.
  g_termsFolder = fs::temp_directory_path() / ("kova_terms_" + std::to_string(::getpid()));
  fs::create_directories(g_termsFolder + "/gui");
  // The first three bytes are the UTF-8 byte order mark, which must not appear in the reply; the
  // file "ab" is shorter than the mark itself and has to come back whole.
  std::ofstream(g_termsFolder + "/gui/tos_eng.txt", std::ios::binary) << "\xEF\xBB\xBFTerms here";
  std::ofstream(g_termsFolder + "/gui/ab", std::ios::binary) << "ab";
  // This file really exists one level above gui/, so the empty reply for ../secret.txt shows that
  // the name was refused and not merely that nothing was found.
  std::ofstream(g_termsFolder + "/secret.txt", std::ios::binary) << "\xEF\xBB\xBFsecret";
  static FeShellServices shell;
  shell.loadFile = loadTermsFile;
  FE_setShellServices(&shell);
  // The folder is put in front of the requested name, so tos_eng.txt is loaded as gui/tos_eng.txt.
  CONFIG_setString("FE_DIR", "gui/");
  EXPECT_EQ(data("loadTOS?filename=tos_eng.txt"), "TOStext=Terms here");
  EXPECT_EQ(data("loadTOS?filename=ab"), "TOStext=ab") << "too short for a mark";
  EXPECT_EQ(data("loadTOS?filename=../secret.txt"), "");
  EXPECT_EQ(data("loadTOS?filename=.hidden"), "");
  EXPECT_EQ(data("loadTOS?filename=missing.txt"), "");
  EXPECT_EQ(data("loadTOS"), "");
  FE_setShellServices(nullptr);
  fs::remove_all(g_termsFolder);
}

}  // namespace

namespace {

TEST_F(Online, TheRequestLogNeverHoldsAPassword) {
  const std::string path = fs::temp_directory_path() / ("kova_requests_" + std::to_string(::getpid()) + ".txt");
  CONFIG_setString("FE_REQUEST_LOG", path.c_str());
  ZYMINTEGRATION_GameCommand("game_ol_login", "name=amy&password=Kick0ff!now");
  // The key is matched whole and without regard to case: PASSWORD is masked, while xpassword keeps
  // its value.
  ZYMINTEGRATION_GameCommand("game_ol_login", "PASSWORD=second&name=amy&xpassword=shown");
  CONFIG_setString("FE_REQUEST_LOG", "");
  std::ifstream in(path);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each masked value becomes a single star, so not even its length is logged, and the fields
  // after it stay readable.
  EXPECT_EQ(log, "command game_ol_login?name=amy&password=*\n"
                 "command game_ol_login?PASSWORD=*&name=amy&xpassword=shown\n");
  fs::remove(path);
  FEONLINE_reset();
}

}  // namespace

namespace {

TEST_F(Online, SwitchingControlTakesTheOneBasedMachine) {
  // The screen counts machines from 1 and the input system from 0, so 2 is read back as 1. The
  // second command gives control back to the first machine.
  command("data_09_switchWhoHasControl", "machineToControl=2");
  EXPECT_EQ(INPUTSYS_control(12, nullptr, 0), 1);
  command("data_09_switchWhoHasControl", "machineToControl=1");
  EXPECT_EQ(INPUTSYS_control(12, nullptr, 0), 0);
}

}  // namespace
