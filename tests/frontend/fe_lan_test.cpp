// The LAN and direct-IP screens' handlers on game links of one process
// (joined by in-memory devices on one manual clock), and the saved screen
// texts in a save folder of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/memcard.h"
#include "fe_fixture.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_lan.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/localnet.h"
#include "online/netlib/socket.h"
#include "platform/checksum.h"
#include "platform/guirequests.h"
#include "platform/wstr.h"

namespace {

namespace fs = std::filesystem;

// GameLink::control takes its arguments as integers, so a buffer goes in as its address and has to
// stay alive for the length of the call.
std::intptr_t ptr(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

// Returns a copy of the reply, since the KovaString that holds the text dies with this call.
std::string data(const std::string& request) {
  System::KovaString reply;
  GUI::dataRequest(request.c_str(), reply);
  return reply.c_str();
}
void command(const char* name, const std::string& argument) { GUI::gameCommand(name, argument.c_str()); }

// Kept at file scope because the save folder source is a plain function pointer, which can't carry
// the fixture with it. The pointer from folder() is good only until g_folder is next assigned.
std::string g_folder;
// The last seed applied on each machine, 0 for the host and 1 for the joiner. The two
// start-of-game exchanges run on different threads, so the values are atomic.
std::atomic<std::uint32_t> g_seed[2];
const char* folder() { return g_folder.c_str(); }

// Gives each test a fresh network, while the FELAN handlers are one set for the whole process.
// They act for whichever link was last given to drive(), so a test plays a second machine by
// switching links or by calling that link's control directly.
class Lan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fetest::heapAndConfig());
    net_ = std::make_unique<Comm::LocalNet>();
    FELAN_reset();
    command("pc_game_network_chat_shutdown", "1");
  }
  // The handlers let go of their link before the network that handed it out is destroyed; the
  // other way round they would be left pointing at a link that is gone.
  void TearDown() override {
    command("pc_game_network_chat_shutdown", "1");
    FELAN_useLink(nullptr, nullptr);
    net_.reset();
  }
  // The screens drive this link.
  void drive(Comm::GameLink& link) { FELAN_useLink(&link, nullptr); }
  std::unique_ptr<Comm::LocalNet> net_;
};

// A machine list of one entry, as a machine sends it: name, address.
std::vector<std::uint8_t> listEntry(const char* name, std::uint32_t address) {
  // The name field is 32 bytes with no room for a terminator: a longer name fills it and the
  // address follows directly, so a reader has to stop at 32. The address is stored low byte first,
  // and 0x0A000001 reads back as 10.0.0.1.
  std::vector<std::uint8_t> e(COMM_MACHINE_ENTRY, 0);
  std::memcpy(e.data(), name, std::min<std::size_t>(std::strlen(name), 32));
  BYTES_writeLE(e.data() + 32, address, 4);
  return e;
}

TEST_F(Lan, NoAdvertisedGameAnswersOnlyTheCount) {
  Comm::GameLink& link = net_->add(COMM_TYPE_LAN, 0);
  drive(link);
  EXPECT_EQ(data("pc_data_network_games"), "pc_game_num=0");
}

// The creator lists itself first, then the joined machines in the order of
// its slots; names from the link are cut to 32 characters and escaped.
TEST_F(Lan, TheCreatorListsItselfThenThreeJoinedMachinesInTableOrder) {
  Comm::GameLink& host = net_->add(COMM_TYPE_LAN, 1);
  drive(host);
  command("pc_game_machine_name", "pc_machine_name=Host");
  command("pc_game_online_startup", "1");
  command("pc_game_network_initiate", "pc_game_name=CupNight");
  const char* names[3] = {"First", "Second&Third%", "A name far longer than thirty-two characters"};
  for (int i = 0; i < 3; ++i) {
    Comm::GameLink& client = net_->add(COMM_TYPE_LAN, 0);
    net_->join(host, i, client, 0);
    host.control(2, 0, 0);
    client.control(2, 0, 0);
  }
  net_->steps(5);
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::uint8_t> e = listEntry(names[i], 0x0A000001u + static_cast<std::uint32_t>(i));
    // The host was added first and is at(0), so client i is at(i + 1).
    net_->at(i + 1).control(34, ptr(e.data()), static_cast<std::intptr_t>(e.size()));
  }
  std::string reply;
  // The lists need some steps to arrive, so the request is repeated until four machines are
  // counted. After 20 rounds the loop gives up, and the comparison below then shows the last
  // reply.
  for (int i = 0; i < 20 && reply.find("pc_machine_num=4") == std::string::npos; ++i) {
    net_->steps(5);
    reply = data("pc_data_network_machines");
  }
  // The creator's token is its own address, which depends on the machine running the test, so it
  // is asked for rather than written down.
  const std::string own = data("pc_data_ip_address").substr(std::strlen("pc_ip_address="));
  // In the second name & becomes %26 and % becomes %25, because a bare & would read as the start
  // of another parameter; spaces stay as they are. The third name ends at "thirty-tw", its 32nd
  // character.
  EXPECT_EQ(reply, "pc_machine_name1=Host&pc_machine_token1=" + own +
                       "&pc_machine_name2=First&pc_machine_token2=10.0.0.1"
                       "&pc_machine_name3=Second%26Third%25&pc_machine_token3=10.0.0.2"
                       "&pc_machine_name4=A name far longer than thirty-tw&pc_machine_token4=10.0.0.3"
                       "&pc_machine_num=4");
}

// A 40-character name goes on the link as 25 characters and names this
// machine's chat lines with 32.
TEST_F(Lan, ALongMachineNameIsCutForTheLinkAndForChat) {
  Comm::GameLink& host = net_->add(COMM_TYPE_LAN, 1);
  drive(host);
  const std::string name = "0123456789abcdefghijABCDEFGHIJ0123456789";
  command("pc_game_machine_name", "pc_machine_name=" + name);
  command("pc_game_online_startup", "1");
  std::uint8_t block[COMM_NAME_BLOCK] = {};
  // The block holds two bytes for each character, the character itself in the first, so the loop
  // reads the even offsets. With 25 characters the last one is at offset 48 and must equal
  // name[24], an 'E'.
  host.control(40, ptr(block), 0);
  std::string onLink;
  for (int i = 0; i < FELAN_LINK_NAME_CHARS && block[2 * i]; ++i) onLink += static_cast<char>(block[2 * i]);
  EXPECT_EQ(block[2 * FELAN_LINK_NAME_CHARS - 2], name[24]);
  EXPECT_EQ(onLink, name.substr(0, 25));
  EXPECT_STREQ(FELAN_machineNameCopy(), name.substr(0, 32).c_str());
  Comm::GameLink& client = net_->add(COMM_TYPE_LAN, 0);
  net_->join(host, 0, client, 0);
  host.control(2, 0, 0);
  client.control(2, 0, 0);
  net_->steps(5);
  command("pc_game_network_chat_startup", "1");
  // The 100 characters sent are cut to 64 in the list.
  command("pc_game_network_chat", "pc_chat_message=" + std::string(100, 'x'));
  EXPECT_EQ(data("pc_data_network_chat"),
            "pc_machine_name1=" + name.substr(0, 32) + "&pc_chat_message1=" + std::string(64, 'x') + "&pc_chat_num=1");
  // The joiner hears the line with the name and the text as cut.
  FELANCHAT_collect();
  net_->steps(5);
  // Eight bytes more than a chat block, so that a block of the wrong length would show in
  // lastBlockLength() rather than be hidden by the buffer's size.
  std::uint8_t got[FELAN_CHAT_BLOCK + 8] = {};
  ASSERT_NE(client.control(33, ptr(got), sizeof got), 0);
  EXPECT_EQ(client.lastBlockLength(), FELAN_CHAT_BLOCK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got)), name.substr(0, 32));
}

TEST_F(Lan, ChatBeforeItsStartUpAnswersNoLineAndSendsNothing) {
  net_->star(2);
  drive(net_->at(1));
  command("pc_game_network_chat", "pc_chat_message=hello");
  command("pc_game_network_chat_clear", "1");
  EXPECT_EQ(data("pc_data_network_chat"), "pc_chat_num=0");
  net_->steps(10);
  EXPECT_EQ(net_->at(0).counts().infos, 0) << "nothing went over the link";
}

// The 51st line pushes the oldest out; lines from the joiner reach the host
// with the joiner's name, and the host's relay brings both machines' lines to
// the joiner.
TEST_F(Lan, FiftyLinesAreKeptAndBothMachinesSeeEachOthersLines) {
  net_->star(2);
  Comm::GameLink& host = net_->at(0);
  Comm::GameLink& joiner = net_->at(1);
  drive(joiner);
  command("pc_game_machine_name", "pc_machine_name=Joiner");
  command("pc_game_online_startup", "1");
  command("pc_game_network_chat_startup", "1");
  // One line more than the list holds. They go out on the link only; the joiner's own list gets
  // them when the host relays them.
  for (int i = 1; i <= 51; ++i) command("pc_game_network_chat", "pc_chat_message=line " + std::to_string(i));
  EXPECT_EQ(data("pc_data_network_chat"), "pc_chat_num=0") << "a joiner adds nothing itself";
  net_->steps(60);
  // The host takes (and relays) them.
  drive(host);
  // The same handlers now play the host, so they are reset and given the host's name before chat
  // starts again.
  FELAN_reset();
  command("pc_game_machine_name", "pc_machine_name=Host");
  command("pc_game_online_startup", "1");
  command("pc_game_network_chat_startup", "1");
  FELANCHAT_collect();
  std::string lines = data("pc_data_network_chat");
  EXPECT_EQ(lines.rfind("pc_machine_name1=Joiner&pc_chat_message1=line 2&", 0), 0u) << lines;
  EXPECT_NE(lines.find("&pc_machine_name50=Joiner&pc_chat_message50=line 51&pc_chat_num=50"), std::string::npos) << lines;
  command("pc_game_network_chat", "pc_chat_message=from the host");
  FELANCHAT_collect();
  const std::string onHost = data("pc_data_network_chat");
  EXPECT_NE(onHost.find("&pc_machine_name50=Host&pc_chat_message50=from the host&pc_chat_num=50"), std::string::npos);
  // The joiner's own list after the relay: its lines under its name, the host's under the host's.
  command("pc_game_network_chat_shutdown", "1");
  net_->steps(120);
  drive(joiner);
  command("pc_game_network_chat_startup", "1");
  FELANCHAT_collect();
  // The handlers still carry the name Host here, so the match also shows that each line is listed
  // under the name it was sent with, not under that of the machine showing it.
  EXPECT_EQ(data("pc_data_network_chat"), onHost);
}

// An eject aimed at the creator's own address does nothing; one aimed at a
// joiner closes its slot, and the joiner finds itself put out.
TEST_F(Lan, EjectOnTheCreator) {
  Comm::GameLink& host = net_->add(COMM_TYPE_LAN, 1);
  drive(host);
  command("pc_game_machine_name", "pc_machine_name=Host");
  command("pc_game_online_startup", "1");
  command("pc_game_network_initiate", "pc_game_name=CupNight");
  Comm::GameLink& joiner = net_->add(COMM_TYPE_LAN, 0);
  net_->join(host, 0, joiner, 0);
  host.control(2, 0, 0);
  joiner.control(2, 0, 0);
  net_->steps(5);
  const std::vector<std::uint8_t> e = listEntry("Joiner", 0x0A000009u);
  joiner.control(34, ptr(e.data()), static_cast<std::intptr_t>(e.size()));
  // An eject names its machine by address, so the joiner's list entry has to reach the host's slot
  // first. The assertion below stops the test if it has not.
  for (int i = 0; i < 10 && data("pc_data_network_machines").find("pc_machine_num=2") == std::string::npos; ++i)
    net_->steps(5);
  ASSERT_STREQ(host.slot(0).address, "10.0.0.9");
  const std::string own = data("pc_data_ip_address").substr(std::strlen("pc_ip_address="));
  command("pc_game_network_eject", "pc_machine_name=Host&pc_machine_token=" + own);
  net_->steps(5);
  EXPECT_NE(host.slot(0).link, nullptr) << "the creator's own address: nothing";
  EXPECT_EQ(data("pc_data_network_ejected"), "status_pc_network_ejected=0");
  command("pc_game_network_eject", "pc_machine_name=Joiner&pc_machine_token=10.0.0.9");
  // No step runs between the command and this check: the slot closes within the command itself.
  EXPECT_EQ(host.slot(0).link, nullptr);
  // The joiner learns of it only over the link, so it gets up to 50 rounds of 5 steps. Control 14
  // answers nonzero while the link is up and 0 once it is lost.
  for (int i = 0; i < 50 && joiner.control(14, 0, 0); ++i) net_->steps(5);
  EXPECT_EQ(joiner.control(14, 0, 0), 0) << "the joiner's link is lost";
  EXPECT_EQ(data("pc_data_network_machines"), "pc_machine_name1=Host&pc_machine_token1=" + own + "&pc_machine_num=1");
}

// The joiner's side: it lists the advertised game, joins it, and after the
// creator put it out its ejected status answers 1.
TEST_F(Lan, AJoinerPutOutFindsItselfEjected) {
  Comm::GameLink& host = net_->add(COMM_TYPE_LAN, 1);
  // The host's advertisement as it arrives from 10.0.0.5.
  std::vector<std::uint8_t> r(Comm::LANDISC_RECORD_BYTES, 0);
  std::memcpy(r.data(), "gHV", 3);
  r[Comm::LANDISC_LIFETIME] = 30;
  r[Comm::LANDISC_STAMP + 3] = 1;
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_SERVICE]), "KOVA");
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_DATA]), ";G:CupNight;N:1;P:3658;");
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_ADDRESSES]), "UDP:~1:0");
  std::uint8_t from[16];
  NETLIB_fillAddress(from, "10.0.0.5:9999");
  LANDISC_handleRecord(net_->discovery(), r.data(), static_cast<int>(r.size()), from);
  Comm::GameLink& joiner = net_->add(COMM_TYPE_LAN, 0);
  drive(joiner);
  command("pc_game_machine_name", "pc_machine_name=Joiner");
  command("pc_game_online_startup", "1");
  const std::string games = data("pc_data_network_games");
  ASSERT_EQ(games, "pc_game_name1=CupNight&pc_game_token1=10.0.0.5&pc_game_num=1");
  const std::string token = "10.0.0.5";
  // The address is right but no game of this name is advertised there: a join needs both to match.
  command("pc_game_network_join", "pc_game_name=Nothing&pc_game_token=" + token);
  EXPECT_EQ(data("pc_data_network_join"), "status_pc_network_join=0");
  command("pc_game_network_join", "pc_game_name=CupNight&pc_game_token=" + token);
  EXPECT_EQ(data("pc_data_network_join"), "status_pc_network_join=1");
  // The advertised address exists only in the record made above, so the test connects the two
  // links itself.
  net_->join(host, 0, joiner, 0);
  host.control(2, 0, 0);
  net_->steps(5);
  data("pc_data_network_machines");
  EXPECT_EQ(data("pc_data_network_ejected"), "status_pc_network_ejected=0");
  // The handlers are playing the joiner, so the host's slot is dropped directly instead of by the
  // eject command.
  host.dropSlot(0);
  for (int i = 0; i < 50 && joiner.control(14, 0, 0); ++i) net_->steps(5);
  EXPECT_EQ(data("pc_data_network_ejected"), "status_pc_network_ejected=1");
}

// The creator's start reaches the joiner as the game-start marker; both
// answer 1 and run the start-of-game exchange with one seed.
TEST_F(Lan, TheCreatorsStartStartsBothMachines) {
  net_->star(2);
  Comm::GameLink& host = net_->at(0);
  Comm::GameLink& joiner = net_->at(1);
  auto services = [&](int machine) {
    Comm::FecommServices s{};
    // The unary plus turns each lambda into a plain function pointer; without it the two branches
    // would have different closure types and no common one. The machines draw different seeds,
    // 1234 and 99, so that the checks at the end can tell whose was used: both must apply the
    // host's 1234.
    s.drawSeed = machine == 0 ? +[]() -> std::uint32_t { return 1234; } : +[]() -> std::uint32_t { return 99; };
    s.applySeed = machine == 0 ? +[](std::uint32_t v) { g_seed[0] = v; } : +[](std::uint32_t v) { g_seed[1] = v; };
    s.resetTables = [] {};
    s.removeAllPads = [] {};
    return s;
  };
  Comm::FrontEndExchange hostExchange(host), joinerExchange(joiner);
  hostExchange.setServicesOf(services(0));
  joinerExchange.setServicesOf(services(1));
  FELAN_useLink(&host, &hostExchange);
  command("pc_game_network_game_start", "1");
  std::atomic<bool> joinerStarted{false};
  // Both sides of the exchange have to be at work together. The handlers play the host on the
  // test's thread, so the joiner runs on a second one and calls FELAN_startLinkedGame itself.
  std::thread other([&] {
    // The joiner's menus fetch their input frames, which moves the marker aside.
    std::uint8_t frame[COMM_PACKET_BYTES];
    // The bound lets the thread end even if no marker comes, so that the join below does not wait
    // for ever on this search.
    for (int i = 0; i < 500; ++i) {
      joiner.control(28, ptr(frame), 0);
      const std::intptr_t marker = joiner.control(31, 0, 0);
      if (marker == static_cast<std::intptr_t>(FELAN_GAME_START_MARKER)) {
        joiner.control(30, 0, marker);
        FELAN_startLinkedGame(joiner, joinerExchange);
        joinerStarted = true;
        return;
      }
      net_->step();
    }
  });
  // A nonfatal check on purpose: an ASSERT would return from the test here, and destroying a
  // thread not yet joined terminates the program.
  EXPECT_EQ(data("pc_data_network_game_started"), "status_pc_network_game_started=1");
  // What the other thread wrote is read only after this join.
  other.join();
  EXPECT_TRUE(joinerStarted);
  EXPECT_EQ(g_seed[0], 1234u);
  EXPECT_EQ(g_seed[1], 1234u);
  EXPECT_EQ(CONFIG_getInt("IS_ONLINE_FLOW"), 1);
  // After the match the menus open at the network pages, whose start ends
  // the link: the next match is an offline one.
  EXPECT_STREQ(FE_nextPage.c_str(), "lan/01_mode");
  // FE_nextPage outlives the test, so the page is cleared here rather than left for whatever runs
  // next.
  FE_nextPage.assign("");
  command("pc_game_online_shutdown", "1");
  EXPECT_EQ(CONFIG_getInt("IS_ONLINE_FLOW"), 0);
  EXPECT_EQ(host.control(14, 0, 0), 0);
}

// Without a start the poll stays empty for ten seconds, then answers 0.
TEST_F(Lan, NoStartWithinTenSecondsAnswersZero) {
  net_->star(2);
  drive(net_->at(1));
  command("pc_game_network_game_start", "1");
  EXPECT_EQ(data("pc_data_network_game_started"), "");
  // A step is ten milliseconds on the manual clock: 999 steps make 9.99 seconds, still inside the
  // limit, and two more make 10.01. No real time is waited.
  net_->steps(999);
  EXPECT_EQ(data("pc_data_network_game_started"), "");
  net_->steps(2);
  EXPECT_EQ(data("pc_data_network_game_started"), "status_pc_network_game_started=0");
}

// A connect that is not up within 60 seconds answers 0 from then on.
TEST_F(Lan, ADirectConnectGivesUpAfterSixtySeconds) {
  Comm::GameLink& link = net_->add(COMM_TYPE_LAN, 0);
  drive(link);
  command("pc_game_connect", "pc_ip_address=127.77.0.1");
  ASSERT_FALSE(net_->opened().empty());
  EXPECT_EQ(net_->opened().back(), "0 258 127.77.0.1:3658:3658");
  EXPECT_EQ(data("pc_data_connect"), "");
  // 5,999 steps make 59.99 seconds, and two more pass the minute. The answer is then asked for
  // twice to show that it stays 0.
  net_->steps(5999);
  EXPECT_EQ(data("pc_data_connect"), "");
  net_->steps(2);
  EXPECT_EQ(data("pc_data_connect"), "status_pc_connect=0");
  EXPECT_EQ(data("pc_data_connect"), "status_pc_connect=0");
}

// --- Saved screen texts ------------------------------------------------------------

class SavedText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fetest::heapAndConfig());
    // The process id keeps test runs at the same time apart, and anything left under that name is
    // removed first. The save folder is one level down, so that a file written outside it would
    // still land in a folder the test can look through.
    root_ = fs::path(testing::TempDir()) / ("kova_saved_text_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "save");
    g_folder = (root_ / "save").string();
    GUI::MEMCARD_setSaveFolderSource(&folder);
  }
  void TearDown() override {
    GUI::MEMCARD_setSaveFolderSource(nullptr);
    fs::remove_all(root_);
  }
  // Puts raw bytes in place of the saved file, past the save handler. The stream is a temporary
  // and closes at the end of the statement, so the file is complete before the next load.
  void write(const std::vector<std::uint8_t>& bytes) {
    std::ofstream(root_ / "save" / "lan.txt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path root_;
};

TEST_F(SavedText, SavedParametersComeBackAsTheyWereSent) {
  command("pc_game_file", "pc_file_name=lan.txt");
  EXPECT_EQ(data("pc_data_file_load"), "pc_load_status=1") << "nothing saved yet";
  EXPECT_EQ(data("pc_data_file_save?a=1&b=2"), "pc_save_status=1");
  EXPECT_EQ(data("pc_data_file_load"), "a=1&b=2&pc_load_status=1");
  // One character over the limit of 4,096. The refused save leaves the earlier file as it was,
  // which the load after it shows.
  EXPECT_EQ(data("pc_data_file_save?" + std::string(4097, 'x')), "pc_save_status=0");
  EXPECT_EQ(data("pc_data_file_load"), "a=1&b=2&pc_load_status=1");
}

TEST_F(SavedText, OnlyPlainNamesAreSavedAndLoaded) {
  // The two long names have 32 and 33 characters, the last length accepted and the first refused.
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"lan.txt", true},   {"A-b_9.x", true},      {"", false},    {".hidden", false}, {"../x", false},
               {"a/b", false},      {"a\\b", false},        {"a b", false}, {"a%2Fb", false},  {"/tmp/x", false},
               {"x:y", false},      {"0123456789012345678901234567890a", true},
               {"0123456789012345678901234567890ab", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FELAN_isPlainFileName(c.name), c.plain);
    // A refused name must also replace the one before it. If lan.txt stayed in force, the save for
    // the empty name would answer 1.
    command("pc_game_file", std::string("pc_file_name=") + c.name);
    EXPECT_EQ(data("pc_data_file_save?k=v"), c.plain ? "pc_save_status=1" : "pc_save_status=0");
    EXPECT_EQ(data("pc_data_file_load"), c.plain ? "k=v&pc_load_status=1" : "pc_load_status=0");
  }
  // Nothing was written beside the save folder.
  std::vector<std::string> outside;
  // From the save folder, "../x" would come out as root_/x, which this listing and the check after
  // it would find.
  for (const auto& entry : fs::directory_iterator(root_))
    if (entry.path().filename() != "save") outside.push_back(entry.path().filename().string());
  EXPECT_TRUE(outside.empty());
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

TEST_F(SavedText, DamagedFilesAreRefused) {
  command("pc_game_file", "pc_file_name=lan.txt");
  // The layout the cases below rely on: a check word in bytes 0 to 3, the text's length in bytes 4
  // to 7, both low byte first, then the text. "a=1" makes 11 bytes.
  const std::vector<std::uint8_t> good = FELAN_savedTextFile("a=1", 3);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> lastByte = good, longer = good, wrapping = good, huge(8 + 4097, 'x');
  // Turns the text's final '1' into '0': still a well-formed parameter of the same length, so only
  // the check word can tell.
  lastByte.back() ^= 1;
  BYTES_writeLE(longer.data() + 4, 4, 4);
  // Added to the 8 bytes before the text in 32 bits, this length wraps round to 4, which would
  // pass a simple comparison with the file's 11 bytes.
  BYTES_writeLE(wrapping.data() + 4, 0xFFFFFFFCu, 4);
  BYTES_writeLE(huge.data() + 4, 4097, 4);
  // The check covers the length and the text, so it is worked out after the length is written.
  // With both correct, the text's size is the only reason left to refuse this file.
  BYTES_writeLE(huge.data(), CRC_crc16(huge.data() + 4, 4 + 4097, CRC_SEED), 4);
  std::vector<std::uint8_t> upper = good;
  // The CRC has 16 bits, and the lower half of the word still matches; the load has to compare all
  // 32.
  upper[3] = 1;
  // Seven bytes are one short of the two leading words. The empty file exists and is refused,
  // unlike a file that is not there, which loads with status 1 and no text.
  const Case cases[] = {{"the last byte changed", lastByte},
                        {"a length past the file", longer},
                        {"a length that wraps past the end", wrapping},
                        {"a text over 4,096 bytes", huge},
                        {"the check word's upper half set", upper},
                        {"seven bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 7)},
                        {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.bytes);
    EXPECT_EQ(data("pc_data_file_load"), "pc_load_status=0");
  }
  // The unchanged bytes load, so the refusals above come from the changes made and not from the
  // way the test writes the file.
  write(good);
  EXPECT_EQ(data("pc_data_file_load"), "a=1&pc_load_status=1");
}

}  // namespace
