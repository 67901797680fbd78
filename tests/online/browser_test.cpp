// The online service's pages through a test engine whose page is a list of
// calls, and the match glue they drive: the link set-up, the options and the
// result report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "online/browser/febrowser.h"
#include "online/browser/mmglue.h"
#include "online/browser/zephscript.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/memory.h"

namespace {

using Browser::IGameInterface;

// A page: each dispatch makes the next call of the list on the automation object.
struct TestEngine : Browser::EngineFactory {
  // Each new Host starts at the first call again, so a list is replayed for every engine made.
  std::vector<std::function<void(IGameInterface&)>> page;
  bool failResults = false;
  bool windowFails = false;
  int hostsAlive = 0;
  std::vector<std::u16string> submitted;

  struct Host : Browser::HostObject {
    // Not owned: the engine must outlive its hosts, which TearDown ensures by releasing them
    // before engine_ goes.
    TestEngine* e;
    IGameInterface* object = nullptr;
    std::size_t next = 0;
    explicit Host(TestEngine* engine) : e(engine) { ++e->hostsAlive; }
    ~Host() override { --e->hostsAlive; }
    void setAutomation(IGameInterface* o) override { object = o; }
    void shutdown() override {}
    bool createWindow(const char*, const char*, int, int, int, int) override { return !e->windowFails; }
    void destroyWindow(const char*) override {}
    bool dispatch() override {
      if (!object || next >= e->page.size()) return false;
      e->page[next++](*object);
      return true;
    }
  };
  struct Results : Browser::ResultsObject {
    TestEngine* e;
    explicit Results(TestEngine* engine) : e(engine) {}
    void submitResult(const std::u16string& text, const std::u16string&) override { e->submitted.push_back(text); }
    void reportScore(const std::u16string&, std::int32_t, const std::u16string&, std::int32_t, std::int32_t) override {}
  };
  std::unique_ptr<Browser::HostObject> createHost() override { return std::make_unique<Host>(this); }
  std::unique_ptr<Browser::ResultsObject> createResults() override {
    return failResults ? nullptr : std::make_unique<Results>(this);
  }
  std::unique_ptr<Browser::ThirdObject> createThird() override { return std::make_unique<Browser::ThirdObject>(); }
};

// A page's audio callback that counts its announcements.
struct CountingPage : Browser::PageObject {
  std::vector<std::u16string>* heard;
  explicit CountingPage(std::vector<std::u16string>* h) : heard(h) {}
  bool knowsMethod(const std::u16string& name) const override { return name == u"ShowNewSong"; }
  void call(const std::u16string&, const std::u16string& argument) override { heard->push_back(argument); }
};

// The game link as the glue drives it: which peer address each connect
// attempt had, and which attempt connects.
struct FakeLink {
  // Every command to the link and the exchange in order, as "link 44" or "exchange 7", so tests
  // can count attempts or prove there were none.
  std::vector<std::string> calls;
  std::string peer;
  std::string connectsOn;  // the peer address on which the link comes up
  bool connected = false;
  bool host = true;
};
// The fakes below reach the current test's link through this; it is set in SetUp and null after
// TearDown, so they work only in between.
FakeLink* g_link = nullptr;

// Only the commands that matter to the fake are told apart: 44 stores the peer address, 9 takes
// the link down, 12 tells whether this side is host and 14 whether the link is up. Any other
// command is logged and succeeds without further effect.
std::intptr_t fakeLink(std::int32_t command, std::intptr_t value, std::intptr_t extra) {
  g_link->calls.push_back("link " + std::to_string(command));
  switch (command) {
    case 44:
      g_link->peer = value ? reinterpret_cast<const char*>(value) : "";
      return 1;
    case 9:
      g_link->connected = false;
      return 1;
    case 12:
      return g_link->host ? 1 : 0;
    case 14:
      return g_link->connected ? 1 : 0;
    default:
      (void)extra;
      return 1;
  }
}
std::int32_t fakeExchange(std::int32_t command, const void*, std::int32_t) {
  g_link->calls.push_back("exchange " + std::to_string(command));
  // Only exchange 7 can bring the link up, and only with the wanted peer set. In a fresh FakeLink
  // both strings are empty and so match, which is why a test of failure names an address that is
  // never given.
  if (command == 7 && g_link->peer == g_link->connectsOn) g_link->connected = true;
  return g_link->connected ? 1 : 0;
}

// The process's configuration store, made once.
void ensureConfig() {
  // A static initialiser runs once per process, and the heap comes first, if it is not there yet.
  // The store then outlives each test, so values set in one stay for the next unless removed.
  static const bool made = [] {
    if (!HEAP_get(0)) MEM_initDefault();
    return CONFIG_create();
  }();
  (void)made;
}

std::int32_t g_marks[2] = {0, 0};
bool g_playedToEnd = true;
std::vector<std::u16string> g_submitted;

// The sides get different figures, a score of 2 to 1, 7 shots to 8 and possession of 55 to 45, so
// a report that swaps them fails; the rest stay zero.
void figures(std::int32_t side, MmSideFigures* f) {
  *f = MmSideFigures{};
  f->score = side == 0 ? 2 : 1;
  f->shots = 7 + side;
  f->possession = side == 0 ? 55 : 45;
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureConfig();
    // A script named in the surrounding environment would otherwise give the tests with a null
    // factory a scripted engine.
    unsetenv("ZEPH_SCRIPT");
    Browser::FEBROWSER_setFactory(&engine_);
    Browser::FEBROWSER_setServices({});
    g_link = &link_;
    g_marks[0] = g_marks[1] = 0;
    g_playedToEnd = true;
    g_submitted.clear();
    MmServices s;
    s.link = fakeLink;
    s.exchange = fakeExchange;
    s.quitMark = [](std::int32_t m) { return g_marks[m]; };
    s.playedToEnd = [] { return g_playedToEnd; };
    s.figures = figures;
    s.submit = [](const std::u16string& text) { g_submitted.push_back(text); };
    MM_setServices(s);
    MM_reset();
  }
  void TearDown() override {
    // The order matters: the engine is released while engine_ still exists, and g_link is cleared
    // last, after the glue has dropped the fakes that use it.
    FEBROWSER_releaseEngine();
    Browser::FEBROWSER_setFactory(nullptr);
    MM_setServices({});
    MM_reset();
    g_link = nullptr;
  }
  // The settings of the pages' usual host page, then a play request.
  void hostPage(const char* peerLocal, const char* peer) {
    // Widened byte by byte, which suits plain ASCII only, and copied into the calls, since the
    // page runs after this function has returned.
    const std::u16string local(peerLocal, peerLocal + std::strlen(peerLocal));
    const std::u16string pub(peer, peer + std::strlen(peer));
    engine_.page = {
        [](IGameInterface& o) { o.SetIsGameHost(Browser::VARIANT_TRUE); },
        [](IGameInterface& o) { o.SetMyPlayerId(u"alice"); },
        [](IGameInterface& o) { o.SetOpponentPlayerId(u"bob"); },
        [local](IGameInterface& o) { o.SetPeerLocalIP(local); },
        [pub](IGameInterface& o) { o.SetPeerIP(pub); },
        [](IGameInterface& o) { o.SetTeamId(12); },
        [](IGameInterface& o) { o.SetOpponentTeamId(45); },
        [](IGameInterface& o) { o.SetHalfLength(4); },
        [](IGameInterface& o) { o.SetSkill(2); },
        [](IGameInterface& o) { o.SetInjuries(1); },
        [](IGameInterface& o) { o.SetBookings(1); },
        [](IGameInterface& o) { o.SetSpeed(3); },
        [](IGameInterface& o) { o.SetZEPHGameType(0); },
        [](IGameInterface& o) { o.Play(); },
    };
  }
  TestEngine engine_;
  FakeLink link_;
};

// --- The automation object ----------------------------------------------------------

TEST_F(BrowserTest, BooleansAreTheAutomationTrueAndProPlayKeepsOnlyZeroOrOne) {
  auto* o = new Browser::CFEBGameInterface();
  // Only -1, the automation true, makes a host; 1 does not and also clears the setting made by the
  // row before.
  const struct {
    std::int32_t value;
    bool host;
  } hosts[] = {{-1, true}, {1, false}, {0, false}, {2, false}};
  for (const auto& h : hosts) {
    o->SetIsGameHost(h.value);
    EXPECT_EQ(MM_isGameHost(), h.host) << h.value;
  }
  // The order of the rows counts: 2 after 1 keeps 1 and -1 after 0 keeps 0, so a refused value
  // leaves the former one in place.
  const struct {
    std::int32_t value, kept;
  } pro[] = {{1, 1}, {2, 1}, {0, 0}, {-1, 0}, {1, 1}};
  for (const auto& p : pro) {
    o->SetIsProPlay(p.value);
    EXPECT_EQ(o->proPlay(), p.kept) << p.value;
    EXPECT_EQ(MM_proPlay(), p.kept) << p.value;
  }
  o->release();
}

TEST_F(BrowserTest, PlayAndQuitWithoutASessionChangeNothing) {
  auto* o = new Browser::CFEBGameInterface();
  // With no session, even Play leaves the glue idle; the same call after SetGame requests a match.
  o->Play();
  o->Ready();
  o->Quit();
  EXPECT_EQ(MM_getState(), MM_IDLE);
  Browser::Session session;
  o->SetGame(&session);
  o->Ready();  // a play without asking the glue for a match
  EXPECT_EQ(session.state, Browser::SESSION_PLAY);
  EXPECT_EQ(MM_getState(), MM_IDLE);
  o->Play();
  EXPECT_EQ(MM_getState(), MM_PLAY_REQUESTED);
  o->Quit();
  EXPECT_EQ(session.state, Browser::SESSION_QUIT);
  o->release();
}

TEST_F(BrowserTest, TheInstallLanguageAndVersionComeFromTheConfiguration) {
  auto* o = new Browser::CFEBGameInterface();
  // The stored text comes back as it is, and eng stands in when there is none; EN_UK with video n
  // is the one row answered with na.
  const struct {
    const char* iso;
    const char* video;
    const char16_t* answer;
  } cases[] = {{nullptr, nullptr, u"eng"}, {"fre", "y", u"fre"}, {"EN_UK", "n", u"na"}, {"en_uk", "y", u"en_uk"}};
  for (const auto& c : cases) {
    // Each row also removes the keys it lacks, since the store still holds those of the row
    // before.
    if (c.iso) CONFIG_setString("ISO_TYPE", c.iso); else CONFIG_remove("ISO_TYPE");
    if (c.video) CONFIG_setString("VIDEO_ENCODE", c.video); else CONFIG_remove("VIDEO_ENCODE");
    std::u16string text;
    o->GetInstallLanguageAsString(&text);
    EXPECT_EQ(text, c.answer) << (c.iso ? c.iso : "(none)");
  }
  CONFIG_remove("ISO_TYPE");
  CONFIG_remove("VIDEO_ENCODE");
  CONFIG_setInt("PATCH_VERSION", 7);
  std::int32_t version = 0;
  o->GetMajorVersion(&version);
  EXPECT_EQ(version, 7);
  o->release();
}

// --- The engine and the host loop ---------------------------------------------------

TEST_F(BrowserTest, WithoutAScriptNoEngineIsMadeAndThePagesReturnToTheMenus) {
  Browser::FEBROWSER_setFactory(nullptr);
  EXPECT_FALSE(FEBROWSER_createEngine());
  EXPECT_FALSE(FEBROWSER_run());  // a console line, not the end of the program
  EXPECT_FALSE(FEBROWSER_engineUp());
}

TEST_F(BrowserTest, AnObjectThatCannotBeMadeReleasesTheOnesBeforeIt) {
  // With the results object failing, no host may remain, and a second successful create must keep
  // the one host instead of making another.
  engine_.failResults = true;
  EXPECT_FALSE(FEBROWSER_createEngine());
  EXPECT_EQ(engine_.hostsAlive, 0);
  engine_.failResults = false;
  EXPECT_TRUE(FEBROWSER_createEngine());
  EXPECT_TRUE(FEBROWSER_createEngine());  // already up
  EXPECT_EQ(engine_.hostsAlive, 1);
}

TEST_F(BrowserTest, AMissingPageReturnsToTheMenusWithTheEngineDown) {
  engine_.windowFails = true;
  EXPECT_FALSE(FEBROWSER_run());
  EXPECT_FALSE(FEBROWSER_engineUp());
}

TEST_F(BrowserTest, APlayRequestKeepsTheEngineForTheResultsAndAQuitReleasesIt) {
  engine_.page = {[](IGameInterface& o) { o.Play(); }};
  EXPECT_TRUE(FEBROWSER_run());
  EXPECT_TRUE(FEBROWSER_engineUp());
  // Needed before the next page: the kept Host has used its one call, and its position would lie
  // past the end of the new list.
  FEBROWSER_releaseEngine();
  engine_.page = {[](IGameInterface& o) { o.Quit(); }};
  EXPECT_FALSE(FEBROWSER_run());
  EXPECT_FALSE(FEBROWSER_engineUp());
}

TEST_F(BrowserTest, TheAudioCallbackIsHeldWhileSetAndSongsAreAnnouncedOnceEach) {
  std::vector<std::u16string> heard;
  auto* first = new CountingPage(&heard);
  auto* second = new CountingPage(&heard);
  first->addRef();  // the test's own references, to look at the counts afterwards
  second->addRef();
  // Static so that a lambda without captures can read it; the same song each time means there is
  // no change after the first announcement.
  static const char16_t* song[3] = {u"Artist", u"Title", u"Album"};
  Browser::BrowserServices services;
  services.song = [](std::u16string* a, std::u16string* t, std::u16string* b) {
    *a = song[0];
    *t = song[1];
    *b = song[2];
    return true;
  };
  Browser::FEBROWSER_setServices(services);
  engine_.page = {
      [first](IGameInterface& o) {
        o.SetAudioCallback(first);
        EXPECT_EQ(first->refs(), 3);  // the page's, the test's and the session's
      },
      [first, second](IGameInterface& o) {
        o.SetAudioCallback(second);
        // Replacing the callback must give back the session's reference, leaving the two the test
        // still releases itself.
        EXPECT_EQ(first->refs(), 2);
      },
      [](IGameInterface& o) { o.Quit(); },
  };
  FEBROWSER_run();
  EXPECT_EQ(second->refs(), 2);  // released at the session's end
  first->release();
  first->release();
  second->release();
  second->release();
  // The one song was announced once, while the first object was set.
  EXPECT_EQ(heard, std::vector<std::u16string>{u"Artist::Title::Album"});
}

TEST_F(BrowserTest, ASongChangeWithoutACallbackIsRememberedNotAnnouncedLater) {
  std::vector<std::u16string> heard;
  // Static for the captureless lambda, so it keeps its value between runs and is set again before
  // the pages start.
  static std::u16string title = u"One";
  Browser::BrowserServices services;
  services.song = [](std::u16string* a, std::u16string* t, std::u16string* b) {
    *a = u"A";
    *t = title;
    *b = u"B";
    return true;
  };
  Browser::FEBROWSER_setServices(services);
  auto* page = new CountingPage(&heard);
  // The empty first call gives the loop a pass in which Zero is seen while no callback is set.
  engine_.page = {[](IGameInterface&) {},
                  [page](IGameInterface& o) {
                    // The session takes its reference before the test gives up its own; the other
                    // way round the page would be destroyed before use.
                    o.SetAudioCallback(page);
                    page->release();
                  },
                  [](IGameInterface&) { title = u"Two"; },
                  [](IGameInterface& o) { o.Quit(); }};
  title = u"Zero";
  FEBROWSER_run();
  // "Zero" came before the callback and is not repeated; "Two" is announced.
  EXPECT_EQ(heard, std::vector<std::u16string>{u"A::Two::B"});
}

// --- The match glue -------------------------------------------------------------------

TEST_F(BrowserTest, PagesThatQuitLeaveTheLinkAlone) {
  engine_.page = {[](IGameInterface& o) { o.SetIsGameHost(-1); }, [](IGameInterface& o) { o.Quit(); }};
  MM_connect();
  EXPECT_EQ(MM_getState(), MM_IDLE);
  EXPECT_TRUE(link_.calls.empty());
}

TEST_F(BrowserTest, TheLocalAddressIsTriedFirstThenThePublicOne) {
  // A connect on the local address takes one exchange, on the public one two; when neither
  // answers, both are tried and the glue falls back to idle.
  const struct {
    const char* connectsOn;
    std::int32_t state;
    int exchanges;
  } cases[] = {{"10.0.0.2", MM_CONNECTED, 1}, {"198.51.100.7", MM_CONNECTED, 2}, {"nowhere", MM_IDLE, 2}};
  for (const auto& c : cases) {
    // A new link per row empties the log and takes the connection down; assigning in place keeps
    // g_link valid.
    link_ = FakeLink{};
    link_.connectsOn = c.connectsOn;
    hostPage("10.0.0.2", "198.51.100.7");
    MM_connect();
    EXPECT_EQ(MM_getState(), c.state) << c.connectsOn;
    EXPECT_EQ(std::count(link_.calls.begin(), link_.calls.end(), "exchange 7"), c.exchanges) << c.connectsOn;
    // The play request left the engine up, and the next row's page needs a host that starts at its
    // first call.
    FEBROWSER_releaseEngine();
  }
  // Connected: the pages' settings are the match options.
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 4);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/DIFFICULTY_LEVEL"), 2);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/POWERUPSPEED"), 3);
  EXPECT_EQ(CONFIG_getInt("ZEPH_TIEMODE"), 6);
}

TEST_F(BrowserTest, TheReportIsSentOnlyWhenConnected) {
  // Sent while idle, this report goes nowhere; connecting alone sends none either, and the one
  // after the disconnect leaves the count at 1.
  MM_reportResult();
  link_.connectsOn = "10.0.0.2";
  hostPage("10.0.0.2", "198.51.100.7");
  MM_connect();
  EXPECT_TRUE(g_submitted.empty());
  MM_reportResult();
  EXPECT_EQ(g_submitted.size(), 1u);
  MM_disconnect();
  EXPECT_EQ(MM_getState(), MM_IDLE);
  MM_reportResult();
  EXPECT_EQ(g_submitted.size(), 1u);
}

TEST_F(BrowserTest, TheReportCarriesTheStatusItemsAndTheSettingsDigest) {
  MmMatchSettings m;
  m.team = 12;
  m.opponentTeam = 45;
  m.halfLength = 4;
  m.skill = 2;
  m.injuries = 1;
  m.bookings = 1;
  m.speed = 3;
  // The MD5 of "12-45-4-2-1-1-3-", from either side's view.
  EXPECT_EQ(MM_settingsDigest(m, true), "ac88f0be0fbc74a75eb1ce2b919551f9");
  // The other side sees the teams the other way round and passes false, so both machines must
  // arrive at one digest.
  std::swap(m.team, m.opponentTeam);
  EXPECT_EQ(MM_settingsDigest(m, false), "ac88f0be0fbc74a75eb1ce2b919551f9");

  link_.connectsOn = "10.0.0.2";
  hostPage("10.0.0.2", "198.51.100.7");
  MM_connect();
  const std::string atime = "atime '" + MM_settingsDigest(MM_matchTeams(), true) + "' ";
  // Not played to the end gives status 1, a quit mark gives 2 with the quitter as discID; with
  // both marks set, side 0, alice, is the one named.
  g_playedToEnd = false;
  EXPECT_EQ(MM_buildReport(), "status '1' playerId1 'alice' playerId2 'bob' " + atime);
  g_marks[1] = 1;
  EXPECT_EQ(MM_buildReport(), "status '2' discID 'bob' playerId1 'alice' playerId2 'bob' " + atime);
  g_marks[0] = 1;
  EXPECT_EQ(MM_buildReport(), "status '2' discID 'alice' playerId1 'alice' playerId2 'bob' " + atime);
  g_marks[0] = g_marks[1] = 0;
  g_playedToEnd = true;
  const std::string full = MM_buildReport();
  EXPECT_EQ(full.rfind("status '0' playerId1 'alice' score1 '2' SHT1 '7' PM1 '0' ", 0), 0u) << full;
  EXPECT_NE(full.find("TOP1 '55' "), std::string::npos) << full;
  EXPECT_NE(full.find("OWN1 '0' playerId2 'bob' score2 '1' SHT2 '8' "), std::string::npos) << full;
  EXPECT_NE(full.find("OWN2 '0' " + atime), std::string::npos) << full;
  EXPECT_EQ(MM_resultStatus(), 0);
}

TEST_F(BrowserTest, IdsThatWouldBreakTheReportAreRefused) {
  // A refused id also wipes the one kept before, as the empty text after alice_01 shows; 40
  // characters are cut to the first 32.
  const struct {
    const char16_t* id;
    const char* kept;
  } cases[] = {{u"alice_01", "alice_01"}, {u"it's", ""}, {u"two words", ""}, {u"tab\there", ""},
               {u"0123456789012345678901234567890123456789", "01234567890123456789012345678901"}};
  for (const auto& c : cases) {
    MM_setLocalPlayerZEPHID(c.id);
    EXPECT_EQ(MM_localPlayerId(), std::u16string(c.kept, c.kept + std::strlen(c.kept)));
  }
}

// --- The scripted engine's lines ----------------------------------------------------------

TEST(ZephScript, LinesReadAsCallsOrAreRefused) {
  // The edges covered: a carriage return, outer blanks and a # note are cut off, names are
  // case-sensitive, a byte that is not UTF-8 becomes U+FFFD, and numbers must fit 32 bits, so
  // 2147483648 is refused and -2147483648 taken.
  const struct {
    const char* line;
    ZephLine result;
    ZephMethod method;
    std::int32_t number;
    const char16_t* text;
  } cases[] = {
      {"SetIsGameHost -1", ZephLine::Call, ZephMethod::SetIsGameHost, -1, u""},
      {"  SetPeerIP 127.77.0.2\r", ZephLine::Call, ZephMethod::SetPeerIP, 0, u"127.77.0.2"},
      {"SetUserName Jos\xc3\xa9 Bleu  # the host", ZephLine::Call, ZephMethod::SetUserName, 0, u"Jos\u00e9 Bleu"},
      {"SetUserName \xff", ZephLine::Call, ZephMethod::SetUserName, 0, u"\ufffd"},
      {"Play", ZephLine::Call, ZephMethod::Play, 0, u""},
      {"", ZephLine::Blank, ZephMethod::Play, 0, u""},
      {"   # a note", ZephLine::Blank, ZephMethod::Play, 0, u""},
      {"play", ZephLine::Unknown, ZephMethod::Play, 0, u""},
      {"Play now", ZephLine::BadArgument, ZephMethod::Play, 0, u""},
      {"SetTeamId", ZephLine::BadArgument, ZephMethod::Play, 0, u""},
      {"SetTeamId 12x", ZephLine::BadArgument, ZephMethod::Play, 0, u""},
      {"SetTeamId 2147483648", ZephLine::BadArgument, ZephMethod::Play, 0, u""},
      {"SetTeamId -2147483648", ZephLine::Call, ZephMethod::SetTeamId, INT32_MIN, u""},
  };
  for (const auto& c : cases) {
    ZephCall call;
    EXPECT_EQ(ZEPHSCRIPT_parseLine(c.line, std::strlen(c.line), &call), c.result) << c.line;
    if (c.result != ZephLine::Call) continue;
    EXPECT_EQ(call.method, c.method) << c.line;
    EXPECT_EQ(call.number, c.number) << c.line;
    EXPECT_EQ(call.text, std::u16string(c.text)) << c.line;
  }
  const std::string longText = "SetUserName " + std::string(1025, 'x');
  // A refused line needs no place for the call, so null is passed; a text of 1025 characters is
  // too long.
  EXPECT_EQ(ZEPHSCRIPT_parseLine(longText.data(), longText.size(), nullptr), ZephLine::BadArgument);
}

TEST(ZephScript, TheScriptedEngineRunsAFileAndWritesTheResults) {
  // Not a fixture test, so it makes the store, clears the factory and resets the glue itself.
  ensureConfig();
  const std::string dir = ::testing::TempDir();
  const std::string script = dir + "/zeph_page.txt", results = dir + "/zeph_results.txt";
  // The temporary stream closes the file at the end of this statement, before the engine reads it.
  std::ofstream(script) << "SetIsGameHost -1\nSetMyPlayerId host_1\nBogus line\nQuit\n";
  std::remove(results.c_str());
  setenv("ZEPH_SCRIPT", script.c_str(), 1);
  setenv("ZEPH_RESULT_FILE", results.c_str(), 1);
  Browser::FEBROWSER_setFactory(nullptr);
  MM_reset();
  EXPECT_FALSE(FEBROWSER_run());
  EXPECT_TRUE(MM_isGameHost());
  EXPECT_EQ(MM_localPlayerId(), u"host_1");
  // The run ended with Quit and took its engine down, so the results need a new one.
  ASSERT_TRUE(FEBROWSER_createEngine());
  FEBROWSER_submitResult(u"status '1' ");
  FEBROWSER_reportScore(u"host_1", 2, u"guest", 1, 1);
  FEBROWSER_releaseEngine();
  unsetenv("ZEPH_SCRIPT");
  unsetenv("ZEPH_RESULT_FILE");
  std::ifstream in(results);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  // The text is written as given, with its trailing space, after the word RESULT.
  EXPECT_EQ(a, "RESULT status '1' ");
  EXPECT_EQ(b, "SCORE host_1 2 guest 1 1");
  MM_reset();
}

}  // namespace
