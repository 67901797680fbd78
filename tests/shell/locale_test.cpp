/*
 * Tests how the locale variables of the environment decide the game's language and regional
 * settings. A locale name is mapped to a user language code, a system language code and a locale
 * text; on these rest the North American and Belgian keys, the choice of the text language and the
 * language defaults. The tests share state of the whole process: the environment, which LocaleEnv
 * restores, the configuration, which LocaleTest creates anew for its tests, and the one
 * GUI::Language instance, whose file check and text source are taken off again after use.
 */
#include "shell/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/environment.h"
#include "platform/config.h"
#include "platform/language.h"
#include "shell/startup.h"

namespace {

// Sets the three locale variables for one test and puts them back afterwards.
class LocaleEnv {
 public:
  LocaleEnv(const char* lcAll, const char* lcMessages, const char* lang) {
    scratch::SavedEnvironment::set("LC_ALL", lcAll);
    scratch::SavedEnvironment::set("LC_MESSAGES", lcMessages);
    scratch::SavedEnvironment::set("LANG", lang);
  }

 private:
  // Members are initialised before the constructor's body runs, so the old values are held before
  // set() changes them; the destructor of this member puts them back.
  scratch::SavedEnvironment saved_{"LC_ALL", "LC_MESSAGES", "LANG"};
};

// A std::string cannot be built from a null pointer; this lets an expected null be compared and
// printed like the other results.
std::string orNull(const char* s) { return s ? s : "(null)"; }

class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears a configuration another test of this program may have left, so each test begins with
    // a new one.
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
  }
  void TearDown() override { CONFIG_destroy(); }
};

TEST(LocaleMapping, LocaleNamesGiveLanguageCodesAndLocaleTexts) {
  // Expected results for one locale name; null means no code or no locale text. user and system
  // are apart because the two tables differ, as for Polish.
  struct Case {
    const char* name;
    const char* user;
    const char* system;
    const char* text;
  };
  const Case cases[] = {
      {"fr_FR.UTF-8", "fre", "fre", "0000040c"},
      {"en_GB", "eng", "eng", "00000809"},
      {"en_US", "eng", "eng", "00000409"},
      {"en_CA.utf8", "eng", "eng", "00001009"},
      {"fr_CA", "fre", "fre", "00000c0c"},
      {"es_MX.UTF-8", "spa", "spa", "0000080a"},
      {"es_ES@euro", "spa", "spa", "00000c0a"},
      {"fr_BE.UTF-8@euro", "fre", "fre", "0000080c"},
      {"nl_BE", "dut", "dut", "00000813"},
      {"pt_BR.UTF-8", "por", "por", "00000416"},
      {"pt_PT", "por", "por", "00000816"},
      {"pl_PL.UTF-8", "pol", nullptr, "00000415"},  // the system table has no Polish
      {"de_AT", "ger", "ger", "00000c07"},
      {"sv_SE", "swe", "swe", "0000041d"},
      {"el_GR", "grk", "grk", "00000408"},
      {"he_IL", "heb", "heb", "0000040d"},
      {"ja_JP.eucJP", "jpn", "jpn", "00000411"},
      {"ko_KR", "kor", "kor", "00000412"},
      {"it", "ita", "ita", "00000410"},  // no territory: the language's default region
      {"DE_de", "ger", "ger", "00000407"},
      {"fr_SN", "fre", "fre", nullptr},  // known language, unknown region
      {"ru_RU.UTF-8", nullptr, nullptr, nullptr},
      {"C", nullptr, nullptr, nullptr},
      {"C.UTF-8", nullptr, nullptr, nullptr},
      {"POSIX", nullptr, nullptr, nullptr},
      {"english_united-states.437", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only LANG is set, which is read last of the three, so the name reaches the mapping through
    // it.
    LocaleEnv env(nullptr, nullptr, c.name);
    EXPECT_EQ(orNull(System::userLanguageCode()), orNull(c.user));
    EXPECT_EQ(orNull(System::systemLanguageCode()), orNull(c.system));
    EXPECT_EQ(orNull(System::localeText()), orNull(c.text));
  }
}

TEST(LocaleMapping, FirstSetAndNonEmptyVariableWins) {
  {
    LocaleEnv env("de_DE", "fr_FR", "en_US");
    EXPECT_STREQ(System::userLanguageCode(), "ger");
  }
  {
    // An empty variable counts as unset, so LC_ALL is passed over and LC_MESSAGES decides.
    LocaleEnv env("", "fr_FR", "en_US");
    EXPECT_STREQ(System::userLanguageCode(), "fre");
    EXPECT_STREQ(System::localeText(), "0000040c");
  }
  {
    LocaleEnv env(nullptr, "", "es_MX");
    EXPECT_STREQ(System::userLanguageCode(), "spa");
    EXPECT_TRUE(System::isNorthAmerica());
  }
  {
    LocaleEnv env(nullptr, nullptr, nullptr);
    EXPECT_EQ(System::localeName(), nullptr);
    EXPECT_EQ(System::userLanguageCode(), nullptr);
    EXPECT_EQ(System::localeText(), nullptr);
    EXPECT_FALSE(System::isNorthAmerica());
  }
}

TEST(LocaleMapping, UserTableReadsPrimaryAndSubLanguage) {
  // Brazilian Portuguese (sub-language 1) and Portugal's (2) both give "por";
  // any English sub-language gives "eng"; unlisted primaries give null.
  EXPECT_STREQ(System::userLanguageCodeFor(0x0416), "por");
  // The low ten bits are the primary language and the bits above them the sub-language: 0x0816 is
  // primary 0x16 with sub-language 2.
  EXPECT_STREQ(System::userLanguageCodeFor(0x0816), "por");
  EXPECT_STREQ(System::userLanguageCodeFor(0x0415), "pol");
  EXPECT_STREQ(System::userLanguageCodeFor(0x1c09), "eng");
  EXPECT_EQ(System::userLanguageCodeFor(0x0419), nullptr);
  EXPECT_EQ(System::systemLanguageCodeFor(0x0415), nullptr);
  EXPECT_STREQ(System::systemLanguageCodeFor(0x0c0c), "fre");
}

TEST(LocaleMapping, OverlongOrOddNamesAreNotKnown) {
  // Names with no language before the separator, and ones whose language or territory part is too
  // long, give zero ids instead of a cut-down match.
  for (const char* name : {"", "_US", "frenchlanguage_FR", "fr_FRANCEXYZ", ".", "@euro"}) {
    SCOPED_TRACE(name);
    const System::LocaleInfo info = System::mapLocaleName(name);
    EXPECT_EQ(info.languageId, 0);
    EXPECT_EQ(info.localeId, 0u);
  }
}

TEST_F(LocaleTest, NorthAmericaSetsTheRegionalKeys) {
  for (const char* name : {"en_US.UTF-8", "en_CA", "fr_CA", "es_MX"}) {
    SCOPED_TRACE(name);
    LocaleEnv env(nullptr, nullptr, name);
    // Set anew on each pass, since setRegionalKeys() turned it off for the name before.
    CONFIG_setInt("TRELIS_ENABLED", 1);
    EXPECT_TRUE(System::isNorthAmerica());
    System::setRegionalKeys();
    EXPECT_STREQ(CONFIG_getString("VIDEO_ENCODE"), "n");
    EXPECT_EQ(CONFIG_getInt("TITLE_MODE"), 1);
    EXPECT_EQ(CONFIG_getInt("TRELIS_ENABLED"), 0);
  }
  // Elsewhere the link feature's key is left as configured.
  LocaleEnv env(nullptr, nullptr, "en_GB.UTF-8");
  CONFIG_setInt("TRELIS_ENABLED", 1);
  EXPECT_FALSE(System::isNorthAmerica());
  System::setRegionalKeys();
  EXPECT_STREQ(CONFIG_getString("VIDEO_ENCODE"), "p");
  EXPECT_EQ(CONFIG_getInt("TITLE_MODE"), 0);
  EXPECT_EQ(CONFIG_getInt("TRELIS_ENABLED"), 1);
}

TEST_F(LocaleTest, BelgiumKitsOnlyInBelgium) {
  // The territory alone does not decide: de_BE gets 0, as do French and Dutch outside Belgium.
  const std::pair<const char*, int> cases[] = {{"fr_BE.UTF-8", 1}, {"nl_BE", 1}, {"fr_FR", 0},
                                               {"nl_NL", 0},       {"de_BE", 0}, {"C", 0}};
  for (const auto& [name, kits] : cases) {
    SCOPED_TRACE(name);
    LocaleEnv env(nullptr, nullptr, name);
    // 7 is neither of the expected values, so a key that setBelgiumKits() left alone would show.
    CONFIG_setInt("SPECIAL_BELGIUM_KITS", 7);
    System::setBelgiumKits();
    EXPECT_EQ(CONFIG_getInt("SPECIAL_BELGIUM_KITS"), kits);
  }
}

// The language tables as the front end's start leaves them.
void initLanguages(const char* available) {
  // The list has to be in the configuration before init(), which sets up the language tables from
  // it.
  CONFIG_setString("AVAILABLE_LANGS", available);
  GUI::Language::instance()->init();
}

TEST_F(LocaleTest, TextLanguageIsTheUsersWhenTheGameHasIt) {
  struct Case {
    const char* locale;
    const char* available;
    const char* stored;  // null: no OPTIONS/TEXT_LANGUAGE
    const char* chosen;
  };
  const Case cases[] = {
      {"fr_FR.UTF-8", "eng,fre,ger", "ger", "fre"},  // the user's language wins over the stored option
      {"fr_FR.UTF-8", "eng,ger", "ger", "ger"},      // not available: the stored option
      {"ru_RU.UTF-8", "eng,ger", "ger", "ger"},      // not listed: the stored option
      {"ru_RU.UTF-8", "spa,ger", "xyz", "spa"},      // neither: the first available code
      {"ru_RU.UTF-8", "spa,ger", nullptr, "spa"},    // no option: the first available code
      {"pt_BR.UTF-8", "brp,por", nullptr, "por"},    // Brazilian Portuguese reads as "por"
      {"pl_PL.UTF-8", ",", "ger", "pol"},            // nothing available: the system code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locale << " / " << c.available << " / " << orNull(c.stored));
    // chooseTextLanguage() writes its choice to OPTIONS/TEXT_LANGUAGE; without a new configuration
    // the next case would find it as its stored option.
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    LocaleEnv env(nullptr, nullptr, c.locale);
    initLanguages(c.available);
    if (c.stored) CONFIG_setString("OPTIONS/TEXT_LANGUAGE", c.stored);
    System::chooseTextLanguage();
    EXPECT_EQ(orNull(CONFIG_getString("OPTIONS/TEXT_LANGUAGE")), c.chosen);
  }
}

TEST_F(LocaleTest, TextLanguageSetsRegionalKeysOnlyForTheUkBuild) {
  LocaleEnv env(nullptr, nullptr, "en_US.UTF-8");
  initLanguages("eng");
  CONFIG_setString("VIDEO_ENCODE", "p");
  CONFIG_setInt("TITLE_MODE", 0);
  CONFIG_setInt("TRELIS_ENABLED", 1);
  // The locale is North American throughout; only ISO_TYPE differs between the two calls, so it
  // alone decides whether the regional keys change.
  CONFIG_setString("ISO_TYPE", "de_de");
  System::chooseTextLanguage();
  EXPECT_STREQ(CONFIG_getString("VIDEO_ENCODE"), "p");
  EXPECT_EQ(CONFIG_getInt("TITLE_MODE"), 0);
  EXPECT_EQ(CONFIG_getInt("TRELIS_ENABLED"), 1);
  EXPECT_EQ(CONFIG_getInt("SPECIAL_BELGIUM_KITS"), 0);
  // The Belgian key is written for this build too, with 0 outside Belgium.
  EXPECT_TRUE(CONFIG_exists("SPECIAL_BELGIUM_KITS"));

  CONFIG_setString("ISO_TYPE", "EN_UK");
  System::chooseTextLanguage();
  EXPECT_STREQ(CONFIG_getString("VIDEO_ENCODE"), "n");
  EXPECT_EQ(CONFIG_getInt("TITLE_MODE"), 1);
  EXPECT_EQ(CONFIG_getInt("TRELIS_ENABLED"), 0);
}

TEST_F(LocaleTest, LanguageDefaultsFillOnlyWhatIsMissing) {
  LocaleEnv env(nullptr, nullptr, "de_DE.UTF-8");
  CONFIG_setString("DB_NAME", "data/cmn/other.db");
  // False means that defaults were missing and the tables were set up again; the DB_NAME given
  // above is kept.
  EXPECT_FALSE(System::ensureLanguageDefaults());
  EXPECT_STREQ(CONFIG_getString("AVAILABLE_LANGS"), "brp,dut,eng,fre,ger,ita,jpn,kor,pol,por,spa,swe");
  EXPECT_STREQ(CONFIG_getString("FE_DIR"), "data/gui/");
  EXPECT_STREQ(CONFIG_getString("DB_NAME"), "data/cmn/other.db");
  GUI::Language* language = GUI::Language::instance();
  EXPECT_TRUE(language->isAvailable("pol"));
  EXPECT_STREQ(language->systemCode(), "ger");

  // With every default present and a language current, the tables are kept.
  GUI::Language::setFileCheck([](const char*) { return true; });  // every language file exists
  // select() depends on the file check, so the stub must be in place before it; once selected, the
  // language stays current without the stub.
  ASSERT_TRUE(language->select("ger"));
  GUI::Language::setFileCheck(nullptr);
  EXPECT_TRUE(System::ensureLanguageDefaults());
  EXPECT_STREQ(language->current(), "ger");

  // A default that went missing re-initialises them: no language is current.
  CONFIG_remove("FE_DIR");
  EXPECT_FALSE(System::ensureLanguageDefaults());
  EXPECT_EQ(language->current(), nullptr);
}

// Start-up messages come from the language tables once a language is current;
// an id the language database does not know shows the built-in text, never an
// empty box.
TEST_F(LocaleTest, StartupTextsComeFromTheLanguageTablesOrTheBuiltInText) {
  LocaleEnv env(nullptr, nullptr, "en_GB.UTF-8");
  EXPECT_FALSE(System::ensureLanguageDefaults());
  GUI::Language::setFileCheck([](const char*) { return true; });
  GUI::LanguageTextSource source;
  // Knows a single id and refuses the others, so one start-up text comes from the tables and the
  // other has to fall back.
  source.lookupText = [](std::int32_t id, System::KovaString* out) {
    if (id != 4057) return false;
    *out = System::KovaString("Kova %d: colour depth");
    return true;
  };
  GUI::Language::setTextSource(&source);
  ASSERT_TRUE(GUI::Language::instance()->select("eng"));
  // The %d of the table's text is filled in with 2004.
  EXPECT_EQ(std::u16string(System::startupText(2, "eng")), u"Kova 2004: colour depth");
  EXPECT_EQ(std::u16string(System::startupText(4, "eng")), u"Kova 2004 is not installed correctly. Please reinstall.");
  // source is a local passed by address, so it is taken off before it goes out of scope.
  GUI::Language::setTextSource(nullptr);
  GUI::Language::setFileCheck(nullptr);
}

}  // namespace
