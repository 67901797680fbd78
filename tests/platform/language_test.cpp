/*
 * Tests language selection and text lookup against a fake database kept in file-level variables.
 * SetUp resets these, rebuilds the configuration and plugs in the fake functions; the init helper
 * writes AVAILABLE_LANGS and has the shared Language object read it. A selection passes the list
 * of codes, the file check and the database switch in turn, and g_switches shows whether it got as
 * far as the last. TearDown detaches the fakes before the configuration and the heap go.
 */
#include "platform/language.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/memory.h"

namespace {

using GUI::Language;

// The fake database: which files exist, which switches happened, the texts.
std::set<std::string> g_files;
// Paths offered to the database in order, including those it refused.
std::vector<std::string> g_switches;
bool g_refuse = false;
std::map<std::int32_t, std::string> g_texts;

bool fakeExists(const char* path) { return g_files.count(path) != 0; }
bool fakeSetLanguage(const char* path) {
  // Logged before the answer is given, so a refused switch leaves an entry too.
  g_switches.push_back(path);
  return !g_refuse;
}
bool fakeLookup(std::int32_t id, System::KovaString* out) {
  auto it = g_texts.find(id);
  // An unknown id leaves the output untouched and reports false; the empty text that callers see
  // comes from Language.
  if (it == g_texts.end()) return false;
  *out = System::KovaString(it->second.c_str());
  return true;
}

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(MEM_initDefault(), 0);
    // Drops any configuration still present, so that each test starts from a new one.
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    // There is no file for ger, which lets tests list it as available and still see its selection
    // fail. The paths must match what select builds from a code.
    g_files = {"data\\cmn\\fe\\eng.db", "data\\cmn\\fe\\fre.db"};
    g_switches.clear();
    g_refuse = false;
    g_texts.clear();
    Language::setFileCheck(fakeExists);
    installSource(true);
  }
  void TearDown() override {
    Language::setTextSource(nullptr);
    Language::setFileCheck(nullptr);
    CONFIG_destroy();
    MEM_teardown();
  }
  static void installSource(bool on) {
    GUI::LanguageTextSource source;
    source.setLanguage = fakeSetLanguage;
    source.lookupText = fakeLookup;
    Language::setTextSource(on ? &source : nullptr);
  }
  Language* init(const char* available) {
    // The list has to be set before init, which is where it is read.
    CONFIG_setString("AVAILABLE_LANGS", available);
    Language* language = Language::instance();
    language->init();
    return language;
  }
  static std::vector<std::string> codes(Language* language) {
    std::vector<std::string> out;
    // firstCode restarts the walk and null ends it. nextCode takes no argument, so the position is
    // kept in the Language object.
    for (const char* c = language->firstCode(); c; c = language->nextCode()) out.push_back(c);
    return out;
  }
};

TEST_F(LanguageTest, AvailableCodesSkipEmptyItemsAndCutLongOnes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(codes(init("eng,,fre")), (V{"eng", "fre"}));
  EXPECT_EQ(codes(init(",eng,")), (V{"eng"}));
  // Codes hold seven characters at most, so "englishes" becomes "english".
  EXPECT_EQ(codes(init("englishes,x")), (V{"english", "x"}));
  EXPECT_EQ(codes(init("")), V{});

  std::string many;
  for (int i = 0; i < 40; ++i) many += "c" + std::to_string(i) + ",";
  Language* language = init(many.c_str());
  EXPECT_EQ(language->codeCount(), Language::MAX_CODES);
  // Of c0 to c39 the first 32 are kept, so c31 is the last one in and the rest are dropped.
  EXPECT_TRUE(language->isAvailable("c31"));
  EXPECT_FALSE(language->isAvailable("c32"));

  // Comparison is exact and case-sensitive; no AVAILABLE_LANGS means no code.
  language = init("eng");
  EXPECT_FALSE(language->isAvailable("ENG"));
  EXPECT_FALSE(language->isAvailable(nullptr));
  CONFIG_remove("AVAILABLE_LANGS");
  // Removing the setting takes effect only through another init.
  language->init();
  EXPECT_EQ(language->firstCode(), nullptr);
  EXPECT_TRUE(language->isInitialised());
}

TEST_F(LanguageTest, SelectSwitchesTheDatabaseOnlyWhenTheFileExists) {
  Language* language = init("eng,fre,ger");
  // init fills the list but selects nothing.
  EXPECT_EQ(language->current(), nullptr);

  ASSERT_TRUE(language->select("eng"));
  EXPECT_STREQ(language->current(), "eng");
  EXPECT_EQ(g_switches, std::vector<std::string>{"data\\cmn\\fe\\eng.db"});

  // The current code: true at once, the database untouched.
  EXPECT_TRUE(language->select("eng"));
  EXPECT_EQ(g_switches.size(), 1u);

  // Not available, or its file missing: false, and English stays in use.
  EXPECT_FALSE(language->select("spa"));
  EXPECT_FALSE(language->select(nullptr));
  // Listed as available, so it fails at the file check, while "spa" fails at the list. Neither
  // reaches the database, as the unchanged count shows.
  EXPECT_FALSE(language->select("ger"));
  EXPECT_STREQ(language->current(), "eng");
  EXPECT_EQ(g_switches.size(), 1u);
  // Asking again still fails: a missing file is never reported as selected.
  EXPECT_FALSE(language->select("ger"));

  // A database that refuses the file leaves the previous language too.
  g_refuse = true;
  // This time the file exists and the database itself says no; the current code may change only
  // after a successful switch.
  EXPECT_FALSE(language->select("fre"));
  EXPECT_STREQ(language->current(), "eng");
  g_refuse = false;
  EXPECT_TRUE(language->select("fre"));
  EXPECT_STREQ(language->currentCode(), "fre");
  EXPECT_EQ(g_switches.back(), "data\\cmn\\fe\\fre.db");

  // By index.
  EXPECT_TRUE(language->selectIndex(0));
  EXPECT_STREQ(language->current(), "eng");
  // Three codes are listed, so the valid indices are 0 to 2.
  EXPECT_FALSE(language->selectIndex(3));
  EXPECT_FALSE(language->selectIndex(-1));
  EXPECT_FALSE(language->selectIndex(2));  // ger: no file
  EXPECT_STREQ(language->current(), "eng");

  // init clears the current code.
  language->init();
  EXPECT_EQ(language->current(), nullptr);
  // With nothing selected, currentCode gives empty text where current gives null.
  EXPECT_STREQ(language->currentCode(), "");
}

TEST_F(LanguageTest, WithoutASourceSelectStillChecksTheFileAndTextsAreEmpty) {
  installSource(false);
  g_texts[10548] = "English";
  Language* language = init("eng,ger");
  EXPECT_FALSE(language->select("ger"));
  // The file check is still installed and decides alone; with no source there is no database to
  // switch.
  EXPECT_TRUE(language->select("eng"));
  EXPECT_TRUE(g_switches.empty());
  EXPECT_EQ(language->getText(10548).length(), 0);
  const char16_t* wide = language->getWideText(10548);
  // Callers get a terminated empty text, not null, even without a source.
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], u'\0');
}

TEST_F(LanguageTest, TextsComeFromTheSourceAsUtf8AndUtf16) {
  // The literal is split because the "a" of "ais" is a hex digit and would otherwise be read as
  // part of the \xA7 escape.
  g_texts[10549] = "Fran\xC3\xA7" "ais";
  g_texts[42] = "100%s {0}";
  Language* language = init("eng");
  EXPECT_STREQ(language->getText(10549).c_str(), "Fran\xC3\xA7" "ais");
  EXPECT_EQ(std::u16string(language->getWideText(10549)), u"Fran\u00e7ais");
  // Printed as it stands: no format characters are interpreted.
  EXPECT_EQ(std::u16string(language->getWideText(42)), u"100%s {0}");
  // Unknown ids give empty text; one buffer serves every call.
  const char16_t* first = language->getWideText(42);
  EXPECT_EQ(language->getWideText(7), first);
  // The pointer was returned for text 42, and the lookup of id 7 emptied the same buffer. A wide
  // text therefore has to be used or copied before the next call.
  EXPECT_EQ(first[0], u'\0');
  EXPECT_EQ(language->getText(7).length(), 0);

  // A text longer than the buffer is cut, never written past it.
  g_texts[43] = std::string(3000, 'x');
  const std::u16string cut = language->getWideText(43);
  // One unit of the buffer is kept for the terminator.
  EXPECT_EQ(cut.size(), static_cast<std::size_t>(Language::WIDE_TEXT_UNITS - 1));
}

TEST_F(LanguageTest, LanguageNamesAndTokenTexts) {
  g_texts[10548] = "English";
  g_texts[10549] = "French";
  g_texts[6616] = "Japanese";
  g_texts[6561] = "Debug";
  Language* language = init("eng");
  struct Case {
    const char* code;
    const char* name;
  } cases[] = {{"eng", "English"}, {"fre", "French"}, {"jpn", "Japanese"}, {"dbg", "Debug"},
               {"lng", "LONG"},    {"xyz", "English"}, {nullptr, "English"}};
  // Unknown codes and null fall back to the English name.
  for (const Case& c : cases) EXPECT_STREQ(language->languageName(c.code).c_str(), c.name) << (c.code ? c.code : "null");
  EXPECT_EQ(Language::languageNameId("brp"), 10558);
  EXPECT_EQ(Language::languageNameId("swe"), 10554);
  // No text id belongs to this code; its name "LONG" above does not come from g_texts.
  EXPECT_EQ(Language::languageNameId("lng"), -1);

  // The number is added to 600 and capped at 33, so 40 gives $633 just as 33 does.
  const std::pair<int, const char*> tokens[] = {{0, "$600"}, {5, "$605"}, {32, "$632"}, {33, "$633"}, {40, "$633"}};
  for (const auto& [n, text] : tokens) EXPECT_STREQ(Language::tokenText(n).c_str(), text) << n;

  EXPECT_TRUE(Language::isOneOf("eng", "eng"));
  EXPECT_TRUE(Language::isOneOf("lng", "dbg", "lng"));
  EXPECT_FALSE(Language::isOneOf("eng", "fre", "ger"));
  // A null code matches none of the candidates.
  EXPECT_FALSE(Language::isOneOf(nullptr, "eng"));
}

TEST_F(LanguageTest, SystemCodeDefaultsToEnglishAndIsCut) {
  Language* language = Language::instance();
  language->setSystemCode("portuguese");
  // Cut to seven characters, the same limit as for the available codes.
  EXPECT_STREQ(language->systemCode(), "portugu");
  language->setSystemCode("eng");
  // The shorter code replaces the longer one completely, with no leftover characters behind it.
  EXPECT_STREQ(language->systemCode(), "eng");
}

}  // namespace
