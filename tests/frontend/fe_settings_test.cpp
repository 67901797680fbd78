// The general menus' settings, the language and text handlers and the
// edition flags, driven through the request tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db/profiles.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "fe_fixture.h"
#include "frontend/fe_shell.h"
#include "online/browser/febrowser.h"
#include "platform/config.h"
#include "platform/guirequests.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "platform/memory.h"
#include "scene/core/sgr.h"

namespace {

// Both sides of the fake shell: the counters and texts record what the handlers called, the other
// fields are the answers they get. SetUp assigns a fresh one, so counts start at zero in each
// test.
struct ShellSeen {
  bool frontEnd = true;
  int applied = 0;
  std::string lastApplied;
  int onlineSaved = 0;
  int startupFinished = 0;
  std::string snapshot;
  // The credits file as the data roots would give it (absent when unset).
  bool creditsPresent = false;
  std::string credits;
};
ShellSeen g_shell;

FeShellServices makeShell() {
  FeShellServices s{};
  s.isFrontEndActive = [] { return g_shell.frontEnd; };
  s.applyOptions = [](const GUI::UrlParams& params) {
    ++g_shell.applied;
    g_shell.lastApplied = params.text();
  };
  // The pointer leads into g_shell.snapshot, so it is good only until a test assigns a new text.
  s.optionsSnapshot = [] { return g_shell.snapshot.c_str(); };
  s.saveOnlineOptions = [] { ++g_shell.onlineSaved; };
  s.finishStartupLoads = [] { ++g_shell.startupFinished; };
  s.loadFile = [](const char* nameSpace, const char* path, std::int32_t* size) -> void* {
    EXPECT_STREQ(nameSpace, "CRED");
    // Null stands for a missing file, both when the test wants none and when the handler asks for
    // a path other than the credits. The size is left unwritten then.
    if (!g_shell.creditsPresent || std::string(path) != "data/gui/cred.txt") return nullptr;
    // One byte more than the file, which the handler must never read.
    void* block = MEM_alloc("test", static_cast<std::int32_t>(g_shell.credits.size() + 1), 0);
    std::memcpy(block, g_shell.credits.data(), g_shell.credits.size());
    // Lies just behind the size reported. A handler that read one byte too many would show the #
    // in its reply.
    static_cast<char*>(block)[g_shell.credits.size()] = '#';
    *size = static_cast<std::int32_t>(g_shell.credits.size());
    return block;
  };
  return s;
}
const FeShellServices kShell = makeShell();

// Texts by language: the text source follows the database file selected.
std::string g_language = "eng";
// The French table is left incomplete, so a missing text can occur, and its text 500 uses other
// separators, so the two languages cannot be confused.
const std::map<std::string, std::map<std::int32_t, std::string>> kTexts = {
    {"eng",
     {{10548, "English"}, {10549, "French"}, {8976, "Active: "}, {10680, "abc"}, {10681, "ABC"},
      {500, "{0}-{1}-{2}"}, {501, "Hi"}, {502, std::string(80, 'L')}}},
    {"fre", {{10548, "Anglais"}, {10549, "Français"}, {500, "{0}/{1}/{2}"}}},
};
const GUI::LanguageTextSource kTextSource{
    [](const char* path) {
      // A path containing "fre" switches to French and any other to English. g_language thus holds
      // only keys of kTexts, which the at() in the lookup needs so as not to throw.
      g_language = std::strstr(path, "fre") ? "fre" : "eng";
      return true;
    },
    [](std::int32_t id, System::KovaString* out) {
      const auto& texts = kTexts.at(g_language);
      const auto it = texts.find(id);
      *out = System::KovaString(it == texts.end() ? "" : it->second.c_str());
      return it != texts.end();
    }};

// Each test starts with English selected, no profiles, no save items and this machine holding the
// menus. These live in shared instances and in the configuration, so SetUp clears them rather than
// relying on the test before.
class FeSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here ends SetUp, and gtest then skips the test body, so no test runs without a
    // heap and configuration.
    ASSERT_TRUE(fetest::heapAndConfig());
    // Removed rather than set to 0, because an absent key is a case of its own: data_language
    // creates the missing choice, and the region is left out of its reply.
    for (const char* key : {"ISO_TYPE", "OPTIONS/TEXT_LANGUAGE", "REGION_CODE", "TITLE_MODE", "ZEPH_MODE",
                            "SWEDISH_LANG_HACK", "VIDEO_MODE", "FORCE_ONLINE_BE_MODE", "IS_ONLINE_FLOW"})
      if (CONFIG_exists(key)) CONFIG_remove(key);
    g_shell = ShellSeen{};
    FE_setShellServices(&kShell);
    GUI::Language::setTextSource(&kTextSource);
    GUI::Language::setFileCheck([](const char*) { return true; });
    // The order gives the indices used by the language list and by game_language: 0 is English, 1
    // is French. It is set before init() and select() run.
    CONFIG_setString("AVAILABLE_LANGS", "eng,fre");
    GUI::Language::instance()->init();
    GUI::Language::instance()->select("eng");
    GUI::ProfileManager::instance()->reset();
    GUI::GuioStatus::instance()->reset();
    // Control 11 with 0 means this machine holds the menus and 1 that the other one does. TearDown
    // sets it back as well, since a test may end early with it at 1.
    INPUTSYS_control(11, nullptr, 0);
  }
  void TearDown() override {
    GUI::ProfileManager::instance()->reset();
    GUI::GuioStatus::instance()->reset();
    GUI::GUIO::instance()->setComingFromBackEnd(0);
    GUI::Language::setTextSource(nullptr);
    GUI::Language::setFileCheck(nullptr);
    FE_setShellServices(nullptr);
    INPUTSYS_control(11, nullptr, 0);
  }

  static std::string ask(const char* request) {
    System::KovaString reply;
    GUI::dataRequest(request, reply);
    return reply.c_str();
  }
  static void command(const char* name, const char* argument) { EXPECT_TRUE(GUI::gameCommand(name, argument)) << name; }
  static GUI::Profile* addProfile(const char* name, std::int32_t side) {
    GUI::Profile p;
    p.makeDefault();
    p.setName(name);
    GUI::ProfileManager* manager = GUI::ProfileManager::instance();
    EXPECT_TRUE(manager->addProfile(p));
    // Looked up by id because the caller needs the manager's own entry; the local profile is gone
    // after the return.
    const std::int32_t at = manager->findById(p.id());
    manager->setProfileState(at, side, -1);
    return manager->profile(at);
  }
};

// --- Options and profile settings --------------------------------------------------------------

// Only the machine that holds the menus of a linked game changes options; a
// change from a pause page of an online match also keeps the online copy.
TEST_F(FeSettings, OptionsChangeOnlyOnTheMachineHoldingTheMenus) {
  command("game_options", "difficulty_level=3");
  EXPECT_EQ(g_shell.applied, 1);
  EXPECT_EQ(g_shell.lastApplied, "game_options?difficulty_level=3");
  // The linked mode stays on for the rest of the test. The change is refused while the other
  // machine holds the menus and accepted once they come back, so the holder decides and not the
  // mode.
  CONFIG_setInt("FORCE_ONLINE_BE_MODE", 1);
  INPUTSYS_control(11, nullptr, 1);  // the other machine holds the menus
  command("game_options", "difficulty_level=0");
  EXPECT_EQ(g_shell.applied, 1);
  INPUTSYS_control(11, nullptr, 0);
  command("game_options", "difficulty_level=0");
  EXPECT_EQ(g_shell.applied, 2);
  EXPECT_EQ(g_shell.onlineSaved, 0);
  // The online copy is saved only now, with the online flow on and the front end no longer active.
  // The two changes before it left the count at 0.
  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  g_shell.frontEnd = false;
  command("game_options", "half_length=2");
  EXPECT_EQ(g_shell.onlineSaved, 1);
}

// The values are escaped as in every reply, so a page gets back exactly what
// game_options stored.
TEST_F(FeSettings, OptionsReplyEscapesTheValues) {
  // Only the values are escaped, % to %25 and + to %2B; the & and = that separate the pairs stay.
  // The request is asked in capitals here and in small letters below, and both are answered.
  g_shell.snapshot = "HALF_LENGTH=5&TEAM=a%b+c&TEXT_LANGUAGE=fre";
  EXPECT_EQ(ask("DATA_OPTIONS"), "HALF_LENGTH=5&TEAM=a%25b%2Bc&TEXT_LANGUAGE=fre");
  g_shell.snapshot = "";
  EXPECT_EQ(ask("data_options"), "");
}

TEST_F(FeSettings, SupportedTeamAndGlobalFacts) {
  addProfile("Ann", 2);
  struct Case {
    const char* argument;
    std::int32_t team, league;
  };
  // A league given with the team is kept. The support form carries none and gives 13, while teamid
  // alone gives 0.
  for (const Case& c : {Case{"teamid=5&leagueid=9", 5, 9}, Case{"support=7", 7, 13}, Case{"teamid=44", 44, 0}}) {
    command("game_support", c.argument);
    const std::string t = std::to_string(c.team), l = std::to_string(c.league);
    EXPECT_EQ(ask("data_current_league_team"), "myleague=" + l + "&myteam=" + t) << c.argument;
    EXPECT_EQ(ask("data_global"), "global_platform=1&global_support=" + t + "&global_team=" + t +
                                      "&global_league=" + l + "&global_video_mode=0&global_korean=0")
        << c.argument;
  }
  struct Iso {
    const char* iso;
    const char* korean;
  };
  CONFIG_setInt("VIDEO_MODE", 2);
  // The code has to match as a whole and in small letters: korx and KOR both give 0. The edition
  // roa counts as well as kor.
  for (const Iso& c : {Iso{"kor", "1"}, Iso{"roa", "1"}, Iso{"korx", "0"}, Iso{"KOR", "0"}}) {
    CONFIG_setString("ISO_TYPE", c.iso);
    EXPECT_NE(ask("data_global").find("&global_video_mode=2&global_korean=" + std::string(c.korean)),
              std::string::npos)
        << c.iso;
  }
}

TEST_F(FeSettings, ResolutionListShowsTheAvailableModesByTheirPlace) {
  // The table is shared by the whole program, so the flags are kept and put back at the end. The
  // checks between are EXPECT, which do not leave the test, so the last loop is reached even when
  // one fails.
  SgrDisplayMode* modes = SGR_displayModes();
  std::uint8_t kept[SGR_DISPLAY_MODES];
  for (int j = 0; j < SGR_DISPLAY_MODES; ++j) {
    kept[j] = modes[j].available;
    modes[j].available = j == 1 || j == 7;
  }
  // The entries are numbered without gaps, 0 and 1, while resIndex gives the mode's place in the
  // table, 1 and 7. A page needs the second number to name a mode.
  EXPECT_EQ(ask("data_resolution_options"),
            "resolution0=800x600x16&resIndex0=1&resolution1=1024x768x32&resIndex1=7&numResolutions=2");
  for (int j = 0; j < SGR_DISPLAY_MODES; ++j) modes[j].available = 0;
  EXPECT_EQ(ask("data_resolution_options"), "numResolutions=0");
  for (int j = 0; j < SGR_DISPLAY_MODES; ++j) modes[j].available = kept[j];
}

TEST_F(FeSettings, FeatureSwitchesOfTheCurrentProfile) {
  GUI::Profile* p = addProfile("Ann", 2);
  // All switched off first, so the ones in the reply are those set below and not defaults of a new
  // profile.
  for (int i = 0; i < GUI::PROFILE_BALLS; ++i) p->setBallFlag(i, false);
  // Any onoff other than 0 switches on, and the reply still says 1. The index counts from 1 and
  // the profile's flags from 0, so index 3 is ballFlag(2), checked at the end.
  command("newball_set", "index=3&onoff=7");
  command("newball_set", "index=9&onoff=1");
  // Outside 1..9 nothing changes.
  command("newball_set", "index=0&onoff=1");
  command("newball_set", "index=10&onoff=1");
  EXPECT_EQ(ask("newball_get"),
            "num_features=9&feature1=0&feature2=0&feature3=1&feature4=0&feature5=0&feature6=0&feature7=0&"
            "feature8=0&feature9=1");
  command("newball_set", "index=3&onoff=0");
  EXPECT_NE(ask("newball_get").find("&feature3=0&"), std::string::npos);
  EXPECT_FALSE(p->ballFlag(2));
}

TEST_F(FeSettings, ControllerProfilesNameTheActiveOne) {
  addProfile("Ann", 2);
  // The & in the name would split the reply if it were not escaped; it must come back as %26 both
  // in the list and behind the active text.
  addProfile("B&b", 2);
  // The manager counts from 0 and the reply from 1, so this picks the one listed as profile2.
  GUI::ProfileManager::instance()->selectCurrent(1);
  EXPECT_EQ(ask("data_controller_profiles"), "profile_num=2&active_profile=Active: B%26b&profile1=Ann&profile2=B%26b");
}

// After a match the save offer is answered once, and only when a profile
// took part.
TEST_F(FeSettings, SaveOfferAfterAMatchIsAnsweredOnce) {
  GUI::GUIO* guio = GUI::GUIO::instance();
  addProfile("Ann", 2);
  guio->setComingFromBackEnd(1);
  EXPECT_EQ(ask("game_coming_from_be_save"), "coming_from_be_save=0");
  // addProfile left the profile on side 2, which did not count as taking part. On side 0 it does,
  // and the same request now answers 1.
  GUI::ProfileManager::instance()->setProfileState(0, 0, 0);
  // Set again before each new question, because asking uses the flag up even when the answer was
  // 0.
  guio->setComingFromBackEnd(1);
  EXPECT_EQ(ask("game_coming_from_be_save"), "coming_from_be_save=1");
  EXPECT_EQ(ask("game_coming_from_be_save"), "coming_from_be_save=0");
  guio->setComingFromBackEnd(1);
  command("data_clear_be_flag", "1");
  EXPECT_EQ(ask("game_coming_from_be_save"), "coming_from_be_save=0");
}

TEST_F(FeSettings, RosterCommandDropsTheRosterItemAndStartUpLoadsFinish) {
  GUI::GuioStatus* status = GUI::GuioStatus::instance();
  // The item has to exist first, or the null expected after the command would prove nothing.
  ASSERT_NE(status->addGameItem(u"Roster", GUI::SAVE_ROSTER, 100, 77), nullptr);
  command("game_rosters", "type=0");
  EXPECT_EQ(status->rosterItem(), nullptr);
  command("legal_screen_active", "1");
  EXPECT_EQ(g_shell.startupFinished, 1);
}

// --- Language and texts -----------------------------------------------------------------------

TEST_F(FeSettings, LanguageListAndChoice) {
  // An absent choice is created as English.
  EXPECT_EQ(ask("data_language"), "Lang0=English&Lang1=French&lang_total=2&language_cur=English");
  EXPECT_STREQ(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"), "eng");
  // The argument is the number from the list above, so 1 is French. game_set_language further down
  // takes the code instead.
  command("game_language", "1");
  EXPECT_STREQ(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"), "fre");
  EXPECT_STREQ(GUI::Language::instance()->currentCode(), "fre");
  // The names themselves are looked up in the language now selected, so the whole list changes and
  // not only the current entry.
  EXPECT_EQ(ask("data_language"), "Lang0=Anglais&Lang1=Français&lang_total=2&language_cur=Français");
  // Without REGION_CODE the region is left out altogether, not sent empty.
  EXPECT_EQ(ask("data_region_language_code"), "language=fre");
  CONFIG_setString("REGION_CODE", "eu");
  EXPECT_EQ(ask("data_region_language_code"), "region=eu&language=fre");
  command("game_set_language", "lang=eng");
  EXPECT_STREQ(GUI::Language::instance()->currentCode(), "eng");
  EXPECT_STREQ(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"), "eng");
  // Without a code nothing changes.
  command("game_set_language", "other=fre");
  EXPECT_STREQ(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"), "eng");
}

TEST_F(FeSettings, DefaultLeagueByEditionThenLanguage) {
  struct Case {
    const char* iso;       // null: absent
    const char* language;  // null: absent
    const char* league;
  };
  // The edition comes first: kor and ger give 83, while ger alone gives 19. An edition that
  // decides nothing, such as eu, leaves it to the language. Codes match only as a whole, so fr and
  // fren fall back to 13, the same as no language at all.
  for (const Case& c : {Case{"kor", "ger", "83"}, Case{"roa", "ger", "13"}, Case{nullptr, "ger", "19"},
                        Case{nullptr, "fre", "16"}, Case{nullptr, "por", "308"}, Case{nullptr, "brp", "7"},
                        Case{"eu", "swe", "56"}, Case{nullptr, "fr", "13"}, Case{nullptr, "fren", "13"},
                        Case{nullptr, nullptr, "13"}}) {
    // The keys persist from one case to the next, so a null has to remove what the case before has
    // set.
    if (c.iso)
      CONFIG_setString("ISO_TYPE", c.iso);
    else if (CONFIG_exists("ISO_TYPE"))
      CONFIG_remove("ISO_TYPE");
    if (c.language)
      CONFIG_setString("OPTIONS/TEXT_LANGUAGE", c.language);
    else if (CONFIG_exists("OPTIONS/TEXT_LANGUAGE"))
      CONFIG_remove("OPTIONS/TEXT_LANGUAGE");
    EXPECT_EQ(ask("data_default_league"), std::string("default_league=") + c.league)
        << (c.iso ? c.iso : "-") << " " << (c.language ? c.language : "-");
  }
}

TEST_F(FeSettings, MadeTextsFillTheirPlaceholders) {
  // With the two bytes of the accented letter these would make 64, one over the limit of 63. The
  // letter is dropped whole, and the z behind it does not move up into its place.
  const std::string cut62 = std::string(62, 'x');
  struct Case {
    std::string request;
    std::string reply;
  };
  // An argument starting with $ is replaced by the text of that number: $501 gives Hi, and $9,
  // which has no text, gives nothing. Up to five arguments are accepted and those without a
  // placeholder ignored; with six the whole reply is empty.
  const std::vector<Case> cases = {
      {"lang_make_string?ID=500", "txt={0}-{1}-{2}"},
      {"lang_make_string?ID=500&arg1=a", "txt=a-{1}-{2}"},
      // Counting stops at the first missing argument.
      {"lang_make_string?ID=500&arg1=a&arg3=c", "txt=a-{1}-{2}"},
      {"lang_make_string?ID=500&arg1=$501&arg2=b&arg3=$9", "txt=Hi-b-"},
      {"lang_make_string?ID=500&arg1=1&arg2=2&arg3=3&arg4=4&arg5=5", "txt=1-2-3"},
      {"lang_make_string?ID=500&arg1=1&arg2=2&arg3=3&arg4=4&arg5=5&arg6=6", ""},
      // An argument keeps 63 bytes, never half a character; a "$" text too.
      {"lang_make_string?ID=500&arg1=" + std::string(70, 'y'), "txt=" + std::string(63, 'y') + "-{1}-{2}"},
      {"lang_make_string?ID=500&arg1=" + cut62 + "\xC3\xA9z", "txt=" + cut62 + "-{1}-{2}"},
      {"lang_make_string?ID=500&arg1=$502", "txt=" + std::string(63, 'L') + "-{1}-{2}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request.c_str()), c.reply) << c.request;
}

TEST_F(FeSettings, LanguageChoiceSwitchAndKeyboard) {
  struct Case {
    std::int32_t hack;
    const char* reply;
  };
  // Only the value 1 shows the choice; 2 does not count as switched on, unlike ZEPH_MODE in
  // FlagsAnswerBareValues, where 5 does.
  for (const Case& c : {Case{1, "display_lang_choice=1"}, Case{2, "display_lang_choice=0"},
                        Case{0, "display_lang_choice=0"}}) {
    CONFIG_setInt("SWEDISH_LANG_HACK", c.hack);
    EXPECT_EQ(ask("data_sweden_check"), c.reply);
  }
  // charC and charD are the texts 10680 and 10681 of the selected language; the long rows have no
  // entry in kTexts.
  EXPECT_EQ(ask("data_keyboard"),
            "charA=abcdef123ghijkl456mnopqr789stuvwx0.-yz&charB=ABCDEF123GHIJKL456MNOPQR789STUVWX0@-YZ&charC=abc&"
            "charD=ABC&max_chars=16");
}

// The credits drop the mark and the last byte only when the file has the
// mark and something behind it; nothing outside the file is read.
TEST_F(FeSettings, CreditsTextIsReadWithinItsFile) {
  struct Case {
    const char* name;
    bool present;
    std::string file;
    std::string reply;
  };
  // The mark is the three bytes EF BB BF. With one byte behind it, mark and last byte both go and
  // nothing is left. The mark alone comes back unchanged, and a file without it keeps its final
  // line break.
  const std::vector<Case> cases = {
      {"marked", true, "\xEF\xBB\xBFMade by the team\n", "Made by the team"},
      {"mark and one byte", true, "\xEF\xBB\xBFZ", ""},
      {"mark alone", true, "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"no mark", true, "Plain\n", "Plain\n"},
      {"empty", true, "", ""},
      {"missing", false, "", ""},
  };
  for (const Case& c : cases) {
    g_shell.creditsPresent = c.present;
    g_shell.credits = c.file;
    // Requested with a file extension, as a page loads it.
    EXPECT_EQ(ask("data_credits.txt"), c.reply) << c.name;
  }
}

// --- Edition and mode flags -------------------------------------------------------------------

TEST_F(FeSettings, FlagsAnswerBareValues) {
  struct Case {
    const char* key;    // set before the request; null sets nothing
    const char* value;  // null removes the key
    const char* request;
    const char* reply;
  };
  // The cases run in order on one configuration, so a key keeps its value until a later case
  // changes or removes it. Numeric switches answer 1 for any value tried other than 0, except
  // title_mode, which passes its number through, even -3.
  for (const Case& c : {
           Case{nullptr, nullptr, "is_zym", "1"},
           Case{nullptr, nullptr, "game_platform", "1"},
           Case{nullptr, nullptr, "game_sku", "pc"},
           Case{"ZEPH_MODE", nullptr, "zeph_mode", "0"},
           Case{"ZEPH_MODE", "0", "zeph_mode", "0"},
           Case{"ZEPH_MODE", "5", "zeph_mode", "1"},
           Case{"PRACTICE_MODE", "3", "game_in_practice", "1"},
           Case{"PRACTICE_MODE", "0", "game_in_practice", "0"},
           Case{"LAN_ENABLED", "1", "game_lan_enabled", "1"},
           Case{"LAN_ENABLED", "0", "game_lan_enabled", "0"},
           Case{"CONTROLLER_CONFIG_ENABLED", "2", "game_controller_config_enabled", "1"},
           Case{"TRELIS_ENABLED", "0", "game_trelis_enabled", "0"},
           Case{"ISO_TYPE", "roa", "game_roa_build", "1"},
           Case{"ISO_TYPE", "roax", "game_roa_build", "0"},
           Case{"ISO_TYPE", "ROA", "game_roa_build", "0"},
           Case{"ISO_TYPE", nullptr, "game_roa_build", "0"},
           Case{"TITLE_MODE", "-3", "title_mode", "-3"},
           Case{"TITLE_MODE", nullptr, "title_mode", "0"},
       }) {
    if (c.key) {
      if (!c.value) {
        if (CONFIG_exists(c.key)) CONFIG_remove(c.key);
      } else if (std::strcmp(c.key, "ISO_TYPE") == 0) {
        // The edition is read as a text and the other keys as numbers, so each is stored in its
        // own kind.
        CONFIG_setString(c.key, c.value);
      } else {
        CONFIG_setInt(c.key, std::atoi(c.value));
      }
    }
    EXPECT_EQ(ask(c.request), c.reply) << c.request << " " << (c.value ? c.value : "(absent)");
  }
  EXPECT_EQ(ask("launch_zeph"), "ZEPH=false&ZEPH=false");
  // With the scripted test engine the pages could start: the second answer
  // says so (the first is always "false").
  setenv("ZEPH_SCRIPT", "/nonexistent/page.txt", 1);
  EXPECT_EQ(ask("launch_zeph"), "ZEPH=false&ZEPH=true");
  // The variable and the engine both go before the last question, which must get the first answer
  // again. Later tests in this process then find no script set.
  unsetenv("ZEPH_SCRIPT");
  FEBROWSER_releaseEngine();
  EXPECT_EQ(ask("launch_zeph"), "ZEPH=false&ZEPH=false");
}

// Read from a pause page the match side is running.
TEST_F(FeSettings, InMatchFlagFollowsTheFrontEnd) {
  EXPECT_EQ(ask("game_in_be"), "0");
  g_shell.frontEnd = false;
  EXPECT_EQ(ask("game_in_be"), "1");
}

}  // namespace
